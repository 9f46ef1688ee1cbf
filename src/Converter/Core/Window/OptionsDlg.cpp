/*
 * Builds the options dialog from the product's scheme at run time. Run creates it; Execute adds
 * the pages, shows it modally and, after OK, lets each page save before the global options are
 * written. AddPage turns a registered class name into a loaded page on its own tab. The tab's
 * sheet becomes the page's parent, so pages are freed with the dialog.
 */
#include "Converter/Core/Window/OptionsDlg.h"

#include "Common/xXML.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/cmOptionsFrame.h"
#include "Converter/Core/Window/frOptionsLog.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcOptions, "kovelta.options", QtWarningMsg)

namespace {

constexpr int ClientWidth = 623;
constexpr int ClientHeight = 435;
constexpr int BarHeight = 41;

} // namespace

TOptionsTabItem::TOptionsTabItem(QWidget *Parent) : QWidget(Parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TOptionsDialog::TOptionsDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(QStringLiteral("Options"));
    resize(ClientWidth, ClientHeight);

    tcMain = new QTabWidget(this);
    tcMain->setObjectName(QStringLiteral("tcMain"));

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("pnBottom"));
    // The 8 pixel margins above and below leave 25 of the 41 for the buttons.
    bar->setFixedHeight(BarHeight);
    auto *buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->addStretch();
    bnOk = new QPushButton(QStringLiteral("&Ok"), bar);
    bnOk->setObjectName(QStringLiteral("bnOk"));
    bnOk->setDefault(true);
    SetModalResult(this, bnOk, mrOk);
    bnCancel = new QPushButton(QStringLiteral("&Cancel"), bar);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    // Keeps Cancel from taking over as the default button when it gets the focus.
    bnCancel->setAutoDefault(false);
    SetModalResult(this, bnCancel, mrCancel);
    buttons->addWidget(bnOk);
    buttons->addWidget(bnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tcMain, 1);
    layout->addWidget(bar);

    FormCreate();
}

bool TOptionsDialog::Run()
{
    TOptionsDialog dialog(ApplicationMainForm());
    return dialog.Execute();
}

bool TOptionsDialog::AddPage(const QString &FrameName, const QString &Caption)
{
    TClassRef cls = GetRegisteredClass(FrameName);
    QObject *obj = cls ? cls->newInstance() : nullptr;
    auto *frame = qobject_cast<TCommonOptionsFrame *>(obj);
    if (!frame) {
        // The new object has no parent yet, so one of another type must be deleted here; for null
        // the delete does nothing.
        delete obj;
        qCDebug(lcOptions).noquote() << QStringLiteral("Options page skipped, no page class: ") + FrameName;
        return false;
    }
    auto *item = new TOptionsTabItem(tcMain);
    item->Frame = frame;
    frame->setParent(item);
    item->layout()->addWidget(frame);
    tcMain->addTab(item, _(Caption));
    frame->Load();
    TranslateComponent(frame);
    return true;
}

void TOptionsDialog::BuildPages()
{
    const TProjectData *project = ProjectData();
    TxmlNode *scheme = project ? project->SchemeXML() : nullptr;
    TxmlNode *options = scheme ? scheme->FindNode(QByteArrayLiteral("options")) : nullptr;
    // A missing project, scheme or options node all end here as null, and the Log page stands in.
    if (!options) {
        AddPage(QStringLiteral("LogPath"), QStringLiteral("Log"));
        return;
    }
    for (TxmlNode *node : *options)
        if (node->Name() == "page")
            AddPage(node->Values(QByteArrayLiteral("frame")), node->Values(QByteArrayLiteral("caption")));
}

bool TOptionsDialog::Execute()
{
    // Pages are appended without clearing earlier tabs, so a second call on the same dialog would
    // add them again; Run makes a new dialog each time.
    BuildPages();
    TranslateComponent(this);
    if (exec() != mrOk)
        return false;
    for (int i = 0; i < PageCount(); ++i)
        Page(i)->Frame->Save();
    // Without a project the pages have still saved and the result stays true; just this write is
    // skipped.
    if (TProjectData *project = ProjectData())
        project->SaveGlobalOptions();
    return true;
}

int TOptionsDialog::PageCount() const
{
    return tcMain->count();
}

TOptionsTabItem *TOptionsDialog::Page(int Index) const
{
    // Null for an index outside 0 to PageCount() - 1.
    return qobject_cast<TOptionsTabItem *>(tcMain->widget(Index));
}

void registerOptionsDialog()
{
    // Must run before the dialog opens, since AddPage finds pages by registered name.
    registerOptionsLog();
}
