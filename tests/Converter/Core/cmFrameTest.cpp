#include "Converter/Core/cmFrame.h"
#include "Common/MessageBus.h"
#include "Common/Timers.h"
#include "Converter/Core/frInfo.h"
#include "Platform/ShellItem.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class TCountingFrame : public TInfoFrame
{
public:
    using TInfoFrame::TInfoFrame;
    void Notify(TConverterNotify Event) override { Events.push_back(Event); }
    void Translate() override { ++Translations; }
    void FileChanged(const QString &FileName) override
    {
        TInfoFrame::FileChanged(FileName);
        Shown.push_back(FileName);
    }
    std::vector<TConverterNotify> Events;
    int Translations = 0;
    QStringList Shown;
};

// Installs a bus and timers as the program's own for one test.
class FrameBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGlobalMessageBus(&bus);
        SetGlobalTimers(&timers);
    }
    void TearDown() override
    {
        SetGlobalMessageBus(nullptr);
        SetGlobalTimers(nullptr);
    }
    TMessageBus bus;
    TTimers timers;
};

} // namespace

TEST_F(FrameBusTest, LanguageChangeAndConversionNoticesReachTheFrame)
{
    TCountingFrame frame;
    bus.Publish(QStringLiteral("language.change"), Variant());
    bus.Publish(QStringLiteral("frame.notify"), Variant(0));
    bus.Publish(QStringLiteral("frame.notify"), Variant(QStringLiteral("1")));
    EXPECT_EQ(frame.Translations, 1);
    EXPECT_EQ(frame.Events, (std::vector<TConverterNotify>{cnStartConvert, cnStopConvert}));
}

TEST_F(FrameBusTest, DestroyedFrameLeavesNoSubscriptionOrTimer)
{
    bool fired = false;
    {
        auto frame = std::make_unique<TCountingFrame>();
        timers.AddTimer(
            0, frame.get(), [&fired] { fired = true; }, QStringLiteral("FrameTimer"));
        ASSERT_EQ(timers.Count(), 1);
    }
    EXPECT_EQ(timers.Count(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(fired);
    // Nobody is left to receive these.
    bus.Publish(QStringLiteral("language.change"), Variant());
    bus.Publish(QStringLiteral("frame.notify"), Variant(1));
}

TEST_F(FrameBusTest, FrameOutlivingTheServicesIsDestroyedSafely)
{
    auto frame = std::make_unique<TCountingFrame>();
    SetGlobalMessageBus(nullptr);
    SetGlobalTimers(nullptr);
    frame.reset();
    SUCCEED();
}

TEST(InfoFrame, ToolbarPanelStaysInTheTopRightCorner)
{
    TInfoFrame frame;
    frame.resize(300, 200);
    frame.show();
    QCoreApplication::processEvents();
    for (const QSize size : {QSize(300, 200), QSize(520, 90), QSize(120, 400)}) {
        frame.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(frame.pnToolbar->geometry(), QRect(size.width() - 68, 0, 68, 34)) << size.width();
    }
    EXPECT_FALSE(frame.pnToolbar->isVisible());
}

TEST(InfoFrame, ShellItemsAreShownThroughOneTemporaryCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.xml"));
    const QString second = dir.filePath(QStringLiteral("second.json"));
    ASSERT_TRUE(testsupport::writeAll(first, "<a/>"));
    ASSERT_TRUE(testsupport::writeAll(second, "[1]"));

    TCountingFrame frame;
    const TShellItem firstItem = TShellItem::FromPath(first);
    frame.PIDLChanged(&firstItem);
    const QString firstCopy = frame.FileName();
    ASSERT_FALSE(firstCopy.isEmpty());
    EXPECT_NE(firstCopy, first);
    EXPECT_EQ(testsupport::readAll(firstCopy), QByteArray("<a/>"));

    const TShellItem secondItem = TShellItem::FromPath(second);
    frame.PIDLChanged(&secondItem);
    const QString secondCopy = frame.FileName();
    EXPECT_TRUE(secondCopy.endsWith(QStringLiteral(".json")));
    EXPECT_EQ(testsupport::readAll(secondCopy), QByteArray("[1]"));
    EXPECT_FALSE(QFileInfo::exists(firstCopy));

    // An item that cannot be copied keeps the shown file.
    const TShellItem missing = TShellItem::FromPath(dir.filePath(QStringLiteral("gone.xml")));
    EXPECT_THROW(frame.PIDLChanged(&missing), std::runtime_error);
    EXPECT_EQ(frame.FileName(), secondCopy);
    EXPECT_TRUE(QFileInfo::exists(secondCopy));

    frame.PIDLChanged(nullptr);
    EXPECT_TRUE(frame.FileName().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(secondCopy));
    EXPECT_EQ(frame.Shown, (QStringList{firstCopy, secondCopy, QString()}));
}
