// A document that is one preformatted block of styled text (the form of the highlighted HTML):
// read from its device a run of lines at a time, measured, and drawn straight onto pages one
// page at a time, so that neither the text nor the pages are ever held whole. Lines wider than
// the page are wrapped with a continuation mark; pages break between lines only.
#pragma once
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointF>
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

// Draws the pages it is handed one after the other.
class THtPageSink
{
public:
    virtual ~THtPageSink() = default;
    // A new page of Sheet pixels (96 per inch); the painter draws in sheet pixels.
    virtual QPainter &BeginPage(const QSizeF &Sheet) = 0;
    virtual void EndPage() = 0;
    // Text the page shows as outlines, given for finding and copying: its characters spread
    // over Width from Baseline, Size high (sheet pixels). Sinks that keep no text ignore it.
    virtual void HiddenText(const QPointF &Baseline, double Width, double Size, const QString &Text)
    {
        (void)Baseline, (void)Width, (void)Size, (void)Text;
    }
};

// Which characters no installed font can draw, checked once per character.
class THtGlyphCheck
{
public:
    explicit THtGlyphCheck(const QFont &Font);
    ~THtGlyphCheck();
    void Check(QStringView Text);
    // The missing characters, each once, in the order met.
    const QString &Missing() const { return FMissing; }
    // "U+0E01 ก, ..." (at most 40 of them).
    QString MissingText() const;

private:
    bool missing(char32_t C);
    QFont FFont;
    std::unique_ptr<QPaintDevice> FDevice;
    QHash<char32_t, bool> FChecked;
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
    // ended).
    bool Render(const QSizeF &Sheet, const double Margins[4], THtPageSink &Sink, const TProgress &Progress,
                const std::function<void(int Page)> &PageDone);
    int PageCount() const { return FPages; }

    // The mark drawn before a wrapped line's continuation.
    static QString ContinuationMark();

private:
    struct TLine
    {
        QString Text;
        QList<QTextLayout::FormatRange> Formats;
    };
    void readHead();
    void parseStyles(const std::string &Css);
    void rewind();
    bool fill();
    bool nextLine(TLine &Line);
    double measureLine(const TLine &Line);
    void drawRow(QPainter &Painter, const QTextLayout &Layout, int Row, const QPointF &Origin,
                 const TLine &Line, const std::vector<std::pair<int, int>> &Spans, THtPageSink &Sink);
    double progressOf() const;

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

    QFont FFont;
    std::unique_ptr<QPaintDevice> FDevice;
    QHash<QString, int> FClasses;
    std::vector<QTextCharFormat> FFormats;
    int FDefaultStyle = -1;
    QColor FPageColor = Qt::white;
    double FAdvance[128] = {};
    double FSpecialAdvance[2] = {}; // em space, no-break space
    bool FFixedPitch = false;
    std::unique_ptr<THtGlyphCheck> FGlyphs;

    int FContentWidth = 0;
    qint64 FLines = 0;
    int FPages = 0;
};
