/*
 * Reports the outcome of a conversion run in a modal dialog and lets the user view or save the
 * run's log. ShowLogDialog decides whether the dialog is worth showing, the constructor lays it
 * out with zero counts, and Open fills in the figures, enlarges the message if needed and runs it.
 * The button handlers read the log file again through the borrowed log pointer, so the log must
 * outlive the dialog's run.
 */
#include "Converter/Core/Window/LogDlg.h"

#include "Common/xFileUtil.h"
#include "Common/xLogFile.h"
#include "Common/xProduct.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"
#include "Platform/RunFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace {

constexpr int ClientWidth = 360;
constexpr int ClientHeight = 290;
constexpr int BarHeight = 40;

// The whole log; false with the reason when it cannot be read.
bool readLog(const TxLogFile *Log, QByteArray &Bytes, QString &Error)
{
    // A null log gives an empty file name, which cannot be opened, so that case ends in the same
    // error path as a missing file.
    QFile f(Log ? Log->Filename() : QString());
    if (!f.open(QIODevice::ReadOnly)) {
        Error = f.errorString();
        return false;
    }
    Bytes = f.readAll();
    // readAll returns whatever it got before a failure, so the error state has to be asked
    // separately or a truncated log would pass as whole.
    if (f.error() != QFileDevice::NoError) {
        Error = f.errorString();
        return false;
    }
    return true;
}

} // namespace

TLogDialog::TLogDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("LogDialog"));
    setWindowTitle(QStringLiteral("Process complete"));
    setFixedSize(ClientWidth, ClientHeight);

    img1 = FramedPicture(this, QStringLiteral("pnImg"), QStringLiteral("img1"), QRect(16, 24, 66, 66),
                         QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation), 48);

    lbl1 = new QLabel(QStringLiteral("The conversion process is complete,\n"
                                     "press \"Save log as...\" to save the process details."),
                      this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setWordWrap(true);
    lbl1->setGeometry(100, 26, 247, 62);

    const QFont bold = PixelFont(QStringLiteral("Tahoma"), 16, true);
    auto label = [this, &bold](const char *Name, const QString &Text, int Left, int Top,
                               const QColor &Color) {
        auto *l = new QLabel(Text, this);
        l->setObjectName(QString::fromLatin1(Name));
        l->setFont(bold);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Color);
        l->setPalette(pal);
        l->move(Left, Top);
        // The captions start at 28 and end at 128, just short of the counts at 132; the counts get
        // 120 pixels. The height comes from the bold font, which is why it is set before this.
        l->resize(Left == 28 ? 100 : 120, l->sizeHint().height());
        return l;
    };
    lblSuccessCaption =
        label("lblSuccessCaption", QStringLiteral("Success:"), 28, 112, QColor(0x00, 0x42, 0x00));
    lblSuccess = label("lblSuccess", QStringLiteral("0"), 132, 112, Qt::black);
    lblWarningCaption =
        label("lblWarningCaption", QStringLiteral("Warning:"), 28, 141, QColor(0x00, 0x00, 0x4F));
    lblWarning = label("lblWarning", QStringLiteral("0"), 132, 141, Qt::black);
    lblErrorCaption = label("lblErrorCaption", QStringLiteral("Error:"), 28, 170, QColor(0x53, 0x00, 0x00));
    lblError = label("lblError", QStringLiteral("0"), 132, 170, Qt::black);

    cbDontShow = new QCheckBox(QStringLiteral("Do not show again"), this);
    cbDontShow->setObjectName(QStringLiteral("cbDontShow"));
    cbDontShow->move(202, 216);
    cbDontShow->adjustSize();

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("pnlBottom"));
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setGeometry(0, ClientHeight - BarHeight, ClientWidth, BarHeight);
    auto button = [bar](const char *Name, const QString &Caption, int Left, int Width) {
        auto *b = new QPushButton(Caption, bar);
        b->setObjectName(QString::fromLatin1(Name));
        b->setGeometry(Left, 8, Width, 25);
        // Keeps a focused button from taking over the default role, which belongs to btnClose.
        b->setAutoDefault(false);
        return b;
    };
    btnView = button("btnView", QStringLiteral("View log"), 7, 83);
    btnSaveLog = button("btnSaveLog", QStringLiteral("Save log as..."), 96, 125);
    btnClose = button("btnClose", QStringLiteral("&Close"), 276, 75);
    btnClose->setDefault(true);
    SetModalResult(this, btnClose, mrOk);
    connect(btnView, &QPushButton::clicked, this, [this] { btnViewClick(); });
    connect(btnSaveLog, &QPushButton::clicked, this, [this] { btnSaveLogClick(); });

    FormCreate();
    // Fits the initial text; Open calls this again because a cancelled run replaces the message
    // with a longer one.
    fitMessage();
}

int TLogDialog::Open(TxLogFile *Log)
{
    // Stored before exec because the View and Save handlers read the file through it while the
    // dialog is open.
    FLog = Log;
    lblSuccess->setText(QString::number(Log ? Log->Successes() : 0));
    lblWarning->setText(QString::number(Log ? Log->Warnings() : 0));
    lblError->setText(QString::number(Log ? Log->Errors() : 0));
    if (Log && Log->Cancelled())
        lbl1->setText(QStringLiteral("The conversion was cancelled, %1 files were not converted;\n"
                                     "press \"Save log as...\" to save the process details.")
                          .arg(Log->NotConverted()));
    fitMessage();
    btnClose->setFocus();
    const int result = exec();
    // Read after exec, so the choice is kept however the dialog was closed, including the close
    // that follows a successful save.
    if (cbDontShow->isChecked())
        if (TProjectData *project = ProjectData(); project && project->GlobalOptions()) {
            project->GlobalOptions()->SetShowLogDialog(false);
            project->SaveGlobalOptions();
        }
    return result;
}

void TLogDialog::fitMessage()
{
    // The growth is measured from the present height, so repeated calls add up correctly. If the
    // text needs 80 pixels and the label has 62, grow is 18, and a dialog of 290 becomes 308 high.
    // A text that fits gives zero or less and changes nothing; the label never shrinks.
    const int grow = lbl1->heightForWidth(lbl1->width()) - lbl1->height();
    if (grow <= 0)
        return;
    // What stands below the message moves down by as much as the message grows, the dialog with it.
    const int below = lbl1->geometry().bottom();
    // Direct children only: the buttons on the bottom bar travel with the bar and would otherwise
    // shift twice. At first the label's bottom is 26 + 62 - 1 = 87, so the counts from 112 down
    // move while the picture panel at 24 stays.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w != lbl1 && w->y() > below)
            w->move(w->x(), w->y() + grow);
    lbl1->resize(lbl1->width(), lbl1->height() + grow);
    setFixedSize(width(), height() + grow);
}

void TLogDialog::keyPressEvent(QKeyEvent *Event)
{
    // Going through the button gives Esc the same modal result as a click on Close, instead of
    // QDialog's own rejection. Esc with a modifier takes the base class's path.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        Event->accept();
        btnClose->click();
        return;
    }
    TCommonDialog::keyPressEvent(Event);
}

void TLogDialog::btnViewClick()
{
    // The caller deletes the log once the dialog is gone, so the viewer gets a copy of its own.
    QByteArray bytes;
    QString error;
    QString copy;
    if (readLog(FLog, bytes, error)) {
        try {
            copy = GetUniqueFileName(RunFolderPath() + u'/' + ExtractNamePart(FLog->Filename()));
            // An empty copy marks failure from here on: clearing it skips the viewer step and
            // leads to the prompt with the error that the write reported.
            if (!WriteFileAtomic(copy, bytes, &error))
                copy.clear();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
    }
    if (!copy.isEmpty()) {
        // Guarded apart from the copying step, so that an exception while starting the viewer is
        // reported with its own text. Success returns at once; each way of failing falls through
        // to the one prompt below.
        try {
            if (DesktopOpener()->OpenUrl(QUrl::fromLocalFile(copy)))
                return;
            error = _(QStringLiteral("No program to show the log could be started."));
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
    }
    ShowPrompt(error, mtError);
}

void TLogDialog::btnSaveLogClick()
{
    const QString filter = _(QStringLiteral("Log files")) + QStringLiteral(" (*.log);;") +
                           _(QStringLiteral("Any files")) + QStringLiteral(" (*)");
    QString name = ProductId() + QStringLiteral(".log");
    if (!GlobalFilePicker()->SaveFileName(this, _(QStringLiteral("Save log file")), filter,
                                          QStringLiteral("log"), name))
        return;
    name = AddDefaultExt(name, QStringLiteral(".log"));
    QByteArray bytes;
    QString error;
    // The second step runs only if the first succeeded, so error holds the reason of the step that
    // failed. The dialog closes only when the copy has been written.
    if (readLog(FLog, bytes, error) && WriteFileAtomic(name, bytes, &error)) {
        done(mrOk);
        return;
    }
    ShowPrompt(error, mtInformation);
}

void ShowLogDialog(TxLogFile *Log)
{
    if (!Log)
        return;
    const TProjectData *project = ProjectData();
    // Without a project or its global options this is false, and the counts alone decide.
    const bool always = project && project->GlobalOptions() && project->GlobalOptions()->ShowLogDialog();
    if (Log->Errors() == 0 && Log->Warnings() == 0 && !always)
        return;
    TLogDialog dialog;
    dialog.Open(Log);
}
