// The command-line help dialog: folding the value lists through links, copying the whole help as
// text, its fold images kept in memory, and its placement over the main window.
#include "Converter/Core/Window/CmdHelpDlgIE.h"

#include "Common/CmdKeys.h"
#include "Common/xProduct.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/dmProject.h"
#include "Converter/XML/XMLConvProp.h"
#include "DialogFixtures.h"
#include "Platform/RunFolder.h"
#include "ProjectFixture.h"

#include <QClipboard>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Numbers the values from zero in the order given. The description, such as "the grayish value",
// is the text the tests search for to see whether a list is open.
std::unique_ptr<TPropertyFormat> values(std::initializer_list<const char *> Names)
{
    auto f = std::make_unique<TPropertyFormat>();
    int i = 0;
    for (const char *name : Names)
        f->Add(Variant(i++), QString::fromLatin1(name), QString::fromLatin1(name),
               QStringLiteral("the %1 value").arg(QString::fromLatin1(name)));
    return f;
}

// Three keys, two of them with value lists; the page can be made to fail.
class TTestKeys : public TCommandKeys
{
public:
    // The order of the calls fixes the indexes used throughout the tests: 0 has no value list, 1
    // is ColorMode and 2 is Parts.
    explicit TTestKeys(TPersistent *Owner) : TCommandKeys(Owner)
    {
        Add(QStringLiteral("Recurse"), QStringLiteral("-r"), QStringLiteral("Include sub-folders"));
        Add(QStringLiteral("ColorMode"), QStringLiteral("cm"), QStringLiteral("Colour mode"),
            values({"grayish", "colorful", "monochrome"}));
        Add(QStringLiteral("Parts"), QStringLiteral("parts"), QStringLiteral("Parts to print"),
            values({"header", "footer"}));
    }
    // Throwing from here makes the building of the page fail half way, which the copy test uses to
    // see that the folding is put back.
    QString GetExtraHelp() override
    {
        if (Fail)
            throw std::runtime_error("no page today");
        return QString();
    }
    // Gives a borrowed pointer, null for index 0; the command keeps ownership.
    TPropertyFormat *format(int Index) const { return Commands(Index)->Format.get(); }
    bool Fail = false;
};

// Gives every test a fresh key table with both lists folded and an empty clipboard, on top of the
// project and prompter of the base fixture.
class CmdHelpDialogTest : public TProjectDialogTest
{
protected:
    void SetUp() override
    {
        TProjectDialogTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // looked for here before going on.
        if (HasFatalFailure())
            return;
        QApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        // The main window of the placement test is a local of the test body and is already
        // destroyed here, so the application must not keep pointing to it.
        SetApplicationMainForm(nullptr);
        TProjectDialogTest::TearDown();
    }

    // Plain text drops markup and images, leaving the words a user would read.
    static QString shownText(TCmdHelpDialog &D) { return D.View->document()->toPlainText(); }

    // Declared before keys, which is built with it as owner; members are destroyed in reverse
    // order, so keys goes first.
    TConverterOptions owner;
    TTestKeys keys{&owner};
};

TEST(CmdHelpPlacement, FiftyPixelsInsideTheMainWindowAboveTheWorkAreaBottom)
{
    // The dialog starts 50 pixels in from the left and top and is 100 smaller each way. In the
    // second case a height of 600 from 250 would end at 850, past the work area's 800, so it is
    // cut to 550. With a work area from 40 to 840 the same window leaves 840 - 250 = 590.
    const struct
    {
        QRect Main;
        int WorkHeight;
        QRect Expected;
    } cases[] = {
        {QRect(100, 50, 1000, 700), 1040, QRect(150, 100, 900, 600)},
        {QRect(0, 200, 1000, 700), 800, QRect(50, 250, 900, 550)},
        {QRect(10, 0, 300, 300), 2000, QRect(60, 50, 200, 200)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TCmdHelpDialog::DefaultPlacement(c.Main, QRect(0, 0, 1920, c.WorkHeight)), c.Expected)
            << c.Main.y() << " " << c.WorkHeight;
    // A work area that does not start at the top of the screen ends lower down.
    EXPECT_EQ(TCmdHelpDialog::DefaultPlacement(QRect(0, 200, 1000, 700), QRect(0, 40, 1920, 800)).height(),
              590);
}

TEST_F(CmdHelpDialogTest, LinksFoldAndUnfoldEachValueList)
{
    TCmdHelpDialog d;
    d.LoadHelp(&keys, QStringLiteral("<p>Prefix words</p>"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Command line parameters"));
    // The dialog is not shown yet, so isVisible would be false for every button; isVisibleTo tells
    // whether this one would appear with it.
    EXPECT_FALSE(d.bnClipboard->isVisibleTo(&d));
    EXPECT_FALSE(d.bnDebug->isVisibleTo(&d));
    QString text = shownText(d);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Prefix words")));
    EXPECT_TRUE(text.contains(QStringLiteral("Colour mode")));
    EXPECT_FALSE(text.contains(QStringLiteral("grayish")));
    // The search is case-sensitive, so a lower-case "toggle:" in a link does not count.
    EXPECT_FALSE(d.View->toHtml().contains(QStringLiteral("Toggle")));

    // A click on the plus link opens that list only; a click on its minus link hides it again.
    emit d.View->anchorClicked(QUrl(TCommandKeys::HelpToggleLink(1)));
    // The emitted signal runs the dialog's handler before returning, so the rebuilt page can be
    // read at once.
    text = shownText(d);
    EXPECT_TRUE(text.contains(QStringLiteral("the grayish value")));
    EXPECT_FALSE(text.contains(QStringLiteral("the header value")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Prefix words")));
    EXPECT_TRUE(d.View->toHtml().contains(QStringLiteral("minus.gif")));
    emit d.View->anchorClicked(QUrl(TCommandKeys::HelpToggleLink(1)));
    EXPECT_FALSE(shownText(d).contains(QStringLiteral("grayish")));
    // The folding is kept in the key table's Visible flags, and the page is built from them.
    EXPECT_FALSE(keys.format(1)->Visible);

    // Links that name no value list change nothing.
    for (const char *link : {"toggle:0", "toggle:9", "https://example.com/"})
        emit d.View->anchorClicked(QUrl(QString::fromLatin1(link)));
    // Key 0 exists but has no list, 9 lies beyond the three keys, and the last link has another
    // form altogether.
    EXPECT_FALSE(keys.format(1)->Visible);
    EXPECT_FALSE(keys.format(2)->Visible);
    EXPECT_EQ(d.RefreshHelp(), 1);

    // Opened from the start of the page and from further down, the view stays where it was.
    d.resize(400, 160);
    d.show();
    QScrollBar *bar = d.View->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    // setValue stops at the maximum, so a shorter page could not be scrolled to 20 and the check
    // below would prove nothing.
    ASSERT_GT(bar->maximum(), 20);
    bar->setValue(20);
    d.ToggleValueList(2);
    EXPECT_EQ(bar->value(), 20);
    d.hide();
}

TEST_F(CmdHelpDialogTest, FoldImagesAreDrawnInMemory)
{
    // The process's run folder stays where it is; the shared temporary folder moves to an empty one.
    const QStringList runBefore = QDir(RunFolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Set before the dialog exists, so that a temporary file made at any point of its life would
    // land in the empty folder.
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    {
        // The inner block destroys the dialog before the folders are compared, so its destructor
        // is covered too.
        TCmdHelpDialog d;
        d.LoadHelp(&keys, QString());
        const QImage plus =
            d.View->document()->resource(QTextDocument::ImageResource, QUrl("plus.gif")).value<QImage>();
        const QImage minus =
            d.View->document()->resource(QTextDocument::ImageResource, QUrl("minus.gif")).value<QImage>();
        ASSERT_EQ(plus.size(), QSize(16, 16));
        ASSERT_EQ(minus.size(), QSize(16, 16));
        const QRgb grey = qRgb(0x80, 0x80, 0x80), black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        // The sign sits in a grey frame from 3 to 14 on white. Its horizontal stroke runs along
        // row 8 from column 5 to 12 in both images; the vertical one, in column 8 from row 5 to
        // 12, is in the plus only.
        const struct
        {
            int X, Y;
            QRgb Plus, Minus;
        } pixels[] = {{3, 3, grey, grey},    {14, 14, grey, grey},   {14, 3, grey, grey},
                      {2, 2, white, white},  {15, 15, white, white}, {5, 8, black, black},
                      {12, 8, black, black}, {4, 8, white, white},   {8, 5, black, white},
                      {8, 12, black, white}, {8, 13, white, white},  {9, 9, white, white}};
        for (const auto &p : pixels) {
            EXPECT_EQ(plus.pixel(p.X, p.Y), p.Plus) << p.X << "," << p.Y;
            EXPECT_EQ(minus.pixel(p.X, p.Y), p.Minus) << p.X << "," << p.Y;
        }
        // Unfolding and copying both build the page again, so they are also held to writing no
        // file.
        emit d.View->anchorClicked(QUrl(TCommandKeys::HelpToggleLink(2)));
        d.bnClipboardClick();
    }
    EXPECT_TRUE(QDir(temp.path()).isEmpty());
    EXPECT_EQ(QDir(RunFolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), runBefore);
    // The variable belongs to the whole process, so later tests need the old value back.
    qputenv("TMPDIR", oldTmp);
}

TEST_F(CmdHelpDialogTest, CopyKeysPutEveryValueOnTheClipboardAndKeepTheFolding)
{
    TCmdHelpDialog d;
    d.LoadHelp(&keys, QStringLiteral("<p>Prefix words</p>"));
    // One list open and one folded: a copy has to contain both, and afterwards each must be back
    // in its own state.
    keys.format(2)->Visible = true;
    // Setting the flag directly does not change the page; this builds it anew.
    d.RefreshHelp();
    const QString shown = shownText(d);

    // The shortcut has to work wherever the focus is: in the text view, on the dialog itself or on
    // its OK button.
    const struct
    {
        QWidget *Target;
        int Key;
    } presses[] = {{d.View, Qt::Key_C}, {d.View, Qt::Key_Insert}, {&d, Qt::Key_C}, {d.bnOk, Qt::Key_Insert}};
    for (const auto &p : presses) {
        // Emptied before each press, so text left by the previous one cannot pass for a new copy.
        QApplication::clipboard()->clear();
        pressKey(p.Target, p.Key, Qt::ControlModifier);
        const QString copied = QApplication::clipboard()->text();
        for (const char *value :
             {"the grayish value", "the monochrome value", "the footer value", "Include sub-folders"})
            EXPECT_TRUE(copied.contains(QString::fromLatin1(value))) << value << " " << p.Key;
        EXPECT_FALSE(copied.contains(QStringLiteral("Prefix words")));
        EXPECT_FALSE(copied.contains(QStringLiteral("<li>")));
        EXPECT_FALSE(copied.contains(QStringLiteral("gif")));
        EXPECT_FALSE(keys.format(1)->Visible);
        EXPECT_TRUE(keys.format(2)->Visible);
        EXPECT_EQ(shownText(d), shown);
    }
    // Plain C copies nothing.
    QApplication::clipboard()->clear();
    pressKey(d.View, Qt::Key_C);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());

    // A page that cannot be made leaves the folding as it was and tells the user.
    keys.Fail = true;
    // Called directly, the method lets the exception out; pressed as a key below, the same failure
    // ends as one message to the user.
    EXPECT_THROW(d.bnClipboardClick(), std::runtime_error);
    EXPECT_FALSE(keys.format(1)->Visible);
    EXPECT_TRUE(keys.format(2)->Visible);
    pressKey(d.View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(prompter->Texts, QStringList{QStringLiteral("no page today")});
    EXPECT_FALSE(keys.format(1)->Visible);
}

TEST_F(CmdHelpDialogTest, PlacementIsStoredAndUsedOnTheNextOpening)
{
    QWidget main;
    main.setGeometry(60, 40, 700, 500);
    SetApplicationMainForm(&main, true);
    const QRect work = main.screen()->availableGeometry();
    const QRect moved(90, 80, 420, 330);
    QRect first;
    // Has to exist before ShowCmdHelp, whose modal loop holds the test until this handler closes
    // the dialog.
    TModalDriver drive([&](QDialog *D) {
        first = D->geometry();
        D->setGeometry(moved);
        child<QPushButton>(D, "bnOk")->click();
    });
    ShowCmdHelp(&keys);
    EXPECT_EQ(first, TCmdHelpDialog::DefaultPlacement(main.geometry(), work));

    // Written through to the settings file under the dialog's name.
    IXMLIniPtr ini = TXMLIni::Create(project->DesktopIni()->GetFileName());
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\CmdHelpDialog"), false));
    // The default passed is true, so false can only come from a stored value.
    EXPECT_FALSE(ini->ReadBool(QStringLiteral("Maximize"), true));

    QRect second;
    TModalDriver again([&](QDialog *D) {
        second = D->geometry();
        pressKey(D, Qt::Key_Escape);
    });
    ShowCmdHelp(&keys);
    EXPECT_EQ(second, moved);
}

TEST_F(CmdHelpDialogTest, WithoutMainWindowNothingIsStored)
{
    TModalDriver drive([&](QDialog *D) {
        EXPECT_EQ(D->size(), QSize(560, 374));
        child<QPushButton>(D, "bnOk")->click();
    });
    ShowCmdHelp(&keys);
    // Closing with OK would have stored the placement if there had been a main window.
    EXPECT_FALSE(project->DesktopIni()->FindKey(QStringLiteral("Desktop\\CmdHelpDialog")));

    // A null key table opens no dialog, so the call returns by itself and the driver never runs.
    TModalDriver none([](QDialog *) {}, false);
    ShowCmdHelp(nullptr);
    EXPECT_FALSE(none.Ran);
}

// KOVELTA_SCREENSHOT_DIR=<folder> writes a picture of the program's key help, one list open.
TEST_F(CmdHelpDialogTest, PictureOnRequest)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("KOVELTA_SCREENSHOT_DIR"));
    if (folder.isEmpty())
        GTEST_SKIP() << "KOVELTA_SCREENSHOT_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));
    registerXMLCmd();
    registerXMLConvProp(); // the option set the keys bind to
    // Both registrations have to come first, since the table made here binds to what they
    // register.
    project->CheckCommandKeys();
    TCommandKeys *table = project->CommandKeys.get();
    ASSERT_NE(table, nullptr) << prompter->Texts.join(u'|').toStdString();
    // Stays -1 if no visible key has a value list; otherwise the loop stops at the first one.
    int opened = -1;
    for (int i = 0; i < table->CommandCount() && opened < 0; ++i)
        if (table->Commands(i)->Format && table->IsKeyVisible(*table->Commands(i)))
            opened = i;
    ASSERT_GE(opened, 0);
    // Shown without a modal loop, so that a real display's start-up cannot race a driver.
    TCmdHelpDialog d;
    d.LoadHelp(table, QString());
    d.resize(760, 560);
    d.show();
    d.ToggleValueList(opened);
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/command-line-help.png")));
}

} // namespace
