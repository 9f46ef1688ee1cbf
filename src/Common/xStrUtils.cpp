/*
 * Splits text into tokens on demand. The parser's position rests on the start of the next token or
 * at the end; Next reads one token, then skips the delimiters behind it. A range-for pulls tokens
 * through an iterator and an enumerator, which call Eof and Next on the parser itself. They share
 * its position, so a second loop over the same parser goes on where the first stopped.
 */
#include "Common/xStrUtils.h"

CharSet CharsToSet(QStringView Chars)
{
    CharSet s;
    for (QChar c : Chars)
        s.add(char16_t(c.unicode() & 0xFF));
    return s;
}

bool TStringParserEnumerator::MoveNext()
{
    const bool eof = FOwner->Eof();
    if (!eof)
        FCurrent = FOwner->Next();
    return !eof;
}

TStringParserIterator begin(const std::shared_ptr<IStringParser> &Parser)
{
    return TStringParserIterator(std::make_shared<TStringParserEnumerator>(Parser->GetEnumerator()));
}

TStringParserIterator end(const std::shared_ptr<IStringParser> &)
{
    return TStringParserIterator(nullptr);
}

TStringParser::TStringParser(const QString &S, const CharSet &Delimiters) : FText(S), FDelimiters(Delimiters)
{
    // Without this, a text made only of delimiters would not count as ended, and the first Next
    // would return an empty token.
    SkipDelimiters();
}

void TStringParser::SkipDelimiters()
{
    const qsizetype len = FText.size();
    // The #0 test comes before the set, so a delimiter set that contains code 0 cannot carry the
    // position past the end mark.
    while (FCurrent < len && FText.at(FCurrent) != QChar(0) && FDelimiters.contains(FText.at(FCurrent)))
        ++FCurrent;
}

bool TStringParser::Eof() const
{
    // The first #0 ends the text.
    return FCurrent >= FText.size() || FText.at(FCurrent) == QChar(0);
}

QString TStringParser::Next()
{
    const qsizetype len = FText.size();
    const qsizetype start = FCurrent;
    while (FCurrent < len) {
        const QChar c = FText.at(FCurrent);
        if (c == QChar(0) || FDelimiters.contains(c))
            break;
        // A surrogate pair moves as one character.
        FCurrent +=
            (c.isHighSurrogate() && FCurrent + 1 < len && FText.at(FCurrent + 1).isLowSurrogate()) ? 2 : 1;
    }
    const QString token = FText.mid(start, FCurrent - start);
    // With a comma as delimiter, "a,,b," gives "a" and moves to index 3, then gives "b" and ends
    // at index 5, so repeated or trailing delimiters yield no empty tokens.
    SkipDelimiters();
    return token;
}

TStringParserEnumerator TStringParser::GetEnumerator()
{
    // Needs a parser already owned by a shared_ptr, which is how ParseTokens creates it.
    return TStringParserEnumerator(shared_from_this());
}

std::shared_ptr<IStringParser> ParseTokens(const QString &S, const CharSet &Delims)
{
    return std::make_shared<TStringParser>(S, Delims);
}

std::shared_ptr<IStringParser> ParseTokens(const QString &S, QStringView Delims)
{
    return ParseTokens(S, CharsToSet(Delims));
}

std::shared_ptr<IStringParser> ParseTokens(const QString &S, QChar Delim)
{
    return ParseTokens(S, CharsToSet(QStringView(&Delim, 1)));
}
