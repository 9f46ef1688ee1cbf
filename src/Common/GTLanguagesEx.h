// Windows locale identifiers mapped to ISO 639 language codes, ISO 3166 country codes and gettext
// language names, over a built-in table of the locales the program knows.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

using LCID = unsigned int;

// The known locales in the order the system lists them (ascending identifier).
class TLanguages
{
public:
    TLanguages();
    virtual ~TLanguages() = default;

    int Count() const { return int(FItems.size()); }
    LCID LocaleID(int Index) const;
    // The locale's name, as "German (Germany)"; "" for an index out of range.
    QString Name(int Index) const;
    QString NameFromLocaleID(LCID ID) const;
    // Index of the locale; -1 when unknown.
    int IndexOf(LCID ID) const;

protected:
    struct TLocaleInfo
    {
        LCID ID;
        QString ISO639;
        QString ISO3166;
        QString Name;
    };
    std::vector<TLocaleInfo> FItems;
};

// A list of (text, locale identifier) pairs; lookups ignore letter case.
class TStringlistEx
{
public:
    explicit TStringlistEx(bool Sorted = false) : FSorted(Sorted) {}
    void Clear();
    // A sorted list keeps its order and ignores a text that is already listed.
    void Add(const QString &Text, LCID ID);
    int Count() const { return int(FItems.size()); }
    const QString &Strings(int Index) const { return FItems[size_t(Index)].first; }
    LCID Objects(int Index) const { return FItems[size_t(Index)].second; }
    int IndexOf(const QString &Text) const;
    int IndexOfObject(LCID ID) const;

private:
    bool FSorted;
    std::vector<std::pair<QString, LCID>> FItems;
};

class TLanguagesEx : public TLanguages
{
public:
    TLanguagesEx();

    // Locale of a gettext name ("de" or "de_AT"); 0 when not listed.
    LCID GetGNUGetTextID(const QString &Name) const;
    // The first gettext name (in sorted order) of the locale; "<unknown>" when none.
    QString GetGNUGetTextNames(LCID ID) const;
    // The first locale with that code; 0 when none.
    LCID GetIDFromFromISO639Name(const QString &ISO639Name) const;
    LCID GetIDFromISO3166Name(const QString &ISO3166Name) const;
    // The code of the locale; "" when none.
    QString GetISO639NameFromID(LCID ID) const;
    QString GetISO3166NameFromID(LCID ID) const;

private:
    TStringlistEx FISO639;
    TStringlistEx FISO3166;
    TStringlistEx FGetText{true};
};

// The process-wide table.
const TLanguagesEx &LanguagesEx();
