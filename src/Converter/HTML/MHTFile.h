// Web archives (MHT, MHTML) and saved mail messages (EML) turned into one self-contained HTML
// stream: images become data: URIs where the HTML refers to them, style sheets are written
// inline. Also the stream search-and-replace engine that matches many literal references at
// once with a DFA search (the emoji pass uses it with its own expression).
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// One match handed to a replace callback. ByteStart is the match's offset in the input; on
// return it is where copying of the input resumes (left at the match, the match is kept).
struct TReplaceInfo
{
    const QByteArray *InStream = nullptr;
    QByteArray *OutStream = nullptr; // the output so far; a callback may cut it back
    QByteArray Context;
    qint64 ByteStart = 0;
    qint64 ByteLength = 0;
};

// May change or clear the replacement (NewPattern) and move Info.ByteStart.
using TReplaceProc = std::function<void(TReplaceInfo &Info, QByteArray &NewPattern)>;

struct TReplaceParams
{
    bool IgnoreCase = true;
    TReplaceProc ReplaceProc;
    // A ready expression that replaces the one built from the patterns.
    QByteArray RegExp;
    bool IsUTF16 = false;
};

// The replacement table: three parallel lists of 8-bit text (UTF-8).
struct TReplaceTable
{
    QList<QByteArray> Patterns, Contexts, Replacements;
    void Add(const QByteArray &Pattern, const QByteArray &Replacement, const QByteArray &Context);
    bool isEmpty() const { return Patterns.isEmpty(); }
    qsizetype size() const { return Patterns.size(); }
};

// "/" and "\" match either slash; every other character of meaning is escaped.
QByteArray EscapePathPattern(const QByteArray &Text);

// Source with every pattern occurrence replaced, into Dest. Patterns are searched in batches of
// about 1,000 characters of alternatives, one pass over the input per batch; at a position the
// longest match wins. Raises std::runtime_error when an expression cannot be compiled.
void ReplaceInStream(const QByteArray &Source, QByteArray &Dest, const TReplaceTable &Table,
                     const TReplaceParams &Params);

struct TMimePart;

class TMHTHelper
{
public:
    TMHTHelper(const QByteArray &MHT, bool EnlargeImages);
    ~TMHTHelper();
    TMHTHelper(const TMHTHelper &) = delete;
    TMHTHelper &operator=(const TMHTHelper &) = delete;

    // The expanded HTML; empty when the message holds neither an HTML nor a text body. Raises
    // std::runtime_error when the message cannot be read.
    void Expand(QByteArray &OutStream);

    // Parts that could not be used (an empty style sheet), one text each.
    QStringList Warnings;
    int Counter = 0; // images re-encoded
    QString BaseLocation() const { return FBase; }
    QString BaseHost() const { return FBaseHost; }

    // A part of the message: an image, or a text part with a location (style sheet, script).
    struct TBody
    {
        QString ContentLocation;
        QString ContentID; // "cid:" + the part's content ID, or empty
        QByteArray ContentType;
        QByteArray Data;
    };

private:
    void AddPartReferences(const QString &Name, const QByteArray &Replacement, const QByteArray &Context);
    void ConvertImageToPNG(QByteArray &Data, QByteArray &ContentType, QByteArray &Suffix);
    void FindBaseURL(const std::vector<TMimePart> &Parts, const TMimePart *Html, const TMimePart *Text);

    const QByteArray &FMHT;
    bool FEnlargeImages;
    QList<TBody> FImage, FText;
    TReplaceTable FTable;
    QString FBase, FBaseHost;
};

// The message in Source expanded into OutStream; warnings, when asked for, are added to Warnings.
void ExpandMHT(const QByteArray &Source, QByteArray &OutStream, bool EnlargeImages,
               QStringList *Warnings = nullptr);
