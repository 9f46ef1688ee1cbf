// The application object the report tests need: a project over the built-in scheme (or a scheme
// file written for the test) in a private settings folder, whose report columns come from the
// program's builder or from a list of names given by the test.
#pragma once
#include "Common/cmProp.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/cmTaskController.h"
#include "Converter/Core/dmProject.h"
#include "Platform/DesktopOpener.h"
#include "Report/ReportLayout.h"
#include "Report/UniFileStore.h"
#include "TestSupport.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace reporttest {

// A column description naming the columns (captions: the names), with an optional width each.
// A name may carry attributes of its own: "When|type=datetime|format=dateformat".
inline std::unique_ptr<TxmlNode> ColumnsXml(const QStringList &Names, int Width = 0)
{
    auto root = std::make_unique<TxmlNode>();
    root->SetName("root");
    TxmlNode *columns = root->Add("columns");
    for (const QString &entry : Names) {
        const QStringList parts = entry.split(u'|');
        TxmlNode *column = columns->Add("column");
        column->SetValues("name", parts[0]);
        column->SetValues("type", QStringLiteral("uvarchar"));
        if (Width)
            column->SetValueInt("width", Width);
        for (qsizetype i = 1; i < parts.size(); ++i)
            column->SetValues(parts[i].section(u'=', 0, 0).toUtf8(), parts[i].section(u'=', 1));
    }
    return root;
}

// Notes what the report task opens.
class TRecordingOpener : public IDesktopOpener
{
public:
    bool OpenUrl(const QUrl &Url) override
    {
        Opened << Url.toLocalFile();
        return Works;
    }
    bool OpenInBrowser(const QUrl &) override { return false; }
    QStringList Opened;
    bool Works = true;
};

// Never asks; keeps the messages a task shows.
class TRecordingController : public ITaskController
{
public:
    void AskOverwrite(QObject *, QString &FileName, TConvertResult &CheckResult) override
    {
        ADD_FAILURE() << "asked to overwrite " << FileName.toStdString();
        CheckResult = crCancel;
    }
    void FileNotFound(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crCancel; }
    void CustomEvent(QObject *, int GUIObjectType, TConvertResult &CheckResult, void *Data) override
    {
        if (GUIObjectType == guiMessage)
            Messages << static_cast<TGUIMessageData *>(Data)->Message;
        CheckResult = crSkip;
    }
    QStringList Messages;
};

class TSilentPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType) override { Messages << Text; }
    QStringList Messages;
};

// The project for one test. Columns: the names of the definitions, or empty for the program's
// own (the file store's ten). Scheme: the text of a scheme file, or empty for the built-in one.
class TReportProject
{
public:
    explicit TReportProject(const QStringList &Columns = QStringList(),
                            const QByteArray &Scheme = QByteArray())
    {
        EXPECT_TRUE(Dir.isValid());
        FOldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toLocal8Bit());
        ProductId() = QStringLiteral("ZembraKovelta");
        FOldConfigName = ConfigName();
        ConfigName() = QStringLiteral("Kovelta");
        SchemeFolderOverride() = Dir.filePath(QStringLiteral("XML"));
        if (!Scheme.isEmpty())
            testsupport::writeAll(Dir.filePath(QStringLiteral("XML/Kovelta.xml")), Scheme);
        SetGlobalPrompter(Prompter);
        StartupCheckHook() = [](TxmlNode *) {};
        registerProject();
        registerUniFileStore();
        registerReportLayout();
        if (!Columns.isEmpty())
            ReportColumnsBuilder() = [Columns](int) { return ColumnsXml(Columns); };
        FOldDefaultFolder = GlobalDefaultFolder;
        GlobalDefaultFolder = Folder();
        LastDestinationFolder.clear();
        Project = CreateProjectData<TProjectData>();
        Project->PrepareReport();
    }
    ~TReportProject()
    {
        Project.reset();
        registerReportLayout();
        StartupCheckHook() = nullptr;
        SetGlobalPrompter(nullptr);
        SchemeFolderOverride().clear();
        ConfigName() = FOldConfigName;
        GlobalDefaultFolder = FOldDefaultFolder;
        LastDestinationFolder.clear();
        qputenv("XDG_CONFIG_HOME", FOldConfigHome);
    }
    TReportProject(const TReportProject &) = delete;
    TReportProject &operator=(const TReportProject &) = delete;

    // A folder of the test, with a trailing "/".
    QString Folder() const { return Dir.path() + u'/'; }

    QTemporaryDir Dir;
    std::shared_ptr<TSilentPrompter> Prompter = std::make_shared<TSilentPrompter>();
    std::unique_ptr<TProjectData> Project;

private:
    QByteArray FOldConfigHome;
    QString FOldConfigName;
    QString FOldDefaultFolder;
};

} // namespace reporttest
