/*
 * Drives the progress windows through a made-up file list, a clock that moves when the test says
 * so, and a counting event pump, so no test waits for real time. The conversion itself is
 * imitated: DoProgress starts a file, DoFileProgress reports work within it, and their answer
 * tells the converter whether to go on. The checks read the labels, bars and taskbar value that
 * result, including calls from a worker thread. Separate tests cover the triangle animation and
 * the creation of windows by class name.
 */
#include "Converter/Core/cmConvertProgress.h"

#include "Converter/Core/ProgressAnimation.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/SingleProgress.h"
#include "Converter/Core/dmProject.h"
#include "TaskFixtures.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Keeps the message type beside the text, since the pause test checks both.
class RecordingPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType MsgType) override
    {
        Texts << Text;
        Types.push_back(MsgType);
    }
    QStringList Texts;
    std::vector<TMsgDlgType> Types;
};

class ProgressTest : public ::testing::Test
{
protected:
    void open(TCommonProgressDialog &Dlg, int Files)
    {
        for (int i = 0; i < Files; ++i)
            props.List()->Add(QStringLiteral("/in/file%1.xml").arg(i));
        // Clock and pump go in before Open, so the start time that the caption counts from is
        // already the test's own.
        Dlg.SetClock([this] { return now; });
        Dlg.SetEventPump([this] {
            ++pumps;
            // Remembered so that the worker test can tell in which thread the window did its work.
            pumpThread = QThread::currentThread();
        });
        Dlg.setWindowTitle(QStringLiteral("Converting"));
        Dlg.Open(&task);
    }

    // Milliseconds; time stands still between calls unless a test adds to it.
    qint64 now = 1000000;
    int pumps = 0;
    QThread *pumpThread = nullptr;
    TTestProperties props;
    // Declared after props, whose address it takes, so it is also destroyed first.
    TCopyTask task{&props};
};

TEST_F(ProgressTest, RefreshesAtMostEvery200Milliseconds)
{
    TCommonProgressDialog dlg;
    open(dlg, 4);
    EXPECT_EQ(dlg.lbTotal->text(), "4");
    EXPECT_TRUE(dlg.DoProgress(QStringLiteral("/in/file0.xml"), 0));
    // Opening and starting may pump events too, so the counts below are taken relative to this
    // point.
    const int afterStart = pumps;

    now += 300;
    EXPECT_TRUE(dlg.DoFileProgress(10));
    now += 100;
    EXPECT_TRUE(dlg.DoFileProgress(20));
    now += 100; // exactly 200 ms since the refresh: not yet
    EXPECT_TRUE(dlg.DoFileProgress(30));
    // 10 was shown 300 ms after the start. 20 and 30 arrived 100 and 200 ms after that and were
    // accepted without touching the window.
    EXPECT_EQ(dlg.CurrentBar->value(), 10);
    EXPECT_EQ(dlg.lbPercent->text(), "10%");
    EXPECT_EQ(pumps, afterStart + 1);

    // Now 201 ms have passed, which is the first moment a refresh is due.
    now += 1;
    EXPECT_TRUE(dlg.DoFileProgressInfo(QStringLiteral("page 2"), 40));
    EXPECT_EQ(dlg.CurrentBar->value(), 40);
    EXPECT_EQ(dlg.lbCurrentFile->toolTip(), "page 2");
    EXPECT_EQ(pumps, afterStart + 2);
    // Overall: 0 files done plus 40 % of the first of four.
    EXPECT_EQ(dlg.TaskbarProgress(), 10);
}

TEST_F(ProgressTest, TheCurrentFileIsShownAsWritten)
{
    TCommonProgressDialog dlg;
    open(dlg, 1);
    // Wide enough that the name need not be shortened to fit.
    dlg.lbCurrentFile->resize(2000, dlg.lbCurrentFile->height());
    // A label could take the ampersand for a shortcut mark and the tags for rich text; both have
    // to appear literally.
    const QString name = QStringLiteral("/in/n2&<b>y</b>.xml");
    EXPECT_TRUE(dlg.DoProgress(name, 0));
    EXPECT_EQ(ShownText(dlg.lbCurrentFile), name);
}

TEST_F(ProgressTest, CancelAnswersFalseFromTheNextCallOn)
{
    TCommonProgressDialog dlg;
    open(dlg, 2);
    EXPECT_TRUE(dlg.DoProgress(QStringLiteral("a"), 0));
    dlg.bnCancel->click();
    // The refresh limit holds back drawing, not the answer: a converter hears of the cancel at
    // once.
    EXPECT_FALSE(dlg.DoFileProgress(5)); // within 200 ms
    now += 1000;
    EXPECT_FALSE(dlg.DoFileProgress(6));
    EXPECT_FALSE(dlg.DoFileProgressInfo(QStringLiteral("x"), 7));
    EXPECT_FALSE(dlg.DoProgress(QStringLiteral("b"), 0));
    EXPECT_TRUE(dlg.Cancel());
    // Cancelling does not count as pausing, while pausing, in the next test, does count as
    // cancelling.
    EXPECT_FALSE(dlg.Pause());

    // Closing the window cancels too and leaves it open for the converter to free.
    TCommonProgressDialog other;
    open(other, 1);
    other.close();
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(other.Cancel());
}

TEST_F(ProgressTest, PauseCancelsAndTellsTheUser)
{
    auto prompter = std::make_shared<RecordingPrompter>();
    SetGlobalPrompter(prompter);
    TCommonProgressDialog dlg;
    open(dlg, 1);
    dlg.btnPause->click();
    // Removed right after the click, so the message must have been given within the click itself.
    // The local shared pointer keeps the recorded texts readable.
    SetGlobalPrompter(nullptr);
    EXPECT_TRUE(dlg.Pause());
    EXPECT_TRUE(dlg.Cancel());
    ASSERT_EQ(prompter->Texts.size(), 1);
    EXPECT_TRUE(prompter->Texts[0].startsWith("Current work is saved\r\nLater you can resume it"));
    EXPECT_EQ(prompter->Types[0], mtInformation);
}

TEST_F(ProgressTest, OverallBarsAndTotals)
{
    TCommonProgressDialog dlg;
    open(dlg, 1);
    EXPECT_TRUE(dlg.DoProgress(QStringLiteral("a"), 1000));
    // A file that has just started is counted against the list plus one: 1 x 100 / (1 + 1) = 50.
    EXPECT_EQ(dlg.TotalBar->value(), 50);
    EXPECT_EQ(dlg.lbTotalCopied->text(), "1");
    now += 500;
    // The 1000 given to DoProgress is the size of the work, so 250 of it is 25 %. With size 0, as
    // in the other tests, the value is itself the percentage.
    EXPECT_TRUE(dlg.DoFileProgress(250)); // a quarter of the file's work
    EXPECT_EQ(dlg.CurrentBar->value(), 25);
    EXPECT_EQ(dlg.TaskbarProgress(), 25);

    // Archives unpacked after Open grow the list; the total follows.
    props.List()->Add(QStringLiteral("/in/x.xml"));
    props.List()->Add(QStringLiteral("/in/y.xml"));
    dlg.UpdateTotalFiles();
    // The label follows at once, without the clock having moved.
    EXPECT_EQ(dlg.lbTotal->text(), "3");
    EXPECT_TRUE(dlg.DoProgress(QStringLiteral("b"), 0));
    EXPECT_EQ(dlg.TotalBar->value(), 50); // 2 x 100 / 4

    // An empty list never divides by zero.
    props.List()->Clear();
    dlg.UpdateTotalFiles();
    now += 500;
    EXPECT_TRUE(dlg.DoProgress(QStringLiteral("c"), 0));
    now += 500;
    // With size 0 this would be 1000 %, so the bar is capped at 100.
    EXPECT_TRUE(dlg.DoFileProgress(1000));
    EXPECT_EQ(dlg.CurrentBar->value(), 100);
    EXPECT_EQ(dlg.TaskbarProgress(), 0);
}

TEST(ProgressOverallTest, TaskbarShowsTheOverallPercentageRoundedHalfToEven)
{
    struct TCase
    {
        int Files, Started;
        qint64 Value;
        int Expected;
    };
    // Expected is ((Started - 1) x 100 + Value) / Files, rounded. For 8 files, the second at 20 %,
    // that is 120 / 8 = 15. The halves decide the rounding rule: 0.5 goes down to 0 and 1.5 up to
    // 2, where rounding half up would give 1 for the first.
    const TCase cases[] = {
        {3, 1, 50, 17}, // 16.67
        {3, 2, 0, 33},  // 33.33
        {8, 1, 4, 0},   // 0.5
        {8, 1, 12, 2},  // 1.5
        {8, 2, 20, 15}, // 15.0
        {2, 1, 75, 38}, // 37.5
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Files << " files, file " << c.Started << ", " << c.Value << "%");
        TTestProperties props;
        TCopyTask task{&props};
        for (int i = 0; i < c.Files; ++i)
            props.List()->Add(QStringLiteral("/in/file%1.xml").arg(i));
        qint64 now = 1000000;
        TCommonProgressDialog dlg;
        dlg.SetClock([&now] { return now; });
        dlg.SetEventPump([] {});
        dlg.Open(&task);
        for (int i = 0; i < c.Started; ++i) {
            // Each step exceeds the 200 ms limit, so no call is left out of the display.
            now += 300;
            EXPECT_TRUE(dlg.DoProgress(QStringLiteral("f"), 0));
        }
        if (c.Value > 0) {
            now += 300;
            EXPECT_TRUE(dlg.DoFileProgress(c.Value));
        }
        EXPECT_EQ(dlg.TaskbarProgress(), c.Expected);
    }
}

TEST_F(ProgressTest, CaptionShowsTheElapsedTime)
{
    TCommonProgressDialog dlg;
    open(dlg, 1);
    // 3725 seconds and a remainder of 400 ms, which is dropped. The timer handler is called
    // directly instead of waiting for the timer.
    now += (3600 + 2 * 60 + 5) * 1000 + 400;
    dlg.tmrTimer();
    EXPECT_EQ(dlg.windowTitle(), "Converting: 1:02:05");
    TCommonProgressDialog second;
    open(second, 1);
    // The second window was opened later on the same clock, so it counts just these 65 seconds.
    // Below one hour the hour part is left out.
    now += 65 * 1000;
    second.tmrTimer();
    EXPECT_EQ(second.windowTitle(), "Converting: 01:05");
    EXPECT_EQ(TCommonProgressDialog::FormatElapsed(0), "00:00");
    EXPECT_EQ(TCommonProgressDialog::FormatElapsed(36000 + 59), "10:00:59");
}

TEST_F(ProgressTest, SingleBarLayoutHidesTheCurrentFile)
{
    TSingleProgressDialog single;
    open(single, 2);
    TCommonProgressDialog common;
    open(common, 2);
    // Children of a hidden window report themselves invisible too, so without this check the loop
    // below could pass for the wrong reason.
    ASSERT_TRUE(single.isVisible());
    for (QWidget *w : {static_cast<QWidget *>(single.Label2), static_cast<QWidget *>(single.lbCurrentFile),
                       static_cast<QWidget *>(single.lbPercent), static_cast<QWidget *>(single.CurrentBar)})
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    EXPECT_TRUE(single.TotalBar->isVisible());
    EXPECT_TRUE(single.bnCancel->isVisible());
    EXPECT_TRUE(common.CurrentBar->isVisible());
    EXPECT_TRUE(common.lbCurrentFile->isVisible());
    EXPECT_LT(single.height(), common.height());
}

TEST_F(ProgressTest, WorkerThreadProgressRunsInTheWindowThread)
{
    TCommonProgressDialog dlg;
    open(dlg, 1);
    EXPECT_TRUE(dlg.DoProgress(QStringLiteral("a"), 0));
    now += 1000;
    std::atomic<bool> done{false};
    bool answer = false;
    QThread *workerThread = nullptr;
    // The call is carried over to the window's thread and the worker waits there for the answer.
    // This thread therefore has to process events until done is set; joining straight away would
    // leave both waiting for each other.
    std::thread worker([&] {
        workerThread = QThread::currentThread();
        answer = dlg.DoFileProgress(60);
        // Set last, after the answer has been stored; the answer itself is read after the join.
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(dlg.CurrentBar->value(), 60);
    EXPECT_EQ(pumpThread, dlg.thread());
    EXPECT_NE(pumpThread, workerThread);

    // The cancel is set in the window's thread, and the next call from a worker must see it.
    dlg.SetCancel(true);
    done = false;
    std::thread canceled([&] {
        answer = dlg.DoFileProgressInfo(QStringLiteral("t"), 70);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    canceled.join();
    EXPECT_FALSE(answer);
}

TEST(ProgressAnimationTest, GreenWaveRunsLeftToRight)
{
    TProgressAnimation ani;
    const TTriangles &t = ani.Triangles();
    ASSERT_EQ(t.Count(), 5);
    EXPECT_EQ(t.Size(), 32);
    // Neighbours are one step apart with the leftmost ahead, which makes the wave travel to the
    // right.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t[i].FStep, 4 - i);
    ani.Tick();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t[i].FStep, 5 - i);
    // With the tick above this makes 16, a full cycle: step 4 passes 15, wraps to 0 and is back at
    // 4.
    for (int n = 0; n < 15; ++n)
        ani.Tick();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t[i].FStep, 4 - i);
    EXPECT_EQ(t[0].FCurrentColor, TProgressAnimation::StepColor(ani.palette().color(QPalette::Button), 4));

    const QColor face(240, 240, 240);
    EXPECT_EQ(TProgressAnimation::StepColor(face, 0), face);
    // Step n of 16 blends the face towards pure green, fractions cut: red 240 x 8 / 16 = 120,
    // green 240 + 15 x 8 / 16 = 247.
    EXPECT_EQ(TProgressAnimation::StepColor(face, 8), QColor(120, 247, 120));
    EXPECT_EQ(TProgressAnimation::StepColor(QColor(0, 0, 0), 15), QColor(0, 239, 0));
    // Five triangles, 48 pixels apart, centred: the row is 4 x 48 + 32 = 224 pixels wide.
    EXPECT_EQ(ani.TriangleLeft(0, 400), 88);
    // (400 - 224) / 2 = 88 is the left margin, and the fifth triangle lies 4 x 48 = 192 further
    // on.
    EXPECT_EQ(ani.TriangleLeft(4, 400), 88 + 192);

    EXPECT_FALSE(ani.Active());
    ani.SetActive(true);
    EXPECT_TRUE(ani.Active());
    QPixmap bk(10, 10);
    bk.fill(Qt::white);
    ani.SetBkgnd(bk);
    EXPECT_EQ(ani.Bkgnd().size(), QSize(10, 10));
    ani.resize(300, 60);
    EXPECT_FALSE(ani.grab().isNull()); // paints without a background or with one
}

} // namespace

TEST(ProgressRegistryTest, WindowsAreMadeByRegisteredName)
{
    registerConvertProgress();
    // The second name is in lower case to show that the lookup ignores case.
    for (const char *name : {"TCommonProgressDialog", "tsingleprogressdialog"}) {
        const QMetaObject *cls = GetRegisteredClass(QString::fromLatin1(name));
        ASSERT_NE(cls, nullptr) << name;
        // newInstance gives null unless the class has an invokable constructor with exactly this
        // parameter type. Without a parent the window belongs to the caller, hence the unique_ptr.
        std::unique_ptr<QObject> dlg(cls->newInstance(Q_ARG(QWidget *, nullptr)));
        ASSERT_NE(qobject_cast<TCommonProgressDialog *>(dlg.get()), nullptr) << name;
    }
    // The loop would also accept a common window under the single name, so the exact class is
    // checked here.
    EXPECT_NE(qobject_cast<TSingleProgressDialog *>(
                  std::unique_ptr<QObject>(
                      GetRegisteredClass("TSingleProgressDialog")->newInstance(Q_ARG(QWidget *, nullptr)))
                      .get()),
              nullptr);
}
