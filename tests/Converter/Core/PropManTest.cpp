/*
 * Tests how a property manager picks the value property of a control class, and how a wizard page
 * uses that choice to move values between an option object and its controls. The first test works
 * on the lookup table alone. The others build a page from binding lines of the form
 * "Property=control,control", load it from the options, change the controls and save back. The
 * property's type decides how the listed controls share its value.
 */
#include "Converter/Core/Wizard/PropMan.h"

#include "Common/cmProp.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"
#include "Converter/Core/Wizard/xWizardControls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

TEST(PropertyManager, DefaultPropertyByClassAndKind)
{
    TPropertyManager m;
    EXPECT_EQ(m.Count(), 7);
    // Class names ignore case; entries of kind tkUnknown answer every kind.
    EXPECT_EQ(m.GetDefProp(QStringLiteral("qcheckbox"), tkInteger), QStringLiteral("checked"));
    EXPECT_EQ(m.GetDefProp(QStringLiteral("QLineEdit"), tkUnknown), QStringLiteral("text"));
    EXPECT_EQ(m.GetDefProp(QStringLiteral("TxRadioGroup"), tkInteger), QStringLiteral("itemIndex"));
    EXPECT_EQ(m.GetDefProp(QStringLiteral("TButtonEdit"), tkUnknown), QStringLiteral("text"));
    EXPECT_EQ(m.GetDefProp(QStringLiteral("QPlainTextEdit"), tkUnknown), QStringLiteral("plainText"));
    EXPECT_EQ(m.GetDefProp(QStringLiteral("QComboBox"), tkUnknown), QStringLiteral("currentText"));
    // A class without an entry gives an empty string, not an error; the page turns that into an
    // exception, as the last test shows.
    EXPECT_EQ(m.GetDefProp(QStringLiteral("QSlider"), tkInteger), QString());

    // The same text twice is one entry, whatever the kind.
    m.RegisterProperty(QStringLiteral("QLineEdit"), QStringLiteral("text"), tkChar);
    EXPECT_EQ(m.Count(), 7);

    // A kind-specific entry wins for its kind; another kind falls back to the class's first entry.
    m.RegisterProperty(QStringLiteral("TProbe"), QStringLiteral("letter"), tkChar);
    // The second entry under the same class name is kept beside the first, because its property
    // text differs.
    m.RegisterProperty(QStringLiteral("TProbe"), QStringLiteral("number"), tkInteger);
    EXPECT_EQ(m.GetDefProp(QStringLiteral("TProbe"), tkInteger), QStringLiteral("number"));
    EXPECT_EQ(m.GetDefProp(QStringLiteral("tprobe"), tkChar), QStringLiteral("letter"));
    // No entry of TProbe has kind tkFloat, so the answer is "letter", the one registered first.
    EXPECT_EQ(m.GetDefProp(QStringLiteral("TProbe"), tkFloat), QStringLiteral("letter"));
    // Entries count from 0, so after the initial seven the first new one has index 7. The repeated
    // QLineEdit entry took no place.
    EXPECT_EQ(m.Entry(7), QStringLiteral("TProbe=letter"));
}

// --- A page that binds its controls through the binding list

class TBindProps : public TCustomProperties
{
    Q_OBJECT
public:
    // The values run 0, 1, 2 without gaps, matching the position of a radio button in its binding
    // line and the item index of a radio group.
    enum TBindMode { bmFirst, bmSecond, bmThird };
    Q_ENUM(TBindMode)
    enum TBindFlag { bfA = 1, bfB = 2, bfC = 4 };
    Q_DECLARE_FLAGS(TBindFlags, TBindFlag)
    Q_FLAG(TBindFlags)

private:
    Q_PROPERTY(QChar Separator MEMBER Separator)
    Q_PROPERTY(TBindMode Mode MEMBER Mode)
    Q_PROPERTY(TBindMode Level MEMBER Level)
    Q_PROPERTY(TBindFlags Flags READ GetFlags WRITE SetFlags)
    Q_PROPERTY(QString Note MEMBER Note)

public:
    QChar Separator = u';';
    TBindMode Mode = bmFirst;
    TBindMode Level = bmFirst;
    TBindFlags Flags;
    QString Note;
    TBindFlags GetFlags() const { return Flags; }
    void SetFlags(TBindFlags Value) { Flags = Value; }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TBindProps::TBindFlags)

class TBindPage : public TCommonWizardFrame
{
    Q_OBJECT
public:
    // Lines becomes the page's binding list. Controls are created first, each with the object name
    // that the lines refer to.
    explicit TBindPage(const QStringList &Lines) : TCommonWizardFrame(nullptr)
    {
        // Without the object name neither the binding lines nor control() could find the widget.
        // The parent pnClient also owns it.
        const auto make = [this](QWidget *W, const char *Name) {
            W->setParent(pnClient);
            W->setObjectName(QLatin1String(Name));
        };
        make(new QLineEdit, "edSeparator");
        for (const char *n : {"rbFirst", "rbSecond", "rbThird"})
            make(new QRadioButton, n);
        make(Level = new TxRadioGroup, "rgLevel");
        Level->setItems({"1", "2", "3"});
        for (const char *n : {"cbA", "cbB", "cbC"})
            make(new QCheckBox, n);
        make(new QPlainTextEdit, "mmNote");
        make(new QSlider, "slNote");
        FControls = std::make_unique<QStringList>(Lines);
    }
    // The search goes through all levels below the page, so it reaches controls parented to
    // pnClient. It gives null when name or type does not match.
    template <class T> T *control(const char *Name) { return findChild<T *>(QLatin1String(Name)); }
    using TCommonWizardFrame::LoadControls;
    using TCommonWizardFrame::SaveControls;
    TxRadioGroup *Level;
};

TEST(PropertyManager, PageBindsControlsThroughTheManager)
{
    TBindProps props;
    TBindPage page({"Separator=edSeparator", "Mode=rbFirst,rbSecond,rbThird", "Level=rgLevel",
                    "Flags=cbA,cbB,cbC", "Note=mmNote"});
    props.Separator = u'|';
    props.Mode = TBindProps::bmThird;
    props.Level = TBindProps::bmSecond;
    // bfA and bfC make 1 + 4 = 5, so the first and third check boxes are set and the second stays
    // clear.
    props.Flags = TBindProps::TBindFlags(TBindProps::bfA) | TBindProps::bfC;
    props.Note = QStringLiteral("two\nlines");
    page.LoadControls(&props);
    EXPECT_EQ(page.control<QLineEdit>("edSeparator")->text(), QStringLiteral("|"));
    EXPECT_TRUE(page.control<QRadioButton>("rbThird")->isChecked());
    EXPECT_FALSE(page.control<QRadioButton>("rbFirst")->isChecked());
    // bmSecond has the value 1, which is the index of the item captioned "2".
    EXPECT_EQ(page.Level->itemIndex(), 1);
    EXPECT_TRUE(page.control<QCheckBox>("cbA")->isChecked());
    EXPECT_FALSE(page.control<QCheckBox>("cbB")->isChecked());
    EXPECT_TRUE(page.control<QCheckBox>("cbC")->isChecked());
    EXPECT_EQ(page.control<QPlainTextEdit>("mmNote")->toPlainText(), QStringLiteral("two\nlines"));

    // Only the first character of the edit goes back into a character property.
    page.control<QLineEdit>("edSeparator")->setText(QStringLiteral(",x"));
    // Radio buttons under one parent exclude each other, so this also clears rbThird and leaves
    // one button to decide Mode.
    page.control<QRadioButton>("rbFirst")->setChecked(true);
    page.Level->setItemIndex(2);
    // Clearing cbA and setting cbB turns the flags from 1 + 4 into 2 + 4; cbC is left alone to
    // show that its bit survives the round trip.
    page.control<QCheckBox>("cbA")->setChecked(false);
    page.control<QCheckBox>("cbB")->setChecked(true);
    page.control<QPlainTextEdit>("mmNote")->setPlainText(QStringLiteral("new"));
    page.SaveControls(&props);
    EXPECT_EQ(props.Separator, QChar(u','));
    EXPECT_EQ(props.Mode, TBindProps::bmFirst);
    EXPECT_EQ(props.Level, TBindProps::bmThird);
    EXPECT_EQ(props.Flags, TBindProps::TBindFlags(TBindProps::bfB) | TBindProps::bfC);
    EXPECT_EQ(props.Note, QStringLiteral("new"));
}

TEST(PropertyManager, ControlWithoutValuePropertyStopsTheLoad)
{
    TBindProps props;
    // The slider exists on the page, so the name resolves; what fails is the lookup of a value
    // property for its class.
    TBindPage page({"Note=slNote"});
    try {
        page.LoadControls(&props);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Default property for class QSlider not defined");
    }
    // Saving needs the same lookup as loading and stops on the same binding.
    EXPECT_THROW(page.SaveControls(&props), std::runtime_error);
}

} // namespace

#include "PropManTest.moc"
