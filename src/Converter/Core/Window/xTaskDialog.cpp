/*
 * Builds and runs a modal message window from plain strings and flags, and writes the user's
 * choices back into the record it was called on. Execute does the whole job: it stacks the widgets
 * from top to bottom with pixel coordinates, runs the form's modal loop, then reads the widgets
 * before they are destroyed. A click reaches the form's ButtonClick, which stores the button's
 * result value and ends the loop. The optional countdown presses a button through that same path,
 * so its result looks like a user's click and is told apart by the timer's state alone. The dialog
 * font, the arrow image and the clock are function-local statics shared by all windows.
 */
#include "Converter/Core/Window/xTaskDialog.h"

#include "Common/TimersIntf.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/xHDPI.h"
#include "Converter/Core/cmDialog.h"
#include "Platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>

namespace {

constexpr int IconSize = 32;
// Radio buttons are numbered from 200 and custom buttons from 100, both by line index, so the
// third radio is 202 and the second custom button 101.
constexpr int FirstRadio = 200;
constexpr int FirstCustomButton = 100;

TTaskDialogClock &clockSlot()
{
    static TTaskDialogClock clock;
    return clock;
}

// The dialog font and its designed height F (negative, as designed: -14 or -13).
struct TDialogFont
{
    QFont Font;
    // Stays -13 for Tahoma and Arial and becomes -14 for Calibri. Sizes are derived by subtracting
    // it: 4 - F gives 18 pixels with Calibri and 17 with the others.
    int F = -13;
};

const TDialogFont &dialogFont()
{
    // Runs once, on the first dialog. The choice of font then holds until the program ends.
    static const TDialogFont font = [] {
        InstallFontSubstitutions();
        TDialogFont f;
        if (FontInstalled(QStringLiteral("Calibri"))) {
            f.F = -14;
            f.Font = PixelFont(QStringLiteral("Calibri"), 14);
        } else if (FontInstalled(QStringLiteral("Tahoma"))) {
            f.Font = PixelFont(QStringLiteral("Tahoma"), 13);
        } else {
            f.Font = PixelFont(QStringLiteral("Arial"), 13);
        }
        return f;
    }();
    return font;
}

// The command-link arrow, the one image of a 16 x 16 list.
QPixmap arrowImage()
{
    // Finds the list by object name, so this name must match the one given in TaskDialogImages.
    // The result is used without a null check.
    const TImageList *list = TaskDialogImages()->findChild<TImageList *>(QStringLiteral("ilTaskArrow"));
    return QPixmap::fromImage(list->Image(0));
}

QString unescape(QString S)
{
    // Texts carry line breaks as the two characters backslash and n; this turns them into real
    // ones.
    return S.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

QString withoutAmpersands(QString S)
{
    // Removes every ampersand, doubled ones too: "&Yes" becomes "Yes", so the button has no
    // mnemonic.
    return S.remove(u'&');
}

QStringList linesOf(const QString &Text)
{
    // Only the ends of the whole text are trimmed. A blank line in the middle stays as an entry
    // and takes an index, which keeps result values in step with the caller's line numbers.
    QString t = Text.trimmed();
    if (t.isEmpty())
        return {};
    // The pair has to go first; otherwise the replacement of single carriage returns would turn
    // each "\r\n" into two breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t.split(u'\n');
}

// A command link or radio line: the caption before the first "\n", the rest as its tooltip.
void splitCaption(const QString &Line, QString &Caption, QString &Hint)
{
    // Looks for the escaped break, so the line must arrive before unescape. "Save\nKeep a copy"
    // gives the caption "Save" and the tooltip "Keep a copy"; the + 2 skips the two characters of
    // the escape.
    const qsizetype at = Line.indexOf(QStringLiteral("\\n"));
    if (at < 0) {
        Caption = Line;
        Hint.clear();
        return;
    }
    Caption = Line.left(at);
    Hint = unescape(Line.mid(at + 2));
}

QIcon stockIcon(int Kind)
{
    QStyle *style = QApplication::style();
    switch (Kind) {
    case tiWarning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case tiQuestion:
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case tiError:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case tiInformation:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case tiShield: {
        // The system logo stands for the program here: its own icon when it has one.
        const QIcon own = QApplication::windowIcon();
        return own.isNull() ? style->standardIcon(QStyle::SP_ComputerIcon) : own;
    }
    default:
        // A null icon tells Execute to leave the picture out and not to indent the text for it.
        return QIcon();
    }
}

int footerKind(TTaskDialogFooterIcon Icon)
{
    // The two enumerations differ in order, so a cast will not do: tfiShield is 5, but in
    // TTaskDialogIcon 5 is tiNotUsed and tiShield is 6.
    switch (Icon) {
    case tfiWarning:
        return tiWarning;
    case tfiQuestion:
        return tiQuestion;
    case tfiError:
        return tiError;
    case tfiInformation:
        return tiInformation;
    case tfiShield:
        return tiShield;
    default:
        return tiBlank;
    }
}

QString defaultInstruction(TTaskDialogIcon Icon)
{
    switch (Icon) {
    case tiWarning:
        return QStringLiteral("Warning");
    case tiQuestion:
        return QStringLiteral("Confirm");
    case tiError:
        return QStringLiteral("Error");
    case tiInformation:
    case tiShield:
        return QStringLiteral("Information");
    default:
        // With a blank icon the instruction stays empty, yet its label is still created and takes
        // up one line of height.
        return QString();
    }
}

// A word-wrapped label at (X, Y) of width W; returns its height.
int addLabel(QWidget *Parent, const QString &Name, const QString &Text, int X, int Y, int W,
             const QFont &Font, const QColor &Color = QColor())
{
    auto *label = new QLabel(Text, Parent);
    label->setObjectName(Name);
    // Keeps text that looks like markup from being detected and shown as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Font);
    if (Color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Color);
        label->setPalette(pal);
    }
    // heightForWidth depends on the word wrap and font set above. The lower bound of one text line
    // gives an empty label a height as well.
    const int h = std::max(label->heightForWidth(W), QFontMetrics(Font).height());
    label->setGeometry(X, Y, W, h);
    return h;
}

} // namespace

// --- Unit state

QObject *TaskDialogImages()
{
    // Built on the first call and parented to the application object, so that object must exist by
    // then for the images to be freed with it.
    static QObject *holder = [] {
        auto *h = new QObject(QCoreApplication::instance());
        h->setObjectName(QStringLiteral("TaskDialogImages"));
        auto *list = new TImageList(QStringLiteral("ilTaskArrow"), 16, 16, h);
        QImage arrow(16, 16, QImage::Format_ARGB32_Premultiplied);
        arrow.fill(Qt::transparent);
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x1E, 0x9F, 0x3C), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(2.5, 8), QPointF(13, 8));
        p.drawPolyline(QPolygonF({QPointF(8.5, 3.5), QPointF(13, 8), QPointF(8.5, 12.5)}));
        // The painter has to let go of the image before it is handed to the list; left alone, it
        // would stay active until the end of the lambda.
        p.end();
        list->Add(arrow);
        return h;
    }();
    return holder;
}

// --- Common buttons

int CommonButtonResult(TCommonButton Button)
{
    switch (Button) {
    case cbOK:
        return mrOk;
    case cbYes:
        return mrYes;
    case cbNo:
        return mrNo;
    case cbCancel:
        return mrCancel;
    case cbRetry:
        return mrRetry;
    case cbClose:
        return 3;
    }
    // Reached when the value is not exactly one button, such as two flags combined.
    return 0;
}

QString CommonButtonCaption(TCommonButton Button)
{
    switch (Button) {
    case cbOK:
        return _(QStringLiteral("OK"));
    case cbYes:
        return _(QStringLiteral("&Yes"));
    case cbNo:
        return _(QStringLiteral("&No"));
    case cbCancel:
        return _(QStringLiteral("Cancel"));
    case cbRetry:
        return _(QStringLiteral("&Retry"));
    case cbClose:
        return _(QStringLiteral("&Close"));
    }
    return QString();
}

// --- Clock

void SetTaskDialogClock(TTaskDialogClock Clock)
{
    clockSlot() = std::move(Clock);
}

qint64 TaskDialogNow()
{
    // An empty function counts as false, which is how setting a null clock brings the real one
    // back.
    if (const TTaskDialogClock &clock = clockSlot())
        return clock();
    // The real clock starts at its first use and then returns about 0, so only differences between
    // two readings mean anything.
    static QElapsedTimer elapsed;
    if (!elapsed.isValid())
        elapsed.start();
    return elapsed.elapsed();
}

// --- TSynButton

TSynButton::TSynButton(QWidget *Owner) : QPushButton(Owner) {}

TSynButton *TSynButton::CreateKind(QWidget *Owner, TCommonButton Kind, int Left, int Top, int Width,
                                   int Height)
{
    // The click is not connected to anything here; that is left to the caller. TTaskDialogForm
    // handles Esc through its CancelButton pointer, not through the Cancel flag.
    auto *button = new TSynButton(Owner);
    button->setText(withoutAmpersands(CommonButtonCaption(Kind)));
    button->ModalResult = CommonButtonResult(Kind);
    button->setDefault(Kind == cbOK);
    button->Cancel = Kind == cbCancel;
    button->setGeometry(Left, Top, Width, Height);
    return button;
}

void TSynButton::DoDropDown()
{
    if (fDropDownMenu)
        fDropDownMenu->popup(mapToGlobal(QPoint(0, height())));
}

void TSynButton::SetBitmap(const QPixmap &Bitmap)
{
    setIcon(QIcon(Bitmap));
    // Without this the style's default icon size would apply and could shrink a larger bitmap.
    setIconSize(Bitmap.size());
}

// --- TButtonTimer

TButtonTimer::TButtonTimer(QObject *Owner) : QObject(Owner), FStartTime(TaskDialogNow()) {}

TButtonTimer::~TButtonTimer()
{
    // The pending callback captures this object, so it must be withdrawn before the object goes.
    // FTimers is still null if Start was not called, and a service held in FOwnTimers is destroyed
    // only after this body.
    if (FTimers)
        FTimers->DelTimers(this);
}

void TButtonTimer::SetButton(TSynButton *Button)
{
    FButton = Button;
    // The caption is remembered here and the countdown is appended to this copy, so the button
    // needs its final text before this call.
    FSrcButtonCaption = Button ? Button->text() : QString();
}

void TButtonTimer::Start()
{
    if (!FTimers)
        FTimers = CountdownTimers(FOwnTimers);
    // The start time is not reset here: the countdown is measured from the construction of the
    // timer.
    FEnabled = true;
    FTimers->AddTimer(Interval, this, [this] { Tick(); });
}

void TButtonTimer::Tick()
{
    // Returning without asking for another tick ends the countdown.
    if (!FEnabled || !FButton)
        return;
    // Whole seconds, rounded down. Up to 15 the caption is left alone, at 16 it gets " (59)", at
    // 75 it gets " (0)", and the first tick at 76 or later presses the button.
    const qint64 s = (TaskDialogNow() - FStartTime) / 1000;
    if (s > 75) {
        // Cleared before the click because Execute reads it afterwards: a disabled timer means the
        // countdown closed the window. If the user clicks first it stays set.
        FEnabled = false;
        FButton->click();
        return;
    }
    if (s > 15) {
        const QString caption = FSrcButtonCaption + QStringLiteral(" (") + QString::number(75 - s) + u')';
        if (FButton->text() != caption)
            FButton->setText(caption);
    }
    FTimers->AddTimer(Interval, this, [this] { Tick(); });
}

// --- TTaskDialogForm

TTaskDialogForm::TTaskDialogForm(bool AllowCancel, QWidget *Parent)
    : QDialog(Parent), FAllowCancel(AllowCancel)
{
    // CustomizeWindowHint turns off the default title bar buttons, so the close box appears only
    // when it is added below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (AllowCancel)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
}

void TTaskDialogForm::ButtonClick(TSynButton *Button)
{
    // Execute reads this stored value once done has ended the modal loop.
    FResult = Button->ModalResult;
    done(FResult);
}

void TTaskDialogForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (FocusButton) {
        FocusButton->setFocus();
        // Cleared so that showing the window again does not move the focus a second time.
        FocusButton = nullptr;
    }
}

void TTaskDialogForm::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        // Esc presses the cancel button; without one it does nothing, not even with a close box.
        if (CancelButton)
            CancelButton->click();
        // Stops here because QDialog's own handling of Esc would call reject.
        Event->accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}

bool TTaskDialogForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        // The keypad modifier is masked out so that Ctrl+Ins on the numeric keypad matches too.
        // Execute installs this filter on the form and its child widgets, so the keys work
        // whichever of them has the focus.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            (key->key() == Qt::Key_C || key->key() == Qt::Key_Insert)) {
            if (const auto *content = findChild<QLabel *>(QStringLiteral("lblContent")))
                QApplication::clipboard()->setText(content->text());
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TTaskDialogForm::reject()
{
    // Reached through the close box, which exists only when cancelling is allowed.
    if (!FAllowCancel)
        return;
    // Zero is the result for a window closed without a button. When cancelling is not allowed, the
    // return above leaves the window open.
    FResult = 0;
    done(0);
}

// --- TTaskDialog

int TTaskDialog::Execute(TCommonButtons CommonButtons, int ButtonDef, TTaskDialogFlags Flags,
                         TTaskDialogIcon DialogIcon, TTaskDialogFooterIcon FooterIcon, int RadioDef,
                         int TimerButtonDef, int Width, QWidget *Parent, bool NonNative)
{
    Q_UNUSED(Parent);
    Q_UNUSED(NonNative);
    const TDialogFont &df = dialogFont();
    const int F = df.F;

    // With no buttons requested, an OK button is added so that the window can be closed. It also
    // gets the focus unless the caller named another button.
    if (!CommonButtons && Buttons.isEmpty()) {
        CommonButtons = cbOK;
        if (ButtonDef == 0)
            ButtonDef = mrOk;
    }
    QString title = Title;
    if (title.isEmpty()) {
        const QWidget *main = ApplicationMainForm();
        title = main ? main->windowTitle() : QGuiApplication::applicationDisplayName();
    }
    const QString inst = unescape(Inst.isEmpty() ? defaultInstruction(DialogIcon) : Inst);
    const QString content = unescape(Content);
    const bool commandLinks = Flags.testFlag(TTaskDialogFlag::tdfUseCommandLinks);
    const bool query = Flags.testFlag(TTaskDialogFlag::tdfQuery);

    // The form lives on the stack and owns the widgets below, so the user's choices have to be
    // read before this function returns.
    TTaskDialogForm form(Flags.testFlag(TTaskDialogFlag::tdfAllowDialogCancellation));
    form.setWindowTitle(title);
    form.setFont(df.Font);
    const QFontMetrics fm(df.Font);

    // Buttons.size() is the character count of the whole string, not the number of buttons: over
    // 40 characters of captions are enough for the wider window.
    if (Width == 0)
        Width = fm.horizontalAdvance(inst) > 300 || fm.horizontalAdvance(content) > 300 || Buttons.size() > 40
                    ? 480
                    : 420;

    auto *top = new QWidget(&form);
    top->setObjectName(QStringLiteral("pnlTop"));
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    top->setPalette(white);

    // X and Y are the layout cursor, in form coordinates. With an icon X becomes 32 + 48 = 80,
    // which leaves 24 pixels on either side of the picture.
    int X = 24;
    int Y = 24;
    const QIcon mainIcon = stockIcon(DialogIcon);
    if (!mainIcon.isNull()) {
        auto *image = new QLabel(top);
        image->setObjectName(QStringLiteral("imgIcon"));
        image->setPixmap(mainIcon.pixmap(IconSize, IconSize));
        image->setGeometry(24, 24, IconSize, IconSize);
        X = IconSize + 48;
    }

    auto labels = [&](QWidget *Parent, int Offset) {
        // X and Y are captured by reference, so each label uses the cursor as it stands at the
        // call and moves Y on by its height plus 16. Parent and Offset are copied because the
        // outer lambda has returned by then. Offset turns form coordinates into those of the
        // panel.
        return [&, Parent, Offset](const QString &Name, const QString &Text, const QFont &Font,
                                   const QColor &Color) {
            Y += addLabel(Parent, Name, Text, X, Y - Offset, Width - X - 8, Font, Color) + 16;
        };
    };
    auto topLabel = labels(top, 0);
    topLabel(QStringLiteral("lblInst"), inst, PixelFont(df.Font.family(), 4 - F), QColor(0x00, 0x00, 0xB0));
    topLabel(QStringLiteral("lblContent"), content, df.Font, QColor());
    if (!Info.isEmpty())
        topLabel(QStringLiteral("lblInfo"), unescape(Info), df.Font, QColor());

    QList<TSynButton *> synButtons;
    auto addSynButton = [&](QWidget *Parent, int Result) {
        auto *button = new TSynButton(Parent);
        button->ModalResult = Result;
        button->setObjectName(QStringLiteral("btn%1").arg(Result));
        // Each button, common or custom, closes the window through this connection. The caption is
        // not set here, so callers must add it.
        QObject::connect(button, &QPushButton::clicked, &form, [&form, button] { form.ButtonClick(button); });
        if (Result == ButtonDef)
            form.FocusButton = button;
        synButtons.append(button);
        return button;
    };

    const QStringList buttonLines = linesOf(Buttons);
    // Command links go into the white top panel, one per row; without the flag the same lines
    // become ordinary buttons in the bottom row.
    if (commandLinks && !buttonLines.isEmpty()) {
        Y += 8;
        for (int i = 0; i < buttonLines.size(); ++i) {
            TSynButton *link = addSynButton(top, FirstCustomButton + i);
            QString caption, hint;
            splitCaption(buttonLines[i], caption, hint);
            link->setText(unescape(caption));
            link->setToolTip(hint);
            link->setFlat(true);
            link->setStyleSheet(QStringLiteral("text-align: left; padding-left: 8px;"));
            link->setFont(PixelFont(df.Font.family(), 3 - F));
            if (!Flags.testFlag(TTaskDialogFlag::tdfUseCommandLinksNoIcon))
                link->SetBitmap(arrowImage());
            link->setGeometry(X, Y, Width - X - 16, 40);
            Y += link->height() + 2;
        }
        Y += 24;
    }

    const QStringList radioLines = linesOf(Radios);
    QList<QRadioButton *> radios;
    if (!radioLines.isEmpty()) {
        for (int i = 0; i < radioLines.size(); ++i) {
            auto *radio = new QRadioButton(top);
            radio->setObjectName(QStringLiteral("rb%1").arg(FirstRadio + i));
            QString caption, hint;
            splitCaption(radioLines[i], caption, hint);
            radio->setText(unescape(caption));
            radio->setToolTip(hint);
            radio->setGeometry(X + 16, Y, Width - X - 32, 6 - F);
            Y += radio->height();
            radios.append(radio);
        }
        // The first radio is the fallback. RadioDef 202 gives index 2 and checks the third one;
        // the default 0 gives -200, is out of range and leaves the first checked. Radios with the
        // same parent exclude each other, so checking one clears the other.
        radios.first()->setChecked(true);
        const int wanted = RadioDef - FirstRadio;
        if (wanted >= 0 && wanted < radios.size())
            radios[wanted]->setChecked(true);
        Y += 24;
    }

    QComboBox *combo = nullptr;
    QLineEdit *edit = nullptr;
    // A selection list takes precedence over the query field; together with tdfQuery it becomes
    // editable instead.
    if (!Selection.isEmpty()) {
        combo = new QComboBox(top);
        combo->setObjectName(QStringLiteral("cbSelection"));
        combo->setEditable(query);
        combo->addItems(linesOf(Selection));
        // A Query that matches no entry gives -1, so the list opens with nothing chosen.
        combo->setCurrentIndex(combo->findText(Query));
        combo->setGeometry(X, Y, Width - X - 32, 22);
        Y += 42;
    } else if (query) {
        edit = new QLineEdit(Query, top);
        edit->setObjectName(QStringLiteral("edQuery"));
        edit->setGeometry(X, Y, Width - X - 16, 22);
        Y += 42;
    }

    // Marks the border between the panels. Y keeps counting from the top of the form, so children
    // of the bottom panel subtract this height.
    const int topHeight = Y;
    top->setGeometry(0, 0, Width, topHeight);
    auto *bottom = new QWidget(&form);
    bottom->setObjectName(QStringLiteral("pnlBottom"));

    QCheckBox *verify = nullptr;
    if (CommonButtons || !Verify.isEmpty() || (!buttonLines.isEmpty() && !commandLinks)) {
        Y += 16;
        int B = Width;
        // Fills the row from right to left, with B as the left edge of what is already taken; W
        // includes a 12 pixel gap. At width 420 with an icon, short captions take 87 each and
        // start at 333, 246, 159 and 72. A fifth would reach -15, below X / 2 = 40, so it starts a
        // new row 32 pixels down.
        auto place = [&](TSynButton *Button, const QString &Caption) {
            Button->setText(Caption);
            const int W = std::max(fm.horizontalAdvance(Caption) + 52, 87);
            B -= W;
            if (B < X / 2) {
                B = Width - W;
                Y += 32;
            }
            Button->setGeometry(B, Y - topHeight, W - 12, 28);
        };
        // Goes backwards because placement runs from the right, which leaves the first custom
        // button leftmost in its group.
        if (!commandLinks)
            for (int i = int(buttonLines.size()) - 1; i >= 0; --i)
                place(addSynButton(bottom, FirstCustomButton + i),
                      withoutAmpersands(unescape(buttonLines[i])));
        // Also listed from right to left: on one row the window shows OK, Yes, No, Cancel, Retry,
        // Close, followed by the custom buttons.
        for (TCommonButton kind : {cbClose, cbRetry, cbCancel, cbNo, cbYes, cbOK}) {
            if (!CommonButtons.testFlag(kind))
                continue;
            TSynButton *button = addSynButton(bottom, CommonButtonResult(kind));
            place(button, withoutAmpersands(CommonButtonCaption(kind)));
            if (button->ModalResult == mrOk) {
                button->setDefault(true);
                // When OK is the only common button, Esc presses it. With Yes and No alone there
                // is no cancel button and Esc has no effect.
                if (CommonButtons == TCommonButtons(cbOK))
                    form.CancelButton = button;
            } else if (button->ModalResult == mrCancel) {
                form.CancelButton = button;
            }
        }
        if (!Verify.isEmpty()) {
            // The check box shares the last button row if its caption fits to the left of the
            // buttons; otherwise it gets a row of its own at full width.
            if (B < fm.horizontalAdvance(Verify) + X + 16) {
                Y += 32;
                B = Width;
            }
            verify = new QCheckBox(Verify, bottom);
            verify->setObjectName(QStringLiteral("cbVerify"));
            verify->setGeometry(X, Y - topHeight, B - X, 24);
            verify->setChecked(VerifyChecked);
        }
        Y += 36;
    }

    if (!Footer.isEmpty()) {
        Y += 16;
        // The footer drops the indent of the main icon and starts at the left margin; its own icon
        // moves the text to 16 + 40 = 56.
        X = 24;
        const QIcon footerIcon = stockIcon(footerKind(FooterIcon));
        if (!footerIcon.isNull()) {
            QPixmap small(IconSize / 2, IconSize / 2);
            // A new pixmap has undefined contents, so it is filled with the window colour before
            // the icon is drawn over it.
            small.fill(form.palette().color(QPalette::Window));
            {
                // The enclosing block ends the painter before the pixmap is passed to the label.
                QPainter p(&small);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawPixmap(small.rect(), footerIcon.pixmap(IconSize, IconSize));
            }
            auto *image = new QLabel(bottom);
            image->setObjectName(QStringLiteral("imgFooter"));
            image->setPixmap(small);
            image->setGeometry(24, Y - topHeight, small.width(), small.height());
            X = small.width() + 40;
        }
        labels(bottom, topHeight)(QStringLiteral("lblFooter"), unescape(Footer), df.Font, QColor());
    }

    // Sized last, when Y is final. With command links only, and no footer or check box, the panel
    // has no height.
    bottom->setGeometry(0, topHeight, Width, Y - topHeight);
    form.setFixedSize(Width, Y);

    TButtonTimer *timer = nullptr;
    if (TimerButtonDef > 0)
        for (TSynButton *button : synButtons)
            if (button->ModalResult == TimerButtonDef) {
                // Made after the layout because SetButton copies the finished caption. If no
                // button has the requested result value, there is no countdown.
                timer = new TButtonTimer(&form);
                timer->setObjectName(QStringLiteral("CloseTimer"));
                timer->SetButton(button);
                timer->Start();
                break;
            }

    form.installEventFilter(&form);
    // Must come after the last widget is created, since findChildren returns only those that exist
    // now.
    for (QWidget *child : form.findChildren<QWidget *>())
        child->installEventFilter(&form);

    form.exec();

    const int result = form.Result();
    // The choices are written back however the window was closed, so a caller that wants to ignore
    // a cancelled dialog has to test the result. Without a list SelectionRes keeps its old value.
    if (combo) {
        SelectionRes = combo->currentIndex();
        Query = combo->currentText();
    } else if (edit) {
        Query = edit->text();
    }
    if (verify)
        VerifyChecked = verify->isChecked();
    RadioRes = 0;
    for (int i = 0; i < radios.size(); ++i)
        if (radios[i]->isChecked())
            RadioRes = FirstRadio + i;
    // True only if the timer was started and switched itself off in Tick just before pressing its
    // button.
    TimerClick = timer && !timer->Enabled();
    return result;
}
