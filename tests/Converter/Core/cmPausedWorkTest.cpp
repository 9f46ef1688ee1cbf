/*
 * Checks that a paused batch can be saved and taken up again. SavePausedWork writes the remaining
 * files and the options to Work.xml; ContinuePausedWork reads them back and hands a scheme node
 * and the restored options to a callback, which does the converting. The fixture replaces several
 * global settings, so that everything happens in a temporary folder with a simple copying task,
 * and puts them back afterwards. A second test covers work files that give nothing to resume.
 */
#include "Converter/Core/cmPausedWork.h"

#include "Common/FileList.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmStartupCheck.h"
#include "Converter/Core/dmProject.h"
#include "Platform/RunFolder.h"
#include "TaskFixtures.h"
#include "TestSupport.h"
#include "WizardFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Links the option class below, which returns this number as its convert type, to TCopyTask, which
// SetUp registers under it. The two must agree for the converter to find the task.
constexpr int kResumeTask = 930;

// The default option set of these tests: copies through kResumeTask.
class TResumeProperties : public TTestProperties
{
    Q_OBJECT
public:
    // The fixture hands over only the meta-object of this class, and Qt can create an object from
    // that only through a constructor marked Q_INVOKABLE.
    Q_INVOKABLE TResumeProperties() = default;
    int ConvertTypeOrigin() const override { return kResumeTask; }
};

class ResumeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerProject(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        savedClass = DefaultPropertiesClass();
        DefaultPropertiesClass() = &TResumeProperties::staticMetaObject;
        savedConfig = ConfigName();
        ConfigName() = QStringLiteral("Kovelta"); // the built-in scheme: one target, "JSON"
        SchemeFolderOverride() = root + QStringLiteral("XML");
        StartupCheckHook() = [](TxmlNode *) {};
        SetGlobalPrompter(prompter);
        project = CreateProjectData<TProjectData>();
        ConverterManager().RegisterTaskForce({kResumeTask},
                                             TaskClassOf<TCopyTask>(QStringLiteral("TCopyTask")));
        work = root + QStringLiteral("Work.xml");
        // Each source carries its own number, so the content of an output shows which file it was
        // made from.
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(writeAll(src(i), "<r n=\"" + QByteArray::number(i) + "\"/>"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("out")));
    }
    void TearDown() override
    {
        // The project goes first, while the settings it was created under still hold.
        project.reset();
        SetGlobalPrompter(nullptr);
        StartupCheckHook() = nullptr;
        SchemeFolderOverride().clear();
        ConfigName() = savedConfig;
        DefaultPropertiesClass() = savedClass;
    }
    QString src(int I) const { return root + QStringLiteral("src/f%1.xml").arg(I); }

    QTemporaryDir dir;
    QString root, work, savedConfig;
    const QMetaObject *savedClass = nullptr;
    std::shared_ptr<TRecordingPrompter> prompter = std::make_shared<TRecordingPrompter>();
    std::unique_ptr<TProjectData> project;
};

TEST_F(ResumeTest, PausedWorkConvertsTheRestWithTheStoredDestination)
{
    // A batch paused before its second file.
    {
        TResumeProperties paused;
        for (int i = 1; i <= 3; ++i)
            paused.List()->Add(src(i));
        paused.List()->SetBasePath(root + QStringLiteral("src"));
        paused.SetDestination(root + QStringLiteral("out/"));
        paused.CheckFileMode = cfmOverwrite;
        TCustomConverter converter(&paused);
        const QString saved = UserDataFolder();
        // SavePausedWork gets no path, so the user data folder is pointed at root for this one
        // call to make the file land where work expects it.
        UserDataFolder() = root;
        // Index 1 is the second file, so f2 and f3 are stored. This is an EXPECT because a failed
        // ASSERT would return before the user data folder is put back.
        EXPECT_TRUE(converter.SavePausedWork(1));
        UserDataFolder() = saved;
    }
    ASSERT_TRUE(QFile::exists(work));

    QString logName;
    int runs = 0;
    const bool ran = ContinuePausedWork(
        [&](TxmlNode *Node, TCustomProperties *Props) {
            ++runs;
            ASSERT_NE(Node, nullptr);
            EXPECT_EQ(Node->Values(QByteArrayLiteral("value")), QStringLiteral("JSON"));
            EXPECT_EQ(Props->Destination(), root + QStringLiteral("out/"));
            EXPECT_EQ(Props->CheckFileMode, cfmOverwrite);
            ASSERT_EQ(Props->List()->Count(), 2);
            EXPECT_EQ(Props->List()->GetPath(0), src(2));
            // The run's own log, in the private run folder.
            logName = Props->LogFileName();
            EXPECT_EQ(ExtractPathPart(logName), RunFolderPath() + u'/');
            EXPECT_TRUE(logName.endsWith(QLatin1String("00.log"))) << logName.toStdString();
            EXPECT_EQ(Props->LogVerbosity(), lvDetail);
            TCustomConverter converter(Props);
            Props->NoGUI = true;
            EXPECT_TRUE(converter.Execute());
            EXPECT_EQ(converter.ConvertedCount(), 2);
            EXPECT_TRUE(readAll(logName).contains("f3.xml"));
            QFile::remove(logName); // what the conversion road does without a log folder
        },
        work);
    EXPECT_TRUE(ran);
    EXPECT_EQ(runs, 1);
    // Nothing in this test converts f1, so the absence of f1.json shows that the resumed run began
    // at the second file.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("out/f1.json")));
    EXPECT_EQ(readAll(root + QStringLiteral("out/f2.json")), "<r n=\"2\"/>");
    EXPECT_EQ(readAll(root + QStringLiteral("out/f3.json")), "<r n=\"3\"/>");
    EXPECT_TRUE(prompter->Messages.isEmpty());
    // The resume file stays.
    EXPECT_TRUE(QFile::exists(work));

    // Each run gets a log name of its own.
    const QString next = PausedWorkLogFileName();
    // The first log is deleted by now, yet its name must not be handed out again.
    EXPECT_NE(next, logName);
    EXPECT_TRUE(next.endsWith(QLatin1String("00.log")));
}

TEST_F(ResumeTest, WorkWithoutFilesOrWithoutPropertiesRunsNothing)
{
    // A missing file or one without a Properties node is passed over in silence. Properties
    // without a usable file entry are reported, and so is XML that cannot be read. An element
    // named other does not count as a file.
    const struct
    {
        QByteArray Xml; // empty: no file at all
        bool Message;
    } cases[] = {
        {"", false},
        {"<Work><Files BasePath=\"/in\"><file name=\"a.xml\"/></Files></Work>", false},
        {"<Work><Properties destination=\"/out/\"/></Work>", true},
        {"<Work><Properties destination=\"/out/\"/><Files BasePath=\"/in\"/></Work>", true},
        {"<Work><Properties destination=\"/out/\"/><Files><other name=\"a.xml\"/></Files></Work>", true},
        {"<Work><Properties", true}, // cannot be read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Xml.toStdString());
        QFile::remove(work);
        if (!c.Xml.isEmpty()) {
            ASSERT_TRUE(writeAll(work, c.Xml));
        }
        // One prompter serves all cases, so messages of the case before must go.
        prompter->Messages.clear();
        bool called = false;
        EXPECT_FALSE(ContinuePausedWork([&](TxmlNode *, TCustomProperties *) { called = true; }, work));
        EXPECT_FALSE(called);
        EXPECT_EQ(prompter->Messages,
                  c.Message ? QStringList{QStringLiteral("Can not continue paused work")} : QStringList());
        // A resume that runs nothing neither removes the work file nor creates one.
        EXPECT_EQ(QFile::exists(work), !c.Xml.isEmpty());
    }
}

} // namespace

#include "cmPausedWorkTest.moc"
