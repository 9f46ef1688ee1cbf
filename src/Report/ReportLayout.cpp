/*
 * Keeps the column layout of a report and moves it to and from project XML. Column definitions
 * come from a file store's visible fields, first as an XML tree and then as TReportColumns, which
 * the current project hands out. A layout builds its columns by copying name, width and caption
 * from those definitions, so without a current project it cannot gain any. Saved layouts carry
 * each column's own caption, width and typed settings, and loading lays these over the copied
 * defaults. registerReportLayout has to run before the builder and factory hooks lead here.
 */
#include "Report/ReportLayout.h"

#include "Common/xXML.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/dmProject.h"
#include "Platform/Cp1252.h"

#include <climits>

namespace {

const QString KFileName = QStringLiteral("FileName");
const QString KOptions = QStringLiteral("options");
// A word's position is the numeric value of the sort direction: asc is 0 and desc is 1. Loading
// casts that position straight to TReportSortDirection, so the order of the words must not change.
const QString KDirections = QStringLiteral("asc,desc");

// Stored variant type codes that a setting may carry.
enum : int {
    vtNull = 1,
    vtSmallint = 2,
    vtInteger = 3,
    vtSingle = 4,
    vtDouble = 5,
    vtCurrency = 6,
    vtDate = 7,
    vtOleStr = 8,
    vtBoolean = 11,
    vtShortInt = 16,
    vtByte = 17,
    vtWord = 18,
    vtLongWord = 19,
    vtInt64 = 20,
    vtUInt64 = 21,
    vtString = 256,
    vtUString = 258,
};

// Covers codes 2, 3 and 16 to 21; the range test relies on the codes from vtShortInt to vtUInt64
// being contiguous.
bool isIntegerCode(int Code)
{
    return Code == vtSmallint || Code == vtInteger || (Code >= vtShortInt && Code <= vtUInt64);
}

// The value of a stored text under its type code; false for a code that is not read or a text that
// does not convert.
bool settingFromText(const QString &Text, int Code, Variant &Value)
{
    // The stored text is ignored here, so a null setting loads whatever its value attribute holds.
    if (Code == vtNull) {
        Value = Variant::null();
        return true;
    }
    if (isIntegerCode(Code)) {
        bool ok = false;
        const qlonglong n = Text.trimmed().toLongLong(&ok);
        if (!ok)
            return false;
        // The stored width of the integer is not kept: 100 saved under vtInt64 comes back as an
        // int, while 3000000000 exceeds INT_MAX and stays 64-bit.
        Value = n >= INT_MIN && n <= INT_MAX ? Variant(int(n)) : Variant(n);
        return true;
    }
    if (Code == vtSingle || Code == vtDouble || Code == vtCurrency) {
        double d = 0;
        if (!TryStrToFloat(Text.trimmed(), d))
            return false;
        Value = Variant(d);
        return true;
    }
    if (Code == vtBoolean) {
        const QString t = Text.trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            Value = Variant(true);
        else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            Value = Variant(false);
        else {
            // Numbers are accepted besides the words: "-1" and "1" give true, "0" gives false, and
            // a text such as "yes" is rejected.
            bool ok = false;
            const int n = t.toInt(&ok);
            if (!ok)
                return false;
            Value = Variant(n != 0);
        }
        return true;
    }
    if (Code == vtOleStr || Code == vtString || Code == vtUString) {
        // Unlike the other kinds, strings are not trimmed, since leading and trailing spaces may
        // belong to the value.
        Value = Variant(Text);
        return true;
    }
    if (Code == vtDate) {
        double days = 0;
        // A text that does not read as a date is tried as a plain number, which is then taken as
        // the day count itself.
        if (!TryVarTextToDate(Text.trimmed(), days) && !TryStrToFloat(Text.trimmed(), days))
            return false;
        Value = Variant::fromDate(days);
        return true;
    }
    return false;
}

bool isIntegerVariant(const Variant &V)
{
    return V.type() == varInteger || V.type() == varInt64 || V.type() == varLongWord;
}

// Null when there is no current project; callers have to check before looking up a column.
TReportColumns *currentDefinitions()
{
    TProjectData *project = ProjectData();
    return project ? project->ReportColumns() : nullptr;
}

} // namespace

// --- TReportColumnSettings

Variant TReportColumnSettings::GetValue(const QString &Name) const
{
    // Names are compared case-sensitively. A missing setting and one stored as null both give
    // null, so the caller cannot tell them apart.
    for (const auto &[name, value] : FValues)
        if (name == Name)
            return value;
    return Variant::null();
}

QString TReportColumnSettings::GetStr(const QString &Name) const
{
    return VarToStr(GetValue(Name));
}

// Replaces the value in place when the name exists, which keeps names unique and leaves the saving
// order unchanged.
void TReportColumnSettings::SetValue(const QString &Name, const Variant &Value)
{
    for (auto &[name, value] : FValues)
        if (name == Name) {
            value = Value;
            return;
        }
    FValues.emplace_back(Name, Value);
}

void TReportColumnSettings::LoadFromNode(const IXMLNodePtr &Node)
{
    // Earlier settings go even when the node is null, so nothing from a previous load survives.
    Clear();
    if (!Node)
        return;
    for (int i = 0; i < Node->Count(); ++i) {
        const IXMLNodePtr option = Node->GetNode(i);
        if (!option || !option->IsName(KOptions))
            continue;
        bool ok = false;
        const int code = option->GetValues(QStringLiteral("type")).trimmed().toInt(&ok);
        Variant value;
        // An option with an unreadable type or value is skipped and the rest still load. When a
        // name occurs twice, the last readable one wins.
        if (ok && settingFromText(option->GetValues(QStringLiteral("value")), code, value))
            SetValue(option->GetValues(QStringLiteral("name")), value);
    }
}

void TReportColumnSettings::SaveToNode(const IXMLNodePtr &Node) const
{
    if (!Node)
        return;
    // Runs backwards because deleting a child shifts the indexes of those after it; a forward loop
    // would step over the next option.
    for (int i = Node->Count() - 1; i >= 0; --i)
        if (Node->GetNode(i)->IsName(KOptions))
            Node->Delete(i);
    for (const auto &[name, value] : FValues) {
        const IXMLNodePtr option = Node->Add(KOptions);
        option->SetValues(QStringLiteral("name"), name);
        // The type code is stored next to the text because the text alone is ambiguous: "1" could
        // be an integer, a boolean or a string. settingFromText uses the code to choose the
        // conversion.
        option->SetValueInt(QStringLiteral("type"), int(value.type()));
        option->SetValues(QStringLiteral("value"), VarToStr(value));
    }
}

// --- TReportColumn

TReportColumnSettings *TReportColumn::GetColumnSettings()
{
    if (!FSettings)
        FSettings = std::make_unique<TReportColumnSettings>();
    return FSettings.get();
}

const TReportColumnDefinition *TReportColumn::FindColumnDefinition() const
{
    const TReportColumns *columns = currentDefinitions();
    return columns ? columns->Find(Name) : nullptr;
}

// --- TReportColumns

TReportColumns::TReportColumns(const IXMLNodePtr &Root)
{
    TxmlNode *root = NativeNode(Root);
    if (!root)
        return;
    for (TxmlNode *columns : *root) {
        if (!columns->IsName(QByteArrayLiteral("columns")))
            continue;
        for (TxmlNode *node : *columns) {
            if (!node->IsName(QByteArrayLiteral("column")))
                continue;
            const QString name = node->Values(QByteArrayLiteral("name"));
            // A repeated name adds its node to the existing definition, but caption, width, type
            // and format stay those of the first node.
            auto known = std::find_if(FItems.begin(), FItems.end(),
                                      [&](const auto &d) { return d->Column.Name == name; });
            if (known != FItems.end()) {
                (*known)->Nodes.push_back(node);
                continue;
            }
            auto def = std::make_unique<TReportColumnDefinition>();
            def->Nodes.push_back(node);
            def->Column.Name = name;
            // The name stands in only when the caption attribute is absent; a caption that is
            // present but empty stays empty.
            def->Column.Caption = node->ValueExists(QByteArrayLiteral("caption"))
                                      ? node->Values(QByteArrayLiteral("caption"))
                                      : name;
            const int width = node->ValueInt(QByteArrayLiteral("width"));
            // A zero or negative width falls back to 64.
            def->Column.Width = width > 0 ? width : 64;
            def->FieldType = node->Values(QByteArrayLiteral("type"));
            def->Format = node->Values(QByteArrayLiteral("format"));
            def->CanSummary = node->ValueBool(QByteArrayLiteral("summary"));
            FItems.push_back(std::move(def));
        }
    }
}

TReportColumns::~TReportColumns() = default;

// Matches the exact case, whereas TReportLayout::Find ignores it. The definition remains owned by
// this object.
PReportColumnDefinition TReportColumns::Find(const QString &ColName) const
{
    for (const auto &def : FItems)
        if (def->Column.Name == ColName)
            return def.get();
    return nullptr;
}

// --- TReportLayout

TReportLayout::TReportLayout() : FPaper(std::make_unique<ReportPaper::TPaperProperties>()) {}

TReportLayout::~TReportLayout() = default;

PReportColumn TReportLayout::Find(const QString &ColName) const
{
    for (const auto &col : FColumns)
        if (col->Name.compare(ColName, Qt::CaseInsensitive) == 0)
            return col.get();
    return nullptr;
}

// Returns null, adding nothing, when no definition has this name. It does not check whether the
// layout already holds the column. The returned pointer survives later additions, because the
// vector holds owning pointers and only those move when it grows.
PReportColumn TReportLayout::Add(const QString &ColName)
{
    const TReportColumns *columns = currentDefinitions();
    PReportColumnDefinition def = columns ? columns->Find(ColName) : nullptr;
    if (!def)
        return nullptr;
    auto col = std::make_unique<TReportColumn>();
    col->Name = def->Column.Name;
    col->Width = def->Column.Width;
    col->Caption = def->Column.Caption;
    FColumns.push_back(std::move(col));
    return FColumns.back().get();
}

void TReportLayout::Delete(const QString &ColName)
{
    const PReportColumn col = Find(ColName);
    // An unknown name gives a null col, which equals no stored pointer, so nothing is removed.
    std::erase_if(FColumns, [col](const auto &c) { return c.get() == col; });
}

void TReportLayout::Move(const QString &ColName, bool bUp)
{
    const PReportColumn col = Find(ColName);
    const auto it =
        std::find_if(FColumns.begin(), FColumns.end(), [col](const auto &c) { return c.get() == col; });
    if (it == FColumns.end())
        return;
    const auto index = it - FColumns.begin();
    // The index is signed, so moving the first column up gives -1 and is caught by the range check
    // below, as is moving the last one down.
    const auto other = bUp ? index - 1 : index + 1;
    if (other < 0 || other >= std::ssize(FColumns))
        return;
    std::swap(FColumns[size_t(index)], FColumns[size_t(other)]);
}

void TReportLayout::moveToFront(const QString &ColName)
{
    const PReportColumn col = Find(ColName);
    const auto it =
        std::find_if(FColumns.begin(), FColumns.end(), [col](const auto &c) { return c.get() == col; });
    // Rotating just the range up to the found column shifts those before it one place right and
    // keeps their order: A B C with C moved becomes C A B.
    if (it != FColumns.end())
        std::rotate(FColumns.begin(), it, it + 1);
}

// Adds the file name column if it is missing, and leaves the layout alone if that column has no
// definition. The other two are only moved, not added.
void TReportLayout::EnsureMandatoryColumns()
{
    if (!Find(KFileName) && !Add(KFileName))
        return;
    // Each move goes to the very front, so the list reads in reverse of the result: LineNo,
    // FileIcon, FileName, then the remaining columns.
    for (const char *name : {"FileName", "FileIcon", "LineNo"})
        moveToFront(QLatin1String(name));
}

// Divides a page height of 1080 by the tallest record. The minimum of 24 gives 45 records; a
// column with a height setting of 100 raises it to 108 and gives 10. Heights stored as anything
// but an integer are ignored.
int TReportLayout::RecordsPerPage() const
{
    int max = 24;
    for (const auto &col : FColumns) {
        if (!col->HasSettings())
            continue;
        const Variant height = col->FSettings->GetValue(QStringLiteral("height"));
        if (isIntegerVariant(height))
            max = std::max<qint64>(max, height.toInt64() + 8);
    }
    return 1080 / max;
}

int TReportLayout::ColWidth(const TReportColumn &Col)
{
    // Zero means no width was set and counts as 64, so SummaryWidth includes such columns too.
    return Col.Width == 0 ? 64 : Col.Width;
}

int TReportLayout::SummaryWidth() const
{
    int sum = 0;
    for (const auto &col : FColumns)
        sum += ColWidth(*col);
    return sum;
}

void TReportLayout::LoadFromNode(const IXMLNodePtr &Root)
{
    Clear();
    // Counts just the columns read from the XML, so those added by EnsureMandatoryColumns are left
    // out.
    FStoredColumnCount = 0;
    TCustomProperties::LoadFromNode(Root);
    const IXMLNodePtr layout = Root ? Root->FindNode(QStringLiteral("layout")) : nullptr;
    if (!layout)
        return;
    OrderBy.FieldName = layout->GetValues(QStringLiteral("order_by"));
    OrderBy.Direction =
        TReportSortDirection(layout->GetOrdValue(QStringLiteral("order_direction"), KDirections, 0));
    for (int i = 0; i < layout->Count(); ++i) {
        const IXMLNodePtr node = layout->GetNode(i);
        if (!node->IsName(QStringLiteral("column")))
            continue;
        const PReportColumn col = Add(node->GetValues(QStringLiteral("name")));
        // A stored column whose name no longer has a definition is dropped from the layout.
        if (!col)
            continue;
        col->Caption = DecodeLayoutCaption(node->GetValues(QStringLiteral("caption")));
        const int width = node->GetValueInt(QStringLiteral("width"));
        // Replaces the width copied from the definition. A stored 0 becomes 96 here, not the 64
        // that ColWidth would use.
        col->Width = width == 0 ? 96 : width;
        ++FStoredColumnCount;
        // Settings are created only when options exist, so plain columns stay without a settings
        // object.
        if (node->FindNode(KOptions))
            col->GetColumnSettings()->LoadFromNode(node);
    }
    EnsureMandatoryColumns();
}

void TReportLayout::SaveToNode(const IXMLNodePtr &Root)
{
    TCustomProperties::SaveToNode(Root);
    if (!Root)
        return;
    // Saving again into the same node replaces the earlier layout.
    while (const IXMLNodePtr old = Root->FindNode(QStringLiteral("layout")))
        old->Remove();
    const IXMLNodePtr layout = Root->Add(QStringLiteral("layout"));
    layout->SetValues(QStringLiteral("order_by"), OrderBy.FieldName);
    layout->SetOrdValue(QStringLiteral("order_direction"), KDirections, int(OrderBy.Direction));
    for (const auto &col : FColumns) {
        const IXMLNodePtr node = layout->Add(QStringLiteral("column"));
        node->SetValues(QStringLiteral("name"), col->Name);
        node->SetValues(QStringLiteral("caption"), EncodeLayoutCaption(col->Caption));
        node->SetValueInt(QStringLiteral("width"), col->Width);
        // The options become children of the column node itself, which is where LoadFromNode looks
        // for them.
        if (col->HasSettings())
            col->FSettings->SaveToNode(node);
    }
}

// Turns each byte of the caption's UTF-8 form into one Windows-1252 character: "é" is the bytes C3
// A9 and is stored as "Ã©". DecodeLayoutCaption reverses this, so the two must change together.
QString EncodeLayoutCaption(const QString &Caption)
{
    return DecodeCp1252(Caption.toUtf8());
}

QString DecodeLayoutCaption(const QString &Stored)
{
    // A caption stored without that encoding still loads: a plain "é" becomes the single byte E9,
    // which is not valid UTF-8 and is therefore read as Windows-1252.
    return DecodeUtf8OrCp1252(EncodeCp1252(Stored));
}

// --- Column descriptions

QString FieldTypeName(const TMemField *Field)
{
    switch (Field->DataType()) {
    case ftString:
        return QStringLiteral("varchar");
    case ftInteger:
    case ftLargeint:
        return QStringLiteral("int");
    case ftBoolean:
        return QStringLiteral("boolean");
    case ftFloat:
        return QStringLiteral("float");
    case ftDateTime:
        return QStringLiteral("datetime");
    case ftBlob:
        return QStringLiteral("memo");
    case ftWideString:
        return QStringLiteral("uvarchar");
    }
    // Reached for a data type without a case above; the message names the field so that the
    // offending column can be found.
    throw std::runtime_error(
        ("Unknown field data type " + Field->FieldName() + ": " + QString::number(int(Field->DataType())))
            .toStdString());
}

// Produces the root, columns and column nesting that the TReportColumns constructor reads. The
// caller owns the returned tree, and hidden fields get no node.
std::unique_ptr<TxmlNode> BuildReportColumnsXml(TDataStore *Store)
{
    auto root = std::make_unique<TxmlNode>();
    root->SetName(QByteArrayLiteral("root"));
    TxmlNode *columns = root->Add(QByteArrayLiteral("columns"));
    const TMemData *data = Store->Data();
    // Field 0 is the table's own record identifier, no column of a report.
    for (int i = 1; i < data->FieldCount(); ++i) {
        const TMemField *field = data->Field(i);
        if (!field->Visible())
            continue;
        TxmlNode *column = columns->Add(QByteArrayLiteral("column"));
        column->SetValues(QByteArrayLiteral("name"), field->FieldName());
        column->SetValues(QByteArrayLiteral("type"), FieldTypeName(field));
        if (field->DataType() == ftDateTime)
            column->SetValues(QByteArrayLiteral("format"), QStringLiteral("dateformat"));
        else if (field->DataType() == ftString || field->DataType() == ftWideString)
            column->SetValueInt(QByteArrayLiteral("size"), field->Size());
        column->SetValues(QByteArrayLiteral("caption"), field->DisplayLabel());
        // Matched by name, since the data type alone does not tell a file size from other numbers.
        if (field->FieldName().compare(QLatin1String("FileSize"), Qt::CaseInsensitive) == 0)
            column->SetValues(QByteArrayLiteral("format"), QStringLiteral("filesize"));
    }
    return root;
}

// The int argument is ignored. The store is created just to list its fields and is destroyed on
// return, while the XML tree passes to the caller. Throws when no file store class is registered.
std::unique_ptr<TxmlNode> BuildReportColumns(int)
{
    if (!FileStoreClass())
        throw std::runtime_error("No file store class");
    const std::unique_ptr<TFileStore> store = FileStoreClass()(QStringLiteral("report"));
    return BuildReportColumnsXml(store.get());
}

void registerReportLayout()
{
    ReportColumnsBuilder() = BuildReportColumns;
    ReportColumnsFactory() = [](const IXMLNodePtr &Root) { return std::make_shared<TReportColumns>(Root); };
}
