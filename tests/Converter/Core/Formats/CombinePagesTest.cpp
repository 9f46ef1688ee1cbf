#include "Converter/Core/Formats/CombineProp.h"
#include "Converter/Core/Formats/frWizardCombineNamePart.h"
#include "Converter/Core/Formats/frWizardComplexCombine.h"
#include "Converter/Core/Formats/frWizardFolderCombine.h"

#include "Common/FileList.h"
#include "Converter/Core/Formats/WizardFileHelper.h"
#include "Converter/Core/Wizard/xWizardBox.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "FormatsTestSupport.h"
#include "TestSupport.h"
#include "WizardFixtures.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An option set that publishes a "Combine" set, as none of the product's does.
class TCombineOwner : public TFormatsTestOwner
{
    Q_OBJECT
    Q_PROPERTY(TCombineProperties *Combine READ Combine)
public:
    // The set gets this object as its owner, the link through which a change of CombineBy reaches
    // the owner's CombineFiles flag.
    TCombineOwner() : FCombine(new TCombineProperties(this)) {}
    TCombineProperties *Combine() const { return FCombine; }

private:
    // Published through the Combine property, so that settings files and the wizard pages can find
    // the set by name.
    TCombineProperties *FCombine;
};

// Covers the defaults, the parsing of the interval text, the effect on the owner and the trip
// through a settings file, in that order.
TEST(CombineProperties, NamePartIntervalAndCombineFiles)
{
    TFormatsTestOwner owner;
    TCombineProperties combine(&owner);
    EXPECT_EQ(combine.CombineBy(), byNone);
    EXPECT_EQ(combine.BlankFileSizeLimit(), 1000);
    EXPECT_EQ(combine.WordDelimiters(), QStringLiteral(",.; -_"));
    // Neither letters nor digits, from code 1 to 121.
    EXPECT_TRUE(combine.NonAlphaNumeric().contains(u'-'));
    // Code 1 is the lower end of the range. The brace tested below has code 123 and falls outside
    // it, although it is neither a letter nor a digit.
    EXPECT_TRUE(combine.NonAlphaNumeric().contains(QChar(1)));
    EXPECT_FALSE(combine.NonAlphaNumeric().contains(u'a'));
    EXPECT_FALSE(combine.NonAlphaNumeric().contains(u'7'));
    EXPECT_FALSE(combine.NonAlphaNumeric().contains(u'{')); // 123

    // An interval text with two usable numbers also switches the grouping to byNamePart. With one
    // of them missing or unreadable, that number becomes 0, the grouping stays as it was and the
    // text reads back empty: "x-4" gives 0 and 4 and leaves byWords.
    const struct
    {
        const char *Text;
        int X, Y;
        TCombineByType By; // after writing, from byWords
        // A valid interval is written back with a comma and without spaces, so " 2 - 12 " reads as
        // "2,12".
        const char *Read;
    } cases[] = {
        {"3-8", 3, 8, byNamePart, "3,8"},
        {"3,8", 3, 8, byNamePart, "3,8"},
        {" 2 - 12 ", 2, 12, byNamePart, "2,12"},
        {"5", 5, 0, byWords, ""},
        {"x-4", 0, 4, byWords, ""},
        {"", 0, 0, byWords, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        // The grouping is reset for each row because a valid interval changes it. Without this,
        // "5" would start from the byNamePart left by the row before and its check would fail.
        combine.SetCombineBy(byWords);
        combine.SetNamePartIntervalStr(QLatin1String(c.Text));
        EXPECT_EQ(combine.NamePartInterval().X, c.X);
        EXPECT_EQ(combine.NamePartInterval().Y, c.Y);
        EXPECT_EQ(combine.CombineBy(), c.By);
        EXPECT_EQ(combine.NamePartIntervalStr(), QLatin1String(c.Read));
    }

    // The owner's flag follows "one file"; its destination keeps its delimiter.
    owner.SetDestination(QStringLiteral("/out/"));
    combine.SetCombineBy(byOneFile);
    EXPECT_TRUE(owner.CombineFiles());
    EXPECT_EQ(owner.Destination(), QStringLiteral("/out/"));
    combine.SetCombineBy(byFolder);
    EXPECT_FALSE(owner.CombineFiles());

    // Stored and read back by name.
    TCombineOwner source, target;
    // Setting the interval moves the source to byNamePart as a side effect. The target is a fresh
    // object, so finding that grouping in it shows that the file carried it over.
    source.Combine()->SetNamePartIntervalStr(QStringLiteral("4-9"));
    source.Combine()->SetWordDelimiters(QStringLiteral("_"));
    QTemporaryDir dir;
    formatstest::saveToFile(&source, dir.filePath(QStringLiteral("s.xml")));
    formatstest::loadFromFile(&target, dir.filePath(QStringLiteral("s.xml")));
    EXPECT_EQ(target.Combine()->CombineBy(), byNamePart);
    EXPECT_EQ(target.Combine()->NamePartIntervalStr(), QStringLiteral("4,9"));
    EXPECT_EQ(target.Combine()->WordDelimiters(), QStringLiteral("_"));
}

class CombinePagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The page classes are registered before a wizard is built, since the XML in run() names
        // its pages by class.
        registerWizardFolderCombine();
        registerWizardComplexCombine();
        registerWizardCombineNamePart();
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets relative parts be appended directly, and it marks "out/" as a
        // folder in the destinations below.
        root = dir.path() + u'/';
        // The folder's name matters: the pages propose "reports.pdf" from it.
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("in/reports")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("out")));
        for (const char *name : {"in/reports/a.xml", "in/reports/b.xml"})
            ASSERT_TRUE(testsupport::writeAll(root + QLatin1String(name), "<r/>"));
        // The global default folder is saved before it is replaced, so that TearDown can put it
        // back for other tests.
        savedDefault = GlobalDefaultFolder;
        GlobalDefaultFolder = root + QStringLiteral("out/");
        // The extension set here ends the proposed file name, and with PDF output the complex page
        // hides its extension edit.
        props.SetConvertType(TFormatsTestOwner::tctPDF);
        props.SetDefaultExt(QStringLiteral("pdf"));
        props.List()->Add(root + QStringLiteral("in/reports/a.xml"));
        props.List()->Add(root + QStringLiteral("in/reports/b.xml"));
        prompter = std::make_shared<TRecordingPrompter>();
        SetGlobalPrompter(prompter);
        picker = std::make_shared<TChoicePicker>();
        SetGlobalFilePicker(picker);
    }
    void TearDown() override
    {
        // The globals are cleared while the fixture still exists, so tests that follow don't meet
        // this test's prompter or picker.
        SetGlobalPrompter(nullptr);
        SetGlobalFilePicker(nullptr);
        GlobalDefaultFolder = savedDefault;
    }
    // Runs a two-page wizard on Props, with the page under test first and the name part page
    // second, and returns the wizard's result. Class goes into the XML unescaped, so it must be a
    // plain Latin-1 name. A failed ASSERT inside Steps leaves just that lambda; the code after
    // run() still executes.
    bool run(const QString &Class, TCustomProperties *Props,
             const std::function<void(TDrivenPageWizard &)> &Steps)
    {
        const QByteArray xml = "<wizard><page class=\"" + Class.toLatin1() +
                               "\" caption=\"Destination\"/>"
                               "<page class=\"CombineNamePart\" caption=\"Names\"/></wizard>";
        return RunDrivenWizard(xml, Props, Steps);
    }

    // Declared first and so destroyed last: the folder outlives the other members.
    QTemporaryDir dir;
    QString root, savedDefault;
    TCombineOwner props;
    std::shared_ptr<TRecordingPrompter> prompter;
    std::shared_ptr<TChoicePicker> picker;
};

TEST_F(CombinePagesTest, FolderCombineProposesAFileAndSwitchesBack)
{
    props.SetDestination(root + QStringLiteral("out/"));
    // One output file is asked for while the destination is still a folder, so the page has to
    // propose a file name.
    props.SetCombineFiles(true);
    EXPECT_TRUE(run(QStringLiteral("SelectFolderCombine"), &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFolderCombineFrame>();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->cbCopyDateStamps->isHidden());
        EXPECT_TRUE(page->rbCombine->isChecked());
        // Named after the sources' folder, in the destination folder.
        EXPECT_EQ(page->edFileName->text(), root + QStringLiteral("out/reports.pdf"));
        EXPECT_TRUE(page->edFileName->isEnabled());
        EXPECT_FALSE(page->edFolder->isEnabled());
        EXPECT_TRUE(page->lbError->text().isEmpty());
        EXPECT_TRUE(W.StartEnabled());
        // Focus can be checked only in an active window. Where the platform doesn't activate the
        // window, the second half lets the check pass.
        EXPECT_TRUE(page->edFileName->edit()->hasFocus() || !page->isActiveWindow());

        // A wrong file name keeps Start disabled.
        page->edFileName->setText(root + QStringLiteral("out/"));
        EXPECT_EQ(page->lbError->text(), QStringLiteral("Please, point out the file name"));
        EXPECT_FALSE(W.StartEnabled());
        page->edFileName->setText(root + QStringLiteral("out/all.pdf"));
        EXPECT_TRUE(W.StartEnabled());
        W.Start();
    }));
    EXPECT_TRUE(props.CombineFiles());
    EXPECT_EQ(props.Destination(), root + QStringLiteral("out/all.pdf"));

    // Opened again: the file is kept; separate files fill an empty folder edit with its folder.
    EXPECT_TRUE(run(QStringLiteral("SelectFolderCombine"), &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFolderCombineFrame>();
        EXPECT_EQ(page->edFileName->text(), root + QStringLiteral("out/all.pdf"));
        page->edFolder->setText(QString());
        // click() acts like a user and emits clicked(), which setChecked() would not.
        page->rbSeparate->click();
        EXPECT_EQ(page->edFolder->text(), root + QStringLiteral("out/"));
        EXPECT_TRUE(page->edFolder->isEnabled());
        EXPECT_FALSE(page->edFileName->isEnabled());
        page->cbKeepStructure->setChecked(false);
        W.Start();
    }));
    EXPECT_FALSE(props.CombineFiles());
    EXPECT_EQ(props.Destination(), root + QStringLiteral("out/"));
    EXPECT_FALSE(props.KeepFolderStructure);
}

TEST_F(CombinePagesTest, ComplexCombineGroupsAndCutsTheFileBackToItsFolder)
{
    props.SetDestination(root + QStringLiteral("out/"));
    props.Combine()->SetCombineBy(byOneFile);
    // The grouping pages are offered with a "Combine" set only.
    TFormatsTestOwner plain;
    // Page names are matched without regard to case, as the lower-case spelling on the next line
    // shows.
    EXPECT_TRUE(props.ShowWizardPage(QStringLiteral("ComplexCombine")));
    EXPECT_TRUE(props.ShowWizardPage(QStringLiteral("combinenamepart")));
    EXPECT_FALSE(plain.ShowWizardPage(QStringLiteral("ComplexCombine")));
    EXPECT_FALSE(plain.ShowWizardPage(QStringLiteral("CombineNamePart")));
    EXPECT_TRUE(plain.ShowWizardPage(QStringLiteral("SelectFolderCombine")));

    EXPECT_TRUE(run(QStringLiteral("ComplexCombine"), &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardComplexCombineFrame>();
        ASSERT_NE(page, nullptr);
        // PDF output has no default extension to choose.
        EXPECT_TRUE(page->edDefaultExt->isHidden());
        EXPECT_TRUE(page->btnUseSource->isHidden());
        EXPECT_TRUE(page->rbCombine->isChecked());
        EXPECT_EQ(page->lbFolder->text(), QStringLiteral("File name:"));
        EXPECT_EQ(page->edFolder->text(), root + QStringLiteral("out/reports.pdf"));
        EXPECT_FALSE(page->cbKeepStructure->isEnabled());
        // One edit serves as file name or folder name, depending on the grouping. Switching to
        // folders cuts "out/all.pdf" back to "out/" and changes the label with it.
        page->edFolder->setText(root + QStringLiteral("out/all.pdf"));
        page->rbCombineFolders->click();
        EXPECT_EQ(page->lbFolder->text(), QStringLiteral("Folder name:"));
        EXPECT_EQ(page->edFolder->text(), root + QStringLiteral("out/"));
        EXPECT_TRUE(page->cbKeepStructure->isEnabled());
        page->rbCombine->click();
        // The file name is entered again because the switch to folders removed it from the edit.
        page->edFolder->setText(root + QStringLiteral("out/all.pdf"));
        W.Start();
    }));
    EXPECT_EQ(props.Combine()->CombineBy(), byOneFile);
    EXPECT_TRUE(props.CombineFiles());
    EXPECT_EQ(props.Destination(), root + QStringLiteral("out/all.pdf"));

    const struct
    {
        // Object name of the radio button, by which findChild looks it up; it must match the name
        // the page gives the button.
        const char *Radio;
        TCombineByType By;
    } groupings[] = {{"rbCombineFolders", byFolder},
                     {"rbCombinePartName", byNamePart},
                     {"rbCombineWords", byWords},
                     {"rbEveryFile", byNone}};
    // The options carry over from pass to pass. The first pass starts from "out/all.pdf" and shows
    // the file being cut to its folder; the later ones start from "out/" and must leave it alone.
    for (const auto &g : groupings) {
        SCOPED_TRACE(g.Radio);
        EXPECT_TRUE(run(QStringLiteral("ComplexCombine"), &props, [&](TDrivenPageWizard &W) {
            W.CurrentFrame()->findChild<QRadioButton *>(QLatin1String(g.Radio))->click();
            W.Start();
        }));
        EXPECT_EQ(props.Combine()->CombineBy(), g.By);
        EXPECT_FALSE(props.CombineFiles());
        EXPECT_EQ(props.Destination(), root + QStringLiteral("out/"));
    }

    // Without a "Combine" set the page still edits the folder.
    plain.SetDestination(root + QStringLiteral("out/"));
    EXPECT_TRUE(run(QStringLiteral("ComplexCombine"), &plain, [](TDrivenPageWizard &W) { W.Start(); }));
    EXPECT_EQ(plain.Destination(), root + QStringLiteral("out/"));
}

TEST_F(CombinePagesTest, NamePartRange)
{
    props.SetDestination(root + QStringLiteral("out/"));
    props.Combine()->SetCombineBy(byNamePart);
    // Opens the wizard on the grouping page, moves on to the name part page, applies Steps there
    // and presses Start, which writes the values to the options.
    const auto onNamePage = [&](const std::function<void(TWizardCombineNamePartFrame &)> &Steps) {
        EXPECT_TRUE(run(QStringLiteral("ComplexCombine"), &props, [&](TDrivenPageWizard &W) {
            W.Next();
            auto *page = W.Page<TWizardCombineNamePartFrame>();
            ASSERT_NE(page, nullptr);
            Steps(*page);
            W.Start();
        }));
    };
    // No interval has been set yet, so the page opens on the whole name with the range controls
    // disabled.
    onNamePage([](TWizardCombineNamePartFrame &Page) {
        EXPECT_EQ(Page.Label1->text(), QStringLiteral("Select range you want to analyze for grouping files"));
        EXPECT_TRUE(Page.rbAll->isChecked());
        EXPECT_FALSE(Page.edFrom->isEnabled());
        EXPECT_FALSE(Page.lbTo->isEnabled());
        Page.rbPart->click();
        EXPECT_TRUE(Page.edFrom->isEnabled());
        Page.edFrom->setValue(3);
        Page.edTo->setValue(8);
    });
    EXPECT_EQ(props.Combine()->NamePartInterval().X, 3);
    EXPECT_EQ(props.Combine()->NamePartInterval().Y, 8);
    // The second run must show the stored 3 to 8 as a partial range. Choosing the whole name then
    // stores 0 and 0, the pair that stands for no range.
    onNamePage([](TWizardCombineNamePartFrame &Page) {
        EXPECT_TRUE(Page.rbPart->isChecked());
        EXPECT_EQ(Page.edTo->value(), 8);
        Page.rbAll->click();
    });
    EXPECT_EQ(props.Combine()->NamePartInterval().X, 0);
    EXPECT_EQ(props.Combine()->NamePartInterval().Y, 0);
}

} // namespace

#include "CombinePagesTest.moc"
