#include "Common/xNaturalSort.h"

#include <QCollator>
#include <QLocale>

namespace {

inline bool IsDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Compares the digit runs starting at a[i] and b[j] by value; advances both past their runs.
int CompareNumberRuns(QStringView a, qsizetype &i, QStringView b, qsizetype &j)
{
    qsizetype ai = i, bj = j;
    while (ai < a.size() && a[ai] == u'0')
        ++ai;
    while (bj < b.size() && b[bj] == u'0')
        ++bj;
    qsizetype ae = ai, be = bj;
    while (ae < a.size() && IsDigit(a[ae]))
        ++ae;
    while (be < b.size() && IsDigit(b[be]))
        ++be;
    int result = 0;
    if (ae - ai != be - bj)
        result = ae - ai < be - bj ? -1 : 1;
    else
        for (qsizetype k = 0; k < ae - ai && result == 0; ++k)
            if (a[ai + k] != b[bj + k])
                result = a[ai + k] < b[bj + k] ? -1 : 1;
    i = ae;
    j = be;
    return result;
}

} // namespace

int NaturalCompare(QStringView A, QStringView B)
{
    qsizetype i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            if (const int r = CompareNumberRuns(A, i, B, j))
                return r;
            continue;
        }
        const char16_t ca = A[i].toCaseFolded().unicode();
        const char16_t cb = B[j].toCaseFolded().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < A.size() || j < B.size())
        return i < A.size() ? 1 : -1;
    // Equal but for letter case or leading zeros: the plain text decides.
    const int r = A.compare(B);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// A key holds each non-digit unit case-folded, and each digit run as cNumberMark, its length
// without leading zeros and those digits. The mark is '0': a digit run meets a non-digit unit in
// NaturalCompare through its first digit, and every digit orders against a non-digit unit as '0'
// does. A length takes one unit; from 0xFFFF on, 0xFFFF and two more, so it still orders by value.
// Equal keys mean NaturalCompare went through both names to the end without a difference.
TNaturalKeys::TNaturalKeys() : FStarts{0} {}

void TNaturalKeys::Reserve(qsizetype Count)
{
    FStarts.reserve(size_t(Count) + 1);
    // Room for long names: pages the keys never reach are never touched, while growing the
    // buffer on the way would copy it again and again.
    FUnits.reserve(size_t(Count) * 64);
}

int TNaturalKeys::Add(QStringView Text)
{
    constexpr char16_t cNumberMark = u'0';
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = Text[i].unicode();
        if (!IsDigit(Text[i])) {
            // ASCII folds to lower case; the table lookup is for the rest.
            FUnits.push_back(c < 0x80 ? (c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c)
                                      : Text[i].toCaseFolded().unicode());
            ++i;
            continue;
        }
        while (i < n && Text[i] == u'0')
            ++i;
        qsizetype end = i;
        while (end < n && IsDigit(Text[end]))
            ++end;
        const auto length = quint64(end - i);
        FUnits.push_back(cNumberMark);
        if (length < 0xFFFF)
            FUnits.push_back(char16_t(length));
        else {
            FUnits.push_back(char16_t(0xFFFF));
            FUnits.push_back(char16_t(length >> 16));
            FUnits.push_back(char16_t(length & 0xFFFF));
        }
        FUnits.append(reinterpret_cast<const char16_t *>(Text.data() + i), size_t(end - i));
        i = end;
    }
    FStarts.push_back(quint32(FUnits.size()));
    return Count() - 1;
}

std::u16string_view TNaturalKeys::Key(int Index) const
{
    const size_t start = FStarts[size_t(Index)];
    return std::u16string_view(FUnits).substr(start, FStarts[size_t(Index) + 1] - start);
}

int TNaturalKeys::Compare(int A, int B) const
{
    const int r = Key(A).compare(Key(B));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

QCollator NameCollator()
{
    // A fixed language: a collator of the C locale compares plain code units, case and all.
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}
