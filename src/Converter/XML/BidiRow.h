// A row of the preview pane that holds right-to-left text, laid out by Qt's implementation of the
// Unicode bidirectional algorithm. The editor component lays out each run of one style on its own and
// takes the characters of a run to lie left to right in the order of the text: a run that holds
// right-to-left text it misplaces, and it hits, draws the caret and the selection at places that are
// not the characters'. The pane lays out, draws and hits such rows with this class instead.
//
// The row reads in the order of its tokens, as the highlighted PDF lays it: each token (a run of one
// style) is laid out on its own, left to right after the one before, so quotes, colons and markup
// never join the right-to-left text beside them, and inside a token the text lies as the algorithm
// lays it in a left-to-right row. A token is laid as the editor lays a run, with the same font and
// the same tab stops, so that what reads left to right stands where the editor would put it.
// Positions are byte offsets into the row's UTF-8 text, as the editor counts them.
#pragma once

#include <QColor>
#include <QFont>
#include <QTextFormat>
#include <memory>
#include <string_view>
#include <vector>

class QPainter;
class QPaintDevice;
class QTextLayout;

// Whether UTF-8 text holds characters that lay text right to left: letters of right-to-left scripts,
// and the controls that embed, override or isolate text right to left.
bool HoldsRightToLeft(std::string_view Utf8);

// A run of one style of a row.
struct TRowRun
{
    qsizetype Length = 0; // bytes
    QTextCharFormat Format;
    QColor Back; // the paper under the run; invalid where the row's own shows
};

// A horizontal stretch of a row, from its left end.
struct TRowSpan
{
    qreal Left = 0, Right = 0;
};

// Characters of a row drawn over a colour, and in another colour when Text is valid.
struct TRowTint
{
    qsizetype From = 0, To = 0;
    QColor Back, Text;
};

class TBidiRow
{
public:
    // Text is the row's UTF-8 without its line break; the runs follow one another from its start
    // (bytes they leave over are laid in Font). Tabs stop every TabStop pixels from the row's start.
    // A character cut by the end of a run reads as bytes of their own.
    TBidiRow(std::string_view Text, const std::vector<TRowRun> &Runs, const QFont &Font, qreal TabStop,
             QPaintDevice *Device);
    ~TBidiRow();
    TBidiRow(const TBidiRow &) = delete;
    TBidiRow &operator=(const TBidiRow &) = delete;

    qsizetype Size() const { return FSize; }
    qreal Width() const { return FWidth; }
    // Where the caret stands before the character at Offset: on the side it is read from (the right
    // of a right-to-left one). At the row's end, the row's right end.
    qreal CaretX(qsizetype Offset) const;
    // The caret place nearest to X: before the character under X when X lies on the half it is read
    // from, else after it.
    qsizetype OffsetAt(qreal X) const;
    // Where the characters from From to To are drawn, left to right, touching stretches joined.
    std::vector<TRowSpan> Spans(qsizetype From, qsizetype To) const;
    // Draws the row from X with its baseline at Baseline; backgrounds fill from Top to Bottom.
    void Draw(QPainter &Painter, qreal X, qreal Baseline, qreal Top, qreal Bottom,
              const std::vector<TRowTint> &Tints) const;

private:
    // A character as it is laid: its bytes, the place it takes, and its direction.
    struct TCell
    {
        qsizetype Offset = 0, End = 0;
        qreal Left = 0, Right = 0;
        bool RightToLeft = false;
    };
    // A token, or a tab: its bytes and where it lies; a token's layout, and the byte offset of each
    // UTF-16 unit of its text and of its end.
    struct TPiece
    {
        qsizetype From = 0, To = 0;
        qreal X = 0, Width = 0;
        std::unique_ptr<QTextLayout> Layout;
        std::vector<qsizetype> ByteOf;
    };
    const std::vector<TCell> &Cells() const;
    const TCell *CellAt(qsizetype Offset) const;

    qsizetype FSize = 0;
    qreal FWidth = 0;
    std::vector<TPiece> FPieces;
    // The runs with a paper of their own.
    std::vector<TRowTint> FBacks;
    // Worked out when first asked for: drawing alone needs none.
    mutable std::vector<TCell> FCells;
    mutable std::vector<int> FVisual; // cells that take room, left to right
    mutable bool FCellsReady = false;
};
