/*
 * Checks the watermark options from their defaults through storage and command texts to the pixels
 * they put on a page. The option tests set values through property paths or short command strings
 * and read them back, partly after a trip through a settings file. The drawing tests paint on a
 * white page of 600 x 400 pixels and count dark pixels in chosen rectangles. They test areas and
 * colour ranges instead of exact images, so that small differences in font rendering don't matter.
 */
#include "FormatsTestOwner.h"

#include <QDate>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace formatstest;

namespace {

// Counts pixels with a gray value below 200, so faint edge pixels are left out. QRect's right()
// and bottom() are the last pixels inside, hence the <= in both loops. R must lie within the page.
int inked(const QImage &Page, const QRect &R)
{
    int n = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            n += qGray(Page.pixel(x, y)) < 200;
    return n;
}

QImage blankPage()
{
    // A new QImage holds undefined pixels, so it has to be filled before anything is counted.
    QImage page(600, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

} // namespace

TEST(WatermarkProp, DefaultsOfANewSet)
{
    TTestFormatOwner owner;
    TWatermarkProperties *w = owner.Watermark;
    EXPECT_EQ(w->Owner(), &owner);
    EXPECT_TRUE(w->Text().isEmpty());
    EXPECT_TRUE(w->Range().isEmpty());
    EXPECT_EQ(w->Rotate(), 0);
    EXPECT_TRUE(w->ImageFile().isEmpty());
    EXPECT_EQ(w->Transparency(), 0);
    EXPECT_EQ(w->HorizPos(), whpLeft);
    EXPECT_EQ(w->VertPos(), wvpTop);
    EXPECT_EQ(w->Font()->Color(), clBlack);
    // The default font is the application's and differs between machines. That is why FontCmd is
    // compared only by its end below.
    EXPECT_EQ(w->Font()->Name(), QGuiApplication::font().family());
    for (const char *m : {"TopMarginStr", "BottomMarginStr", "LeftMarginStr", "RightMarginStr"})
        EXPECT_EQ(GetByPath(&owner, QStringLiteral("Watermark.") + QLatin1String(m)), QStringLiteral("10"));
    EXPECT_EQ(w->MarginsCmd(), QStringLiteral("[10,10,10,10]"));
    EXPECT_TRUE(w->FontCmd().endsWith(QStringLiteral(",black]")));

    // The flag is on, but there is nothing to stamp yet.
    EXPECT_TRUE(w->VisibleFlag());
    EXPECT_FALSE(w->Visible());
    EXPECT_FALSE(w->IsWatermarked());
    // Content alone makes both answers true. Switching off changes only Visible(), because
    // IsWatermarked() asks whether there is something to stamp and not whether it is switched on.
    w->SetText(QStringLiteral("Sample"));
    EXPECT_TRUE(w->Visible());
    EXPECT_TRUE(w->IsWatermarked());
    w->SetVisible(false);
    EXPECT_FALSE(w->Visible());
    EXPECT_TRUE(w->IsWatermarked());
}

TEST(WatermarkProp, KeyPathsSurviveTheSettingsFile)
{
    QTemporaryDir dir;
    struct PathValue
    {
        const char *Path, *Value;
    };
    // The values differ from the defaults checked above, so a path that isn't stored or loaded
    // shows up as a mismatch.
    const PathValue values[] = {
        {"Watermark.Text", "DRAFT [file caption]"},
        {"Watermark.Range", "1-3,7"},
        {"Watermark.Rotate", "45"},
        {"Watermark.Transparency", "60"},
        {"Watermark.Font.Name", "DejaVu Sans"},
        {"Watermark.Font.Size", "36"},
        {"Watermark.Font.Color", "16711680"},
        {"Watermark.Font.Style", "fsBold"},
        {"Watermark.HorizPos", "whpRight"},
        {"Watermark.VertPos", "wvpCenter"},
        {"Watermark.TopMarginStr", "5"},
        {"Watermark.BottomMarginStr", "6"},
        {"Watermark.LeftMarginStr", "7"},
        {"Watermark.RightMarginStr", "8"},
    };
    TTestFormatOwner source;
    for (const PathValue &v : values)
        SetByPath(&source, QString::fromLatin1(v.Path), QString::fromLatin1(v.Value));
    TTestFormatOwner target;
    const QByteArray file = RoundTrip(&source, &target, dir.filePath(QStringLiteral("w.xml")));
    for (const PathValue &v : values)
        EXPECT_EQ(GetByPath(&target, QString::fromLatin1(v.Path)), QString::fromLatin1(v.Value)) << v.Path;
    // Colours keep blue in the high byte: 16711680 is 0xFF0000 and is therefore written as blue,
    // while red is 0x0000FF.
    EXPECT_EQ(target.Watermark->FontCmd(), QStringLiteral("[DejaVu Sans,36,blue]"));
    // The command texts are only another view of the font and the margins, so they must not be
    // stored a second time.
    EXPECT_FALSE(file.contains("FontCmd"));
    EXPECT_FALSE(file.contains("MarginsCmd"));

    // A switched-on watermark without text stays switched on for a later run.
    TTestFormatOwner empty, loaded;
    // A new set is switched on, so the target is switched off first. Only the loaded flag can then
    // make the watermark visible.
    loaded.Watermark->SetVisible(false);
    RoundTrip(&empty, &loaded, dir.filePath(QStringLiteral("e.xml")));
    loaded.Watermark->SetText(QStringLiteral("Later"));
    EXPECT_TRUE(loaded.Watermark->Visible());
    // The opposite case: the target starts switched on and receives a text, so only the loaded
    // flag can keep it hidden.
    TTestFormatOwner off, offLoaded;
    off.Watermark->SetText(QStringLiteral("x"));
    off.Watermark->SetVisible(false);
    RoundTrip(&off, &offLoaded, dir.filePath(QStringLiteral("o.xml")));
    EXPECT_FALSE(offLoaded.Watermark->Visible());
}

TEST(WatermarkProp, CommandTextsForFontAndMargins)
{
    TTestFormatOwner owner;
    TWatermarkProperties *w = owner.Watermark;
    // The order is left, top, right, bottom.
    w->SetMarginsCmd(QStringLiteral("[5,6,7,8]"));
    EXPECT_EQ(w->GetMarginIdx(wmLeft), 5);
    EXPECT_EQ(w->GetMarginIdx(wmTop), 6);
    EXPECT_EQ(w->GetMarginIdx(wmRight), 7);
    EXPECT_EQ(w->GetMarginIdx(wmBottom), 8);
    // Each part stands for itself: "1" is taken, "x" leaves the top margin at 6, and the missing
    // parts leave 7 and 8.
    w->SetMarginsCmd(QStringLiteral("[1,x]"));
    EXPECT_EQ(w->MarginsCmd(), QStringLiteral("[1,6,7,8]"));
    // Brackets may be absent and a blank separates as well as a comma.
    w->SetMarginsCmd(QStringLiteral("2 3"));
    EXPECT_EQ(w->MarginsCmd(), QStringLiteral("[2,3,7,8]"));
    // Margins are whole numbers, so "1.5" is refused and the top margin stays at 3.
    w->SetTopMarginStr(QStringLiteral("1.5"));
    EXPECT_EQ(w->TopMarginStr(), QStringLiteral("3"));

    w->SetFontCmd(QStringLiteral("[Arial,40,red]"));
    EXPECT_EQ(w->Font()->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(w->Font()->Size(), 40);
    EXPECT_EQ(w->Font()->Color(), 0x0000FF);
    // An unreadable size keeps the old 40, but a missing colour falls back to black. This differs
    // from the margins, where missing parts keep their values.
    w->SetFontCmd(QStringLiteral("[Arial,huge]"));
    EXPECT_EQ(w->Font()->Size(), 40);
    EXPECT_EQ(w->Font()->Color(), clBlack);
}

TEST(WatermarkProp, CaptionIsSafeAsAFileName)
{
    TTestFormatOwner owner;
    TWatermarkProperties *w = owner.Watermark;
    // The caption is the file name without its extension. The "|" turns into "_", and a tag that
    // isn't known stays as it is.
    w->SetText(QStringLiteral("[file caption]|[file name] [other]"));
    EXPECT_EQ(w->Caption(QStringLiteral("/docs/plan.xml")), QStringLiteral("plan_plan.xml [other]"));
    // The quoted slash is literal text in the date format and becomes "_" like other characters
    // unfit for a file name. The current date goes in, so the result is matched by a pattern.
    w->SetText(QStringLiteral("[date:yyyy\"/\"mm]"));
    const QString caption = w->Caption(QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}_\\d{2}$")).match(caption).hasMatch())
        << qPrintable(caption);
}

TEST(WatermarkProp, ShowWizardPageFollowsTheOutput)
{
    TTestFormatOwner owner;
    // Being an image format isn't enough: TIFF and JPG show the page, PNG doesn't.
    const std::pair<THTMLConvertType, bool> cases[] = {
        {htPDF, true}, {htTIFF, true}, {htJPG, true}, {htRTF, false}, {htPNG, false}};
    for (auto [type, shown] : cases) {
        owner.ConvertType = type;
        EXPECT_EQ(owner.Watermark->ShowWizardPage(QStringLiteral("Watermark"), &owner), shown) << int(type);
    }
}

// The stamped text lands where the alignment says, on raster and on recorded canvases.
TEST(WatermarkProp, TextLandsWhereItsPositionSays)
{
    // Ink is where the text must leave pixels, and Blank is an area that must stay white.
    struct Case
    {
        TWatermarkHorizontalPosition H;
        TWatermarkVerticalPosition V;
        int Rotate;
        QRect Ink;
        QRect Blank;
    };
    // The default margins of 10 leave x 10 to 589 and y 10 to 389. Text at the right and bottom is
    // thus sought in x 470 to 589 and y 330 to 389. Turned by 90 degrees the text is taller than
    // wide, so its box is 60 x 120.
    const Case cases[] = {
        {whpLeft, wvpTop, 0, QRect(10, 10, 120, 60), QRect(300, 200, 300, 200)},
        {whpRight, wvpBottom, 0, QRect(470, 330, 120, 60), QRect(0, 0, 300, 200)},
        {whpCenter, wvpCenter, 0, QRect(250, 170, 100, 60), QRect(0, 0, 150, 100)},
        {whpLeft, wvpBottom, 90, QRect(10, 270, 60, 120), QRect(200, 0, 400, 400)},
        {whpRight, wvpTop, 45, QRect(430, 10, 160, 80), QRect(0, 150, 250, 250)},
    };
    for (bool metafile : {false, true}) {
        for (const Case &c : cases) {
            TTestFormatOwner owner;
            TWatermarkProperties *w = owner.Watermark;
            w->SetText(QStringLiteral("WWW"));
            w->Font()->SetSize(metafile ? 40 : 180);
            w->SetHorizPos(c.H);
            w->SetVertPos(c.V);
            w->SetRotate(c.Rotate);
            QImage page = blankPage();
            if (metafile) {
                QPicture picture;
                {
                    // The inner block ends this painter, which completes the recording before it
                    // is played back onto the page.
                    QPainter p(&picture);
                    w->PaintTo(&p, page.rect(), QString());
                }
                QPainter p(&page);
                p.drawPicture(0, 0, picture);
            } else {
                QPainter p(&page);
                w->PaintTo(&p, page.rect(), QString());
            }
            const QString what =
                QStringLiteral("%1 %2 %3 %4").arg(metafile).arg(int(c.H)).arg(int(c.V)).arg(c.Rotate);
            // More than 30 dark pixels show that real strokes landed here and not a stray dot. The
            // margin strips checked further down are 9 pixels wide, one less than the margin,
            // which leaves room for a soft edge.
            EXPECT_GT(inked(page, c.Ink), 30) << qPrintable(what);
            EXPECT_EQ(inked(page, c.Blank), 0) << qPrintable(what);
            // Nothing in the margins.
            EXPECT_EQ(inked(page, QRect(0, 0, 600, 9)) + inked(page, QRect(0, 0, 9, 400)) +
                          inked(page, QRect(591, 0, 9, 400)) + inked(page, QRect(0, 391, 600, 9)),
                      0)
                << qPrintable(what);
        }
    }
}

TEST(WatermarkProp, TransparencyBlendsTextAndPicture)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("stamp.png"));
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(png));

    // 0 is opaque, 50 lets half of the page through and 100 leaves nothing to see.
    for (int transparency : {0, 50, 100}) {
        TTestFormatOwner owner;
        TWatermarkProperties *w = owner.Watermark;
        w->SetText(QStringLiteral("WWW"));
        w->Font()->SetSize(180);
        w->SetTransparency(transparency);
        QImage page = blankPage();
        {
            QPainter p(&page);
            w->PaintTo(&p, page.rect(), QString());
        }
        // The darkest pixel lies inside a stroke, away from the softened edges. Black at one half
        // over white gives about 127, which falls between 100 and 160.
        int darkest = 255;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                darkest = std::min(darkest, qGray(page.pixel(x, y)));
        if (transparency == 0)
            EXPECT_EQ(darkest, 0);
        else if (transparency == 50)
            EXPECT_TRUE(darkest > 100 && darkest < 160) << darkest;
        else
            EXPECT_EQ(darkest, 255);

        // The picture takes the place of the text, at the right and bottom margins.
        w->SetImageFile(png);
        w->SetHorizPos(whpRight);
        w->SetVertPos(wvpBottom);
        QImage page2 = blankPage();
        {
            QPainter p(&page2);
            w->PaintTo(&p, page2.rect(), QString());
        }
        // The margins end the drawing area at 590 and 390. The point 580, 380 lies 10 pixels
        // inside that corner and hits the picture, while 595, 395 lies in the margin and must stay
        // white.
        const QRgb inside = page2.pixel(600 - 10 - 10, 400 - 10 - 10);
        const QRgb outside = page2.pixel(600 - 5, 400 - 5);
        EXPECT_EQ(outside, qRgb(255, 255, 255));
        // The text is still set, so a clean upper left area also shows that it isn't drawn along
        // with the picture. Pure red has a gray value of 87 and would count as ink.
        EXPECT_EQ(inked(page2, QRect(0, 0, 560, 360)), 0);
        if (transparency == 0)
            EXPECT_EQ(inside, qRgb(255, 0, 0));
        else if (transparency == 50)
            EXPECT_TRUE(qGreen(inside) > 100 && qGreen(inside) < 160 && qRed(inside) == 255)
                << qGreen(inside);
        else
            EXPECT_EQ(inside, qRgb(255, 255, 255));
    }
}

TEST(WatermarkProp, UnreadablePictureRaisesAndEmptyAreaDrawsNothing)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.png"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists and can be opened, so the failure comes from its content and not from a
    // missing file.
    f.write("not a picture");
    f.close();
    TTestFormatOwner owner;
    TWatermarkProperties *w = owner.Watermark;
    w->SetImageFile(bad);
    QImage page = blankPage();
    QPainter p(&page);
    EXPECT_THROW(w->PaintTo(&p, page.rect(), QString()), std::runtime_error);

    // The picture has to be cleared first, as it would take precedence over the text and raise
    // again.
    w->SetImageFile(QString());
    w->SetText(QStringLiteral("WWW"));
    // Left and right margins of 300 use up the page width of 600, so no area is left to draw in.
    // PaintTo must then return without drawing or raising.
    w->SetMarginsCmd(QStringLiteral("[300,0,300,0]"));
    w->PaintTo(&p, page.rect(), QString());
    // The painter is ended before the pixels of its page are read.
    p.end();
    EXPECT_EQ(inked(page, page.rect()), 0);
}

TEST(WatermarkProp, AssignCopiesTheStoredOptions)
{
    TTestFormatOwner a, b;
    a.Watermark->SetText(QStringLiteral("Copy me"));
    a.Watermark->SetFontCmd(QStringLiteral("[Arial,40,red]"));
    a.Watermark->SetMarginsCmd(QStringLiteral("[1,2,3,4]"));
    // Switched off because a new set is on: an Assign that left out the flag would be noticed.
    a.Watermark->SetVisible(false);
    b.Watermark->Assign(a.Watermark);
    // The two command strings below cover font name, size, colour and all four margins at once.
    EXPECT_EQ(b.Watermark->Text(), QStringLiteral("Copy me"));
    EXPECT_EQ(b.Watermark->FontCmd(), QStringLiteral("[Arial,40,red]"));
    EXPECT_EQ(b.Watermark->MarginsCmd(), QStringLiteral("[1,2,3,4]"));
    EXPECT_FALSE(b.Watermark->VisibleFlag());

    a.TIFF->SetCompression(ioTIFF_JPEG);
    a.TIFF->SetJPEGQuality(42);
    b.TIFF->Assign(a.TIFF);
    EXPECT_EQ(b.TIFF->Compression(), ioTIFF_JPEG);
    EXPECT_EQ(b.TIFF->JPEGQuality(), 42);
}
