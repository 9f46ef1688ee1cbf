// Tokenizer over a delimiter set, handed out as an iterable interface.
#pragma once
#include "Common/xToken.h"
#include <QString>
#include <QStringView>
#include <memory>

// Declared ahead because the enumerator points to the parser while the parser returns an
// enumerator by value.
class IStringParser;

// Each character's low 8 bits select a member.
CharSet CharsToSet(QStringView Chars);

class TStringParserEnumerator
{
public:
    explicit TStringParserEnumerator(std::shared_ptr<IStringParser> Owner) : FOwner(std::move(Owner)) {}
    bool MoveNext();
    // Refers to the enumerator's own string, which the next successful MoveNext overwrites; copy
    // the token to keep it.
    const QString &GetCurrent() const { return FCurrent; }

private:
    // Shared ownership keeps the parser alive for the whole loop, even if the caller drops its own
    // pointer.
    std::shared_ptr<IStringParser> FOwner;
    QString FCurrent;
};

class IStringParser : public std::enable_shared_from_this<IStringParser>
{
public:
    virtual ~IStringParser() = default;
    virtual QString Next() = 0;
    virtual bool Eof() const = 0;
    virtual TStringParserEnumerator GetEnumerator() = 0;
    virtual int Current() const = 0; // 1-based position
};

class TStringParser : public IStringParser
{
public:
    TStringParser(const QString &S, const CharSet &Delimiters);
    QString Next() override;
    bool Eof() const override;
    TStringParserEnumerator GetEnumerator() override;
    int Current() const override { return int(FCurrent) + 1; }

private:
    void SkipDelimiters();

    QString FText; // shared copy, so the caller's text may change while parsing
    CharSet FDelimiters;
    // 0-based. Between calls it stands on a token's first character, on the ending #0 or at the
    // text's size.
    qsizetype FCurrent = 0;
};

// Range-for over a parser: for (const QString &t : ParseTokens(S, u",")).
class TStringParserIterator
{
public:
    explicit TStringParserIterator(std::shared_ptr<TStringParserEnumerator> e) : m_e(std::move(e))
    {
        // Reads the first token at once, so for a text without tokens the iterator already equals
        // end() and the loop body is not entered.
        advance();
    }
    const QString &operator*() const { return m_e->GetCurrent(); }
    TStringParserIterator &operator++()
    {
        advance();
        return *this;
    }
    bool operator!=(const TStringParserIterator &o) const { return m_e != o.m_e; }

private:
    void advance()
    {
        // Running out of tokens drops the enumerator, and the null pointer left is what end()
        // holds, so operator!= turns false. Copies of an iterator share one enumerator: advancing
        // one changes the token the others show.
        if (m_e && !m_e->MoveNext())
            m_e.reset();
    }
    std::shared_ptr<TStringParserEnumerator> m_e;
};
// A range-for finds these two by argument-dependent lookup, through the parser type inside the
// shared_ptr.
TStringParserIterator begin(const std::shared_ptr<IStringParser> &Parser);
TStringParserIterator end(const std::shared_ptr<IStringParser> &Parser);

std::shared_ptr<IStringParser> ParseTokens(const QString &S, const CharSet &Delims);
std::shared_ptr<IStringParser> ParseTokens(const QString &S, QStringView Delims);
std::shared_ptr<IStringParser> ParseTokens(const QString &S, QChar Delim);
