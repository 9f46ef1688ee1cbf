// The product's start with the self-check over the built-in scheme, its wizard driven through every
// page, and the finish page's command file over the product's key table.
#include "Common/cmProp.h"
#include "Common/xProduct.h"
#include "Converter/Core/ConvCmdKeys.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/Formats/WizardPages.h"
#include "Converter/Core/Formats/frPDFCompression.h"
#include "Converter/Core/Formats/frPDFEncryption.h"
#include "Converter/Core/Formats/frWizardFile.h"
#include "Converter/Core/Formats/frWizardFinish.h"
#include "Converter/Core/Formats/frWizardFolder.h"
#include "Converter/Core/Formats/frWizardFolderCombine.h"
#include "Converter/Core/Formats/frWizardPDFDocInfo.h"
#include "Converter/Core/Formats/frWizardPDFSign.h"
#include "Converter/Core/Formats/frWizardPaperMargin.h"
#include "Converter/Core/Formats/frWizardPaperSize.h"
#include "Converter/Core/Wizard/xWizardBox.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmStartupCheck.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/dmProject.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "Converter/XML/XMLTaskXML.h"
#include "Converter/XML/dmKovelta.h"
#include "Converter/XML/frXMLInfo.h"
#include "HighlightTestSupport.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "WizardFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stand-ins for the units of the browser and the reports, which are not built here.
class TStandInPanel : public QObject
{
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object, so code that holds just the
    // staticMetaObject can create an instance.
    Q_INVOKABLE TStandInPanel() = default;
};

// One class serves both report pages: registerProductUnits() registers its meta-object under two
// names. It adds nothing to the common frame, as no test here opens those pages.
class TStandInPage : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TStandInPage(QWidget *AOwner = nullptr) : TCommonWizardFrame(AOwner) {}
};

// Reports success without reading or writing a file. It is registered under the class name
// TReportTask for the ordinal 100, so that a lookup of that task finds one.
class TStandInTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    TConvertResult Convert(const QString &, const QString &, PCustomInfo) override { return crOK; }
};

// The wizard RunWizard makes by class, driven by the test.
class TProductWizard : public TDrivenPageWizard
{
    Q_OBJECT
public:
    // RunWizard creates the object itself, so a test cannot hand it steps directly. The test puts
    // this class into DefaultWizardClass() and leaves its steps in NextDrive() before the call.
    Q_INVOKABLE explicit TProductWizard(QWidget *AOwner = nullptr) : TDrivenPageWizard(AOwner) {}
};

// Registrations last for the whole process while SetUp() runs before each test, so the static flag
// lets the body run once.
void registerProductUnits()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerProject();
    registerXMLCmd();
    registerStartupCheck();
    registerXMLConvProp();
    // Another test in the same process may have registered the JSON task already, so it is added
    // just when the lookup finds none.
    if (!ConverterManager().GetTask(xctJSON))
        registerXMLTaskJSON();
    registerXMLInfo();
    registerXMLProjectData();
    registerKoveltaProjectData();
    registerWizardPages();
    RegisterNamedClass(&TStandInPanel::staticMetaObject, QStringLiteral("ListBrowse"));
    RegisterWizardFrame(&TStandInPage::staticMetaObject, QStringLiteral("ReportType"));
    RegisterWizardFrame(&TStandInPage::staticMetaObject, QStringLiteral("ReportColumns"));
    ConverterManager().RegisterTaskForce({100}, TaskClassOf<TStandInTask>(QStringLiteral("TReportTask")));
}

// Returns the captions in page order. A page below another carries the whole path in its caption,
// such as "Document\Margins", so one string list shows both order and nesting.
QStringList listRows(const TCustomWizard &W)
{
    QStringList rows;
    for (int i = 0; i < W.PageBox()->Count(); ++i)
        rows << W.PageBox()->Caption(i);
    return rows;
}

// Sends a real mouse click instead of calling a slot, so a test fails when the user could not have
// reached the widget. The failure is recorded with the object name and the click is still sent.
void click(QWidget *W)
{
    // A page made a moment ago is laid out once its pending layout requests run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(W->isVisible() && W->isEnabled()) << W->objectName().toStdString();
    // A check box or radio button answers only on its mark and text, which start at the left.
    const bool marked = qobject_cast<QCheckBox *>(W) || qobject_cast<QRadioButton *>(W);
    // Half the width caps the offset so that the point stays inside a narrow widget: 200 wide
    // gives x = 8, 10 wide gives x = 5. Other widgets are hit in the middle.
    const QPoint at = marked ? QPoint(qMin(8, W->width() / 2), W->height() / 2) : W->rect().center();
    QTest::mouseClick(W, Qt::LeftButton, {}, at);
}

// Works through key events, so the edit emits the signals of a user's typing, among them
// textEdited, which setText() does not emit. The old text is removed first; typing alone would add
// to it when nothing is selected.
void retype(QLineEdit *Edit, const QString &Text)
{
    Edit->selectAll();
    QTest::keyClick(Edit, Qt::Key_Delete);
    QTest::keyClicks(Edit, Text);
}

// Starts the product afresh for each test in a temporary folder. Product name, scheme folder,
// prompter, file picker and wizard class are process-wide, so SetUp() replaces them and TearDown()
// puts back or clears what later tests could trip over.
class ProductStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        // Set before the project is made, so that settings looked up through this variable land in
        // the temporary folder and not in the configuration of the user running the tests.
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("config")).toLocal8Bit());
        savedConfig = ConfigName();
        savedWizardClass = DefaultWizardClass();
        // These values are read before registerProductUnits() runs, because the registration
        // changes the code base and the saved one would otherwise be the changed one.
        savedCodeBase = HighlightCodeBase;
        ProductId() = QStringLiteral("ZembraKovelta");
        registerProductUnits();
        ConfigName() = QStringLiteral("Kovelta");
        // No scheme file: the built-in scheme is checked.
        SchemeFolderOverride() = root + QStringLiteral("XML");
        // The prompter is installed before the start, so a message from the self-check ends up in
        // Messages, where the assertions below print it.
        prompter = std::make_shared<TRecordingPrompter>();
        SetGlobalPrompter(prompter);
        picker = std::make_shared<TChoicePicker>();
        SetGlobalFilePicker(picker);
        // The terminate request and the last destination folder are globals that an earlier test
        // may have left set; both would change what this start reports or proposes.
        ClearTerminateRequest();
        LastDestinationFolder.clear();
        // Starts at -1 so that the later check for 0 also proves that StartProjectData wrote the
        // code.
        int code = -1;
        project = StartProjectData([] { return CreateProjectData<TKoveltaProjectData>(); }, code);
        ASSERT_NE(project, nullptr) << prompter->Messages.join(u'|').toStdString();
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(TerminateRequested());
        EXPECT_TRUE(prompter->Messages.isEmpty()) << prompter->Messages.join(u'|').toStdString();
        // The key table is fetched from the project after this call. The cast gives null if the
        // table is of another class, which ends the set-up there.
        project->CheckCommandKeys();
        keys = dynamic_cast<TConverterCommandKeys *>(project->CommandKeys.get());
        ASSERT_NE(keys, nullptr);
        // Leaves the table without a set, so a test can later tell that writing a command file
        // released the set it used.
        keys->SetProperties(nullptr);
        // The file and folder pages need an existing destination, and one command file case needs
        // a source below a subfolder.
        QDir().mkpath(root + QStringLiteral("in/sub"));
        QDir().mkpath(root + QStringLiteral("out"));
    }
    void TearDown() override
    {
        // The stored steps are a lambda that captures locals of the test body by reference. Those
        // are gone by now, so it must not stay for a later wizard.
        TProductWizard::NextDrive() = nullptr;
        DefaultWizardClass() = savedWizardClass;
        // The product's registration changes it for the whole process.
        HighlightCodeBase = savedCodeBase;
        // The project is destroyed while the prompter, the product's configuration name and the
        // redirected configuration folder are still in place, so whatever it does on the way out
        // still meets the test's settings.
        project.reset();
        SetGlobalPrompter(nullptr);
        SetGlobalFilePicker(nullptr);
        SchemeFolderOverride().clear();
        ConfigName() = savedConfig;
        ClearTerminateRequest();
        LastDestinationFolder.clear();
        GlobalDefaultFolder.clear();
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
    }

    // Runs the finish page alone over the set.
    void onFinishPage(TXMLProperties &Props, const std::function<void(TFinishWizardFrame &)> &Steps)
    {
        // A one-page scheme puts the finish page up at once. The wizard is cancelled after the
        // steps, so no conversion starts, and Props and the locals captured by Steps need to live
        // just as long as this call.
        RunDrivenWizard("<wizard><page class=\"Finish\" caption=\"Start conversion\"/></wizard>", &Props,
                        [&](TDrivenPageWizard &W) {
                            auto *page = W.Page<TFinishWizardFrame>();
                            ASSERT_NE(page, nullptr);
                            Steps(*page);
                            W.Cancel();
                        });
    }
    // Under test the running program is the test binary, so its path is what a command file has to
    // name as the program.
    QString program() const { return QCoreApplication::applicationFilePath(); }

    QTemporaryDir dir;
    QString root, savedConfig;
    QByteArray savedConfigHome;
    const QMetaObject *savedWizardClass = nullptr;
    int savedCodeBase = 0;
    std::shared_ptr<TRecordingPrompter> prompter;
    // Answers the save dialog from Saves and records the proposed names and filters, so no real
    // dialog opens.
    std::shared_ptr<TChoicePicker> picker;
    std::unique_ptr<TProjectData> project;
    // Points into the project's CommandKeys and does not own it. It is valid as long as that
    // project lives; a test that replaces the project has to fetch it again before use.
    TConverterCommandKeys *keys = nullptr;
};

TEST_F(ProductStartTest, StartWithoutTheSelfCheckIsRefused)
{
    const TStartupCheckHook hook = StartupCheckHook();
    // The hook is process-wide and is put back at the end. The checks in between are EXPECT and
    // not ASSERT, so a failure cannot leave the test before that line.
    StartupCheckHook() = nullptr;
    // Begins at 0, the code of a good start, so that the 1 below must have come from the refused
    // start.
    int code = 0;
    EXPECT_EQ(StartProjectData([] { return CreateProjectData<TKoveltaProjectData>(); }, code), nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(prompter->Messages, QStringList{"Can not check tasks"});
    StartupCheckHook() = hook;
}

TEST_F(ProductStartTest, BuiltInWizardDrivenThroughEveryPage)
{
    const QString source = root + QStringLiteral("in/report.xml");
    ASSERT_TRUE(testsupport::writeAll(source, "<report/>"));
    TXMLProperties props;
    // The convert type decides which pages appear: PDF brings the document pages, while the JSON
    // test below gets the destination and the start page alone.
    props.SetConvertType(xctPDF);
    props.List()->Add(source);
    props.List()->FindBasePath();
    // The destination is a folder with its closing slash. The file page completes it from the
    // source name, so in/report.xml is proposed as out/report.pdf.
    props.SetDestination(root + QStringLiteral("out/"));

    QStringList visited;
    const QString chosen = root + QStringLiteral("out/chosen.pdf");
    // RunWizard takes the class from here, so this and NextDrive() must be set before it is
    // called.
    DefaultWizardClass() = &TProductWizard::staticMetaObject;
    TProductWizard::NextDrive() = [&](TDrivenPageWizard &W) {
        // Compared as a whole list, so a page that is missing, extra or out of order fails before
        // any step is driven.
        EXPECT_EQ(listRows(W),
                  (QStringList{"Destination", "Document", "Document\\Page settings", "Document\\Margins",
                               "Document\\Properties", "Document\\Compression", "Document\\Encryption",
                               "Document\\Sign", "Start conversion"}));
        auto *file = W.Page<TWizardFileFrame>();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->edFileName->text(), root + QStringLiteral("out/report.pdf"));
        retype(file->edFileName->edit(), chosen);
        click(file->cbCopyDateStamps);
        click(W.bnNext);

        auto *size = W.Page<TPaperSizeWizardFrame>();
        ASSERT_NE(size, nullptr);
        click(size->rbCommon);
        // Entry 7 of the paper list has to arrive in the set as papLetter, and button 1 of the
        // orientation group as poLandscape. Both are checked after the wizard closes, so
        // reordering either list shows up there.
        size->cbPapers->setCurrentIndex(7);
        click(size->rgOrientation->button(1));
        click(W.bnNext);

        auto *margins = W.Page<TPaperMarginWizardFrame>();
        ASSERT_NE(margins, nullptr);
        // Set directly and not typed, which avoids depending on the decimal separator and on the
        // text the box starts with.
        margins->edTop->setValue(1);
        click(W.bnNext);

        auto *info = W.Page<TWizardPdfDocInfoFrame>();
        ASSERT_NE(info, nullptr);
        retype(info->edAuthor, QStringLiteral("Ann"));
        click(W.bnNext);

        auto *compression = W.Page<TWizardPDFCompressionFrame>();
        ASSERT_NE(compression, nullptr);
        // Button 2 of the group has to arrive in the set as hcMaximum.
        click(compression->rgCompression->button(2));
        click(W.bnNext);

        auto *encryption = W.Page<TWizardPDFEncyptionFrame>();
        ASSERT_NE(encryption, nullptr);
        // Encryption is switched on before the passwords are typed. Each password goes in twice,
        // in its field and in the confirmation. The three secrets of this test differ, so a leak
        // tells which one got out.
        click(encryption->cbEncrypt);
        QTest::keyClicks(encryption->edOwnerPassword, QStringLiteral("OwnerSecret1"));
        QTest::keyClicks(encryption->edOwnerConfirm, QStringLiteral("OwnerSecret1"));
        QTest::keyClicks(encryption->edUserPassword, QStringLiteral("UserSecret2"));
        QTest::keyClicks(encryption->edUserConfirm, QStringLiteral("UserSecret2"));
        click(W.bnNext);

        auto *sign = W.Page<TWizardPDFSignFrame>();
        ASSERT_NE(sign, nullptr);
        // Only the password is filled in, with no certificate chosen; the page still lets the
        // wizard go on, and the set keeps the password.
        QTest::keyClicks(sign->edPFXPassword, QStringLiteral("PfxSecret3"));
        click(W.bnNext);

        auto *finish = W.Page<TFinishWizardFrame>();
        ASSERT_NE(finish, nullptr);
        // On the last page Next is off and Start is on, which is also how the joining test below
        // knows that it has arrived.
        EXPECT_FALSE(W.NextEnabled());
        EXPECT_TRUE(W.StartEnabled());
        const QString summary = finish->lbSummary->text();
        EXPECT_TRUE(summary.contains(chosen)) << summary.toStdString();
        // The summary describes the chosen settings on screen, so it has to leave out the
        // passwords typed on the earlier pages.
        for (const char *secret : {"OwnerSecret1", "UserSecret2", "PfxSecret3"})
            EXPECT_FALSE(summary.contains(QLatin1String(secret)));
        // The box starts checked, so this click clears it; that is why OpenDestination is expected
        // to be false afterwards.
        click(finish->cbOpenDestination);
        // A picture of the page is saved when this variable names a folder. Unset, it reads as
        // empty and the step is skipped.
        const QString shot = QString::fromLocal8Bit(qgetenv("KOVELTA_SCREENSHOT_DIR"));
        if (!shot.isEmpty()) {
            QDir().mkpath(shot);
            EXPECT_TRUE(W.grab().save(shot + QStringLiteral("/wizard-finish.png")));
        }
        // A failed ASSERT inside the lambda leaves the lambda and not the test. This entry,
        // checked after RunWizard, proves that the steps ran through to the last page.
        visited << QStringLiteral("finish");
        click(W.bnFinish);
    };
    // The wizard is looked up through the JSON target although the set converts to PDF. The PDF
    // pages appear all the same, so the pages follow the set and not the name used for the lookup.
    ASSERT_TRUE(RunWizard(project->FindWizard(QStringLiteral("JSON")), &props, nullptr));
    EXPECT_EQ(visited, QStringList{"finish"});
    EXPECT_TRUE(prompter->Messages.isEmpty()) << prompter->Messages.join(u'|').toStdString();

    // From here on the set itself is read, which shows that each page stored its values and that
    // finishing the wizard kept them.
    EXPECT_EQ(props.Destination(), chosen);
    EXPECT_TRUE(props.CopyDateStamps);
    EXPECT_EQ(props.Paper()->Size(), papLetter);
    EXPECT_EQ(props.Paper()->Orientation(), poLandscape);
    EXPECT_DOUBLE_EQ(props.Paper()->GetMarginIdx(pmTop), 1);
    EXPECT_EQ(props.PDF()->Info()->Author, QStringLiteral("Ann"));
    EXPECT_EQ(props.PDF()->Compression(), hcMaximum);
    EXPECT_TRUE(props.PDF()->Encrypt()->IsEncrypt());
    EXPECT_EQ(props.PDF()->Encrypt()->OwnerPassword(), QStringLiteral("OwnerSecret1"));
    EXPECT_EQ(props.PDF()->Encrypt()->UserPassword(), QStringLiteral("UserSecret2"));
    EXPECT_EQ(props.PDF()->Sign()->PFXPassword, QStringLiteral("PfxSecret3"));
    EXPECT_FALSE(props.OpenDestination);

    // Stored as the program stores the last options: no password in clear.
    const IXMLIniPtr ini = project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Properties"), true));
    props.SaveToIni(ini);
    // Writes the settings out before the file is read back from disk.
    ini->Flush();
    // The raw bytes are searched, not values loaded again, because the point is what stands in the
    // file. The two positive checks show that the PDF options were stored, so a missing secret
    // cannot come from an empty file.
    const QByteArray stored = testsupport::readAll(UserDataFolder() + QStringLiteral("desktop.xml"));
    EXPECT_TRUE(stored.contains("Author=\"Ann\"")) << stored.constData();
    EXPECT_TRUE(stored.contains("IsEncrypt=\"True\""));
    for (const char *secret : {"OwnerSecret1", "UserSecret2", "PfxSecret3"})
        EXPECT_FALSE(stored.contains(secret)) << secret;
}

TEST_F(ProductStartTest, JsonTargetAsksOnlyForTheDestination)
{
    TXMLProperties props;
    props.SetConvertType(xctJSON);
    props.List()->Add(root + QStringLiteral("in/a.xml"));
    // With two sources the destination step is the folder page; a single source, as in the test
    // above, gets the file page.
    props.List()->Add(root + QStringLiteral("in/b.xml"));
    props.List()->FindBasePath();
    props.SetDestination(root + QStringLiteral("out/"));
    QStringList rows;
    DefaultWizardClass() = &TProductWizard::staticMetaObject;
    TProductWizard::NextDrive() = [&](TDrivenPageWizard &W) {
        // The captions are copied out while the wizard exists and compared after it has closed.
        rows = listRows(W);
        EXPECT_NE(W.Page<TWizardFolderFrame>(), nullptr);
        W.Cancel();
    };
    // Cancel makes RunWizard return false, so a true here would mean that the wizard finished on
    // its own.
    EXPECT_FALSE(RunWizard(QStringLiteral("Kovelta"), &props, nullptr));
    EXPECT_EQ(rows, (QStringList{"Destination", "Start conversion"}));
}

// Lets a batch run with nobody to answer: existing outputs are overwritten, and missing sources
// and other questions are skipped.
class TAnswerAllController : public ITaskController
{
public:
    void AskOverwrite(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crOK; }
    void FileNotFound(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crSkip; }
    void CustomEvent(QObject *, int, TConvertResult &CheckResult, void *) override { CheckResult = crSkip; }
};

// The bookmark titles of a PDF's outline, top level first, as qpdf reads them.
QStringList outlineTitles(const QString &Pdf)
{
    // The --json-key option limits qpdf's output to the outlines. If that output is not valid
    // JSON, each Qt step yields an empty value and the list comes back empty, which the caller's
    // size check reports.
    const testsupport::TToolRun run = testsupport::runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), Pdf});
    QStringList titles;
    for (const QJsonValue &item :
         QJsonDocument::fromJson(run.Out.toUtf8()).object().value("outlines").toArray())
        titles << item.toObject().value("title").toString();
    return titles;
}

// The scheme shipped beside the program offers joining for PDF: its destination page for several
// files is the combine page, and three XML files driven through it become one PDF with a
// bookmark per file, in a folder the page said it would make.
TEST_F(ProductStartTest, ShippedSchemeJoinsFilesIntoOnePdfWithBookmarks)
{
    // The result is inspected with outside tools, so the test is skipped without them. It asks
    // before registering anything; pdftotext, used further down, belongs to the same poppler-utils
    // as pdfinfo.
    if (testsupport::runTool(QStringLiteral("qpdf"), {QStringLiteral("--version")}).Code != 0 ||
        testsupport::runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}).Code != 0)
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    // Every target the shipped scheme offers has its task, as at start-up (the self-check refuses
    // the scheme otherwise), and the PDF target renders through the HTML renderer.
    if (!ConverterManager().GetTask(xctXML))
        registerXMLTaskXML();
    highlight::registerHighlightTasks();
    registerHclHTMPDFTask();
    // The combine page and the joining of PDFs are registered before the new start, since the
    // shipped scheme refers to both and is checked while the project starts.
    registerWizardFolderCombine();
    registerPDFCombine();
    // The program as installed: its scheme file beside it.
    project.reset();
    // The folder has to be changed before StartProjectData, which loads the scheme. SetUp()
    // pointed it at a folder without one.
    SchemeFolderOverride() = QStringLiteral(KOVELTA_BINARY_DIR "/src/XML");
    int code = -1;
    project = StartProjectData([] { return CreateProjectData<TKoveltaProjectData>(); }, code);
    ASSERT_NE(project, nullptr) << prompter->Messages.join(u'|').toStdString();

    QStringList sources;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        const QString file = root + QStringLiteral("in/%1.xml").arg(QLatin1String(name));
        // Each file carries a text of its own, such as "alpha-text", so the text of the joined PDF
        // shows whether a part was lost.
        ASSERT_TRUE(testsupport::writeAll(file, QByteArray("<doc><item>") + name + "-text</item></doc>"));
        sources << file;
    }
    TXMLProperties props;
    props.SetConvertType(xctPDF);
    for (const QString &s : sources)
        props.List()->Add(s);
    props.List()->FindBasePath();
    props.SetDestination(root + QStringLiteral("out/"));
    props.NoGUI = true;

    // Separate outputs for the other targets: the plain folder page.
    TXMLProperties json;
    // Two sources are needed here as well: with one, the wizard would show the file page and the
    // comparison with the combine page would mean nothing.
    json.SetConvertType(xctJSON);
    json.List()->Add(sources[0]);
    json.List()->Add(sources[1]);
    DefaultWizardClass() = &TProductWizard::staticMetaObject;
    TProductWizard::NextDrive() = [&](TDrivenPageWizard &W) {
        EXPECT_NE(W.Page<TWizardFolderFrame>(), nullptr);
        EXPECT_EQ(W.Page<TWizardFolderCombineFrame>(), nullptr);
        W.Cancel();
    };
    EXPECT_FALSE(RunWizard(QStringLiteral("Kovelta"), &json, nullptr));

    const QString joined = root + QStringLiteral("joined/all three.pdf");
    // Set just before the last click. A failed ASSERT in the lambda leaves the lambda alone, so
    // this flag tells whether the steps were completed.
    bool finished = false;
    TProductWizard::NextDrive() = [&](TDrivenPageWizard &W) {
        EXPECT_EQ(listRows(W).value(0), QStringLiteral("Destination"));
        auto *page = W.Page<TWizardFolderCombineFrame>();
        ASSERT_NE(page, nullptr);
        // Separate files are the default, so joining happens when the user picks it. Picking it
        // has to fill in a proposed file name, which the test then replaces.
        EXPECT_TRUE(page->rbSeparate->isChecked());
        click(page->rbCombine);
        EXPECT_FALSE(page->edFileName->text().isEmpty());
        // The new path has a space in its name and lies in a folder that does not exist yet, and
        // the page has to accept both.
        retype(page->edFileName->edit(), joined);
        EXPECT_TRUE(W.NextEnabled());
        EXPECT_TRUE(page->lbError->text().isEmpty()) << page->lbError->text().toStdString();
        // The folder is not there yet: the page says it will be made.
        EXPECT_TRUE(page->lbNote->isVisible());
        EXPECT_FALSE(page->lbNote->text().isEmpty());
        // Goes through the remaining pages with their defaults until the finish page turns Next
        // off. The limit of 20 ends the loop if a page refuses to be left.
        for (int guard = 0; guard < 20 && W.NextEnabled(); ++guard)
            click(W.bnNext);
        auto *finish = W.Page<TFinishWizardFrame>();
        ASSERT_NE(finish, nullptr);
        EXPECT_TRUE(finish->lbSummary->text().contains(
            QStringLiteral("Combine all files into one document (pdf, tiff): Yes")))
            << finish->lbSummary->text().toStdString();
        finished = true;
        click(W.bnFinish);
    };
    ASSERT_TRUE(RunWizard(QStringLiteral("Kovelta"), &props, nullptr));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(props.CombineFiles());
    EXPECT_EQ(props.Destination(), joined);

    // The converter works on the same set the wizard filled, so the joined file follows from the
    // user's choices and not from values set by the test. The controller is installed before
    // Execute(), which may already ask it questions.
    TCustomConverter converter(&props);
    converter.SetController(std::make_shared<TAnswerAllController>());
    converter.Execute();
    ASSERT_TRUE(QFileInfo::exists(joined)) << prompter->Messages.join(u'|').toStdString();
    // A separate alpha.pdf beside the joined file would mean that the parts were written as
    // outputs of their own.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("joined/alpha.pdf")));
    const QString info = testsupport::runTool(QStringLiteral("pdfinfo"), {joined}).Out;
    // Three short sources give one page each. The \b keeps a count such as 30 from matching.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b")))) << info.toStdString();
    // The parts keep the paper the wizard set (A4 here), as a file converted alone does.
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    // The "-" makes pdftotext write to standard output, where the test picks the text up.
    const QString text = testsupport::runTool(QStringLiteral("pdftotext"), {joined, QStringLiteral("-")}).Out;
    for (const char *word : {"alpha-text", "beta-text", "gamma-text"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;
    const QStringList titles = outlineTitles(joined);
    // An ASSERT, because the loop below indexes three titles and would run past the end of a
    // shorter list.
    ASSERT_EQ(titles.size(), 3) << titles.join(u'|').toStdString();
    // Compares by position, so the bookmarks must stand in the order in which the sources were
    // added. The title may hold more than the base name.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(titles[i].contains(QFileInfo(sources[i]).baseName())) << titles[i].toStdString();
}

TEST_F(ProductStartTest, CommandFileOfOneFileAndOfAFolder)
{
    TXMLProperties props;
    props.List()->Add(QStringLiteral("/a/x.xml"));
    props.SetDestination(QStringLiteral("/out/x.pdf"));
    onFinishPage(props, [&](TFinishWizardFrame &P) {
        // "run" becomes run.bat.
        picker->Saves = {root + QStringLiteral("run")};
        // The picker answers "run" without an extension, and the page adds .bat before it writes.
        // The dialog itself must have proposed Convert.bat.
        click(P.btnSaveBat);
        EXPECT_EQ(picker->Proposed.last(), QStringLiteral("Convert.bat"));
        EXPECT_EQ(picker->Filters.last(), QStringLiteral("Command files (*.bat);;Any files (*)"));
        // The key table reads the set only while writing.
        EXPECT_EQ(keys->Properties(), nullptr);
    });
    // The whole file is compared: two lines, both ended by CRLF. The first switches the console to
    // UTF-8, the encoding of the paths in the second, and each path stands in double quotes.
    EXPECT_EQ(testsupport::readAll(root + QStringLiteral("run.bat")).toStdString(),
              ("chcp 65001\r\n\"" + program().toUtf8() + "\" \"/a/x.xml\" \"/out/x.pdf\"\r\n").toStdString());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("run")));

    // Several files: the base folder with its "/", and "-r" for a folder destination.
    TXMLProperties many;
    many.List()->Add(root + QStringLiteral("in/a.xml"));
    many.List()->Add(root + QStringLiteral("in/b.xml"));
    // The base path is worked out from the list, so it comes after the sources are added. Both lie
    // in in/, which makes that folder the source argument.
    many.List()->FindBasePath();
    const QString out = root + QStringLiteral("out/");
    const QString expectedStart = "\"" + program() + "\" \"" + root + "in/\" ";
    // "-r" is expected for a folder destination, with or without its closing slash, since SetUp()
    // made out. It is not expected for a single output file, unless a source lies in a subfolder,
    // as in the last row.
    const struct
    {
        QString Destination;
        bool Subfolder;
        QString Params;
    } cases[] = {
        {out, false, " -r"},
        {root + QStringLiteral("out"), false, " -r"},
        {root + QStringLiteral("out/all.pdf"), false, ""},
        {root + QStringLiteral("out/all.pdf"), true, " -r"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Destination.toStdString());
        // The added source stays in the list for later rows, so a row with Subfolder set belongs
        // at the end of the table. The base path is set by hand to keep in/ as the source folder.
        if (c.Subfolder) {
            many.List()->Add(root + QStringLiteral("in/sub/c.xml"));
            many.List()->SetBasePath(root + QStringLiteral("in/"));
        }
        many.SetDestination(c.Destination);
        // A fresh name for each row, many1.bat to many4.bat, so a row cannot pass by reading the
        // file of the row before.
        const QString name = root + QStringLiteral("many%1.bat").arg(++n);
        onFinishPage(many, [&](TFinishWizardFrame &P) {
            EXPECT_EQ(P.SourceArgument(), u'"' + root + QStringLiteral("in/\""));
            EXPECT_TRUE(P.SaveCommandFile(name));
        });
        // Split at CRLF, part 0 is the chcp line and part 1 the command.
        const QString line =
            QString::fromUtf8(testsupport::readAll(name)).section(QStringLiteral("\r\n"), 1, 1);
        EXPECT_TRUE(line.startsWith(expectedStart)) << line.toStdString();
        // With empty Params the line has to end at the quoted destination, so a stray "-r" fails
        // this check too. What stands between source and destination is left open.
        EXPECT_TRUE(line.endsWith(u'"' + c.Destination + u'"' + c.Params)) << line.toStdString();
    }
}

TEST_F(ProductStartTest, CommandFileIsSafeForTheCommandInterpreter)
{
    TXMLProperties props;
    props.List()->Add(QStringLiteral("/a/x.xml"));
    // In a batch file a single percent sign can start a variable, so it has to be doubled: "100%
    // done.pdf" is written as "100%% done.pdf".
    props.SetDestination(QStringLiteral("/out/100% done.pdf"));
    // Secrets never reach the file, whatever the set holds.
    props.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("OwnerSecret1"));
    props.PDF()->Encrypt()->SetUserPassword(QStringLiteral("UserSecret2"));
    props.PDF()->Sign()->PFXPassword = QStringLiteral("PfxSecret3");
    // Set by name through Qt's property system. This fourth secret belongs to the HTML options and
    // not to the PDF ones, so the check covers more than one group of settings.
    props.HTML()->setProperty("SitePass", QStringLiteral("SiteSecret4"));
    const QString name = root + QStringLiteral("safe.bat");
    onFinishPage(props, [&](TFinishWizardFrame &P) { EXPECT_TRUE(P.SaveCommandFile(name)); });
    const QByteArray text = testsupport::readAll(name);
    EXPECT_TRUE(text.contains("\"/out/100%% done.pdf\"")) << text.constData();
    // The command interpreter would take the three bytes of a byte order mark as part of the first
    // command, and chcp would not be recognised.
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
    for (const char *secret : {"OwnerSecret1", "UserSecret2", "PfxSecret3", "SiteSecret4"})
        EXPECT_FALSE(text.contains(secret)) << secret;

    // A source named with a double quote is refused and nothing is written.
    TXMLProperties quoted;
    // A double quote inside the name would end the quoted argument early, and the rest of the name
    // would be read as further arguments.
    quoted.List()->Add(QStringLiteral("/a/say \"hi\".xml"));
    quoted.SetDestination(QStringLiteral("/out/x.pdf"));
    const QString refused = root + QStringLiteral("refused.bat");
    onFinishPage(quoted, [&](TFinishWizardFrame &P) { EXPECT_FALSE(P.SaveCommandFile(refused)); });
    EXPECT_FALSE(QFileInfo::exists(refused));
    // The prompter is not emptied in this test, so the expected counts add up: one, two, then
    // three messages. The ASSERT also guards the call to last().
    ASSERT_EQ(prompter->Messages.size(), 1);
    EXPECT_TRUE(prompter->Messages.last().startsWith(QStringLiteral("The source path can not be written")));

    // A value the key text cannot carry: the generator's message, nothing written, the table
    // released all the same.
    quoted.List()->Clear();
    // The source is plain again, so the refusal that follows can come from the destination alone.
    quoted.List()->Add(QStringLiteral("/a/x.xml"));
    quoted.SetDestination(QStringLiteral("/out/\"x\".pdf"));
    onFinishPage(quoted, [&](TFinishWizardFrame &P) { EXPECT_FALSE(P.SaveCommandFile(refused)); });
    EXPECT_FALSE(QFileInfo::exists(refused));
    EXPECT_EQ(prompter->Messages.size(), 2);
    // The table must let go of the set on failure too: the set is a local of the test and would
    // leave a dangling pointer behind.
    EXPECT_EQ(keys->Properties(), nullptr);

    // A write error shows the system's error; what stands there is left alone.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("busy.bat")));
    // A folder stands where the file should go, so opening it for writing fails whatever rights
    // the user running the test has.
    onFinishPage(props, [&](TFinishWizardFrame &P) { EXPECT_FALSE(P.SaveCommandFile(root + "busy.bat")); });
    EXPECT_EQ(prompter->Messages.size(), 3);
    EXPECT_TRUE(prompter->Messages.last().startsWith(root + QStringLiteral("busy.bat: ")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("busy.bat")).isDir());
}

TEST_F(ProductStartTest, FinishPageSwitchesAndProcessedFiles)
{
    TXMLProperties props;
    props.List()->Add(QStringLiteral("/a/x.xml"));
    props.SetDestination(QStringLiteral("/out/x.pdf"));
    // Set before the page opens, so the checked box below shows that the page loads its switches
    // from the set.
    props.OpenDestination = true;
    onFinishPage(props, [&](TFinishWizardFrame &P) {
        EXPECT_FALSE(P.cbDeleteOriginals->isHidden());
        EXPECT_FALSE(P.cbDeleteOriginals->isChecked());
        EXPECT_TRUE(P.cbOpenDestination->isChecked());
        // Both sides come from the same generator and the same set, so this checks that the page
        // shows the current state and not the wording itself.
        EXPECT_EQ(P.lbSummary->text(), keys->GenerateDescription(&props));
        EXPECT_EQ(P.lbSummary->textInteractionFlags(), Qt::NoTextInteraction);
        // A switch saves the page, and the summary follows.
        click(P.cbDeleteOriginals);
        EXPECT_TRUE(props.ProcessedFiles()->DeleteOriginals);
        EXPECT_EQ(P.lbSummary->text(), keys->GenerateDescription(&props));

        // "More options...": typing a folder moves the converted files instead.
        TModalDriver drive([](QDialog *D) {
            // The dialog opens with the deletion chosen by the click above, so it starts from the
            // current state of the set and not from defaults.
            EXPECT_TRUE(
                D->findChild<QRadioButton *>(QStringLiteral("rbSuccessDeleteOriginals"))->isChecked());
            // Typing a folder is enough to switch the choice from deleting to moving; the radio
            // button is not clicked.
            QTest::keyClicks(D->findChild<TButtonEdit *>(QStringLiteral("edSuccess"))->edit(),
                             QStringLiteral("/done"));
            EXPECT_TRUE(D->findChild<QRadioButton *>(QStringLiteral("rbSuccessMove"))->isChecked());
            D->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        // The signal is emitted directly, which spares finding the position of the link inside the
        // label's text.
        emit P.lbMoreOptions->linkActivated(QStringLiteral("more"));
        // Without this check a dialog that did not open would go unnoticed, as the checks inside
        // the driver would simply not run.
        EXPECT_TRUE(drive.Ran);
        EXPECT_FALSE(P.cbDeleteOriginals->isChecked());
    });
    // Moving and deleting exclude each other: with the folder stored, the deletion chosen earlier
    // has to be off again in the set.
    EXPECT_EQ(props.ProcessedFiles()->SuccessFolder, QStringLiteral("/done"));
    EXPECT_FALSE(props.ProcessedFiles()->DeleteOriginals);
}

// The folders sources go to are named in the summary: when the page loads a set that holds them
// (as a saved one does), and at once when "More options..." sets them.
TEST_F(ProductStartTest, FinishPageNamesTheFoldersSourcesAreMovedTo)
{
    // These are the summary's own words, letter for letter, with the opening list tag. A change of
    // that text has to be made here too.
    const QString success = QStringLiteral("<li>Move succesfully processed files to this folder: ");
    const QString error = QStringLiteral("<li>Move problem files to this folder: ");
    TXMLProperties props;
    props.List()->Add(QStringLiteral("/a/x.xml"));
    props.SetDestination(QStringLiteral("/out/x.pdf"));
    // Just the success folder is set, so the page must name it on loading and must leave out the
    // line for problem files.
    props.ProcessedFiles()->SuccessFolder = QStringLiteral("/saved/done");
    onFinishPage(props, [&](TFinishWizardFrame &P) {
        const QString loaded = P.lbSummary->text();
        EXPECT_TRUE(loaded.contains(success + QStringLiteral("/saved/done</li>"))) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains(error)) << loaded.toStdString();

        TModalDriver drive([](QDialog *D) {
            retype(D->findChild<TButtonEdit *>(QStringLiteral("edSuccess"))->edit(),
                   QStringLiteral("/new/done"));
            // The folder name holds a tag on purpose. The summary is HTML, so the name has to
            // appear as /new/&lt;b&gt;failed and not turn the text after it bold.
            retype(D->findChild<TButtonEdit *>(QStringLiteral("edError"))->edit(),
                   QStringLiteral("/new/<b>failed"));
            D->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        emit P.lbMoreOptions->linkActivated(QStringLiteral("more"));
        // An ASSERT, since the comparisons below make sense only after the dialog has stored the
        // new folders.
        ASSERT_TRUE(drive.Ran);
        const QString chosen = P.lbSummary->text();
        EXPECT_TRUE(chosen.contains(success + QStringLiteral("/new/done</li>"))) << chosen.toStdString();
        EXPECT_TRUE(chosen.contains(error + QStringLiteral("/new/&lt;b&gt;failed</li>")))
            << chosen.toStdString();
        // The new folder replaces the saved one, so the old path must be gone from the summary and
        // not stand beside the new one.
        EXPECT_FALSE(chosen.contains(QStringLiteral("/saved/done"))) << chosen.toStdString();
    });
}

} // namespace

#include "WizardEndToEndTest.moc"
