/*
 * Exercises an in-memory table through its fields: typed values and nulls, navigation, change
 * events, misuse, and records shared between two tables. Fields are added while a table is closed;
 * after Open, records are written between Append or Edit and Post, and read back at the current
 * record or, by record number, through the Stored calls. Record numbers start at 1, and 0 means
 * there is no current record. The sharing tests hand one table's records to another, then write on
 * both sides to show that neither sees the other's changes.
 */
#include "Converter/Core/Window/Stores/MemData.h"

#include <gtest/gtest.h>

namespace {

// Data has to stay the first member: members are initialised in declaration order, and each field
// pointer comes from a call on Data. Open waits for the constructor body because AddField throws
// once the table is open.
struct TTable
{
    TMemData Data;
    TMemField *Name = Data.AddField(QStringLiteral("Name"), ftWideString, 5);
    TMemField *Count = Data.AddField(QStringLiteral("Count"), ftInteger);
    TMemField *Big = Data.AddField(QStringLiteral("Big"), ftLargeint);
    TMemField *Flag = Data.AddField(QStringLiteral("Flag"), ftBoolean);
    TMemField *When = Data.AddField(QStringLiteral("When"), ftDateTime);
    TMemField *Bytes = Data.AddField(QStringLiteral("Bytes"), ftBlob);

    TTable() { Data.Open(); }
    // Leaves the new record posted and current. Big, Flag, When and Bytes are not set here, so
    // they stay null in such a record.
    void Add(const QString &AName, int ACount)
    {
        Data.Append();
        Name->SetAsString(AName);
        Count->SetAsInteger(ACount);
        Data.Post();
    }
};

} // namespace

TEST(StoreTableTest, TypedNullableValuesRoundTrip)
{
    TTable t;
    t.Data.Append();
    EXPECT_EQ(t.Data.State(), dsInsert);
    // The record being inserted already has its number before it is posted.
    EXPECT_EQ(t.Data.RecNo(), 1);
    for (TMemField *field : {t.Name, t.Count, t.Big, t.Flag, t.When, t.Bytes})
        EXPECT_TRUE(field->IsNull()) << field->FieldName().toStdString();
    t.Name->SetAsString(QStringLiteral("abcdefgh")); // cut to the field's size
    t.Count->SetAsInteger(-7);
    // 2 to the power of 40 does not fit in 32 bits, so a value narrowed on its way through the
    // table would fail here.
    t.Big->SetAsLargeInt(qint64(1) << 40);
    t.Flag->SetAsBoolean(false);
    t.When->SetAsDateTime(45000.25);
    // The length is given because the data starts with a zero byte; without it the array would end
    // there and be empty.
    t.Bytes->SetAsBytes(QByteArray("\x00\x01\xFF", 3));
    t.Data.Post();

    EXPECT_EQ(t.Data.State(), dsBrowse);
    EXPECT_EQ(t.Data.RecordCount(), 1);
    // The table fills this id itself; the first posted record gets 1.
    EXPECT_EQ(t.Data.RecIdField()->AsInteger(), 1);
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("abcde"));
    EXPECT_EQ(t.Count->AsInteger(), -7);
    EXPECT_EQ(t.Big->AsLargeInt(), qint64(1) << 40);
    EXPECT_FALSE(t.Flag->IsNull()); // false is a value, not null
    EXPECT_FALSE(t.Flag->AsBoolean());
    EXPECT_DOUBLE_EQ(t.When->AsDateTime(), 45000.25);
    EXPECT_EQ(t.Bytes->AsBytes(), QByteArray("\x00\x01\xFF", 3));

    // Editing changes a copy until it is posted; an empty text is null.
    t.Data.Edit();
    t.Name->SetAsString(QString());
    t.Count->Clear();
    EXPECT_TRUE(t.Count->IsNull());
    // Cancel throws the edited copy away, so the cleared Count reads -7 again. The same edit is
    // then repeated with Post, which makes it stick.
    t.Data.Cancel();
    EXPECT_EQ(t.Count->AsInteger(), -7);
    t.Data.Edit();
    t.Name->SetAsString(QString());
    // Writing a null variant has the same effect as Clear.
    t.Count->SetValue(Variant::null());
    t.Data.Post();
    EXPECT_TRUE(t.Name->IsNull());
    EXPECT_TRUE(t.Count->IsNull());
    // A null integer reads as 0, so only IsNull can tell it from a stored zero.
    EXPECT_EQ(t.Count->AsInteger(), 0);
    // An edit keeps the record's id.
    EXPECT_EQ(t.Data.RecIdField()->AsInteger(), 1);
}

TEST(StoreTableTest, NavigationAppendCancelAndLocate)
{
    TTable t;
    // Moving in an empty table is allowed: Eof holds at once, so a loop like the one below would
    // run zero times.
    t.Data.First();
    EXPECT_TRUE(t.Data.Eof());
    EXPECT_EQ(t.Data.RecNo(), 0);
    t.Add(QStringLiteral("Alpha"), 1);
    t.Add(QStringLiteral("beta"), 2);
    t.Data.Append();
    t.Name->SetAsString(QStringLiteral("gamma"));
    // Cancelling an append drops the new record and goes back to the one that was current before
    // it, here record 2.
    t.Data.Cancel();
    EXPECT_EQ(t.Data.RecordCount(), 2);
    EXPECT_EQ(t.Data.RecNo(), 2);

    std::vector<int> seen;
    // Eof turns true only when Next steps past the last record, so the loop sees both rows and
    // collects 1, then 2.
    for (t.Data.First(); !t.Data.Eof(); t.Data.Next())
        seen.push_back(t.Count->AsInteger());
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    t.Data.Last();
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("beta"));

    // Text is compared with case unless loCaseInsensitive is passed, and a failed search leaves
    // the current record where it was.
    EXPECT_FALSE(t.Data.Locate(QStringLiteral("Name"), Variant("alpha")));
    EXPECT_EQ(t.Data.RecNo(), 2);
    EXPECT_TRUE(t.Data.Locate(QStringLiteral("Name"), Variant("alpha"), loCaseInsensitive));
    EXPECT_EQ(t.Data.RecNo(), 1);
    // Field names ignore case whatever the options are: "count" finds Count.
    EXPECT_TRUE(t.Data.Locate(QStringLiteral("count"), Variant(2)));
    EXPECT_EQ(t.Data.RecNo(), 2);

    // Moving away from a pending append posts it, and the table numbers it on.
    t.Data.Append();
    t.Name->SetAsString(QStringLiteral("delta"));
    t.Data.First();
    EXPECT_EQ(t.Data.RecordCount(), 3);
    t.Data.SetRecNo(3);
    // The cancelled "gamma" left no gap: "delta" is both record 3 and id 3.
    EXPECT_EQ(t.Data.RecIdField()->AsInteger(), 3);

    // Closing empties the table.
    t.Data.Close();
    t.Data.Open();
    EXPECT_EQ(t.Data.RecordCount(), 0);
}

TEST(StoreTableTest, StoredValuesAreReadAndWrittenWithoutMoving)
{
    TTable t;
    int changes = 0;
    // The address of the counter is the key under which the handler is registered;
    // RemoveDataChangeEvents below needs the same address to find it.
    t.Data.AddDataChangeEvent(&changes, [&](int) { ++changes; });
    t.Add(QStringLiteral("a"), 1);
    t.Add(QStringLiteral("b"), 2);
    // Each Add appends, sets two fields and posts, yet counts as a single change.
    EXPECT_EQ(changes, 2);
    t.Data.SetRecNo(1);

    // The Stored calls take a record number and need no Edit. They leave the current record and
    // the state alone and raise no change event, so a caller has to refresh its views itself.
    t.Count->SetStoredValue(2, Variant(20));
    // The field's size applies on this path too: nine letters are cut to five.
    t.Name->SetStoredValue(2, Variant("bbbbbbbbb"));
    EXPECT_EQ(t.Data.RecNo(), 1);
    EXPECT_EQ(t.Data.State(), dsBrowse);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(t.Count->StoredValue(2), Variant(20));
    EXPECT_EQ(t.Name->StoredValue(2), Variant("bbbbb"));
    EXPECT_TRUE(t.Flag->StoredIsNull(2));
    // With two records, number 3 is out of range and raises an error instead of reading as null.
    EXPECT_THROW(t.Count->StoredValue(3), EDatabaseError);

    // Views hear nothing while controls are off, and one whole-table change when they come on.
    t.Data.DisableControls();
    // The calls nest: after two DisableControls, the first EnableControls leaves the count at 2
    // and only the second brings the one change that makes it 3.
    t.Data.DisableControls();
    t.Add(QStringLiteral("c"), 3);
    t.Data.EnableControls();
    EXPECT_EQ(changes, 2);
    t.Data.EnableControls();
    EXPECT_EQ(changes, 3);
    t.Data.RemoveDataChangeEvents(&changes);
    t.Add(QStringLiteral("d"), 4);
    EXPECT_EQ(changes, 3);
}

TEST(StoreTableTest, MisuseRaisesDatabaseErrors)
{
    TTable t;
    EXPECT_THROW(t.Count->SetAsInteger(1), EDatabaseError); // not in edit mode
    EXPECT_THROW(t.Data.Edit(), EDatabaseError);            // no record
    // The table is still open here, which alone is enough to refuse a new field.
    EXPECT_THROW(t.Data.AddField(QStringLiteral("Late"), ftInteger), EDatabaseError);
    // FieldByName throws for an unknown name, while FindField returns nullptr and leaves the
    // decision to the caller.
    EXPECT_THROW(t.Data.FieldByName(QStringLiteral("Missing")), EDatabaseError);
    EXPECT_EQ(t.Data.FindField(QStringLiteral("missing")), nullptr);
    EXPECT_THROW(t.Data.SetRecNo(1), EDatabaseError);
    t.Data.Close();
    // The table is closed by now, so the refusal comes from the name: "count" clashes with Count
    // because case is ignored.
    EXPECT_THROW(t.Data.AddField(QStringLiteral("count"), ftInteger), EDatabaseError); // duplicate
    EXPECT_THROW(t.Data.Append(), EDatabaseError);
}

TEST(StoreTableTest, FloatsAndDisplayTexts)
{
    TMemData data;
    TMemField *ratio = data.AddField(QStringLiteral("Ratio"), ftFloat);
    TMemField *size = data.AddField(QStringLiteral("Size"), ftLargeint);
    // Text arrives holding the default text and leaves holding what is shown, so 42 becomes "42
    // bytes". The handler is called for null values as well, which is why it has to ask IsNull
    // first.
    size->OnGetText = [](const TMemField &Field, QString &Text, bool) {
        Text = Field.IsNull() ? QStringLiteral("-") : Text + QStringLiteral(" bytes");
    };
    data.Open();
    data.Append();
    // One eighth is exact in binary, so both the comparison and the text hold without rounding.
    ratio->SetValue(Variant(0.125));
    size->SetAsLargeInt(42);
    data.Post();
    EXPECT_EQ(ratio->Value(), Variant(0.125));
    EXPECT_EQ(ratio->DisplayText(), "0.125");
    EXPECT_EQ(size->DisplayText(), "42 bytes");
    data.Append();
    data.Post();
    EXPECT_TRUE(ratio->IsNull());
    EXPECT_EQ(size->DisplayText(), "-");
}

TEST(StoreTableTest, SharedRecordsStayApartWhenEitherSideChanges)
{
    // More rows than one block holds, so that changes land in shared and unshared blocks alike.
    TTable source;
    const int rows = 600;
    for (int i = 1; i <= rows; ++i) {
        source.Data.Append();
        source.Name->SetAsString(QStringLiteral("n%1").arg(i));
        source.Count->SetAsInteger(i);
        source.Bytes->SetAsBytes(QByteArray::number(i));
        source.Data.Post();
    }

    TMemData copy;
    // Fields of the two tables are paired by name without regard to case, so NAME takes its values
    // from Name. Short and Extra have no partner in the source and read as null after the sharing.
    TMemField *name = copy.AddField(QStringLiteral("NAME"), ftWideString, 5);
    TMemField *count = copy.AddField(QStringLiteral("count"), ftInteger);
    TMemField *bytes = copy.AddField(QStringLiteral("Bytes"), ftBlob);
    TMemField *shortName = copy.AddField(QStringLiteral("Short"), ftWideString, 2);
    TMemField *extra = copy.AddField(QStringLiteral("Extra"), ftInteger);
    copy.Open();
    // This record is there to be replaced: after ShareRecords the count is 600, not 601, and Extra
    // is null in record 1 instead of 7.
    copy.Append();
    extra->SetAsInteger(7);
    copy.Post();
    copy.ShareRecords(source.Data);

    ASSERT_EQ(copy.RecordCount(), rows);
    EXPECT_EQ(copy.RecNo(), 1);
    EXPECT_EQ(copy.RecIdField()->StoredValue(rows), Variant(rows));
    EXPECT_EQ(name->StoredValue(300), Variant("n300"));
    EXPECT_EQ(count->StoredValue(rows), Variant(rows));
    EXPECT_EQ(bytes->StoredValue(42), Variant("42"));
    EXPECT_TRUE(shortName->StoredIsNull(1));
    EXPECT_TRUE(extra->StoredIsNull(1));

    // A change on either side stays on that side.
    count->SetStoredValue(300, Variant(-1));
    // Both ways of writing are tried against shared rows: SetStoredValue on each side, and Edit
    // with Post on the source.
    source.Name->SetStoredValue(1, Variant("first"));
    source.Data.SetRecNo(599);
    source.Data.Edit();
    source.Count->SetAsInteger(0);
    source.Data.Post();
    EXPECT_EQ(source.Count->StoredValue(300), Variant(300));
    EXPECT_EQ(count->StoredValue(300), Variant(-1));
    EXPECT_EQ(name->StoredValue(1), Variant("n1"));
    EXPECT_EQ(count->StoredValue(599), Variant(599));
    EXPECT_EQ(source.Name->StoredValue(599), Variant("n599")); // the edit kept what it did not set

    // Rows appended after sharing, and a source emptied afterwards, leave the copy whole.
    copy.Append();
    name->SetAsString(QStringLiteral("new"));
    copy.Post();
    // Closing empties the source, so the copy has to keep hold of the shared rows on its own.
    source.Data.Close();
    EXPECT_EQ(copy.RecordCount(), rows + 1);
    EXPECT_EQ(name->StoredValue(rows + 1), Variant("new"));
    // Ids carry on after the shared ones: the row appended to 600 others gets 601.
    EXPECT_EQ(copy.RecIdField()->StoredValue(rows + 1), Variant(rows + 1));
    EXPECT_EQ(name->StoredValue(rows), Variant("n600"));
}

TEST(StoreTableTest, StretchesOfEmptyCellsTakeValuesLaterOnEitherSideOfASharing)
{
    // Whole blocks of rows without a name, count, flag or bytes, filled in afterwards in the
    // table and in a copy sharing its rows; a zero and a false are values, not empty cells.
    TTable source;
    const int rows = 600;
    for (int i = 1; i <= rows; ++i) {
        source.Data.Append();
        // Names and counts start at row 521, which leaves a long empty stretch before them. Row 7
        // is the lone exception, with a zero and a false that must not be taken for empty cells.
        if (i > 520) {
            source.Name->SetAsString(QStringLiteral("n%1").arg(i));
            source.Count->SetAsInteger(i);
        }
        if (i == 7) {
            source.Count->SetAsInteger(0);
            source.Flag->SetAsBoolean(false);
        }
        source.Data.Post();
    }
    for (const TMemField *field : {source.Name, source.Count, source.Flag, source.Bytes})
        EXPECT_TRUE(field->StoredIsNull(300)) << field->FieldName().toStdString();
    EXPECT_EQ(source.Name->StoredValue(521), Variant("n521"));
    EXPECT_EQ(source.Count->StoredValue(7), Variant(0));
    EXPECT_FALSE(source.Count->StoredIsNull(7));
    EXPECT_EQ(source.Flag->StoredValue(7), Variant(false));
    EXPECT_TRUE(source.Flag->StoredIsNull(8));

    TMemData copy;
    TMemField *name = copy.AddField(QStringLiteral("Name"), ftWideString, 5);
    TMemField *bytes = copy.AddField(QStringLiteral("Bytes"), ftBlob);
    copy.Open();
    copy.ShareRecords(source.Data);
    // Each write goes to a cell that was empty on both sides when the rows were shared, and the
    // other side must go on reading it as null.
    name->SetStoredValue(5, Variant("copy"));
    bytes->SetStoredValue(300, Variant("b"));
    source.Name->SetStoredValue(6, Variant("own"));
    EXPECT_EQ(name->StoredValue(5), Variant("copy"));
    EXPECT_TRUE(source.Name->StoredIsNull(5));
    EXPECT_EQ(bytes->StoredValue(300), Variant("b"));
    EXPECT_TRUE(source.Bytes->StoredIsNull(300));
    EXPECT_EQ(source.Name->StoredValue(6), Variant("own"));
    EXPECT_TRUE(name->StoredIsNull(6));
    // Emptied again, a cell reads as empty.
    name->SetStoredValue(5, Variant());
    EXPECT_TRUE(name->StoredIsNull(5));
}

TEST(StoreTableTest, ValuesAreCutWhereTheSharingFieldKeepsLess)
{
    TTable source; // Name keeps 5 characters
    source.Add(QStringLiteral("abcde"), 1);
    TMemData copy;
    // The copy's own size decides: "abcde" fits the source's 5 characters but reads as "abc"
    // through a field of 3.
    TMemField *name = copy.AddField(QStringLiteral("Name"), ftWideString, 3);
    // Values are converted to the reading field's type, so the integer 1 comes out as the text
    // "1".
    TMemField *count = copy.AddField(QStringLiteral("Count"), ftString); // another type
    copy.Open();
    copy.ShareRecords(source.Data);
    EXPECT_EQ(name->StoredValue(1), Variant("abc"));
    EXPECT_EQ(count->StoredValue(1), Variant("1"));
}
