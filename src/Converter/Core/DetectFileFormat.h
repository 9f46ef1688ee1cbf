// Tells the kind of a file from its content: a lower-case extension without the dot, "NULL"
// for a file without a non-zero byte, or empty when the content is not recognised.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QIODevice;

enum TFileFormat { ffPDF, ffXLSX, ffDOCX, ffMovie };

// A set of TFileFormat values: formats to leave undetected.
class TFileFormats
{
public:
    TFileFormats() = default;
    TFileFormats(std::initializer_list<TFileFormat> formats)
    {
        for (TFileFormat f : formats)
            insert(f);
    }
    void insert(TFileFormat f) { FBits |= 1u << unsigned(f); }
    bool contains(TFileFormat f) const { return (FBits & (1u << unsigned(f))) != 0; }
    bool isEmpty() const { return FBits == 0; }
    bool operator==(const TFileFormats &other) const = default;

private:
    unsigned FBits = 0;
};

class TDetectFileFormat
{
public:
    TDetectFileFormat() = delete;

    // Detection of a file's content. An empty ignore set stands for the default set. force has
    // no effect. A missing file gives an empty result. Throws std::runtime_error when a compound
    // file cannot be read at all.
    static void GetFileFormat(const QString &fileName, TFileFormats ignore, QString &result,
                              bool force = false);
    static QString GetFileFormat(const QString &fileName, TFileFormats ignore = {});

    // Detection of a stream's content (its position is set back to 0). Content that the head
    // alone does not tell is copied to a temporary file, which is always deleted. Throws
    // std::runtime_error when the copy cannot be made.
    static void GetFileFormat(QIODevice &stream, bool force, QString &result);

    // "p7m" when the head holds a PKCS #7 signed-data marker in its first 10,240 bytes.
    static QString DetectBuff(const QByteArray &head);

    // The kind of a zip container ("docx", "xlsx", "odt", ..., "zip"), empty for no zip file.
    // pass reports a password-protected OpenDocument spreadsheet.
    static QString DetectDocX(const QString &fileName, bool *pass = nullptr);

    // "ris" for the start of a RIS citation record.
    static QString IsRIS(const QByteArray &text);

    // The file begins with the compound-file signature and is longer than 1,024 bytes.
    static bool IsMsgSignature(const QString &fileName);

    // "plt" for an HPGL plot, "csv" for delimited text that looks like one, else empty.
    // upperHead is the upper-cased head of the file.
    static QString IsPLT(const QString &fileName, const QByteArray &upperHead, bool lastChance = false);

    // "bz2", "rar", "wim" or "7z" for those archive headers, else empty.
    static QString ArcHeader(const QByteArray &header);

    // Where the default ignore set comes from: the supported source extensions without dots
    // ("pdf", "xlsx", "docx", "avi" count). The application object sets it at start-up; the
    // set is computed once, on the first detection after this call.
    static void SetSupportedExtensionsSource(std::function<QStringList()> source);
    static TFileFormats DefaultIgnoreSet();
};
