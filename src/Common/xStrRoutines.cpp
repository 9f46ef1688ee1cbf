/*
 * Finds, cuts and deletes words by number, and adds small helpers for trimming, padding, comparing
 * and checking text. Extraction and deletion both ask WordStartPos for the starts of word N and
 * word N + 1 and cut between them; the last-word forms pass the word count as N. Nothing is kept
 * between calls, and functions taking a QString & change the caller's text in place.
 */
#include "Common/xStrRoutines.h"

namespace {

// Simple per-character lower-casing, not locale-aware.
QString lowerSimple(const QString &S)
{
    QString r = S;
    for (QChar &c : r)
        c = c.toLower();
    return r;
}

} // namespace

// Returns 0 for N below 1 and for a word that does not exist. With "a, b", comma and blank as
// delimiters and N = 2, i passes the word to 1 and the delimiters to 3, so the result is 4.
int WordStartPos(const QString &S, int N, const CharSet &Delims)
{
    if (N < 1)
        return 0;
    const qsizetype len = S.size();
    qsizetype i = 0;
    while (i < len && Delims.contains(S.at(i)))
        ++i;
    for (int w = 1; w < N && i < len; ++w) {
        while (i < len && !Delims.contains(S.at(i)))
            ++i;
        while (i < len && Delims.contains(S.at(i)))
            ++i;
    }
    return i < len ? int(i) + 1 : 0;
}

QString ExtractNthWord(const QString &S, int N, const CharSet &Delims)
{
    const int start = WordStartPos(S, N, Delims);
    if (start == 0)
        return QString();
    const int next = WordStartPos(S, N + 1, Delims);
    // The cut runs up to the next word and still holds the delimiters in between: word 1 of "a, b"
    // comes out as "a, " and the trim leaves "a".
    QString r = next ? S.mid(start - 1, next - start) : S.mid(start - 1);
    TrimCharSet(r, Delims);
    return r;
}

int CountWords(const QString &S, const CharSet &Delims)
{
    int count = 0;
    bool inWord = false;
    for (QChar c : S) {
        const bool delim = Delims.contains(c);
        if (!delim && !inWord)
            ++count;
        inWord = !delim;
    }
    return count;
}

QString ExtractLastWord(const QString &S, const CharSet &Delims)
{
    // A text without words counts 0, for which WordStartPos answers 0, so the result is empty.
    return ExtractNthWord(S, CountWords(S, Delims), Delims);
}

void DeleteNthWord(QString &S, int N, const CharSet &Delims)
{
    const int start = WordStartPos(S, N, Delims);
    if (start == 0)
        return;
    const int next = WordStartPos(S, N + 1, Delims);
    // The delimiters behind the word go with it, so deleting word 1 of "a, b" leaves "b". For the
    // last word those in front stay: deleting word 2 leaves "a, ".
    if (next)
        S.remove(start - 1, next - start);
    else
        S.truncate(start - 1);
}

void DeleteLastWord(QString &S, const CharSet &Delims)
{
    DeleteNthWord(S, CountWords(S, Delims), Delims);
}

void TrimCharSet(QString &S, const CharSet &Delims)
{
    qsizetype b = 0, e = S.size();
    while (b < e && Delims.contains(S.at(b)))
        ++b;
    while (e > b && Delims.contains(S.at(e - 1)))
        --e;
    if (b > 0 || e < S.size())
        S = S.mid(b, e - b);
}

bool CharInArray(QChar C, QStringView Chars)
{
    return Chars.contains(C);
}

QString TrimCharArray(const QString &S, QStringView Chars)
{
    qsizetype b = 0, e = S.size();
    while (b < e && Chars.contains(S.at(b)))
        ++b;
    while (e > b && Chars.contains(S.at(e - 1)))
        --e;
    return S.mid(b, e - b);
}

void PadToLength(QString &S, QChar C, int Len, int Mode)
{
    if (S.size() >= Len)
        return;
    if (Mode == 0) {
        S.append(QString(Len - S.size(), C));
    } else if (Mode == 1) {
        S.prepend(QString(Len - S.size(), C));
    } else if (Mode == 2) {
        // The next line measures S again after this append. "ab" padded to 7 lacks 5: two copies
        // go behind, then 7 - 4 = 3 in front.
        S.append(QString((Len - S.size()) / 2, C));
        S.prepend(QString(Len - S.size(), C));
    }
}

QString ReplaceSubstr(const QString &S, const QString &Old, const QString &New)
{
    // An empty Old would match at every position, so the text is handed back unchanged.
    if (Old.isEmpty())
        return S;
    QString r = S;
    r.replace(Old, New, Qt::CaseSensitive);
    return r;
}

bool SameTextLower(const QString &A, const QString &B)
{
    // Lower-casing here maps one UTF-16 unit to one, so texts of different length cannot match.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (A.at(i).toLower() != B.at(i).toLower())
            return false;
    return true;
}

bool SameTextLowerTwin(const QString &A, const QString &B)
{
    return SameTextLower(A, B);
}

bool TextInArray(const QString &S, const QStringList &Items)
{
    const QString s = lowerSimple(S);
    for (const QString &item : Items)
        if (SameTextLower(s, item))
            return true;
    return false;
}

bool TextInArrayWrapper(const QString &S, const QStringList &Items)
{
    return TextInArray(S, Items);
}

QChar FirstCharOf(const QString &S)
{
    return S.isEmpty() ? QChar(0) : S.front();
}

QChar LastCharOf(const QString &S)
{
    return S.isEmpty() ? QChar(0) : S.back();
}

QString RepeatChar(QChar C, int N)
{
    return N > 0 ? QString(N, C) : QString();
}

bool CheckValidChars(const QString &S, const CharSet &Reject, int &Pos)
{
    // The gaps are 44, 59 and 123 to 125. Characters above 255 fail as well, since a CharSet never
    // contains them.
    static constexpr CharSet valid =
        CharSet::range(32, 43) | CharSet::range(45, 58) | CharSet::range(60, 122) | CharSet{126};
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S.at(i);
        if (!valid.contains(c) || Reject.contains(c)) {
            Pos = int(i) + 1;
            return false;
        }
    }
    Pos = 0;
    return true;
}

bool CheckValidChars(const QString &S, const CharSet &Reject)
{
    int pos = 0;
    return CheckValidChars(S, Reject, pos);
}
