/*
 * Builds command-line key tables from small XML schemes and checks the names, value lists, help
 * and descriptions that come out, then the formatter behind those descriptions. The fixture makes
 * a test option class the default, because a table creates its own option set from that class, and
 * it keeps the parsed scheme alive while a table is in use. The last test takes the longer way,
 * from a scheme file on disk through the registered factory to a project. That test changes
 * process-wide settings, so its closing lines belong to it as much as its checks do.
 */
#include "Converter/Core/XMLCmd.h"

#include "CmdKeysFixtures.h"
#include "Common/xRtti.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/dmProject.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the global
// namespace beside QString; inside the unnamed namespace below it would not be found.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}

namespace {

// The help as a golden file shows the program as "kovelta".
QString normalised(QString Text)
{
    // The help contains the name of the running executable, here the test binary, so it is
    // replaced to keep the golden text independent of how that binary is called.
    return Text.replace(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                        QStringLiteral("kovelta"));
}

void expectGolden(const QString &Name, const QString &Text)
{
    // A mismatch is reported without ending the test, so a test with two golden files compares
    // both. The name is added to the message to tell them apart.
    EXPECT_EQ(QString::fromUtf8(testsupport::golden(QStringLiteral("cmdkeys/") + Name, Text.toUtf8())), Text)
        << Name.toStdString();
}

// Collects message texts instead of showing them, so a test can compare them afterwards; the
// message type is dropped.
class TPromptRecorder : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType) override { Texts << Text; }
    QStringList Texts;
};

class XMLCmdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before each test, while the registration is meant to happen once per process,
        // hence the static flag.
        static bool registered = false;
        if (!registered) {
            registerProject();
            registered = true;
        }
        // Kept for TearDown. The last test sets the default class to null, and without the restore
        // that would leak into later tests.
        oldClass = DefaultPropertiesClass();
        DefaultPropertiesClass() = &TCmdTestProperties::staticMetaObject;
    }
    void TearDown() override { DefaultPropertiesClass() = oldClass; }

    // A scheme from its text; the keys are made over its cmd, converters and filter elements.
    std::unique_ptr<TXMLCommandKeys> keysOf(const QByteArray &Scheme)
    {
        // The tree is stored in the fixture so that the nodes handed to the table outlive this
        // call. A second call in the same test frees the first tree, so finish with the earlier
        // table before making another. An element left out of the text is simply looked up and
        // passed on as FindNode returns it.
        scheme = LoadXMLBytes("<?xml version=\"1.0\"?>\n" + Scheme);
        return std::make_unique<TXMLCommandKeys>(scheme->FindNode("cmd"), scheme->FindNode("converters"),
                                                 scheme->FindNode("filter"));
    }
    // The names come in table order, so comparing two lists checks the order of the keys as well
    // as their presence.
    static QStringList shortNames(const TCommandKeys &Keys)
    {
        QStringList names;
        for (int i = 0; i < Keys.CommandCount(); ++i)
            names << Keys.Commands(i)->ShortName;
        return names;
    }

    const QMetaObject *oldClass = nullptr;
    std::unique_ptr<TxmlNode> scheme;
};

TEST_F(XMLCmdTest, BuiltInSchemeHelp)
{
    std::unique_ptr<TxmlNode> builtIn = LoadSchemeXML(QStringLiteral("/nowhere/Kovelta.xml"));
    TXMLCommandKeys keys(builtIn->FindNode("cmd"), builtIn->FindNode("converters"),
                         builtIn->FindNode("filter"));
    // A fixed clock keeps the output the same from run to run wherever the table asks for the
    // time.
    keys.Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(19, 30)); };
    // Fatal on purpose, because index 29, the last of 30, is read next.
    ASSERT_EQ(keys.CommandCount(), 30);
    EXPECT_EQ(keys.Commands(29)->ShortName, QStringLiteral("c"));
    EXPECT_EQ(keys.Commands(29)->Format->Count(), 1);
    EXPECT_EQ(keys.GetFilter(), QStringLiteral("xml;xmp;xaf;fo;json"));
    expectGolden(QStringLiteral("builtin-help.html"), normalised(keys.GetHelp(false)));
    expectGolden(QStringLiteral("builtin-help.txt"), keys.GetTextHelp());
    // The copy for the clipboard has no expand controls.
    EXPECT_FALSE(keys.GetHelp(true).contains(QStringLiteral("Toggle(this)")));
}

TEST_F(XMLCmdTest, SchemeKeys)
{
    // Each odd entry covers one rule. A convert element without a value yields no target. "ignore"
    // removes "log", and does no harm for "absent", which no table has. "-do" names an existing
    // key, so neither a second key nor the new description results. In this raw string the \n in
    // the comment is a backslash and a letter, which the table has to turn into a line break
    // itself.
    auto keys = keysOf(R"(<converters>
  <convert value="PDF"><wizard caption="Portable &lt;documents&gt;"/>
    <convert value="TIFF"/>
  </convert>
  <convert value="XML" options="popup,nocmd"><convert value="JSON"/></convert>
  <convert name="no value"/>
</converters>
<filter><item ext="xml;xmp"/><item ext="json" primary="true"/></filter>
<cmd relative_paths="true" options="No_Destination">
  <example> -c pdf {source} </example>
  <key name="log" options="ignore"/>
  <key name="absent" options="ignore"/>
  <key name="-do" property="Other" desc="Changed"/>
  <key name="align" property="PDF.Align" desc="Align &lt;here&gt;">
    <subkey name="(l)eft" value="taLeft" desc="left &amp; more"/>
    <subkey name="Wide"/>
    <comment value="first\nsecond"/>
  </key>
  <key name="title" property="PDF.Title" desc="Title">
    <subkey name="(l)eft" value="taLeft"/>
    <subkey name="Wide"/>
  </key>
  <key name="fallback" property="Spare.Align" source="PDF.Align">
    <subkey name="Right" value="taright"/>
  </key>
</cmd>)");
    // Starting from the plain converter table keeps the test valid when keys are added there. The
    // scheme's own keys follow after "c", in scheme order.
    QStringList expected = shortNames(TConverterCommandKeys(nullptr));
    expected.removeOne(QStringLiteral("log"));
    expected << "c"
             << "align"
             << "title"
             << "fallback";
    EXPECT_EQ(shortNames(*keys), expected);
    EXPECT_TRUE(keys->AcceptRelativePaths);
    EXPECT_TRUE(keys->NoDestination);
    // An item marked primary narrows the filter to itself: "xml;xmp" is left out although it comes
    // first.
    EXPECT_EQ(keys->GetFilter(), QStringLiteral("json"));
    EXPECT_EQ(keys->FindCommand("-do")->Description, QStringLiteral("Delete originals"));

    // Targets depth first; "nocmd" drops a target with its own targets.
    TPropertyFormat *types = keys->FindCommand("c")->Format.get();
    // Of PDF, TIFF, XML and JSON the first two remain, since JSON is nested in the dropped XML.
    ASSERT_EQ(types->Count(), 2);
    EXPECT_EQ(types->Records(0).LongName, QStringLiteral("PDF"));
    EXPECT_EQ(types->Records(1).LongName, QStringLiteral("TIFF"));
    // The wizard caption serves as the description and is escaped again for HTML; TIFF has no
    // caption and gets the "convert to" text.
    EXPECT_EQ(types->GetHelp(),
              QStringLiteral("<UL style=\"list-style: none\"><li><font color=Navy><b>  PDF</b>"
                             "</font> - Portable &lt;documents&gt;<li><font color=Navy><b>  "
                             "TIFF</b></font> - convert to TIFF</UL>"));

    // A value list over an enumeration keeps the values it names, as ordinals.
    const TCommandRecord *align = keys->FindCommand("align");
    // "Wide" names no member of the enumeration, so one of the two subkeys is left. Case does not
    // matter in this lookup: "taright" in the fallback key still gives taRight.
    ASSERT_EQ(align->Format->Count(), 1);
    // "(l)eft" holds both names: the part in brackets is the short one, and the whole without
    // brackets is the long one. A name without brackets, such as "Wide", serves as both.
    EXPECT_EQ(align->Format->Records(0).LongName, QStringLiteral("left"));
    EXPECT_EQ(align->Format->Records(0).ShortName, QStringLiteral("l"));
    EXPECT_EQ(align->Format->Records(0).Value.toInt(), int(taLeft));
    // The XML parser has already decoded the entity to a bare ampersand, so this text shows that
    // the table escapes it anew for the HTML help.
    EXPECT_EQ(align->Format->Records(0).Description, QStringLiteral("left &amp; more"));
    EXPECT_EQ(align->Description, QStringLiteral("Align &lt;here&gt;"));
    EXPECT_EQ(align->Comment, QStringLiteral("first<br>second"));
    // Over text the values stay as given.
    const TCommandRecord *title = keys->FindCommand("title");
    ASSERT_EQ(title->Format->Count(), 2);
    EXPECT_EQ(title->Format->Records(0).Value.toString(), QStringLiteral("taLeft"));
    EXPECT_EQ(title->Format->Records(1).LongName, QStringLiteral("Wide"));
    EXPECT_EQ(title->Format->Records(1).ShortName, QStringLiteral("Wide"));
    // A subkey without a value attribute uses its name as the value.
    EXPECT_EQ(title->Format->Records(1).Value.toString(), QStringLiteral("Wide"));
    // A path through an empty object is replaced by the source path.
    EXPECT_EQ(keys->FindCommand("fallback")->Format->Records(0).Value.toInt(), int(taRight));

    ASSERT_EQ(keys->Examples().size(), 1);
    // The blanks around the example are trimmed and the braces become angle brackets.
    EXPECT_EQ(keys->Examples().at(0).first, QStringLiteral("-c pdf <source>"));
    const QString help = keys->GetHelp(true);
    EXPECT_FALSE(help.contains(QStringLiteral("> -log<")));
    EXPECT_TRUE(help.contains(QStringLiteral("<br><font color=gray>first<br>second</font>")));
    EXPECT_TRUE(help.contains(QStringLiteral(" &#45;c pdf <source>")));

    // The keys apply through the table like any other.
    TCmdTestProperties *props = static_cast<TCmdTestProperties *>(keys->Properties());
    // The first word stands for the program and is skipped. "l" is resolved through the value list
    // to taLeft, and "Wide" is stored as text.
    keys->ProcessCommandLine(QStringLiteral("prog -align l -title Wide"));
    EXPECT_EQ(props->PDF()->Align, taLeft);
    EXPECT_EQ(props->PDF()->Title, QStringLiteral("Wide"));
}

TEST_F(XMLCmdTest, EmptyCmdGivesTheConversionKeysAndTheTypeKey)
{
    auto keys = keysOf("<converters><convert value=\"JSON\"/></converters><cmd/>");
    QStringList expected = shortNames(TConverterCommandKeys(nullptr));
    expected << "c";
    EXPECT_EQ(shortNames(*keys), expected);
    EXPECT_FALSE(keys->AcceptRelativePaths);
    EXPECT_FALSE(keys->NoDestination);
    // No filter element was given, so the filter is empty rather than some default.
    EXPECT_EQ(keys->GetFilter(), QString());
    // The table owns a set of the default class made for the command line.
    ASSERT_NE(qobject_cast<TCmdTestProperties *>(keys->Properties()), nullptr);
}

TEST_F(XMLCmdTest, DescriptionAttributes)
{
    auto keys = keysOf(R"(<cmd>
  <key name="hidden" property="PDF.Title" desc="Hidden"><description help="false" visible="false"/></key>
  <key name="when" property="PDF.DPI" desc="When shown"><description visible="Shown"/></key>
  <key name="cap" property="PDF.Margin" desc="Margin"><description caption="Edge &amp; gap" value_format="%6.2f in"/></key>
  <key name="bad" property="PDF.Title" desc="Bad"><description value_format="%d"/></key>
</cmd>)");
    auto *props = static_cast<TCmdTestProperties *>(keys->Properties());
    // A literal "false" hides the key for good, whereas a property name such as "Shown" leaves it
    // visible and is checked later against the object.
    EXPECT_FALSE(keys->IsKeyVisible(*keys->FindCommand("hidden")));
    EXPECT_TRUE(keys->IsKeyVisible(*keys->FindCommand("when")));
    // The object passed is the one that holds the property, here PDF, and "Shown" is read from it;
    // switching that flag below changes the answer without rebuilding the table.
    EXPECT_FALSE(keys->IsKeyEnabled(props->PDF(), *keys->FindCommand("hidden")));
    EXPECT_FALSE(keys->IsKeyEnabled(props->PDF(), *keys->FindCommand("when")));
    props->PDF()->Shown = true;
    EXPECT_TRUE(keys->IsKeyEnabled(props->PDF(), *keys->FindCommand("when")));
    // The caption attribute wins over desc and, unlike the help, is plain text, so the ampersand
    // is not escaped.
    EXPECT_EQ(keys->GetKeyCaption(*keys->FindCommand("cap")), QStringLiteral("Edge & gap"));
    EXPECT_EQ(keys->GetKeyCaption(*keys->FindCommand("when")), QStringLiteral("When shown"));

    props->PDF()->Margin = 1.5;
    props->PDF()->Title = QStringLiteral("T");
    // Its "%d" cannot take the text in Title and would make the whole description throw, so it
    // goes before the good keys are checked.
    keys->Delete(keys->FindCommand("bad"));
    const QString description = keys->GenerateDescription(props);
    // 1.5 in "%6.2f" is "1.50" padded to six places; those two blanks and the one after the colon
    // make three.
    EXPECT_TRUE(description.contains(QStringLiteral("<li>Edge & gap:   1.50 in</li>")))
        << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("<li>When shown: 96</li>")));
    EXPECT_FALSE(description.contains(QStringLiteral("Hidden")));

    // The same pattern alone in a table shows that the error is passed on to the caller.
    auto bad = keysOf(
        R"(<cmd><key name="bad" property="PDF.Title" desc="Bad"><description value_format="%d"/></key></cmd>)");
    auto *badProps = static_cast<TCmdTestProperties *>(bad->Properties());
    badProps->PDF()->Title = QStringLiteral("text");
    EXPECT_THROW(bad->GenerateDescription(badProps), EConvertError);
}

TEST(FormatVariant, Kinds)
{
    // The rules differ from printf: "%x" gives capitals, "%f" defaults to two decimals, true
    // counts as -1, and "%e" writes at least three exponent digits. Precision in "%.3e" counts all
    // significant digits, so -0.00012 becomes -1.20E-004. For "%d" it pads with zeros, and for
    // "%s" it cuts.
    const struct
    {
        const char *Pattern;
        Variant Value;
        const char *Out;
    } cases[] = {
        {"%d", Variant(42), "42"},
        {"[%5d]", Variant(-42), "[  -42]"},
        {"[%-5d]", Variant(7), "[7    ]"},
        {"%.4d", Variant(7), "0007"},
        {"%u", Variant(-1), "4294967295"},
        {"%x", Variant(255), "FF"},
        {"%d", Variant(true), "-1"},
        {"%f", Variant(1.5), "1.50"},
        {"%.3f mm", Variant(2.0), "2.000 mm"},
        {"%e", Variant(1234.5), "1.23450000000000E+003"},
        {"%.3e", Variant(-0.00012), "-1.20E-004"},
        {"%g", Variant(0.5), "0.5"},
        {"%n", Variant(1234567.891), "1,234,567.89"},
        {"%s!", Variant(QStringLiteral("abc")), "abc!"},
        {"%.2s", Variant(QStringLiteral("abc")), "ab"},
        {"%8s|", Variant(QStringLiteral("abc")), "     abc|"},
        {"100%% %0:s", Variant(QStringLiteral("x")), "100% x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatVariant(QString::fromUtf8(c.Pattern), {c.Value}), QString::fromUtf8(c.Out))
            << c.Pattern;

    // There is no conversion between kinds: the integer 3 fails for "%f" as well as "%s". Too few
    // arguments, an unknown letter and a lone percent sign fail alike, with the whole pattern
    // quoted, while dates and empty variants have a message of their own.
    const struct
    {
        const char *Pattern;
        Variant Value;
        const char *Error;
    } errors[] = {
        {"%d", Variant(QStringLiteral("x")), "Format '%d' invalid or incompatible with argument"},
        {"%f", Variant(3), "Format '%f' invalid or incompatible with argument"},
        {"%s", Variant(3), "Format '%s' invalid or incompatible with argument"},
        {"%d %d", Variant(3), "Format '%d %d' invalid or incompatible with argument"},
        {"%q", Variant(3), "Format '%q' invalid or incompatible with argument"},
        {"%", Variant(3), "Format '%' invalid or incompatible with argument"},
        {"%s", Variant::fromDate(46000), "Unsuported variant type"},
        {"%d", Variant(), "Unsuported variant type"},
    };
    for (const auto &c : errors) {
        try {
            FormatVariant(QString::fromUtf8(c.Pattern), {c.Value});
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.Pattern;
        } catch (const EConvertError &e) {
            EXPECT_STREQ(e.what(), c.Error);
        }
    }
}

TEST_F(XMLCmdTest, FactoryMakesTheProjectKeys)
{
    QTemporaryDir dir;
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Points the configuration folder into the temporary directory, so the user's own settings are
    // neither read nor changed.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString oldConfig = ConfigName();
    // The scheme file written below has to carry this name, with .xml added, inside the override
    // folder.
    ConfigName() = QStringLiteral("CmdScheme");
    SchemeFolderOverride() = dir.filePath(QStringLiteral("XML"));
    StartupCheckHook() = [](TxmlNode *) {};
    auto prompter = std::make_shared<TPromptRecorder>();
    SetGlobalPrompter(prompter);
    ASSERT_TRUE(testsupport::writeAll(
        dir.filePath(QStringLiteral("XML/CmdScheme.xml")),
        "<?xml version=\"1.0\"?>\n<converters><convert value=\"TIFF\"><alt value=\"tif\"/></convert>"
        "</converters><filter><item ext=\"xml\"/></filter><cmd/>"));

    // Has to come before CheckCommandKeys, which is then expected to produce the XML table.
    registerXMLCmd();
    {
        // The inner block destroys the project before the global hooks and names are put back.
        auto project = CreateProjectData<TProjectData>();
        project->CheckCommandKeys();
        auto *keys = dynamic_cast<TXMLCommandKeys *>(project->CommandKeys.get());
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(project->CommandKeysProperties, keys->Properties());
        EXPECT_EQ(keys->GetFilter(), QStringLiteral("xml"));
        // The set's output type goes through the scheme's other names of a target.
        auto *props = static_cast<TCmdTestProperties *>(keys->Properties());
        props->SetConvertTypeStr(QStringLiteral("tif"));
        EXPECT_EQ(props->ConvertType(), tctTIFF);

        // Without an option-set class the error reaches the user and ends the program.
        project->CommandKeys.reset();
        // The option set belongs to the table just destroyed, so this pointer must not survive it.
        project->CommandKeysProperties = nullptr;
        DefaultPropertiesClass() = nullptr;
        project->CheckCommandKeys();
        EXPECT_EQ(project->CommandKeys, nullptr);
        EXPECT_EQ(prompter->Texts, QStringList{QStringLiteral("PropertiesClass not defined")});
        EXPECT_TRUE(TerminateRequested());
    }
    // The request is process-wide, and later tests would still see it.
    ClearTerminateRequest();
    CommandKeysFactory() = nullptr;
    StartupCheckHook() = nullptr;
    SetGlobalPrompter(nullptr);
    SchemeFolderOverride().clear();
    ConfigName() = oldConfig;
    qputenv("XDG_CONFIG_HOME", oldConfigHome);
}

} // namespace
