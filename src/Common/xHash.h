// Typed hash tables over the insertion-ordered slot table. Classes whose deletion packs keep
// indexes 0..Count()-1 on exactly the live entries; the others index slots (SlotCount()),
// where IsDeleted tells a hole. Adding a present key stores nothing.
#pragma once
#include "Common/GenericHash.h"

#include <QStringList>
#include <cstdint>

// Set of texts, case ignored.
class TWideStringHash
{
public:
    const QString *Add(const QString &key); // the stored key; null when present
    bool Exists(const QString &key) const { return FHash.IndexOf(key) >= 0; }
    const QString *KeyPointer(const QString &key) const;
    bool Remove(const QString &key);
    QString GetString(int index) const { return GetKey(index); }
    QString GetKey(int index) const;
    void LoadArray(const QStringList &items);
    void LoadStrings(const QStringList &items) { LoadArray(items); }
    // "xml;.json" gives .xml and .json; items split at ";" (quotes may hold one), empties skipped.
    void LoadFileMask(const QString &mask);
    int Count() const { return FHash.Count(); }
    void Clear() { FHash.TakeAll(); }

private:
    hashdetail::SlotTable<QString, bool, hashdetail::FoldedText> FHash;
};

class TWideStringObjectHash
{
public:
    explicit TWideStringObjectHash(bool aOwnObjects = false, bool aCaseSensitive = false);
    ~TWideStringObjectHash();
    TWideStringObjectHash(const TWideStringObjectHash &) = delete;
    TWideStringObjectHash &operator=(const TWideStringObjectHash &) = delete;

    bool Add(const QString &key, TObject *value); // false: present, the caller keeps value
    TObject *Get(const QString &key) const;
    bool Exists(const QString &key) const { return FHash.IndexOf(key) >= 0; }
    bool Delete(const QString &key);
    TObject *GetObject(int index) const;
    QString GetKey(int index) const;
    bool IsDeleted(int index) const { return FHash.IsDeleted(index); }
    int Count() const { return FHash.Count(); }
    void Clear();
    void DestroyObjects(); // deletes every object, owning or not, and empties the hash

private:
    hashdetail::SlotTable<QString, TObject *, hashdetail::TextCase> FHash;
    bool FOwnObjects;
};

// Text to 32-bit integer, case ignored.
class TWideStringIntegerHash
{
public:
    bool Add(const QString &key, int32_t value);
    int32_t Get(const QString &key) const; // 0 when absent
    bool Exists(const QString &key) const { return FHash.IndexOf(key) >= 0; }
    void Update(const QString &key, int32_t value);
    int32_t Inc(const QString &key); // the new value
    bool Delete(const QString &key);
    int32_t GetNumber(int index) const;
    QString GetKey(int index) const;
    bool IsDeleted(int index) const { return FHash.IsDeleted(index); }
    int Count() const { return FHash.Count(); }
    void Clear() { FHash.TakeAll(); }

private:
    hashdetail::SlotTable<QString, int32_t, hashdetail::FoldedText> FHash;
};

// 8-bit text to 8-bit text.
class TStringStringHash
{
public:
    explicit TStringStringHash(bool caseInsensitive = false);
    bool Add(const QByteArray &key, const QByteArray &value);
    QByteArray Get(const QByteArray &key) const;
    bool Get(const QByteArray &key, QByteArray &value) const;
    void SetValue(const QByteArray &key, const QByteArray &value);
    bool Exists(const QByteArray &key) const { return FHash.IndexOf(key) >= 0; }
    QByteArray GetValue(int index) const;
    QByteArray GetKey(int index) const;
    int Count() const { return FHash.Count(); }
    void Clear() { FHash.TakeAll(); }

private:
    hashdetail::SlotTable<QByteArray, QByteArray, hashdetail::BytesCase> FHash;
};

// 8-bit text (case ignored) to object; text keys are taken as UTF-8.
class TStringObjectHash
{
public:
    explicit TStringObjectHash(bool aOwnObjects = false);
    ~TStringObjectHash();
    TStringObjectHash(const TStringObjectHash &) = delete;
    TStringObjectHash &operator=(const TStringObjectHash &) = delete;

    bool Add(const QByteArray &key, TObject *value);
    bool Add(const QString &key, TObject *value) { return Add(key.toUtf8(), value); }
    bool Add(const char *key, TObject *value) { return Add(QByteArray(key), value); }
    TObject *Get(const QByteArray &key) const;
    TObject *Get(const QString &key) const { return Get(key.toUtf8()); }
    TObject *Get(const char *key) const { return Get(QByteArray(key)); }
    bool Exists(const QByteArray &key) const { return FHash.IndexOf(key) >= 0; }
    bool Exists(const QString &key) const { return Exists(key.toUtf8()); }
    bool Exists(const char *key) const { return Exists(QByteArray(key)); }
    // Replaces the value (deleting the old object when owning) or inserts.
    void Update(const QByteArray &key, TObject *value);
    bool Delete(const QByteArray &key);
    bool Delete(int index);
    TObject *GetObject(int index) const;
    QByteArray GetKey(int index) const;
    int Count() const { return FHash.Count(); }
    void Clear();
    void DestroyObjects();

private:
    hashdetail::SlotTable<QByteArray, TObject *, hashdetail::FoldedBytes> FHash;
    bool FOwnObjects;
};

class TIntegerIntegerHash
{
public:
    bool Add(int32_t key, int32_t value);
    int32_t Get(int32_t key) const; // 0 when absent
    void Put(int32_t key, int32_t value);
    bool Delete(int32_t key);
    bool Exists(int32_t key) const { return FHash.IndexOf(key) >= 0; }
    int32_t GetKey(int index) const;
    bool IsDeleted(int index) const { return FHash.IsDeleted(index); }
    int Count() const { return FHash.Count(); }
    int SlotCount() const { return FHash.SlotCount(); }
    void Clear() { FHash.TakeAll(); }

private:
    hashdetail::SlotTable<int32_t, int32_t, hashdetail::ExactKey> FHash;
};

class TIntegerPointerHash
{
public:
    bool Add(int32_t key, void *value);
    void *Get(int32_t key) const; // null when absent
    bool Delete(int32_t key);
    bool Exists(int32_t key) const { return FHash.IndexOf(key) >= 0; }
    int32_t GetKey(int index) const;
    bool IsDeleted(int index) const { return FHash.IsDeleted(index); }
    int Count() const { return FHash.Count(); }
    int SlotCount() const { return FHash.SlotCount(); }
    void Clear() { FHash.TakeAll(); }

private:
    hashdetail::SlotTable<int32_t, void *, hashdetail::ExactKey> FHash;
};
