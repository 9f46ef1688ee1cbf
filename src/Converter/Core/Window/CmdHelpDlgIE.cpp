/*
 * Shows a command-key table's help as a rich-text page whose value lists fold, and copies it as
 * plain text. ShowCmdHelp builds the dialog on the stack, hands it the table through LoadHelp and
 * runs it modally between loading and saving its placement. The fold state lives in the table's
 * formats: a clicked link flips one there and RefreshHelp renders the whole page anew. Copy keys
 * are caught both in the view's event filter and in the dialog's own key handler.
 */
#include "Converter/Core/Window/CmdHelpDlgIE.h"

#include "Common/CmdKeys.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/FormPlacement.h"
#include "Converter/Core/dmProject.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <vector>

namespace {

constexpr int ClientWidth = 560;
constexpr int ClientHeight = 374;
constexpr int BarHeight = 41;
constexpr int BarMargin = 2;
const QString kPlacementKey = QStringLiteral("Desktop");
const QString kPlusImage = QStringLiteral("plus.gif");
const QString kMinusImage = QStringLiteral("minus.gif");

// A 16 x 16 fold image: a grey box with a minus, or a plus.
QImage foldImage(bool Plus)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    const QRgb black = qRgb(0, 0, 0);
    // The box outline spans pixels 3 to 14 both ways; the strokes below run from 5 to 12, which
    // leaves one white pixel (4 and 13) between them and the frame.
    for (int i = 3; i <= 14; ++i) {
        image.setPixel(i, 3, grey);
        image.setPixel(i, 14, grey);
        image.setPixel(3, i, grey);
        image.setPixel(14, i, grey);
    }
    for (int i = 5; i <= 12; ++i) {
        image.setPixel(i, 8, black);
        if (Plus)
            image.setPixel(8, i, black);
    }
    return image;
}

// Marks every value list expanded and puts the former marks back when it goes.
class TExpandAll
{
public:
    // Keys must not be null, and its formats must stay in place while this object lives, because
    // FSaved holds plain pointers to them. Commands without a format are skipped.
    explicit TExpandAll(TCommandKeys *Keys)
    {
        for (int i = 0; i < Keys->CommandCount(); ++i)
            if (TPropertyFormat *format = Keys->Commands(i)->Format.get()) {
                FSaved.emplace_back(format, format->Visible);
                format->Visible = true;
            }
    }
    ~TExpandAll()
    {
        for (const auto &[format, visible] : FSaved)
            format->Visible = visible;
    }
    TExpandAll(const TExpandAll &) = delete;
    TExpandAll &operator=(const TExpandAll &) = delete;

private:
    std::vector<std::pair<TPropertyFormat *, bool>> FSaved;
};

} // namespace

TCmdHelpDialog::TCmdHelpDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("CmdHelpDialog"));
    setWindowTitle(QStringLiteral("Command line parameters"));
    setSizeGripEnabled(true);
    resize(ClientWidth, ClientHeight);

    View = new QTextBrowser(this);
    View->setObjectName(QStringLiteral("View"));
    View->setFrameShape(QFrame::NoFrame);
    // The browser must not follow links itself: a click only emits anchorClicked, and the page
    // stays loaded until RefreshHelp replaces it.
    View->setOpenLinks(false);
    // The view has the chance to handle Ctrl+C itself, so the filter looks at its key presses
    // first.
    View->installEventFilter(this);
    connect(View, &QTextBrowser::anchorClicked, this, [this](const QUrl &Link) { LinkClicked(Link); });

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedHeight(BarHeight);
    // No layout manages the buttons in the panel; its resize events, seen through the filter,
    // place them.
    Panel1->installEventFilter(this);
    auto button = [this](const char *Name, const QString &Caption, int Width) {
        auto *b = new QPushButton(Caption, Panel1);
        b->setObjectName(QString::fromLatin1(Name));
        b->resize(Width, 25);
        b->setAutoDefault(false);
        return b;
    };
    bnOk = button("bnOk", QStringLiteral("&Close"), 75);
    bnOk->setDefault(true);
    SetModalResult(this, bnOk, mrOk);
    bnClipboard = button("bnClipboard", QStringLiteral("Copy to Clipboard"), 113);
    // Hidden, yet its handler is still in use: CopyKey calls it for the keyboard shortcuts.
    bnClipboard->setVisible(false);
    connect(bnClipboard, &QPushButton::clicked, this, [this] { bnClipboardClick(); });
    bnDebug = button("bnDebug", QStringLiteral("Debug Info"), 75);
    bnDebug->setVisible(false);
    connect(bnDebug, &QPushButton::clicked, this, [this] { bnDebugClick(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(View, 1);
    layout->addWidget(Panel1);

    FormCreate();
    PrepareImages();
    bnOk->setFocus();
}

void TCmdHelpDialog::PrepareImages()
{
    FPlusBmp = foldImage(true);
    FMinusBmp = foldImage(false);
}

// Only the pointer is kept, and later folds and copies read the table again, so it must outlive
// its use here.
void TCmdHelpDialog::LoadHelp(TCommandKeys *CommandKeys, const QString &Prefix)
{
    FCommandKeys = CommandKeys;
    FPrefix = Prefix;
    RefreshHelp();
}

int TCmdHelpDialog::RefreshHelp()
{
    if (!View || !FCommandKeys)
        return 1;
    // Read before setHtml, which replaces the text and with it the scroll position.
    const int scroll = View->verticalScrollBar()->value();
    QTextDocument *doc = View->document();
    // The images are registered under the names the page uses before the page is set, so they can
    // be found when it is laid out.
    doc->addResource(QTextDocument::ImageResource, QUrl(kPlusImage), FPlusBmp);
    doc->addResource(QTextDocument::ImageResource, QUrl(kMinusImage), FMinusBmp);
    // The page's own script cannot run here: the lists fold through links instead.
    doc->setHtml(FPrefix + FCommandKeys->GetHelp(false, false));
    // The view's cursor moved along with the new text to its end: back to the start, and the
    // whole page laid out, so that the former scroll position can be restored.
    View->setTextCursor(QTextCursor(doc));
    doc->pageCount();
    View->verticalScrollBar()->setValue(scroll);
    return 1;
}

// An index outside the table, or a command without a value list, changes nothing, so a link that
// names no list is harmless. The flag is kept in the table and therefore outlasts the dialog.
void TCmdHelpDialog::ToggleValueList(int Index)
{
    if (!FCommandKeys || Index < 0 || Index >= FCommandKeys->CommandCount())
        return;
    TPropertyFormat *format = FCommandKeys->Commands(Index)->Format.get();
    if (!format)
        return;
    format->Visible = !format->Visible;
    RefreshHelp();
}

void TCmdHelpDialog::LinkClicked(const QUrl &Link)
{
    ToggleValueList(TCommandKeys::HelpToggleIndex(Link.toString()));
}

void TCmdHelpDialog::bnClipboardClick()
{
    if (!FCommandKeys)
        return;
    QString html;
    {
        // The inner block ends the expansion as soon as the text is made. The page in the view is
        // not reloaded, so the user sees no change.
        TExpandAll expanded(FCommandKeys);
        html = FCommandKeys->GetHelp(true, false);
    }
    // A separate document turns the HTML into text, leaving the view's own document, selection and
    // scroll position alone.
    QTextDocument doc;
    doc.setHtml(html);
    QApplication::clipboard()->setText(doc.toPlainText());
}

void TCmdHelpDialog::bnDebugClick()
{
    delete View;
    View = nullptr;
}

// Answers true when the key was a copy key, even if copying failed or there was no table, so that
// the callers stop handling it. The modifiers must be exactly Ctrl: Ctrl+Shift+C is passed on.
bool TCmdHelpDialog::CopyKey(QKeyEvent *Event)
{
    const bool copy = Event->modifiers() == Qt::ControlModifier &&
                      (Event->key() == Qt::Key_C || Event->key() == Qt::Key_Insert);
    if (!copy)
        return false;
    // Exceptions are turned into a message here because they must not travel through Qt's event
    // delivery.
    try {
        bnClipboardClick();
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromLocal8Bit(e.what()), mtError);
    }
    return true;
}

bool TCmdHelpDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == Panel1 && Event->type() == QEvent::Resize)
        Panel1Resize();
    else if (Watched == View && Event->type() == QEvent::KeyPress && CopyKey(static_cast<QKeyEvent *>(Event)))
        return true;
    // A resize of the panel also goes on to the base class; only a handled copy key is swallowed.
    return TCommonDialog::eventFilter(Watched, Event);
}

void TCmdHelpDialog::keyPressEvent(QKeyEvent *Event)
{
    if (CopyKey(Event))
        return;
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        // Escape goes through the Close button, so the dialog ends with mrOk instead of the
        // rejection QDialog would give.
        bnOk->click();
        return;
    }
    TCommonDialog::keyPressEvent(Event);
}

// Centres the Close button, but moves it left when the visible clipboard button would overlap it.
// With a panel 250 wide, the clipboard button starts at 250 - 2 - 113 = 135; centring gives 87,
// the limit is 135 - 2 - 75 = 58, so Close goes to 58.
void TCmdHelpDialog::Panel1Resize()
{
    const int top = (Panel1->height() - bnOk->height()) / 2;
    bnClipboard->move(Panel1->width() - BarMargin - bnClipboard->width(), top);
    int left = (Panel1->width() - bnOk->width()) / 2;
    if (bnClipboard->isVisibleTo(this))
        left = std::min(left, bnClipboard->x() - BarMargin - bnOk->width());
    bnOk->move(left, top);
}

void TCmdHelpDialog::showEvent(QShowEvent *Event)
{
    // The dialog may not get narrower than its shown buttons side by side: 75 + 2 = 77 for Close
    // alone, 192 with the clipboard button. isVisibleTo is used because isVisible depends on the
    // dialog being on screen already.
    int width = 0;
    for (const QPushButton *b : {bnOk, bnClipboard, bnDebug})
        if (b->isVisibleTo(this))
            width += b->width() + BarMargin;
    setMinimumWidth(width);
    TCommonDialog::showEvent(Event);
}

QRect TCmdHelpDialog::DefaultPlacement(const QRect &MainRect, const QRect &WorkArea)
{
    const int top = MainRect.y() + 50;
    // The second term is the work area's bottom minus top. For a main window at y 400, 800 high,
    // and a work area ending at 1040, the height is min(700, 590) = 590, and the dialog ends
    // exactly at 1040.
    const int height =
        std::min(MainRect.height() - 100, WorkArea.y() + WorkArea.height() - MainRect.y() - 50);
    return QRect(MainRect.x() + 50, top, MainRect.width() - 100, height);
}

void ShowCmdHelp(TCommandKeys *CommandKeys, const QString &Prefix)
{
    if (!CommandKeys)
        return;
    QWidget *main = ApplicationMainForm();
    TCmdHelpDialog dialog(main);
    dialog.LoadHelp(CommandKeys, Prefix);
    const TProjectData *project = ProjectData();
    // Without a main window, a project or its settings the dialog still runs, at the constructor's
    // size, and nothing is saved.
    const IXMLIniPtr ini = main && project ? project->DesktopIni() : IXMLIniPtr();
    if (ini) {
        const QScreen *screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : main->geometry();
        LoadFormPlacement(&dialog, TCmdHelpDialog::DefaultPlacement(main->geometry(), work), ini,
                          kPlacementKey, false);
    }
    dialog.exec();
    if (ini) {
        SaveFormPlacement(&dialog, ini, kPlacementKey);
        ini->Flush();
    }
}
