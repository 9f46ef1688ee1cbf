// A small option set for the command-key tests: an output type, two format objects of one class
// (a value list, a set, a number, a secret) and an empty one, a switch to refuse deriving a
// destination, and settings that fail to load when they say so.
#pragma once
#include "Common/cmProp.h"

#include <QString>
#include <stdexcept>

namespace CmdTestTypes {
// Gives the namespace a meta-object, which the enum macros below need to register names for the
// property system.
Q_NAMESPACE
enum TCmdTestType { tctPDF, tctTIFF, tctXML, tctJSON };
Q_ENUM_NS(TCmdTestType)
enum TCmdTestAlign { taLeft, taCenter, taRight };
Q_ENUM_NS(TCmdTestAlign)
enum TCmdTestPerm { tpPrint = 0x1, tpCopy = 0x2, tpModify = 0x4 };
// The members are single bits and can be combined: tpPrint | tpCopy is 0x3.
Q_DECLARE_FLAGS(TCmdTestPerms, TCmdTestPerm)
Q_FLAG_NS(TCmdTestPerms)
} // namespace CmdTestTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(CmdTestTypes::TCmdTestPerms)
using CmdTestTypes::TCmdTestAlign;
using CmdTestTypes::TCmdTestPerms;
using CmdTestTypes::TCmdTestType;
using enum CmdTestTypes::TCmdTestType;
using enum CmdTestTypes::TCmdTestAlign;
using enum CmdTestTypes::TCmdTestPerm;

// The MEMBER properties read and write the fields directly, so a key's property path such as
// PDF.DPI ends at the plain field.
class TCmdTestFormat : public TCustomFormatProperties
{
    Q_OBJECT
    Q_PROPERTY(int DPI MEMBER DPI)
    Q_PROPERTY(double Margin MEMBER Margin)
    Q_PROPERTY(CmdTestTypes::TCmdTestAlign Align MEMBER Align)
    Q_PROPERTY(CmdTestTypes::TCmdTestPerms Perms MEMBER Perms)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString OwnerPassword MEMBER OwnerPassword)
    Q_PROPERTY(bool Shown MEMBER Shown)
public:
    explicit TCmdTestFormat(TCustomProperties *AOwner) : TCustomFormatProperties(AOwner) {}

    // Tests take 96 as the untouched value, and a generated command line leaves the number out
    // while it is unchanged.
    int DPI = 96;
    double Margin = 0;
    TCmdTestAlign Align = taCenter;
    TCmdTestPerms Perms = tpPrint;
    QString Title;
    QString OwnerPassword;
    bool Shown = false;
};

class TCmdTestProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(CmdTestTypes::TCmdTestType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TCmdTestFormat *PDF READ PDF)
    Q_PROPERTY(TCmdTestFormat *TIFF READ TIFF)
    Q_PROPERTY(TCmdTestFormat *Spare READ Spare)
    Q_PROPERTY(QString SitePass MEMBER SitePass)
public:
    Q_INVOKABLE TCmdTestProperties() : TCustomProperties(pcmCreate)
    {
        FPDF = new TCmdTestFormat(this);
        FTIFF = new TCmdTestFormat(this);
        // Goes through the setter because FType's initialiser alone would not set the default
        // extension "pdf".
        SetConvertType(tctPDF);
    }

    TCmdTestType ConvertType() const { return FType; }
    void SetConvertType(TCmdTestType Value)
    {
        FType = Value;
        // Indexed by the enum value, so the order must follow TCmdTestType: tctTIFF is 1 and gives
        // "tiff".
        static const char *const exts[] = {"pdf", "tiff", "xml", "json"};
        SetDefaultExt(QString::fromLatin1(exts[Value]));
    }
    TCmdTestFormat *PDF() const { return FPDF; }
    TCmdTestFormat *TIFF() const { return FTIFF; }
    // A property of the format type whose object is null, so code that walks the properties meets
    // that case too.
    TCmdTestFormat *Spare() const { return nullptr; }

    // With the switch off the base class is not asked at all, and deriving a destination fails.
    bool InitDestination() override { return CanDeriveDestination && TCustomProperties::InitDestination(); }
    // Only counts, so a test can tell whether a command line got as far as being committed.
    void CommitCmd() override { ++Commits; }
    void LoadFromIni(const IXMLIniPtr &Ini) override
    {
        // The base class loads first, so its values are already in place when the exception below
        // leaves the method.
        TCustomProperties::LoadFromIni(Ini);
        if (Ini->ReadString(QStringLiteral("Damaged"), QString()) == QLatin1String("true"))
            throw std::runtime_error("Damaged settings");
    }

    QString SitePass;
    bool CanDeriveDestination = true;
    int Commits = 0;

private:
    TCmdTestType FType = tctPDF;
    TCmdTestFormat *FPDF;
    TCmdTestFormat *FTIFF;
};
