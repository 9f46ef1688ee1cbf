// Command-line grammar: splits one command line into ordered name=value lines against a list
// of known key names.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A command-line word that is neither a key nor a known key with a value glued to it.
class EInvalidParam : public std::runtime_error
{
public:
    explicit EInvalidParam(const QString &Msg) : std::runtime_error(Msg.toStdString()) {}
};

class TCmdParser
{
public:
    // Keys: the known key names, one a line; a line beginning with "-" is a switch (a key that
    // takes no value). Cmd: the whole command line, the program's path first.
    TCmdParser(const QString &Keys, const QString &Cmd);
    // The same over an argument list that is already split (argv, the program's path first).
    // Each argument is one word and needs no quotes; "/" is the path delimiter here, so only
    // "-" introduces a key, and a word without it (or a lone "-") is always positional; a key
    // matches whole, its value is never glued to it ("-cpdf" is no "c" with "pdf"); only the
    // endings ":on" and ":off" may follow a key's name; a key that takes a value takes the next
    // argument whole; an unknown option always raises EInvalidParam with its name.
    TCmdParser(const QString &Keys, const QStringList &Args);

    // Fills Params and UnknowParams; raises EInvalidParam.
    void Execute();

    // Name=value lines in the order found. Positional parameters are "%N=value" (the program's
    // path is parameter 0 and is never listed); switches are "-name=".
    const QStringList &Params() const { return FParams; }
    // Positional parameters (and list keys) met while no key was active, the program's path
    // not counted.
    int UnknowParams = -1;

private:
    struct TKey
    {
        QString Name;
        bool Switch = false;
    };
    int FindKey(const QString &Name) const;
    void AddParam(const QString &Name, const QString &Value);
    bool SplitGluedValue(QString &Name, QString &Value) const;
    // Name is a key followed by ":on" or ":off": the key stays in Name, the ending goes to Value.
    bool SplitSwitchEnding(QString &Name, QString &Value) const;
    void UnknownOption(const QString &Name);
    void AddNonKey(bool Option, QString &Name, bool KeyActive, int &Counter);
    void ExecuteLine();
    void ExecuteArgs();

    QString FCmd;
    QStringList FArgs;
    bool FFromArgs = false;
    QList<TKey> FKeys;
    QStringList FParams;
};
