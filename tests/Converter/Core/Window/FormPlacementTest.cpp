/*
 * Saves a window's bounds and maximized state to an XML-backed ini and loads them into other
 * windows. Each window has its own sub-key, named after its object name. One tree and one ini
 * serve the whole test, so later steps build on what earlier ones stored.
 */
#include "Converter/Core/Window/FormPlacement.h"

#include "Common/xXML.h"

#include <QWidget>
#include <gtest/gtest.h>

TEST(FormPlacementTest, StoredBoundsComeBackAndSmallOnesAreIgnored)
{
    TxmlNode tree;
    IXMLIniPtr ini = TXMLIni::Create(&tree);
    const QString prefix = QStringLiteral("Desktop\\Forms");

    QWidget stored;
    stored.setObjectName(QStringLiteral("fmReport"));
    stored.setGeometry(1500, 100, 1000, 700);
    SaveFormPlacement(&stored, ini, prefix);
    // The WriteString calls further down name no key, so they rely on fmReport still being the
    // open one.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Forms\\fmReport"), false));
    EXPECT_EQ(ini->ReadString(QStringLiteral("Rect"), QString()), "[1500,100,1000,700]");
    // The fallback is the opposite of the expected value, so a missing entry would fail here too.
    EXPECT_FALSE(ini->ReadBool(QStringLiteral("Maximize"), true));

    QWidget restored;
    restored.setObjectName(QStringLiteral("fmReport"));
    LoadFormPlacement(&restored, QRect(10, 10, 300, 200), ini, prefix, false);
    EXPECT_EQ(restored.geometry(), QRect(1500, 100, 1000, 700));
    EXPECT_FALSE(restored.isMaximized());

    // A width of 100 or less leaves the design bounds; negative positions become 0.
    ini->WriteString(QStringLiteral("Rect"), QStringLiteral("[-20,-5,100,700]"));
    QWidget small;
    small.setObjectName(QStringLiteral("fmReport"));
    // These bounds differ from the default rectangle passed to the load, so the check shows that a
    // rejected entry leaves the geometry alone instead of applying the default.
    small.setGeometry(5, 6, 400, 300);
    LoadFormPlacement(&small, QRect(10, 10, 300, 200), ini, prefix, false);
    EXPECT_EQ(small.geometry(), QRect(5, 6, 400, 300));
    ini->WriteString(QStringLiteral("Rect"), QStringLiteral("[-20,-5,640,480]"));
    LoadFormPlacement(&small, QRect(10, 10, 300, 200), ini, prefix, false);
    EXPECT_EQ(small.geometry(), QRect(0, 0, 640, 480));

    // Nothing stored: the default bounds and state.
    QWidget fresh;
    fresh.setObjectName(QStringLiteral("fmOther"));
    LoadFormPlacement(&fresh, QRect(10, 20, 300, 200), ini, prefix, true);
    EXPECT_EQ(fresh.geometry(), QRect(10, 20, 300, 200));
    EXPECT_TRUE(fresh.windowState().testFlag(Qt::WindowMaximized));

    // A maximized window stores only that, its last bounds stay.
    fresh.setWindowState(Qt::WindowMaximized);
    SaveFormPlacement(&fresh, ini, prefix);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Forms\\fmOther"), false));
    EXPECT_TRUE(ini->ReadBool(QStringLiteral("Maximize"), false));
    EXPECT_EQ(ini->ReadString(QStringLiteral("Rect"), QString()), QString());
}
