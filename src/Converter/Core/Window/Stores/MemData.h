// A small in-memory table: typed nullable fields created by name, records numbered from 1, one
// current record that is appended or edited through a buffer and then posted or cancelled. Only
// the user-interface thread touches a table; there is no lock.
#pragma once
#include "Common/xVariant.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

class TMemData;

enum TFieldType { ftInteger, ftBoolean, ftWideString, ftString, ftLargeint, ftDateTime, ftBlob, ftFloat };
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class EDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One value of a field. Text and blob fields keep an empty value as null.
struct TMemCell
{
    bool Null = true;
    qint64 Num = 0; // integer, Boolean, large integer; a date's or a float's bits
    QString Text;
    QByteArray Bytes;
};

// The values of one column, in blocks of a fixed number of rows: the column grows a block at a
// time and never moves what it holds. Blocks are shared between columns that hold the same rows
// (ShareRecords) and copied only when one side changes a value in them. A block that holds
// nothing but empty values (null texts, zeros) takes no room until a value is set in it.
template <typename T> class TMemColumn
{
public:
    static constexpr size_t KBlockRows = 256;

    size_t size() const { return FSize; }
    const T &Get(size_t Row) const
    {
        const std::shared_ptr<T[]> &block = FBlocks[Row / KBlockRows];
        return block ? block[Row % KBlockRows] : empty();
    }
    void Set(size_t Row, T Value)
    {
        if (!FBlocks[Row / KBlockRows] && isEmpty(Value))
            return;
        Writable(Row / KBlockRows)[Row % KBlockRows] = std::move(Value);
    }
    void Append(T Value)
    {
        if (FSize == FBlocks.size() * KBlockRows)
            FBlocks.emplace_back();
        Set(FSize++, std::move(Value));
    }
    void Clear()
    {
        FBlocks.clear();
        FSize = 0;
    }
    // Holds Other's rows, sharing its blocks.
    void Share(const TMemColumn &Other)
    {
        FBlocks = Other.FBlocks;
        FSize = Other.FSize;
    }

private:
    static const T &empty()
    {
        static const T value{};
        return value;
    }
    static bool isEmpty(const T &Value)
    {
        if constexpr (std::is_arithmetic_v<T>)
            return Value == T{};
        else
            return Value.isNull();
    }
    T *Writable(size_t Block)
    {
        std::shared_ptr<T[]> &block = FBlocks[Block];
        if (!block) {
            block = std::make_shared<T[]>(KBlockRows);
        } else if (block.use_count() > 1) {
            auto own = std::make_shared<T[]>(KBlockRows);
            std::copy(block.get(), block.get() + KBlockRows, own.get());
            block = std::move(own);
        }
        return block.get();
    }

    std::vector<std::shared_ptr<T[]>> FBlocks;
    size_t FSize = 0;
};

class TMemField;
// The text a field shows for its current value (DisplayText true) or edits; Sender is the field
// asked, so one handler serves any table with a field of that kind.
using TFieldGetTextEvent = std::function<void(const TMemField &Sender, QString &Text, bool DisplayText)>;

class TMemField
{
public:
    const QString &FieldName() const { return FName; }
    TFieldType DataType() const { return FType; }
    // Longest text kept, in characters; 0 for no limit or no text field.
    int Size() const { return FSize; }
    int Index() const { return FIndex; }
    TMemData *DataSet() const { return FData; }
    // The field name when no label was set.
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FName : FDisplayLabel; }
    void SetDisplayLabel(const QString &Value) { FDisplayLabel = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    // Free for the table's user.
    qint32 Tag() const { return FTag; }
    void SetTag(qint32 Value) { FTag = Value; }

    // Value in the current record (its buffer while it is appended or edited). Setting needs
    // the edit or insert state; a longer text is cut to Size.
    bool IsNull() const;
    Variant Value() const;
    void SetValue(const Variant &V);
    QString AsString() const;
    void SetAsString(const QString &V);
    int AsInteger() const;
    void SetAsInteger(int V);
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 V);
    bool AsBoolean() const;
    void SetAsBoolean(bool V);
    double AsDateTime() const; // days since 1899-12-30
    void SetAsDateTime(double V);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &V);
    void Clear();
    // The text shown for the current value: OnGetText's, else AsString.
    QString DisplayText() const;
    TFieldGetTextEvent OnGetText;

    // The stored value of record RecNo (from 1) whatever record is current: no state change,
    // no notification.
    Variant StoredValue(int RecNo) const;
    bool StoredIsNull(int RecNo) const;
    void SetStoredValue(int RecNo, const Variant &V);

private:
    friend class TMemData;
    TMemField(TMemData *Data, const QString &Name, TFieldType Type, int Size, int Index);

    const TMemCell &Current() const;
    TMemCell &Writable();
    void Store(TMemCell &Cell, const Variant &V) const;
    Variant ToVariant(const TMemCell &Cell) const;
    QString Fit(const QString &Text) const;
    bool IsText() const { return FType == ftWideString || FType == ftString; }
    bool IsNumber() const { return !IsText() && FType != ftBlob; }

    TMemCell Cell(int Row) const;
    void SetCell(int Row, TMemCell Cell);
    void AppendCell(TMemCell Cell);
    void ClearRows();
    // Rows of Source's column, shared; false (nothing done) when its values could not be stored
    // here unchanged (another type, or texts longer than this field keeps).
    bool ShareRows(const TMemField &Source);

    TMemData *FData;
    QString FName;
    TFieldType FType;
    int FSize;
    int FIndex;
    QString FDisplayLabel;
    bool FVisible = true;
    qint32 FTag = 0;
    // One column per kind keeps large tables small: numbers, texts or blobs.
    TMemColumn<qint64> FNums;
    TMemColumn<bool> FNulls; // numbers only; texts and blobs are null when empty
    TMemColumn<QString> FTexts;
    TMemColumn<QByteArray> FBlobs;
};

enum TLocateOption { loCaseInsensitive = 0x1 };

class TMemData
{
public:
    TMemData();
    ~TMemData();
    TMemData(const TMemData &) = delete;
    TMemData &operator=(const TMemData &) = delete;

    // Only while the table is closed; names are unique ignoring case. The table's own record
    // identifier "RecId" is always the first field.
    TMemField *AddField(const QString &Name, TFieldType Type, int Size = 0);
    int FieldCount() const { return int(FFields.size()); }
    TMemField *Field(int Index) const;
    TMemField *FindField(const QString &Name) const; // null when absent
    TMemField *FieldByName(const QString &Name) const;
    TMemField *RecIdField() const { return FFields.front().get(); }

    // Opening starts empty; closing drops every record.
    void Open();
    void Close();
    bool Active() const { return FState != dsInactive; }
    TDataSetState State() const { return FState; }

    int RecordCount() const { return FRowCount; }
    // 0 when the table is empty; a record being appended counts as the one after the last.
    int RecNo() const;
    // Moving posts a pending append or edit first.
    void SetRecNo(int Value);
    void First();
    void Next();
    void Last();
    bool Eof() const { return FEof; }

    void Append();
    void Edit();
    void Post();
    void Cancel();
    // Makes the first record whose field equals Value current; false leaves the position.
    bool Locate(const QString &FieldName, const Variant &Value, int Options = 0);
    // Replaces the records of this open table by Source's: each field takes the values of Source's
    // field of the same name (compared without case), sharing them where it can store them
    // unchanged; fields without a partner stay null, and the record identifiers are this table's
    // own. The current record is the first.
    void ShareRecords(const TMemData &Source);

    // Views are told of changes only while controls are enabled; enabling tells them the whole
    // table may have changed.
    void DisableControls() { ++FDisableCount; }
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }
    // Set by a caller that fills the table in one go; views may wait for it to clear.
    bool BulkLoad() const { return FBulkLoad; }
    void SetBulkLoad(bool Value) { FBulkLoad = Value; }

    // RecNo of the changed record, or 0 for the whole table.
    using TDataChangeEvent = std::function<void(int RecNo)>;
    void AddDataChangeEvent(const void *Owner, const TDataChangeEvent &Event);
    void RemoveDataChangeEvents(const void *Owner);

private:
    friend class TMemField;
    void CheckActive() const;
    void CheckBrowseMode();
    void CheckRecNo(int RecNo) const;
    void Changed(int RecNo);

    std::vector<std::unique_ptr<TMemField>> FFields;
    TDataSetState FState = dsInactive;
    int FRowCount = 0;
    int FCurrent = -1; // row of the current record, -1 when none
    bool FEof = true;
    std::vector<TMemCell> FBuffer;
    std::vector<char> FChanged; // cells of the buffer set since Edit
    qint32 FNextRecId = 1;
    int FDisableCount = 0;
    bool FBulkLoad = false;
    std::vector<std::pair<const void *, TDataChangeEvent>> FDataChange;
};
