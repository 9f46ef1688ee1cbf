/*
 * Runs the report task from end to end: a folder of small files goes through TCustomConverter into
 * a report, and the tests look at the bytes written, the controller's messages, the files handed
 * to the desktop opener and what remains in the output folder. The fixture prepares the folder,
 * the registrations and the recording opener before a test. Writers, the filter hook and
 * environment variables belong to the process, so tests that change them put them back. Two tests
 * call DoConvert directly to reach other report modes, and the last two check the cell texts of
 * TCSVOutput alone.
 */
#include "Report/ReportTask.h"

#include "Common/FileFilter.h"
#include "Common/MessageBusIntf.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Window/Stores/MemData.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmTaskController.h"
#include "PdfObjects.h"
#include "Platform/AtomicFile.h"
#include "Platform/DesktopOpener.h"
#include "Platform/RunFolder.h"
#include "Report/Output/CSVOutput.h"
#include "Report/Output/ExcelOutput.h"
#include "Report/Output/PDFOutput.h"
#include "Report/pmReportProp.h"
#include "Report/xSQLite.h"
#include "ReportOutputFixtures.h"
#include "ReportTestSupport.h"
#include "SmallDisk.h"
#include "NonRegularFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/mount.h>

using reporttest::TRecordingController;
using reporttest::TRecordingOpener;
using reporttest::TReportProject;
using reporttest::TWriterScope;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// A one-page PDF with document information, the same bytes every time.
QByteArray pdfWithInfo()
{
    // The objects are numbered from 1 in list order, and the references such as "2 0 R" rely on
    // it, so an object put in between means renumbering. The comma and the quotes in the title are
    // there to need quoting in a CSV cell.
    return testsupport::pdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         "<< /Title (Quarterly, \"draft\") /Author (Ana Lind) /Subject (Sales) /Keywords (q1 report) >>"},
        "/Info 4 0 R");
}

// Cancels at the first progress report of the task.
class TCancellingConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    TConvertResult ConvertFile(TCustomTask *Task, int Index) override
    {
        // The handler is set just before the real conversion starts, so the cancel arrives while
        // the task is at work and not before it.
        Task->OnProgress = [](QObject *, int, bool &Cancel) { Cancel = true; };
        return TCustomConverter::ConvertFile(Task, Index);
    }
};

class ReportTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Report texts depend on the default locale, and the expected texts below are written for
        // this one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registerReportTask();
        registerCSVOutput();
        SetDesktopOpener(opener);
        docs = project.Folder() + QStringLiteral("docs/");
        out = project.Folder() + QStringLiteral("out/");
        QDir().mkpath(out);
        const QDateTime stamp(QDate(2024, 5, 1), QTime(12, 0, 0));
        const auto add = [&](const QString &Name, const QByteArray &Bytes) {
            // docs/ is not made beforehand, so writeAll has to create the folders on the way. The
            // time is set last, because writing would change it.
            ASSERT_TRUE(writeAll(docs + Name, Bytes));
            QFile file(docs + Name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        };
        add(QStringLiteral("a,b.txt"), "hello");
        // The name outside ASCII tests the encoding of the report, and the 2 MiB give a size far
        // larger than those of the other files.
        add(QStringLiteral("Größe.txt"), QByteArray(2 * 1024 * 1024, 'x'));
        add(QStringLiteral("doc.pdf"), pdfWithInfo());
        add(QStringLiteral("small.txt"), QByteArray(5000, 's'));
        add(QStringLiteral(".hidden"), "not listed");
        QDir().mkpath(docs + QStringLiteral("sub"));
    }
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // A report of docs/ into out/ (CSV unless the test says otherwise).
    std::unique_ptr<TPMReportProperties> reportSet()
    {
        auto props = std::make_unique<TPMReportProperties>();
        props->NoGUI = true;
        props->List()->Add(docs);
        // "x" does not become the report's name: once the type is CSV, Destination() answers
        // "Report.csv" in this folder, and the tests read that back.
        props->SetDestination(out + QStringLiteral("x"));
        props->SetConvertType(KCSVReportType);
        return props;
    }
    // Takes a temporary, so a test can pass a converter of its own, such as TCancellingConverter.
    // The overload below ends here too, so both get the recording controller.
    bool run(TCustomConverter &&Converter)
    {
        Converter.SetController(controller);
        return Converter.Execute();
    }
    bool run(TPMReportProperties &Props) { return run(TCustomConverter(&Props)); }
    // Hidden files are listed as well, so a temporary file whose name starts with a dot would be
    // noticed.
    QStringList outFiles() const { return QDir(out).entryList(QDir::Files | QDir::Hidden); }
    // Disk's folder holding a.txt, made read-only: the file system is remounted so (root would
    // write to a plain folder without write rights all the same), else the folder loses its write
    // rights. Empty when the folder can still be written to.
    static QString lockedFolder(const testsupport::TSmallDisk &Disk)
    {
        // The file has to be written before the folder is locked.
        EXPECT_TRUE(writeAll(Disk.File(QStringLiteral("a.txt")), "hello"));
        if (Disk.Mounted())
            ::mount(nullptr, QFile::encodeName(Disk.Path()).constData(), nullptr,
                    MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr);
        else
            QFile::setPermissions(Disk.Path(), QFile::ReadOwner | QFile::ExeOwner);
        const QString folder = Disk.Path() + u'/';
        // The results of the remount and of the permission change are not looked at; what decides
        // is whether the folder is now read-only. Callers skip their test on an empty answer.
        return IsFolderReadOnly(folder) ? folder : QString();
    }

    TReportProject project;
    std::shared_ptr<TRecordingOpener> opener = std::make_shared<TRecordingOpener>();
    std::shared_ptr<TRecordingController> controller = std::make_shared<TRecordingController>();
    QString docs;
    QString out;
};

} // namespace

TEST_F(ReportTaskTest, TheFolderBecomesACSVReportThatIsOpened)
{
    const auto props = reportSet();
    // KCSVReportType is 102, the number that other tests here give to TWriterScope.
    ASSERT_EQ(props->ConvertType(), 102);
    const QString dest = out + QStringLiteral("Report.csv");
    ASSERT_EQ(props->Destination(), dest);
    ASSERT_TRUE(run(*props)) << controller->Messages.join(u'\n').toStdString();

    const QByteArray csv = readAll(dest);
    EXPECT_EQ(csv, testsupport::golden(QStringLiteral("report/files.csv"), csv));
    EXPECT_EQ(opener->Opened, QStringList({dest}));
    // The report is the one file in the folder, so no temporary file was left beside it.
    EXPECT_EQ(outFiles(), QStringList({"Report.csv"}));
    // The report may land elsewhere than in the reported folder: where it went is said.
    EXPECT_EQ(controller->Messages, QStringList({"The report was saved to:\n" + dest}));
    EXPECT_EQ(props->LogInfo[liWarning], 0);
}

TEST_F(ReportTaskTest, AReportWithoutFilesSaysSo)
{
    // The files all lie in a sub-folder, which a report does not list.
    const QString nested = project.Folder() + QStringLiteral("nested/");
    ASSERT_TRUE(writeAll(nested + QStringLiteral("sub/inner.txt"), "x"));
    const auto props = reportSet();
    props->List()->Clear();
    props->List()->Add(nested);
    ASSERT_TRUE(run(*props));
    const QString dest = out + QStringLiteral("Report.csv");
    EXPECT_EQ(readAll(dest).count("\r\n"), 1); // the caption line alone
    EXPECT_EQ(opener->Opened, QStringList({dest}));
    EXPECT_EQ(controller->Messages,
              QStringList({"The report lists no files: the folder " + nested +
                           " holds no files that the filter lets through; files in its sub-folders are not "
                           "listed.\nThe report was saved to:\n" +
                           dest}));
    // An empty list counts as a warning, not as a failure: the run succeeds and the report is
    // still opened.
    EXPECT_EQ(props->LogInfo[liWarning], 1);
}

TEST_F(ReportTaskTest, AnExistingReportIsReplacedOnlyByACompleteOne)
{
    const QString dest = out + QStringLiteral("Report.csv");
    ASSERT_TRUE(writeAll(dest, "older report"));
    {
        // The failing writer writes some text before it throws, so the older report can survive
        // only if that text does not go straight into it. The block ends before the second run,
        // which needs the CSV writer back.
        TWriterScope failing(102, TWriterScope::wkFailing);
        const auto props = reportSet();
        EXPECT_FALSE(run(*props));
    }
    EXPECT_EQ(readAll(dest), "older report");
    EXPECT_EQ(outFiles(), QStringList({"Report.csv"}));
    EXPECT_TRUE(opener->Opened.isEmpty());
    ASSERT_EQ(controller->Messages.size(), 1);
    EXPECT_EQ(controller->Messages[0], "the writer failed");

    const auto props = reportSet();
    EXPECT_TRUE(run(*props));
    // The file starts with the three-byte UTF-8 mark EF BB BF, followed by the quoted caption.
    EXPECT_TRUE(readAll(dest).startsWith("\xEF\xBB\xBF\"File name\""));
}

TEST_F(ReportTaskTest, AReportMovedOutOfAFolderThatCannotBeWrittenLeavesTheUsersFileThereAlone)
{
    // The reported folder cannot be written to.
    testsupport::TSmallDisk disk(64 * 1024);
    ASSERT_TRUE(disk.IsValid());
    const QString locked = lockedFolder(disk);
    if (locked.isEmpty())
        GTEST_SKIP() << "no folder that cannot be written to";

    // The report then goes to the default folder, the home folder here, where Report.csv is the
    // user's own file.
    const QString home = project.Folder() + QStringLiteral("home/");
    const QString own = home + QStringLiteral("Report.csv");
    ASSERT_TRUE(writeAll(own, "my own figures\r\n"));
    // HOME is changed for the whole process. It is put back right after the run and before the
    // next ASSERT, since a failed ASSERT leaves the test at once.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    // Emptied so that a default folder kept from before does not stand in for the new home folder.
    GlobalDefaultFolder.clear();
    auto props = std::make_unique<TPMReportProperties>();
    props->NoGUI = true;
    props->List()->Add(locked);
    props->SetDestination(QStringLiteral("Report")); // as the window asks for a report
    props->SetConvertType(KCSVReportType);
    // Asked while HOME points to the test's folder. The answer is the name of the existing file;
    // the run then has to move on to a free name by itself.
    const QString dest = props->Destination();
    const bool ran = run(*props);
    qputenv("HOME", savedHome);
    ASSERT_EQ(dest, own);
    ASSERT_TRUE(ran) << controller->Messages.join(u'\n').toStdString();

    EXPECT_EQ(readAll(own), "my own figures\r\n");
    const QString report = home + QStringLiteral("Report(1).csv");
    const QByteArray csv = readAll(report);
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\"File name\"")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("a.txt"));
    // "(" sorts before ".", so the numbered name comes first.
    EXPECT_EQ(QDir(home).entryList(QDir::Files | QDir::Hidden), QStringList({"Report(1).csv", "Report.csv"}));
    EXPECT_EQ(opener->Opened, QStringList({report}));
    EXPECT_EQ(controller->Messages,
              QStringList({"The report cannot be saved in the folder " + locked +
                           ", which cannot be written to.\n" + own +
                           " is there already and was kept.\nThe report was saved to:\n" + report}));

    // A second report of that folder while another program's report takes the next free name at
    // the same moment: neither replaces the other.
    const QString theirs = home + QStringLiteral("Report(2).csv");
    // The hook is called with a name that was found free. Report(1).csv exists from the first run,
    // so Report(2).csv is tried next; the hook creates it at that moment, and the task has to go
    // on to Report(3).csv.
    FreeNameHook() = [&](const QString &Name) {
        if (Name == theirs && !QFileInfo::exists(theirs))
            writeAll(theirs, "their report\r\n");
    };
    qputenv("HOME", QFile::encodeName(home));
    controller->Messages.clear();
    const bool again = run(*props);
    qputenv("HOME", savedHome);
    // The hook refers to local variables of this test, so it must not outlive them.
    FreeNameHook() = nullptr;
    ASSERT_TRUE(again) << controller->Messages.join(u'\n').toStdString();
    const QString next = home + QStringLiteral("Report(3).csv");
    EXPECT_EQ(readAll(theirs), "their report\r\n");
    // The reported folder has not changed, so the second report equals the first byte for byte.
    EXPECT_EQ(readAll(next), csv);
    EXPECT_EQ(readAll(own), "my own figures\r\n");
    EXPECT_EQ(opener->Opened.constLast(), next);
    EXPECT_TRUE(controller->Messages.constLast().endsWith("The report was saved to:\n" + next))
        << controller->Messages.join(u'\n').toStdString();
}

// A report to a name that holds no file (a pipe, a link to a device node) is refused and leaves it
// as it was.
TEST_F(ReportTaskTest, AReportToANameThatIsNotAFileIsRefused)
{
    for (const QString &kind : testsupport::specialKinds()) {
        SCOPED_TRACE(kind.toStdString());
        // The special entry of the previous pass stands under the same name, so the folder is
        // rebuilt for each kind.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const auto props = reportSet();
        const QString dest = props->Destination();
        ASSERT_TRUE(testsupport::makeSpecial(dest, kind));
        // Taken after the entry is made and compared after the run, which shows whether the entry
        // was replaced or touched.
        const QByteArray before = testsupport::entryStamp(dest);
        // QDir leaves out pipes and other special entries unless QDir::System is given.
        const QStringList listed = QDir(out).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
        controller->Messages.clear();
        EXPECT_FALSE(run(*props));
        EXPECT_EQ(testsupport::entryStamp(dest), before);
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), listed);
        ASSERT_EQ(controller->Messages.size(), 1);
        EXPECT_TRUE(controller->Messages.first().contains(QStringLiteral("Not a regular file")))
            << controller->Messages.first().toStdString();
        EXPECT_TRUE(opener->Opened.isEmpty());
    }
}

// The folder that cannot be written to is the reported one: a file the user named elsewhere is the
// user's choice to replace, with no word of that folder.
TEST_F(ReportTaskTest, AReportOfAFolderThatCannotBeWrittenReplacesTheFileTheUserNamed)
{
    testsupport::TSmallDisk disk(64 * 1024);
    ASSERT_TRUE(disk.IsValid());
    const QString locked = lockedFolder(disk);
    if (locked.isEmpty())
        GTEST_SKIP() << "no folder that cannot be written to";
    const QString named = out + QStringLiteral("mylist.csv");
    ASSERT_TRUE(writeAll(named, "an older list\r\n"));
    const auto props = reportSet();
    props->List()->Clear();
    props->List()->Add(locked);
    // A full path with a folder, unlike the bare "Report" of the test above, so the file is
    // replaced and no numbered name is made.
    props->SetDestination(named);
    ASSERT_TRUE(run(*props)) << controller->Messages.join(u'\n').toStdString();

    const QByteArray csv = readAll(named);
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\"File name\"")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("a.txt"));
    EXPECT_EQ(outFiles(), QStringList({"mylist.csv"}));
    EXPECT_EQ(opener->Opened, QStringList({named}));
    EXPECT_EQ(controller->Messages, QStringList({"The report was saved to:\n" + named}));
}

// A full disk or the file size limit (which also limits the run folder's scratch files) fails
// every format with the system's reason; the earlier report stays as it was and nothing is left
// beside it.
TEST_F(ReportTaskTest, AReportThatDoesNotFitSaysWhyAndLeavesNothingBehind)
{
    const QByteArray earlier = "the report of last week\r\n";
    const struct
    {
        int Type;
        // The text and HTML types are registered by the same function as the Excel one.
        void (*Register)();
    } formats[] = {{KTextReportType, registerExcelOutput},
                   {KExcelReportType, registerExcelOutput},
                   {KCSVReportType, registerCSVOutput},
                   {KPDFReportType, registerPDFOutput},
                   {KHTMLReportType, registerExcelOutput}};
    const struct
    {
        const char *Name;
        bool Limit; // the process's file size limit rather than a small file system
        const char *Reason;
    } roads[] = {{"full disk", false, "No space left on device"},
                 {"file size limit", true, "File too large"}};
    for (const auto &road : roads)
        for (const auto &f : formats) {
            SCOPED_TRACE(std::string(road.Name) + ", type " + std::to_string(f.Type));
            const TReportOutputClass *known = ReportOutputClass(f.Type);
            // The capture copies the present writer before f.Register() replaces it, as the
            // pointer leads into the registry. Without a writer it keeps an empty one. The guard
            // runs at the end of the pass, also when an ASSERT leaves early.
            const auto restore = qScopeGuard([Type = f.Type, saved = known ? *known : TReportOutputClass()] {
                RegisterReportOutput(Type, saved);
            });
            f.Register();
            // One page, which the earlier report takes; or a limit below every report's size.
            const QByteArray noMount = qgetenv("KOVELTA_TEST_NO_MOUNT");
            // Set only while the disk object is made: it then does without a mount of its own, so
            // the file size limit is what stops the writer.
            if (road.Limit)
                qputenv("KOVELTA_TEST_NO_MOUNT", "1");
            // The earlier report is 25 bytes long and so stays below the limit of 64 bytes. On the
            // other road its length is passed along so that it can take up the room there is.
            testsupport::TSmallDisk disk(road.Limit ? 64 : 0, QString(), earlier.size());
            qputenv("KOVELTA_TEST_NO_MOUNT", noMount);
            ASSERT_TRUE(disk.IsValid());
            if (!road.Limit && !disk.Mounted())
                GTEST_SKIP() << "needs a small file system of its own";
            const QString dest = disk.File(QStringLiteral("r.") + ReportDefaultExt(f.Type));
            ASSERT_TRUE(writeAll(dest, earlier));
            const auto props = reportSet();
            props->SetConvertType(f.Type);
            props->SetDestination(dest);
            controller->Messages.clear();
            {
                // Held for the run alone; the messages and the folder are looked at after the
                // restriction has ended.
                const testsupport::TSmallDisk::TFull full(disk);
                EXPECT_FALSE(run(*props));
            }
            ASSERT_EQ(controller->Messages.size(), 1);
            // The expected words are the system's own error texts for a full disk and for a file
            // beyond the limit, so the message has to pass the system's reason on.
            EXPECT_TRUE(controller->Messages.first().contains(QLatin1String(road.Reason)))
                << controller->Messages.first().toStdString();
            EXPECT_EQ(readAll(dest), earlier);
            EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList({QFileInfo(dest).fileName()}));
            EXPECT_TRUE(opener->Opened.isEmpty());
        }
}

TEST_F(ReportTaskTest, ACancelLeavesNeitherReportNorTemporaryFile)
{
    const auto props = reportSet();
    // A cancelled run returns false just as a failed one does.
    EXPECT_FALSE(run(TCancellingConverter(props.get())));
    EXPECT_TRUE(outFiles().isEmpty());
    EXPECT_TRUE(opener->Opened.isEmpty());
}

TEST_F(ReportTaskTest, ATypeWithoutWriterFailsClearlyAndWritesNothing)
{
    // An empty writer is registered on purpose, so the outcome does not depend on whether a writer
    // for 101 was registered earlier in the process.
    TWriterScope none(101, TWriterScope::wkNone);
    const auto props = reportSet();
    props->SetConvertType(101);
    EXPECT_FALSE(run(*props));
    EXPECT_TRUE(outFiles().isEmpty());
    EXPECT_EQ(controller->Messages, QStringList({"Reports as XLSX (report type 101) are not available"}));
}

TEST_F(ReportTaskTest, TheWindowsFilterDecidesWhichFilesAreListed)
{
    // Stands for the window's filter options, which only the installed copy step reads.
    int optionsObject = 0;
    // Only the address matters: the subscriber hands it over and the assign step compares it. It
    // points to an int, so nothing here may read it as filter properties.
    TFilterProperties *const options = reinterpret_cast<TFilterProperties *>(&optionsObject);
    // The way of the filter is: the task asks on the bus, the subscriber fills in the options, and
    // this step turns them into the filter that is applied. Here that filter lets "pdf" through.
    ReportFilterAssign() = [&](const TFilterProperties &Options, TAdvancedFileFilter &Filter) {
        EXPECT_EQ(&Options, options);
        Filter.SetExt(QStringLiteral("pdf"));
    };
    IMessageBusEx *bus = GlobalMessageBus();
    ASSERT_NE(bus, nullptr);
    int asked = 0;
    // The fixture's address identifies the subscriber for Unsubscribe(this) below. The cast of
    // Data holds for this message name, whose data is a TFilterRequest.
    bus->Subscribe(QStringLiteral("filter.request"), this,
                   TMessageBusClientDataEvent([&](IMessageBus *, const QString &, void *Data) {
                       ++asked;
                       static_cast<TFilterRequest *>(Data)->Filter = options;
                   }));
    const auto props = reportSet();
    // Two columns keep the expected file short: a quoted text and a plain number.
    props->Layout()->Clear();
    props->Layout()->Add(QStringLiteral("FileName"));
    props->Layout()->Add(QStringLiteral("XPPageCount"));
    EXPECT_TRUE(run(*props));
    // The subscriber and the hook refer to local variables, so both are removed before the test
    // ends.
    bus->Unsubscribe(this);
    ReportFilterAssign() = nullptr;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(out + QStringLiteral("Report.csv")),
              "\xEF\xBB\xBF\"File name\",\"Number of Pages\"\r\n\"doc.pdf\",1\r\n");
}

TEST_F(ReportTaskTest, ADesktopThatCannotOpenTheReportGetsTheFileNamed)
{
    // The report itself succeeds, so the run still returns true; the message ends with the path on
    // a line of its own, so the user can find the file.
    opener->Works = false;
    const auto props = reportSet();
    EXPECT_TRUE(run(*props));
    ASSERT_EQ(controller->Messages.size(), 1);
    EXPECT_TRUE(controller->Messages[0].endsWith(u'\n' + out + QStringLiteral("Report.csv")));
}

TEST_F(ReportTaskTest, TasksShareOneScratchDatabaseInTheRunFolder)
{
    const auto props = reportSet();
    auto first = std::make_unique<TReportTask>(props.get());
    auto second = std::make_unique<TReportTask>(props.get());
    ASSERT_NE(ReportDatabase(), nullptr);
    const QString file = ReportDatabase()->DatabaseName();
    // The first task creates the database and the second finds it there, which SelfDB() tells
    // apart.
    EXPECT_TRUE(first->SelfDB());
    EXPECT_FALSE(second->SelfDB());
    EXPECT_TRUE(file.startsWith(RunFolderPath() + u'/'));
    EXPECT_TRUE(file.endsWith(QStringLiteral(".sqb")));
    EXPECT_TRUE(QFile::exists(file));
    // The task that made the database goes first, yet the file has to stay while the second task
    // is alive. It disappears with the last task, whoever made it.
    first.reset();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_NE(ReportDatabase(), nullptr);
    second.reset();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(ReportDatabase(), nullptr);
}

TEST_F(ReportTaskTest, AReportModeWithoutSourceIsRefused)
{
    const auto props = reportSet();
    TReportTask task(props.get());
    // No source is registered for mode 7.
    project.Project->SetReportMode(7);
    try {
        task.DoConvert(docs, out + QStringLiteral("Report.csv"), nullptr);
        // Reached when DoConvert returns without an error. The try block is used because the text
        // of the error is compared too, which EXPECT_THROW alone does not do.
        ADD_FAILURE() << "no error";
    } catch (const TaskException &e) {
        EXPECT_STREQ(e.what(), "ReportSource class not defined");
    }
    project.Project->SetReportMode(0);
    EXPECT_TRUE(outFiles().isEmpty());
}

namespace {

// Report mode 1: the rows of a table it makes in the report database.
class TTableSource : public TReportSource
{
public:
    using TReportSource::TReportSource;
    TReportSourceData Data() override
    {
        // Data() runs more than once on the same database here, so the table is made only if it is
        // absent and emptied before it is filled.
        ReportDatabase()->Execute(
            QStringLiteral("create table if not exists files (FileName text, FileSize integer, "
                           "id integer)"));
        // The second row has quotes in its name and no size, to show quoting and an empty cell.
        ReportDatabase()->Execute(
            QStringLiteral("delete from files; insert into files values ('one.txt', 12, 5), "
                           "('two \"2\".txt', null, 6)"));
        // No table in memory is given, just the name of one in the report database, from which the
        // task reads the rows.
        return {nullptr, Table};
    }
    // Static because the task makes the source through the registered function, so the test has no
    // object on which to set the name.
    static inline QString Table;
};

} // namespace

TEST_F(ReportTaskTest, ASourceMayHandOverATableOfTheReportDatabase)
{
    // The return type is spelled out so that the function gives back a pointer to the base class.
    ReportSourceManager().SetSource(1, [](TPMReportProperties *Props, const QString &Source) {
        return std::unique_ptr<TReportSource>(std::make_unique<TTableSource>(Props, Source));
    });
    const auto props = reportSet();
    props->Layout()->Clear();
    props->Layout()->Add(QStringLiteral("FileName"));
    props->Layout()->Add(QStringLiteral("FileSize"));
    project.Project->SetReportMode(1);
    TReportTask task(props.get());
    const QString dest = out + QStringLiteral("Table.csv");

    // A name that carries a second statement is refused with an error, and the same task then
    // still converts the plain name.
    TTableSource::Table = QStringLiteral("files; drop table files");
    EXPECT_THROW(task.DoConvert(docs, dest, nullptr), ESQLiteError);
    TTableSource::Table = QStringLiteral("files");
    EXPECT_EQ(task.DoConvert(docs, dest, nullptr), crOK);
    project.Project->SetReportMode(0);

    // The hidden fields lead, the table's own "id" gives way to the hidden one.
    TMemData *data = task.Data();
    ASSERT_NE(data, nullptr);
    QStringList names;
    // Starts at 1, so field 0 is not compared. A star marks a field that is not visible.
    for (int i = 1; i < data->FieldCount(); ++i)
        names << data->Field(i)->FieldName() + (data->Field(i)->Visible() ? "" : "*");
    EXPECT_EQ(names, QStringList({"id*", "name*", "path*", "owner_id*", "order_str*", "line*", "level*",
                                  "is_folder*", "FileName", "FileSize"}));
    // Quotes inside a text are doubled and the number stands without quotes. The null size leaves
    // nothing after the comma.
    EXPECT_EQ(readAll(dest),
              "\xEF\xBB\xBF\"FileName\",\"FileSize\"\r\n\"one.txt\",12\r\n\"two \"\"2\"\".txt\",\r\n");
}

TEST(CSVOutputTest, ValuesAreQuotedWhereTheyCouldSplitALine)
{
    // German writes a decimal comma, so the text of a number can itself contain the character that
    // separates the cells.
    QLocale::setDefault(QLocale(QLocale::German));
    TMemData table;
    TMemField *text = table.AddField(QStringLiteral("Text"), ftWideString, 50);
    TMemField *number = table.AddField(QStringLiteral("Number"), ftLargeint);
    TMemField *date = table.AddField(QStringLiteral("Date"), ftDateTime);
    TMemField *flag = table.AddField(QStringLiteral("Flag"), ftBoolean);
    // The handler supplies the text shown for the number, and that text goes into the cell:
    // 2097152 / 1024 is 2048, with two decimals and " KB".
    number->OnGetText = [](const TMemField &Field, QString &Text, bool) {
        Text = QLocale().toString(double(Field.AsLargeInt()) / 1024.0, 'f', 2) + QStringLiteral(" KB");
    };
    table.Open();
    struct Row
    {
        const char *Text;
        qint64 Number;
        // Days are counted from 1899-12-30. 45413.5 is noon on 2024-05-01, 1 is 1899-12-31 and is
        // written without a time, and 0 gives an empty cell.
        double Date;
        // The four cells joined with "|". "1,00 KB" is quoted for its comma, and 512 / 1024 gives
        // "0,50 KB". For 2048 the cell does not keep the grouping dot that QLocale puts in.
        const char *Expected;
    } rows[] = {
        {"plain", 2097152, 45413.5, "\"plain\"|\"2 048,00 KB\"|2024-05-01 12:00:00|True"},
        {"say \"hi\"", 1024, 0, "\"say \"\"hi\"\"\"|\"1,00 KB\"||True"},
        {"two\r\nlines", 512, 1, "\"two\r\nlines\"|\"0,50 KB\"|1899-12-31|True"},
    };
    for (const Row &row : rows) {
        table.Append();
        text->SetAsString(QString::fromUtf8(row.Text));
        number->SetAsLargeInt(row.Number);
        date->SetAsDateTime(row.Date);
        flag->SetAsBoolean(true);
        table.Post();
        EXPECT_EQ(QStringList({TCSVOutput::CustomFormat(*text), TCSVOutput::CustomFormat(*number),
                               TCSVOutput::CustomFormat(*date), TCSVOutput::CustomFormat(*flag)})
                      .join(u'|'),
                  QString::fromUtf8(row.Expected));
    }
    // Nulls are empty whatever their kind; the program's own number texts keep their grouping.
    table.Append();
    // A record posted without setting a field holds nulls throughout.
    table.Post();
    for (const TMemField *field : {text, number, date, flag})
        EXPECT_EQ(TCSVOutput::CustomFormat(*field), QString());
    EXPECT_EQ(QLocale().toString(2048.0, 'f', 2), "2.048,00");
    QLocale::setDefault(QLocale::c());
}

TEST(CSVOutputTest, TextsNeverStartAFormulaAndShowTheirControlCharacters)
{
    QLocale::setDefault(QLocale::c());
    TMemData table;
    // Both fields have the same type and differ by name. The cell text depends on that: a file
    // name gets control characters spelled out, a property keeps its tabs and line breaks.
    TMemField *name = table.AddField(QStringLiteral("FileName"), ftWideString, 255);
    TMemField *title = table.AddField(QStringLiteral("XPTitle"), ftWideString, 255);
    TMemField *number = table.AddField(QStringLiteral("Count"), ftInteger);
    table.Open();
    struct Row
    {
        const char *Name, *Title;
        // An integer of -5 is written as it is, while the text "-5" in the title column gets an
        // apostrophe.
        int Number;
        // The apostrophe goes before a leading "=", "+", "-", "@", tab or line break. A tab in a
        // name becomes "\x09" and needs no apostrophe, since the cell then starts with a
        // backslash. " =1" starts with a blank and stays as it is, and so does a backslash that
        // belongs to the name.
        const char *Expected;
    } rows[] = {
        {"=1+1.txt", "=HYPERLINK(\"http://127.0.0.1/\")", -5,
         "\"'=1+1.txt\"|\"'=HYPERLINK(\"\"http://127.0.0.1/\"\")\"|-5"},
        {"+x", "-5", 5, "\"'+x\"|\"'-5\"|5"},
        {"@x", "@SUM(A1)", 0, "\"'@x\"|\"'@SUM(A1)\"|0"},
        // A name keeps no tab or line break, a property keeps them (and gets its apostrophe).
        {"\tx", "\tx", 1, "\"\\x09x\"|\"'\tx\"|1"},
        {"\rx", "\r\nx", 1, "\"\\x0Dx\"|\"'\r\nx\"|1"},
        {"a\001b\nc", "a\001b\nc\177", 1, "\"a\\x01b\\x0Ac\"|\"a\\x01b\nc\\x7F\"|1"},
        {"a\\y.xml", " =1", 1, "\"a\\y.xml\"|\" =1\"|1"},
    };
    for (const Row &row : rows) {
        table.Append();
        name->SetAsString(QString::fromUtf8(row.Name));
        title->SetAsString(QString::fromUtf8(row.Title));
        number->SetAsInteger(row.Number);
        table.Post();
        EXPECT_EQ(QStringList({TCSVOutput::CustomFormat(*name), TCSVOutput::CustomFormat(*title),
                               TCSVOutput::CustomFormat(*number)})
                      .join(u'|'),
                  QString::fromUtf8(row.Expected))
            << row.Name;
    }
}
