#include "Common/CmdParser.h"

#include "Common/xToken.h"

#include <QRegularExpression>

namespace {

// Between words the scanner skips spaces, double quotes and hyphens; what it skipped tells
// whether the word is an option or a quoted value.
constexpr CharSet CmdBlanks{u' ', u'"', u'-'};
const QString Quote = QStringLiteral("\"");

bool sameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Text up to the next double quote, which is skipped; the rest of the line without one.
QString takeQuoted(TToken &T)
{
    bool found = false;
    const QString value = T.SkipToToken(Quote, found, false);
    if (found)
        T.SkipChar();
    return value;
}

} // namespace

TCmdParser::TCmdParser(const QString &Keys, const QString &Cmd) : FCmd(Cmd)
{
    for (const QString &line : Keys.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        TKey key;
        key.Switch = line.startsWith(u'-');
        key.Name = key.Switch ? line.mid(1) : line;
        // An empty name could never be typed, but it would match the empty word after a lone
        // "/" and be a prefix of every word.
        if (!key.Name.isEmpty())
            FKeys.append(key);
    }
}

TCmdParser::TCmdParser(const QString &Keys, const QStringList &Args) : TCmdParser(Keys, QString())
{
    FArgs = Args;
    FFromArgs = true;
}

int TCmdParser::FindKey(const QString &Name) const
{
    for (int i = 0; i < FKeys.size(); ++i)
        if (sameText(FKeys.at(i).Name, Name))
            return i;
    return -1;
}

void TCmdParser::AddParam(const QString &Name, const QString &Value)
{
    FParams.append(Name + u'=' + Value);
}

bool TCmdParser::SplitGluedValue(QString &Name, QString &Value) const
{
    // A value glued to a key: the longest key that begins the word.
    for (qsizetype e = Name.size() - 1; e >= 1; --e)
        if (FindKey(Name.left(e)) >= 0) {
            Value = Name.mid(e);
            Name = Name.left(e);
            return true;
        }
    return false;
}

bool TCmdParser::SplitSwitchEnding(QString &Name, QString &Value) const
{
    for (const QLatin1String ending : {QLatin1String(":on"), QLatin1String(":off")}) {
        if (Name.size() > ending.size() && Name.endsWith(ending, Qt::CaseInsensitive) &&
            FindKey(Name.left(Name.size() - ending.size())) >= 0) {
            Value = Name.right(ending.size());
            Name.chop(ending.size());
            return true;
        }
    }
    return false;
}

void TCmdParser::UnknownOption(const QString &Name)
{
    if (FParams.isEmpty())
        throw EInvalidParam(QStringLiteral("Unknown param ") + Name);
    // A hyphen inside an unquoted value.
    FParams.last() += u'-' + Name;
}

void TCmdParser::Execute()
{
    FParams.clear();
    if (FFromArgs)
        ExecuteArgs();
    else
        ExecuteLine();
}

// A word that names no key: a key with its value glued on, an unknown option, or a positional
// parameter ("%1", "%2" ...; the first, the program, is counted but not listed, nor is an empty word).
void TCmdParser::AddNonKey(bool Option, QString &Name, bool KeyActive, int &Counter)
{
    if (Option) {
        QString value;
        if (SplitGluedValue(Name, value))
            AddParam(Name, value);
        else
            UnknownOption(Name);
        return;
    }
    if (!KeyActive)
        ++UnknowParams;
    if (Counter > 0 && !Name.isEmpty())
        AddParam(u'%' + QString::number(Counter), Name);
    ++Counter;
}

void TCmdParser::ExecuteLine()
{
    // The crash reporter's debug switch is not ours: its first occurrence goes.
    QString cmd = FCmd;
    const qsizetype dbg = cmd.indexOf(QStringLiteral("--el_debug"));
    if (dbg >= 0)
        cmd.remove(dbg, 10);

    UnknowParams = -1;
    int counter = 0;
    bool keyActive = false;
    TToken T(cmd, CmdBlanks);

    while (!T.Eof()) {
        // A blank run ends after its first double quote, so "" is a positional of its own.
        const QString blanks = T.SkipBlanks(u'"');
        bool option = blanks.contains(u'-');
        // After an opening quote a "/" begins the value (an absolute path), not an option.
        if (T.CurrentChar() == u'/' && !blanks.contains(u'"')) {
            T.SkipChar();
            option = true;
        }

        if (blanks.contains(u'"')) {
            const QString value = takeQuoted(T);
            if (counter > 0 && !value.isEmpty())
                AddParam(u'%' + QString::number(counter), value);
            ++counter;
            if (!keyActive)
                ++UnknowParams;
            continue;
        }

        QString name = T.SkipToken();
        if (T.Eof() && name.isEmpty())
            break;

        const int keyIndex = FindKey(name);
        if (keyIndex < 0) {
            AddNonKey(option, name, keyActive, counter);
            continue;
        }

        keyActive = true;
        if (FKeys.at(keyIndex).Switch) {
            // The hyphen of a following key and the quote of a following value stay for the
            // next step.
            AddParam(u'-' + name, QString());
            continue;
        }

        const QString run = T.SkipBlanks(u'"').trimmed();
        QString value;
        if (run.startsWith(u'"')) {
            value = takeQuoted(T);
        } else if (T.CurrentChar() == u'[') {
            value = T.SkipToToken(QStringLiteral("]"), true);
        } else if (run == QLatin1String("-")) {
            value = u'-' + T.SkipToken();
        } else {
            value = T.SkipToken();
        }
        AddParam(name, value);

        // A list file counts as one positional parameter.
        if (sameText(name, QStringLiteral("list")) || sameText(name, QStringLiteral("l"))) {
            keyActive = false;
            ++UnknowParams;
            ++counter;
        }
    }
}

void TCmdParser::ExecuteArgs()
{
    QStringList args = FArgs;
    args.removeOne(QStringLiteral("--el_debug"));

    UnknowParams = -1;
    int counter = 0;
    bool keyActive = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        qsizetype hyphens = 0;
        while (hyphens < arg.size() && arg.at(hyphens) == u'-')
            ++hyphens;
        // A word without a hyphen is a file, whatever its name; so is a lone "-".
        if (hyphens == 0 || arg == QLatin1String("-")) {
            QString name = arg;
            AddNonKey(false, name, keyActive, counter);
            continue;
        }
        QString name = arg.mid(hyphens);

        const int keyIndex = FindKey(name);
        if (keyIndex < 0) {
            // A key matches whole: no value is split off an unknown word, so "-packed" is no
            // "pack" with "ed", and an unknown option never joins the value before it. Only the
            // ":on" and ":off" endings of a key stand after its name.
            QString value;
            if (!SplitSwitchEnding(name, value))
                throw EInvalidParam(QStringLiteral("Unknown param ") + name);
            AddParam(name, value);
            continue;
        }

        keyActive = true;
        if (FKeys.at(keyIndex).Switch) {
            AddParam(u'-' + name, QString());
            continue;
        }
        AddParam(name, i + 1 < args.size() ? args.at(++i) : QString());
        if (sameText(name, QStringLiteral("list")) || sameText(name, QStringLiteral("l"))) {
            keyActive = false;
            ++UnknowParams;
            ++counter;
        }
    }
}
