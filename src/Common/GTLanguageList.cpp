/*
 * Keeps language codes and their translated names in two parallel lists and finds one from the
 * other. LoadLanguages fills both, from the installed translations or from a fixed table, and
 * changing the installed-only switch refills them. LanguageList hands out one shared instance that
 * is loaded on first use.
 */
#include "Common/GTLanguageList.h"
#include "Common/GTLanguagesEx.h"
#include "Platform/GetText.h"

namespace {

const QString DomainLanguages = QStringLiteral("languages");

qsizetype indexOfText(const QStringList &List, const QString &Text)
{
    for (qsizetype i = 0; i < List.size(); ++i)
        if (List[i].compare(Text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString localeLanguageName(const QString &Code)
{
    const TLanguagesEx &langs = LanguagesEx();
    return dgettext(DomainLanguages, langs.NameFromLocaleID(langs.GetGNUGetTextID(Code)));
}

} // namespace

TGTLanguageList::TGTLanguageList() = default;

void TGTLanguageList::Append(const QString &Code, const QString &Name)
{
    // Both lists must grow together, since the lookups use an index found in one to read the
    // other.
    fCodes << Code;
    fNames << Name;
}

// Names are translated here and stored, so they keep that wording until the next load.
void TGTLanguageList::LoadLanguages()
{
    fNames.clear();
    fCodes.clear();
    if (fInstalledOnly) {
        const QStringList installed = DefaultInstance().GetListOfLanguages(QStringLiteral("default"));
        bool hasEnglish = false;
        for (const QString &code : installed) {
            Append(code, localeLanguageName(code));
            if (code.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
                hasEnglish = true;
        }
        // English is always offered. Only the exact code counts, so an installed "en_US" still
        // gets "en" added beside it.
        if (!hasEnglish)
            Append(QStringLiteral("en"), localeLanguageName(QStringLiteral("en")));
        return;
    }
    static const char *const Fixed[][2] = {
        {"Danish", "da"},  {"German", "de"}, {"English", "en"},   {"Spanish", "es"}, {"French", "fr"},
        {"Italian", "it"}, {"Dutch", "nl"},  {"Norwegian", "no"}, {"Russian", "ru"}, {"Swedish", "sv"}};
    for (const auto &row : Fixed)
        Append(QString::fromLatin1(row[1]), dgettext(DomainLanguages, QString::fromLatin1(row[0])));
}

QString TGTLanguageList::getName(const QString &Code) const
{
    const qsizetype i = indexOfText(fCodes, Code);
    if (i >= 0)
        return fNames[i];
    // A longer code falls back to its first two letters: "de_AT" finds "de" when it has no entry
    // of its own.
    if (Code.size() > 2) {
        const qsizetype j = indexOfText(fCodes, Code.left(2));
        if (j >= 0)
            return fNames[j];
    }
    return QString();
}

QString TGTLanguageList::getCode(const QString &Name) const
{
    const qsizetype i = indexOfText(fNames, Name);
    return i >= 0 ? fCodes[i] : QString();
}

void TGTLanguageList::SetInstalledOnly(bool Value)
{
    if (Value == fInstalledOnly)
        return;
    fInstalledOnly = Value;
    LoadLanguages();
}

TGTLanguageList &LanguageList()
{
    // The static initializer runs once, so the list is filled before any caller receives it.
    static TGTLanguageList *list = [] {
        static TGTLanguageList instance;
        instance.LoadLanguages();
        return &instance;
    }();
    return *list;
}
