/*
 * Closes the wizard with a summary of the option set, a few last switches and a command file that
 * repeats the conversion. The summary and the command file both come from the program's key table,
 * so without that table the summary is empty and the button disabled. A switch click goes through
 * Save and then Load, because the summary is generated from the option set and not from the
 * controls. For the command file, the source and parameter arguments go into a request, which is
 * published on the message bus before CommandFileText joins the parts.
 */
#include "Converter/Core/Formats/frWizardFinish.h"

#include "Common/CmdKeys.h"
#include "Common/FileList.h"
#include "Common/MessageBusIntf.h"
#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/ConvCmdKeys.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Formats/ProcessedFilesDlg.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/cmTaskController.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Message name under which the request is published; receivers get the request object itself.
const char *const kCmdParamsRequest = "cmd.params.request";

bool unsafeInCommandLine(const QString &Text)
{
    return Text.contains(u'"') || Text.contains(u'\r') || Text.contains(u'\n');
}

// The text between the quotes of a quoted argument.
QString unquoted(const QString &Argument)
{
    // A lone quote both starts and ends with a quote. The size test returns it unchanged, so the
    // caller's check still finds it and refuses the path.
    if (Argument.size() >= 2 && Argument.startsWith(u'"') && Argument.endsWith(u'"'))
        return Argument.mid(1, Argument.size() - 2);
    return Argument;
}

} // namespace

// Source arrives with its quotes, so they are stripped for the check, while Program is raw and
// gets its quotes here. The checks run before the line is joined, since afterwards a stray quote
// could not be told from a delimiter.
QByteArray CommandFileText(const QString &Program, const QString &Source, const QString &Keys,
                           const QString &Params)
{
    // A quote or a line break would end the argument, or the command, early.
    if (unsafeInCommandLine(unquoted(Source)))
        throw std::invalid_argument(_(QStringLiteral("The source path can not be written to a command file: "
                                                     "it holds a double quote or a line break"))
                                        .toStdString());
    // Keys and Params may hold quoted arguments of their own, so for them just the line breaks are
    // refused.
    if (unsafeInCommandLine(Program) || Params.contains(u'\r') || Params.contains(u'\n') ||
        Keys.contains(u'\r') || Keys.contains(u'\n'))
        throw std::invalid_argument(_(QStringLiteral("The command line can not be written to a command file: "
                                                     "it holds a double quote or a line break"))
                                        .toStdString());
    // Program /bin/conv, source "/in/50%.doc", keys -x and parameter -r give the line "/bin/conv"
    // "/in/50%%.doc" -x -r. The percent signs are doubled after joining, which covers all the
    // parts in one pass.
    QString line = u'"' + Program + QStringLiteral("\" ") + Source + u' ' + Keys;
    if (!Params.isEmpty())
        line += u' ' + Params;
    // The command interpreter expands %name% even between double quotes.
    line.replace(QStringLiteral("%"), QStringLiteral("%%"));
    // The code page switch must stand first: the interpreter reads the next line as UTF-8 only
    // once it has run.
    return QByteArrayLiteral("chcp 65001\r\n") + line.toUtf8() + QByteArrayLiteral("\r\n");
}

TFinishWizardFrame::TFinishWizardFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("All the information the wizard needs to convert has been gathered"));
    lbReady = new QLabel(QStringLiteral("You are ready to convert with following options:"), pnClient);

    // The summary scrolls vertically when it is taller than its panel.
    pnOptions = new QScrollArea(pnClient);
    pnOptions->setObjectName(QStringLiteral("pnOptions"));
    pnOptions->setFrameShape(QFrame::NoFrame);
    // The label follows the width of the viewport, so word wrap replaces the horizontal scroll bar
    // that is switched off below.
    pnOptions->setWidgetResizable(true);
    pnOptions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbSummary = new QLabel;
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    lbSummary->setTextFormat(Qt::RichText);
    lbSummary->setWordWrap(true);
    lbSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbSummary->setOpenExternalLinks(false);
    lbSummary->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label was created without a parent; the scroll area takes ownership here.
    pnOptions->setWidget(lbSummary);

    pnCheck = new QWidget(pnClient);
    pnCheck->setObjectName(QStringLiteral("pnCheck"));
    cbDeleteOriginals = new QCheckBox(QStringLiteral("Delete originals"), pnCheck);
    cbDeleteOriginals->setObjectName(QStringLiteral("cbDeleteOriginals"));
    cbOpenDestination =
        new QCheckBox(QStringLiteral("Open destination folder when conversion is done"), pnCheck);
    cbOpenDestination->setObjectName(QStringLiteral("cbOpenDestination"));
    btnSaveBat = new QPushButton(QStringLiteral("Create command (bat) file with current settings"), pnCheck);
    btnSaveBat->setObjectName(QStringLiteral("btnSaveBat"));
    lbMoreOptions = new QLabel(pnCheck);
    lbMoreOptions->setObjectName(QStringLiteral("lbMoreOptions"));
    // The link target is a dummy that makes the label emit linkActivated; the handler ignores it.
    // The translated caption is escaped because the label shows rich text.
    lbMoreOptions->setText(QStringLiteral("<a href=\"more\">") +
                           _(QStringLiteral("More options...")).toHtmlEscaped() + QStringLiteral("</a>"));
    lbMoreOptions->setTextFormat(Qt::RichText);
    lbMoreOptions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *check = new QGridLayout(pnCheck);
    check->setContentsMargins(0, 0, 0, 0);
    check->addWidget(cbDeleteOriginals, 0, 0);
    check->addWidget(lbMoreOptions, 0, 1);
    check->addWidget(cbOpenDestination, 1, 0, 1, 2);
    check->addWidget(btnSaveBat, 2, 0, Qt::AlignLeft);
    check->setColumnStretch(0, 1);

    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(lbReady);
    layout->addWidget(pnOptions, 1);
    layout->addWidget(pnCheck);

    // The key table fetched after this call decides about both the delete box and the command-file
    // button.
    if (TProjectData *project = ProjectData())
        project->CheckCommandKeys();
    TConverterCommandKeys *keys = ProgramCommandKeys();
    // Deleting is offered just when the program's key table knows the "-do" command.
    cbDeleteOriginals->setVisible(keys && keys->FindCommand(QStringLiteral("-do")));
    // The command file is made from the program's key table.
    btnSaveBat->setEnabled(keys != nullptr);

    // clicked does not fire on setChecked, so the Load inside switchClicked cannot start another
    // round.
    connect(cbDeleteOriginals, &QCheckBox::clicked, this, [this] { switchClicked(); });
    connect(cbOpenDestination, &QCheckBox::clicked, this, [this] { switchClicked(); });
    connect(btnSaveBat, &QPushButton::clicked, this, [this] { CreateCommandFile(); });
    connect(lbMoreOptions, &QLabel::linkActivated, this, [this] { MoreOptions(); });
}

void TFinishWizardFrame::Load()
{
    TCommonWizardFrame::Load();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    TConverterCommandKeys *keys = ProgramCommandKeys();
    lbSummary->setText(keys ? keys->GenerateDescription(props) : QString());
    // The enabled state is set first because the next line reads it. When originals cannot be
    // deleted the box is shown unticked, and the next Save stores false even if the option set
    // held true.
    cbDeleteOriginals->setEnabled(props->CanDeleteOriginals());
    cbDeleteOriginals->setChecked(cbDeleteOriginals->isEnabled() && props->ProcessedFiles()->DeleteOriginals);
    cbOpenDestination->setChecked(props->OpenDestination);
}

void TFinishWizardFrame::Save()
{
    TCommonWizardFrame::Save();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    props->ProcessedFiles()->DeleteOriginals = cbDeleteOriginals->isChecked();
    props->OpenDestination = cbOpenDestination->isChecked();
}

void TFinishWizardFrame::switchClicked()
{
    // Save has to come first: Load fills the boxes from the option set and would otherwise throw
    // the click away.
    Save();
    Load();
}

QString TFinishWizardFrame::SourceArgument()
{
    TCustomProperties *props = Properties();
    if (!props)
        return QString();
    TFileList *list = props->List();
    // An empty list takes the folder branch as well. One file "/in/a.doc" gives that path in
    // quotes; three files under "/in" give "/in/" in quotes.
    if (list->Count() == 1)
        return u'"' + list->GetPath(0) + u'"';
    return u'"' + IncludeTrailingDelimiter(list->BasePath()) + u'"';
}

QString TFinishWizardFrame::ParamsArgument()
{
    TCustomProperties *props = Properties();
    if (!props)
        return QString();
    const QString dest = props->Destination();
    // isDir is true just for a folder that exists; the trailing "/" also catches one still to be
    // created.
    if (!dest.isEmpty() && (QFileInfo(dest).isDir() || dest.endsWith(u'/')))
        return QStringLiteral("-r");
    // A relative entry such as "sub/a.doc" asks for "-r", while "a.doc", directly in the base
    // folder, does not.
    TFileList *list = props->List();
    // An entry outside the base folder keeps its absolute path: it lies in no subfolder of it.
    for (int i = 0; i < list->Count(); ++i)
        if (const QString file = list->GetFile(i); !file.startsWith(u'/') && file.contains(u'/'))
            return QStringLiteral("-r");
    return QString();
}

void TFinishWizardFrame::CreateCommandFile()
{
    const QString filter = _(QStringLiteral("Command files")) + QStringLiteral(" (*.bat);;") +
                           _(QStringLiteral("Any files")) + QStringLiteral(" (*)");
    QString name = QStringLiteral("Convert.bat");
    // The name passed in is the proposal and comes back as the chosen one; a false result writes
    // nothing.
    if (GlobalFilePicker()->SaveFileName(this, QString(), filter, QStringLiteral("bat"), name))
        SaveCommandFile(name);
}

bool TFinishWizardFrame::SaveCommandFile(const QString &FileName)
{
    TCustomProperties *props = Properties();
    TConverterCommandKeys *keys = ProgramCommandKeys();
    if (!props || !keys)
        return false;
    QByteArray text;
    // The whole text is built before the disk is touched, so an exception leaves an existing file
    // as it was. The binding ends with this block, also when an exception leaves it.
    try {
        // The table reads the wizard's set only for the generation.
        const TCommandKeysBinding binding(keys, props);

        // The request is filled before it is published, and its fields are read again afterwards,
        // so a receiver's changes to Source or Params reach the command line.
        std::unique_ptr<TCmdRequest> request(NewCmdRequest(props));
        request->Source = SourceArgument();
        request->Params = ParamsArgument();
        if (IMessageBusEx *bus = GlobalMessageBus())
            bus->Publish(QString::fromLatin1(kCmdParamsRequest), request.get(), false);
        // GenerateCommandLine must be called while the binding lives, as it reads the bound option
        // set.
        text = CommandFileText(QCoreApplication::applicationFilePath(), request->Source,
                               keys->GenerateCommandLine(), request->Params);
    } catch (const std::exception &e) {
        // CommandFileText throws its translated messages as UTF-8, hence the matching conversion
        // back.
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
        return false;
    }

    const QString name = AddDefaultExt(FileName, QStringLiteral("bat"));
    QString error;
    if (!WriteFileAtomic(name, text, &error)) {
        ShowPrompt(name + QStringLiteral(": ") + error, mtError);
        return false;
    }
    return true;
}

void TFinishWizardFrame::MoreOptions()
{
    // The summary names the folders the dialog sets: load again so that it follows.
    TCustomProperties *props = Properties();
    // Reloading loses no ticks, since each switch click has already been saved.
    if (props && TProcessedFilesDialog::Execute(props, this))
        Load();
}

void registerWizardFinish()
{
    RegisterWizardFrame(&TFinishWizardFrame::staticMetaObject, QStringLiteral("finish"));
}
