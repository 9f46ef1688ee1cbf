// Plain string routines: words over a delimiter set, trimming, padding, replacing, comparisons.
// Positions count from 1; a word is a maximal run of characters outside the delimiter set.
#pragma once
#include "Common/xToken.h"
#include <QString>
#include <QStringList>
#include <QStringView>

int WordStartPos(const QString &S, int N, const CharSet &Delims);
QString ExtractNthWord(const QString &S, int N, const CharSet &Delims);
int CountWords(const QString &S, const CharSet &Delims);
QString ExtractLastWord(const QString &S, const CharSet &Delims);
void DeleteNthWord(QString &S, int N, const CharSet &Delims);
void DeleteLastWord(QString &S, const CharSet &Delims);

void TrimCharSet(QString &S, const CharSet &Delims);
QString TrimCharArray(const QString &S, QStringView Chars);
bool CharInArray(QChar C, QStringView Chars);

// Mode 0 appends, 1 prepends, 2 appends half of the missing copies then prepends the rest.
void PadToLength(QString &S, QChar C, int Len, int Mode);
QString ReplaceSubstr(const QString &S, const QString &Old, const QString &New);

bool SameTextLower(const QString &A, const QString &B);
bool SameTextLowerTwin(const QString &A, const QString &B);
bool TextInArray(const QString &S, const QStringList &Items);
bool TextInArrayWrapper(const QString &S, const QStringList &Items);

QChar FirstCharOf(const QString &S);
QChar LastCharOf(const QString &S);
QString RepeatChar(QChar C, int N);

// True when every character is printable ASCII other than , ; { | } and not in Reject;
// otherwise False with Pos the 1-based position of the first failing character.
bool CheckValidChars(const QString &S, const CharSet &Reject, int &Pos);
bool CheckValidChars(const QString &S, const CharSet &Reject = CharSet());
