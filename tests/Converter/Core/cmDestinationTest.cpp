/*
 * Checks how an output path is worked out from a source path and the option set, and when
 * converting a file onto itself is refused. A typical test writes source files into a temporary
 * folder, adds them to the option set's list, sets a destination and asks BuildDestination for a
 * path by list index. Several answers depend on what is already on disk, such as numbered names
 * and links, so those files and folders are really created.
 */
#include "Converter/Core/cmDestination.h"

#include "Common/xFileUtil.h"
#include "TaskFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// and fresh options. The prompter is process-wide and would outlive the test if TearDown did not
// reset it.
class DestinationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        SetGlobalTaskPrompter(std::make_shared<TRefusingPrompter>());
    }
    void TearDown() override { SetGlobalTaskPrompter(nullptr); }
    // Callers pass paths such as d/x/b.xml without making the folders first, so writeAll has to
    // create them. The check is an EXPECT because ASSERT macros cannot be used in a function that
    // returns a value.
    QString file(const QString &rel, const QByteArray &bytes = "x")
    {
        EXPECT_TRUE(writeAll(root + rel, bytes));
        return root + rel;
    }

    QTemporaryDir dir;
    QString root;
    TTestProperties props;
};

} // namespace

TEST(KeepFolderLevelTest, KeepsTheGivenNumberOfLevelsBelowTheRoot)
{
    // A positive level counts path parts from the top, and the file name takes one of them: for
    // /a/b/c.xml level 2 keeps the first folder, not the nearest, and gives a/c.xml. A level
    // beyond the depth, such as 9, gives the whole path. Zero and below cut off the base path /a/
    // instead, leaving b/c.xml, and a file outside that base is reduced to its name.
    TFileList list;
    list.Add(QStringLiteral("/a/b/c.xml"));
    list.Add(QStringLiteral("/a/d.xml"));
    list.SetBasePath(QStringLiteral("/a/"));
    struct Case
    {
        QString name;
        int level;
        QString expected;
    } cases[] = {
        {"/a/b/c.xml", 1, "c.xml"},
        {"/a/b/c.xml", 2, "a/c.xml"},
        {"/a/b/c.xml", 3, "a/b/c.xml"},
        {"/a/b/c.xml", 9, "a/b/c.xml"},
        {"/a/b/c.xml", 0, "b/c.xml"},
        {"/a/b/c.xml", -1, "b/c.xml"},
        {"/elsewhere/c.xml", 0, "c.xml"},
        // "\" and ":" are characters of names, neither a delimiter nor a drive.
        {"/a/x\\y/c\\d.xml", 2, "a/c\\d.xml"},
        {"/a/x\\y/c\\d.xml", 3, "a/x\\y/c\\d.xml"},
        {"/a:b/c/d.xml", 2, "a:b/d.xml"},
        {"/a/b\\c.xml", 1, "b\\c.xml"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeepFolderLevel(&list, c.name, c.level), c.expected)
            << c.name.toStdString() << " " << c.level;
}

TEST_F(DestinationTest, OneSourceGoesBesideItselfOrIntoTheDestinationFolder)
{
    const QString a = file(QStringLiteral("d/a.xml"));
    props.List()->Add(a);
    EXPECT_EQ(BuildDestination(&props, 0), root + "d/a.json");

    // The natural name is a folder: numbered instead.
    QDir().mkpath(root + "d/a.json");
    // The number goes right behind the stem, starting at 0 and rising until a name is free.
    EXPECT_EQ(BuildDestination(&props, 0), root + "d/a0.json");
    QDir().mkpath(root + "d/a0.json");
    EXPECT_EQ(BuildDestination(&props, 0), root + "d/a1.json");

    // The closing slash alone marks out/ as a folder, as this test does not create it. Without the
    // slash a lone source takes the given path literally, .txt included, and a * is replaced by
    // the stem of the source.
    props.SetDestination(root + "out/");
    EXPECT_EQ(BuildDestination(&props, 0), root + "out/a.json");
    props.SetDestination(root + "out/named.txt");
    EXPECT_EQ(BuildDestination(&props, 0), root + "out/named.txt");
    props.SetDestination(root + "out/*.json");
    EXPECT_EQ(BuildDestination(&props, 0), root + "out/a.json");
}

TEST_F(DestinationTest, SeveralSourcesKeepTheirFolderStructure)
{
    const QString a = file(QStringLiteral("d/a.xml"));
    const QString b = file(QStringLiteral("d/x/b.xml"));
    props.List()->Add(a);
    props.List()->Add(b);
    props.List()->SetBasePath(root + "d/");
    // There is no closing slash here, yet with two sources the path is taken as a folder;
    // otherwise both outputs would get the same name.
    props.SetDestination(root + "out");

    props.KeepFolderStructure = true;
    // Level 0 keeps what lies below the base path d/, so d/x/b.xml becomes x/b.json under out.
    props.KeepFolderLevel = 0;
    EXPECT_EQ(BuildDestination(&props, 0), root + "out/a.json");
    EXPECT_EQ(BuildDestination(&props, 1), root + "out/x/b.json");

    props.KeepFolderStructure = false;
    EXPECT_EQ(BuildDestination(&props, 1), root + "out/b.json");

    // Past the end: the destination as it is.
    EXPECT_EQ(BuildDestination(&props, 2), root + "out");

    // Without a destination each output goes beside its source.
    props.SetDestination(QString());
    EXPECT_EQ(BuildDestination(&props, 1), root + "d/x/b.json");
}

TEST_F(DestinationTest, BackslashNamesKeepTheirWholeName)
{
    // Two files of one folder whose names differ only before a backslash.
    const QString a = file(QStringLiteral("d/a\\y.xml"));
    const QString b = file(QStringLiteral("d/b\\y.xml"));
    props.List()->Add(a);
    props.List()->Add(b);
    props.List()->FindBasePath();
    ASSERT_EQ(props.List()->GetFile(0), "a\\y.xml");
    // Splitting at the backslash would give both sources the output y.json, and the second would
    // replace the first. That must not happen whether folders are kept or not.
    for (const bool keep : {false, true}) {
        props.KeepFolderStructure = keep;
        props.SetDestination(root + "out/");
        EXPECT_EQ(BuildDestination(&props, 0), root + "out/a\\y.json") << keep;
        EXPECT_EQ(BuildDestination(&props, 1), root + "out/b\\y.json") << keep;
        props.SetDestination(QString());
        EXPECT_EQ(BuildDestination(&props, 0), root + "d/a\\y.json") << keep;
        EXPECT_EQ(BuildDestination(&props, 1), root + "d/b\\y.json") << keep;
    }
    // A lone source, and one whose stored name looks like a drive.
    TTestProperties single;
    const QString c = file(QStringLiteral("d/c:\\z.xml"));
    single.List()->Add(c);
    EXPECT_EQ(BuildDestination(&single, 0), root + "d/c:\\z.json");
    single.SetDestination(root + "out/");
    EXPECT_EQ(BuildDestination(&single, 0), root + "out/c:\\z.json");
    // The * has to stand for the whole stem c:\z, not just for the z behind the backslash.
    single.SetDestination(root + "out/*.txt");
    EXPECT_EQ(BuildDestination(&single, 0), root + "out/c:\\z.txt");
}

TEST_F(DestinationTest, VirtualPathsCannotLeaveTheDestination)
{
    const QString a = file(QStringLiteral("tmp/a.xml"));
    const QString b = file(QStringLiteral("tmp/b.xml"));
    props.List()->Add(a);
    props.List()->Add(b);
    // Gives the first source a virtual path whose three .. steps climb one further than its two
    // folders arc and inner, so following it literally would end outside out/.
    props.List()->SetInfo(0, QLatin1String(VirtualPathInfoName),
                          TCustomData::Make(TVirtualPath{QStringLiteral("/arc/inner/../../../etc")}));
    props.SetDestination(root + "out/");
    props.KeepFolderStructure = true;
    props.KeepFolderLevel = 3;
    const QString dest = BuildDestination(&props, 0);
    EXPECT_TRUE(dest.startsWith(root + "out/")) << dest.toStdString();
    EXPECT_FALSE(dest.contains(QStringLiteral(".."))) << dest.toStdString();
    EXPECT_TRUE(dest.endsWith(QStringLiteral("/a.json")));
}

TEST_F(DestinationTest, WebSourcesGetSafeNamesWithTheExtensionAppended)
{
    TFileList *list = props.List();
    list->Add(QStringLiteral("https://example.test/path/page?id=1"));
    list->Add(QStringLiteral("https://example.test/x/index>  Report "));
    list->Add(QStringLiteral("https://example.test/a/..%2F..%2Fetc/passwd"));
    props.SetDestination(root + "out");
    props.KeepFolderStructure = false;

    // In page?id=1 the ? becomes an underscore and .json is appended, as there is no extension to
    // replace. From the second entry only the text behind the > is used, trimmed of its blanks.
    EXPECT_EQ(BuildDestination(&props, 0), root + "out/page_id=1.json");
    EXPECT_EQ(BuildDestination(&props, 1), root + "out/Report.json");

    // Without a destination an address has no folder: the default folder takes the output.
    GlobalDefaultFolder = root + "default/";
    props.SetDestination(QString());
    EXPECT_EQ(BuildDestination(&props, 0), root + "default/page_id=1.json");
    TTestProperties single;
    single.List()->Add(QStringLiteral("http://example.test/doc"));
    EXPECT_EQ(BuildDestination(&single, 0), root + "default/doc.json");
    // The default folder is global too, so it is emptied before other tests can see it. The checks
    // up to here are EXPECTs, which do not leave the test early.
    GlobalDefaultFolder.clear();
    props.SetDestination(root + "out");

    // Kept structure would put the whole address in the name: it becomes one flat file name.
    props.KeepFolderStructure = true;
    // The folder part must be exactly out/, which proves that no part of an address became a
    // folder, not even through the encoded slashes (%2F) of the third one.
    for (int i = 0; i < 3; ++i) {
        const QString dest = BuildDestination(&props, i);
        EXPECT_EQ(ExtractPathPart(dest), root + "out/") << dest.toStdString();
        EXPECT_TRUE(dest.endsWith(QStringLiteral(".json")));
    }
}

TEST_F(DestinationTest, CombiningNamesIntermediateFilesInTheRunFolder)
{
    props.List()->Add(file(QStringLiteral("a.xml")));
    props.List()->Add(file(QStringLiteral("b.xml")));
    props.SetDestination(root + "all.json");
    props.SetCombineFiles(true);

    // Without potControlCombine each source gets an intermediate file of its own, numbered by its
    // list index. With the option set, further down, the combined file itself is the answer.
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    EXPECT_EQ(BuildDestination(&props, 0), GetTempFolder() + "combine0.json");
    EXPECT_EQ(BuildDestination(&props, 1), GetTempFolder() + "combine1.json");

    props.SetPropertyOptions(props.PropertyOptions() | potControlCombine);
    EXPECT_EQ(BuildDestination(&props, 1), root + "all.json");
}

TEST_F(DestinationTest, NumberedNamesFollowBothPatterns)
{
    const QString a = file(QStringLiteral("a.json"));
    // This pattern adds a blank and a three-digit number before the extension, counting from 000.
    // A folder blocks a name as much as a file does, so with 000 and 001 taken the answer is 002.
    EXPECT_EQ(AutoRenameDestination(a), root + "a (000).json");
    file(QStringLiteral("a (000).json"));
    QDir().mkpath(root + "a (001).json");
    EXPECT_EQ(AutoRenameDestination(a), root + "a (002).json");
    // A "?" in a folder name is just a character.
    const QString q = file(QStringLiteral("wh?t/a.json"));
    EXPECT_EQ(AutoRenameDestination(q), root + "wh?t/a (000).json");

    // The second pattern has no blank, starts at 1 and moves on even though none of these files
    // exist yet. A closing (3) is counted up to (4), but (0) and () are treated as part of the
    // name and get a (1) behind them. The dot in v.1/p belongs to the folder, so it starts no
    // extension.
    struct Case
    {
        QString name;
        QString expected;
    } cases[] = {
        {"p.pdf", "p(1).pdf"},     {"p(3).pdf", "p(4).pdf"}, {"p(0).pdf", "p(0)(1).pdf"},
        {"p().pdf", "p()(1).pdf"}, {"noext", "noext(1)"},    {"v.1/p", "v.1/p(1)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AutoRenameFileName(root + c.name), root + c.expected) << c.name.toStdString();
    // Created only after the table has run, since its first case expects p(1).pdf to be free.
    file(QStringLiteral("p(1).pdf"));
    file(QStringLiteral("p(2).pdf"));
    EXPECT_EQ(AutoRenameFileName(root + "p.pdf"), root + "p(3).pdf");
}

TEST_F(DestinationTest, FolderPathsAreRecognised)
{
    QDir().mkpath(root + "sub");
    EXPECT_TRUE(IsFolderPath(root + "sub"));
    // A closing slash is enough even where nothing exists, and so is a drive such as C:. A closing
    // backslash is not, because it is part of the name here.
    EXPECT_TRUE(IsFolderPath(QStringLiteral("/no/such/")));
    EXPECT_TRUE(IsFolderPath(QStringLiteral("C:")));
    EXPECT_FALSE(IsFolderPath(root + "name\\"));
    EXPECT_FALSE(IsFolderPath(root + "nothing"));
    EXPECT_FALSE(IsFolderPath(QString()));
}

// --- Converting a file onto itself

TEST_F(DestinationTest, SelfConversionThroughALinkIsRefused)
{
    const QString source = file(QStringLiteral("s.xml"), "original");
    const QString link = root + "s.json";
    ASSERT_TRUE(QFile::link(source, link));
    props.List()->Add(source);

    TCopyTask task(&props);
    auto controller = std::make_shared<TCustomTaskController>(nullptr, &props);
    task.SetController(controller);

    // The target is passed in a variable because CheckConvertToItself may rename it, as the s
    // (000).json case below shows.
    QString dest = link;
    EXPECT_EQ(CheckConvertToItself(&task, source, dest), crSkip);
    EXPECT_EQ(dest, link);
    EXPECT_EQ(readAll(source), QByteArray("original"));

    // A hard link is the same file too; a different file is not.
    ASSERT_EQ(
        ::link(QFile::encodeName(source).constData(), QFile::encodeName(root + "hard.json").constData()), 0);
    QString hard = root + "hard.json";
    EXPECT_EQ(CheckConvertToItself(&task, source, hard), crSkip);
    QString other = file(QStringLiteral("other.json"));
    EXPECT_EQ(CheckConvertToItself(&task, source, other), crOK);

    // Allowed by the option set, or renamed.
    props.SetPropertyOptions(props.PropertyOptions() | potAutoRenameIfExists);
    dest = link;
    EXPECT_EQ(CheckConvertToItself(&task, source, dest), crOK);
    EXPECT_EQ(dest, root + "s (000).json");
    // Both options are now set, and the permission to convert onto itself wins: the target keeps
    // its name.
    props.SetPropertyOptions(props.PropertyOptions() | potCanConvertToItself);
    dest = source;
    EXPECT_EQ(CheckConvertToItself(&task, source, dest), crOK);
    EXPECT_EQ(dest, source);
}

TEST_F(DestinationTest, RefusalAnswersWhatTheControllerAnswers)
{
    const QString source = file(QStringLiteral("s.xml"), "original");
    props.List()->Add(source);
    TCopyTask task(&props);
    QString dest = source;
    // Without a controller the file is skipped.
    EXPECT_EQ(CheckConvertToItself(&task, source, dest), crSkip);
    // A GUI controller without a message handler registered stops the batch.
    task.SetController(std::make_shared<TGUITaskController>(nullptr, &props));
    EXPECT_EQ(CheckConvertToItself(&task, source, dest), crCancel);
    EXPECT_EQ(readAll(source), QByteArray("original"));
}
