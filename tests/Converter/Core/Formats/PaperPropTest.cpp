/*
 * Fixes the behaviour of the paper properties: the sizes in four units, the search for a paper by
 * its measures, the texts for sizes and margins, the options, the command line and the settings
 * file. Measures are kept in inches and converted on the way in and out. Several setters have side
 * effects, such as choosing the custom size or dropping autosize, so the order of calls in a test,
 * and of values in a load, decides the result. Most cases run as tables on one shared object,
 * which each row resets or overwrites as far as it needs.
 */
#include "Converter/Core/Formats/PaperProp.h"

#include "FormatsTestSupport.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace formatstest;

namespace {

constexpr double Eps = 1e-9;

// Switches the default locale for one test.
class LocaleScope
{
public:
    // QLocale() is the default locale at this moment, so it is read before the new one is set.
    // Nested scopes undo themselves in reverse order.
    explicit LocaleScope(const QLocale &Locale) : FPrevious(QLocale()) { QLocale::setDefault(Locale); }
    ~LocaleScope() { QLocale::setDefault(FPrevious); }

private:
    QLocale FPrevious;
};

} // namespace

TEST(PaperPropTest, DefaultsAfterConstruction)
{
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    EXPECT_EQ(p->Owner(), &owner);
    EXPECT_EQ(p->Size(), papA4);
    EXPECT_EQ(p->Orientation(), poPortrait);
    EXPECT_DOUBLE_EQ(p->Width(puInches), 8.2677);
    EXPECT_DOUBLE_EQ(p->Height(puInches), 11.6929);
    // Windows' own number for A4, which is not the position of papA4 in the enumeration.
    EXPECT_EQ(p->WindowPaperSize(), 9);
    EXPECT_EQ(p->SizeStr(), "A4");
    EXPECT_EQ(p->Options(), TPaperOptions(ppoAutosize) | ppoAutoRotate);
    EXPECT_EQ(p->AvailableOptions(), TPaperOptions(ppoFitToPage));
    EXPECT_EQ(p->WizardOptions(), TPaperWizardOptions());
    EXPECT_EQ(p->Units(), puInches);
    EXPECT_TRUE(p->Pages().isEmpty());
    EXPECT_DOUBLE_EQ(p->CustomPaperSize().Width, 10);
    EXPECT_DOUBLE_EQ(p->CustomPaperSize().Height, 10);
    // Empty while a listed paper is chosen, although a custom size of 10 by 10 is already held.
    // Choosing papCustom further down makes the same size appear as text.
    EXPECT_TRUE(p->CustomPaperSizeStr().isEmpty());
    for (TPaperMargin m : {pmLeft, pmTop, pmRight, pmBottom})
        EXPECT_DOUBLE_EQ(p->GetMarginIdx(m), 0.3);
    EXPECT_EQ(p->TopMarginStr(), "0.3");
    // ppoAutosize is set but not available.
    EXPECT_FALSE(p->AutoSizeCmd());
    // Rotation is not in the available options either, yet it reads as on: this getter looks at
    // the stored option alone, unlike the one for autosize.
    EXPECT_TRUE(p->AutoRotateCmd());
    EXPECT_FALSE(p->FitToPageCmd());
    EXPECT_FALSE(p->ForceFitToPageCmd());
    EXPECT_FALSE(p->FitToWidthCmd());
    p->SetSize(papCustom);
    EXPECT_EQ(p->CustomPaperSizeStr(), "10x10");
}

TEST(PaperPropTest, EnumerationOrdinalsAndNames)
{
    // The Windows numbers of several later papers are tied to these positions, and settings files
    // hold the names, so both are pinned here.
    EXPECT_EQ(int(papCustom), 40);
    EXPECT_EQ(int(papAnsiB), 48);
    const QMetaEnum sizes = QMetaEnum::fromType<TPaperSize>();
    EXPECT_EQ(sizes.keyCount(), 49);
    EXPECT_STREQ(sizes.valueToKey(papISOB4), "papISOB4");
    EXPECT_STREQ(sizes.valueToKey(papA2), "papA2");
    TFormatsTestOwner owner;
    const PPropInfo options = GetPropInfo(owner.Paper(), QStringLiteral("Options"));
    // The names and their order are what the property system offers for the set; the settings file
    // spells options with the same names.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->EnumNames(), QStringList({"ppoFitToPage", "ppoFitToWidth", "ppoAutosize",
                                                 "ppoAutoRotate", "ppoForceFitToPage"}));
}

TEST(PaperPropTest, WindowPaperNumbersAndNames)
{
    struct Case
    {
        TPaperSize Size;
        int Number;
        const char *Name;
    };
    // The numbers are not unique: 40 stands for both the German fanfold and the custom size, 42
    // for both ISO B4 and A1. A paper therefore can't be found again from its number alone. The
    // name is the enumerator without its "pap".
    const Case cases[] = {
        {papLetter, 1, "Letter"}, {papNote, 18, "Note"},
        {papEnv10, 20, "Env10"},  {papFanfoldStdGerman, 40, "FanfoldStdGerman"},
        {papISOB4, 42, "ISOB4"},  {papCustom, 40, "Custom"},
        {papA0, 41, "A0"},        {papA1, 42, "A1"},
        {papA2, 66, "A2"},        {papSuperB, 44, "SuperB"},
        {papAnsiB, 48, "AnsiB"},  {pap11X17, 17, "11X17"},
    };
    TFormatsTestOwner owner;
    for (const Case &c : cases) {
        owner.Paper()->SetSize(c.Size);
        EXPECT_EQ(owner.Paper()->WindowPaperSize(), c.Number) << c.Name;
        EXPECT_EQ(owner.Paper()->SizeStr(), c.Name);
    }
}

TEST(PaperPropTest, SizesInEveryUnitAndOrientation)
{
    struct Case
    {
        TPaperSize Size;
        TPrinterOrientation Orientation;
        TPaperUnit Units;
        double Width, Height;
    };
    // A unit is a plain factor on the inches: 25.4 for millimetres, 72 for points, 96 for pixels.
    // Landscape swaps the two sides. Portrait means the sides as listed, not the shorter one
    // first: the B6 envelope is 6.9291 wide and 4.9212 high in portrait.
    const Case cases[] = {
        {papA4, poPortrait, puInches, 8.2677, 11.6929},
        {papA4, poPortrait, puMM, 8.2677 * 25.4, 11.6929 * 25.4},
        {papA4, poPortrait, puPoints, 8.2677 * 72, 11.6929 * 72},
        {papA4, poPortrait, puPixels, 8.2677 * 96, 11.6929 * 96},
        {papA4, poLandscape, puInches, 11.6929, 8.2677},
        {papA4, poLandscape, puPixels, 11.6929 * 96, 8.2677 * 96},
        {papLetter, poPortrait, puInches, 8.5, 11},
        {papLetter, poPortrait, puMM, 215.9, 279.4},
        {papLetter, poPortrait, puPoints, 612, 792},
        {papLetter, poPortrait, puPixels, 816, 1056},
        {papLetter, poLandscape, puMM, 279.4, 215.9},
        {papEnvB6, poPortrait, puInches, 6.9291, 4.9212},
    };
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    for (const Case &c : cases) {
        p->SetSize(c.Size);
        p->SetOrientation(c.Orientation);
        EXPECT_NEAR(p->Width(c.Units), c.Width, Eps) << p->SizeStr().toStdString() << " unit " << c.Units;
        EXPECT_NEAR(p->Height(c.Units), c.Height, Eps) << p->SizeStr().toStdString() << " unit " << c.Units;
    }
    // The custom size turns with the sheet as well.
    p->SetCustomPaperSizeStr(QStringLiteral("4x6"));
    // The text above chose the custom size by itself. Landscape then turns 4 by 6 into 6 by 4.
    p->SetOrientation(poLandscape);
    EXPECT_DOUBLE_EQ(p->Width(puInches), 6);
    EXPECT_DOUBLE_EQ(p->Height(puInches), 4);
}

TEST(PaperPropTest, RoundedSizesAndPrintableArea)
{
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    EXPECT_EQ(p->WidthI(puPixels), 794);  // 793.6992
    EXPECT_EQ(p->HeightI(puPoints), 842); // 841.8888
    EXPECT_EQ(p->WidthI(puMM), 210);      // 209.99958
    // Halves go to the even neighbour.
    p->SetCustomPaperSize({2.5, 3.5});
    p->SetSize(papCustom);
    EXPECT_EQ(p->WidthI(puInches), 2);
    EXPECT_EQ(p->HeightI(puInches), 4);

    p->SetSize(papLetter);
    p->SetMargin(TPaperMargins::All(), 0.5);
    // Left 1 and right 0.5 leave 8.5 - 1.5 = 7 inches of width; top and bottom of 0.5 leave 11 - 1
    // = 10 of height.
    p->SetMarginIdx(pmLeft, 1);
    EXPECT_DOUBLE_EQ(p->RealWidth(puInches), 7);
    EXPECT_DOUBLE_EQ(p->RealHeight(puPoints), 10 * 72);
    p->SetOrientation(poLandscape);
    // The sheet turns but the margins stay with their sides: 11 - 1 - 0.5 = 9.5 inches.
    EXPECT_DOUBLE_EQ(p->RealWidth(puPixels), 9.5 * 96);
    // 25.4 mm is stored as 1 inch, for the two margins in the set alone; the right one keeps its
    // 0.5.
    p->SetMargin({pmTop, pmBottom}, puMM, 25.4);
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmTop), 1);
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmRight), 0.5);
    EXPECT_DOUBLE_EQ(p->GetMargin(pmBottom, puPoints), 72);
}

TEST(PaperPropTest, FindPaperSize)
{
    struct Case
    {
        double Width, Height;
        TPaperUnit Units;
        TPaperSize Expected;
    };
    // Where papers share a size the first one wins. Both sides must lie within 0.01 inch: 595 / 72
    // = 8.2639 is 0.0038 from A4's 8.2677 and passes, while 0.0101 does not. The sheet is not
    // turned, so 279.4 by 215.9, a Letter on its side, counts as custom.
    const Case cases[] = {
        {210, 297, puMM, papA4},
        {279.4, 215.9, puMM, papCustom},
        {8.5, 11, puInches, papLetter}, // before papLetterSmall and papNote
        {17, 11, puInches, papLedger},  // before papAnsiB
        {11, 17, puInches, papTabloid}, // before pap11X17
        {595, 842, puPoints, papA4},    // within 0.01 inch
        {8.2677 + 0.0099, 11.6929, puInches, papA4},
        {8.2677 + 0.0101, 11.6929, puInches, papCustom},
        {33.1 * 96, 46.8 * 96, puPixels, papA0},
        {0, 0, puInches, papCustom},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TPaperProperties::FindPaperSize(c.Width, c.Height, c.Units), c.Expected)
            << c.Width << " x " << c.Height;
}

TEST(PaperPropTest, SetAndInitFromPaperSize)
{
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    p->SetOptions(TPaperOptions(ppoAutosize) | ppoFitToWidth);
    p->SetOrientation(poLandscape);
    // A known size selects its paper and an unknown one becomes custom, converted to inches.
    // Orientation and options are left alone in both cases.
    p->SetPaperSize(210, 297, puMM);
    EXPECT_EQ(p->Size(), papA4);
    EXPECT_EQ(p->Orientation(), poLandscape);
    EXPECT_EQ(p->Options(), TPaperOptions(ppoAutosize) | ppoFitToWidth);
    p->SetPaperSize(100, 200, puMM);
    EXPECT_EQ(p->Size(), papCustom);
    EXPECT_DOUBLE_EQ(p->CustomPaperSize().Width, 100 / 25.4);
    EXPECT_DOUBLE_EQ(p->CustomPaperSize().Height, 200 / 25.4);

    // Unlike SetPaperSize, this one also tries the sheet turned: 279.4 by 215.9 is found as Letter
    // in landscape. An upright match sets portrait, as the A4 in points shows.
    p->InitFromPaperSize(279.4, 215.9, puMM);
    EXPECT_EQ(p->Size(), papLetter);
    EXPECT_EQ(p->Orientation(), poLandscape);
    p->InitFromPaperSize(595, 842, puPoints);
    EXPECT_EQ(p->Size(), papA4);
    EXPECT_EQ(p->Orientation(), poPortrait);
    // Set first so that the next call, which finds no paper either way, would be seen to change
    // it.
    p->SetOrientation(poLandscape);
    p->InitFromPaperSize(300, 100, puPoints);
    EXPECT_EQ(p->Size(), papCustom);
    EXPECT_EQ(p->Orientation(), poLandscape); // left as it was
    EXPECT_DOUBLE_EQ(p->CustomPaperSize().Width, 300.0 / 72);
    EXPECT_EQ(p->Options(), TPaperOptions(ppoAutosize) | ppoFitToWidth);
}

TEST(PaperPropTest, CustomSizeTexts)
{
    struct Case
    {
        const char *Text;
        double Width, Height; // inches
    };
    // Numbers above 200 without a unit are taken as millimetres, since such a sheet is unlikely in
    // inches; 150 stays inches unless "mm" follows. Blanks are ignored, and comma and point both
    // work as decimal mark.
    const Case cases[] = {
        {"210x297", 210 / 25.4, 297 / 25.4}, // above 200: millimetres
        {"300x400", 300 / 25.4, 400 / 25.4},
        {"300x400in", 300, 400}, // "i" keeps inches
        {"8.5x11", 8.5, 11},
        {"8,5x11", 8.5, 11},
        {"150x100", 150, 100},
        {"150x100 mm", 150 / 25.4, 100 / 25.4},
        {"100x150mm", 100 / 25.4, 150 / 25.4},
        {" 4 x 6 ", 4, 6},
        {"12", 12, 7}, // width only
    };
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    for (const Case &c : cases) {
        p->SetSize(papA4);
        // A second side of 7 shows what a text with a width only leaves in place: "12" gives 12 by
        // 7.
        p->SetCustomPaperSize({9, 7});
        // Autosize is set so that its removal can be seen: a text with a custom size ends it,
        // while fit-to-page stays.
        p->SetOptions(TPaperOptions(ppoAutosize) | ppoFitToPage);
        p->SetCustomPaperSizeStr(QString::fromLatin1(c.Text));
        EXPECT_EQ(p->Size(), papCustom) << c.Text;
        EXPECT_EQ(p->Options(), TPaperOptions(ppoFitToPage)) << c.Text;
        EXPECT_NEAR(p->CustomPaperSize().Width, c.Width, Eps) << c.Text;
        EXPECT_NEAR(p->CustomPaperSize().Height, c.Height, Eps) << c.Text;
    }
    p->SetCustomPaperSizeStr(QStringLiteral("210x297"));
    // The measures match A4, but the text setter does not look for a listed paper: the size stays
    // custom, and finding A4 is left to the caller.
    EXPECT_EQ(TPaperProperties::FindPaperSize(p->Width(puInches), p->Height(puInches), puInches), papA4);
    // Every custom size reads back as written; above 200 inches the unit is written too.
    const struct
    {
        TPaperDimensions Size;
        const char *Text;
    } roundTrips[] = {
        {{4.25, 6}, "4.25x6"}, {{200, 200}, "200x200"},       {{250, 300}, "250x300in"},
        {{8, 201}, "8x201in"}, {{1000.5, 12}, "1000.5x12in"},
    };
    for (const auto &c : roundTrips) {
        p->SetCustomPaperSize(c.Size);
        EXPECT_EQ(p->CustomPaperSizeStr(), c.Text);
        p->SetCustomPaperSizeStr(p->CustomPaperSizeStr());
        EXPECT_NEAR(p->CustomPaperSize().Width, c.Size.Width, Eps) << c.Text;
        EXPECT_NEAR(p->CustomPaperSize().Height, c.Size.Height, Eps) << c.Text;
    }

    // A part without digits fails; the size is custom by then.
    for (const char *bad : {"x297", "abc", "", "1.2.3x4"}) {
        p->SetSize(papA4);
        p->SetCustomPaperSize({9, 7});
        // The failed text leaves the old width of 9 in place, so the error costs the chosen paper
        // but not the custom measures.
        EXPECT_THROW(p->SetCustomPaperSizeStr(QString::fromLatin1(bad)), EConvertError) << bad;
        EXPECT_EQ(p->Size(), papCustom);
        EXPECT_DOUBLE_EQ(p->CustomPaperSize().Width, 9) << bad;
    }
}

TEST(PaperPropTest, MarginTexts)
{
    struct Case
    {
        const char *Text;
        double Inches;
    };
    // An "m" in upper or lower case means millimetres: "2M" is 2 / 25.4 inches. A blank between
    // digits is dropped. There is no guess by size as for paper, so 1000 stays 1000 inches.
    const Case cases[] = {
        {"0.5", 0.5},     {"0,5", 0.5},        {"10,5", 10.5},
        {"1 000", 1000},  {"10mm", 10 / 25.4}, {"12,5 mm", 12.5 / 25.4},
        {"2M", 2 / 25.4}, {" 1.25 ", 1.25},
    };
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    for (const Case &c : cases) {
        p->SetLeftMarginStr(QString::fromLatin1(c.Text));
        EXPECT_NEAR(p->GetMarginIdx(pmLeft), c.Inches, Eps) << c.Text;
    }
    p->SetTopMarginStr(QStringLiteral("1"));
    p->SetRightMarginStr(QStringLiteral("2"));
    p->SetBottomMarginStr(QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmTop), 1);
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmRight), 2);
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmBottom), 3);
    p->SetLeftMarginStr(QStringLiteral("0.75"));
    EXPECT_EQ(p->LeftMarginStr(), "0.75");
    // Large values read back: no digit grouping.
    p->SetLeftMarginStr(QStringLiteral("1 000"));
    // A grouped "1,000" would be read as 1, because a comma counts as the decimal mark.
    EXPECT_EQ(p->LeftMarginStr(), "1000");

    // "0.5in" is refused here although a paper size may carry "in". Texts such as "nan" and "inf"
    // have to fail as well, or they would spoil later size sums.
    for (const char *bad : {"abc", "", "210x297", "0.5in", "1.2.3", "nan", "inf"}) {
        // Stored anew in each pass, so a bad text that changed the margin can't hide behind the
        // one before it.
        p->SetLeftMarginStr(QStringLiteral("0.25"));
        EXPECT_THROW(p->SetLeftMarginStr(QString::fromLatin1(bad)), EConvertError) << bad;
        EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmLeft), 0.25) << bad;
    }
}

TEST(PaperPropTest, TextsFollowTheUserLocale)
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    // Texts are written with the locale's comma but read with either mark, so a value written
    // under one locale can be read under the other.
    EXPECT_EQ(p->TopMarginStr(), "0,3");
    p->SetTopMarginStr(QStringLiteral("0.5"));
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmTop), 0.5);
    p->SetTopMarginStr(QStringLiteral("1000,5"));
    EXPECT_EQ(p->TopMarginStr(), "1000,5");
    p->SetCustomPaperSizeStr(QStringLiteral("8.5x11"));
    EXPECT_EQ(p->CustomPaperSizeStr(), "8,5x11");
    // The command line uses the same locale texts, hence the commas. A custom size appears by
    // name, without its measures.
    EXPECT_EQ(p->GetCommandLine(), " -ps Custom -lm 0,3 -rm 0,3 -tm 1000,5 -bm 0,3");
    EXPECT_EQ(GetDefaultPaperUnit(), puMM);
    // Lives inside the German scope and is destroyed before it, so German returns first and then
    // the locale from before the test.
    LocaleScope us(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(GetDefaultPaperUnit(), puInches);
}

TEST(PaperPropTest, OptionSetters)
{
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    // Autosize is on by default; choosing a paper ends it.
    p->SetSize(papLetter);
    EXPECT_FALSE(p->Options().testFlag(ppoAutosize));
    // Autosize is checked on reading: the setter stores it even when it is not available, and the
    // getter hides it until it is.
    p->SetAutoSizeCmd(true);
    EXPECT_TRUE(p->Options().testFlag(ppoAutosize));
    EXPECT_FALSE(p->AutoSizeCmd()); // not available
    p->SetAvailableOptions(TPaperOptions(ppoFitToPage) | ppoAutosize);
    EXPECT_TRUE(p->AutoSizeCmd());

    p->SetAutoRotateCmd(false);
    // Rotation is checked on writing instead: the setter ignores true while rotation is not
    // available. The call before it clears the default, so the refusal can be seen.
    p->SetAutoRotateCmd(true);
    EXPECT_FALSE(p->Options().testFlag(ppoAutoRotate)); // not available
    p->SetAvailableOptions(p->AvailableOptions() | ppoAutoRotate);
    // The refused call left nothing behind, so it has to be repeated after rotation became
    // available.
    p->SetAutoRotateCmd(true);
    EXPECT_TRUE(p->AutoRotateCmd());

    // Fit-to-width and forced fit are not among the available options, yet their setters store
    // them and the getter below follows the stored value.
    p->SetFitToPageCmd(true);
    p->SetFitToWidthCmd(true);
    p->SetForceFitToPageCmd(true);
    EXPECT_EQ(p->Options(),
              TPaperOptions(ppoAutosize) | ppoAutoRotate | ppoFitToPage | ppoFitToWidth | ppoForceFitToPage);
    p->SetFitToWidthCmd(false);
    EXPECT_FALSE(p->FitToWidthCmd());

    // Orientation keeps auto-rotation, except for a set made for the command line.
    p->SetOrientation(poLandscape);
    EXPECT_TRUE(p->AutoRotateCmd());
    // A set made this way starts with rotation on too, but a given orientation there counts as
    // final and switches it off.
    auto cmd = TCustomProperties::CreateCmd<TFormatsTestOwner>();
    ASSERT_TRUE(cmd->Paper()->AutoRotateCmd());
    cmd->Paper()->SetOrientation(poLandscape);
    EXPECT_FALSE(cmd->Paper()->AutoRotateCmd());
    EXPECT_EQ(cmd->Paper()->Orientation(), poLandscape);
}

TEST(PaperPropTest, CommandLineText)
{
    TFormatsTestOwner owner;
    TPaperProperties *p = owner.Paper();
    // The margins follow in the order left, right, top, bottom. Portrait is the default and is
    // left out, while landscape adds "-po" after the size, as shown next.
    EXPECT_EQ(p->GetCommandLine(), " -ps A4 -lm 0.3 -rm 0.3 -tm 0.3 -bm 0.3");
    p->SetSize(pap11X17);
    p->SetOrientation(poLandscape);
    p->SetMarginIdx(pmLeft, 1);
    EXPECT_EQ(p->GetCommandLine(), " -ps 11X17 -po Landscape -lm 1 -rm 0.3 -tm 0.3 -bm 0.3");
}

TEST(PaperPropTest, WizardPages)
{
    struct Case
    {
        TFormatsTestOwner::TTestConvertType Type;
        const char *Page;
        bool Shown;
    };
    // PDF and DOC get both pages, TIFF the margins alone and JPG neither.
    const Case cases[] = {
        {TFormatsTestOwner::tctPDF, "PaperSize", true},   {TFormatsTestOwner::tctPDF, "PaperMargins", true},
        {TFormatsTestOwner::tctDOC, "PaperSize", true},   {TFormatsTestOwner::tctDOC, "PaperMargins", true},
        {TFormatsTestOwner::tctTIFF, "PaperSize", false}, {TFormatsTestOwner::tctTIFF, "PaperMargins", true},
        {TFormatsTestOwner::tctJPG, "PaperSize", false},  {TFormatsTestOwner::tctJPG, "PaperMargins", false},
    };
    TFormatsTestOwner owner;
    for (const Case &c : cases) {
        owner.SetConvertType(c.Type);
        const QString page = QString::fromLatin1(c.Page);
        EXPECT_EQ(owner.Paper()->ShowWizardPage(page, &owner), c.Shown) << c.Page << " " << c.Type;
        // The option set asks its paper options for the paper pages.
        EXPECT_EQ(owner.ShowWizardPage(page), c.Shown) << c.Page << " " << c.Type;
    }
}

TEST(PaperPropTest, CommandKeysReachTheirProperties)
{
    struct Case
    {
        const char *Path;
        const char *Value;
        const char *ReadBack;
    };
    // The third column is the normal form of the second: "1,5" is read with its comma and written
    // with the point, "25.4mm" comes back as 1 inch. 210 / 25.4 is written with 15 digits, enough
    // for the measure to survive being read again.
    const Case cases[] = {
        {"Paper.TopMarginStr", "1,5", "1.5"},
        {"Paper.LeftMarginStr", "25.4mm", "1"},
        {"Paper.BottomMarginStr", "0.25", "0.25"},
        {"Paper.RightMarginStr", "2", "2"},
        {"Paper.CustomPaperSizeStr", "210x297", "8.26771653543307x11.6929133858268"},
        {"Paper.Orientation", "poLandscape", "poLandscape"},
        {"Paper.Size", "papEnvMonarch", "papEnvMonarch"},
    };
    TFormatsTestOwner owner;
    for (const Case &c : cases) {
        // Each row is read back before the next is set, so the custom size chosen by one row does
        // not disturb the paper set by the last.
        setByPath(&owner, QString::fromLatin1(c.Path), QString::fromLatin1(c.Value));
        EXPECT_EQ(getByPath(&owner, QString::fromLatin1(c.Path)), c.ReadBack) << c.Path;
        EXPECT_TRUE(owner.IsCmdKeyVisible(QString::fromLatin1(c.Path))) << c.Path;
    }
}

// Every stored property survives a settings file; the read-only and command-only ones are not written.
TEST(PaperPropTest, SettingsFileRoundTrip)
{
    struct Case
    {
        const char *Path;
        const char *Value;
    };
    // The custom size leads because its text also changes Size and drops autosize; the options
    // come after it and replace the whole set.
    const Case cases[] = {
        {"Paper.CustomPaperSizeStr", "210x297"},
        {"Paper.Orientation", "poLandscape"},
        {"Paper.Options", "ppoFitToWidth,ppoForceFitToPage"},
        {"Paper.Units", "puMM"},
        {"Paper.Pages", "1-3,5"},
        {"Paper.TopMarginStr", "10mm"},
        {"Paper.BottomMarginStr", "0,75"},
        {"Paper.LeftMarginStr", "1"},
        {"Paper.RightMarginStr", "1 000"},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.xml"));
    TFormatsTestOwner saved;
    for (const Case &c : cases)
        setByPath(&saved, QString::fromLatin1(c.Path), QString::fromLatin1(c.Value));
    // No row names the size. It became custom through the text, and that is the value the file
    // must hold.
    ASSERT_EQ(saved.Paper()->Size(), papCustom);
    saveToFile(&saved, file);

    TFormatsTestOwner loaded;
    loadFromFile(&loaded, file);
    EXPECT_EQ(snapshot(loaded.Paper()), snapshot(saved.Paper()));
    EXPECT_EQ(loaded.Paper()->Options(), TPaperOptions(ppoFitToWidth) | ppoForceFitToPage);
    // Much tighter than Eps: the measure must not lose digits on its way through the text of the
    // file.
    EXPECT_NEAR(loaded.Paper()->CustomPaperSize().Width, 210 / 25.4, 1e-12);

    IXMLIniPtr ini = TXMLIni::Create(file);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\Paper"), false));
    EXPECT_EQ(ini->ReadString("Size", ""), "papCustom");
    // The marker can't be mistaken for a stored value, so getting it back proves that the key is
    // missing and not just empty.
    for (const char *absent : {"WindowPaperSize", "SizeStr", "AutoSizeCmd", "AutoRotateCmd", "FitToPageCmd",
                               "ForceFitToPageCmd", "FitToWidthCmd"})
        EXPECT_EQ(ini->ReadString(QString::fromLatin1(absent), "<none>"), "<none>") << absent;
}

// The custom size is applied first, so that a stored size, orientation and options win.
TEST(PaperPropTest, LoadOrderLetsSizeAndOptionsWin)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.xml"));
    {
        // Inner block, so that this writer is flushed and out of scope before the set is loaded
        // from the same file.
        IXMLIniPtr ini = TXMLIni::Create(file);
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\Paper"), true));
        // Written in the reverse order on purpose: the file's order does not matter.
        ini->WriteString("Options", "ppoAutosize");
        ini->WriteString("Orientation", "poLandscape");
        ini->WriteString("Size", "papLetter");
        // Applied late, this text would make the size custom again. Applied after the options, it
        // would also take autosize away.
        ini->WriteString("CustomPaperSizeStr", "100x150mm");
        ini->WriteString("LeftMarginStr", "not a number");
        ini->WriteString("TopMarginStr", "0,5");
        ASSERT_TRUE(ini->Flush());
    }
    TFormatsTestOwner owner;
    loadFromFile(&owner, file);
    TPaperProperties *p = owner.Paper();
    EXPECT_EQ(p->Size(), papLetter);
    EXPECT_EQ(p->Orientation(), poLandscape);
    // Choosing Letter drops autosize as well, so the options can hold it here just because they
    // are applied after the size.
    EXPECT_EQ(p->Options(), TPaperOptions(ppoAutosize));
    EXPECT_NEAR(p->CustomPaperSize().Width, 100 / 25.4, Eps);
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmLeft), 0.3); // a bad value is skipped
    EXPECT_DOUBLE_EQ(p->GetMarginIdx(pmTop), 0.5);
    // Letter is 8.5 by 11, so the width of 11 shows that size and orientation took effect
    // together.
    EXPECT_DOUBLE_EQ(p->Width(puInches), 11);
}

// Nothing here needs a printer: without any installed the set is made, stored and read.
TEST(PaperPropTest, DefaultsSurviveAStoreWithoutPrinters)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.xml"));
    TFormatsTestOwner saved;
    saveToFile(&saved, file);
    TFormatsTestOwner loaded;
    // Moves the target away from the defaults, which also drops autosize. Getting A4 and autosize
    // back proves that the file holds default values too and that loading applies them.
    loaded.Paper()->SetSize(papLetter);
    loadFromFile(&loaded, file);
    EXPECT_EQ(snapshot(loaded.Paper()), snapshot(saved.Paper()));
    EXPECT_EQ(loaded.Paper()->Size(), papA4);
    EXPECT_EQ(loaded.Paper()->Options(), TPaperOptions(ppoAutosize) | ppoAutoRotate);
}
