/*
 * Exercises option sets derived from TCustomProperties: the property table behind them, conversion
 * between values and text, saving and loading, copying between classes, protected passwords,
 * destination rules, command keys and logging. The classes declared here supply the properties,
 * fillSample gives them values, and saveSample and loadSample carry them through an XML file in
 * the fixture's temporary folder. Several tests change process-wide state, namely
 * GlobalDefaultFolder, LastDestinationFolder and environment variables, and later tests rely on it
 * being put back. The moc file is included at the end because the Q_OBJECT classes are defined in
 * this source file.
 */
#include "Common/cmProp.h"

#include "Common/xXML.h"
#include "Platform/RunFolder.h"
#include "Platform/SecretStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using testsupport::dataPath;
using testsupport::readAll;
using testsupport::writeAll;

// --- Sample option classes

class TSamplePDF : public TCustomFormatProperties
{
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString OwnerPassword MEMBER OwnerPassword)
    Q_PROPERTY(bool Embed MEMBER Embed)
    Q_PROPERTY(QString cmdProfile MEMBER cmdProfile)
public:
    explicit TSamplePDF(TCustomProperties *AOwner) : TCustomFormatProperties(AOwner) {}
    bool ShowWizardPage(const QString &Page, TCustomProperties *) override
    {
        // Records each page asked for, so a test can see that the owner passed the question on to
        // this nested set.
        Asked.append(Page);
        return Page != QLatin1String("PDFSecurity");
    }
    // Q_INVOKABLE enters the method in the meta-object, where it can be found by name. Refusing
    // Embed is what makes the key "PDF.Embed" invisible in the tests.
    Q_INVOKABLE bool IsCmdKeyVisible(const QString &Name) { return Name != QLatin1String("Embed"); }

    QString Title = QStringLiteral("untitled");
    QString OwnerPassword;
    bool Embed = true;
    QString cmdProfile;
    QStringList Asked;
};

// A nested option set with a type of its own.
class TSampleInner : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(int Quality MEMBER Quality)
    Q_PROPERTY(TSamplePDF *PDF READ PDF)
public:
    explicit TSampleInner(TPropertiesCreateMode Mode = pcmCreate) : TCustomProperties(Mode)
    {
        FPDF = new TSamplePDF(this);
    }
    TSamplePDF *PDF() const { return FPDF; }
    int Quality = 80;

private:
    TSamplePDF *FPDF;
};

// The main sample has properties of many kinds: enumeration, set, float, string, character, bool
// and nested object. Some of them must stay out of the stored text: Hidden through the class
// information above, and cmdKey, although the nested PDF set does store its cmdProfile.
class TSampleProperties : public TCustomProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "Hidden")
public:
    // The order matters: SetConvertType uses the value as an index, and the tests expect sctJPEG
    // to be 2 and sctPDFA to be 4.
    enum TSampleConvertType { sctPDF, sctTIFF, sctJPEG, sctHTML, sctPDFA };
    Q_ENUM(TSampleConvertType)
    enum TSampleStyle { ssBold = 1, ssItalic = 2, ssUnderline = 4 };
    // The enumerators are single bits, so a set is their union. Q_FLAG makes their names known to
    // the meta-object.
    Q_DECLARE_FLAGS(TSampleStyles, TSampleStyle)
    Q_FLAG(TSampleStyles)

private:
    // The declaration order is checked: ConvertType must be entry 0 of the property table and PDF
    // entry 12, and the list of persistent properties follows the same order.
    Q_PROPERTY(TSampleConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TSampleStyles Styles READ GetStyles WRITE SetStyles)
    Q_PROPERTY(double Zoom MEMBER Zoom)
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(QString Comment MEMBER Comment)
    Q_PROPERTY(QChar Separator MEMBER Separator)
    Q_PROPERTY(QString UserPassword MEMBER UserPassword)
    Q_PROPERTY(QString SitePass MEMBER SitePass)
    Q_PROPERTY(QString Hidden MEMBER Hidden)
    Q_PROPERTY(bool wizardShowExtra MEMBER wizardShowExtra)
    Q_PROPERTY(QString cmdKey MEMBER cmdKey)
    Q_PROPERTY(TSampleInner *HTML READ HTML)
    Q_PROPERTY(TSamplePDF *PDF READ PDF)

public:
    explicit TSampleProperties(TPropertiesCreateMode Mode = pcmCreate) : TCustomProperties(Mode)
    {
        // The constructor of the nested set takes no owner, so the parent is set afterwards; as a
        // QObject child it is then deleted together with this object.
        FHTML = new TSampleInner();
        FHTML->setParent(this);
        FPDF = new TSamplePDF(this);
        // The member starts as sctPDF without passing through SetConvertType, so the matching
        // extension has to be set here.
        SetDefaultExt(QStringLiteral("pdf"));
    }
    TSampleConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(TSampleConvertType V)
    {
        FConvertType = V;
        // One extension for each enumerator, in the same order. sctJPEG gives "jpg", and sctPDFA
        // shares "pdf" with sctPDF. A new convert type needs an entry here, or the index runs past
        // the end.
        static const char *const exts[] = {"pdf", "tiff", "jpg", "html", "pdf"};
        SetDefaultExt(QLatin1String(exts[V]));
    }
    TSampleInner *HTML() const { return FHTML; }
    TSamplePDF *PDF() const { return FPDF; }
    TSampleStyles GetStyles() const { return Styles; }
    void SetStyles(TSampleStyles V) { Styles = V; }

    // The first operand is turned into a flag set explicitly because the operators for two plain
    // enumerators are declared only after the classes.
    TSampleStyles Styles = TSampleStyles(ssBold) | ssUnderline;
    double Zoom = 1.0;
    QString Caption;
    // The default is not empty, so a stored empty comment can be told from one that was never
    // loaded.
    QString Comment = QStringLiteral("default comment");
    QChar Separator = u';';
    QString UserPassword;
    QString SitePass;
    QString Hidden;
    bool wizardShowExtra = false;
    QString cmdKey;

private:
    TSampleConvertType FConvertType = sctPDF;
    TSampleInner *FHTML;
    TSamplePDF *FPDF;
};

// Another class sharing only some property names with the sample.
class TOtherProperties : public TCustomProperties
{
    Q_OBJECT
public:
    // The values are numbered differently from the sample's: PDF is 1 here and 0 there. Copying
    // the bare number would turn sctPDF into octHTML, so the Assign test shows that the type is
    // matched by name.
    enum TOtherConvertType { octHTML, octPDF };
    Q_ENUM(TOtherConvertType)

private:
    Q_PROPERTY(TOtherConvertType ConvertType MEMBER ConvertType)
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(int Quality MEMBER Quality)
    Q_PROPERTY(QString UserPassword MEMBER UserPassword)

public:
    using TCustomProperties::TCustomProperties;
    TOtherConvertType ConvertType = octHTML;
    QString Caption;
    // The sample has a Quality only in its nested HTML set, so Assign must leave this one at 1.
    int Quality = 1;
    QString UserPassword;
};

// Lets two enumerators be joined with "|" into a flag set, as the tests do with ssItalic and
// ssUnderline. The macro has to stand outside the class.
Q_DECLARE_OPERATORS_FOR_FLAGS(TSampleProperties::TSampleStyles)

namespace {

// Protecting the same password twice gives different text, so saved files cannot be compared as
// they are. Each protected attribute value is replaced by a fixed word:
// UserPassword="&lt;#protected&gt;QUJD" becomes UserPassword="(protected)".
QString protectedPlaceholder(QString text)
{
    static const QRegularExpression re(QStringLiteral("(\\w+)=\"&lt;#protected&gt;[A-Za-z0-9+/=]+\""));
    return text.replace(re, QStringLiteral("\\1=\"(protected)\""));
}

// Mostly sets values that differ from the defaults, so that a load which did nothing would be
// noticed. Hidden, cmdKey and the destination are filled as well, to show that they are not
// stored.
void fillSample(TSampleProperties &p)
{
    p.SetConvertType(TSampleProperties::sctTIFF);
    p.CheckFileMode = cfmRename;
    p.KeepFolderStructure = false;
    p.Styles = TSampleProperties::ssItalic;
    p.Zoom = 1.25;
    p.Caption = QStringLiteral("Report & <summary>");
    p.Comment.clear();
    p.Separator = u'|';
    p.UserPassword = QStringLiteral("s3cret-Pa55");
    p.SitePass = QStringLiteral("site-pass");
    p.Hidden = QStringLiteral("never stored");
    p.cmdKey = QStringLiteral("never stored");
    p.SetDestination(QStringLiteral("/out/never-stored.pdf"));
    p.SetPropertyOptions(TPropertyOptions());
    p.ProcessedFiles()->SuccessFolder = QStringLiteral("/done");
    p.HTML()->Quality = 95;
    // The nested set gets options other than those of its owner, so the test sees that each level
    // keeps its own.
    p.HTML()->SetPropertyOptions(potFiles | potPreview);
    p.HTML()->PDF()->OwnerPassword = QStringLiteral("inner-owner");
    p.PDF()->Title = QStringLiteral("Title");
    p.PDF()->Embed = false;
    p.PDF()->cmdProfile = QStringLiteral("print");
}

// Gives each test its own temporary folder and clears the two global folders before and after it.
// SetDestination writes to LastDestinationFolder, so without this one test would change the start
// folder of the next.
class OptionsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file(const QString &name) const { return dir.filePath(name); }

    void SetUp() override
    {
        GlobalDefaultFolder.clear();
        LastDestinationFolder.clear();
    }
    void TearDown() override
    {
        GlobalDefaultFolder.clear();
        LastDestinationFolder.clear();
    }

    // Creates the key if needed, saves the set below it and returns the full file name for
    // loadSample. The checks are EXPECT because the fatal ASSERT forms cannot be used in a
    // function that returns a value.
    QString saveSample(TCustomProperties &p, const QString &name)
    {
        const QString fileName = file(name);
        IXMLIniPtr ini = TXMLIni::Create(fileName);
        EXPECT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Properties"), true));
        p.SaveToIni(ini);
        EXPECT_TRUE(ini->Flush());
        return fileName;
    }
    // The key must already exist here. A failing ASSERT leaves only this function, not the calling
    // test.
    void loadSample(TCustomProperties &p, const QString &fileName)
    {
        IXMLIniPtr ini = TXMLIni::Create(fileName);
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Properties"), false));
        p.LoadFromIni(ini);
    }
};

} // namespace

// --- Reflection

TEST(PropInfoTest, TableListsOwnPropertiesBeforeInheritedOnes)
{
    TSampleProperties p;
    const QList<TPropInfo> &table = GetPropInfos(&p);
    ASSERT_GE(table.size(), 13);
    EXPECT_EQ(table.at(0).Name, "ConvertType");
    EXPECT_EQ(table.at(12).Name, "PDF");
    EXPECT_EQ(table.at(13).Name, "PropertyOptions"); // first of the base class
    // The property that QObject itself declares is not part of the table.
    EXPECT_EQ(GetPropInfo(&p, "objectName"), nullptr);

    // Names are found whatever their letter case.
    const PPropInfo type = GetPropInfo(&p, "converttype");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Kind, tkEnumeration);
    EXPECT_EQ(type->EnumNames(), QStringList({"sctPDF", "sctTIFF", "sctJPEG", "sctHTML", "sctPDFA"}));
    // Five enumerators, numbered from 0 to 4.
    EXPECT_EQ(type->MaxValue(), 4);

    const PPropInfo check = GetPropInfo(&p, "CheckFileMode");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->Kind, tkEnumeration);
    EXPECT_EQ(check->EnumNames(),
              QStringList({"cfmAsk", "cfmOverwrite", "cfmRename", "cfmSkip", "cfmCancel"}));
    const PPropInfo options = GetPropInfo(&p, "PropertyOptions");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->Kind, tkSet);
    EXPECT_EQ(options->EnumNames().first(), "potFiles");
    // The text of a set joins the enumerator names with commas and has no brackets unless they are
    // asked for.
    EXPECT_EQ(GetSetProp(&p, options), "potFiles,potFileDestination,potControlCombine,potClearInfoEveryFile");

    // Hidden gets its marker from the Q_CLASSINFO of the sample, while Destination brings one from
    // the base class.
    EXPECT_TRUE(GetPropInfo(&p, "Hidden")->HasMarker(CmdIgnoreAttribute));
    EXPECT_TRUE(GetPropInfo(&p, "Destination")->HasMarker(CmdIgnoreAttribute));
    EXPECT_FALSE(GetPropInfo(&p, "Caption")->HasMarker(CmdIgnoreAttribute));
    // A bool counts as an enumeration, so code that needs to tell them apart has to look at
    // IsBool.
    EXPECT_EQ(GetPropInfo(&p, "KeepFolderStructure")->Kind, tkEnumeration);
    EXPECT_TRUE(GetPropInfo(&p, "KeepFolderStructure")->IsBool);
    EXPECT_EQ(GetPropInfo(&p, "Zoom")->Kind, tkFloat);
    EXPECT_EQ(GetPropInfo(&p, "Separator")->Kind, tkChar);
    EXPECT_EQ(GetPropInfo(&p, "AttachConvertTime")->Kind, tkInt64);
    EXPECT_EQ(GetPropInfo(&p, "HTML")->Kind, tkClass);
    // FileCount can only be read; writing it as text raises an error in the next test.
    EXPECT_FALSE(GetPropInfo(&p, "FileCount")->Writable);
}

TEST(PropInfoTest, TextConversionsFollowTheKind)
{
    TSampleProperties p;
    SetPropText(&p, GetPropInfo(&p, "ConvertType"), "SCTJPEG");
    EXPECT_EQ(p.ConvertType(), TSampleProperties::sctJPEG);
    EXPECT_EQ(GetOrdProp(&p, GetPropInfo(&p, "ConvertType")), 2);
    // Reading a set accepts brackets and either commas or blanks between the names.
    SetPropText(&p, GetPropInfo(&p, "Styles"), "[ssItalic, ssUnderline]");
    EXPECT_EQ(p.Styles, TSampleProperties::ssItalic | TSampleProperties::ssUnderline);
    EXPECT_EQ(GetPropText(&p, GetPropInfo(&p, "Styles")), "ssItalic,ssUnderline");
    SetPropText(&p, GetPropInfo(&p, "Styles"), "ssBold ssItalic");
    EXPECT_EQ(GetSetProp(&p, GetPropInfo(&p, "Styles"), true), "[ssBold,ssItalic]");
    SetPropText(&p, GetPropInfo(&p, "KeepFolderStructure"), "false");
    EXPECT_FALSE(p.KeepFolderStructure);
    SetPropText(&p, GetPropInfo(&p, "Zoom"), "2.5");
    EXPECT_DOUBLE_EQ(p.Zoom, 2.5);
    SetPropText(&p, GetPropInfo(&p, "MaxPages"), "12");
    EXPECT_EQ(p.MaxPages, 12);
    // 8589934592 is 2 to the power of 33, which does not fit 32 bits, so the value must pass
    // through as a 64-bit number.
    SetPropText(&p, GetPropInfo(&p, "AttachConvertTime"), "8589934592");
    EXPECT_EQ(p.AttachConvertTime, 8589934592LL);

    // Each pair fails for its own reason: an unknown enumerator, one unknown name in a set,
    // trailing text after a number, a number too large for an int, no number at all, and a
    // read-only property.
    const struct
    {
        const char *prop;
        const char *text;
    } bad[] = {{"ConvertType", "sctNone"}, {"Styles", "ssBold,ssStrike"},
               {"MaxPages", "12x"},        {"MaxPages", "99999999999"},
               {"Zoom", "wide"},           {"FileCount", "3"}};
    for (const auto &b : bad)
        EXPECT_THROW(SetPropText(&p, GetPropInfo(&p, b.prop), b.text), EConvertError)
            << b.prop << " " << b.text;
    // A failed conversion leaves the earlier values in place.
    EXPECT_EQ(p.ConvertType(), TSampleProperties::sctJPEG);
    EXPECT_EQ(p.MaxPages, 12);

    // Through the system's Variant, as the command keys assign values.
    SetPropValue(&p, GetPropInfo(&p, "ConvertType"), Variant(3));
    // The value was written as the number 3 but is read back as the enumerator's name.
    EXPECT_EQ(GetPropValue(&p, GetPropInfo(&p, "ConvertType")).toString(), "sctHTML");
    SetPropValue(&p, GetPropInfo(&p, "KeepFolderStructure"), Variant(true));
    // A bool comes back as a boolean, unlike other enumerations, which come back as names.
    EXPECT_EQ(GetPropValue(&p, GetPropInfo(&p, "KeepFolderStructure")).type(), varBoolean);
    SetPropValue(&p, GetPropInfo(&p, "Zoom"), Variant(3));
    EXPECT_DOUBLE_EQ(p.Zoom, 3.0);
    SetPropValue(&p, GetPropInfo(&p, "MaxPages"), Variant("42"));
    EXPECT_EQ(GetPropValue(&p, GetPropInfo(&p, "MaxPages")).toInt(), 42);
    // The largest convert type is 4, so 9 is refused rather than stored; a null is refused for a
    // number as well.
    EXPECT_THROW(SetPropValue(&p, GetPropInfo(&p, "ConvertType"), Variant(9)), EConvertError);
    EXPECT_THROW(SetPropValue(&p, GetPropInfo(&p, "MaxPages"), Variant::null()), EConvertError);

    EXPECT_EQ(FloatToStr(1.25), "1.25");
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    // The exponent is written without a plus sign.
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    EXPECT_EQ(FloatToStr(-3), "-3");
}

// --- Persistence

TEST_F(OptionsTest, SampleSavesToGoldenTextAndLoadsBackEqual)
{
    TSampleProperties p;
    fillSample(p);
    const QString saved = saveSample(p, "desktop.xml");
    const QByteArray bytes = readAll(saved);
    // With this variable set, the expected file is rewritten from the current output before the
    // comparison, so the comparison then passes whatever was saved. The changed file has to be
    // looked at by hand.
    if (qEnvironmentVariableIsSet("KOVELTA_UPDATE_GOLDEN"))
        writeAll(dataPath("options/sample.xml"), protectedPlaceholder(QString::fromUtf8(bytes)).toUtf8());
    EXPECT_EQ(protectedPlaceholder(QString::fromUtf8(bytes)).toUtf8(),
              readAll(dataPath("options/sample.xml")));
    // Searches the raw bytes, not the text with placeholders, so a secret would be found wherever
    // it was written.
    for (const char *secret : {"s3cret-Pa55", "site-pass", "inner-owner", "never stored"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;

    TSampleProperties q;
    loadSample(q, saved);
    // The source was set to sctTIFF, but the convert type is not stored and the new object keeps
    // its default.
    EXPECT_EQ(q.ConvertType(), TSampleProperties::sctPDF); // the ignore list keeps it out
    EXPECT_EQ(q.CheckFileMode, cfmRename);
    EXPECT_FALSE(q.KeepFolderStructure);
    EXPECT_EQ(q.Styles, TSampleProperties::ssItalic);
    EXPECT_DOUBLE_EQ(q.Zoom, 1.25);
    EXPECT_EQ(q.Caption, "Report & <summary>");
    EXPECT_TRUE(q.Comment.isEmpty());
    EXPECT_EQ(q.Separator, u'|');
    EXPECT_EQ(q.UserPassword, "s3cret-Pa55");
    EXPECT_EQ(q.SitePass, "site-pass");
    EXPECT_TRUE(q.Hidden.isEmpty());
    EXPECT_TRUE(q.cmdKey.isEmpty());
    EXPECT_TRUE(q.Destination().isEmpty());
    // The default options are not empty, so the empty set must really have been stored and loaded.
    EXPECT_EQ(q.PropertyOptions(), TPropertyOptions());
    EXPECT_EQ(q.ProcessedFiles()->SuccessFolder, "/done");
    EXPECT_EQ(q.HTML()->Quality, 95);
    EXPECT_EQ(q.HTML()->PropertyOptions(), potFiles | potPreview);
    EXPECT_EQ(q.HTML()->PDF()->OwnerPassword, "inner-owner");
    EXPECT_EQ(q.PDF()->Title, "Title");
    EXPECT_FALSE(q.PDF()->Embed);
    EXPECT_EQ(q.PDF()->cmdProfile, "print");

    // Saving what was loaded gives the same text again.
    EXPECT_EQ(protectedPlaceholder(QString::fromUtf8(readAll(saveSample(q, "again.xml")))),
              protectedPlaceholder(QString::fromUtf8(bytes)));
}

TEST_F(OptionsTest, LoadingKeepsWhatTheFileDoesNotHoldOrCannotConvert)
{
    const QString name = file("partial.xml");
    // Mixes values that convert with some that do not. "<EMPTY>" stands for the empty set, "<#0>"
    // for an empty string, and the character is given by its code, 65 for "A". The unknown
    // enumerator, the bad number and the empty bool must leave the defaults, and the destination
    // is not loaded at all.
    ASSERT_TRUE(writeAll(name, "<?xml version=\"1.0\"?>\r\n<Desktop><Properties CheckFileMode=\"cfmBogus\" "
                               "Zoom=\"x\" MaxPages=\"7\" Styles=\"&lt;EMPTY&gt;\" Caption=\"&lt;#0&gt;\" "
                               "Separator=\"65\" Destination=\"/x/\" KeepFolderStructure=\"\"/></Desktop>"));
    TSampleProperties p;
    p.Caption = QStringLiteral("kept?");
    p.HTML()->Quality = 33;
    loadSample(p, name);
    EXPECT_EQ(p.CheckFileMode, cfmAsk);
    EXPECT_DOUBLE_EQ(p.Zoom, 1.0);
    EXPECT_EQ(p.MaxPages, 7);
    EXPECT_EQ(p.Styles, TSampleProperties::TSampleStyles());
    EXPECT_TRUE(p.Caption.isEmpty());
    EXPECT_EQ(p.Separator, u'A');
    EXPECT_TRUE(p.Destination().isEmpty());
    EXPECT_TRUE(p.KeepFolderStructure);
    EXPECT_EQ(p.HTML()->Quality, 33); // no child key
    // The loading state must have ended even though some values could not be converted.
    EXPECT_FALSE(p.Loading());
}

TEST_F(OptionsTest, OldPlainPasswordLoadsAndIsProtectedOnTheNextSave)
{
    const QString name = file("old.xml");
    // These passwords lack the protection marker, so they are taken as they stand, in the nested
    // set too.
    ASSERT_TRUE(writeAll(name,
                         "<?xml version=\"1.0\"?>\r\n<Desktop><Properties UserPassword=\"plain-old\" "
                         "SitePass=\"site-old\"><PDF OwnerPassword=\"owner-old\"/></Properties></Desktop>"));
    TSampleProperties p;
    loadSample(p, name);
    EXPECT_EQ(p.UserPassword, "plain-old");
    EXPECT_EQ(p.SitePass, "site-old");
    EXPECT_EQ(p.PDF()->OwnerPassword, "owner-old");

    // Opens the same file again, so the save has to replace the plain passwords already in it.
    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("Desktop\\Properties", false));
    p.SaveToIni(ini);
    ASSERT_TRUE(ini->Flush());
    const QByteArray bytes = readAll(name);
    for (const char *secret : {"plain-old", "site-old", "owner-old"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    // The marker is searched in its escaped form, as it stands in the XML text.
    EXPECT_TRUE(bytes.contains("UserPassword=\"&lt;#protected&gt;"));

    TSampleProperties q;
    loadSample(q, name);
    EXPECT_EQ(q.UserPassword, "plain-old");
    EXPECT_EQ(q.PDF()->OwnerPassword, "owner-old");
}

TEST_F(OptionsTest, DamagedProtectedPasswordLeavesTheOptionAsItIs)
{
    QString stored;
    ASSERT_TRUE(ProtectSecret("abc", stored));
    // Changing the last four characters keeps the marker and the length, but the value can no
    // longer be unprotected.
    stored.chop(4);
    stored += QStringLiteral("AAAA");
    const QString name = file("damaged.xml");
    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("Desktop\\Properties", true));
    ini->WriteString("UserPassword", stored);
    ASSERT_TRUE(ini->Flush());
    TSampleProperties p;
    p.UserPassword = QStringLiteral("current");
    loadSample(p, name);
    // The option keeps its value; it becomes neither empty nor the unreadable stored text.
    EXPECT_EQ(p.UserPassword, "current");
}

TEST_F(OptionsTest, UnusableKeyNeverWritesThePasswordInClear)
{
    // Made while the normal key is still in use, to have a valid protected value that the later
    // save must leave alone.
    QString protectedBefore;
    ASSERT_TRUE(ProtectSecret("earlier", protectedBefore));
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir config;
    // Moves the key file to a fresh folder. SecretKeyFileName has to be called after this to give
    // the new location.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A key others can read is not used.
    const QString key = SecretKeyFileName();
    // The key has the right length of 32 bytes, so the permissions set next are what makes it
    // unusable.
    ASSERT_TRUE(writeAll(key, QByteArray(32, 'k')));
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QString stored;
    EXPECT_FALSE(ProtectSecret("x", stored));

    TSampleProperties p;
    p.UserPassword = QStringLiteral("new-secret");
    p.SitePass = QStringLiteral("new-site");
    const QString name = file("nokey.xml");
    IXMLIniPtr ini = TXMLIni::Create(name);
    ASSERT_TRUE(ini->OpenKey("Desktop\\Properties", true));
    // Prepares both earlier states, a password in clear and a protected one. When the new
    // passwords cannot be protected, the save removes the clear one and keeps the protected one,
    // so an old password survives rather than a new one being written readably.
    ini->WriteString("UserPassword", "plain-before");
    ini->WriteString("SitePass", protectedBefore);
    p.SaveToIni(ini);
    EXPECT_TRUE(ini->ReadString("UserPassword", "").isEmpty());
    EXPECT_EQ(ini->ReadString("SitePass", "?"), protectedBefore);
    ASSERT_TRUE(ini->Flush());
    qputenv("XDG_CONFIG_HOME", oldConfig);
    const QByteArray bytes = readAll(name);
    for (const char *secret : {"new-secret", "new-site", "plain-before"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
}

TEST_F(OptionsTest, AssignCopiesSharedPropertiesListAndType)
{
    TSampleProperties src;
    fillSample(src);
    src.Caption = QStringLiteral("shared caption");
    src.List()->Add("/data/a/one.xml");
    src.List()->Add("/data/b/two.xml");
    // Back to PDF, because TOtherProperties has no TIFF and Assign would raise.
    src.SetConvertType(TSampleProperties::sctPDF);

    TOtherProperties other;
    // The two classes are related only through their base, so properties are paired by name. The
    // type goes from sctPDF to octPDF although the numbers differ.
    other.Assign(&src);
    EXPECT_EQ(other.Caption, "shared caption");
    EXPECT_EQ(other.UserPassword, "s3cret-Pa55"); // passes the in-memory copy intact
    EXPECT_EQ(other.Quality, 1);                  // only the sample's nested set has one
    EXPECT_EQ(other.CheckFileMode, cfmRename);
    EXPECT_EQ(other.ConvertType, TOtherProperties::octPDF);
    ASSERT_EQ(other.FileCount(), 2);
    EXPECT_EQ(other.List()->GetPath(1), "/data/b/two.xml");

    TSampleProperties back;
    // Between objects of the same class the nested sets are copied as well.
    back.Assign(&src);
    EXPECT_EQ(back.HTML()->Quality, 95);
    EXPECT_EQ(back.PDF()->Title, "Title");
    EXPECT_EQ(back.Styles, TSampleProperties::ssItalic);

    // A type the target does not know raises after the values were copied.
    src.SetConvertType(TSampleProperties::sctTIFF);
    EXPECT_THROW(other.Assign(&src), EConvertMethod);

    // A nested set can also be copied on its own, including its cmdProfile.
    TSamplePDF pdf(&back);
    pdf.Assign(src.PDF());
    EXPECT_EQ(pdf.Title, "Title");
    EXPECT_EQ(pdf.cmdProfile, "print");
    TProcessedFiles files;
    // The source is not an option set that can be copied into this one, so Assign raises instead
    // of doing nothing.
    EXPECT_THROW(back.Assign(&files), EConvertError);
}

TEST_F(OptionsTest, TempFileLeavesSecretsOutAndNamesTheType)
{
    TSampleProperties p;
    fillSample(p);
    const QString logName = file("run.log");
    // The log is opened before the save, so whatever the save logs ends up in the file searched
    // for the password.
    p.SetLogFileName(logName);
    const QString name = p.SaveToTempFile();
    p.AddLog(liError, "/in/a.xml", "failed");
    // Clearing the name closes the log before the file is read.
    p.SetLogFileName(QString());
    EXPECT_FALSE(readAll(logName).contains("s3cret-Pa55"));
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(name, RunFolderPath() + "/Properties.xml");
    const QByteArray bytes = readAll(name);
    // Unlike the stored options, this file names the convert type, and does so without the
    // enumerator's prefix.
    EXPECT_TRUE(bytes.contains("ConvertType=\"TIFF\""));
    EXPECT_TRUE(bytes.contains("Caption=\"Report &amp; &lt;summary&gt;\""));
    // Besides the secret values, the attribute names and the marker must be missing: passwords are
    // left out here altogether, not protected.
    for (const char *secret :
         {"s3cret-Pa55", "site-pass", "inner-owner", "Password", "SitePass", "protected"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    QFile::remove(name);
}

TEST(SecretStoreTest, KeyFileIsPrivateAndValuesRoundTrip)
{
    QString a, b, plain;
    // The umlauts show that text beyond ASCII survives the round trip.
    ASSERT_TRUE(ProtectSecret(QString::fromUtf8("pässwörd"), a));
    ASSERT_TRUE(ProtectSecret(QString::fromUtf8("pässwörd"), b));
    EXPECT_NE(a, b); // a fresh nonce each time
    EXPECT_TRUE(IsProtectedSecret(a));
    ASSERT_TRUE(UnprotectSecret(a, plain));
    EXPECT_EQ(plain, QString::fromUtf8("pässwörd"));
    EXPECT_FALSE(UnprotectSecret("plain", plain));
    // The marker alone is not enough: what follows it here is no valid protected text.
    EXPECT_FALSE(UnprotectSecret(QString::fromLatin1(SecretMarker) + "!!", plain));
    const QFileInfo key(SecretKeyFileName());
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.size(), 32);
    // Keeps only the bits for the group and others, of which none may be set.
    EXPECT_EQ(key.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(SecretKeyFileName().endsWith("/Brevandi/ZembraKovelta/secret.key"));
}

// --- Option-set behaviour

TEST_F(OptionsTest, CreateVariantsSetTheirFlags)
{
    TSampleProperties p;
    EXPECT_EQ(p.PropertyOptions(), potFiles | potFileDestination | potControlCombine | potClearInfoEveryFile);
    EXPECT_FALSE(p.Preview());
    EXPECT_FALSE(p.CreatedCmd());
    EXPECT_TRUE(p.KeepFolderStructure);
    EXPECT_TRUE(p.OpenDestination);
    EXPECT_TRUE(p.IgnoreInvalidSource);
    EXPECT_EQ(p.AttachConvertTime, 600);
    // The ignore list holds names in lower case, each closed by a semicolon; this entry is why the
    // convert type is not stored.
    EXPECT_EQ(p.IgnoreProps(), "converttype;");
    EXPECT_TRUE(TCustomProperties::CreatePrint<TSampleProperties>()->Preview());
    EXPECT_TRUE(TCustomProperties::CreateCmd<TSampleProperties>()->CreatedCmd());
    EXPECT_EQ(p.WebTime(), 33777);
}

TEST_F(OptionsTest, ConvertTypeTextSelectsTheValueByItsEnd)
{
    TSampleProperties p;
    p.List()->Add(file("a.xml"));
    // The destination names a file, so that the change of its extension with the type can be seen
    // below.
    p.SetDestination(file("out/a.pdf"));
    // The text is compared with the enumerator name behind its prefix, ignoring letter case and
    // underscores: "j_p_e_g" becomes "jpeg" and selects sctJPEG. "PDF" and "pdfa" must not be
    // taken for each other.
    const struct
    {
        const char *text;
        TSampleProperties::TSampleConvertType type;
    } cases[] = {{"tiff", TSampleProperties::sctTIFF},
                 {"PDF", TSampleProperties::sctPDF},
                 {"j_p_e_g", TSampleProperties::sctJPEG},
                 {"Html", TSampleProperties::sctHTML},
                 {"pdfa", TSampleProperties::sctPDFA}};
    for (const auto &c : cases) {
        p.SetConvertTypeStr(c.text);
        EXPECT_EQ(p.ConvertType(), c.type) << c.text;
    }
    EXPECT_EQ(p.GetConvertTypeCmd(), "PDFA");
    // The last type was PDFA, whose extension is "pdf", so the destination is back at its first
    // name after passing through the others.
    EXPECT_EQ(p.Destination(), file("out/a.pdf"));
    p.SetConvertTypeStr("tiff");
    EXPECT_EQ(p.Destination(), file("out/a.tiff"));

    // The whole name behind the prefix is needed: "df" is only a part of it, "sctPDF" still has
    // the prefix, and "_" has nothing left once the underscore is dropped.
    for (const char *bad : {"df", "sctPDF", "_", "doc"})
        EXPECT_THROW(p.SetConvertTypeStr(bad), EConvertMethod) << bad;
    try {
        p.SetConvertTypeStr("doc");
    } catch (const EConvertMethod &e) {
        EXPECT_STREQ(e.what(), "TSampleProperties - Invalid convert method: doc");
    }
    EXPECT_EQ(p.ConvertType(), TSampleProperties::sctTIFF);

    QString intercepted;
    // An interceptor takes over its name before the enumerators are searched. It is found in any
    // letter case, receives the text as the caller wrote it, and the convert type stays as it was.
    p.RegisterConvertTypeInterceptor("PDFX", [&](const QString &t) { intercepted = t; });
    p.SetConvertTypeStr("pdfx");
    EXPECT_EQ(intercepted, "pdfx");
    EXPECT_EQ(p.ConvertType(), TSampleProperties::sctTIFF);

    // The handler may rewrite the text before it is matched, here from "picture" to "JPEG".
    p.OnGetConvertType = [](TCustomProperties *, QString &v) {
        if (v == QLatin1String("picture"))
            v = QStringLiteral("JPEG");
    };
    p.SetConvertTypeStr("picture");
    EXPECT_EQ(p.ConvertType(), TSampleProperties::sctJPEG);
    EXPECT_TRUE(p.IsConvertTo("jpeg"));
    EXPECT_EQ(p.ConvertTypeOrdinal(), 2);

    // A destination ending with a delimiter keeps its form.
    p.SetDestination(file("out/"));
    p.SetConvertTypeStr("pdf");
    EXPECT_EQ(p.Destination(), file("out/"));
}

TEST_F(OptionsTest, DestinationRulesAndStartFolder)
{
    TSampleProperties p;
    // The path is an existing folder, so it is remembered whole, with a delimiter added, not cut
    // down to its parent.
    p.SetDestination(dir.path());
    EXPECT_EQ(LastDestinationFolder, dir.path() + "/");
    // Nothing exists under this path; the part before the file name is remembered all the same.
    p.SetDestination("/nowhere/x/out.pdf");
    EXPECT_EQ(LastDestinationFolder, "/nowhere/x/");

    p.SetDestination("/nowhere/x/");
    // Combining produces one file, so the delimiter that marks a folder is removed from the
    // destination.
    p.SetCombineFiles(true);
    EXPECT_EQ(p.Destination(), "/nowhere/x");
    EXPECT_TRUE(p.DelayDeleteFiles());
    // The root keeps its delimiter, since removing it would leave an empty path.
    p.SetDestination("/");
    p.SetCombineFiles(true);
    EXPECT_EQ(p.Destination(), "/");

    // The calls above filled this folder; emptied, it leaves GlobalDefaultFolder to decide.
    LastDestinationFolder.clear();
    GlobalDefaultFolder = dir.path();
    p.List()->Add("/data/in/report.xml");
    // A single source gives a complete file name with the extension of the current type. With the
    // second source added below, only the folder is set.
    p.InitDestination();
    EXPECT_EQ(p.Destination(), dir.path() + "/report.pdf");
    p.List()->Add("/data/in/other.xml");
    p.InitDestination();
    EXPECT_EQ(p.Destination(), dir.path() + "/");
    EXPECT_EQ(p.GetStartFolder(), dir.path() + "/");

    GlobalDefaultFolder.clear();
    LastDestinationFolder.clear();
    p.List()->Clear();
    p.List()->Add(file("a/x.xml"));
    p.List()->Add(file("b/y.xml"));
    // The start folder comes from the sources here, as both global folders are empty. The common
    // part of "a/x.xml" and "b/y.xml" is the temporary folder.
    p.List()->FindBasePath();
    EXPECT_EQ(p.GetStartFolder(), dir.path() + "/");

    p.SetConvertTypeStr("pdf");
    // Combining needs both a suitable type and more than one source: PDF with two files passes,
    // TIFF with two does not, and neither does PDF with one.
    EXPECT_TRUE(p.CanCombine());
    p.SetConvertTypeStr("tiff");
    EXPECT_FALSE(p.CanCombine());
    p.List()->Delete(1);
    p.SetConvertTypeStr("pdf");
    EXPECT_FALSE(p.CanCombine());
    EXPECT_TRUE(p.CanStart());
    p.List()->Clear();
    EXPECT_FALSE(p.CanStart());
}

// Without a chosen default, the desktop's documents folder when it is there, else home: a
// folder that is not there is never offered as the start.
TEST_F(OptionsTest, DefaultFolderIsTheDocumentsFolderOnlyWhenItExists)
{
    // The desktop's documents folder is looked up through HOME and XDG_CONFIG_HOME, so both are
    // pointed into the temporary folder and put back at the end.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString home = file("home");
    ASSERT_TRUE(QDir().mkpath(home + "/.config"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    TSampleProperties p;
    // The desktop names its own documents folder.
    ASSERT_TRUE(
        testsupport::writeAll(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n"));
    // The folder is named but does not exist yet, so home is returned. Once it has been created
    // the same object gives the new answer, so the result must not be remembered between calls.
    EXPECT_EQ(p.GetDefaultFolder(), home);
    ASSERT_TRUE(QDir().mkpath(home + "/Papiere"));
    EXPECT_EQ(p.GetDefaultFolder(), home + "/Papiere");
    // None named: ~/Documents, when it is there.
    QFile::remove(home + "/.config/user-dirs.dirs");
    EXPECT_EQ(p.GetDefaultFolder(), home);
    ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
    EXPECT_EQ(p.GetDefaultFolder(), home + "/Documents");
    GlobalDefaultFolder = file("chosen");
    // A chosen folder is returned without a check; this one was never created.
    EXPECT_EQ(p.GetDefaultFolder(), file("chosen"));
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(OptionsTest, CommandLineDestination)
{
    ASSERT_TRUE(QDir().mkpath(file("dest")));
    TSampleProperties p;
    QString type;
    p.CmdSetDestination(file("out/*.jpg"), type);
    EXPECT_EQ(p.Destination(), file("out/"));
    EXPECT_EQ(type, "jpg");

    p.List()->Add("/data/src/a/one.xml");
    p.List()->Add("/data/src/b/two.xml");
    p.List()->FindBasePath();
    type.clear();
    p.CmdSetDestination("name.pdf", type);
    // A bare file name goes to the folder of the first source, not to the common folder
    // "/data/src".
    EXPECT_EQ(p.Destination(), "/data/src/a/name.pdf");
    EXPECT_TRUE(type.isEmpty());

    // The base path found for two sources stays "/data/src" after one is deleted, which is why
    // "a/" is still part of the result below.
    p.List()->Delete(1);
    p.CmdSetDestination(file("dest"), type);
    EXPECT_EQ(p.Destination(), file("dest/a/one.pdf"));
    // Without the folder structure only the file name is put below the destination.
    p.KeepFolderStructure = false;
    p.CmdSetDestination(file("dest/"), type);
    EXPECT_EQ(p.Destination(), file("dest/one.pdf"));

    TSampleProperties q;
    q.List()->Add("/data/src/only.xml");
    GlobalDefaultFolder = file("dest");
    // A relative path with a folder part starts at GlobalDefaultFolder, not at the source. The
    // ".." is resolved in the text, as "sub" was never created.
    q.CmdSetDestination("sub/../out.pdf", type);
    EXPECT_EQ(q.Destination(), file("dest/out.pdf"));
    EXPECT_EQ(q.GetDefaultConvertType(), "pdf");
    // "\" is a character of a name: no folder, no drive.
    TSampleProperties r;
    r.List()->Add("/data/src/a\\b.xml");
    r.CmdSetDestination(file("dest"), type);
    EXPECT_EQ(r.Destination(), file("dest/a\\b.pdf"));
    // Without a "/" this is a bare file name, so it lands beside the source although
    // GlobalDefaultFolder is still set.
    r.CmdSetDestination("x\\y.pdf", type);
    EXPECT_EQ(r.Destination(), "/data/src/x\\y.pdf");
}

TEST_F(OptionsTest, NestedObjectsWizardPagesAndCommandKeys)
{
    TSampleProperties p;
    // Finds nested objects by name in any letter case; other properties and unknown names give a
    // null pointer.
    EXPECT_EQ(p.FindProperty("pdf"), p.PDF());
    EXPECT_EQ(p.FindProperty("Quality"), nullptr); // not an object
    EXPECT_EQ(p.FindProperty("Missing"), nullptr);
    p.SetConvertTypeStr("pdf");
    // The format object follows the current convert type.
    EXPECT_EQ(p.Format(), p.PDF());
    p.SetConvertTypeStr("html");
    EXPECT_EQ(p.Format(), nullptr); // no "Image" object

    TOtherProperties other;
    EXPECT_EQ(other.FindProperty("PDF"), nullptr);

    EXPECT_TRUE(p.ShowWizardPage("PDFOptions"));
    EXPECT_FALSE(p.ShowWizardPage("PDFSecurity"));
    // Pages whose names begin with "PDF" were passed on to that object under their full names, and
    // its answer decided.
    EXPECT_EQ(p.PDF()->Asked, QStringList({"PDFOptions", "PDFSecurity"}));
    EXPECT_TRUE(p.ShowWizardPage("PaperSize")); // no Paper object
    EXPECT_TRUE(p.ShowWizardPage("Unknown"));
    p.SetConvertTypeStr("html");
    // For this page the answer depends on the convert type: the header is hidden for HTML, while a
    // footer page is shown for TIFF.
    EXPECT_FALSE(p.ShowWizardPage("Header"));
    p.SetConvertTypeStr("tiff");
    EXPECT_TRUE(p.ShowWizardPage("footerimage"));

    EXPECT_TRUE(p.IsCmdKeyVisible("Caption"));
    // A key with dots is followed into the nested sets, where the object's own IsCmdKeyVisible
    // decides. A path through an object that does not exist counts as visible.
    EXPECT_FALSE(p.IsCmdKeyVisible("PDF.Embed"));
    EXPECT_TRUE(p.IsCmdKeyVisible("PDF.Title"));
    EXPECT_TRUE(p.IsCmdKeyVisible("HTML.PDF.Title"));
    EXPECT_TRUE(p.IsCmdKeyVisible("Missing.Title"));
    EXPECT_TRUE(p.IsCmdKeyVisible("HTML.Quality"));
}

TEST_F(OptionsTest, PropertyListSkipsIgnoredAndMarkedProperties)
{
    TSampleProperties p;
    // Missing from the list are ConvertType, which the ignore list names, the marked Hidden, and
    // wizardShowExtra and cmdKey. The rest keeps the order of the table, the class's own
    // properties first.
    const QStringList names = p.PropList().Names();
    EXPECT_EQ(names, QStringList({"Styles",
                                  "Zoom",
                                  "Caption",
                                  "Comment",
                                  "Separator",
                                  "UserPassword",
                                  "SitePass",
                                  "HTML",
                                  "PDF",
                                  "PropertyOptions",
                                  "KeepFolderStructure",
                                  "KeepFolderLevel",
                                  "CheckFileMode",
                                  "SortByDate",
                                  "ProcessedFiles",
                                  "Domen",
                                  "OpenDestination",
                                  "CopyDateStamps",
                                  "MaxPages",
                                  "CombineFiles",
                                  "InternalDLL",
                                  "ForceInternal",
                                  "AutoDetect",
                                  "IgnoreInvalidSource",
                                  "MaxDownloadTime",
                                  "ForceSourceExt",
                                  "AttachConvertTime"}));
    TSampleProperties q;
    // Compares addresses: both objects get the same list, so it must not hold anything that
    // belongs to one object.
    EXPECT_EQ(&q.PropList(), &p.PropList()); // shared per class
    TPropertyList pdf;
    GetPersistentPropertyList(p.PDF(), pdf);
    // In a format set a name beginning with "cmd" stays in the list, unlike cmdKey in the sample.
    EXPECT_EQ(pdf.Names(), QStringList({"Title", "OwnerPassword", "Embed", "cmdProfile"}));
}

TEST_F(OptionsTest, AddLogCountsWritesAndFillsTheTemplate)
{
    TSampleProperties p;
    p.AddLog(liError, "/in/a.xml", "bad input");
    p.AddLog(liSuccess, "/in/b.xml", "ok");
    // With no log open, errors are collected in this text, each closed by a carriage return;
    // successes are only counted.
    EXPECT_EQ(p.Errors(), "/in/a.xml: bad input\r");
    EXPECT_EQ(p.LogInfo[liError], 1);
    EXPECT_EQ(p.LogInfo[liSuccess], 1);

    const QString logName = file("logs/run.log");
    p.SetLogFileName(logName);
    ASSERT_NE(p.Log(), nullptr);
    EXPECT_EQ(p.LogFileName(), logName);
    // A fixed clock keeps the time stamps in the file independent of the moment of the run.
    p.Log()->SetClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    p.LogTemplate = QStringLiteral("[file index:3] [source] -> [destination]");
    // Macro names match in any letter case, and the format "3" in the template turns 7 into "007".
    p.LogMacro()->Add("File Index", Variant(7));
    p.LogMacro()->Add("source", Variant(QStringLiteral("/in/b.xml")));
    p.LogMacro()->Add("destination", Variant(QStringLiteral("/out/all.pdf")));
    p.AddLog(liSuccess, "/in/b.xml", "ok");
    // The source changes but the destination stays, so the next success must not write a second
    // line.
    p.LogMacro()->Add("source", Variant(QStringLiteral("/in/c.xml")));
    p.AddLog(liSuccess, "/in/c.xml", "ok");
    p.AddLog(liWarning, "/in/c.xml", "not written");
    p.AddLog(liError, "/in/d.xml", "failed");
    // The log counts the lines written for successes, the set counts the calls: one here, but
    // three in LogInfo together with the call made before the log was opened.
    EXPECT_EQ(p.Log()->Successes(), 1);
    p.SetLogFileName(QString());
    EXPECT_EQ(p.Log(), nullptr);
    const QString text = QString::fromUtf8(readAll(logName));
    EXPECT_TRUE(text.startsWith("007 /in/b.xml -> /out/all.pdf\r\n")) << text.toStdString();
    EXPECT_EQ(text.count("/out/all.pdf"), 1);
    EXPECT_TRUE(text.contains("\"failed\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("not written"));
    // Once a log is open, errors go there and this text no longer grows.
    EXPECT_EQ(p.Errors(), "/in/a.xml: bad input\r");
    EXPECT_EQ(p.LogInfo[liSuccess], 3);
}

// Entries from many threads: the set's counters and the log's are exact, every line is whole,
// and with a template each destination gives one line however the threads interleave.
TEST_F(OptionsTest, AddLogFromManyThreads)
{
    TSampleProperties p;
    const QString logName = file("logs/threads.log");
    p.SetLogFileName(logName);
    ASSERT_NE(p.Log(), nullptr);
    // At this level warnings are written too, as the count of lines below requires.
    p.SetLogVerbosity(lvDetail);
    p.Log()->SetClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    constexpr int kThreads = 8, kEntries = 1000;
    std::vector<std::thread> threads;
    // Each thread gets its own copy of the number, since the loop goes on changing it. Odd numbers
    // log errors and even ones warnings, which makes 4 threads and 4000 entries for each level.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&p, t] {
            for (int i = 0; i < kEntries; ++i)
                p.AddLog(t % 2 ? liError : liWarning, QStringLiteral("/in/%1.xml").arg(t),
                         QStringLiteral("entry %1").arg(i));
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(p.LogInfo[liError], kThreads / 2 * kEntries);
    EXPECT_EQ(p.LogInfo[liWarning], kThreads / 2 * kEntries);
    EXPECT_EQ(p.Log()->Errors(), kThreads / 2 * kEntries);
    EXPECT_EQ(p.Log()->Warnings(), kThreads / 2 * kEntries);
    const QList<QByteArray> lines = readAll(logName).split('\n');
    // The file ends with a line break, so splitting 8000 lines gives one more, empty piece.
    ASSERT_EQ(lines.size(), kThreads * kEntries + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // The pattern covers the whole line with its tabs and the carriage return left over from the
    // split, so a line mixed from two entries cannot match.
    const QRegularExpression whole(
        "^(error|warning)\t2024-01-02 03:04:05\t\"/in/[0-7]\\.xml\"\t\"entry \\d+\"\r$");
    for (int i = 0; i < kThreads * kEntries; ++i)
        ASSERT_TRUE(whole.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();

    // Successes through the template: the threads share one destination, so one line.
    p.LogTemplate = QStringLiteral("[destination]");
    // Set before the threads start, so that all 8000 successes name the same destination.
    p.LogMacro()->Add("destination", Variant(QStringLiteral("/out/all.pdf")));
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&p, t] {
            for (int i = 0; i < kEntries; ++i)
                p.AddLog(liSuccess, QStringLiteral("/in/%1.xml").arg(t), QStringLiteral("ok"));
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(p.LogInfo[liSuccess], kThreads * kEntries);
    // LogInfo counted each call, but just one thread may find the destination new and write its
    // line.
    EXPECT_EQ(p.Log()->Successes(), 1);
    EXPECT_EQ(readAll(logName).count("/out/all.pdf\r\n"), 1);
}

#include "cmPropTest.moc"
