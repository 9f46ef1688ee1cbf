// Emoji in HTML, written as characters or character references, replaced by inline pictures of
// our own (48 x 48, drawn at build time from the colour emoji font), so that the renderer draws
// them whatever fonts are installed.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

struct TReplaceInfo;

class THTMLGoogleEmo
{
public:
    explicit THTMLGoogleEmo(bool Bmp) : FBmp(Bmp) {}

    // Html (UTF-8 bytes) with every known emoji replaced by an img element; pictures as BMP
    // instead of PNG when bBMP.
    static QByteArray SetEmoIcons(const QByteArray &Html, bool bBMP);
    QByteArray Process(const QByteArray &Html);

private:
    void ReplaceMatch(TReplaceInfo &Info, QByteArray &NewPattern);
    // The img element of a code point (decimal text), built once per object.
    QByteArray ImageTag(const QString &Code);

    QHash<QString, QByteArray> FImages;
    bool FBmp = false;
};

// The emoji table: a character's keys (UTF-8 bytes, and the references "&#" + decimal,
// "&#X" + hexadecimal, a surrogate pair's two references) to its code point in decimal. Only code
// points with a picture are in it.
const QHash<QByteArray, QString> &EmojiTable();
// The picture of a code point (PNG bytes); empty when there is none.
QByteArray EmojiPicture(uint CodePoint);
// How many pictures the program carries.
int EmojiPictureCount();
