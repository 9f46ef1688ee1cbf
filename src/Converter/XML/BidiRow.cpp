#include "Converter/XML/BidiRow.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <algorithm>

namespace {

// U+2066 and U+2069 around a token lay it out as a stretch of its own; they are never drawn.
constexpr char16_t IsolateStart = 0x2066, IsolateEnd = 0x2069;

bool isolateMark(QChar C)
{
    return C.unicode() == IsolateStart || C.unicode() == IsolateEnd;
}

// The character at p[i] and its length: a byte that does not begin a whole, valid sequence is a
// character of its own (U+FFFD), as the editor shows it.
char32_t decodeAt(const char *p, qsizetype i, qsizetype n, int &Length)
{
    const auto b = [&](qsizetype k) { return static_cast<unsigned char>(p[k]); };
    const unsigned char c = b(i);
    Length = 1;
    if (c < 0x80)
        return c;
    const int length = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > n)
        return 0xFFFD;
    char32_t v = c & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0xFFFD;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    if ((length == 3 && v < 0x800) || (length == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF))
        return 0xFFFD;
    Length = length;
    return v;
}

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

bool blank(std::string_view Bytes)
{
    return std::all_of(Bytes.begin(), Bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

} // namespace

bool HoldsRightToLeft(std::string_view Utf8)
{
    const char *p = Utf8.data();
    const auto n = qsizetype(Utf8.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Lead bytes of U+0580 to U+08FF, U+2000 to U+2FFF (the marks and controls), U+F000 to
        // U+FFFF (presentation forms) and of the plane above: the rest holds no such character.
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0xD6 || (c > 0xE0 && c != 0xE2 && c != 0xEF && c != 0xF0))
            continue;
        int length = 1;
        if (laysRightToLeft(decodeAt(p, i, n, length)))
            return true;
        i += length - 1;
    }
    return false;
}

TBidiRow::TBidiRow(std::string_view Text, const std::vector<TRowRun> &Runs, const QFont &Font, qreal TabStop,
                   QPaintDevice *Device)
    : FLayout(QString(), Font, Device), FSize(qsizetype(Text.size()))
{
    const char *p = Text.data();
    QString text;
    text.reserve(FSize + 2 * qsizetype(Runs.size()) + 2);
    FByteOf.reserve(size_t(text.capacity()) + 1);
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(qsizetype(Runs.size()));
    // Each run, the bytes left over as one more; a character cut by a run's end reads as bytes.
    const auto lay = [&](qsizetype From, qsizetype To, const QTextCharFormat *Format) {
        const bool isolated = !blank(Text.substr(size_t(From), size_t(To - From)));
        if (isolated) {
            text += QChar(IsolateStart);
            FByteOf.push_back(From);
        }
        const int first = int(text.size());
        for (qsizetype i = From; i < To;) {
            int length = 1;
            const char32_t c = decodeAt(p, i, To, length);
            if (QChar::requiresSurrogates(c)) {
                text += QChar(QChar::highSurrogate(c));
                text += QChar(QChar::lowSurrogate(c));
                FByteOf.insert(FByteOf.end(), 2, i);
            } else {
                text += QChar(char16_t(c));
                FByteOf.push_back(i);
            }
            i += length;
        }
        if (Format)
            formats.append({first, int(text.size()) - first, *Format});
        if (isolated) {
            text += QChar(IsolateEnd);
            FByteOf.push_back(To);
        }
    };
    qsizetype at = 0;
    for (const TRowRun &run : Runs) {
        const qsizetype end = std::min(FSize, at + std::max<qsizetype>(run.Length, 0));
        if (end <= at)
            continue;
        lay(at, end, &run.Format);
        if (run.Back.isValid())
            FBacks.push_back({at, end, run.Back, QColor()});
        at = end;
    }
    if (at < FSize)
        lay(at, FSize, nullptr);
    FByteOf.push_back(FSize);

    FLayout.setText(text);
    FLayout.setFormats(formats);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabStop);
    FLayout.setTextOption(option);
    FLayout.setCacheEnabled(true);
    FLayout.beginLayout();
    FLayout.createLine();
    FLayout.endLayout();
}

TBidiRow::~TBidiRow() = default;

qreal TBidiRow::Width() const
{
    return FLayout.lineAt(0).horizontalAdvance();
}

qreal TBidiRow::Ascent() const
{
    return FLayout.lineAt(0).ascent();
}

const std::vector<TBidiRow::TCell> &TBidiRow::Cells() const
{
    if (FCellsReady)
        return FCells;
    FCellsReady = true;
    const QString &text = FLayout.text();
    const int n = int(text.size());
    const QTextLine line = FLayout.lineAt(0);
    for (int i = 0; i < n;) {
        const int next = std::max(i + 1, FLayout.nextCursorPosition(i));
        if (isolateMark(text.at(i))) {
            i = next;
            continue;
        }
        TCell cell;
        cell.Offset = FByteOf[size_t(i)];
        cell.End = FByteOf[size_t(std::min(next, n))];
        const qreal lead = line.cursorToX(i, QTextLine::Leading);
        const qreal trail = line.cursorToX(i, QTextLine::Trailing);
        const auto place = [&cell](qreal Lead, qreal Trail) {
            cell.Left = std::min(Lead, Trail);
            cell.Right = std::max(Lead, Trail);
            cell.RightToLeft = Lead > Trail;
        };
        place(lead, trail);
        if (lead == trail) {
            // Where a right-to-left run follows text of the row's direction, the layout answers the
            // place of the run before for the run's first character: its glyphs tell where it lies.
            bool first = true;
            for (const QGlyphRun &run : line.glyphRuns(i, next - i)) {
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
                for (qsizetype k = 0; k < glyphs.size() && k < positions.size() && k < advances.size(); ++k) {
                    const qreal left = positions[k].x(), right = left + advances[k].x();
                    cell.Left = first ? left : std::min(cell.Left, left);
                    cell.Right = first ? right : std::max(cell.Right, right);
                    first = false;
                }
                cell.RightToLeft = run.isRightToLeft();
            }
            // A tab has no glyph of its own: it reaches to where the next character begins.
            if (cell.Right <= cell.Left)
                place(lead, line.cursorToX(next, QTextLine::Leading));
        }
        FCells.push_back(cell);
        i = next;
    }
    for (size_t c = 0; c < FCells.size(); ++c)
        if (FCells[c].Right > FCells[c].Left)
            FVisual.push_back(int(c));
    std::stable_sort(FVisual.begin(), FVisual.end(),
                     [this](int a, int b) { return FCells[size_t(a)].Left < FCells[size_t(b)].Left; });
    return FCells;
}

const TBidiRow::TCell *TBidiRow::CellAt(qsizetype Offset) const
{
    const std::vector<TCell> &cells = Cells();
    const auto it = std::partition_point(cells.begin(), cells.end(),
                                         [Offset](const TCell &c) { return c.End <= Offset; });
    return it != cells.end() ? &*it : nullptr;
}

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
    const auto it = std::partition_point(FVisual.begin(), FVisual.end(),
                                         [&](int c) { return cells[size_t(c)].Right <= X; });
    if (it == FVisual.end())
        return FSize;
    const TCell &cell = cells[size_t(*it)];
    const bool leftHalf = X < (cell.Left + cell.Right) / 2;
    return leftHalf != cell.RightToLeft ? cell.Offset : cell.End;
}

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
    std::for_each(FBacks.begin(), FBacks.end(), fill);
    std::for_each(Tints.begin(), Tints.end(), fill);
    const QPointF origin(X, Baseline - Ascent());
    FLayout.draw(&Painter, origin);
    // Text in a colour of its own: the row drawn again in it, where those characters lie.
    for (const TRowTint &tint : Tints) {
        if (!tint.Text.isValid() || tint.To <= tint.From)
            continue;
        QPainterPath where;
        for (const TRowSpan &s : Spans(tint.From, tint.To))
            where.addRect(QRectF(X + s.Left, Top, s.Right - s.Left, Bottom - Top));
        if (where.isEmpty())
            continue;
        QTextLayout::FormatRange all;
        all.start = 0;
        all.length = int(FLayout.text().size());
        all.format.setForeground(tint.Text);
        Painter.save();
        Painter.setClipPath(where, Qt::IntersectClip);
        FLayout.draw(&Painter, origin, {all});
        Painter.restore();
    }
}
