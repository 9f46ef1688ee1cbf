/*
 * Runs SQL against a scratch database and checks what comes back: rows, field types, error texts,
 * sort order and the recorded statements. The database tests share a fixture that makes a new file
 * in a temporary folder and then empties the history behind QueryHistory(), so that positions and
 * counts in it refer to the running test. Statements with parameters go through OpenQueryOn, with
 * the parameters packed into one text. The last two tests need no database and use history objects
 * of their own.
 */
#include "Report/xSQLite.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Parts one parameter from the next in a parameter text. Being a control character, it leaves
// semicolons, quotes and spaces free for use inside values.
const QChar KSep(5);

class SQLiteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.SetDatabaseName(dir.filePath(QStringLiteral("scratch.sqb")));
        db.CreateDatabase();
        QueryHistory()->Clear();
    }

    // The rows of a query as "a|b|c" texts.
    static QStringList rows(TxSQLiteQuery &Query)
    {
        QStringList out;
        // An opened query already stands on its first row, so Eof is tested before anything is
        // read. The loop leaves the query at its end; a null cell becomes an empty text, as in
        // "2||x".
        for (; !Query.Eof(); Query.Next()) {
            QStringList cells;
            for (int i = 0; i < Query.FieldCount(); ++i)
                cells << VarToStr(Query.Value(i));
            out << cells.join(u'|');
        }
        return out;
    }

    // Declared before db so that it is destroyed after it: the database object goes first, then
    // the folder with its file.
    QTemporaryDir dir;
    TxSQLiteDatabase db;
};

} // namespace

TEST_F(SQLiteTest, ParametersAreBoundNotWrittenIntoTheStatement)
{
    db.Execute(QStringLiteral("create table t (id integer, idx integer, name text)"));
    const QString insert = QStringLiteral("insert into t values (:id, :idx, :name)");
    OpenQueryOn(&db, insert,
                QStringLiteral("i:id=1") + KSep + QStringLiteral("i:idx=22") + KSep +
                    QStringLiteral("s:name=O'Brien"));
    // Names match without regard to case (ID for :id), and the value null binds a null even for an
    // integer. The semicolon text must arrive as plain data.
    OpenQueryOn(&db, insert,
                QStringLiteral("i:ID=2") + KSep + QStringLiteral("i:idx=null") + KSep +
                    QStringLiteral("w:Name=x; drop table t"));
    auto query =
        OpenQueryOn(&db, QStringLiteral("select id, idx, name from t where name <> :skip order by id"),
                    QStringLiteral("s:skip=nobody"));
    EXPECT_EQ(rows(*query), QStringList({"1|22|O'Brien", "2||x; drop table t"}));

    // The history shows the values written in, whole names only.
    ASSERT_GE(QueryHistory()->Count(), 1);
    // The insert is searched for because other statements are recorded too. Replacing :id inside
    // :idx would give 1x instead of 22, and the quote in O'Brien has to be doubled in the written
    // form.
    bool seen = false;
    for (int i = 0; i < QueryHistory()->Count(); ++i)
        seen |= QueryHistory()->GetItem(i).SQL == "insert into t values (1, 22, 'O''Brien')";
    EXPECT_TRUE(seen);
}

TEST_F(SQLiteTest, ParameterTextsThatAreRefused)
{
    db.Execute(QStringLiteral("create table t (v)"));
    struct Case
    {
        const char *Params;
        const char *Message;
    } cases[] = {
        {"b:v=140737488355328", "Stream parameters are not supported: b"},
        {"g:v=1", "Stream parameters are not supported: g"},
        {"t:v=1", "Stream parameters are not supported: t"},
        {"x:v=1", "Unknown parameter type: x"},
        {"i:v=one", "Invalid value of parameter v: one"},
        {"i:v", "Invalid parameter: i:v"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Params);
        // Caught by hand rather than with EXPECT_THROW because the message text is compared as
        // well.
        try {
            OpenQueryOn(&db, QStringLiteral("insert into t values (:v)"), QString::fromUtf8(c.Params));
            ADD_FAILURE() << "accepted";
        } catch (const ESQLiteError &e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    auto query = OpenQueryOn(&db, QStringLiteral("select count(*) from t"));
    EXPECT_EQ(query->Value(0), Variant(0LL));
    // Refused statements are not recorded.
    EXPECT_EQ(QueryHistory()->Count(), 1);
}

TEST_F(SQLiteTest, FieldTypesFollowTheDeclaredTypes)
{
    db.Execute(QStringLiteral("create table t (d date, b boolean, n numeric(18,0), m numeric(10,2), i int, "
                              "r real, s varchar(20), x)"));
    OpenQueryOn(&db, QStringLiteral("insert into t values (:d, 1, 12, 1.5, 3, 2.5, 'abc', X'0102')"),
                QStringLiteral("d:d=45413.5"));
    auto query = OpenQueryOn(&db, QStringLiteral("select *, 7 as seven, null as blank from t"));
    // A numeric with scale 0 becomes an integer field, one with scale 2 a float. The last three
    // columns have no declared type: the blob and the 7 go by their values, and the null falls
    // back to text.
    const TFieldType expected[] = {ftDateTime, ftBoolean,    ftLargeint, ftFloat,    ftLargeint,
                                   ftFloat,    ftWideString, ftBlob,     ftLargeint, ftWideString};
    ASSERT_EQ(query->FieldCount(), int(std::size(expected)));
    for (int i = 0; i < query->FieldCount(); ++i)
        EXPECT_EQ(query->FieldDef(i).DataType, expected[i]) << query->FieldDef(i).Name.toStdString();
    EXPECT_EQ(query->FieldDef(6).Size, 255);
    EXPECT_EQ(query->Value(0), Variant::fromDate(45413.5));
    EXPECT_EQ(query->Value(1), Variant(true));

    // Built by hand because the hook must be in place before Open. It replaces the default size of
    // 255 with 20, which must then reach the memory table.
    query = std::make_unique<TxSQLiteQuery>(&db, QStringLiteral("select s from t"));
    query->OnInitFieldDef = [](TxSQLiteQuery *, const TSQLiteColumn &Column, TFieldDef &Def) {
        EXPECT_EQ(Column.DeclaredType, "varchar(20)");
        Def.Size = 20;
    };
    query->Open();
    const std::unique_ptr<TMemData> table = query->ToMemData();
    EXPECT_EQ(table->FieldByName(QStringLiteral("s"))->Size(), 20);
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(table->FieldByName(QStringLiteral("s"))->AsString(), "abc");
}

TEST_F(SQLiteTest, TheCollationUTF16IgnoresCase)
{
    // Without the collation 'abc' < 'ABD' would be false, since lower case letters follow upper
    // case ones in byte order. The last comparison has no collate and shows that the default still
    // tells case apart.
    auto query =
        OpenQueryOn(&db, QStringLiteral("select 'abc' = 'ABC' collate UTF16, 'abc' < 'ABD' collate UTF16, "
                                        "'b' > 'A' collate UTF16, 'abc' = 'ABC'"));
    EXPECT_EQ(rows(*query), QStringList({"1|1|1|0"}));
}

TEST_F(SQLiteTest, TheCollationUTF16IsTheSameInEveryLocale)
{
    const QLocale saved;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        // Created after the default locale is switched, so the connection is set up under it. The
        // locale name keeps the files apart, as CreateDatabase refuses an existing one.
        TxSQLiteDatabase local;
        local.SetDatabaseName(dir.filePath(locale.name() + QStringLiteral(".sqb")));
        local.CreateDatabase();
        local.Execute(QStringLiteral("create table t (n)"));
        local.Execute(QStringLiteral("insert into t values ('File2'), ('a b'), ('B1'), ('b')"));
        auto query = OpenQueryOn(&local, QStringLiteral("select n from t order by n collate UTF16"));
        EXPECT_EQ(rows(*query), (QStringList{"a b", "b", "B1", "File2"})) << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST_F(SQLiteTest, SavepointsRollBackAndRefuseNamesThatAreNoIdentifiers)
{
    db.Execute(QStringLiteral("create table t (v)"));
    db.StartTransaction();
    db.Execute(QStringLiteral("insert into t values (1)"));
    db.Savepoint(QStringLiteral("sp_1"));
    db.Execute(QStringLiteral("insert into t values (2)"));
    db.RollbackSavepoint(QStringLiteral("sp_1"));
    // In SQLite, rolling back to a savepoint undoes the later work but keeps the savepoint open,
    // so it still has to be released.
    db.Release(QStringLiteral("sp_1"));
    db.Commit();
    EXPECT_EQ(rows(*OpenQueryOn(&db, QStringLiteral("select v from t"))), QStringList({"1"}));
    // The newest record is at 0, here the select just run, which puts the commit at 1.
    EXPECT_EQ(QueryHistory()->GetItem(1).SQL, "end transaction");

    for (const char *name : {"x; drop table t", "", "1x", "a-b"})
        EXPECT_THROW(db.Savepoint(QString::fromUtf8(name)), ESQLiteError) << name;
    EXPECT_EQ(rows(*OpenQueryOn(&db, QStringLiteral("select count(*) from t"))), QStringList({"1"}));
}

TEST_F(SQLiteTest, CreatingADatabaseNeverTakesAnExistingFile)
{
    TxSQLiteDatabase other;
    other.SetDatabaseName(db.DatabaseName());
    EXPECT_THROW(other.CreateDatabase(), ESQLiteError);
    EXPECT_TRUE(QFile::exists(db.DatabaseName()));
    EXPECT_EQ(QFile::permissions(db.DatabaseName()) & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(QueryHistoryTest, CaptionsMergingAndCapacity)
{
    TDBQueryHistory history(3);
    history.Add(QStringLiteral("select *\n  from t\nwhere a = 1"));
    EXPECT_EQ(history.GetItem(0).Caption, "select * from t");
    history.Add(QStringLiteral("\n  \n  update t set a = 2  \nwhere b = 3"));
    EXPECT_EQ(history.GetItem(0).Caption, "update t set a = 2");
    // A text of white space only adds no record.
    history.Add(QStringLiteral("   \n\t\n"));
    EXPECT_EQ(history.Count(), 2);
    // The same statement in other letter case moves to the front as one record.
    history.Add(QStringLiteral("SELECT *\n  FROM T\nWHERE A = 1"));
    ASSERT_EQ(history.Count(), 2);
    EXPECT_EQ(history.GetItem(0).Caption, "SELECT * FROM T");
    EXPECT_EQ(history.GetItem(1).Caption, "update t set a = 2");
    // Beyond the capacity the oldest go.
    history.Add(QStringLiteral("select 1"));
    history.Add(QStringLiteral("select 2"));
    ASSERT_EQ(history.Count(), 3);
    EXPECT_EQ(history.GetItem(0).SQL, "select 2");
    EXPECT_EQ(history.GetItem(2).SQL, "SELECT *\n  FROM T\nWHERE A = 1");

    // Dates are written as Julian day numbers: 45413.5 + 2415018.5 = 2460432, noon of 2024-05-01.
    // A blob is shown as null with a remark, and NULL counts as null in upper case too.
    EXPECT_EQ(TDBQueryHistory::InlineParams(QStringLiteral("where d = :d and b = :b and n = :n"),
                                            QStringLiteral("d:d=45413.5") + KSep + QStringLiteral("b:b=5") +
                                                KSep + QStringLiteral("s:n=NULL")),
              "where d = 2460432 /* 2024-05-01 12:00:00 */ and b = null /* blob */ and n = null");
}

TEST(QueryHistoryTest, ThreadsShareOneHistory)
{
    TDBQueryHistory history(1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&history, t] {
            // Each pair of i and t gives a different text, since equal ones would merge. With room
            // for 1000 none is dropped, so 4 x 100 additions must leave exactly 400.
            for (int i = 0; i < 100; ++i)
                history.Add(QStringLiteral("select %1 from t%2").arg(i).arg(t));
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(history.Count(), 400);
}
