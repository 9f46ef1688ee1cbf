// The document engines (TIFF, JPEG, spreadsheet) and their factory, the page metafile writer and
// reader, and the HTML image and metafile tasks; outputs checked with libtiff, libarchive and
// libxml2, and with tiffinfo, exiftool, emf2svg-conv, wmf2svg and LibreOffice where installed.
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/HTML/gtDocEngine.h"
#include "Converter/HTML/gtExcelEngine.h"
#include "Converter/HTML/gtImageEngines.h"
#include "Converter/HTML/hclHTMLImageTask.h"
#include "Converter/HTML/xImageEnMetafile.h"
#include "Converter/HTML/xMetafileWriter.h"
#include "Converter/XML/XMLConvProp.h"
#include "OfficeProfile.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <tiffio.h>
#include <zlib.h>

// The zip and XML readers of the highlight tests (they need the XML conversion types first).
#include "../XML/HighlightTestSupport.h"

using testsupport::havePdfTools;
using testsupport::readAll;
using testsupport::runTool;
using testsupport::TToolRun;
using testsupport::writeAll;

namespace {

// Searches PATH, so checks that need an outside program can be left out on machines without it.
bool have(const char *Tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty();
}

// A page of text lines drawn LineGap pixels apart in a font of PointSize, with a red block.
struct TTestPage
{
    // Page() hands out a pointer to this picture, so the TTestPage must outlive any engine call
    // that plays the page.
    QPicture Picture;
    QSizeF Size;
    TPageMetafile Page() const { return TPageMetafile{&Picture, Size}; }
};

// The page lives on the heap, so the address of its picture stays the same when the pointer is
// returned. The painter is destroyed on return, which ends the recording before a caller can play
// it.
std::unique_ptr<TTestPage> makePage(const QSizeF &Size, const QStringList &Lines, int LineGap = 18,
                                    double PointSize = 10)
{
    auto page = std::make_unique<TTestPage>();
    page->Size = Size;
    QPainter painter(&page->Picture);
    // The block covers x 10 to 50 and y 10 to 30 in page pixels. Pixel checks further down sample
    // inside it, so moving it means changing their coordinates too.
    painter.fillRect(QRectF(10, 10, 40, 20), Qt::red);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(PointSize);
    painter.setFont(font);
    // Text is placed by its baseline: with the default gap the first line is at y 60, the second
    // at 78 and the third at 96.
    for (qsizetype i = 0; i < Lines.size(); ++i)
        painter.drawText(QPointF(60, 60 + double(i) * LineGap), Lines[i]);
    return page;
}

// The starting values double as the answer for a file that can't be opened: zero directories, and
// -1 for a photometric tag, since 0 is a real value there.
struct TTiffInfo
{
    int Directories = 0;
    int Width = 0, Height = 0, Bits = 0, Samples = 0, Photometric = -1;
    float XRes = 0;
};

TTiffInfo tiffInfo(const QString &File)
{
    TTiffInfo info;
    TIFF *tif = TIFFOpen(QFile::encodeName(File).constData(), "r");
    if (!tif)
        return info;
    // Counting walks the chain of images but leaves the first one current, so the tags read below
    // describe the first page.
    info.Directories = TIFFNumberOfDirectories(tif);
    // TIFFGetField takes untyped pointers and writes as many bytes as the tag's type has. The
    // variables must therefore be exactly 32 bits for the sizes, 16 for the others and float for
    // the resolution.
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted call is used because a bilevel file may leave these two tags out. The TIFF
    // default of 1 is then returned instead of nothing being stored.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &info.XRes);
    info.Width = int(w), info.Height = int(h), info.Bits = bits, info.Samples = samples;
    info.Photometric = photometric;
    TIFFClose(tif);
    return info;
}

// The first page of a TIFF file as RGB pixels.
QImage tiffImage(const QString &File)
{
    // Stays null when the file can't be opened or decoded, so callers have to test isNull before
    // they look at pixels.
    QImage image;
    TIFF *tif = TIFFOpen(QFile::encodeName(File).constData(), "r");
    if (!tif)
        return image;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    // The orientation is asked for because libtiff otherwise delivers the bottom row first, which
    // would turn the picture upside down.
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        image = QImage(int(w), int(h), QImage::Format_RGB32);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // libtiff packs red in the lowest byte while QRgb has blue there, so the channels
                // are taken apart and put together again.
                const uint32_t p = raster[size_t(y) * w + x];
                image.setPixel(int(x), int(y), qRgb(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p))));
            }
    }
    TIFFClose(tif);
    return image;
}

// Runs the engine over the pages as the page export interface does.
void renderPages(TgtCustomDocumentEngine &Engine, const std::vector<const TTestPage *> &Pages)
{
    // The call order is the engines' protocol: Start once, then begin, play and end for each page,
    // and EndDoc before Finish. Output files are looked at only after this returns.
    Engine.Start();
    for (const TTestPage *page : Pages) {
        Engine.BeginPage();
        Engine.PlayMetafile(page->Page());
        Engine.EndPage();
    }
    Engine.EndDoc();
    Engine.Finish();
}

// The first value of an attribute on elements of a name in an XML part; empty when none.
QStringList attributes(const QByteArray &Xml, const char *Element, const char *Attribute)
{
    QStringList out;
    xmlDoc *doc = xmlReadMemory(Xml.constData(), int(Xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        return out;
    // Walks the tree with its own stack instead of recursion. One pass handles a run of siblings
    // and stacks the children of each, so the children stacked last are visited first. The values
    // therefore need not come in document order, and one is added for each matching element that
    // has the attribute.
    std::vector<xmlNode *> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNode *node = stack.back();
        stack.pop_back();
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            // The name is compared without its namespace prefix, so a part may use any prefix for
            // its elements.
            if (xmlStrcmp(node->name, BAD_CAST Element) == 0)
                if (xmlChar *v = xmlGetProp(node, BAD_CAST Attribute)) {
                    out << QString::fromUtf8(reinterpret_cast<const char *>(v));
                    xmlFree(v);
                }
            if (node->children)
                stack.push_back(node->children);
        }
    }
    xmlFreeDoc(doc);
    return out;
}

// The text has to be copied into the result before the document is freed, as the nodes own the
// parsed characters.
QString elementTexts(const QByteArray &Xml)
{
    xmlDoc *doc = xmlReadMemory(Xml.constData(), int(Xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        return QString();
    const QString text = highlight::nodeText(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return text;
}

// GoogleTest builds a new fixture object for each test, so each gets an empty directory that is
// removed with the object. Equal file names in different tests can't collide. If the directory
// can't be made, the fatal check in SetUp keeps the test body from running.
class DocEnginesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString &Name) const { return dir_.path() + u'/' + Name; }
    QTemporaryDir dir_;
};

// --- TIFF engine

TEST_F(DocEnginesTest, TiffPagesScaleToTheResolutionBelow1200Pixels)
{
    const struct
    {
        QSizeF Page;
        int Dpi;
        bool Fix;
        int Width;
    } cases[] = {
        {{816, 1056}, 300, true, 2550},  // 96 dpi page taken to 300 dpi
        {{1200, 1600}, 300, true, 1200}, // already at print resolution
        {{816, 1056}, 300, false, 816},  // fixing switched off
        {{816, 1056}, 0, true, 816},     // no resolution
    };
    for (const auto &c : cases) {
        auto page = makePage(c.Page, {QStringLiteral("Hello")});
        TgtTIFFEngine engine;
        // The name is given without an extension; the engine adds ".tif" to it.
        engine.FileName = path(QStringLiteral("scale"));
        engine.SetDPI(c.Dpi);
        engine.FixDPI = c.Fix;
        renderPages(engine, {page.get()});
        ASSERT_EQ(engine.Files(), QStringList{path(QStringLiteral("scale.tif"))});
        const TTiffInfo info = tiffInfo(engine.Files().first());
        EXPECT_EQ(info.Width, c.Width) << c.Page.width() << " at " << c.Dpi;
        // The height follows the width in the proportions of the page: at 2550 wide it is 2550 *
        // 1056 / 816 = 3300.
        EXPECT_EQ(info.Height, qRound(c.Width * c.Page.height() / c.Page.width()));
        if (c.Dpi > 0) {
            EXPECT_FLOAT_EQ(info.XRes, float(c.Dpi));
        }
    }
}

TEST_F(DocEnginesTest, TiffMultipageG4IsOneBilevelFileOfThreeImages)
{
    auto a = makePage({816, 1056}, {QStringLiteral("one")});
    auto b = makePage({816, 1056}, {QStringLiteral("two")});
    auto c = makePage({816, 1056}, {QStringLiteral("three")});
    TgtTIFFEngine engine;
    engine.FileName = path(QStringLiteral("multi"));
    engine.SetDPI(150);
    engine.TIFFCompressionType = ioTIFF_G4FAX;
    renderPages(engine, {a.get(), b.get(), c.get()});
    EXPECT_EQ(engine.ImageCount(), 3);
    ASSERT_EQ(engine.Files(), QStringList{path(QStringLiteral("multi.tif"))});
    const TTiffInfo info = tiffInfo(engine.Files().first());
    EXPECT_EQ(info.Directories, 3);
    EXPECT_EQ(info.Bits, 1);
    EXPECT_EQ(info.Samples, 1);
    // A G4 file stores 0 for white, so the photometric tag must say so or readers would show the
    // page in negative.
    EXPECT_EQ(info.Photometric, PHOTOMETRIC_MINISWHITE);
    // The red block is dithered, not thresholded away: both colours occur in it.
    const QImage first = tiffImage(engine.Files().first());
    ASSERT_FALSE(first.isNull());
    // The crop starts at page pixel (20, 10) taken to 150 dpi. In whole numbers that is 20 * 150 /
    // 96 = 31 across and 10 * 150 / 96 = 15 down.
    const QImage block =
        first.copy(QRect(20 * 150 / 96, 10 * 150 / 96, 30, 20)).convertToFormat(QImage::Format_RGB32);
    bool black = false, white = false;
    // The conditional picks which of the two flags to set, so after the loop each tells whether
    // its colour occurred at least once.
    for (int y = 0; y < block.height(); ++y)
        for (int x = 0; x < block.width(); ++x)
            (qGray(block.pixel(x, y)) < 128 ? black : white) = true;
    EXPECT_TRUE(black && white);
    // A second opinion from a program outside this code. Without it the checks through libtiff
    // above still count.
    if (have("tiffinfo")) {
        const QString out = runTool(QStringLiteral("tiffinfo"), {engine.Files().first()}).Out;
        EXPECT_EQ(out.count(QStringLiteral("TIFF Directory")), 3) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Bits/Sample: 1")));
        EXPECT_TRUE(out.contains(QStringLiteral("CCITT Group 4")));
    }
}

TEST_F(DocEnginesTest, TiffSinglePagesAreNamedByPage)
{
    auto page = makePage({400, 300}, {QStringLiteral("p")});
    TgtTIFFEngine engine;
    engine.FileName = path(QStringLiteral("doc"));
    engine.SetMultiPage(false);
    engine.SetDPI(96);
    QList<int> asked;
    // The handler records the page number and leaves the name alone, so the names expected below
    // are the engine's own. They carry both a running number and the page number.
    engine.OnNeedFileName = [&](TgtCustomDocumentEngine &, QString &, int Page) { asked << Page; };
    renderPages(engine, {page.get(), page.get(), page.get()});
    EXPECT_EQ(engine.Files(),
              (QStringList{path(QStringLiteral("doc1_Page1.tif")), path(QStringLiteral("doc2_Page2.tif")),
                           path(QStringLiteral("doc3_Page3.tif"))}));
    EXPECT_EQ(asked, (QList<int>{1, 2, 3}));
    for (const QString &f : engine.Files()) {
        const TTiffInfo info = tiffInfo(f);
        EXPECT_EQ(info.Directories, 1);
        // With no compression chosen the pages are plain RGB, three samples of 8 bits, unlike the
        // bilevel G4 file above.
        EXPECT_EQ(info.Bits, 8);
        EXPECT_EQ(info.Samples, 3);
    }
}

// --- JPEG engine

TEST_F(DocEnginesTest, JpegPagesAreNamedAndCarryTheResolution)
{
    auto page = makePage({816, 1056}, {QStringLiteral("jpeg")});
    TgtJPEGEngine engine;
    engine.FileName = path(QStringLiteral("doc"));
    engine.FileExtension = QStringLiteral("jpg");
    engine.Quality = 90;
    renderPages(engine, {page.get(), page.get(), page.get()});
    // The first page takes the bare name and numbering begins with 2, which differs from the TIFF
    // engine's scheme.
    ASSERT_EQ(engine.Files(), (QStringList{path(QStringLiteral("doc.jpg")), path(QStringLiteral("doc2.jpg")),
                                           path(QStringLiteral("doc3.jpg"))}));
    const QImage image(engine.Files().first());
    // No resolution is set in this test, so the size shows the engine's starting value: 816 * 300
    // / 96 = 2550 and 1056 * 300 / 96 = 3300.
    EXPECT_EQ(image.size(), QSize(2550, 3300));
    // Qt keeps whole dots per metre. 300 dpi is stored as 11811, which gives 299.9994 on the way
    // back, hence the rounding.
    EXPECT_EQ(qRound(image.dotsPerMeterX() * 0.0254), 300);
    const QByteArray bytes = readAll(engine.Files().first());
    // The length is passed because the text holds zero bytes and would otherwise be cut after
    // "Exif". The last four bytes open a little-endian TIFF header.
    EXPECT_TRUE(bytes.contains(QByteArray("Exif\0\0II*\0", 10)));
    if (have("exiftool")) {
        const QString out =
            runTool(QStringLiteral("exiftool"),
                    {QStringLiteral("-s"), QStringLiteral("-EXIF:all"), engine.Files().first()})
                .Out;
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("XResolution\\s*: 300"))))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("ResolutionUnit\\s*: inches"))))
            << out.toStdString();
    }
}

TEST_F(DocEnginesTest, JpegWriterPutsTransparencyOnWhiteAndFailsWhole)
{
    QImage clear(20, 10, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString file = path(QStringLiteral("clear.jpg"));
    ASSERT_TRUE(WriteJPEGFile(clear, file, TJPEGWriteParams{}));
    // Transparent pixels have black as their colour, so a writer that just dropped the alpha would
    // give 0 here. The limit of 245 leaves room for JPEG loss.
    EXPECT_GT(qGray(QImage(file).pixel(5, 5)), 245);
    QString error;
    // The target directory doesn't exist. The writer must report this with a message and must not
    // create the directory.
    EXPECT_FALSE(WriteJPEGFile(clear, path(QStringLiteral("missing/x.jpg")), TJPEGWriteParams{}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
}

// --- Spreadsheet engine

TEST_F(DocEnginesTest, SpreadsheetRowHeightVoteAndSmallFonts)
{
    // Rows 18 pixels apart win the vote; one stray gap of 40 does not.
    QStringList lines;
    for (int i = 0; i < 6; ++i)
        lines << QStringLiteral("Row %1 text").arg(i + 1);
    auto page = makePage({816, 1056}, lines, 18, 6);
    TgtExcelEngineEx engine;
    engine.FileName = path(QStringLiteral("sheet"));
    renderPages(engine, {page.get()});
    // The distance between lines becomes the default row height in pixels. The sheet stores it in
    // points, so 18 * 72 / 96 = 13.5 is expected in the XML below.
    EXPECT_EQ(engine.DefaultCellHeight, 18);
    // An xlsx file is a zip archive, and the map is keyed by the path of each part within it.
    const QMap<QString, QByteArray> parts = highlight::unzip(readAll(path(QStringLiteral("sheet.xlsx"))));
    ASSERT_TRUE(parts.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
    EXPECT_EQ(attributes(parts.value(QStringLiteral("xl/worksheets/sheet1.xml")), "sheetFormatPr",
                         "defaultRowHeight"),
              QStringList{QStringLiteral("13.5")});
    // The page was drawn at 6 points, yet the style sheet must hold 8 and no 6: small fonts are
    // raised to a readable size.
    const QStringList sizes = attributes(parts.value(QStringLiteral("xl/styles.xml")), "sz", "val");
    EXPECT_TRUE(sizes.contains(QStringLiteral("8"))) << sizes.join(u',').toStdString();
    EXPECT_FALSE(sizes.contains(QStringLiteral("6")));
    const QString strings = elementTexts(parts.value(QStringLiteral("xl/sharedStrings.xml")));
    for (const QString &line : lines)
        EXPECT_TRUE(strings.contains(line)) << line.toStdString();
    // Six rows, one per line.
    EXPECT_EQ(attributes(parts.value(QStringLiteral("xl/worksheets/sheet1.xml")), "row", "r").size(), 6);
}

TEST_F(DocEnginesTest, SpreadsheetRowsTenApartKeepTheDefaultHeight)
{
    // Fills in just the text, the position and the font size, so the vote can be tested without
    // drawing a page.
    auto item = [](const char *Text, double Y, double Size) {
        TgtTextItem t;
        t.Text = QString::fromLatin1(Text);
        t.Pos = QPointF(0, Y);
        t.FontSize = Size;
        return t;
    };
    TgtExcelEngineEx engine;
    std::vector<TgtTextItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(item("x", 100 + i * 10, 12));
    // This item adds a gap of 160 after four gaps of 10, so 10 wins the vote. The default height
    // still stays 0, and the 12 and 9 point fonts keep their sizes.
    items.push_back(item("y", 300, 9));
    engine.AdjustTextItemList(items);
    EXPECT_EQ(engine.DefaultCellHeight, 0);
    EXPECT_EQ(items[0].FontSize, 12);
    EXPECT_EQ(items[5].FontSize, 9);
    // A tie goes to the gap met first.
    std::vector<TgtTextItem> tie{item("a", 0, 10), item("b", 20, 10), item("c", 50, 10)};
    // The gaps are 20 and 30, one vote each, and 20 was met first.
    engine.AdjustTextItemList(tie);
    EXPECT_EQ(engine.VerticalFactor, 20);
    std::vector<TgtTextItem> none;
    // An empty list has no gaps to vote with, so the factor of 20 from the call before must
    // survive.
    engine.AdjustTextItemList(none);
    EXPECT_EQ(engine.VerticalFactor, 20);
}

TEST_F(DocEnginesTest, SpreadsheetIsReadByLibreOffice)
{
    auto page = makePage({816, 1056}, {QStringLiteral("Quarterly figures"), QStringLiteral("North 42")});
    TgtExcelEngineEx engine;
    engine.FileName = path(QStringLiteral("page"));
    // Drawn before the check for LibreOffice, so the engine itself runs even where the rest of the
    // test is skipped.
    renderPages(engine, {page.get()});
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TSharedOfficeProfile profile;
    const QString csv = path(QStringLiteral("page.csv"));
    TWordRun runInfo;
    // Converting to CSV proves that another program can open the workbook and finds the text in
    // its cells, which the XML checks above can't show.
    ASSERT_TRUE(RunWordProcessor(path(QStringLiteral("page.xlsx")), csv, QStringLiteral("csv"), {}, &runInfo))
        << runInfo.Error.toStdString();
    const QString text = QString::fromUtf8(readAll(csv));
    EXPECT_TRUE(text.contains(QStringLiteral("Quarterly figures"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("North 42"))) << text.toStdString();
}

// --- Factory

TEST_F(DocEnginesTest, FactoryConfiguresTheEnginesOfTheOptions)
{
    THTMLConvertProperties props;
    // The factory answers null for output kinds it has no engine for, so callers must test the
    // result.
    EXPECT_EQ(CreateDocumentEngine(htPDF, props), nullptr);
    EXPECT_EQ(CreateDocumentEngine(htPNG, props), nullptr);

    // The same properties serve each engine in this test, and settings pile up from one step to
    // the next. The order of the blocks therefore matters.
    props.LoadOptions |= htvAutoFormatCell;
    auto xls = CreateDocumentEngine(htXLS, props);
    // The cast proves which engine class was made. The plain pointer is borrowed from the owner
    // above it and is valid only as long as that owner keeps the engine.
    auto *excel = dynamic_cast<TgtExcelEngineEx *>(xls.get());
    ASSERT_NE(excel, nullptr);
    EXPECT_TRUE(excel->ContinuousMode && excel->ProcessAfterEachPage && excel->AutoFormatCells);

    props.Picture()->SetWidth(640);
    props.Picture()->SetHeight(480);
    auto jpg = CreateDocumentEngine(htJPG, props);
    auto *jpeg = dynamic_cast<TgtJPEGEngine *>(jpg.get());
    ASSERT_NE(jpeg, nullptr);
    // With a picture size given, the page takes exactly 640 by 480 as a custom paper, and a
    // resolution of 0 keeps the engine from scaling it.
    EXPECT_EQ(jpeg->DPI(), 0);
    EXPECT_EQ(jpeg->PageSize, QSizeF(640, 480));
    EXPECT_EQ(jpeg->PaperSize, int(papCustom));

    props.TIFF()->SetDPI(300);
    props.TIFF()->SetCompression(ioTIFF_G4FAX);
    props.TIFF()->SetMultipage(false);
    props.Paper()->SetSize(papCustom);
    // Custom paper is given in inches and the engine works at 96 pixels per inch, so 5 by 4
    // becomes 480 by 384.
    props.Paper()->SetCustomPaperSize({5, 4});
    auto tif = CreateDocumentEngine(htTIFF, props);
    auto *tiff = dynamic_cast<TgtTIFFEngine *>(tif.get());
    ASSERT_NE(tiff, nullptr);
    EXPECT_TRUE(tiff->FixDPI);
    EXPECT_FALSE(tiff->DoEndDoc);
    EXPECT_FALSE(tiff->MultiPage());
    EXPECT_EQ(tiff->DPI(), 300);
    EXPECT_EQ(tiff->TIFFCompressionType, ioTIFF_G4FAX);
    EXPECT_EQ(tiff->PageSize, QSizeF(480, 384));
    EXPECT_EQ(tiff->ScaleX, 1.0);
    EXPECT_EQ(tiff->DPIX, 0);

    // Image resolutions of their own: written as such, the page drawn at them.
    props.DPIX = 600;
    props.DPIY = 150;
    // Assigning the new engine destroys the old one, so the pointer must be fetched again before
    // it is used.
    tif = CreateDocumentEngine(htTIFF, props);
    tiff = dynamic_cast<TgtTIFFEngine *>(tif.get());
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff->DPIX, 600);
    EXPECT_EQ(tiff->DPIY, 150);
    tiff->FileName = path(QStringLiteral("res"));
    // The properties asked for single pages. Switching back gives one file under the plain name
    // "res.tif" that is opened below.
    tiff->SetMultiPage(true);
    // A page of 96 by 96 pixels is one inch square, so the image size must equal the two
    // resolutions, 600 by 150.
    auto page = makePage({96, 96}, {});
    renderPages(*tiff, {page.get()});
    const TTiffInfo info = tiffInfo(path(QStringLiteral("res.tif")));
    EXPECT_EQ(info.Width, 600);
    EXPECT_EQ(info.Height, 150);
    EXPECT_FLOAT_EQ(info.XRes, 600);
}

// --- Metafiles

TEST_F(DocEnginesTest, MetafileProbe)
{
    const QImage pixel(4, 3, QImage::Format_RGB32);
    const QByteArray emf = EncodeEMFBitmapPage(pixel);
    const QByteArray wmf = EncodeWMFBitmapPage(pixel);
    QByteArray badSignature = emf;
    // The EMF header has its signature at bytes 40 to 43, so this spoils the mark and nothing
    // else.
    badSignature[40] = 'X';
    QByteArray badChecksum = wmf;
    // Flips one bit in the checksum, which fills the last two bytes of the 22-byte placeable WMF
    // header.
    badChecksum[20] = char(badChecksum[20] ^ 1);
    QByteArray gz(emf);
    gz.prepend("\x1F\x8B\x08", 3);
    // The cut files mark the least a probe needs. A WMF passes on its 22-byte header alone and
    // fails with 21 bytes, while an EMF needs more than its 108-byte header. Packed data isn't
    // recognised by the probe, though ReadMetafile does unpack it.
    const struct
    {
        const char *Name;
        QByteArray Data;
        TMetafileKind Kind;
    } cases[] = {
        {"emf", emf, mfkEMF},
        {"wmf", wmf, mfkWMF},
        {"emf signature", badSignature, mfkNone},
        {"wmf checksum", badChecksum, mfkNone},
        {"emf header only", emf.left(108), mfkNone},
        {"wmf header only", wmf.left(22), mfkWMF},
        {"short", wmf.left(21), mfkNone},
        {"gzip", gz, mfkNone},
        {"empty", QByteArray(), mfkNone},
    };
    for (const auto &c : cases) {
        // Four bytes go before the data and reading starts after them. The probe must work from
        // the current position, not from the start of the device, and must put the position back
        // whatever it finds.
        QByteArray data = QByteArray("lead") + c.Data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(4);
        EXPECT_EQ(ProbeMetafile(buffer), c.Kind) << c.Name;
        EXPECT_EQ(buffer.pos(), 4) << c.Name;
    }
    registerImageEnMetafile();
    // The capital letters show that the extension is matched without regard to case.
    const TImageFileFormat *format = FindImageFileFormat(QStringLiteral("x.WMZ"));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->FileType, 10237);
    EXPECT_EQ(format->Name, QStringLiteral("Windows Metafile"));
    EXPECT_EQ(FindImageFileFormat(QStringLiteral("x.png")), nullptr);
}

// Packs the data in one call, with a gzip wrapper around it, to stand for a compressed metafile.
QByteArray gzip(const QByteArray &Data)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized for the worst case, so a single deflate call with Z_FINISH can complete.
    // It is cut to the bytes really written further down.
    QByteArray out(qsizetype(deflateBound(&z, uLong(Data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

TEST_F(DocEnginesTest, PageMetafilesReadBackAtThePageSize)
{
    auto page = makePage({816, 1056}, {QStringLiteral("Metafile page")});
    // Pages above half the largest side are drawn at their size, not four times it.
    const int savedSide = MetafileMaxSize();
    // Half of 1600 is 800 and the longer side is 1056, so the page is drawn at its own size. The
    // limit is a process-wide setting and is put back after the loop.
    MetafileMaxSize() = 1600;
    for (const char *ext : {"emf", "wmf"}) {
        const QString file = path(QStringLiteral("page.") + QLatin1String(ext));
        // One function writes both formats; the calls differ in nothing but the extension of the
        // file.
        ASSERT_TRUE(SavePageAsEMF(page->Page(), file)) << ext;
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QImage image;
        TMetafileParams params;
        QString error;
        ASSERT_TRUE(ReadMetafile(in, image, params, false, error)) << ext << ": " << error.toStdString();
        EXPECT_EQ(params.Width, 816) << ext;
        EXPECT_EQ(params.Height, 1056) << ext;
        EXPECT_EQ(params.DpiX, 96) << ext;
        EXPECT_EQ(image.size(), QSize(816, 1056)) << ext;
        // The red block and the white paper come back.
        const QRgb red = image.pixel(30, 20), paper = image.pixel(700, 900);
        // The sample at (30, 20) is the middle of the red block, and the other lies far from block
        // and text. The limits are loose so that small colour changes on the way don't matter.
        EXPECT_GT(qRed(red), 200) << ext;
        EXPECT_LT(qGreen(red), 60) << ext;
        EXPECT_GT(qGray(paper), 240) << ext;

        // Compressed: the same picture; too large once unpacked: a clear error.
        QByteArray packed = gzip(readAll(file));
        // A gzip file ends in four bytes of checksum and four of length, so the eighth byte from
        // the end is the first of the checksum.
        packed[packed.size() - 8] = char(packed[packed.size() - 8] ^ 0xFF); // the checksum is not tested
        QBuffer gz(&packed);
        gz.open(QIODevice::ReadOnly);
        ASSERT_TRUE(ReadMetafile(gz, image, params, true, error)) << ext << ": " << error.toStdString();
        EXPECT_EQ(params.Width, 816);
        const qint64 saved = MetafileMaxDataSize();
        // The limit is lowered for this one read and restored right after. It applies to the
        // unpacked size, so a small packed file can't fill the memory.
        MetafileMaxDataSize() = 100000;
        // The read before left the buffer further on, and ReadMetafile starts at the current
        // position.
        gz.seek(0);
        EXPECT_FALSE(ReadMetafile(gz, image, params, false, error));
        EXPECT_TRUE(error.contains(QStringLiteral("larger"))) << error.toStdString();
        MetafileMaxDataSize() = saved;
    }
    MetafileMaxSize() = savedSide;
    QBuffer junk;
    junk.setData("not a metafile at all");
    junk.open(QIODevice::ReadOnly);
    QImage image;
    TMetafileParams params;
    QString error;
    // Unknown data must end in a false result with a message.
    EXPECT_FALSE(ReadMetafile(junk, image, params, false, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DocEnginesTest, SmallMetafilesAreDrawnLargeAndReducedOnesSaySo)
{
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray emf = EncodeEMFBitmapPage(small);
    QBuffer in(&emf);
    in.open(QIODevice::ReadOnly);
    const int saved = MetafileMaxSize();
    MetafileMaxSize() = 60; // 40 x 30 fits, but 4 times does not, and it is above half
    QImage image;
    TMetafileParams params;
    QString error;
    ASSERT_TRUE(ReadMetafile(in, image, params, false, error)) << error.toStdString();
    EXPECT_TRUE(params.Reduced);
    EXPECT_EQ(image.size(), QSize(40, 30));
    // The longer side goes from 40 to 20, so the shorter goes from 30 to 15 and the proportions
    // stay.
    MetafileMaxSize() = 20; // fitted into the square
    in.seek(0);
    ASSERT_TRUE(ReadMetafile(in, image, params, false, error));
    EXPECT_TRUE(params.Reduced);
    EXPECT_EQ(image.size(), QSize(20, 15));
    // Four times the size is 160 by 120, which fits well below 1000, so nothing counts as reduced.
    // The image handed back still has the metafile's own 40 by 30 pixels.
    MetafileMaxSize() = 1000;
    in.seek(0);
    ASSERT_TRUE(ReadMetafile(in, image, params, false, error));
    EXPECT_FALSE(params.Reduced);
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_GT(qBlue(image.pixel(20, 15)), 200);
    MetafileMaxSize() = saved;
}

TEST_F(DocEnginesTest, PageMetafilesAreAcceptedByOtherConverters)
{
    auto page = makePage({300, 200}, {QStringLiteral("x")});
    const QString emf = path(QStringLiteral("c.emf")), wmf = path(QStringLiteral("c.wmf"));
    ASSERT_TRUE(SavePageAsEMF(page->Page(), emf));
    ASSERT_TRUE(SavePageAsEMF(page->Page(), wmf));
    // Skips only when both programs are missing. With one of them installed its half of the test
    // still runs.
    if (!have("emf2svg-conv") && !have("wmf2svg"))
        GTEST_SKIP() << "emf2svg-conv and wmf2svg are not installed";
    if (have("emf2svg-conv")) {
        const QString svg = path(QStringLiteral("c-emf.svg"));
        const TToolRun r =
            runTool(QStringLiteral("emf2svg-conv"), {QStringLiteral("-i"), emf, QStringLiteral("-o"), svg});
        EXPECT_EQ(r.Code, 0) << r.Out.toStdString();
        // The page is stored as a bitmap, so a converter that understood the file must write an
        // image element.
        EXPECT_TRUE(readAll(svg).contains("<image")) << r.Out.toStdString();
    }
    if (have("wmf2svg")) {
        const QString svg = path(QStringLiteral("c-wmf.svg"));
        const TToolRun r =
            runTool(QStringLiteral("wmf2svg"), {QStringLiteral("--inline"), QStringLiteral("-o"), svg, wmf});
        EXPECT_EQ(r.Code, 0) << r.Out.toStdString();
        EXPECT_TRUE(readAll(svg).contains("<image")) << r.Out.toStdString();
    }
}

// --- Image and metafile tasks

QString pagesHtml(int Pages)
{
    QString html = QStringLiteral("<html><body>");
    // The break is put between pages and not after the last one, which could otherwise add an
    // empty page and upset the file counts.
    for (int i = 1; i <= Pages; ++i) {
        html += QStringLiteral("<p>Page text %1</p>").arg(i);
        if (i < Pages)
            html += QStringLiteral("<p style=\"page-break-after:always\"></p>");
    }
    return html + QStringLiteral("</body></html>");
}

TEST_F(DocEnginesTest, ImageTasksWritePagesAndRegisterTheirCodes)
{
    THTMLConvertProperties props;
    props.SetConvertType(htJPG);
    const QString source = path(QStringLiteral("three.html"));
    ASSERT_TRUE(writeAll(source, pagesHtml(3).toUtf8()));
    {
        ThclHTMJPEGTask task(&props);
        // The given name is a pattern once there are several pages: "three.jpg" becomes "three
        // Page 1.jpg" and so on, and Destinations lists what was written.
        ASSERT_EQ(task.Convert(source, path(QStringLiteral("three.jpg")), nullptr), crOK);
        const QStringList expected{path(QStringLiteral("three Page 1.jpg")),
                                   path(QStringLiteral("three Page 2.jpg")),
                                   path(QStringLiteral("three Page 3.jpg"))};
        EXPECT_EQ(task.Destinations(), expected);
        for (const QString &f : expected) {
            const QImage image(f);
            // The paper width is in pixels of 96 per inch and the images are made at 300 dpi. A
            // few pixels of play allow for rounding in the layout.
            EXPECT_NEAR(image.width(), props.Paper()->Width(puPixels) * 300 / 96, 4) << f.toStdString();
        }
    }
    props.SetConvertType(htTIFF);
    {
        ThclHTMTIFFTask task(&props);
        const QString dest = path(QStringLiteral("three.tif"));
        ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
        const TTiffInfo info = tiffInfo(dest);
        // Multipage is on unless switched off, so the three pages share one file under the very
        // name asked for.
        EXPECT_EQ(info.Directories, 3);
        EXPECT_NEAR(info.Width, props.Paper()->Width(puPixels) * props.TIFF()->DPI() / 96, 3);
    }
    props.SetConvertType(htEMF);
    {
        ThclHTMLEMFTask task(&props);
        ASSERT_EQ(task.Convert(source, path(QStringLiteral("three.emf")), nullptr), crOK);
        ASSERT_EQ(task.Destinations().size(), 3);
        for (const QString &f : task.Destinations()) {
            // The task adds ".wmf" to names that already end in ".emf", and the probe confirms
            // that the content is WMF as well.
            EXPECT_TRUE(f.endsWith(QStringLiteral(".emf.wmf"))) << f.toStdString();
            QFile in(f);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            EXPECT_EQ(ProbeMetafile(in), mfkWMF);
        }
    }
    // The manager is shared by the whole process and another test may have registered these tasks
    // already, so they are added only if the first code is unknown.
    if (!ConverterManager().GetTask(1003))
        registerHclHTMLImageTasks();
    const std::pair<int, const char *> codes[] = {{1003, "ThclHTMJPEGTask"},
                                                  {1004, "ThclHTMTIFFTask"},
                                                  {1006, "ThclHTMPNGTask"},
                                                  {1011, "ThclHTMLEMFTask"}};
    for (const auto &[code, name] : codes) {
        const TTaskClass *cls = ConverterManager().GetTask(code);
        ASSERT_NE(cls, nullptr) << code;
        EXPECT_EQ(cls->ClassName, QLatin1String(name));
    }
}

TEST_F(DocEnginesTest, OneLongPageAndTheTenThousandPixelBox)
{
    THTMLConvertProperties props;
    props.SetConvertType(htPNG);
    // Puts the whole document on a single page as tall as its content instead of cutting it into
    // sheets.
    props.GetFormat()->SetImageOptions(iffOneLongPage);
    props.GetFormat()->SetOnePageWidth(2000);
    const QString source = path(QStringLiteral("long.html"));
    ASSERT_TRUE(writeAll(source, "<html><body><p>First</p><p>Second</p></body></html>"));
    ThclHTMPNGTask task(&props);
    const QString dest = path(QStringLiteral("long.png"));
    ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    // With a single page the name is used as given, without a page number.
    EXPECT_EQ(task.NewDest, dest);
    const QImage image(dest);
    // Narrower than OnePageWidth: the paper's width at 150 dpi, one page as tall as the text.
    EXPECT_NEAR(image.width(), props.Paper()->Width(puPixels) * 150 / 96, 3);
    EXPECT_GT(image.height(), 0);
    EXPECT_LT(image.height(), qRound(props.Paper()->Height(puPixels) * 150 / 96));

    // A page that would be taller than 10,000 pixels at the resolution is scaled down to fit.
    QString tall = QStringLiteral("<html><body>");
    // At 150 dpi the limit of 10,000 pixels is 10000 * 96 / 150 = 6400 page pixels. With 400
    // paragraphs, more than 16 pixels for each is enough to pass it.
    for (int i = 0; i < 400; ++i)
        tall += QStringLiteral("<p>Line %1</p>").arg(i);
    ASSERT_TRUE(writeAll(source, (tall + QStringLiteral("</body></html>")).toUtf8()));
    ThclHTMPNGTask big(&props);
    ASSERT_EQ(big.Convert(source, dest, nullptr), crOK);
    const QImage fitted(dest);
    // The height lands exactly on the limit. Width shrinks by the same factor, so it must be below
    // the full paper width at 150 dpi.
    EXPECT_EQ(fitted.height(), MaxPageBitmapSide);
    EXPECT_LT(fitted.width(), qRound(props.Paper()->Width(puPixels) * 150 / 96));
}

} // namespace
