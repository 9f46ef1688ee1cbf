/*
 * Tests the wizard page that chooses the conversion target and the TIFF pages that depend on that
 * choice. The targets come from a small scheme made for each test, and the scheme's project must
 * exist before a page is built, since the page lists its targets. Most tests run a wizard whose
 * list of pages follows the current values, then press Start and read the options back.
 */
#include "Converter/Core/Formats/frWizardConvertType.h"
#include "Converter/Core/Formats/frWizardTIFF.h"

#include "Common/FileList.h"
#include "Converter/Core/Wizard/xWizardBox.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "FormatsTestOwner.h"
#include "SchemeProject.h"
#include "WizardFixtures.h"

#include <QGridLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Builds a scheme with the first Count targets, each with a caption such as "DOC file" and the
// value "DOC". Count must not exceed the twelve names below.
QByteArray schemeWithTargets(int Count)
{
    QByteArray xml = "<converters>";
    // The order matters, since the tests choose targets by index: PDF is 1 and TIFF is 2.
    const char *const names[] = {"DOC", "PDF", "TIFF", "JPG", "XLS", "GIF",
                                 "PNG", "BMP", "TXT",  "RTF", "X11", "X12"};
    for (int i = 0; i < Count; ++i)
        xml += "<convert name=\"" + QByteArray(names[i]) + " file\" value=\"" + names[i] + "\"/>";
    return xml + "</converters>";
}

const QByteArray kTypePages = "<wizard><page class=\"ConvertType\" caption=\"Type\"/>"
                              "<include file=\"TIFF\"/></wizard>";

// Runs the converter-choice page and the TIFF pages.
bool runPages(TCustomProperties *Props, const std::function<void(TDrivenPageWizard &)> &Steps)
{
    registerWizardConvertType();
    registerWizardTIFF();
    std::unique_ptr<TxmlNode> tree = LoadXMLBytes(kTypePages);
    // The include has to be expanded before the wizard is built, because the TIFF pages come from
    // it.
    ExpandIncludes(tree.get(), QString());
    // Start needs a file to convert.
    if (Props->List()->Count() == 0)
        Props->List()->Add(QStringLiteral("/in/a.xml"));
    TDrivenPageWizard wizard;
    wizard.Drive = Steps;
    wizard.Build(tree.get(), nullptr);
    return wizard.Execute(Props);
}

// Returns the class names of the pages listed at the moment, without the header rows, so a test
// can see pages come and go.
QStringList rows(const TDrivenPageWizard &W)
{
    QStringList result;
    for (int i = 0; i < W.PageBox()->Count(); ++i)
        if (!W.PageBox()->IsHeader(i))
            result << W.PageBox()->Page(i)->Values(QByteArrayLiteral("class"));
    return result;
}

TEST(ConvertTypePage, TargetsOfTheScheme)
{
    {
        // The inner block ends this project before the next one, with ten targets, is created.
        TSchemeProject project(schemeWithTargets(12));
        TConvertTypeWizardFrame page;
        ASSERT_EQ(page.rgConvert->count(), 12);
        EXPECT_EQ(page.rgConvert->items().first(), QStringLiteral("DOC file"));
        // Two columns: the second item beside the first.
        auto *grid = page.rgConvert->findChild<QGridLayout *>();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->columnCount(), 2);
    }
    TSchemeProject project(schemeWithTargets(10));
    TConvertTypeWizardFrame page;
    EXPECT_EQ(page.rgConvert->count(), 10);
    // Ten targets still fit in one column, while twelve take two.
    EXPECT_EQ(page.rgConvert->findChild<QGridLayout *>()->columnCount(), 1);
}

TEST(ConvertTypePage, ChoosingATargetChangesThePages)
{
    TSchemeProject project(schemeWithTargets(4));
    TTestFormatOwner props;
    // Starting from DOC makes it visible that the lower-case "pdf" really changes the type.
    props.ConvertType = htDOC;
    props.SetConvertTypeStr(QStringLiteral("pdf"));
    ASSERT_EQ(props.ConvertType, htPDF);
    EXPECT_TRUE(runPages(&props, [](TDrivenPageWizard &W) {
        auto *page = W.Page<TConvertTypeWizardFrame>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->rgConvert->itemIndex(), 1);
        // No TIFF page for a PDF target.
        EXPECT_EQ(rows(W), QStringList{"ConvertType"});
        // The list of pages changes with the click itself, before Start is pressed.
        page->rgConvert->button(2)->click();
        EXPECT_EQ(rows(W), (QStringList{"ConvertType", "TIFFCompression", "TIFFPhotometInterpret"}));
        W.Start();
    }));
    EXPECT_EQ(props.ConvertType, htTIFF);

    // A lower-case command finds its target; an unknown one is kept when the page is left.
    props.ConvertType = htXLS;
    EXPECT_TRUE(runPages(&props, [](TDrivenPageWizard &W) {
        EXPECT_EQ(W.Page<TConvertTypeWizardFrame>()->rgConvert->itemIndex(), -1);
        W.Start();
    }));
    EXPECT_EQ(props.ConvertType, htXLS);
}

TEST(TIFFPages, RoundTripTheirValues)
{
    TSchemeProject project(schemeWithTargets(4));
    TTestFormatOwner props;
    props.ConvertType = htTIFF;
    TTIFFileProperties *tiff = props.TIFF;
    // Both values are set beforehand, so the pages must show what is stored and not just their
    // first item.
    tiff->SetCompression(ioTIFF_PACKBITS);
    tiff->SetPhotometInterpret(ioTIFF_CMYK);
    EXPECT_TRUE(runPages(&props, [](TDrivenPageWizard &W) {
        EXPECT_EQ(rows(W), (QStringList{"ConvertType", "TIFFCompression", "TIFFPhotometInterpret"}));
        W.Next();
        auto *compression = W.Page<TWizardTIFFCompressionFrame>();
        ASSERT_NE(compression, nullptr);
        EXPECT_EQ(compression->rgValue->items().at(compression->rgValue->itemIndex()),
                  QStringLiteral("RLE compression (packbits)"));
        W.Next();
        auto *photomet = W.Page<TWizardTIFFPhotometFrame>();
        ASSERT_NE(photomet, nullptr);
        EXPECT_EQ(photomet->rgValue->items().at(photomet->rgValue->itemIndex()), QStringLiteral("CMYK"));
        photomet->rgValue->button(1)->click(); // Black is zero
        // Going back to change the compression removes the photometric page, yet the choice made
        // on it is still stored at the end.
        W.Back();
        // JPEG compression brings the two JPEG pages instead of the photometric one.
        compression->rgValue->button(3)->click();
        EXPECT_EQ(rows(W),
                  (QStringList{"ConvertType", "TIFFCompression", "TIFFJPEGColorSpace", "TIFFJPEGQuality"}));
        W.Next();
        auto *space = W.Page<TWizardTIFFJPEGColorSpaceFrame>();
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->rgValue->itemIndex(), 2); // YCbCr
        // The fourth button selects CMYK, checked after Start.
        space->rgValue->button(3)->click();
        W.Next();
        auto *quality = W.Page<TWizardTIFFJPEGQualityFrame>();
        ASSERT_NE(quality, nullptr);
        EXPECT_EQ(quality->edQuality->value(), 80);
        quality->edQuality->setValue(55);
        W.Start();
    }));
    EXPECT_EQ(tiff->Compression(), ioTIFF_JPEG);
    EXPECT_EQ(tiff->PhotometInterpret(), ioTIFF_BLACKISZERO);
    EXPECT_EQ(tiff->JPEGColorSpace(), ioJPEG_CMYK);
    EXPECT_EQ(tiff->JPEGQuality(), 55);
}

} // namespace
