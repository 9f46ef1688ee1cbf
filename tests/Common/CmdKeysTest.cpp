/*
 * Feeds command lines and single keys to a key table bound to sample option objects, and compares
 * the properties, exceptions and help texts that come out. Each table entry ties a property path
 * to a key text, with an optional list of named values. ProcessCommandLine splits the line, calls
 * Start, hands each key to the virtual ApplyKey and calls Commit when enough was given; ApplyKey
 * finds the property and converts the text. The option classes use Q_OBJECT inside this source, so
 * its moc output has to be included at the very end.
 */
#include "Common/CmdKeys.h"

#include "Common/CmdParser.h"
#include "Common/xRtti.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>

// --- Sample option objects

class TKeysInner : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(bool DeleteOriginals MEMBER DeleteOriginals)
    Q_PROPERTY(QString Folder MEMBER Folder)
public:
    using TPersistent::TPersistent;
    // Reached from the owner by the dotted path Inner.DeleteOriginals.
    bool DeleteOriginals = false;
    QString Folder;
};

// Offers one property for each kind of value a key may have to convert: Boolean, enumeration, set,
// floating point, integer and text. A read-only property, a nested object and a null object stand
// for the cases where setting is special.
class TKeysOwner : public TPersistent
{
    Q_OBJECT
public:
    // The order counts: the value list for colours refers to these elements by number, 0 to 2.
    enum TColorMode { cmGray, cmColor, cmMono };
    Q_ENUM(TColorMode)
    enum TPart { ptHeader = 0x1, ptBody = 0x2, ptFooter = 0x4 };
    // The elements are separate bits, so a list of them combines: body and footer give 0x2 | 0x4.
    Q_DECLARE_FLAGS(TParts, TPart)
    Q_FLAG(TParts)

private:
    // MEMBER binds a property straight to its field, while Parts goes through its accessors.
    // FileCount, Inner and Empty have no WRITE, so the property system cannot set them.
    Q_PROPERTY(bool Recurse MEMBER Recurse)
    Q_PROPERTY(bool Combine MEMBER Combine)
    Q_PROPERTY(bool NoGUI MEMBER NoGUI)
    Q_PROPERTY(TColorMode ColorMode MEMBER ColorMode)
    Q_PROPERTY(TParts Parts READ GetParts WRITE SetParts)
    Q_PROPERTY(double Scale MEMBER Scale)
    Q_PROPERTY(int Quality MEMBER Quality)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(int FileCount READ FileCount)
    Q_PROPERTY(TKeysInner *Inner READ Inner)
    Q_PROPERTY(TKeysInner *Empty READ Empty)

public:
    TKeysOwner() : FInner(new TKeysInner(this)) {}
    TKeysInner *Inner() const { return FInner; }
    // A null step in the middle of a path, for keys such as Empty.Folder.
    TKeysInner *Empty() const { return nullptr; }
    int FileCount() const { return 3; }
    TParts GetParts() const { return Parts; }
    void SetParts(TParts V) { Parts = V; }

    bool Recurse = false;
    bool Combine = false;
    bool NoGUI = false;
    // The start values here and below differ from those the main test sets, so a key that was
    // dropped without a word is noticed.
    TColorMode ColorMode = cmColor;
    TParts Parts = ptBody;
    double Scale = 1;
    int Quality = 80;
    QString Title;

private:
    TKeysInner *FInner;
};

// Google Test finds this through the namespace of QString, so it has to stand in the global one
// and not in the unnamed namespace below. Without it a failed comparison would print a list of
// characters.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}

namespace {

std::unique_ptr<TPropertyFormat> colorValues()
{
    auto f = std::make_unique<TPropertyFormat>();
    // The first text is the long name, the second the short one that help shows for the command
    // line; both are accepted as input. Braces in the description become angle brackets in the
    // HTML help.
    f->Add(Variant(0), QStringLiteral("grayscale"), QStringLiteral("gray"),
           QStringLiteral("Shades of {gray}"));
    // With an empty description the help shows "color" in its place instead of leaving a gap.
    f->Add(Variant(1), QStringLiteral("color"), QStringLiteral("color"), QString());
    f->Add(Variant(2), QStringLiteral("monochrome"), QStringLiteral("mono"), QStringLiteral("Black & white"));
    return f;
}

// A switch and a key with a commented value list; returns the latter.
PCommandRecord addHelpKeys(TCommandKeys &K)
{
    // The dash in the key text makes this a switch that takes no value. "cm" below has none and
    // takes the next argument.
    K.Add(QStringLiteral("Recurse"), QStringLiteral("-r"), QStringLiteral("Sub folders"));
    PCommandRecord cm =
        K.Add(QStringLiteral("ColorMode"), QStringLiteral("cm"), QStringLiteral("Mode"), colorValues());
    // Goes into the help as it is, so it may hold markup, unlike the descriptions, which are
    // escaped.
    cm->Comment = QStringLiteral("<i>note</i>");
    return cm;
}

std::unique_ptr<TPropertyFormat> partValues()
{
    auto f = std::make_unique<TPropertyFormat>();
    // The values are element names, not numbers, and are read in a second step as parts of the
    // set. ptBody has no entry: "body" is therefore unknown, while "ptBody" still works because it
    // is the element's own name.
    f->Add(Variant("ptHeader"), QStringLiteral("header"), QStringLiteral("h"), QString());
    f->Add(Variant("ptFooter"), QStringLiteral("footer"), QStringLiteral("f"), QString());
    return f;
}

// A table with the keys of a conversion's usual kinds; positionals are collected.
class TSampleKeys : public TCommandKeys
{
public:
    // The position of the keys matters: the test of table operations expects ColorMode at index 2,
    // so new keys belong further down.
    explicit TSampleKeys(TPersistent *AOwner) : TCommandKeys(AOwner)
    {
        Add(QStringLiteral("Recurse"), QStringLiteral("-r"), QStringLiteral("Include sub-folders"));
        Add(QStringLiteral("Combine"), QStringLiteral("combine"), QStringLiteral("Combine files"));
        Add(QStringLiteral("ColorMode"), QStringLiteral("cm"), QStringLiteral("Colour {mode}"),
            colorValues());
        Add(QStringLiteral("Parts"), QStringLiteral("parts"), QStringLiteral("Parts to print"), partValues());
        Add(QStringLiteral("Scale"), QStringLiteral("scale"), QStringLiteral("Scale factor"));
        Add(QStringLiteral("Quality"), QStringLiteral("q"), QStringLiteral("JPEG quality"));
        Add(QStringLiteral("Title"), QStringLiteral("title"), QStringLiteral("Document title"));
        // The part before the dot names the object that holds the property.
        Add(QStringLiteral("Inner.DeleteOriginals"), QStringLiteral("-do"),
            QStringLiteral("Delete originals"));
        // Three entries that cannot be set. A null object and a missing property are passed over
        // in silence, but the read-only FileCount raises an exception for the value.
        Add(QStringLiteral("Empty.Folder"), QStringLiteral("ef"), QStringLiteral("Nowhere"));
        Add(QStringLiteral("Missing"), QStringLiteral("miss"), QStringLiteral("No property"));
        Add(QStringLiteral("FileCount"), QStringLiteral("fc"), QStringLiteral("Read-only"));
    }
    void ApplyKey(const QString &Key, const QString &Value) override
    {
        // Arguments without a key arrive as %1, %2 and so on, in the order of the line. They stop
        // here; the base class sees only real keys.
        if (Key.startsWith(u'%')) {
            Positional.append(Key + u'=' + Value);
            return;
        }
        TCommandKeys::ApplyKey(Key, Value);
    }
    // Start and Commit count their calls, which lets a test tell a line that was applied from one
    // that was also committed.
    void Start() override { ++Starts; }
    void Commit() override { ++Commits; }

    QStringList Positional;
    int Starts = 0;
    int Commits = 0;
};

// The help names the running program, so the expected text is built from its path; a fixed name
// would fail as soon as the test binary were renamed.
QString exeName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

} // namespace

TEST(CmdKeys, AppliesKeysToProperties)
{
    TKeysOwner o;
    TSampleKeys k(&o);
    // Quotes keep "A b" together, and the brackets do the same for a list with spaces in it. "-do"
    // is a switch, so C:\out is not its value but the second positional argument.
    ASSERT_TRUE(k.ProcessCommandLine(QStringLiteral(
        R"(prog "C:\in" -r -combine:on -cm mono -parts [header, body, nothing] -scale 2.5 -q 95 -title "A b" -do C:\out)")));
    EXPECT_TRUE(o.Recurse);
    EXPECT_TRUE(o.Combine);
    EXPECT_EQ(o.ColorMode, TKeysOwner::cmMono);
    // Items pass the value list, then name the set's elements; an unknown item is dropped.
    EXPECT_EQ(o.Parts, TKeysOwner::TParts(TKeysOwner::ptHeader));
    EXPECT_DOUBLE_EQ(o.Scale, 2.5);
    EXPECT_EQ(o.Quality, 95);
    EXPECT_EQ(o.Title, QStringLiteral("A b"));
    EXPECT_TRUE(o.Inner()->DeleteOriginals);
    EXPECT_EQ(k.Positional, QStringList({QStringLiteral(R"(%1=C:\in)"), QStringLiteral(R"(%2=C:\out)")}));
    EXPECT_EQ(k.UnknowParams, 1);
    EXPECT_EQ(k.Starts, 1);
    EXPECT_EQ(k.Commits, 1);
    // The keys given on the line are compared ignoring case, and either of the two names passed
    // may match. A property name does not count when the line used the short key, as the last
    // check shows.
    EXPECT_TRUE(k.KeyExists(QStringLiteral("CM")));
    EXPECT_TRUE(k.KeyExists(QStringLiteral("x"), QStringLiteral("-R")));
    EXPECT_FALSE(k.KeyExists(QStringLiteral("Recurse")));

    // The argument list of the process gives the same.
    TKeysOwner o2;
    TSampleKeys k2(&o2);
    // The list is split already, so "A b" needs no quotes. A dash inside a path does not make a
    // key, and neither does a leading slash.
    ASSERT_TRUE(k2.ProcessCommandLine(QStringList{"/usr/bin/prog", "/in/a-b.xml", "-r", "-cm", "gray",
                                                  "-parts", "[ptBody,footer]", "-title", "A b", "/out"}));
    EXPECT_TRUE(o2.Recurse);
    EXPECT_EQ(o2.ColorMode, TKeysOwner::cmGray);
    // "ptBody" is not in the value list and passes through it unchanged to name the element
    // itself; "footer" is translated first.
    EXPECT_EQ(o2.Parts, TKeysOwner::TParts(TKeysOwner::ptBody | TKeysOwner::ptFooter));
    EXPECT_EQ(o2.Title, QStringLiteral("A b"));
    EXPECT_EQ(k2.Positional, QStringList({QStringLiteral("%1=/in/a-b.xml"), QStringLiteral("%2=/out")}));
}

TEST(CmdKeys, SwitchForms)
{
    const struct
    {
        const char *Cmd;
        // Both Booleans begin with this value, so a key that was not given shows by keeping it. In
        // "prog -r:off" both start as true: Recurse turns false and Combine stays true.
        bool Start;
        bool Recurse;
        bool Combine;
    } cases[] = {
        {"prog -r", false, true, false},
        {"prog -r:off", true, false, true},
        {"prog -R:On", false, true, false},
        // A Boolean key that takes a value accepts the same endings glued to its name.
        {"prog -combine:on", false, false, true},
        {"prog -combine:off -r", true, true, false},
        {"prog -r -combine:off", true, true, false},
        {"prog -combine true", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Cmd);
        TKeysOwner o;
        o.Combine = c.Start;
        o.Recurse = c.Start;
        TSampleKeys k(&o);
        k.ProcessCommandLine(QString::fromUtf8(c.Cmd));
        EXPECT_EQ(o.Recurse, c.Recurse);
        EXPECT_EQ(o.Combine, c.Combine);
    }

    // Matched by its LongName, a switch is on unless the key text ends with ":off".
    TKeysOwner o;
    TSampleKeys k(&o);
    k.ApplyKey(QStringLiteral("Recurse"), QString());
    EXPECT_TRUE(o.Recurse);
    k.ApplyKey(QStringLiteral("Recurse"), QStringLiteral(":off"));
    EXPECT_FALSE(o.Recurse);
    // A non-Boolean enumeration in switch form is left alone.
    k.ApplyKey(QStringLiteral("cm"), QString());
    EXPECT_EQ(o.ColorMode, TKeysOwner::cmColor);
    // "-nogui" needs no key of its own.
    k.ApplyKey(QStringLiteral("-NoGui"), QString());
    // The letter case differs from that of the property and makes no difference.
    EXPECT_TRUE(o.NoGUI);
}

TEST(CmdKeys, NothingToBind)
{
    TKeysOwner o;
    TSampleKeys k(&o);
    // A missing property and a path through a nil object change nothing and raise nothing.
    EXPECT_NO_THROW(k.ApplyKey(QStringLiteral("miss"), QStringLiteral("x")));
    EXPECT_NO_THROW(k.ApplyKey(QStringLiteral("ef"), QStringLiteral("x")));
    // An empty key is ignored; it is not reported as an unknown one.
    EXPECT_NO_THROW(k.ApplyKey(QString(), QStringLiteral("x")));
    // The key is in the table but there is no object to set, which must be harmless as well.
    TCommandKeys none(nullptr);
    none.Add(QStringLiteral("Title"), QStringLiteral("title"), QString());
    EXPECT_NO_THROW(none.ApplyKey(QStringLiteral("title"), QStringLiteral("x")));

    // Empty and program-only command lines give no lines and no Commit.
    for (const char *cmd : {"", "prog"}) {
        // A fresh table in each round, so that the counts start at 0.
        TSampleKeys e(&o);
        EXPECT_FALSE(e.ProcessCommandLine(QString::fromUtf8(cmd)));
        EXPECT_EQ(e.Commits, 0);
        // Start is called even when no key follows, so an override cannot rely on one coming.
        EXPECT_EQ(e.Starts, 1);
    }
    // One line is applied, but Commit waits for two.
    TSampleKeys one(&o);
    EXPECT_TRUE(one.ProcessCommandLine(QStringLiteral("prog -q 7")));
    // The property is set while the line is processed, not in Commit, so a single line has its
    // effect without one.
    EXPECT_EQ(o.Quality, 7);
    EXPECT_EQ(one.Commits, 0);
}

TEST(CmdKeys, Failures)
{
    // Each row fails for a reason of its own. 99999999999 is beyond the largest int, 2147483647;
    // "purple" is not in the value list; FileCount has no WRITE; "maybe" is no Boolean.
    const struct
    {
        const char *Key;
        const char *Value;
        const char *Message;
        // Selects the exception type expected: one for an unknown key name, the other for a value
        // that does not suit a known key.
        bool BadKey;
    } cases[] = {
        {"zz", "1", "Invalid command key name zz", true},
        {"q", "abc", "invalid value \"abc\" for key q", false},
        {"q", "99999999999", "invalid value \"99999999999\" for key q", false},
        {"cm", "purple", "invalid value \"purple\" for key cm", false},
        {"fc", "4", "invalid value \"4\" for key fc", false},
        {"combine", "maybe", "invalid value \"maybe\" for key combine", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        TKeysOwner o;
        TSampleKeys k(&o);
        try {
            k.ApplyKey(QString::fromUtf8(c.Key), QString::fromUtf8(c.Value));
            // Without this a call that raises nothing would pass, as the checks sit in the
            // handlers.
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidCommandKey &e) {
            EXPECT_TRUE(c.BadKey);
            EXPECT_STREQ(e.what(), c.Message);
        } catch (const EInvalidCommandKeyValue &e) {
            EXPECT_FALSE(c.BadKey);
            EXPECT_STREQ(e.what(), c.Message);
        }
    }

    // The number conversion of a floating-point key passes unchanged.
    TKeysOwner o;
    TSampleKeys k(&o);
    // A caller that shows bad values to the user has to catch this type beside the two of the key
    // table.
    EXPECT_THROW(k.ApplyKey(QStringLiteral("scale"), QStringLiteral("big")), std::invalid_argument);

    // A failing line stops processing; the lines before it keep their effect.
    EXPECT_THROW(k.ProcessCommandLine(QStringLiteral("prog -q 5 -q bad -title x")), EInvalidCommandKeyValue);
    // "-q 5" was applied before "-q bad" raised, and "-title x" was not reached. Nothing is rolled
    // back, but Commit is left out.
    EXPECT_EQ(o.Quality, 5);
    EXPECT_TRUE(o.Title.isEmpty());
    EXPECT_EQ(k.Commits, 0);
    // Parse errors come out of ProcessCommandLine too.
    EXPECT_THROW(k.ProcessCommandLine(QStringLiteral("prog -nokey")), EInvalidParam);
}

TEST(CmdKeys, FloatValuesFollowTheLocale)
{
    // In the C locale the comma separates groups and is dropped, so "1,5" reads as 15; in German
    // it is the decimal sign and gives 1.5, while the point separates groups. Spaces are dropped
    // too, so " 2 000.25" is 2000.25.
    const struct
    {
        QLocale::Language Language;
        const char *Text;
        double Value;
    } cases[] = {
        {QLocale::C, "1.5", 1.5},
        {QLocale::C, "1,5", 15},
        {QLocale::C, " 2 000.25", 2000.25},
        {QLocale::German, "1,5", 1.5},
        {QLocale::German, "1.500,5", 1500.5},
    };
    // A default-constructed QLocale holds the current default. setDefault acts on the whole
    // process, so the old one is put back after the loop.
    const QLocale saved;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        QLocale::setDefault(QLocale(c.Language));
        EXPECT_DOUBLE_EQ(KeyValueToFloat(Variant(c.Text)).toDouble(), c.Value);
    }
    QLocale::setDefault(saved);
    // What is a number already is not read as text, so the locale has no part in it.
    EXPECT_DOUBLE_EQ(KeyValueToFloat(Variant(0.25)).toDouble(), 0.25);
}

TEST(CmdKeys, FindPropertyOwner)
{
    TKeysOwner o;
    // The result is the object holding the last part of the path; a name that is itself an object
    // property gives that object.
    EXPECT_EQ(TCommandKeys::FindPropertyOwner(&o, QStringLiteral("Inner.DeleteOriginals")), o.Inner());
    EXPECT_EQ(TCommandKeys::FindPropertyOwner(&o, QStringLiteral("inner")), o.Inner());
    EXPECT_EQ(TCommandKeys::FindPropertyOwner(&o, QStringLiteral("Title")), &o);
    // When the first step is unknown the search stays at the object it began with. Null comes back
    // only for a path through a null object, and callers can tell the two apart by that.
    EXPECT_EQ(TCommandKeys::FindPropertyOwner(&o, QStringLiteral("Nothing.Inner")), &o);
    EXPECT_EQ(TCommandKeys::FindPropertyOwner(&o, QStringLiteral("Empty.Folder")), nullptr);
    EXPECT_EQ(TCommandKeys::FindPropertyOwner(&o, QString()), &o);
}

TEST(CmdKeys, TableOperations)
{
    TKeysOwner o;
    TSampleKeys k(&o);
    EXPECT_EQ(k.FindCommand(QStringLiteral("colormode")), k.Commands(2));
    EXPECT_EQ(k.FindCommand(QStringLiteral("CM")), k.Commands(2));
    // The dash belongs to the key text, so "r" alone does not find "-r".
    EXPECT_EQ(k.FindCommand(QStringLiteral("r")), nullptr);
    const int count = k.CommandCount();
    k.Delete(k.Commands(2));
    // Null is accepted and removes nothing, so the result of a failed FindCommand can be passed on
    // directly.
    k.Delete(nullptr);
    EXPECT_EQ(k.CommandCount(), count - 1);
    EXPECT_EQ(k.FindCommand(QStringLiteral("cm")), nullptr);
}

TEST(CmdKeys, ValueLists)
{
    auto f = colorValues();
    EXPECT_TRUE(f->CanConvert(QStringLiteral("MONO")));
    EXPECT_TRUE(f->CanConvert(QStringLiteral("grayscale")));
    EXPECT_FALSE(f->CanConvert(QStringLiteral("red")));
    EXPECT_EQ(f->Convert(QStringLiteral("Monochrome")), Variant(2));
    // Unknown text comes back unchanged. Whoever needs to know whether it was in the list has to
    // ask CanConvert.
    EXPECT_EQ(f->Convert(QStringLiteral("red")), Variant("red"));
    EXPECT_EQ(f->GetName(Variant(0), true), QStringLiteral("grayscale"));
    EXPECT_EQ(f->GetName(Variant(0), false), QStringLiteral("gray"));
    // Text is compared as text, ignoring case.
    EXPECT_EQ(f->GetName(Variant("2"), true), QStringLiteral("monochrome"));
    // A value outside the list has no name, which is given as an empty string and not as "7".
    EXPECT_EQ(f->GetName(Variant(7), true), QString());
    // A new list starts folded. This matters to the help without the script, which writes out only
    // lists that are marked visible.
    EXPECT_FALSE(f->Visible);

    // Short names are listed here, not the long ones. "{gray}" has become "<gray>", while the
    // ampersand in "Black & white" stays as it is.
    EXPECT_EQ(f->GetHelp(), QStringLiteral("<UL style=\"list-style: none\">"
                                           "<li><font color=Navy><b>  gray</b></font> - Shades of <gray>"
                                           "<li><font color=Navy><b>  color</b></font> - color"
                                           "<li><font color=Navy><b>  mono</b></font> - Black & white"
                                           "</UL>"));
    EXPECT_EQ(f->GetTextHelp(), QStringLiteral("{ gray, color, mono }\r"));
    f->Remove(Variant(1));
    // Removing a value takes its names out of the help; removing one that is not there, such as 9,
    // does nothing.
    f->Remove(Variant(9));
    EXPECT_EQ(f->GetTextHelp(), QStringLiteral("{ gray, mono }\r"));
    // An empty list still writes its braces, so the caller gets a well-formed line.
    EXPECT_EQ(TPropertyFormat().GetTextHelp(), QStringLiteral("{ }\r"));
}

TEST(CmdKeys, HelpTextEscaping)
{
    // Colon, dash, comma and full stop become numeric entities, and so does a character outside
    // ASCII: the bytes c3 a9 are one character, number 233. Braces turn into angle brackets, which
    // is how a description can contain a tag. Quotes and ampersands pass, and the control
    // character is dropped.
    const struct
    {
        const char *Text;
        const char *Html;
    } cases[] = {
        {"Options:", "Options&#58;"},
        {"a {b} \"c\" & d", "a <b> \"c\" & d"},
        {"x-y, z.", "x&#45;y&#44; z&#46;"},
        {"\xc3\xa9\x01", "&#233;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrepareHelpText(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Html));
}

TEST(CmdKeys, HtmlHelp)
{
    TKeysOwner o;
    TCommandKeys k(&o);
    addHelpKeys(k);
    // Add returns the record, so its flags can be changed after it is in the table.
    k.Add(QStringLiteral("Title"), QStringLiteral("title"), QStringLiteral("Hidden"))->Visible = false;
    k.AddExample(QStringLiteral("in.xml -r"), 3);

    const QString page = k.GetHelp(false);
    EXPECT_TRUE(page.startsWith(
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
                       "<SCRIPT LANGUAGE=\"JavaScript\">function Toggle(node)")));
    // Everything up to the end of the script has to be free of line feeds; the style sheet that
    // follows does have line ends.
    EXPECT_FALSE(page.section(QStringLiteral("</SCRIPT>"), 0, 0).contains(u'\n'));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<STYLE type=\"text/css\">\r\nbody {font-family: Calibri; "
                                     "font-size: 12pt}\r\n.key {color: black; font-weight: bold}\r\n")));
    EXPECT_TRUE(
        page.contains(QStringLiteral(".macro_sample {color: Goldenrod; font-weight: bold}\r\n</STYLE>"
                                     "<basefont face=\"Calibri\">"
                                     "Usage of the command line prompt is follows&#58;"
                                     "<p class=\"cmd\">") +
                      exeName() +
                      QStringLiteral(" \"&lt;source&gt;\" \"&lt;destination&gt;\" &lt;options&gt;</p>"
                                     "<p class=\"cmd_comment\">Be sure to use quotations for any folders "
                                     "or file names with spaces&#46;</p>\r"
                                     "<P><b>Options&#58;</b>\r<UL style=\"list-style: none\">\r")));
    // The switch shows its ":off" form, the key with values does not. "cm" gets a dash in front
    // although its key text has none, whereas "-r" is not given a second one. The comment follows
    // the description with its markup intact.
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<li><span class=\"key\"> -r<span class=\"key_off\">:off</span></span>"
        "<span class=\"key_desc\"> - Sub folders</span>\r"
        "<li><A onClick=\"Toggle(this)\" style=\"cursor: hand\" class=\"key_img\"><IMG SRC=\"minus.gif\">"
        "<span class=\"key\"> -cm</span><span class=\"key_desc\"> - Mode</span>\r"
        "<br><font color=gray><i>note</i></font>\r</A><DIV><UL style=\"list-style: none\">")));
    // The example text is escaped, turning "in.xml -r" into entities, but the program name in
    // front of it is not.
    EXPECT_TRUE(page.endsWith(QStringLiteral("</UL></DIV></UL>\r<p><b>Examples&#58;</b><UL><li> ") +
                              exeName() + QStringLiteral(" in&#46;xml &#45;r\r\n</UL>\r")));
    EXPECT_FALSE(page.contains(QStringLiteral("Hidden")));

    // For the clipboard the value lists are not folded.
    const QString clip = k.GetHelp(true);
    EXPECT_FALSE(clip.contains(QStringLiteral("<A onClick")));
    EXPECT_TRUE(clip.contains(QStringLiteral("<span class=\"key\"> -cm</span>")));

    // No examples, no examples section.
    TCommandKeys plain(&o);
    // A table without keys still opens and closes its list of options.
    EXPECT_TRUE(plain.GetHelp(false).endsWith(QStringLiteral("<UL style=\"list-style: none\">\r</UL>\r")));
}

// Without the script each value list is written only while it is marked expanded, behind a link
// that names its key; the clipboard form without the script has no links at all.
TEST(CmdKeys, HtmlHelpWithoutScript)
{
    TKeysOwner o;
    TCommandKeys k(&o);
    // The record is kept so that its list can be unfolded later in the test.
    PCommandRecord cm = addHelpKeys(k);
    PCommandRecord parts =
        k.Add(QStringLiteral("Parts"), QStringLiteral("parts"), QStringLiteral("Parts"), partValues());
    parts->Format->Visible = true;
    // The short name as the value list writes it. Whether it occurs in the page tells if that list
    // was written at all.
    const QString grayItem = QStringLiteral("<b>  gray</b>");
    const QString headerItem = QStringLiteral("<b>  h</b>");

    const QString page = k.GetHelp(false, false);
    EXPECT_FALSE(page.contains(QStringLiteral("SCRIPT")));
    EXPECT_FALSE(page.contains(QStringLiteral("Toggle")));
    // The number in the link is the position in the table: Recurse is 0, ColorMode 1 and Parts 2.
    // A folded list has the plus image and an empty DIV, an expanded one the minus image and its
    // items.
    EXPECT_TRUE(page.contains(
        QStringLiteral("<li><A href=\"toggle:1\" class=\"key_img\"><IMG SRC=\"plus.gif\"></A>"
                       "<span class=\"key\"> -cm</span><span class=\"key_desc\"> - Mode</span>\r"
                       "<br><font color=gray><i>note</i></font>\r<DIV></DIV>"
                       "<li><A href=\"toggle:2\" class=\"key_img\"><IMG SRC=\"minus.gif\"></A>"
                       "<span class=\"key\"> -parts</span><span class=\"key_desc\"> - Parts</span>\r"
                       "<DIV><UL style=\"list-style: none\">")));
    EXPECT_FALSE(page.contains(grayItem));
    EXPECT_TRUE(page.contains(headerItem));
    // The page's own form is the same as before apart from the script and the folding.
    EXPECT_EQ(k.GetHelp(false), k.GetHelp(false, true));

    const QString clip = k.GetHelp(true, false);
    EXPECT_FALSE(clip.contains(QStringLiteral("<A ")));
    EXPECT_FALSE(clip.contains(QStringLiteral("DIV")));
    EXPECT_FALSE(clip.contains(grayItem));
    EXPECT_TRUE(clip.contains(headerItem));
    // The help is built anew at each call, so changing the flag is enough to get the list into the
    // next text. This is how a click on a toggle link can be answered.
    cm->Format->Visible = true;
    EXPECT_TRUE(k.GetHelp(true, false).contains(grayItem));

    // Only the exact prefix followed by a number from 0 up is accepted. Everything else gives -1,
    // including a negative number and a web address that merely contains the prefix, so other
    // links on the page can be told from toggles.
    const struct
    {
        const char *Link;
        int Index;
    } links[] = {{"toggle:0", 0},  {"toggle:12", 12},         {"toggle:", -1}, {"toggle:-1", -1},
                 {"toggle:x", -1}, {"http://x/toggle:1", -1}, {"", -1}};
    for (const auto &l : links)
        EXPECT_EQ(TCommandKeys::HelpToggleIndex(QString::fromLatin1(l.Link)), l.Index) << l.Link;
    EXPECT_EQ(TCommandKeys::HelpToggleIndex(TCommandKeys::HelpToggleLink(7)), 7);
}

TEST(CmdKeys, TextHelpAndOptions)
{
    TKeysOwner o;
    // Differs from the start value, and must appear in the options by its long name, "monochrome",
    // and not as 2.
    o.ColorMode = TKeysOwner::cmMono;
    o.Title = QStringLiteral("T");
    TCommandKeys k(&o);
    // Plain text has no entities, so these two must come out as angle brackets.
    k.Add(QStringLiteral("Recurse"), QStringLiteral("-r"), QStringLiteral("Sub &lt;folders&gt;"));
    // The long key is followed by one tab and the short ones by two, which keeps the descriptions
    // in one column.
    k.Add(QStringLiteral("ColorMode"), QStringLiteral("colormodeoption"), QStringLiteral("Mode"),
          colorValues())
        ->Comment = QStringLiteral("note");
    // A key text that already begins with a slash does not get another.
    k.Add(QStringLiteral("Title"), QStringLiteral("/title"), QStringLiteral("Title"));
    k.Add(QStringLiteral("Inner.Folder"), QStringLiteral("folder"), QStringLiteral("Nested"));
    k.Add(QStringLiteral("Missing"), QStringLiteral("hidden_but_very_long_key_name"), QStringLiteral("x"))
        ->Visible = false;
    // The comment and the value list follow their key on lines of their own. The list ends with a
    // carriage return itself, and with the line end added after it this makes "\r\r\n".
    EXPECT_EQ(k.GetTextHelp(),
              QStringLiteral("Options:\r\n"
                             "  /r\t\tSub <folders>\r\n"
                             "  /colormodeoption\tMode\r\nnote\r\n{ gray, color, mono }\r\r\n"
                             "  /title\t\tTitle\r\n"
                             "  /folder\t\tNested\r\n"));
    // Dotted and missing properties cannot be read by the whole name and are left out.
    EXPECT_EQ(k.GetOptions(),
              QStringLiteral("<UL><li>  Recurse=False<li>  ColorMode=monochrome<li>  Title=T</UL>"));
}

TEST(CmdKeys, ExpandValue)
{
    // A backslash with n becomes a line feed and a doubled backslash becomes a single one. The
    // pairs are taken from left to right, so in the third case the two backslashes are used up
    // together and the n after them stays a letter. A backslash before another character, or at
    // the end, is kept.
    const struct
    {
        const char *In;
        const char *Out;
    } cases[] = {
        {"plain n", "plain n"},          {R"(a\nb)", "a\nb"},    {R"(a\\nb)", R"(a\nb)"},
        {R"(C:\\dir\x)", R"(C:\dir\x)"}, {R"(end\)", R"(end\)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TCommandKeys::ExpandValue(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out));
}

#include "CmdKeysTest.moc"
