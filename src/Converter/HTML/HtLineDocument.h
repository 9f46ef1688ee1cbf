// A document that is one preformatted block of styled text (the form of the highlighted HTML):
// read from its device a run of lines at a time, measured, and drawn straight onto pages one
// page at a time, so that neither the text nor the pages are ever held whole. Lines wider than
// the page are wrapped with a continuation mark; pages break between lines only.
#pragma once
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QIODevice;
class QPainter;
class QPaintDevice;

// The device holds HTML of another form: it is for the general renderer.
class EHtNotLineDocument : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A stretch of a row whose glyphs no font of the page maps back to its characters: a shaped
// cluster of a complex script, a glyph shared with another character, an emoji sequence, text
// in a font the layout would not take. Drawn as outlines (or a coloured picture); its characters
// go with it, or, where readers would not put them in reading order so (right to left), are laid
// beside it as text of their own.
struct THtCluster
{
    int Id = 0;         // from 1, one per distinct cluster of the document
    QString Text;       // the characters it gives back; empty when laid beside it
    double Advance = 0; // sheet pixels
    double Size = 0;    // the height of its characters, sheet pixels
    // From the left end of its baseline, in sheet pixels, y downwards.
    QPainterPath Outline;
    QImage Picture; // a coloured glyph, drawn over PictureBox in place of outlines
    QRectF PictureBox;
};

// Draws the pages it is handed one after the other.
class THtPageSink
{
public:
    virtual ~THtPageSink() = default;
    // A new page of Sheet pixels (96 per inch); the painter draws in sheet pixels.
    virtual QPainter &BeginPage(const QSizeF &Sheet) = 0;
    virtual void EndPage() = 0;
    // Sinks that draw each distinct cluster once and place it by reference; the others get
    // clusters drawn with their painter.
    virtual bool TakesClusters() const { return false; }
    // Called once per cluster, before its first placement.
    virtual void DefineCluster(const THtCluster &Cluster) { (void)Cluster; }
    // The cluster with the left end of its baseline at Origin (sheet pixels).
    virtual void PlaceCluster(int Id, const QPointF &Origin, const QColor &Colour)
    {
        (void)Id, (void)Origin, (void)Colour;
    }
    // Characters of clusters given for finding and copying only: spread over Width from
    // Baseline, Size high (sheet pixels); RightToLeft, of a run readers reorder, each piece left
    // of the one handed before. Sinks that keep no text ignore them.
    virtual void HiddenText(const QPointF &Baseline, double Width, double Size, const QString &Text,
                            bool RightToLeft)
    {
        (void)Baseline, (void)Width, (void)Size, (void)Text, (void)RightToLeft;
    }
    // The painter drew since the last cluster or hidden text: what the sink is handed next comes
    // after that drawing, in reading order as on the page.
    virtual void Painted() {}
    // What the painter draws until EndDrawnRun is a right-to-left run glyph after glyph in reading
    // order, from Left to Right across the row (sheet pixels): its first glyph starts at First, the
    // advance of its last one ends at LastEnd. Text is its characters, for readers that take a
    // run's text in place of its glyphs. Continues: the run goes on from the one that ended just
    // before (a run drawn in pieces).
    virtual void BeginDrawnRun(double Left, double Right, double First, double LastEnd, const QString &Text,
                               bool Continues)
    {
        (void)Left, (void)Right, (void)First, (void)LastEnd, (void)Text, (void)Continues;
    }
    virtual void EndDrawnRun() {}
    // The text of a row drawn on the current page, however it is drawn.
    virtual void Shown(QStringView Text) { (void)Text; }
};

// Which characters no installed font can draw, checked once per character: a character the
// layout draws with the missing glyph or as a box. With Substitutes, a box counts as drawn when
// an installed font has the character (the layout refuses some fonts for scripts it wants shaping
// tables for): the line document then draws it in that font.
class THtGlyphCheck
{
public:
    explicit THtGlyphCheck(const QFont &Font, bool Substitutes = false);
    ~THtGlyphCheck();
    void Check(QStringView Text);
    // The missing characters, each once, in the order met.
    const QString &Missing() const { return FMissing; }
    // "U+0E01 ก, ..." (at most 40 of them).
    QString MissingText() const;
    // The layout alone draws C as a box (or the missing glyph).
    bool Boxed(char32_t C) { return state(C) != csDrawn; }
    // The family of an installed font that has C (through fontconfig, once per character);
    // empty when there is none.
    QString FamilyFor(char32_t C);

private:
    enum TState : unsigned char { csDrawn, csMissing, csSubstituted };
    TState state(char32_t C);
    QFont FFont;
    bool FSubstitutes;
    std::unique_ptr<QPaintDevice> FDevice;
    QHash<char32_t, TState> FChecked;
    QHash<char32_t, QString> FFamilies;
    QString FMissing;
};

class THtLineDocument
{
public:
    // Fraction done (0 to 1); false stops.
    using TProgress = std::function<bool(double Done)>;

    // Reads the document's head from In (which must stay open and be seekable); raises
    // EHtNotLineDocument when it is of another form.
    explicit THtLineDocument(QIODevice &In);
    ~THtLineDocument();
    THtLineDocument(const THtLineDocument &) = delete;
    THtLineDocument &operator=(const THtLineDocument &) = delete;

    // Reads every line and measures the widest (EHtNotLineDocument when some markup is of
    // another form); false when Progress stopped it.
    bool Measure(const TProgress &Progress);
    // The width the widest line really takes, in pixels (rounded up); after Measure.
    int ContentWidth() const { return FContentWidth; }
    qint64 LineCount() const { return FLines; }
    // Characters no installed font has, found by Measure.
    const THtGlyphCheck &Glyphs() const { return *FGlyphs; }

    // Draws every line on sheets of Sheet pixels with the given margins (left, top, right,
    // bottom in pixels); lines wider than the printable width are wrapped. Each finished page is
    // reported to PageDone (from 0); false when Progress stopped it (the last page is then not
    // ended). Lines are read and laid out a piece at a time, so that a line of any length costs
    // no more memory than a page and Progress is asked within each piece.
    bool Render(const QSizeF &Sheet, const double Margins[4], THtPageSink &Sink, const TProgress &Progress,
                const std::function<void(int Page)> &PageDone);
    int PageCount() const { return FPages; }

    // The mark drawn before a wrapped line's continuation.
    static QString ContinuationMark();
    // The most characters of a line laid out at once.
    static constexpr int PieceChars = 16384;

private:
    // The most characters laid out or drawn between two questions to Progress.
    static constexpr qint64 WorkBetweenLooks = 4096;
    struct TLine
    {
        QString Text;
        QList<QTextLayout::FormatRange> Formats;
    };
    // A stretch the layout draws as boxes, drawn in Font instead.
    struct TBoxStretch
    {
        int From = 0, To = 0;
        QRawFont Font;
        int Graphemes = 0;
        double Spacing = 0;  // the letter spacing given to each of its graphemes
        bool Spaced = false; // Spacing was found (the layout has glyphs for the stretch)
    };
    struct TFontFacts;
    struct TRowText;
    struct TRowLayout;
    void readHead();
    void parseStyles(const std::string &Css);
    void rewind();
    bool fill();
    // The next line, or its next piece when it is longer than PieceChars (Continues is then
    // set).
    bool nextLine(TLine &Line, bool &Continues);
    // The stretches of Line the layout draws as boxes that an installed font has, and the
    // letter spacing that gives each the width it takes in that font.
    void substitute(const TLine &Line, std::vector<TBoxStretch> &Stretches,
                    QList<QTextLayout::FormatRange> &Spacing);
    // The letter spacing of the stretches that were given one.
    static QList<QTextLayout::FormatRange> spacingOf(const std::vector<TBoxStretch> &Stretches);
    // substitute for the Piece-th piece from the start as nextLine gives it (and isolated), asked
    // once while few are kept: Measure and Render lay out the same pieces.
    void substitutePiece(qint64 Piece, const TLine &Line, std::vector<TBoxStretch> &Stretches,
                         QList<QTextLayout::FormatRange> &Spacing);
    double measureLine(const TLine &Line, qint64 Piece);
    void drawRow(QPainter &Painter, const QTextLayout &Layout, int Row, const QPointF &Origin,
                 const TLine &Line, TRowText &Text, const std::vector<TBoxStretch> &Stretches,
                 THtPageSink &Sink);
    struct TPart;
    void collectParts(TRowLayout &Row, int From, int To, const QColor &Colour, TRowText &Text,
                      std::vector<TPart> &Parts);
    // From..To as one part when its glyphs are in reading order and the writer maps them back to
    // its characters.
    bool plainPart(TRowLayout &Row, int From, int To, const QColor &Colour, TRowText &Text,
                   std::vector<TPart> &Parts, bool Piece);
    void drawParts(QPainter &Painter, TRowLayout &Row, const QPointF &Origin, TRowText &Text,
                   std::vector<TPart> &Parts, THtPageSink &Sink);
    // Glyphs drawn as laid out, their characters once.
    void drawGlyphs(QPainter &Painter, const QPointF &Origin, QGlyphRun Run, THtPageSink &Sink);
    void drawSubstituted(QPainter &Painter, TRowLayout &Row, int From, int To, const QPointF &Origin,
                         const QColor &Colour, TRowText &Text, const TBoxStretch &Stretch, THtPageSink &Sink);
    void placeCluster(QPainter &Painter, const QByteArray &Key, const std::function<THtCluster()> &Make,
                      const QPointF &At, const QColor &Colour, THtPageSink &Sink);
    const TFontFacts &facts(const QRawFont &Font);
    bool colourGlyph(const QString &Text, QGlyphRun &Run);
    double progressOf() const;
    // Work done (characters laid out or drawn) is added up, and Progress asked each time it
    // reaches WorkBetweenLooks: a cancel is seen soon whatever the lengths of the lines.
    bool goOn(const TProgress &Progress, qint64 Work);

    QIODevice &FIn;
    qint64 FBodyStart = 0;
    qint64 FSize = 1;
    std::string FBuf;
    std::string FRun;
    size_t FPos = 0;
    qint64 FBufStart = 0;
    bool FEof = false;
    bool FEnded = false;
    bool FFirstLine = true;
    int FStyle = -1;    // the class of the span open at the read position; -1: the block's own
    std::string FCarry; // the bytes of a long line cut off its last piece

    QFont FFont;
    std::unique_ptr<QPaintDevice> FDevice;
    QHash<QString, int> FClasses;
    std::vector<QTextCharFormat> FFormats;
    int FDefaultStyle = -1;
    QColor FPageColor = Qt::white;
    double FAdvance[128] = {};
    double FSpecialAdvance[2] = {}; // em space, no-break space
    bool FFixedPitch = false;
    bool FThickened = false; // the block's font has no bold face: the layout thickens it
    std::unique_ptr<THtGlyphCheck> FGlyphs;
    QHash<QRawFont, std::shared_ptr<TFontFacts>> FFacts;
    QHash<QString, QGlyphRun> FColourGlyphs;
    QHash<QString, QRawFont> FFamilyFonts;
    // What substitute answered for each piece asked (by its number): the stretches, where any.
    std::vector<bool> FPiecesAsked;
    QHash<qint64, std::vector<TBoxStretch>> FSubstitutions;
    // The clusters met: a key of their text and glyphs, and the id given to them.
    QHash<QByteArray, int> FClusters;
    int FNextCluster = 1;

    qint64 FWork = 0; // since Progress was last asked
    int FContentWidth = 0;
    qint64 FLines = 0;
    int FPages = 0;
};
