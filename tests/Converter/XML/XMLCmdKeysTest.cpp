// The scheme's key table over the XML option set: the built-in key fragments, the generated
// command line and description of a full option set, and reading a generated line back.
#include "Converter/Core/XMLCmd.h"

#include "Common/cmProp.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/dmProject.h"
#include "Converter/XML/XMLConvProp.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// googletest finds this printer by argument-dependent lookup, so it stands in the global namespace
// beside QString; inside the unnamed namespace below it would not be found.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}

namespace {

void expectGolden(const QString &Name, const QString &Text)
{
    // The expected side is what golden() returns for the name under cmdkeys/. A mismatch is not
    // fatal, so a test that compares several texts reports each one that differs.
    EXPECT_EQ(QString::fromUtf8(testsupport::golden(QStringLiteral("cmdkeys/") + Name, Text.toUtf8())), Text)
        << Name.toStdString();
}

// The persisted settings of a set, secrets left out.
QByteArray settingsOf(TCustomProperties &Props)
{
    // The omit mode must last until SaveToIni has run. Protected values differ from run to run, so
    // writing them would spoil a byte comparison of two sets.
    TSecretModeScope omit(smOmit);
    TxmlNode root;
    // The ini writes into the local node, so root is declared first and outlives it.
    const IXMLIniPtr ini = TXMLIni::Create(&root);
    ini->OpenKey(QStringLiteral("p"), true);
    Props.SaveToIni(ini);
    return root.SaveToBytes();
}

class XMLCmdKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration acts on the whole process while SetUp runs before each test, so the flag
        // lets it happen once.
        static bool registered = false;
        if (!registered) {
            registerProject();
            registerXMLConvProp();
            registered = true;
        }
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets tests append relative names directly, and lets them swap the
        // random folder for /tmp/ before a golden comparison.
        root = dir.path() + u'/';
        // This global outlives the fixture. It is cleared here and in TearDown so that a folder
        // left by one test cannot influence the next.
        LastDestinationFolder.clear();
        // A scheme file whose fragments are the built-in ones.
        ASSERT_TRUE(testsupport::writeAll(root + "Scheme.xml", R"(<?xml version="1.0"?>
<converters>
  <convert value="PDF"/>
  <convert value="JSON"/>
  <convert value="TIFF"/>
</converters>
<filter><item ext="xml"/></filter>
<cmd>
  <include file="PaperCmd"/>
  <include file="PDFCmd"/>
  <include file="TIFFCmd"/>
  <include file="CommentCmd"/>
  <key name="SitePass" property="HTML.SitePass" desc="Site password"/>
  <example>{source.xml} -c PDF -ps A4</example>
</cmd>
)"));
        scheme = LoadSchemeXML(root + "Scheme.xml");
    }
    void TearDown() override { LastDestinationFolder.clear(); }

    std::unique_ptr<TXMLCommandKeys> makeKeys()
    {
        // The three nodes belong to scheme, a fixture member, which therefore outlives the keys
        // held as locals in a test body.
        auto keys = std::make_unique<TXMLCommandKeys>(scheme->FindNode("cmd"), scheme->FindNode("converters"),
                                                      scheme->FindNode("filter"));
        // A fixed time keeps any text that depends on the date the same in each run.
        keys->Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(19, 30)); };
        return keys;
    }
    static TXMLProperties *xml(TXMLCommandKeys &Keys)
    {
        // The cast is unchecked and relies on SetUp having registered TXMLProperties before the
        // keys are made.
        return static_cast<TXMLProperties *>(Keys.Properties());
    }

    // Paper, PDF (with every secret when asked), TIFF and header values on the keys' own set.
    void fill(TXMLProperties *P, bool Secrets)
    {
        P->SetConvertTypeStr(QStringLiteral("PDF"));
        // The angle brackets are there for the description, which must show them escaped as
        // a&lt;b&gt;.
        P->SetDestination(root + "out/a<b>.pdf");
        P->Paper()->SetSize(papA4);
        P->Paper()->SetOrientation(poLandscape);
        P->Paper()->SetTopMarginStr(QStringLiteral("0.5"));
        P->PDF()->SetCompression(hcMaximum);
        P->PDF()->Info()->Author = QStringLiteral("Ann Author");
        P->PDF()->Encrypt()->SetUserPermissions(TPDFUserPermissions(eupPrint) | eupCopy);
        // The round-trip test passes false, since a generated line carries no secret and so could
        // not bring one to the second set.
        if (Secrets) {
            P->PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("owner-secret"));
            P->PDF()->Encrypt()->SetUserPassword(QStringLiteral("user-secret"));
            P->PDF()->Sign()->PFXPassword = QStringLiteral("pfx-secret");
            P->HTML()->SitePass = QStringLiteral("site-secret");
        }
        P->HTML()->TIFF()->SetCompression(ioTIFF_G4FAX);
        P->HTML()->TIFF()->SetJPEGQuality(60);
        P->Title()->Header()->SetText(QStringLiteral("Page [page]"));
        P->Title()->Header()->SetPosition(cpRight);
        P->ProcessedFiles()->SuccessFolder = root + "done";
        P->KeepFolderStructure = false;
    }

    QTemporaryDir dir;
    QString root;
    std::unique_ptr<TxmlNode> scheme;
};

TEST_F(XMLCmdKeysTest, FragmentsHelp)
{
    auto keys = makeKeys();
    // The table's own set is made by the command-line constructor.
    EXPECT_TRUE(xml(*keys)->CreatedCmd());
    ASSERT_NE(keys->FindCommand(QStringLiteral("ps")), nullptr);
    // The counts pin the length of each key's format list, so a longer list needs a new number
    // here and new golden help.
    EXPECT_EQ(keys->FindCommand(QStringLiteral("ps"))->Format->Count(), 27);
    EXPECT_EQ(keys->FindCommand(QStringLiteral("tc"))->Format->Count(), 8);
    // Format.DPI names no property of the set: its key binds nothing.
    EXPECT_EQ(keys->FindCommand(QStringLiteral("dpi"))->Format, nullptr);
    QString html = keys->GetHelp(false);
    // The help names the running executable, here the test binary, so a fixed name is put in
    // before the comparison.
    html.replace(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QStringLiteral("kovelta"));
    expectGolden(QStringLiteral("fragments-help.html"), html);
    expectGolden(QStringLiteral("fragments-help.txt"), keys->GetTextHelp());
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;width&gt;x&lt;height&gt;")));
}

TEST_F(XMLCmdKeysTest, GeneratedLineAndDescriptionHoldNoSecret)
{
    auto keys = makeKeys();
    fill(xml(*keys), true);
    const QString line = keys->GenerateCommandLine();
    const QString description = keys->GenerateDescription(xml(*keys));
    // QString::replace changes its object, so it works on a copy; the secret check below needs the
    // untouched text.
    expectGolden(QStringLiteral("generated-line.txt"), QString(line).replace(root, QStringLiteral("/tmp/")));
    expectGolden(QStringLiteral("generated-description.html"),
                 QString(description).replace(root, QStringLiteral("/tmp/")));
    // Three texts times four secrets gives twelve checks, and the streamed secret tells which one
    // leaked.
    for (const QString &text : {line, description, keys->GetOptions()})
        for (const char *secret : {"owner-secret", "user-secret", "pfx-secret", "site-secret"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(description.contains(QStringLiteral("a&lt;b&gt;")));
}

TEST_F(XMLCmdKeysTest, GeneratedLineReadsBackToEqualValues)
{
    // The space in the file name makes the quotes in the command line below necessary.
    const QString source = root + "in/my source.xml";
    ASSERT_TRUE(testsupport::writeAll(source, "<a/>"));
    auto keys = makeKeys();
    TXMLProperties *original = xml(*keys);
    fill(original, false);
    original->SetDestination(root + "out/result.pdf");
    const QString line = keys->GenerateCommandLine();

    // A second table starts with a fresh set, so values that differ from the defaults can reach it
    // only through the line.
    auto readBack = makeKeys();
    // The line is laid out as a program receives it: the quoted program path, the quoted source,
    // then the generated options.
    const QString cmd = QStringLiteral("\"/usr/bin/kovelta\" \"") + source + QStringLiteral("\" ") + line;
    ASSERT_TRUE(readBack->ProcessCommandLine(cmd)) << cmd.toStdString();
    TXMLProperties *copy = xml(*readBack);
    EXPECT_EQ(copy->Destination(), original->Destination());
    ASSERT_EQ(copy->List()->Count(), 1);
    EXPECT_EQ(copy->List()->GetPath(0), source);
    const QByteArray copied = settingsOf(*copy);
    const QByteArray expected = settingsOf(*original);
    // Both settings are saved only when they differ, so they can be compared as files; the check
    // below then prints the command line instead of two whole documents.
    if (copied != expected) {
        testsupport::writeAll(QStringLiteral(KOVELTA_BINARY_DIR "/golden-actual/roundtrip-copy.xml"), copied);
        testsupport::writeAll(QStringLiteral(KOVELTA_BINARY_DIR "/golden-actual/roundtrip-original.xml"),
                              expected);
    }
    EXPECT_TRUE(copied == expected) << line.toStdString();
}

} // namespace
