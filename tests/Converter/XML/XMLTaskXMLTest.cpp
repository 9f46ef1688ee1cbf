// The XML task (code 6) and the JSON task (code 5) end to end: files in, files out, every
// question through a fake controller.
#include "Converter/XML/XMLTaskXML.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "EntityFixtures.h"
#include "RecordingController.h"
#include "TestConverter.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// The text libxml2 reads from an output (without network, entities or DTD loading); fails the
// test when it is not well-formed.
void expectXML(const QByteArray &bytes)
{
    // xmlReadMemory gives null for text that is not well-formed. The check below is not fatal, so
    // the function still reaches xmlFreeDoc, which accepts null.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << "not well-formed: " << bytes.left(300).toStdString();
    xmlFreeDoc(doc);
}

// The text content of the document element as libxml2 decodes it (in `encoding` when the text
// does not name its own).
QString xmlText(const QByteArray &bytes, const char *encoding = nullptr)
{
    // A given encoding takes precedence over what the parser would detect, which is needed for
    // outputs that carry no declaration.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, encoding, XML_PARSE_NONET);
    // The marker differs from the texts the tests expect, so a parse failure shows up in the
    // caller's comparison.
    if (doc == nullptr)
        return QStringLiteral("<not well-formed>");
    // libxml2 allocates this string as UTF-8 and leaves it to the caller, so it is copied into a
    // QString before xmlFree.
    xmlChar *content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(content));
    xmlFree(content);
    xmlFreeDoc(doc);
    return text;
}

// The JSON as rapidjson reads it, written compactly with its members in the order read.
std::string compacted(const QByteArray &bytes)
{
    // Parsing and writing again removes the indentation but keeps member order, so readable output
    // can be held against the same golden text as compact output.
    rapidjson::Document d;
    d.Parse(bytes.constData(), size_t(bytes.size()));
    // The error text is returned in place of JSON: the caller's comparison then fails and prints
    // the reason.
    if (d.HasParseError())
        return std::string("not JSON: ") + rapidjson::GetParseError_En(d.GetParseError());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    return buffer.GetString();
}

void expectJSON(const QByteArray &bytes)
{
    rapidjson::Document d;
    // Parsed without recursion, so the nesting of the output does not use up the stack.
    d.Parse<rapidjson::kParseIterativeFlag>(bytes.constData(), size_t(bytes.size()));
    EXPECT_FALSE(d.HasParseError()) << rapidjson::GetParseError_En(d.GetParseError()) << " in "
                                    << bytes.left(300).toStdString();
}

// Holds comments at three depths (before the root, inside book and inside b), mixed content, an
// empty element, CDATA and a processing instruction. Readable and compact output treat the
// comments and the white space differently, and the tests compare both results in full.
const QByteArray kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- top -->\n"
    "<catalog xmlns:x=\"urn:x\">\n"
    "<book id=\"1\" x:lang=\"en\"><!-- inner --><title>A &amp; B</title>\n"
    "<p>Mixed <b>bold<!-- deep --></b> text</p><empty/><data><![CDATA[<raw>]]></data>\n"
    "<?pi data?>\n"
    "</book>\n"
    "</catalog>\n";

// The result of one run: what Execute returned and how many sources were counted as converted.
struct TBatch
{
    bool Ok;
    int Converted;
};

// Gives each test a temporary tree with a source folder and an output folder, one set of
// properties and one recording controller. A test writes sources with file(), sets properties,
// calls convert() or answerOf(), and then looks at output() and the controller's messages. Both
// calls go through run(), which sets dest_, so output() and outputExists() mean something only
// after one of them.
class XMLTaskTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The manager is asked first, so a task that is already registered in this process is not
        // registered a second time.
        if (!ConverterManager().GetTask(xctXML))
            registerXMLTaskXML();
        if (!ConverterManager().GetTask(xctJSON))
            registerXMLTaskJSON();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // these folders.
        ASSERT_TRUE(dir_.isValid());
        // The folder name contains a space, so the sources and the stylesheets written with file()
        // have one in their paths.
        root_ = dir_.path() + QStringLiteral("/in folder/");
        ASSERT_TRUE(QDir().mkpath(root_));
        out_ = dir_.path() + QStringLiteral("/out/");
        ASSERT_TRUE(QDir().mkpath(out_));
        cwd_ = QDir::currentPath();
        // UserDataFolder() returns a reference to a setting that outlives the test. It is pointed
        // into the temporary folder here and put back in TearDown; without that, later tests would
        // use a folder that has been deleted.
        savedUserData_ = UserDataFolder();
        UserDataFolder() = dir_.path() + QStringLiteral("/user/");
    }
    void TearDown() override
    {
        UserDataFolder() = savedUserData_;
        // Whatever a stylesheet does, the current folder stays.
        EXPECT_EQ(QDir::currentPath(), cwd_);
    }

    // Writes bytes under the source folder and returns the full path. Several tests use one name
    // again in a loop and count on the new bytes replacing the old ones.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = root_ + name;
        EXPECT_TRUE(writeAll(path, bytes));
        return path;
    }

    // Runs the sources through the batch converter with the task registered under Code into a
    // fresh out/; the output of the last source is dest_.
    TBatch run(TXMLConvertType Code, const QStringList &Sources)
    {
        // Emptied before each run, so an output left by an earlier run cannot satisfy
        // outputExists() when this one writes nothing.
        QDir(out_).removeRecursively();
        QDir().mkpath(out_);
        // Type, destination and list are set anew for each run. Text format, JSON options and
        // stylesheet are left as they are, so a test that runs twice carries them over unless it
        // changes them.
        props_.SetConvertType(Code);
        props_.NoGUI = true;
        props_.SetDestination(out_);
        props_.List()->Clear();
        for (const QString &source : Sources)
            props_.List()->Add(source);
        // A new converter for each run, so ConvertedCount() covers this batch alone; the
        // controller is shared, and its messages add up until a test clears them.
        TCustomConverter converter(&props_);
        converter.SetController(controller_);
        const bool ok = converter.Execute();
        // completeBaseName() drops only the last suffix: "in.xml" gives "in", followed by the
        // extension that belongs to Code. Sources must not be empty, because back() is taken.
        dest_ =
            out_ + QFileInfo(Sources.back()).completeBaseName() + u'.' + TXMLProperties::ConvertTypeExt(Code);
        return TBatch{ok, converter.ConvertedCount()};
    }
    // One source: true when it was converted.
    bool convert(TXMLConvertType Code, const QString &Source) { return run(Code, {Source}).Converted == 1; }
    QByteArray output() const { return readAll(dest_); }
    bool outputExists() const { return QFileInfo::exists(dest_); }
    // Runs Source and a copy of it: the answer to Source's message was skip when the copy was
    // asked about too, cancel when the batch stopped there; crOK when both were converted.
    TConvertResult answerOf(TXMLConvertType Code, const QString &Source)
    {
        // The different base name gives the copy an output of its own; the same suffix makes it
        // the same kind of source.
        const QString copy = root_ + QStringLiteral("zz copy.") + QFileInfo(Source).suffix();
        // QFile::copy refuses to replace an existing file, and a test may call this function
        // several times.
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(Source, copy));
        // The number of messages is what tells skip from cancel below, so the count has to start
        // at zero.
        controller_->Messages.clear();
        controller_->Types.clear();
        const TBatch batch = run(Code, {Source, copy});
        // run() left dest_ at the output of the copy; from here on output() and outputExists()
        // refer to Source itself.
        dest_ = out_ + QFileInfo(Source).completeBaseName() + u'.' + TXMLProperties::ConvertTypeExt(Code);
        if (batch.Converted == 2)
            return crOK;
        // Source and copy have the same bytes, so one converted and one not would mean that the
        // answer was not applied evenly.
        EXPECT_EQ(batch.Converted, 0);
        // Two messages mean that the batch went on to the copy after the first answer, which is a
        // skip. Any other number is taken as a cancel, where only Source was asked about.
        return controller_->Messages.size() == 2 ? crSkip : crCancel;
    }

    // Declared first and therefore destroyed last, so the folder is removed after the properties
    // and the controller are gone.
    QTemporaryDir dir_;
    QString root_, out_, cwd_, dest_, savedUserData_;
    // GoogleTest builds a new fixture object for each test, so settings last from run to run
    // within a test but do not reach the next one.
    TXMLProperties props_;
    // Answer is what the controller replies to a question; Messages and Types record the questions
    // at matching positions.
    std::shared_ptr<TRecordingController> controller_ = std::make_shared<TRecordingController>();
};

// --- XML task

TEST_F(XMLTaskTest, ReadableAndCompactOutputs)
{
    const QString source = file("doc.xml", kDocument);

    props_.TextFormat = xtfReadable;
    ASSERT_TRUE(convert(xctXML, source));
    // Each level is indented by two spaces, and the comment inside book gets a line of its own.
    // The p element stays on one line with its inner comment, because white space added to mixed
    // content would become part of its text.
    EXPECT_EQ(output().toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<!-- top -->\n"
                                      "<catalog xmlns:x=\"urn:x\">\n"
                                      "  <book id=\"1\" x:lang=\"en\">\n"
                                      "    <!-- inner -->\n"
                                      "    <title>A &amp; B</title>\n"
                                      "    <p>Mixed <b>bold<!-- deep --></b> text</p>\n"
                                      "    <empty/>\n"
                                      "    <data><![CDATA[<raw>]]></data>\n"
                                      "    <?pi data?>\n"
                                      "  </book>\n"
                                      "</catalog>\n");
    expectXML(output());

    // Compact: no comment at any depth, no indentation.
    props_.TextFormat = xtfCompact;
    ASSERT_TRUE(convert(xctXML, source));
    // The three comments and the line breaks between elements are gone, while CDATA, the
    // processing instruction and the empty element remain. The spaces around b stay, since they
    // belong to the text of p.
    EXPECT_EQ(output().toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                      "<catalog xmlns:x=\"urn:x\"><book id=\"1\" x:lang=\"en\">"
                                      "<title>A &amp; B</title><p>Mixed <b>bold</b> text</p><empty/>"
                                      "<data><![CDATA[<raw>]]></data><?pi data?></book></catalog>");
    expectXML(output());
    EXPECT_TRUE(controller_->Messages.isEmpty());
}

TEST_F(XMLTaskTest, JsonSourceBecomesRootElement)
{
    // An array becomes one element per item, each named after the key, and an object becomes an
    // element with children; the whole document is put under root.
    const QString source = file("data.json", R"({"a": [1, 2], "b": {"c": "x"}})");
    props_.TextFormat = xtfReadable;
    ASSERT_TRUE(convert(xctXML, source));
    const QByteArray readable = output();
    expectXML(readable);
    // Only the part from root on is compared, so the check does not depend on the declaration in
    // front of it.
    EXPECT_TRUE(readable.contains("<root>\n  <a>1</a>\n  <a>2</a>\n  <b>\n    <c>x</c>\n  </b>\n</root>"))
        << readable.toStdString();

    props_.TextFormat = xtfCompact;
    ASSERT_TRUE(convert(xctXML, source));
    EXPECT_TRUE(output().endsWith("<root><a>1</a><a>2</a><b><c>x</c></b></root>")) << output().toStdString();
    expectXML(output());

    // The stylesheet sees the same document.
    props_.XMLTransform()->XSLT =
        file("count.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:value-of select="count(/root/a)"/></o></xsl:template>
</xsl:stylesheet>)x");
    // The format is still compact from the run above, so no line break follows the declaration.
    // The count of 2 shows that both array items reached the stylesheet as elements.
    ASSERT_TRUE(convert(xctXML, source));
    EXPECT_EQ(output(), "<?xml version=\"1.0\"?><o>2</o>");
}

TEST_F(XMLTaskTest, OutputKeepsTheDeclaredEncoding)
{
    // Byte 0xE9 is é in Latin-1. Byte 0x80 is expected to come out as the euro sign, which is its
    // meaning in windows-1252 and not in strict ISO-8859-1.
    const QString source =
        file("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9 \x80</r>");
    props_.TextFormat = xtfCompact;
    ASSERT_TRUE(convert(xctXML, source));
    // é is a byte of its own; a character the encoding lacks becomes a reference.
    EXPECT_TRUE(output().contains("caf\xE9 &#8364;")) << output().toStdString();
    EXPECT_EQ(xmlText(output()), QStringLiteral("café €"));

    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>日本</r>");
    // FF FE marks little-endian UTF-16, and utf16() gives units in the byte order of the machine,
    // so this source is right only on a little-endian one. size() counts 16-bit units, hence the
    // doubling.
    const QString wide =
        file("wide.xml", QByteArray("\xFF\xFE", 2) +
                             QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    ASSERT_TRUE(convert(xctXML, wide));
    // The length is given because the expected bytes contain zeros: the mark, then the less-than
    // sign and the question mark as two bytes each.
    EXPECT_TRUE(output().startsWith(QByteArray("\xFF\xFE<\0?\0", 6))) << output().toHex().toStdString();
    EXPECT_EQ(xmlText(output()), QStringLiteral("日本"));
}

TEST_F(XMLTaskTest, UnloadableSourceIsCopiedAfterAWarning)
{
    const QByteArray broken = "<r><a></r>\n";
    const QString source = file("broken.xml", broken);
    for (TConvertResult answer : {crSkip, crCancel}) {
        controller_->Answer = answer;
        controller_->Messages.clear();
        controller_->Types.clear();
        // The controller's answer does not matter here: with skip as with cancel, both the source
        // and its copy count as converted, and the output holds the broken bytes unchanged. That
        // makes two messages per pass, one for each file.
        EXPECT_EQ(answerOf(xctXML, source), crOK);
        EXPECT_EQ(output(), broken);
        ASSERT_EQ(controller_->Messages.size(), 2);
        EXPECT_EQ(controller_->Types.at(0), mtWarning);
        // The message ends with a line break and the path of the file it is about; the failure
        // tests further down check the same ending.
        EXPECT_TRUE(controller_->Messages.at(0).endsWith(QStringLiteral("\r\n") + source))
            << controller_->Messages.at(0).toStdString();
    }
}

// --- XSLT step

const QByteArray kImported = R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="imported"><imported v="{/r/@v}"/></xsl:template>
</xsl:stylesheet>
)x";

TEST_F(XMLTaskTest, RelativeImportIsFoundNextToTheSource)
{
    const QString source = file("in.xml", "<r v=\"7\"/>");
    file("common.xsl", kImported);
    // The stylesheet lives elsewhere; what it imports lies beside the source.
    const QString styles = dir_.path() + QStringLiteral("/styles/");
    // writeAll is called directly because file() would put the stylesheet in the source folder,
    // beside common.xsl, and the import would then be found from either place.
    ASSERT_TRUE(QDir().mkpath(styles));
    ASSERT_TRUE(writeAll(styles + "main.xsl", R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="common.xsl"/>
  <xsl:template match="/"><out><xsl:call-template name="imported"/></out></xsl:template>
</xsl:stylesheet>
)x"));
    props_.XMLTransform()->XSLT = styles + "main.xsl";
    props_.TextFormat = xtfReadable;
    ASSERT_TRUE(convert(xctXML, source)) << controller_->Messages.join('\n').toStdString();
    // The template named imported exists only in common.xsl, so this output needs the import to be
    // resolved. The 7 is read from the v attribute of the source by the imported template.
    EXPECT_EQ(output().toStdString(), "<?xml version=\"1.0\"?>\n<out>\n  <imported v=\"7\"/>\n</out>\n");
    expectXML(output());
}

TEST_F(XMLTaskTest, TextMethodGivesRawOutput)
{
    const QString source = file("in.xml", "<r><i>a</i><i>b</i></r>");
    const QString style =
        file("text.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/"><xsl:for-each select="r/i">&lt;<xsl:value-of select="."/>&gt; </xsl:for-each></xsl:template>
</xsl:stylesheet>)x");
    props_.XMLTransform()->XSLT = style;
    ASSERT_TRUE(convert(xctXML, source));
    // With the text method the escaped angle brackets come out as plain characters, and neither a
    // declaration nor formatting is added. Each i gives its text in brackets and one space, so the
    // output ends in a space.
    EXPECT_EQ(output(), "<a> <b> ");
    EXPECT_TRUE(controller_->Messages.isEmpty());
}

TEST_F(XMLTaskTest, OutputIsEncodedAsTheStylesheetSays)
{
    const QString source = file("in.xml", "<r>café</r>");
    const QString style =
        file("latin.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="ISO-8859-1"/>
  <xsl:template match="/"><o><xsl:value-of select="r"/> €</o></xsl:template>
</xsl:stylesheet>)x");
    props_.XMLTransform()->XSLT = style;
    props_.TextFormat = xtfCompact;
    ASSERT_TRUE(convert(xctXML, source));
    EXPECT_TRUE(output().contains("encoding=\"ISO-8859-1\"")) << output().toStdString();
    // é fits into Latin-1 as the single byte E9; the euro sign does not, so it is written as a
    // reference by its number, 8364.
    EXPECT_TRUE(output().contains("<o>caf\xE9 &#8364;</o>")) << output().toStdString();
    EXPECT_EQ(xmlText(output()), QStringLiteral("café €"));
}

// Without a declaration the output does not name its encoding; its text must survive all the same.
TEST_F(XMLTaskTest, OutputWithoutDeclarationKeepsItsText)
{
    const QString source = file("in.xml", "<r>café ü 日本</r>");
    // Each encoding lacks part of the text: Latin-1 has no 日本, and Shift_JIS has no é or ü.
    for (const char *encoding : {"ISO-8859-1", "Shift_JIS"}) {
        SCOPED_TRACE(encoding);
        props_.XMLTransform()->XSLT = file(
            "o.xsl",
            QByteArray(R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" encoding=")x") +
                encoding + R"x("/>
  <xsl:template match="/"><o><xsl:value-of select="r"/></o></xsl:template>
</xsl:stylesheet>)x");
        props_.TextFormat = xtfCompact;
        ASSERT_TRUE(convert(xctXML, source)) << controller_->Messages.join('\n').toStdString();
        EXPECT_FALSE(output().startsWith("<?xml")) << output().toStdString();
        // The output does not name its encoding, so the parser has to be told it; otherwise it
        // would take the bytes for UTF-8.
        EXPECT_EQ(xmlText(output(), encoding), QStringLiteral("café ü 日本"))
            << output().toHex().toStdString();

        // The stylesheet set above still applies, so the JSON task converts the result of the same
        // transformation. Its output is UTF-8 whatever encoding the stylesheet names.
        props_.JSON()->Options = xjoSkipEmptyTags;
        ASSERT_TRUE(convert(xctJSON, source)) << controller_->Messages.join('\n').toStdString();
        EXPECT_EQ(output().toStdString(), R"({"o":"café ü 日本"})");
    }
    EXPECT_TRUE(controller_->Messages.isEmpty());
}

// Five ways for the stylesheet step to fail: it stops itself, does not compile, is not
// well-formed, does not exist, or tries to write a file. Each must end in an error that carries
// the library's text and the source path, with no output, under both answers.
TEST_F(XMLTaskTest, FailingStylesheetWritesNothing)
{
    const QString source = file("in.xml", "<r/>");
    struct TCase
    {
        const char *Name;
        QString Stylesheet;
        const char *Expected; // part of the library's message
    } cases[] = {
        {"Terminate",
         file("stop.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o/><xsl:message terminate="yes">stopped here</xsl:message></xsl:template>
</xsl:stylesheet>)x"),
         "stopped here"},
        {"DoesNotCompile",
         file("bad.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:bogus/></xsl:template>
</xsl:stylesheet>)x"),
         "bogus"},
        {"NotWellFormed", file("broken.xsl", "<xsl:stylesheet"), "broken.xsl"},
        {"Missing", root_ + "missing.xsl", "missing.xsl"},
        // Writing files from a stylesheet is forbidden.
        {"WritesFile",
         file(
             "write.xsl",
             QStringLiteral(R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:template match="/"><o/><exsl:document href="%1" method="text">secret</exsl:document></xsl:template>
</xsl:stylesheet>)x")
                 .arg(root_ + "written.txt")
                 .toUtf8()),
         "written.txt"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        for (TConvertResult answer : {crSkip, crCancel}) {
            controller_->Answer = answer;
            controller_->Messages.clear();
            // answerOf() clears Messages and Types before its run, so the checks below see only
            // the messages of this stylesheet and this answer.
            props_.XMLTransform()->XSLT = c.Stylesheet;
            // A failed stylesheet follows the user's answer, unlike an XML source that cannot be
            // loaded and is copied: skip leads to the second file, cancel stops the batch.
            EXPECT_EQ(answerOf(xctXML, source), answer);
            EXPECT_FALSE(outputExists());
            ASSERT_FALSE(controller_->Messages.isEmpty());
            EXPECT_EQ(controller_->Types.back(), mtError);
            const QString message = controller_->Messages.at(0);
            EXPECT_TRUE(message.contains(QLatin1String(c.Expected))) << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("\r\n") + source)) << message.toStdString();
        }
    }
    // Looked at after the runs above, so it covers the forbidden write under both answers.
    EXPECT_FALSE(QFileInfo::exists(root_ + "written.txt"));
    // The JSON task shares the step.
    props_.XMLTransform()->XSLT = cases[0].Stylesheet;
    // Answer is still crCancel from the last pass of the loop, which is why cancel is expected.
    EXPECT_EQ(answerOf(xctJSON, source), crCancel);
    EXPECT_FALSE(outputExists());
}

// Accepts connections on 127.0.0.1 without ever serving one; tells whether anyone connected.
class TListener
{
public:
    TListener()
    {
        // Non-blocking, so that accept in Connected() returns at once when nobody has connected
        // instead of waiting for good.
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        // The port is left at zero, which lets the system choose a free one; getsockname then
        // writes the chosen port back into address.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The steps depend on one another and stop at the first failure. FPort then stays 0, and
        // the test checks for that before it uses the port.
        if (FSocket >= 0 && ::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(FSocket, 8) == 0 &&
            ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            FPort = ntohs(address.sin_port);
    }
    ~TListener()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    // Two objects with one descriptor would close it twice, so copying is ruled out.
    TListener(const TListener &) = delete;
    TListener &operator=(const TListener &) = delete;
    int Port() const { return FPort; }
    bool Connected() const
    {
        // Takes one waiting connection out of the queue, so a second call reports the next one and
        // not the same one again.
        const int client = ::accept(FSocket, nullptr, nullptr);
        if (client < 0)
            return false;
        ::close(client);
        return true;
    }

private:
    int FSocket = -1;
    int FPort = 0;
};

TEST_F(XMLTaskTest, RemoteEntitiesAndDTDsAreNotFetched)
{
    TListener listener;
    ASSERT_NE(listener.Port(), 0);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(listener.Port());
    // Two addresses at the listener: the external DTD in the DOCTYPE and the entity remote, which
    // the content refers to. Fetching either one would show as a connection.
    const QString source = file("in.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + base +
                                              "/r.dtd\" [\n<!ENTITY remote SYSTEM \"" + base +
                                              "/e.xml\">\n]>\n<r>a&remote;b</r>\n");
    props_.TextFormat = xtfCompact;
    ASSERT_TRUE(convert(xctXML, source));
    // The reference is written out as it stands, since the XML task without a stylesheet does not
    // expand it.
    EXPECT_TRUE(output().contains("<r>a&remote;b</r>")) << output().toStdString();
    expectXML(output());

    // Through a stylesheet the reference is dropped, not fetched.
    props_.XMLTransform()->XSLT =
        file("copy.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:value-of select="r"/></o></xsl:template>
</xsl:stylesheet>)x");
    ASSERT_TRUE(convert(xctXML, source)) << controller_->Messages.join('\n').toStdString();
    EXPECT_TRUE(output().contains("<o>ab</o>")) << output().toStdString();
    // Asked once at the end, so it covers the direct run and the run through the stylesheet. A
    // fetch that got no answer would count too, as connecting is enough.
    EXPECT_FALSE(listener.Connected());
}

// --- JSON task

TEST_F(XMLTaskTest, JsonTaskGoldens)
{
    // Latin1 is the case where source and output encodings differ: the _encoding member repeats
    // the ISO-8859-1 of the source declaration, while é, one byte E9 in the source, is written as
    // the two UTF-8 bytes C3 A9.
    struct TCase
    {
        const char *Name;
        QByteArray Xml;
        bool SkipEmpty;
        const char *Json;
    } cases[] = {
        {"Declaration", R"(<?xml version="1.0" encoding="UTF-8"?><r a="1"><b>x</b><b>y</b></r>)", true,
         R"({"xml":{"_version":"1.0","_encoding":"UTF-8"},"r":[{"_a":"1","b":["x","y"]}]})"},
        {"CommentsAndEmptyDropped", "<r>\n  <!-- c -->\n  <e/>\n  <p id=\"1\">t</p>\n</r>\n", true,
         R"({"r":[{"p":[{"_id":"1","p":"t"}]}]})"},
        {"EmptyKept", "<r><e/><a>1</a></r>", false, R"({"r":[{"e":null,"a":"1"}]})"},
        {"Latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>", true,
         "{\"xml\":{\"_version\":\"1.0\",\"_encoding\":\"ISO-8859-1\"},\"r\":\"caf\xC3\xA9\"}"},
        // Nothing repeated is lost: every occurrence, in order, in the array that moved behind b.
        {"RepeatsKeepEveryOccurrence", R"(<r><a>1</a><b>x</b><a>2</a><a k="v"/></r>)", true,
         R"({"r":[{"b":"x","a":["1","2",{"_k":"v"}]}]})"},
        {"ObjectThenStructuredNamesake", R"(<r><a k="1"/><a><c>1</c></a></r>)", true,
         R"({"r":[{"a":[{"_k":"1"},{"c":"1"}]}]})"},
        {"CDataIsText", "<r><d><![CDATA[<x> & y]]></d></r>", true, R"({"r":[{"d":"<x> & y"}]})"},
    };
    props_.TextFormat = xtfCompact;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Set in both directions for each case, because the properties keep the value of the case
        // before.
        props_.JSON()->Options = c.SkipEmpty ? TXMLJSONOptions(xjoSkipEmptyTags) : TXMLJSONOptions();
        ASSERT_TRUE(convert(xctJSON, file("in.xml", c.Xml)));
        EXPECT_EQ(output().toStdString(), c.Json);
        expectJSON(output());
    }
    EXPECT_TRUE(controller_->Messages.isEmpty());
}

TEST_F(XMLTaskTest, JsonTaskReadableAndFromJson)
{
    props_.TextFormat = xtfReadable;
    props_.JSON()->Options = xjoSkipEmptyTags;
    ASSERT_TRUE(convert(xctJSON, file("in.json", R"({"a": [1, 2]})")));
    const QByteArray json = output();
    expectJSON(json);
    // root has child elements, so its value is an array around one object, just as for an XML
    // source.
    EXPECT_TRUE(json.contains("\"root\": [")) << json.toStdString();
    EXPECT_TRUE(json.contains('\n'));
}

// The XML task copies such a source after a warning; the JSON task has no JSON to give for it, so
// it reports an error and writes nothing.
TEST_F(XMLTaskTest, JsonTaskRefusesUnloadableSource)
{
    const QString source = file("broken.xml", "<r><a></r>");
    for (TConvertResult answer : {crOK, crSkip, crCancel}) {
        controller_->Answer = answer;
        controller_->Messages.clear();
        // An answer of OK works like skip: the file is left out and the batch goes on. Skip and
        // cancel come back as they were given.
        EXPECT_EQ(answerOf(xctJSON, source), answer == crOK ? crSkip : answer);
        EXPECT_FALSE(outputExists());
        ASSERT_FALSE(controller_->Messages.isEmpty());
        EXPECT_EQ(controller_->Types.back(), mtError);
        EXPECT_TRUE(controller_->Messages.at(0).endsWith(QStringLiteral("\r\n") + source));
    }
}

// What the JSON task once lost: white space that is an element's only content, mixed text under
// its parent's own name, the order of a repeated name that already held an array, and a number
// used up by a JSON key that wrote no tag.
TEST_F(XMLTaskTest, JsonTaskLosesNothing)
{
    // File carries the extension, since the cases mix XML and JSON sources. In the last one the
    // key "1" holds an empty array and writes no element, so the key "2" gets the first number and
    // becomes obj1, with its real name in the _name attribute.
    struct TCase
    {
        const char *Name;
        const char *File;
        QByteArray Source;
        const char *Json;
    } cases[] = {
        {"WhiteSpaceOnlyContent", "ws.xml",
         "<xsl:stylesheet xmlns:xsl=\"urn:x\">\n  <xsl:text> </xsl:text>\n  <u>a</u>\n</xsl:stylesheet>",
         R"({"xsl:stylesheet":[{"_xmlns:xsl":"urn:x","xsl:text":" ","u":"a"}]})"},
        {"MixedText", "mixed.xml", "<d>t<d>x</d></d>", R"({"d":[{"#text":"t","d":"x"}]})"},
        {"RepeatedArrayMoves", "repeat.xml", R"(<r><v a="1"/><v a="2"/><i>t</i><v><c>1</c></v></r>)",
         R"({"r":[{"v":[{"_a":"1"},{"_a":"2"},{"c":"1"}],"i":"t"}]})"},
        {"KeyWithoutTag", "keys.json", R"({"1":[],"2":1})",
         R"({"xml":{"_version":"1.0","_encoding":"UTF-8"},"root":[{"obj1":[{"_name":"2","value":"1"}]}]})"},
    };
    props_.JSON()->Options = xjoSkipEmptyTags;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = file(c.File, c.Source);
        props_.TextFormat = xtfCompact;
        ASSERT_TRUE(convert(xctJSON, source));
        EXPECT_EQ(output().toStdString(), c.Json);
        props_.TextFormat = xtfReadable;
        ASSERT_TRUE(convert(xctJSON, source));
        // Shows that this output really is indented; otherwise the comparison below would also
        // pass for compact text.
        EXPECT_TRUE(output().contains("\n    ")) << output().toStdString();
        EXPECT_EQ(compacted(output()), c.Json);
    }
    EXPECT_TRUE(controller_->Messages.isEmpty());
}

// Internal entities are expanded by the JSON task and kept, declaration and references, by the XML
// task; expansions that would blow up are refused quickly with a message and no output; nothing
// external is read.
TEST_F(XMLTaskTest, EntityTable)
{
    // If the external entity were read, the word EXTERNAL would turn up in the output in place of
    // the reference.
    file("ext.txt", "EXTERNAL");
    // Three kinds of entity: plain text, markup that refers to another entity, and an external
    // file.
    const QByteArray dtd = "<!DOCTYPE r [<!ENTITY co \"Acme\"><!ENTITY b \"<b>&co;</b>\">"
                           "<!ENTITY ext SYSTEM \"ext.txt\">]>\n";
    // Uses co in an attribute and in text. The sequence &amp;co; must give the literal characters
    // &co; and must not be expanded a second time.
    const QString internal = file("internal.xml", dtd + "<r n=\"&co; Inc\">&co; &amp;co; &ext;</r>");
    const QString markup = file("markup.xml", dtd + "<r>x &b; y</r>");
    const std::string laughs = entityfixtures::laughs(9);
    const QString billion = file("laughs.xml", QByteArray::fromStdString(laughs));
    const QString blowUp = file("quadratic.xml", QByteArray::fromStdString(entityfixtures::quadratic(1000)));

    props_.JSON()->Options = xjoSkipEmptyTags;
    for (const TXMLTextFormat format : {xtfCompact, xtfReadable}) {
        SCOPED_TRACE(format == xtfCompact ? "compact" : "readable");
        props_.TextFormat = format;
        controller_->Messages.clear();
        ASSERT_TRUE(convert(xctJSON, internal));
        // Both uses of co are replaced, the escaped one ends as the text &co;, and the external
        // reference remains as text.
        EXPECT_EQ(compacted(output()), R"({"r":[{"_n":"Acme Inc","r":"Acme &co; &ext;"}]})");
        ASSERT_TRUE(convert(xctJSON, markup));
        // The markup inside entity b becomes a real element, so r has mixed content: b comes first
        // and the two pieces of text follow in the #text array.
        EXPECT_EQ(compacted(output()), R"({"r":[{"b":"Acme","#text":["x "," y"]}]})");

        // The XML task writes the references as they stand, beside their declarations.
        ASSERT_TRUE(convert(xctXML, internal));
        EXPECT_TRUE(output().contains("<!DOCTYPE r [<!ENTITY co \"Acme\">")) << output().toStdString();
        EXPECT_TRUE(output().contains(">&co; &amp;co; &ext;</r>")) << output().toStdString();
        EXPECT_TRUE(convert(xctXML, billion));
        // An output hardly longer than its source shows that the references were kept; expanding
        // them would make it far larger.
        EXPECT_LT(output().size(), qsizetype(laughs.size()) + 64);
        EXPECT_TRUE(controller_->Messages.isEmpty());

        for (const QString &source : {billion, blowUp}) {
            controller_->Messages.clear();
            // The same laughs file that the XML task has just accepted is refused here, because
            // the JSON task has to expand entities.
            EXPECT_FALSE(convert(xctJSON, source));
            EXPECT_FALSE(outputExists());
            ASSERT_EQ(controller_->Messages.size(), 1);
            EXPECT_EQ(controller_->Types.back(), mtError);
            EXPECT_TRUE(controller_->Messages.at(0).contains(QLatin1String("beyond the limit")))
                << controller_->Messages.at(0).toStdString();
        }
    }
    // What libxml2 reads from the XML task's output: the entity's text.
    props_.TextFormat = xtfCompact;
    ASSERT_TRUE(convert(xctXML, internal));
    // XML_PARSE_NOENT makes libxml2 put in the text of the entities, which shows that the
    // declarations and references in the output still work together. Its own error output is
    // switched off.
    xmlDocPtr doc =
        xmlReadMemory(output().constData(), int(output().size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr);
    // xmlGetProp returns an allocated copy, which is released below, or null when the attribute is
    // missing; EXPECT_STREQ reports null as a mismatch.
    xmlChar *n = xmlGetProp(xmlDocGetRootElement(doc), BAD_CAST "n");
    EXPECT_STREQ(reinterpret_cast<const char *>(n), "Acme Inc");
    xmlFree(n);
    xmlFreeDoc(doc);

    // Through a stylesheet libxml2 expands, within its own limits.
    props_.XMLTransform()->XSLT =
        file("copy.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:value-of select="r"/></o></xsl:template>
</xsl:stylesheet>)x");
    ASSERT_TRUE(convert(xctXML, markup));
    EXPECT_TRUE(output().contains("<o>x Acme y</o>")) << output().toStdString();
    for (const QString &source : {billion, blowUp}) {
        controller_->Messages.clear();
        // Without a stylesheet the XML task wrote the laughs file; with one, libxml2 has to expand
        // it, so both sources now fail with one message each.
        EXPECT_FALSE(convert(xctXML, source));
        EXPECT_FALSE(outputExists());
        ASSERT_EQ(controller_->Messages.size(), 1);
        EXPECT_TRUE(controller_->Messages.at(0).contains(QLatin1String("entity")))
            << controller_->Messages.at(0).toStdString();
    }
}

// Documents nested 10,000 and 100,000 deep through the pane's pretty-printer and both tasks: the
// output grows with the depth, not with its square (the indentation stops at level 64), and
// nothing recurses on it.
TEST_F(XMLTaskTest, DepthTable)
{
    props_.JSON()->Options = xjoSkipEmptyTags;
    for (const bool json : {false, true}) {
        // Index 0 holds the sizes for depth 10,000 and index 1 those for 100,000, under the same
        // keys, so the ratio can be taken name by name at the end.
        std::map<std::string, qint64> sizes[2];
        for (const int depth : {10000, 100000}) {
            // The sources are a chain of single elements around x, or of one-member objects around
            // 1. For XML at depth 10,000 that is 3 and 4 bytes per level plus one, 70,001 bytes.
            const QByteArray source =
                json ? QByteArray("{\"a\":").repeated(depth) + "1" + QByteArray("}").repeated(depth)
                     : QByteArray("<a>").repeated(depth) + "x" + QByteArray("</a>").repeated(depth);
            const QString path = file(json ? "deep.json" : "deep.xml", source);
            std::map<std::string, qint64> &size = sizes[depth == 100000];
            // The pane is written into memory, as only its size and the innermost line matter.
            QBuffer pane;
            pane.open(QIODevice::WriteOnly);
            if (json)
                LoadJSONView(path, pane);
            else
                LoadXMLView(path, pane);
            size["pane"] = pane.size();
            // The innermost element or member must still be there, on one line, at the bottom of
            // the nesting.
            EXPECT_TRUE(pane.data().contains(json ? "\"a\": 1" : "<a>x</a>"));
            for (const TXMLConvertType task : {xctXML, xctJSON})
                for (const TXMLTextFormat format : {xtfCompact, xtfReadable}) {
                    props_.TextFormat = format;
                    ASSERT_TRUE(convert(task, path)) << controller_->Messages.join('\n').toStdString();
                    // Gives keys such as "xml compact" and "json readable", named after the task
                    // and not after the source.
                    size[std::string(task == xctXML ? "xml" : "json") +
                         (format == xtfCompact ? " compact" : " readable")] = QFileInfo(dest_).size();
                }
            for (const auto &[name, bytes] : size) {
                SCOPED_TRACE(name + " " + std::to_string(depth) + (json ? " json" : " xml"));
                // Indenting without a stop would break this bound: two spaces per level over
                // 10,000 levels make about 100 MB for the opening tags alone, against a limit of
                // some 14 MB for the XML source.
                EXPECT_LT(bytes, 200 * source.size());
            }
        }
        // Ten times the depth, ten times the output.
        for (const auto &[name, bytes] : sizes[1])
            EXPECT_LT(double(bytes) / double(sizes[0][name]), 10.5) << name << (json ? " json" : " xml");
    }
}

// Bytes this process has read and written through the system so far.
struct TIoCount
{
    qint64 Read = 0, Written = 0;
};
// Reads the counters Linux keeps for the process in /proc/self/io. They cover the whole process
// and include reads served from the cache, so the state of the disk does not change them. Reading
// the file adds its own few bytes to the count.
TIoCount ioCount()
{
    TIoCount count;
    QFile io(QStringLiteral("/proc/self/io"));
    EXPECT_TRUE(io.open(QIODevice::ReadOnly));
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The number starts after the seven characters of the label and its space; the other lines
        // of the file are passed over.
        if (line.startsWith("rchar: "))
            count.Read = line.mid(7).toLongLong();
        else if (line.startsWith("wchar: "))
            count.Written = line.mid(7).toLongLong();
    }
    return count;
}

// A source of about Size bytes: records of an XML catalogue, or the same as a JSON array; a run of
// a mebibyte of records repeats.
QByteArray recordsOf(qint64 Size, bool Json)
{
    QByteArray run;
    // Records are added until the run reaches a mebibyte, so it ends on a whole record and may be
    // slightly longer.
    for (int i = 0; run.size() < (1 << 20); ++i) {
        const QByteArray n = QByteArray::number(i);
        run += Json ? ",\n{\"n\": " + n + ", \"name\": \"item " + n +
                          "\", \"price\": \"12.50\", \"tags\": [\"a\", \"b\"]}"
                    : "<item n=\"" + n + "\"><name>item " + n +
                          "</name><price>12.50</price><tag>a</tag><tag>b</tag></item>\n";
    }
    // Each JSON record starts with a comma, so the array needs a first element in front of the
    // run; the one with n = -1 serves for that.
    const QByteArray head = Json ? "[\n{\"n\": -1}" : "<?xml version=\"1.0\"?>\n<catalog>\n";
    // The division rounds down and one is added, so the result is at least Size: a run slightly
    // over 1 MiB goes 5 times into 6 MiB and is written 6 times.
    return head + run.repeated(int(Size / run.size()) + 1) + (Json ? "\n]\n" : "</catalog>\n");
}

// Cancel pressed while a large file converts is seen within a block of work on every road: while
// the source is read, while it is converted, while the output is written. Work is counted in bytes
// read and written after the press; the earlier output stays. A large source is read only as far as
// the first block; the later steps run on a source of a few blocks.
TEST_F(XMLTaskTest, ACancelIsSeenWithinABlockOfWork)
{
    // In bytes: 1 MiB for a block read, 4 MiB for a block written, and 64 KiB for small traffic
    // such as the reads of /proc/self/io itself.
    constexpr qint64 ReadBlock = 1 << 20, WriteBlock = 4 << 20, Slack = 64 << 10;
    const QString large[] = {file("large.xml", recordsOf(100 << 20, false)),
                             file("large.json", recordsOf(100 << 20, true))};
    const QString medium[] = {file("medium.xml", recordsOf(6 << 20, false)),
                              file("medium.json", recordsOf(6 << 20, true))};
    // Copies each node and attribute, so the stylesheet road has as much to write as the source
    // contains.
    const QString identity = file(
        "identity.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>)x");
    const struct
    {
        const char *Name;
        TXMLConvertType Code;
        bool Json, Stylesheet;
    } roads[] = {
        {"XML to XML", xctXML, false, false},
        {"XML to JSON", xctJSON, false, false},
        {"JSON to XML", xctXML, true, false},
        {"JSON to JSON", xctJSON, true, false},
        {"XML through a stylesheet", xctXML, false, true},
    };
    enum TStep { Reading, Converting, Writing };
    props_.TextFormat = xtfReadable;
    for (const auto &road : roads)
        for (const TStep step : {Reading, Converting, Writing}) {
            SCOPED_TRACE(std::string(road.Name) + (step == Reading      ? ", reading"
                                                   : step == Converting ? ", converting"
                                                                        : ", writing"));
            // The flag serves as the index: false picks the XML file, true the JSON file.
            const QString source = (step == Reading ? large : medium)[road.Json];
            const qint64 size = QFileInfo(source).size();
            // The batch is set up by hand because run() creates a plain converter, while this test
            // needs the Ticks and Pump hooks of TTestConverter.
            props_.SetConvertType(road.Code);
            props_.NoGUI = true;
            props_.SetDestination(out_);
            props_.List()->Clear();
            props_.List()->Add(source);
            props_.XMLTransform()->XSLT = road.Stylesheet ? identity : QString();
            const QString dest = out_ + QFileInfo(source).completeBaseName() + u'.' +
                                 TXMLProperties::ConvertTypeExt(road.Code);
            // A canceled conversion must leave an existing output alone, so one with known content
            // is put there first.
            ASSERT_TRUE(writeAll(dest, "earlier"));

            TTestConverter converter(&props_);
            converter.SetController(controller_);
            qint64 now = 0;
            // A false clock that moves on by 1000 at each reading, so elapsed time does not depend
            // on the speed of the machine.
            converter.Ticks = [&now] { return now += 1000; };
            // Taken after the source and the earlier output have been written, so that only the
            // traffic of the conversion counts.
            const TIoCount start = ioCount();
            std::optional<TIoCount> pressed;
            int reportsAfter = 0;
            converter.Pump = [&](TCommonProgressDialog &dialog) {
                // Once cancel is pressed, further calls are only counted; the test expects none.
                if (pressed) {
                    ++reportsAfter;
                    return;
                }
                const TIoCount io = ioCount();
                // The moment of the press is found from the byte counts: 1 MiB read while reading,
                // as much as the whole source read for converting, and 1 MiB written for writing.
                const bool due = step == Reading      ? io.Read - start.Read >= ReadBlock
                                 : step == Converting ? io.Read - start.Read >= size
                                                      : io.Written - start.Written >= ReadBlock;
                if (due) {
                    pressed = io;
                    dialog.SetCancel(true);
                }
            };
            converter.Execute();
            // Taken before the checks, since reading the output back below would add to the bytes
            // read.
            const TIoCount end = ioCount();
            // Without a press the limits below would prove nothing, so the test stops here if the
            // step was not reached.
            ASSERT_TRUE(pressed);
            EXPECT_EQ(converter.Result, crCancel);
            EXPECT_EQ(reportsAfter, 0);
            // At most 1,114,112 bytes may be read after the press, and the next line allows
            // 4,259,840 bytes to be written.
            EXPECT_LE(end.Read - pressed->Read, ReadBlock + Slack);
            EXPECT_LE(end.Written - pressed->Written, WriteBlock + Slack);
            EXPECT_EQ(readAll(dest), "earlier");
        }
    props_.XMLTransform()->XSLT.clear();
}

} // namespace
