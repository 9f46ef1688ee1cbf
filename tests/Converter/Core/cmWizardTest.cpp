/*
 * Drives the wizard window, its page list, conditions and page frames without a user. The fixture
 * registers a recording page class under many page names, parses a small XML scheme and builds a
 * wizard whose modal step runs a test's callback in place of an event loop. Execute therefore
 * opens the first applicable page and hands control to the callback, which presses buttons or
 * calls methods, checks the state and usually ends with Start or Cancel. Pages copy text between
 * their edit box and the shared option set, and note their calls in one process-wide log that the
 * fixture clears before each test. Build has to come before Execute.
 */
#include "Converter/Core/Wizard/cmWizard.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"
#include "Converter/Core/Wizard/xWizardBox.h"

#include "Common/cmProp.h"
#include "Common/xAbort.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/dmProject.h"
#include "Platform/DesktopOpener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrlQuery>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

// --- An option set with a nested format object

class TWizPaper : public TCustomFormatProperties
{
    Q_OBJECT
    Q_PROPERTY(QString Mode MEMBER Mode)
public:
    explicit TWizPaper(TCustomProperties *AOwner) : TCustomFormatProperties(AOwner) {}
    // Lets the nested object veto a page by name, in any letter case. A page called PaperHidden
    // stays off the list even when the scheme gives it no condition.
    bool ShowWizardPage(const QString &Page, TCustomProperties *) override
    {
        return Page.compare(QLatin1String("PaperHidden"), Qt::CaseInsensitive) != 0;
    }
    QString Mode = QStringLiteral("Fit");
};

class TWizProps : public TCustomProperties
{
    Q_OBJECT
public:
    // The order counts: the bound combo box and radio buttons match these values by position, so
    // wkGamma is combo index 2 and radio button rbC.
    enum TWizKind { wkAlpha, wkBeta, wkGamma };
    Q_ENUM(TWizKind)
    enum TWizFlag { wfOne = 1, wfTwo = 2, wfThree = 4 };
    // The flag values are separate bits, so they combine freely. The bound check boxes follow the
    // declaration order: wfOne with wfThree (1 + 4 = 5) ticks cb1 and cb3 and leaves cb2 clear.
    Q_DECLARE_FLAGS(TWizFlags, TWizFlag)
    Q_FLAG(TWizFlags)

private:
    // Exposed as a property so that a condition path such as Paper.Mode can step from the option
    // set into the nested object.
    Q_PROPERTY(TWizPaper *Paper READ Paper)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(TWizKind Kind MEMBER Kind)
    Q_PROPERTY(TWizFlags Flags READ GetFlags WRITE SetFlags)
    Q_PROPERTY(bool Extra MEMBER Extra)

public:
    TWizProps() { FPaper = new TWizPaper(this); }
    TWizPaper *Paper() const { return FPaper; }
    TWizFlags GetFlags() const { return Flags; }
    void SetFlags(TWizFlags V) { Flags = V; }
    // Both sides must agree: a test can refuse the start through StartAllowed, but setting it to
    // true does not override a refusal from the base class.
    bool CanStart() const override { return StartAllowed && TCustomProperties::CanStart(); }

    QString Title;
    TWizKind Kind = wkAlpha;
    TWizFlags Flags;
    bool Extra = false;
    bool StartAllowed = true;

private:
    TWizPaper *FPaper;
};

// Makes the | operator on two plain flag values yield the flag set type. It has to stand at
// namespace scope, after the enum is complete.
Q_DECLARE_OPERATORS_FOR_FLAGS(TWizProps::TWizFlags)

// --- Pages that record what the wizard asks of them

struct TPageLog
{
    QStringList Calls;
};
// The log is created on first use and outlives the pages and wizards, so a test can still read it
// after Execute has returned.
TPageLog &pageLog()
{
    static TPageLog log;
    return log;
}

// One class stands in for many scheme names; FrameClass tells which name an instance was made for,
// giving log entries such as First.Load.
class TWizPage : public TCommonWizardFrame
{
    Q_OBJECT
public:
    // Registration hands over just the meta-object, and Q_INVOKABLE is what makes the constructor
    // callable through it.
    Q_INVOKABLE explicit TWizPage(QWidget *AOwner = nullptr) : TCommonWizardFrame(AOwner)
    {
        Edit = new QLineEdit(pnClient);
        Edit->setObjectName(QStringLiteral("edTitle"));
    }
    void Load() override
    {
        pageLog().Calls.append(FrameClass() + QStringLiteral(".Load"));
        Edit->setText(Properties()->property("Title").toString());
    }
    void Save() override
    {
        // Logged ahead of the throws, so a failing Save still leaves a trace in the log while
        // Title keeps its old value.
        pageLog().Calls.append(FrameClass() + QStringLiteral(".Save"));
        // Two ways to fail: an ordinary exception whose text the user should see, and EAbort,
        // which must stay silent. If both switches are set, the ordinary one wins.
        if (FailSave)
            throw std::runtime_error("bad input");
        if (AbortSave)
            throw EAbort("silent");
        Properties()->setProperty("Title", Edit->text());
    }
    void Prepare() override
    {
        // The base class prepares the frame first; the log entry then means that this step went
        // through without an exception.
        TCommonWizardFrame::Prepare();
        pageLog().Calls.append(FrameClass() + QStringLiteral(".Prepare"));
    }
    // Stands for a page that is not filled in yet. Changing Complete notifies nobody, so a test
    // calls SetButtons to have the buttons follow.
    bool CanNext() override { return Complete; }

    QLineEdit *Edit;
    bool Complete = true;
    bool FailSave = false;
    bool AbortSave = false;
};

// A page whose controls are bound through the binding list.
class TBoundPage : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBoundPage(QWidget *AOwner = nullptr) : TCommonWizardFrame(AOwner)
    {
        // Parenting to pnClient gives the panel ownership of the control, and the object name is
        // how a binding finds it again.
        auto make = [this](auto *w, const char *name) {
            w->setParent(pnClient);
            w->setObjectName(QLatin1String(name));
            return w;
        };
        make(new QLineEdit, "edTitle");
        make(new QComboBox, "cbKind");
        for (const char *n : {"rbA", "rbB", "rbC"})
            make(new QRadioButton, n);
        for (const char *n : {"cb1", "cb2", "cb3", "cbExtra"})
            make(new QCheckBox, n);
        // Three items for the three values of TWizKind, since the binding goes by index.
        findChild<QComboBox *>(QStringLiteral("cbKind"))->addItems({"a", "b", "c"});
        // Each entry reads property=control, or a comma list of controls for a set of flags or a
        // group of radio buttons. The names must match the object names set above.
        FControls = std::make_unique<QStringList>(
            QStringList{QStringLiteral("Title=edTitle"), QStringLiteral("Kind=cbKind"),
                        QStringLiteral("Flags=cb1,cb2,cb3"), QStringLiteral("Extra=cbExtra")});
    }
    // Rebinds Kind by position: entry 1 is the Kind entry, so the order of the list built in the
    // constructor must not change. Call it before loading or saving through the radio buttons.
    void UseRadios() { (*FControls)[1] = QStringLiteral("Kind=rbA,rbB,rbC"); }
    using TCommonWizardFrame::LoadControls;
    using TCommonWizardFrame::SaveControls;
};

// A wizard that drives itself while "modal" instead of waiting for a user.
class TDrivenWizard : public TCustomWizard
{
    Q_OBJECT
public:
    explicit TDrivenWizard(QWidget *AOwner = nullptr) : TCustomWizard(AOwner) {}
    std::function<void(TDrivenWizard &)> Drive;
    int Shown = 0;
    QStringList ListRows() const
    {
        QStringList rows;
        for (int i = 0; i < PageBox()->Count(); ++i)
            rows.append(PageBox()->Caption(i));
        return rows;
    }

protected:
    // Returns whatever Start or Cancel left in result(). A callback that does neither leaves 0,
    // which makes Execute return false.
    int ShowModal() override
    {
        ++Shown;
        if (Drive)
            Drive(*this);
        return result();
    }
};

// Takes the place of a message box, which would wait for a user, and keeps the texts for
// comparison.
class TRecordingPrompter : public IPrompter
{
public:
    void ShowMessage(const QString &Text, TMsgDlgType) override { Messages.append(Text); }
    QStringList Messages;
};

// Reports success on both routes but records just the browser one, so an entry in Opened also
// proves which route was taken.
class TRecordingOpener : public IDesktopOpener
{
public:
    bool OpenUrl(const QUrl &) override { return true; }
    bool OpenInBrowser(const QUrl &Url) override
    {
        Opened.append(Url);
        return true;
    }
    QList<QUrl> Opened;
};

class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test of the fixture. Repeating it is fine because a later registration
        // of a name replaces the earlier one.
        for (const char *name :
             {"SelectFile", "SelectFolder", "PaperSize", "PaperMargins", "PaperHidden", "PDFDocInfo",
              "PDFCompression", "PDFEncryption", "PDFSign", "Finish", "First", "Second", "Third"})
            RegisterWizardFrame(&TWizPage::staticMetaObject, QString::fromLatin1(name));
        pageLog().Calls.clear();
        prompter = std::make_shared<TRecordingPrompter>();
        SetGlobalPrompter(prompter);
        // A process-wide value that stays set after the test; the online help address carries it
        // as Product.
        ProductId() = QStringLiteral("ZembraKovelta");
    }
    // Drops the global reference to this test's prompter, so later code does not report into a
    // finished test's list.
    void TearDown() override { SetGlobalPrompter(nullptr); }

    // A wizard over an XML text, files already listed.
    std::unique_ptr<TDrivenWizard> wizardOf(const QByteArray &Xml, int Files = 1)
    {
        // The fixture holds a single tree, and a second call frees the first one. Tests that build
        // several wizards are done running the earlier one by then.
        xml = LoadXMLBytes(Xml);
        // Files are added to the fixture's one option set, so a second call in the same test
        // appends to the list and does not start afresh.
        for (int i = 0; i < Files; ++i)
            props.List()->Add(QStringLiteral("/tmp/f%1.xml").arg(i));
        auto w = std::make_unique<TDrivenWizard>();
        w->Build(xml.get(), nullptr);
        return w;
    }
    // The cast is unchecked: it holds for the names registered in SetUp, which all map to
    // TWizPage, but not for a page of another class.
    TWizPage *page(TCustomWizard &W) { return static_cast<TWizPage *>(W.CurrentFrame()); }

    std::unique_ptr<TxmlNode> xml;
    TWizProps props;
    std::shared_ptr<TRecordingPrompter> prompter;
};

// Three pages without conditions or category parts in their captions, so there are no header rows
// and row numbers equal page numbers: 0, 1 and 2.
const QByteArray kThree =
    "<wizard><page class=\"First\" caption=\"One\"/><page class=\"Second\" caption=\"Two\"/>"
    "<page class=\"Third\" caption=\"Three\"/></wizard>";

} // namespace

TEST(WizardManagerTest, NamesIgnoreCaseAndALaterRegistrationReplaces)
{
    TWizardManager m;
    m.RegisterClass(&TWizPage::staticMetaObject, QStringLiteral("Probe"));
    EXPECT_EQ(m.GetFrameClass(QStringLiteral("PROBE")), &TWizPage::staticMetaObject);
    // Differs from the first name in case alone, so it takes over that entry and does not add a
    // second one.
    m.RegisterClass(&TBoundPage::staticMetaObject, QStringLiteral("probe"));
    EXPECT_EQ(m.GetFrameClass(QStringLiteral("Probe")), &TBoundPage::staticMetaObject);
    EXPECT_EQ(m.GetFrameClass(QStringLiteral("Other")), nullptr);
    // This overload takes the name first, while the fixture passes the meta-object first. Both
    // write to the shared registry that WizardManager() returns, not to the local m.
    RegisterWizardFrame(QStringLiteral("GlobalProbe"), &TWizPage::staticMetaObject);
    EXPECT_EQ(WizardManager().GetFrameClass(QStringLiteral("globalprobe")), &TWizPage::staticMetaObject);
}

TEST_F(WizardTest, ConditionsReadPropertiesAndNestedObjects)
{
    props.Title = QStringLiteral("Report");
    props.Kind = TWizProps::wkBeta;
    props.List()->Add(QStringLiteral("/tmp/a.xml"));
    // The table pins the rules with one file listed: names and values compare without regard to
    // case, == works like =, and a dotted path steps into a nested object. An unknown property
    // fails both = and <>, so <> is not simply the negation of =. An unknown first step still
    // reaches FileCount, as in Nope.FileCount=1.
    struct Case
    {
        const char *Cond;
        bool Holds;
    } cases[] = {
        {"FileCount=1", true},       {"FileCount<>1", false},  {"FileCount=2", false},
        {"FileCount<>2", true},      {"title=REPORT", true},   {"Kind=wkbeta", true},
        {"Kind<>wkBeta", false},     {"Paper.Mode=fit", true}, {"Paper.Mode<>Fit", false},
        {"Nope.FileCount=1", true},  {"Missing=1", false},     {"Missing<>1", false},
        {"Paper.Missing<>1", false}, {"FileCount==1", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WizardConditionHolds(&props, QString::fromLatin1(c.Cond)), c.Holds) << c.Cond;
    // Without an option set a condition fails outright; a missing set does not count as zero
    // files.
    EXPECT_FALSE(WizardConditionHolds(nullptr, QStringLiteral("FileCount=0")));
}

TEST_F(WizardTest, CaptionsTranslateWholeOrByParts)
{
    // Without a catalogue every text is its own translation: the parts come back joined.
    EXPECT_EQ(TranslateCaptionPath(QStringLiteral("Document\\Compression")),
              QStringLiteral("Document\\Compression"));
    EXPECT_EQ(TranslateCaptionPath(QString()), QString());
}

TEST_F(WizardTest, BuiltInSchemeListsThePagesThatApply)
{
    // The comma expression runs registerProject once per process, even if the test is repeated,
    // and yields true for the check below.
    static const bool registered = (registerProject(), true);
    ASSERT_TRUE(registered);
    // No file exists at this path, so the call has to fall back on the built-in scheme.
    std::unique_ptr<TxmlNode> scheme = LoadSchemeXML(QStringLiteral("/nonexistent/Kovelta.xml"));
    ASSERT_TRUE(scheme);
    for (int files : {1, 2}) {
        // A fresh set for each pass keeps the counts at 1 and then 2. The first page depends on
        // it: SelectFile for one file, SelectFolder for two.
        TWizProps set;
        for (int i = 0; i < files; ++i)
            set.List()->Add(QStringLiteral("/tmp/f%1.xml").arg(i));
        TDrivenWizard w;
        w.Build(scheme.get(), nullptr);
        QStringList classes;
        // Header rows stand for no page, so they are noted by caption in brackets and the others
        // by their class.
        w.Drive = [&](TDrivenWizard &W) {
            for (int i = 0; i < W.PageBox()->Count(); ++i)
                classes.append(W.PageBox()->IsHeader(i) ? QStringLiteral("[") + W.PageBox()->Caption(i) + "]"
                                                        : W.PageBox()->Page(i)->Values("class"));
        };
        // The callback collects rows without pressing Start, hence false.
        EXPECT_FALSE(w.Execute(&set));
        EXPECT_EQ(classes, (QStringList{files == 1 ? "SelectFile" : "SelectFolder", "[Document]", "PaperSize",
                                        "PaperMargins", "PDFDocInfo", "PDFCompression", "PDFEncryption",
                                        "PDFSign", "Finish"}))
            << files;
    }
}

TEST_F(WizardTest, CategoriesAndNestedPageConditions)
{
    // With one file and an empty Title, the outer category holds but its inner one (Title=x)
    // fails, as do FileCount=5 and Missing=1. PaperHidden has no condition and is dropped by the
    // nested object's veto. The caption Doc\Two brings its own header, which leaves four rows with
    // the header at row 1.
    auto w =
        wizardOf("<wizard><page class=\"First\" caption=\"One\"/>"
                 "<category if=\"FileCount=1\"><page class=\"Second\" caption=\"Doc\\Two\"/>"
                 "<category if=\"Title=x\"><page class=\"Third\" caption=\"Hidden\"/></category></category>"
                 "<category if=\"FileCount=5\"><page class=\"Third\" caption=\"Nope\"/></category>"
                 "<page class=\"PaperHidden\" caption=\"Hidden by the option set\"/>"
                 "<page class=\"Third\" caption=\"Doc\\Three\" if=\"Missing=1\"/>"
                 "<page class=\"Finish\" caption=\"End\"/></wizard>");
    w->Drive = [](TDrivenWizard &W) {
        EXPECT_EQ(W.ListRows(), (QStringList{"One", "Doc", "Doc\\Two", "End"}));
        EXPECT_TRUE(W.PageBox()->IsHeader(1));
    };
    w->Execute(&props);
    EXPECT_EQ(w->Shown, 1);
}

TEST_F(WizardTest, NoApplicablePageReturnsTrueWithoutAWindow)
{
    auto w = wizardOf("<wizard><page class=\"First\" if=\"FileCount=9\"/>"
                      "<category if=\"FileCount=0\"><page class=\"Second\"/></category></wizard>");
    // Having nothing to ask counts as consent: the result is true, although ShowModal never ran.
    // The two cases further down, no scheme and no option set, give false instead.
    EXPECT_TRUE(w->Execute(&props));
    EXPECT_EQ(w->Shown, 0);
    EXPECT_EQ(w->Tabs()->count(), 0);

    TDrivenWizard unbuilt;
    EXPECT_FALSE(unbuilt.Execute(&props)); // no wizard element
    auto again = wizardOf(kThree);
    EXPECT_FALSE(again->Execute(nullptr)); // no option set to edit
    EXPECT_EQ(again->Shown, 0);
}

TEST_F(WizardTest, NextBackAndStartFollowTheList)
{
    auto w = wizardOf(kThree);
    w->Drive = [this](TDrivenWizard &W) {
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        EXPECT_FALSE(W.bnBack->isEnabled());
        EXPECT_TRUE(W.bnNext->isEnabled());
        EXPECT_TRUE(W.bnNext->isDefault());
        EXPECT_TRUE(W.bnFinish->isEnabled());
        page(W)->Edit->setText(QStringLiteral("kept by Next"));
        // Next saves the page before leaving it, so the text reaches Title.
        W.Next();
        EXPECT_EQ(props.Title, QStringLiteral("kept by Next"));
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("Second"));
        EXPECT_TRUE(W.bnBack->isEnabled());
        page(W)->Edit->setText(QStringLiteral("dropped by Back"));
        // Back leaves without saving; the edited text is dropped and Title keeps the value from
        // Next.
        W.Back();
        EXPECT_EQ(props.Title, QStringLiteral("kept by Next"));
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        W.Next();
        W.Next();
        // The last page: Next off, Start the default.
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("Third"));
        EXPECT_FALSE(W.bnNext->isEnabled());
        EXPECT_TRUE(W.bnFinish->isDefault());
        EXPECT_TRUE(W.bnFinish->isEnabled());
        W.Next(); // nothing after the last page
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("Third"));
        // Start saves the current page as well, which is why Third.Save is the last entry of the
        // log.
        W.Start();
    };
    EXPECT_TRUE(w->Execute(&props));
    // Pages are made once, when first shown, and loaded each time they become current.
    EXPECT_EQ(pageLog().Calls.filter(QStringLiteral(".Prepare")),
              (QStringList{"First.Prepare", "Second.Prepare", "Third.Prepare"}));
    // Two loads: one when the wizard opens and one on the return by Back. The frame itself is
    // reused, so Prepare ran once.
    EXPECT_EQ(pageLog().Calls.filter(QStringLiteral("First.Load")).size(), 2);
    EXPECT_EQ(w->Tabs()->count(), 3);
    EXPECT_EQ(pageLog().Calls.last(), QStringLiteral("Third.Save"));
}

// The contrast of the strongest pixel of a button's picture against its most common colour (its
// face): its text, as a reader sees it (WCAG ratio, 1 to 21).
double textContrast(QWidget *Button)
{
    // A fixed 32-bit format makes equal colours equal QRgb keys, whatever format the grab came in.
    const QImage image = Button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The colour that fills the most pixels is taken as the face. This relies on the text covering
    // less area than the background.
    QRgb face = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    // Relative luminance, from 0 for black to 1 for white. Black on white then gives (1 + 0.05) /
    // (0 + 0.05) = 21, the top of the scale.
    const auto luminance = [](QRgb c) {
        const auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double lf = luminance(face);
    // A colour against itself has a ratio of 1, so a button without visible text returns 1.
    double best = 1;
    // The text sits inside the frame: the middle rows, clear of the border.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x) {
            const double lp = luminance(image.pixel(x, y));
            best = std::max(best, (std::max(lf, lp) + 0.05) / (std::min(lf, lp) + 0.05));
        }
    return best;
}

// Buttons that work read as working: their text stands out from their face as a plain button's
// does, whether focused or not; a disabled one is visibly weaker.
TEST_F(WizardTest, EnabledButtonsReadAsEnabled)
{
    auto w = wizardOf(kThree);
    w->Drive = [](TDrivenWizard &W) {
        W.resize(700, 500);
        // The window is never shown here, so the pending layout requests are delivered by hand;
        // the buttons need their final sizes before they are grabbed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The yardstick: an unstyled button of the same size, drawn by the platform's own style.
        QPushButton plain(QStringLiteral("&Next >>"));
        plain.resize(W.bnNext->size());
        const double platform = textContrast(&plain);
        for (QPushButton *b : {W.bnNext, W.bnFinish, W.bnCancel}) {
            SCOPED_TRACE(b->objectName().toStdString());
            ASSERT_TRUE(b->isEnabled());
            // The bar is the plain button's contrast, capped at 7. If the plain button reaches 12,
            // a ratio of 7 is enough; if it reaches just 5, then 5 is enough.
            EXPECT_GE(textContrast(b), std::min(platform, 7.0));
        }
        W.bnNext->setFocus();
        EXPECT_GE(textContrast(W.bnNext), std::min(platform, 7.0));
        ASSERT_FALSE(W.bnBack->isEnabled());
        // Back is disabled on the first page, which makes it the sample for a weak text.
        EXPECT_LT(textContrast(W.bnBack), 3.0);
        W.Cancel();
    };
    w->Execute(&props);
}

TEST_F(WizardTest, CancelAndRefusedStart)
{
    auto w = wizardOf(kThree);
    w->Drive = [](TDrivenWizard &W) { W.Cancel(); };
    EXPECT_FALSE(w->Execute(&props));

    auto refused = wizardOf(kThree);
    props.StartAllowed = false;
    refused->Drive = [this](TDrivenWizard &W) {
        EXPECT_FALSE(W.bnFinish->isEnabled());
        // A direct call gets past the disabled button, so this shows that Start asks CanStart
        // itself: the result stays 0 and the window stays open.
        W.Start();
        EXPECT_FALSE(W.bnFinish->isEnabled());
        EXPECT_EQ(W.result(), 0);
        props.StartAllowed = true;
        // The button state was not refreshed after the switch changed, yet Start goes through,
        // because it looks at the option set anew.
        W.Start();
    };
    EXPECT_TRUE(refused->Execute(&props));
}

TEST_F(WizardTest, IncompletePageHoldsNextAndListClicks)
{
    auto w = wizardOf(kThree);
    w->Drive = [this](TDrivenWizard &W) {
        page(W)->Complete = false;
        W.SetButtons();
        EXPECT_FALSE(W.bnNext->isEnabled());
        EXPECT_FALSE(W.bnFinish->isEnabled());
        // A list click obeys the same rule as Next: an incomplete page cannot be left, and false
        // tells that the row did not change.
        EXPECT_FALSE(W.PageBox()->ChangePageIndex(2));
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        page(W)->Complete = true;
        page(W)->Edit->setText(QStringLiteral("kept by a click"));
        // A click may jump over pages, here from 0 to 2, and it saves the page it leaves.
        EXPECT_TRUE(W.PageBox()->ChangePageIndex(2));
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("Third"));
        EXPECT_EQ(W.PageBox()->PageIndex(), 2);
        W.Cancel();
    };
    EXPECT_FALSE(w->Execute(&props));
    // Cancel does not roll back: what a page change has already saved stays in the option set.
    EXPECT_EQ(props.Title, QStringLiteral("kept by a click"));
}

TEST_F(WizardTest, SaveErrorKeepsThePage)
{
    auto w = wizardOf(kThree);
    w->Drive = [this](TDrivenWizard &W) {
        page(W)->FailSave = true;
        // Called directly, Next and Start let the exception through to the caller; the click
        // handlers are the ones that turn it into a message.
        EXPECT_THROW(W.Next(), std::runtime_error);
        EXPECT_THROW(W.Start(), std::runtime_error);
        EXPECT_EQ(W.result(), 0);
        // A click shows the error and stays.
        W.bnNext->click();
        EXPECT_EQ(prompter->Messages, QStringList{"bad input"});
        // The list reports the error too, which brings the count to two, and the selected row
        // stays with the page still shown.
        EXPECT_FALSE(W.PageBox()->ChangePageIndex(1));
        EXPECT_EQ(prompter->Messages.size(), 2);
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        EXPECT_EQ(W.PageBox()->PageIndex(), 0);
        W.Cancel();
    };
    EXPECT_FALSE(w->Execute(&props));
}

TEST_F(WizardTest, SilentAbortKeepsThePageWithoutAMessage)
{
    auto w = wizardOf(kThree);
    w->Drive = [this](TDrivenWizard &W) {
        // EAbort stops the move on all three routes, Next, Start and a list click, but nothing
        // reaches the prompter.
        page(W)->AbortSave = true;
        W.bnNext->click();
        W.bnFinish->click();
        EXPECT_FALSE(W.PageBox()->ChangePageIndex(2));
        EXPECT_TRUE(prompter->Messages.isEmpty());
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        EXPECT_EQ(W.PageBox()->PageIndex(), 0);
        EXPECT_EQ(W.result(), 0);
        W.Cancel();
    };
    EXPECT_FALSE(w->Execute(&props));
}

TEST_F(WizardTest, CategoryHeadersGroupAndClickToTheirFirstPage)
{
    auto w = wizardOf("<wizard><page class=\"First\" caption=\"Destination\"/>"
                      "<page class=\"PaperSize\" caption=\"Document\\Page settings\"/>"
                      "<page class=\"PDFCompression\" caption=\"Document\\Compression\"/>"
                      "<page class=\"Finish\" caption=\"Start conversion\"/></wizard>");
    w->Drive = [this](TDrivenWizard &W) {
        TxWizardBox *box = W.PageBox();
        EXPECT_EQ(W.ListRows(), (QStringList{"Destination", "Document", "Document\\Page settings",
                                             "Document\\Compression", "Start conversion"}));
        // Pages of a closed category are not shown.
        EXPECT_EQ(box->VisibleRows(), (QList<int>{0, 1, 4}));
        // One pixel below the top of the second row, so row 1, the header, is hit.
        EXPECT_EQ(box->IndexAt(QPoint(10, TxWizardBox::TopMargin + TxWizardBox::RowHeight + 1)), 1);
        // Moves from row 0 to row 2, since row 1 is a header and has no page. Entering the
        // category also opens it, so rows 2 and 3 appear.
        W.Next(); // skips the header
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("PaperSize"));
        EXPECT_EQ(box->VisibleRows(), (QList<int>{0, 1, 2, 3, 4}));
        W.Back(); // skips the header back
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        // A click on a header lands on the first page beneath it, so the selected row becomes 2
        // and not the clicked 1.
        EXPECT_TRUE(box->ChangePageIndex(1)); // the header
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("PaperSize"));
        EXPECT_EQ(box->PageIndex(), 2);
        W.Cancel();
    };
    w->Execute(&props);
}

TEST_F(WizardTest, BackIsOffWhenOnlyAHeaderIsAbove)
{
    auto w =
        wizardOf("<wizard><page class=\"First\" caption=\"Doc\\A\"/><page class=\"Second\" caption=\"B\"/>"
                 "</wizard>");
    w->Drive = [this](TDrivenWizard &W) {
        // The caption Doc\A puts a header at row 0, so the first page sits at row 1. Back must
        // look for a page above, not merely for a row index above 0.
        EXPECT_EQ(W.PageBox()->PageIndex(), 1);
        EXPECT_FALSE(W.bnBack->isEnabled());
        W.Back();
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        W.Cancel();
    };
    w->Execute(&props);
}

TEST_F(WizardTest, UnregisteredPageClassIsAnAssertion)
{
    // The name may stand in the scheme unregistered, as the class is looked up when the page is to
    // be shown. For a first page that happens inside Execute, which lets the exception out.
    auto w = wizardOf("<wizard><page class=\"NotBuiltYet\"/></wizard>");
    try {
        w->Execute(&props);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_STREQ(e.what(), "Can not find frame NotBuiltYet");
    }
    // Reached by a click: the message is shown and the wizard stays on its page.
    auto later = wizardOf("<wizard><page class=\"First\"/><page class=\"NotBuiltYet\"/></wizard>");
    later->Drive = [this](TDrivenWizard &W) {
        W.bnNext->click();
        EXPECT_EQ(prompter->Messages, QStringList{"Can not find frame NotBuiltYet"});
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("First"));
        EXPECT_EQ(W.PageBox()->PageIndex(), 0);
        W.Cancel();
    };
    EXPECT_FALSE(later->Execute(&props));
}

TEST_F(WizardTest, CaptionAndSize)
{
    // The cases show where the title comes from: the extra node's caption beats the root's,
    // [converter] becomes the default extension, [PRODUCT] the product name, and without a caption
    // the product name stands alone.
    struct Case
    {
        const char *Root;
        const char *Ext;
        const char *Caption;
    } cases[] = {
        {"<wizard caption=\"To [converter]\">", nullptr, "To pdf"},
        {"<wizard caption=\"Root\">", "Outer", "Outer"},
        {"<wizard caption=\"[PRODUCT]\">", nullptr, "Zembra Kovelta"},
        {"<wizard>", nullptr, "Zembra Kovelta"},
    };
    // Titles show the product's name, not its identifier.
    SetProductName(QStringLiteral("Zembra Kovelta"));
    props.SetDefaultExt(QStringLiteral("pdf"));
    for (const Case &c : cases) {
        auto w = wizardOf(QByteArray(c.Root) + "<page class=\"First\"/></wizard>");
        TxmlNode ext;
        if (c.Ext) {
            ext.SetValues("caption", QString::fromLatin1(c.Ext));
            // Builds a second time, now with the extra node; this call replaces the result of the
            // one made by wizardOf.
            w->Build(xml.get(), &ext);
        }
        w->Execute(&props);
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(c.Caption)) << c.Root;
    }
    // The product name is global, so it is cleared again for the tests that follow.
    SetProductName(QString());
    auto big = wizardOf("<wizard width=\"900\" height=\"100\"><page class=\"First\"/></wizard>");
    big->Execute(&props);
    // The requested height of 100 is raised to 600, while the width of 900 is kept; both are then
    // scaled by the screen's DPI.
    EXPECT_EQ(big->size(), QSize(ScaleByScreenDPI(900), ScaleByScreenDPI(600)));
}

TEST_F(WizardTest, RealModalLoopEndsThroughTheButtons)
{
    // Declared before the wizard, so the tree is destroyed after it.
    auto xmlTree = LoadXMLBytes(kThree);
    props.List()->Add(QStringLiteral("/tmp/a.xml"));
    TCustomWizard w;
    w.Build(xmlTree.get(), nullptr);
    // The timer fires once the modal loop is processing events. Without it Execute would wait here
    // for a user.
    QTimer::singleShot(0, &w, [&w] {
        w.bnNext->click();
        w.bnFinish->click();
    });
    EXPECT_TRUE(w.Execute(&props));
    // Start works from the second of three pages; the remaining page does not have to be visited.
    EXPECT_EQ(w.CurrentFrame()->FrameClass(), QStringLiteral("Second"));
}

TEST_F(WizardTest, SaveAndRebuildListsPagesAnew)
{
    // Title is empty at first, so the middle page is left out and two rows remain until a rebuild
    // finds Title=more.
    auto w = wizardOf("<wizard><page class=\"First\"/><page class=\"Second\" if=\"Title=more\"/>"
                      "<page class=\"Third\"/></wizard>");
    w->Drive = [this](TDrivenWizard &W) {
        EXPECT_EQ(W.PageBox()->Count(), 2);
        page(W)->Edit->setText(QStringLiteral("more"));
        page(W)->BeginUpdate();
        page(W)->SaveAndRebuild(); // ignored while the page is being filled
        page(W)->EndUpdate();
        EXPECT_EQ(W.PageBox()->Count(), 2);
        // Saves first and lists afterwards: the new Title has to be in the option set before the
        // conditions are read again.
        page(W)->SaveAndRebuild();
        EXPECT_EQ(W.PageBox()->Count(), 3);
        W.Next();
        EXPECT_EQ(page(W)->FrameClass(), QStringLiteral("Second"));
        // The inserted page takes row 1 and pushes Third to row 2.
        EXPECT_EQ(page(W)->Index(), 1);
        W.Cancel();
    };
    w->Execute(&props);
}

TEST_F(WizardTest, OnlineHelpNamesProductAndPage)
{
    auto opener = std::make_shared<TRecordingOpener>();
    SetDesktopOpener(opener);
    auto w = wizardOf(kThree);
    w->Drive = [](TDrivenWizard &W) {
        EXPECT_FALSE(W.ShowOnlineHelp()); // no address configured
        WizardHelpBase() = QStringLiteral("https://help.example.test/wizard");
        QKeyEvent help(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier); // the help key asks for it
        // Sent to the window itself, so the key handling is tested without needing the keyboard
        // focus.
        QCoreApplication::sendEvent(&W, &help);
        // The help address is global too; left set, it would make ShowOnlineHelp succeed in a
        // later test.
        WizardHelpBase().clear();
        W.Cancel();
    };
    w->Execute(&props);
    SetDesktopOpener(nullptr);
    // A hard assertion, because first() below must not be called on an empty list.
    ASSERT_EQ(opener->Opened.size(), 1);
    const QUrlQuery q(opener->Opened.first());
    EXPECT_EQ(q.queryItemValue(QStringLiteral("Product")), QStringLiteral("ZembraKovelta"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("Frame")), QStringLiteral("First"));
}

TEST_F(WizardTest, BoundControlsLoadAndSave)
{
    // Used directly, without a wizard or registration, since LoadControls and SaveControls take
    // the option set as an argument.
    TBoundPage p;
    props.Title = QStringLiteral("T");
    props.Kind = TWizProps::wkGamma;
    props.Flags = TWizProps::TWizFlags(TWizProps::wfOne) | TWizProps::wfThree;
    p.LoadControls(&props);
    EXPECT_EQ(p.findChild<QLineEdit *>("edTitle")->text(), QStringLiteral("T"));
    EXPECT_EQ(p.findChild<QComboBox *>("cbKind")->currentIndex(), 2);
    EXPECT_TRUE(p.findChild<QCheckBox *>("cb1")->isChecked());
    EXPECT_FALSE(p.findChild<QCheckBox *>("cb2")->isChecked());
    EXPECT_TRUE(p.findChild<QCheckBox *>("cb3")->isChecked());

    p.findChild<QLineEdit *>("edTitle")->setText(QStringLiteral("U"));
    p.findChild<QComboBox *>("cbKind")->setCurrentIndex(1);
    p.findChild<QCheckBox *>("cb2")->setChecked(true);
    p.findChild<QCheckBox *>("cb3")->setChecked(false);
    p.findChild<QCheckBox *>("cbExtra")->setChecked(true);
    p.SaveControls(&props);
    EXPECT_EQ(props.Title, QStringLiteral("U"));
    EXPECT_EQ(props.Kind, TWizProps::wkBeta);
    // cb2 was ticked and cb3 cleared, so the saved value goes from 1 + 4 = 5 to 1 + 2 = 3.
    EXPECT_EQ(props.Flags, TWizProps::TWizFlags(TWizProps::wfOne) | TWizProps::wfTwo);
    EXPECT_TRUE(props.Extra);

    // From here on Kind goes through the radio buttons: rbC is third and saves wkGamma, and
    // wkAlpha loads as rbA.
    p.UseRadios();
    p.findChild<QRadioButton *>("rbC")->setChecked(true);
    p.SaveControls(&props);
    EXPECT_EQ(props.Kind, TWizProps::wkGamma);
    props.Kind = TWizProps::wkAlpha;
    p.LoadControls(&props);
    EXPECT_TRUE(p.findChild<QRadioButton *>("rbA")->isChecked());
}

TEST(WizardFrameTest, LongDescriptionShrinksOnceFromTheInheritedFont)
{
    // A font is sized either in pixels or in points, and the shrinking has to work in the unit the
    // parent uses.
    const struct
    {
        const char *Name;
        QFont Base;
    } cases[] = {{"pixels, as the wizard sets it",
                  [] {
                      QFont f;
                      f.setPixelSize(20);
                      return f;
                  }()},
                 {"points", [] {
                      QFont f;
                      f.setPointSizeF(14);
                      return f;
                  }()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget parent;
        parent.setFont(c.Base);
        TCommonWizardFrame frame(&parent);
        // A thousand characters cannot fit into 120 by 30 pixels, which forces the smaller font.
        frame.Label1->setText(QStringLiteral("word ").repeated(200));
        frame.Label1->setGeometry(0, 0, 120, 30);
        // Two points expressed in pixels for the label's resolution: at 96 dpi, 2 * 96 / 72 =
        // 2.67, rounded to 3, so 20 pixels become 17.
        const int pixels = qRound(2.0 * frame.Label1->logicalDpiY() / 72.0);
        // Repeated loads must start from the inherited font each time. Shrinking the label's own
        // font again would give 17, 14 and 11 instead of 17 three times.
        for (int load = 0; load < 3; ++load) {
            frame.Load();
            // pixelSize() is -1 for a font sized in points, so this tells the two cases apart; 14
            // points become 12.
            if (c.Base.pixelSize() > 0) {
                EXPECT_EQ(frame.Label1->font().pixelSize(), c.Base.pixelSize() - pixels) << load;
            } else {
                EXPECT_DOUBLE_EQ(frame.Label1->font().pointSizeF(), c.Base.pointSizeF() - 2) << load;
            }
        }
        // A description that fits keeps the inherited font.
        frame.Label1->setText(QStringLiteral("w"));
        // The label was shrunk by the loads before, so this also shows that the smaller font is
        // taken back.
        frame.Load();
        EXPECT_EQ(frame.Label1->font(), parent.font());
    }
}

#include "cmWizardTest.moc"
