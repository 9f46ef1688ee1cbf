#include "Common/xNaturalSort.h"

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
