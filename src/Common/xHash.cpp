/*
 * Gives typed tables keyed by strings, bytes or integers, each a thin layer over its FHash member.
 * Keys go through Find or IndexOf, positions through At, and removals take the entry out with Take
 * or TakeAll. A lookup that finds nothing yields null, zero or an empty string, so a stored value
 * equal to that default looks the same as a missing one. The two object tables delete their values
 * on removal only when FOwnObjects is set; the integer-to-pointer table never deletes what it
 * points to.
 */
#include "Common/xHash.h"

// TWideStringHash

const QString *TWideStringHash::Add(const QString &key)
{
    // The result points at the key held inside the entry, so it must not be used once that entry
    // is removed.
    auto *e = FHash.Insert(key, true);
    return e ? &e->Key : nullptr;
}

const QString *TWideStringHash::KeyPointer(const QString &key) const
{
    const auto *e = FHash.Find(key);
    return e ? &e->Key : nullptr;
}

bool TWideStringHash::Remove(const QString &key)
{
    const int i = FHash.IndexOf(key);
    return i >= 0 && FHash.Take(i, true);
}

QString TWideStringHash::GetKey(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Key : QString();
}

void TWideStringHash::LoadArray(const QStringList &items)
{
    for (const QString &s : items)
        Add(s);
}

// Splits a semicolon-separated list and adds each item with a leading dot: pdf;.doc gives .pdf and
// .doc. Spaces are kept as part of an item, and empty items are skipped, so an empty mask adds
// nothing.
void TWideStringHash::LoadFileMask(const QString &mask)
{
    const int n = mask.size();
    int i = 0;
    while (i <= n) {
        QString item;
        // A quote is special only as the first character of an item; inside the quotes a semicolon
        // is ordinary text, so "a;b";c gives .a;b and .c. Without a closing quote the item runs to
        // the end of the mask.
        if (i < n && mask[i] == u'"') {
            ++i;
            while (i < n) {
                if (mask[i] == u'"') {
                    // A doubled quote stands for one literal quote: "a""b" gives .a"b.
                    if (i + 1 < n && mask[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += mask[i++];
            }
        }
        // Also picks up text between a closing quote and the next semicolon, so "a"b becomes .ab.
        while (i < n && mask[i] != u';')
            item += mask[i++];
        ++i; // past the ";" (or the end)
        if (item.isEmpty())
            continue;
        Add(item.startsWith(u'.') ? item : u'.' + item);
    }
}

// TWideStringObjectHash

TWideStringObjectHash::TWideStringObjectHash(bool aOwnObjects, bool aCaseSensitive)
    : FHash(hashdetail::TextCase{aCaseSensitive}), FOwnObjects(aOwnObjects)
{
}

TWideStringObjectHash::~TWideStringObjectHash()
{
    Clear();
}

// On false the value is not deleted, even in an owning table, so the caller still has to deal with
// it.
bool TWideStringObjectHash::Add(const QString &key, TObject *value)
{
    return FHash.Insert(key, value) != nullptr;
}

TObject *TWideStringObjectHash::Get(const QString &key) const
{
    const auto *e = FHash.Find(key);
    return e ? e->Value : nullptr;
}

bool TWideStringObjectHash::Delete(const QString &key)
{
    const int i = FHash.IndexOf(key);
    if (i < 0)
        return false;
    // The entry leaves the table before its object is deleted, so the table does not keep a
    // pointer to a dead object.
    auto e = FHash.Take(i, true);
    if (FOwnObjects)
        delete e->Value;
    return true;
}

TObject *TWideStringObjectHash::GetObject(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Value : nullptr;
}

QString TWideStringObjectHash::GetKey(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Key : QString();
}

void TWideStringObjectHash::Clear()
{
    // TakeAll runs whether or not the table owns its objects; ownership only decides if the values
    // are deleted. In an owning table an object must sit under one key only, or it would be
    // deleted twice.
    for (auto &e : FHash.TakeAll())
        if (FOwnObjects)
            delete e->Value;
}

// Deletes the values regardless of FOwnObjects, so nobody else may still own or use them.
void TWideStringObjectHash::DestroyObjects()
{
    for (auto &e : FHash.TakeAll())
        delete e->Value;
}

// TWideStringIntegerHash

bool TWideStringIntegerHash::Add(const QString &key, int32_t value)
{
    return FHash.Insert(key, value) != nullptr;
}

int32_t TWideStringIntegerHash::Get(const QString &key) const
{
    const auto *e = FHash.Find(key);
    return e ? e->Value : 0;
}

void TWideStringIntegerHash::Update(const QString &key, int32_t value)
{
    if (auto *e = FHash.Find(key))
        e->Value = value;
    else
        FHash.Insert(key, value);
}

// Returns the new count: a missing key starts at 1, while a key stored with 5 gives 6.
int32_t TWideStringIntegerHash::Inc(const QString &key)
{
    if (auto *e = FHash.Find(key))
        return ++e->Value;
    FHash.Insert(key, 1);
    return 1;
}

bool TWideStringIntegerHash::Delete(const QString &key)
{
    const int i = FHash.IndexOf(key);
    return i >= 0 && FHash.Take(i, true);
}

int32_t TWideStringIntegerHash::GetNumber(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Value : 0;
}

QString TWideStringIntegerHash::GetKey(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Key : QString();
}

// TStringStringHash

TStringStringHash::TStringStringHash(bool caseInsensitive) : FHash(hashdetail::BytesCase{!caseInsensitive}) {}

bool TStringStringHash::Add(const QByteArray &key, const QByteArray &value)
{
    return FHash.Insert(key, value) != nullptr;
}

QByteArray TStringStringHash::Get(const QByteArray &key) const
{
    const auto *e = FHash.Find(key);
    return e ? e->Value : QByteArray();
}

// Tells a stored empty value from a missing key. When the key is missing, value keeps what the
// caller put there, which can serve as a default.
bool TStringStringHash::Get(const QByteArray &key, QByteArray &value) const
{
    const auto *e = FHash.Find(key);
    if (e)
        value = e->Value;
    return e != nullptr;
}

void TStringStringHash::SetValue(const QByteArray &key, const QByteArray &value)
{
    if (auto *e = FHash.Find(key))
        e->Value = value;
    else
        FHash.Insert(key, value);
}

QByteArray TStringStringHash::GetValue(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Value : QByteArray();
}

QByteArray TStringStringHash::GetKey(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Key : QByteArray();
}

// TStringObjectHash

TStringObjectHash::TStringObjectHash(bool aOwnObjects) : FOwnObjects(aOwnObjects) {}

TStringObjectHash::~TStringObjectHash()
{
    Clear();
}

bool TStringObjectHash::Add(const QByteArray &key, TObject *value)
{
    return FHash.Insert(key, value) != nullptr;
}

TObject *TStringObjectHash::Get(const QByteArray &key) const
{
    const auto *e = FHash.Find(key);
    return e ? e->Value : nullptr;
}

void TStringObjectHash::Update(const QByteArray &key, TObject *value)
{
    if (auto *e = FHash.Find(key)) {
        // Storing the same pointer again must not delete it, or the entry would be left pointing
        // at a freed object.
        if (FOwnObjects && e->Value != value)
            delete e->Value;
        e->Value = value;
    } else {
        FHash.Insert(key, value);
    }
}

bool TStringObjectHash::Delete(const QByteArray &key)
{
    const int i = FHash.IndexOf(key);
    // The int argument selects the overload by position, which also handles ownership.
    return i >= 0 && Delete(i);
}

bool TStringObjectHash::Delete(int index)
{
    // The position can come straight from a caller, so an empty result is checked before the value
    // is touched.
    auto e = FHash.Take(index, true);
    if (!e)
        return false;
    if (FOwnObjects)
        delete e->Value;
    return true;
}

TObject *TStringObjectHash::GetObject(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Value : nullptr;
}

QByteArray TStringObjectHash::GetKey(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Key : QByteArray();
}

void TStringObjectHash::Clear()
{
    for (auto &e : FHash.TakeAll())
        if (FOwnObjects)
            delete e->Value;
}

// Unlike Clear, this ignores FOwnObjects and deletes the values of a non-owning table too.
void TStringObjectHash::DestroyObjects()
{
    for (auto &e : FHash.TakeAll())
        delete e->Value;
}

// TIntegerIntegerHash

bool TIntegerIntegerHash::Add(int32_t key, int32_t value)
{
    return FHash.Insert(key, value) != nullptr;
}

int32_t TIntegerIntegerHash::Get(int32_t key) const
{
    const auto *e = FHash.Find(key);
    return e ? e->Value : 0;
}

void TIntegerIntegerHash::Put(int32_t key, int32_t value)
{
    if (auto *e = FHash.Find(key))
        e->Value = value;
    else
        FHash.Insert(key, value);
}

bool TIntegerIntegerHash::Delete(int32_t key)
{
    const int i = FHash.IndexOf(key);
    return i >= 0 && FHash.Take(i, false);
}

// Zero is also a valid key, so the result alone does not show that the position holds an entry.
int32_t TIntegerIntegerHash::GetKey(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Key : 0;
}

// TIntegerPointerHash

bool TIntegerPointerHash::Add(int32_t key, void *value)
{
    return FHash.Insert(key, value) != nullptr;
}

void *TIntegerPointerHash::Get(int32_t key) const
{
    const auto *e = FHash.Find(key);
    return e ? e->Value : nullptr;
}

// Drops only the entry. A caller that must free the pointed-to data has to fetch the pointer with
// Get first.
bool TIntegerPointerHash::Delete(int32_t key)
{
    const int i = FHash.IndexOf(key);
    return i >= 0 && FHash.Take(i, false);
}

int32_t TIntegerPointerHash::GetKey(int index) const
{
    const auto *e = FHash.At(index);
    return e ? e->Key : 0;
}
