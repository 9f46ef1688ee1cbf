// The main window's desktop settings (placement, info pane, tree, favorites, option sets) and
// the font size that the zoom bar and the mouse wheel change.
#include "Converter/Core/Window/MainForm.h"

#include "Common/MessageBusIntf.h"
#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Window/CmdHelpDlgIE.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/FavoriteBar.h"
#include "Converter/Core/Window/FormPlacement.h"
#include "Converter/Core/Window/MainFormShared.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/frBrowse.h"
#include "Converter/Core/Window/frInfoLayoutToolbar.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Converter/Core/frInfo.h"
#include "Platform/Cp1252.h"
#include "Platform/GetText.h"
#include "Platform/UserKeyStore.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QWidgetAction>

using namespace MainFormShared;

// --- Info pane and desktop settings

void TSubMainForm::SwitchInfoLayout(TInfoLayout Layout)
{
    FInfoLayout = Layout;
    const int total = Layout == ilRight ? pnMain->width() : pnMain->height();
    // The pane gets a third of the window, not of the panel, along the new axis. With the window
    // 1200 wide and the panel 900 wide, ilRight gives the pages 500 and the pane 400.
    const int size = Layout == ilRight ? width() / 3 : height() / 3;
    pnMain->setOrientation(Layout == ilRight ? Qt::Horizontal : Qt::Vertical);
    pnInfo->layout()->setContentsMargins(Layout == ilRight ? 1 : 0, Layout == ilRight ? 0 : 1, 0, 0);
    // A panel with no size yet has nothing to divide, so only the orientation and margins change
    // then. The pages keep at least one pixel when the pane's share exceeds the panel.
    if (total > 0)
        pnMain->setSizes({std::max(total - size, 1), size});
    if (FInfoLayoutToolbar)
        FInfoLayoutToolbar->UpdateImages(Layout);
}

// The default rectangle covers four fifths of the primary screen and is centred: 1280 by 1024
// gives 1024 by 819 at 128, 102. The screen's own origin is added because a primary screen need
// not start at 0, 0. Without a project there is no stored placement to read, so the default is
// applied directly.
void TSubMainForm::LoadWindowPlacement()
{
    QRect screen(0, 0, 1280, 1024);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        screen = s->geometry();
    const int w = MulDiv(screen.width(), 4, 5);
    const int h = MulDiv(screen.height(), 4, 5);
    const QRect def(screen.x() + (screen.width() - w) / 2, screen.y() + (screen.height() - h) / 2, w, h);
    TProjectData *p = project();
    if (!p) {
        setGeometry(def);
        return;
    }
    LoadFormPlacement(this, def, p->DesktopIni(), kDesktop, true);
}

// Restores the side first, then the size, then the pane's own settings. The side decides which of
// the two stored numbers counts, and SwitchInfoLayout sets sizes of its own that the stored size
// has to overwrite.
void TSubMainForm::LoadInfoPane(const IXMLIniPtr &Ini)
{
    TInfoFrame *info = InfoFrame();
    if (!info || !info->Splitter || !Ini)
        return;
    // Until the user sizes it, the pane takes a third of the panel, as a switch of its side
    // gives it.
    const auto defaultShare = [this] {
        const int total = FInfoLayout == ilRight ? pnMain->width() : pnMain->height();
        if (total > 0)
            pnMain->setSizes({total - total / 3, total / 3});
    };
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kDesktop, false)) {
        defaultShare();
        return;
    }
    if (FInfoLayoutToolbar) {
        const QString align = Ini->ReadString(QStringLiteral("InfoAlign"), QString());
        // A missing value, or one that is neither word, leaves the pane on its current side.
        if (align.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0)
            SwitchInfoLayout(ilRight);
        else if (align.compare(QLatin1String("bottom"), Qt::CaseInsensitive) == 0)
            SwitchInfoLayout(ilBottom);
    }
    const QString stored = Ini->ReadString(QStringLiteral("Info"), QString());
    if (stored.trimmed().isEmpty())
        defaultShare();
    // Bounded by the panel the pane shares with the pages: bounds taken from the pane's own size
    // at load would shrink a wide pane on every start.
    const int W = pnMain->width();
    const int H = pnMain->height();
    // Here Current is the panel's extent, not the pane's. For a panel of 1000, a stored 300 stays
    // 300 and 700 is cut to 500. A stored 50 is under a tenth, so it becomes 1000 and is then cut
    // to 500; text that is not a number ends at 500 the same way.
    const auto clampPart = [](const QString &Text, int Current) {
        bool ok = false;
        int v = Text.trimmed().toInt(&ok);
        if (!ok)
            v = Current;
        if (v < Current / 10)
            v = Current;
        if (v > Current / 2)
            v = Current / 2;
        return v;
    };
    const int w = clampPart(stored.section(u',', 0, 0), W);
    const int h = clampPart(stored.section(u',', 1, 1), H);
    const int total = FInfoLayout == ilRight ? pnMain->width() : pnMain->height();
    const int size = FInfoLayout == ilRight ? w : h;
    // clampPart turns empty text into half the panel, so an empty value must be kept out here for
    // the third set above to stand.
    if (!stored.trimmed().isEmpty() && total > 0 && size > 0)
        pnMain->setSizes({std::max(total - size, 1), size});
    if (Ini->OpenKey(QStringLiteral("Desktop\\Info"), false))
        info->Load(Ini);
}

void TSubMainForm::LoadFavorites()
{
    TProjectData *p = project();
    FFavorites->LoadFavorites(p ? p->DesktopIni() : IXMLIniPtr());
}

void TSubMainForm::LoadDesktop(const IXMLIniPtr &Ini)
{
    // Set before the early return, so that the interview counts as wanted when there is no store
    // or no desktop key.
    FShowInterview = true;
    if (!Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (Ini->OpenKey(kDesktop, false)) {
        const int treeWidth = Ini->ReadInteger(QStringLiteral("TreeWidth"), pnTree->width());
        // The handle takes part of the splitter's width and belongs to neither side. A stored
        // width that would leave the pages nothing is ignored.
        const int total = Splitter->width() - Splitter->handleWidth();
        if (treeWidth > 0 && total > treeWidth)
            Splitter->setSizes({treeWidth, total - treeWidth});
        FShowInterview = Ini->ReadBool(QStringLiteral("ShowInterview"), true);
    }
    // The favorites come from the project's own store rather than from Ini, and are loaded even
    // when the desktop key is missing.
    LoadFavorites();
    if (TBrowseFrame *frame = BrowseFrame()) {
        TXMLIniKeyGuard inner(Ini);
        if (Ini->OpenKey(kDesktop, false))
            frame->Load(Ini);
    }
}

void TSubMainForm::SaveDesktop(const IXMLIniPtr &Ini)
{
    if (!Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    SaveFormPlacement(this, Ini, kDesktop);
    if (!Ini->OpenKey(kDesktop, true))
        return;
    Ini->WriteInteger(QStringLiteral("TreeWidth"), pnTree->width());
    Ini->WriteString(QStringLiteral("DefaultFolder"), DefaultFolder());
    Ini->WriteString(QStringLiteral("language"), GetCurrentLanguage());
    // Written as false whatever happened in this session: after the next load, ShowInterview does
    // nothing unless it is forced.
    Ini->WriteBool(QStringLiteral("ShowInterview"), false);
    if (TBrowseFrame *frame = BrowseFrame())
        frame->Save(Ini);
    TInfoFrame *info = InfoFrame();
    if (info && info->Splitter) {
        // The page's Save was handed the same Ini, so the desktop key is opened again instead of
        // relying on it still being the current one.
        if (Ini->OpenKey(kDesktop, true)) {
            Ini->WriteString(QStringLiteral("Info"),
                             QString::number(pnInfo->width()) + u',' + QString::number(pnInfo->height()));
            if (FInfoLayoutToolbar)
                Ini->WriteString(QStringLiteral("InfoAlign"),
                                 FInfoLayout == ilRight ? QStringLiteral("right") : QStringLiteral("bottom"));
        }
        if (Ini->OpenKey(QStringLiteral("Desktop\\Info"), true))
            info->Save(Ini);
    }
    Ini->Flush();
}

// Shortens UTF-8 text to at most MaxBytes without splitting a character. For the bytes 61 C3 A9
// and a limit of 2, the byte at index 2 is a continuation byte, so the cut moves back to index 1
// and only 61 remains. Reading at that index is valid because shorter input has already returned.
QByteArray TSubMainForm::CutUtf8(const QByteArray &Utf8, int MaxBytes)
{
    if (Utf8.size() <= MaxBytes)
        return Utf8;
    int n = MaxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (n > 0 && (uchar(Utf8.at(n)) & 0xC0) == 0x80)
        --n;
    return Utf8.left(n);
}

void TMainForm::LoadTreeState(const IXMLIniPtr &Ini)
{
    if (!FShellTree)
        return;
    // Kept false while the start folder and the panels are restored. It must be true again before
    // WM_TREEREADY is posted at the end.
    FTreeChangeAttached = false;
    bool hasDesktop = false;
    if (Ini) {
        TXMLIniKeyGuard guard(Ini);
        hasDesktop = Ini->OpenKey(kDesktop, false);
        if (hasDesktop) {
            // The default of 0 lies outside the accepted range of 8 to 24, so a missing size
            // publishes nothing and the current font stays.
            const int size = Ini->ReadInteger(QStringLiteral("FontSize"), 0);
            if (size >= 8 && size <= 24)
                if (IMessageBusEx *bus = GlobalMessageBus())
                    bus->Publish(QStringLiteral("gui.font.size"), Variant(size));
            FShowQuest = Ini->ReadBool(QStringLiteral("ShowQuest"), false);
        }
    }
    SelectStartFolder(Ini);
    LoadInfoPane(Ini);
    LoadCheckedPanel(Ini);
    // SelectStartFolder returns early without a store or a desktop key, so the first folder is
    // focused here for those cases.
    if (FShellTree->FocusedPath().isEmpty())
        FShellTree->FocusFirst();
    FTreeChangeAttached = true;
    PostMessage(WM_TREEREADY);
}

void TMainForm::LoadDesktop(const IXMLIniPtr &Ini)
{
    // The tree state goes first, so a start folder is already focused when the inherited method
    // loads the page's settings.
    LoadTreeState(Ini);
    TSubMainForm::LoadDesktop(Ini);
}

void TMainForm::SelectStartFolder(const IXMLIniPtr &Ini)
{
    if (!FShellTree || !Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kDesktop, false))
        return;
    // Stored as UTF-8 bytes widened one by one through Windows-1252.
    const QString stored = Ini->ReadString(QStringLiteral("Path"), QString());
    // This undoes the encoding SaveDesktop applies: characters back to single bytes, then those
    // bytes read as UTF-8.
    const QString path = QString::fromUtf8(EncodeCp1252(stored));
    if (!path.isEmpty())
        FShellTree->BrowseTo(path);
    // Covers an empty stored path as well as one that BrowseTo could not focus.
    if (FShellTree->FocusedPath().isEmpty())
        FShellTree->FocusFirst();
}

void TMainForm::SaveDesktop(const IXMLIniPtr &Ini)
{
    TSubMainForm::SaveDesktop(Ini);
    if (!Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kDesktop, true))
        return;
    if (FShellTree)
        Ini->WriteInteger(QStringLiteral("FontSize"), TreeFontSize());
    Ini->WriteBool(QStringLiteral("ShowQuest"), FShowQuest);
    if (FShellTree) {
        // The cut is made on the bytes, before they are widened, so that what is stored still ends
        // on a whole character and SelectStartFolder can decode it.
        Ini->WriteString(QStringLiteral("Path"),
                         DecodeCp1252(CutUtf8(FShellTree->FocusedPath().toUtf8(), kMaxPathBytes)));
        SaveCheckedPanel(Ini);
    }
    Ini->Flush();
}

// --- Font size

int TMainForm::TreeFontSize() const
{
    const int size = FShellTree ? FShellTree->font().pointSize() : pnTree->font().pointSize();
    // Qt reports a point size of -1 for a font that was set in pixels; the initial size stands in
    // for it.
    return size > 0 ? size : FInitFontSize;
}

// Applies a size in points to the tree panel and the tree, then moves the zoom bar to match. With
// an initial size of 10, a size of 12 puts the bar at 120 percent. Sizes of zero or less are
// ignored.
void TMainForm::FontSizeChanged(int Size)
{
    if (Size <= 0)
        return;
    QFont f = pnTree->font();
    f.setPointSize(Size);
    pnTree->setFont(f);
    if (FShellTree)
        FShellTree->SetFontPointSize(Size);
    SetZoomPosition(MulDiv(Size, 100, FInitFontSize));
}

void TMainForm::SetZoomPosition(int Value)
{
    if (!barZoom)
        return;
    // Setting the slider from code must not emit its change signal, or a size change could come
    // back as a new zoom request.
    const QSignalBlocker block(barZoom);
    barZoom->setValue(Value);
    // The tooltip reads the value back because the slider limits it to its own range.
    barZoom->setToolTip(QString::number(barZoom->value()) + u'%');
}

void TMainForm::barZoomChange(int Position)
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("gui.font.size"), Variant(ZoomFontSize(FInitFontSize, Position)));
    else
        FontSizeChanged(ZoomFontSize(FInitFontSize, Position));
    // FontSizeChanged places the bar by the whole-point size, which can differ from where the user
    // put it: size 11 on an initial 10 means 110, even if the bar stood at 108. Setting Position
    // last keeps the user's place.
    SetZoomPosition(Position);
}

// Returns true when the wheel was used for the font size, which tells both callers to stop the
// event there. Without Ctrl, or with no vertical movement, the event is left for normal scrolling.
bool TMainForm::FormMouseWheel(int Delta, Qt::KeyboardModifiers Modifiers)
{
    if (!Modifiers.testFlag(Qt::ControlModifier) || Delta == 0)
        return false;
    const int size = WheelFontSize(TreeFontSize(), Delta);
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("gui.font.size"), Variant(size));
    else
        FontSizeChanged(size);
    return true;
}

void TMainForm::wheelEvent(QWheelEvent *Event)
{
    if (FormMouseWheel(Event->angleDelta().y(), Event->modifiers()))
        Event->accept();
    else
        TSubMainForm::wheelEvent(Event);
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pnMain && Event->type() == QEvent::Resize)
        pnMainResize();
    // The window sees Ctrl+wheel before the control under the mouse, as its own shortcut; the
    // preview pane keeps it, for its own zoom (what it leaves comes up to the window).
    if (Event->type() == QEvent::Wheel && Watched != this) {
        auto *w = qobject_cast<QWidget *>(Watched);
        // Only controls of this window count, not those of dialogs with a window of their own.
        // Events sent to the window itself are left to wheelEvent, so one turn of the wheel is not
        // applied twice.
        if (w && w->window() == this && !pnInfo->isAncestorOf(w)) {
            auto *wheel = static_cast<QWheelEvent *>(Event);
            if (FormMouseWheel(wheel->angleDelta().y(), wheel->modifiers()))
                return true;
        }
    }
    return TSubMainForm::eventFilter(Watched, Event);
}

// Keeps a shrinking panel from being filled by the preview. Once the pane holds more than four
// fifths, the split returns to a third: in a panel of 1000, a pane of 850 becomes 333 and the
// pages get 667.
void TMainForm::pnMainResize()
{
    const int total = FInfoLayout == ilRight ? pnMain->width() : pnMain->height();
    const int size = FInfoLayout == ilRight ? pnInfo->width() : pnInfo->height();
    if (pnInfo->isVisible() && total > 0 && size > MulDiv(total, 4, 5))
        pnMain->setSizes({total - total / 3, total / 3});
}
