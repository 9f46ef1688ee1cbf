// Builds gettext catalogues for the tests with msgfmt.
#pragma once
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace motest {

using Messages = QList<QPair<QString, QString>>;

// Escapes quotes, backslashes and newlines, and passes other bytes through as UTF-8. Text of a,
// quote, newline becomes "a\"\n" in the .po source. Comparing single bytes works because no byte
// of a multi-byte UTF-8 character equals an ASCII one.
inline QByteArray poQuote(const QString &Text)
{
    QByteArray out = "\"";
    for (const char c : Text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + '"';
}

// A .po source with a UTF-8 header and the given messages.
inline QByteArray poSource(const Messages &Entries, const QByteArray &Charset = "UTF-8")
{
    // Charset changes only this label; the messages are still written as UTF-8 by poQuote().
    QByteArray po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + Charset +
                    "\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n\n";
    for (const auto &[id, str] : Entries)
        po += "msgid " + poQuote(id) + "\nmsgstr " + poQuote(str) + "\n\n";
    return po;
}

// Compiles PoText into MoFile (folders created); empty on success, else msgfmt's complaint.
inline QString compilePo(const QByteArray &PoText, const QString &MoFile, const QStringList &ExtraArgs = {})
{
    QDir().mkpath(QFileInfo(MoFile).absolutePath());
    const QString po = MoFile + QStringLiteral(".po");
    QFile f(po);
    if (!f.open(QIODevice::WriteOnly) || f.write(PoText) != PoText.size())
        return QStringLiteral("cannot write ") + po;
    // Closing flushes the buffered text to disk before msgfmt opens the file.
    f.close();
    QProcess p;
    p.start(QStringLiteral("msgfmt"), QStringList(ExtraArgs) << QStringLiteral("-o") << MoFile << po);
    // A msgfmt that cannot be started also ends here, since the wait then returns false.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("msgfmt failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    // Reached only on success, so after a failure the .po source stays beside the target.
    QFile::remove(po);
    return QString();
}

inline QString compileMo(const Messages &Entries, const QString &MoFile, const QStringList &ExtraArgs = {})
{
    return compilePo(poSource(Entries), MoFile, ExtraArgs);
}

} // namespace motest
