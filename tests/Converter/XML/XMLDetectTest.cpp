/*
 * Checks how a file's kind is told from its first characters and its element structure, and what
 * happens to binary objects embedded in it as base64. The tests write small documents into a
 * temporary folder, run a detector on them and compare the returned type with the state it leaves
 * behind: ExType, XPath, the node statistics and the list of decoded objects. Decoded objects are
 * files in the run folder that belong to the detector, so a test reads them while the detector
 * lives and before its next analysis. Tests of limits use inputs that lie just inside and just
 * outside them.
 */
#include "Converter/XML/XMLDetect.h"

#include "Converter/XML/XMLFormatter.h"
#include "Platform/RunFolder.h"
#include "NonRegularFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

const QByteArray Utf8Bom = "\xEF\xBB\xBF";

// Writes the byte order mark, then two bytes per UTF-16 code unit, so a character outside the
// basic plane comes out as its two surrogates. '<' (0x003C) becomes 3C 00 in little endian and 00
// 3C in big endian. The explicit length of 1 is needed because one of the bytes is often zero and
// neither is a terminated string.
QByteArray utf16(const QString &s, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : s) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

// Binary content the format detection recognises as PNG, long enough to be taken as an object.
QByteArray pngBytes()
{
    QByteArray data("\x89PNG\r\n\x1A\n", 8);
    // The values run through 0 to 250 and repeat, so the data holds zero bytes and a copy cut at
    // the first of them would not compare equal. With the 8 leading bytes this makes 9,008 bytes,
    // or 12,012 base64 characters, above the 10,240 that a text must exceed to be examined.
    for (int i = 0; i < 9000; ++i)
        data.append(char(i * 7 % 251));
    return data;
}

// The 9,000 filler characters bring the encoded form over the length from which texts are
// examined. The filler sits in a comment, so it must not contain two hyphens in a row.
QByteArray xsltBytes()
{
    return "<html><xsl:stylesheet version=\"1.0\"><!-- " + QByteArray(9000, 'a') +
           " --></xsl:stylesheet></html>";
}

// The padding goes into a comment ahead of the binary data: it moves the base64 text further into
// the file while the Word signature stays at the front. Base64 has no markup characters, so the
// encoded data needs no escaping.
QByteArray wordDocument(const QByteArray &binary, const QByteArray &padding = QByteArray())
{
    return "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Word.Document\"?>\n"
           "<w:wordDocument xmlns:w=\"http://example.com/wordml\"><!--" +
           padding + "--><w:body><w:p><w:binData w:name=\"wordml://1.png\">" + binary.toBase64() +
           "</w:binData></w:p></w:body></w:wordDocument>";
}

// QDir sorts by name unless told otherwise, so two listings of an unchanged folder compare equal,
// which is how tests show that no file was left behind.
QStringList runFolderFiles()
{
    return QDir(RunFolderPath()).entryList(QDir::Files);
}

// GoogleTest creates a new fixture for each test, so the folder starts empty and is removed with
// its files when the test ends.
class XMLDetectTest : public ::testing::Test
{
protected:
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        // Has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns one. Case loops reuse one file name, so a write must replace the
        // former content.
        EXPECT_TRUE(writeAll(path, content));
        return path;
    }
    QTemporaryDir dir;
};

// A table of rows elements under one root: each row has the given columns, each with text.
QByteArray table(int rows, int columns, bool attributes)
{
    // With 2 columns and attributes, row 0 becomes <row id="0"><c0>v</c0><c1>v</c1></row>. The
    // column text adds a fourth element level's worth of depth below the row, so the row is not
    // the deepest path and has to be found by its repetition.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rows>";
    for (int r = 0; r < rows; ++r) {
        xml += attributes ? "<row id=\"" + QByteArray::number(r) + "\">" : QByteArray("<row>");
        for (int c = 0; c < columns; ++c)
            xml += "<c" + QByteArray::number(c) + ">v</c" + QByteArray::number(c) + ">";
        xml += "</row>";
    }
    return xml + "</rows>";
}

} // namespace

// The answer depends on the first character that is neither a blank nor a quote, within the first
// 255 bytes of the file: a brace after other text does not count. The mark uses up part of that
// range: 3 bytes of it and 252 blanks fill it, so the brace that follows is byte 256 and is
// missed.
TEST_F(XMLDetectTest, LooksLikeJson)
{
    struct Case
    {
        const char *what;
        QByteArray content;
        bool expected;
    } cases[] = {
        {"object", "{\"a\":1}", true},
        {"array after blanks", " \t\r\n [1]", true},
        {"quoted start", "\"'{\"a\":1}", true},
        {"xml", "<root/>", false},
        {"text", "hello {", false},
        {"empty", "", false},
        {"only blanks", "   \r\n", false},
        {"utf-8 bom", Utf8Bom + "{\"a\":1}", true},
        {"utf-8 bom then blanks", Utf8Bom + "  [1]", true},
        {"utf-8 bom then xml", Utf8Bom + "<a/>", false},
        {"utf-16le bom", utf16(" [1,2]", false), true},
        {"utf-16be bom", utf16("\t{\"k\":2}", true), true},
        {"utf-16le bom then xml", utf16("<a/>", false), false},
        {"brace as 255th byte", QByteArray(254, ' ') + "{}", true},
        {"brace as 256th byte", QByteArray(255, ' ') + "{}", false},
        {"bom counts in the 255 bytes", Utf8Bom + QByteArray(252, ' ') + "{}", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LooksLikeJson(file("f.json", c.content)), c.expected) << c.what;
    // A file that cannot be read gives false here, whereas the detector's own methods raise
    // EFileOpenError for it.
    EXPECT_FALSE(LooksLikeJson(dir.filePath("missing.json")));
    EXPECT_FALSE(LooksLikeJson(dir.path())); // a folder is not read
}

// Signatures are matched as substrings of lowered text, not as parsed elements, so unclosed
// fragments are enough as input. Lowering leaves Cyrillic letters alone, which is why the 1C
// marker in mixed case is not found. When several signatures occur, the order of the types decides
// and not the position in the text: the svg element comes first in its row, yet xetOO is returned.
TEST_F(XMLDetectTest, DialectSignatures)
{
    struct Case
    {
        const char *what;
        QByteArray content;
        TXMLExtendedType expected;
        // Kept apart from the returned type because the two can differ: a bare w:document element
        // returns xetWord2003 but leaves ExType at xetUndefined.
        TXMLExtendedType exType; // ExType afterwards, starting from xetUndefined
    } cases[] = {
        {"open document", "<?xml version=\"1.0\"?><office:document-content/>", xetOO, xetOO},
        {"svg upper case", "<?xml version=\"1.0\"?>\n<SVG xmlns=\"x\"/>", xetSVG, xetSVG},
        {"data packet", "<DATAPACKET Version=\"2.0\">", xetDataPacket, xetDataPacket},
        {"music xml", "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\">",
         xetMusicXML, xetMusicXML},
        {"excel 2003", "<?mso-application progid=\"Excel.Sheet\"?><Workbook/>", xetExcel2003, xetExcel2003},
        {"word 2003", "<?mso-application progid=\"Word.Document\"?><w:wordDocument/>", xetWord2003,
         xetWord2003},
        {"vector", "<vector android:width=\"1\"/>", xetAndroidLayout, xetAndroidLayout},
        {"drawing", "<mxfile host=\"x\"/>", xetFlowchart, xetFlowchart},
        {"fiction book", "<FictionBook xmlns=\"x\">", xetFB2, xetFB2},
        {"encrypted", "<GetEncryptedDataFile a=\"1\">", xetEncrypted, xetEncrypted},
        {"zip", QByteArray("PK\x03\x04\x14\x00\x00\x00", 8), xetZipDoc, xetZipDoc},
        {"spdx", "<SpdxDocument x=\"1\">", xetSpdx, xetSpdx},
        {"1c lower case", QString::fromUtf8("<Файл верспрог=\"1\"/>").toUtf8(), xet1C, xet1C},
        {"1c upper case is not lowered", QString::fromUtf8("<Файл ВерсПрог=\"1\"/>").toUtf8(), xetUndefined,
         xetUndefined},
        {"pfr", QString::fromUtf8("<файлпфр a=\"1\">").toUtf8(), xetPFR, xetPFR},
        {"stylesheet", "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?><r/>", xetXMLandXLT, xetXMLandXLT},
        {"first in type order wins", "<svg><office:document/></svg>", xetOO, xetOO},
        {"word document element only", "<w:document xmlns:w=\"x\">", xetWord2003, xetUndefined},
        {"graph model only", "<mxGraphModel dx=\"1\">", xetFlowchart, xetFlowchart},
        {"signature as a plain substring", "<root><svgx/></root>", xetSVG, xetSVG},
        {"plain xml", "<root><item/></root>", xetUndefined, xetUndefined},
        {"utf-8 bom", Utf8Bom + "<svg/>", xetSVG, xetSVG},
        {"utf-16le bom", utf16("<svg/>", false), xetSVG, xetSVG},
        {"utf-16be bom", utf16(QString::fromUtf8("<a верспрог=\"1\"/>"), true), xet1C, xet1C},
        {"windows-1252 text", "<r a=\"\xE9\"><svg/></r>", xetSVG, xetSVG},
    };
    for (const Case &c : cases) {
        // A new detector per case, so that ExType starts from xetUndefined and a value left by the
        // previous row cannot hide a missing assignment.
        TXMLDetector detector;
        EXPECT_EQ(detector.GetExtendedType(file("f.xml", c.content)), c.expected) << c.what;
        EXPECT_EQ(detector.ExType, c.exType) << c.what;
    }
}

// The limit counts decoded characters, not bytes, and the whole signature must fit. After 1,020
// blanks "<svg" takes characters 1021 to 1024 and is found; one more blank pushes its last letter
// to 1025. The UTF-16 rows give the same result, so the byte order mark is not counted, unlike in
// the JSON check.
TEST_F(XMLDetectTest, SignaturesAreSearchedInTheFirst1024Characters)
{
    struct Case
    {
        const char *what;
        QByteArray content;
        TXMLExtendedType expected;
    } cases[] = {
        {"ends at character 1024", QByteArray(1020, ' ') + "<svg/>", xetSVG},
        {"starts at character 1022", QByteArray(1021, ' ') + "<svg/>", xetUndefined},
        // Three bytes per character: beyond byte 2,048 but within 1,024 characters.
        {"after 1000 wide characters", QString(1000, QChar(0x20AC)).toUtf8() + "<svg/>", xetSVG},
        {"after 1021 wide characters", QString(1021, QChar(0x20AC)).toUtf8() + "<svg/>", xetUndefined},
        {"utf-16 within", utf16(QString(1020, u' ') + "<svg/>", false), xetSVG},
        {"utf-16 beyond", utf16(QString(1021, u' ') + "<svg/>", false), xetUndefined},
    };
    for (const Case &c : cases) {
        TXMLDetector detector;
        EXPECT_EQ(detector.GetExtendedType(file("f.xml", c.content)), c.expected) << c.what;
    }
}

TEST_F(XMLDetectTest, UnreadableFileRaises)
{
    TXMLDetector detector;
    EXPECT_THROW(detector.GetExtendedType(dir.filePath("missing.xml")), EFileOpenError);
    EXPECT_THROW(detector.RunExtendedType(dir.filePath("missing.xml"), dir.filePath("out")), EFileOpenError);
    // False is returned for an SVG file, but its type is still recorded in ExType, so the return
    // value does not tell whether the type was recognised.
    EXPECT_FALSE(detector.RunExtendedType(file("a.svg", "<svg/>"), dir.filePath("out")));
    EXPECT_EQ(detector.ExType, xetSVG);
    EXPECT_THROW(detector.AnalyseXmlStructure(file("bad.xml", "<a><b></a>")), EXMLParseError);
}

// Detection and the loaders behind the preview and the tasks never open a pipe, a socket or a
// device: a pipe would hold the window until something wrote to it, a link to /dev/zero would be
// read without end.
TEST_F(XMLDetectTest, APipeASocketOrADeviceIsNeverOpened)
{
    testsupport::TNonRegularFiles special(dir.path(), QStringLiteral(".txt"));
    ASSERT_TRUE(special.IsValid());
    // Gives true just for an EFileOpenError that ends in the expected reason. A call that returns
    // normally gives false, and any other exception leaves the lambda and fails the test.
    // Comparing the end of the message leaves its beginning free to vary.
    const auto refused = [](const std::function<void()> &Read) {
        try {
            Read();
        } catch (const EFileOpenError &e) {
            return QString::fromUtf8(e.what()).endsWith(QStringLiteral("Not a regular file"));
        }
        return false;
    };
    for (const QString &path : special.Paths()) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(LooksLikeJson(path));
        TXMLDetector detector;
        EXPECT_TRUE(refused([&] { detector.GetExtendedType(path); }));
        EXPECT_TRUE(refused([&] { ReadFileBytes(path); }));
    }
    // Checked after the loop so that it covers all the calls above: a refusal that came after
    // opening the pipe would pass the checks on the message but not this one.
    EXPECT_EQ(special.PipeOpens(), 0);
}

TEST_F(XMLDetectTest, EmbeddedObjectIsDecodedAndRemovedAtTheNextAnalysisAndOnDestruction)
{
    const QByteArray png = pngBytes();
    const QString word = file("doc.xml", wordDocument(png));
    // Held by pointer so that the destructor can be run in the middle of the test, with the file's
    // removal checked afterwards.
    auto detector = std::make_unique<TXMLDetector>();

    EXPECT_EQ(detector->GetExtendedType(word), xetBinObject);
    EXPECT_EQ(detector->ExType, xetBinObject);
    ASSERT_EQ(detector->BinList.Count(), 1);
    // The name is copied because the next analysis replaces the list, and the test still needs it
    // to see that the file has gone.
    const QString first = detector->BinList[0].FileName;
    EXPECT_EQ(detector->BinList[0].Ext, "png");
    EXPECT_TRUE(first.startsWith(RunFolderPath() + "/"));
    EXPECT_EQ(readAll(first), png);

    // The same document is analysed again: the first file must be gone while the second exists, so
    // the object is written under a new name and not reused.
    EXPECT_EQ(detector->AnalyseXmlStructure(word), xetBinObject);
    ASSERT_EQ(detector->BinList.Count(), 1);
    const QString second = detector->BinList[0].FileName;
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));

    // A document without objects must also clear those of the previous one; cleaning up only when
    // new objects are found would fail here.
    detector->AnalyseXmlStructure(file("plain.xml", "<r><a/></r>"));
    EXPECT_EQ(detector->BinList.Count(), 0);
    EXPECT_FALSE(QFile::exists(second));

    detector->AnalyseXmlStructure(word);
    ASSERT_EQ(detector->BinList.Count(), 1);
    const QString third = detector->BinList[0].FileName;
    detector.reset();
    EXPECT_FALSE(QFile::exists(third));
}

TEST_F(XMLDetectTest, EmbeddedObjectsInAttributesTextAndDataUris)
{
    const QByteArray png = pngBytes();
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    jpeg += QByteArray(9000, 'j');
    // One object in a data URI attribute, one split into lines of 76 characters.
    QByteArray lines;
    const QByteArray encoded = jpeg.toBase64();
    // The 9,004 bytes encode to 12,008 characters, which makes 158 lines of 76. The line breaks,
    // including the one before the first line, must be dropped before decoding. For the attribute
    // it is the data URI prefix that has to go.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        lines += encoded.mid(i, 76) + "\n";
    const QString xml = file("img.xml", "<r><img src=\"data:image/png;base64," + png.toBase64() +
                                            "\"/><bin>\n" + lines + "</bin></r>");
    TXMLDetector detector;
    EXPECT_EQ(detector.AnalyseXmlStructure(xml), xetBinObject);
    ASSERT_EQ(detector.BinList.Count(), 2);
    EXPECT_EQ(detector.BinList[0].Ext, "png");
    EXPECT_EQ(readAll(detector.BinList[0].FileName), png);
    // Nothing in the bin element names a format, so the extension has to come from the decoded
    // bytes. Objects are listed in document order, which puts the image attribute first.
    EXPECT_EQ(detector.BinList[1].Ext, "jpg");
    EXPECT_EQ(readAll(detector.BinList[1].FileName), jpeg);
}

TEST_F(XMLDetectTest, UnrecognisedObjectsLeaveNoFileAndShortTextIsIgnored)
{
    const QStringList before = runFolderFiles();
    QByteArray unknown;
    // The bytes 1 to 5 match no known format, but their 12,000 base64 characters are long enough
    // to be examined, so this object is dropped for its content and not for its length. The 600
    // bytes of PNG data encode to just 800 characters and are dropped for their length.
    for (int i = 0; i < 9000; ++i)
        unknown.append(char(1 + i % 5));
    TXMLDetector detector;
    // Short base64 text stays below the threshold; a long text that is no base64 is skipped.
    const QString xml =
        file("u.xml", "<r><a>" + unknown.toBase64() + "</a><b>" + pngBytes().left(600).toBase64() +
                          "</b><c>" + QByteArray(20000, '%') + "</c></r>");
    EXPECT_NE(detector.AnalyseXmlStructure(xml), xetBinObject);
    EXPECT_EQ(detector.BinList.Count(), 0);
    EXPECT_EQ(runFolderFiles(), before);
}

TEST_F(XMLDetectTest, OnlyTextsLongerThan10240CharactersAreExamined)
{
    // Three bytes give four characters, so 10,244 is the next unpadded length after 10,240. The
    // lower one yields nothing, which shows that the limit itself is excluded.
    for (const auto &[bytes, expected] : {std::pair{7680, 0}, std::pair{7683, 1}}) {
        const QByteArray encoded = pngBytes().left(bytes).toBase64(); // 10,240 and 10,244 characters
        TXMLDetector detector;
        detector.AnalyseXmlStructure(
            file("t.xml", "<r><a>" + encoded + "</a><b c=\"" + encoded + "\"/></r>"));
        // Doubled because the same data stands once in a text and once in an attribute, and the
        // limit holds for both.
        EXPECT_EQ(detector.BinList.Count(), expected * 2) << encoded.size();
    }
}

TEST_F(XMLDetectTest, EmbeddedStylesheetIsKeptUntilTheNextAnalysis)
{
    const QString xml = file("x.xml", "<r><style>" + xsltBytes().toBase64() + "</style></r>");
    auto detector = std::make_unique<TXMLDetector>();
    EXPECT_NE(detector->AnalyseXmlStructure(xml), xetBinObject);
    EXPECT_EQ(detector->BinList.Count(), 0);
    // A stylesheet is no binary object: it stays out of BinList and does not change the type to
    // xetBinObject. Its file is reached through FileNameXSLT and is removed at the same moments as
    // the decoded objects.
    const QString first = detector->FileNameXSLT;
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(readAll(first), xsltBytes());

    detector->AnalyseXmlStructure(xml);
    EXPECT_FALSE(QFile::exists(first));
    const QString second = detector->FileNameXSLT;
    ASSERT_TRUE(QFile::exists(second));
    detector.reset();
    EXPECT_FALSE(QFile::exists(second));
}

TEST_F(XMLDetectTest, DecodedSizesAreBounded)
{
    const QByteArray png = pngBytes(); // 9,008 bytes
    const QString two = file("two.xml", "<r><a>" + png.toBase64() + "</a><b>" + png.toBase64() + "</b></r>");
    const QStringList before = runFolderFiles();
    struct Case
    {
        qint64 object, total;
        // Both limits are inclusive: two objects of 9,008 bytes fit a total of 18,016. At 9,007
        // per object neither fits. With a total of 18,015 the first is kept, and the second is
        // refused because it would bring the sum to 18,016.
        int expected;
    } cases[] = {{9008, 18016, 2}, {9007, 100000, 0}, {9008, 18015, 1}};
    for (const Case &c : cases) {
        TXMLDetector detector;
        detector.SetSizeLimits(c.object, c.total);
        detector.AnalyseXmlStructure(two);
        EXPECT_EQ(detector.BinList.Count(), c.expected) << c.object << " " << c.total;
    }
    // Each detector was destroyed at the end of its loop pass, so the folder must be as before:
    // neither kept nor refused objects may leave files.
    EXPECT_EQ(runFolderFiles(), before);
}

// Finding the Word signature leads to a search for binary data in a limited part of the file. Data
// that starts after 41,000 characters of padding is missed and the type stays xetWord2003; after
// 30,000 it is decoded and the type becomes xetBinObject. The exact limit is not fixed by this
// test, just that it lies between the two.
TEST_F(XMLDetectTest, WordBinaryDataBeyondTheExaminedPrefixIsNotLookedFor)
{
    TXMLDetector detector;
    const QString late = file("late.xml", wordDocument(pngBytes(), QByteArray(41000, ' ')));
    EXPECT_EQ(detector.GetExtendedType(late), xetWord2003);
    EXPECT_EQ(detector.BinList.Count(), 0);
    const QString early = file("early.xml", wordDocument(pngBytes(), QByteArray(30000, ' ')));
    EXPECT_EQ(detector.GetExtendedType(early), xetBinObject);
    EXPECT_EQ(detector.BinList.Count(), 1);
}

// Paths carry no positions, so both p elements share one entry with a count of 2. Text and CDATA
// are counted together as text(), and the XML declaration counts as a processing instruction,
// while the DOCTYPE gets no entry. The document node itself has the empty path and level 1.
TEST_F(XMLDetectTest, NodeStatisticsByPath)
{
    TXMLDetector detector;
    detector.AnalyseXmlStructure(file(
        "s.xml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<!--c--><r a=\"1\"><p>x<![CDATA[y]]></p><p/><?pi d?></r>"));
    struct Case
    {
        const char *path;
        int level, count;
    } cases[] = {
        {"", 1, 1},
        {"/processing-instruction()", 2, 1},
        {"/comment()", 2, 1},
        {"/r", 2, 1},
        {"/r/p", 3, 2},
        {"/r/p/text()", 4, 2},
        {"/r/processing-instruction()", 3, 1},
    };
    // Comparing the number of entries makes an unexpected extra path fail too, which the lookups
    // below would not notice.
    EXPECT_EQ(detector.NodeList.Count(), int(std::size(cases)));
    for (const Case &c : cases) {
        const TNodeInfo *info = detector.NodeList.Find(c.path);
        ASSERT_NE(info, nullptr) << c.path;
        EXPECT_EQ(info->Level, c.level) << c.path;
        EXPECT_EQ(info->Count, c.count) << c.path;
    }
    EXPECT_EQ(detector.NodeList.Find("/r/@a"), nullptr); // attributes are not child nodes
    // Entries are numbered from zero in the order they are first met: the document, the
    // declaration, the comment, /r and then /r/p.
    EXPECT_EQ(detector.NodeList.Path(4), "/r/p");
    EXPECT_EQ(detector.DepestLevel, 4);
}

TEST_F(XMLDetectTest, RowPathOfTableLikeDocuments)
{
    QByteArray manyNames = "<r>";
    for (int i = 0; i < 10; ++i)
        manyNames += "<item k=\"1\"/>";
    QByteArray oneMore = manyNames;
    // The document, /r, /r/item and 61 names make 64 distinct paths, the most that is still taken
    // for a table. The copy made before this loop gets 62 names and so reaches 65.
    for (int i = 0; i < 61; ++i)
        manyNames += "<n" + QByteArray::number(i) + "/>";
    for (int i = 0; i < 62; ++i)
        oneMore += "<n" + QByteArray::number(i) + "/>";
    QByteArray list = "<list>";
    for (int i = 0; i < 9; ++i)
        list += "<item>text</item>";
    list += "</list>";

    struct Case
    {
        const char *what;
        QByteArray xml;
        TXMLExtendedType expected;
        // Can be set even when no table is reported: with 7 rows the path is found but the type
        // stays xetUndefined. Callers therefore have to go by the type.
        const char *xpath;
        TXMLDataLocation location;
    } cases[] = {
        {"rows with attributes", table(20, 2, true), xetTable, "/rows/row", tlAttributes},
        {"rows without attributes", table(20, 2, false), xetTable, "/rows/row", tlSubNodes},
        {"many columns", table(12, 10, true), xetTable, "/rows/row", tlAttributes},
        {"many columns without attributes", table(12, 10, false), xetTable, "/rows/row", tlSubNodes},
        {"too few rows", table(7, 2, true), xetUndefined, "/rows/row", tlAttributes},
        {"one deepest path, text dropped", list, xetTable, "/list/item", tlAttributes},
        {"64 distinct paths", manyNames + "</r>", xetTable, "/r/item", tlAttributes},
        {"65 distinct paths", oneMore + "</r>", xetUndefined, "", tlAttributes},
        {"deepest path rarer than a shallower one", "<r><a/><a/><a/><b><c/></b></r>", xetUndefined, "",
         tlAttributes},
    };
    TXMLDetector detector; // one detector: nothing carries over between files
    for (const Case &c : cases) {
        EXPECT_EQ(detector.AnalyseXmlStructure(file("t.xml", c.xml)), c.expected) << c.what;
        EXPECT_EQ(detector.ExType, c.expected) << c.what;
        EXPECT_EQ(detector.XPath, c.xpath) << c.what;
        EXPECT_EQ(detector.DataLocation, c.location) << c.what;
    }
}

// The signature is tried first, then JSON, then the element structure, so the later steps matter
// just for files that the earlier ones leave open.
TEST_F(XMLDetectTest, ExtendedTypeFallsBackToJsonAndStructure)
{
    TXMLDetector detector;
    EXPECT_EQ(detector.GetExtendedTypeEx(file("a.svg", "<svg/>")), xetSVG);
    EXPECT_EQ(detector.GetExtendedTypeEx(file("a.json", Utf8Bom + "{\"a\":[1]}")), xetJSON);
    EXPECT_EQ(detector.GetExtendedTypeEx(file("t.xml", table(10, 2, true))), xetTable);
    // Puts the instruction between the declaration and the root element. GetExtendedType alone
    // reports such a file as xetXMLandXLT; here the structure is still analysed and the more
    // specific xetTable wins.
    const QByteArray styled =
        table(10, 2, true).replace("<rows>", "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><rows>");
    EXPECT_EQ(detector.GetExtendedTypeEx(file("s.xml", styled)), xetTable);
    EXPECT_EQ(detector.GetExtendedTypeEx(file("p.xml", "<r><a/><a/><b/></r>")), xetUndefined);
    // A lone deepest path that nothing outnumbers is a table, however short.
    EXPECT_EQ(detector.GetExtendedTypeEx(file("one.xml", "<r><a/></r>")), xetTable);
    EXPECT_EQ(detector.XPath, "/r/a");
}

TEST_F(XMLDetectTest, DeeplyNestedDocumentIsAnalysedWithoutRecursion)
{
    // Deep enough that one stack frame per level could exhaust the stack.
    constexpr int depth = 100000;
    const QByteArray png = pngBytes();
    QByteArray xml;
    // Seven bytes per level are the three of the opening and the four of the closing tag. Twice
    // the PNG size leaves room for base64, which grows the data by a third, and for the b element.
    xml.reserve(depth * 7 + png.size() * 2);
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    xml += "<b>" + png.toBase64() + "</b>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";

    TXMLDetector detector;
    EXPECT_EQ(detector.AnalyseXmlStructure(file("deep.xml", xml)), xetBinObject);
    EXPECT_EQ(detector.DepestLevel, depth + 3); // document, the a's, b, its text
    // Each nested element has a longer path than its parent, so there is one entry per level.
    EXPECT_EQ(detector.NodeList.Count(), depth + 3);
    ASSERT_EQ(detector.BinList.Count(), 1);
    EXPECT_EQ(readAll(detector.BinList[0].FileName), png);

    // Without the object its text node goes as well, which takes one level off. What remains is a
    // chain with far more than 64 distinct paths, so no table is reported either.
    xml.replace(QByteArray("<b>" + png.toBase64() + "</b>"), "<b/>");
    EXPECT_EQ(detector.AnalyseXmlStructure(file("deep.xml", xml)), xetUndefined);
    EXPECT_EQ(detector.DepestLevel, depth + 2);
    EXPECT_EQ(detector.BinList.Count(), 0);
}

TEST(XMLDetectGlobals, ProcessWideDetectorAndCodeBase)
{
    // Equal addresses show that both calls return the same object, so whatever one caller leaves
    // in its state is seen by the next.
    EXPECT_EQ(&XMLDetector(), &XMLDetector());
    EXPECT_EQ(HighlightCodeBase, 32);
}
