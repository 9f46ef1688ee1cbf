/*
 * Checks the option objects for PDF bookmarks, the contents page and the cover page. The option
 * tests set values through text setters or Qt properties and read them back through typed getters
 * or the text form, which shows how input is normalised and what bad input leaves unchanged. The
 * cover tests build small real PDFs in a temporary folder, join them and check page count, text
 * order and the files left in the folder.
 */
#include "Converter/Core/Formats/PDF/PDFBookmarkProp.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "PdfTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets the default locale for one test and restores it afterwards.
class TLocaleScope
{
public:
    // A default-constructed QLocale is the current default, and the initialiser saves it before
    // the body replaces it.
    explicit TLocaleScope(const QLocale &Locale) : FOld(QLocale()) { QLocale::setDefault(Locale); }
    // Runs on every way out of the scope, so a failed assertion or an exception can't leak the
    // locale into later tests.
    ~TLocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

TEST(BookmarkOptions, DefaultsAndTheCaptionListSwitchingTheType)
{
    TPDFBookmarkProperties b;
    EXPECT_EQ(b.BType(), btTitle);
    EXPECT_EQ(b.FileBookmarks(), TFileBookmarks({fbtFolders, fbtPDFBookmarks}));
    EXPECT_EQ(b.OddPageCount, 0);

    // Only a non-empty file name switches the type to the list. Clearing the name later leaves a
    // type that was chosen explicitly.
    b.SetBFile(QString());
    EXPECT_EQ(b.BType(), btTitle);
    b.SetBFile(QStringLiteral("x"));
    EXPECT_EQ(b.BType(), btList);
    b.SetBType(btFile);
    b.SetBFile(QString());
    EXPECT_EQ(b.BType(), btFile);
    EXPECT_TRUE(b.BFile().isEmpty());
}

TEST(BookmarkOptions, CommandKeysReadAndWriteOneMemberOfTheSet)
{
    TPDFBookmarkProperties b;
    b.SetFileBookmarks({fbtFolders, fbtPDFBookmarks, fbtNoFileName});
    // The property is a boolean view of one set member: writing it adds or removes that member,
    // and the others must survive.
    b.setProperty("cmdFileBookmarkPDF", false);
    EXPECT_EQ(b.FileBookmarks(), TFileBookmarks({fbtFolders, fbtNoFileName}));
    EXPECT_FALSE(b.property("cmdFileBookmarkPDF").toBool());
    b.setProperty("cmdFileBookmarkFolders", false);
    EXPECT_EQ(b.FileBookmarks(), TFileBookmarks(fbtNoFileName));
    b.setProperty("cmdFileBookmarkPDF", true);
    EXPECT_EQ(b.FileBookmarks(), TFileBookmarks({fbtPDFBookmarks, fbtNoFileName}));
}

TEST(BookmarkOptions, ContentDefaults)
{
    TPDFContentProperties c;
    EXPECT_EQ(c.LineStyle(), PDFBookmarkTypes::lsDot);
    EXPECT_EQ(c.LineColor(), 0xC0C0C0);
    EXPECT_EQ(c.CmdLineColor(), QStringLiteral("silver"));
    EXPECT_EQ(c.Font()->Name(), QStringLiteral("Courier"));
    EXPECT_EQ(c.Font()->Size(), 11);
    EXPECT_EQ(c.Font()->Color(), clBlack);
    EXPECT_EQ(c.Font()->Style(), TFontStyles(fsUnderline));
    EXPECT_FALSE(c.Visible());
    EXPECT_FALSE(c.AddOddPage());
    EXPECT_EQ(c.Cover()->Style(), cpsNone);
    EXPECT_EQ(c.CmdMargins(), QStringLiteral("[0.80,0.80,0.80,0.80]"));
    // Both leader-style enumerations can be used side by side.
    EXPECT_EQ(int(PDFBookmarkTypes::lsSolid), int(TPDFTOCProperties::lsSolid));
}

TEST(BookmarkOptions, MarginTextsTakeEitherDecimalSeparatorUnderAnyLocale)
{
    struct
    {
        const char *Locale;
        const char *Text;
        double Inches;
        // An empty text means that the shown form isn't checked for this row.
        const char *Shown;
    } cases[] = {
        {"de_DE", "1,5", 1.5, "1,5"}, {"de_DE", "1.5", 1.5, "1,5"},      {"en_US", "1,5", 1.5, "1.5"},
        {"en_US", "1.5", 1.5, "1.5"}, {"en_US", "20 mm", 20 / 25.4, ""}, {"de_DE", "20mm", 20 / 25.4, ""},
        {"en_US", " 2 ", 2, "2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Locale) + " " + c.Text);
        // The locale has to stay in force for both the setter and the getter: "1.5" is accepted
        // under de_DE but is shown as "1,5".
        TLocaleScope locale{QLocale(QLatin1String(c.Locale))};
        TPDFContentProperties p;
        p.SetLeftMarginStr(QLatin1String(c.Text));
        // The tight tolerance matters for 20 mm, which is about 0.787 inches and close to the
        // default of 0.8.
        EXPECT_NEAR(p.GetMarginIdx(cmLeft), c.Inches, 1e-9);
        if (*c.Shown) {
            EXPECT_EQ(p.LeftMarginStr(), QLatin1String(c.Shown));
        }
        EXPECT_DOUBLE_EQ(p.GetMarginIdx(cmRight), 0.8); // the others stay
    }
    TPDFContentProperties p;
    // Text that isn't a measure throws, and the margin keeps its earlier value.
    EXPECT_THROW(p.SetTopMarginStr(QStringLiteral("wide")), EConvertError);
    EXPECT_DOUBLE_EQ(p.GetMarginIdx(cmTop), 0.8);
}

TEST(BookmarkOptions, CmdMarginsSetsTheItemsGivenAndKeepsTheRest)
{
    TPDFContentProperties p;
    // Items are taken by position starting with the left margin, so two items leave the last two
    // at 0.80.
    p.SetCmdMargins(QStringLiteral("[1,2]"));
    EXPECT_EQ(p.CmdMargins(), QStringLiteral("[1.00,2.00,0.80,0.80]"));
    // The unreadable second item keeps the 2.00 set by the call before; blanks around the list and
    // its items don't matter.
    p.SetCmdMargins(QStringLiteral(" [0.5, x, 1.25, 3] "));
    EXPECT_EQ(p.CmdMargins(), QStringLiteral("[0.50,2.00,1.25,3.00]"));
    // Without brackets a single number still sets the first margin, and the bottom one keeps its 3
    // from the previous call.
    p.SetCmdMargins(QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(p.GetMarginIdx(cmLeft), 4);
    EXPECT_DOUBLE_EQ(p.GetMarginIdx(cmBottom), 3);
}

TEST(BookmarkOptions, FontAndColourTexts)
{
    TPDFContentProperties p;
    EXPECT_EQ(p.CmdFont(), QStringLiteral("[Courier,11,black]"));
    p.SetCmdFont(QStringLiteral("[Arial,x,#0000FF]"));
    EXPECT_EQ(p.Font()->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(p.Font()->Size(), 11); // an invalid size keeps the current one
    EXPECT_EQ(p.CmdFont(), QStringLiteral("[Arial,11,blue]"));

    struct
    {
        // The hash is optional, known values come back as names, and "Cyan" and "grey" map to one
        // spelling. The last row follows "#123456" on the same object, so black is a fallback and
        // not the previous value kept.
        const char *In, *Out;
    } colours[] = {{"#FF0000", "red"}, {"00ffff", "aqua"},     {"Cyan", "aqua"},
                   {"grey", "gray"},   {"#123456", "#123456"}, {"nosuchcolour", "black"}};
    for (const auto &c : colours) {
        SCOPED_TRACE(c.In);
        p.SetCmdLineColor(QLatin1String(c.In));
        EXPECT_EQ(p.CmdLineColor(), QLatin1String(c.Out));
    }
}

TEST(BookmarkOptions, AssignCopiesEverythingButTheCover)
{
    TPDFContentProperties a, b;
    // The values set here differ from the defaults, so a member that isn't copied shows up in the
    // target.
    a.SetCmdMargins(QStringLiteral("[1,2,3,4]"));
    a.SetLineColor(0x0000FF);
    a.SetLineStyle(PDFBookmarkTypes::lsSolid);
    a.SetVisible(true);
    a.SetAddOddPage(true);
    a.Font()->SetName(QStringLiteral("Helvetica"));
    a.Cover()->SetStyle(cpsFirstPage);
    b.Assign(&a);
    EXPECT_EQ(b.CmdMargins(), a.CmdMargins());
    EXPECT_EQ(b.LineColor(), 0x0000FF);
    EXPECT_EQ(b.LineStyle(), PDFBookmarkTypes::lsSolid);
    EXPECT_TRUE(b.Visible());
    EXPECT_TRUE(b.AddOddPage());
    EXPECT_EQ(b.Font()->Name(), QStringLiteral("Helvetica"));
    EXPECT_EQ(b.Cover()->Style(), cpsNone);
}

class CoverFixture : public ::testing::Test
{
protected:
    QString path(const QString &Name) const { return dir.filePath(Name); }
    QTemporaryDir dir;
};

TEST_F(CoverFixture, CoverPagesByStyleAndFile)
{
    pdftest::makeTextPdf(path("cover.pdf"), 2, QStringLiteral("Cover"));
    // A valid PDF under another extension, so that its later rejection can only come from the
    // name.
    QFile::copy(path("cover.pdf"), path("cover.doc"));
    TPDFCoverPage cover;
    EXPECT_EQ(cover.CoverPages(), 0);
    cover.SetStyle(cpsFirstPage);
    // The first-page style counts as one page without any file being named.
    EXPECT_EQ(cover.CoverPages(), 1);

    // Setting a path also moves the style from first page to custom, and the count then comes from
    // the file's two pages.
    cover.setProperty("CmdFilePath", path("cover.pdf"));
    EXPECT_EQ(cover.Style(), cpsCustom);
    EXPECT_EQ(cover.CoverPages(), 2);

    TPDFCoverPage doc;
    doc.SetCmdFilePath(path("cover.doc"));
    // The count has to be asked for before the path is checked, because counting is what clears
    // the path.
    EXPECT_EQ(doc.CoverPages(), 0);
    EXPECT_TRUE(doc.FilePath().isEmpty()); // cleared on the first look
    TPDFCoverPage missing;
    missing.SetCmdFilePath(path("none.pdf"));
    EXPECT_EQ(missing.CoverPages(), 0);
}

TEST_F(CoverFixture, AddCoverJoinsTheCoverInFrontAndLeavesNothingBehind)
{
    pdftest::makeTextPdf(path("cover.pdf"), 2, QStringLiteral("Cover"));
    pdftest::makeTextPdf(path("body.pdf"), 3, QStringLiteral("Body"));
    TPDFCoverPage none;
    // With no cover style set, the call leaves the document at its three pages.
    none.AddCover(path("body.pdf"));
    EXPECT_EQ(GetPdfPageCount(path("body.pdf")), 3);

    TPDFCoverPage cover;
    cover.SetCmdFilePath(path("cover.pdf"));
    cover.AddCover(path("body.pdf"));
    // Two cover pages and three body pages.
    EXPECT_EQ(GetPdfPageCount(path("body.pdf")), 5);
    const QString text = pdftest::pdfText(path("body.pdf"));
    EXPECT_LT(text.indexOf(QStringLiteral("Cover 2")), text.indexOf(QStringLiteral("Body 1")));
    // Just the cover and the body: the merge must remove its working files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // A damaged file is left as it was.
    testsupport::writeAll(path("bad.pdf"), "%PDF-1.4\nnot really");
    cover.AddCover(path("bad.pdf"));
    EXPECT_EQ(testsupport::readAll(path("bad.pdf")), QByteArray("%PDF-1.4\nnot really"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);

    // Names up to the longest a folder entry takes (in bytes: 82 CJK characters are 246) get
    // their cover as well, and a file whose merge fails stays as it was.
    for (const char *tail : {"a.pdf", "abcde.pdf"}) {
        // The character takes three bytes in UTF-8, so the names are 246 + 5 = 251 and 246 + 9 =
        // 255 bytes long. 255 is the usual limit for a folder entry, which leaves no room for a
        // working name made by lengthening this one.
        const QString name = QString(82, QChar(0x6587)) + QLatin1String(tail);
        SCOPED_TRACE(QFile::encodeName(name).size());
        // This removes the folder itself too, so it is created again, and the cover file is
        // rebuilt because the cover object still points to its path.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        pdftest::makeTextPdf(path("cover.pdf"), 2, QStringLiteral("Cover"));
        pdftest::makeTextPdf(path(name), 3, QStringLiteral("Body"));
        cover.AddCover(path(name));
        EXPECT_EQ(pdftest::pdfInfoField(path(name), QStringLiteral("Pages")), QStringLiteral("5"));
        const QString joined = pdftest::pdfText(path(name));
        EXPECT_LT(joined.indexOf(QStringLiteral("Cover 2")), joined.indexOf(QStringLiteral("Body 1")));
        // Overwrites the joined document, so the failing merge is tried under the same long name.
        testsupport::writeAll(path(name), "%PDF-1.4\nnot really");
        cover.AddCover(path(name));
        EXPECT_EQ(testsupport::readAll(path(name)), QByteArray("%PDF-1.4\nnot really"));
        // Hidden entries are listed as well, so a leftover whose name starts with a dot would be
        // counted.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

} // namespace
