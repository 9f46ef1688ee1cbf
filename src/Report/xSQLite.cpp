/*
 * Runs SQL on one SQLite connection and hands the results back as typed values or as an in-memory
 * table. OpenQueryOn is the usual route: it checks the parameter text, records the statement in
 * the shared history, prepares it, binds the values and steps to the first row. After that the
 * caller alternates Value and Next, or lets ToMemData consume the rest. Field types are fixed
 * once, on opening, and Value converts each stored value to them. Dates cross the border in both
 * directions by one constant offset, and failures surface as ESQLiteError.
 */
#include "Report/xSQLite.h"

#include "Common/xNaturalSort.h"
#include "Common/xRtti.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <cstring>
#include <sqlite3.h>

namespace {

// Days from the Julian day epoch to 1899-12-30.
constexpr double KJulianOffset = 2415018.5;

// A control character, so that values may contain spaces, commas, semicolons and equals signs.
// splitParams and ParseSQLParams both split on it.
const QChar KParamSeparator(5);

// Wider than IsPlainSQLIdentifier: letters of any script and "$" count too. replaceParams uses it
// to find where a ":name" ends and whether a colon directly follows a word.
bool isIdentChar(QChar c)
{
    return c == u'_' || c == u'$' || (c >= u'0' && c <= u'9') || c.isLetter();
}

// Bytes is a byte count, not a character count; an odd last byte is dropped, so 7 bytes give 3
// UTF-16 units. With fewer than 2 bytes Data is not read and may be null.
QString fromUtf16Bytes(const void *Data, int Bytes)
{
    QString s(Bytes / 2, Qt::Uninitialized);
    if (Bytes >= 2)
        std::memcpy(s.data(), Data, size_t(Bytes / 2) * sizeof(char16_t));
    return s;
}

// SQLite's collation callback. Arg is the collator registered in AfterConnect, the lengths are in
// bytes and the texts carry no terminator, so both are copied into strings before the comparison.
int compareUtf16(void *Arg, int Len1, const void *S1, int Len2, const void *S2)
{
    const auto *collator = static_cast<const QCollator *>(Arg);
    const int r = collator->compare(fromUtf16Bytes(S1, Len1), fromUtf16Bytes(S2, Len2));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Doubling the inner quotes keeps the value one SQL literal: O'Neil becomes 'O''Neil'.
QString quoted(const QString &Text)
{
    QString r = Text;
    r.replace(u'\'', QStringLiteral("''"));
    return u'\'' + r + u'\'';
}

// Day 2, which is 1900-01-01, gives the number 2415020.5. BindValue adds the same offset, so
// written and bound dates lie on one scale.
QString julianText(double Days)
{
    return FloatToVarText(Days + KJulianOffset);
}

// The parameters of a text, leniently: nothing is refused (for the history).
struct TParamItem
{
    QChar Letter;
    QString Name;
    QString Value;
};
std::vector<TParamItem> splitParams(const QString &Params)
{
    std::vector<TParamItem> items;
    for (const QString &item : Params.split(KParamSeparator, Qt::SkipEmptyParts)) {
        // An item needs its type letter and the one character after it, which mid(2) skips.
        if (item.size() < 2)
            continue;
        const QString rest = item.mid(2);
        // Only the first "=" divides name and value: "s:Name=a=b" gives the letter s, the name
        // Name and the value "a=b".
        const qsizetype eq = rest.indexOf(u'=');
        if (eq < 0)
            continue;
        items.push_back({item.at(0), rest.left(eq), rest.mid(eq + 1)});
    }
    return items;
}

// SQL with every ":name" that the map holds (whole names, case ignored) replaced in one pass, so
// a value written in is never read again as a reference.
QString replaceParams(const QString &SQL, const QHash<QString, QString> &Values)
{
    QString out;
    out.reserve(SQL.size());
    for (qsizetype i = 0; i < SQL.size(); ++i) {
        const QChar c = SQL.at(i);
        // A colon right after an identifier character starts no reference, so the one in "12:30"
        // is copied as it is.
        if (c != u':' || (i > 0 && isIdentChar(SQL.at(i - 1)))) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < SQL.size() && isIdentChar(SQL.at(end)))
            ++end;
        const auto it = Values.constFind(SQL.mid(i + 1, end - i - 1).toLower());
        // For a lone colon or a name not in the map only the colon is copied; the following
        // characters then pass through the loop as ordinary text.
        if (end == i + 1 || it == Values.constEnd()) {
            out += c;
            continue;
        }
        out += it.value();
        // The loop's own increment then lands on the first character after the name.
        i = end - 1;
    }
    return out;
}

} // namespace

// ASCII only, and a digit may not come first: "a1" passes, "1a" fails at index 0.
bool IsPlainSQLIdentifier(const QString &Name)
{
    if (Name.isEmpty())
        return false;
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char16_t c = Name.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        if (!letter && (i == 0 || c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

// --- TxSQLiteDatabase

TxSQLiteDatabase::TxSQLiteDatabase() = default;

// Closing here, before the members are destroyed, means the collator still exists while SQLite
// holds a pointer to it.
TxSQLiteDatabase::~TxSQLiteDatabase()
{
    Close();
}

// Always throws. SQLite's message describes the latest call on the handle, so call this directly
// after the one that failed.
void TxSQLiteDatabase::raise(const QString &What) const
{
    const QString detail = FHandle ? QString::fromUtf8(sqlite3_errmsg(FHandle)) : QString();
    throw ESQLiteError((What + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)).toStdString());
}

void TxSQLiteDatabase::connect(int Flags)
{
    Close();
    const QByteArray name = QFile::encodeName(FDatabaseName);
    if (sqlite3_open_v2(name.constData(), &FHandle, Flags, nullptr) != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails. It carries the error text, so
        // the message is copied first, and the handle must still be closed.
        const QString detail = FHandle ? QString::fromUtf8(sqlite3_errmsg(FHandle)) : QString();
        sqlite3_close(FHandle);
        FHandle = nullptr;
        throw ESQLiteError(("Can not open database " + FDatabaseName + ": " + detail).toStdString());
    }
    // Collations belong to a connection, not to the database file, so this has to run after every
    // opening.
    AfterConnect();
}

void TxSQLiteDatabase::CreateDatabase()
{
    // Made here, exclusively and for this user only, so the database is a file of its own.
    QFile file(FDatabaseName);
    // NewOnly makes an existing file an error instead of emptying it. It also means that the
    // removal further down can only hit a file made here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ESQLiteError(
            ("Can not create database " + FDatabaseName + ": " + file.errorString()).toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    try {
        // SQLite takes a file of zero length as an empty database, so no create flag is needed.
        connect(SQLITE_OPEN_READWRITE);
    } catch (...) {
        QFile::remove(FDatabaseName);
        throw;
    }
}

void TxSQLiteDatabase::Open()
{
    // Without SQLITE_OPEN_CREATE a missing file is an error and is not silently made.
    connect(SQLITE_OPEN_READWRITE);
}

void TxSQLiteDatabase::Close()
{
    if (!FHandle)
        return;
    // The v2 form accepts statements that are not yet finalized: SQLite keeps the connection alive
    // until the last of them goes.
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
}

void TxSQLiteDatabase::AfterConnect()
{
    // Made once and kept across reopening, since SQLite stores the bare pointer. An override of
    // this method that omits the base call leaves the connection without the collation.
    if (!FCollator) {
        FCollator = std::make_unique<QCollator>(NameCollator());
    }
    if (sqlite3_create_collation(FHandle, "UTF16", SQLITE_UTF16LE, FCollator.get(), compareUtf16) !=
        SQLITE_OK)
        raise(QStringLiteral("Can not register the collation UTF16"));
}

void TxSQLiteDatabase::Execute(const QString &SQL)
{
    if (!FHandle)
        throw ESQLiteError("Database not open");
    char *error = nullptr;
    // The text may hold several statements separated by semicolons; SQLite runs them in turn and
    // stops at the first failure. Rows are discarded, as no callback is given.
    if (sqlite3_exec(FHandle, SQL.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "SQL error");
        // SQLite allocated the message, so it is copied first and then released with SQLite's own
        // function.
        sqlite3_free(error);
        throw ESQLiteError(message.toStdString());
    }
}

void TxSQLiteDatabase::StartTransaction()
{
    if (TDBQueryHistory *history = QueryHistory())
        history->Add(QStringLiteral("begin transaction"));
    // Deferred: SQLite takes no lock here but waits for the first read or write. The history entry
    // is made before this runs, so it remains even if the statement fails.
    Execute(QStringLiteral("begin deferred transaction"));
}

void TxSQLiteDatabase::Commit()
{
    if (TDBQueryHistory *history = QueryHistory())
        history->Add(QStringLiteral("end transaction"));
    Execute(QStringLiteral("commit transaction"));
}

void TxSQLiteDatabase::Rollback()
{
    Execute(QStringLiteral("rollback transaction"));
}

// A savepoint name cannot be bound as a parameter and has to be joined to the statement. Anything
// but a plain identifier throws before any SQL runs.
static QString savepointName(const QString &Name)
{
    if (!IsPlainSQLIdentifier(Name))
        throw ESQLiteError(("Invalid savepoint name: " + Name).toStdString());
    return Name;
}

void TxSQLiteDatabase::Savepoint(const QString &Name)
{
    Execute(QStringLiteral("savepoint ") + savepointName(Name));
}

// Keeps the changes and removes the savepoint. If it was the outermost one, with no transaction
// begun around it, SQLite commits.
void TxSQLiteDatabase::Release(const QString &Name)
{
    Execute(QStringLiteral("release savepoint ") + savepointName(Name));
}

// Undoes the changes made since the savepoint but leaves the savepoint itself active; Release is
// still needed to remove it.
void TxSQLiteDatabase::RollbackSavepoint(const QString &Name)
{
    Execute(QStringLiteral("rollback transaction to savepoint ") + savepointName(Name));
}

// --- TxSQLiteQuery

TxSQLiteQuery::TxSQLiteQuery(TxSQLiteDatabase *Database, const QString &SQL) : FDatabase(Database), FSQL(SQL)
{
}

TxSQLiteQuery::~TxSQLiteQuery()
{
    sqlite3_finalize(FStmt);
}

void TxSQLiteQuery::Prepare()
{
    // The bind methods and Open all call Prepare, so a repeated call must keep the statement
    // together with the values already bound to it.
    if (FStmt)
        return;
    if (!FDatabase || !FDatabase->Connected())
        throw ESQLiteError("Database not open");
    const QByteArray sql = FSQL.toUtf8();
    // Only the first statement of the text is compiled; what follows it is ignored, unlike in
    // Execute.
    if (sqlite3_prepare_v2(FDatabase->Handle(), sql.constData(), int(sql.size()), &FStmt, nullptr) !=
        SQLITE_OK)
        throw ESQLiteError(QString::fromUtf8(sqlite3_errmsg(FDatabase->Handle())).toStdString());
    // Blank text or a mere comment compiles without an error but yields no statement.
    if (!FStmt)
        throw ESQLiteError("Empty statement");
}

std::vector<int> TxSQLiteQuery::parameterIndexes(const QString &Name) const
{
    std::vector<int> found;
    const int count = sqlite3_bind_parameter_count(FStmt);
    // SQLite numbers parameters from 1.
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(FStmt, i);
        // A bare "?" has no name and is skipped. For the others the first character is the prefix,
        // so the name "id" matches both ":id" and "@ID", which SQLite counts as two parameters.
        if (name && name[0] && QString::fromUtf8(name + 1).compare(Name, Qt::CaseInsensitive) == 0)
            found.push_back(i);
    }
    return found;
}

void TxSQLiteQuery::BindNull(const QString &Name)
{
    Prepare();
    for (int i : parameterIndexes(Name))
        sqlite3_bind_null(FStmt, i);
}

// Bind before Open, because SQLite refuses to bind to a statement that has been stepped and not
// reset. A name that the statement does not use is passed over without an error.
void TxSQLiteQuery::BindValue(const QString &Name, const Variant &Value)
{
    Prepare();
    for (int i : parameterIndexes(Name)) {
        int rc = SQLITE_OK;
        switch (Value.type()) {
        case varNull:
        case varEmpty:
            rc = sqlite3_bind_null(FStmt, i);
            break;
        case varInteger:
        case varLongWord:
        case varInt64:
        case varBoolean:
            rc = sqlite3_bind_int64(FStmt, i, Value.toInt64());
            break;
        case varDouble:
            rc = sqlite3_bind_double(FStmt, i, Value.toDouble());
            break;
        case varDate:
            // Stored as a Julian day number; Value subtracts the same offset when a date field is
            // read.
            rc = sqlite3_bind_double(FStmt, i, Value.toDate() + KJulianOffset);
            break;
        default: {
            const QString text = Value.toString();
            // The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its
            // own copy, which is needed because the string ends with this block.
            rc = sqlite3_bind_text16(FStmt, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            throw ESQLiteError(("Can not bind parameter " + Name).toStdString());
    }
}

void TxSQLiteQuery::step()
{
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) {
        FEof = false;
        return;
    }
    // Set before the throw, so that after a failure Value gives null and Next does nothing.
    FEof = true;
    if (rc != SQLITE_DONE)
        throw ESQLiteError(QString::fromUtf8(sqlite3_errmsg(FDatabase->Handle())).toStdString());
}

void TxSQLiteQuery::Open()
{
    Prepare();
    // The first step comes before the field definitions, because a column without a declared type
    // takes its type from the first row.
    step();
    FFieldDefs.clear();
    const int count = sqlite3_column_count(FStmt);
    for (int i = 0; i < count; ++i) {
        TSQLiteColumn column;
        column.Name = QString::fromUtf8(sqlite3_column_name(FStmt, i));
        const char *decl = sqlite3_column_decltype(FStmt, i);
        // SQLite reports no declared type for an expression such as count(*), only for a result
        // taken directly from a table column.
        column.DeclaredType = decl ? QString::fromUtf8(decl) : QString();
        TFieldDef def;
        def.Name = column.Name;
        const QString type = column.DeclaredType.toLower();
        const QString &declared = column.DeclaredType;
        if (type == QLatin1String("date") || type == QLatin1String("time") ||
            type == QLatin1String("datetime")) {
            def.DataType = ftDateTime;
        } else if (type == QLatin1String("boolean")) {
            def.DataType = ftBoolean;
        } else if (declared.startsWith(QLatin1String("numeric")) && declared.size() >= 3 &&
                   declared.mid(declared.size() - 3, 2) == QLatin1String(",0")) {
            // A scale of zero means whole numbers: "numeric(10,0)" ends in ",0)", and the two
            // characters tested are ",0".
            def.DataType = ftLargeint;
        } else if (type.contains(QLatin1String("int"))) {
            // From here the tests look for parts of the name in the order of SQLite's affinity
            // rules, so "int" wins over "char" when a type contains both.
            def.DataType = ftLargeint;
        } else if (type.contains(QLatin1String("char")) || type.contains(QLatin1String("clob")) ||
                   type.contains(QLatin1String("text"))) {
            def.DataType = ftWideString;
        } else if (type.contains(QLatin1String("real")) || type.contains(QLatin1String("floa")) ||
                   type.contains(QLatin1String("doub"))) {
            def.DataType = ftFloat;
        } else if (!type.isEmpty() && !type.contains(QLatin1String("blob"))) {
            def.DataType = ftFloat; // numeric affinity
        } else {
            // No declared type: the first row's value decides.
            switch (FEof ? SQLITE_NULL : sqlite3_column_type(FStmt, i)) {
            // Types containing "blob" arrive here as well. Without a row there is no value to
            // inspect, so SQLITE_NULL stands in; an empty result or a null in the first row makes
            // the column text.
            case SQLITE_INTEGER:
                def.DataType = ftLargeint;
                break;
            case SQLITE_FLOAT:
                def.DataType = ftFloat;
                break;
            case SQLITE_BLOB:
                def.DataType = ftBlob;
                break;
            default:
                def.DataType = ftWideString;
                break;
            }
        }
        if (def.DataType == ftWideString)
            def.Size = 255;
        // The handler gets the definition by reference and can change name, type or size before it
        // is stored. Value and ToMemData then follow what it set.
        if (OnInitFieldDef)
            OnInitFieldDef(this, column, def);
        FFieldDefs.push_back(def);
    }
}

void TxSQLiteQuery::Next()
{
    // Stepping a finished statement again would make SQLite start it over from the first row.
    if (!FEof)
        step();
}

Variant TxSQLiteQuery::Value(int Index) const
{
    if (FEof || Index < 0 || Index >= FieldCount())
        return Variant::null();
    // The storage type is read before any column access below, since those calls may convert the
    // value and leave its type undefined.
    const int type = sqlite3_column_type(FStmt, Index);
    if (type == SQLITE_NULL)
        return Variant::null();
    switch (FFieldDefs[size_t(Index)].DataType) {
    case ftDateTime: {
        // A number is taken as a Julian day: 2415020.5 gives day 2. Other content is parsed as
        // date text, and text that does not parse gives null.
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return Variant::fromDate(sqlite3_column_double(FStmt, Index) - KJulianOffset);
        double days = 0;
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(FStmt, Index)));
        return TryVarTextToDate(text, days) ? Variant::fromDate(days) : Variant::null();
    }
    case ftBoolean:
        return Variant(sqlite3_column_int64(FStmt, Index) != 0);
    case ftInteger:
    case ftLargeint:
        return Variant(static_cast<long long>(sqlite3_column_int64(FStmt, Index)));
    case ftFloat:
        return Variant(sqlite3_column_double(FStmt, Index));
    case ftBlob: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(FStmt, Index));
        // The bytes are decoded as UTF-8 and returned as text.
        return Variant(QString::fromUtf8(bytes, sqlite3_column_bytes(FStmt, Index)));
    }
    case ftString:
    case ftWideString:
        break;
    }
    // The text must be fetched before its byte count, as this call may convert the value to
    // UTF-16. The pointer lasts only until the next step or conversion, hence the copy.
    const void *text = sqlite3_column_text16(FStmt, Index);
    return Variant(fromUtf16Bytes(text, sqlite3_column_bytes16(FStmt, Index)));
}

std::unique_ptr<TMemData> TxSQLiteQuery::ToMemData()
{
    auto table = std::make_unique<TMemData>();
    // Pairs a query column with its table field; the two positions drift apart once a repeated
    // name has been skipped.
    std::vector<std::pair<int, TMemField *>> map;
    for (int i = 0; i < FieldCount(); ++i) {
        const TFieldDef &def = FFieldDefs[size_t(i)];
        // A name taken already (ignoring case) keeps its first column.
        if (table->FindField(def.Name))
            continue;
        map.emplace_back(i, table->AddField(def.Name, def.DataType, def.Size));
    }
    table->Open();
    // Starts at the current row and leaves the query at its end, so a second call would give a
    // table without records.
    while (!FEof) {
        table->Append();
        for (const auto &[column, field] : map)
            field->SetValue(Value(column));
        table->Post();
        Next();
    }
    table->First();
    return table;
}

// --- Parameters and literals

std::vector<TSQLiteParam> ParseSQLParams(const QString &Params)
{
    std::vector<TSQLiteParam> result;
    for (const QString &item : Params.split(KParamSeparator, Qt::SkipEmptyParts)) {
        // Empty parts were skipped, so the first character exists.
        const QChar letter = item.at(0);
        const char16_t l = letter.toLower().unicode();
        if (l == u'g' || l == u't' || l == u'b')
            throw ESQLiteError(("Stream parameters are not supported: " + QString(letter)).toStdString());
        if (l != u'i' && l != u'l' && l != u's' && l != u'w' && l != u'd')
            throw ESQLiteError(("Unknown parameter type: " + QString(letter)).toStdString());
        const QString rest = item.mid(2);
        const qsizetype eq = rest.indexOf(u'=');
        // Stricter than splitParams: an empty name is refused as well. An item of one character
        // leaves rest empty, finds no "=" and ends here too.
        if (item.size() < 2 || eq <= 0)
            throw ESQLiteError(("Invalid parameter: " + item).toStdString());
        TSQLiteParam p;
        p.Letter = letter;
        p.Name = rest.left(eq);
        p.Text = rest.mid(eq + 1);
        // This holds for text parameters too, so the word null cannot be passed as a text value.
        p.IsNull = p.Text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
        if (!p.IsNull) {
            bool ok = true;
            if (l == u'i') {
                // Limited to the range of int: 3000000000 fails with the letter i but is accepted
                // with l.
                p.Value = Variant(p.Text.trimmed().toInt(&ok));
            } else if (l == u'l') {
                p.Value = Variant(p.Text.trimmed().toLongLong(&ok));
            } else if (l == u'd') {
                double days = 0;
                ok = TryStrToFloat(p.Text.trimmed(), days);
                p.Value = Variant::fromDate(days);
            } else {
                // Text keeps its outer spaces, whereas the numeric forms are trimmed.
                p.Value = Variant(p.Text);
            }
            if (!ok)
                throw ESQLiteError(("Invalid value of parameter " + p.Name + ": " + p.Text).toStdString());
        }
        result.push_back(std::move(p));
    }
    return result;
}

QString SQLLiteral(const Variant &Value)
{
    switch (Value.type()) {
    case varNull:
    case varEmpty:
        return QStringLiteral("null");
    case varDate:
        return julianText(Value.toDate());
    case varUString:
        return quoted(Value.toString());
    default:
        return Value.toString();
    }
}

std::unique_ptr<TxSQLiteQuery> OpenQueryOn(TxSQLiteDatabase *Database, const QString &SQL,
                                           const QString &Params)
{
    // Parsed first, so malformed parameters throw before anything is recorded or prepared.
    const std::vector<TSQLiteParam> params = ParseSQLParams(Params);
    // Recorded before it is prepared, so a statement that SQLite rejects can still be found in the
    // history.
    if (TDBQueryHistory *history = QueryHistory())
        history->Add(SQL, Params);
    auto query = std::make_unique<TxSQLiteQuery>(Database, SQL);
    query->Prepare();
    for (const TSQLiteParam &p : params) {
        if (p.IsNull)
            query->BindNull(p.Name);
        else
            query->BindValue(p.Name, p.Value);
    }
    query->Open();
    return query;
}

// --- TDBQueryHistory

TDBQueryHistory::TDBQueryHistory(int Capacity) : FCapacity(Capacity) {}

QString TDBQueryHistory::InlineParams(const QString &SQL, const QString &Params)
{
    QHash<QString, QString> values;
    for (const TParamItem &item : splitParams(Params)) {
        const char16_t l = item.Letter.toLower().unicode();
        QString text = item.Value;
        if (text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            text = QStringLiteral("null");
        } else if (l == u's' || l == u'w') {
            text = quoted(text);
        } else if (l == u'd') {
            double days = 0;
            // The number is followed by a readable date in an SQL comment. A value that is not a
            // number stays as it was given.
            if (TryStrToFloat(text.trimmed(), days))
                text =
                    julianText(days) + QStringLiteral(" /* ") + DateToVarText(days) + QStringLiteral(" */");
        } else if (l == u'g' || l == u'b') {
            text = QStringLiteral("null /* blob */");
        }
        // Names are stored in lower case because replaceParams looks them up that way. If a name
        // occurs twice, the later value wins.
        values.insert(item.Name.toLower(), text);
    }
    return values.isEmpty() ? SQL : replaceParams(SQL, values);
}

QString TDBQueryHistory::MakeCaption(const QString &Text)
{
    const QStringList lines = Text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        // The bare keyword would say nothing in a list: "select", then "a, b", then "from t" gives
        // the caption "select a, b". If no further text follows, the keyword line itself is
        // returned.
        if (line.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0 ||
            line.compare(QLatin1String("select *"), Qt::CaseInsensitive) == 0) {
            for (qsizetype j = i + 1; j < lines.size(); ++j)
                if (!lines.at(j).trimmed().isEmpty())
                    return line + u' ' + lines.at(j).trimmed();
        }
        return line;
    }
    return QString();
}

void TDBQueryHistory::Add(const QString &SQL, const QString &Params)
{
    // The text is built before the lock is taken, so other threads wait only for the change to the
    // list.
    const QString text = InlineParams(SQL, Params);
    const QString caption = MakeCaption(text);
    if (caption.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(FRTL);
    const auto same = std::find_if(FList.begin(), FList.end(), [&](const THistoryRec &r) {
        return r.SQL.compare(text, Qt::CaseInsensitive) == 0;
    });
    // The old entry goes and the new one is put in front, so the list holds no repeats and keeps
    // the latest spelling.
    if (same != FList.end())
        FList.erase(same);
    FList.insert(FList.begin(), THistoryRec{caption, text});
    // Each call adds at most one entry, so this drops just the oldest. A capacity of zero or less
    // means no limit.
    if (FCapacity > 0 && int(FList.size()) > FCapacity)
        FList.resize(size_t(FCapacity));
}

int TDBQueryHistory::Count() const
{
    std::lock_guard<std::mutex> guard(FRTL);
    return int(FList.size());
}

// Returns a copy, which stays valid when another thread changes the list. An index out of range
// throws std::out_of_range, which can happen even right after Count if the list was cleared in
// between.
THistoryRec TDBQueryHistory::GetItem(int Index) const
{
    std::lock_guard<std::mutex> guard(FRTL);
    return FList.at(size_t(Index));
}

void TDBQueryHistory::Clear()
{
    std::lock_guard<std::mutex> guard(FRTL);
    FList.clear();
}

TDBQueryHistory *QueryHistory()
{
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together.
    static TDBQueryHistory history(100);
    return &history;
}
