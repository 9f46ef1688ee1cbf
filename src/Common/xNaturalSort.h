// The one natural order of names used wherever the program sorts file names itself: runs of
// digits compare by their value, other text compares case-folded, and no locale is consulted, so
// the order is the same on every machine ("file9" before "file10", "a2" before "A10").
#pragma once
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>
#include <vector>

// Negative when A sorts before B, 0 only when A and B are the same text, positive otherwise.
// Names that differ only in letter case or in leading zeros are told apart last, by their plain
// UTF-16 units, so the order is total and stable.
int NaturalCompare(QStringView A, QStringView B);

// The collation of names sorted "by name" (the user's criterion, not the natural order): letter
// case ignored and the same in every locale of the process, so the C locale sorts "a b" before
// "File2" as any other does.
class QCollator;
QCollator NameCollator();

// NaturalCompare(A, B) < 0, for std::sort and friends.
struct TNaturalLess
{
    bool operator()(QStringView A, QStringView B) const { return NaturalCompare(A, B) < 0; }
};

// Names prepared once for many comparisons, as sorting a long list needs: the case folding and
// the digit runs are worked out up front into keys whose plain order is the natural one, so a
// comparison is a run of unit compares. The keys share one small buffer and keep no copy of the
// names: Compare gives 0 for names that differ only in letter case or leading zeros, which
// NaturalCompare of the two names then tells apart.
class TNaturalKeys
{
public:
    TNaturalKeys();
    void Reserve(qsizetype Count);
    // Adds Text's key; returns its index.
    int Add(QStringView Text);
    int Count() const { return int(FStarts.size()) - 1; }
    // The sign of NaturalCompare of the names added as A and B, or 0 when only the texts decide.
    int Compare(int A, int B) const;

private:
    std::u16string_view Key(int Index) const;
    std::u16string FUnits;
    std::vector<quint32> FStarts; // key I is FUnits[FStarts[I], FStarts[I + 1])
};
