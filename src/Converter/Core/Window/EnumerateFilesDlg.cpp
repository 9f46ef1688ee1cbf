/*
 * Reports a running file walk and lets the user cancel it. The constructor only starts a timer;
 * the walk then calls ShowProgress or FileFound, which pump the event queue from time to time so
 * that the window can repaint and take clicks. Cancelling merely sets FCancel, which returns to
 * the walk through bCancel. While shown, the dialog disables the main window or stands in for a
 * missing one, and the destructor undoes this.
 */
#include "Converter/Core/Window/EnumerateFilesDlg.h"

#include "Common/FileEnum.h"
#include "Common/FileList.h"
#include "Common/TimersIntf.h"
#include "Common/xFileUtil.h"
#include "Common/xNaturalSort.h"
#include "Common/xXML.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/xInfiniteProgress.h"
#include "Converter/Core/cmDialog.h"
#include "Platform/GetText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

// --- TEnumerateFilesProgressDialog

QString FormatFoundCount(int Count)
{
    // The locale supplies the thousands separators. Only 0 to 9 get a leading zero: 5 gives "05",
    // 12 stays "12".
    QString digits = QLocale().toString(Count);
    if (Count >= 0 && Count < 10)
        digits.prepend(u'0');
    return digits;
}

TEnumerateFilesProgressDialog::TEnumerateFilesProgressDialog(TClock Clock)
    : TCommonDialog(nullptr), FClock(std::move(Clock))
{
    setWindowTitle(_(QStringLiteral("Enumerate files...")));
    resize(451, 168);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnBkgnd = CreateBackgroundPanel();
    outer->addWidget(pnBkgnd);
    auto *layout = new QHBoxLayout(pnBkgnd);
    pnProgress = new QWidget(pnBkgnd);
    pnProgress->setObjectName(QStringLiteral("pnProgress"));
    pnProgress->setFixedSize(67, 67);
    layout->addWidget(pnProgress, 0, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    auto label = [this](int PixelSize, bool Bold, const QColor &Color) {
        auto *l = new QLabel(pnBkgnd);
        QFont f = l->font();
        f.setPixelSize(PixelSize);
        f.setBold(Bold);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Color);
        l->setPalette(pal);
        return l;
    };
    lbProcessing = label(21, true, QColor(0, 64, 128));
    lbProcessing->setText(_(QStringLiteral("Processing...")));
    lbFolder = label(16, false, Qt::black);
    lbFound = label(19, false, Qt::black);
    btnCancel = new QPushButton(_(QStringLiteral("&Cancel")), pnBkgnd);
    btnCancel->setDefault(true);
    right->addWidget(lbProcessing);
    right->addWidget(lbFolder);
    right->addWidget(lbFound);
    right->addStretch();
    right->addWidget(btnCancel, 0, Qt::AlignRight);
    layout->addLayout(right, 1);
    connect(btnCancel, &QPushButton::clicked, this, [this] { FCancel = true; });
    FormCreate();
    // The program's timer service is preferred; otherwise a Qt timer bound to this object is used,
    // which does not fire after the dialog is gone.
    if (ITimers *timers = GlobalTimers())
        timers->AddTimer(ShowDelay, this, [this] { ShowDelayed(); });
    else
        QTimer::singleShot(ShowDelay, this, [this] { ShowDelayed(); });
}

TEnumerateFilesProgressDialog::~TEnumerateFilesProgressDialog()
{
    if (FProgress)
        FProgress->SetActive(false);
    // A walk shorter than the delay ends with the timer still pending; it must be removed before
    // the object goes.
    if (ITimers *timers = GlobalTimers())
        timers->DelTimers(this);
    if (FMadeMainForm && ApplicationMainForm() == this)
        SetApplicationMainForm(nullptr);
    // FDisabledMain is set only if this dialog did the disabling, and becomes null by itself if
    // that window is destroyed meanwhile.
    if (FDisabledMain && !FDisabledMain->isEnabled()) {
        FDisabledMain->setEnabled(true);
        FDisabledMain->activateWindow();
        FDisabledMain->raise();
    }
}

void TEnumerateFilesProgressDialog::Open(TFileList *List, IFileEnum *Enum)
{
    FList = List;
    if (Enum)
        Enum->SetOnProgress([this](const QString &Folder, bool &bCancel) { ShowProgress(Folder, bCancel); });
}

// Does nothing when the dialog is already visible, so a second call makes no second spinner.
void TEnumerateFilesProgressDialog::ShowDelayed()
{
    if (isVisible())
        return;
    // The spinner sits on a picture of the panel behind it, so it blends with the white panel.
    FBkgnd = pnBkgnd->grab(pnProgress->geometry());
    FProgress = new TxInfiniteProgress(pnProgress);
    FProgress->setGeometry(pnProgress->rect());
    FProgress->SetInterval(120);
    FProgress->Colors().SetColor(2, 0xFF004080u);
    FProgress->OnDrawBackground = [this](TxInfiniteProgress *, QPainter &Canvas, const QRect &ARect) {
        Canvas.drawPixmap(ARect, FBkgnd);
    };
    FProgress->SetActive(true);
    FProgress->show();
    show();
    // Paints the window now, since the walk may not return to the event loop soon.
    QCoreApplication::processEvents();
}

void TEnumerateFilesProgressDialog::showEvent(QShowEvent *Event)
{
    TCommonDialog::showEvent(Event);
    QWidget *main = ApplicationMainForm();
    if (!main) {
        SetApplicationMainForm(this);
        FMadeMainForm = true;
    } else if (main != this && main->isEnabled()) {
        // A main window that was already disabled is left alone, so the destructor does not enable
        // what someone else disabled.
        main->setEnabled(false);
        FDisabledMain = main;
    }
}

// The labels change only while the dialog is visible, but events are pumped even when it is
// hidden, which gives a pending Qt timer its chance to show it.
void TEnumerateFilesProgressDialog::ShowProgress(const QString &Folder, bool &bCancel)
{
    if (isVisible()) {
        lbFolder->setText(
            lbFolder->fontMetrics().elidedText(Folder, Qt::ElideMiddle, std::max(100, lbFolder->width())));
        lbFound->setText(FormatFoundCount(FoundCount()) + u' ' + _(QStringLiteral("files found")));
    }
    // Set before the pump below, so a click handled there is reported by the next call.
    bCancel = FCancel;
    const qint64 now = Now();
    // At most one pump per 200 ms keeps the walk fast. FLastTick starts at 0, so with the system
    // clock the first report pumps at once.
    if (now - FLastTick > PumpInterval) {
        QCoreApplication::processEvents();
        FLastTick = now;
    }
}

void TEnumerateFilesProgressDialog::FileFound(const QString &Folder, bool &bCancel)
{
    // Counted before reporting, so the number shown includes this file.
    ++FPending;
    if (Now() - FLastTick > PumpInterval)
        ShowProgress(Folder, bCancel);
    else
        bCancel = FCancel;
}

int TEnumerateFilesProgressDialog::FoundCount() const
{
    // Pending files are not in the list yet; FilesListed takes them off once they are, or they
    // would count twice. With 40 entries and 3 pending the answer is 43.
    return (FList ? FList->Count() : 0) + FPending;
}

qint64 TEnumerateFilesProgressDialog::Now() const
{
    return FClock ? FClock() : QDateTime::currentMSecsSinceEpoch();
}

void TEnumerateFilesProgressDialog::closeEvent(QCloseEvent *Event)
{
    FCancel = true;
    // The window stays open until its owner destroys it, because the walk is still using it.
    Event->ignore();
}

// Escape arrives here; not calling the base class keeps the dialog from hiding before the walk has
// stopped.
void TEnumerateFilesProgressDialog::reject()
{
    FCancel = true;
}
