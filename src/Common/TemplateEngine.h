// Text templates with macros such as [date:yyyy-mm-dd] that callers fill in.
#pragma once
#include "Common/xDateFormat.h"

#include <QString>
#include <memory>
#include <vector>

struct TMacro
{
    QString Name;
    QString Format;
    QString Value;

    // Name (without its first "#") equals s, ignoring case.
    bool IsName(const QString &s) const;
    // Decimal text padded with zeros to the width given by Format.
    QString Get(int value) const;
    // A part of the text selected by Format ("n-m", "n", "*c", "ab").
    QString Get(const QString &value) const;
    // Formatted by the date-time pattern in Format; an empty Format gives the short date, or
    // "hhnnss" for a value without a date part.
    QString Get(TDateTime value) const;
    // "[Name:Format]" or "[Name]", whatever the template's delimiters.
    QString Source() const;
};
using PMacro = TMacro *;

enum TTemplateOptionsType { toFileName = 1, toAllowFolders = 2 };
using TTemplateOptions = unsigned; // a set of TTemplateOptionsType bits

class TTemplate
{
public:
    // delimiters: opening, closing and divider character; fewer than three throws
    // std::invalid_argument.
    TTemplate(const QString &templateText, const QString &delimiters, TTemplateOptions options = 0);
    TTemplate(const TTemplate &) = delete;
    TTemplate &operator=(const TTemplate &) = delete;

    int Count() const { return int(FMacro.size()); }
    TMacro &GetMacro(int index); // throws std::out_of_range
    TMacro &Macro(int index) { return GetMacro(index); }
    TTemplateOptions Options() const { return FOptions; }

    void ClearValues();
    QString Value() const;

    // Walks the macros in template order.
    class Iterator
    {
    public:
        explicit Iterator(std::vector<std::unique_ptr<TMacro>>::const_iterator it) : it_(it) {}
        TMacro &operator*() const { return **it_; }
        TMacro *operator->() const { return it_->get(); }
        Iterator &operator++()
        {
            ++it_;
            return *this;
        }
        bool operator!=(const Iterator &o) const { return it_ != o.it_; }

    private:
        std::vector<std::unique_ptr<TMacro>>::const_iterator it_;
    };
    Iterator begin() const { return Iterator(FMacro.begin()); }
    Iterator end() const { return Iterator(FMacro.end()); }

private:
    struct Piece
    {
        QString Text;            // literal text, or opening + name + closing for a macro
        TMacro *Macro = nullptr; // set for a macro piece
    };

    std::vector<std::unique_ptr<TMacro>> FMacro;
    std::vector<Piece> FTemplate;
    TTemplateOptions FOptions;
    QChar FOpen, FClose;
    QChar FormatDivider;
};
