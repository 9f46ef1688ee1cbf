// The one natural order of names used wherever the program sorts file names itself: runs of
// digits compare by their value, other text compares case-folded, and no locale is consulted, so
// the order is the same on every machine ("file9" before "file10", "a2" before "A10").
#pragma once
#include <QStringView>

// Negative when A sorts before B, 0 only when A and B are the same text, positive otherwise.
// Names that differ only in letter case or in leading zeros are told apart last, by their plain
// UTF-16 units, so the order is total and stable.
int NaturalCompare(QStringView A, QStringView B);

// NaturalCompare(A, B) < 0, for std::sort and friends.
struct TNaturalLess
{
    bool operator()(QStringView A, QStringView B) const { return NaturalCompare(A, B) < 0; }
};
