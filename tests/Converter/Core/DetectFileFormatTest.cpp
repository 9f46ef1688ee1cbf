/*
 * Checks that the format detector names a file by its content, by building small sample files and
 * comparing the returned format name with the expected one. Most tests share a fixture: its
 * helpers write plain bytes, a zip archive or a compound document into a temporary directory and
 * return the path, which then goes to the detector. The table-driven tests run one row at a time
 * and print the row's name on a mismatch. Others cover odd inputs, limits on time and memory,
 * stream input and single helper functions. The supported-extensions source is shared by the whole
 * process, so the test that sets it must also reset it.
 */
#include "Converter/Core/DetectFileFormat.h"
#include "Converter/Core/xWeb.h"
#include "Platform/RunFolder.h"

#include "OleTestWriter.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// One regular file in a test archive. The size declared in its header is data.size() + zeros, so a
// huge item can be described without holding it in memory.
struct ZipItem
{
    std::string name;
    QByteArray data;
    qint64 zeros = 0; // extra zero bytes after data, written in blocks
};

// Writes the items in the given order and returns false as soon as a step fails. Adding more items
// stops at the first error, but the archive is still closed and freed.
bool writeZip(const QString &path, const std::vector<ZipItem> &items)
{
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    const QByteArray name = QFile::encodeName(path);
    bool ok = archive_write_open_filename(a, name.constData()) == ARCHIVE_OK;
    // One shared 1 MiB block serves all zero padding, so 256 MiB of zeros costs 256 writes and not
    // a 256 MiB buffer.
    const QByteArray block(1 << 20, '\0');
    for (const ZipItem &item : items) {
        if (!ok)
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size must be set before the header is written, and must equal the bytes that follow.
        archive_entry_set_size(entry, item.data.size() + item.zeros);
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && !item.data.isEmpty())
            ok = archive_write_data(a, item.data.constData(), size_t(item.data.size())) == item.data.size();
        for (qint64 left = item.zeros; ok && left > 0; left -= block.size()) {
            // The last block may be partial: with 1.5 MiB of zeros, the first pass writes 1 MiB
            // and the second 0.5 MiB, after which left drops below zero and ends the loop.
            const qint64 n = std::min<qint64>(left, block.size());
            ok = archive_write_data(a, block.constData(), size_t(n)) == n;
        }
        archive_entry_free(entry);
    }
    // The close call stands first so that it runs even when ok is already false. Closing writes
    // the central directory, so its result counts towards success too.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Highest resident memory of the process so far, in kilobytes on Linux. The value never falls, so
// a difference between two calls shows only growth beyond the earlier peak.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Appending these bytes to mail text changes the expected answer from eml to p7m. The length of 12
// matters to the DetectBuff boundary checks in SmallTests.
const QByteArray kSignedData("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02\xA0", 12);

QByteArray mailText()
{
    return "Received: from mx.example.org\r\n"
           "From: Ann <ann@example.org>\r\n"
           "To: Bob <bob@example.org>\r\n"
           "Subject: Report\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain\r\n\r\n"
           "Hello Bob.\r\n";
}

// Widens ASCII to little-endian UTF-16 by putting a zero byte after each character: "Ab" becomes
// 41 00 62 00. No terminator is added, and bytes above 0x7F would come out wrong.
QByteArray utf16(const char *ascii)
{
    QByteArray out;
    for (const char *p = ascii; *p; ++p) {
        out += *p;
        out += '\0';
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so every test has its own empty directory and
// names such as "late" can be reused between tests.
class DetectFileFormatTest : public ::testing::Test
{
protected:
    // A failed write is reported but does not stop the test; the path is returned either way. The
    // same holds for the zip and ole helpers.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeAll(path, bytes));
        return path;
    }
    QString zip(const QString &name, const std::vector<ZipItem> &items)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeZip(path, items));
        return path;
    }
    QString ole(const QString &name, const std::vector<OleTestEntry> &entries)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeOleTestFile(QFile::encodeName(path).toStdString(), entries));
        return path;
    }
    // With no set given, an empty one is passed on, and the detector then falls back on its
    // default ignore set, as DefaultIgnoreSetComesFromSupportedExtensions relies on.
    static QString detect(const QString &path, TFileFormats ignore = {})
    {
        return TDetectFileFormat::GetFileFormat(path, ignore);
    }

    QTemporaryDir dir;
};

struct ContentCase
{
    const char *name; // file name, its extension matters to some rules
    QByteArray content;
    const char *expected;
};

TEST_F(DetectFileFormatTest, TellsTextAndSignatureFormatsByContent)
{
    // Ordinary HTML except for the x-document-type text, which is what must turn the answer from
    // html to mhtml; compare the "page" row.
    const QByteArray html = "<html><head><title>t</title></head><body>"
                            "<p>x-document-type: workbook</p></body></html>";
    // Holds an XML declaration and HTML tags as well, so the stylesheet test has to win over both
    // the xml and the html answers.
    const QByteArray xslt = "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
                            "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                            "<xsl:template match=\"/\"><html><body/></html></xsl:template>"
                            "</xsl:stylesheet>";
    // Opens with the same kind of headers as a mail, so it checks that a saved web page is not
    // taken for eml.
    const QByteArray mht = "From: <Saved by Blink>\r\nSnapshot-Content-Location: "
                           "https://example.org/\r\nSubject: Page\r\nDate: Mon, 1 Jan 2024\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n"
                           "\ttype=\"text/html\";\r\n\tboundary=\"----MultipartBoundary--abc\"\r\n"
                           "\r\n------MultipartBoundary--abc\r\nContent-Type: text/html\r\n"
                           "Content-ID: <frame-1@mhtml.blink>\r\n\r\n<html></html>\r\n";
    QByteArray plt;
    // "NULL" is expected for files that are empty or all zeros, while an empty string means that
    // no rule matched. The photo.jpeg and scan.insp rows have equal bytes, so only the extension
    // makes their answers differ. A literal without an explicit size ends at its first zero byte,
    // which is why the png row passes 16.
    const std::vector<ContentCase> cases = {
        {"empty", "", "NULL"},
        {"zeros", QByteArray(5000, '\0'), "NULL"},
        {"zeros-then-xml", QByteArray(20000, '\0') + "<?xml version=\"1.0\"?>\n<a><b/></a>\n", "xml"},
        {"pretty", "{\n  \"a\": 1,\n  \"b\": [true, null]\n}\n", "json"},
        {"lines", "{\"a\":1}\n{\"a\":2}\n{\"a\":3}\n", "jsonl"},
        {"brace", "{", "json"},
        // Saved with a UTF-8 byte-order mark.
        {"bom-pretty", "\xEF\xBB\xBF{\n  \"a\": 1\n}\n", "json"},
        {"bom-lines", "\xEF\xBB\xBF{\"a\":1}\n{\"a\":2}\n", "jsonl"},
        {"bom-markup", "\xEF\xBB\xBF<r xmlns:x=\"urn:x\">" + QByteArray("<i/>").repeated(40) + "</r>", "xml"},
        // Only an object start sends text to the JSON tests.
        {"array", "[1, 2, {\"x\": \"y\"}]", ""},
        {"rtf", "{\\rtf1\\ansi\\deff0 {\\fonttbl}}", "rtf"},
        {"photo.jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "jpg"},
        {"scan.insp", "\xFF\xD8\xFF\xE0\x00\x10JFIF", ""},
        {"png", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "png"},
        {"bz", "BZh91AY&SY", "bz2"},
        {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", "pdf"},
        {"mail", mailText(), "eml"},
        {"mail.p7m", mailText() + kSignedData, "p7m"},
        {"mht", mht, "mhtml"},
        {"workbook-page", html, "mhtml"},
        {"stylesheet", xslt, "xslt"},
        {"page", "<!DOCTYPE html>\n<html><body><div>a</div></body></html>", "html"},
        {"ps", "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n", "ps"},
        {"ris", "TY  - JOUR\r\nAU  - Smith, J.\r\nTI  - A title\r\nER  - \r\n", "ris"},
        {"book", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook><body/></FictionBook>", "fb2"},
        {"invoice",
         "<p:FatturaElettronica versione=\"FPR12\" xmlns:p=\"urn:x\"></p:Fattura"
         "Elettronica>",
         "xml"},
        {"marker", "MSMAMARPCRYPT and more", "MSMAMARPCRYPT"},
        {"words", "just some plain words, nothing else\n", ""},
        {"binary", QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8), ""},
    };
    for (const ContentCase &c : cases) {
        const QString path = write(QString::fromLatin1(c.name), c.content);
        EXPECT_EQ(detect(path), QLatin1StringView(c.expected)) << c.name;
    }
}

TEST_F(DetectFileFormatTest, LeadingZerosArePassedOverOnlyUpToALimit)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<a><b/></a>\n";
    // Sparse files: the zeros cost no disk.
    const auto zerosThen = [&](const QString &name, qint64 zeros) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(zeros));
        // Resizing does not move the write position, so without this seek the XML would land at
        // offset 0, ahead of the zeros.
        EXPECT_TRUE(file.seek(zeros));
        EXPECT_EQ(file.write(xml), xml.size());
        return path;
    };
    // 3 MiB of zeros must still be passed over and 64 GiB must not, so the limit may lie anywhere
    // between. The cast to qint64 is needed for the larger value, as 64 << 30 does not fit in an
    // int.
    EXPECT_EQ(detect(zerosThen(QStringLiteral("some"), qint64(3) << 20)), QStringLiteral("xml"));
    // A disk-sized run of zeros is not read to its end: the content cannot be told.
    EXPECT_EQ(detect(zerosThen(QStringLiteral("huge"), qint64(64) << 30)), QString());
}

TEST_F(DetectFileFormatTest, MissingFileOrNoRegularFileGivesNothing)
{
    EXPECT_EQ(detect(dir.filePath(QStringLiteral("absent"))), QString());
    EXPECT_EQ(detect(dir.path()), QString());
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // This has to be an assertion that ends the test: if the pipe were not created, detection
    // would see a missing file, give the same empty answer and pass for the wrong reason.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and none ever comes here.
    EXPECT_EQ(detect(fifo), QString()); // must not block on open
}

TEST_F(DetectFileFormatTest, IgnoringPdfLeavesOnlyTheStartTest)
{
    // "%PDF-" near, but not at, the start counts only while PDF is not ignored.
    const QString late = write(QStringLiteral("late"), " %PDF-1.4\n<html><body></body></html>");
    EXPECT_EQ(detect(late), QStringLiteral("pdf"));
    // With PDF ignored, the marker one byte in no longer counts and the HTML after it decides.
    EXPECT_EQ(detect(late, {ffPDF}), QStringLiteral("html"));
    const QString start = write(QStringLiteral("start"), "%PDF-1.7\n1 0 obj\n");
    EXPECT_EQ(detect(start, {ffPDF}), QStringLiteral("pdf"));
}

TEST_F(DetectFileFormatTest, DefaultIgnoreSetComesFromSupportedExtensions)
{
    TDetectFileFormat::SetSupportedExtensionsSource([] {
        return QStringList{QStringLiteral("xml"), QStringLiteral("PDF"), QStringLiteral("avi")};
    });
    // The upper-case "PDF" shows that case does not matter, "avi" maps to the movie group, and
    // "xml" adds nothing to the set.
    EXPECT_EQ(TDetectFileFormat::DefaultIgnoreSet(), (TFileFormats{ffPDF, ffMovie}));
    const QString late = write(QStringLiteral("late"), " %PDF-1.4\n<html><body></body></html>");
    EXPECT_EQ(detect(late), QStringLiteral("html"));
    // The source outlives the test. Left in place, it would make PDF ignored by default in tests
    // that run later, such as the first check of IgnoringPdfLeavesOnlyTheStartTest.
    TDetectFileFormat::SetSupportedExtensionsSource({});
    EXPECT_TRUE(TDetectFileFormat::DefaultIgnoreSet().isEmpty());
}

TEST_F(DetectFileFormatTest, TellsZipContainersByTheirItems)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><x/>";
    struct ZipCase
    {
        const char *name;
        std::vector<ZipItem> items;
        const char *expected;
    };
    // Nearly all names end in .bin, so the answer has to come from the items. A vbaProject.bin
    // turns xlsx into xlsm, and one xml beside one html gives tr_html, while an xml among
    // unrelated files stays zip. A mimetype item helps only if its type is known: text/plain gives
    // zip.
    const std::vector<ZipCase> cases = {
        {"doc.bin", {{"[Content_Types].xml", xml}, {"_rels/.rels", xml}, {"word/document.xml", xml}}, "docx"},
        {"book.bin", {{"[Content_Types].xml", xml}, {"_rels/.rels", xml}, {"xl/workbook.xml", xml}}, "xlsx"},
        {"macro.bin", {{"xl/workbook.xml", xml}, {"xl/vbaProject.bin", "x"}}, "xlsm"},
        {"deck.bin", {{"ppt/presentation.xml", xml}}, "pptx"},
        {"pair.bin", {{"a.xml", xml}, {"b.html", "<html/>"}}, "tr_html"},
        {"text.bin", {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", xml}}, "odt"},
        {"book.epub", {{"mimetype", "application/epub+zip"}, {"OEBPS/a.xhtml", xml}}, "epub"},
        {"other.bin", {{"mimetype", "text/plain"}, {"a.txt", "a"}}, "zip"},
        {"plain.bin", {{"a.txt", "a"}, {"b/c.txt", "c"}, {"d.xml", xml}}, "zip"},
    };
    for (const ZipCase &c : cases)
        EXPECT_EQ(detect(zip(QString::fromLatin1(c.name), c.items)), QLatin1StringView(c.expected)) << c.name;
}

TEST_F(DetectFileFormatTest, ReportsProtectedOpenDocumentSpreadsheet)
{
    const QByteArray type = "application/vnd.oasis.opendocument.spreadsheet";
    // Starts as true so that the check on the plain file proves that DetectDocX clears the flag,
    // not merely that it leaves it alone.
    bool pass = true;
    const QString plain =
        zip(QStringLiteral("plain.ods"),
            {{"mimetype", type}, {"meta.xml", "<?xml version=\"1.0\"?><office:document-meta/>"}});
    EXPECT_EQ(TDetectFileFormat::DetectDocX(plain, &pass), QStringLiteral("ods"));
    EXPECT_FALSE(pass);
    // The 300 bytes of 0x9C stand for encrypted content: meta.xml is present but does not read as
    // XML, which is what must set the flag.
    const QString locked =
        zip(QStringLiteral("locked.ods"), {{"mimetype", type}, {"meta.xml", QByteArray(300, '\x9C')}});
    EXPECT_EQ(TDetectFileFormat::DetectDocX(locked, &pass), QStringLiteral("ods"));
    EXPECT_TRUE(pass);
    // Differs from a zip signature in the second byte only, and also calls DetectDocX without the
    // flag pointer.
    EXPECT_EQ(TDetectFileFormat::DetectDocX(write(QStringLiteral("no-zip"), "PQ\x03\x04")), QString());
}

TEST_F(DetectFileFormatTest, TellsCompoundDocuments)
{
    // Compound files keep streams shorter than 4096 bytes in a separate mini stream, so 5000 bytes
    // puts the main streams in ordinary sectors, while the 32-byte subject remains a small one.
    const std::string big(5000, 'x');
    const std::string subject = utf16("Quarterly report").toStdString();
    struct OleCase
    {
        const char *name;
        std::vector<OleTestEntry> entries;
        const char *expected;
    };
    // The "CompObj" name is split after \x01 because a hex escape takes in every hex digit that
    // follows: joined, \x01C would be read as a single character. In the last row the attachment
    // is a storage, so its value is a nested list of entries and not a string.
    const std::vector<OleCase> cases = {
        {"letter",
         {{"\x01"
           "CompObj",
           "c"},
          {"WordDocument", big}},
         "doc"},
        {"sheet", {{"Workbook", big}}, "xls"},
        {"old-sheet", {{"Book", big}}, "xls"},
        {"slides", {{"PowerPoint Document", big}}, "ppt"},
        {"locked", {{"EncryptedPackage", big}, {"EncryptionInfo", "e"}}, "pass"},
        {"mail",
         {{"__properties_version1.0", std::string(32, '\0')},
          {"__substg1.0_0037001F", subject},
          {"__substg1.0_1000001F", big}},
         "msg"},
        {"attached",
         {{"__properties_version1.0", std::string(32, '\0')},
          {"__attach_version1.0_#00000000", std::vector<OleTestEntry>{{"__substg1.0_3701000D", big}}}},
         "msg"},
    };
    for (const OleCase &c : cases)
        EXPECT_EQ(detect(ole(QString::fromLatin1(c.name), c.entries)), QLatin1StringView(c.expected))
            << c.name;
    // Uses the files that the loop above left in the directory, so the rows "mail" and "letter"
    // must keep their names.
    EXPECT_TRUE(IsNonEmptyMsg(dir.filePath(QStringLiteral("mail"))));
    EXPECT_FALSE(IsNonEmptyMsg(dir.filePath(QStringLiteral("letter"))));
    // True for a Word document as well: this test sees only the compound file container, and
    // IsNonEmptyMsg is the one that tells a message from other documents.
    EXPECT_TRUE(TDetectFileFormat::IsMsgSignature(dir.filePath(QStringLiteral("letter"))));
    // A message with blank subject and body and no attachment is not told by its streams.
    const QString blank = ole(QStringLiteral("blank"), {{"__properties_version1.0", std::string(32, '\0')},
                                                        {"__substg1.0_0037001F", utf16("   ").toStdString()},
                                                        {"pad", big}});
    // The subject stream exists and holds three spaces, so the answer cannot rest on the stream
    // merely being there or having a length.
    EXPECT_FALSE(IsNonEmptyMsg(blank));
}

TEST_F(DetectFileFormatTest, HostileContainersEndQuicklyWithoutLargeAllocation)
{
    // A "mimetype" item that inflates to 256 MB: only its start may be read.
    const QString bomb = zip(QStringLiteral("bomb.bin"),
                             {{"mimetype", "application/epub+zip", qint64(256) << 20}, {"a.txt", "a"}});
    // Makes sure the zeros were really compressed. A stored item would make the file over 256 MB
    // and the test would no longer be about inflating.
    ASSERT_LT(QFileInfo(bomb).size(), 2 << 20);
    // A docx cut in half: its central directory is gone.
    const QString whole = zip(QStringLiteral("whole.bin"), {{"[Content_Types].xml", QByteArray(3000, 'a')},
                                                            {"_rels/.rels", "<r/>"},
                                                            {"word/document.xml", "<w/>"}});
    const QString cut = write(QStringLiteral("cut.bin"), testsupport::readAll(whole).left(1500));
    // A compound file whose directory chain points at itself.
    const QString cyclic = ole(QStringLiteral("cyclic"), {{"WordDocument", std::string(9000, 'w')}});
    QByteArray bytes = testsupport::readAll(cyclic);
    ASSERT_GT(bytes.size(), 1536);
    // Reads a little-endian 32-bit number. The casts to quint8 keep bytes above 0x7F from being
    // sign-extended into the higher bits.
    const auto u32 = [&bytes](int at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
               quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
    };
    // Every chain of the allocation table loops on its first sector.
    const quint32 fatSector = u32(76);
    const int fat = int(512 + fatSector * 512);
    // Guards the loop below, which writes across the whole 512-byte sector.
    ASSERT_LE(fat + 512, bytes.size());
    // A 512-byte sector holds 128 entries of 4 bytes, each naming the next sector of its chain.
    // Writing an entry's own number there makes the chain endless: entry 5, at fat + 20, becomes
    // 05 00 00 00. The table's own entry is skipped so that it keeps its special mark.
    for (quint32 sector = 0; sector < 128; ++sector) {
        if (sector == fatSector)
            continue;
        for (int i = 0; i < 4; ++i)
            bytes[fat + int(sector) * 4 + i] = char((sector >> (8 * i)) & 0xFF);
    }
    // Same name as before, so the path in cyclic now leads to the damaged bytes.
    write(QStringLiteral("cyclic"), bytes);

    // Taken after all samples are built, so that the memory used to make them is not charged to
    // detection.
    const long before = peakRssKb();
    QElapsedTimer timer;
    timer.start();
    // The item begins with the epub type, but 256 MiB of zeros follow it, and the expected answer
    // is plain zip.
    EXPECT_EQ(detect(bomb), QStringLiteral("zip"));
    const QString cutAnswer = detect(cut);
    EXPECT_TRUE(cutAnswer == QLatin1StringView("zip") || cutAnswer == QLatin1StringView("docx"))
        << qPrintable(cutAnswer);
    const QString cyclicAnswer = detect(cyclic);
    // The loops are cut short: the answer comes from what can be read, or the file is corrupt.
    EXPECT_TRUE(cyclicAnswer == QLatin1StringView("doc") || cyclicAnswer == QLatin1StringView("corrupted"))
        << qPrintable(cyclicAnswer);
    EXPECT_LT(timer.elapsed(), 5000);
    // The limit is 64 MiB, a quarter of what the mimetype item inflates to, so unpacking it whole
    // would show up here even if the memory were released at once.
    EXPECT_LT(peakRssKb() - before, 64 * 1024);
}

TEST_F(DetectFileFormatTest, StreamDetectionRewindsAndCleansUp)
{
    QByteArray signedMail = mailText() + kSignedData;
    QBuffer buffer(&signedMail);
    buffer.open(QIODevice::ReadOnly);
    // Starts away from the beginning so that the position check below means something: the stream
    // must end at 0, not back at 7.
    buffer.seek(7);
    QString result;
    TDetectFileFormat::GetFileFormat(buffer, false, result);
    EXPECT_EQ(result, QStringLiteral("p7m"));
    EXPECT_EQ(buffer.pos(), 0);

    QByteArray json = "{\"a\": [1, 2, 3]}";
    QBuffer jsonBuffer(&json);
    jsonBuffer.open(QIODevice::ReadOnly);
    // The result still holds "p7m" from the first call, so the next check also proves that it is
    // overwritten.
    TDetectFileFormat::GetFileFormat(jsonBuffer, false, result);
    EXPECT_EQ(result, QStringLiteral("json"));
    EXPECT_EQ(jsonBuffer.pos(), 0);
    // The copy lived in the private run folder and is gone.
    EXPECT_TRUE(QDir(RunFolderPath()).entryList({QStringLiteral("detect-*")}, QDir::Files).isEmpty());
}

TEST(DetectHelpersTest, SmallTests)
{
    // The type may be in lower case but the TY tag may not, and a type such as PAPER is refused
    // even though the line has the right shape.
    EXPECT_EQ(TDetectFileFormat::IsRIS("TY - ebook\nAU - X"), QStringLiteral("ris"));
    EXPECT_EQ(TDetectFileFormat::IsRIS("TY - PAPER\n"), QString());
    EXPECT_EQ(TDetectFileFormat::IsRIS("ty - JOUR\n"), QString());
    EXPECT_EQ(TDetectFileFormat::ArcHeader("Rar!\x1A\x07"), QStringLiteral("rar"));
    EXPECT_EQ(TDetectFileFormat::ArcHeader(QByteArray("7z\xBC\xAF\x27\x1C\0\4", 8)), QStringLiteral("7z"));
    // The zip signature is deliberately expected to give nothing here; ArcHeader answers for rar
    // and 7z, while zip files are told by their items.
    EXPECT_EQ(TDetectFileFormat::ArcHeader("PK\x03\x04"), QString());
    // The signature is 12 bytes long, so 10228 + 12 = 10240 lets it end exactly at the 10 KiB
    // mark. One more space pushes its last byte past that mark and it is no longer found.
    EXPECT_EQ(TDetectFileFormat::DetectBuff(QByteArray(10228, ' ') + kSignedData), QStringLiteral("p7m"));
    EXPECT_EQ(TDetectFileFormat::DetectBuff(QByteArray(10229, ' ') + kSignedData), QString());
}

} // namespace

namespace {

TEST(DetectHelpersTest, IsPLTTellsPlotFiles)
{
    QTemporaryDir dir;
    // IsPLT takes both the path and the content in upper case, so the file is written first and
    // the same bytes are then passed in that form.
    const auto check = [&dir](const char *name, const QByteArray &content, bool lastChance) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(testsupport::writeAll(path, content));
        return TDetectFileFormat::IsPLT(path, content.toUpper(), lastChance);
    };
    QByteArray pens;
    // Alternates pen-up and pen-down moves, one to a line: PU0,0; then PD10,1; then PU2,0; and so
    // on for 20 lines.
    for (int i = 0; i < 20; ++i)
        pens += i % 2 ? "PD" + QByteArray::number(i * 10) + "," + QByteArray::number(i) + ";\n"
                      : "PU" + QByteArray::number(i) + ",0;\n";
    EXPECT_EQ(check("pens.plt", "IN;\n" + pens, false), QStringLiteral("plt"));

    // The same kind of content without line breaks: 32 commands on a single line, so the answer
    // cannot depend on newlines.
    QByteArray commands = "IN;SP1;";
    for (int i = 0; i < 30; ++i)
        commands += "PA" + QByteArray::number(i) + "," + QByteArray::number(i * 2) + ";";
    EXPECT_EQ(check("commands.plt", commands, false), QStringLiteral("plt"));

    // Only 12 commands: four for setup and eight PD. That is too few for a normal call but enough
    // when lastChance is true.
    QByteArray few = "IN;SP1;IP0,0,100,100;SC0,10;";
    for (int i = 0; i < 8; ++i)
        few += "PD" + QByteArray::number(i) + ";";
    EXPECT_EQ(check("few.plt", few, false), QString());
    EXPECT_EQ(check("few2.plt", few, true), QStringLiteral("plt"));
    // Even the looser lastChance rule must not accept plain prose.
    EXPECT_EQ(check("words.txt", "a letter with no plot commands at all\n", true), QString());
}

} // namespace
