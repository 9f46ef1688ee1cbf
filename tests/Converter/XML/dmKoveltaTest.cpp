#include "Converter/XML/dmKovelta.h"

#include "Common/xHash.h"
#include "Common/xProduct.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(KoveltaProjectData, RegistrationNamesTheConfigurationAndTheHighlightCodes)
{
    const QString oldConfig = ConfigName();
    const QString oldCaption = ConvertToCaption();
    const int oldBase = HighlightCodeBase;

    ConvertToCaption() = QStringLiteral("Convert to: ");
    registerXMLProjectData();
    EXPECT_FALSE(ConfigName().isEmpty());
    EXPECT_TRUE(ConvertToCaption().isEmpty());
    HighlightCodeBase = 1000;
    registerKoveltaProjectData();
    EXPECT_EQ(ConfigName(), QStringLiteral("Kovelta"));
    EXPECT_TRUE(ConvertToCaption().isEmpty());
    // The PDF and HTML highlight tasks register under 0 and 7: the base is 0, not a block.
    EXPECT_EQ(HighlightCodeBase, 0);
    EXPECT_EQ(HighlightCodeBase + xctPDF, 0);
    EXPECT_EQ(HighlightCodeBase + xctHTML, 7);

    ConfigName() = oldConfig;
    ConvertToCaption() = oldCaption;
    HighlightCodeBase = oldBase;
}

TEST(KoveltaProjectData, JsonContentIsAcceptedWhateverItsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString json = dir.filePath(QStringLiteral("data.txt"));
    ASSERT_TRUE(testsupport::writeAll(json, "  [1, 2]"));

    TKoveltaProjectData project;
    EXPECT_NE(qobject_cast<TXMLProjectData *>(&project), nullptr);
    QString product = QStringLiteral("other");
    EXPECT_TRUE(project.CanConvertFile(json, product));
    EXPECT_TRUE(product.isEmpty());

    // A file type that the product filter gives to another product is refused unless its
    // content is JSON.
    const QString oldProduct = ProductId();
    ProductId() = QStringLiteral("ZembraKovelta");
    project.ProductFilter()->Add("dat", "ZembraOther");
    const QString other = dir.filePath(QStringLiteral("rows.dat"));
    ASSERT_TRUE(testsupport::writeAll(other, "<rows/>"));
    EXPECT_FALSE(project.CanConvertFile(other, product));
    EXPECT_EQ(product, QStringLiteral("ZembraOther"));
    const QString otherJson = dir.filePath(QStringLiteral("rows2.dat"));
    ASSERT_TRUE(testsupport::writeAll(otherJson, "\xEF\xBB\xBF {\"rows\": []}"));
    EXPECT_TRUE(project.CanConvertFile(otherJson, product));
    ProductId() = oldProduct;

    // Made by class, as the program makes its application object.
    std::unique_ptr<QObject> made(TKoveltaProjectData::staticMetaObject.newInstance());
    EXPECT_NE(qobject_cast<TKoveltaProjectData *>(made.get()), nullptr);
}

} // namespace
