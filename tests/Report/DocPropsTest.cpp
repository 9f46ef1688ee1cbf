/*
 * Builds small documents in a temporary folder and checks the properties ReadDocProps returns for
 * them. makePdf and TSummaryStream produce raw bytes, the fixture's Write, Zip and Ole put bytes
 * on disk under a name, and Expect reads that name back and compares field by field. A test
 * therefore writes first and calls Expect afterwards; a name that was not written is itself a
 * case, with empty properties as the answer. The last test stands apart: it asks CanHoldDocProps
 * about a table of paths and creates no files.
 */
#include "Report/DocProps.h"

#include "../Common/ShellFixtures.h"
#include "../Converter/Core/OleTestWriter.h"
#include "PdfObjects.h"
#include "TestSupport.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A small PDF with the given page count and document information dictionary.
QByteArray makePdf(int Pages, const QByteArray &Info)
{
    // An object's number is its place in this list, counted from 1: catalog 1, page tree 2, pages
    // from 3 on, the information dictionary last. For three pages the kids are "3 0 R 4 0 R 5 0 R
    // " and the dictionary is object 6. The fixed references "2 0 R" hold only while the first two
    // entries keep their places.
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < Pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(Pages) + " >>";
    for (int i = 0; i < Pages; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
    objects << Info;
    // The size is taken after Info went in, so it is the dictionary's own number. An object
    // appended after Info would make /Info point at the wrong one.
    return testsupport::pdfOfObjects(objects, "/Info " + QByteArray::number(objects.size()) + " 0 R");
}

// An OLE2 summary-information stream: the code page first, then each property as it is given
// (its type and value bytes).
class TSummaryStream
{
public:
    // Stores the type, two zero bytes and the value as one block and returns the object, so that
    // calls can be chained up to Bytes.
    TSummaryStream &Add(quint32 Id, quint16 Type, const QByteArray &Value)
    {
        QByteArray v;
        shellfixtures::put16(v, Type);
        shellfixtures::put16(v, 0);
        v += Value;
        // Padding to four bytes keeps the offset of the next value a multiple of four. Ansi("x")
        // is 6 bytes, 10 with the type in front, and is stored as 12.
        while (v.size() % 4)
            v += '\0';
        FProps.push_back({Id, v});
        return *this;
    }
    // The length in front counts the closing zero: "one" gives 4 and then four bytes.
    static QByteArray Ansi(const QByteArray &Text)
    {
        QByteArray v;
        shellfixtures::put32(v, quint32(Text.size() + 1));
        return v + Text + '\0';
    }
    // The length counts UTF-16 units and not bytes, the closing zero included: "Łukasz" gives 7,
    // followed by 14 bytes.
    static QByteArray Wide(const QString &Text)
    {
        QByteArray v;
        shellfixtures::put32(v, quint32(Text.size() + 1));
        for (QChar c : Text + QChar(0))
            shellfixtures::put16(v, c.unicode());
        return v;
    }
    static QByteArray Int(quint32 N)
    {
        QByteArray v;
        shellfixtures::put32(v, N);
        return v;
    }
    // CountOverride stands in for the property count when set.
    std::string Bytes(qint64 CountOverride = -1) const
    {
        QByteArray section;
        QByteArray values;
        // Offsets count from the start of the section: 8 bytes of size and count, then 8 for each
        // property's id and offset. With one property its value starts at 16.
        const qsizetype table = 8 + qsizetype(FProps.size()) * 8;
        for (const auto &[id, value] : FProps) {
            shellfixtures::put32(section, id);
            // values.size() is this value's offset only as long as the value has not been appended
            // yet, so this line has to come before the append.
            shellfixtures::put32(section, quint32(table + values.size()));
            values += value;
        }
        QByteArray head;
        shellfixtures::put32(head, quint32(table + values.size()));
        // A negative override means the true count. Zero and above are written as they are, even
        // when the table holds fewer entries.
        shellfixtures::put32(head, CountOverride >= 0 ? quint32(CountOverride) : quint32(FProps.size()));
        section = head + section + values;

        // The fields up to the section take 2 + 2 + 4 + 16 + 4 + 16 + 4 = 48 bytes, and 48 is the
        // offset written last. A field added here has to change that number.
        QByteArray s;
        shellfixtures::put16(s, 0xFFFE);
        shellfixtures::put16(s, 0);
        shellfixtures::put32(s, 0x00020006);
        s += QByteArray(16, '\0');
        shellfixtures::put32(s, 1);
        s += QByteArray::fromHex("E0859FF2F94F6810AB9108002B27B3D9");
        shellfixtures::put32(s, 48);
        s += section;
        return s.toStdString();
    }

private:
    // Id and padded bytes in the order of the Add calls; Bytes writes the table and the values in
    // this same order.
    std::vector<std::pair<quint32, QByteArray>> FProps;
};

// Holds no page count: that stands in appXml, so a full result from a docx shows that both members
// were read.
const QByteArray coreXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:title>Docx title</dc:title><dc:subject>Docx subject</dc:subject><dc:creator>Docx author</dc:creator>
<cp:keywords>k1; k2</cp:keywords><dc:description>Docx comment</dc:description></cp:coreProperties>)";
const QByteArray appXml =
    R"(<?xml version="1.0" encoding="UTF-8"?><Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Pages>7</Pages></Properties>)";

struct TCase
{
    const char *Name;
    TDocProps Expected;
};

class DocPropsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Path(const QString &Name) const { return FDir.path() + u'/' + Name; }
    // ASSERT_TRUE leaves this helper and not the test, so after a failed write the test runs on.
    // The same holds for Zip and Ole.
    void Write(const QString &Name, const QByteArray &Bytes)
    {
        ASSERT_TRUE(testsupport::writeAll(Path(Name), Bytes));
    }
    void Zip(const QString &Name, const std::vector<shellfixtures::ZipEntry> &Entries)
    {
        ASSERT_TRUE(shellfixtures::makeZip(Path(Name), Entries));
    }
    void Ole(const QString &Name, const std::string &Summary)
    {
        ASSERT_TRUE(writeOleTestFile(QFile::encodeName(Path(Name)).toStdString(),
                                     {{"\x05SummaryInformation", Summary}, {"WordDocument", "x"}}));
    }
    // The trace names the file in each failure, which matters where names come from a loop. The
    // checks are EXPECTs, so one wrong field does not hide the others.
    void Expect(const QString &Name, const TDocProps &E, const TDocPropsLimits &Limits = TDocPropsLimits())
    {
        SCOPED_TRACE(Name.toStdString());
        const TDocProps p = ReadDocProps(Path(Name), Limits);
        EXPECT_EQ(p.Title, E.Title);
        EXPECT_EQ(p.Subject, E.Subject);
        EXPECT_EQ(p.Author, E.Author);
        EXPECT_EQ(p.Keywords, E.Keywords);
        EXPECT_EQ(p.Comment, E.Comment);
        EXPECT_EQ(p.PageCount, E.PageCount);
    }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(DocPropsTest, ReadsEveryKindOfDocument)
{
    // The subject is a hex string in UTF-16 with its byte order mark: 00C4 0070 0066 0065 006C is
    // "Äpfel".
    Write("info.pdf", makePdf(3, "<< /Title (Quarterly report) /Author (Ana Pereira) /Keywords (alpha, beta) "
                                 "/Subject <FEFF00C4007000660065006C> >>"));
    {
        // The braces end the painter and then the writer, so the file is finished before Expect
        // opens it.
        QPdfWriter writer(Path("qt.pdf"));
        writer.setTitle(QStringLiteral("Written by Qt"));
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("one"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("two"));
    }
    Zip("report.docx", {{"[Content_Types].xml", "<Types/>"},
                        {"word/document.xml", "<w:document/>"},
                        {"docProps/core.xml", coreXml},
                        {"docProps/app.xml", appXml}});
    // Two choices are tested here: the initial creator goes before dc:creator, and of two keywords
    // the first is taken. The page count is 4, not the word count 10 beside it.
    Zip("letter.odt",
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"meta.xml",
          R"(<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
          R"(xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/">)"
          R"(<office:meta><dc:title>Odt title</dc:title><dc:subject>Odt subject</dc:subject>)"
          R"(<meta:initial-creator>Odt author</meta:initial-creator><dc:creator>Last editor</dc:creator>)"
          R"(<meta:keyword>first</meta:keyword><meta:keyword>second</meta:keyword><dc:description>Odt comment</dc:description>)"
          R"(<meta:document-statistic meta:page-count="4" meta:word-count="10"/></office:meta></office:document-meta>)"}});
    // Property 1 names code page 1252, in which the byte E9 is "é". Property 5 is a list, a count
    // of 2 and then two strings, of which the first is expected.
    Ole("legacy.doc",
        TSummaryStream()
            .Add(1, 2, TSummaryStream::Int(1252))
            .Add(2, 30, TSummaryStream::Ansi("Caf\xE9 menu"))
            .Add(3, 30, TSummaryStream::Ansi("Ole subject"))
            .Add(4, 31, TSummaryStream::Wide(QStringLiteral("Łukasz")))
            .Add(5, 0x101E,
                 TSummaryStream::Int(2) + TSummaryStream::Ansi("one") + TSummaryStream::Ansi("two"))
            .Add(6, 30, TSummaryStream::Ansi("Ole comment"))
            .Add(14, 3, TSummaryStream::Int(12))
            .Bytes());
    Write("plain.txt", "Just some text.\n");

    Expect("info.pdf", {"Quarterly report", QStringLiteral("Äpfel"), "Ana Pereira", "alpha, beta", "", 3});
    Expect("qt.pdf", {"Written by Qt", "", "", "", "", 2});
    Expect("report.docx", {"Docx title", "Docx subject", "Docx author", "k1; k2", "Docx comment", 7});
    Expect("letter.odt", {"Odt title", "Odt subject", "Odt author", "first", "Odt comment", 4});
    Expect("legacy.doc",
           {QStringLiteral("Café menu"), "Ole subject", QStringLiteral("Łukasz"), "one", "Ole comment", 12});
    Expect("plain.txt", {});
    Expect("missing.pdf", {});
}

TEST_F(DocPropsTest, DamagedAndHostileFilesGiveEmptyValues)
{
    // A container cut short has no central directory.
    Zip("whole.docx", {{"docProps/core.xml", coreXml},
                       {"docProps/app.xml", appXml},
                       {"word/document.xml", QByteArray(4000, 'x')}});
    const QByteArray whole = testsupport::readAll(Path("whole.docx"));
    Write("cut.docx", whole.left(whole.size() / 2));
    // A member that inflates far beyond what is read.
    Zip("bomb.docx", {{"docProps/core.xml", "<cp:coreProperties><dc:title>" + QByteArray(100 << 20, 'A')}});
    // Entities are not expanded.
    Zip("entity.docx",
        {{"docProps/core.xml", R"(<!DOCTYPE c [<!ENTITY a "AAAAAAAAAA"><!ENTITY b "&a;&a;&a;&a;">]>)"
                               R"(<c><title>&b;</title></c>)"}});
    Zip("broken.docx", {{"docProps/core.xml", "<c><title>never closed"}});
    Write("garbage.pdf", "%PDF-1.7\n" + QByteArray(2000, '\x01'));
    // The count claims 0x7FFFFFFF properties where the table has one entry.
    Ole("lying.doc", TSummaryStream().Add(2, 30, TSummaryStream::Ansi("x")).Bytes(0x7FFFFFFF));
    // Here the offset is sound, but the four value bytes stand where a string has its length, and
    // claim far more text than the file holds.
    Ole("outside.doc", TSummaryStream().Add(2, 30, TSummaryStream::Int(0x7FFFFFF0)).Bytes());
    Write("short.doc", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(100, '\0'));
    // Opening a pipe would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.pdf")).constData(), 0600), 0);

    for (const char *name :
         {"cut.docx", "bomb.docx", "broken.docx", "garbage.pdf", "lying.doc", "short.doc", "pipe.pdf"})
        Expect(QString::fromLatin1(name), {});
    // The title is the reference itself as text, not the forty letters (4 times 10) it would
    // expand to.
    Expect("entity.docx", {"&b;", "", "", "", "", 0});
    Expect("outside.doc", {});
    // A tighter member limit turns a sound document away too.
    TDocPropsLimits tight;
    // Both property members are longer than 64 bytes, so the page count goes as well. The same
    // file read again with the default limits shows that the limit made the difference.
    tight.MaxXmlMember = 64;
    Expect("whole.docx", {}, tight);
    Expect("whole.docx", {"Docx title", "Docx subject", "Docx author", "k1; k2", "Docx comment", 7});
}

// The last ending of the file name decides, in either case of letters: "a.pdf.bak" is out, and so
// is "readme" in a folder called "x.pdf".
TEST(DocPropsTypesTest, OnlyTypesThatHoldPropertiesAreOpened)
{
    struct Case
    {
        const char *Name;
        bool Opened;
    } cases[] = {
        {"/d/a.pdf", true},        {"/d/B.PDF", true},      {"/d/c.docx", true},  {"/d/c.xlsm", true},
        {"/d/d.odt", true},        {"/d/e.doc", true},      {"/d/f.msi", true},   {"/d/notes.txt", false},
        {"/d/data.xml", false},    {"/d/photo.jpg", false}, {"/d/README", false}, {"/d/x.pdf/readme", false},
        {"/d/archive.zip", false}, {"/d/a.pdf.bak", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CanHoldDocProps(QString::fromLatin1(c.Name)), c.Opened) << c.Name;
}
