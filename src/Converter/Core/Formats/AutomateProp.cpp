/*
 * Builds the project as an XML tree in memory and then saves it in one step. The tree holds one
 * task with an event that triggers it, an action that runs the converter, and an optional action
 * that moves the finished files away. MakeProject takes the whole tree from BuildProject before it
 * touches the disk; LoadProject keeps a parsed project separately and does not change the
 * properties.
 */
#include "Converter/Core/Formats/AutomateProp.h"

#include "Common/xFileUtil.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"

#include <QFileInfo>

TSorvalenProbe &SorvalenProbe()
{
    // Returned by reference, so an assignment through SorvalenProbe() replaces the probe for later
    // calls.
    static TSorvalenProbe probe = [] { return false; };
    return probe;
}

TAutomateProperties::TAutomateProperties(TCustomProperties *AOwner)
    : ProjectPath(DefaultProjectPath()), FOwner(AOwner)
{
}

// Defined here because the header only forward declares TxmlNode, and deleting FProject needs the
// complete type.
TAutomateProperties::~TAutomateProperties() = default;

QString TAutomateProperties::DefaultProjectPath()
{
    return UserDataFolder() + QStringLiteral("watchfolder.opj");
}

bool TAutomateProperties::SorvalenAvailable()
{
    // The first test covers an empty std::function, which would throw when called.
    return SorvalenProbe() && SorvalenProbe()();
}

std::unique_ptr<TxmlNode> TAutomateProperties::BuildProject(const QString &ACmd) const
{
    auto root = std::make_unique<TxmlNode>();
    TxmlNode *project = root->Add(QByteArrayLiteral("project"));
    TxmlNode *task = project->Add(QByteArrayLiteral("task"));
    task->SetValues(QByteArrayLiteral("name"), ProductId());

    TxmlNode *event = task->Add(QByteArrayLiteral("event"));
    const QString interval = QString::number(Interval);
    // The same Interval serves both events: with 3 a watched folder gets a timeout of 3, while the
    // timer gets a daily schedule repeated with period 3 and unit second.
    if (Automate == atFolder) {
        event->SetValues(QByteArrayLiteral("type"), QStringLiteral("foldermonitor"));
        event->Add(QByteArrayLiteral("folder"))->SetValues(QByteArrayLiteral("path"), WatchFolder);
        event->Add(QByteArrayLiteral("timeout"))->SetValues(QByteArrayLiteral("value"), interval);
    } else {
        event->SetValues(QByteArrayLiteral("type"), QStringLiteral("scheduler"));
        event->Add(QByteArrayLiteral("occurs"))
            ->SetValues(QByteArrayLiteral("name"), QStringLiteral("daily"));
        event->Add(QByteArrayLiteral("daily"))->SetValues(QByteArrayLiteral("day"), QStringLiteral("1"));
        TxmlNode *frequency = event->Add(QByteArrayLiteral("frequency"));
        frequency->SetValues(QByteArrayLiteral("once"), QStringLiteral("0"));
        frequency->SetValues(QByteArrayLiteral("period"), interval);
        frequency->SetValues(QByteArrayLiteral("unit"), QStringLiteral("second"));
    }

    TxmlNode *run = task->Add(QByteArrayLiteral("actions"));
    run->SetValues(QByteArrayLiteral("class"), QStringLiteral("run"));
    TxmlNode *action = run->Add(QByteArrayLiteral("action"));
    action->SetValues(QByteArrayLiteral("type"), QStringLiteral("runapp"));
    TxmlNode *options = action->Add(QByteArrayLiteral("options"));
    // The peer runs the Windows command-line edition by this name.
    const QString config = ConfigName().isEmpty() ? ProductId() : ConfigName();
    options->SetValues(QByteArrayLiteral("application"), config + QStringLiteral("X.exe"));
    // An option set that works on files gets one run for every file, with the file name put first:
    // for the command line "/out/" the parameters become "[filename]" "/out/". Otherwise, or
    // without an owner, the command line stands alone and every_file is not written.
    if (FOwner && FOwner->PropertyOptions().testFlag(potFiles)) {
        options->SetValues(QByteArrayLiteral("params"), QStringLiteral("\"[filename]\" ") + ACmd);
        options->SetValues(QByteArrayLiteral("every_file"), QStringLiteral("true"));
    } else {
        options->SetValues(QByteArrayLiteral("params"), ACmd);
    }

    // Without a folder for completed files the task has no success actions, so the project asks
    // for no move.
    if (!CompleteFolder.isEmpty()) {
        TxmlNode *success = task->Add(QByteArrayLiteral("actions"));
        success->SetValues(QByteArrayLiteral("class"), QStringLiteral("success"));
        TxmlNode *move = success->Add(QByteArrayLiteral("action"));
        move->SetValues(QByteArrayLiteral("type"), QStringLiteral("fileop"));
        move->SetValues(QByteArrayLiteral("active"), QStringLiteral("1"));
        TxmlNode *op = move->Add(QByteArrayLiteral("options"));
        op->SetValues(QByteArrayLiteral("operation"), QStringLiteral("move"));
        op->SetValues(QByteArrayLiteral("every_file"), QStringLiteral("0"));
        op->SetValues(QByteArrayLiteral("source"), QStringLiteral("[filelist]"));
        op->SetValues(QByteArrayLiteral("rename_collision"), QStringLiteral("0"));
        op->SetValues(QByteArrayLiteral("destination"), IncludeTrailingDelimiter(CompleteFolder));
    }
    return root;
}

bool TAutomateProperties::MakeProject(const QString &ACmd)
{
    const std::unique_ptr<TxmlNode> root = BuildProject(ACmd);
    const QByteArray bytes = root->SaveToBytes();
    const QString folder = ExtractPathPart(ProjectPath);
    // A bare file name has no folder part, and then there is nothing to create.
    if (!folder.isEmpty() && !ForceFolder(folder))
        throw EFCreateError(QStringLiteral("Cannot create folder %1").arg(folder).toStdString());
    QString error;
    if (!WritePrivateFileAtomic(ProjectPath, bytes, &error))
        throw EFCreateError(
            QStringLiteral("Cannot create file %1. %2").arg(ProjectPath, error).toStdString());
    return true;
}

void TAutomateProperties::LoadProject(const QString &ProjectName)
{
    // Dropped before the file is looked at, so a missing file or a failed parse leaves Project()
    // null and not the earlier tree. Pointers taken from Project() before the call are no longer
    // valid.
    FProject.reset();
    if (QFileInfo(ProjectName).isFile())
        FProject = LoadXMLFile(ProjectName);
}
