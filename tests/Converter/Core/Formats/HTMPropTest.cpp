/*
 * Tests the HTML conversion option set: defaults, enumeration order, text forms of options, the
 * questions the wizard asks it, destination names, printer choice and storage. Most tests build a
 * set on the stack, change it through its setters and check the values that depend on them. The
 * fixture supplies a fake printer list and a temporary default folder, both global, and undoes
 * them after each test.
 */
#include "Converter/Core/Formats/HTMProp.h"

#include "Common/xDateFormat.h"
#include "Common/xXMLIni.h"
#include "FakePrinters.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The printer list and the default folder are process-wide, so a set created in a test body sees
// the fakes without being told about them.
class HTMPropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        printers = std::make_shared<TFakePrinters>();
        // SetPrinterList hands back the list it replaces, which TearDown needs to restore it.
        previous = SetPrinterList(printers);
        GlobalDefaultFolder = dir.path();
    }
    void TearDown() override
    {
        SetPrinterList(previous);
        GlobalDefaultFolder.clear();
        // Cleared as well, so that a folder remembered in one test cannot steer the destination
        // proposed in another.
        LastDestinationFolder.clear();
    }
    QTemporaryDir dir;
    std::shared_ptr<TFakePrinters> printers;
    std::shared_ptr<IPrinterList> previous;
};

// The time of day is fixed and not midnight, so a date format that let the time through would be
// noticed.
TDateTime day(int y, int m, int d)
{
    return DateTimeToDelphi(QDateTime(QDate(y, m, d), QTime(10, 20, 30)));
}

// Pins the values a new set starts with, the nested sets included. Settings that are missing from
// a file depend on such values, so a change here alters what users get.
TEST_F(HTMPropTest, NewSetHasItsDefaultsAndNestedSets)
{
    THTMLConvertProperties p;
    EXPECT_EQ(p.ConvertType(), htDOC);
    EXPECT_EQ(p.DefaultExt(), QStringLiteral("docx"));
    EXPECT_EQ(p.RenderItemsStr(), QStringLiteral("text,images"));
    EXPECT_EQ(p.PDFImageDPI(), 600);
    EXPECT_EQ(p.Zoom, 100);
    EXPECT_EQ(p.Timeout, 10000);
    EXPECT_EQ(p.Engine(), hteInternal);
    EXPECT_EQ(p.PDFEngine, hpeAuto);
    EXPECT_EQ(p.TextCodePage, hcpUTF8);
    EXPECT_EQ(p.XLSConvertMethod, hxmComplex);
    EXPECT_EQ(p.OutputImageFormat, ifJPEG);
    EXPECT_EQ(p.BMP_PixelFormat, pf24bit);
    EXPECT_EQ(p.DocumentEncodingType, etEaseOfEditing);
    EXPECT_EQ(p.BackgroundColor(), QStringLiteral("white"));
    EXPECT_EQ(p.LoadOptions, THTMLoadOptions(hotLoadImages) | hotLoadCSS | hotJavascript | hotStopSlowScript |
                                 hotExportLinks);
    EXPECT_EQ(p.PDFOptions, THTMPDFOptions(hpoForms) | hpoIntelligentShrinking);
    EXPECT_TRUE(p.Paper()->Options().testFlag(ppoAutoRotate));
    EXPECT_TRUE(p.Paper()->AvailableOptions().testFlag(ppoAutoRotate));
    // The three image sets need casts to a common type to share one loop; all of them offer both
    // page modes and start with breaking by pages.
    for (TImageFormatProperties *set : {static_cast<TImageFormatProperties *>(p.TIFF()),
                                        static_cast<TImageFormatProperties *>(p.JPEG()), p.Image()}) {
        EXPECT_EQ(set->ImageOptions(), iffBreakByPages);
        EXPECT_TRUE(set->ImageFeatures.Contains(iffOneLongPage));
        EXPECT_TRUE(set->ImageFeatures.Contains(iffBreakByPages));
    }
    EXPECT_TRUE(p.TIFF()->Multipage());
    EXPECT_EQ(p.TIFF()->Compression(), ioTIFF_LZW);
    EXPECT_EQ(p.Picture()->SizeType(), pstSize);
    EXPECT_EQ(p.TOC()->LineStyle, TPDFTOCProperties::lsDot);
    // All three colour bytes are equal, so this grey does not depend on their order.
    EXPECT_EQ(p.TOC()->LineColor, 0xC0C0C0);
    EXPECT_EQ(p.TOC()->Font()->Name(), QStringLiteral("Calibri"));
    EXPECT_EQ(p.TOC()->Font()->Size(), 11);
    EXPECT_EQ(p.TOC()->Font()->Style(), TFontStyles(fsUnderline));
    EXPECT_FALSE(p.TOC()->Visible);

    // The default extension follows the output type through the setter, with no separate call.
    p.SetConvertType(htPDF);
    EXPECT_EQ(p.DefaultExt(), QStringLiteral("pdf"));
    p.SetConvertType(htXPS);
    EXPECT_EQ(p.DefaultExt(), QStringLiteral("xps"));
    // Checked after the switch to XPS, where the fonts are expected to be embedded in full.
    EXPECT_EQ(p.PDF()->FontEmbedding(), feFull);
}

// Pins positions as well as names: inserting a value in the middle would shift the number of the
// ones after it. New output types therefore belong after htEML, together with a new count here.
TEST_F(HTMPropTest, EnumerationsKeepTheirOrder)
{
    THTMLConvertProperties p;
    const PPropInfo type = GetPropInfo(&p, QStringLiteral("ConvertType"));
    ASSERT_NE(type, nullptr);
    const QStringList names = type->EnumNames();
    ASSERT_EQ(names.size(), 19);
    EXPECT_EQ(names.first(), QStringLiteral("htDOC"));
    EXPECT_EQ(names.at(12), QStringLiteral("htPrint"));
    EXPECT_EQ(names.last(), QStringLiteral("htEML"));
    EXPECT_EQ(int(htEML), 18);
    const PPropInfo load = GetPropInfo(&p, QStringLiteral("LoadOptions"));
    // The last name has another prefix than the rest but is part of this set, in this position.
    EXPECT_EQ(load->EnumNames(), QStringList({"hotNoBkgnd", "hotLoadImages", "hotLoadCSS", "hotJavascript",
                                              "hotStopSlowScript", "hotExportLinks", "htvAutoFormatCell"}));
    EXPECT_EQ(GetPropInfo(&p, QStringLiteral("Engine"))->EnumNames(),
              QStringList({"hteChrome", "hteInternal", "hteHCL"}));
    EXPECT_EQ(GetPropInfo(&p, QStringLiteral("HeaderFooterPrintMode"))->EnumNames(),
              QStringList({"hfAll", "hfNotFirst", "hfNotLast", "hfFirst", "hfLast"}));
    EXPECT_EQ(THTMLConvertProperties::ConvertTypeExt(htTXTW), QStringLiteral("txt"));
    EXPECT_EQ(THTMLConvertProperties::ConvertTypeExt(htPrint), QStringLiteral("prn"));
}

TEST_F(HTMPropTest, DestructorReleasesTheWholeTree)
{
    auto p = std::make_unique<THTMLConvertProperties>();
    // QPointer turns null when its object is destroyed, so the list can be examined after the set
    // is gone. It reaches down to objects inside nested sets, such as the title's header and the
    // PDF encryption.
    std::vector<QPointer<QObject>> nested{
        p->Paper(), p->PDF(),   p->TIFF(), p->JPEG(),      p->Image(),           p->Picture(),
        p->Doc(),   p->Title(), p->TOC(),  p->Watermark(), p->Title()->Header(), p->PDF()->Encrypt()};
    EXPECT_EQ(p->Title()->parent(), nullptr); // made without owner, released by the set
    p.reset();
    for (const auto &obj : nested)
        EXPECT_TRUE(obj.isNull());
}

// Names are matched as whole words, ignoring case and blanks, and text around a bracketed list is
// dropped. So textual,images gives images alone, while a text with no known name falls back to
// plain text.
TEST_F(HTMPropTest, RenderItemsText)
{
    struct Case
    {
        const char *Text;
        THTMRenderItems Items;
    } cases[] = {
        {"[images, shapes]", THTMRenderItems(ritShape) | ritImages},
        {"TEXT", THTMRenderItems(ritText)},
        {"x [ text ,images ] tail", THTMRenderItems(ritText) | ritImages},
        {"", THTMRenderItems(ritText)},
        {"pictures", THTMRenderItems(ritText)},
        {"textual,images", THTMRenderItems(ritImages)},
    };
    THTMLConvertProperties p;
    for (const Case &c : cases) {
        p.SetRenderItemsStr(QString::fromUtf8(c.Text));
        EXPECT_EQ(p.RenderItems, c.Items) << c.Text;
    }
    // The written order is fixed and does not depend on the order in which the flags were
    // combined.
    p.RenderItems = THTMRenderItems(ritText) | ritShape | ritImages;
    EXPECT_EQ(p.RenderItemsStr(), QStringLiteral("text,shapes,images"));
}

TEST_F(HTMPropTest, LimitsAndWordValues)
{
    THTMLConvertProperties p;
    // Values outside 50 to 1200 are moved to the nearer limit: 10 becomes 50 and 5000 becomes
    // 1200. The limits themselves are allowed.
    for (auto [in, out] : {std::pair{10, 50}, {5000, 1200}, {300, 300}, {50, 50}, {1200, 1200}}) {
        p.SetPDFImageDPI(in);
        EXPECT_EQ(p.PDFImageDPI(), out) << in;
    }
    // These words stand for no text, in any letter case, so a header or footer can be switched off
    // from a text value.
    for (const char *w : {"NULL", "none", "Empty"}) {
        p.SetPageFooter(QString::fromUtf8(w));
        EXPECT_TRUE(p.PageFooter().isEmpty()) << w;
        p.SetPageHeader(QString::fromUtf8(w));
        EXPECT_TRUE(p.PageHeader().isEmpty()) << w;
    }
    p.SetPageHeader(QStringLiteral("<b>[page]</b>"));
    EXPECT_EQ(p.PageHeader(), QStringLiteral("<b>[page]</b>"));

    p.SetBackgroundColor(QStringLiteral("#102030"));
    // The number holds blue in the high byte and red in the low one, so #102030 is stored as
    // 0x302010 and turned round again when read as text.
    EXPECT_EQ(p.BkgndColor, 0x302010);
    EXPECT_EQ(p.BackgroundColor(), QStringLiteral("#102030"));
    p.SetBackgroundImage(QStringLiteral("back.png"));
    // Giving an image changes the background type, and the colour text then reads as empty.
    EXPECT_EQ(p.BkgndType, hbtImage);
    EXPECT_TRUE(p.BackgroundColor().isEmpty());

    // The Cmd setters do not keep a value of their own here; each one shows up as a flag in one of
    // the option groups.
    p.SetCmdBackgroundOff(true);
    EXPECT_TRUE(p.LoadOptions.testFlag(hotNoBkgnd));
    p.SetCmdPDFEnlargeImage(true);
    EXPECT_TRUE(p.PDFOptions.testFlag(hpoEnlargeImages));
    p.SetCmdFitImages(true);
    EXPECT_EQ(p.ViewOptions, THTMViewOptions(htvFitImages));

    // A template of blanks counts as none, so the switch for using a template stays off.
    p.SetFileNameTemplate(QStringLiteral("  "));
    EXPECT_FALSE(p.FileNameTemplateSetup);
    p.SetFileNameTemplate(QStringLiteral("[name]"));
    EXPECT_TRUE(p.FileNameTemplateSetup);
}

TEST_F(HTMPropTest, LoadDelayAddsScriptsOnlyOutsideLoading)
{
    THTMLConvertProperties p;
    p.LoadOptions = THTMLoadOptions(hotLoadImages);
    // A delay of zero needs no scripts and leaves the options alone; the 500 below switches them
    // on.
    p.SetLoadDelay(0);
    EXPECT_FALSE(p.LoadOptions.testFlag(hotJavascript));
    p.SetLoadDelay(500);
    EXPECT_TRUE(p.LoadOptions.testFlag(hotJavascript));

    // Stored options without scripts and a delay stay as they were saved.
    p.LoadOptions = THTMLoadOptions(hotLoadImages);
    const QString file = dir.filePath(QStringLiteral("delay.xml"));
    {
        IXMLIniPtr ini = TXMLIni::Create(file);
        ini->OpenKey(QStringLiteral("Properties"), true);
        p.SaveToIni(ini);
        ASSERT_TRUE(ini->Flush());
    }
    // A new set has scripts on by default. Finding them off after the load shows that the stored
    // options replaced the defaults and that the stored delay did not switch scripts on again.
    THTMLConvertProperties q;
    IXMLIniPtr ini = TXMLIni::Create(file);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Properties"), false));
    q.LoadFromIni(ini);
    EXPECT_EQ(q.LoadDelay(), 500);
    EXPECT_EQ(q.LoadOptions, THTMLoadOptions(hotLoadImages));
}

TEST_F(HTMPropTest, ConvertTypeText)
{
    THTMLConvertProperties p;
    // The word url sets the web address mode and leaves the output type as it was.
    p.SetConvertTypeStr(QStringLiteral("url"));
    EXPECT_TRUE(p.IsConvertURL());
    EXPECT_EQ(p.ConvertType(), htDOC);
    p.SetConvertTypeStr(QStringLiteral("Tiff"));
    EXPECT_EQ(p.ConvertType(), htTIFF);
    EXPECT_EQ(p.DefaultExt(), QStringLiteral("tiff"));
    // An unknown type throws before anything changes, so the earlier type is still in place.
    EXPECT_THROW(p.SetConvertTypeStr(QStringLiteral("mp3")), EConvertMethod);
    EXPECT_EQ(p.ConvertType(), htTIFF);
    // The PDF set takes "pdfa" over: PDF output with PDF/A.
    p.SetConvertTypeStr(QStringLiteral("PDFA"));
    EXPECT_EQ(p.ConvertType(), htPDF);
    EXPECT_TRUE(p.PDF()->PDFA());
}

// The answers depend on the output type and the number of sources together. With PDF, an empty
// list leads to the folder page, one file to the file page and two files to the combining page;
// PNG with two files goes back to the folder page.
TEST_F(HTMPropTest, WizardPredicatesFollowTheFileList)
{
    THTMLConvertProperties p;
    p.SetConvertType(htPDF);
    EXPECT_TRUE(p.IsSelectFolder());
    EXPECT_FALSE(p.IsSelectFile());
    p.List()->Add(dir.filePath(QStringLiteral("a.htm")));
    EXPECT_TRUE(p.IsSelectFile());
    EXPECT_FALSE(p.IsSelectFolder());
    EXPECT_FALSE(p.IsSelectTIFFile());
    p.List()->Add(dir.filePath(QStringLiteral("b.htm")));
    EXPECT_TRUE(p.IsSelectCombi());
    EXPECT_FALSE(p.IsSelectFolder());
    p.SetConvertType(htPNG);
    EXPECT_FALSE(p.IsSelectCombi());
    EXPECT_TRUE(p.IsSelectFolder());

    p.SetConvertType(htPDF);
    EXPECT_TRUE(p.IsShowImageFormat());
    EXPECT_TRUE(p.IsShowJPEGQuality());
    EXPECT_FALSE(p.IsShowBmpPixelFormat());
    // With PDF output the pixel format question depends on the format chosen for the images, and
    // appears once that is BMP.
    p.OutputImageFormat = ifBMP;
    EXPECT_TRUE(p.IsShowBmpPixelFormat());
    EXPECT_FALSE(p.IsShowRender());
    EXPECT_TRUE(p.IsShowBkgnd());
    EXPECT_TRUE(p.wizardShowConvertEngine());
    EXPECT_TRUE(p.wizardShowTemplate());
    EXPECT_FALSE(p.IsShowTOC());
    // Combining brings in the table of contents page and drops the name template page.
    p.SetCombineFiles(true);
    EXPECT_TRUE(p.IsShowTOC());
    EXPECT_FALSE(p.wizardShowTemplate());
    p.SetConvertType(htJPG);
    EXPECT_TRUE(p.wizardShowImagePages());
    p.SetConvertType(htEML);
    EXPECT_FALSE(p.wizardShowOptions());
}

// Whether combining can be controlled is worked out again when the type, the engine or the combine
// switch changes, so the order of the calls below is part of the test.
TEST_F(HTMPropTest, CombiningControlAndDrawingMode)
{
    THTMLConvertProperties p;
    p.SetConvertType(htPDF);
    EXPECT_TRUE(p.PropertyOptions().testFlag(potControlCombine));
    // Set first on purpose: combining afterwards has to move the drawing mode from hclDX to
    // hclGDI.
    p.SetHCLMode(hclDX);
    p.SetCombineFiles(true);
    EXPECT_FALSE(p.PropertyOptions().testFlag(potControlCombine));
    EXPECT_EQ(p.HCLMode(), hclGDI);
    // Control over combining comes back with this engine for PDF, and is lost again with RTF.
    p.SetEngine(hteChrome);
    EXPECT_TRUE(p.PropertyOptions().testFlag(potControlCombine));
    p.SetConvertType(htRTF);
    EXPECT_FALSE(p.PropertyOptions().testFlag(potControlCombine));
    EXPECT_EQ(p.ConvertTypeShift(), 0);
    // The shift depends on the engine; the same RTF type gives 0 with the engine before and 2000
    // with this one.
    p.SetEngine(hteHCL);
    EXPECT_EQ(p.ConvertTypeShift(), 2000);
}

TEST_F(HTMPropTest, FitToPageAndEmbeddedFonts)
{
    THTMLConvertProperties p;
    // Clears the paper options, so the first answer is false for lack of a fit option and not
    // because of the type.
    p.Paper()->SetOptions(TPaperOptions());
    p.SetConvertType(htPDF);
    EXPECT_FALSE(p.FitToPage());
    p.Paper()->SetOptions(ppoFitToWidth);
    // The fit option stays set through both loops, so the differing answers come from the output
    // type alone.
    for (THTMLConvertType t : {htDOC, htPDF, htTIFF, htPNG, htRTF, htPrint, htODT}) {
        p.SetConvertType(t);
        EXPECT_TRUE(p.FitToPage()) << int(t);
    }
    for (THTMLConvertType t : {htJPG, htXPS, htHTML}) {
        p.SetConvertType(t);
        EXPECT_FALSE(p.FitToPage()) << int(t);
    }
    p.SetConvertType(htPDF);
    EXPECT_FALSE(p.IsEmbeddedTTF());
    // Previewing a PDF embeds fonts that the plain conversion does not; XPS has them without a
    // preview.
    p.SetPreview(true);
    EXPECT_TRUE(p.IsEmbeddedTTF());
    p.SetPreview(false);
    p.SetConvertType(htXPS);
    EXPECT_TRUE(p.IsEmbeddedTTF());
    EXPECT_TRUE(p.IsPostProcess());
    p.SetConvertType(htPDF);
    EXPECT_FALSE(p.IsPostProcess());
    // A header file alone is enough to ask for a further pass over the finished PDF.
    p.HeaderFileName = QStringLiteral("head.htm");
    EXPECT_TRUE(p.IsPostProcess());
}

// Pages are asked for by name, and the answer may depend on the output type and on options of its
// nested set. JPG shows the paper size while it breaks by pages, and no longer does once it makes
// one long page.
TEST_F(HTMPropTest, WizardPages)
{
    THTMLConvertProperties p;
    struct Case
    {
        THTMLConvertType Type;
        const char *Page;
        bool Shown;
    } cases[] = {
        {htPDF, "PDFCompression", false}, {htPNG, "PaperSize", false}, {htJPG, "PaperSize", true},
        {htTIFF, "PaperMargins", true},   {htTIFF, "JPEGPages", true}, {htDOC, "Header", false},
        {htPDF, "Footer", true},          {htPDF, "Finish", true},     {htGIF, "PaperSize", false},
    };
    for (const Case &c : cases) {
        p.SetConvertType(c.Type);
        EXPECT_EQ(p.ShowWizardPage(QString::fromUtf8(c.Page)), c.Shown) << c.Page << ' ' << int(c.Type);
    }
    p.JPEG()->SetImageOptions(iffOneLongPage);
    p.SetConvertType(htJPG);
    EXPECT_FALSE(p.ShowWizardPage(QStringLiteral("PaperSize")));
}

// A web address becomes a host folder and one file name, in which the slashes of the path turn
// into underscores: host/x/y.htm gives host/x_y.pdf. Whatever the address contains, the result has
// to stay below the default folder.
TEST_F(HTMPropTest, WebAddressDestinationStaysInTheDefaultFolder)
{
    THTMLConvertProperties p;
    p.SetConvertType(htPDF);
    p.List()->Add(QStringLiteral("https://host/x/y.htm"));
    EXPECT_TRUE(p.InitDestination());
    EXPECT_EQ(p.Destination(), dir.path() + QStringLiteral("/host/x_y.pdf"));

    // Cleaned in the same way as the results below, and closed with a slash so that a neighbouring
    // folder with a longer name does not match as a prefix.
    const QString root = QDir::cleanPath(dir.path()) + u'/';
    // Longer than the 255 characters that common file systems allow for one name, once with a path
    // and once without.
    const QByteArray longHost = "http://" + QByteArray(300, 'h') + "/x.htm";
    const QByteArray longHostOnly = "http://" + QByteArray(300, 'h');
    const char *hostile[] = {
        longHost.constData(),
        longHostOnly.constData(),
        "http://../x/y.htm",
        "http://..",
        "http://a\\..\\..\\etc/x.htm",
        "HTTPS://host/../../etc/passwd",
        "http://host/..",
        "http://user:pw@../a?b=1&c=2",
        "http://./a/b",
        "https://host/%2e%2e/%2e%2e/x",
    };
    for (const char *url : hostile) {
        // The list must be emptied first, since the proposal is made from the source in it.
        p.List()->Clear();
        p.List()->Add(QString::fromUtf8(url));
        ASSERT_TRUE(p.InitDestination());
        const QString dest = p.Destination();
        // Dots are resolved before the comparison, otherwise a path that climbs out with .. would
        // still begin with the root.
        EXPECT_TRUE(QDir::cleanPath(dest).startsWith(root)) << url << " -> " << dest.toStdString();
        const QString rel = dest.mid(root.size());
        // At most one slash, so there is a host folder and a file, or a file alone.
        EXPECT_LE(rel.count(u'/'), 1) << url << " -> " << dest.toStdString();
        // Each part must be a usable name: not empty, not a dot name, and not over the length
        // limit.
        for (const QString &part : rel.split(u'/'))
            EXPECT_TRUE(part != QLatin1String("..") && part != QLatin1String(".") && !part.isEmpty() &&
                        part.size() <= 255)
                << url << " -> " << dest.toStdString();
        EXPECT_FALSE(rel.contains(u'\\')) << url;
    }

    // The query and the extension are dropped before the slashes are replaced.
    EXPECT_EQ(THTMLConvertProperties::FileNameFromURL(QStringLiteral("http://h/a/b/page.html?q=1&r=2")),
              QStringLiteral("h/a_b_page"));
    EXPECT_EQ(THTMLConvertProperties::FileNameFromURL(QStringLiteral("http://h/")), QStringLiteral("h"));
    const QString longPath = QStringLiteral("http://h/") + QString(200, u'a') + QStringLiteral(".htm");
    // The file part is cut to 127 characters, here from 200; the short host is not touched.
    EXPECT_EQ(THTMLConvertProperties::FileNameFromURL(longPath), QStringLiteral("h/") + QString(127, u'a'));

    // A local source gets the usual proposal.
    p.List()->Clear();
    p.List()->Add(dir.filePath(QStringLiteral("page.htm")));
    ASSERT_TRUE(p.InitDestination());
    EXPECT_EQ(p.Destination(), dir.path() + QStringLiteral("/page.pdf"));
}

// The template replaces the name and leaves the folder alone. If it brings its own extension, as
// in [name].htm, that one is kept, otherwise the default one is added. Just the last extension of
// the source is dropped, so a.b.xml gives a.b, and an unknown field stays as written.
TEST_F(HTMPropTest, FileNameTemplate)
{
    THTMLConvertProperties p;
    p.SetConvertType(htPDF);
    // A fixed date is passed in, so the expected names do not change from day to day.
    const TDateTime now = day(2024, 3, 5);
    struct Case
    {
        const char *Template;
        const char *Source;
        const char *Result;
    } cases[] = {
        {"[name]_[date:yyyymmdd]", "report.xml", "report_20240305.pdf"},
        {"[name]_[date:yyyymmdd]", "/out/dir/report.pdf", "/out/dir/report_20240305.pdf"},
        {"x_[name]", "/out/report.pdf", "/out/x_report.pdf"},
        {"[name].htm", "a.b.xml", "a.b.htm"},
        {"[name]-[other:z]", "r.xml", "r-[other:z].pdf"},
        // A date format cannot make folders.
        {"[date:yyyy'/'mm'/'dd]", "/out/r.xml", "/out/2024_03_05.pdf"},
        {"[date:yyyy'\\'mm]_[name]", "r.xml", "2024_03_r.pdf"},
        {"[date]", "r.xml", "2024-03-05.pdf"},
    };
    for (const Case &c : cases) {
        p.SetFileNameTemplate(QString::fromUtf8(c.Template));
        EXPECT_EQ(p.GetFileNameByTemplate(QString::fromUtf8(c.Source), now), QString::fromUtf8(c.Result))
            << c.Template;
    }
}

TEST_F(HTMPropTest, PrinterSelection)
{
    THTMLConvertProperties p;
    // The fixture's list starts without printers, and that reads as an empty name, unlike the
    // placeholder shown when there are printers but none is selected.
    EXPECT_TRUE(p.PrinterName().isEmpty()); // no printers installed

    for (const char *name : {"Office Laser", "Photo Inkjet", "PDF Writer"})
        printers->Add(TFakePrinters::Printer(QString::fromLatin1(name)));
    EXPECT_EQ(p.PrinterName(), QStringLiteral("<no printer selected>"));
    // A full name matches in any letter case and is read back in the printer's own spelling.
    p.SetPrinterName(QStringLiteral("photo inkjet"));
    EXPECT_EQ(p.PrinterName(), QStringLiteral("Photo Inkjet"));
    // Part of a name is enough for a local printer: LASER finds Office Laser.
    p.SetPrinterName(QStringLiteral("LASER"));
    EXPECT_EQ(p.PrinterName(), QStringLiteral("Office Laser"));

    try {
        p.SetPrinterName(QStringLiteral("Plotter"));
        // Reached when nothing was thrown. The try block is used in place of EXPECT_THROW because
        // the message is checked too.
        ADD_FAILURE() << "no error";
    } catch (const EInvalidPrinter &e) {
        EXPECT_STREQ(e.what(), "Invalid Printer: Plotter");
    }
    EXPECT_EQ(p.PrinterName(), QStringLiteral("Office Laser"));

    // A network name matches only exactly and is connected otherwise.
    EXPECT_THROW(p.SetPrinterName(QStringLiteral("\\\\server\\Laser")), EPrinter);
    EXPECT_EQ(p.PrinterName(), QStringLiteral("Office Laser"));
    // The same name failed just above and left the selection alone. With the connection now
    // allowed it is accepted, and the recorded list holds this one successful attempt.
    printers->ConnectOK = true;
    p.SetPrinterName(QStringLiteral("\\\\server\\Laser"));
    EXPECT_EQ(printers->Connected, QStringList{QStringLiteral("\\\\server\\Laser")});
    EXPECT_EQ(p.PrinterName(), QStringLiteral("\\\\server\\Laser"));
}

TEST_F(HTMPropTest, SystemPrinterListNeverFailsToRead)
{
    // TearDown still puts the earlier list back, so this does not reach other tests.
    SetPrinterList(nullptr); // Qt's list: empty on a machine without printers
    THTMLConvertProperties p;
    EXPECT_NO_THROW(p.PrinterName());
    ASSERT_NE(PrinterList(), nullptr);
    // The machine may have printers, so these checks run just when the list is empty; reading the
    // name must not throw in either case.
    if (PrinterList()->Printers().isEmpty()) {
        EXPECT_TRUE(p.PrinterName().isEmpty());
        EXPECT_THROW(p.SetPrinterName(QStringLiteral("Anything")), EInvalidPrinter);
    }
}

// The values are chosen to differ from those of a new set, so that a value lost on the way comes
// back as its default and is noticed.
TEST_F(HTMPropTest, SettingsRoundTripKeepsValuesAndProtectsThePassword)
{
    THTMLConvertProperties p;
    p.SetConvertType(htPNG);
    p.SiteUser = QStringLiteral("reader");
    p.SitePass = QStringLiteral("s3cret-site-pass");
    p.SetRenderItemsStr(QStringLiteral("shapes"));
    p.SetFileNameTemplate(QStringLiteral("[name]_[date:yyyy]"));
    p.SetPageHeader(QStringLiteral("Head"));
    p.HeaderFooterPrintMode = CommentTypes::hfNotFirst;
    p.SetPDFImageDPI(300);
    p.SetEngine(hteChrome);
    p.ViewOptions = THTMViewOptions(htvGoogleEmoji);
    p.TOC()->Visible = true;
    p.TOC()->Font()->SetName(QStringLiteral("Arial"));
    p.Title()->Header()->SetText(QStringLiteral("Page [page]"));
    p.Paper()->SetSize(papA3);
    p.SetBackgroundColor(QStringLiteral("#00ff00"));

    const QString file = dir.filePath(QStringLiteral("desktop.xml"));
    {
        IXMLIniPtr ini = TXMLIni::Create(file);
        ini->OpenKey(QStringLiteral("Desktop\\Properties"), true);
        p.SaveToIni(ini);
        ASSERT_TRUE(ini->Flush());
    }
    // The raw text is searched, because loading alone could not tell whether the password was
    // stored in readable form. The key must be there while the plain value is not.
    const QByteArray text = testsupport::readAll(file);
    EXPECT_FALSE(text.contains("s3cret-site-pass"));
    EXPECT_TRUE(text.contains("SitePass="));
    // The output type, printer and background texts are not stored.
    for (const char *key :
         {" ConvertType=", "PrinterName=", "BackgroundColor=", "wizardShow", "IsSelect", "Cmd"})
        EXPECT_FALSE(text.contains(key)) << key;
    // Each nested set has to appear as an element of its own; the blank after the name keeps
    // longer names from matching.
    for (const char *key : {"<Paper ", "<PDF ", "<TIFF ", "<JPEG ", "<Image ", "<Picture ", "<Doc ",
                            "<Watermark ", "<Title ", "<TOC "})
        EXPECT_TRUE(text.contains(key)) << key;

    THTMLConvertProperties q;
    IXMLIniPtr ini = TXMLIni::Create(file);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Properties"), false));
    q.LoadFromIni(ini);
    // The type is not stored, so the loaded set has its default htDOC and not the htPNG of the
    // source.
    EXPECT_EQ(q.ConvertType(), htDOC);
    EXPECT_EQ(q.SiteUser, QStringLiteral("reader"));
    EXPECT_EQ(q.SitePass, QStringLiteral("s3cret-site-pass"));
    EXPECT_EQ(q.RenderItems, THTMRenderItems(ritShape));
    EXPECT_EQ(q.FileNameTemplate(), QStringLiteral("[name]_[date:yyyy]"));
    EXPECT_TRUE(q.FileNameTemplateSetup);
    EXPECT_EQ(q.PageHeader(), QStringLiteral("Head"));
    EXPECT_EQ(q.HeaderFooterPrintMode, CommentTypes::hfNotFirst);
    EXPECT_EQ(q.PDFImageDPI(), 300);
    EXPECT_EQ(q.Engine(), hteChrome);
    EXPECT_EQ(q.ViewOptions, THTMViewOptions(htvGoogleEmoji));
    EXPECT_TRUE(q.TOC()->Visible);
    EXPECT_EQ(q.TOC()->Font()->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(q.Title()->Header()->Text(), QStringLiteral("Page [page]"));
    EXPECT_EQ(q.Paper()->Size(), papA3);
    // The green was not stored in its text form, so the new set still reads as white.
    EXPECT_EQ(q.BackgroundColor(), QStringLiteral("white"));
}

} // namespace
