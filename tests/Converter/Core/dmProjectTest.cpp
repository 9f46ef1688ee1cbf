/*
 * Exercises the application object and the scheme loader end to end, with files in a temporary
 * folder in place of the user's settings and the installed schemes. A typical test writes scheme
 * or settings files, creates the project object or calls a loader, and compares the resulting XML
 * tree, the global accessors and the recorded prompts. Files have to be written before the object
 * is created, because creation reads them. Much of the state is process-wide (hooks, factories,
 * folders, prompter), so the fixture sets it up before a test and resets it afterwards. Classes
 * with Q_OBJECT are declared here, which is why the moc output is included at the end.
 */
#include "Converter/Core/dmProject.h"

#include "../../Common/ShellFixtures.h"
#include "Common/FileList.h"
#include "Common/MessageBusIntf.h"
#include "Common/TimersIntf.h"
#include "Common/cmProp.h"
#include "Common/xHash.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/Analytics.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Platform/UserKeyStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

using testsupport::dataPath;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

struct TPrompt
{
    QString Text;
    TMsgDlgType Type;
};

// Stands in for the message window: texts are kept in the order shown, so a test can count them
// and compare both wording and type without a user to close a dialog.
class TRecordingPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType MsgType) override
    {
        Prompts.push_back({Text, MsgType});
    }
    std::vector<TPrompt> Prompts;
};

QString text(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Runs F and gives the message of what it raised; "" when it raised nothing.
template <class F> QString errorOf(F &&f)
{
    // Only std::exception is caught; anything else goes on to the test framework and fails the
    // test. An exception with an empty message would look the same as no exception, so callers
    // compare the full text or check that it is not empty.
    try {
        f();
    } catch (const std::exception &e) {
        return text(e);
    }
    return QString();
}

QByteArray schemeText(TxmlNode *root)
{
    return root->SaveToBytes();
}

// Names of the "class" attributes of the pages below the first wizard element, in order.
QStringList pageClasses(TxmlNode *root)
{
    QStringList list;
    // A tree without a wizard element gives an empty list, not a failure, so the comparison in the
    // test reports the difference.
    TxmlNode *wizard = root->FindNode(QByteArrayLiteral("wizard"));
    if (!wizard)
        return list;
    // Entries read "name:class", for example "page:First". A child without a class attribute
    // leaves the part after the colon empty, as in "category:". Children of a category are not
    // visited, so tests look at those separately.
    for (TxmlNode *n : *wizard)
        list << QString::fromUtf8(n->Name()) + u':' + n->Values(QByteArrayLiteral("class"));
    return list;
}

// The test framework builds a new fixture object for each test, so the folder, the prompter and
// the list of checked schemes start out empty. The globals set here outlive that object and have
// to be reset in TearDown.
class ProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before each test in this group, while the registration is wanted once per
        // process; the static flag carries that over from one fixture object to the next.
        static bool registered = false;
        if (!registered) {
            registerProject();
            registered = true;
        }
        ASSERT_TRUE(dir.isValid());
        // The old value has to be read before the variable is replaced, because TearDown puts it
        // back. The redirection places desktop.xml inside the temporary folder, away from the
        // settings of whoever runs the tests.
        oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        ProductId() = QStringLiteral("ZembraKovelta");
        ConfigName() = QStringLiteral("Kovelta");
        // This folder does not exist until a test writes a scheme into it. A test that writes none
        // therefore runs on the built-in scheme.
        SchemeFolderOverride() = dir.filePath(QStringLiteral("XML"));
        prompter = std::make_shared<TRecordingPrompter>();
        SetGlobalPrompter(prompter);
        // A project cannot start without a check hook, so a harmless one that notes the scheme it
        // was given is installed by default. It captures this fixture, so it must not stay
        // installed after the fixture is gone.
        StartupCheckHook() = [this](TxmlNode *scheme) { checked.push_back(scheme); };
        ClearTerminateRequest();
    }

    void TearDown() override
    {
        // Hooks and factories installed by a test capture its local variables by reference, and
        // those are gone by now. Clearing them keeps a later test from calling into dead objects.
        StartupCheckHook() = nullptr;
        ReportColumnsBuilder() = nullptr;
        ReportColumnsFactory() = nullptr;
        CommandKeysFactory() = nullptr;
        SetGlobalPrompter(nullptr);
        SchemeFolderOverride().clear();
        DefaultFolder().clear();
        ClearTerminateRequest();
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
    }

    QString schemeFile(const QString &name) const { return dir.filePath(QStringLiteral("XML/") + name); }
    QString desktopFile() const
    {
        return dir.filePath(QStringLiteral("config/Brevandi/ZembraKovelta/desktop.xml"));
    }

    QTemporaryDir dir;
    QByteArray oldConfigHome;
    std::shared_ptr<TRecordingPrompter> prompter;
    // Borrowed pointers to the schemes passed to the check hook. They are meant for comparing
    // addresses while the project is alive, not for use after it is destroyed.
    std::vector<TxmlNode *> checked;
};

// An application object whose class decides conditional includes and include macros.
class TTestProjectData : public TProjectData
{
    Q_OBJECT
    Q_PROPERTY(bool WithTiff MEMBER WithTiff)
    Q_PROPERTY(int Level MEMBER Level)
public:
    Q_INVOKABLE explicit TTestProjectData(QObject *AOwner = nullptr) : TProjectData(AOwner) {}
    // Only the one macro is translated; other names come back unchanged, so ordinary includes
    // still resolve by their own name.
    QString ExpandIncludeMacro(const QString &Name) override
    {
        return Name == QStringLiteral("[paper]") ? QStringLiteral("Paper") : Name;
    }
    // Include conditions find these members by property name through the Qt meta-object, which is
    // why both are declared with Q_PROPERTY. False and zero both drop the include.
    bool WithTiff = false;
    int Level = 0;
};

TEST_F(ProjectTest, BuiltInSchemeExpandsToGolden)
{
    InitProjectPaths();
    // The golden comparison makes sense only while no scheme folder exists, because a scheme on
    // disk would win over the built-in one.
    ASSERT_FALSE(QFileInfo::exists(SchemeFolder()));
    std::unique_ptr<TxmlNode> root = LoadSchemeXML(SchemeFolder() + QStringLiteral("Kovelta.xml"));
    EXPECT_EQ(schemeText(root.get()), readAll(dataPath(QStringLiteral("scheme/builtin_expanded.xml"))));
    TxmlNode *wizard = root->FindNode(QByteArrayLiteral("wizard"));
    ASSERT_NE(wizard, nullptr);
    // The second wizard entry keeps its condition as text after loading. That differs from a
    // condition on an include, which is decided during loading and determines whether the fragment
    // is inserted.
    EXPECT_EQ(wizard->GetNodes(1)->Values(QByteArrayLiteral("if")), QStringLiteral("FileCount<>1"));
    EXPECT_TRUE(prompter->Prompts.empty());
}

TEST_F(ProjectTest, SchemeFileBesideProgramWinsAndResolvesItsIncludes)
{
    // The four includes cover the search order. "Paper" is found beside the scheme, "PDF" only as
    // a built-in fragment, and "Extra.txt" as Formats/Extra.xml, so the written extension gives
    // way to xml. The result has 1 + 1 + 4 + 3 + 1 = 10 pages, inserted where the includes stood.
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Kovelta.xml")),
                         "<converters wizard=\"Mine\"><convert value=\"X\"/></converters>\n"
                         "<wizard><page class=\"First\"/><include file=\"Paper\"/><include file=\"PDF\"/>"
                         "<include file=\"Extra.txt\"/><page class=\"Last\"/></wizard>"));
    // A file beside the scheme wins over the built-in fragment of the same name, the "Formats"
    // subfolder is the second place, and the built-in fragment the last.
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Paper.xml")), "<page class=\"MyPaper\"/>"));
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Formats/Extra.xml")),
                         "<page class=\"Extra1\"/><include file=\"Nested\"/><page class=\"Extra2\"/>"));
    // A fragment's includes resolve from the fragment's own folder.
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Formats/Nested.xml")), "<page class=\"Nested\"/>"));

    InitProjectPaths();
    std::unique_ptr<TxmlNode> root = LoadSchemeXML(SchemeFolder() + QStringLiteral("Kovelta.xml"));
    EXPECT_EQ(pageClasses(root.get()),
              QStringList({"page:First", "page:MyPaper", "page:PDFDocInfo", "page:PDFCompression",
                           "page:PDFEncryption", "page:PDFSign", "page:Extra1", "page:Nested", "page:Extra2",
                           "page:Last"}));
    EXPECT_EQ(root->FindNode(QByteArrayLiteral("converters"))->Values(QByteArrayLiteral("wizard")),
              QStringLiteral("Mine"));
}

TEST_F(ProjectTest, MissingIncludeFailsWithItsName)
{
    // The include sits inside a category, so the loader has to descend into nested elements to
    // reach it. The message repeats the name exactly as written, with its backslash and extension.
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Kovelta.xml")),
                         "<wizard><page class=\"A\"/><category><include file=\"Sub\\Nope.cfg\"/></category>"
                         "</wizard>"));
    InitProjectPaths();
    EXPECT_EQ(errorOf([&] { LoadSchemeXML(SchemeFolder() + QStringLiteral("Kovelta.xml")); }),
              QStringLiteral("Can not find include file Sub\\Nope.cfg"));

    // At start-up the same error is shown and ends the program.
    int code = 0;
    // The exit code starts at 0, so a nonzero value afterwards must have been set by the failed
    // start. The direct load above raised its error without a prompt, which leaves this start as
    // the source of the single prompt counted below.
    auto project = StartProjectData([] { return CreateProjectData<TProjectData>(); }, code);
    EXPECT_EQ(project, nullptr);
    EXPECT_NE(code, 0);
    ASSERT_EQ(prompter->Prompts.size(), 1u);
    EXPECT_EQ(prompter->Prompts[0].Text, QStringLiteral("Can not find include file Sub\\Nope.cfg"));
    // A start that fails halfway must undo what it had already built: neither the project pointer
    // nor the bus nor the timers may stay behind, or the next start would find stale globals.
    EXPECT_EQ(ProjectData(), nullptr);
    EXPECT_EQ(GlobalMessageBus(), nullptr);
    EXPECT_EQ(GlobalTimers(), nullptr);
}

TEST_F(ProjectTest, ConditionalAndMacroIncludes)
{
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Kovelta.xml")),
                         "<wizard>"
                         "<include file=\"TIFF\" if=\"withtiff\"/>"
                         "<include file=\"PDF\" if=\"NoSuchProperty\"/>"
                         "<include file=\"PDF\" if=\"Level\"/>"
                         "<category name=\"after\"><include file=\"[paper]\"/></category>"
                         "</wizard>"));
    auto project = std::make_unique<TTestProjectData>();
    project->WithTiff = true;
    // Called by hand after the property is set, because the include conditions are evaluated while
    // the scheme is being loaded. Setting WithTiff later would not bring the dropped or included
    // pages back into line.
    project->DataModuleCreate();
    TxmlNode *wizard = project->SchemeXML()->FindNode(QByteArrayLiteral("wizard"));
    ASSERT_NE(wizard, nullptr);
    // TIFF included; the two PDF includes dropped (no property, zero value); the category right
    // after them still expanded, through the include macro.
    EXPECT_EQ(pageClasses(project->SchemeXML()),
              QStringList({"page:TIFFCompression", "page:TIFFPhotometInterpret", "page:TIFFJPEGColorSpace",
                           "page:TIFFJPEGQuality", "category:"}));
    // The macro "[paper]" becomes "Paper", whose built-in fragment holds two pages, so the single
    // include in the category turns into two children.
    TxmlNode *category = wizard->FindNode(QByteArrayLiteral("category"));
    ASSERT_EQ(category->Count(), 2);
    EXPECT_EQ(category->GetNodes(0)->Values(QByteArrayLiteral("class")), QStringLiteral("PaperSize"));
    EXPECT_EQ(category->GetNodes(1)->Values(QByteArrayLiteral("class")), QStringLiteral("PaperMargins"));
}

TEST_F(ProjectTest, SelfIncludingFragmentFails)
{
    ASSERT_TRUE(
        writeAll(schemeFile(QStringLiteral("Kovelta.xml")), "<wizard><include file=\"Loop\"/></wizard>"));
    // The fragment names itself, so expansion would recurse without end if the loader did not
    // notice. The error gives the full path of the resolved file rather than the short name from
    // the include.
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Loop.xml")), "<page/><include file=\"Loop\"/>"));
    InitProjectPaths();
    EXPECT_EQ(errorOf([&] { LoadSchemeXML(SchemeFolder() + QStringLiteral("Kovelta.xml")); }),
              QStringLiteral("Include file includes itself: ") + SchemeFolder() + QStringLiteral("Loop.xml"));
}

TEST_F(ProjectTest, MissingSchemeAndResource)
{
    // The resource name is the file name without its folder and without its dots:
    // "Other.Scheme.xml" becomes "OtherSchemexml". With neither file nor resource present, the
    // loader both shows a message and raises an error, and the two texts differ.
    const QString file = dir.filePath(QStringLiteral("Other.Scheme.xml"));
    EXPECT_EQ(errorOf([&] { LoadSchemeXML(file); }), QStringLiteral("Resource OtherSchemexml not found"));
    ASSERT_EQ(prompter->Prompts.size(), 1u);
    EXPECT_EQ(prompter->Prompts[0].Text,
              QCoreApplication::applicationFilePath() + QStringLiteral(": Can not load XML OtherSchemexml"));
}

TEST_F(ProjectTest, SchemeFolderIsBesideTheProgram)
{
    SchemeFolderOverride().clear();
    InitProjectPaths();
    EXPECT_EQ(SchemeFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/XML/"));
    EXPECT_EQ(UserDataFolder(), dir.filePath(QStringLiteral("config/Brevandi/ZembraKovelta/")));
}

TEST_F(ProjectTest, ResourceNameRules)
{
    struct Case
    {
        const char *File;
        bool Include;
        bool Scheme;
    };
    // Include names lose their first dot, scheme names every dot.
    const Case cases[] = {
        {"/nowhere/Paper.xml", true, true},   {"/nowhere/paper.XML", true, true},
        {"/nowhere/Kovelta.xml", true, true}, {"/nowhere/Kov.elta.xml", false, true},
        {"/nowhere/PDFXML", true, true},      {"/nowhere/Paper", false, false},
        {"\\nowhere\\TIFF.xml", true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IncludeFileOrResourceExists(QString::fromUtf8(c.File)), c.Include) << c.File;
        EXPECT_EQ(XMLFileOrResourceExists(QString::fromUtf8(c.File)), c.Scheme) << c.File;
    }
    // A file that is really on disk is accepted by its path alone, whatever its dots and
    // extension, before any resource name matters.
    const QString plain = dir.filePath(QStringLiteral("plain.name.txt"));
    ASSERT_TRUE(writeAll(plain, "x"));
    EXPECT_TRUE(IncludeFileOrResourceExists(plain));
    EXPECT_TRUE(XMLFileOrResourceExists(plain));
}

TEST_F(ProjectTest, ApplicationObjectOnBuiltInScheme)
{
    // Checks that no earlier test left a bus behind; otherwise the ownership checks at the end
    // would prove nothing.
    ASSERT_EQ(GlobalMessageBus(), nullptr);
    auto project = CreateProjectData<TProjectData>();
    EXPECT_EQ(ProjectData(), project.get());
    EXPECT_EQ(SchemeFolder(), dir.filePath(QStringLiteral("XML/")));
    EXPECT_EQ(UserDataFolder(), dir.filePath(QStringLiteral("config/Brevandi/ZembraKovelta/")));
    EXPECT_TRUE(QFileInfo(UserDataFolder()).isDir());
    // The self-check runs exactly once per start and sees the very tree the project keeps, not a
    // separate copy.
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0], project->SchemeXML());

    EXPECT_EQ(project->FindWizard(QStringLiteral("JSON")), QStringLiteral("Kovelta"));
    EXPECT_EQ(project->FindWizard(QStringLiteral("json")), QString()); // compared as stored
    EXPECT_EQ(project->FindWizard(QStringLiteral("PDF")), QString());
    EXPECT_EQ(project->SourceFilter(), QStringLiteral("xml;xmp;xaf;fo;json"));
    EXPECT_FALSE(project->CanPause());

    // A missing desktop.xml is a first run; nothing is written by starting.
    EXPECT_TRUE(project->FirstRun);
    EXPECT_TRUE(DefaultFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(desktopFile()));
    ASSERT_NE(project->GlobalOptions(), nullptr);
    EXPECT_TRUE(project->GlobalOptions()->ShowLogDialog());

    for (const char *name : {"a.xml", "b.XMP", "c.xaf", "d.fo", "e.Json", "/dir.x/f.xml"})
        EXPECT_TRUE(project->IsFileAcceptable(QString::fromUtf8(name))) << name;
    // Only the extension of the last path part counts: "xml" is a name without an extension,
    // "a.xml.bak" ends in bak, and the dot in "/dir.xml/f" belongs to the folder.
    for (const char *name : {"a.txt", "xml", "a.xml.bak", "/dir.xml/f"})
        EXPECT_FALSE(project->IsFileAcceptable(QString::fromUtf8(name))) << name;
    EXPECT_EQ(project->ProductFilter()->Get("fo"), QByteArray("ZembraKovelta"));
    EXPECT_EQ(project->ProductFilter()->Get("XAF"), QByteArray("ZembraKovelta"));

    // Starts with a non-empty value so that the empty result proves the call cleared it, and that
    // it was not merely left untouched.
    QString product = QStringLiteral("x");
    EXPECT_TRUE(project->CanConvertFile(QStringLiteral("a.json"), product));
    EXPECT_TRUE(product.isEmpty());
    // An extension the product filter does not name is left to the task.
    EXPECT_TRUE(project->CanConvertFile(QStringLiteral("a.txt"), product));
    EXPECT_TRUE(product.isEmpty());

    // A known type is changed to the spelling in the scheme, "json" to "JSON". A type the scheme
    // does not offer, here "pdf", stays as it was given.
    QString value = QStringLiteral("json");
    project->PropertyGetConvertType(nullptr, value);
    EXPECT_EQ(value, QStringLiteral("JSON"));
    value = QStringLiteral("pdf");
    project->PropertyGetConvertType(nullptr, value);
    EXPECT_EQ(value, QStringLiteral("pdf"));

    // Usage statistics exist and stay switched off.
    ASSERT_NE(Analytics(), nullptr);
    EXPECT_FALSE(Analytics()->Active());

    // The application object owns the bus and the timers while it lives.
    EXPECT_NE(project->Bus(), nullptr);
    EXPECT_EQ(GlobalMessageBus(), project->Bus());
    EXPECT_EQ(GlobalTimers(), project->Timers());
    // Destroying the object has to clear the three global accessors, since a pointer left in any
    // of them would refer to freed memory.
    project.reset();
    EXPECT_EQ(ProjectData(), nullptr);
    EXPECT_EQ(GlobalMessageBus(), nullptr);
    EXPECT_EQ(GlobalTimers(), nullptr);
}

TEST_F(ProjectTest, WithoutSelfCheckTheStartFails)
{
    // Removes the hook that SetUp installed. A missing self-check counts as an error in its own
    // right: the start returns no object, sets code 1 and shows one error message.
    StartupCheckHook() = nullptr;
    int code = 0;
    auto project = StartProjectData([] { return CreateProjectData<TProjectData>(); }, code);
    EXPECT_EQ(project, nullptr);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(prompter->Prompts.size(), 1u);
    EXPECT_EQ(prompter->Prompts[0].Text, QStringLiteral("Can not check tasks"));
    EXPECT_EQ(prompter->Prompts[0].Type, mtError);
    EXPECT_EQ(ProjectData(), nullptr);
    EXPECT_EQ(GlobalMessageBus(), nullptr);
}

TEST_F(ProjectTest, SelfCheckErrorEndsTheStart)
{
    StartupCheckHook() = [](TxmlNode *) { throw std::runtime_error("Page X not exists"); };
    int code = 0;
    EXPECT_EQ(StartProjectData([] { return CreateProjectData<TProjectData>(); }, code), nullptr);
    EXPECT_NE(code, 0);
    ASSERT_EQ(prompter->Prompts.size(), 1u);
    EXPECT_EQ(prompter->Prompts[0].Text, QStringLiteral("Page X not exists"));
}

TEST_F(ProjectTest, DesktopSettingsAreReadAndWritten)
{
    // The file holds two top-level elements, one for the desktop and one for the options.
    // LogPathCmd returns the stored text, while LogPath adds the closing slash: "/logs" becomes
    // "/logs/".
    ASSERT_TRUE(writeAll(desktopFile(), "<?xml version=\"1.0\"?>\r\n<Desktop DefaultFolder=\"/data/in\"/>\r\n"
                                        "<Options LogPathCmd=\"/logs\" ShowLogDialog=\"False\" "
                                        "SortOrder=\"sotFilesBeforeFolders\"/>\r\n"));
    auto project = CreateProjectData<TProjectData>();
    EXPECT_FALSE(project->FirstRun);
    EXPECT_EQ(DefaultFolder(), QStringLiteral("/data/in"));
    EXPECT_EQ(project->GlobalOptions()->LogPathCmd(), QStringLiteral("/logs"));
    EXPECT_EQ(project->GlobalOptions()->LogPath(), QStringLiteral("/logs/"));
    EXPECT_FALSE(project->GlobalOptions()->ShowLogDialog());
    EXPECT_EQ(project->GlobalOptions()->SortOrder(), sotFilesBeforeFolders);

    project->GlobalOptions()->SetShowLogDialog(true);
    project->SaveGlobalOptions();
    // Set after the options were saved and with no further save call, yet the next object must see
    // it, so setting the folder has to store it by itself.
    project->SetDefaultFolder(QStringLiteral("/data/out"));
    // The first object must go before the second is made, since both register as the one global
    // project. The second then has to take its values from the file.
    project.reset();

    auto again = CreateProjectData<TProjectData>();
    EXPECT_EQ(DefaultFolder(), QStringLiteral("/data/out"));
    EXPECT_TRUE(again->GlobalOptions()->ShowLogDialog());
    EXPECT_EQ(again->GlobalOptions()->LogPathCmd(), QStringLiteral("/logs"));
}

TEST_F(ProjectTest, DamagedOrUnreadableDesktopIsNeverOverwritten)
{
    const char raw[] = "\x01\x02 this is not a settings file \xff\xfe";
    // The length is given explicitly, less one for the closing zero of the literal, so the later
    // comparison covers exactly the bytes written.
    const QByteArray garbage(raw, sizeof(raw) - 1);
    ASSERT_TRUE(writeAll(desktopFile(), garbage));
    {
        // The inner scope destroys the project before the file is compared, so a write during
        // destruction would be noticed too. The new folder still applies in memory; it just does
        // not reach the file.
        auto project = CreateProjectData<TProjectData>();
        EXPECT_FALSE(project->FirstRun);
        project->SetDefaultFolder(QStringLiteral("/somewhere"));
        project->SaveGlobalOptions();
        EXPECT_EQ(DefaultFolder(), QStringLiteral("/somewhere"));
    }
    EXPECT_EQ(readAll(desktopFile()), garbage);

    // A settings "file" that cannot be opened at all still lets the program start.
    ASSERT_TRUE(QFile::remove(desktopFile()));
    // A folder in place of the file makes opening it fail whatever rights the user has, which file
    // permissions would not guarantee. As something exists at that path, this does not count as a
    // first run.
    ASSERT_TRUE(QDir().mkpath(desktopFile()));
    auto project = CreateProjectData<TProjectData>();
    EXPECT_FALSE(project->FirstRun);
    project->SetDefaultFolder(QStringLiteral("/elsewhere"));
    project->SaveGlobalOptions();
    EXPECT_TRUE(QFileInfo(desktopFile()).isDir());
}

TEST_F(ProjectTest, ShowMessageSubjectReachesThePrompter)
{
    auto project = CreateProjectData<TProjectData>();
    // The prompt is checked straight after this call, so the message must have been delivered
    // before Publish returns and not queued for the event loop.
    GlobalMessageBus()->Publish(QStringLiteral("message.show"),
                                NewShowMessage(QStringLiteral("Hello"), mtWarning), true);
    ASSERT_EQ(prompter->Prompts.size(), 1u);
    EXPECT_EQ(prompter->Prompts[0].Text, QStringLiteral("Hello"));
    EXPECT_EQ(prompter->Prompts[0].Type, mtWarning);
}

TEST_F(ProjectTest, ClassRegistryIgnoresCase)
{
    // Both names differ only in case, so they are one entry, and the first registration stays in
    // force. The registry lasts for the whole process, hence a name that no other test uses.
    RegisterNamedClass(&TCustomWizard::staticMetaObject, QStringLiteral("RegistryProbe"));
    RegisterNamedClass(&TConverterOptions::staticMetaObject, QStringLiteral("REGISTRYPROBE"));
    EXPECT_EQ(GetRegisteredClass(QStringLiteral("registryprobe")), &TCustomWizard::staticMetaObject);
    EXPECT_EQ(GetRegisteredClass(QStringLiteral("NoSuchClass")), nullptr);
}

// A wizard that records what it was given instead of showing a window.
class TRecordingWizard : public TCustomWizard
{
    Q_OBJECT
public:
    // The wizard is made from its registered meta-object, and Qt can call a constructor that way
    // only when it is marked Q_INVOKABLE.
    Q_INVOKABLE explicit TRecordingWizard(QWidget *AOwner = nullptr) : TCustomWizard(AOwner) {}
    bool Execute(TCustomProperties *) override
    {
        // -1 tells a missing wizard element apart from one that is present but has no pages.
        Pages = WizardRoot() ? WizardRoot()->Count() : -1;
        Ext = ExtWizProp();
        return true;
    }
    // Static because the wizard object is made inside RunWizard and the test gets no pointer to
    // it; the results have to outlast the object.
    static inline int Pages = 0;
    static inline TxmlNode *Ext = nullptr;
};

TEST_F(ProjectTest, RunWizardMakesTheNamedClass)
{
    RegisterNamedClass(&TRecordingWizard::staticMetaObject, QStringLiteral("RecordingWizard"));
    ASSERT_TRUE(
        writeAll(schemeFile(QStringLiteral("Rec.xml")),
                 "<wizard class=\"recordingwizard\"><page class=\"A\"/><include file=\"Paper\"/></wizard>"));
    InitProjectPaths();
    TxmlNode ext;
    EXPECT_TRUE(RunWizard(QStringLiteral("Rec"), nullptr, &ext));
    // Page "A" plus the two pages of the built-in "Paper" fragment, so includes are already
    // expanded when the wizard runs.
    EXPECT_EQ(TRecordingWizard::Pages, 3);
    EXPECT_EQ(TRecordingWizard::Ext, &ext);

    // The built-in scheme names no class: the default wizard runs (and asks nothing here).
    EXPECT_FALSE(RunWizard(QStringLiteral("Kovelta"), nullptr, nullptr));

    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Bad.xml")), "<wizard class=\"Unknown\"/>"));
    EXPECT_EQ(errorOf([] { RunWizard(QStringLiteral("Bad"), nullptr, nullptr); }),
              QStringLiteral("Can not find wizard class Unknown"));
}

TEST_F(ProjectTest, PrepareReportAsksTheProviderOncePerMode)
{
    auto project = CreateProjectData<TProjectData>();
    EXPECT_EQ(project->ReportColumns(), nullptr);
    EXPECT_EQ(errorOf([&] { project->PrepareReport(); }),
              QStringLiteral("No report definition provider installed"));

    std::vector<int> modes;
    std::vector<QString> roots;
    ReportColumnsBuilder() = [&](int mode) {
        modes.push_back(mode);
        auto root = std::make_unique<TxmlNode>();
        root->SetName(QByteArrayLiteral("report"));
        return root;
    };
    // Supplies a unique address with a managed lifetime to pose as the columns. The pointer is
    // only compared and must not be dereferenced, since no real object of that type lies behind
    // it.
    auto token = std::make_shared<int>(7);
    ReportColumnsFactory() = [&](const IXMLNodePtr &root) {
        roots.push_back(root->GetName());
        // The real column class belongs to the reports; any object stands in for it here.
        return std::shared_ptr<TReportColumns>(token, reinterpret_cast<TReportColumns *>(token.get()));
    };
    project->PrepareReport();
    // The second call has to reuse the columns already made: the builder and the factory are each
    // expected to have run once, with mode 0 and the "report" root.
    project->PrepareReport();
    EXPECT_EQ(modes, std::vector<int>({0}));
    EXPECT_EQ(roots, std::vector<QString>({QStringLiteral("report")}));
    EXPECT_EQ(project->ReportColumns(), reinterpret_cast<TReportColumns *>(token.get()));

    // Changing the mode drops the prepared columns at once, so columns built for mode 0 cannot be
    // used by mistake in mode 1.
    project->SetReportMode(1);
    EXPECT_EQ(project->ReportColumns(), nullptr);
    EXPECT_FALSE(errorOf([&] { project->PrepareReport(); }).isEmpty());
}

TEST_F(ProjectTest, CommandKeysErrorEndsTheProgram)
{
    auto project = CreateProjectData<TProjectData>();
    int calls = 0;
    TxmlNode *seenCmd = nullptr;
    CommandKeysFactory() = [&](TProjectData *, TxmlNode *cmd, TxmlNode *converters, TxmlNode *filter) {
        ++calls;
        seenCmd = cmd;
        EXPECT_NE(converters, nullptr);
        EXPECT_NE(filter, nullptr);
        throw std::runtime_error("PropertiesClass not defined");
        // Not reached after the throw, but it gives the lambda its return type; without it the
        // type would be void and would not fit the factory.
        return std::shared_ptr<TCommandKeys>();
    };
    // The error must not escape from this call. It is shown once and turned into a request to end
    // the program, which the last check reads.
    project->CheckCommandKeys();
    EXPECT_EQ(calls, 1);
    ASSERT_NE(seenCmd, nullptr);
    EXPECT_EQ(seenCmd->Name(), QByteArray("cmd"));
    ASSERT_EQ(prompter->Prompts.size(), 1u);
    EXPECT_EQ(prompter->Prompts[0].Text, QStringLiteral("PropertiesClass not defined"));
    EXPECT_TRUE(TerminateRequested());
}

TEST_F(ProjectTest, UpdateRegistryWritesTheUserKeys)
{
    auto project = CreateProjectData<TProjectData>();
    project->UpdateRegistry();
    TUserKeyStore store;
    const QString key = QStringLiteral("Software\\Brevandi\\Converter\\Kovelta");
    EXPECT_EQ(store.ReadInteger(key, QStringLiteral("Version")), 2);
    // The stored filter ends with a semicolon, unlike the value SourceFilter returns. ConvertTo
    // holds pairs joined by a colon, each closed with a semicolon.
    EXPECT_EQ(store.ReadString(key, QStringLiteral("FilterFrom")), QStringLiteral("xml;xmp;xaf;fo;json;"));
    EXPECT_EQ(store.ReadString(key, QStringLiteral("ConvertTo")), QStringLiteral("JSON:JSON;"));
    EXPECT_EQ(store.ReadString(key, QStringLiteral("AppPath")), QCoreApplication::applicationFilePath());
}

class TFilesProps : public TCustomProperties
{
    Q_OBJECT
public:
    Q_INVOKABLE TFilesProps() = default;
};

class TNoFilesProps : public TCustomProperties
{
    Q_OBJECT
public:
    // Sets its options in the constructor, so an object made through the meta-object already
    // counts as not working on files.
    Q_INVOKABLE TNoFilesProps() { SetPropertyOptions(potFileDestination); }
};

// A product that refuses text files, as a product's own application object may.
class TPickyProjectData : public TProjectData
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPickyProjectData(QObject *AOwner = nullptr) : TProjectData(AOwner) {}
    // The product is filled in for refused files too, and the ending is compared with case, so
    // ".TXT" would pass.
    bool CanConvertFile(const QString &FileName, QString &Product) override
    {
        Product = QStringLiteral("Other");
        return !FileName.endsWith(QStringLiteral(".txt"));
    }
};

TEST_F(ProjectTest, CanConvertFilesStopsAtTheFirstRefusedFile)
{
    auto project = CreateProjectData<TPickyProjectData>();
    TFileList list;
    // Two refused files follow an accepted one. Reporting b.txt and not c.txt shows that the
    // search goes in list order and stops at the first refusal.
    list.Add(QStringLiteral("/data/a.xml"));
    list.Add(QStringLiteral("/data/b.txt"));
    list.Add(QStringLiteral("/data/c.txt"));
    QString invalid = QStringLiteral("x");
    // This class is a process-wide setting that TearDown does not reset, so the test keeps the old
    // value and puts it back itself.
    const QMetaObject *saved = DefaultPropertiesClass();
    // The cast gives both list entries one common type, which the braced list needs. With no class
    // set, files are checked just as for a class that works on files.
    for (const QMetaObject *cls :
         {static_cast<const QMetaObject *>(nullptr), &TFilesProps::staticMetaObject}) {
        DefaultPropertiesClass() = cls;
        EXPECT_FALSE(project->CanConvertFiles(&list, invalid));
        EXPECT_EQ(invalid, QStringLiteral("/data/b.txt"));
    }
    // An option set that does not work on files accepts whatever is listed.
    DefaultPropertiesClass() = &TNoFilesProps::staticMetaObject;
    EXPECT_TRUE(project->CanConvertFiles(&list, invalid));
    EXPECT_TRUE(invalid.isEmpty());
    DefaultPropertiesClass() = saved;
}

TEST_F(ProjectTest, ShortcutIsAcceptableThroughItsTarget)
{
    auto project = CreateProjectData<TProjectData>();
    const QString target = dir.filePath(QStringLiteral("target.xml"));
    ASSERT_TRUE(writeAll(target, "<a/>"));
    shellfixtures::LnkFields fields;
    fields.LocalBase = target.toUtf8();
    const QString link = dir.filePath(QStringLiteral("Target.LNK"));
    ASSERT_TRUE(writeAll(link, shellfixtures::makeLnk(fields)));
    EXPECT_EQ(ResolveShortcutPath(link), target);
    EXPECT_TRUE(project->IsFileAcceptable(link));

    // The link keeps its name and only its target changes, so the different answer must come from
    // the target's extension.
    fields.LocalBase = dir.filePath(QStringLiteral("target.txt")).toUtf8();
    ASSERT_TRUE(writeAll(link, shellfixtures::makeLnk(fields)));
    EXPECT_FALSE(project->IsFileAcceptable(link));
    // A path that is not a shortcut comes back unchanged, so callers can pass any file through the
    // resolver.
    EXPECT_EQ(ResolveShortcutPath(target), target);
}

TEST_F(ProjectTest, CommandKeysOptionsWidenAcceptableFiles)
{
    auto project = CreateProjectData<TProjectData>();
    const QString plain = dir.filePath(QStringLiteral("noext"));
    const QString data = dir.filePath(QStringLiteral("doc.dat"));
    ASSERT_TRUE(writeAll(plain, "<?xml version=\"1.0\"?>\n<root><a>text</a></root>\n"));
    ASSERT_TRUE(writeAll(data, "<?xml version=\"1.0\"?>\n<root><a>text</a></root>\n"));
    EXPECT_FALSE(project->IsFileAcceptable(plain));

    TFilesProps props;
    // Again only an address posing as the object: the project needs command keys to be present
    // before it takes their properties into account, and nothing here reads through the pointer.
    auto token = std::make_shared<int>(1);
    project->CommandKeys =
        std::shared_ptr<TCommandKeys>(token, reinterpret_cast<TCommandKeys *>(token.get()));
    project->CommandKeysProperties = &props;
    // Without an extension the content decides; with one, only when asked to detect.
    EXPECT_TRUE(project->IsFileAcceptable(plain));
    EXPECT_FALSE(project->IsFileAcceptable(data));
    props.AutoDetect = true;
    EXPECT_TRUE(project->IsFileAcceptable(data));
    EXPECT_FALSE(project->IsFileAcceptable(dir.filePath(QStringLiteral("missing.dat"))));
    // A forced source extension wins over the content.
    props.ForceSourceExt = QStringLiteral("json");
    // This file does not exist, yet it is accepted: the forced "json" is a source type of the
    // scheme, so the content is not needed. The forced ".pdf" below is no source type and refuses
    // a file that detection had just accepted.
    EXPECT_TRUE(project->IsFileAcceptable(QStringLiteral("/x/any.bin")));
    props.ForceSourceExt = QStringLiteral(".pdf");
    EXPECT_FALSE(project->IsFileAcceptable(data));
}

TEST_F(ProjectTest, RefilterListKeepsOnlyPrimaryTypes)
{
    TFileList list;
    for (const char *name : {"/in/a.xml", "/in/b.json", "/in/c.XML", "/in/d.fo"})
        list.Add(QString::fromUtf8(name));
    {
        // The built-in scheme marks no item primary: every file stays.
        auto project = CreateProjectData<TProjectData>();
        project->RefilterList(&list);
        EXPECT_EQ(list.Count(), 4);
    }
    // Written after the first project is gone, so the next one loads this scheme. "True" and "1"
    // both mark an item as primary; json is known but not primary, so b.json is dropped, while
    // c.XML stays because case is ignored.
    ASSERT_TRUE(writeAll(schemeFile(QStringLiteral("Kovelta.xml")),
                         "<filter><item ext=\"xml\" primary=\"True\"/><item ext=\"json\"/>"
                         "<item ext=\"fo\" primary=\"1\"/></filter>"));
    auto project = CreateProjectData<TProjectData>();
    project->RefilterList(&list);
    EXPECT_EQ(list.GetStringList(true), QStringList({"/in/a.xml", "/in/c.XML", "/in/d.fo"}));
}

TEST(ProjectHelpers, SourceFilterTakesPrimaryItemsWhenMarked)
{
    // One marked item is enough to leave out the unmarked ones, giving "c". With none marked, all
    // are joined, and the stray semicolon of "d;" adds no empty entry: "a;b" and "d;" give
    // "a;b;d". A missing filter element gives an empty string.
    std::unique_ptr<TxmlNode> root = LoadXMLBytes(
        "<filter><item ext=\"a;b\"/><item ext=\"c\" primary=\"True\"/><item ext=\"d;\"/></filter>");
    EXPECT_EQ(SchemeSourceFilter(root->FindNode(QByteArrayLiteral("filter"))), QStringLiteral("c"));
    root = LoadXMLBytes("<filter><item ext=\"a;b\"/><item ext=\"d;\"/></filter>");
    EXPECT_EQ(SchemeSourceFilter(root->FindNode(QByteArrayLiteral("filter"))), QStringLiteral("a;b;d"));
    EXPECT_EQ(SchemeSourceFilter(nullptr), QString());
}

} // namespace

#include "dmProjectTest.moc"
