// The option set of every XML conversion and the program's default option-set class: output
// type, method and text format, CSV, SQL, JSON and spreadsheet options, table definitions, XSLT
// options and filters, and the HTML rendering options used for PDF and image outputs.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/XML/XMLFilters.h"

#include <QChar>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace XMLConvTypes {
Q_NAMESPACE

// The ordinal is the task code the converter looks up.
enum TXMLConvertType {
    xctPDF,
    xctCSV,
    xctTXT,
    xctDBF,
    xctExcel,
    xctJSON,
    xctXML,
    xctHTML,
    xctSQL,
    xctRTF,
    xctDoc,
    xctDocX,
    xctTIFF,
    xctJPEG,
    xctPNG,
    xctBMP,
    xctSVG,
    xctSQLite,
    xctAccess,
    xctImageExtract
};
Q_ENUM_NS(TXMLConvertType)

enum TXMLConvertMethod { xcmTable, xcmHighlight, xcmReport, xcmBestFormat };
Q_ENUM_NS(TXMLConvertMethod)

enum TXMLImageConvertMethod { icmExtract, icmHighlight };
Q_ENUM_NS(TXMLImageConvertMethod)

enum TXMLTextFormat { xtfCompact, xtfReadable };
Q_ENUM_NS(TXMLTextFormat)

// Set elements: element n is bit n.
enum TXMLSQLOptionType { xsoCreateTable = 0x01 };
Q_DECLARE_FLAGS(TXMLSQLOptions, TXMLSQLOptionType)
Q_FLAG_NS(TXMLSQLOptions)

enum TXMLJSONOptionType { xjoSkipEmptyTags = 0x01, xjoOptimizeArrays = 0x02 };
Q_DECLARE_FLAGS(TXMLJSONOptions, TXMLJSONOptionType)
Q_FLAG_NS(TXMLJSONOptions)

enum TXMLXLSOptionType { xxoPlainTable = 0x01, xxoDetectCellType = 0x02 };
Q_DECLARE_FLAGS(TXMLXLSOptions, TXMLXLSOptionType)
Q_FLAG_NS(TXMLXLSOptions)

enum TQExportScriptType { qstAnsi, qstDB2, qstIB, qstMS, qstMy, qstOra, qstPg };
Q_ENUM_NS(TQExportScriptType)

} // namespace XMLConvTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(XMLConvTypes::TXMLSQLOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(XMLConvTypes::TXMLJSONOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(XMLConvTypes::TXMLXLSOptions)

using XMLConvTypes::TQExportScriptType;
using XMLConvTypes::TXMLConvertMethod;
using XMLConvTypes::TXMLConvertType;
using XMLConvTypes::TXMLImageConvertMethod;
using XMLConvTypes::TXMLJSONOptions;
using XMLConvTypes::TXMLJSONOptionType;
using XMLConvTypes::TXMLSQLOptions;
using XMLConvTypes::TXMLSQLOptionType;
using XMLConvTypes::TXMLTextFormat;
using XMLConvTypes::TXMLXLSOptions;
using XMLConvTypes::TXMLXLSOptionType;
using enum XMLConvTypes::TXMLConvertType;
using enum XMLConvTypes::TXMLConvertMethod;
using enum XMLConvTypes::TXMLImageConvertMethod;
using enum XMLConvTypes::TXMLTextFormat;
using enum XMLConvTypes::TXMLSQLOptionType;
using enum XMLConvTypes::TXMLJSONOptionType;
using enum XMLConvTypes::TXMLXLSOptionType;
using enum XMLConvTypes::TQExportScriptType;

class TCSVProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QChar Comma MEMBER Comma)
    Q_PROPERTY(QChar Separator MEMBER Separator)
    Q_PROPERTY(QString CmdComma READ CmdComma WRITE SetCmdComma)
    Q_PROPERTY(QString CmdSeparator READ CmdSeparator WRITE SetCmdSeparator)
public:
    explicit TCSVProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    // "#" and the decimal code for a quotation mark, else the character.
    QString CmdComma() const;
    // "#<code>" sets that character, any other text its first character; empty changes nothing.
    void SetCmdComma(const QString &Value);
    // "<tab>", "<space>", else the character.
    QString CmdSeparator() const;
    void SetCmdSeparator(const QString &Value);

    QChar Comma = u'"';
    QChar Separator = u',';
};

class TXMLTransformProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString XSLT MEMBER XSLT)
public:
    explicit TXMLTransformProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    QString XSLT; // stylesheet file; empty = no transformation
    // Stylesheet text used when XSLT is empty, and the location relative references start from.
    QString EmbeddedXSLT;
    QString EmbeddedXSLTSource;
};

class TXMLSQLProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(XMLConvTypes::TQExportScriptType ScriptType MEMBER ScriptType)
    Q_PROPERTY(XMLConvTypes::TXMLSQLOptions Options MEMBER Options)
    Q_PROPERTY(bool SingleFile MEMBER SingleFile)
public:
    explicit TXMLSQLProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    TQExportScriptType ScriptType = qstAnsi;
    TXMLSQLOptions Options = xsoCreateTable;
    bool SingleFile = true;
};

class TXMLJSONProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(XMLConvTypes::TXMLJSONOptions Options MEMBER Options)
public:
    explicit TXMLJSONProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    TXMLJSONOptions Options = xjoSkipEmptyTags;
};

class TXMLXLSProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(XMLConvTypes::TXMLXLSOptions Options MEMBER Options)
    Q_PROPERTY(bool CmdPlainTable READ CmdPlainTable WRITE SetCmdPlainTable)
    Q_PROPERTY(bool CmdDetectCellType READ CmdDetectCellType WRITE SetCmdDetectCellType)
public:
    explicit TXMLXLSProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    // Bit Index (0 to 7) of Options; false for a larger index, which is also never written.
    bool GetOption(int Index) const;
    void SetOption(int Index, bool Value);
    bool CmdPlainTable() const { return GetOption(0); }
    void SetCmdPlainTable(bool Value) { SetOption(0, Value); }
    bool CmdDetectCellType() const { return GetOption(1); }
    void SetCmdDetectCellType(bool Value) { SetOption(1, Value); }

    TXMLXLSOptions Options;
};

class TXMLReportProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FileName)
public:
    explicit TXMLReportProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    QString FileName;
};

struct TXMLTableColumn
{
    QString Path;
    QString Field;
    bool System = false;
};
using PXMLTableColumn = TXMLTableColumn *;

// The columns of one table, by path (case-sensitive), in the order they were added.
class TXMLTableColumns
{
public:
    explicit TXMLTableColumns(const QString &Table) : FTable(Table) {}

    PXMLTableColumn Add(const QString &Path, const QString &Field);
    // By path; with ByField the first column whose field or path equals Path, ignoring case.
    PXMLTableColumn Find(const QString &Path, bool ByField) const;
    // Keeps the columns whose field is in the comma-separated list and adds the listed names
    // that no column has as field or path.
    void Load(const QString &Columns);
    void Clear();
    int Count() const { return int(FOrder.size()); }
    PXMLTableColumn GetColumn(int Index) const { return FOrder.at(size_t(Index)).get(); }
    QString Table() const { return FTable; }

private:
    QString FTable;
    QHash<QString, TXMLTableColumn *> FColumns;
    std::vector<std::unique_ptr<TXMLTableColumn>> FOrder;
};

// Table definitions from a ".tdf" file, and the last ids of the tables.
class TXMLTableProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString SchemeFile READ SchemeFile WRITE Load)
    Q_PROPERTY(QString IDsFile READ IDsFile WRITE SetIDsFile)
public:
    explicit TXMLTableProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}
    // Writes the ids back to IDsFile when there is an id table.
    ~TXMLTableProperties() override;

    QString SchemeFile() const { return FSchemeFile; }
    // Reads a definition file: <root><tables><table name=..><column name= field= system=/>...
    // The parser's error is raised for a file that does not parse; an empty name only clears.
    void Load(const QString &FileName);
    void Clear();
    int Count() const { return int(FOrder.size()); }
    TXMLTableColumns *GetColumns(int Index) const { return FOrder.at(size_t(Index)).get(); }
    TXMLTableColumns *ColumnsByName(const QString &Table) const;
    TXMLTableColumns *Add(const QString &Table);
    TXMLTableColumns *Add(const QString &Table, const QString &Columns);
    void Remove(const QString &Table);
    bool IsValidTable(const QString &Table) const;
    bool IsValidColumn(const QString &Table, const QString &Column) const;

    QString IDsFile() const { return FIDsFile; }
    // Makes the id table and reads its lines name=id when the file exists.
    void SetIDsFile(const QString &Value);
    int GetLastID(const QString &Table) const;
    void SetLastID(const QString &Table, int Value);
    // Writes the id table (lines name=id, sorted); false when it cannot be written.
    bool SaveIDs() const;

private:
    TXMLTableColumns *find(const QString &Table) const;

    QHash<QString, TXMLTableColumns *> FTables;
    std::vector<std::unique_ptr<TXMLTableColumns>> FOrder;
    QString FSchemeFile;
    QString FIDsFile;
    std::unique_ptr<QHash<QString, int>> FTableIDs;
};

class TXMLProperties : public TCustomProperties
{
    Q_OBJECT
    // The filters keep their own form under the sub-key "filters".
    Q_CLASSINFO("CmdIgnore", "Filters")
    Q_PROPERTY(XMLConvTypes::TXMLConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(XMLConvTypes::TXMLConvertMethod ConvertMethod READ ConvertMethod WRITE SetConvertMethod)
    Q_PROPERTY(XMLConvTypes::TXMLImageConvertMethod ImageConvertMethod MEMBER ImageConvertMethod)
    Q_PROPERTY(TWatermarkProperties *Watermark READ Watermark)
    Q_PROPERTY(TCSVProperties *CSV READ CSV)
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF)
    Q_PROPERTY(TXMLJSONProperties *JSON READ JSON)
    Q_PROPERTY(TPaperProperties *Paper READ Paper)
    Q_PROPERTY(TXMLTransformProperties *XMLTransform READ XMLTransform)
    Q_PROPERTY(XMLConvTypes::TXMLTextFormat TextFormat MEMBER TextFormat)
    Q_PROPERTY(THTMLConvertProperties *HTML READ HTML)
    Q_PROPERTY(TXMLSQLProperties *SQL READ SQL)
    Q_PROPERTY(TXMLXLSProperties *XLS READ XLS)
    Q_PROPERTY(TXMLTableProperties *XMLTable READ XMLTable)
    Q_PROPERTY(TXMLFilters *Filters READ Filters)
    Q_PROPERTY(TXMLReportProperties *Report READ Report)
    Q_PROPERTY(TPageTitle *Title READ Title)
    Q_PROPERTY(bool wizardShowFolder READ wizardShowFolder)
    Q_PROPERTY(bool wizardShowFile READ wizardShowFile)
    Q_PROPERTY(bool wizardShowFolderCombine READ wizardShowFolderCombine)
    Q_PROPERTY(bool wizardShowXMLTable READ wizardShowXMLTable)
    Q_PROPERTY(bool wizardShowTextFormat READ wizardShowTextFormat)
    Q_PROPERTY(bool wizardShowTransform READ wizardShowTransform)
    Q_PROPERTY(bool wizardShowMethod READ wizardShowMethod)
    Q_PROPERTY(bool wizardShowImageMethod READ wizardShowImageMethod)
    Q_PROPERTY(bool wizardShowComment READ GetwizardShowComment)
    Q_PROPERTY(bool wizardShowXMLTableCombine READ wizardShowXMLTableCombine)
    Q_PROPERTY(bool wizardShowFilters READ wizardShowFilters)
    Q_PROPERTY(bool wizardShowReport READ wizardShowReport)
    Q_PROPERTY(QString cmdXMLReport READ cmdXMLReport WRITE SetcmdXMLReport)

public:
    Q_INVOKABLE TXMLProperties();
    // pcmCreatePrint also selects the highlight method.
    Q_INVOKABLE explicit TXMLProperties(TPropertiesCreateMode Mode);
    ~TXMLProperties() override;

    // --- Overrides of the option set
    // One CSV, DBF, SQL or image-extract source gets a folder named after it; a ".tdf" file in
    // the list's folder is loaded as the table definitions.
    bool InitDestination() override;
    // The reflected settings, then the filters under the sub-key "filters".
    void SaveToIni(const IXMLIniPtr &Ini) override;
    void LoadFromIni(const IXMLIniPtr &Ini) override;
    bool GetwizardShowComment() const override;

    // --- Output type and method
    TXMLConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(TXMLConvertType Value);
    TXMLConvertMethod ConvertMethod() const { return FConvertMethod; }
    void SetConvertMethod(TXMLConvertMethod Value);
    // Default extension of an output type (none for image extraction).
    static QString ConvertTypeExt(TXMLConvertType Value);
    bool CanPlainTable() const { return FConvertType == xctExcel; }
    QString cmdXMLReport() const;
    void SetcmdXMLReport(const QString &Value);

    // --- Wizard conditions
    bool wizardShowFolder() const;
    bool wizardShowFile() const;
    bool wizardShowFolderCombine() const;
    bool wizardShowXMLTable() const;
    bool wizardShowTextFormat() const;
    bool wizardShowTransform() const;
    bool wizardShowMethod() const;
    bool wizardShowImageMethod() const;
    bool wizardShowXMLTableCombine() const;
    bool wizardShowFilters() const;
    bool wizardShowReport() const;

    // --- Nested sets
    TWatermarkProperties *Watermark() const { return FWatermark; }
    TCSVProperties *CSV() const { return FCSV; }
    TPDFFileProperties *PDF() const { return FHTML->PDF(); }
    TXMLJSONProperties *JSON() const { return FJSON; }
    TPaperProperties *Paper() const { return FHTML->Paper(); }
    TXMLTransformProperties *XMLTransform() const { return FXMLTransform; }
    THTMLConvertProperties *HTML() const { return FHTML; }
    TXMLSQLProperties *SQL() const { return FSQL; }
    TXMLXLSProperties *XLS() const { return FXLS; }
    TXMLTableProperties *XMLTable() const { return FXMLTable; }
    TXMLFilters *Filters() const { return FFilters; }
    TXMLReportProperties *Report() const { return FReport; }
    TPageTitle *Title() const { return FHTML->Title(); }

    TXMLImageConvertMethod ImageConvertMethod = icmHighlight;
    TXMLTextFormat TextFormat = xtfReadable;

private:
    void init(TPropertiesCreateMode Mode);
    bool typeIn(std::initializer_list<TXMLConvertType> Types) const;

    TXMLConvertType FConvertType = xctPDF;
    TCSVProperties *FCSV = nullptr;
    TXMLTableProperties *FXMLTable = nullptr;
    TXMLTransformProperties *FXMLTransform = nullptr;
    THTMLConvertProperties *FHTML = nullptr;
    TXMLSQLProperties *FSQL = nullptr;
    TXMLConvertMethod FConvertMethod = xcmTable;
    TXMLFilters *FFilters = nullptr;
    TXMLReportProperties *FReport = nullptr;
    TXMLJSONProperties *FJSON = nullptr;
    TXMLXLSProperties *FXLS = nullptr;
    TWatermarkProperties *FWatermark = nullptr;
};

// Makes TXMLProperties the default option-set class.
void registerXMLConvProp();
