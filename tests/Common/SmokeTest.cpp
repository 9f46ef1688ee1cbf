/*
 * Checks that the tests run on Qt's offscreen platform with XDG_CONFIG_HOME set.
 */
#include <QString>
#include <gtest/gtest.h>

TEST(Smoke, HeadlessEnvironment)
{
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    EXPECT_FALSE(qgetenv("XDG_CONFIG_HOME").isEmpty());
}
