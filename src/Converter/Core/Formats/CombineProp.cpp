/*
 * Keeps the grouping mode and the owner's CombineFiles flag in step: each mode change goes through
 * SetCombineBy, including the one in the constructor, which therefore clears the flag on the
 * owner. Setting a complete name range as text also switches the mode.
 */
#include "Converter/Core/Formats/CombineProp.h"

#include "Common/cmProp.h"

#include <QRegularExpression>

TCombineProperties::TCombineProperties(TCustomProperties *AOwner) : TPersistent(AOwner), FOwner(AOwner)
{
    SetCombineBy(byNone);
    for (char16_t c = 1; c <= 121; ++c)
        if (!QChar(c).isLetterOrNumber())
            FNonAlphaNumeric.append(QChar(c));
}

void TCombineProperties::SetCombineBy(TCombineByType Value)
{
    FCombineBy = Value;
    // The flag alone: neither a subclass's setter nor the cut of the destination's delimiter.
    if (FOwner) {
        const QString destination = FOwner->Destination();
        FOwner->TCustomProperties::SetCombineFiles(Value == byOneFile);
        if (FOwner->Destination() != destination)
            FOwner->SetDestination(destination);
    }
}

QString TCombineProperties::NamePartIntervalStr() const
{
    if (FCombineBy != byNamePart || (FNamePartInterval.X == 0 && FNamePartInterval.Y == 0))
        return QString();
    return QString::number(FNamePartInterval.X) + u',' + QString::number(FNamePartInterval.Y);
}

void TCombineProperties::SetNamePartIntervalStr(const QString &Value)
{
    static const QRegularExpression separators(QStringLiteral("[,-]"));
    const QStringList parts = Value.split(separators);
    const auto number = [&parts](qsizetype Index) {
        return Index < parts.size() ? parts.at(Index).trimmed().toInt() : 0;
    };
    // "2-5" gives X 2 and Y 5 and switches the mode; "3" gives X 3 and Y 0 and leaves the mode
    // alone.
    FNamePartInterval = {number(0), number(1)};
    if (FNamePartInterval.X != 0 && FNamePartInterval.Y != 0)
        SetCombineBy(byNamePart);
}
