/*
 * Runs the scheme check CheckSchemeXML on small scheme texts and verifies what it reports. The
 * fixture registers a known set of pages, panels and tasks, points the scheme folder at a
 * temporary directory and passes each text through check(). Faults come out in two ways: wizard,
 * panel and tool faults go to the prompter and raise the terminate request, while missing tasks
 * and report units are thrown and come back as the return value of check(). The registries and
 * settings are process-wide, so what SetUp changes has to be undone or overwritten for the next
 * test.
 */
#include "Converter/Core/cmStartupCheck.h"

#include "Common/cmProp.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/dmProject.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Option set whose enum names are matched with the value attribute of a convert element. The task
// number is ConvertTypeOrigin() plus the enum value: JSON is 40, XML 41, HTML 42. SetUp registers
// 40 and 41 but not 42, which makes HTML the target without a task.
class TCheckProps : public TCustomProperties
{
    Q_OBJECT
public:
    enum TCheckType { ctJSON, ctXML, ctHTML };
    Q_ENUM(TCheckType)

private:
    // Makes the enum reachable through the meta-object; DefaultPropertiesClass() holds a
    // QMetaObject pointer, not an object.
    Q_PROPERTY(TCheckType ConvertType MEMBER ConvertType)

public:
    // Q_INVOKABLE lets QMetaObject::newInstance build the object from its meta-object;
    // ConvertTypeOrigin() is virtual and needs an instance.
    Q_INVOKABLE TCheckProps() = default;
    // Tasks of this set are registered from 40 on.
    int ConvertTypeOrigin() const override { return 40; }
    TCheckType ConvertType = ctJSON;
};

// One page class serves under several registered names, since the checks here depend on the name
// only.
class TCheckPage : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCheckPage(QWidget *AOwner = nullptr) : TCommonWizardFrame(AOwner) {}
};

class TCheckPanel : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE TCheckPanel() = default;
};

// The checks ask only whether a task number is registered, so Convert does no work.
class TCheckTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    TConvertResult Convert(const QString &, const QString &, PCustomInfo) override { return crOK; }
};

// Registered under a name, no page: the name counts as not registered.
const TWizardFrameClass kNoPage = nullptr;

// Keeps message texts instead of opening a window, which would stop the run until someone closed
// it. The message type is dropped, so the tests do not tell errors from warnings.
class TRecordingPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType) override { Messages.append(Text); }
    QStringList Messages;
};

// A terminate request quits the application; while its own loop has not run since, every event
// loop (a modal window of a later test) ends at once. One short run of it clears that.
void forgetQuit()
{
    // The timer has to be queued before exec(), which blocks; its lambda runs on the first pass of
    // the loop and makes exec() return. A plain exit() ahead of exec() would not end the loop.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

class StartupCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The trailing slash is part of the value, because paths are made by plain joining: folder
        // + "Probe.xml".
        folder = dir.path() + u'/';
        // These accessors hand out references to process-wide values, so the old ones are kept for
        // TearDown to write back.
        savedFolder = SchemeFolder();
        savedConfig = ConfigName();
        savedClass = DefaultPropertiesClass();
        SchemeFolder() = folder;
        ConfigName() = QStringLiteral("Probe");
        DefaultPropertiesClass() = &TCheckProps::staticMetaObject;
        // ReportType and ReportColumns are needed by every scheme that should pass, even one that
        // names no report page.
        for (const char *name : {"CheckPage", "ReportType", "ReportColumns"})
            RegisterWizardFrame(&TCheckPage::staticMetaObject, QLatin1String(name));
        RegisterNamedClass(&TCheckPanel::staticMetaObject, QStringLiteral("CheckPanel"));
        const TTaskClass task = TaskClassOf<TCheckTask>(QStringLiteral("TCheckTask"));
        // Forced, because SetUp runs again for each test and a plain registration throws on a
        // number already taken.
        ConverterManager().RegisterTaskForce({40, 41, 100}, task);
        prompter = std::make_shared<TRecordingPrompter>();
        SetGlobalPrompter(prompter);
        ClearTerminateRequest();
    }
    void TearDown() override
    {
        SetGlobalPrompter(nullptr);
        SchemeFolder() = savedFolder;
        ConfigName() = savedConfig;
        DefaultPropertiesClass() = savedClass;
        // Units of other tests find the report units missing again.
        RegisterWizardFrame(kNoPage, QStringLiteral("ReportType"));
        RegisterWizardFrame(kNoPage, QStringLiteral("ReportColumns"));
        // Two separate states are cleared: Qt's own quit state here, the program's terminate flag
        // on the next line.
        forgetQuit();
        ClearTerminateRequest();
    }

    // Runs the hook on a scheme text; answers the error that left it ("" when none).
    QString check(const QByteArray &Scheme)
    {
        // Messages and flag are reset first, so what a test reads afterwards belongs to this
        // scheme alone.
        prompter->Messages.clear();
        ClearTerminateRequest();
        const std::unique_ptr<TxmlNode> root = LoadXMLBytes(Scheme);
        try {
            CheckSchemeXML(root.get());
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    // ASSERT_TRUE leaves only this helper: a failed write is recorded as a failure, but the
    // calling test goes on.
    void write(const QString &Name, const QByteArray &Text)
    {
        ASSERT_TRUE(testsupport::writeAll(folder + Name, Text));
    }

    QTemporaryDir dir;
    QString folder, savedFolder, savedConfig;
    const QMetaObject *savedClass = nullptr;
    std::shared_ptr<TRecordingPrompter> prompter;
};

// Smallest part that satisfies the wizard check. The second page is in lower case and inside a
// category, so it passes only if names are matched without regard to case.
const QByteArray kGoodWizard = "<wizard><page class=\"CheckPage\"/><category if=\"FileCount=1\">"
                               "<page class=\"checkpage\"/></category></wizard>";

TEST_F(StartupCheckTest, SchemeNamesAreCheckedAgainstTheRegistries)
{
    // A wizard attribute names a file in the scheme folder without its extension: "W" reads W.xml.
    // W and W2 serve the converters rows, T to T2 the tools rows.
    write(QStringLiteral("W.xml"), "<wizard><category><page class=\"Ghost\"/></category></wizard>");
    write(QStringLiteral("W2.xml"), "<other/>");
    write(QStringLiteral("T.xml"), "<nowizard/>");
    write(QStringLiteral("T1.xml"), kGoodWizard);
    write(QStringLiteral("T2.xml"), "<wizard><page class=\"Missing\"/></wizard>");

    // Expected where the wizard is part of the scheme itself; a wizard in its own file is reported
    // with that file's path.
    const QString scheme = folder + QStringLiteral("Probe.xml");
    // The checks of wizards, panels and tools show their message and end the program.
    const struct
    {
        const char *Name;
        QByteArray Scheme;
        // Empty for a scheme that must pass. In the category row only Ghost is reported although
        // Later is unknown too, so the check stops at the first missing page.
        QString Message;
    } cases[] = {
        {"everything registered",
         kGoodWizard +
             "<layout><browse name=\"CheckPanel\"/><info name=\"checkpanel\"/><info/>"
             "<tools><tool wizard=\"T1\" properties=\"CheckPanel\"/></tools></layout>"
             "<converters><convert value=\"XML\"/><convert value=\"HTML\" options=\"nopopup,noconv\"/>"
             "</converters>",
         QString()},
        {"page in a category",
         "<wizard><page class=\"CheckPage\"/><category><category><page "
         "class=\"Ghost\"/></category></category>"
         "<page class=\"Later\"/></wizard>",
         "Page Ghost not exists\nXML: " + scheme},
        {"no wizard, no converters", "<layout/>", "No wizard found\nXML: " + scheme},
        {"no wizard, converters name none", "<converters wizard=\"\"/>", "No wizard found\nXML: " + scheme},
        {"wizard file with a missing page", "<converters wizard=\"W\"/>",
         "Page Ghost not exists\nXML: " + folder + "W.xml"},
        {"wizard file without a wizard", "<converters wizard=\"W2\"/>",
         "No wizard found: " + folder + "W2.xml"},
        {"panel", kGoodWizard + "<layout><browse name=\"ListBrowseMissing\"/></layout>",
         "No class found: ListBrowseMissing"},
        {"tool without a wizard", kGoodWizard + "<layout><tools><tool wizard=\"T\"/></tools></layout>",
         "Can not find wizard for tool\nT"},
        {"tool page", kGoodWizard + "<layout><tools><tool wizard=\"T2\"/></tools></layout>",
         "Page Missing not exists\nXML: " + folder + "T2.xml"},
        {"tool properties",
         kGoodWizard + "<layout><tools><tool wizard=\"T1\" properties=\"NoClass\"/></tools></layout>",
         "Tools properties class not found\nNoClass"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(check(c.Scheme), QString());
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(prompter->Messages.isEmpty()) << prompter->Messages.join(u'|').toStdString();
            EXPECT_FALSE(TerminateRequested());
        } else {
            // Comparing the whole list also catches a second message from a later check.
            EXPECT_EQ(prompter->Messages, QStringList{c.Message});
            EXPECT_TRUE(TerminateRequested());
        }
    }
}

TEST_F(StartupCheckTest, MissingTasksAndReportUnitsReachTheCaller)
{
    // A target without a task; "noconv" targets are not asked.
    EXPECT_EQ(check(kGoodWizard + "<converters><convert value=\"HTML\"/></converters>"),
              QStringLiteral("Can not find convert task for HTML"));
    EXPECT_EQ(check(kGoodWizard + "<converters><convert value=\"HTML\" options=\"noconv\"/>"
                                  "<convert value=\"JSON\"/></converters>"),
              QString());
    EXPECT_TRUE(prompter->Messages.isEmpty());
    // A target without a value names no task, even after one that has a task.
    for (const char *empty : {"<convert value=\"\"/>", "<convert/>"})
        EXPECT_EQ(check(kGoodWizard + "<converters><convert value=\"JSON\"/>" + empty + "</converters>"),
                  QStringLiteral("Can not find convert task for ") +
                      QString::fromLatin1(empty).section(u'"', 1, 1))
            << empty;
    // Without a default option-set class nothing is checked.
    DefaultPropertiesClass() = nullptr;
    // HTML has no task, yet the scheme passes, as there is no enum to look the value up in.
    EXPECT_EQ(check(kGoodWizard + "<converters><convert value=\"HTML\"/></converters>"), QString());
    DefaultPropertiesClass() = &TCheckProps::staticMetaObject;

    // The report units are required even after a failed wizard check, whose message shows first.
    RegisterWizardFrame(kNoPage, QStringLiteral("ReportColumns"));
    EXPECT_EQ(check("<wizard><page class=\"Ghost\"/></wizard>"),
              QStringLiteral("Unit frWizardReportColumns not found"));
    // The one message is about Ghost; the missing unit was thrown and adds none.
    EXPECT_EQ(prompter->Messages.size(), 1);
    RegisterWizardFrame(kNoPage, QStringLiteral("ReportType"));
    // Both units are missing now and ReportType is the one named, so it is looked up first.
    EXPECT_EQ(check(kGoodWizard), QStringLiteral("Unit frWizardReportType not found"));

    RegisterWizardFrame(&TCheckPage::staticMetaObject, QStringLiteral("ReportType"));
    RegisterWizardFrame(&TCheckPage::staticMetaObject, QStringLiteral("ReportColumns"));
    // The task registry has no removal: other tests register their tasks as they set up.
    ConverterManager().Clear();
    // This scheme has no convert targets, so the emptied registry shows only through the report
    // task, which is required whatever the scheme says.
    EXPECT_EQ(check(kGoodWizard), QStringLiteral("Unit ReportTask not found"));
}

TEST_F(StartupCheckTest, TheRegistrationInstallsTheHookThatStartsTheApplicationObject)
{
    // Emptied first, so that the assertion proves this registration filled it and not an earlier
    // one.
    StartupCheckHook() = nullptr;
    registerStartupCheck();
    ASSERT_TRUE(StartupCheckHook());
    EXPECT_EQ(check(kGoodWizard), QString());
    StartupCheckHook() = nullptr;
}

} // namespace

#include "cmStartupCheckTest.moc"
