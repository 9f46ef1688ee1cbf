/*
 * Translates between locale identifiers, language and country codes and gettext names, all derived
 * from one constant table. The base constructor turns the table into FItems; the derived
 * constructor then walks FItems once to fill three lists of text and identifier, which the lookups
 * search from the front. Table order therefore decides ties: when several locales share a language
 * or country code, the one listed first answers. The three lists are not changed after
 * construction, so the lookups are plain reads.
 */
#include "Common/GTLanguagesEx.h"

namespace {

// One row of constant data; the pointers refer to string literals, so nothing here is owned or
// freed.
struct TLocaleRow
{
    LCID ID;
    const char *ISO639;
    const char *ISO3166;
    // UTF-16 because a name can hold a letter outside ASCII, as that of 0x0414 does; the codes are
    // plain ASCII.
    const char16_t *Name;
};

// The locales as the system names them, in ascending identifier order: where several locales
// share a language, the first one gives the language's plain gettext name ("en" is 0x0409).
const TLocaleRow LocaleTable[] = {
    {0x0401, "ar", "SA", u"Arabic (Saudi Arabia)"},
    {0x0402, "bg", "BG", u"Bulgarian (Bulgaria)"},
    {0x0403, "ca", "ES", u"Catalan (Catalan)"},
    {0x0404, "zh", "TW", u"Chinese (Traditional, Taiwan)"},
    {0x0405, "cs", "CZ", u"Czech (Czech Republic)"},
    {0x0406, "da", "DK", u"Danish (Denmark)"},
    {0x0407, "de", "DE", u"German (Germany)"},
    {0x0408, "el", "GR", u"Greek (Greece)"},
    {0x0409, "en", "US", u"English (United States)"},
    {0x040A, "es", "ES", u"Spanish (Spain, Traditional Sort)"},
    {0x040B, "fi", "FI", u"Finnish (Finland)"},
    {0x040C, "fr", "FR", u"French (France)"},
    {0x040D, "he", "IL", u"Hebrew (Israel)"},
    {0x040E, "hu", "HU", u"Hungarian (Hungary)"},
    {0x040F, "is", "IS", u"Icelandic (Iceland)"},
    {0x0410, "it", "IT", u"Italian (Italy)"},
    {0x0411, "ja", "JP", u"Japanese (Japan)"},
    {0x0412, "ko", "KR", u"Korean (Korea)"},
    {0x0413, "nl", "NL", u"Dutch (Netherlands)"},
    {0x0414, "nb", "NO", u"Norwegian, Bokm\u00e5l (Norway)"},
    {0x0415, "pl", "PL", u"Polish (Poland)"},
    {0x0416, "pt", "BR", u"Portuguese (Brazil)"},
    {0x0418, "ro", "RO", u"Romanian (Romania)"},
    {0x0419, "ru", "RU", u"Russian (Russia)"},
    {0x041A, "hr", "HR", u"Croatian (Croatia)"},
    {0x041B, "sk", "SK", u"Slovak (Slovakia)"},
    {0x041C, "sq", "AL", u"Albanian (Albania)"},
    {0x041D, "sv", "SE", u"Swedish (Sweden)"},
    {0x041E, "th", "TH", u"Thai (Thailand)"},
    {0x041F, "tr", "TR", u"Turkish (Turkey)"},
    {0x0420, "ur", "PK", u"Urdu (Islamic Republic of Pakistan)"},
    {0x0421, "id", "ID", u"Indonesian (Indonesia)"},
    {0x0422, "uk", "UA", u"Ukrainian (Ukraine)"},
    {0x0423, "be", "BY", u"Belarusian (Belarus)"},
    {0x0424, "sl", "SI", u"Slovenian (Slovenia)"},
    {0x0425, "et", "EE", u"Estonian (Estonia)"},
    {0x0426, "lv", "LV", u"Latvian (Latvia)"},
    {0x0427, "lt", "LT", u"Lithuanian (Lithuania)"},
    {0x0429, "fa", "IR", u"Persian (Iran)"},
    {0x042A, "vi", "VN", u"Vietnamese (Vietnam)"},
    {0x042B, "hy", "AM", u"Armenian (Armenia)"},
    {0x042D, "eu", "ES", u"Basque (Basque)"},
    {0x042F, "mk", "MK", u"Macedonian (Former Yugoslav Republic of Macedonia)"},
    {0x0436, "af", "ZA", u"Afrikaans (South Africa)"},
    {0x0437, "ka", "GE", u"Georgian (Georgia)"},
    {0x0439, "hi", "IN", u"Hindi (India)"},
    {0x043E, "ms", "MY", u"Malay (Malaysia)"},
    {0x043F, "kk", "KZ", u"Kazakh (Kazakhstan)"},
    {0x0441, "sw", "KE", u"Kiswahili (Kenya)"},
    {0x0456, "gl", "ES", u"Galician (Galician)"},
    {0x0804, "zh", "CN", u"Chinese (Simplified, PRC)"},
    {0x0807, "de", "CH", u"German (Switzerland)"},
    {0x0809, "en", "GB", u"English (United Kingdom)"},
    {0x080A, "es", "MX", u"Spanish (Mexico)"},
    {0x080C, "fr", "BE", u"French (Belgium)"},
    {0x0810, "it", "CH", u"Italian (Switzerland)"},
    {0x0813, "nl", "BE", u"Dutch (Belgium)"},
    {0x0814, "nn", "NO", u"Norwegian, Nynorsk (Norway)"},
    {0x0816, "pt", "PT", u"Portuguese (Portugal)"},
    {0x081D, "sv", "FI", u"Swedish (Finland)"},
    {0x0C04, "zh", "HK", u"Chinese (Traditional, Hong Kong S.A.R.)"},
    {0x0C07, "de", "AT", u"German (Austria)"},
    {0x0C09, "en", "AU", u"English (Australia)"},
    {0x0C0A, "es", "ES", u"Spanish (Spain, International Sort)"},
    {0x0C0C, "fr", "CA", u"French (Canada)"},
    {0x1004, "zh", "SG", u"Chinese (Simplified, Singapore)"},
    {0x1007, "de", "LU", u"German (Luxembourg)"},
    {0x1009, "en", "CA", u"English (Canada)"},
    {0x100C, "fr", "CH", u"French (Switzerland)"},
    {0x1407, "de", "LI", u"German (Liechtenstein)"},
    {0x1409, "en", "NZ", u"English (New Zealand)"},
    {0x140C, "fr", "LU", u"French (Luxembourg)"},
    {0x1809, "en", "IE", u"English (Ireland)"},
    {0x1C09, "en", "ZA", u"English (South Africa)"},
    {0x241A, "sr", "RS", u"Serbian (Latin, Serbia)"},
    {0x2C0A, "es", "AR", u"Spanish (Argentina)"},
};

} // namespace

// Copies the rows in table order, so index 0 is 0x0401 and the identifiers ascend with the index.
TLanguages::TLanguages()
{
    FItems.reserve(std::size(LocaleTable));
    for (const TLocaleRow &row : LocaleTable)
        FItems.push_back({row.ID, QString::fromLatin1(row.ISO639), QString::fromLatin1(row.ISO3166),
                          QString::fromUtf16(row.Name)});
}

// Gives 0 for an index out of range; no row has 0 as its identifier, so the result is unambiguous.
LCID TLanguages::LocaleID(int Index) const
{
    return Index >= 0 && Index < Count() ? FItems[size_t(Index)].ID : 0;
}

QString TLanguages::Name(int Index) const
{
    return Index >= 0 && Index < Count() ? FItems[size_t(Index)].Name : QString();
}

// An unknown ID becomes index -1, which the range check in Name() turns into an empty string.
QString TLanguages::NameFromLocaleID(LCID ID) const
{
    return Name(IndexOf(ID));
}

int TLanguages::IndexOf(LCID ID) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].ID == ID)
            return i;
    return -1;
}

void TStringlistEx::Clear()
{
    FItems.clear();
}

// An unsorted list appends and keeps duplicates, so one text can stand for several identifiers. A
// sorted list holds a text once, with the identifier it was first added with.
void TStringlistEx::Add(const QString &Text, LCID ID)
{
    if (!FSorted) {
        FItems.emplace_back(Text, ID);
        return;
    }
    // The search needs the same case-insensitive order the list was built in; another comparison
    // here would miss duplicates and misplace insertions.
    auto less = [](const std::pair<QString, LCID> &Item, const QString &T) {
        return QString::compare(Item.first, T, Qt::CaseInsensitive) < 0;
    };
    auto it = std::lower_bound(FItems.begin(), FItems.end(), Text, less);
    // The search stops at the first item not less than Text, so a duplicate can only be at this
    // position.
    if (it != FItems.end() && QString::compare(it->first, Text, Qt::CaseInsensitive) == 0)
        return;
    FItems.emplace(it, Text, ID);
}

// Scans from the front rather than by binary search, because the same code serves unsorted lists;
// there the earliest added of several equal texts wins.
int TStringlistEx::IndexOf(const QString &Text) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (QString::compare(FItems[i].first, Text, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The first match is by position, which in a sorted list means alphabetical order and not the
// order of adding.
int TStringlistEx::IndexOfObject(LCID ID) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].second == ID)
            return int(i);
    return -1;
}

TLanguagesEx::TLanguagesEx()
{
    FISO639.Clear();
    FISO3166.Clear();
    FGetText.Clear();
    // FItems is already filled, since the base class is constructed before this body runs.
    for (const TLocaleInfo &info : FItems) {
        FISO3166.Add(info.ISO3166, info.ID);
        FISO639.Add(info.ISO639, info.ID);
        // Only the first locale of a language keeps the plain name: 0x0407 takes "de", so for
        // 0x0807 this call adds nothing and only "de_CH" is stored.
        FGetText.Add(info.ISO639, info.ID);
        FGetText.Add(info.ISO639 + u'_' + info.ISO3166, info.ID);
    }
}

// Letter case is ignored but the separator must be an underscore: "DE_at" gives 0x0C07, "de-AT"
// gives 0.
LCID TLanguagesEx::GetGNUGetTextID(const QString &Name) const
{
    const int i = FGetText.IndexOf(Name);
    return i < 0 ? 0 : FGetText.Objects(i);
}

// A plain name sorts before its longer form, so 0x0407 gives "de" and not "de_DE", while 0x0807
// gives "de_CH". For 0x0C0A both "es" and "es_ES" were already taken by 0x040A, so it has no entry
// and gives "<unknown>".
QString TLanguagesEx::GetGNUGetTextNames(LCID ID) const
{
    const int i = FGetText.IndexOfObject(ID);
    return i < 0 ? QStringLiteral("<unknown>") : FGetText.Strings(i);
}

// The list is unsorted and filled in table order, so a shared code gives the lowest identifier:
// "en" gives 0x0409, not 0x0809.
LCID TLanguagesEx::GetIDFromFromISO639Name(const QString &ISO639Name) const
{
    const int i = FISO639.IndexOf(ISO639Name);
    return i < 0 ? 0 : FISO639.Objects(i);
}

// A country code does not settle the language: "CH" matches a German, an Italian and a French row
// and gives 0x0807, the first of them.
LCID TLanguagesEx::GetIDFromISO3166Name(const QString &ISO3166Name) const
{
    const int i = FISO3166.IndexOf(ISO3166Name);
    return i < 0 ? 0 : FISO3166.Objects(i);
}

// This list keeps duplicates, so a known locale always has its entry here, unlike in FGetText.
QString TLanguagesEx::GetISO639NameFromID(LCID ID) const
{
    const int i = FISO639.IndexOfObject(ID);
    return i < 0 ? QString() : FISO639.Strings(i);
}

QString TLanguagesEx::GetISO3166NameFromID(LCID ID) const
{
    const int i = FISO3166.IndexOfObject(ID);
    return i < 0 ? QString() : FISO3166.Strings(i);
}

const TLanguagesEx &LanguagesEx()
{
    // Built on the first call; the language guarantees that a local static is initialised once,
    // even when threads race for it.
    static const TLanguagesEx instance;
    return instance;
}
