/*
 * Checks the choice of a destination file or folder, first through the path checks alone and then
 * through the wizard pages built on them. The fixture makes a temporary folder tree and puts a
 * recording prompter and a scripted file picker in the global slots, in place of real dialogs. A
 * page test fills the option set, passes RunDrivenWizard a callback that works the page's
 * controls, and ends the run with Cancel or the finish button. What a finished page saved is then
 * read back from the option set.
 */
#include "Converter/Core/Formats/WizardFileHelper.h"
#include "Converter/Core/Formats/frWizardFile.h"
#include "Converter/Core/Formats/frWizardFolder.h"

#include "Common/FileList.h"
#include "Common/xAbort.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "FormatsTestSupport.h"
#include "TestSupport.h"
#include "WizardFixtures.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Two pages of the same class give Next a place to go: after a successful click the current frame
// differs from the first page, and after a refused one it is still the same.
const QByteArray kFilePage = "<wizard><page class=\"SelectFile\" caption=\"Destination\"/>"
                             "<page class=\"SelectFile\" caption=\"Again\"/></wizard>";
const QByteArray kFolderPage = "<wizard><page class=\"SelectFolder\" caption=\"Destination\"/>"
                               "<page class=\"SelectFolder\" caption=\"Again\"/></wizard>";

// Keeps the old values of the globals that tests assign to, so a test can change them freely and
// leave nothing behind for the next one. GoogleTest builds a new fixture object for each test, so
// the folder tree and the option set start fresh.
class DestinationTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running on a half-made tree.
    void SetUp() override
    {
        registerWizardFile();
        registerWizardFolder();
        ASSERT_TRUE(dir.isValid());
        // The closing slash lets tests append relative names directly.
        root = dir.path() + u'/';
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("out")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("in/sub")));
        // The fixture holds its own shared pointer to both fakes, so a test can fill in answers
        // and read what was recorded while the globals use the same objects.
        prompter = std::make_shared<TRecordingPrompter>();
        SetGlobalPrompter(prompter);
        picker = std::make_shared<TChoicePicker>();
        SetGlobalFilePicker(picker);
        // Both values must be saved before the test body runs, since tests assign over them and
        // TearDown puts them back.
        savedDefault = GlobalDefaultFolder;
        savedProbe = FileSystemTypeProbe();
        props.SetConvertType(TFormatsTestOwner::tctPDF);
    }
    void TearDown() override
    {
        SetGlobalPrompter(nullptr);
        SetGlobalFilePicker(nullptr);
        FileSystemTypeProbe() = savedProbe;
        GlobalDefaultFolder = savedDefault;
    }
    // Runs the file check and returns its message. It also checks the contract that success and an
    // empty message go together, so callers need to compare just the text.
    QString fileError(const QString &Text)
    {
        QString error;
        const bool ok = TWizardFileHelper::CheckFileName(Text, &props, error);
        EXPECT_EQ(ok, error.isEmpty());
        return error;
    }
    // Same contract for the folder check, which may accept a text that the file check refuses.
    QString folderError(const QString &Text)
    {
        QString error;
        const bool ok = TWizardFolderHelper::CheckFolder(Text, &props, error);
        EXPECT_EQ(ok, error.isEmpty());
        return error;
    }

    // Removed with its content when the fixture is destroyed, which comes after TearDown.
    QTemporaryDir dir;
    QString root, savedDefault;
    TFileSystemTypeProbe savedProbe;
    TFormatsTestOwner props;
    std::shared_ptr<TRecordingPrompter> prompter;
    std::shared_ptr<TChoicePicker> picker;
};

TEST_F(DestinationTest, PathChecks)
{
    const QString source = root + QStringLiteral("in/report.xml");
    ASSERT_TRUE(testsupport::writeAll(source, "<r/>"));
    // The link gives the source a second name, so comparing plain path texts could not show that
    // both are one file.
    ASSERT_TRUE(QFile::link(source, root + QStringLiteral("out/link.xml")));
    // The check against converting a file to itself needs the source in the list.
    props.List()->Add(source);

    // Each text goes through both checks, because a path can be right for one and wrong for the
    // other. The existing folder out is refused as a file name but accepted as a folder, while
    // out/new/deeper/x.pdf passes both although its folders are not there yet. A missing first
    // folder counts as a wrong drive: /nonexistent-kovelta/x.pdf fails both checks, but
    // /nonexistent-kovelta alone can be a file directly under the root and fails just the folder
    // check.
    const struct
    {
        QString Text;
        const char *File;   // error of the file check
        const char *Folder; // error of the folder check
    } cases[] = {
        {"", "File name can not be empty", "File name can not be empty"},
        {"   ", "File name can not be empty", "File name can not be empty"},
        {root + "out/a|b.pdf", "Invalid characters in the path", "Invalid characters in the path"},
        {root + "out/a\tb.pdf", "Invalid characters in the path", "Invalid characters in the path"},
        {root + "out/a\"b\".pdf", "Invalid characters in the path", "Invalid characters in the path"},
        {root + "out/a*?.pdf", "", ""},
        {"out/x.pdf", "Invalid path", "Invalid path"},
        {"C:\\out\\x.pdf", "Invalid path", "Invalid path"},
        {"/nonexistent-kovelta/x.pdf", "Invalid drive", "Invalid drive"},
        {"/nonexistent-kovelta", "", "Invalid drive"},
        {root + "out", "The folder with such name already exists", ""},
        {root + "out/", "Please, point out the file name", ""},
        {root + "out/new/deeper/x.pdf", "", ""},
        // The source itself, also through a link; letter case makes another file.
        {source, "Can not convert file to itself", ""},
        {root + "out/link.xml", "Can not convert file to itself", ""},
        {root + "in/Report.xml", "", ""},
    };
    for (const auto &c : cases) {
        // Adds the tested text to a failure message, as all rows share the same two checks.
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(fileError(c.Text), QLatin1String(c.File));
        EXPECT_EQ(folderError(c.Text), QLatin1String(c.Folder));
    }

    // A folder that cannot be written (the superuser writes anywhere).
    const QString locked = root + QStringLiteral("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Read and enter rights without write leave the folder visible but closed to new files.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    if (::geteuid() != 0) {
        EXPECT_EQ(fileError(locked + QStringLiteral("/x.pdf")),
                  QStringLiteral("Can not create files in this folder"));
        EXPECT_EQ(folderError(locked), QStringLiteral("Can not create files in this folder"));
    }
    // The owner gets write access back before the temporary tree is removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // An optical disc, asked for the nearest folder that exists.
    QStringList asked;
    // The lambda keeps a reference to the local list, so it must be replaced before the test ends;
    // the next probe below does that.
    FileSystemTypeProbe() = [&asked](const QString &Folder) {
        asked << Folder;
        return QByteArray("iso9660");
    };
    EXPECT_EQ(fileError(root + QStringLiteral("out/new/x.pdf")),
              QStringLiteral("Can not write files to CD-ROM"));
    // out/new does not exist, so the question moves up to out/, passed with its closing slash.
    EXPECT_EQ(asked.last(), root + QStringLiteral("out/"));
    // A second file system type that counts as an optical disc, this time seen through the folder
    // check.
    FileSystemTypeProbe() = [](const QString &) { return QByteArray("udf"); };
    EXPECT_EQ(folderError(root + QStringLiteral("out")), QStringLiteral("Can not write files to CD-ROM"));
}

TEST_F(DestinationTest, ConvertedNames)
{
    // The suffix goes before the extension. In the second name the dot belongs to the folder o.d,
    // so x has no extension and the suffix goes to the end.
    EXPECT_EQ(TWizardFileHelper::PrepareName(QStringLiteral("a.pdf")), QStringLiteral("a (converted).pdf"));
    EXPECT_EQ(TWizardFileHelper::PrepareName(QStringLiteral("/o.d/x")), QStringLiteral("/o.d/x (converted)"));
}

// Runs the page three times over a folder that fills up, then once more to follow a wrong name and
// a good one through to the option set.
TEST_F(DestinationTest, FilePageProposesAFreeNameAndRefusesABadOne)
{
    props.List()->Add(QStringLiteral("/in/report.xml"));
    props.SetDefaultExt(QStringLiteral("pdf"));
    const QString out = root + QStringLiteral("out/");
    const QString first = out + QStringLiteral("report.pdf");
    const QStringList expected = {first, out + QStringLiteral("report (converted).pdf"),
                                  out + QStringLiteral("report (converted) (converted).pdf")};
    // The first run finds no such file and proposes report.pdf. That file is then written, so the
    // second run moves on to report (converted).pdf, and the third adds the suffix again.
    for (const QString &want : expected) {
        // A destination that ends in a slash gives just the folder, so the page has to build the
        // file name from the source and the default extension.
        props.SetDestination(out);
        QString shown;
        RunDrivenWizard(kFilePage, &props, [&](TDrivenPageWizard &W) {
            shown = W.Page<TWizardFileFrame>()->edFileName->text();
            EXPECT_TRUE(W.NextEnabled());
            W.Cancel();
        });
        EXPECT_EQ(shown, want);
        // The next run finds this name taken.
        ASSERT_TRUE(testsupport::writeAll(want, "%PDF"));
    }

    props.SetDestination(first);
    // The flag is added to those already set. CombineFiles() has to be true at the end although
    // the list holds a single file.
    props.SetPropertyOptions(props.PropertyOptions() | potAlwaysCombine);
    const bool started = RunDrivenWizard(kFilePage, &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFileFrame>();
        // A wrong name shows its reason and keeps Next and Start off; Next then does nothing.
        page->edFileName->setText(QStringLiteral("relative.pdf"));
        EXPECT_EQ(page->lbError->text(), QStringLiteral("Invalid path"));
        EXPECT_FALSE(W.NextEnabled());
        EXPECT_FALSE(W.StartEnabled());
        W.bnNext->click();
        EXPECT_EQ(W.CurrentFrame(), page);
        // Saving directly is refused too, so the buttons are not the sole guard against a wrong
        // name.
        EXPECT_THROW(page->Save(), EAbort);

        page->edFileName->setText(out + QStringLiteral("chosen.pdf"));
        EXPECT_TRUE(page->lbError->text().isEmpty());
        EXPECT_TRUE(W.NextEnabled());
        page->cbCopyDateStamps->setChecked(true);
        W.bnNext->click();
        EXPECT_NE(W.CurrentFrame(), page);
        // Finishing from the second page still has to keep what was chosen on the first.
        W.bnFinish->click();
    });
    EXPECT_TRUE(started);
    // The wrong name was reported in the page's label, without a message through the prompter.
    EXPECT_TRUE(prompter->Messages.isEmpty());
    EXPECT_EQ(props.Destination(), out + QStringLiteral("chosen.pdf"));
    EXPECT_TRUE(props.CopyDateStamps);
    EXPECT_TRUE(props.CombineFiles());
}

TEST_F(DestinationTest, FilePageButtons)
{
    const QString source = root + QStringLiteral("in/report.xml");
    ASSERT_TRUE(testsupport::writeAll(source, "<r/>"));
    props.List()->Add(source);
    // Works out the list's folder, which the two folder buttons below put into the edit.
    props.List()->FindBasePath();
    // Given with a dot here and without one in the other tests; the picked name and the dialog
    // filter must still come out with a single dot.
    props.SetDefaultExt(QStringLiteral(".pdf"));
    props.SetDestination(root + QStringLiteral("out/name.pdf"));
    RunDrivenWizard(kFilePage, &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFileFrame>();
        // "Use source folder" keeps the name; "." takes the list's folder as well.
        page->UseSourceFolder();
        EXPECT_EQ(page->edFileName->text(), root + QStringLiteral("in/name.pdf"));
        page->edFileName->setText(root + QStringLiteral("out/other.pdf"));
        // The button sits inside the edit and is found by its object name.
        page->edFileName->findChild<QToolButton *>(QStringLiteral("bnCurrentFolder"))->click();
        EXPECT_EQ(page->edFileName->text(), root + QStringLiteral("in/other.pdf"));

        // The save dialog: the name typed without extension gets the default one.
        picker->Saves = {root + QStringLiteral("out/picked")};
        page->edFileName->button()->click();
        EXPECT_EQ(page->edFileName->text(), root + QStringLiteral("out/picked.pdf"));
        EXPECT_EQ(picker->Filters.last(), QStringLiteral("pdf files (*.pdf);;Any file (*)"));
        // An answer without a name must leave the earlier choice in place.
        picker->Saves = {QString()};
        page->edFileName->button()->click();
        EXPECT_EQ(page->edFileName->text(), root + QStringLiteral("out/picked.pdf"));
        W.Cancel();
    });
}

TEST_F(DestinationTest, FolderPageFallsBackToTheDefaultFolder)
{
    props.List()->Add(root + QStringLiteral("in/a.xml"));
    props.List()->Add(root + QStringLiteral("in/b.xml"));
    props.List()->FindBasePath();
    GlobalDefaultFolder = root + QStringLiteral("out/");
    // With no destination set, the page has to start from GlobalDefaultFolder.
    props.SetDestination(QString());
    props.SetDefaultExt(QStringLiteral("pdf"));
    // Starts as the opposite of the value expected after the run, so the check box is seen to
    // carry the option both into the page and back.
    props.KeepFolderStructure = false;
    const bool started = RunDrivenWizard(kFolderPage, &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFolderFrame>();
        EXPECT_EQ(page->edFolder->text(), root + QStringLiteral("out/"));
        EXPECT_TRUE(W.NextEnabled());
        EXPECT_FALSE(page->cbKeepStructure->isChecked());
        EXPECT_EQ(page->edDefaultExt->text(), QStringLiteral("pdf"));

        picker->Folders = {root + QStringLiteral("in/sub")};
        page->edFolder->button()->click();
        EXPECT_EQ(picker->Captions.last(), QStringLiteral("Destination folder"));
        EXPECT_EQ(page->edFolder->text(), root + QStringLiteral("in/sub"));
        page->cbKeepStructure->setChecked(true);
        page->edDefaultExt->setText(QStringLiteral("txt"));
        // Finish works from the first page here. The folder was picked without a closing slash and
        // is stored with one: in/sub becomes in/sub/.
        W.bnFinish->click();
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(props.Destination(), root + QStringLiteral("in/sub/"));
    EXPECT_TRUE(props.KeepFolderStructure);
    EXPECT_EQ(props.DefaultExt(), QStringLiteral("txt"));
    EXPECT_FALSE(props.CombineFiles());

    // Neither the destination nor the default folder can be used: the reason shows, Next stays off.
    props.SetDestination(QStringLiteral("relative/"));
    GlobalDefaultFolder = QStringLiteral("also-relative/");
    RunDrivenWizard(kFolderPage, &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFolderFrame>();
        EXPECT_EQ(page->lbError->text(), QStringLiteral("Invalid path"));
        EXPECT_FALSE(W.NextEnabled());
        EXPECT_FALSE(W.StartEnabled());
        W.bnNext->click();
        EXPECT_EQ(W.CurrentFrame(), page);
        // "Use source folder" takes the list's folder.
        page->btnUseSource->click();
        // The new text is checked at once, so Next comes back on without leaving the page.
        EXPECT_EQ(page->edFolder->text(), root + QStringLiteral("in/"));
        EXPECT_TRUE(W.NextEnabled());
        W.Cancel();
    });
    EXPECT_TRUE(prompter->Messages.isEmpty());
}

} // namespace
