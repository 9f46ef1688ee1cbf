// Text scanner with a current position over a UTF-16 text; positions count from 1.
#pragma once
#include <QString>
#include <QStringView>
#include <cstdint>
#include <initializer_list>

// A set of 8-bit character codes. A character above 255 is never a member.
class CharSet
{
public:
    constexpr CharSet() = default;
    constexpr CharSet(std::initializer_list<char16_t> chars)
    {
        for (char16_t c : chars)
            add(c);
    }

    // Both ends are included. Codes from 256 up are left out, and a last below first gives an
    // empty set.
    static constexpr CharSet range(char16_t first, char16_t last)
    {
        CharSet s;
        for (unsigned c = first; c <= last && c < 256; ++c)
            s.add(char16_t(c));
        return s;
    }

    // The upper bits of the code choose the word and the low six the bit: "a" is 97, so word 1,
    // bit 33. The test against 256 comes first because it keeps the index within the four words.
    constexpr bool contains(char16_t c) const { return c < 256 && ((m_bits[c >> 6] >> (c & 63)) & 1u); }
    bool contains(QChar c) const { return contains(c.unicode()); }

    // Codes above 255 are ignored without notice; the returned reference allows chained calls.
    constexpr CharSet &add(char16_t c)
    {
        if (c < 256)
            m_bits[c >> 6] |= std::uint64_t(1) << (c & 63);
        return *this;
    }
    constexpr CharSet &remove(char16_t c)
    {
        if (c < 256)
            m_bits[c >> 6] &= ~(std::uint64_t(1) << (c & 63));
        return *this;
    }
    constexpr bool isEmpty() const { return !(m_bits[0] | m_bits[1] | m_bits[2] | m_bits[3]); }

    constexpr CharSet operator|(const CharSet &o) const
    {
        CharSet r;
        for (int i = 0; i < 4; ++i)
            r.m_bits[i] = m_bits[i] | o.m_bits[i];
        return r;
    }
    // Keeps the members of this set that are not in o, so the order of the operands matters.
    constexpr CharSet operator-(const CharSet &o) const
    {
        CharSet r;
        for (int i = 0; i < 4; ++i)
            r.m_bits[i] = m_bits[i] & ~o.m_bits[i];
        return r;
    }
    constexpr bool operator==(const CharSet &o) const = default;

private:
    // Four words of 64 bits, one bit per code from 0 to 255; all zero is the empty set.
    std::uint64_t m_bits[4]{};
};

class TToken
{
public:
    TToken(const QString &ASource, const CharSet &ABlanks);

    int N = 1;     // current position
    int L = 0;     // length of the text
    int LastN = 1; // where the last read began
    QString Dest;  // collected by the Copy operations
    // The line break that SkipToEOL looks for; a caller may replace it, for example with "\n",
    // before reading lines.
    QString tkEOL = QStringLiteral("\r\n");
    // Separates tokens for the blank and token reads and may be changed between them; SkipSpace
    // and SkipDigit use fixed sets instead.
    CharSet Blanks;

    const QString &Source() const { return FSource; }
    void SetSource(const QString &Value);
    int Position() const { return N; }
    // Takes any value unchecked and leaves LastN as it was, so CopyLast afterwards spans from the
    // old LastN to the new position.
    void SetPosition(int Value) { N = Value; }
    int Size() const { return L; }

    // True at once for an empty text, where N is 1 and L is 0.
    bool Eof() const { return N > L; }
    bool BOF() const { return !Eof(); }
    QChar CurrentChar() const;

    QChar SkipChar();
    QString SkipBlanks(QChar BreakSymbol = QChar(0));
    QString CopyBlanks();
    QString SkipToken();
    QString CopyToken();
    QString SkipWord();
    QString SkipSpace();
    QString CopySpace();
    QString SkipDigit();
    QString SkipSymbol(int Length = 1);
    QString CopySymbol();
    QString SkipToToken(const QString &Token, bool &FindToken, bool IncludeToken = false);
    // A literal cannot bind to bool &, so SkipToToken(Token, true) selects this overload and the
    // flag means IncludeToken.
    QString SkipToToken(const QString &Token, bool IncludeToken = false);
    QString CopyToToken(const QString &Token, bool &FindToken, bool IncludeToken = false);
    QString CopyToToken(const QString &Token, bool IncludeToken = false);
    QString SkipToTokenInsensitive(const QString &Token, bool &FindToken, bool IncludeToken = false);
    QString SkipToChars(const CharSet &Chars, bool IncludeChars = false);
    QString SkipToLastChars(const CharSet &Chars, bool IncludeChars = false);
    QString SkipToEOL();
    QString CopyToEOL();
    QString SkipToEOF();
    QString CopyToEOF();
    QString CopyLast();
    QString CopyLast(const QString &SPrior);
    // Adds text that does not come from the source; N and LastN do not move.
    void CopyDest(const QString &ADest) { Dest += ADest; }

    void First() { N = 1; }
    // Stands on the last character, not behind it, so a non-empty text is not yet at Eof.
    void Last() { N = L; }
    // Takes back one read only: LastN is not changed, so a second call has no further effect.
    void Prior() { N = LastN; }
    QString PriorToken();
    bool PriorToToken(const QString &Token, bool IncludeToken = false);

    void SkipHTMLTags();
    QString SkipHTMLValue();

private:
    // Does no bounds check; callers test that pos lies within 1 to L first.
    QChar at(int pos) const { return FSource.at(pos - 1); }
    QString take(int from, int to) const; // text from..to-1, positions 1-based
    QString skipToTokenImpl(const QString &Token, bool &FindToken, bool IncludeToken, Qt::CaseSensitivity cs);

    // Replaced only through SetSource, which keeps L equal to its length.
    QString FSource;
};
