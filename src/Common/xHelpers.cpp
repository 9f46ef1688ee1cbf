/*
 * Walks an object's direct children of given classes, writes byte strings to a stream and pads
 * numbers with zeros. ComponentsOfClass leads through a shared list to an enumerator that filters
 * as it advances.
 */
#include "Common/xHelpers.h"

#include <QIODevice>
#include <QObject>
#include <stdexcept>

TComponentEnumerator::TComponentEnumerator(const QObject *Owner, const TComponentArray &Classes)
    : FClasses(Classes)
{
    // Only the pointers are copied, so a child still to be visited must not be deleted during the
    // walk; a null owner gives an empty walk.
    if (Owner)
        FChildren = Owner->children();
}

bool TComponentEnumerator::MoveNext()
{
    ++FIndex;
    while (FIndex < FChildren.size() && !FClasses.contains(FChildren.at(FIndex)->metaObject()))
        ++FIndex;
    return FIndex < FChildren.size();
}

QObject *TComponentEnumerator::GetCurrent() const
{
    return FIndex >= 0 && FIndex < FChildren.size() ? FChildren.at(FIndex) : nullptr;
}

TComponentList::TComponentList(const QObject *Owner, TComponentArray Classes)
    : FOwner(Owner), FClasses(std::move(Classes))
{
}

TComponentEnumerator TComponentList::GetEnumerator() const
{
    return TComponentEnumerator(FOwner, FClasses);
}

TComponentRange ComponentsOfClasses(const QObject *Owner, const TComponentArray &Classes)
{
    return TComponentRange(std::make_shared<TComponentList>(Owner, Classes));
}

TComponentRange ComponentsOfClass(const QObject *Owner, TComponentClass Class)
{
    return ComponentsOfClasses(Owner, TComponentArray{Class});
}

void WriteAnsiToStream(QIODevice *Stream, const QByteArray &Text)
{
    // Comes before the stream check, so an empty text is accepted even with a null stream.
    if (Text.isEmpty())
        return;
    // A short write is an error, as with any stream write.
    if (!Stream || Stream->write(Text) != Text.size())
        throw std::runtime_error("Stream write error");
}

void WriteRawToStream(QIODevice *Stream, const QByteArray &Text)
{
    WriteAnsiToStream(Stream, Text);
}

QString IntToStrZeroPad(int Value, int Width)
{
    // 7 at width 3 gives 007, and 1234 stays whole.
    QString s = QString::number(Value);
    if (s.size() < Width)
        s.prepend(QString(Width - s.size(), u'0'));
    return s;
}
