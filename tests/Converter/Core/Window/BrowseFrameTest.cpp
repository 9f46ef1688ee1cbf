/*
 * Tests the behaviour shared by browse frames, using a minimal frame that records the checks it is
 * told to make. Time is stepped by hand through the timer service or a replaced clock, so delays
 * are checked to the millisecond. Check changes travel between frames over the message bus, and
 * the tests follow them from the sending frame to the receiving one and watch for echoes. The rest
 * covers posted folder changes, teardown, layout options and the cloned edit menu.
 */
#include "Common/MessageBus.h"
#include "Common/xXML.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/frBrowse.h"
#include "Converter/Core/Window/xInfiniteProgress.h"
#include "DialogFixtures.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The least a frame needs in order to be created: no list, no files, no edit submenu. Only
// CheckFile does real work, logging each call as "+name" or "-name".
class TTestBrowseFrame : public TBrowseFrame
{
public:
    using TBrowseFrame::TBrowseFrame;
    QMenu *EditSubitems() override { return nullptr; }
    QWidget *ActiveControl() override { return this; }
    void PopulateList(TFileList &) override {}
    int FileCount() override { return 0; }
    void CheckFile(const QString &FileName, bool bCheck) override
    {
        // Logged before the throw, so a test can see that a failing call did arrive.
        Checked.append((bCheck ? QStringLiteral("+") : QStringLiteral("-")) + FileName);
        if (Throw)
            throw std::runtime_error("view failed");
        // A list view reports the change it just made, as it does for the user's own.
        DoFileCheckChanged(FileName, FileName, bCheck);
    }
    QStringList Checked;
    bool Throw = false;
};

// The base fixture supplies the hand-driven timers and the bus that the tests use as timers and
// bus.
class BrowseFrameTest : public TFrameServicesTest
{
};

// Counts the folder-change requests posted to a frame.
class TPostCounter : public QObject
{
public:
    // Returning false lets the event go on to the frame, so counting does not stop the delivery
    // being counted.
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Type(TBrowseFrame::FolderChangeMessage))
            ++Count;
        return false;
    }
    int Count = 0;
};

} // namespace

TEST_F(BrowseFrameTest, FocusChangesFireOnceAfterTheLastHasRested)
{
    // Each new focus restarts a wait of 500 ms. The last one comes at 200, so the only call is due
    // at 700: nothing at 699, and the later run to 5000 shows that no second call follows.
    TTestBrowseFrame frame;
    QStringList fired;
    std::vector<qint64> at;
    frame.OnFileChange = [&](TBrowseFrame *Sender, const QString &FileName) {
        EXPECT_EQ(Sender, &frame);
        fired.append(FileName);
        at.push_back(timers.Now);
    };
    frame.SetFocusedFile(QStringLiteral("a.xml"), false);
    timers.RunUntil(100);
    frame.SetFocusedFile(QStringLiteral("b.xml"), false);
    timers.RunUntil(200);
    frame.SetFocusedFile(QStringLiteral("c.xml"), false);
    timers.RunUntil(699);
    EXPECT_TRUE(fired.isEmpty());
    timers.RunUntil(5000);
    EXPECT_EQ(fired, QStringList{QStringLiteral("c.xml")});
    EXPECT_EQ(at, std::vector<qint64>{700});

    // An immediate change fires at once and takes the pending one with it.
    fired.clear();
    // Set at 5000, this change would be due at 5500. The immediate one at 5100 must cancel it, or
    // "d.xml" would be reported after "e.xml".
    frame.SetFocusedFile(QStringLiteral("d.xml"), false);
    timers.RunUntil(5100);
    frame.SetFocusedFile(QStringLiteral("e.xml"), true);
    EXPECT_EQ(fired, QStringList{QStringLiteral("e.xml")});
    timers.RunUntil(9000);
    EXPECT_EQ(fired, QStringList{QStringLiteral("e.xml")});
    EXPECT_EQ(frame.FocusedFile(), QStringLiteral("e.xml"));
}

TEST_F(BrowseFrameTest, TwoFramesKeepTheirFocusTimersApart)
{
    TTestBrowseFrame first, second;
    QStringList fired;
    first.OnFileChange = [&](TBrowseFrame *, const QString &F) { fired.append(F); };
    second.OnFileChange = [&](TBrowseFrame *, const QString &F) { fired.append(F); };
    first.SetFocusedFile(QStringLiteral("1.xml"), false);
    second.SetFocusedFile(QStringLiteral("2.xml"), false);
    timers.RunUntil(500);
    // Both timers are due at 500 and their order does not matter, so the names are sorted before
    // comparing.
    fired.sort();
    EXPECT_EQ(fired, (QStringList{QStringLiteral("1.xml"), QStringLiteral("2.xml")}));
}

TEST_F(BrowseFrameTest, BusyIndicatorShowsOnlyAfterASecondAndOnceWhenNested)
{
    TTestBrowseFrame frame;
    frame.resize(400, 300);
    frame.BeginProcess();
    // The second call nests. It must neither restart the wait of one second nor lead to a second
    // indicator.
    frame.BeginProcess();
    EXPECT_TRUE(frame.InProcess());
    timers.RunUntil(999);
    EXPECT_EQ(frame.BusyIndicator(), nullptr);
    timers.RunUntil(1000);
    TxInfiniteProgress *indicator = frame.BusyIndicator();
    ASSERT_NE(indicator, nullptr);
    // The indicator is 128 pixels square and centred: (400 - 128) / 2 = 136 across and (300 - 128)
    // / 2 = 86 down.
    EXPECT_EQ(indicator->geometry(), QRect(136, 86, 128, 128));
    EXPECT_TRUE(indicator->Active());
    EXPECT_EQ(indicator->Interval(), 5);
    EXPECT_EQ(frame.findChildren<TxInfiniteProgress *>().size(), 1);

    // The first end closes only the inner level, so the same indicator stays until the second end
    // removes it.
    frame.EndProcess();
    EXPECT_EQ(frame.BusyIndicator(), indicator);
    frame.EndProcess();
    EXPECT_FALSE(frame.InProcess());
    EXPECT_EQ(frame.BusyIndicator(), nullptr);
    EXPECT_TRUE(frame.findChildren<TxInfiniteProgress *>().isEmpty());

    // A listing that ends within the second never shows it.
    frame.BeginProcess();
    // The process begins at 1000 and ends at 1900, 100 ms before the indicator would be due.
    timers.RunUntil(1900);
    frame.EndProcess();
    // The end must remove the waiting timer too, not just ignore it when it fires.
    EXPECT_TRUE(timers.Entries.empty());
    timers.RunUntil(5000);
    EXPECT_EQ(frame.BusyIndicator(), nullptr);
    // An unbalanced end changes nothing.
    frame.EndProcess();
    EXPECT_FALSE(frame.InProcess());
}

TEST_F(BrowseFrameTest, EventsRunAtMostEveryHundredMilliseconds)
{
    TTestBrowseFrame frame;
    qint64 now = 0;
    int pumped = 0;
    frame.SetClock([&now] { return now; });
    frame.SetEventPump([&pumped] { ++pumped; });
    frame.BeginProcess();
    // A run needs more than 100 ms since the last one, or since BeginProcess at 0. So 100 is too
    // early and 101 runs; 201 is exactly 100 later and is refused, 202 runs, and so does 400.
    for (const qint64 t : {50, 100, 101, 150, 201, 202, 400})
        now = t, frame.ProcessMessagesThrottled();
    EXPECT_EQ(pumped, 3); // at 101, 202 and 400
    frame.EndProcess();
}

// A run that takes long counts toward the interval, and the calls its events make run nothing.
TEST_F(BrowseFrameTest, TheEventIntervalCountsFromTheStartOfARun)
{
    TTestBrowseFrame frame;
    qint64 now = 0;
    std::vector<qint64> runs;
    frame.SetClock([&now] { return now; });
    frame.SetEventPump([&] {
        // Each run is made to last 80 ms, and the call from inside it stands for an event handler
        // that asks for events again. It must add no entry to runs.
        runs.push_back(now);
        now += 80;
        frame.ProcessMessagesThrottled();
    });
    frame.BeginProcess();
    // The run started at 101 ends at 181. At 190 only 89 ms have passed since its start, but at
    // 202 it is 101, so a run follows. Counted from the end at 181 it would be 21 and the call
    // would be refused. The same holds for 303 after the run of 202.
    for (const qint64 t : {101, 190, 202, 303})
        now = t, frame.ProcessMessagesThrottled();
    EXPECT_EQ(runs, (std::vector<qint64>{101, 202, 303}));
    frame.EndProcess();
}

TEST_F(BrowseFrameTest, CheckedFileTravelsToOtherFramesWithoutEcho)
{
    TTestBrowseFrame a, b;
    TFilterProperties filter(QStringLiteral("xml"));
    filter.SetNameContains(QStringLiteral("x"));
    // Only the first frame gets a filter, so records with and without one can be compared.
    a.FilterChanged(&filter);

    // The handler copies the fields it needs, so the checks below do not depend on the record
    // outliving its delivery.
    struct Seen
    {
        int Kind;
        QString Name, UID;
        bool Checked;
        QString FilterExt, FilterName;
    };
    std::vector<Seen> seen;
    // Only the address of this variable matters: it identifies the subscriber on the bus.
    int owner = 0;
    bus.Subscribe(QStringLiteral("file.checked"), &owner, [&](IMessageBus *, const QString &, void *Data) {
        const auto *rec = static_cast<const TCheckFileData *>(Data);
        seen.push_back({rec->FType, rec->FFileName, rec->FUID, rec->FChecked,
                        rec->FData ? rec->FData->Extensions() : QStringLiteral("null"),
                        rec->FData ? rec->FData->NameContains() : QString()});
        if (rec->FData) {
            EXPECT_NE(rec->FData.get(), &filter) << "a private copy";
        }
    });
    QStringList reported;
    a.OnFileCheckChanged = [&](TBrowseFrame *, const QString &F, bool C) {
        reported.append(F + (C ? u'+' : u'-'));
    };

    // A name ending in "/" is announced as a folder and carries the sender's filter; any other
    // name, even an empty one, is announced as a file without a filter.
    a.DoFileCheckChanged(QStringLiteral("/d/a.xml"), QStringLiteral("uid"), true);
    a.DoFileCheckChanged(QStringLiteral("/d/sub/"), QStringLiteral("/d/sub/"), false);
    a.DoFileCheckChanged(QStringLiteral("C:\\d\\win\\"), QString(), true);
    a.DoFileCheckChanged(QString(), QString(), true);
    b.DoFileCheckChanged(QStringLiteral("/d/b/"), QString(), true); // b has no filter

    // One record for each of the five calls. The receiving frame's CheckFile reports its change as
    // well, so a missing echo guard would raise this number.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].Kind, cfFile);
    EXPECT_EQ(seen[0].UID, QStringLiteral("uid"));
    EXPECT_EQ(seen[0].FilterExt, QStringLiteral("null"));
    EXPECT_EQ(seen[1].Kind, cfFolder);
    EXPECT_FALSE(seen[1].Checked);
    EXPECT_EQ(seen[1].FilterExt, QStringLiteral("xml"));
    EXPECT_EQ(seen[1].FilterName, QStringLiteral("x"));
    EXPECT_EQ(seen[2].Kind, cfFile) << "a backslash is part of a name, not a folder's end";
    EXPECT_EQ(seen[3].Kind, cfFile);
    EXPECT_EQ(seen[4].Kind, cfFolder);
    EXPECT_EQ(seen[4].FilterExt, QStringLiteral("null"));
    // Four entries, not five: applying the other frame's "/d/b/" also runs DoFileCheckChanged
    // here, but a change that came from the bus is not reported to the callback.
    EXPECT_EQ(reported, (QStringList{QStringLiteral("/d/a.xml+"), QStringLiteral("/d/sub/-"),
                                     QStringLiteral("C:\\d\\win\\+"), QStringLiteral("+")}));

    // Each frame heard the others, never itself; the echo of b's own change stayed home.
    EXPECT_EQ(b.Checked, (QStringList{QStringLiteral("+/d/a.xml"), QStringLiteral("-/d/sub/"),
                                      QStringLiteral("+C:\\d\\win\\"), QStringLiteral("+")}));
    EXPECT_EQ(a.Checked, QStringList{QStringLiteral("+/d/b/")});
}

TEST_F(BrowseFrameTest, OnlyFileAndFolderRecordsAreHeard)
{
    TTestBrowseFrame frame;
    // Only kinds 1 and 2 get through to CheckFile. The values next to them and the negative one
    // must be ignored without an error.
    for (const int kind : {0, 1, 2, 3, -1}) {
        auto *data = new TCheckFileData(kind, QStringLiteral("k%1").arg(kind), QString(), nullptr, true);
        bus.Publish(QStringLiteral("file.checked"), data, true);
    }
    EXPECT_EQ(frame.Checked, (QStringList{QStringLiteral("+k1"), QStringLiteral("+k2")}));
}

TEST_F(BrowseFrameTest, EchoGuardIsClearedWhenTheViewFails)
{
    TTestBrowseFrame a, b;
    b.Throw = true;
    // The exception from the second frame's view passes through the bus back to the caller of the
    // first frame, so the guards have to be reset while it unwinds.
    EXPECT_THROW(a.DoFileCheckChanged(QStringLiteral("/x.xml"), QString(), true), std::runtime_error);
    EXPECT_EQ(b.Checked, QStringList{QStringLiteral("+/x.xml")});
    b.Throw = false;
    // Neither frame is left deaf or mute.
    a.DoFileCheckChanged(QStringLiteral("/y.xml"), QString(), true);
    b.DoFileCheckChanged(QStringLiteral("/z.xml"), QString(), false);
    EXPECT_EQ(b.Checked, (QStringList{QStringLiteral("+/x.xml"), QStringLiteral("+/y.xml")}));
    EXPECT_EQ(a.Checked, QStringList{QStringLiteral("-/z.xml")});
}

TEST_F(BrowseFrameTest, CheckedFilesOfAFolderAreCheckedWithoutEcho)
{
    TTestBrowseFrame frame;
    QStringList requests;
    int announced = 0;
    int owner = 0;
    bus.Subscribe(QStringLiteral("file.check.request"), &owner,
                  [&](IMessageBus *, const QString &, void *Data) {
                      // The request is answered in place: the handler fills List in the sender's
                      // own record, and the frame reads it once the publish returns.
                      auto *request = static_cast<TCheckListData *>(Data);
                      requests.append(request->Folder);
                      request->List = std::make_shared<const ICheckedFileList>(
                          ICheckedFileList{{cfFile, QStringLiteral("/d/a.xml")},
                                           {3, QStringLiteral("/d/odd")},
                                           {cfFolder, QStringLiteral("/d/s/")}});
                  });
    bus.Subscribe(QStringLiteral("file.checked"), &owner,
                  [&](IMessageBus *, const QString &, void *) { ++announced; });
    frame.RequestCheckedFiles(QStringLiteral("/d/"));
    EXPECT_EQ(requests, QStringList{QStringLiteral("/d/")});
    EXPECT_EQ(frame.Checked, (QStringList{QStringLiteral("+/d/a.xml"), QStringLiteral("+/d/s/")}));
    // CheckFile reports each change it makes, yet none may reach the bus, since these files were
    // already known as checked to whoever answered.
    EXPECT_EQ(announced, 0);

    // Batches are bracketed on the bus.
    QStringList subjects;
    // One handler serves both subjects, so the list records their order as well as their arrival.
    bus.Subscribe(QStringList{QStringLiteral("file.check.start"), QStringLiteral("file.check.finish")},
                  &owner,
                  [&](IMessageBus *, const QString &Subject, Variant &) { subjects.append(Subject); });
    frame.BeginCheck();
    frame.EndCheck();
    EXPECT_EQ(subjects,
              (QStringList{QStringLiteral("file.check.start"), QStringLiteral("file.check.finish")}));
}

TEST_F(BrowseFrameTest, FolderChangeIsPostedOnlyWithAHandler)
{
    TTestBrowseFrame frame;
    TPostCounter counter;
    frame.installEventFilter(&counter);
    // With no handler set, nothing is even queued, which is why the counter stays at 0 after the
    // events have run.
    frame.DoFolderChange(QStringLiteral("/a/"));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Count, 0);

    QStringList folders;
    frame.OnFolderChange = [&](TBrowseFrame *, const QString &F) { folders.append(F); };
    frame.DoFolderChange(QStringLiteral("/b/"));
    EXPECT_TRUE(folders.isEmpty()) << "delivered later, not inside the caller";
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Count, 1);
    EXPECT_EQ(folders, QStringList{QStringLiteral("/b/")});

    // A request still queued when the frame goes is released with it.
    auto gone = std::make_unique<TTestBrowseFrame>();
    gone->OnFolderChange = [&](TBrowseFrame *, const QString &F) { folders.append(F); };
    gone->DoFolderChange(QStringLiteral("/c/"));
    // The frame is destroyed before the queue is processed. Qt drops events posted to a destroyed
    // object, so "/c/" never reaches the handler.
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(folders, QStringList{QStringLiteral("/b/")});
}

TEST_F(BrowseFrameTest, FrameOutlivingBusAndTimersIsDestroyedSafely)
{
    auto frame = std::make_unique<TTestBrowseFrame>();
    // The frame is left with a waiting focus change and an open process, so its destructor has
    // timers to give up although the global services are already gone.
    frame->SetFocusedFile(QStringLiteral("a.xml"), false);
    frame->BeginProcess();
    SetGlobalMessageBus(nullptr);
    SetGlobalTimers(nullptr);
    frame.reset();
    // Without the program's timers a frame still debounces, on a service of its own.
    TTestBrowseFrame lone;
    lone.SetFocusedFile(QStringLiteral("b.xml"), false);
    lone.BeginProcess();
    // With no bus set, the change has nowhere to go, and the call still has to return normally.
    lone.DoFileCheckChanged(QStringLiteral("/x/"), QString(), true);
    lone.EndProcess();
    timers.Entries.clear(); // the dead frame's timers must never fire
}

TEST_F(BrowseFrameTest, LayoutOptionsAreRead)
{
    struct Case
    {
        const char *Options;
        TBrowseOptions Expected;
    };
    // Options are separated by commas and ignore case; an empty or unknown word sets nothing.
    const Case cases[] = {{"order", boOrder},
                          {"nocheck,order", boOrder | boNoCheck},
                          {"NoCheck", boNoCheck},
                          {"", TBrowseOptions()},
                          {"other", TBrowseOptions()}};
    for (const Case &c : cases) {
        // A new frame for each case keeps the options of one from showing up in the next.
        TTestBrowseFrame frame;
        TxmlNode node;
        node.SetName("browse");
        node.SetValues("options", QString::fromLatin1(c.Options));
        frame.Init(&node);
        EXPECT_EQ(frame.Options(), c.Expected) << c.Options;
    }
    TTestBrowseFrame frame;
    frame.SetOptions(boOrder);
    // Without a layout node the options set earlier stay as they are.
    frame.Init(nullptr);
    EXPECT_EQ(frame.Options(), TBrowseOptions(boOrder));
}

TEST_F(BrowseFrameTest, EditMenuIsClonedOnceAndKeptInStep)
{
    TTestBrowseFrame frame;
    QToolBar toolbar;
    QAction *select = toolbar.addAction(QStringLiteral("Select all"));
    select->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    int selected = 0;
    QObject::connect(select, &QAction::triggered, [&selected] { ++selected; });
    // Of the five toolbar entries three are cloned: the two captioned visible actions and this
    // separator. The hidden action and the one without a caption are left out.
    toolbar.addSeparator();
    toolbar.addAction(QStringLiteral("Hidden"))->setVisible(false);
    toolbar.addAction(QString()); // caption-less
    QAction *subfolders = toolbar.addAction(QStringLiteral("Include subfolders"));
    subfolders->setCheckable(true);
    // A filled pixmap gives the action an icon that is not null, so its copying, and later its
    // removal, can be seen.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    subfolders->setIcon(QIcon(red));

    QMenu *menu = frame.CloneEditItems(&toolbar);
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Select all"));
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("Include subfolders"));
    EXPECT_TRUE(items[2]->isCheckable());
    EXPECT_FALSE(items[2]->icon().isNull());

    items[0]->trigger();
    EXPECT_EQ(selected, 1);
    // Triggering the clone must toggle the original exactly once. A second toggle on the way would
    // leave both unchecked again.
    items[2]->trigger();
    EXPECT_TRUE(subfolders->isChecked());
    EXPECT_TRUE(items[2]->isChecked());

    // Built once: later toolbar changes reach it as states only.
    toolbar.addAction(QStringLiteral("Added later"));
    select->setEnabled(false);
    subfolders->setChecked(false);
    subfolders->setIcon(QIcon());
    // The same menu comes back, still with three items, so the action added later is not in it.
    EXPECT_EQ(frame.CloneEditItems(&toolbar), menu);
    EXPECT_EQ(menu->actions().size(), 3);
    // The clone still shows the old state here: changes to the toolbar's actions are copied only
    // when UpdateEditItems runs.
    EXPECT_TRUE(items[0]->isEnabled());
    frame.UpdateEditItems();
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_FALSE(items[2]->isChecked());
    // The icon counts as state too, and clearing it on the toolbar clears it in the menu.
    EXPECT_TRUE(items[2]->icon().isNull());
}
