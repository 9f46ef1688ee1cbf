/*
 * Builds an options page in code and moves its values between the controls and the project's
 * global options. Load fills the controls and Save writes them back; both reach the options
 * through one helper that may answer null. Load also records the context-menu state, which Save
 * compares with its check box so that registration is requested only on a change. The controls
 * have fixed positions, so the show and resize events adjust the sizes that depend on text and
 * window width.
 */
#include "Converter/Core/Window/frOptionsLog.h"

#include "Common/dmHelp.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace {

// Serves as the margin on both sides of the separator line: resizeEvent subtracts it twice.
constexpr int LineLeft = 24;
// Width of the path field and the smallest width of the separator line.
constexpr int LineWidth = 321;

// Null when there is no project, so each caller must test the result before using it.
TConverterOptions *globalOptions()
{
    TProjectData *project = ProjectData();
    return project ? project->GlobalOptions() : nullptr;
}

} // namespace

TOptionsLogFrame::TOptionsLogFrame(QWidget *AOwner) : TCommonOptionsFrame(AOwner)
{
    setObjectName(QStringLiteral("OptionsLogFrame"));
    QFrame *panel = Panel();

    lbPath = new QLabel(QStringLiteral("Default log path:"), panel);
    lbPath->setObjectName(QStringLiteral("lbPath"));
    lbPath->move(24, 24);
    lbPath->adjustSize();

    edLogPath = new TButtonEdit(panel);
    edLogPath->setObjectName(QStringLiteral("edLogPath"));
    edLogPath->setGeometry(24, 49, LineWidth, edLogPath->sizeHint().height());
    // Passing this as the context object ends the connection when the frame is destroyed, so the
    // lambda can't run on a dead frame.
    connect(edLogPath, &TButtonEdit::buttonClicked, this, [this] { edLogPathSubEditButton0Click(); });

    auto checkBox = [panel](const char *Name, const QString &Text, int Top) {
        auto *box = new QCheckBox(Text, panel);
        box->setObjectName(QString::fromLatin1(Name));
        box->move(24, Top);
        box->adjustSize();
        return box;
    };
    cbShowLogDialog =
        checkBox("cbShowLogDialog", QStringLiteral("Show log window after the process is complete"), 90);
    cbRightClick =
        checkBox("cbRightClick", QStringLiteral("Enable converter in then windows explorer popup menu"), 120);
    // The box belongs to a file-manager extension that exists only on the original platform.
    cbRightClick->setVisible(false);

    bv1 = new QFrame(panel);
    bv1->setObjectName(QStringLiteral("bv1"));
    bv1->setFrameShape(QFrame::NoFrame);
    // A frame without a shape draws nothing itself; filling its background with the Window colour
    // set below turns it into a line one pixel high.
    bv1->setAutoFillBackground(true);
    QPalette line = bv1->palette();
    line.setColor(QPalette::Window, GetSkinPanelColor());
    bv1->setPalette(line);
    bv1->setGeometry(LineLeft, 159, LineWidth, 1);

    cbSortOrder = checkBox("cbSortOrder", QStringLiteral("Convert subfolders after files"), 176);
}

void TOptionsLogFrame::resizeEvent(QResizeEvent *Event)
{
    TCommonOptionsFrame::resizeEvent(Event);
    // A width of 500 gives a line of 500 - 48 = 452; at 300 the result would be 252, so the line
    // stays at 321.
    bv1->resize(std::max(LineWidth, Event->size().width() - 2 * LineLeft), 1);
}

void TOptionsLogFrame::showEvent(QShowEvent *Event)
{
    // No layout manages these widgets, so a size computed in the constructor would cut off a text
    // that has grown since.
    for (QWidget *text : std::initializer_list<QWidget *>{lbPath, cbShowLogDialog, cbRightClick, cbSortOrder})
        text->adjustSize();
    TCommonOptionsFrame::showEvent(Event);
}

void TOptionsLogFrame::Load()
{
    // Without options the path and the two option boxes keep what they already show.
    if (const TConverterOptions *options = globalOptions()) {
        edLogPath->setText(options->LogPathCmd());
        cbShowLogDialog->setChecked(options->ShowLogDialog());
        cbSortOrder->setChecked(options->SortOrder() == sotFilesBeforeFolders);
    }
    // Kept as the reference for Save. It is set even without a project.
    FInitialConverterState = ExplorerMenuRegistered();
    cbRightClick->setChecked(FInitialConverterState);
}

void TOptionsLogFrame::Save()
{
    TConverterOptions *options = globalOptions();
    // Leaving here also skips the context-menu step below.
    if (!options)
        return;
    options->SetLogPathCmd(edLogPath->text());
    options->SetShowLogDialog(cbShowLogDialog->isChecked());
    // Compares with the state seen by Load, so an unchanged box causes no prompt.
    if (cbRightClick->isChecked() != FInitialConverterState)
        RegisterExplorerMenu(cbRightClick->isChecked());
    // Must mirror the test in Load: checked means files before folders.
    options->SetSortOrder(cbSortOrder->isChecked() ? sotFilesBeforeFolders : sotFilesAfterFolders);
}

void TOptionsLogFrame::edLogPathSubEditButton0Click()
{
    QString folder = edLogPath->text();
    // Text that is not an existing folder is no use as a starting point, so browsing starts from
    // an empty path. The field itself changes only when the user confirms a folder.
    if (!QFileInfo(folder).isDir())
        folder.clear();
    if (GlobalFilePicker()->BrowseForFolder(this, _(QStringLiteral("Log files folder")), folder))
        edLogPath->setText(folder);
}

bool TOptionsLogFrame::RegisterExplorerMenu(bool Register)
{
    Q_UNUSED(Register);
    ShowPrompt(MessageText(QStringLiteral("Can not run registration routine")), mtInformation);
    return false;
}

bool TOptionsLogFrame::ExplorerMenuRegistered()
{
    return false;
}

void registerOptionsLog()
{
    // The page is registered by its meta-object; the Q_INVOKABLE constructor is what allows an
    // instance to be created from that.
    RegisterNamedClass(&TOptionsLogFrame::staticMetaObject, QStringLiteral("LogPath"));
}
