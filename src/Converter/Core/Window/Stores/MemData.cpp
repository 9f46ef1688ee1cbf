/*
 * Keeps a table in memory as columns held by its fields, with one buffer of cells between the
 * field accessors and the stored rows. Append and Edit fill the buffer, field setters change its
 * cells, and Post moves them into the columns and tells the listeners, while Cancel drops them.
 * Getters read the buffer during an append or edit and the stored current row while browsing.
 * Fields must be added before Open, since the buffer and the row counts rely on a fixed field
 * list. Moving, Locate and ShareRecords post a pending record first. Requests that the state or
 * range forbids throw EDatabaseError.
 */
#include "Converter/Core/Window/Stores/MemData.h"

#include <algorithm>
#include <bit>

namespace {

[[noreturn]] void databaseError(const QString &Message)
{
    throw EDatabaseError(Message.toStdString());
}

} // namespace

// --- TMemField

TMemField::TMemField(TMemData *Data, const QString &Name, TFieldType Type, int Size, int Index)
    : FData(Data), FName(Name), FType(Type), FSize(IsText() ? std::max(Size, 0) : 0), FIndex(Index)
{
}

// Outside edit and insert there is no buffer to index, so one shared null cell stands in; this is
// why a field of a closed table reads as null instead of throwing.
const TMemCell &TMemField::Current() const
{
    static const TMemCell null;
    if (FData->FState == dsEdit || FData->FState == dsInsert)
        return FData->FBuffer[size_t(FIndex)];
    return null;
}

// Field setters reach the buffer through here, so the state check and the change mark cannot be
// skipped. Post writes back only marked cells. The reference ends with the buffer, at Post, Cancel
// or Close.
TMemCell &TMemField::Writable()
{
    if (FData->FState != dsEdit && FData->FState != dsInsert)
        databaseError(QStringLiteral("Dataset not in edit or insert mode"));
    FData->FChanged[size_t(FIndex)] = 1;
    return FData->FBuffer[size_t(FIndex)];
}

// The limit counts UTF-16 units: with FSize 4, "abcdef" becomes "abcd". FSize 0 keeps the text
// whole.
QString TMemField::Fit(const QString &Text) const
{
    return FSize > 0 && Text.size() > FSize ? Text.left(FSize) : Text;
}

// Converts V to the field's own representation. The cell is reset first, so it stays null on the
// early return and no part of its former value survives.
void TMemField::Store(TMemCell &Cell, const Variant &V) const
{
    Cell = TMemCell();
    if (V.isNull() || V.isEmpty())
        return;
    switch (FType) {
    case ftInteger:
        Cell.Num = V.toInt();
        break;
    case ftBoolean:
        Cell.Num = V.toBool() ? 1 : 0;
        break;
    case ftLargeint:
        Cell.Num = V.toInt64();
        break;
    case ftDateTime:
        // Dates and floats travel as the raw bits of a double, which lets every numeric type share
        // the one 64-bit column. ToVariant has to undo exactly this cast.
        Cell.Num = std::bit_cast<qint64>(V.toDate());
        break;
    case ftFloat:
        Cell.Num = std::bit_cast<qint64>(V.toDouble());
        break;
    case ftWideString:
    case ftString:
        Cell.Text = Fit(V.toString());
        // Text columns have no null marker, so an empty text has to become null here for the
        // buffer to agree with what Cell reads back after Post.
        Cell.Null = Cell.Text.isEmpty();
        if (Cell.Null)
            Cell.Text.clear();
        return;
    case ftBlob:
        Cell.Bytes = V.toString().toUtf8();
        Cell.Null = Cell.Bytes.isEmpty();
        return;
    }
    Cell.Null = false;
}

// The inverse of Store; a type added to one switch needs its counterpart in the other.
Variant TMemField::ToVariant(const TMemCell &Cell) const
{
    if (Cell.Null)
        return Variant::null();
    switch (FType) {
    case ftInteger:
        return Variant(int(Cell.Num));
    case ftBoolean:
        return Variant(Cell.Num != 0);
    case ftLargeint:
        return Variant(static_cast<long long>(Cell.Num));
    case ftDateTime:
        return Variant::fromDate(std::bit_cast<double>(Cell.Num));
    case ftFloat:
        return Variant(std::bit_cast<double>(Cell.Num));
    case ftWideString:
    case ftString:
        return Variant(Cell.Text);
    case ftBlob:
        return Variant(QString::fromUtf8(Cell.Bytes));
    }
    return Variant::null();
}

// Row counts from 0 and is not checked here: callers pass a row below FRowCount, or go through
// CheckRecNo and subtract 1.
TMemCell TMemField::Cell(int Row) const
{
    TMemCell cell;
    const size_t row = size_t(Row);
    if (IsText()) {
        cell.Text = FTexts.Get(row);
        cell.Null = cell.Text.isEmpty();
    } else if (FType == ftBlob) {
        cell.Bytes = FBlobs.Get(row);
        cell.Null = cell.Bytes.isEmpty();
    } else {
        cell.Num = FNums.Get(row);
        cell.Null = FNulls.Get(row);
    }
    return cell;
}

// A null number is stored as 0 plus its mark, so a later read never meets a leftover value and a
// block of nulls needs no room in FNums.
void TMemField::SetCell(int Row, TMemCell Cell)
{
    const size_t row = size_t(Row);
    if (IsText())
        FTexts.Set(row, Cell.Null ? QString() : std::move(Cell.Text));
    else if (FType == ftBlob)
        FBlobs.Set(row, Cell.Null ? QByteArray() : std::move(Cell.Bytes));
    else {
        FNums.Set(row, Cell.Null ? 0 : Cell.Num);
        FNulls.Set(row, Cell.Null);
    }
}

void TMemField::AppendCell(TMemCell Cell)
{
    if (IsText())
        FTexts.Append(Cell.Null ? QString() : std::move(Cell.Text));
    else if (FType == ftBlob)
        FBlobs.Append(Cell.Null ? QByteArray() : std::move(Cell.Bytes));
    else {
        // Both columns grow together; the same row index must fit the number and its null mark.
        FNums.Append(Cell.Null ? 0 : Cell.Num);
        FNulls.Append(Cell.Null);
    }
}

void TMemField::ClearRows()
{
    FNums.Clear();
    FNulls.Clear();
    FTexts.Clear();
    FBlobs.Clear();
}

bool TMemField::ShareRows(const TMemField &Source)
{
    // A limited field accepts only sources with an equal or tighter limit: size 20 shares with 10
    // or 20, but not with 50 or with 0, which is unlimited. Sharing bypasses Fit, so a longer text
    // would slip in uncut.
    if (Source.FType != FType || (FSize > 0 && (Source.FSize == 0 || Source.FSize > FSize)))
        return false;
    FNums.Share(Source.FNums);
    FNulls.Share(Source.FNulls);
    FTexts.Share(Source.FTexts);
    FBlobs.Share(Source.FBlobs);
    return true;
}

// RecNo is 0 while browsing an empty table, which counts as null; without that test StoredIsNull
// would throw.
bool TMemField::IsNull() const
{
    const int recNo = FData->RecNo();
    if (FData->FState == dsBrowse)
        return recNo == 0 || StoredIsNull(recNo);
    return Current().Null;
}

Variant TMemField::Value() const
{
    if (FData->FState == dsBrowse) {
        const int recNo = FData->RecNo();
        return recNo == 0 ? Variant::null() : StoredValue(recNo);
    }
    return ToVariant(Current());
}

void TMemField::SetValue(const Variant &V)
{
    Store(Writable(), V);
}

// Blobs go through AsBytes, and AsBytes calls back here only for other types, so the two never
// call each other in a circle.
QString TMemField::AsString() const
{
    if (FType == ftBlob)
        return QString::fromUtf8(AsBytes());
    return VarToStr(Value());
}

// An empty string clears a number, date or Boolean rather than being handed to the numeric
// conversion.
void TMemField::SetAsString(const QString &V)
{
    if (IsText() || FType == ftBlob || !V.isEmpty())
        SetValue(Variant(V));
    else
        Clear();
}

int TMemField::AsInteger() const
{
    const Variant v = Value();
    return v.isNull() ? 0 : v.toInt();
}

void TMemField::SetAsInteger(int V)
{
    SetValue(Variant(V));
}

qint64 TMemField::AsLargeInt() const
{
    const Variant v = Value();
    return v.isNull() ? 0 : v.toInt64();
}

void TMemField::SetAsLargeInt(qint64 V)
{
    SetValue(Variant(static_cast<long long>(V)));
}

bool TMemField::AsBoolean() const
{
    const Variant v = Value();
    return v.isNull() ? false : v.toBool();
}

void TMemField::SetAsBoolean(bool V)
{
    SetValue(Variant(V));
}

double TMemField::AsDateTime() const
{
    const Variant v = Value();
    return v.isNull() ? 0 : v.toDate();
}

void TMemField::SetAsDateTime(double V)
{
    SetValue(Variant::fromDate(V));
}

QByteArray TMemField::AsBytes() const
{
    if (FType != ftBlob)
        return AsString().toUtf8();
    if (FData->FState == dsBrowse) {
        const int recNo = FData->RecNo();
        return recNo == 0 ? QByteArray() : FBlobs.Get(size_t(recNo - 1));
    }
    return Current().Bytes;
}

// A blob takes the bytes directly instead of going through Store, whose detour over QString would
// alter bytes that are not valid UTF-8.
void TMemField::SetAsBytes(const QByteArray &V)
{
    if (FType != ftBlob) {
        SetAsString(QString::fromUtf8(V));
        return;
    }
    TMemCell &cell = Writable();
    cell = TMemCell();
    cell.Bytes = V;
    cell.Null = V.isEmpty();
}

void TMemField::Clear()
{
    Writable() = TMemCell();
}

// The handler receives the plain text already filled in, so one that leaves it alone keeps the
// default display.
QString TMemField::DisplayText() const
{
    QString text = AsString();
    if (OnGetText)
        OnGetText(*this, text, true);
    return text;
}

Variant TMemField::StoredValue(int RecNo) const
{
    FData->CheckRecNo(RecNo);
    return ToVariant(Cell(RecNo - 1));
}

bool TMemField::StoredIsNull(int RecNo) const
{
    // The column's Get does no range check of its own, so this has to come before the row is read.
    FData->CheckRecNo(RecNo);
    const size_t row = size_t(RecNo - 1);
    if (IsText())
        return FTexts.Get(row).isEmpty();
    if (FType == ftBlob)
        return FBlobs.Get(row).isEmpty();
    return FNulls.Get(row);
}

// Writes past the buffer. If the same record is being edited, the buffer keeps its earlier copy,
// but Post leaves the new stored value in place unless that field was also set in the buffer.
void TMemField::SetStoredValue(int RecNo, const Variant &V)
{
    FData->CheckRecNo(RecNo);
    TMemCell cell;
    Store(cell, V);
    SetCell(RecNo - 1, std::move(cell));
}

// --- TMemData

TMemData::TMemData()
{
    // Has to be the first field added: Post and ShareRecords treat index 0 as the identifier and
    // fill it themselves.
    AddField(QStringLiteral("RecId"), ftInteger);
}

TMemData::~TMemData() = default;

TMemField *TMemData::AddField(const QString &Name, TFieldType Type, int Size)
{
    if (Active())
        databaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (FindField(Name))
        databaseError(QStringLiteral("Duplicate field name '%1'").arg(Name));
    // FieldCount is taken before the insertion, so it equals the new field's position. Each field
    // is a separate allocation, so pointers returned earlier stay valid as the list grows.
    FFields.push_back(std::unique_ptr<TMemField>(new TMemField(this, Name, Type, Size, FieldCount())));
    return FFields.back().get();
}

TMemField *TMemData::Field(int Index) const
{
    if (Index < 0 || Index >= FieldCount())
        databaseError(QStringLiteral("Field index out of range"));
    return FFields[size_t(Index)].get();
}

TMemField *TMemData::FindField(const QString &Name) const
{
    for (const auto &field : FFields)
        if (field->FieldName().compare(Name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TMemField *TMemData::FieldByName(const QString &Name) const
{
    TMemField *field = FindField(Name);
    if (!field)
        databaseError(QStringLiteral("Field '%1' not found").arg(Name));
    return field;
}

// A table that is already open keeps its records and position. The state is set before the
// notification, so handlers find the table open.
void TMemData::Open()
{
    if (Active())
        return;
    FState = dsBrowse;
    FRowCount = 0;
    FCurrent = -1;
    FEof = true;
    FNextRecId = 1;
    Changed(0);
}

// A pending append or edit is discarded, not posted.
void TMemData::Close()
{
    if (!Active())
        return;
    FState = dsInactive;
    FBuffer.clear();
    for (const auto &field : FFields)
        field->ClearRows();
    FRowCount = 0;
    FCurrent = -1;
    FEof = true;
    Changed(0);
}

void TMemData::CheckActive() const
{
    if (!Active())
        databaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TMemData::CheckRecNo(int RecNo) const
{
    if (RecNo < 1 || RecNo > FRowCount)
        databaseError(QStringLiteral("Record %1 not found").arg(RecNo));
}

// Called before anything that moves the position or replaces rows; the pending buffer belongs to
// the current position and would otherwise be posted to the wrong row.
void TMemData::CheckBrowseMode()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        Post();
}

int TMemData::RecNo() const
{
    // The new record has no stored row yet, so this number lies one past what CheckRecNo accepts.
    if (FState == dsInsert)
        return FRowCount + 1;
    return FCurrent + 1;
}

void TMemData::SetRecNo(int Value)
{
    CheckBrowseMode();
    CheckRecNo(Value);
    FCurrent = Value - 1;
    FEof = false;
}

void TMemData::First()
{
    CheckBrowseMode();
    FCurrent = FRowCount > 0 ? 0 : -1;
    FEof = FRowCount == 0;
}

// On the last row the position stays and only FEof is raised. With 3 rows, FCurrent goes 0, 1, 2,
// and the next call leaves it at 2 with Eof true, which ends a loop over the records.
void TMemData::Next()
{
    CheckBrowseMode();
    if (FCurrent + 1 < FRowCount)
        ++FCurrent;
    else
        FEof = true;
}

void TMemData::Last()
{
    CheckBrowseMode();
    FCurrent = FRowCount - 1;
    FEof = FRowCount == 0;
}

// FCurrent is left alone, so Cancel returns to the record that was current before.
void TMemData::Append()
{
    CheckBrowseMode();
    FBuffer.assign(FFields.size(), TMemCell());
    FChanged.assign(FFields.size(), 0);
    FState = dsInsert;
}

void TMemData::Edit()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (FCurrent < 0)
        databaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    FBuffer.clear();
    FBuffer.reserve(FFields.size());
    // The cells are copied in field order, so a field's index also finds its cell in the buffer.
    for (const auto &field : FFields)
        FBuffer.push_back(field->Cell(FCurrent));
    FChanged.assign(FFields.size(), 0);
    FState = dsEdit;
}

void TMemData::Post()
{
    CheckActive();
    if (FState == dsInsert) {
        // Replaces whatever was set in the identifier cell. The number is taken only on posting,
        // so a cancelled append uses none up.
        FBuffer[0] = TMemCell();
        FBuffer[0].Null = false;
        FBuffer[0].Num = FNextRecId++;
        for (size_t i = 0; i < FFields.size(); ++i)
            FFields[i]->AppendCell(std::move(FBuffer[i]));
        // The old count is the new row's index: with 3 rows, FCurrent becomes 3, FRowCount 4, and
        // listeners are told record 4.
        FCurrent = FRowCount++;
    } else if (FState == dsEdit) {
        // The identifier is the table's own; cells left as they were are not written back.
        for (size_t i = 1; i < FFields.size(); ++i)
            if (FChanged[i])
                FFields[i]->SetCell(FCurrent, std::move(FBuffer[i]));
    } else {
        return;
    }
    FBuffer.clear();
    // Back to browsing before Changed runs, so that handlers read the stored values and not the
    // emptied buffer.
    FState = dsBrowse;
    FEof = false;
    Changed(FCurrent + 1);
}

void TMemData::Cancel()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    FBuffer.clear();
    FState = dsBrowse;
}

// Scans from the first row, whatever the current position. The case option affects text fields
// only; nulls and other types are compared by VarSameValue.
bool TMemData::Locate(const QString &FieldName, const Variant &Value, int Options)
{
    CheckBrowseMode();
    const TMemField *field = FieldByName(FieldName);
    const Qt::CaseSensitivity cs = (Options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int row = 0; row < FRowCount; ++row) {
        const Variant stored = field->ToVariant(field->Cell(row));
        const bool same = field->IsText() && !Value.isNull() && !stored.isNull()
                              ? stored.toString().compare(Value.toString(), cs) == 0
                              : VarSameValue(stored, Value);
        if (same) {
            FCurrent = row;
            FEof = false;
            return true;
        }
    }
    return false;
}

// Takes only Source's posted rows; a record still being appended there is not counted. Every field
// must end with exactly that many rows.
void TMemData::ShareRecords(const TMemData &Source)
{
    CheckBrowseMode();
    const size_t rows = size_t(Source.FRowCount);
    for (const auto &field : FFields) {
        field->ClearRows();
        const TMemField *from = field->FIndex == 0 ? nullptr : Source.FindField(field->FName);
        // Sharing costs no copying of values, and a block is copied only once either table changes
        // it. Otherwise each value is converted through a Variant and Store, which also cuts long
        // texts.
        if (from && field->ShareRows(*from))
            continue;
        for (size_t row = 0; row < rows; ++row) {
            TMemCell cell;
            if (field->FIndex == 0) {
                cell.Null = false;
                cell.Num = qint64(row) + 1;
            } else if (from) {
                field->Store(cell, from->ToVariant(from->Cell(int(row))));
            }
            field->AppendCell(std::move(cell));
        }
    }
    FRowCount = int(rows);
    // Identifiers were renumbered from 1 to the row count, so the next append continues after
    // them.
    FNextRecId = FRowCount + 1;
    FCurrent = FRowCount > 0 ? 0 : -1;
    FEof = FRowCount == 0;
    Changed(0);
}

// Calls nest: only the one that brings the count to 0 notifies, and surplus calls do nothing.
void TMemData::EnableControls()
{
    if (FDisableCount > 0 && --FDisableCount == 0)
        Changed(0);
}

void TMemData::AddDataChangeEvent(const void *Owner, const TDataChangeEvent &Event)
{
    FDataChange.emplace_back(Owner, Event);
}

void TMemData::RemoveDataChangeEvents(const void *Owner)
{
    std::erase_if(FDataChange, [Owner](const auto &entry) { return entry.first == Owner; });
}

// Notifications suppressed here are not queued; EnableControls makes up for them with a single
// whole-table one. Handlers run from a copy of the list, so additions and removals count from the
// next notification.
void TMemData::Changed(int RecNo)
{
    if (FDisableCount > 0)
        return;
    // A handler may remove itself.
    const auto handlers = FDataChange;
    for (const auto &entry : handlers)
        entry.second(RecNo);
}
