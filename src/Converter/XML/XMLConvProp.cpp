/*
 * Holds the settings of an XML conversion and the rules that tie them together. TXMLProperties
 * builds its nested option sets once in init and keeps them as Qt children; choosing an output
 * type or method passes the choice on to the HTML and image options, and the wizard conditions are
 * worked out afresh from the type, the method and the file count. Table definitions come from a
 * file found beside the sources and decide which tables and columns are valid. Table ids live in
 * memory between SetIDsFile and the write in SaveIDs, which the destructor also calls.
 */
#include "Converter/XML/XMLConvProp.h"

#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// "#<decimal code>" (more than one character) sets that character when the number is one;
// any other non-empty text sets its first character.
void setCharFromText(const QString &Value, QChar &Target)
{
    // Empty text leaves the target as it was, so a missing value cannot wipe a default.
    if (Value.isEmpty())
        return;
    // A lone "#" is taken as the character itself, since the size must exceed one. "#34" sets the
    // quotation mark; "#abc" and "#70000" fail the number or range test and leave the target
    // unchanged.
    if (Value.size() > 1 && Value.startsWith(u'#')) {
        bool ok = false;
        const uint code = Value.mid(1).toUInt(&ok);
        if (ok && code <= 0xFFFF)
            Target = QChar(char16_t(code));
        return;
    }
    Target = Value.at(0);
}

QString withoutLeadingSlash(const QString &Name)
{
    return Name.startsWith(u'/') ? Name.mid(1) : Name;
}

} // namespace

// --- TCSVProperties

QString TCSVProperties::CmdComma() const
{
    // Both quotation marks are written as codes, "#34" and "#39", which SetCmdComma reads back to
    // the same characters.
    if (Comma == u'"' || Comma == u'\'')
        return u'#' + QString::number(Comma.unicode());
    return QString(Comma);
}

void TCSVProperties::SetCmdComma(const QString &Value)
{
    setCharFromText(Value, Comma);
}

QString TCSVProperties::CmdSeparator() const
{
    if (Separator == u'\t')
        return QStringLiteral("<tab>");
    if (Separator == u' ')
        return QStringLiteral("<space>");
    return QString(Separator);
}

void TCSVProperties::SetCmdSeparator(const QString &Value)
{
    // The two names are tested first because setCharFromText would reduce "<tab>" to its first
    // character. Other text goes through it, so "#59" and ";" both give a semicolon.
    if (Value.compare(QLatin1String("<tab>"), Qt::CaseInsensitive) == 0)
        Separator = u'\t';
    else if (Value.compare(QLatin1String("<space>"), Qt::CaseInsensitive) == 0)
        Separator = u' ';
    else
        setCharFromText(Value, Separator);
}

// --- TXMLXLSProperties

bool TXMLXLSProperties::GetOption(int Index) const
{
    // The range test comes before the shift, since a negative or too large shift count is
    // undefined. With Options at 2, index 1 gives true and index 0 false.
    return Index >= 0 && Index <= 7 && (Options.toInt() >> Index) & 1;
}

void TXMLXLSProperties::SetOption(int Index, bool Value)
{
    if (Index < 0 || Index > 7)
        return;
    int bits = Options.toInt();
    // Changes one bit and leaves the rest: with bits at 1, setting index 1 gives 3, and clearing
    // index 0 after that gives 2.
    bits = Value ? bits | (1 << Index) : bits & ~(1 << Index);
    Options = TXMLXLSOptions::fromInt(bits);
}

// --- TXMLTableColumns

PXMLTableColumn TXMLTableColumns::Add(const QString &Path, const QString &Field)
{
    // A path already present keeps its place in the order and its System flag; only the field name
    // changes.
    if (TXMLTableColumn *c = FColumns.value(Path)) {
        c->Field = Field;
        return c;
    }
    auto col = std::make_unique<TXMLTableColumn>();
    col->Path = Path;
    col->Field = Field;
    TXMLTableColumn *p = col.get();
    // FOrder owns the column and FColumns only points to it, so both must gain and lose a column
    // together. Each column has its own allocation, so pointers to it survive the growth of the
    // vector.
    FOrder.push_back(std::move(col));
    FColumns.insert(Path, p);
    return p;
}

PXMLTableColumn TXMLTableColumns::Find(const QString &Path, bool ByField) const
{
    // The path lookup is an exact hash hit. The other search scans in order of addition, so the
    // earliest column wins when several match.
    if (!ByField)
        return FColumns.value(Path);
    for (const auto &c : FOrder)
        if (c->Field.compare(Path, Qt::CaseInsensitive) == 0 ||
            c->Path.compare(Path, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

void TXMLTableColumns::Load(const QString &Columns)
{
    // "id, ,name" gives "id" and "name", as blank parts are dropped. A list without names
    // therefore removes every column.
    QStringList names;
    for (const QString &n : Columns.split(u',', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            names.append(n.trimmed());
    for (auto it = FOrder.begin(); it != FOrder.end();) {
        if (!names.contains((*it)->Field)) {
            // The index entry goes first, because its key is read from the column that the erase
            // destroys.
            FColumns.remove((*it)->Path);
            it = FOrder.erase(it);
        } else {
            ++it;
        }
    }
    // The path is compared as well as the field because Add would rename a column that already has
    // this path. With a column of path "a" and field "b", the list "a,b" keeps that column and
    // adds nothing.
    for (const QString &n : names) {
        bool known = false;
        for (const auto &c : FOrder)
            known = known || c->Field == n || c->Path == n;
        if (!known)
            Add(n, n);
    }
}

void TXMLTableColumns::Clear()
{
    FColumns.clear();
    FOrder.clear();
}

// --- TXMLTableProperties

TXMLTableProperties::~TXMLTableProperties()
{
    // A destructor cannot report a failed write, so call SaveIDs beforehand where the outcome
    // matters.
    if (FTableIDs)
        SaveIDs();
}

void TXMLTableProperties::Load(const QString &FileName)
{
    // The old definitions are dropped before the new file is parsed, so after a parse error the
    // set is empty and SchemeFile already returns the new name.
    FSchemeFile = FileName;
    Clear();
    if (FileName.isEmpty())
        return;
    const std::unique_ptr<TxmlNode> doc = LoadXMLFile(FileName);
    TxmlNode *tables = doc->FindNode("tables", fnRecursive);
    if (!tables)
        return;
    for (TxmlNode *table : *tables) {
        if (!table->IsName("table"))
            continue;
        // Add returns the existing list for a repeated table name, so the columns of two such
        // elements end up in one list.
        TXMLTableColumns *columns = Add(table->Values("name"));
        for (TxmlNode *column : *table) {
            if (!column->IsName("column"))
                continue;
            TXMLTableColumn *c = columns->Add(column->Values("name"), column->Values("field"));
            c->System = column->ValueBool("system");
        }
    }
}

void TXMLTableProperties::Clear()
{
    // Pointers handed out by Add, GetColumns and ColumnsByName end here with the lists that FOrder
    // owns.
    FTables.clear();
    FOrder.clear();
}

TXMLTableColumns *TXMLTableProperties::find(const QString &Table) const
{
    return FTables.value(Table);
}

TXMLTableColumns *TXMLTableProperties::ColumnsByName(const QString &Table) const
{
    if (TXMLTableColumns *c = find(Table))
        return c;
    return Table.startsWith(u'/') ? find(Table.mid(1)) : nullptr;
}

TXMLTableColumns *TXMLTableProperties::Add(const QString &Table)
{
    if (TXMLTableColumns *c = find(Table))
        return c;
    // Names that differ only in a leading slash mean the same table here: once "orders" exists,
    // adding "/orders" returns it and makes no second entry.
    if (TXMLTableColumns *c = find(Table.startsWith(u'/') ? Table.mid(1) : u'/' + Table))
        return c;
    auto columns = std::make_unique<TXMLTableColumns>(Table);
    TXMLTableColumns *p = columns.get();
    FOrder.push_back(std::move(columns));
    FTables.insert(Table, p);
    return p;
}

TXMLTableColumns *TXMLTableProperties::Add(const QString &Table, const QString &Columns)
{
    // For an existing table the list acts as a new selection, since Load removes the columns whose
    // field it does not name.
    TXMLTableColumns *c = Add(Table);
    c->Load(Columns);
    return c;
}

void TXMLTableProperties::Remove(const QString &Table)
{
    // Only the exact name is removed. The search result needs no end check, because each pointer
    // in FTables belongs to an entry of FOrder.
    TXMLTableColumns *c = FTables.take(Table);
    if (!c)
        return;
    FOrder.erase(std::find_if(FOrder.begin(), FOrder.end(), [c](const auto &p) { return p.get() == c; }));
}

bool TXMLTableProperties::IsValidTable(const QString &Table) const
{
    // With no definitions there is nothing to restrict, so every name, even an empty one, is
    // accepted.
    if (FTables.isEmpty())
        return true;
    if (Table.isEmpty())
        return false;
    return find(Table) || (Table.startsWith(u'/') && find(withoutLeadingSlash(Table)));
}

bool TXMLTableProperties::IsValidColumn(const QString &Table, const QString &Column) const
{
    // A table without definitions accepts any column; a defined one accepts only the exact path of
    // a column, not its field name.
    const TXMLTableColumns *c = ColumnsByName(Table);
    return !c || c->Find(Column, false) != nullptr;
}

void TXMLTableProperties::SetIDsFile(const QString &Value)
{
    FIDsFile = Value;
    if (Value.isEmpty()) {
        // Without an id table GetLastID returns 0 and SetLastID does nothing.
        FTableIDs.reset();
        return;
    }
    // The table is made before the file is opened, so a file that does not exist yet starts an
    // empty table that SaveIDs can write later. Ids held from an earlier file are replaced, not
    // written; call SaveIDs first to keep them.
    FTableIDs = std::make_unique<QHash<QString, int>>();
    QFile file(Value);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = DecodeText(file.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // The first "=" ends the name, and a line with nothing before it is skipped. "orders=12"
        // stores 12 for "orders"; a value that is not a number is stored as 0.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        FTableIDs->insert(line.left(eq), line.mid(eq + 1).trimmed().toInt());
    }
}

int TXMLTableProperties::GetLastID(const QString &Table) const
{
    return FTableIDs ? FTableIDs->value(Table, 0) : 0;
}

void TXMLTableProperties::SetLastID(const QString &Table, int Value)
{
    if (FTableIDs)
        FTableIDs->insert(Table, Value);
}

bool TXMLTableProperties::SaveIDs() const
{
    if (!FTableIDs || FIDsFile.isEmpty())
        return false;
    QStringList lines;
    for (auto it = FTableIDs->cbegin(); it != FTableIDs->cend(); ++it)
        lines.append(it.key() + u'=' + QString::number(it.value()));
    // A hash gives its entries in no fixed order; sorting makes the same ids produce the same
    // bytes.
    lines.sort();
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return WriteFileAtomic(FIDsFile, bytes);
}

// --- TXMLProperties

TXMLProperties::TXMLProperties() : TCustomProperties(pcmCreate)
{
    init(pcmCreate);
}

TXMLProperties::TXMLProperties(TPropertiesCreateMode Mode) : TCustomProperties(Mode)
{
    init(Mode);
}

void TXMLProperties::init(TPropertiesCreateMode Mode)
{
    // Each set gets this object as parent, so Qt deletes it along with the owner. FHTML has to
    // exist before PDF, Paper or Title is asked for, since these are read through it.
    FCSV = new TCSVProperties(this);
    FXMLTable = new TXMLTableProperties(this);
    FXMLTransform = new TXMLTransformProperties(this);
    FHTML = new THTMLConvertProperties();
    FHTML->setParent(this);
    // Matches the initial value of FConvertType, which is set without going through
    // SetConvertType.
    FHTML->SetConvertType(htPDF);
    FSQL = new TXMLSQLProperties(this);
    FFilters = new TXMLFilters(this);
    FReport = new TXMLReportProperties(this);
    FJSON = new TXMLJSONProperties(this);
    FXLS = new TXMLXLSProperties(this);
    FWatermark = new TWatermarkProperties(this);
    if (Mode == pcmCreatePrint)
        SetConvertMethod(xcmHighlight);
}

TXMLProperties::~TXMLProperties() = default;

QString TXMLProperties::ConvertTypeExt(TXMLConvertType Value)
{
    // Indexed by the ordinal of TXMLConvertType, so the entries must follow the enum's order:
    // xctExcel is 4 and gives "xlsx". A value outside the table gives an empty string.
    static const char *const exts[] = {"pdf",  "csv", "txt", "dbf", "xlsx", "json", "xml",
                                       "html", "sql", "rtf", "doc", "docx", "tiff", "jpg",
                                       "png",  "bmp", "svg", "sqb", "mdb",  ""};
    const int i = int(Value);
    return i >= 0 && i < int(std::size(exts)) ? QString::fromLatin1(exts[i]) : QString();
}

bool TXMLProperties::typeIn(std::initializer_list<TXMLConvertType> Types) const
{
    return std::find(Types.begin(), Types.end(), FConvertType) != Types.end();
}

void TXMLProperties::SetConvertType(TXMLConvertType Value)
{
    FConvertType = Value;
    TPropertyOptions options = PropertyOptions();
    // The flag is dropped first so that it does not outlive a change away from xctAccess, the one
    // type that sets it again below.
    options.setFlag(potAlwaysCombine, false);
    SetPropertyOptions(options);
    switch (Value) {
    case xctPDF:
        FHTML->SetConvertType(htPDF);
        break;
    case xctTIFF:
        FHTML->SetConvertType(htTIFF);
        break;
    case xctJPEG:
        FHTML->SetConvertType(htJPG);
        break;
    case xctPNG:
        FHTML->SetConvertType(htPNG);
        break;
    case xctAccess:
        SetCombineFiles(true);
        SetPropertyOptions(PropertyOptions() | potAlwaysCombine);
        break;
    // The remaining types leave FHTML with its last rendering type.
    default:
        break;
    }
    SetDefaultExt(ConvertTypeExt(Value));
}

void TXMLProperties::SetConvertMethod(TXMLConvertMethod Value)
{
    FConvertMethod = Value;
    // This works one way only: the other methods leave ImageConvertMethod alone.
    if (Value == xcmHighlight)
        ImageConvertMethod = icmHighlight;
}

QString TXMLProperties::cmdXMLReport() const
{
    return FConvertMethod == xcmReport ? FReport->FileName : QString();
}

void TXMLProperties::SetcmdXMLReport(const QString &Value)
{
    // An empty name must not switch the method to report.
    if (Value.isEmpty())
        return;
    SetConvertMethod(xcmReport);
    FReport->FileName = Value;
}

bool TXMLProperties::wizardShowFolderCombine() const
{
    // Exactly one of the folder-combine, folder and file conditions holds. Three Excel sources
    // give the first, three PDF sources or one CSV source the second, and one PDF source or any
    // number of Access sources the third.
    return FileCount() > 1 && FConvertType == xctExcel;
}

bool TXMLProperties::wizardShowFolder() const
{
    return !wizardShowFolderCombine() && FConvertType != xctAccess &&
           (FileCount() > 1 || typeIn({xctCSV, xctDBF, xctSQL, xctImageExtract}));
}

bool TXMLProperties::wizardShowFile() const
{
    return !wizardShowFolder() && !wizardShowFolderCombine();
}

bool TXMLProperties::wizardShowXMLTable() const
{
    // Several sources qualify only when they are combined.
    return (FileCount() == 1 || CombineFiles()) &&
           typeIn({xctCSV, xctDBF, xctExcel, xctSQL, xctSQLite, xctAccess});
}

bool TXMLProperties::wizardShowFilters() const
{
    return wizardShowXMLTable();
}

bool TXMLProperties::wizardShowXMLTableCombine() const
{
    return FileCount() > 1 && typeIn({xctCSV, xctDBF, xctSQL});
}

bool TXMLProperties::wizardShowTextFormat() const
{
    return typeIn({xctJSON, xctXML});
}

bool TXMLProperties::wizardShowTransform() const
{
    return typeIn({xctPDF, xctJSON, xctXML, xctHTML});
}

bool TXMLProperties::wizardShowMethod() const
{
    // A stylesheet file rules out the choice of method, and through this condition the report as
    // well.
    return typeIn({xctPDF, xctHTML}) && FXMLTransform->XSLT.isEmpty();
}

bool TXMLProperties::wizardShowReport() const
{
    return wizardShowMethod() && FConvertMethod == xcmReport;
}

bool TXMLProperties::wizardShowImageMethod() const
{
    return typeIn({xctTIFF, xctJPEG});
}

bool TXMLProperties::GetwizardShowComment() const
{
    return typeIn({xctPDF, xctRTF, xctDoc, xctTIFF, xctJPEG});
}

bool TXMLProperties::InitDestination()
{
    // The base class goes first, as the folder name is derived from the destination it leaves.
    const bool result = TCustomProperties::InitDestination();
    if (result && FileCount() == 1 && typeIn({xctCSV, xctDBF, xctSQL, xctImageExtract}))
        SetDestination(ExtractFileNameNoExt(Destination(), true) + u'/');
    // Definitions are looked for even when the base call returned false. Entries are sorted by
    // name, so of "a.tdf" and "b.tdf" the first is loaded; with none found the present definitions
    // stay.
    if (FileCount() >= 1) {
        QString folder = List()->BasePath();
        if (folder.isEmpty())
            folder = ExtractPathPart(List()->GetPath(0));
        if (!folder.isEmpty()) {
            QStringList found;
            const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo &fi : entries)
                if (IsFileExt(fi.fileName(), QStringLiteral("tdf")))
                    found.append(fi.filePath());
            if (!found.isEmpty())
                FXMLTable->Load(found.first());
        }
    }
    return result;
}

void TXMLProperties::SaveToIni(const IXMLIniPtr &Ini)
{
    TCustomProperties::SaveToIni(Ini);
    // The position is put back on both paths, so an exception from the filters does not leave the
    // caller inside their sub-key.
    const TXMLIniBookmark mark = Ini->GetBookmark();
    try {
        Ini->OpenKey(QStringLiteral("\\filters"), true);
        FFilters->SaveToIni(Ini);
    } catch (...) {
        Ini->SetBookmark(mark);
        throw;
    }
    Ini->SetBookmark(mark);
}

void TXMLProperties::LoadFromIni(const IXMLIniPtr &Ini)
{
    TCustomProperties::LoadFromIni(Ini);
    // Cleared before the key is looked for, so settings without stored filters give an empty set
    // and not the previous one.
    FFilters->Clear();
    const TXMLIniBookmark mark = Ini->GetBookmark();
    try {
        if (Ini->OpenKey(QStringLiteral("\\filters"), false))
            FFilters->LoadFromIni(Ini);
    } catch (...) {
        Ini->SetBookmark(mark);
        throw;
    }
    Ini->SetBookmark(mark);
}

void registerXMLConvProp()
{
    // The meta-object is static and lives as long as the program; with the constructors marked
    // invokable, an object can be made from it alone.
    DefaultPropertiesClass() = &TXMLProperties::staticMetaObject;
}
