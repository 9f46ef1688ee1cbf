/*
 * Shows how far a running batch has got and passes the user's Cancel or Pause back to it. Open
 * binds a task and starts the clock and caption timer; DoProgress then announces a file, and the
 * DoFileProgress calls report inside it. They share one throttle on FLastTick, and a due refresh
 * runs pending events, which is how button clicks arrive while the batch holds this thread. Clicks
 * only set flags, which the progress calls return as "go on" or "stop".
 */
#include "Converter/Core/cmConvertProgress.h"

#include "Common/cmProp.h"
#include "Converter/Core/ProgressAnimation.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/SingleProgress.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace {

// A monotonic clock, so setting the system time during a batch disturbs neither the throttle nor
// the elapsed time.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int percent(qint64 Value)
{
    // Clamped while still 64 bits wide, so a huge value becomes 100 instead of wrapping in the
    // cast to int.
    return int(std::clamp<qint64>(Value, 0, 100));
}

} // namespace

std::vector<TProgressImage> &ProgressImageList()
{
    // Built on first use and handed out by reference: callers fill and read the same list.
    static std::vector<TProgressImage> images;
    return images;
}

TCommonProgressDialog::TCommonProgressDialog(QWidget *Parent)
    : TCommonDialog(Parent), FClock(steadyMilliseconds), FEventPump([] { QCoreApplication::processEvents(); })
{
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowTitleHint);

    pnBkgnd = CreateBackgroundPanel();

    Label1 = new QLabel(QStringLiteral("Total:"), pnBkgnd);
    lbTotal = new QLabel(pnBkgnd);
    lbTotalCopied = new QLabel(pnBkgnd);
    lbTotalCopied->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TotalBar = new QProgressBar(pnBkgnd);
    Label2 = new QLabel(QStringLiteral("Current file:"), pnBkgnd);
    lbCurrentFile = new QLabel(pnBkgnd);
    lbCurrentFile->setTextFormat(Qt::PlainText); // a file's name, never markup
    lbCurrentFile->setMinimumWidth(1);
    // With the size hint ignored, a long name cannot widen the window; setCurrentFile shortens the
    // text to the width the layout gives.
    lbCurrentFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbPercent = new QLabel(pnBkgnd);
    lbPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CurrentBar = new QProgressBar(pnBkgnd);
    for (QProgressBar *bar : {TotalBar, CurrentBar}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
    }

    pnAnimation = new QFrame(pnBkgnd);
    imgFrom = new QLabel(pnAnimation);
    imgTo = new QLabel(pnAnimation);
    for (QLabel *img : {imgFrom, imgTo}) {
        img->setFixedSize(48, 48);
        img->setScaledContents(true);
    }
    FAni = new TProgressAnimation(pnAnimation);
    FAni->setFixedHeight(48);
    FAni->setMinimumWidth(TProgressAnimation::TriangleSize * 8);
    FAni->setPalette(pnBkgnd->palette());

    bnCancel = new QPushButton(QStringLiteral("&Cancel"), pnBkgnd);
    bnCancel->setDefault(true);
    btnPause = new QPushButton(QStringLiteral("&Pause"), pnBkgnd);
    // Stays hidden without project data, or when the project cannot pause.
    btnPause->setVisible(ProjectData() && ProjectData()->CanPause());
    connect(bnCancel, &QPushButton::clicked, this, &TCommonProgressDialog::bnCancelClick);
    connect(btnPause, &QPushButton::clicked, this, &TCommonProgressDialog::btnPauseClick);

    tmr = new QTimer(this);
    tmr->setInterval(CaptionInterval);
    connect(tmr, &QTimer::timeout, this, &TCommonProgressDialog::tmrTimer);

    auto *animation = new QHBoxLayout(pnAnimation);
    animation->setContentsMargins(0, 0, 0, 0);
    animation->setSpacing(4);
    animation->addWidget(imgFrom);
    animation->addWidget(FAni, 1);
    animation->addWidget(imgTo);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(lbTotal, 0, 1);
    grid->addWidget(lbTotalCopied, 0, 2);
    grid->addWidget(TotalBar, 1, 0, 1, 3);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(lbCurrentFile, 2, 1);
    grid->addWidget(lbPercent, 2, 2);
    grid->addWidget(CurrentBar, 3, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnPause);
    buttons->addWidget(bnCancel);

    auto *inner = new QVBoxLayout(pnBkgnd);
    inner->addLayout(grid);
    inner->addWidget(pnAnimation);
    inner->addStretch(1);
    inner->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pnBkgnd);

    resize(480, 220);
    FormCreate();
}

TCommonProgressDialog::~TCommonProgressDialog()
{
    // Timer and animation stop before the main window is enabled again, which undoes what
    // showEvent did.
    tmr->stop();
    FAni->SetActive(false);
    enableMainForm(true);
}

void TCommonProgressDialog::SetClock(TClock Clock)
{
    // An empty function falls back to the steady clock, because FClock is called without a check.
    FClock = Clock ? std::move(Clock) : TClock(steadyMilliseconds);
}

// Resets the counters and flags for a new batch. A null task is accepted: the count is then 0 and
// the target image is the default one.
void TCommonProgressDialog::Open(TCustomTask *Task)
{
    FTask = Task;
    FProperties = Task ? Task->Properties() : nullptr;
    UpdateTotalFiles();
    FProcessed = 0;
    // Zero makes the first report due at once, provided the clock already reads more than 200.
    FLastTick = 0;
    FStartTick = FClock();
    // Kept apart because tmrTimer rebuilds the title from it each time; appending to the current
    // title would pile up times.
    FSourceCaption = windowTitle();
    lbCurrentFile->clear();
    lbCurrentFile->setToolTip(QString());
    FCancel = false;
    FPause = false;

    const std::vector<TProgressImage> &images = ProgressImageList();
    if (!images.empty())
        imgFrom->setPixmap(images[0].Image);
    if (images.size() >= 2) {
        const QString target = FProperties ? FProperties->GetConvertTypeCmd() : QString();
        // Image 1 is the fallback when the target is empty or no image bears its name.
        const TProgressImage *to = &images[1];
        for (const TProgressImage &image : images)
            if (!target.isEmpty() && image.Name.compare(target, Qt::CaseInsensitive) == 0) {
                to = &image;
                break;
            }
        imgTo->setPixmap(to->Image);
    }
    // The size is fixed while a batch is open.
    setFixedSize(size());
    tmr->start();
    show();
    if (ApplicationMainForm() == this)
        FEventPump();
}

void TCommonProgressDialog::UpdateTotalFiles()
{
    FTotalFiles = FProperties ? FProperties->FileCount() : 0;
    lbTotal->setText(QString::number(FTotalFiles));
}

bool TCommonProgressDialog::refreshDue() const
{
    // Strictly greater: at exactly 200 ms a refresh is not due yet.
    return FClock() - FLastTick > RefreshInterval;
}

// Done counts 100 for each finished file plus the percentage of the current one. With 4 files, 150
// gives 37.5 and returns 38, while 50 gives 12.5 and returns 12. No files gives 0.
qint64 TCommonProgressDialog::overall(qint64 Done) const
{
    if (FTotalFiles <= 0)
        return 0;
    // Rounded to the nearest whole percent, halves to even.
    qint64 q = Done / FTotalFiles;
    const qint64 twice = 2 * (Done % FTotalFiles);
    if (twice > FTotalFiles || (twice == FTotalFiles && q % 2 != 0))
        ++q;
    return percent(q);
}

void TCommonProgressDialog::refresh(qint64 Overall)
{
    if (FTaskbarProgress >= 0)
        FTaskbarProgress = percent(Overall);
    // Stamped before the events run, so reports arriving during the pump are measured against this
    // refresh.
    FLastTick = FClock();
    // Events run here may report progress again (a worker's queued call); they must not nest.
    if (FPumping || !FEventPump)
        return;
    FPumping = true;
    try {
        FEventPump();
    } catch (...) {
        // Without this reset, one exception from an event would stop all later pumping, and Cancel
        // with it.
        FPumping = false;
        throw;
    }
    FPumping = false;
}

void TCommonProgressDialog::setCurrentFile(const QString &Text)
{
    // The floor of 50 pixels keeps some of the name readable while the label is still very narrow.
    const int width = std::max(lbCurrentFile->width(), 50);
    lbCurrentFile->setText(lbCurrentFile->fontMetrics().elidedText(Text, Qt::ElideMiddle, width));
    lbCurrentFile->setToolTip(Text);
}

bool TCommonProgressDialog::DoProgress(const QString &FileName, qint64 WorkSize)
{
    FMaxFileValue = WorkSize;
    // Counted at the start of the file, so the finished files number FProcessed - 1 until the next
    // call.
    ++FProcessed;
    setCurrentFile(FileName);
    lbTotalCopied->setText(QString::number(FProcessed));
    // The extra one avoids division by zero and keeps the bar short of full while files run: with
    // 4 files it goes 20, 40, 60, 80.
    TotalBar->setValue(percent(FProcessed * 100 / (FTotalFiles + 1)));
    CurrentBar->setValue(0);
    if (refreshDue())
        refresh(overall((FProcessed - 1) * 100));
    return !FCancel;
}

// A report that comes too early is dropped, not stored; the caller still learns of a cancel.
bool TCommonProgressDialog::fileProgress(qint64 Value)
{
    if (!refreshDue())
        return !FCancel;
    qint64 v = Value;
    // The product is taken in 128 bits, since a large byte count times 100 could overflow 64. For
    // example, 50 of 200 gives 25.
    if (FMaxFileValue != 0)
        v = qint64(__int128(Value) * 100 / FMaxFileValue);
    v = percent(v);
    lbPercent->setText(QString::number(v) + u'%');
    CurrentBar->setValue(int(v));
    refresh(overall(std::max<qint64>(FProcessed - 1, 0) * 100 + v));
    return !FCancel;
}

bool TCommonProgressDialog::DoFileProgress(qint64 Value)
{
    // The blocking call below would deadlock if made from the window's own thread. Because it
    // blocks, the lambda may write to the local result.
    if (QThread::currentThread() == thread())
        return fileProgress(Value);
    // Another thread: the window's thread does the work while the caller waits for the answer.
    bool result = false;
    QMetaObject::invokeMethod(
        this, [this, Value, &result] { result = fileProgress(Value); }, Qt::BlockingQueuedConnection);
    return result;
}

bool TCommonProgressDialog::DoFileProgressInfo(const QString &Info, qint64 Value)
{
    if (QThread::currentThread() != thread())
        return DoFileProgress(Value);
    // Checked before the name changes, so text and percentage move together or not at all.
    if (!refreshDue())
        return !FCancel;
    setCurrentFile(Info);
    return fileProgress(Value);
}

QString TCommonProgressDialog::FormatElapsed(qint64 Seconds)
{
    // Negative time counts as 0. 65 gives "01:05" and 3725 gives "1:02:05"; hours are not padded.
    const qint64 s = std::max<qint64>(Seconds, 0);
    const QString minSec = QStringLiteral("%1:%2")
                               .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(s % 60, 2, 10, QLatin1Char('0'));
    return s >= 3600 ? QString::number(s / 3600) + u':' + minSec : minSec;
}

void TCommonProgressDialog::tmrTimer()
{
    setWindowTitle(FSourceCaption + QStringLiteral(": ") + FormatElapsed((FClock() - FStartTick) / 1000));
}

void TCommonProgressDialog::bnCancelClick()
{
    FCancel = true;
}

void TCommonProgressDialog::btnPauseClick()
{
    // A pause is a cancel with FPause set as well: the batch stops in the same way, then reads
    // Pause to decide whether to save the rest. Both flags are set before the prompt opens.
    FPause = true;
    FCancel = true;
    ShowPrompt(MessageText(QStringLiteral(
                   "Current work is saved\r\nLater you can resume it choosing \"Continue paused "
                   "work\" from \"File\" menu")),
               mtInformation);
}

// Does nothing when there is no main window or when this window is the main one.
void TCommonProgressDialog::enableMainForm(bool Enable)
{
    QWidget *main = ApplicationMainForm();
    if (!main || main == this)
        return;
    // A window above this one in the family (the main window that owns the modal window this
    // one belongs to) would take this one along, Cancel and all: the modal window blocks it
    // anyway.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (w == main)
            return;
    main->setEnabled(Enable);
}

void TCommonProgressDialog::showEvent(QShowEvent *Event)
{
    TCommonDialog::showEvent(Event);
    SetApplicationMainForm(this);
    enableMainForm(false);
    FAni->SetActive(true);
    // Stands for the taskbar indicator, which exists from now on.
    if (FTaskbarProgress < 0)
        FTaskbarProgress = 0;
}

void TCommonProgressDialog::closeEvent(QCloseEvent *Event)
{
    // Closing the window cancels the batch; the converter closes it when the batch ends.
    FCancel = true;
    // The window stays open, because the batch still reports to it until the converter destroys
    // it.
    Event->ignore();
}

// Escape reaches a dialog here. The base method is not called, as it would hide the window while
// the batch is still stopping.
void TCommonProgressDialog::reject()
{
    FCancel = true;
}

void TCommonProgressDialog::changeEvent(QEvent *Event)
{
    // Once minimized, this window no longer holds the main one disabled.
    if (Event->type() == QEvent::WindowStateChange && isMinimized())
        enableMainForm(true);
    TCommonDialog::changeEvent(Event);
}

void registerConvertProgress()
{
    // The converter looks up the scheme's progress name among these and creates the window through
    // its invokable constructor; an unregistered name falls back to the scheme's style.
    RegisterNamedClass(&TCommonProgressDialog::staticMetaObject, QStringLiteral("TCommonProgressDialog"));
    RegisterNamedClass(&TSingleProgressDialog::staticMetaObject, QStringLiteral("TSingleProgressDialog"));
}
