/*
 * Builds the shared part of the automation pages and moves its values between the controls and the
 * automation options. Load creates those options when the option set has none and keeps a pointer
 * to them; Save stores nothing of its own without that pointer, so Load has to come first. Save
 * also completes the project path and aborts when the target folder is read-only. Web links go
 * through one helper that turns a failure into a prompt.
 */
#include "Converter/Core/Formats/frCustomAutomate.h"

#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xFileUtil.h"
#include "Common/xProduct.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Formats/AutomateProp.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

// The address is built on the first call and kept. The function returns a reference, so assigning
// to it changes the page that later clicks open.
QString &FolderMonitorPage()
{
    static QString page = TDataModuleHelp::WebSiteBase + QStringLiteral("ZembraFolderMonitor");
    return page;
}

QString &XEditionPageBase()
{
    static QString base = TDataModuleHelp::WebSiteBase;
    return base;
}

namespace {

QFrame *bevel(QWidget *Parent, const char *Name)
{
    auto *line = new QFrame(Parent);
    line->setObjectName(QLatin1String(Name));
    line->setFrameShape(QFrame::HLine);
    return line;
}

void openPage(const QString &Address)
{
    // This runs from link clicks, and Qt does not support exceptions leaving a slot, so a failure
    // ends here as an error prompt.
    try {
        DesktopOpener()->OpenInBrowser(QUrl(Address));
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
    }
}

} // namespace

TCustomAutomateWizardFrame::TCustomAutomateWizardFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    bv1 = bevel(pnClient, "bv1");
    pnAutomate = new QWidget(pnClient);
    pnAutomate->setObjectName(QStringLiteral("pnAutomate"));
    bv2 = bevel(pnClient, "bv2");
    cbAutomate = new QCheckBox(QStringLiteral("Create automation project"), pnClient);
    cbAutomate->setObjectName(QStringLiteral("cbAutomate"));
    // The box is hidden and checked while the bold heading stands in its place. Save still reads
    // it, so CreateProject is stored as true unless other code unchecks it.
    cbAutomate->setChecked(true);
    cbAutomate->hide();
    lbHeading = new QLabel(QStringLiteral("Create automation project"), pnClient);
    lbHeading->setObjectName(QStringLiteral("lbHeading"));
    QFont bold = lbHeading->font();
    bold.setBold(true);
    lbHeading->setFont(bold);
    auto *lbProject = new QLabel(QStringLiteral("Save as:"), pnClient);
    edProject = new TButtonEdit(pnClient);
    edProject->setObjectName(QStringLiteral("edProject"));
    lbProject->setBuddy(edProject);
    cbUseX = new QCheckBox(QStringLiteral("Use X-version of application"), pnClient);
    cbUseX->setObjectName(QStringLiteral("cbUseX"));
    lbReadMore = new QLabel(QStringLiteral("<a href=\"X\">(read more...)</a>"), pnClient);
    lbReadMore->setObjectName(QStringLiteral("lbReadMore"));
    cbXRunService = new QCheckBox(QStringLiteral("Run as service"), pnClient);
    cbXRunService->setObjectName(QStringLiteral("cbXRunService"));
    bv3 = bevel(pnClient, "bv3");

    auto *project = new QGridLayout;
    project->addWidget(lbProject, 0, 0);
    project->addWidget(edProject, 0, 1, 1, 2);
    project->addWidget(cbUseX, 1, 0, 1, 2);
    project->addWidget(lbReadMore, 1, 2);
    project->addWidget(cbXRunService, 2, 0, 1, 3);
    project->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(bv1);
    layout->addWidget(pnAutomate);
    layout->addWidget(bv2);
    layout->addWidget(cbAutomate);
    layout->addWidget(lbHeading);
    layout->addLayout(project);
    layout->addWidget(bv3);

    // The label about the missing program is created only in the else branch; otherwise
    // FLbSorvalen stays null and must be tested before use.
    if (TAutomateProperties::SorvalenAvailable()) {
        bv3->hide();
    } else {
        const QString link = QStringLiteral("<a href=ZFM>Zembra Folder Monitor</a>");
        FLbSorvalen = new QLabel(pnClient);
        FLbSorvalen->setObjectName(QStringLiteral("FLbSorvalen"));
        FLbSorvalen->setWordWrap(true);
        FLbSorvalen->setMinimumHeight(64);
        QFont font = FLbSorvalen->font();
        font.setPointSize(10);
        FLbSorvalen->setFont(font);
        FLbSorvalen->setTextFormat(Qt::RichText);
        QPalette palette = FLbSorvalen->palette();
        palette.setColor(QPalette::Link, Qt::red);
        FLbSorvalen->setPalette(palette);
        // The link is put in after translation, so the translated sentence needs only the %s mark.
        FLbSorvalen->setText(QStringLiteral("<font color=red>") +
                             _(QStringLiteral("You need install %s from Tarvuno to run automation process"))
                                 .replace(QStringLiteral("%s"), link));
        connect(FLbSorvalen, &QLabel::linkActivated, this, [] { openPage(FolderMonitorPage()); });
        layout->addWidget(FLbSorvalen);
    }
    layout->addStretch(1);

    connect(cbUseX, &QCheckBox::toggled, this, [this](bool On) { cbXRunService->setEnabled(On); });
    connect(lbReadMore, &QLabel::linkActivated, this,
            [] { openPage(XEditionPageBase() + ProductId() + QStringLiteral("X")); });
    connect(edProject, &TButtonEdit::buttonClicked, this, [this] { ChooseProject(); });
}

void TCustomAutomateWizardFrame::Load()
{
    TCommonWizardFrame::Load();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // The option set owns the new options; FAutomate only borrows them and would dangle if
    // Automation were replaced while the page is open.
    if (!props->Automation)
        props->Automation = std::make_unique<TAutomateProperties>(props);
    FAutomate = qobject_cast<TAutomateProperties *>(props->Automation.get());
    if (!FAutomate)
        return;
    cbAutomate->setChecked(true);
    edProject->setText(FAutomate->ProjectPath);
    cbUseX->setChecked(FAutomate->RunOptions.testFlag(rotUseX));
    cbXRunService->setChecked(FAutomate->RunOptions.testFlag(rotService));
    // The toggled signal fires only on a change, so loading an unchecked value into an unchecked
    // box would leave the service box enabled; this line sets it in either case.
    cbXRunService->setEnabled(cbUseX->isChecked());
}

void TCustomAutomateWizardFrame::Save()
{
    TCommonWizardFrame::Save();
    if (!FAutomate)
        return;
    FAutomate->CreateProject = cbAutomate->isChecked();
    // The extension is settled before the folder. A typed "jobs" becomes "jobs.opj" and, with
    // "/out" as the default folder, is stored as "/out/jobs.opj"; "sub/jobs" is relative too and
    // ends up below the same folder.
    QString path = AddDefaultExt(edProject->text().trimmed(), QStringLiteral(".opj"));
    // A name without an absolute folder goes to the default folder.
    if (!path.startsWith(u'/'))
        path = IncludeTrailingDelimiter(Properties()->GetDefaultFolder()) + path;
    FAutomate->ProjectPath = path;
    const QString folder = ExtractPathPart(path);
    // Only an existing folder can be refused here; a missing one passes. The prompt tells the user
    // why, and the exception then stops the save before the run options are stored.
    if (QFileInfo(folder).isDir() && IsFolderReadOnly(folder)) {
        ShowPrompt(MessageText(QStringLiteral("Can not create project in this folder")), mtInformation);
        throw EAbort("The project path does not set");
    }
    // Only these two flags change; other run options keep their values. The service mark is stored
    // as it stands, even while its box is disabled.
    FAutomate->RunOptions.setFlag(rotUseX, cbUseX->isChecked());
    FAutomate->RunOptions.setFlag(rotService, cbXRunService->isChecked());
}

void TCustomAutomateWizardFrame::ChooseProject()
{
    // The name goes in as the proposal and comes back as the choice; the edit changes only when
    // the picker reports success.
    QString name = edProject->text();
    const QString filter = _(QStringLiteral("Sorvalen project files")) + QStringLiteral(" (*.opj);;") +
                           _(QStringLiteral("Any files")) + QStringLiteral(" (*)");
    if (GlobalFilePicker()->SaveFileName(this, _(QStringLiteral("Save project as...")), filter,
                                         QStringLiteral("opj"), name))
        edProject->setText(AddDefaultExt(name, QStringLiteral(".opj")));
}
