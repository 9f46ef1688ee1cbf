/*
 * Runs a blocking print call on a second thread while a local event loop keeps the program's
 * windows alive. The two threads meet in a few atomics: the sender stores its progress and reads
 * the cancel flag, and a timer on the calling thread copies the progress into the dialog. Widgets
 * are touched on the calling thread only. The end of the sending quits the loop, and the thread is
 * joined before the result is read.
 */
#include "Print/PrintSend.h"

#include "Converter/Core/Formats/PrinterBackEnd.h"
#include "Platform/GetText.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// A quick job shows no window; a slow one shows it after this long.
constexpr int ShowDelayMs = 400;
constexpr int RefreshMs = 100;

} // namespace

TPrintSendDialog::TPrintSendDialog(const QString &Title, QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("PrintSendDialog"));
    setWindowTitle(_(QStringLiteral("Print")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QFrame *panel = CreateBackgroundPanel();
    lbJob = new QLabel(_(QStringLiteral("Sending \"%1\" to the printer")).arg(Title), panel);
    lbJob->setObjectName(QStringLiteral("lbJob"));
    lbJob->setWordWrap(true);
    SendBar = new QProgressBar(panel);
    SendBar->setObjectName(QStringLiteral("SendBar"));
    SendBar->setRange(0, 100);
    SendBar->setValue(0);
    bnCancel = new QPushButton(_(QStringLiteral("&Cancel")), panel);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    connect(bnCancel, &QPushButton::clicked, this, [this] { requestCancel(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bnCancel);
    auto *inner = new QVBoxLayout(panel);
    inner->addWidget(lbJob);
    inner->addWidget(SendBar);
    inner->addStretch(1);
    inner->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    resize(420, 140);
    FormCreate();
}

void TPrintSendDialog::SetProgress(qint64 Sent, qint64 Total)
{
    // 512 of 2048 bytes give 25. A Total of 0, as before the first report, shows an empty bar
    // instead of dividing by zero.
    SendBar->setValue(Total > 0 ? int(std::clamp<qint64>(Sent * 100 / Total, 0, 100)) : 0);
}

void TPrintSendDialog::requestCancel()
{
    // Button, Esc and close all lead here; only the first request calls OnCancel.
    if (FCancel)
        return;
    FCancel = true;
    bnCancel->setEnabled(false);
    lbJob->setText(_(QStringLiteral("Withdrawing the print job")));
    if (OnCancel)
        OnCancel();
}

void TPrintSendDialog::reject()
{
    // The base method is not called, as it would hide the dialog while the job is still being
    // withdrawn.
    requestCancel();
}

void TPrintSendDialog::closeEvent(QCloseEvent *Event)
{
    requestCancel();
    Event->ignore();
}

TSendResult SendPdfJob(QWidget *Owner, IPrinterList *Printers, const QString &FileName,
                       const TPdfJobOptions &Options, QString &Error)
{
    // What the sending thread and this one share; the thread ends before this function does.
    struct TShared
    {
        // Sent and Total are stored one after the other, so a refresh may pair a new Sent with an
        // old Total; SetProgress clamps the result.
        std::atomic<qint64> Sent{0};
        std::atomic<qint64> Total{0};
        std::atomic<bool> Cancel{false};
        std::atomic<bool> Done{false};
    } shared;

    TPrintSendDialog dialog(Options.Title, Owner ? Owner->window() : nullptr);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.OnCancel = [&shared] { shared.Cancel = true; };

    QEventLoop loop;
    // Plain variables will do for sent and error: the sender writes them, and they are read only
    // after the join.
    bool sent = false;
    QString error;
    const TSendProgress progress = [&shared](qint64 Sent, qint64 Total) {
        shared.Sent = Sent;
        shared.Total = Total;
        return !shared.Cancel;
    };
    std::thread sender([&] {
        // An exception leaving the thread function would end the whole program, so each one
        // becomes a failed job.
        try {
            sent = Printers->PrintPdf(FileName, Options, progress, error);
        } catch (const std::exception &e) {
            sent = false;
            error = QString::fromUtf8(e.what());
        } catch (...) {
            sent = false;
            error = QStringLiteral("The printer did not take the job");
        }
        // Set before the quit is posted, so that a loop ended by it finds Done true and does not
        // cancel.
        shared.Done = true;
        // Carried to the loop's thread; the loop is there until this thread has been joined.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });

    QTimer refresh;
    refresh.setInterval(RefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &dialog,
                     [&] { dialog.SetProgress(shared.Sent, shared.Total); });
    refresh.start();
    QTimer::singleShot(ShowDelayMs, &dialog, [&] {
        // The job may have ended with its quit still waiting in the queue; the dialog would then
        // only flash up.
        if (!shared.Done) {
            dialog.SetProgress(shared.Sent, shared.Total);
            dialog.show();
        }
    });
    loop.exec();
    // The loop may have been ended from outside (the program quitting): the job is withdrawn.
    if (!shared.Done)
        shared.Cancel = true;
    sender.join();
    refresh.stop();
    dialog.hide();

    // Success is tested first: a cancel that came too late to stop the job still counts as sent. A
    // cancel in turn outranks the error text of the call it interrupted.
    if (sent)
        return srSent;
    if (shared.Cancel)
        return srCancelled;
    Error = error.isEmpty() ? QStringLiteral("The printer did not take the job") : error;
    return srFailed;
}
