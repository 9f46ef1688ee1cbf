// Reader of compiled gettext catalogues (GNU .mo files).
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

class TMoCatalog
{
public:
    // Largest catalogue file accepted; real catalogues are far smaller.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    // Both load operations replace the content; on failure the catalogue is empty, false is
    // returned and Error (when given) says why. Nothing in the data is trusted: every count and
    // offset is checked against the data's size.
    bool LoadFromFile(const QString &FileName, QString *Error = nullptr);
    bool LoadFromData(const QByteArray &Data, QString *Error = nullptr);
    void Clear();

    // The translation of MsgId; false when the catalogue has none (or an empty one). A message with
    // plural forms is found by its singular text and gives its first form; a message with a
    // context is found only as "context\x04msgid".
    bool Lookup(const QString &MsgId, QString &Translation) const;
    // The translation of MsgId, or MsgId itself when there is none.
    QString Translate(const QString &MsgId) const;

    int Count() const { return int(FMessages.size()); }
    bool IsEmpty() const { return FMessages.isEmpty(); }
    // The catalogue's header entry (the translation of the empty msgid) and the charset it names.
    const QString &Header() const { return FHeader; }
    const QByteArray &Charset() const { return FCharset; }

private:
    QHash<QString, QString> FMessages;
    QString FHeader;
    QByteArray FCharset;
};
