/*
 * Saves report properties to XML with a rename between the two saves, loads the second node into
 * another object and compares icon, flags and enumeration options. A last load from a nearly empty
 * node into that same object shows that loading replaces what was there instead of adding to it.
 */
#include "Report/ReportProp.h"

#include "Common/xXML.h"

#include <QImage>
#include <gtest/gtest.h>

TEST(ReportPropertiesTest, NodeFormCarriesTheOldNameTheIconAndTheEnumeration)
{
    TReportProperties report;
    EXPECT_EQ(report.ObjectEnumType, "file");
    report.SetName(QStringLiteral("A"));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    // One opaque pixel off the diagonal in a transparent picture: lost transparency or swapped
    // axes would show in the comparison.
    icon.setPixel(3, 5, qRgba(200, 10, 20, 255));
    report.SetIcon(icon);
    report.EnumOptions()->SetValues(QStringLiteral("depth"), QStringLiteral("2"));
    report.EnumOptions()
        ->Add(QStringLiteral("mask"))
        ->SetValues(QStringLiteral("ext"), QStringLiteral("pdf"));

    // A new report renamed writes no old name; a rename of a named one does.
    TxmlNode fresh;
    report.SaveToNode(MakeXMLNode(&fresh));
    EXPECT_FALSE(fresh.ValueExists("old_name"));
    report.SetName(QStringLiteral("B"));
    TxmlNode node;
    report.SaveToNode(MakeXMLNode(&node));
    EXPECT_EQ(node.Values("old_name"), "A");
    TxmlNode *img = node.FindNode("img");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Values("type"), "png");
    EXPECT_TRUE(QByteArray::fromBase64(img->Value()).startsWith("\x89PNG"));
    ASSERT_NE(node.FindNode("enum"), nullptr);
    EXPECT_EQ(node.FindNode("enum")->Values("depth"), "2");
    EXPECT_EQ(node.Count(), 2); // img, then enum

    // Set on the node by hand, so loading has a system flag to read.
    node.SetValueBool("system", true);
    TReportProperties loaded;
    loaded.LoadFromNode(MakeXMLNode(&node));
    EXPECT_TRUE(loaded.IsSystem());
    // The loaded picture is brought to the pixel format of the drawn one first, as a picture read
    // from PNG may come in another.
    EXPECT_EQ(loaded.Icon().convertToFormat(QImage::Format_ARGB32), icon);
    EXPECT_EQ(loaded.EnumOptions()->GetValues(QStringLiteral("depth")), "2");
    ASSERT_NE(loaded.EnumOptions()->FindNode(QStringLiteral("mask")), nullptr);

    // Without "enum" the options empty out; a damaged picture leaves no icon.
    TxmlNode bare;
    // The object still holds the icon and options of the previous load, so empty results here mean
    // they were dropped.
    bare.Add("img")->SetValue("not a picture");
    loaded.LoadFromNode(MakeXMLNode(&bare));
    EXPECT_TRUE(loaded.Icon().isNull());
    EXPECT_FALSE(loaded.IsSystem());
    EXPECT_EQ(loaded.EnumOptions()->Count(), 0);
    EXPECT_FALSE(loaded.EnumOptions()->ValueExists(QStringLiteral("depth")));
}
