#include "Converter/XML/XMLTransform.h"
#include "NonRegularFiles.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/encoding.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

using testsupport::writeAll;

namespace {

const QByteArray kIdentity = R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>
)x";

// A stylesheet that imports `href` and calls its template "imported".
QByteArray importing(const QString &href)
{
    return R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href=")x" +
           href.toUtf8() + R"x("/>
  <xsl:output method="text"/>
  <xsl:template match="/"><xsl:call-template name="imported"/></xsl:template>
</xsl:stylesheet>
)x";
}

const QByteArray kImported = R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="imported">imported:<xsl:value-of select="/r/@v"/></xsl:template>
</xsl:stylesheet>
)x";

QString joined(const QStringList &messages)
{
    return messages.join(QLatin1Char('\n'));
}

// The source transformed from its file, or from a stream read from it that names it.
TXsltResult transformFrom(const QString &source, const TXsltStylesheet &stylesheet, bool stream)
{
    if (!stream)
        return TransformXML(source, stylesheet);
    QFile input(source);
    EXPECT_TRUE(input.open(QIODevice::ReadOnly));
    return TransformXML(input, source, stylesheet);
}

class XMLTransformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A space in the path checks that locations are handed to the libraries as paths.
        root_ = dir_.path() + QStringLiteral("/with space/");
        ASSERT_TRUE(QDir().mkpath(root_));
        cwd_ = QDir::currentPath();
    }
    void TearDown() override { EXPECT_EQ(QDir::currentPath(), cwd_); }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = root_ + name;
        EXPECT_TRUE(writeAll(path, bytes));
        return path;
    }

    QTemporaryDir dir_;
    QString root_;
    QString cwd_;
};

TEST_F(XMLTransformTest, IdentityTransformKeepsTheDocument)
{
    const QString source =
        file("in.xml", "<?xml version=\"1.0\"?>\n<r a=\"1\"><b>x &amp; y</b><!--c--><b/></r>\n");
    TXsltStylesheet stylesheet;
    stylesheet.FileName = file("id.xsl", kIdentity);
    const TXsltResult result = TransformXML(source, stylesheet);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Method, "xml");
    EXPECT_TRUE(result.Encoding.isEmpty());

    xmlDocPtr doc = xmlReadMemory(result.Output.constData(), int(result.Output.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << result.Output.toStdString();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "r");
    xmlChar *a = xmlGetProp(root, BAD_CAST "a");
    EXPECT_STREQ(reinterpret_cast<const char *>(a), "1");
    xmlFree(a);
    xmlChar *content = xmlNodeGetContent(root);
    EXPECT_STREQ(reinterpret_cast<const char *>(content), "x & y");
    xmlFree(content);
    xmlFreeDoc(doc);
    EXPECT_TRUE(result.Output.contains("<!--c-->"));
}

// The result is read after the source tree is gone: nothing it took from the source, in copies,
// keys, namespaces, short shared texts or result fragments, may still point into it.
TEST_F(XMLTransformTest, ResultOutlivesItsSource)
{
    const QString source = file("in.xml", R"x(<?xml version="1.0"?>
<r xmlns="urn:d" xmlns:p="urn:p" p:a="1"><p:i k="x">a</p:i> <i k="y">&lt;</i><i k="x">b c</i><!--n--><?pi d?></r>
)x");
    TXsltStylesheet stylesheet;
    stylesheet.FileName = file("mix.xsl", R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:d="urn:d" xmlns:exsl="http://exslt.org/common" exclude-result-prefixes="d exsl">
  <xsl:key name="by" match="*" use="@k"/>
  <xsl:template match="/">
    <xsl:variable name="frag"><f><xsl:copy-of select="/d:r/@*"/><xsl:value-of select="/d:r/d:i[1]"/></f></xsl:variable>
    <o>
      <xsl:copy-of select="/d:r/node()"/>
      <xsl:for-each select="key('by', 'x')"><xsl:element name="{local-name()}" namespace="{namespace-uri()}"><xsl:copy-of select="@*"/><xsl:value-of select="."/></xsl:element></xsl:for-each>
      <xsl:copy-of select="exsl:node-set($frag)"/>
      <xsl:copy-of select="document('')/*/xsl:key"/>
    </o>
  </xsl:template>
</xsl:stylesheet>
)x");
    const TXsltResult result = TransformXML(source, stylesheet);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Output.toStdString(),
              "<?xml version=\"1.0\"?>\n<o><p:i xmlns=\"urn:d\" xmlns:p=\"urn:p\" k=\"x\">a</p:i> "
              "<i xmlns=\"urn:d\" xmlns:p=\"urn:p\" k=\"y\">&lt;</i>"
              "<i xmlns=\"urn:d\" xmlns:p=\"urn:p\" k=\"x\">b c</i><!--n--><?pi d?>"
              "<i xmlns=\"urn:p\" k=\"x\">a</i><i xmlns=\"urn:d\" k=\"x\">b c</i>"
              "<f xmlns:p=\"urn:p\" p:a=\"1\">&lt;</f><xsl:key "
              "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" xmlns:d=\"urn:d\" "
              "xmlns:exsl=\"http://exslt.org/common\" name=\"by\" match=\"*\" use=\"@k\"/></o>\n");
}

// What the library hook sees of freed nodes and an output encoding of the test's own sees of the
// writing: whether the source document was freed before the first piece of the result was written.
struct TFreeProbe
{
    bool SourceFreed = false;
    bool Writing = false;
    bool FreedBeforeWriting = false;
};
TFreeProbe freeProbe;

void noteFreed(xmlNodePtr node)
{
    const auto *doc = reinterpret_cast<xmlDocPtr>(node);
    if (node->type == XML_DOCUMENT_NODE && doc->URL != nullptr &&
        QByteArray(reinterpret_cast<const char *>(doc->URL)).endsWith("/in.xml"))
        freeProbe.SourceFreed = true;
}

int passThrough(unsigned char *out, int *outlen, const unsigned char *in, int *inlen)
{
    if (in == nullptr) {
        *outlen = 0;
        return 0;
    }
    if (!freeProbe.Writing) {
        freeProbe.Writing = true;
        freeProbe.FreedBeforeWriting = freeProbe.SourceFreed;
    }
    const int n = std::min(*outlen, *inlen);
    std::memcpy(out, in, size_t(n));
    *outlen = *inlen = n;
    return n;
}

// The source tree is gone before the result is written, so the serialised text can take its
// memory: the source tree, the result tree and the text are never all held at once.
TEST_F(XMLTransformTest, SourceTreeIsFreedBeforeTheResultIsWritten)
{
    static xmlCharEncodingHandlerPtr probe =
        xmlNewCharEncodingHandler("x-free-probe", passThrough, passThrough);
    ASSERT_NE(probe, nullptr);
    const QString source = file("in.xml", "<r><i k=\"1\">a</i><i k=\"2\">b</i></r>");
    TXsltStylesheet stylesheet;
    stylesheet.Text = QString::fromUtf8(kIdentity).replace(
        QStringLiteral("<xsl:template"),
        QStringLiteral("<xsl:output encoding=\"x-free-probe\"/><xsl:template"));
    freeProbe = {};
    const xmlDeregisterNodeFunc saved = xmlDeregisterNodeDefault(noteFreed);
    const TXsltResult result = TransformXML(source, stylesheet);
    xmlDeregisterNodeDefault(saved);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Output, "<?xml version=\"1.0\" encoding=\"x-free-probe\"?>\n"
                             "<r><i k=\"1\">a</i><i k=\"2\">b</i></r>\n");
    EXPECT_TRUE(freeProbe.Writing);
    EXPECT_TRUE(freeProbe.SourceFreed);
    EXPECT_TRUE(freeProbe.FreedBeforeWriting);
}

// Both trees are taken apart node by node: every kind of node, deep and wide trees, IDs and
// entities declared in a DTD, namespaces, come through whole and leave nothing behind.
TEST_F(XMLTransformTest, TreesOfEveryKindAreFreedWhole)
{
    QByteArray deep;
    for (int i = 0; i < 200; ++i)
        deep += "<d n=\"" + QByteArray::number(i) + "\">";
    deep += "bottom";
    for (int i = 0; i < 200; ++i)
        deep += "</d>";
    QByteArray wide;
    for (int i = 0; i < 3000; ++i)
        wide += "<w xmlns:p=\"urn:p" + QByteArray::number(i % 3) + "\" id=\"w" + QByteArray::number(i) +
                "\"><p:x p:a=\"1\">t&e;</p:x><![CDATA[<c>]]><!--c--><?pi x?></w>";
    const QByteArray body = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ATTLIST w id ID #IMPLIED>"
                            "<!ENTITY e \"&#233;\">]>\n<!--top--><r xmlns=\"urn:d\">" +
                            deep + wide + "</r><?after x?>\n";
    const QString source = file("in.xml", body);
    TXsltStylesheet stylesheet;
    stylesheet.Text = QString::fromUtf8(kIdentity).replace(
        QStringLiteral("<xsl:template"),
        QStringLiteral("<xsl:template match=\"/\"><xsl:apply-templates/><xsl:if test=\"id('w2999')\">"
                       "<xsl:comment>found</xsl:comment></xsl:if></xsl:template><xsl:template"));
    const TXsltResult result = TransformXML(source, stylesheet);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    const QByteArray expected =
        "<?xml version=\"1.0\"?>\n<!--top-->\n<r xmlns=\"urn:d\">" + deep +
        QByteArray(wide).replace("&e;", "\xc3\xa9").replace("<![CDATA[<c>]]>", "&lt;c&gt;") +
        "</r><?after x?><!--found-->\n";
    qsizetype same = 0;
    while (same < result.Output.size() && same < expected.size() && result.Output[same] == expected[same])
        ++same;
    EXPECT_TRUE(result.Output == expected)
        << "first difference at " << same << ": " << result.Output.mid(same, 80).toStdString() << " / "
        << expected.mid(same, 80).toStdString();
}

TEST_F(XMLTransformTest, RelativeImportsAreFound)
{
    // Source in src/, stylesheet file in style/: an import resolves next to the stylesheet,
    // else at the same relative place next to the source.
    ASSERT_TRUE(QDir().mkpath(root_ + "src/lib"));
    const QString source = file("src/in.xml", "<r v=\"42\"/>");

    struct Case
    {
        const char *name;
        QString stylesheetFile;
        QString embeddedBase;
    };
    file("style/lib/next-to-style.xsl", kImported);
    file("src/lib/next-to-source.xsl", kImported);
    file("base/lib/next-to-base.xsl", kImported);
    const Case cases[] = {
        {"next to the stylesheet file", file("style/a.xsl", importing("lib/next-to-style.xsl")), {}},
        {"next to the source", file("style/b.xsl", importing("lib/next-to-source.xsl")), {}},
        {"embedded with a base source", {}, root_ + "base/whatever.xml"},
        {"embedded without a base source", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TXsltStylesheet stylesheet;
        stylesheet.FileName = c.stylesheetFile;
        if (c.stylesheetFile.isEmpty()) {
            stylesheet.Text = QString::fromUtf8(
                importing(c.embeddedBase.isEmpty() ? "lib/next-to-source.xsl" : "lib/next-to-base.xsl"));
            stylesheet.BaseSource = c.embeddedBase;
        }
        const TXsltResult result = TransformXML(source, stylesheet);
        ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
        EXPECT_EQ(result.Output, "imported:42");
        EXPECT_EQ(QDir::currentPath(), cwd_);
    }

    // A stream source takes its location from the given file name.
    QByteArray bytes = "<r v=\"7\"/>";
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    TXsltStylesheet embedded;
    embedded.Text = QString::fromUtf8(importing("lib/next-to-source.xsl"));
    const TXsltResult result = TransformXML(buffer, source, embedded);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Output, "imported:7");
}

TEST_F(XMLTransformTest, ABackslashIsACharacterOfLocalNames)
{
    // On this system "\" belongs to a file's name: the stylesheet my\style.xsl is that one file,
    // and the source in\ent.xml finds its entity and its inclusion beside it.
    file("ent.txt", "entity text");
    file("part.xml", "<p>included</p>");
    const QString source = file("in\\ent.xml", R"x(<?xml version="1.0"?>
<!DOCTYPE r [<!ENTITY e SYSTEM "ent.txt">]>
<r xmlns:xi="http://www.w3.org/2001/XInclude"><a>&e;</a><xi:include href="part.xml"/></r>
)x");
    TXsltStylesheet stylesheet;
    stylesheet.FileName = file("my\\style.xsl", kIdentity);
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "source read from a stream" : "source read from its file");
        const TXsltResult result = transformFrom(source, stylesheet, stream);
        ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
        EXPECT_TRUE(result.Output.contains("<a>entity text</a>")) << result.Output.toStdString();
        EXPECT_TRUE(result.Output.contains("<p>included</p>")) << result.Output.toStdString();
    }

    // A stylesheet in a folder named with a "\" imports what lies beside it.
    file("sty\\les/lib.xsl", kImported);
    TXsltStylesheet importer;
    importer.FileName = file("sty\\les/main.xsl", importing("lib.xsl"));
    const TXsltResult result = TransformXML(file("v.xml", "<r v=\"42\"/>"), importer);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Output, "imported:42");
}

// "#", "?" and "%" in a folder's name are characters of the name, not URL syntax: a stylesheet and
// a source there find their entities and document() beside them, not in the folder above, where
// files of the same names wait to be picked up by mistake; a name holding "%41" is not "A".
TEST_F(XMLTransformTest, UrlSyntaxInAFoldersNameIsPartOfTheName)
{
    const QByteArray style = R"x(<?xml version="1.0"?>
<!DOCTYPE xsl:stylesheet [<!ENTITY e SYSTEM "ent.txt">]>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/">&e;|<xsl:value-of select="document('d.xml')/d"/>|<xsl:value-of select="/r"/></xsl:template>
</xsl:stylesheet>
)x";
    const QByteArray source =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"sent.txt\">]>\n<r>&s;</r>\n";
    // Under a folder with a blank and under one without: a blank made the whole name escaped.
    for (const QString &root : {dir_.path() + QStringLiteral("/plain/"), root_}) {
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            EXPECT_TRUE(writeAll(root + name, bytes));
            return root + name;
        };
        const auto beside = [&](const QString &folder, const QByteArray &what) {
            put(folder + QStringLiteral("ent.txt"), what + " entity");
            put(folder + QStringLiteral("d.xml"), "<d>" + what + " document</d>");
            put(folder + QStringLiteral("sent.txt"), what + " source entity");
        };
        beside(QString(), "wrong");
        beside(QStringLiteral("aA/"), "decoded");
        for (const char *folderName : {"a#b", "a?b", "a%41", "x#y?z=%20&w"}) {
            const QString folder = QString::fromUtf8(folderName) + u'/';
            SCOPED_TRACE((root + folder).toStdString());
            beside(folder, "right");
            TXsltStylesheet stylesheet;
            stylesheet.FileName = put(folder + QStringLiteral("s.xsl"), style);
            const QString input = put(folder + QStringLiteral("in.xml"), source);
            for (const bool stream : {false, true}) {
                SCOPED_TRACE(stream ? "source read from a stream" : "source read from its file");
                const TXsltResult result = transformFrom(input, stylesheet, stream);
                ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
                EXPECT_EQ(result.Output.toStdString(), "right entity|right document|right source entity")
                    << joined(result.Messages).toStdString();
            }
        }
    }
}

// A pipe, a socket or a device is never opened: as the source or the stylesheet it fails with the
// reason, as an entity it stays unexpanded with a warning that says why.
TEST_F(XMLTransformTest, APipeASocketOrADeviceIsNotRead)
{
    testsupport::TNonRegularFiles special(QDir::cleanPath(root_), QStringLiteral(".xml"));
    ASSERT_TRUE(special.IsValid());
    TXsltStylesheet identity;
    identity.FileName = file("id.xsl", kIdentity);
    for (const QString &path : special.Paths()) {
        SCOPED_TRACE(path.toStdString());
        const QString entity =
            file("ent.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + QFileInfo(path).fileName().toUtf8() +
                                "\">]>\n<r>&e;</r>\n");
        TXsltResult result = TransformXML(entity, identity);
        EXPECT_TRUE(joined(result.Messages).contains(path + QStringLiteral(": Not a regular file")))
            << joined(result.Messages).toStdString();

        result = TransformXML(path, identity);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(joined(result.Messages).contains(path + QStringLiteral(": Not a regular file")))
            << joined(result.Messages).toStdString();

        TXsltStylesheet stylesheet;
        stylesheet.FileName = path;
        result = TransformXML(entity, stylesheet);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(joined(result.Messages).contains(QStringLiteral("Not a regular file")))
            << joined(result.Messages).toStdString();
    }
    EXPECT_EQ(special.PipeOpens(), 0);
}

TEST_F(XMLTransformTest, OutputFollowsXslOutput)
{
    const QString source = file("in.xml", "<r><t>a &amp; b &lt;c&gt;</t><n>caf\xc3\xa9</n></r>");
    TXsltStylesheet text;
    text.Text = R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" media-type="text/plain"/>
  <xsl:template match="/"><xsl:value-of select="r/t"/></xsl:template>
</xsl:stylesheet>)x";
    TXsltResult result = TransformXML(source, text);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Output, "a & b <c>");
    EXPECT_EQ(result.Method, "text");
    EXPECT_EQ(result.MediaType, "text/plain");

    TXsltStylesheet latin1;
    latin1.Text = R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="ISO-8859-1"/>
  <xsl:template match="/"><o><xsl:value-of select="r/n"/></o></xsl:template>
</xsl:stylesheet>)x";
    result = TransformXML(source, latin1);
    ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Encoding, "ISO-8859-1");
    EXPECT_EQ(result.Output, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<o>caf\xe9</o>\n");
}

// Room for the result is taken from the source's size: a result several times larger still
// comes whole, and a small one from a large source keeps no more than it needs.
// A device whose size says 64 GiB, whatever it holds.
class TSizeClaiming : public QBuffer
{
public:
    using QBuffer::QBuffer;
    qint64 size() const override { return qint64(64) << 30; }
};

TEST_F(XMLTransformTest, ResultsFarFromTheirSourceSizeComeWholeAndHoldOnlyTheirSize)
{
    QByteArray body = "<r>";
    for (int i = 0; i < 40000; ++i)
        body += "<i n=\"" + QByteArray::number(i) + "\">some text &amp; more</i>\n";
    body += "</r>\n";
    const QString source = file("big.xml", body);
    struct Case
    {
        const char *name;
        const char *templates;
        QByteArray expected;
    };
    QByteArray thrice = "<o>";
    for (int i = 0; i < 3; ++i)
        thrice += body.chopped(1);
    thrice += "</o>";
    const Case cases[] = {
        {"three copies",
         R"x(<xsl:template match="/"><o><xsl:copy-of select="r"/><xsl:copy-of select="r"/><xsl:copy-of select="r"/></o></xsl:template>)x",
         "<?xml version=\"1.0\"?>\n" + thrice + "\n"},
        {"a count",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="count(r/i)"/></xsl:template>)x",
         "40000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TXsltStylesheet stylesheet;
        stylesheet.Text =
            QByteArray(
                R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x") +
            c.templates + "</xsl:stylesheet>";
        QByteArray bytes = body;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QByteArray otherBytes = body;
        TSizeClaiming claiming(&otherBytes);
        ASSERT_TRUE(claiming.open(QIODevice::ReadOnly));
        for (const TXsltResult &result :
             {TransformXML(source, stylesheet), TransformXML(buffer, source, stylesheet),
              TransformXML(claiming, source, stylesheet)}) {
            ASSERT_TRUE(result.Ok) << joined(result.Messages).toStdString();
            EXPECT_EQ(result.Output, c.expected);
            EXPECT_LE(result.Output.capacity(), result.Output.size() + result.Output.size() / 4 + (1 << 20));
        }
    }
}

TEST_F(XMLTransformTest, FailuresGiveTheLibraryMessageAndNoOutput)
{
    const QString source = file("in.xml", "<r/>");
    struct Case
    {
        const char *name;
        QByteArray stylesheet;
        QString expected; // part of the library's message
    };
    const Case cases[] = {
        {"terminating message",
         R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><out/><xsl:message terminate="yes">stop here</xsl:message></xsl:template>
</xsl:stylesheet>)x",
         "stop here"},
        {"not well-formed", "<xsl:stylesheet version=\"1.0\"", "Couldn't find end of Start Tag"},
        {"missing select",
         R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:value-of/></xsl:template>
</xsl:stylesheet>)x",
         "select"},
        {"undefined function",
         R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:value-of select="nosuch(1)"/></o></xsl:template>
</xsl:stylesheet>)x",
         "nosuch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TXsltStylesheet stylesheet;
        stylesheet.Text = QString::fromUtf8(c.stylesheet);
        const TXsltResult result = TransformXML(source, stylesheet);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Output.isEmpty());
        EXPECT_TRUE(joined(result.Messages).contains(c.expected)) << joined(result.Messages).toStdString();
    }

    TXsltStylesheet missing;
    missing.FileName = root_ + "missing.xsl";
    const TXsltResult result = TransformXML(source, missing);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(joined(result.Messages).contains("missing.xsl"));

    TXsltStylesheet identity;
    identity.Text = QString::fromUtf8(kIdentity);
    const TXsltResult broken = TransformXML(file("broken.xml", "<r><a></r>"), identity);
    EXPECT_FALSE(broken.Ok);
    EXPECT_TRUE(broken.Output.isEmpty());
    EXPECT_FALSE(broken.Messages.isEmpty());
}

// Counts the connections made to a port on 127.0.0.1, closing each at once.
class Listener
{
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
            ::pipe(wake_) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            while (::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
                if (fds[0].revents & POLLIN) {
                    const int client = ::accept(fd_, nullptr, nullptr);
                    if (client >= 0) {
                        ++connections_;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~Listener()
    {
        stop();
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Stops listening after every connection already made has been counted.
    int stop()
    {
        if (thread_.joinable()) {
            const char byte = 0;
            EXPECT_EQ(::write(wake_[1], &byte, 1), 1);
            thread_.join();
            ::close(wake_[0]);
            ::close(wake_[1]);
            // A connection completed but not yet accepted still shows here.
            ::fcntl(fd_, F_SETFL, O_NONBLOCK);
            for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
                ++connections_;
                ::close(client);
            }
        }
        return connections_;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

TEST_F(XMLTransformTest, RemoteReferencesAreNeverFetched)
{
    Listener listener;
    ASSERT_NE(listener.port(), 0);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(listener.port());
    const QString source = file("in.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"" + base +
                                              "/r.dtd\" [\n<!ENTITY remote SYSTEM \"" + base +
                                              "/e.xml\">\n]>\n<r>a&remote;b</r>\n");
    TXsltStylesheet stylesheet;
    stylesheet.Text = QStringLiteral(
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/">[<xsl:value-of select="r"/>]</xsl:template>
</xsl:stylesheet>)x");
    const TXsltResult result = TransformXML(source, stylesheet);
    EXPECT_TRUE(result.Ok) << joined(result.Messages).toStdString();
    EXPECT_EQ(result.Output, "[ab]");

    // A stylesheet's own remote reads are refused and end the transformation.
    TXsltStylesheet remoteDocument;
    remoteDocument.Text = QString::fromUtf8(
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><o><xsl:value-of select="count(document(')x" +
        base + R"x(/d.xml'))"/></o></xsl:template>
</xsl:stylesheet>)x");
    const TXsltResult refused = TransformXML(source, remoteDocument);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Output.isEmpty());
    EXPECT_TRUE(joined(refused.Messages).contains("/d.xml"));

    TXsltStylesheet remoteImport;
    remoteImport.Text = QString::fromUtf8(importing(QString::fromUtf8(base + "/imp.xsl")));
    EXPECT_FALSE(TransformXML(file("plain.xml", "<r/>"), remoteImport).Ok);

    // XInclude in the source, as XML and as text.
    const QString including = file("including.xml", "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\">a"
                                                    "<xi:include href=\"" +
                                                        base +
                                                        "/x.xml\"/>"
                                                        "<xi:include parse=\"text\" href=\"" +
                                                        base + "/t.txt\"/>b</r>");
    const TXsltResult included = TransformXML(including, stylesheet);
    EXPECT_TRUE(included.Ok) << joined(included.Messages).toStdString();
    EXPECT_EQ(included.Output, "[ab]");

    EXPECT_EQ(listener.stop(), 0);
}

TEST_F(XMLTransformTest, StylesheetsCannotWriteFiles)
{
    const QString source = file("in.xml", "<r/>");
    const QString targets[] = {root_ + "written.txt", root_ + "new folder/written.txt"};
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        TXsltStylesheet stylesheet;
        stylesheet.Text =
            QStringLiteral(
                R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:template match="/"><o/><exsl:document href="%1" method="text">secret</exsl:document></xsl:template>
</xsl:stylesheet>)x")
                .arg(target);
        const TXsltResult result = TransformXML(source, stylesheet);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Output.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(root_ + "new folder"));
        EXPECT_FALSE(result.Messages.isEmpty());
    }
}

TEST_F(XMLTransformTest, ConcurrentTransformationsKeepTheirOwnMessages)
{
    const QString source = file("in.xml", "<r/>");
    TXsltStylesheet failing;
    failing.Text = QStringLiteral(
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:message terminate="yes">only mine</xsl:message></xsl:template>
</xsl:stylesheet>)x");
    TXsltStylesheet working;
    working.Text = QString::fromUtf8(kIdentity);

    std::atomic<int> failures{0};
    auto loop = [&](const TXsltStylesheet &stylesheet, bool expectOk) {
        for (int i = 0; i < 50; ++i) {
            const TXsltResult result = TransformXML(source, stylesheet);
            const bool mine = expectOk ? result.Ok && result.Messages.isEmpty()
                                       : !result.Ok && result.Messages.contains("only mine");
            if (!mine)
                ++failures;
        }
    };
    std::thread other(loop, std::cref(failing), false);
    loop(working, true);
    other.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
