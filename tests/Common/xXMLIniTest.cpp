/*
 * Exercises TXMLIni, a settings store that keeps keys as nodes of an XML tree and values as their
 * attributes. A test usually creates a store over a file, a stream, a node or another store, opens
 * a key, and then reads or writes values under that current key. Changes live in memory until
 * Flush writes them out. Much of the checking concerns which key is current after a call, what
 * damaged text falls back to, and that a Flush which fails leaves the old file as it was.
 */
#include "Common/xXMLIni.h"

#include "Common/xXML.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using testsupport::dataPath;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Gives the tree node behind the interface, so that tests can check paths and child counts the
// store does not report.
TxmlNode *nodeOf(const IXMLNodePtr &node)
{
    return NativeNode(node);
}

QString currentPath(const IXMLIniPtr &ini)
{
    TxmlNode *node = nodeOf(ini->GetKeyNode());
    // Having no current key becomes a text too, so tables can expect it like a path.
    return node ? QString::fromUtf8(node->Path()) : QStringLiteral("<none>");
}

class XMLIniTest : public ::testing::Test
{
protected:
    // The fixture is built anew for every test, so each has its own folder, removed when the test
    // ends.
    QTemporaryDir dir;
    // Builds the path only; nothing is created on disk.
    QString file(const QString &name) const { return dir.filePath(name); }
};

// Every value kind as the main window and the option sets store them.
void writeDesktop(const IXMLIniPtr &ini)
{
    // A failing ASSERT leaves just this helper, not the calling test, which would then notice
    // through the comparison of the file. The order of the writes matters for that comparison, as
    // it is byte for byte.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), true));
    ini->WriteString("DefaultFolder", "/home/user/Documents & <Files>");
    ini->WriteString("Title", QString::fromUtf8("Ünïcode “quoted”"));
    // This and the next value look like markers but must come back as ordinary text.
    ini->WriteString("Empty", "<#0>");
    ini->WriteString("Set", "<empty>");
    ini->WriteString("Blank", "");
    ini->WriteInteger("Width", 1024);
    ini->WriteInteger("Delta", -5);
    ini->WriteBool("Maximized", true);
    ini->WriteBool("ShowLog", false);
    ini->WriteRect("Bounds", QRect(QPoint(1, 2), QPoint(3, 4)));
    ini->WritePoint("Pos", QPoint(10, -20));
    // Stores the name at the index counted from 0, here "Date"; comma and semicolon both separate.
    ini->WriteOrdValues("Sort", "Name,Size;Date", 2);
    // CR LF is one line break, but LF CR is two, which leaves an empty line before c.xml. The
    // break at the end adds no further line.
    ini->WriteList("Recent", "a.xml\r\nb & c.json\n\rc.xml\n", 0);
    // The leading backslash makes the path start at the current key, so this is Desktop\Info.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("\\Info"), true));
    ini->WriteInteger("ViewFont", 10);
    ini->WriteInteger("GutterFont", 8);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options"), true));
    ini->WriteString("LogFolder", "/var/log/kovelta");
    ini->WriteString("Order", "Name,Size");
}

} // namespace

TEST_F(XMLIniTest, DesktopFileMatchesGoldenAndReadsBack)
{
    const QString name = file("user/data/desktop.xml");
    {
        IXMLIniPtr ini = TXMLIni::Create(name);
        writeDesktop(ini);
        ASSERT_TRUE(ini->Flush());
    }
    EXPECT_EQ(readAll(name), readAll(dataPath("settings/desktop.xml")));

    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("Desktop", false));
    EXPECT_EQ(ini->ReadString("DefaultFolder", ""), "/home/user/Documents & <Files>");
    EXPECT_EQ(ini->ReadString("Title", ""), QString::fromUtf8("Ünïcode “quoted”"));
    EXPECT_EQ(ini->ReadString("Empty", ""), "<#0>");
    EXPECT_EQ(ini->ReadString("Set", ""), "<empty>");
    // Empty text was written, and it reads like a missing value.
    EXPECT_EQ(ini->ReadString("Blank", "default"), "default");
    EXPECT_EQ(ini->ReadInteger("Width", 0), 1024);
    EXPECT_EQ(ini->ReadInteger("Delta", 0), -5);
    EXPECT_TRUE(ini->ReadBool("Maximized", false));
    EXPECT_FALSE(ini->ReadBool("ShowLog", true));
    EXPECT_EQ(ini->ReadRect("Bounds", QRect()), QRect(QPoint(1, 2), QPoint(3, 4)));
    EXPECT_EQ(ini->ReadPoint("Pos", QPoint()), QPoint(10, -20));
    // The stored name is looked up ignoring case, so the list may be written with other
    // separators.
    EXPECT_EQ(ini->ReadOrdValue("Sort", "name;size,DATE", -1), 2);
    EXPECT_EQ(ini->ReadList("Recent"), "a.xml\nb & c.json\n\nc.xml");
    ASSERT_TRUE(ini->OpenKey("desktop\\info", false));
    EXPECT_EQ(ini->ReadInteger("ViewFont", 0), 10);
    EXPECT_EQ(ini->ReadInteger("GutterFont", 0), 8);
    ASSERT_TRUE(ini->OpenKey("OPTIONS", false));
    EXPECT_EQ(ini->ReadString("LogFolder", ""), "/var/log/kovelta");

    // Values that were read (and so decoded) are escaped again the same way.
    ASSERT_TRUE(ini->Flush());
    EXPECT_EQ(readAll(name), readAll(dataPath("settings/desktop.xml")));
}

struct KeyCase
{
    const char *start; // key opened first ("" for none)
    const char *key;
    // Whether steps missing from the path may be made.
    bool canCreate;
    bool result;
    const char *current; // path of the current key afterwards
};

TEST_F(XMLIniTest, KeyPathsTable)
{
    // Without a leading backslash a path starts at the root, with one at the current key, which
    // then has to exist. Repeated and trailing backslashes do not count, and "/" is no separator.
    // An empty path leads to the root, while a lone backslash stays where it is. When a step is
    // missing and may not be created, no key is current afterwards.
    const KeyCase cases[] = {
        {"", "Desktop\\Info", false, true, "Root\\Desktop\\Info"},
        {"", "DESKTOP\\info", false, true, "Root\\Desktop\\Info"},
        {"", "Desktop\\\\\\Info\\\\", false, true, "Root\\Desktop\\Info"},
        {"Desktop", "\\\\Info\\", false, true, "Root\\Desktop\\Info"},
        {"", "\\Desktop", false, false, "<none>"},
        {"Desktop", "\\Info", false, true, "Root\\Desktop\\Info"},
        {"Desktop", "Info", false, false, "<none>"},
        {"Desktop\\Info", "Desktop", false, true, "Root\\Desktop"},
        {"Desktop", "", false, true, "Root"},
        {"Desktop", "\\", false, true, "Root\\Desktop"},
        {"", "Desktop/Info", false, false, "<none>"},
        {"", "Missing\\Info", false, false, "<none>"},
        {"", "Desktop\\Info\\Deeper", true, true, "Root\\Desktop\\Info\\Deeper"},
        {"Desktop", "\\New\\Sub", true, true, "Root\\Desktop\\New\\Sub"},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " | " + c.key);
        IXMLIniPtr ini = TXMLIni::Create(file("keys.xml"));
        // Keeps the keys made by one row out of the file, so that each row starts from
        // Desktop\Info alone.
        ini->SetReadOnly(true);
        ASSERT_TRUE(ini->OpenKey("Desktop\\Info", true));
        if (*c.start) {
            ASSERT_TRUE(ini->OpenKey(QString::fromUtf8(c.start), false));
        }
        EXPECT_EQ(ini->OpenKey(QString::fromUtf8(c.key), c.canCreate), c.result);
        EXPECT_EQ(currentPath(ini), QString::fromUtf8(c.current));
    }
}

TEST_F(XMLIniTest, TwoStepKeyIsNestedAndRelativePathsStartAtCurrentKey)
{
    const QString name = file("nest.xml");
    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("A\\B", true));
    ini->WriteString("v", "1");
    ASSERT_TRUE(ini->OpenKey("\\C", true)); // child of A\B
    ini->WriteString("v", "2");
    ASSERT_TRUE(ini->OpenKey("C", true)); // top level
    ini->WriteString("v", "3");
    ASSERT_TRUE(ini->Flush());
    // Line ends are CR LF and each level indents by two blanks. A node without children closes
    // itself, while one with children keeps a blank before its ">".
    const QByteArray expected = "<?xml version=\"1.0\"?>\r\n<!-- created by Tarvuno XML package -->\r\n"
                                "  <A>\r\n    <B v=\"1\" >\r\n      <C v=\"2\" />\r\n    </B>\r\n  </A>\r\n"
                                "  <C v=\"3\" />\r\n";
    EXPECT_EQ(readAll(name), expected);
}

TEST_F(XMLIniTest, FindKeyStopsAtDeepestExistingStep)
{
    IXMLIniPtr ini = TXMLIni::Create(file("find.xml"));
    ASSERT_TRUE(ini->OpenKey("A\\B", true));
    EXPECT_TRUE(ini->FindKey("a\\b"));
    EXPECT_EQ(currentPath(ini), "Root\\A\\B");
    // Unlike a failed OpenKey, which leaves no current key, a failed FindKey stays at the last
    // step it reached: A exists and X does not, so A is current.
    EXPECT_FALSE(ini->FindKey("A\\X\\Y"));
    EXPECT_EQ(currentPath(ini), "Root\\A");
    EXPECT_FALSE(ini->FindKey("Q"));
    EXPECT_EQ(currentPath(ini), "Root");
}

TEST_F(XMLIniTest, OpenKeyIndexSkipsEarlierSiblings)
{
    // Declared before the store, so it is destroyed after it; the store merely refers to this
    // tree.
    TxmlNode root;
    root.Add("Item")->SetValues("n", "0");
    root.Add("Other");
    root.Add("item")->SetValues("n", "2");
    IXMLIniPtr ini = TXMLIni::Create(&root);
    // The search begins behind the given child index: -1 finds the Item at 0, 0 finds the one at
    // 2, and 2 finds none. "Other" at index 1 counts as well.
    ASSERT_TRUE(ini->OpenKey("Item", false, -1));
    EXPECT_EQ(ini->ReadString("n", ""), "0");
    ASSERT_TRUE(ini->OpenKey("Item", false, 0));
    EXPECT_EQ(ini->ReadString("n", ""), "2");
    EXPECT_FALSE(ini->OpenKey("Item", false, 2));
}

TEST_F(XMLIniTest, MissingKeysAndValuesGiveDefaults)
{
    IXMLIniPtr ini = TXMLIni::Create(file("absent/desktop.xml"));
    EXPECT_FALSE(ini->OpenKey("Desktop", false));
    EXPECT_EQ(ini->GetKeyNode(), nullptr);
    // Without a current key even a read with a default raises; defaults are for values missing
    // inside an open key.
    EXPECT_THROW(ini->ReadString("DefaultFolder", "x"), IniException);
    EXPECT_EQ(ini->SectionCount(), 0);

    ASSERT_TRUE(ini->OpenKey("Desktop", true));
    EXPECT_EQ(ini->ReadString("DefaultFolder", "/home"), "/home");
    EXPECT_EQ(ini->ReadInteger("Width", 640), 640);
    EXPECT_TRUE(ini->ReadBool("Maximized", true));
    EXPECT_EQ(ini->ReadRect("Bounds", QRect(5, 6, 7, 8)), QRect(5, 6, 7, 8));
    EXPECT_EQ(ini->ReadPoint("Pos", QPoint(3, 4)), QPoint(3, 4));
    EXPECT_EQ(ini->ReadOrdValue("Sort", "a,b", 1), 1);
    EXPECT_EQ(ini->ReadList("Recent"), "");
    // Creating a key and reading from it leave the disk untouched.
    EXPECT_FALSE(QFile::exists(file("absent/desktop.xml")));
}

TEST_F(XMLIniTest, EmptyTextReadsAsDefaultBeforeAndAfterReload)
{
    IXMLIniPtr ini = TXMLIni::Create(file("empty.xml"));
    ASSERT_TRUE(ini->OpenKey("K", true));
    ini->WriteString("S", "");
    EXPECT_EQ(ini->ReadString("S", "def"), "def");
    ASSERT_TRUE(ini->Flush());
    ini->Reload();
    // Opened again, since the reload builds the tree from the file.
    ASSERT_TRUE(ini->OpenKey("K", false));
    EXPECT_EQ(ini->ReadString("S", "def"), "def");
    // After the reload the empty value no longer counts as an entry.
    EXPECT_EQ(ini->SectionCount(), 0);
}

TEST_F(XMLIniTest, TypedValuesReadLeniently)
{
    IXMLIniPtr ini = TXMLIni::Create(file("typed.xml"));
    ASSERT_TRUE(ini->OpenKey("K", true));
    struct BoolCase
    {
        const char *text;
        // Just "1" and "true" in any case are true. Other text is false and does not fall back to
        // the default.
        bool expected;
    } bools[] = {{"1", true},      {"True", true}, {"tRUE", true}, {"0", false},
                 {"False", false}, {"yes", false}, {"2", false}};
    for (const auto &c : bools) {
        ini->WriteString("b", c.text);
        // The default is the opposite of the expected value, so a read that fell back to it would
        // fail.
        EXPECT_EQ(ini->ReadBool("b", !c.expected), c.expected) << c.text;
    }
    struct IntCase
    {
        const char *text;
        // "$", "x" and "0x" introduce hexadecimal. Eight hex digits fill all 32 bits, so $FFFFFFFF
        // is -1, but the decimal 2147483648 is one too large and gives the default 99. So does
        // text with anything left over, such as "12a".
        int expected;
    } ints[] = {{"42", 42},
                {"-7", -7},
                {"$1F", 31},
                {"x10", 16},
                {"0x10", 16},
                {"$FFFFFFFF", -1},
                {"2147483647", INT_MAX},
                {"-2147483648", INT_MIN},
                {"2147483648", 99},
                {"12a", 99},
                {"$", 99},
                {"", 99}};
    for (const auto &c : ints) {
        ini->WriteString("i", c.text);
        EXPECT_EQ(ini->ReadInteger("i", 99), c.expected) << c.text;
    }
    const QRect def(QPoint(10, 20), QPoint(30, 40));
    struct RectCase
    {
        const char *text;
        // The four numbers are left, top, right and bottom, not a size. A part that is missing or
        // unreadable takes its own default: "(1, 2, 3)" gets 40 as bottom, and "{1,x,3,4}" gets 20
        // as top. Brackets of different kinds, or none, are accepted.
        QRect expected;
    } rects[] = {
        {"[1,2,3,4]", QRect(QPoint(1, 2), QPoint(3, 4))},
        {"(1, 2, 3)", QRect(QPoint(1, 2), QPoint(3, 40))},
        {"{1,x,3,4}", QRect(QPoint(1, 20), QPoint(3, 4))},
        {"5,6,7,8", QRect(QPoint(5, 6), QPoint(7, 8))},
        {"junk", def},
    };
    for (const auto &c : rects) {
        ini->WriteString("r", c.text);
        EXPECT_EQ(ini->ReadRect("r", def), c.expected) << c.text;
    }
    ini->WriteRect("r", QRect(QPoint(1, 2), QPoint(3, 4)));
    EXPECT_EQ(ini->ReadString("r", ""), "[1,2,3,4]");
    struct PointCase
    {
        const char *text;
        // Parts fall back singly here too: "5" keeps y at 8.
        QPoint expected;
    } points[] = {
        {"[1,2]", QPoint(1, 2)}, {"[1, -2]", QPoint(1, -2)}, {"[x,2]", QPoint(9, 2)}, {"5", QPoint(5, 8)}};
    for (const auto &c : points) {
        ini->WriteString("p", c.text);
        EXPECT_EQ(ini->ReadPoint("p", QPoint(9, 8)), c.expected) << c.text;
    }
    ini->WriteOrdValues("o", "alpha,beta;gamma", 1);
    // The name is stored and not the index, so a later list may be ordered differently.
    EXPECT_EQ(ini->ReadString("o", ""), "beta");
    EXPECT_EQ(ini->ReadOrdValue("o", "ALPHA;BETA", -1), 1);
    // "beta" is not in this list, so the default comes back.
    EXPECT_EQ(ini->ReadOrdValue("o", "alpha,gamma", -1), -1);
}

TEST_F(XMLIniTest, ListsKeepLinesAndCountKeepsCountPlusOne)
{
    IXMLIniPtr ini = TXMLIni::Create(file("lists.xml"));
    ASSERT_TRUE(ini->OpenKey("K", true));
    ini->WriteList("L", "one\r\ntwo\nthree", 0);
    // The pointer is used again after the second WriteList, which must therefore refill this node
    // rather than replace it.
    TxmlNode *list = nodeOf(ini->GetKeyNode())->Find("L");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(ini->ReadList("l"), "one\ntwo\nthree");
    // A limit of 2 lets three lines through, one more than its value; the 0 used above sets no
    // limit.
    ini->WriteList("L", "1\n2\n3\n4\n5", 2);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(ini->ReadList("L"), "1\n2\n3");

    // Lists may live at the top level: the root is allowed for them, not for values.
    ini->OpenKey("", false);
    ini->WriteList("Favourites", "/a\n/b", 0);
    EXPECT_EQ(ini->ReadList("Favourites"), "/a\n/b");
    EXPECT_THROW(ini->WriteString("x", "y"), IniException);
    EXPECT_THROW(ini->WriteOrdValues("x", "a", 0), IniException);
    // Reading an ordinal at the root gives the default, although writing one there raises.
    EXPECT_EQ(ini->ReadOrdValue("x", "a", 5), 5);
}

TEST_F(XMLIniTest, SectionDeleteAndClear)
{
    IXMLIniPtr ini = TXMLIni::Create(file("sections.xml"));
    ASSERT_TRUE(ini->OpenKey("A\\B", true));
    ini->WriteString("v", "1");
    ini->WriteString("w", "2");
    EXPECT_EQ(ini->SectionCount(), 2);
    ini->WriteList("L", "x", 0);
    // Removes the values and the child nodes but keeps the key itself open.
    ini->SectionClear();
    EXPECT_EQ(ini->SectionCount(), 0);
    EXPECT_EQ(nodeOf(ini->GetKeyNode())->Count(), 0);

    // Taken before the key is deleted, to try a stale handle further down.
    TXMLIniBookmark mark = ini->GetBookmark();
    ini->SectionDelete();
    EXPECT_EQ(ini->GetKeyNode(), nullptr);
    // With no key left, counting still answers 0, whereas reading or deleting again raises.
    EXPECT_EQ(ini->SectionCount(), 0);
    EXPECT_THROW(ini->ReadString("v", ""), IniException);
    EXPECT_THROW(ini->SectionDelete(), IniException);
    EXPECT_FALSE(ini->FindKey("A\\B"));
    // The handle of the deleted key leads nowhere.
    ini->SetBookmark(mark);
    EXPECT_EQ(ini->GetKeyNode(), nullptr);
    ASSERT_TRUE(ini->OpenKey("A", false));
    EXPECT_THROW(ini->AddItem("a", "b"), std::runtime_error);
}

TEST_F(XMLIniTest, BookmarkRestoresKey)
{
    IXMLIniPtr ini = TXMLIni::Create(file("mark.xml"));
    ASSERT_TRUE(ini->OpenKey("Props", true));
    TXMLIniBookmark mark = ini->GetBookmark();
    ASSERT_TRUE(ini->OpenKey("\\Nested", true));
    ini->WriteString("a", "1");
    // Returns from the nested key to the one that was current when the bookmark was taken.
    ini->SetBookmark(mark);
    EXPECT_EQ(currentPath(ini), "Root\\Props");
}

TEST_F(XMLIniTest, OpenKeyByValues)
{
    IXMLIniPtr ini = TXMLIni::Create(file("byvalue.xml"));
    EXPECT_FALSE(ini->OpenKey("Favs\\Fav", "Name=Home", false));
    EXPECT_EQ(ini->GetKeyNode(), nullptr);
    // The lines are Name=Value conditions. If no Fav meets them and creation is allowed, a new one
    // is made and gets these values, its "&" included.
    ASSERT_TRUE(ini->OpenKey("Favs\\Fav", "Name=&Home\r\nPath=/h", true));
    EXPECT_EQ(ini->ReadString("Name", ""), "&Home");
    EXPECT_EQ(ini->ReadString("Path", ""), "/h");
    ini->WriteString("Extra", "e");
    // Another name does not match the first Fav, so a second one is added beside it.
    ASSERT_TRUE(ini->OpenKey("Favs\\Fav", "Name=&Work", true));
    // Compared ignoring case and "&"; a second identical call finds the key it made.
    ASSERT_TRUE(ini->OpenKey("favs\\fav", "name=HOME\npath=/H", false));
    // Extra was written to the first Fav alone, so it proves which of the two was found.
    EXPECT_EQ(ini->ReadString("Extra", ""), "e");
    ASSERT_TRUE(ini->OpenKey("Favs\\Fav", "Name=&Home\r\nPath=/h", true));
    ASSERT_TRUE(ini->OpenKey("Favs", false));
    // Two children for three creating calls: the last call found its key instead of adding one.
    EXPECT_EQ(nodeOf(ini->GetKeyNode())->Count(), 2);
}

TEST_F(XMLIniTest, MoveKeyThenDeleteRenames)
{
    IXMLIniPtr ini = TXMLIni::Create(file("move.xml"));
    ASSERT_TRUE(ini->OpenKey("P\\Old", true));
    ini->WriteString("v", "kept");
    ASSERT_TRUE(ini->OpenKey("P\\Old\\Child", true));
    ASSERT_TRUE(ini->OpenKey("P\\New", true));
    ini->WriteString("gone", "x");
    // The contents of Old, child keys included, replace those of New. The emptied Old is returned
    // and becomes the current key, so the SectionDelete below removes it and completes a rename.
    IXMLNodePtr emptied = ini->MoveKey("P\\Old", "P\\New");
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(currentPath(ini), "Root\\P\\Old");
    EXPECT_EQ(ini->SectionCount(), 0);
    ini->SectionDelete();
    ASSERT_TRUE(ini->OpenKey("P\\New", false));
    EXPECT_EQ(ini->ReadString("v", ""), "kept");
    EXPECT_EQ(ini->ReadString("gone", "none"), "none");
    EXPECT_TRUE(ini->FindKey("P\\New\\Child"));
    EXPECT_FALSE(ini->FindKey("P\\Old"));

    EXPECT_THROW(ini->MoveKey("P\\New", ""), IniException);
    // P contains New, so emptying the target first would destroy the source. The call is refused,
    // and the key found below shows that nothing was lost.
    EXPECT_THROW(ini->MoveKey("P\\New", "P"), std::invalid_argument);
    EXPECT_TRUE(ini->FindKey("P\\New\\Child"));
}

TEST_F(XMLIniTest, StoreOverNodeHasNoKeyAndNoFile)
{
    TxmlNode root;
    IXMLIniPtr ini = TXMLIni::Create(&root);
    EXPECT_EQ(ini->GetKeyNode(), nullptr);
    EXPECT_EQ(nodeOf(ini->GetRoot()), &root);
    ASSERT_TRUE(ini->OpenKey("properties", true));
    ini->WriteString("a", "1");
    // A store made over a bare node has nowhere to write.
    EXPECT_FALSE(ini->Flush());
    IXMLIniPtr second = TXMLIni::Create(ini);
    // No OpenKey is needed: a store made from another one starts at that store's current key.
    EXPECT_EQ(second->ReadString("a", ""), "1");
    ini.reset();
    second.reset();
    EXPECT_EQ(root.Count(), 1); // not owned: the tree outlives the stores
}

TEST_F(XMLIniTest, SecondStoreSharesTreeAndKeepsItAlive)
{
    IXMLIniPtr first = TXMLIni::Create(file("shared.xml"));
    ASSERT_TRUE(first->OpenKey("K", true));
    IXMLIniPtr second = TXMLIni::Create(first);
    EXPECT_EQ(second->GetFileName(), file("shared.xml"));
    second->WriteString("a", "1");
    EXPECT_EQ(first->ReadString("a", ""), "1");
    first.reset();
    // The first store is gone, but the tree and the current key of the second remain usable.
    EXPECT_EQ(second->ReadString("a", ""), "1");
    EXPECT_TRUE(second->Flush());
    EXPECT_TRUE(readAll(file("shared.xml")).contains("<K a=\"1\" />"));
}

TEST_F(XMLIniTest, StreamStoreWritesBackToStream)
{
    QBuffer buffer;
    buffer.setData("<K a=\"1\" />");
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    IXMLIniPtr ini = TXMLIni::Create(&buffer);
    ASSERT_TRUE(ini->OpenKey("K", false));
    EXPECT_EQ(ini->ReadInteger("a", 0), 1);
    // Reading moved the buffer's position, so it goes back to the start before the write.
    buffer.seek(0);
    EXPECT_TRUE(ini->Flush());
    // The source text had no XML header, so finding one proves that the buffer was rewritten.
    EXPECT_TRUE(buffer.data().startsWith("<?xml version=\"1.0\"?>\r\n"));
}

TEST_F(XMLIniTest, ReadOnlyStoreKeepsChangesInMemory)
{
    const QString name = file("ro.xml");
    ASSERT_TRUE(writeAll(name, "<K a=\"1\" />"));
    IXMLIniPtr ini = TXMLIni::Create(name);
    ini->SetReadOnly(true);
    ASSERT_TRUE(ini->OpenKey("K", false));
    ini->WriteInteger("a", 2);
    EXPECT_EQ(ini->ReadInteger("a", 0), 2);
    EXPECT_FALSE(ini->Flush());
    EXPECT_EQ(readAll(name), "<K a=\"1\" />");
}

TEST_F(XMLIniTest, ChangingFileNameFlushesFirst)
{
    IXMLIniPtr ini = TXMLIni::Create(file("one.xml"));
    ASSERT_TRUE(ini->OpenKey("K", true));
    ini->WriteString("a", "1");
    // No Flush was called, so the switch itself has to save the pending change to one.xml. The
    // store then takes its contents from two.xml, which does not exist yet, and so ends up empty
    // at the root.
    ini->SetFileName(file("two.xml"));
    EXPECT_TRUE(readAll(file("one.xml")).contains("<K a=\"1\" />"));
    EXPECT_EQ(ini->GetFileName(), file("two.xml"));
    EXPECT_EQ(currentPath(ini), "Root");
    EXPECT_FALSE(ini->FindKey("K"));
}

struct DamagedCase
{
    const char *label;
    QByteArray bytes;
    // Whether the content is unreadable, as opposed to merely empty of settings.
    bool damaged;
};

TEST_F(XMLIniTest, UnreadableSettingsFileIsNeverReplaced)
{
    // Texts with zero bytes are given a length, as they would otherwise end at the first zero.
    // Empty, blank or header-only files hold nothing that could be lost, so they count as usable
    // and may be overwritten.
    const DamagedCase cases[] = {
        {"plain text", "this is not a settings file", true},
        {"binary", QByteArray("\x00\x01\x02\xff\xfe", 5), true},
        {"utf-16", QByteArray("\xff\xfe<\0K\0 \0/\0>\0", 12), true},
        {"empty file", "", false},
        {"blank", " \r\n\t", false},
        {"header and comment only", "<?xml version=\"1.0\"?>\r\n<!-- created by Tarvuno XML package -->\r\n",
         false},
        {"settings", "<K a=\"1\" />", false},
    };
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = file("damaged.xml");
        ASSERT_TRUE(writeAll(name, c.bytes));
        IXMLIniPtr ini = TXMLIni::Create(name);
        auto store = std::dynamic_pointer_cast<TXMLIni>(ini);
        EXPECT_EQ(store->IsDamaged(), c.damaged);
        ASSERT_TRUE(ini->OpenKey("New", true));
        ini->WriteString("v", "1");
        EXPECT_EQ(ini->Flush(), !c.damaged);
        // A second store over the same tree must refuse as well, or it would be a way around the
        // damage mark.
        EXPECT_EQ(TXMLIni::Create(ini)->Flush(), !c.damaged);
        if (c.damaged) {
            EXPECT_EQ(readAll(name), c.bytes);
        } else {
            EXPECT_TRUE(readAll(name).contains("<New v=\"1\" />"));
        }
        // Both pointers own the store, so both are dropped before its file is removed.
        ini.reset();
        store.reset();
        QFile::remove(name);
    }
}

TEST_F(XMLIniTest, FileThatCannotBeOpenedRaises)
{
    const QString name = file("folder.xml");
    // A folder under that name exists but cannot be read as a file. That raises, whereas a missing
    // file just gives an empty store.
    ASSERT_TRUE(QDir().mkpath(name));
    EXPECT_THROW(TXMLIni::Create(name), EXMLFileError);
    IXMLIniPtr ini = TXMLIni::Create(file("good.xml"));
    ASSERT_TRUE(ini->OpenKey("K", true));
    EXPECT_THROW(ini->SetFileName(name), EXMLFileError);
    // The store is unchanged by the failed switch.
    EXPECT_EQ(ini->GetFileName(), file("good.xml"));
    EXPECT_TRUE(ini->FindKey("K"));
}

TEST_F(XMLIniTest, FlushCreatesMissingFolders)
{
    const QString name = file("a/b/c/desktop.xml");
    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("K", true));
    ini->WriteInteger("a", 1);
    EXPECT_TRUE(ini->Flush());
    EXPECT_TRUE(readAll(name).contains("<K a=\"1\" />"));
}

TEST_F(XMLIniTest, FlushFailsWhenFolderCannotBeMade)
{
    // A plain file stands where the folder would have to be, so the path cannot be created.
    ASSERT_TRUE(writeAll(file("blocker"), "a file, not a folder"));
    IXMLIniPtr ini = TXMLIni::Create(file("blocker/desktop.xml"));
    ASSERT_TRUE(ini->OpenKey("K", true));
    EXPECT_FALSE(ini->Flush());
    EXPECT_EQ(readAll(file("blocker")), "a file, not a folder");
}

TEST_F(XMLIniTest, FlushIntoReadOnlyFolderKeepsOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    const QString folder = file("locked");
    const QString name = folder + "/desktop.xml";
    ASSERT_TRUE(writeAll(name, "<K a=\"old\" />"));
    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("K", false));
    ini->WriteString("a", "new");
    // Without write permission on the folder no file can be created or renamed in it, even though
    // the old file itself stays writable.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(ini->Flush());
    // Restored so that the temporary folder can be removed afterwards.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readAll(name), "<K a=\"old\" />");
}

TEST_F(XMLIniTest, FullDiskNeverLeavesHalfWrittenFile)
{
    const QString name = file("full/desktop.xml");
    const QByteArray old = "<K a=\"old\" />";
    ASSERT_TRUE(writeAll(name, old));
    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("K", false));
    // Far more than the 64 bytes allowed below, so the write is certain to hit the limit.
    ini->WriteString("a", QString(4096, u'x'));

    // A file size limit makes every write beyond 64 bytes fail, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write returns an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered, because an ordinary process could not raise the hard one
    // again.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is lifted, since the limit holds for the
    // whole process and would also hit test output sent to a file.
    const bool flushed = ini->Flush();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(flushed);
    EXPECT_EQ(readAll(name), old);
    // The old file must be the only one in the folder, so no partly written helper file is left,
    // not even a hidden one.
    EXPECT_EQ(QDir(file("full")).entryList(QDir::Files | QDir::Hidden), QStringList{"desktop.xml"});
}
