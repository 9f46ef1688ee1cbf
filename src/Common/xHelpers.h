// Three small helpers: the components a component holds, filtered by exact class; the bytes of an
// 8-bit string written to a stream; a number padded with leading zeros.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class QIODevice;
class QObject;
struct QMetaObject;

using TComponentClass = const QMetaObject *;
using TComponentArray = QList<TComponentClass>;

// Walks the direct children of an owner whose class is exactly one of the listed classes (a
// derived class does not match). The children are taken when the enumerator is made.
class TComponentEnumerator
{
public:
    TComponentEnumerator(const QObject *Owner, const TComponentArray &Classes);
    // Advances past every child of another class; true while a child is current.
    bool MoveNext();
    QObject *GetCurrent() const;

    // Range-for support: an enumerator moves itself.
    struct iterator
    {
        TComponentEnumerator *E;
        QObject *operator*() const { return E->GetCurrent(); }
        iterator &operator++()
        {
            if (!E->MoveNext())
                E = nullptr;
            return *this;
        }
        bool operator!=(const iterator &Other) const { return E != Other.E; }
    };

private:
    QList<QObject *> FChildren;
    TComponentArray FClasses;
    int FIndex = -1;
};

class IComponentList
{
public:
    virtual ~IComponentList() = default;
    virtual TComponentEnumerator GetEnumerator() const = 0;
};
using IComponentListPtr = std::shared_ptr<IComponentList>;

class TComponentList : public IComponentList
{
public:
    TComponentList(const QObject *Owner, TComponentArray Classes);
    TComponentEnumerator GetEnumerator() const override;

private:
    const QObject *FOwner;
    TComponentArray FClasses;
};

// for (QObject *c : ComponentsOfClass(...)) walks the list.
class TComponentRange
{
public:
    explicit TComponentRange(IComponentListPtr List) : FList(std::move(List)), FEnum(FList->GetEnumerator())
    {
    }
    TComponentEnumerator::iterator begin()
    {
        TComponentEnumerator::iterator it{&FEnum};
        return ++it;
    }
    TComponentEnumerator::iterator end() { return {nullptr}; }

private:
    IComponentListPtr FList;
    TComponentEnumerator FEnum;
};

TComponentRange ComponentsOfClasses(const QObject *Owner, const TComponentArray &Classes);
TComponentRange ComponentsOfClass(const QObject *Owner, TComponentClass Class);

// Writes the bytes of Text, without terminator; an empty text writes nothing. Raises
// std::runtime_error "Stream write error" when the stream takes fewer bytes.
void WriteAnsiToStream(QIODevice *Stream, const QByteArray &Text);
void WriteRawToStream(QIODevice *Stream, const QByteArray &Text);

// The decimal text of Value with "0" put in front until it has at least Width characters; a
// negative number keeps its sign after the zeros (-5 at width 3 gives "0-5").
QString IntToStrZeroPad(int Value, int Width);
