/*
 * Finds emoji in HTML bytes with one regular expression and puts an inline img element in place of
 * each match that has a picture. EmojiTable, built on first use, maps the spellings of an emoji to
 * one code point. SetEmoIcons makes an object per document; Process runs the replacer, which hands
 * its matches to ReplaceMatch, and ImageTag turns the code point into a tag that the object keeps
 * for repeats.
 */
#include "Converter/HTML/HTMGoogleEmo.h"

#include "Converter/HTML/MHTFile.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>

// The pictures live in this library; a static library needs their resource set named once.
static void initPictures()
{
    // The initialiser runs once, on the first call; the functions that read the pictures call this
    // first.
    static const bool done = [] {
        Q_INIT_RESOURCE(emoji);
        return true;
    }();
    (void)done;
}

namespace {

Q_LOGGING_CATEGORY(lcEmoji, "kovelta.emoji", QtInfoMsg)

QString pictureName(uint CodePoint)
{
    // At least four upper-case hexadecimal digits: U+1F600 is EMO1F600 and U+2702 is EMO2702.
    return QStringLiteral(":/emoji/EMO") + QString::number(CodePoint, 16).toUpper().rightJustified(4, u'0');
}

QByteArray hex4(uint Value)
{
    return QByteArray::number(Value, 16).toUpper().rightJustified(4, '0');
}

// Two hexadecimal references in a row, two decimal ones, one hexadecimal without its ";", a
// three- or four-byte UTF-8 sequence, one decimal reference without its ";".
const QByteArray EmojiExpression = "(&#[xX][0-9A-Fa-f]+;&#[xX][0-9A-Fa-f]+;)"
                                   "|(&#[0-9]+;&#[0-9]+;)"
                                   "|(&#[xX][0-9A-Fa-f]+)"
                                   "|((\\xF0\\x9F|\\xE3|\\xE2)[\\x20-\\xFF][\\x20-\\xFF])"
                                   "|(&#[0-9]+)";

} // namespace

QByteArray EmojiPicture(uint CodePoint)
{
    initPictures();
    QFile file(pictureName(CodePoint));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int EmojiPictureCount()
{
    initPictures();
    return int(QDir(QStringLiteral(":/emoji")).entryList(QDir::Files).size());
}

const QHash<QByteArray, QString> &EmojiTable()
{
    static const QHash<QByteArray, QString> table = [] {
        initPictures();
        QHash<QByteArray, QString> t;
        std::vector<uint> codes;
        const std::pair<uint, uint> ranges[] = {
            {0x1F600, 0x1F64F}, {0x1F680, 0x1F6EF}, {0x2702, 0x27B0},   {0x231A, 0x26FD},
            {0x1F170, 0x1F251}, {0x1F300, 0x1F5FF}, {0xFE4E5, 0xFE4EE},
        };
        for (const auto &[first, last] : ranges)
            for (uint c = first; c <= last; ++c)
                codes.push_back(c);
        for (uint c : {0x3030u, 0x303Du, 0x3297u, 0x3299u})
            codes.push_back(c);
        for (uint code : codes) {
            // Keeps the table and the pictures in step: a code point without a picture gets no
            // key, so its text stays as written.
            if (!QFile::exists(pictureName(code)))
                continue;
            const QString value = QString::number(code);
            const QByteArray decimal = "&#" + QByteArray::number(code);
            // Above U+FFFF the two UTF-16 halves may be written as separate references. U+1F600
            // gets the keys "&#55357;&#56832;" and "&#XD83D;&#XDE00;" beside its single references
            // "&#128512" and "&#X1F600".
            if (QChar::requiresSurrogates(code)) {
                const uint high = QChar::highSurrogate(code), low = QChar::lowSurrogate(code);
                t.insert("&#" + QByteArray::number(high) + ";&#" + QByteArray::number(low) + ';', value);
                t.insert("&#X" + hex4(high) + ";&#X" + hex4(low) + ';', value);
            }
            const char32_t ucs4 = code;
            t.insert(QString::fromUcs4(&ucs4, 1).toUtf8(), value);
            // The single references are stored without their ";", since the expression ends such a
            // match before it.
            t.insert(decimal, value);
            t.insert("&#X" + hex4(code), value);
        }
        return t;
    }();
    return table;
}

QByteArray THTMLGoogleEmo::SetEmoIcons(const QByteArray &Html, bool bBMP)
{
    THTMLGoogleEmo emo(bBMP);
    return emo.Process(Html);
}

QByteArray THTMLGoogleEmo::Process(const QByteArray &Html)
{
    QElapsedTimer timer;
    timer.start();
    TReplaceTable table;
    // One empty row: the expression finds the matches and ReplaceProc supplies the text.
    table.Add(QByteArray(), QByteArray(), QByteArray());
    TReplaceParams params;
    params.IgnoreCase = false;
    params.RegExp = EmojiExpression;
    params.IsUTF16 = true;
    params.ReplaceProc = [this](TReplaceInfo &Info, QByteArray &NewPattern) {
        ReplaceMatch(Info, NewPattern);
    };
    QByteArray out;
    ReplaceInStream(Html, out, table, params);
    qCDebug(lcEmoji).noquote() << QStringLiteral("Emoji: ") + QString::number(timer.elapsed());
    return out;
}

void THTMLGoogleEmo::ReplaceMatch(TReplaceInfo &Info, QByteArray &NewPattern)
{
    QByteArray key = Info.InStream->mid(Info.ByteStart, Info.ByteLength);
    // References are matched in either letter case but stored in upper case, so "&#x1f600" is
    // looked up as "&#X1F600". UTF-8 sequences are looked up as they are.
    if (key.size() > 2 && key.startsWith("&#"))
        key = key.toUpper();
    const auto it = EmojiTable().constFind(key);
    if (it == EmojiTable().constEnd()) {
        NewPattern.clear();
        return; // copying resumes at the match: it stays
    }
    NewPattern = ImageTag(*it);
    // Moving ByteStart past the match drops the source characters from the output. A ";" left
    // behind by a single reference goes too, or it would show after the picture.
    Info.ByteStart += Info.ByteLength;
    if (Info.ByteStart < Info.InStream->size() && Info.InStream->at(Info.ByteStart) == ';')
        ++Info.ByteStart;
}

QByteArray THTMLGoogleEmo::ImageTag(const QString &Code)
{
    // A page may repeat an emoji many times; its picture is read and encoded for the first one
    // only.
    if (auto it = FImages.constFind(Code); it != FImages.constEnd())
        return *it;
    QByteArray picture = EmojiPicture(Code.toUInt());
    if (FBmp) {
        // A BMP has no transparency: the picture goes onto the white of the page.
        QImage image;
        image.loadFromData(picture, "PNG");
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        {
            QPainter painter(&flat);
            painter.drawImage(0, 0, image);
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        flat.save(&buffer, "BMP");
        picture = buffer.data();
    }
    const QByteArray tag =
        "<img style=\"margin:0 0.2ex;vertical-align:middle;max-height:24px\" src=\"data:image/" +
        QByteArray(FBmp ? "bmp" : "png") + ";base64," + picture.toBase64() + "\">";
    FImages.insert(Code, tag);
    return tag;
}
