/*
 * Checks the property sets for image, TIFF, JPEG, picture and document output, from their defaults
 * to the files written with them. TTestFormatOwner ties its sets together: they pass resolutions
 * on and follow the features it allows, while sets built with a null owner show the behaviour
 * without those ties. Settings are mostly reached through text paths and sent through a file by
 * RoundTrip to prove that names and values survive. The TIFF tests let PrepareIO adjust an image
 * and its parameters, save the result and read the tags back with libtiff.
 */
#include "FormatsTestOwner.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

using namespace formatstest;

namespace {

// A property path, made of the set's name and the property names joined by dots, and its value as
// text. Both point to string literals, so nothing is owned.
struct PathValue
{
    const char *Path, *Value;
};

} // namespace

TEST(ImageFormatProp, DefaultsOfNewSets)
{
    TTestFormatOwner owner;
    // Reading through GetByPath checks two things at once: the default and its spelling as text,
    // such as "True" or the enumerator's name.
    const PathValue expected[] = {
        {"Image.ImageOptions", "iffBreakByPages"}, // the owner allows and chooses a page per image
        {"Image.Mosaic.Width", "1920"},
        {"Image.Mosaic.Height", "1080"},
        {"Image.Mosaic.Background", "16777215"},
        {"Image.CmdBreakByPages", "True"},
        {"Image.CmdMakeOneFile", "False"},
        {"TIFF.PhotometInterpret", "ioTIFF_RGB"},
        {"TIFF.Compression", "ioTIFF_LZW"},
        {"TIFF.JPEGColorSpace", "ioJPEG_YCbCr"},
        {"TIFF.ColorSpace", "ioJPEG_YCbCr"},
        {"TIFF.JPEGQuality", "80"},
        {"TIFF.DPI", "150"},
        {"TIFF.Colors", "tctTrueColor"},
        {"TIFF.Multipage", "True"},
        {"JPEG.Quality", "80"},
        {"JPEG.Smoothing", "0"},
        {"JPEG.ColorSpace", "ioJPEG_YCbCr"},
        {"JPEG.DPI", "300"},
        {"JPEG.QualitySet", "True"},
        {"Picture.Width", "0"},
        {"Picture.Height", "0"},
        {"Picture.StoreSize", "False"},
        {"Picture.DPI", "150"},
        {"Picture.SizeType", "pstSize"},
        {"Picture.SizeCmd", ""},
        {"Doc.CombineOptions", "cdoTOC"},
        {"Doc.ShowWordComments", "True"},
    };
    for (const PathValue &e : expected)
        EXPECT_EQ(GetByPath(&owner, QString::fromLatin1(e.Path)), QString::fromLatin1(e.Value)) << e.Path;
    // This default depends on the machine, so it cannot stand in the table. Without a screen the
    // width is 0.
    const QScreen *screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(owner.Image->OnePageWidth(), screen ? screen->geometry().width() : 0);
    EXPECT_TRUE(owner.TIFF->wizardShowColors);
    // A default resolution is not automatically the user's: the TIFF set starts with 150 and says
    // no, the JPEG set starts with 300 and says yes.
    EXPECT_FALSE(owner.TIFF->IsUserDPI());
    EXPECT_FALSE(owner.TIFF->IsBW());
    EXPECT_TRUE(owner.JPEG->IsUserDPI());
    // Owner() and the QObject parent are separate links. The document set is a child of the owner
    // object, yet reports no owner.
    EXPECT_EQ(owner.Doc->Owner(), nullptr);
    EXPECT_EQ(owner.Doc->parent(), &owner);

    // Sets made on their own keep the plain defaults.
    TImageFormatProperties image(nullptr);
    EXPECT_EQ(image.ImageOptions(), iffOneLongPage);
    // Without an owner, one long page is the only feature allowed and therefore also the starting
    // value, where the owner's set begins with iffBreakByPages.
    EXPECT_TRUE(image.ImageFeatures == TImageFormatFeatures{iffOneLongPage});
    TPictureProperties picture(nullptr);
    // Differs from the owner's picture set, which starts with pstSize in the table above.
    EXPECT_EQ(picture.SizeType(), pstDPI);
    TDocFileProperties doc;
    EXPECT_EQ(doc.CombineOptions(), TCombineDocOptions(cdoTOC));
}

// The image library's enumerations keep their names and ordinals in the settings file.
TEST(ImageFormatProp, EnumerationOrdinals)
{
    TTestFormatOwner owner;
    // EnumNames is compared position by position, so the index in this list is the ordinal:
    // ioTIFF_G4FAX stands at 4. Inserting or moving an enumerator breaks the comparison even if no
    // name changes.
    const QStringList compressions{"ioTIFF_UNCOMPRESSED", "ioTIFF_CCITT1D", "ioTIFF_G3FAX1D",
                                   "ioTIFF_G3FAX2D",      "ioTIFF_G4FAX",   "ioTIFF_LZW",
                                   "ioTIFF_OLDJPEG",      "ioTIFF_JPEG",    "ioTIFF_PACKBITS",
                                   "ioTIFF_ZIP",          "ioTIFF_DEFLATE", "ioTIFF_UNKNOWN"};
    EXPECT_EQ(GetPropInfo(owner.TIFF, QStringLiteral("Compression"))->EnumNames(), compressions);
    const QStringList photometric{"ioTIFF_WHITEISZERO", "ioTIFF_BLACKISZERO", "ioTIFF_RGB",
                                  "ioTIFF_RGBPALETTE",  "ioTIFF_TRANSPMASK",  "ioTIFF_CMYK",
                                  "ioTIFF_YCBCR",       "ioTIFF_CIELAB"};
    EXPECT_EQ(GetPropInfo(owner.TIFF, QStringLiteral("PhotometInterpret"))->EnumNames(), photometric);
    const QStringList colorspaces{"ioJPEG_RGB", "ioJPEG_GRAYLEV", "ioJPEG_YCbCr", "ioJPEG_CMYK",
                                  "ioJPEG_YCbCrK"};
    EXPECT_EQ(GetPropInfo(owner.JPEG, QStringLiteral("ColorSpace"))->EnumNames(), colorspaces);
    const QStringList colors{"tctAuto", "tctBW", "tctGrayscale", "tct16", "tct256", "tctTrueColor"};
    EXPECT_EQ(GetPropInfo(owner.TIFF, QStringLiteral("Colors"))->EnumNames(), colors);
    // Walks the list above by ordinal. Positions 1 to 4, from ioTIFF_CCITT1D to ioTIFF_G4FAX, are
    // the black and white ones; 0 and 5 are the neighbours just outside.
    for (int i = 0; i < compressions.size(); ++i) {
        owner.TIFF->SetCompression(TIOTIFFCompression(i));
        EXPECT_EQ(owner.TIFF->IsBW(), i >= 1 && i <= 4) << i;
    }
}

TEST(ImageFormatProp, KeyPathsSurviveTheSettingsFile)
{
    QTemporaryDir dir;
    TTestFormatOwner source;
    // Resolutions differ on purpose: loading must keep each stored one.
    SetByPath(&source, QStringLiteral("TIFF.DPI"), QStringLiteral("200"));
    // Must come after TIFF.DPI, because setting that one also changes the JPEG resolution and
    // would overwrite this 0 with 200.
    SetByPath(&source, QStringLiteral("JPEG.DPI"), QStringLiteral("0"));
    // Sets the picture's resolution to 96 without passing it on, so the TIFF set keeps its 200.
    // The size becomes 8.5 * 96 = 816 by 11 * 96 = 1056 pixels.
    source.Picture->InitSize(96, 8.5, 11);
    // Chosen away from the defaults of a new set, so a property that is not written or not read
    // back shows up as its default in the target.
    const PathValue values[] = {
        {"TIFF.Compression", "ioTIFF_G4FAX"},
        {"TIFF.PhotometInterpret", "ioTIFF_BLACKISZERO"},
        {"TIFF.JPEGColorSpace", "ioJPEG_RGB"},
        {"TIFF.JPEGQuality", "55"},
        {"TIFF.Colors", "tct256"},
        {"TIFF.Multipage", "False"},
        {"Image.ImageOptions", "iffOneLongPage"},
        {"Image.OnePageWidth", "1234"},
        {"Image.Mosaic.Width", "800"},
        {"Image.Mosaic.Height", "480"},
        {"Image.Mosaic.Background", "255"},
        {"JPEG.ColorSpace", "ioJPEG_GRAYLEV"},
        {"Picture.StoreSize", "True"},
        {"Picture.SizeType", "pstDPI"},
        {"Doc.CombineOptions", "cdoEveryFileNewPage"},
        {"Doc.ShowWordComments", "False"},
    };
    for (const PathValue &v : values)
        SetByPath(&source, QString::fromLatin1(v.Path), QString::fromLatin1(v.Value));
    TTestFormatOwner target;
    const QByteArray file = RoundTrip(&source, &target, dir.filePath(QStringLiteral("i.xml")));
    for (const PathValue &v : values)
        EXPECT_EQ(GetByPath(&target, QString::fromLatin1(v.Path)), QString::fromLatin1(v.Value)) << v.Path;
    // The three sets hold 200, 0 and 96. If loading passed a resolution on as the ordinary setters
    // do, they could not come back different.
    EXPECT_EQ(target.TIFF->DPI(), 200);
    EXPECT_EQ(target.JPEG->DPI(), 0);
    EXPECT_EQ(target.Picture->DPI(), 96);
    EXPECT_EQ(target.Picture->Width(), 816);
    EXPECT_EQ(target.Picture->Height(), 1056);
    EXPECT_EQ(target.TIFF->Compression(), ioTIFF_G4FAX);
    EXPECT_EQ(int(target.TIFF->Compression()), 4);
    EXPECT_TRUE(target.TIFF->IsUserDPI());
    EXPECT_TRUE(file.contains("Compression=\"ioTIFF_G4FAX\"")) << file.constData();
    // These are not kept in the file; the Cmd properties, for instance, are another view of
    // ImageOptions. The blank before Quality= matters: without it the text would also match inside
    // JPEGQuality=, which is stored.
    for (const char *notStored :
         {"CmdBreakByPages", "CmdMakeOneFile", "SizeCmd", " Quality=", "Smoothing", "QualitySet"})
        EXPECT_FALSE(file.contains(notStored)) << notStored;
    // The text also matches the end of the longer name JPEGColorSpace. A third hit would mean that
    // TIFF.ColorSpace, which can be read by path, was written as well.
    EXPECT_EQ(file.count("ColorSpace=\""), 2); // JPEG's and the TIFF's JPEGColorSpace
    // The doc set keeps a set of options; an emptied set is written as such.
    target.Doc->SetCombineOptions({});
    TTestFormatOwner again;
    RoundTrip(&target, &again, dir.filePath(QStringLiteral("j.xml")));
    EXPECT_EQ(again.Doc->CombineOptions(), TCombineDocOptions());
}

TEST(ImageFormatProp, ResolutionsOfTiffPictureAndJpegStayEqual)
{
    TTestFormatOwner owner;
    // Setting the picture or the TIFF resolution through the owner reaches the other two sets, and
    // the TIFF set then treats the value as chosen by the user.
    SetByPath(&owner, QStringLiteral("Picture.DPI"), QStringLiteral("200"));
    EXPECT_EQ(owner.TIFF->DPI(), 200);
    EXPECT_EQ(owner.JPEG->DPI(), 200);
    EXPECT_TRUE(owner.TIFF->IsUserDPI());
    SetByPath(&owner, QStringLiteral("TIFF.DPI"), QStringLiteral("96"));
    EXPECT_EQ(owner.Picture->DPI(), 96);
    EXPECT_EQ(owner.JPEG->DPI(), 96);
    // The JPEG set passes nothing on; InitDPI does not mark the value as the user's.
    owner.JPEG->SetDPI(72);
    EXPECT_EQ(owner.TIFF->DPI(), 96);
    TTIFFileProperties alone(nullptr);
    alone.InitDPI(300);
    EXPECT_FALSE(alone.IsUserDPI());
    // The number is the same 300 as before, so it is the call to SetDPI that marks the value as
    // the user's, not a change of value.
    alone.SetDPI(300);
    EXPECT_TRUE(alone.IsUserDPI());
}

TEST(ImageFormatProp, ImageOptionsFollowTheAllowedFeatures)
{
    TImageFormatProperties fresh(nullptr);
    // A feature that is not allowed is ignored without an error, and the old value stays. The Cmd
    // properties obey the same limit, as the next setter shows.
    fresh.SetImageOptions(iffBreakByPages);
    EXPECT_EQ(fresh.ImageOptions(), iffOneLongPage);
    fresh.SetCmdBreakByPages(true);
    EXPECT_FALSE(fresh.CmdBreakByPages());
    EXPECT_TRUE(fresh.CmdMakeOneFile());

    TTestFormatOwner owner;
    // Moves away from the default first, so that the following call has something to change and
    // its result proves that the setter worked.
    owner.TIFF->SetImageOptions(iffOneLongPage);
    owner.TIFF->SetImageOptions(iffBreakByPages);
    EXPECT_EQ(owner.TIFF->ImageOptions(), iffBreakByPages);
    // The owner allows one long page and a page per image for this set but not the mosaic, so the
    // previous choice stays.
    owner.TIFF->SetImageOptions(iffMosaic);
    EXPECT_EQ(owner.TIFF->ImageOptions(), iffBreakByPages);
    // CmdMakeOneFile is a yes/no view of ImageOptions: True selects one long page, False goes back
    // to a page per image, and CmdBreakByPages reads as the opposite.
    SetByPath(&owner, QStringLiteral("JPEG.CmdMakeOneFile"), QStringLiteral("True"));
    EXPECT_EQ(owner.JPEG->ImageOptions(), iffOneLongPage);
    SetByPath(&owner, QStringLiteral("JPEG.CmdMakeOneFile"), QStringLiteral("False"));
    EXPECT_EQ(owner.JPEG->ImageOptions(), iffBreakByPages);
    EXPECT_TRUE(owner.JPEG->CmdBreakByPages());

    TTIFFileProperties tiff(nullptr);
    // With a null owner Multipage cannot be switched off, while the same call on the owner's set
    // takes effect.
    tiff.SetMultipage(false);
    EXPECT_TRUE(tiff.Multipage());
    owner.TIFF->SetMultipage(false);
    EXPECT_FALSE(owner.TIFF->Multipage());

    owner.JPEG->SetQuality(80);
    TJPEGFileProperties jpeg(nullptr);
    EXPECT_TRUE(jpeg.QualitySet());
    // A resolution of 0 counts as none chosen, although this set reports a user resolution from
    // the start.
    jpeg.SetDPI(0);
    EXPECT_FALSE(jpeg.IsUserDPI());
}

TEST(ImageFormatProp, PictureSizeText)
{
    TPictureProperties p(nullptr);
    // Width and height are parsed around the "x", and giving a size also turns the type from
    // pstDPI to pstSize.
    p.SetSizeCmd(QStringLiteral("800x600"));
    EXPECT_EQ(p.Width(), 800);
    EXPECT_EQ(p.Height(), 600);
    EXPECT_EQ(p.SizeType(), pstSize);
    EXPECT_EQ(p.SizeCmd(), QStringLiteral("800x600"));
    // A single number is used for both sides.
    p.SetSizeCmd(QStringLiteral("500"));
    EXPECT_EQ(p.Width(), 500);
    EXPECT_EQ(p.Height(), 500);
    // Blanks around a number are ignored. A part that is no number leaves its side alone, so the
    // height keeps the 500 set before.
    p.SetSizeCmd(QStringLiteral(" 640 x abc"));
    EXPECT_EQ(p.Width(), 640);
    EXPECT_EQ(p.Height(), 500);
    // The size text exists only for pstSize, so it reads as empty although width and height are
    // still stored.
    p.SetSizeType(pstDPI);
    EXPECT_TRUE(p.SizeCmd().isEmpty());
    // A width of 0 gives no size text, whereas "800x600" at the start switched the set to pstSize
    // at once.
    p.SetSizeCmd(QStringLiteral("0x10"));
    EXPECT_TRUE(p.SizeCmd().isEmpty());
    // Halves round to even.
    p.InitSize(10, 2.25, 2.35);
    // 2.25 * 10 = 22.5 goes down to 22 and 2.35 * 10 = 23.5 goes up to 24. The first value is the
    // telling one, since rounding halves up would give 23.
    EXPECT_EQ(p.Width(), 22);
    EXPECT_EQ(p.Height(), 24);
    EXPECT_EQ(p.DPI(), 10);
}

TEST(ImageFormatProp, WizardPagesFollowOutputAndOptions)
{
    // Set is the name under which the owner finds the property set that is asked, Page is the page
    // class put to it, and Shown is the expected reply for the given output type, compression and
    // colours.
    struct Case
    {
        THTMLConvertType Type;
        TIOTIFFCompression Compression;
        TTIFFColorType Colors;
        const char *Set;
        const char *Page;
        bool Shown;
    };
    // Many rows come in pairs that differ in one field, so a failure points to the rule behind it.
    // With JPEG compression, for example, the colour space page is shown for tctTrueColor and
    // hidden for tctGrayscale; with LZW, the compression page is shown for htTIFF and hidden for
    // htJPG.
    const Case cases[] = {
        {htTIFF, ioTIFF_JPEG, tctTrueColor, "TIFF", "TIFFJPEGQuality", true},
        {htTIFF, ioTIFF_LZW, tctTrueColor, "TIFF", "TIFFJPEGQuality", false},
        {htTIFF, ioTIFF_JPEG, tctTrueColor, "TIFF", "TIFFJPEGColorSpace", true},
        {htTIFF, ioTIFF_JPEG, tctGrayscale, "TIFF", "TIFFJPEGColorSpace", false},
        {htTIFF, ioTIFF_G4FAX, tctTrueColor, "TIFF", "TIFFPhotometInterpret", false},
        {htTIFF, ioTIFF_JPEG, tctTrueColor, "TIFF", "TIFFPhotometInterpret", false},
        {htTIFF, ioTIFF_LZW, tctTrueColor, "TIFF", "TIFFPhotometInterpret", true},
        {htTIFF, ioTIFF_LZW, tctTrueColor, "TIFF", "TIFFCompression", true},
        {htJPG, ioTIFF_LZW, tctTrueColor, "TIFF", "TIFFCompression", false},
        {htJPG, ioTIFF_LZW, tctTrueColor, "JPEG", "JPEGOptions", true},
        {htTIFF, ioTIFF_LZW, tctTrueColor, "JPEG", "ImagePages", true},
        {htPDF, ioTIFF_LZW, tctTrueColor, "JPEG", "JPEGOptions", false},
        {htTIFF, ioTIFF_LZW, tctTrueColor, "Picture", "PictureSize", true},
        {htPNG, ioTIFF_LZW, tctTrueColor, "Picture", "PictureSize", true},
        {htPNG, ioTIFF_LZW, tctTrueColor, "Picture", "PictureOther", false},
        {htPDF, ioTIFF_LZW, tctTrueColor, "Picture", "PictureSize", false},
        {htRTF, ioTIFF_LZW, tctTrueColor, "Doc", "DocOptions", true},
    };
    for (const Case &c : cases) {
        // A new owner for each row keeps one row's compression and colours from leaking into the
        // next.
        TTestFormatOwner owner;
        owner.ConvertType = c.Type;
        owner.TIFF->SetCompression(c.Compression);
        owner.TIFF->SetColors(c.Colors);
        auto *set = qobject_cast<TCustomFormatProperties *>(owner.FindProperty(QString::fromLatin1(c.Set)));
        // The cast gives null for an unknown name or another type. As this runs in the test body
        // itself, the remaining rows are then skipped too.
        ASSERT_TRUE(set) << c.Set;
        EXPECT_EQ(set->ShowWizardPage(QString::fromLatin1(c.Page), &owner), c.Shown)
            << c.Set << " " << c.Page << " " << int(c.Type);
    }
    // A page per image needs the owner's permission.
    TTestFormatOwner owner;
    // The set below is handed the owner but never given the page-per-image feature, so ImagePages
    // stays hidden while ImageOptions is shown. The owner's own JPEG set does show ImagePages in
    // the table above.
    owner.ConvertType = htJPG;
    TImageFormatProperties plain(&owner);
    EXPECT_FALSE(plain.ShowWizardPage(QStringLiteral("ImagePages"), &owner));
    EXPECT_TRUE(plain.ShowWizardPage(QStringLiteral("ImageOptions"), &owner));
}

// --- PrepareIO: the parameters written with libtiff and read back.

namespace {

// A gradient whose channels stay in range: red reaches 47 * 5 = 235 and green 31 * 7 = 217. With
// blue fixed at 128 no pixel is pure black or white, so such pixels in a saved file come from the
// conversion.
QImage colourImage()
{
    QImage img(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 5, y * 7, 128));
    return img;
}

// What readTags found in a file. The zeros stand for "not read": 0 is no valid compression, but it
// is a valid photometric value (min-is-white), so Photometric alone cannot tell that reading
// failed.
struct Tags
{
    uint16_t Compression = 0, Photometric = 0, Bits = 0, Samples = 0;
    float XRes = 0;
    bool Decodes = false;
    int BlackPixels = 0, WhitePixels = 0;
};

Tags readTags(const QString &FileName)
{
    Tags t;
    TIFF *tif = TIFFOpen(QFile::encodeName(FileName).constData(), "r");
    if (!tif)
        return t;
    // The Defaulted variant fills in the TIFF standard's default when a tag is absent, for
    // instance 1 bit and 1 sample. Plain TIFFGetField leaves the variable as it was.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.Compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.Photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.Bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.Samples);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.XRes);
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    // libtiff converts whatever photometric and codec the file uses to RGBA, so the counts below
    // can be compared between formats. The buffer starts as zeros, which would count as black, so
    // the counts mean something only when Decodes is true.
    t.Decodes = w > 0 && TIFFReadRGBAImage(tif, w, h, raster.data(), 0) == 1;
    for (uint32_t px : raster) {
        // Integer division makes 255 possible only if all three channels are 255; 254.67 already
        // becomes 254.
        const int g = (TIFFGetR(px) + TIFFGetG(px) + TIFFGetB(px)) / 3;
        t.BlackPixels += g == 0;
        t.WhitePixels += g == 255;
    }
    TIFFClose(tif);
    return t;
}

} // namespace

TEST(TIFFileProp, PrepareIOWritesMatchingTags)
{
    // The first four fields are the options set, the others what should come out. LibCompression
    // is the value expected in the file and is listed separately because the set's own ordinals
    // are not libtiff's codes: ioTIFF_G3FAX1D and ioTIFF_G3FAX2D, for example, both end as
    // COMPRESSION_CCITTFAX3.
    struct Case
    {
        TIOTIFFCompression Compression;
        TTIFFColorType Colors;
        TIOTIFFPhotometInterpret Requested;
        TIOJPEGColorspace ColorSpace;
        uint16_t LibCompression;
        int Bits, Samples;
        TIOTIFFPhotometInterpret Photometric;
    };
    const Case cases[] = {
        // Bilevel compressions: 1-bit, min-is-white, whatever was asked for.
        {ioTIFF_G4FAX, tctTrueColor, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_CCITTFAX4, 1, 1,
         ioTIFF_WHITEISZERO},
        {ioTIFF_G3FAX1D, tctAuto, ioTIFF_CMYK, ioJPEG_YCbCr, COMPRESSION_CCITTFAX3, 1, 1, ioTIFF_WHITEISZERO},
        {ioTIFF_G3FAX2D, tct256, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_CCITTFAX3, 1, 1, ioTIFF_WHITEISZERO},
        {ioTIFF_CCITT1D, tctBW, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_CCITTRLE, 1, 1, ioTIFF_WHITEISZERO},
        // JPEG: 24-bit, YCbCr or RGB after the colour space.
        {ioTIFF_JPEG, tctTrueColor, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_JPEG, 8, 3, ioTIFF_YCBCR},
        {ioTIFF_JPEG, tct16, ioTIFF_WHITEISZERO, ioJPEG_RGB, COMPRESSION_JPEG, 8, 3, ioTIFF_RGB},
        {ioTIFF_JPEG, tctBW, ioTIFF_CMYK, ioJPEG_GRAYLEV, COMPRESSION_JPEG, 8, 3, ioTIFF_RGB},
        // The others by colour depth; impossible photometrics are replaced.
        {ioTIFF_LZW, tctBW, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_LZW, 1, 1, ioTIFF_WHITEISZERO},
        {ioTIFF_LZW, tctGrayscale, ioTIFF_CMYK, ioJPEG_YCbCr, COMPRESSION_LZW, 8, 3, ioTIFF_RGB},
        {ioTIFF_PACKBITS, tct16, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_PACKBITS, 4, 1, ioTIFF_RGBPALETTE},
        {ioTIFF_ZIP, tct16, ioTIFF_BLACKISZERO, ioJPEG_YCbCr, COMPRESSION_ADOBE_DEFLATE, 4, 1,
         ioTIFF_BLACKISZERO},
        {ioTIFF_DEFLATE, tct256, ioTIFF_YCBCR, ioJPEG_YCbCr, COMPRESSION_DEFLATE, 8, 1, ioTIFF_RGBPALETTE},
        {ioTIFF_UNCOMPRESSED, tct256, ioTIFF_WHITEISZERO, ioJPEG_YCbCr, COMPRESSION_NONE, 8, 1,
         ioTIFF_WHITEISZERO},
        {ioTIFF_UNCOMPRESSED, tctTrueColor, ioTIFF_CIELAB, ioJPEG_YCbCr, COMPRESSION_NONE, 16, 3, ioTIFF_RGB},
        {ioTIFF_LZW, tctTrueColor, ioTIFF_YCBCR, ioJPEG_YCbCr, COMPRESSION_LZW, 16, 3, ioTIFF_RGB},
        {ioTIFF_LZW, tctAuto, ioTIFF_RGBPALETTE, ioJPEG_YCbCr, COMPRESSION_LZW, 8, 3, ioTIFF_RGB},
        // No codec for these: written uncompressed as the image is.
        {ioTIFF_OLDJPEG, tctBW, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_NONE, 8, 3, ioTIFF_RGB},
        {ioTIFF_UNKNOWN, tctTrueColor, ioTIFF_RGB, ioJPEG_YCbCr, COMPRESSION_NONE, 8, 3, ioTIFF_RGB},
    };
    // Indexed by the ordinal of TIOTIFFPhotometInterpret, so the order must follow that
    // enumeration: ioTIFF_RGBPALETTE is 3 and finds PHOTOMETRIC_PALETTE, ioTIFF_CMYK is 5 and
    // finds PHOTOMETRIC_SEPARATED.
    static const uint16_t libPhotometric[] = {
        PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB,   PHOTOMETRIC_PALETTE,
        PHOTOMETRIC_MASK,       PHOTOMETRIC_SEPARATED,  PHOTOMETRIC_YCBCR, PHOTOMETRIC_CIELAB};
    QTemporaryDir dir;
    int n = 0;
    for (const Case &c : cases) {
        TTIFFileProperties tiff(nullptr);
        tiff.SetCompression(c.Compression);
        tiff.SetColors(c.Colors);
        tiff.SetPhotometInterpret(c.Requested);
        tiff.SetJPEGColorSpace(c.ColorSpace);
        tiff.SetDPI(120);
        TTIFFIO io(colourImage());
        // Has to run before SaveToFile: it fills in the parameters and converts the image to match
        // them, so the 32-bit gradient arrives as Format_Mono in the 1-bit cases.
        tiff.PrepareIO(io);
        const QString what = QStringLiteral("case %1").arg(n);
        EXPECT_EQ(io.Params.BitsPerSample, c.Bits) << qPrintable(what);
        EXPECT_EQ(io.Params.SamplesPerPixel, c.Samples) << qPrintable(what);
        EXPECT_EQ(io.Params.PhotometInterpret, c.Photometric) << qPrintable(what);
        // The parameters keep the requested compression even for ioTIFF_OLDJPEG and
        // ioTIFF_UNKNOWN, while the tag read back further down is COMPRESSION_NONE. The fallback
        // therefore shows in the saved file and not here.
        EXPECT_EQ(io.Params.Compression, c.Compression) << qPrintable(what);
        EXPECT_EQ(tiff.PhotometInterpret(), c.Requested); // the option itself is left alone

        // The counter moves on here, after the message text was built, so "case 3" and t3.tif
        // belong together.
        const QString file = dir.filePath(QStringLiteral("t%1.tif").arg(n++));
        ASSERT_TRUE(io.SaveToFile(file)) << qPrintable(what) << qPrintable(io.ErrorText);
        const Tags t = readTags(file);
        EXPECT_EQ(t.Compression, c.LibCompression) << qPrintable(what);
        EXPECT_EQ(t.Bits, c.Bits) << qPrintable(what);
        EXPECT_EQ(t.Samples, c.Samples) << qPrintable(what);
        EXPECT_EQ(t.Photometric, libPhotometric[c.Photometric]) << qPrintable(what);
        EXPECT_FLOAT_EQ(t.XRes, 120) << qPrintable(what);
        EXPECT_TRUE(t.Decodes) << qPrintable(what);
        if (c.Bits == 1) {
            // Ordered dithering of the gradient gives both black and white.
            EXPECT_TRUE(io.Image.format() == QImage::Format_Mono);
            // A loose lower bound: 50 of the 48 * 32 = 1536 pixels. It fails if the gradient turns
            // entirely black or entirely white.
            EXPECT_GT(t.BlackPixels, 50) << qPrintable(what);
            EXPECT_GT(t.WhitePixels, 50) << qPrintable(what);
        }
    }
}

TEST(TIFFileProp, BilevelKeepsBlackAndWhiteAndGreyIsGrey)
{
    QImage img(16, 8, QImage::Format_RGB32);
    // The left half is then painted black, giving 8 * 8 = 64 pixels of each. As the source holds
    // nothing but pure black and white, dithering must not change a single pixel and the counts
    // are exact.
    img.fill(Qt::white);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            img.setPixel(x, y, qRgb(0, 0, 0));
    QTemporaryDir dir;
    TTIFFileProperties tiff(nullptr);
    tiff.SetCompression(ioTIFF_G4FAX);
    TTIFFIO io(img);
    tiff.PrepareIO(io);
    ASSERT_TRUE(io.SaveToFile(dir.filePath(QStringLiteral("bw.tif"))));
    const Tags t = readTags(dir.filePath(QStringLiteral("bw.tif")));
    EXPECT_EQ(t.BlackPixels, 64);
    EXPECT_EQ(t.WhitePixels, 64);

    // The same set is used again. Grayscale with LZW is written as three samples of 8 bits, so
    // grey here means equal channels in an RGB image, not a single channel.
    tiff.SetCompression(ioTIFF_LZW);
    tiff.SetColors(tctGrayscale);
    TTIFFIO grey(colourImage());
    tiff.PrepareIO(grey);
    // Samples seven pixels, x = 0 to 42, of row 5. In the source their green is 35 and their blue
    // 128, so equal channels can come only from the conversion.
    for (int x = 0; x < grey.Image.width(); x += 7) {
        const QRgb px = grey.Image.pixel(x, 5);
        EXPECT_TRUE(qRed(px) == qGreen(px) && qGreen(px) == qBlue(px));
    }

    // A file that cannot be created reports an error and leaves nothing behind.
    TTIFFIO none(img);
    // Preparing does not touch the disk, so the missing folder is noticed only when SaveToFile
    // tries to create the file; it then returns false and fills ErrorText.
    tiff.PrepareIO(none);
    EXPECT_FALSE(none.SaveToFile(dir.filePath(QStringLiteral("missing/sub/x.tif"))));
    EXPECT_FALSE(none.ErrorText.isEmpty());
}
