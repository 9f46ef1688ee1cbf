// The Options dialog over the application object's global options: its pages from the scheme, OK
// saving every page into the settings file, Cancel saving nothing, and the log page.
#include "Converter/Core/Window/OptionsDlg.h"

#include "../../../Common/MoTestUtil.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Window/frOptionsLog.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/dmProject.h"
#include "DialogFixtures.h"
#include "Platform/GetText.h"
#include "ProjectFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Keeps the order in which the pages were loaded and saved.
QStringList &pageCalls()
{
    // The list outlives a single test because it is static in the process, so SetUp empties it
    // before each test.
    static QStringList calls;
    return calls;
}

// Load and Save only append to pageCalls() and do not call the base class, so this page leaves no
// trace in the settings. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TExtraOptionsFrame : public TCommonOptionsFrame
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets the page be constructed through its meta-object, which is what gets
    // registered under a name.
    Q_INVOKABLE explicit TExtraOptionsFrame(QWidget *AOwner = nullptr) : TCommonOptionsFrame(AOwner) {}
    void Load() override { pageCalls() << QStringLiteral("load extra"); }
    void Save() override { pageCalls() << QStringLiteral("save extra"); }
};

class OptionsDialogTest : public TProjectDialogTest
{
protected:
    // This hides the base class's static function of the same name, so the base registration has
    // to be called explicitly.
    static void SetUpTestSuite()
    {
        TProjectDialogTest::SetUpTestSuite();
        registerOptionsDialog();
        // The name is the one a scheme page gives in its "frame" value, as the scheme test below
        // does.
        RegisterNamedClass(&TExtraOptionsFrame::staticMetaObject, QStringLiteral("ExtraOptions"));
    }

    void SetUp() override
    {
        TProjectDialogTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check
        // the test's own set-up would carry on after it.
        if (HasFatalFailure())
            return;
        pageCalls().clear();
    }

    // The global options as the settings file holds them now; false when it has none.
    bool storedOptions(TConverterOptions &Options) const
    {
        // Reads through the file's name instead of through project->GlobalOptions(), so a test can
        // tell a stored value from one changed only in memory. Options stays untouched when the
        // result is false.
        IXMLIniPtr ini = TXMLIni::Create(project->DesktopIni()->GetFileName());
        if (!ini->OpenKey(QStringLiteral("options"), false))
            return false;
        Options.Load(ini);
        return true;
    }

    // Gives null when the dialog has no log page, so callers check the result before using it.
    static TOptionsLogFrame *logPage(QDialog *D) { return D->findChild<TOptionsLogFrame *>(); }
};

TEST_F(OptionsDialogTest, OkStoresTheLogPageInTheSettingsFile)
{
    TConverterOptions *options = project->GlobalOptions();
    // Both values differ from what a new project holds (true and an empty path, see
    // CancelStoresNothing), so finding them on the page proves that they were loaded.
    options->SetShowLogDialog(false);
    options->SetLogPathCmd(QStringLiteral("/var/old-logs"));
    const QString logs = dir.filePath(QStringLiteral("logs"));

    // The driver must exist before Run(), which does not return until the dialog closes. The
    // lambda works on the open dialog and has to end by clicking a button.
    TModalDriver drive([&](QDialog *D) {
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Options"));
        auto *tabs = child<QTabWidget>(D, "tcMain");
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("Log"));
        TOptionsLogFrame *page = logPage(D);
        ASSERT_NE(page, nullptr);
        // Loaded from the global options; the context-menu box is never offered here.
        EXPECT_EQ(page->edLogPath->text(), QStringLiteral("/var/old-logs"));
        EXPECT_FALSE(page->cbShowLogDialog->isChecked());
        EXPECT_FALSE(page->cbSortOrder->isChecked());
        EXPECT_FALSE(page->cbRightClick->isVisibleTo(D));
        EXPECT_FALSE(page->cbRightClick->isChecked());
        EXPECT_EQ(page->cbRightClick->text(),
                  QStringLiteral("Enable converter in then windows explorer popup menu"));
        EXPECT_EQ(page->cbSortOrder->text(), QStringLiteral("Convert subfolders after files"));

        page->edLogPath->setText(logs); // need not exist
        page->cbShowLogDialog->setChecked(true);
        page->cbSortOrder->setChecked(true);
        child<QPushButton>(D, "bnOk")->click();
    });
    EXPECT_TRUE(TOptionsDialog::Run());
    // The same three values are checked twice: first in the live options object, then in a second
    // object filled from the settings file.
    EXPECT_EQ(options->LogPathCmd(), logs);
    EXPECT_TRUE(options->ShowLogDialog());
    // A ticked box stands for sotFilesBeforeFolders; the unticked state seen on loading matches
    // sotFilesAfterFolders, the value the Cancel test finds.
    EXPECT_EQ(options->SortOrder(), sotFilesBeforeFolders);
    TConverterOptions stored;
    ASSERT_TRUE(storedOptions(stored));
    EXPECT_EQ(stored.LogPathCmd(), logs);
    EXPECT_TRUE(stored.ShowLogDialog());
    EXPECT_EQ(stored.SortOrder(), sotFilesBeforeFolders);
    EXPECT_TRUE(prompter->Texts.isEmpty());
}

TEST_F(OptionsDialogTest, CancelStoresNothing)
{
    TConverterOptions *options = project->GlobalOptions();
    TModalDriver drive([&](QDialog *D) {
        TOptionsLogFrame *page = logPage(D);
        ASSERT_NE(page, nullptr);
        page->edLogPath->setText(QStringLiteral("/elsewhere"));
        // Inverting the current state makes this a real change whatever the default is.
        page->cbShowLogDialog->setChecked(!page->cbShowLogDialog->isChecked());
        page->cbSortOrder->setChecked(true);
        // Saving the page with this box ticked would prompt the user, so the empty prompter list
        // at the end also shows that Save never ran.
        page->cbRightClick->setChecked(true);
        child<QPushButton>(D, "bnCancel")->click();
    });
    EXPECT_FALSE(TOptionsDialog::Run());
    EXPECT_EQ(options->LogPathCmd(), QString());
    EXPECT_TRUE(options->ShowLogDialog());
    EXPECT_EQ(options->SortOrder(), sotFilesAfterFolders);
    TConverterOptions stored;
    EXPECT_FALSE(storedOptions(stored));
    EXPECT_TRUE(prompter->Texts.isEmpty()); // no registration was attempted
}

TEST_F(OptionsDialogTest, SchemePagesInTheirOrderWithTranslatedCaptions)
{
    TxmlNode *optionsNode = project->SchemeXML()->Add(QByteArrayLiteral("options"));
    // The middle entry names a frame nobody registered. It is skipped without failing the dialog,
    // so three entries give two tabs, "Extras" and "Log", still in scheme order.
    const struct
    {
        const char *Frame;
        const char *Caption;
    } pages[] = {{"ExtraOptions", "Extras"}, {"NoSuchPage", "Missing"}, {"LogPath", "Log"}};
    for (const auto &p : pages) {
        TxmlNode *node = optionsNode->Add(QByteArrayLiteral("page"));
        node->SetValues(QByteArrayLiteral("frame"), QString::fromLatin1(p.Frame));
        node->SetValues(QByteArrayLiteral("caption"), QString::fromLatin1(p.Caption));
    }
    // This node carries a valid frame name but is not a "page" node. If node names were ignored,
    // it would add a third tab.
    optionsNode->Add(QByteArrayLiteral("note"))
        ->SetValues(QByteArrayLiteral("frame"), QStringLiteral("LogPath"));

    // The folder has to be set and the catalogue written before UseLanguage, which then finds
    // locale/de/LC_MESSAGES/default.mo beneath it.
    SetProgramFolders({dir.path()});
    // compileMo returns an error text, so an empty string means success.
    ASSERT_EQ(motest::compileMo({{"Extras", "Zusätze"}, {"Log", "Protokoll"}, {"Options", "Optionen"}},
                                dir.filePath(QStringLiteral("locale/de/LC_MESSAGES/default.mo"))),
              QString());
    UseLanguage(QStringLiteral("de"));
    QStringList captions;
    TModalDriver drive([&](QDialog *D) {
        auto *tabs = child<QTabWidget>(D, "tcMain");
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Optionen"));
        // This marker splits the record: "load extra" before it shows loading came before the
        // click, "save extra" after it shows that OK triggered the save.
        pageCalls() << QStringLiteral("ok");
        child<QPushButton>(D, "bnOk")->click();
    });
    // The result is kept so that language and program folders can be reset before anything is
    // checked. Both are global, and other tests expect English captions.
    const bool ok = TOptionsDialog::Run();
    UseLanguage(QStringLiteral("en"));
    SetProgramFolders({});
    EXPECT_TRUE(ok);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Zusätze"), QStringLiteral("Protokoll")}));
    EXPECT_EQ(pageCalls(), (QStringList{"load extra", "ok", "save extra"}));
    TConverterOptions stored;
    EXPECT_TRUE(storedOptions(stored));
}

TEST_F(OptionsDialogTest, BrowseStartsAtAnExistingFolderOnly)
{
    TOptionsLogFrame page;
    const QString existing = dir.path();
    // Text is what the edit holds before the click, Answer what the picker returns (empty for
    // cancel), Proposed the folder the picker was offered, and Result the text afterwards. In the
    // second case "/no/such/folder" is offered as an empty string, yet the answer "/chosen" is
    // still taken over.
    const struct
    {
        QString Text;
        QString Answer;
        QString Proposed;
        QString Result;
    } cases[] = {
        {existing, QStringLiteral("/chosen"), existing, QStringLiteral("/chosen")},
        {QStringLiteral("/no/such/folder"), QStringLiteral("/chosen"), QString(), QStringLiteral("/chosen")},
        {existing, QString(), existing, existing}, // cancelled: the text stays
    };
    for (const auto &c : cases) {
        page.edLogPath->setText(c.Text);
        picker->Answer = c.Answer;
        // Clearing per case lets the size check below prove that one click opens the picker
        // exactly once, and makes first() belong to this case.
        picker->Proposed.clear();
        page.edLogPath->button()->click();
        ASSERT_EQ(picker->Proposed.size(), 1);
        EXPECT_EQ(picker->Proposed.first(), c.Proposed) << c.Text.toStdString();
        EXPECT_EQ(page.edLogPath->text(), c.Result) << c.Text.toStdString();
    }
    EXPECT_EQ(picker->Captions.last(), QStringLiteral("Log files folder"));
}

// The file manager's context-menu entry has no counterpart here: it reads "not registered", and a
// change asked for only tells the user that the registration cannot run.
TEST_F(OptionsDialogTest, ContextMenuEntryIsNotAvailable)
{
    TOptionsLogFrame page;
    page.Load();
    EXPECT_FALSE(page.cbRightClick->isChecked());
    EXPECT_FALSE(TOptionsLogFrame::ExplorerMenuRegistered());

    page.Save(); // unchanged: nothing is attempted
    EXPECT_TRUE(prompter->Texts.isEmpty());

    page.cbRightClick->setChecked(true);
    page.Save();
    // Comparing the whole list shows that this Save prompted once.
    EXPECT_EQ(prompter->Texts, QStringList{QStringLiteral("Can not run registration routine")});
    EXPECT_FALSE(page.RegisterExplorerMenu(false));
    // Loading again drops the tick, because the box follows the registration state and not the
    // user's failed request.
    page.Load();
    EXPECT_FALSE(page.cbRightClick->isChecked());
}

// KOVELTA_SCREENSHOT_DIR=<folder> writes a picture of the dialog there.
TEST_F(OptionsDialogTest, PictureOnRequest)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("KOVELTA_SCREENSHOT_DIR"));
    // An unset variable and an empty one both read as empty here, and both skip the test.
    if (folder.isEmpty())
        GTEST_SKIP() << "KOVELTA_SCREENSHOT_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));
    project->GlobalOptions()->SetLogPathCmd(QStringLiteral("/home/user/Documents/Kovelta logs"));
    // Shown without a modal loop, so that a real display's start-up cannot race a driver.
    TOptionsDialog d;
    // The arguments are the same pair a scheme page supplies: frame name, then caption.
    ASSERT_TRUE(d.AddPage(QStringLiteral("LogPath"), QStringLiteral("Log")));
    d.show();
    // Lets pending layout and paint events run before the dialog is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/options-dialog.png")));
}

} // namespace

#include "OptionsDlgTest.moc"
