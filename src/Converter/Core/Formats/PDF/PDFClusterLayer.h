// What is laid on the pages of a PDF the painter wrote, beside what it drew: clusters of glyphs
// that no font of the page maps back to their characters, each drawn once in the document and
// placed by reference, and text that shows nothing but is found and copied. A cluster that
// carries its characters is a glyph of a font of clusters whose Unicode map gives them back; one
// that does not is a form, its characters laid beside it. Text placed after a mark the painter
// drew (Here) is laid in the mark's place in the page's drawing, within the painter's text
// object there, so that readers that take text in the order it is drawn meet it where it stands
// in its row; text placed before any mark of its page, and the forms, come after the page's
// drawing. The placements go to a file of their own
// as the pages are drawn, so that a document of any length costs no more memory than its
// distinct clusters; Write then copies the painter's file once into its destination with all of
// it added.
#pragma once
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <memory>

class QPainter;

struct TPDFCluster
{
    int Id = 0;         // from 1
    QString Text;       // the characters it gives back; may be empty
    double Advance = 0; // points
    double Size = 0;    // the height of its characters, points
    // Points from the left end of the baseline, y downwards.
    QPainterPath Outline;
    QImage Picture;
    QRectF PictureBox;
};

// The document pass the layer can apply while it copies: the information and the version.
struct TPDFLayerInfo
{
    int MinorVersion = 4;
    QString Title, Author, Subject, Keywords, Creator, Producer;
};

// Whether readers that put right-to-left text back in reading order take C for part of a number
// (a digit or its punctuation), which they keep in the order it lies.
bool PDFReadAsNumber(char32_t C);

class TPDFClusterLayer
{
public:
    TPDFClusterLayer();
    ~TPDFClusterLayer();
    TPDFClusterLayer(const TPDFClusterLayer &) = delete;
    TPDFClusterLayer &operator=(const TPDFClusterLayer &) = delete;

    // Nothing was placed.
    bool IsEmpty() const;
    void Define(const TPDFCluster &Cluster);
    // Placements go to the page last begun; pages are begun in order (from 0), each with its
    // height in points.
    void BeginPage(int Page, double Height);
    // What is placed from now on goes where the page's drawing stands: a mark is drawn with
    // Painter, the page's painter in its own pixels untransformed, in whose place Write lays it.
    void Here(QPainter &Painter);
    // The cluster with the left end of its baseline at (X, Y), points from the page's top-left
    // corner.
    void Place(int Id, double X, double Y, const QColor &Colour);
    // Characters that show nothing, spread over Width from the baseline's left end (X, Y), Size
    // high. Right to left, a piece of a run readers reorder: pieces handed one after the other,
    // each left of the one before, make one run, which every reader reads in reading order.
    void HiddenText(double X, double Y, double Width, double Size, const QString &Text, bool RightToLeft);
    // What the painter draws from the mark placed now to the one placed at EndRun is a
    // right-to-left run, glyph after glyph in reading order, from Left to Right (points from the
    // page's left): its first glyph starts at First, the advance of its last one ends at LastEnd.
    // Readers that order text by where it lies are given Text over the run in place of the
    // glyphs; the others read the glyphs as they are drawn.
    // Continues: the run goes on from the one that ended here, its text right after that one's
    // (a run drawn in pieces, split where readers take its characters for a number's).
    void BeginRun(double Left, double Right, double First, double LastEnd, const QString &Text,
                  bool Continues = false);
    void EndRun();
    // Text shown on the current page, whichever way it is drawn: readers that order text by
    // where it lies read a page whose text is mostly right to left from the right.
    void Shown(QStringView Text);

    // Writes Source, a file the painter wrote, to Dest with the layer added: whole under a
    // temporary name beside Dest, which it then replaces (Dest may be Source); on failure Dest is
    // left as it was. With Info the document information is replaced and the version set. False
    // with Error when it cannot.
    bool Write(const QString &Source, const QString &Dest, const TPDFLayerInfo *Info, QString *Error);

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
};
