#include "Converter/HTML/xHCL.h"

#include "Common/xToken.h"

#include <QByteArray>
#include <QIODevice>

QString ClearStyleAttribute(const QString &Source)
{
    TToken t(Source, CharSet{u' ', u'"', u'\'', u'='});
    bool found = false;
    QString result = t.SkipToToken(QStringLiteral("style"), found, true);
    if (!found)
        return Source;
    result += t.SkipChar();
    result += QStringLiteral("\"\" ");
    t.SkipHTMLValue();
    result += t.SkipToEOF();
    return result;
}

int DetectImageFormat(QIODevice &Stream)
{
    const qint64 size = Stream.size() - Stream.pos();
    const QByteArray head = Stream.peek(8);
    if (size > 13 && head.startsWith("GIF"))
        return 2;
    if (size > 14 && head.startsWith("BM"))
        return 4;
    if (size > 8) {
        if (head == QByteArray("\x89PNG\r\n\x1A\n", 8))
            return 3;
        const QByteArray order = head.left(2), magic = head.mid(2, 2);
        if ((order == "MM" || order == "II") &&
            (magic == QByteArray("\x00\x2A", 2) || magic == QByteArray("\x2A\x00", 2)))
            return 5;
    }
    // The JPEG start marker anywhere in the next 150 positions.
    if (Stream.peek(150 + 2).contains("\xFF\xD8\xFF"))
        return 1;
    return 0;
}
