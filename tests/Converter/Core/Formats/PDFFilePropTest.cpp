/*
 * Tests the PDF option set that a test owner object holds: its defaults, the side effects of its
 * setters, its access by dotted text path, and its trip through an XML settings file. Each test
 * builds its own TFormatsTestOwner, so no option state passes between tests; where a table shares
 * one owner, though, a row starts from what earlier rows left. The store tests save one owner,
 * load the file into a second one and compare snapshots of both. Some also open the file through
 * TXMLIni, to check the raw keys or to prepare them by hand.
 */
#include "Converter/Core/Formats/PDFFileProp.h"

#include "FormatsTestSupport.h"
#include "TestSupport.h"

#include "Platform/SecretStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace formatstest;
using testsupport::readAll;

TEST(PDFFilePropTest, DefaultsAfterConstruction)
{
    TFormatsTestOwner owner;
    TPDFFileProperties *p = owner.PDF();
    EXPECT_EQ(p->Owner(), &owner);
    EXPECT_FALSE(p->PDFA());
    EXPECT_EQ(p->PDFA_Ver(), pdfa_none);
    EXPECT_FALSE(p->NonSearchable());
    // An unset version reads as empty text, while VersionInt still gives a usable number, 5.
    EXPECT_TRUE(p->Version().isEmpty());
    EXPECT_EQ(p->VersionInt(), 5);
    EXPECT_EQ(p->Compression(), hcMaximum);
    EXPECT_EQ(p->ImageCompression(), ioPDF_LZW);
    EXPECT_EQ(p->Options(), TPDFOptions(poFitToPage));
    EXPECT_EQ(p->FontEmbedding(), feNone);
    EXPECT_TRUE(p->ReduceImageSize);
    EXPECT_EQ(p->MaxImageSize, 2048);
    EXPECT_EQ(p->ImageCompress, 70);
    EXPECT_EQ(p->SplitSize, 0);
    EXPECT_EQ(p->cmdSplitSize(), "0");
    // With PDF/A switched off, the feature set still holds pftPDFA, so it does not follow the PDFA
    // switch.
    EXPECT_EQ(p->Features(), TPDFFileFeatures(pftPDFA));

    const TPDFEncryptProperties *e = p->Encrypt();
    EXPECT_FALSE(e->IsEncrypt());
    EXPECT_EQ(e->UserPermissions(), TPDFUserPermissions());
    EXPECT_TRUE(e->OwnerPassword().isEmpty());
    EXPECT_TRUE(e->UserPassword().isEmpty());
    EXPECT_EQ(e->Strength(), es256AES_10X);

    const TPDFViewProperties *v = p->View();
    EXPECT_EQ(v->PageLayout, plNoPreference);
    EXPECT_EQ(v->PageMode, ppmNormalView);
    EXPECT_EQ(v->PageZoom, pzmDefault);
    EXPECT_TRUE(v->IsDefault());

    const TPDFInfoProperties *i = p->Info();
    EXPECT_EQ(i->Author, "Brevandi");
    EXPECT_EQ(i->Creator, "Brevandi");
    EXPECT_EQ(i->Producer, "Brevandi");
    EXPECT_TRUE(i->Keywords.isEmpty() && i->Subject.isEmpty() && i->GetTitle().isEmpty());
    EXPECT_TRUE(i->SaveDocInfo);
    // Author, Creator and Producer are filled by default, yet IsInfo stays false, so non-empty
    // texts alone do not make it true.
    EXPECT_FALSE(i->IsInfo());

    const TPDFSignProperties *s = p->Sign();
    EXPECT_TRUE(s->PFXFile.isEmpty() && s->PFXPassword.isEmpty() && s->Location.isEmpty() &&
                s->Contact.isEmpty() && s->Reason.isEmpty() && s->SignName.isEmpty());
    EXPECT_FALSE(s->IsSign());
}

// Pins enumerators to fixed numbers: inserting or reordering one ahead of a pinned value shifts it
// and fails here.
TEST(PDFFilePropTest, EnumerationOrdinals)
{
    EXPECT_EQ(int(es40), 0);
    EXPECT_EQ(int(es256AES_10X), 4);
    EXPECT_EQ(int(plNoPreference), 6);
    EXPECT_EQ(int(ppmShowAttachments), 5);
    EXPECT_EQ(int(pzm400), 10);
    EXPECT_EQ(int(ioPDF_LZW), 5);
    EXPECT_EQ(int(pdfa_3u), 5);
    TFormatsTestOwner owner;
    // The property is looked up by its name, and the ASSERT stops the test before a null result
    // would be dereferenced.
    const PPropInfo perms = GetPropInfo(owner.PDF()->Encrypt(), QStringLiteral("UserPermissions"));
    ASSERT_NE(perms, nullptr);
    EXPECT_EQ(perms->EnumNames(),
              QStringList({"eupCopy", "eupModify", "eupPrint", "eupFormFill", "eupAnnotation",
                           "eupAccessibility", "eupDocAssembly", "eupHighResPrint"}));
    // Indexed by the enumerator's ordinal: pzm400 is 10, the last of these 11 entries. A new zoom
    // mode needs an entry at the matching place, or the loop compares the wrong pairs.
    const int zooms[] = {0, -1, -2, 10, 25, 50, 75, 100, 150, 200, 400};
    for (int z = pzmDefault; z <= pzm400; ++z)
        EXPECT_EQ(TPDFViewProperties::ZoomValue(TPDFZoomMode(z)), zooms[z]);
}

TEST(PDFFilePropTest, VersionTexts)
{
    struct Case
    {
        const char *Text;
        const char *Version;
        int Int;
    };
    // A lone "7" is taken as the minor number and gives 1.7. There are two fallbacks: "2.0" and
    // "1.10" end at 1.5, while "abc" ends at 1.4. Empty text clears the version, and VersionInt
    // then gives 5 as it does for a new set.
    const Case cases[] = {
        {"1.3", "1.3", 3},  {"7", "1.7", 7},   {"2.0", "1.5", 5}, {"abc", "1.4", 4},
        {"1.10", "1.5", 5}, {"1.9", "1.9", 9}, {"", "", 5},
    };
    TFormatsTestOwner owner;
    for (const Case &c : cases) {
        // Puts the shared owner at 1.6 before each row. No row expects 1.6, so a setter that
        // ignored its input would fail instead of passing on the previous row's value.
        owner.PDF()->SetVersion(QStringLiteral("1.6"));
        owner.PDF()->SetVersion(QString::fromLatin1(c.Text));
        EXPECT_EQ(owner.PDF()->Version(), c.Version) << c.Text;
        EXPECT_EQ(owner.PDF()->VersionInt(), c.Int) << c.Text;
    }
}

TEST(PDFFilePropTest, PDFASwitch)
{
    TFormatsTestOwner owner;
    TPDFFileProperties *p = owner.PDF();
    // From a new set, switching on fills in both values: the unset version becomes 1.7 and the
    // level moves from pdfa_none to pdfa_2b.
    p->SetPDFA(true);
    EXPECT_EQ(p->Version(), "1.7");
    EXPECT_EQ(p->PDFA_Ver(), pdfa_2b);

    TFormatsTestOwner other;
    TPDFFileProperties *q = other.PDF();
    // A level chosen beforehand is kept when PDF/A goes on, so pdfa_2b is only the choice for an
    // unset level. The version is still set to 1.7.
    q->SetPDFA_Ver(pdfa_3u);
    q->SetPDFA(true);
    EXPECT_EQ(q->PDFA_Ver(), pdfa_3u);
    EXPECT_EQ(q->Version(), "1.7");
    // Switching on again changes nothing; switching off keeps version and level.
    q->SetVersion(QStringLiteral("1.4"));
    q->SetPDFA(true);
    EXPECT_EQ(q->Version(), "1.4");
    q->SetPDFA(false);
    EXPECT_EQ(q->Version(), "1.4");
    EXPECT_EQ(q->PDFA_Ver(), pdfa_3u);
}

TEST(PDFFilePropTest, PdfaOutputTypeSwitchesPDFAOn)
{
    TFormatsTestOwner owner;
    // "PDFA" is not a convert type of its own here: it selects tctPDF and turns the PDF/A switch
    // on, which in turn sets the version.
    owner.SetConvertTypeStr(QStringLiteral("PDFA"));
    EXPECT_EQ(owner.ConvertType(), TFormatsTestOwner::tctPDF);
    EXPECT_TRUE(owner.PDF()->PDFA());
    EXPECT_EQ(owner.PDF()->Version(), "1.7");
    owner.SetConvertTypeStr(QStringLiteral("tiff"));
    EXPECT_EQ(owner.ConvertType(), TFormatsTestOwner::tctTIFF);
}

TEST(PDFFilePropTest, WizardPages)
{
    struct Case
    {
        TFormatsTestOwner::TTestConvertType Type;
        bool PDFA;
        const char *Page;
        bool Shown;
    };
    // Among these pages PDF/A hides only the encryption one, while document info and signing stay.
    // With TIFF or DOC as the type, the PDF pages listed are hidden.
    const Case cases[] = {
        {TFormatsTestOwner::tctPDF, false, "PDFEncryption", true},
        {TFormatsTestOwner::tctPDF, true, "PDFEncryption", false},
        {TFormatsTestOwner::tctPDF, true, "PDFDocInfo", true},
        {TFormatsTestOwner::tctPDF, true, "PDFSign", true},
        {TFormatsTestOwner::tctPDF, false, "PDFCompression", true},
        {TFormatsTestOwner::tctTIFF, false, "PDFDocInfo", false},
        {TFormatsTestOwner::tctTIFF, false, "PDFEncryption", false},
        {TFormatsTestOwner::tctDOC, false, "PDFCompression", false},
    };
    for (const Case &c : cases) {
        // A new owner for each row keeps the PDF/A state and convert type of one row out of the
        // next.
        TFormatsTestOwner owner;
        owner.SetConvertType(c.Type);
        owner.PDF()->SetPDFA(c.PDFA);
        const QString page = QString::fromLatin1(c.Page);
        // The option set and its owner are asked separately and must agree, so the owner has to
        // pass the set's answer on.
        EXPECT_EQ(owner.PDF()->ShowWizardPage(page, &owner), c.Shown) << c.Page << " " << c.Type;
        EXPECT_EQ(owner.ShowWizardPage(page), c.Shown) << c.Page << " " << c.Type;
    }
}

TEST(PDFFilePropTest, SplitSizeTexts)
{
    struct Case
    {
        const char *Text;
        // 3G is 3221225472 bytes, which is beyond a signed 32-bit integer, so the size needs 64
        // bits.
        qint64 Bytes;
        const char *ReadBack;
    };
    // Suffixes count in steps of 1024: 1.5M is 1.5 * 1048576 = 1572864. The text read back is
    // built from the bytes and not from the input, so "1.5M" returns as "1.50 MB", and 1000, which
    // is below 1024, returns as "1,000" without a unit.
    const Case cases[] = {
        {"1.5M", 1572864, "1.50 MB"},  {"0", 0, "0"}, {"1000", 1000, "1,000"}, {"2k", 2048, "2.00 KB"},
        {"3G", 3221225472, "3.00 GB"},
    };
    TFormatsTestOwner owner;
    for (const Case &c : cases) {
        owner.PDF()->SetcmdSplitSize(QString::fromLatin1(c.Text));
        EXPECT_EQ(owner.PDF()->SplitSize, c.Bytes) << c.Text;
        EXPECT_EQ(owner.PDF()->cmdSplitSize(), c.ReadBack) << c.Text;
    }
}

TEST(PDFFilePropTest, PasswordsSwitchEncryptionOn)
{
    TFormatsTestOwner owner;
    TPDFEncryptProperties *e = owner.PDF()->Encrypt();
    // Empty passwords must not switch encryption on, only non-empty ones do.
    e->SetOwnerPassword(QString());
    e->SetUserPassword(QString());
    EXPECT_FALSE(e->IsEncrypt());
    e->SetUserPassword(QStringLiteral("u"));
    EXPECT_TRUE(e->IsEncrypt());
    // Switched off by hand so that the owner password's own effect shows; the user password "u" is
    // still set.
    e->SetIsEncrypt(false);
    e->SetOwnerPassword(QStringLiteral("o"));
    EXPECT_TRUE(e->IsEncrypt());
    // Clearing the owner password does not switch encryption off again. The user password is still
    // "u" at this point, so this does not cover the case of both being empty.
    e->SetOwnerPassword(QString());
    EXPECT_TRUE(e->IsEncrypt());

    TPDFSignProperties *s = owner.PDF()->Sign();
    s->PFXFile = QStringLiteral("cert.pfx");
    s->SignName = QStringLiteral("Signature1");
    // The certificate file and signature name are not enough for IsSign; it turns true once the
    // PFX password is there too.
    EXPECT_FALSE(s->IsSign());
    s->PFXPassword = QStringLiteral("pfx");
    EXPECT_TRUE(s->IsSign());
}

// Writes each property as text through its dotted path and reads it back at once. The owner is
// shared by the rows, so the values pile up, and the checks after the loop rely on that.
TEST(PDFFilePropTest, CommandKeysReachTheirProperties)
{
    struct Case
    {
        const char *Path;
        const char *Value;
        const char *ReadBack;
    };
    // Most values return as written, but permissions come back in enumeration order:
    // "eupPrint,eupCopy" reads as "eupCopy,eupPrint", because eupCopy is declared first.
    const Case cases[] = {
        {"PDF.Compression", "hcFastest", "hcFastest"},
        {"PDF.View.PageLayout", "plTwoPagesOddLeft", "plTwoPagesOddLeft"}, // key "pvl" value "tpol"
        {"PDF.View.PageMode", "ppmShowOutlines", "ppmShowOutlines"},
        {"PDF.Encrypt.OwnerPassword", "owner-secret", "owner-secret"},
        {"PDF.Encrypt.UserPassword", "user-secret", "user-secret"},
        {"PDF.Encrypt.UserPermissions", "eupPrint,eupCopy", "eupCopy,eupPrint"},
        {"PDF.Sign.PFXFile", "/certs/me.pfx", "/certs/me.pfx"},
        {"PDF.Sign.PFXPassword", "pfx-secret", "pfx-secret"},
        {"PDF.Sign.SignName", "Signature1", "Signature1"},
        {"PDF.Sign.Location", "Tallinn", "Tallinn"},
        {"PDF.Sign.Contact", "me@example.org", "me@example.org"},
        {"PDF.Sign.Reason", "Approved", "Approved"},
        {"PDF.Info.Author", "Ann", "Ann"},
        {"PDF.Info.Subject", "Subject", "Subject"},
        {"PDF.Info.Title", "Title", "Title"},
        {"PDF.Info.Producer", "Producer", "Producer"},
        {"PDF.PDFA", "True", "True"},
        {"PDF.Version", "1.6", "1.6"},
    };
    TFormatsTestOwner owner;
    for (const Case &c : cases) {
        setByPath(&owner, QString::fromLatin1(c.Path), QString::fromLatin1(c.Value));
        EXPECT_EQ(getByPath(&owner, QString::fromLatin1(c.Path)), c.ReadBack) << c.Path;
        EXPECT_TRUE(owner.IsCmdKeyVisible(QString::fromLatin1(c.Path))) << c.Path;
    }
    // Checks the typed field as well, since reading back by path alone would not show that the
    // text reached the real enumerator.
    EXPECT_EQ(owner.PDF()->View()->PageLayout, plTwoPagesOddLeft);
    // No row sets IsEncrypt, so it is on only because the path access went through the password
    // setters and their side effect.
    EXPECT_TRUE(owner.PDF()->Encrypt()->IsEncrypt());
}

// GoogleTest builds a new fixture for each test, so each one gets its own empty directory, which
// QTemporaryDir removes at the end.
class PDFFilePropStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Only forms the path, the same one on each call; the file exists once a test has saved or
    // flushed it.
    QString file() const { return dir.filePath(QStringLiteral("settings.xml")); }
};

// Every stored property survives a settings file, with the nested objects as child keys.
TEST_F(PDFFilePropStoreTest, SettingsFileRoundTrip)
{
    struct Case
    {
        const char *Path;
        const char *Value;
    };
    // Each value differs from the default, so a property that is not stored shows up as a mismatch
    // after loading. The empty Creator checks that empty text replaces a non-empty default. Keep
    // PDFA ahead of Version, because switching it on sets the version to 1.7.
    const Case cases[] = {
        {"PDF.PDFA", "True"},
        {"PDF.PDFA_Ver", "pdfa_3b"},
        {"PDF.Version", "1.6"}, // stored after PDFA, so it wins over its 1.7
        {"PDF.NonSearchable", "True"},
        {"PDF.Compression", "hcNormal"},
        {"PDF.ImageCompression", "ioPDF_JPEG"},
        {"PDF.Options", "poLinearized,poNoSearchable"},
        {"PDF.FontEmbedding", "feSubset"},
        {"PDF.ReduceImageSize", "False"},
        {"PDF.MaxImageSize", "1024"},
        {"PDF.ImageCompress", "55"},
        {"PDF.SplitSize", "1048576"},
        {"PDF.Sign.PFXFile", "/certs/me.pfx"},
        {"PDF.Sign.PFXPassword", "pfx-secret"},
        {"PDF.Sign.Location", "Tallinn"},
        {"PDF.Sign.Contact", "me@example.org"},
        {"PDF.Sign.Reason", "Approved"},
        {"PDF.Sign.SignName", "Signature1"},
        {"PDF.Encrypt.UserPermissions", "eupPrint,eupHighResPrint"},
        {"PDF.Encrypt.OwnerPassword", "owner-secret"},
        {"PDF.Encrypt.UserPassword", "user-secret"},
        {"PDF.Encrypt.Strength", "es128AES"},
        {"PDF.Info.Author", "Ann"},
        {"PDF.Info.Creator", ""},
        {"PDF.Info.Keywords", "a, b"},
        {"PDF.Info.Subject", "Subject"},
        {"PDF.Info.Title", "Title"},
        {"PDF.Info.Producer", "Producer"},
        {"PDF.Info.SaveDocInfo", "False"},
        {"PDF.View.PageLayout", "plTwoColumnsOddRight"},
        {"PDF.View.PageMode", "ppmFullScreen"},
        {"PDF.View.PageZoom", "pzm150"},
    };
    TFormatsTestOwner saved;
    for (const Case &c : cases)
        setByPath(&saved, QString::fromLatin1(c.Path), QString::fromLatin1(c.Value));
    saveToFile(&saved, file());

    TFormatsTestOwner loaded;
    loadFromFile(&loaded, file());
    EXPECT_EQ(snapshot(loaded.PDF()), snapshot(saved.PDF()));
    // Repeats the comparison path by path, so that a failure names the property.
    for (const Case &c : cases)
        EXPECT_EQ(getByPath(&loaded, QString::fromLatin1(c.Path)),
                  getByPath(&saved, QString::fromLatin1(c.Path)))
            << c.Path;
    // Fixed values are needed too: two owners that were wrong in the same way would still compare
    // equal.
    EXPECT_EQ(loaded.PDF()->Version(), "1.6");
    EXPECT_EQ(loaded.PDF()->Encrypt()->OwnerPassword(), "owner-secret");

    IXMLIniPtr ini = TXMLIni::Create(file());
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\PDF"), false));
    // cmdSplitSize is just the text form of SplitSize, so it must not be stored. Getting the
    // marker back shows that the key is absent.
    EXPECT_EQ(ini->ReadString("cmdSplitSize", "<none>"), "<none>");
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\PDF\\View"), false));
    // Enumerations are stored by name, not by ordinal.
    EXPECT_EQ(ini->ReadString("PageZoom", ""), "pzm150");
}

// A new set keeps its defaults through a store, the unset version included.
TEST_F(PDFFilePropStoreTest, DefaultsRoundTrip)
{
    TFormatsTestOwner saved;
    saveToFile(&saved, file());
    TFormatsTestOwner loaded;
    // Moves the target off its defaults first. Otherwise a load that skipped these properties
    // would pass unnoticed.
    loaded.PDF()->SetVersion(QStringLiteral("1.3"));
    loaded.PDF()->Encrypt()->SetStrength(es40);
    loadFromFile(&loaded, file());
    EXPECT_EQ(snapshot(loaded.PDF()), snapshot(saved.PDF()));
    EXPECT_TRUE(loaded.PDF()->Version().isEmpty());
    EXPECT_EQ(loaded.PDF()->VersionInt(), 5);
    EXPECT_EQ(loaded.PDF()->Encrypt()->Strength(), es256AES_10X);
}

// Encryption switched off with passwords left over stays off after a store.
TEST_F(PDFFilePropStoreTest, StoredEncryptionOffStaysOff)
{
    TFormatsTestOwner saved;
    saved.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("left-over"));
    // Has to follow the password, because setting a non-empty one switches encryption on.
    saved.PDF()->Encrypt()->SetIsEncrypt(false);
    saveToFile(&saved, file());
    TFormatsTestOwner loaded;
    loadFromFile(&loaded, file());
    // The file holds a non-empty password, whose setter would switch encryption on, so the stored
    // off state has to win over that side effect.
    EXPECT_FALSE(loaded.PDF()->Encrypt()->IsEncrypt());
    EXPECT_EQ(loaded.PDF()->Encrypt()->OwnerPassword(), "left-over");
}

TEST_F(PDFFilePropStoreTest, PasswordsAreNeverStoredInClear)
{
    TFormatsTestOwner saved;
    saved.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("Owner-Pa55"));
    saved.PDF()->Encrypt()->SetUserPassword(QStringLiteral("User-Pa55"));
    saved.PDF()->Sign()->PFXPassword = QStringLiteral("Pfx-Pa55");
    saveToFile(&saved, file());
    const QByteArray bytes = readAll(file());
    // An empty read would let the searches below pass without having checked anything.
    ASSERT_FALSE(bytes.isEmpty());
    // Searches the raw bytes, so a password is found under whatever key it was written.
    for (const char *secret : {"Owner-Pa55", "User-Pa55", "Pfx-Pa55"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;

    IXMLIniPtr ini = TXMLIni::Create(file());
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\PDF\\Encrypt"), false));
    // Shows that the password is present in protected form and was not simply dropped from the
    // file.
    EXPECT_TRUE(IsProtectedSecret(ini->ReadString("OwnerPassword", "")));
    EXPECT_TRUE(IsProtectedSecret(ini->ReadString("UserPassword", "")));
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\PDF\\Sign"), false));
    EXPECT_TRUE(IsProtectedSecret(ini->ReadString("PFXPassword", "")));

    TFormatsTestOwner loaded;
    loadFromFile(&loaded, file());
    // Protection has to be reversible: loading gives back the original text.
    EXPECT_EQ(loaded.PDF()->Encrypt()->OwnerPassword(), "Owner-Pa55");
    EXPECT_EQ(loaded.PDF()->Encrypt()->UserPassword(), "User-Pa55");
    EXPECT_EQ(loaded.PDF()->Sign()->PFXPassword, "Pfx-Pa55");
}

// Crash data leaves the passwords out altogether.
TEST(PDFFilePropTest, CrashDataLeavesPasswordsOut)
{
    TFormatsTestOwner owner;
    owner.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("Owner-Pa55"));
    owner.PDF()->Encrypt()->SetUserPassword(QStringLiteral("User-Pa55"));
    owner.PDF()->Sign()->PFXPassword = QStringLiteral("Pfx-Pa55");
    owner.PDF()->Sign()->SignName = QStringLiteral("Signature1");
    const QString file = owner.SaveToTempFile();
    ASSERT_FALSE(file.isEmpty());
    const QByteArray bytes = readAll(file);
    // The signature name must be there, which proves that the PDF options were written and that
    // the missing passwords are not due to an empty dump.
    EXPECT_TRUE(bytes.contains("Signature1"));
    // The last two entries are key names: these properties must be left out entirely, not written
    // with a blank or protected value.
    for (const char *secret : {"Owner-Pa55", "User-Pa55", "Pfx-Pa55", "OwnerPassword", "PFXPassword"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    // This file is not in a fixture directory, so the test deletes it itself.
    QFile::remove(file);
}

// Settings files of older versions hold the passwords as plain text: they are read, and
// protected when the set is stored again.
TEST_F(PDFFilePropStoreTest, OldPlainPasswordsLoadAndAreProtectedOnSave)
{
    {
        // The block ends the life of this pointer before the set loads and later rewrites the same
        // file.
        IXMLIniPtr ini = TXMLIni::Create(file());
        // The file is new, so the keys are opened with true here, unlike the tests that only read
        // existing ones.
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\PDF\\Encrypt"), true));
        ini->WriteString("OwnerPassword", "old-owner");
        ini->WriteString("UserPassword", "old-user");
        ini->WriteString("IsEncrypt", "True");
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\PDF\\Sign"), true));
        ini->WriteString("PFXPassword", "old-pfx");
        ASSERT_TRUE(ini->Flush());
    }
    TFormatsTestOwner loaded;
    loadFromFile(&loaded, file());
    EXPECT_EQ(loaded.PDF()->Encrypt()->OwnerPassword(), "old-owner");
    EXPECT_EQ(loaded.PDF()->Encrypt()->UserPassword(), "old-user");
    EXPECT_TRUE(loaded.PDF()->Encrypt()->IsEncrypt());
    EXPECT_EQ(loaded.PDF()->Sign()->PFXPassword, "old-pfx");

    // Saves over the same file, so the plain texts written above have to be replaced.
    saveToFile(&loaded, file());
    const QByteArray bytes = readAll(file());
    for (const char *secret : {"old-owner", "old-user", "old-pfx"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
}

// PDFA is applied before Version, so the stored version wins over the one PDF/A selects.
TEST_F(PDFFilePropStoreTest, LoadOrderLetsStoredVersionWin)
{
    {
        IXMLIniPtr ini = TXMLIni::Create(file());
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options\\PDF"), true));
        // Version is written ahead of PDFA, so applying the keys in that order would end at 1.7.
        // The expected 1.4 shows that the load follows the set's own order: PDFA picks 1.7, then
        // Version replaces it.
        ini->WriteString("Version", "1.4");
        ini->WriteString("PDFA", "True");
        // Text that is not a number must leave the default of 2048 in place.
        ini->WriteString("MaxImageSize", "many");
        ASSERT_TRUE(ini->Flush());
    }
    TFormatsTestOwner loaded;
    loadFromFile(&loaded, file());
    EXPECT_TRUE(loaded.PDF()->PDFA());
    // The file names no level, so switching PDF/A on while loading chooses pdfa_2b, as the setter
    // does.
    EXPECT_EQ(loaded.PDF()->PDFA_Ver(), pdfa_2b);
    EXPECT_EQ(loaded.PDF()->Version(), "1.4");
    EXPECT_EQ(loaded.PDF()->MaxImageSize, 2048);
}

TEST(PDFFilePropTest, AssignCopiesEveryStoredOption)
{
    TFormatsTestOwner a;
    // The changes touch the set itself and three of its nested objects, so an Assign that copied
    // only the top level would leave the snapshots different.
    a.PDF()->SetPDFA(true);
    a.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("secret"));
    a.PDF()->View()->PageZoom = pzm75;
    a.PDF()->Info()->SetTitle(QStringLiteral("T"));
    TFormatsTestOwner b;
    b.PDF()->Assign(a.PDF());
    EXPECT_EQ(snapshot(b.PDF()), snapshot(a.PDF()));
    // Repeats the check for the paper options, with a custom size and an orientation set before
    // the copy.
    a.Paper()->SetCustomPaperSizeStr(QStringLiteral("4x6"));
    a.Paper()->SetOrientation(poLandscape);
    b.Paper()->Assign(a.Paper());
    EXPECT_EQ(snapshot(b.Paper()), snapshot(a.Paper()));
}
