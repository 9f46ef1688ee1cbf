// The interface languages the program offers: codes and (translated) names kept in step.
#pragma once
#include <QString>
#include <QStringList>

class TGTLanguageList
{
public:
    TGTLanguageList();

    // Refills both lists: with InstalledOnly the languages that have a catalogue of the domain
    // "default" (English added last when it has none), otherwise a fixed list of ten.
    void LoadLanguages();

    const QStringList &Names() const { return fNames; }
    const QStringList &Codes() const { return fCodes; }
    int Count() const { return int(fCodes.size()); }

    // The name of a code; a code that is not listed and is longer than two characters gives the name
    // of its first two letters ("pt_BR" -> "pt"); "" otherwise. Letter case is ignored.
    QString getName(const QString &Code) const;
    // The code of a name; "" when not listed.
    QString getCode(const QString &Name) const;
    QString Name(const QString &Code) const { return getName(Code); }
    QString Code(const QString &Name) const { return getCode(Name); }

    bool InstalledOnly() const { return fInstalledOnly; }
    // Reloads when the value changes.
    void SetInstalledOnly(bool Value);

private:
    void Append(const QString &Code, const QString &Name);

    QStringList fNames;
    QStringList fCodes;
    bool fInstalledOnly = true;
};

// The process-wide list, filled on first use.
TGTLanguageList &LanguageList();
