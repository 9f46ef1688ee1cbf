#include "Common/GenericHash.h"

#include <string>

QString FoldKey(const QString &key)
{
    return key.toCaseFolded();
}

QByteArray FoldKey8(const QByteArray &key)
{
    return key.toLower(); // folds ASCII letters; other bytes stay as they are
}

void HashIndexError(int index)
{
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}
