/*
 * Checks that an info frame hears program-wide notices, keeps its toolbar panel in place and shows
 * the chosen item. Notices come through a global message bus, which may be gone before the frame
 * is. A file on disk is shown directly, while an archive entry is first copied into the run folder
 * on another thread and the earlier file stays on show. Tests of that part therefore pump the
 * event loop until the copy has arrived.
 */
#include "Converter/Core/cmFrame.h"
#include "../../Common/ShellFixtures.h"
#include "Common/MessageBus.h"
#include "Common/Timers.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/frInfo.h"
#include "Platform/RunFolder.h"
#include "Platform/ShellItem.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records what reaches the frame, in order of arrival. Notify and Translate replace the base
// handling, while FileChanged still runs it.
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
    // The global pointers are cleared while the bus and timers still exist; both are fixture
    // members and are destroyed only after TearDown.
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
    // The event may arrive as a number or as text: 0 becomes cnStartConvert and "1" becomes
    // cnStopConvert. Delivery is immediate, as no events are processed before the checks.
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
        // The timer is due at once but needs the event loop to fire. Destroying the frame it is
        // registered for has to remove it first, or the callback would run in processEvents below.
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
    // Only the global pointers are cleared; the fixture's objects live on. The frame's destructor
    // must cope with finding neither service, and getting through it without a crash is the whole
    // test.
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
    // The panel is 68 wide, so its left edge is the frame width minus 68: 232, 452 and 52 for
    // these sizes. Its place is kept up although it is hidden.
    for (const QSize size : {QSize(300, 200), QSize(520, 90), QSize(120, 400)}) {
        frame.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(frame.pnToolbar->geometry(), QRect(size.width() - 68, 0, 68, 34)) << size.width();
    }
    EXPECT_FALSE(frame.pnToolbar->isVisible());
}

// Lets the copy of an archive entry, made off the interface thread, reach the frame.
void waitForCopy(const TInfoFrame &Frame)
{
    QDeadlineTimer deadline(30000);
    while (Frame.CopyPending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // A failed ASSERT leaves only this helper, so the calling test carries on after a timeout.
    ASSERT_FALSE(Frame.CopyPending());
}

TEST(InfoFrame, FilesAreShownInPlaceArchiveEntriesThroughOneBoundedCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.xml"));
    const QString zip = dir.filePath(QStringLiteral("pack.zip"));
    ASSERT_TRUE(testsupport::writeAll(plain, "<a/>"));
    // A small archive whose second entry unpacks to more than a pane ever shows.
    ASSERT_TRUE(shellfixtures::makeZip(zip, {{"first.xml", "<b/>"},
                                             {"second.json", "[1]"},
                                             {"bomb.xml", QByteArray(MaxPreviewCopySize + 1, '\0')}}));
    // The entry of zeros is one byte over the cap yet packs small, so its refusal below must come
    // from the unpacked size, not from the size of the archive.
    ASSERT_LT(QFileInfo(zip).size(), 1 << 20);

    TCountingFrame frame;
    // A file on disk is shown where it is and is never removed.
    const TShellItem plainItem = TShellItem::FromPath(plain);
    frame.PIDLChanged(&plainItem);
    EXPECT_EQ(frame.FileName(), plain);

    const TShellItem firstItem = TShellItem::InArchive(zip, QStringLiteral("first.xml"));
    frame.PIDLChanged(&firstItem);
    EXPECT_TRUE(frame.CopyPending()) << "the entry is copied off the interface thread";
    EXPECT_EQ(frame.FileName(), plain);
    waitForCopy(frame);
    const QString firstCopy = frame.FileName();
    EXPECT_TRUE(firstCopy.startsWith(RunFolderPath() + u'/'));
    EXPECT_EQ(testsupport::readAll(firstCopy), QByteArray("<b/>"));
    EXPECT_TRUE(QFileInfo::exists(plain));

    const TShellItem secondItem = TShellItem::InArchive(zip, QStringLiteral("second.json"));
    frame.PIDLChanged(&secondItem);
    waitForCopy(frame);
    const QString secondCopy = frame.FileName();
    EXPECT_TRUE(secondCopy.endsWith(QStringLiteral(".json")));
    EXPECT_EQ(testsupport::readAll(secondCopy), QByteArray("[1]"));
    // Showing the next copy removes the one before, so copies do not pile up in the run folder.
    EXPECT_FALSE(QFileInfo::exists(firstCopy));

    // Items that cannot be shown keep the shown file: a missing file, an entry above the cap.
    const QString folder = ExtractPathPart(secondCopy);
    const int filesBefore = QDir(folder).entryList(QDir::Files).size();
    const TShellItem missing = TShellItem::FromPath(dir.filePath(QStringLiteral("gone.xml")));
    const TShellItem bomb = TShellItem::InArchive(zip, QStringLiteral("bomb.xml"));
    // The missing file fails at once with an exception. The oversized entry fails only during the
    // copy, so it is reported through CopyError instead.
    for (const TShellItem *item : {&missing, &bomb}) {
        SCOPED_TRACE(item->ParsingName().toStdString());
        if (item == &missing)
            EXPECT_THROW(frame.PIDLChanged(item), std::runtime_error);
        else
            frame.PIDLChanged(item);
        waitForCopy(frame);
        EXPECT_EQ(frame.FileName(), secondCopy);
        EXPECT_TRUE(QFileInfo::exists(secondCopy));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), filesBefore);
    }
    EXPECT_TRUE(frame.CopyError().endsWith(QStringLiteral("too large"))) << frame.CopyError().toStdString();

    // A copy overtaken by the next item is never shown, and leaves no file behind.
    frame.PIDLChanged(&firstItem);
    frame.PIDLChanged(&plainItem);
    EXPECT_FALSE(frame.CopyPending());
    // Lets the overtaken copy finish and handles whatever it posted, so a late result would show
    // up in the checks. The file count is one lower because secondCopy went when the plain file
    // was shown.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.FileName(), plain);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), filesBefore - 1);
    frame.PIDLChanged(&secondItem);
    waitForCopy(frame);
    const QString thirdCopy = frame.FileName();

    frame.PIDLChanged(nullptr);
    EXPECT_TRUE(frame.FileName().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(secondCopy));
    EXPECT_FALSE(QFileInfo::exists(thirdCopy));
    // The refused items and the overtaken copy are absent from the history; the closing empty name
    // comes from the null item.
    EXPECT_EQ(frame.Shown, (QStringList{plain, firstCopy, secondCopy, plain, thirdCopy, QString()}));
    EXPECT_EQ(testsupport::readAll(plain), QByteArray("<a/>"));
}
