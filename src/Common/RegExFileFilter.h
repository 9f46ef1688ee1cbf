// File-name filter by wildcard masks with an exclusion list.
#pragma once

#include <QString>
#include <memory>
#include <stdexcept>

// A mask list that does not compile.
class ERegExFileFilter : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TRegExFileFilter
{
public:
    // Mask lists: items separated by ";" or ",", trimmed; an item without "." means an
    // extension ("xml" is "*.xml"). Empty, "*" or "*.*" is no condition.
    // Names compare case-sensitively, extensions ignoring case.
    // Throws ERegExFileFilter when a list does not compile.
    TRegExFileFilter(const QString &Filter, const QString &Exclude);
    ~TRegExFileFilter();

    // Name must be the bare file name when a mask names more than the extension.
    bool IsValidFile(const QString &FileName) const;

    // The expression a mask list compiles to; empty when there is none.
    static QString MaskToPattern(const QString &Masks);

private:
    struct TRegEx;
    static std::unique_ptr<TRegEx> Compile(const QString &Masks);
    std::unique_ptr<TRegEx> FFilter;
    std::unique_ptr<TRegEx> FExclude;

    TRegExFileFilter(const TRegExFileFilter &) = delete;
    TRegExFileFilter &operator=(const TRegExFileFilter &) = delete;
};
