/*
 * Moves a 1-based position N through a text and returns what it passes over. A typical read stores
 * N in LastN, advances N and returns the text between through take; the Copy forms also append it
 * to Dest. Prior and CopyLast depend on LastN, so they refer to the latest read only. The end is N
 * = L + 1, and the reading loops test N against both ends because callers may set it freely.
 */
#include "Common/xToken.h"

TToken::TToken(const QString &ASource, const CharSet &ABlanks) : Blanks(ABlanks)
{
    SetSource(ASource);
}

void TToken::SetSource(const QString &Value)
{
    // Resets position, length and collected text together; Blanks and tkEOL keep their values for
    // the new text.
    FSource = Value;
    N = 1;
    LastN = 1;
    L = int(FSource.size());
    Dest.clear();
}

QString TToken::take(int from, int to) const
{
    if (from < 1)
        from = 1;
    // N can lie outside the text, as SetPosition stores any value and SkipChar steps on even at
    // the end. Both bounds are therefore cut to the text, and a reversed range gives an empty
    // string.
    if (to > L + 1)
        to = L + 1;
    if (to <= from)
        return QString();
    return FSource.mid(from - 1, to - from);
}

QChar TToken::CurrentChar() const
{
    return (N >= 1 && N <= L) ? at(N) : QChar(0);
}

QChar TToken::SkipChar()
{
    const QChar c = CurrentChar();
    LastN = N;
    ++N;
    return c;
}

QString TToken::SkipBlanks(QChar BreakSymbol)
{
    LastN = N;
    const int start = N;
    while (N >= 1 && N <= L && Blanks.contains(at(N))) {
        const QChar c = at(N++);
        // The break symbol is consumed and returned, and it takes effect only if it is also in
        // Blanks. With blank and comma in Blanks and a comma as BreakSymbol, " ,,x" returns " ,"
        // and leaves N at 3.
        if (BreakSymbol != QChar(0) && c == BreakSymbol)
            break;
    }
    return take(start, N);
}

QString TToken::CopyBlanks()
{
    const QString s = SkipBlanks();
    Dest += s;
    return s;
}

QString TToken::SkipToken()
{
    LastN = N;
    const int start = N;
    // On a blank this returns an empty string without moving, so a loop over tokens has to skip
    // blanks in between, as SkipWord does.
    while (N >= 1 && N <= L && !Blanks.contains(at(N)))
        ++N;
    return take(start, N);
}

QString TToken::CopyToken()
{
    const QString s = SkipToken();
    Dest += s;
    return s;
}

QString TToken::SkipWord()
{
    SkipBlanks();
    // Sets LastN again, so a following CopyLast appends the word without the blanks before it.
    return SkipToken();
}

QString TToken::SkipSpace()
{
    static constexpr CharSet space{u'\t', u'\n', u'\r', u' '};
    LastN = N;
    const int start = N;
    while (N >= 1 && N <= L && space.contains(at(N)))
        ++N;
    return take(start, N);
}

QString TToken::CopySpace()
{
    const QString s = SkipSpace();
    Dest += s;
    return s;
}

QString TToken::SkipDigit()
{
    // Sign and point are accepted anywhere and any number of times: "1.2-3" is taken whole, with
    // no check that it forms a number.
    static constexpr CharSet digits = CharSet::range(u'0', u'9') | CharSet{u'-', u'.'};
    LastN = N;
    const int start = N;
    while (N >= 1 && N <= L && digits.contains(at(N)))
        ++N;
    return take(start, N);
}

QString TToken::SkipSymbol(int Length)
{
    // Returns before LastN is set, so at the end the previous read remains the last one.
    if (Eof())
        return QString();
    LastN = N;
    const int start = N;
    N += std::max(0, Length);
    if (N > L + 1)
        N = L + 1;
    return take(start, N);
}

QString TToken::CopySymbol()
{
    const QString s = SkipSymbol(1);
    Dest += s;
    return s;
}

QString TToken::skipToTokenImpl(const QString &Token, bool &FindToken, bool IncludeToken,
                                Qt::CaseSensitivity cs)
{
    LastN = N;
    const int start = N;
    const qsizetype from = std::max(0, N - 1);
    const qsizetype found = from <= L ? FSource.indexOf(Token, from, cs) : -1;
    FindToken = found >= 0;
    // For "a=b" from N = 1 and Token "=", found is 1: N becomes 2 and "a" is returned, or 3 and
    // "a=" with IncludeToken. Without a match the rest of the text is consumed.
    if (FindToken)
        N = int(found) + 1 + (IncludeToken ? int(Token.size()) : 0);
    else
        N = std::max(N, L + 1);
    return take(start, N);
}

QString TToken::SkipToToken(const QString &Token, bool &FindToken, bool IncludeToken)
{
    return skipToTokenImpl(Token, FindToken, IncludeToken, Qt::CaseSensitive);
}

QString TToken::SkipToToken(const QString &Token, bool IncludeToken)
{
    bool found = false;
    return SkipToToken(Token, found, IncludeToken);
}

QString TToken::CopyToToken(const QString &Token, bool &FindToken, bool IncludeToken)
{
    const QString s = SkipToToken(Token, FindToken, IncludeToken);
    Dest += s;
    return s;
}

QString TToken::CopyToToken(const QString &Token, bool IncludeToken)
{
    bool found = false;
    return CopyToToken(Token, found, IncludeToken);
}

QString TToken::SkipToTokenInsensitive(const QString &Token, bool &FindToken, bool IncludeToken)
{
    return skipToTokenImpl(Token, FindToken, IncludeToken, Qt::CaseInsensitive);
}

QString TToken::SkipToChars(const CharSet &Chars, bool IncludeChars)
{
    LastN = N;
    const int start = N;
    while (N >= 1 && N <= L && !Chars.contains(at(N)))
        ++N;
    // Takes the whole run of set characters, not just the first: "ab,,c" with a comma returns
    // "ab,," and leaves N at 5.
    if (IncludeChars)
        while (N >= 1 && N <= L && Chars.contains(at(N)))
            ++N;
    return take(start, N);
}

QString TToken::SkipToLastChars(const CharSet &Chars, bool IncludeChars)
{
    LastN = N;
    const int start = N;
    // The search runs back from the end of the text, whatever N is. For "a/b//c" with "/" and N =
    // 1, last is 5: without IncludeChars the result is "a/b//" and N = 6; with it, the run's start
    // 4 becomes N and the result is "a/b".
    int last = L;
    while (last >= 1 && !Chars.contains(at(last)))
        --last;
    if (last < 1) {
        // Nothing up to position 0 is read: the result is empty.
        N = 1;
        return QString();
    }
    if (!IncludeChars) {
        N = last + 1;
        return take(start, N);
    }
    int runStart = last;
    while (runStart > 1 && Chars.contains(at(runStart - 1)))
        --runStart;
    N = runStart;
    return take(start, runStart);
}

QString TToken::SkipToEOL()
{
    bool found = false;
    // The break is read as part of the token, so N lands on the next line: "ab\r\ncd" returns "ab"
    // with N = 5. LastN to N still spans the break, so CopyLast would append it too.
    QString s = SkipToToken(tkEOL, found, true);
    // Only a found break is cut off: a last line without one stays whole.
    if (found)
        s.chop(tkEOL.size());
    return s;
}

QString TToken::CopyToEOL()
{
    const QString s = SkipToEOL();
    Dest += s;
    return s;
}

QString TToken::SkipToEOF()
{
    LastN = N;
    const int start = N;
    N = std::max(N, L + 1);
    return take(start, N);
}

QString TToken::CopyToEOF()
{
    const QString s = SkipToEOF();
    Dest += s;
    return s;
}

QString TToken::CopyLast()
{
    const QString s = take(LastN, N);
    Dest += s;
    return s;
}

QString TToken::CopyLast(const QString &SPrior)
{
    Dest += SPrior;
    return CopyLast();
}

QString TToken::PriorToken()
{
    // The character at N belongs to the result. In "ab cd" with N = 5, p walks back to the blank
    // at 3, "cd" is returned and N becomes 3; at the first token N becomes 0. LastN is left alone.
    const int end = std::min(N, L);
    int p = std::min(N, L + 1) - 1;
    while (p >= 1 && !Blanks.contains(at(p)))
        --p;
    const QString s = take(p + 1, end + 1);
    N = p;
    return s;
}

bool TToken::PriorToToken(const QString &Token, bool IncludeToken)
{
    LastN = N;
    const int from = N - int(Token.size()); // 1-based start of the last candidate
    // Qt counts a negative start index from the end of the text, so a start below 1 must not reach
    // lastIndexOf.
    if (from < 1 || Token.isEmpty())
        return false;
    const qsizetype found = FSource.lastIndexOf(Token, std::min(from, L) - 1);
    if (found < 0)
        return false;
    // In "a=b=c" with N = 5 and Token "=", the match is at index 3: IncludeToken puts N on it at
    // 4, otherwise N is 5, just behind it.
    N = int(found) + 1 + (IncludeToken ? 0 : int(Token.size()));
    return true;
}

void TToken::SkipHTMLTags()
{
    SkipBlanks();
    while (CurrentChar() == u'<') {
        // A tag without ">" consumes the rest of the text; CurrentChar then gives #0 and the loop
        // ends.
        SkipToToken(QStringLiteral(">"), true);
        SkipBlanks();
    }
}

QString TToken::SkipHTMLValue()
{
    const QChar q = CurrentChar();
    if (q != u'"' && q != u'\'')
        return QString();
    LastN = N;
    const int start = N;
    // The 0-based index N is the character after the opening quote, so that quote is not found
    // again. For "ab" in quotes at N = 1, close is 3 and N becomes 5; the quotes are part of the
    // result.
    const qsizetype close = FSource.indexOf(q, N);
    N = close >= 0 ? int(close) + 2 : L + 1;
    return take(start, N);
}
