// The progress window of a running batch. Conversions run in the user-interface thread, so every
// progress call is also where the window lets pending events run, at most once per 200 ms; each
// call answers whether the batch goes on.
#pragma once

#include "Converter/Core/cmDialog.h"

#include <QPixmap>
#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TCustomProperties;
class TCustomTask;
class TProgressAnimation;

// An image of the application's progress image list: image 0 stands for the source, the others
// for the targets, named after the convert-type text.
struct TProgressImage
{
    QString Name;
    QPixmap Image;
};
std::vector<TProgressImage> &ProgressImageList();

class TCommonProgressDialog : public TCommonDialog
{
    Q_OBJECT
    Q_PROPERTY(bool Pause READ Pause WRITE SetPause)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
public:
    // Milliseconds from any fixed start; injected by tests.
    using TClock = std::function<qint64()>;
    using TEventPump = std::function<void()>;
    static constexpr qint64 RefreshInterval = 200;
    static constexpr int CaptionInterval = 500;

    Q_INVOKABLE explicit TCommonProgressDialog(QWidget *Parent = nullptr);
    ~TCommonProgressDialog() override;

    // Binds the window to the task's option set and file count, and shows it.
    void Open(TCustomTask *Task);
    // A new file starts; WorkSize is the size of its work (0: progress comes as a percentage).
    bool DoProgress(const QString &FileName, qint64 WorkSize);
    // Progress inside the current file. Any thread may call it: from another thread the call is
    // carried into the window's thread and waits for the answer there, so the window's thread
    // must not wait for that thread without running events.
    bool DoFileProgress(qint64 Value);
    // The same, showing Info in place of the file name (only when called in the window's thread).
    bool DoFileProgressInfo(const QString &Info, qint64 Value);
    // Takes the file count again from the option set, after archives in the list were unpacked.
    void UpdateTotalFiles();

    bool Cancel() const { return FCancel; }
    void SetCancel(bool Value) { FCancel = Value; }
    bool Pause() const { return FPause; }
    void SetPause(bool Value) { FPause = Value; }
    qint64 TotalFiles() const { return FTotalFiles; }
    qint64 Processed() const { return FProcessed; }
    // The position a taskbar indicator would show (0 to 100); -1 while the window has none.
    // Only the value is kept: the desktop offers no such indicator here.
    int TaskbarProgress() const { return FTaskbarProgress; }

    void SetClock(TClock Clock);
    void SetEventPump(TEventPump Pump) { FEventPump = std::move(Pump); }
    // "m:ss" style elapsed time: "mm:ss", with "h:" in front from one hour on.
    static QString FormatElapsed(qint64 Seconds);
    // The caption timer: the caption saved at Open, ": " and the time since Open.
    void tmrTimer();
    void bnCancelClick();
    void btnPauseClick();

    // Controls, as laid out.
    QFrame *pnBkgnd;
    QLabel *Label1;
    QLabel *lbTotal;
    QLabel *lbTotalCopied;
    QProgressBar *TotalBar;
    QLabel *Label2;
    QLabel *lbCurrentFile;
    QLabel *lbPercent;
    QProgressBar *CurrentBar;
    QFrame *pnAnimation;
    QLabel *imgFrom;
    QLabel *imgTo;
    QPushButton *bnCancel;
    QPushButton *btnPause;
    QTimer *tmr;

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void reject() override;

    TProgressAnimation *FAni;
    qint64 FMaxFileValue = 0;
    qint64 FProcessed = 0;
    qint64 FStartTick = 0;
    qint64 FLastTick = 0;
    qint64 FTotalFiles = 0;
    bool FCancel = false;
    bool FPause = false;
    QString FSourceCaption;
    TCustomProperties *FProperties = nullptr;
    TCustomTask *FTask = nullptr;
    int FTaskbarProgress = -1;

private:
    bool fileProgress(qint64 Value);
    bool refreshDue() const;
    void refresh(qint64 Overall);
    qint64 overall(qint64 Done) const;
    void setCurrentFile(const QString &Text);
    void enableMainForm(bool Enable);

    TClock FClock;
    TEventPump FEventPump;
    bool FPumping = false;
};

// Registers the progress window classes by name.
void registerConvertProgress();
