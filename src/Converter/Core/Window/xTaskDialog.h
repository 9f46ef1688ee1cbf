// A message window laid out like a task dialog: caption, large instruction, content, command links,
// radio buttons, a selection list or query field, a button row, a verification check box, a footer,
// and an optional countdown that presses one button by itself.
#pragma once
#include <QDialog>
#include <QFlags>
#include <QPushButton>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QPixmap;
class ITimers;

enum TCommonButton {
    cbOK = 0x01,
    cbYes = 0x02,
    cbNo = 0x04,
    cbCancel = 0x08,
    cbRetry = 0x10,
    cbClose = 0x20
};
Q_DECLARE_FLAGS(TCommonButtons, TCommonButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TCommonButtons)

enum TTaskDialogIcon { tiBlank, tiWarning, tiQuestion, tiError, tiInformation, tiNotUsed, tiShield };
enum TTaskDialogFooterIcon { tfiBlank, tfiWarning, tfiQuestion, tfiError, tfiInformation, tfiShield };

// The engine's event records define tdfAllowDialogCancellation as a plain number, so the flags are
// written qualified: TTaskDialogFlag::tdfQuery. Only four of them change the window; the others are
// accepted for callers that pass them.
namespace TaskDialogTypes {
enum TTaskDialogFlag {
    tdfEnableHyperLinks = 1 << 0,
    tdfUseHIconMain = 1 << 1,
    tdfUseHIconFooter = 1 << 2,
    tdfAllowDialogCancellation = 1 << 3,
    tdfUseCommandLinks = 1 << 4,
    tdfUseCommandLinksNoIcon = 1 << 5,
    tdfExpandFooterArea = 1 << 6,
    tdfExpandByDefault = 1 << 7,
    tdfVerificationFlagChecked = 1 << 8,
    tdfShowProgressBar = 1 << 9,
    tdfShowMarqueeProgressBar = 1 << 10,
    tdfCallbackTimer = 1 << 11,
    tdfPositionRelativeToWindow = 1 << 12,
    tdfRtlLayout = 1 << 13,
    tdfNoDefaultRadioButton = 1 << 14,
    tdfCanBeMinimized = 1 << 15,
    tdfQuery = 1 << 16,
};
Q_DECLARE_FLAGS(TTaskDialogFlags, TTaskDialogFlag)
} // namespace TaskDialogTypes
using TaskDialogTypes::TTaskDialogFlag;
using TaskDialogTypes::TTaskDialogFlags;
Q_DECLARE_OPERATORS_FOR_FLAGS(TaskDialogTypes::TTaskDialogFlags)

// The unit's image lists (the command-link arrow); they live as long as the application.
QObject *TaskDialogImages();

// Result values of the common buttons.
int CommonButtonResult(TCommonButton Button);
// Caption of a common button: the translated standard text, "&" still in it.
QString CommonButtonCaption(TCommonButton Button);

// What the window shows; Execute writes the user's choices back.
struct TTaskDialog
{
    QString Title;   // window caption; empty: the main window's caption, else the application's
    QString Inst;    // main instruction; empty: the icon's default instruction
    QString Content; // content text
    QString Buttons; // one custom button per line
    QString Radios;  // one radio button per line
    QString Info;    // extra text under the content
    QString InfoExpanded;
    QString InfoCollapse;
    QString Footer;
    QString Verify;       // caption of the verification check box; empty: none
    QString Selection;    // one choice per line; non-empty: a selection list
    QString Query;        // in: preselected choice or initial query text; out: the choice or the text
    int RadioRes = 0;     // out: 200 + index of the checked radio, 0 without radios
    int SelectionRes = 0; // out: index of the chosen entry, -1 for none
    bool VerifyChecked = false;
    bool TimerClick = false; // out: the countdown pressed its button

    // Shows the window modally. ButtonDef: result value of the button focused at first (0: none);
    // RadioDef: 200 + index of the radio to check; TimerButtonDef: result value of the button the
    // countdown presses (0: no countdown); Width: client width (0: chosen from the texts).
    // Returns the result value of the button that closed the window (common buttons 1..7, custom
    // buttons and command links 100 + line), or 0 when it was closed otherwise.
    int Execute(TCommonButtons CommonButtons = TCommonButtons(), int ButtonDef = 0,
                TTaskDialogFlags Flags = TTaskDialogFlags(), TTaskDialogIcon DialogIcon = tiInformation,
                TTaskDialogFooterIcon FooterIcon = tfiBlank, int RadioDef = 0, int TimerButtonDef = 0,
                int Width = 0, QWidget *Parent = nullptr, bool NonNative = false);
};

// A push button that knows its result value and can drop a menu down.
class TSynButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TSynButton(QWidget *Owner = nullptr);
    // A common button of that kind: its caption and result, default for OK, cancel for Cancel.
    static TSynButton *CreateKind(QWidget *Owner, TCommonButton Kind, int Left, int Top, int Width,
                                  int Height);

    int ModalResult = 0;
    bool Cancel = false; // pressed by Esc
    QMenu *fDropDownMenu = nullptr;

    // Pops the drop-down menu up at the button's bottom-left corner.
    void DoDropDown();
    void SetBitmap(const QPixmap &Bitmap);
};

// Seconds are read from this clock, in milliseconds; tests replace it (null restores the real one).
using TTaskDialogClock = std::function<qint64()>;
void SetTaskDialogClock(TTaskDialogClock Clock);
qint64 TaskDialogNow();

// Counts down on a button's caption and presses it 76 seconds after it was made. Ticks every
// 450 ms through the named-timer service.
class TButtonTimer : public QObject
{
    Q_OBJECT
public:
    static constexpr int Interval = 450;

    explicit TButtonTimer(QObject *Owner);
    ~TButtonTimer() override;
    void SetButton(TSynButton *Button);
    void Start();
    bool Enabled() const { return FEnabled; }

    QString FSrcButtonCaption;
    TSynButton *FButton = nullptr;
    qint64 FStartTime = 0;

private:
    void Tick();

    bool FEnabled = false;
    ITimers *FTimers = nullptr;
    std::unique_ptr<ITimers> FOwnTimers; // when the program has no timer service
};

// The window Execute builds; public so that tests and callers can look at its parts.
class TTaskDialogForm : public QDialog
{
    Q_OBJECT
public:
    explicit TTaskDialogForm(bool AllowCancel, QWidget *Parent = nullptr);

    int Result() const { return FResult; }
    void ButtonClick(TSynButton *Button);
    TSynButton *FocusButton = nullptr; // the window's marker: gets the focus when shown
    TSynButton *CancelButton = nullptr;

protected:
    void showEvent(QShowEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void reject() override;

private:
    int FResult = 0;
    bool FAllowCancel = false;
};
