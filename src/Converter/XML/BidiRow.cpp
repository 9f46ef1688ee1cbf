/*
 * Lays out one row of UTF-8 text that may mix left-to-right and right-to-left runs, and answers
 * where each byte offset stands, which offset lies under an x, and how to paint the row with its
 * backgrounds and tints. The constructor cuts the text into pieces, at run ends and tabs, and sets
 * them side by side from the left. The first query that needs positions turns the pieces into
 * cells in byte order, plus an index of the visible ones from left to right. Carets, hit tests and
 * spans read those cells, while drawing uses the pieces' layouts. Offsets are bytes throughout,
 * and x counts from the row's left edge.
 */
#include "Converter/XML/BidiRow.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// The character at p[i] and its length: a byte that does not begin a whole, valid sequence is a
// character of its own (U+FFFD), as the editor shows it.
char32_t decodeAt(const char *p, qsizetype i, qsizetype n, int &Length)
{
    // The bytes are read unsigned, because a plain char may be signed and every test against 0x80
    // and above would then fail.
    const auto b = [&](qsizetype k) { return static_cast<unsigned char>(p[k]); };
    const unsigned char c = b(i);
    Length = 1;
    if (c < 0x80)
        return c;
    // C0 and C1 could only begin overlong forms and F5 upwards only values past U+10FFFF, so they
    // get length 0, as stray continuation bytes do.
    const int length = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > n)
        return 0xFFFD;
    // The shift leaves the lead byte's payload bits: 0x0F for three bytes. E2 80 8F gives 2, then
    // 0x80, then 0x200F, the right-to-left mark.
    char32_t v = c & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0xFFFD;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 for 0, values past U+10FFFF and surrogates. Length
    // is still 1 here, so the caller goes on at the very next byte.
    if ((length == 3 && v < 0x800) || (length == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF))
        return 0xFFFD;
    Length = length;
    return v;
}

// The embedding, override and isolate controls count too, since they can turn text that has no
// right-to-left letter. Arabic-Indic digits have a class of their own and don't count by
// themselves.
bool laysRightToLeft(char32_t C)
{
    switch (QChar::direction(C)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
        return true;
    default:
        return false;
    }
}

} // namespace

bool HoldsRightToLeft(std::string_view Utf8)
{
    const char *p = Utf8.data();
    const auto n = qsizetype(Utf8.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Lead bytes of U+0580 to U+0FFF, U+2000 to U+2FFF (the marks and controls), U+F000 to
        // U+FFFF (presentation forms) and of the plane above: the rest holds no such character.
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0xD6 || (c > 0xE0 && c != 0xE2 && c != 0xEF && c != 0xF0))
            continue;
        int length = 1;
        if (laysRightToLeft(decodeAt(p, i, n, length)))
            return true;
        // The loop adds the remaining 1, so a decoded character is stepped over whole.
        i += length - 1;
    }
    return false;
}

TBidiRow::TBidiRow(std::string_view Text, const std::vector<TRowRun> &Runs, const QFont &Font, qreal TabStop,
                   QPaintDevice *Device)
    : FSize(qsizetype(Text.size()))
{
    const char *p = Text.data();
    // A token is laid as the editor lays a run: on its own, in its own font, so that the text around
    // right-to-left text keeps its own font and width; a tab, as the editor's, reaches to the next stop
    // at least two pixels on.
    const auto lay = [&](qsizetype From, qsizetype To, const QTextCharFormat &Format) {
        // Each pass lays one piece, either a single tab or the text up to the next tab, and FWidth
        // is the x where it starts.
        for (qsizetype at = From; at < To;) {
            TPiece piece;
            piece.From = at;
            piece.X = FWidth;
            if (p[at] == '\t') {
                piece.To = at + 1;
                // With stops every 32, a tab at 29 ends at 32, but one at 30 ends at 64, as a stop
                // exactly two pixels away is passed over. Without a positive TabStop the tab has
                // no width.
                piece.Width = TabStop > 0 ? (std::floor((FWidth + 2) / TabStop) + 1) * TabStop - FWidth : 0;
            } else {
                piece.To = std::find(p + at, p + To, '\t') - p;
                QString text;
                text.reserve(piece.To - at);
                for (qsizetype i = at; i < piece.To;) {
                    int length = 1;
                    // The limit is the piece's end, not the row's: a character split between two
                    // runs shows as U+FFFD for each of its bytes.
                    const char32_t c = decodeAt(p, i, piece.To, length);
                    if (QChar::requiresSurrogates(c)) {
                        text += QChar(QChar::highSurrogate(c));
                        text += QChar(QChar::lowSurrogate(c));
                        // ByteOf has one entry for each UTF-16 unit, so both halves of a surrogate
                        // pair point to the same byte.
                        piece.ByteOf.insert(piece.ByteOf.end(), 2, i);
                    } else {
                        text += QChar(char16_t(c));
                        piece.ByteOf.push_back(i);
                    }
                    i += length;
                }
                // The extra last entry lets a cell that ends with the piece look up its end
                // offset. A two-byte character followed by a four-byte one gives 0, 2, 2, 6.
                piece.ByteOf.push_back(piece.To);
                piece.Layout = std::make_unique<QTextLayout>(text, Format.font(), Device);
                piece.Layout->setFormats({{0, int(text.size()), Format}});
                QTextOption option;
                option.setTextDirection(Qt::LeftToRight);
                // Without wrapping the piece is a single line, which is why lineAt(0) is enough
                // everywhere below.
                option.setWrapMode(QTextOption::NoWrap);
                piece.Layout->setTextOption(option);
                piece.Layout->setCacheEnabled(true);
                piece.Layout->beginLayout();
                piece.Layout->createLine();
                piece.Layout->endLayout();
                piece.Width = piece.Layout->lineAt(0).horizontalAdvance();
            }
            FWidth += piece.Width;
            at = piece.To;
            FPieces.push_back(std::move(piece));
        }
    };
    qsizetype at = 0;
    for (const TRowRun &run : Runs) {
        // A negative length counts as empty and a run past the text is cut: in 10 bytes, runs of 4
        // and 9 cover 0 to 4 and 4 to 10.
        const qsizetype end = std::min(FSize, at + std::max<qsizetype>(run.Length, 0));
        if (end <= at)
            continue;
        lay(at, end, run.Format);
        if (run.Back.isValid())
            FBacks.push_back({at, end, run.Back, QColor()});
        at = end;
    }
    // Text that the runs leave over is laid in the row's own font.
    if (at < FSize) {
        QTextCharFormat plain;
        plain.setFont(Font);
        lay(at, FSize, plain);
    }
}

TBidiRow::~TBidiRow() = default;

// Built once and not changed here afterwards, so the pointers CellAt hands out keep pointing at
// the same cells.
const std::vector<TBidiRow::TCell> &TBidiRow::Cells() const
{
    if (FCellsReady)
        return FCells;
    FCellsReady = true;
    for (const TPiece &piece : FPieces) {
        if (!piece.Layout) {
            FCells.push_back({piece.From, piece.To, piece.X, piece.X + piece.Width, false});
            continue;
        }
        const QTextLayout &layout = *piece.Layout;
        const QTextLine line = layout.lineAt(0);
        const int n = int(layout.text().size());
        for (int i = 0; i < n;) {
            // A cell is what the cursor steps over at once, such as a letter with its combining
            // marks. The lower bound keeps the loop moving, the upper one keeps ByteOf within its
            // entries.
            const int next = std::min(n, std::max(i + 1, layout.nextCursorPosition(i)));
            TCell cell;
            cell.Offset = piece.ByteOf[size_t(i)];
            cell.End = piece.ByteOf[size_t(next)];
            const qreal lead = line.cursorToX(i, QTextLine::Leading);
            const qreal trail = line.cursorToX(i, QTextLine::Trailing);
            const auto place = [&cell](qreal Lead, qreal Trail) {
                cell.Left = std::min(Lead, Trail);
                cell.Right = std::max(Lead, Trail);
                // In right-to-left text a character's leading edge is its right one: a lead of 40
                // and a trail of 32 make a cell from 32 to 40.
                cell.RightToLeft = Lead > Trail;
            };
            place(lead, trail);
            if (lead == trail) {
                // Where a right-to-left run follows left-to-right text, the layout answers the place of
                // the text before for the run's first character: its glyphs tell where it lies.
                bool first = true;
                for (const QGlyphRun &run : line.glyphRuns(i, next - i)) {
                    const QList<quint32> glyphs = run.glyphIndexes();
                    const QList<QPointF> positions = run.positions();
                    const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
                    for (qsizetype k = 0; k < glyphs.size() && k < positions.size() && k < advances.size();
                         ++k) {
                        const qreal left = positions[k].x(), right = left + advances[k].x();
                        // The cell grows to hold all its glyphs. If there are none it stays
                        // without width.
                        cell.Left = first ? left : std::min(cell.Left, left);
                        cell.Right = first ? right : std::max(cell.Right, right);
                        first = false;
                    }
                    cell.RightToLeft = run.isRightToLeft();
                }
            }
            cell.Left += piece.X;
            cell.Right += piece.X;
            FCells.push_back(cell);
            i = next;
        }
    }
    // Cells without width are left out, so a click can't hit them, though CellAt still finds them
    // by offset.
    for (size_t c = 0; c < FCells.size(); ++c)
        if (FCells[c].Right > FCells[c].Left)
            FVisual.push_back(int(c));
    std::stable_sort(FVisual.begin(), FVisual.end(),
                     [this](int a, int b) { return FCells[size_t(a)].Left < FCells[size_t(b)].Left; });
    return FCells;
}

// The cells follow one another in byte order without gaps, so the first that ends after Offset
// holds it, even when Offset falls inside a character. Null from the row's end on.
const TBidiRow::TCell *TBidiRow::CellAt(qsizetype Offset) const
{
    const std::vector<TCell> &cells = Cells();
    const auto it = std::partition_point(cells.begin(), cells.end(),
                                         [Offset](const TCell &c) { return c.End <= Offset; });
    return it != cells.end() ? &*it : nullptr;
}

// The caret stands at the leading edge of the character at Offset, which is the right edge in
// right-to-left text.
qreal TBidiRow::CaretX(qsizetype Offset) const
{
    const TCell *cell = Offset < FSize ? CellAt(Offset) : nullptr;
    if (!cell)
        return Width();
    return cell->RightToLeft ? cell->Right : cell->Left;
}

qsizetype TBidiRow::OffsetAt(qreal X) const
{
    const std::vector<TCell> &cells = Cells();
    if (FVisual.empty() || X >= Width())
        return FSize;
    // The binary search relies on right edges rising in the same order as the left edges FVisual
    // is sorted by.
    const auto it = std::partition_point(FVisual.begin(), FVisual.end(),
                                         [&](int c) { return cells[size_t(c)].Right <= X; });
    if (it == FVisual.end())
        return FSize;
    const TCell &cell = cells[size_t(*it)];
    const bool leftHalf = X < (cell.Left + cell.Right) / 2;
    // The half nearer the leading edge gives the offset before the character. For a right-to-left
    // cell of bytes 4 to 6 from x 32 to 40, x 38 gives 4 and x 34 gives 6.
    return leftHalf != cell.RightToLeft ? cell.Offset : cell.End;
}

// One byte range can lie in several places once directions mix, hence a list. A cell the range
// only touches in part counts whole.
std::vector<TRowSpan> TBidiRow::Spans(qsizetype From, qsizetype To) const
{
    std::vector<TRowSpan> spans;
    for (const TCell &cell : Cells())
        if (cell.Offset < To && cell.End > From && cell.Right > cell.Left)
            spans.push_back({cell.Left, cell.Right});
    std::sort(spans.begin(), spans.end(),
              [](const TRowSpan &a, const TRowSpan &b) { return a.Left < b.Left; });
    std::vector<TRowSpan> joined;
    for (const TRowSpan &s : spans) {
        // The small tolerance absorbs rounding between neighbours, so that a background has no
        // hairline gaps.
        if (!joined.empty() && s.Left <= joined.back().Right + 0.01)
            joined.back().Right = std::max(joined.back().Right, s.Right);
        else
            joined.push_back(s);
    }
    return joined;
}

void TBidiRow::Draw(QPainter &Painter, qreal X, qreal Baseline, qreal Top, qreal Bottom,
                    const std::vector<TRowTint> &Tints) const
{
    const auto fill = [&](const TRowTint &Tint) {
        if (Tint.Back.isValid() && Tint.To > Tint.From)
            for (const TRowSpan &s : Spans(Tint.From, Tint.To))
                Painter.fillRect(QRectF(X + s.Left, Top, s.Right - s.Left, Bottom - Top), Tint.Back);
    };
    // Tints are filled after the runs' backgrounds and so cover them, and both come before the
    // text.
    std::for_each(FBacks.begin(), FBacks.end(), fill);
    std::for_each(Tints.begin(), Tints.end(), fill);
    // Each token on the row's baseline; text in a colour of its own is the token drawn again in it,
    // where those characters lie.
    const auto draw = [&](const QColor &Text) {
        for (const TPiece &piece : FPieces) {
            if (!piece.Layout)
                continue;
            QList<QTextLayout::FormatRange> over;
            if (Text.isValid()) {
                over.append({0, int(piece.Layout->text().size()), QTextCharFormat()});
                over.back().format.setForeground(Text);
            }
            // A layout is drawn from its top, so taking off its own ascent puts pieces of
            // different fonts on one baseline: baseline 20 and ascent 12 start at 8.
            piece.Layout->draw(&Painter, QPointF(X + piece.X, Baseline - piece.Layout->lineAt(0).ascent()),
                               over);
        }
    };
    draw(QColor());
    for (const TRowTint &tint : Tints) {
        if (!tint.Text.isValid() || tint.To <= tint.From)
            continue;
        QPainterPath where;
        for (const TRowSpan &s : Spans(tint.From, tint.To))
            where.addRect(QRectF(X + s.Left, Top, s.Right - s.Left, Bottom - Top));
        if (where.isEmpty())
            continue;
        Painter.save();
        // Intersecting keeps the clip the caller has set. Drawing whole pieces through the clip
        // leaves joined letters shaped as they were in the first pass.
        Painter.setClipPath(where, Qt::IntersectClip);
        draw(tint.Text);
        Painter.restore();
    }
}
