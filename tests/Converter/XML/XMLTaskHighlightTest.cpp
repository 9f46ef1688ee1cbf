// The highlight tasks (codes 0, 7, 9, 10 and 11) end to end through the batch converter, every
// question answered by a fake controller; outputs read back with real readers.
#include "Converter/XML/XMLTaskHighlight.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Converter/HTML/HTMLStreamTask.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/HTML/xWordUtils.h"
#include "Converter/XML/SyntExport.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "Converter/XML/XMLTaskRTF.h"
#include "Converter/XML/XMLTaskXML.h"
#include "HighlightTestSupport.h"
#include "OfficeProfile.h"
#include "RecordingController.h"
#include "SmallDisk.h"
#include "NonRegularFiles.h"
#include "TestConverter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace highlight;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// A stand-in for the HTML renderer's PDF task: reads the HTML through OnGetStream and writes two
// files.
class TFakePDFChild : public TCustomTask, public IHTMLStreamTask
{
public:
    TFakePDFChild(TCustomTask *Owner, TCustomProperties *Properties) : TCustomTask(Owner, Properties)
    {
        LastProperties = Properties;
    }
    void SetOnGetStream(TGetStreamEvent Handler) override { FGetStream = std::move(Handler); }
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
    {
        std::unique_ptr<QIODevice> stream;
        if (FGetStream)
            FGetStream(Source, stream);
        Html = stream ? stream->readAll() : QByteArray();
        const QString second = Dest + QStringLiteral(".2.pdf");
        EXPECT_TRUE(writeAll(Dest, "%PDF-1.4 fake"));
        EXPECT_TRUE(writeAll(second, "%PDF-1.4 fake"));
        FDestinations << Dest << second;
        return crOK;
    }
    static inline QByteArray Html;
    static inline TCustomProperties *LastProperties = nullptr;

private:
    TGetStreamEvent FGetStream;
};

const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!-- top -->\n"
                        "<catalog>\n"
                        "<book id=\"1\" lang=\"de\"><title>A &amp; B</title>"
                        "<note>Grüße, 日本 \xF0\x9F\x98\x80</note>\n"
                        "<code>a\tb</code><data><![CDATA[<raw>]]></data><empty/></book>\n"
                        "<last>end</last>\n"
                        "</catalog>\n";

const QByteArray kJson = "{\"name\": \"Grüße\", \"n\": 12.5, \"ok\": true, \"list\": [1, null], "
                         "\"obj\": {\"k\": \"v\"}}";

// The permission bits of File (0 when it is missing).
unsigned modeOf(const QString &File)
{
    struct stat st;
    return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Records of about Size bytes; the last element is <last/>.
QByteArray bigXml(qsizetype Size)
{
    QByteArray out = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; out.size() < Size; ++i)
        out += "<record id=\"" + QByteArray::number(i) + "\"><name>Person " + QByteArray::number(i) +
               "</name><note>Lorem ipsum dolor sit amet &amp; more</note></record>\n";
    return out + "<last/>\n</catalog>\n";
}

class HighlightTaskTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { highlight::registerHighlightTasks(); }
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + QStringLiteral("/in/");
        out_ = dir_.path() + QStringLiteral("/out/");
        QDir().mkpath(root_);
        savedUserData_ = UserDataFolder();
        UserDataFolder() = dir_.path() + QStringLiteral("/user/");
        savedWord_ = WordProcessorPath();
    }
    void TearDown() override
    {
        UserDataFolder() = savedUserData_;
        WordProcessorPath() = savedWord_;
    }

    QString file(const QString &Name, const QByteArray &Bytes)
    {
        const QString path = root_ + Name;
        EXPECT_TRUE(writeAll(path, Bytes));
        return path;
    }
    QString destOf(TXMLConvertType Code, const QString &Source) const
    {
        return out_ + QFileInfo(Source).completeBaseName() + u'.' + TXMLProperties::ConvertTypeExt(Code);
    }
    // Converts one source; true when it counted as converted.
    bool convert(TXMLConvertType Code, const QString &Source, TTestConverter *Converter = nullptr)
    {
        QDir(out_).removeRecursively();
        QDir().mkpath(out_);
        props_.SetConvertType(Code);
        props_.NoGUI = true;
        props_.SetDestination(out_);
        props_.List()->Clear();
        props_.List()->Add(Source);
        TTestConverter local(&props_);
        TTestConverter &converter = Converter ? *Converter : local;
        converter.SetController(controller_);
        converter.Execute();
        return converter.ConvertedCount() == 1;
    }
    QStringList outFiles() const { return QDir(out_).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir_;
    QString root_, out_, savedUserData_, savedWord_;
    TXMLProperties props_;
    std::shared_ptr<TRecordingController> controller_ = std::make_shared<TRecordingController>();
};

struct TTokenCase
{
    const char *Token;
    const char *Class;
    const char *Color;
    bool Bold;
};

TEST_F(HighlightTaskTest, HtmlShowsThePrettyTextInTheStyleColours)
{
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        std::vector<TTokenCase> Tokens;
    } sources[] = {
        {"doc.xml",
         kXml,
         {{"<", "tag-bound", "#0000FF", false},
          {"catalog", "tag-ident", "#008000", false},
          {"\"1\"", "tag-param", "#000080", false},
          {"<!-- top -->", "comment", "#808000", false},
          {"&amp;", "tag-key", "#800000", false},
          {"end", "text", "#000000", true}}},
        {"data.json",
         kJson,
         {{"\"name\"", "identifier", "#800000", false},
          {"{", "symbol", "#0000FF", true},
          {"12.5", "number", "#8000FF", true},
          {"\"Grüße\"", "string", "#000080", false},
          {"true", "reserved-word", "#000000", false}}},
    };
    for (const auto &s : sources) {
        SCOPED_TRACE(s.Name);
        const QString source = file(QString::fromLatin1(s.Name), s.Bytes);
        ASSERT_TRUE(convert(xctHTML, source));
        const QByteArray html = readAll(destOf(xctHTML, source));
        EXPECT_TRUE(html.contains("<meta charset=\"utf-8\">"));
        EXPECT_TRUE(html.contains("font-family: Consolas, monospace; font-size: 10pt; white-space: pre;"));
        const THtmlView view = readHtml(html);
        ASSERT_TRUE(view.Parsed);
        EXPECT_EQ(view.Errors, 0);
        EXPECT_EQ(view.Title, QString::fromLatin1(s.Name));
        EXPECT_EQ(view.Colors.value(view.PreClass), QStringLiteral("#000000"));
        // Every character of the pretty-printed text, TABs shown as em spaces.
        QStringList expected = prettyLines(source);
        expected.replaceInStrings(QStringLiteral("\t"), QString(QChar(0x2003)));
        EXPECT_EQ(view.Lines, expected);
        for (const TTokenCase &t : s.Tokens) {
            SCOPED_TRACE(t.Token);
            const QString cls = classOf(view, QString::fromUtf8(t.Token));
            EXPECT_EQ(cls, QString::fromLatin1(t.Class));
            EXPECT_EQ(view.Colors.value(cls), QString::fromLatin1(t.Color));
            EXPECT_EQ(view.Bold.value(cls), t.Bold);
        }
    }
}

TEST_F(HighlightTaskTest, RtfIsAsciiWithBalancedGroupsAndDocIsTheSameBytes)
{
    for (const auto &[name, bytes] : {std::pair{"doc.xml", kXml}, std::pair{"data.json", kJson}}) {
        SCOPED_TRACE(name);
        const QString source = file(QString::fromLatin1(name), bytes);
        ASSERT_TRUE(convert(xctRTF, source));
        const QByteArray rtf = readAll(destOf(xctRTF, source));
        ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
        EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char c) { return uchar(c) < 0x80; }));
        EXPECT_TRUE(rtfGroupsBalance(rtf));
        EXPECT_TRUE(rtf.contains("{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Consolas;}}"));
        EXPECT_TRUE(rtf.contains("\\fs20"));
        // The style colours: blue tag bounds, maroon tag keys or identifiers, navy strings.
        EXPECT_TRUE(rtf.contains("\\red0\\green0\\blue255;"));
        EXPECT_TRUE(rtf.contains("\\red128\\green0\\blue0;"));
        EXPECT_TRUE(rtf.contains("\\red0\\green0\\blue128;"));
        // Read back, it is the pretty-printed text, TABs included.
        EXPECT_EQ(rtfLines(rtf), prettyLines(source));

        if (QByteArray(name) == "doc.xml") {
            // Non-ASCII as signed 16-bit units, a character beyond the BMP as a surrogate pair.
            EXPECT_TRUE(rtf.contains("Gr\\u252?\\u223?e, \\u26085?\\u26412? \\u-10179?\\u-8704?"));
            EXPECT_TRUE(rtf.contains("a\\tab b"));
        }

        ASSERT_TRUE(convert(xctDoc, source));
        EXPECT_EQ(readAll(destOf(xctDoc, source)), rtf);
    }
}

TEST_F(HighlightTaskTest, DocxByOwnRouteWhenTheWordProcessorIsMissing)
{
    WordProcessorPath() = dir_.path() + QStringLiteral("/no-such/soffice");
    const QString source = file(QStringLiteral("doc.xml"), kXml);
    const QString log = dir_.path() + QStringLiteral("/log.txt");
    props_.SetLogFileName(log);
    const auto logged = props_.LogInfo;
    ASSERT_TRUE(convert(xctDocX, source));
    props_.SetLogFileName(QString());
    // A warning that names the route taken, no error.
    EXPECT_EQ(props_.LogInfo[liWarning], logged[liWarning] + 1);
    EXPECT_EQ(props_.LogInfo[liError], logged[liError]);
    EXPECT_TRUE(QString::fromUtf8(readAll(log))
                    .contains(QStringLiteral(
                        "is not installed; the DOCX was written by the built-in converter instead")));
    const QString dest = destOf(xctDocX, source);
    const QMap<QString, QByteArray> parts = unzip(readAll(dest));
    ASSERT_TRUE(parts.contains(QStringLiteral("word/document.xml")));
    EXPECT_EQ(docxLines(parts.value(QStringLiteral("word/document.xml"))), prettyLines(source));
    xmlDocPtr styles = readXml(parts.value(QStringLiteral("word/styles.xml")));
    EXPECT_NE(styles, nullptr);
    xmlFreeDoc(styles);
    // One character style per lexer style met, under the lexer's names.
    EXPECT_TRUE(parts.value(QStringLiteral("word/styles.xml")).contains("<w:name w:val=\"Tag bound\"/>"));
    EXPECT_TRUE(parts.contains(QStringLiteral("[Content_Types].xml")));
    // No intermediate stays beside the output.
    EXPECT_EQ(outFiles(), QStringList{QFileInfo(dest).fileName()});
}

TEST_F(HighlightTaskTest, DocxThroughTheWordProcessor)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TSharedOfficeProfile profile;
    // Three files in one batch, which one kept word processor serves; one DOCX name is as long as
    // the names the word processor makes beside it (its lock file among them) could not be.
    const QString longBase = QString(80, QChar(0x540D));
    const QStringList sources{file(QStringLiteral("doc.xml"), kXml), file(QStringLiteral("data.json"), kJson),
                              file(longBase + QStringLiteral(".xml"), kXml)};
    ASSERT_EQ(QFile::encodeName(QFileInfo(destOf(xctDocX, sources.last())).fileName()).size(), 245);
    QDir().mkpath(out_);
    props_.SetConvertType(xctDocX);
    props_.NoGUI = true;
    props_.SetDestination(out_);
    props_.List()->Clear();
    for (const QString &s : sources)
        props_.List()->Add(s);
    // An earlier output that only its owner may read keeps that mode when it is replaced.
    const QString earlier = destOf(xctDocX, sources.first());
    ASSERT_TRUE(writeAll(earlier, "earlier"));
    ASSERT_EQ(::chmod(QFile::encodeName(earlier).constData(), 0600), 0);
    const QString log = dir_.path() + QStringLiteral("/log.txt");
    props_.SetLogFileName(log);
    const auto logged = props_.LogInfo;
    TTestConverter converter(&props_);
    converter.SetController(controller_);
    converter.Execute();
    props_.SetLogFileName(QString());
    ASSERT_EQ(converter.ConvertedCount(), 3) << controller_->Messages.join(u'\n').toStdString();
    EXPECT_EQ(outFiles(), (QStringList{QStringLiteral("data.docx"), QStringLiteral("doc.docx"),
                                       longBase + QStringLiteral(".docx")}));
    EXPECT_EQ(modeOf(earlier), 0600u);
    // Every one of them through the word processor: no warning of the built-in writer's stepping in.
    EXPECT_EQ(props_.LogInfo[liWarning], logged[liWarning]) << readAll(log).toStdString();
    EXPECT_EQ(props_.LogInfo[liError], logged[liError]) << readAll(log).toStdString();

    // The word processor reads them back as the pretty-printed text, in a session of its own.
    TWordProcessorSession session;
    for (const QString &source : sources) {
        SCOPED_TRACE(source.toStdString());
        const QString dest = destOf(xctDocX, source);
        const QMap<QString, QByteArray> parts = unzip(readAll(dest));
        xmlDocPtr document = readXml(parts.value(QStringLiteral("word/document.xml")));
        EXPECT_NE(document, nullptr);
        xmlFreeDoc(document);
        const QString txt = dir_.path() + QStringLiteral("/back.txt");
        TWordRun run;
        ASSERT_TRUE(RunWordProcessor(dest, txt, QStringLiteral("txt:Text (encoded):UTF8"), {}, &run))
            << run.Error.toStdString();
        EXPECT_TRUE(run.Served);
        QString text = QString::fromUtf8(readAll(txt));
        text.remove(QChar(0xFEFF));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(u'\n');
        while (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        EXPECT_EQ(lines, prettyLines(source));
    }
}

TEST_F(HighlightTaskTest, BrokenSources)
{
    // XML that does not parse is converted: the error text, then the raw file.
    const QString xml = file(QStringLiteral("broken.xml"), "<a><b>text</a>\n");
    ASSERT_TRUE(convert(xctHTML, xml));
    const THtmlView view = readHtml(readAll(destOf(xctHTML, xml)));
    ASSERT_GE(view.Lines.size(), 3);
    EXPECT_EQ(view.Lines[0], QStringLiteral("Error parsing XML!"));
    EXPECT_FALSE(view.Lines[1].isEmpty());
    EXPECT_EQ(view.Lines.constLast(), QStringLiteral("<a><b>text</a>"));
    EXPECT_TRUE(controller_->Messages.isEmpty());

    // JSON that does not parse gives its message and the path, and no output.
    const QString json = file(QStringLiteral("broken.json"), "{\"a\": [1, 2}");
    for (TXMLConvertType code : {xctHTML, xctRTF, xctDocX}) {
        SCOPED_TRACE(int(code));
        controller_->Messages.clear();
        EXPECT_FALSE(convert(code, json));
        ASSERT_EQ(controller_->Messages.size(), 1);
        EXPECT_TRUE(controller_->Messages[0].endsWith(QStringLiteral("\r\n") + json));
        EXPECT_TRUE(controller_->Messages[0].contains(QStringLiteral("line 1")));
        EXPECT_EQ(outFiles(), QStringList());
    }
}

// A JSON Lines file is read as the JSON reader reads it: each line's value in turn. Without an
// extension it is recognised by its content and read the same way.
TEST_F(HighlightTaskTest, JsonLinesShowEveryValue)
{
    const QString em(QChar(0x2003));
    const struct
    {
        QString Name;
        QByteArray Bytes;
        QStringList Lines;
    } cases[] = {
        {QStringLiteral("rows.jsonl"),
         "{\"a\": 1}\r\n[true, \"x\"]\n\n{\"b\": {\"c\": null}}\n",
         {"{", em + "\"a\": 1", "}", "[", em + "true,", em + "\"x\"", "]", "{", em + "\"b\": {",
          em + em + "\"c\": null", em + "}", "}"}},
        // Without an extension it is known by its content, one object a line.
        {QStringLiteral("rows"),
         "{\"a\": 1}\n{\"b\": \"y\"}\n",
         {"{", em + "\"a\": 1", "}", "{", em + "\"b\": \"y\"", "}"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        controller_->Messages.clear();
        const QString source = file(c.Name, c.Bytes);
        ASSERT_TRUE(convert(xctHTML, source)) << controller_->Messages.join(u'\n').toStdString();
        const THtmlView view = readHtml(readAll(out_ + QStringLiteral("rows.html")));
        ASSERT_TRUE(view.Parsed);
        EXPECT_EQ(view.Lines, c.Lines);
        EXPECT_TRUE(controller_->Messages.isEmpty());
    }
    // Two values in a file that is not JSON Lines remain an error.
    const QString json = file(QStringLiteral("two.json"), "{\"a\": 1}\n{\"a\": 2}\n");
    controller_->Messages.clear();
    EXPECT_FALSE(convert(xctHTML, json));
    ASSERT_EQ(controller_->Messages.size(), 1);
    EXPECT_TRUE(controller_->Messages[0].contains(QStringLiteral("must not be followed by other values")));
}

TEST_F(HighlightTaskTest, NoTimeLimitCutsTheExport)
{
    const QString source = file(QStringLiteral("big.xml"), bigXml(300 * 1024));
    TTestConverter converter(&props_);
    qint64 now = 0;
    int calls = 0;
    // Every reading of the clock jumps 17 seconds.
    converter.Ticks = [&] {
        ++calls;
        return now += 17000;
    };
    ASSERT_TRUE(convert(xctHTML, source, &converter));
    EXPECT_GT(calls, 5);
    // Every line is there, the last element last (read from the bytes: parsing a document this
    // size is slow under the sanitizers).
    const QByteArray html = readAll(destOf(xctHTML, source));
    const qsizetype pre = html.indexOf("<pre"), end = html.lastIndexOf("</pre>");
    ASSERT_TRUE(pre > 0 && end > pre);
    const QList<QByteArray> lines = html.mid(pre, end - pre).split('\n');
    EXPECT_EQ(lines.size() - 1, prettyLines(source).size());
    EXPECT_EQ(lines.at(lines.size() - 2),
              "<span class=\"tag-bound\">&lt;/</span><span class=\"tag-ident\">catalog"
              "</span><span class=\"tag-bound\">&gt;</span>");
    EXPECT_TRUE(html.endsWith("</pre>\n</body>\n</html>\n"));
}

TEST_F(HighlightTaskTest, CancelMidExportLeavesNoFile)
{
    const QString source = file(QStringLiteral("big.xml"), bigXml(1024 * 1024));
    for (TXMLConvertType code : {xctHTML, xctRTF}) {
        SCOPED_TRACE(int(code));
        TTestConverter converter(&props_);
        converter.CancelAt(8);
        EXPECT_FALSE(convert(code, source, &converter));
        EXPECT_GE(converter.Pumps, 8);
        EXPECT_EQ(converter.Result, crCancel);
        EXPECT_EQ(outFiles(), QStringList());
    }
}

TEST_F(HighlightTaskTest, AnOutputWhoseLastWriteFailsIsNotConverted)
{
    // Outputs of a few pages: the whole output is the exporter's one last write.
    const QString source = file(QStringLiteral("small.xml"), bigXml(2000));
    for (TXMLConvertType code : {xctHTML, xctRTF}) {
        SCOPED_TRACE(int(code));
        ASSERT_TRUE(convert(code, source));
        const qint64 size = QFileInfo(destOf(code, source)).size();
        ASSERT_GT(size, 8192);
        // A disk that takes all of the output but its last bytes.
        testsupport::TSmallDisk disk(size - 1);
        ASSERT_TRUE(disk.IsValid());
        props_.SetDestination(disk.Path() + u'/');
        controller_->Messages.clear();
        TTestConverter converter(&props_);
        converter.SetController(controller_);
        {
            const testsupport::TSmallDisk::TFull full(disk);
            converter.Execute();
        }
        EXPECT_EQ(converter.ConvertedCount(), 0);
        EXPECT_TRUE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        ASSERT_EQ(controller_->Messages.size(), 1);
        EXPECT_TRUE(controller_->Messages.first().startsWith(QStringLiteral("Cannot write file")))
            << controller_->Messages.first().toStdString();
    }
}

TEST_F(HighlightTaskTest, PdfThroughAChildTaskByClassName)
{
    const QString source = file(QStringLiteral("doc.xml"), kXml);
    // Without the HTML renderer: a clear error and no output.
    UnregisterChildTaskClass(QStringLiteral("ThclHTMPDFTask"));
    EXPECT_FALSE(convert(xctPDF, source));
    ASSERT_EQ(controller_->Messages.size(), 1);
    EXPECT_TRUE(controller_->Messages[0].startsWith(QStringLiteral("PDF output is not available")));
    EXPECT_EQ(outFiles(), QStringList());

    RegisterChildTaskClass(QStringLiteral("ThclHTMPDFTask"), ChildTaskClassOf<TFakePDFChild>());
    TTestConverter converter(&props_);
    ASSERT_TRUE(convert(xctPDF, source, &converter));
    UnregisterChildTaskClass(QStringLiteral("ThclHTMPDFTask"));
    // The child rendered the exported HTML with the nested HTML options, and its outputs are the
    // task's.
    EXPECT_EQ(TFakePDFChild::LastProperties, props_.HTML());
    QStringList expected = prettyLines(source);
    expected.replaceInStrings(QStringLiteral("\t"), QString(QChar(0x2003)));
    EXPECT_EQ(readHtml(TFakePDFChild::Html).Lines, expected);
    const QString dest = destOf(xctPDF, source);
    EXPECT_EQ(converter.Outputs, (QStringList{dest, dest + QStringLiteral(".2.pdf")}));
    EXPECT_TRUE(QFileInfo::exists(dest));
}

// An output from an earlier run is replaced only by a whole new one: a source that no longer
// converts, a disk too full for the new output or a cancel leave it byte for byte, with its mode,
// and the log says so. Every task that writes a file: JSON, XML, highlighted HTML and PDF (the
// HTML renderer), and DOCX by the built-in writer.
class KeptOutputTest : public HighlightTaskTest
{
protected:
    static void SetUpTestSuite()
    {
        HighlightTaskTest::SetUpTestSuite();
        if (!ConverterManager().GetTask(xctXML))
            registerXMLTaskXML();
        if (!ConverterManager().GetTask(xctJSON))
            registerXMLTaskJSON();
    }
    void SetUp() override
    {
        HighlightTaskTest::SetUp();
        registerHclHTMPDFTask();
        WordProcessorPath() = dir_.path() + QStringLiteral("/no-such/soffice");
        log_ = dir_.path() + QStringLiteral("/log.txt");
    }

    // An earlier output of Bytes in Folder under Source's name for Code, readable by its owner only.
    QString earlier(TXMLConvertType Code, const QString &Source, const QString &Folder)
    {
        const QString dest =
            Folder + QFileInfo(Source).completeBaseName() + u'.' + TXMLProperties::ConvertTypeExt(Code);
        EXPECT_TRUE(writeAll(dest, kEarlier));
        EXPECT_EQ(::chmod(QFile::encodeName(dest).constData(), 0600), 0);
        return dest;
    }
    // Converts Source into Folder, where an earlier output waits; true when it counted as converted.
    bool reconvert(TXMLConvertType Code, const QString &Source, const QString &Folder,
                   TTestConverter *Converter = nullptr)
    {
        props_.SetConvertType(Code);
        props_.NoGUI = true;
        props_.CheckFileMode = cfmOverwrite;
        props_.SetDestination(Folder);
        props_.List()->Clear();
        props_.List()->Add(Source);
        QFile::remove(log_);
        props_.SetLogFileName(log_);
        TTestConverter local(&props_);
        TTestConverter &converter = Converter ? *Converter : local;
        converter.SetController(controller_);
        converter.Execute();
        props_.SetLogFileName(QString());
        return converter.ConvertedCount() == 1;
    }
    void expectKept(const QString &Dest)
    {
        EXPECT_EQ(readAll(Dest), kEarlier);
        EXPECT_EQ(modeOf(Dest), 0600u);
        // Nothing of the new output stays beside it.
        EXPECT_EQ(QDir(QFileInfo(Dest).path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(Dest).fileName()});
        const QString log = QString::fromUtf8(readAll(log_));
        const QStringList lines = log.split(QStringLiteral("\r\n"));
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) {
            return l.startsWith(QStringLiteral("warning\t")) &&
                   l.endsWith(u'"' + Dest + QStringLiteral("\"\t\"the earlier output is kept\""));
        })) << log.toStdString();
    }

    static inline const QByteArray kEarlier = "earlier output\n";
    static constexpr TXMLConvertType kCodes[] = {xctJSON, xctXML, xctHTML, xctPDF, xctDocX};
    QString log_;
};

TEST_F(KeptOutputTest, ASourceThatNoLongerConvertsLeavesTheEarlierOutput)
{
    // What no longer converts: XML that does not parse for JSON and for an XML transformation (XML
    // that does not parse is otherwise copied, or exported as its error text), JSON that does not
    // parse for the highlighted outputs.
    const QString identity =
        file(QStringLiteral("identity.xsl"),
             R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>)x");
    const QByteArray brokenXml = "<a><b>text</a>\n", brokenJson = "{\"a\": [1, 2}";
    for (TXMLConvertType code : kCodes) {
        SCOPED_TRACE(int(code));
        QDir(out_).removeRecursively();
        QDir().mkpath(out_);
        const bool xml = code == xctJSON || code == xctXML;
        props_.XMLTransform()->XSLT = code == xctXML ? identity : QString();
        const QString source =
            xml ? file(QStringLiteral("doc.xml"), brokenXml) : file(QStringLiteral("doc.json"), brokenJson);
        const QString dest = earlier(code, source, out_);
        controller_->Messages.clear();
        EXPECT_FALSE(reconvert(code, source, out_));
        EXPECT_EQ(controller_->Messages.size(), 1);
        expectKept(dest);

        // Mended, the source's output replaces the earlier one, whose mode it takes.
        ASSERT_TRUE(writeAll(source, xml ? kXml : kJson));
        EXPECT_TRUE(reconvert(code, source, out_)) << controller_->Messages.join(u'\n').toStdString();
        EXPECT_NE(readAll(dest), kEarlier);
        EXPECT_EQ(modeOf(dest), 0600u);
        EXPECT_EQ(QDir(out_).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(dest).fileName()});
    }
    props_.XMLTransform()->XSLT.clear();
}

TEST_F(KeptOutputTest, ANewOutputThatDoesNotFitLeavesTheEarlierOutput)
{
    const QString xml = file(QStringLiteral("big.xml"), bigXml(48 * 1024));
    for (TXMLConvertType code : kCodes) {
        SCOPED_TRACE(int(code));
        // One page free beside the earlier output: every new output is larger.
        testsupport::TSmallDisk disk(4096, root_, kEarlier.size());
        ASSERT_TRUE(disk.IsValid());
        const QString folder = disk.Path() + u'/';
        const QString dest = earlier(code, xml, folder);
        controller_->Messages.clear();
        {
            const testsupport::TSmallDisk::TFull full(disk);
            EXPECT_FALSE(reconvert(code, xml, folder));
        }
        ASSERT_EQ(controller_->Messages.size(), 1);
        // The message names the output, not a temporary file.
        EXPECT_TRUE(controller_->Messages.first().contains(u'"' + dest + u'"'))
            << controller_->Messages.first().toStdString();
        EXPECT_TRUE(controller_->Messages.first().contains(QStringLiteral("No space left on device")) ||
                    controller_->Messages.first().contains(QStringLiteral("too large")))
            << controller_->Messages.first().toStdString();
        expectKept(dest);
    }
}

TEST_F(KeptOutputTest, ACancelLeavesTheEarlierOutput)
{
    const QString source = file(QStringLiteral("big.xml"), bigXml(1024 * 1024));
    for (TXMLConvertType code : {xctHTML, xctDocX}) {
        SCOPED_TRACE(int(code));
        QDir(out_).removeRecursively();
        QDir().mkpath(out_);
        const QString dest = earlier(code, source, out_);
        TTestConverter converter(&props_);
        converter.CancelAt(8);
        EXPECT_FALSE(reconvert(code, source, out_, &converter));
        EXPECT_EQ(converter.Result, crCancel);
        expectKept(dest);
    }
}

// A pipe, a socket and a link to /dev/zero among the sources, named as sources or without an
// extension (which sends them to detection), are refused before anything opens them, each with its
// reason in the log and no question asked, and the batch goes on: the file after them converts, on
// every road.
using NonRegularSourceTest = KeptOutputTest;
TEST_F(NonRegularSourceTest, PipesSocketsAndDevicesAreRefusedAndTheNextFileConverts)
{
    testsupport::TNonRegularFiles named(dir_.path() + QStringLiteral("/in"), QStringLiteral(".xml"));
    QDir().mkpath(dir_.path() + QStringLiteral("/bare"));
    testsupport::TNonRegularFiles bare(dir_.path() + QStringLiteral("/bare"), QString());
    ASSERT_TRUE(named.IsValid() && bare.IsValid());
    const QStringList refused = named.Paths() + bare.Paths();
    const QString good = file(QStringLiteral("good.xml"), kXml);
    for (TXMLConvertType code : kCodes) {
        SCOPED_TRACE(int(code));
        QDir(out_).removeRecursively();
        QDir().mkpath(out_);
        props_.SetConvertType(code);
        props_.NoGUI = true;
        props_.CheckFileMode = cfmOverwrite;
        props_.SetDestination(out_);
        props_.List()->Clear();
        for (const QString &source : refused + QStringList{good})
            props_.List()->Add(source);
        QFile::remove(log_);
        props_.SetLogFileName(log_);
        controller_->Messages.clear();
        TTestConverter converter(&props_);
        converter.SetController(controller_);
        converter.Execute();
        props_.SetLogFileName(QString());

        EXPECT_EQ(converter.ConvertedCount(), 1);
        EXPECT_EQ(outFiles(), QStringList{QFileInfo(destOf(code, good)).fileName()});
        EXPECT_TRUE(controller_->Messages.isEmpty()) << controller_->Messages.join(u'\n').toStdString();
        const QStringList lines = QString::fromUtf8(readAll(log_)).split(QStringLiteral("\r\n"));
        for (const QString &source : refused) {
            SCOPED_TRACE(source.toStdString());
            EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) {
                return l.startsWith(QStringLiteral("error\t")) &&
                       l.endsWith(u'"' + source + QStringLiteral("\"\t\"Not a regular file\""));
            })) << lines.join(u'\n').toStdString();
        }
    }
    EXPECT_EQ(named.PipeOpens() + bare.PipeOpens(), 0);
}

// An output name that holds something other than a file (a pipe, a link to a device node) is
// refused before converting, on every road, and stays as it was.
TEST_F(KeptOutputTest, AnOutputThatIsNotAFileIsRefusedAndLeftAsItWas)
{
    const QString source = file(QStringLiteral("doc.xml"), kXml);
    for (const QString &kind : testsupport::specialKinds()) {
        for (TXMLConvertType code : kCodes) {
            SCOPED_TRACE(kind.toStdString() + ", " + TXMLProperties::ConvertTypeExt(code).toStdString());
            QDir(out_).removeRecursively();
            QDir().mkpath(out_);
            const QString dest = out_ + QStringLiteral("doc.") + TXMLProperties::ConvertTypeExt(code);
            ASSERT_TRUE(testsupport::makeSpecial(dest, kind));
            const QByteArray before = testsupport::entryStamp(dest);
            const QStringList listed = QDir(out_).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
            controller_->Messages.clear();
            EXPECT_FALSE(reconvert(code, source, out_));
            ASSERT_EQ(controller_->Messages.size(), 1);
            EXPECT_TRUE(controller_->Messages.first().contains(QStringLiteral("Not a regular file")))
                << controller_->Messages.first().toStdString();
            EXPECT_EQ(testsupport::entryStamp(dest), before);
            EXPECT_EQ(QDir(out_).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), listed);
        }
    }
}

// Output names as long as a folder holds (255 bytes, and 251), in CJK as users name files, are
// written on every road, new and over an earlier output.
TEST_F(KeptOutputTest, OutputNamesAsLongAsAFolderHoldsAreWritten)
{
    for (TXMLConvertType code : kCodes) {
        const QString ext = TXMLProperties::ConvertTypeExt(code);
        for (int bytes : {251, 255}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(ext).arg(bytes).toStdString());
            // The base takes what the extension and its dot leave.
            const int baseBytes = bytes - 1 - int(ext.toUtf8().size());
            QString base = QString(baseBytes / 3, QChar(0x540D));
            base += QString(baseBytes % 3, u'x');
            ASSERT_EQ(base.toUtf8().size(), baseBytes);
            const QString source = file(base + QStringLiteral(".xml"), kXml);
            const QString dest = out_ + base + u'.' + ext;
            ASSERT_EQ(QFile::encodeName(QFileInfo(dest).fileName()).size(), bytes);
            QDir(out_).removeRecursively();
            QDir().mkpath(out_);
            controller_->Messages.clear();
            EXPECT_TRUE(reconvert(code, source, out_)) << controller_->Messages.join(u'\n').toStdString();
            const QByteArray first = readAll(dest);
            EXPECT_FALSE(first.isEmpty());
            // Again, over the output just written: replaced whole, nothing left beside it.
            ASSERT_TRUE(writeAll(dest, kEarlier));
            EXPECT_TRUE(reconvert(code, source, out_)) << controller_->Messages.join(u'\n').toStdString();
            EXPECT_NE(readAll(dest), kEarlier);
            EXPECT_EQ(QDir(out_).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QFileInfo(dest).fileName()});
            QFile::remove(source);
        }
    }
}

// The built-in writer's DOCX is one the word processor opens: a small file and a deeply nested
// one, read back as their text in one start of the program.
TEST_F(KeptOutputTest, TheBuiltInDocxOpensInTheWordProcessor)
{
    QString deep;
    for (int i = 0; i < 60; ++i)
        deep += QStringLiteral("<n%1 a=\"%1\">").arg(i);
    deep += QStringLiteral("leaf");
    for (int i = 59; i >= 0; --i)
        deep += QStringLiteral("</n%1>").arg(i);
    const QStringList sources{file(QStringLiteral("small.json"), "{\"a\": 1}"),
                              file(QStringLiteral("deep.xml"), deep.toUtf8())};
    QStringList docx;
    for (const QString &source : sources) {
        ASSERT_TRUE(convert(xctDocX, source)) << controller_->Messages.join(u'\n').toStdString();
        const QString dest = destOf(xctDocX, source);
        const QString kept = dir_.path() + u'/' + QFileInfo(dest).fileName();
        ASSERT_TRUE(QFile::rename(dest, kept));
        docx << kept;
    }
    WordProcessorPath() = savedWord_;
    const QString program = FindWordProcessor();
    if (program.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TSharedOfficeProfile profile;
    const QString back = dir_.path() + QStringLiteral("/back");
    QProcess office;
    office.setProgram(program);
    office.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                    QStringLiteral("-env:UserInstallation=") +
                                        QUrl::fromLocalFile(WordProcessorProfile()).toString(),
                                    QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                                    QStringLiteral("--outdir"), back} +
                        docx);
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start();
    ASSERT_TRUE(office.waitForFinished(300000)) << office.readAll().toStdString();
    const QByteArray said = office.readAll();
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        QString text = QString::fromUtf8(
            readAll(back + u'/' + QFileInfo(docx[i]).completeBaseName() + QStringLiteral(".txt")));
        ASSERT_FALSE(text.isEmpty()) << said.toStdString();
        text.remove(QChar(0xFEFF));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(u'\n');
        while (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        EXPECT_EQ(lines, prettyLines(sources[i]));
    }
}

} // namespace
