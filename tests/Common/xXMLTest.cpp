/*
 * Checks the XML tree, its lenient parser and its writer. Most tests parse text or build nodes in
 * code, change them, and compare either the compact picture made by dump or the exact bytes saved.
 * Parsed nodes refer to their input buffer, so several tests move, copy or destroy nodes to check
 * lifetimes. Others fix the text forms of typed attributes, the search rules, and behaviour on
 * very deep trees.
 */
#include "Common/xXML.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDate>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Compact picture of a tree: name, [attributes], ="value", ! when not valid, #comment, (children).
void dumpNode(TxmlNode *n, std::string &out)
{
    // A comment shows only its text, without attributes or a validity mark. Children are printed
    // after either branch.
    if (n->NodeType() == xnComment) {
        out += "#" + n->Value().toStdString();
    } else {
        out += n->Name().toStdString();
        if (n->AttrCount()) {
            out += "[";
            for (int i = 0; i < n->AttrCount(); ++i) {
                auto it = n->Attr()->GetItem(i);
                if (i)
                    out += ",";
                out += it->Name.toStdString() + "=" + n->Attr()->GetItem(i)->Value.toStdString();
            }
            out += "]";
        }
        const QByteArray v = n->Value();
        // Empty text is left out, so the picture can't tell an empty value from none.
        if (!v.isEmpty())
            out += "=\"" + v.toStdString() + "\"";
        if (!n->Valid())
            out += "!";
    }
    if (n->Count()) {
        out += "(";
        for (int i = 0; i < n->Count(); ++i) {
            if (i)
                out += " ";
            dumpNode(n->Nodes(i), out);
        }
        out += ")";
    }
}

// Prints only the children of root. The name, text and validity of root itself never show, so
// tests that care about them check them directly.
std::string dump(TxmlNode *root)
{
    std::string out;
    for (int i = 0; i < root->Count(); ++i) {
        if (i)
            out += " ";
        dumpNode(root->Nodes(i), out);
    }
    return out;
}

std::unique_ptr<TxmlNode> parse(const QByteArray &text)
{
    return LoadXMLBytes(text);
}

// Discards what is written and counts the bytes.
class CountingDevice : public QIODevice
{
public:
    qint64 count = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Reporting the full length tells QIODevice that the write succeeded, so the caller doesn't
    // see a short write.
    qint64 writeData(const char *, qint64 len) override
    {
        count += len;
        return len;
    }
};

// What a save with default arguments puts before the elements. Read back, its second line becomes
// a comment node under the root, which is why pictures of reloaded files start with that comment.
const QByteArray kHead = "<?xml version=\"1.0\"?>\r\n<!-- created by Tarvuno XML package -->\r\n";

} // namespace

struct ReadCase
{
    const char *input;
    const char *tree;
};

class XmlReadTable : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(XmlReadTable, BuildsExpectedTree)
{
    auto root = parse(GetParam().input);
    EXPECT_EQ(dump(root.get()), GetParam().tree) << "input: " << GetParam().input;
}

// Some results worth tracing: single quotes don't quote, so x='1 2' ends at the blank and the
// rest, having no "=", is dropped. In <a><b></a> the end tag closes a over the open b, which stays
// not valid. The unmatched </x> returns to the root, so c becomes a sibling of a. Later text
// replaces earlier text, even when it is only white space, as in <a>text<b/>\n</a>. A lone "<" at
// the end leaves a nameless node that isn't valid.
INSTANTIATE_TEST_SUITE_P(
    Lenient, XmlReadTable,
    ::testing::Values(ReadCase{"", ""}, ReadCase{"<a/>", "a"}, ReadCase{"<a></a>", "a"},
                      ReadCase{"<?xml version=\"1.0\" encoding=\"utf-8\"?><a x=\"1\"/>", "a[x=1]"},
                      ReadCase{"<!DOCTYPE a [x]><a/>", "a"}, ReadCase{"<a x='1 2'/>", "a[x='1]"},
                      ReadCase{"<a x=1 y z=2/>", "a[x=1,z=2]"},
                      ReadCase{"<a x=\"1\" X=\"2\"/>", "a[x=1,X=2]"}, ReadCase{"<a x = \"1\"/>", "a[x=1]"},
                      ReadCase{"<a b=\"x\ny\rz\"/>", "a[b=x y z]"},
                      ReadCase{"<a href=http://h/p/>", "a[href=http://h/p]"},
                      // end tags are matched against the open ancestors; unmatched ones go back to the root
                      ReadCase{"<a><b></a><c/>", "a(b!) c"}, ReadCase{"<a><b></B></A>", "a(b)"},
                      ReadCase{"</x><a/>", "a"}, ReadCase{"<a><b/></x><c/>", "a!(b) c"}, ReadCase{"<a", "a!"},
                      ReadCase{"<a>text<b/>\n</a>", "a(b)"}, ReadCase{"<a> x </a>", "a=\"x\""},
                      // text is split at ">" and "/>" closes the open element
                      ReadCase{"<a>x>y</a>", "a=\"y\""}, ReadCase{"<a>x></a>", "a=\">\""},
                      ReadCase{"<a>x/>y", "a=\"x\""}, ReadCase{"<a>1/2</a>", "a=\"1/2\""},
                      // comments; an empty one does not end reading
                      ReadCase{"<!-- c --><a/>", "#c a"}, ReadCase{"<!----><a/>", "# a"},
                      ReadCase{"<!-- a-b --><a/>", "#a-b a"}, ReadCase{"<!-- open", "#open"},
                      // a closing run of dashes ends the comment, whatever its length
                      ReadCase{"<!-- x ---><a/>", "#x - a"}, ReadCase{"<!------><a/>", "#-- a"},
                      ReadCase{"<!-- -- x ---- --><a/>", "#-- x ---- a"},
                      // an empty end tag or a "<" at the very end stops reading
                      ReadCase{"<a/></><b/>", "a"}, ReadCase{"<a/><", "a !"},
                      ReadCase{"<a>&amp;&AMP;&#65;&#x42;&#200;&foo;&</a>", "a=\"&&AMP;AB&#200;&foo;&\""},
                      ReadCase{"<![CDATA[x > y]]><a/>", "a"}, ReadCase{"<a/><b/>", "a b"}));

TEST(xXML, RootTextAndEncodingAreKept)
{
    TxmlParser p;
    p.LoadFromBytes(QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>"));
    EXPECT_EQ(p.Encoding(), QByteArray("windows-1252"));
    // Bytes before the first tag, here a UTF-8 byte order mark, are kept as the text of the root.
    EXPECT_EQ(p.Root()->Value(), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(p.Root()->Name(), QByteArray("Root"));
}

TEST(xXML, DuplicateAttributesKeepFirstForLookups)
{
    auto root = parse("<a x=\"1\" x=\"2\"/>");
    TxmlNode *a = root->Nodes(0);
    EXPECT_EQ(a->AttrCount(), 2);
    EXPECT_EQ(a->Values("X"), QString("1"));
    // Lookups and changes by name stop at the first match, so the second x keeps its 2 and can be
    // reached only by index.
    a->SetValues("x", "3");
    EXPECT_EQ(a->Attr()->GetItem(0)->Value, QString("3"));
    EXPECT_EQ(a->Attr()->GetItem(1)->Value, QString("2"));
    EXPECT_FALSE(a->Attr()->GetItem(2).has_value());
}

TEST(xXML, WriterMatchesGoldenFile)
{
    TxmlNode root;
    TxmlNode *s = root.Add("settings");
    s->SetValues("version", "2");
    s->SetValues("name", "a&b");
    s->SetValues("multi", "l1\nl2");
    s->SetValues("pad", " x ");
    s->Add("item")->SetValue("x<y");
    s->Add("empty");
    TxmlNode *c = s->Add();
    c->SetNodeType(xnComment);
    c->SetValue("note");
    TxmlNode *list = s->Add("list");
    s->SetValues("k", "");
    list->Add("Item")->SetValue("1");
    TxmlNode *skipped = s->Add("x");
    skipped->SetValue(xmlDefComment);
    s->Add();
    root.Add("second");

    const QByteArray golden = testsupport::readAll(testsupport::dataPath("xml/writer_golden.xml"));
    // Stops here if the golden file has no content, since the parsing below would then fail with
    // misleading messages.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(root.SaveToBytes(), golden);
    EXPECT_EQ(list->LineNumber(), 6);

    // write -> read -> write gives the same bytes
    auto again = parse(golden);
    EXPECT_EQ(again->SaveToBytes(), golden);
    TxmlNode *settings = again->Find("settings");
    ASSERT_NE(settings, nullptr);
    // Calling Prepare on a parsed node must not change what is written.
    settings->Prepare();
    EXPECT_EQ(again->SaveToBytes(), golden);
    // The reader turns a raw line break inside an attribute into a blank, so this passes only if
    // the writer escaped the break.
    EXPECT_EQ(settings->Values("multi"), QString("l1\nl2"));
    EXPECT_EQ(settings->Values("pad"), QString(" x "));
}

TEST(xXML, WriterLayoutRules)
{
    struct Case
    {
        const char *input;
        const char *body;
    };
    // Each body is what follows kHead. Children of the root are at level 1 and each level adds two
    // blanks. An element with children ends its start tag with a blank if it has attributes, and
    // one with neither text nor children closes itself. The standard header comment is dropped
    // from the body, because the header already writes it.
    const Case cases[] = {
        {"", ""},
        {"<a/>", "  <a />\r\n"},
        {"<a x=\"1\"><b>t</b></a>", "  <a x=\"1\" >\r\n    <b>t</b>\r\n  </a>\r\n"},
        {"<!--  spaced  --><a/>", "  <!--spaced-->\r\n  <a />\r\n"},
        {"<!-- created by Tarvuno XML package --><a/>", "  <a />\r\n"},
        // untouched nodes are written as they stood
        {"<a x=\"&#65;&amp;\" y=v\"w>&#66; &AMP;</a>",
         "  <a x=\"&#65;&amp;\" y=\"v&quot;w\">&#66; &AMP;</a>\r\n"},
        {"<a><b>\n</a>", "  <a>\r\n    <b />\r\n  </a>\r\n"},
        {"<a>t<b/></a>", "  <a>t\r\n    <b />\r\n  </a>\r\n"},
    };
    for (const Case &c : cases) {
        auto root = parse(c.input);
        EXPECT_EQ(root->SaveToBytes(), kHead + c.body) << c.input;
    }
    TxmlNode n;
    n.SetName("top");
    n.Add("c");
    // Passing options replaces the defaults: wxoWriteSelf adds the node itself at level 1, the
    // standard comment is gone, and the childless c is written as <c > without a slash.
    EXPECT_EQ(
        n.SaveToBytes("utf-8", wxoWriteXMLHeader | wxoWriteSelf),
        QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n  <top>\r\n    <c >\r\n  </top>\r\n"));
    // beyond level 64 the indentation stays the same; such a file still reads back unchanged
    QByteArray chain;
    for (int i = 0; i < 70; ++i)
        chain += "<n" + QByteArray::number(i) + ">";
    const QByteArray deepOut = parse(chain)->SaveToBytes();
    // n0 is at level 1, so n65 is at level 66 and would need 132 blanks. The limit of 64 levels
    // gives 128, and the line break in front proves there are no more.
    EXPECT_TRUE(deepOut.contains("\r\n" + QByteArray(128, ' ') + "<n65>\r\n"));
    EXPECT_EQ(parse(deepOut)->SaveToBytes(), deepOut);
    // As a string list the output has no line ends, and each level takes four blanks instead of
    // two.
    EXPECT_EQ(n.SaveToStrings(0, wxoWriteSelf), QStringList({"    <top>", "        <c >", "    </top>"}));
}

TEST(xXML, AttributeValuesRoundTrip)
{
    // Each value breaks a naive writer in its own way: line breaks, tabs and outer blanks could be
    // normalized, quotes and markup could end the value, and the literal &#65; must not come back
    // as A. The last two cover non-ASCII and control characters.
    const QString values[] = {"a\r\nb",  "\tx\t", "  lead",    "trail  ",
                              "q\"<&>'", "&#65;", "caf\u00e9", "x\x01y"};
    TxmlNode root;
    TxmlNode *a = root.Add("a");
    int i = 0;
    for (const QString &v : values)
        a->SetValues("v" + QByteArray::number(i++), v);
    a->SetValues("gone", "");
    a->SetValue(" <text & more> ");
    auto back = parse(root.SaveToBytes());
    TxmlNode *b = back->Find("a");
    ASSERT_NE(b, nullptr);
    // Restarts the numbering so that v0, v1 and so on meet the same values as when they were
    // written.
    i = 0;
    for (const QString &v : values)
        EXPECT_EQ(b->Values("v" + QByteArray::number(i++)), v);
    EXPECT_FALSE(b->ValueExists("gone"));
    // Element text loses its outer blanks on reading, unlike the attribute values above.
    EXPECT_EQ(b->Value(), QByteArray("<text & more>"));
}

// Folder paths end in "/": as text values they must not take the end tag with them.
TEST(xXML, TextValuesEndingInSlashRoundTrip)
{
    const QStringList lines = {"/home/u/docs/", "/", "a/b", "x/>", "//"};
    TxmlNode root;
    root.Add("list")->WriteList(lines);
    root.Add("next");
    const QByteArray out = root.SaveToBytes();
    // The reader takes "/>" in text as closing the element. Only the last slash is written as an
    // entity; those inside the path stay readable.
    EXPECT_TRUE(out.contains("    <Item>/home/u/docs&#47;</Item>\r\n")) << out.toStdString();
    auto back = parse(out);
    EXPECT_EQ(dump(back.get()), "#created by Tarvuno XML package list(Item=\"/home/u/docs/\" Item=\"/\" "
                                "Item=\"a/b\" Item=\"x/>\" Item=\"//\") next");
    QStringList read;
    back->Find("list")->ReadList(read);
    EXPECT_EQ(read, lines);
    EXPECT_EQ(back->SaveToBytes(), out);
}

TEST(xXML, TypedAttributes)
{
    TxmlNode n;
    n.SetValues("i", " 42 ");
    EXPECT_EQ(n.ValueInt("i"), 42);
    n.SetValues("i", "4x");
    // The whole text has to be a number: 4x gives 0, not 4, although blanks around a number are
    // accepted.
    EXPECT_EQ(n.ValueInt("i"), 0);
    n.SetValueInt("i", -7);
    EXPECT_EQ(n.Values("i"), QString("-7"));

    // A nonzero integer or the word true in any case counts as true; the other texts tried below,
    // including the empty one, are false.
    for (const char *t : {"1", "-3", "True", "tRUE"}) {
        n.SetValues("b", t);
        EXPECT_TRUE(n.ValueBool("b")) << t;
    }
    for (const char *f : {"0", "yes", "", "False"}) {
        n.SetValues("b", f);
        EXPECT_FALSE(n.ValueBool("b")) << f;
    }
    n.SetValueBool("b", true);
    EXPECT_EQ(n.Values("b"), QString("1"));

    n.SetValueDouble("d", 1234.5);
    EXPECT_EQ(n.Values("d"), QString("1234.5"));
    EXPECT_DOUBLE_EQ(n.ValueDouble("d"), 1234.5);
    const QLocale saved;
    // German uses a decimal comma. Reading must accept that form, yet writing keeps the point, and
    // a value written that way must still be read under this locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    n.SetValues("d", "2,25");
    EXPECT_DOUBLE_EQ(n.ValueDouble("d"), 2.25);
    n.SetValueDouble("d", 0.1);
    EXPECT_EQ(n.Values("d"), QString("0.1"));
    EXPECT_DOUBLE_EQ(n.ValueDouble("d"), 0.1);
    // The default locale is shared by the whole process, so it is put back before other tests run.
    // Failed EXPECT checks don't leave the function, so this line is still reached.
    QLocale::setDefault(saved);
    n.SetValues("d", "abc");
    EXPECT_EQ(n.ValueDouble("d"), 0.0);

    // Dates are counted in days from 30 December 1899, and the fraction is the time of day. Adding
    // 0.5 and 61 seconds gives 12:01:01.
    const double day = double(QDate(1899, 12, 30).daysTo(QDate(2023, 3, 15)));
    n.SetValueDate("t", day + 0.5 + 61.0 / 86400);
    EXPECT_EQ(n.Values("t"), QString("031523 12:01:01"));
    // 61/86400 has no exact binary form, so the comparison allows 1e-9 of a day, about a tenth of
    // a millisecond.
    EXPECT_NEAR(n.ValueDate("t"), day + 0.5 + 61.0 / 86400, 1e-9);
    n.SetValueDate("t", day);
    EXPECT_EQ(n.Values("t"), QString("031523"));
    EXPECT_DOUBLE_EQ(n.ValueDate("t"), day);
    // A value below one day is written as a time alone, just as a whole day above is written as a
    // date alone.
    n.SetValueDate("t", 0.25);
    EXPECT_EQ(n.Values("t"), QString("06:00:00"));
    EXPECT_DOUBLE_EQ(n.ValueDate("t"), 0.25);
    // The hour is out of range, so the time is ignored and the date still counts. The year 99 is
    // read as 1999.
    n.SetValues("t", "123199 25:00:00");
    EXPECT_DOUBLE_EQ(n.ValueDate("t"), double(QDate(1899, 12, 30).daysTo(QDate(1999, 12, 31))));
}

TEST(xXML, OrdinalAndSetValues)
{
    TxmlNode n;
    const QString names = "alpha,beta;gamma";
    n.SetValues("s", "(Alpha, GAMMA)");
    // Names are numbered across both separators, so alpha is bit 0 and gamma bit 2: 1 + 4 = 5.
    // Case and the kind of bracket don't matter on reading.
    EXPECT_EQ(n.GetEnumValue("s", names, 99), 5u);
    n.SetEnumValue("s", names, 5);
    EXPECT_EQ(n.Values("s"), QString("[alpha,gamma]"));
    n.SetEnumValue("s", names, 0);
    // An empty set is stored as a pair of brackets, which keeps it apart from a missing attribute,
    // where the default applies.
    EXPECT_EQ(n.Values("s"), QString("[]"));
    EXPECT_EQ(n.GetEnumValue("missing", names, 99), 99u);
    n.SetOrdValue("o", names, 1);
    EXPECT_EQ(n.Values("o"), QString("beta"));
    EXPECT_EQ(n.GetOrdValue("o", names, -1), 1);
    // There is no name number 7, so empty text is stored and the next read falls back to its
    // default.
    n.SetOrdValue("o", names, 7);
    EXPECT_EQ(n.Values("o"), QString(""));
    EXPECT_EQ(n.GetOrdValue("o", names, -1), -1);
}

TEST(xXML, ListsAndText)
{
    TxmlNode n;
    n.WriteList({"a", "b", "c", "d", "e"}, 2);
    // The second argument is the highest index written, not a count: 2 gives a, b and c.
    EXPECT_EQ(n.Count(), 3);
    QStringList back;
    n.ReadList(back);
    EXPECT_EQ(back, QStringList({"a", "b", "c"}));
    n.WriteList({"x", "y"});
    // Writing a list replaces the earlier items; appending would give five.
    EXPECT_EQ(n.Count(), 2);
    n.SetValue("\r\n    one\r\n      two\r\n");
    // The blank outer lines go, and the four blanks before "one" are taken off both lines, so
    // "two" keeps its extra two.
    EXPECT_EQ(n.OutDentValue(), QStringList({"one", "  two"}));
    n.SetValues("a", "1\"");
    n.SetValues("b", "2");
    EXPECT_EQ(n.AttrText(), QString("a=\"1&quot;\" b=\"2\""));
}

TEST(xXML, SearchAndPaths)
{
    auto root =
        parse("<cfg><Group Name=\"A&amp;B\" k=\"1\"><x/></Group><group Name=\"c\"><deep><x id=\"7\"/></deep>"
              "</group><group/></cfg>");
    TxmlNode *cfg = root->Find("CFG");
    ASSERT_NE(cfg, nullptr);
    // An empty name with no options means the node itself.
    EXPECT_EQ(cfg->FindNode("", TFindNodeOptions(0)), cfg);
    EXPECT_EQ(root->FindNode("deep"), nullptr);
    TxmlNode *deep = root->FindNode("deep", fnRecursive);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->Path(), QByteArray("Root\\cfg\\group\\deep"));
    // the first child's own children are searched before its subtree
    EXPECT_EQ(cfg->FindNode("x", fnRecursive)->Parent()->Values("k"), QString("1"));
    // The index is both input and output: the search starts after it and stores the match there.
    // Starting at -1 visits 0, 1 and 2, then returns null.
    int idx = -1;
    EXPECT_EQ(cfg->FindNode("group", idx), cfg->Nodes(0));
    EXPECT_EQ(cfg->FindNode("group", idx), cfg->Nodes(1));
    EXPECT_EQ(cfg->FindNode("group", idx), cfg->Nodes(2));
    EXPECT_EQ(cfg->FindNode("group", idx), nullptr);
    EXPECT_EQ(cfg->Nodes(2)->Index(true), 2);
    // FindNodeByAttr finds the name A&B by AB, so the ampersand doesn't count there, while
    // FindNodeByAttr2 is given it. An empty element name matches any element.
    EXPECT_EQ(cfg->FindNodeByAttr("group", "name", "AB"), cfg->Nodes(0));
    EXPECT_EQ(cfg->FindNodeByAttr2("", "name", "a&b"), cfg->Nodes(0));
    // Each line is a condition that must hold; "missing=" is met by an attribute that isn't there.
    EXPECT_EQ(cfg->FindNode("group", QString("Name=C\nmissing=")), cfg->Nodes(1));
    EXPECT_EQ(root->GetNodeAttr("cfg\\group", "name", "c"), cfg->Nodes(1));
    EXPECT_EQ(root->GetNodeAttr("cfg\\nothing\\group", "name", "c"), nullptr);
    EXPECT_EQ(root->FindNodeByAttrRecursive("x", "id", "7")->Parent(), deep);
    EXPECT_EQ(root->List("x", true)->Count(), 2);
    EXPECT_EQ(cfg->List("group")->Count(), 3);
    // Empty path parts, from the leading and the doubled backslash, are skipped.
    EXPECT_EQ(root->GetNode("\\cfg\\\\group\\x"), cfg->Nodes(0)->Nodes(0));
    // With the create flag the missing steps new and leaf are added, and the created node is
    // valid, unlike the nodes made by Add elsewhere.
    TxmlNode *made = root->GetNode("cfg\\new\\leaf", true);
    EXPECT_TRUE(made->Valid());
    EXPECT_EQ(made->Path(), QByteArray("Root\\cfg\\new\\leaf"));
    EXPECT_EQ(cfg->OpenNode("new"), made->Parent());
    // An index past the end gives null, but a negative one throws.
    EXPECT_EQ(cfg->Nodes(99), nullptr);
    EXPECT_THROW(cfg->Nodes(-1), std::out_of_range);
    EXPECT_EQ(cfg->Nodes(1)->GetNextSibling(), cfg->Nodes(2));
    EXPECT_EQ(cfg->Nodes(0)->GetPrevSibling(), nullptr);
}

TEST(xXML, StructureEditing)
{
    TxmlNode root;
    TxmlNode *a = root.Add("a");
    TxmlNode *b = root.Add("b");
    TxmlNode *c = root.Insert(0);
    c->SetName("c");
    EXPECT_EQ(dump(&root), "c a! b!");
    root.Move(0, 2);
    EXPECT_EQ(dump(&root), "a! b! c");
    b->SetParent(a);
    EXPECT_EQ(dump(&root), "a!(b!) c");
    // b is a child of a, so this move would make a loop. It throws and leaves the tree as it was.
    EXPECT_THROW(a->SetParent(b), std::invalid_argument);
    // Adding a node that already has a parent moves it: b leaves a and goes to the end.
    root.Add(b);
    EXPECT_EQ(dump(&root), "a! c b!");
    delete c; // a destroyed node leaves its parent's list
    EXPECT_EQ(dump(&root), "a! b!");
    root.Delete("B");
    a->Remove();
    EXPECT_EQ(root.Count(), 0);
}

TEST(xXML, CopyAssignAndMerge)
{
    auto src = parse("<s Name=\"x\" v=\"1\"><c Name=\"k\">t</c><d/></s>");
    TxmlNode dst;
    dst.CopyNode(src->Nodes(0), true);
    dst.CopyNode(src->Nodes(0), true); // the second copy reuses the node with the same Name
    // Nodes made by CopyNode aren't valid, hence the marks; Assign below carries validity over.
    EXPECT_EQ(dump(&dst), "s[Name=x,v=1]!(c[Name=k]=\"t\"! d!)");

    TxmlNode copy;
    copy.Assign(src.get());
    src.reset(); // the copy does not depend on the source's buffer
    EXPECT_EQ(copy.Name(), QByteArray("Root"));
    EXPECT_EQ(dump(&copy), "s[Name=x,v=1](c[Name=k]=\"t\" d)");
    // The source lies inside the node being replaced, so its content has to be taken before the
    // old children are destroyed.
    copy.Assign(copy.Nodes(0)); // from inside its own subtree
    EXPECT_EQ(dump(&copy), "c[Name=k]=\"t\" d");

    auto base = parse("<o><p id=\"1\" a=\"x\"/><p id=\"2\"/></o>");
    auto more = parse("<o><p id=\"2\"><q/></p><p id=\"3\"/></o><r/>");
    base->Merge(more.get(), "id");
    // Elements match by name and id. p 2 gains q, p 3 and r are new and go to the end of their
    // lists, and p 1 keeps its attribute because the other tree doesn't mention it. The two o
    // elements match although neither has an id.
    EXPECT_EQ(dump(base.get()), "o(p[id=1,a=x] p[id=2](q) p[id=3]) r");

    QTemporaryDir dir;
    const QString f = dir.filePath("add.xml");
    ASSERT_TRUE(testsupport::writeAll(f, "<o><p id=\"1\"><z/></p></o>"));
    base->AddFile(f, "id");
    EXPECT_EQ(dump(base.get()), "o(p[id=1,a=x](z) p[id=2](q) p[id=3]) r");
}

TEST(xXML, FilesMissingUnreadableAndAtomicWrite)
{
    QTemporaryDir dir;
    auto none = LoadXMLFile(dir.filePath("missing.xml"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Count(), 0);
    EXPECT_EQ(none->SaveToBytes(), kHead);

    const QString f = dir.filePath("out.xml");
    TxmlNode root;
    root.Add("a")->SetValues("x", "1");
    root.SaveToFile(f, QByteArray(), 0);
    EXPECT_EQ(testsupport::readAll(f), kHead + "  <a x=\"1\" />\r\n");

    TxmlNode into;
    into.Add("old");
    into.LoadFromFile(f);
    EXPECT_EQ(dump(&into), "#created by Tarvuno XML package a[x=1]");
    // Loading a missing file isn't an error and leaves the node alone: the comment and a are still
    // there.
    into.LoadFromFile(dir.filePath("missing.xml"));
    EXPECT_EQ(into.Count(), 2);

    QFile::setPermissions(f, QFileDevice::WriteOwner);
    if (!QFile(f).open(QIODevice::ReadOnly)) { // root can read anything
        EXPECT_THROW(LoadXMLFile(f), EXMLFileError);
    }
    EXPECT_THROW(root.SaveToFile(dir.filePath("no/such/dir/x.xml")), EXMLFileError);

    QBuffer stream;
    stream.setData("junk<a/>");
    stream.open(QIODevice::ReadOnly);
    // Loading starts at the current position of the stream, so the four bytes of "junk" are never
    // read.
    stream.seek(4);
    EXPECT_EQ(dump(LoadXMLStream(&stream).get()), "a");
}

TEST(xXML, EntityHelpers)
{
    // Hexadecimal codes may start with x, 0x or $, so &#$42; is B. A malformed or unfinished
    // entity is kept as written, and &nbsp; becomes a plain blank.
    EXPECT_EQ(DecodeXMLEntities("&lt;&gt;&quot;&nbsp;&#0x41;&#$42;&#zz;&#"), QByteArray("<>\" AB&#zz;&#"));
    EXPECT_EQ(EncodeXMLText("<a href=\"x\">&'"), QByteArray("&lt;a href=&quot;x&quot;&gt;&amp;'"));
    EXPECT_EQ(xmlAnsiToString(QByteArray("caf\xC3\xA9")), QString("caf\u00e9"));
    // An E9 byte followed by a blank isn't valid UTF-8, so the text is read as Windows-1252, where
    // 80 is the euro sign.
    EXPECT_EQ(xmlAnsiToString(QByteArray("caf\xE9 \x80")), QString("caf\u00e9 \u20ac"));
}

// A chain of unclosed elements one megabyte long: nothing may recurse on its depth.
TEST(xXML, DeepChainIsHandledIteratively)
{
    // "<a>" takes three bytes, which gives 349525 levels.
    const int depth = (1 << 20) / 3;
    QByteArray text;
    text.reserve(depth * 3);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    auto root = parse(text);
    TxmlNode *n = root.get();
    int levels = 0;
    while (n->Count()) {
        n = n->Nodes(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(root->FindNode("zz", fnRecursive), nullptr);
    EXPECT_EQ(root->FindNodeByAttrRecursive("a", "x", "1"), nullptr);
    EXPECT_EQ(root->List("a", true)->Count(), depth);
    // "Root" is four bytes, and each level adds a backslash and an "a".
    EXPECT_EQ(n->Path().size(), qsizetype(4 + 2 * depth));

    TxmlNode copy;
    copy.Assign(root.get());
    TxmlNode other;
    other.CopyNode(root.get(), false);
    // The size expected below is that of a single chain, so this merge has to match the levels
    // already there and add nothing.
    copy.Merge(&other);
    // Written to a counting sink: indentation stops growing at level 64, so the size is linear.
    CountingDevice sink;
    sink.open(QIODevice::WriteOnly);
    copy.SaveToStream(&sink);
    qint64 expected = kHead.size();
    for (qint64 level = 1; level <= depth; ++level) {
        const qint64 indent = 2 * std::min<qint64>(level, 64);
        // An outer level has two lines: the indent with <a> and a line end is 5 more bytes, the
        // one with </a> 6. The innermost is a single <a /> line, 7 bytes after its indent.
        expected += level < depth ? 2 * indent + 5 + 6 : indent + 7;
    }
    EXPECT_EQ(sink.count, expected);
    n->Add("leaf");
    // Destroying the chain must not recurse either. n points into this tree and can't be used
    // afterwards.
    root.reset();
}

// Parsed nodes point into the input they were read from; moved elsewhere they keep it alive.
TEST(xXML, ParsedNodesOutliveTheirTree)
{
    TxmlNode keeper;
    {
        auto root = parse("<a x=\"1\"><b>text</b><c/></a><d/>");
        TxmlNode *a = root->Nodes(0);
        a->SetValues("y", "2"); // grows the attribute list read from the file
        a->Add("e");            // and the child list
        a->Delete(1);           // a parsed child destroyed on its own
        keeper.Add(a);
        // a has moved to keeper, so Nodes(0) is now d.
        root->Nodes(0)->Remove();
    }
    EXPECT_EQ(dump(&keeper), "a[x=1,y=2](b=\"text\" e!)");
    EXPECT_EQ(keeper.SaveToBytes(),
              kHead + "  <a x=\"1\" y=\"2\" >\r\n    <b>text</b>\r\n    <e />\r\n  </a>\r\n");
    TxmlNode *b = keeper.Nodes(0)->Nodes(0);
    // New names and values replace text that came from the input buffer, after the original tree
    // is gone.
    b->SetName("renamed");
    b->SetValue("new");
    EXPECT_EQ(dump(&keeper), "a[x=1,y=2](renamed=\"new\" e!)");
}
