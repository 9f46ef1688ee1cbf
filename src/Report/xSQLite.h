// A thin layer over SQLite for the report's scratch database: a database with transaction and
// savepoint helpers and a case-insensitive collation "UTF16", a forward-only query with the
// program's rules for field types, queries opened with parameters (always bound, never written
// into the statement), and a process-wide history of the statements run.
#pragma once
#include "Common/xVariant.h"
#include "Converter/Core/Window/Stores/MemData.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class QCollator;

class ESQLiteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A plain SQL identifier: a letter or "_", then letters, digits or "_".
bool IsPlainSQLIdentifier(const QString &Name);

class TxSQLiteDatabase
{
public:
    TxSQLiteDatabase();
    virtual ~TxSQLiteDatabase();
    TxSQLiteDatabase(const TxSQLiteDatabase &) = delete;
    TxSQLiteDatabase &operator=(const TxSQLiteDatabase &) = delete;

    QString DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString &Value) { FDatabaseName = Value; }
    // A new, empty database file, opened at once; fails when the file exists.
    void CreateDatabase();
    void Open();
    void Close();
    bool Connected() const { return FHandle != nullptr; }
    sqlite3 *Handle() const { return FHandle; }

    // Runs statements that return no rows.
    void Execute(const QString &SQL);
    // "begin transaction" / "end transaction" go to the history first.
    void StartTransaction();
    void Commit();
    void CommitTran() { Commit(); }
    void Rollback();
    // Not recorded in the history. The name must be a plain identifier.
    void Savepoint(const QString &Name);
    void Release(const QString &Name);
    void RollbackSavepoint(const QString &Name);

protected:
    // After opening or creating: registers the collation "UTF16".
    virtual void AfterConnect();

private:
    void connect(int Flags);
    void raise(const QString &What) const;

    QString FDatabaseName;
    sqlite3 *FHandle = nullptr;
    std::unique_ptr<QCollator> FCollator;
};

// A column of a query: name, declared type and the field it becomes.
struct TSQLiteColumn
{
    QString Name;
    QString DeclaredType;
};
struct TFieldDef
{
    QString Name;
    TFieldType DataType = ftWideString;
    int Size = 0;
};

class TxSQLiteQuery;
using TInitFieldDefEvent =
    std::function<void(TxSQLiteQuery *Sender, const TSQLiteColumn &AColumn, TFieldDef &AFieldDef)>;

// A forward-only query over one statement.
class TxSQLiteQuery
{
public:
    TxSQLiteQuery(TxSQLiteDatabase *Database, const QString &SQL);
    ~TxSQLiteQuery();
    TxSQLiteQuery(const TxSQLiteQuery &) = delete;
    TxSQLiteQuery &operator=(const TxSQLiteQuery &) = delete;

    // Prepares the statement; parameters may be bound before Open.
    void Prepare();
    void BindNull(const QString &Name);
    void BindValue(const QString &Name, const Variant &Value);
    // Runs the statement up to its first row and makes the field definitions.
    void Open();
    bool Eof() const { return FEof; }
    void Next();
    int FieldCount() const { return int(FFieldDefs.size()); }
    const TFieldDef &FieldDef(int Index) const { return FFieldDefs.at(size_t(Index)); }
    // The value of the current row as its field takes it.
    Variant Value(int Index) const;
    // The remaining rows in a new open table, positioned on its first record.
    std::unique_ptr<TMemData> ToMemData();

    TInitFieldDefEvent OnInitFieldDef;

private:
    void step();
    // Every parameter whose name (without its prefix) equals Name ignoring case.
    std::vector<int> parameterIndexes(const QString &Name) const;

    TxSQLiteDatabase *FDatabase;
    QString FSQL;
    sqlite3_stmt *FStmt = nullptr;
    bool FEof = true;
    std::vector<TFieldDef> FFieldDefs;
};

// Parameter text: items separated by the character 5, each a type letter, one separator character,
// the name, "=" and the value; "null" (any case) gives a null parameter. Letters: "i" integer, "l"
// large integer, "s" and "w" text, "d" date-time (days since 1899-12-30 as a number). Stream
// handles ("g", "t", "b") are refused, and so is any other letter.
struct TSQLiteParam
{
    QChar Letter;
    QString Name;
    QString Text;
    bool IsNull = false;
    Variant Value;
};
std::vector<TSQLiteParam> ParseSQLParams(const QString &Params);

// The statement text of a value: null, a date as its Julian day number, a text quoted with inner
// quotes doubled, a byte array as X'..', numbers in the invariant form.
QString SQLLiteral(const Variant &Value);

// An open query on Database with the parameters bound; the caller owns it. The statement and its
// parameters go to the history first.
std::unique_ptr<TxSQLiteQuery> OpenQueryOn(TxSQLiteDatabase *Database, const QString &SQL,
                                           const QString &Params = QString());

struct THistoryRec
{
    QString Caption;
    QString SQL;
};

// Statements run, newest first; usable from any thread. Beyond its capacity the oldest go.
class TDBQueryHistory
{
public:
    explicit TDBQueryHistory(int Capacity);
    // Records the statement with its parameters written in (for reading only); a statement of
    // blank lines is not recorded; the same text in other letter case moves to the front.
    void Add(const QString &SQL, const QString &Params = QString());
    int Count() const;
    THistoryRec GetItem(int Index) const;
    void Clear();
    int Capacity() const { return FCapacity; }

    // The statement with the parameter values written in.
    static QString InlineParams(const QString &SQL, const QString &Params);
    // The first non-blank line trimmed; "select" or "select *" joined with the next line.
    static QString MakeCaption(const QString &Text);

private:
    mutable std::mutex FRTL;
    std::vector<THistoryRec> FList;
    int FCapacity;
};

// The process-wide history (capacity 100).
TDBQueryHistory *QueryHistory();
