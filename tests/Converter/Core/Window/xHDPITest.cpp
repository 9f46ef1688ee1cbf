/*
 * Checks how image lists are matched to the screen resolution by their names. A list such as
 * ilTool_150scale is a variant of the root ilTool; scaling a form picks the best variant for the
 * wanted percentage, resizes its images and puts them into the root, which the controls use. The
 * tests go from the choice of a scale and the reading of names up to whole forms, and then cover
 * the greying for disabled lists. The last test applies the naming rule to the program's own
 * dialogs.
 */
#include "Converter/Core/Window/xHDPI.h"
#include "Common/xRtti.h"
#include "Converter/Core/Window/InvalidProductDlg.h"
#include "Converter/Core/Window/LogDlg.h"
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/guiRename.h"
#include "Converter/Core/Window/xTaskDialog.h"

#include <QColor>
#include <QObject>
#include <gtest/gtest.h>

namespace {

TEST(ImageListScale, IsBetterScale)
{
    struct TCase
    {
        // Scales in percent: the best so far, the one on offer and the one the screen asks for.
        int Current, Candidate, Wanted;
        bool Better;
    };
    const TCase cases[] = {
        {-1, 100, 150, true},  // nothing chosen yet
        {125, 200, 150, true}, // too small: anything larger
        {125, 100, 150, false}, {100, 125, 150, true},
        {200, 150, 150, true}, // large enough: smaller but still enough
        {200, 125, 150, false}, {150, 200, 150, false},
        {150, 150, 150, false}, // equal scales never replace
        {200, 200, 150, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsBetterScale(c.Current, c.Candidate, c.Wanted), c.Better)
            << c.Current << " " << c.Candidate << " " << c.Wanted;
}

TEST(ImageListScale, NamesGiveScaleAndRoot)
{
    // Scale 0 marks a root, that is, a name without a usable scale suffix. A null third entry
    // means there is no root name to ask for.
    const std::tuple<const char *, int, const char *> cases[] = {
        {"ilTool", 0, nullptr},
        {"ilTool_150scale", 150, "ilTool"},
        {"ilToolDisabled_200Scale", 200, "ilToolDisabled"},
        {"il_big_125scale", 125, "il_big"},
        {"i_150scale", 0, nullptr}, // no "_" after the second character: a root
        {"il_Tool", 0, nullptr},
    };
    for (const auto &[name, scale, root] : cases) {
        const QString n = QString::fromLatin1(name);
        EXPECT_EQ(ImageListScale(n), scale) << name;
        // ImageListRoot throws for a name that is no variant, as the last check shows, so roots
        // are skipped here.
        if (root) {
            EXPECT_EQ(ImageListRoot(n), QString::fromLatin1(root)) << name;
        }
    }
    // The suffix has the form of a scale, but "big" is not a number, so this is an error and not a
    // root.
    EXPECT_THROW(ImageListScale(QStringLiteral("ilTool_bigscale")), EConvertError);
    EXPECT_THROW(ImageListRoot(QStringLiteral("i_150scale")), EImageListName);
}

// A list whose images are filled with one colour, so that the list a root was filled from shows.
TImageList *colouredList(QObject *Form, const QString &Name, int Size, QRgb Color, int Count = 2)
{
    // The form owns the list, so the tests don't delete it, and the scaling finds it among the
    // form's children.
    auto *list = new TImageList(Name, Size, Size, Form);
    QImage image(Size, Size, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(Color));
    for (int i = 0; i < Count; ++i)
        list->Add(image);
    return list;
}

QRgb centre(const TImageList *List, int Index = 0)
{
    const QImage image = List->Image(Index).convertToFormat(QImage::Format_ARGB32);
    // Taken from the middle, away from the edges, where resizing may blend colours.
    return image.pixel(image.width() / 2, image.height() / 2);
}

TEST(ImageListScale, BestVariantIsResizedIntoTheRoot)
{
    // The variants present on the form, the one that should win at 150 % and the root's size
    // afterwards.
    struct TCase
    {
        std::vector<int> Variants;
        int Chosen;
        int Size; // 16 px at 100 % brought to 150 %
    };
    // With 125 and 200 the smaller one falls short, so 200 is shrunk. With 100 and 125 neither is
    // enough and the larger, 125, is enlarged from 20 to 24 px. The last row shows that the order
    // of creation doesn't matter.
    const TCase cases[] = {
        {{125, 150, 200}, 150, 24},
        {{125, 200}, 200, 24},
        {{100, 125}, 125, 24},
        {{200, 125, 150}, 150, 24},
    };
    for (const TCase &c : cases) {
        QObject form;
        // Three images against two in each variant, so the count reveals whether the root was
        // emptied before it was filled.
        TImageList *root = colouredList(&form, QStringLiteral("ilTool"), 16, 0xFF000000, 3);
        // Each variant carries its scale in the blue channel, which holds up to 255: the 150 list
        // is filled with 0xFF000096, and qBlue gives back 150.
        for (int scale : c.Variants)
            colouredList(&form, QStringLiteral("ilTool_%1scale").arg(scale), 16 * scale / 100,
                         0xFF000000 | uint(scale));
        ScaleFormImageLists(&form, 150);
        EXPECT_EQ(root->Width(), c.Size) << c.Chosen;
        EXPECT_EQ(root->Height(), c.Size);
        ASSERT_EQ(root->Count(), 2) << c.Chosen; // the variant's images replace the designed ones
        EXPECT_EQ(qBlue(centre(root, 1)), c.Chosen);
        EXPECT_EQ(qAlpha(centre(root)), 255);
    }
}

TEST(ImageListScale, DisabledRootTakesGreyedCopiesUnlessItHasItsOwn)
{
    const QRgb red = qRgb(200, 0, 0);
    // Red has the weight 0.33, so 200 becomes 66 in all three channels. Grey made from the green
    // 200 % list would be about 130, so a wrong choice of variant would show.
    const int grey = qRound(0.33 * 200);
    for (const bool own : {false, true}) {
        QObject form;
        colouredList(&form, QStringLiteral("ilTool"), 16, 0xFF000000);
        colouredList(&form, QStringLiteral("ilTool_150scale"), 24, red);
        colouredList(&form, QStringLiteral("ilTool_200scale"), 32, qRgb(0, 200, 0));
        TImageList *disabled = colouredList(&form, QStringLiteral("ilToolDisabled"), 16, 0xFF000000);
        if (own)
            colouredList(&form, QStringLiteral("ilToolDisabled_150scale"), 24, qRgb(0, 0, 200));
        ScaleFormImageLists(&form, 150);
        EXPECT_EQ(disabled->Width(), 24);
        const QRgb c = centre(disabled);
        EXPECT_EQ(c, own ? qRgb(0, 0, 200) : qRgb(grey, grey, grey));
    }
}

TEST(ImageListScale, VariantWithoutRootFails)
{
    QObject form;
    colouredList(&form, QStringLiteral("ilTool"), 16, 0xFF000000);
    // One letter is missing compared with ilTool, so no list named ilTols exists to take the
    // images.
    colouredList(&form, QStringLiteral("ilTols_150scale"), 24, 0xFF000000);
    // Caught by hand instead of with EXPECT_THROW, because the message has to name the misspelt
    // list.
    try {
        ScaleFormImageLists(&form, 150);
        FAIL() << "no error";
    } catch (const EImageListName &e) {
        EXPECT_STREQ(e.what(), "Image list ilTols_150scale doesn't have a root. Verify it isn't misspelt.");
    }
    EXPECT_THROW(CheckImageListNames(&form), EImageListName);
}

TEST(ImageListScale, NothingHappensAt96Dpi)
{
    QObject form;
    TImageList *root = colouredList(&form, QStringLiteral("ilTool"), 16, 0xFF000000);
    colouredList(&form, QStringLiteral("ilTool_200scale"), 32, 0xFF0000C8);
    int called = 0;
    int data = 7;
    // Adds the value behind the pointer, so a final 7 proves both that the callback ran once and
    // that it received the caller's data.
    auto callback = [&called](void *Data) { called += *static_cast<int *>(Data); };
    // 96 ppi is 100 %: the 200 % list stays unused and the callback isn't called. At 192 ppi the
    // scale is 200 %, and the root grows from 16 to 32 px.
    ScaleFormForPPI(&form, 96, callback, &data);
    EXPECT_EQ(root->Width(), 16);
    EXPECT_EQ(called, 0);
    ScaleFormForPPI(&form, 192, callback, &data);
    EXPECT_EQ(root->Width(), 32);
    EXPECT_EQ(called, 7);

    // Lists without variants stay as designed.
    QObject plain;
    TImageList *only = colouredList(&plain, QStringLiteral("ilTool"), 16, 0xFF123456);
    // 144 ppi asks for 150 %, yet without a variant the designed 16 px images are not stretched to
    // 24.
    ScaleFormForPPI(&plain, 144);
    EXPECT_EQ(only->Width(), 16);
    EXPECT_EQ(centre(only), 0xFF123456);
}

TEST(ImageListScale, GreyMatrixOnOnePixel)
{
    struct TCase
    {
        QRgb In;
        int Grey;
    };
    // The weights are 0.33 for red, 0.649 for green and 0.121 for blue. White would come to 255 *
    // 1.1 = 280.5 and is held at 255.
    const TCase cases[] = {
        {qRgba(200, 100, 50, 255), 137},  // 66 + 64.9 + 6.05
        {qRgba(255, 255, 255, 255), 255}, // the weights add up to 1.1: clamped
        {qRgba(0, 0, 0, 255), 0},
    };
    for (const TCase &c : cases) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, c.In);
        GreyImage(image);
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0),
                  qRgba(c.Grey, c.Grey, c.Grey, 255));
    }
    // Alpha stays; the colour is weighed unpremultiplied.
    QImage half(1, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(200, 100, 50, 128));
    GreyImage(half);
    const QRgb out = half.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
    EXPECT_EQ(qAlpha(out), 128);
    // Weighing the premultiplied values, about half as large, would give a grey near 69. The
    // tolerance of 1 covers rounding while the pixel is converted.
    EXPECT_NEAR(qRed(out), 137, 1);
}

TEST(ImageListScale, TheProgramsOwnListsAreWellNamed)
{
    TLogDialog log;
    TInvalidProductDialog invalid;
    TGUIRenameDialog rename;
    TUniAboutDlg about;
    // Makes sure that the shared task dialog images hold a list at all; with none, the name check
    // below would pass without testing anything.
    EXPECT_EQ(TaskDialogImages()->findChildren<TImageList *>().size(), 1);
    for (const QObject *form :
         std::initializer_list<const QObject *>{TaskDialogImages(), &log, &invalid, &rename, &about})
        EXPECT_NO_THROW(CheckImageListNames(form)) << form->objectName().toStdString();
}

} // namespace
