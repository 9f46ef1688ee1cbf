/*
 * Tests the info dialogs from their parts up to the whole: size scaling, colour names, text runs
 * in brackets, line layout, blur, and finally complete dialogs. The bracket text is checked first
 * as parsed runs, then as positioned fragments, and last as pixels in a rendered dialog. Parsing,
 * layout and blur need no window; layout and blur work on a QImage. The modal tests create their
 * driver before the dialog is run, because that call does not return until the dialog closes.
 */
#include "Converter/Core/Window/cmInfoMsg.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "DialogFixtures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

TEST(InfoMessage, ScaleToScreenKeepsPixelSizes)
{
    // Each row holds size, ppi and result, which is size * 96 / ppi rounded, with halves going
    // away from zero: 14 at 144 is 9.33 and gives 9, 5 at 192 is 2.5 and gives 3, and -13 at 192
    // is -6.5 and gives -7.
    const std::tuple<int, int, int> cases[] = {{12, 96, 12}, {12, 144, 8},   {14, 144, 9}, {12, 192, 6},
                                               {5, 192, 3},  {-13, 192, -7}, {12, 120, 10}};
    for (const auto &[size, ppi, scaled] : cases)
        EXPECT_EQ(TCustomInfoMessageDialog::ScaleToScreen(size, ppi), scaled) << size << " at " << ppi;
}

TEST(InfoMessage, RunColours)
{
    // System colour names are expected to follow the application's palette, so they are compared
    // with its roles and not with fixed values. Percentages are scaled to 255 and rounded: 50% is
    // 127.5 and becomes 128. Text that cannot be read gives black, and so do eight hex digits and
    // "transparent", although QColor knows both.
    const QPalette palette = QGuiApplication::palette();
    const std::pair<const char *, QColor> cases[] = {
        {"#f00", QColor(255, 0, 0)},
        {"#00FF80", QColor(0, 255, 128)},
        {" rgb(0, 0, 255) ", QColor(0, 0, 255)},
        {"RGB(100%,0%,50%)", QColor(255, 0, 128)},
        {"Aliceblue", QColor(240, 248, 255)},
        {"aqua", QColor(0, 255, 255)},
        {"ButtonFace", palette.color(QPalette::Button)},
        {"highlight", palette.color(QPalette::Highlight)},
        {"WindowText", palette.color(QPalette::Text)},
        {"nonsense", Qt::black},
        {"#12", Qt::black},
        {"#ggg", Qt::black},
        {"#ff000080", Qt::black},
        {"rgb(1,2)", Qt::black},
        {"rgb(a,b,c)", Qt::black},
        {"transparent", Qt::black},
    };
    for (const auto &[text, colour] : cases)
        EXPECT_EQ(ParseInfoColor(QString::fromLatin1(text)), colour) << text;
}

TEST(InfoMessage, MulticolorRuns)
{
    // Text before the first bracket is dropped. Each bracket starts from the defaults and inherits
    // nothing: "small" is regular and black although the run before it is bold and red.
    const QList<TMulticolorRun> runs =
        ParseMulticolor(QStringLiteral("ignored[14, bold, red]Big [12]small[bold,italic]slant"));
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].Text, QStringLiteral("Big "));
    EXPECT_EQ(runs[0].Size, 14);
    EXPECT_EQ(runs[0].Style, ifsBold);
    EXPECT_EQ(runs[0].Color, QColor(Qt::red));
    EXPECT_EQ(runs[1].Text, QStringLiteral("small"));
    EXPECT_EQ(runs[1].Size, 12);
    EXPECT_EQ(runs[1].Style, ifsRegular);
    EXPECT_EQ(runs[1].Color, QColor(Qt::black));
    EXPECT_EQ(runs[2].Style, ifsItalic); // the later style word wins

    const QList<TMulticolorRun> plain = ParseMulticolor(QStringLiteral("no runs here"));
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].Text, QStringLiteral("no runs here"));
    // Size 0 shows that the text named no size.
    EXPECT_EQ(plain[0].Size, 0);
}

class MulticolorLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Done before any font is measured, since the layout test compares its line height with a
        // font requested as Calibri.
        InstallFontSubstitutions();
        image = QImage(400, 300, QImage::Format_ARGB32_Premultiplied);
    }
    QImage image;
};

TEST_F(MulticolorLayout, RunsContinueOnTheLineOfTheLargest)
{
    int lineHeight = 0;
    const auto frags = LayoutMulticolor(&image, QRect(10, 20, 380, 200),
                                        QStringLiteral("[14,bold,red]Big [12]small"), &lineHeight);
    ASSERT_EQ(frags.size(), 2u);
    EXPECT_EQ(frags[0].Pen.y(), frags[1].Pen.y());
    // Pen.y is the lower edge of the line, not its top: the first line of a box starting at 20
    // lies at 20 plus one line height.
    EXPECT_EQ(frags[0].Pen.y(), 20 + lineHeight);
    EXPECT_GT(frags[1].Pen.x(), frags[0].Pen.x());
    EXPECT_EQ(frags[0].Font.pointSize(), 14);
    EXPECT_TRUE(frags[0].Font.bold());
    EXPECT_EQ(frags[0].Color, QColor(Qt::red));
    EXPECT_EQ(frags[1].Font.pointSize(), 12);
    EXPECT_FALSE(frags[1].Font.bold());
    EXPECT_EQ(frags[1].Color, QColor(Qt::black));
    QFont big(QStringLiteral("Calibri"));
    big.setPointSize(14);
    // The 14 point run sets the height of the whole line, measured for the same image, because
    // metrics depend on the device's resolution.
    EXPECT_EQ(lineHeight, qRound(QFontMetricsF(big, &image).height()));
}

TEST_F(MulticolorLayout, LongRunWrapsAtWordsAndStopsAtTheBottom)
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    int lineHeight = 0;
    // A box 1000 high cuts nothing off, so this call delivers both the full list of lines and the
    // line height needed for the shorter box below.
    const auto all =
        LayoutMulticolor(&image, QRect(0, 0, 90, 1000), QStringLiteral("[12]") + words, &lineHeight);
    ASSERT_GT(all.size(), 3u);
    QStringList pieces;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_FALSE(all[i].Text.startsWith(u' ')) << all[i].Text.toStdString();
        EXPECT_EQ(all[i].Pen.y(), qreal(i + 1) * lineHeight);
        // The trailing space may hang over the edge, so the text is measured without it, with 2 px
        // allowed for rounding.
        EXPECT_LE(QFontMetricsF(all[i].Font, &image).horizontalAdvance(all[i].Text.trimmed()), 90 + 2);
        pieces.append(all[i].Text.trimmed());
    }
    // Joining the lines gives back the whole text, so wrapping neither lost nor split a word.
    EXPECT_EQ(pieces.join(u' '), words);

    // A box two lines high keeps the first two lines only.
    const auto cut = LayoutMulticolor(&image, QRect(0, 0, 90, 2 * lineHeight + lineHeight / 2),
                                      QStringLiteral("[12]") + words);
    // The box is two and a half lines high. The third line would not fit completely, so it is left
    // out as a whole.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].Text, all[1].Text);
}

TEST(InfoMessage, BoxBlurSpreadsAndKeepsTheWeight)
{
    QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(4, 4, qRgba(90, 90, 90, 90 * 2)); // premultiplied values below alpha
    // A radius of 1 averages over 3 by 3 pixels, so the alpha of 180 becomes 20 in each of nine
    // pixels and 0 elsewhere. The point lies far enough from the edges for the sum to stay 180.
    BoxBlur(image, 1);
    int total = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const int a = qAlpha(image.pixel(x, y));
            total += a;
            const bool near = std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1;
            EXPECT_EQ(a, near ? 180 / 9 : 0) << x << "," << y;
        }
    EXPECT_EQ(total, 180);
}

class TSampleInfo : public TCustomInfoMessageDialog
{
public:
    // FormCreate is called here and not by the base constructor, because a virtual call made there
    // would not reach this class's PaintExtra. The size is set first so that the rendering has it
    // from the start.
    explicit TSampleInfo(TInfoFeatures Features) : TCustomInfoMessageDialog(Features)
    {
        resize(300, 200);
        FormCreate();
    }
    int Extra = 0;

protected:
    void PaintExtra(QImage &Bitmap, const QRect &Inner) override
    {
        ++Extra;
        DrawMulticolor(Bitmap, Inner, QStringLiteral("[12,blue]Hello"), 40, 16);
    }
};

TEST(InfoMessage, WithoutCompositorTheBorderlessWindowShowsTheRendering)
{
    // The expectations below hold only without a compositor, so the test stops here if there is
    // one.
    ASSERT_FALSE(DesktopCompositorActive()); // offscreen
    TSampleInfo info(iftCloseWindow);
    EXPECT_EQ(info.Extra, 1);
    EXPECT_TRUE(info.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(info.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(info.imgLogo->isHidden());
    EXPECT_EQ(info.imgLogo->geometry(), info.rect());

    const QImage r = info.Rendered().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(r.size(), QSize(300, 200));
    EXPECT_EQ(qAlpha(r.pixel(0, 0)), 0);                     // outside the shadow
    EXPECT_EQ(r.pixel(150, 150), qRgba(255, 255, 255, 255)); // the panel
    // Between the clear corner and the white panel lies the shadow, which must be partly
    // transparent: neither 0 nor 255.
    const int shadow = qAlpha(r.pixel(20, 100));
    EXPECT_GT(shadow, 0);
    EXPECT_LT(shadow, 255);
    // The blue run was drawn into the panel.
    bool blue = false;
    // Searches an area for any clearly blue pixel, since the exact shape and place of the letters
    // depend on the font.
    for (int y = 65; y < 100 && !blue; ++y)
        for (int x = 41; x < 120 && !blue; ++x)
            blue = qBlue(r.pixel(x, y)) > 150 && qRed(r.pixel(x, y)) < 100;
    EXPECT_TRUE(blue);

    auto *close = info.findChild<TGlassButton *>(QStringLiteral("btnClose"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->geometry(), QRect(230, 25, 30, 30));
}

TEST(InfoMessage, EscGivesCloseAndTheCloseButtonCancels)
{
    // Each pass builds a new dialog, so the result of the first cannot carry over. Callers can
    // tell the two ways of closing apart by the result.
    for (const bool esc : {true, false}) {
        TSampleInfo info(iftCloseWindow);
        TModalDriver drive([esc](QDialog *D) {
            if (esc)
                pressKey(D, Qt::Key_Escape);
            else
                D->findChild<TGlassButton *>(QStringLiteral("btnClose"))->click();
        });
        EXPECT_EQ(info.exec(), esc ? mrClose : mrCancel);
    }
}

class THtmlSample : public TCustomInfoHtmlDialog
{
public:
    QString GetHTML() const override { return QStringLiteral("<p>Tell us <b>more</b></p>"); }
};

TEST(InfoMessage, HtmlDialogShowsItsOwnText)
{
    THtmlSample dialog;
    TModalDriver drive([&dialog](QDialog *D) {
        // The function must run the very object it was given. That object lives on this test's
        // stack, so the function must not delete it either.
        EXPECT_EQ(D, &dialog);
        EXPECT_EQ(dialog.HtmlViewer->toPlainText(), QStringLiteral("Tell us more"));
        // The code passed to done comes back unchanged as the function's result.
        D->done(mrOk);
    });
    EXPECT_EQ(ShowInfoHtmlDialog(&dialog), mrOk);
}

} // namespace
