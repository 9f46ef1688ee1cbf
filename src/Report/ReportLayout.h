// Report columns: the definitions a report mode offers (built once from the column description of
// the file store's fields) and the layout a report shows (which columns, in which order, with
// their captions, widths and options, on which paper), stored as XML in the settings file.
#pragma once
#include "Common/cmProp.h"
#include "Common/xVariant.h"
#include "Report/ReportPaper.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class TDataStore;
class TMemField;
class TReportColumns;
class TxmlNode;

namespace ReportTypes {
Q_NAMESPACE

// Elements of TReportViewProperties; element n is bit n.
enum TReportViewType { rstFullFileName = 0x01, rstFullFolderName = 0x02, rstSummary = 0x04 };
Q_DECLARE_FLAGS(TReportViewProperties, TReportViewType)
Q_FLAG_NS(TReportViewProperties)

enum TReportSortDirection { rsdAsc, rsdDesc };
Q_ENUM_NS(TReportSortDirection)

} // namespace ReportTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(ReportTypes::TReportViewProperties)

using ReportTypes::TReportSortDirection;
using ReportTypes::TReportViewProperties;
using ReportTypes::TReportViewType;
using enum ReportTypes::TReportViewType;
using enum ReportTypes::TReportSortDirection;

// Named options of one column. Stored values keep their variant type; of the stored type codes
// only null, integers, floating point, Boolean, text and dates are read, others are skipped.
class TReportColumnSettings
{
public:
    // Null when absent.
    Variant GetValue(const QString &Name) const;
    // "" for null, else the value as text.
    QString GetStr(const QString &Name) const;
    void SetValue(const QString &Name, const Variant &Value);
    void Clear() { FValues.clear(); }
    int Count() const { return int(FValues.size()); }
    // From the "options" children of a column node.
    void LoadFromNode(const IXMLNodePtr &Node);
    // Replaces the "options" children of a column node.
    void SaveToNode(const IXMLNodePtr &Node) const;

private:
    std::vector<std::pair<QString, Variant>> FValues; // names compared exactly
};

struct TReportColumnDefinition;

// One column of a layout, or the defaults of a definition.
struct TReportColumn
{
    QString Name;
    int Width = 0; // pixels; 0 means the default
    QString Caption;
    std::unique_ptr<TReportColumnSettings> FSettings;

    bool HasSettings() const { return FSettings != nullptr; }
    // The settings, made on first use.
    TReportColumnSettings *GetColumnSettings();
    // The definition of this column's name in the application object's current definitions.
    const TReportColumnDefinition *FindColumnDefinition() const;
};
using PReportColumn = TReportColumn *;

struct TReportColumnDefinition
{
    TReportColumn Column;
    QString FieldType; // varchar, int, boolean, float, datetime, memo, image, uvarchar
    QString Format;    // display format name: dateformat, filesize
    bool CanSummary = false;
    std::vector<TxmlNode *> Nodes; // the description nodes of this name, in order
};
using PReportColumnDefinition = const TReportColumnDefinition *;

// The definitions of one report mode, by exact name, in the order of their description. The
// description tree must outlive them.
class TReportColumns
{
public:
    explicit TReportColumns(const IXMLNodePtr &Root);
    ~TReportColumns();
    TReportColumns(const TReportColumns &) = delete;
    TReportColumns &operator=(const TReportColumns &) = delete;

    PReportColumnDefinition Find(const QString &ColName) const;
    int Count() const { return int(FItems.size()); }
    PReportColumnDefinition Item(int Index) const { return FItems.at(size_t(Index)).get(); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TReportColumnDefinition>> FItems;
};

struct TReportOrderBy
{
    QString FieldName;
    TReportSortDirection Direction = rsdAsc;
};

class TReportLayout : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(int PageColumns MEMBER PageColumns)
    Q_PROPERTY(ReportTypes::TReportViewProperties ViewProperties MEMBER ViewProperties)
    Q_PROPERTY(ReportPaper::TPaperProperties *Paper READ Paper)

public:
    Q_INVOKABLE TReportLayout();
    ~TReportLayout() override;

    ReportPaper::TPaperProperties *Paper() const { return FPaper.get(); }

    void Clear() { FColumns.clear(); }
    int Count() const { return int(FColumns.size()); }
    PReportColumn GetColumn(int Index) const { return FColumns.at(size_t(Index)).get(); }
    auto begin() const { return FColumns.begin(); }
    auto end() const { return FColumns.end(); }

    // The column whose name equals ColName ignoring case; null when none.
    PReportColumn Find(const QString &ColName) const;
    // Appends the column of the definition named exactly ColName, with its name, width and caption
    // and no settings; null (nothing added) when there is no such definition.
    PReportColumn Add(const QString &ColName);
    void Delete(const QString &ColName);
    // One place up or down; the first column up and the last one down stay.
    void Move(const QString &ColName, bool bUp);
    // FileName is added when missing (if defined); then LineNo, FileIcon, FileName lead.
    void EnsureMandatoryColumns();
    int RecordsPerPage() const;
    // The width, 64 for a width of 0.
    static int ColWidth(const TReportColumn &Col);
    int SummaryWidth() const;

    // The child "layout" only; the published properties and the paper are not part of it.
    void LoadFromNode(const IXMLNodePtr &Root) override;
    // Columns the last LoadFromNode took from the node (the mandatory ones it added not counted).
    int StoredColumnCount() const { return FStoredColumnCount; }
    void SaveToNode(const IXMLNodePtr &Root) override;

    int PageColumns = 1;
    TReportViewProperties ViewProperties;
    QString Where;
    QStringList MandatoryFields{QStringLiteral("filename")};
    TReportOrderBy OrderBy;

private:
    void moveToFront(const QString &ColName);

    std::unique_ptr<ReportPaper::TPaperProperties> FPaper;
    std::vector<std::unique_ptr<TReportColumn>> FColumns;
    int FStoredColumnCount = 0;
};

// The layout's "caption" form: the caption's UTF-8 bytes, each written as the Windows-1252
// character of that byte; decoding reverses it (a text that is not such a form stays readable).
QString EncodeLayoutCaption(const QString &Caption);
QString DecodeLayoutCaption(const QString &Stored);

// --- Column descriptions of record stores

// "Unknown field data type <name>: <type>" for a type no report column takes.
QString FieldTypeName(const TMemField *Field);
// Root "root" with one "columns" holding a "column" per visible field of the store's table.
std::unique_ptr<TxmlNode> BuildReportColumnsXml(TDataStore *Store);
// The description of a temporary file store (FileStoreClass); the mode is not used.
std::unique_ptr<TxmlNode> BuildReportColumns(int ReportMode);

// Installs the builder and the definitions' factory in the application object's hooks.
void registerReportLayout();
