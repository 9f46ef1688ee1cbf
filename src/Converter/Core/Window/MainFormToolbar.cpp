// The main window's bars built from the scheme: the Convert-to toolbar with its converter
// buttons and menus, and the filter bar with its list and the advanced filter.
#include "Converter/Core/Window/MainForm.h"

#include "Common/FileList.h"
#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xFileUtil.h"
#include "Common/xLogFile.h"
#include "Common/xXML.h"
#include "Converter/Core/Formats/AutomateEntry.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/AdvFilterDlg.h"
#include "Converter/Core/Window/MainFormShared.h"
#include "Converter/Core/Window/OptionsDlg.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/Window/frBrowse.h"
#include "Converter/Core/Window/frFileBrowse.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmTaskController.h"
#include "Converter/Core/dmProject.h"
#include "Converter/Core/dmProjectImages.h"
#include "Converter/Core/frInfo.h"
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

// --- Convert-to toolbar

int TSubMainForm::FindConvertImage(const QString &Name)
{
    // Gives the index of the named picture in the convert image list; imageOf() turns an index
    // outside the list into an empty icon.
    return GetPngImageIndex(ilConvert(), Name);
}

int TSubMainForm::FindFilterImage(const QString &Name)
{
    return GetPngImageIndex(ilFilter(), Name);
}

// Walks the scheme's nodes and calls itself for nested ones. A null ParentMenu means the top
// level, where buttons go on the toolbar and are mirrored in the Process menu; otherwise entries
// go into the given menu. The click handlers keep the node pointers, so the scheme must outlive
// the buttons and menus built from it.
void TSubMainForm::AddConvertItems(TxmlNode *Node, QMenu *ParentMenu)
{
    for (TxmlNode *child : *Node) {
        if (child->IsName("separator")) {
            if (ParentMenu)
                ParentMenu->addSeparator();
            else
                tbConvert->addSeparator();
            continue;
        }
        // Other elements, such as a node's wizard child, produce no entry.
        if (!child->IsName("convert"))
            continue;
        const QString caption = attr(child, "name");
        const QIcon icon = imageOf(&ilConvert(), FindConvertImage(attr(child, "image")));
        // These two flags shape the entry: children give it a menu, a value makes it convert by
        // itself, and a node may have both.
        const bool hasChildren = child->Find("convert") != nullptr;
        const bool hasValue = !attr(child, "value").isEmpty();
        if (ParentMenu) {
            if (hasChildren) {
                QMenu *sub = ParentMenu->addMenu(icon, caption);
                // A submenu whose node has a value also converts when its own title action is
                // triggered.
                if (hasValue)
                    connect(sub->menuAction(), &QAction::triggered, this,
                            [this, child] { ConvertItemClick(child); });
                AddConvertItems(child, sub);
            } else {
                QAction *a = ParentMenu->addAction(icon, caption);
                connect(a, &QAction::triggered, this, [this, child] { ConvertItemClick(child); });
            }
            continue;
        }
        // The button carries its scheme node, so that code holding only the button, as in a drop
        // on it, can tell which converter is meant.
        auto *item = new TConverterItem(child, tbConvert);
        item->setObjectName(QStringLiteral("convert_") + caption);
        item->setText(caption);
        item->setIcon(icon);
        item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        item->setIconSize(QSize(32, 32));
        if (hasChildren) {
            auto *menu = new QMenu(item);
            // Filled through the same method with a menu as parent, so nested levels below the
            // button follow the menu rules above.
            AddConvertItems(child, menu);
            item->setMenu(menu);
            // A node with a value of its own converts from the button's face; the arrow opens the menu.
            item->setPopupMode(hasValue ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
        }
        if (hasValue)
            connect(item, &QToolButton::clicked, this, [this, child] { ConvertItemClick(child); });
        tbConvert->addWidget(item);
        const QString group = attr(child, "group");
        // Groups are looked up by name, so buttons with the same group text land together; the
        // toolbar is told after each addition.
        if (!group.isEmpty()) {
            tbConvert->Groups().Get(group)->Add(item);
            tbConvert->GroupsChanged();
        }
        // The Process menu mirrors the buttons.
        if (hasChildren) {
            QMenu *sub = miProcess->addMenu(icon, caption);
            // A submenu's title mainly opens it, so the node's own conversion is repeated as the
            // first entry inside, ahead of its children.
            if (hasValue)
                connect(sub->addAction(caption), &QAction::triggered, this,
                        [this, child] { ConvertItemClick(child); });
            // The second pass over the children builds separate actions for the Process menu; they
            // share the nodes with the button's menu but not the actions.
            AddConvertItems(child, sub);
        } else {
            QAction *a = miProcess->addAction(icon, caption);
            connect(a, &QAction::triggered, this, [this, child] { ConvertItemClick(child); });
        }
    }
}

// Builds the bar in display order: the scheme's converters, then Print, Automate and Report where
// available. Entries are appended, not replaced, so a second call without clearing would double
// them.
void TSubMainForm::BuildConvertToolbar()
{
    TxmlNode *converters = SchemeNode("converters");
    if (!converters)
        return;
    miContinueWork->setVisible(project() && project()->CanPause());
    // Painting is held back until all buttons are in place, so the bar does not flicker; it is
    // switched on again near the end.
    tbConvert->setUpdatesEnabled(false);
    // The product shows no caption in front of its buttons.
    liConvert->clear();
    liConvert->setVisible(false);
    AddConvertItems(converters, nullptr);
    // Adds one fixed entry to both the toolbar and the Process menu, with a separator before the
    // button. Click is copied into both handlers, as the parameter is gone once addEntry returns.
    // The toolbar's action is returned, not the menu's.
    const auto addEntry = [this](const QString &Caption, const QString &Name, QIcon Icon,
                                 std::function<void()> Click, bool Wide) {
        if (Wide)
            tbConvert->addWidget(new TWideSeparatorItem(tbConvert));
        else
            tbConvert->addSeparator();
        // A null node marks an entry that is no converter of the scheme.
        auto *item = new TConverterItem(nullptr, tbConvert);
        item->setObjectName(Name);
        item->setText(Caption);
        item->setIcon(Icon);
        item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        item->setIconSize(QSize(32, 32));
        connect(item, &QToolButton::clicked, this, [Click] { Click(); });
        QAction *action = tbConvert->addWidget(item);
        action->setObjectName(Name);
        QAction *menuItem = miProcess->addAction(Icon, Caption);
        connect(menuItem, &QAction::triggered, this, [Click] { Click(); });
        return action;
    };
    if (CanPrint())
        miPrint = addEntry(
            QStringLiteral("Print"), QStringLiteral("miPrint"),
            style()->standardIcon(QStyle::SP_FileDialogDetailedView), [this] { Print(); }, false);
    // Automation needs a real file on disk, while the report below is also offered when its XML is
    // built in as a resource.
    if (QFileInfo(SchemeFolder() + QStringLiteral("Automate.xml")).isFile())
        miAutomate = addEntry(
            QStringLiteral("Automate"), QStringLiteral("miAutomate"),
            style()->standardIcon(QStyle::SP_BrowserReload), [this] { MakeAutomation(); }, false);
    if (XMLFileOrResourceExists(SchemeFolder() + QStringLiteral("Report.xml")))
        miReport = addEntry(
            QStringLiteral("Report"), QStringLiteral("miReport"),
            style()->standardIcon(QStyle::SP_FileDialogListView), [this] { BuildReport(); }, true);
    // Runs before the entries are counted, so whatever it adds to the bar is part of the bold
    // check and the width.
    ConvertToolbarBuilt();
    // One converter alone is shown bold.
    QList<TTarvunoItem *> items;
    int entries = 0;
    for (QAction *a : tbConvert->actions()) {
        // Separators count as well: one converter followed by Print makes three entries, so
        // neither is bold. The cast below lets only toolbar items into the list.
        ++entries;
        if (auto *w = qobject_cast<TTarvunoItem *>(tbConvert->widgetForAction(a)))
            items << w;
    }
    if (entries == 1 && items.size() == 1) {
        QFont f = items.front()->font();
        f.setBold(true);
        items.front()->setFont(f);
    }
    tbConvert->setUpdatesEnabled(true);
    AdjustConvertPanelWidth();
}

// Sums the preferred widths of the bar's widgets and adds a small margin: buttons of 60 and 80
// pixels give a minimum of 145. It must run after the last entry and font change, as both alter
// the hints.
void TSubMainForm::AdjustConvertPanelWidth()
{
    int width = 0;
    for (QAction *a : tbConvert->actions())
        if (QWidget *w = tbConvert->widgetForAction(a))
            width += w->sizeHint().width();
    pnConvert->setMinimumWidth(width + 5);
}

// --- Filter bar

bool TSubMainForm::IsPrimaryFilter() const
{
    TxmlNode *filter = SchemeNode("filter");
    if (!filter)
        return false;
    // One item marked primary="true", in upper or lower case, is enough. The answer is passed to
    // the invalid product dialog in StartConvert.
    for (TxmlNode *item : *filter)
        if (item->IsName("item") &&
            attr(item, "primary").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Fills the combo box and FFilterEntries side by side from the scheme. Row n of the box must match
// entry n, because edFilterChange uses the row number as the index.
void TSubMainForm::BuildFilterList()
{
    const TPngImageList *images = &ilFilter();
    const bool attached = FFilterChangeAttached;
    // Clearing and filling the box moves its current row; with the flag down, these moves are not
    // meant to count as the user's choice.
    FFilterChangeAttached = false;
    edFilter->clear();
    FFilterEntries.clear();
    // The one place that adds a row, so the box and the entries cannot get out of step.
    const auto add = [&](const QString &Caption, const QString &Filter, int Image) {
        FFilterEntries.push_back({Filter, Image});
        edFilter->addItem(imageOf(images, Image), Caption);
    };
    QString collected;
    if (TxmlNode *filter = SchemeNode("filter")) {
        for (TxmlNode *item : *filter) {
            if (QString::fromLatin1(item->Name()).toLower() != QLatin1String("item"))
                continue;
            const QString ext = attr(item, "ext");
            // "doc;docx" becomes "*.doc;*.docx". With the name "Word" the caption below reads
            // "Word (*.doc;*.docx)"; without a name the masks stand alone.
            const QString masks = QStringLiteral("*.") + QString(ext).replace(u';', QStringLiteral(";*."));
            const QString name = attr(item, "name");
            const QString caption = name.isEmpty() ? masks : _(name) + QStringLiteral(" (") + masks + u')';
            // Without an image attribute the first extension names the picture: "doc" for
            // "doc;docx".
            const int image = item->ValueExists("image") ? FindFilterImage(attr(item, "image"))
                                                         : FindFilterImage(ext.section(u';', 0, 0));
            add(caption, ext, image);
            // Each list is put after a semicolon, which leaves one too many at the front; it is
            // removed before use below.
            collected += u';' + ext;
        }
    }
    int selected = 0;
    // A single item needs no summary row and stays selected itself. With three items the summary
    // becomes row 3 and is selected, and "All files" follows as row 4.
    if (!collected.isEmpty() && edFilter->count() > 1) {
        collected.remove(0, 1);
        add(_(QStringLiteral("All supported files")), collected,
            FindFilterImage(QStringLiteral("all_files")));
        selected = edFilter->count() - 1;
    }
    // Added even when the scheme has no filter, so the box has at least one row to select.
    // RunConvert turns its "*" into an empty extension list.
    add(_(QStringLiteral("All files")) + QStringLiteral(" (*.*)"), QStringLiteral("*"),
        FindFilterImage(QStringLiteral("any_file")));
    edFilter->setCurrentIndex(selected);
    FFilterChangeAttached = attached;
    // The filter is applied once, after the final row is set, instead of for each change on the
    // way.
    if (attached)
        edFilterChange();
}

// Refills the box but keeps the user's row by its number. The flag is down during the whole
// refill, so BuildFilterList does not apply its own default row on the way.
void TSubMainForm::RebuildFilterList()
{
    const int index = edFilter->currentIndex();
    const bool attached = FFilterChangeAttached;
    FFilterChangeAttached = false;
    BuildFilterList();
    // If the box has become shorter and the old row is gone, the default chosen by BuildFilterList
    // stays.
    if (index >= 0 && index < edFilter->count())
        edFilter->setCurrentIndex(index);
    FFilterChangeAttached = attached;
}

// Copies the chosen row's extensions into FFilter and refreshes the page. Without a browse frame
// or a valid row, FFilter keeps its former extensions.
void TSubMainForm::edFilterChange()
{
    const int index = edFilter->currentIndex();
    if (!BrowseFrame() || index < 0 || index >= int(FFilterEntries.size()))
        return;
    FFilter->SetExtensions(FFilterEntries[size_t(index)].Filter);
    ApplyFilter();
}

// Hands the frame the window's shared filter object, which holds the extensions from the box
// together with the advanced settings. Without a frame nothing happens.
void TSubMainForm::ApplyFilter()
{
    if (TBrowseFrame *frame = BrowseFrame())
        frame->FilterChanged(FFilter.get());
}

void TSubMainForm::UpdateAdvancedFilterState()
{
    // The action's own font is what the bar's button shows.
    QFont f = miAdvancedFilter->font();
    // Bold tells the user that an advanced filter is narrowing the list, even while its dialog is
    // closed.
    f.setBold(FFilter->AdvancedUsed());
    miAdvancedFilter->setFont(f);
}

void TSubMainForm::miAdvancedFilterClick()
{
    TAdvancedFilterDialog dialog(this);
    // The dialog works on the same FFilter object the frame is given, so a confirmed dialog needs
    // no copying back, only a refresh.
    if (dialog.Execute(FFilter.get()))
        ApplyFilter();
}
