#include "Converter/HTML/HtLineDocument.h"

#include "Converter/Core/Formats/PDF/PDFClusterLayer.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fontconfig/fontconfig.h>

namespace {

constexpr int PixelsPerMeter96 = 3780; // 96 dots per inch
constexpr qint64 ChunkBytes = 1 << 20;
constexpr size_t HeadLimit = 256 * 1024;
constexpr int TabColumns = 8;

std::unique_ptr<QPaintDevice> makeDevice()
{
    auto device = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    device->setDotsPerMeterX(PixelsPerMeter96);
    device->setDotsPerMeterY(PixelsPerMeter96);
    return device;
}

[[noreturn]] void notLine(const char *What)
{
    throw EHtNotLineDocument(What);
}

// "#RGB", "#RRGGBB" or a colour name.
QColor cssColor(const QString &Value)
{
    const QColor c = QColor::fromString(Value.trimmed());
    if (!c.isValid())
        notLine("colour");
    return c;
}

// A character reference or one of the few named entities the highlighter writes.
char32_t entity(std::string_view Name)
{
    if (Name == "amp")
        return '&';
    if (Name == "lt")
        return '<';
    if (Name == "gt")
        return '>';
    if (Name == "quot")
        return '"';
    if (Name == "apos")
        return '\'';
    if (Name == "emsp")
        return 0x2003;
    if (Name == "nbsp")
        return 0xA0;
    if (Name.size() > 1 && Name[0] == '#') {
        const bool hex = Name[1] == 'x' || Name[1] == 'X';
        const std::string digits(Name.substr(hex ? 2 : 1));
        if (digits.empty() || digits.size() > 7)
            notLine("reference");
        char *end = nullptr;
        const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (*end || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0xFFFD;
        return char32_t(code);
    }
    notLine("entity");
}

void appendUtf8(std::string &Out, char32_t C)
{
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | (C >> 6));
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += char(0xE0 | (C >> 12));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | (C >> 18));
        Out += char(0x80 | ((C >> 12) & 0x3F));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

// The height of the pictures of coloured glyphs, in pixels: sharp in print at the usual sizes.
constexpr double PictureHeight = 64;
// The most clusters remembered by their key; past it the memory starts afresh (a cluster met
// again is then defined once more).
constexpr qsizetype MaxClusters = 100000;

quint16 be16(const QByteArray &Data, qsizetype At)
{
    return At >= 0 && At + 2 <= Data.size() ? qFromBigEndian<quint16>(Data.constData() + At) : 0;
}

quint32 be32(const QByteArray &Data, qsizetype At)
{
    return At >= 0 && At + 4 <= Data.size() ? qFromBigEndian<quint32>(Data.constData() + At) : 0;
}

// The lowest first-plane character each glyph of the font stands for in its character map (0:
// none): what the PDF writer's Unicode map gives back for the glyph. Read from the map's Unicode
// table (format 12, else 4); empty when the font has neither.
std::vector<char16_t> reverseCharacterMap(const QRawFont &Font)
{
    const QByteArray cmap = Font.fontTable("cmap");
    const quint32 glyphs = be16(Font.fontTable("maxp"), 4);
    std::vector<char16_t> out;
    qsizetype best = -1;
    int bestRank = 0;
    for (int i = 0, count = be16(cmap, 2); i < count; ++i) {
        const quint16 platform = be16(cmap, 4 + 8 * i), encoding = be16(cmap, 6 + 8 * i);
        const qsizetype offset = qsizetype(be32(cmap, 8 + 8 * i));
        const quint16 format = be16(cmap, offset);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > bestRank) {
            bestRank = rank;
            best = offset;
        }
    }
    if (best < 0 || glyphs == 0)
        return out;
    out.assign(glyphs, 0);
    const auto set = [&out](quint32 C, quint32 Glyph) {
        if (C > 0 && C < 0x10000 && Glyph > 0 && Glyph < out.size() && (out[Glyph] == 0 || C < out[Glyph]))
            out[Glyph] = char16_t(C);
    };
    if (bestRank == 2) {
        const quint32 groups = be32(cmap, best + 12);
        for (quint32 g = 0; g < groups && best + 16 + 12 * qsizetype(g) + 12 <= cmap.size(); ++g) {
            const qsizetype at = best + 16 + 12 * qsizetype(g);
            const quint32 first = be32(cmap, at), last = std::min<quint32>(be32(cmap, at + 4), 0xFFFF);
            const quint32 glyph = be32(cmap, at + 8);
            for (quint32 c = first; c <= last && c >= first; ++c)
                set(c, glyph + (c - first));
        }
    } else {
        const qsizetype segments = be16(cmap, best + 6) / 2;
        const qsizetype ends = best + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                        ranges = deltas + 2 * segments;
        for (qsizetype s = 0; s < segments; ++s) {
            const quint32 first = be16(cmap, starts + 2 * s), last = be16(cmap, ends + 2 * s);
            const quint16 delta = be16(cmap, deltas + 2 * s), range = be16(cmap, ranges + 2 * s);
            for (quint32 c = first; c <= last && c < 0xFFFF; ++c) {
                quint32 glyph = 0;
                if (range == 0) {
                    glyph = (c + delta) & 0xFFFF;
                } else {
                    glyph = be16(cmap, ranges + 2 * s + range + 2 * qsizetype(c - first));
                    if (glyph != 0)
                        glyph = (glyph + delta) & 0xFFFF;
                }
                set(c, glyph);
            }
        }
    }
    return out;
}

// A face that is bold itself, as the font file says (the style bits of its OS/2 table, else of
// its header): the layout thickens the others for a bold format.
bool boldFace(const QRawFont &Font)
{
    const QByteArray os2 = Font.fontTable("OS/2");
    return os2.size() >= 64 ? (be16(os2, 62) & 0x20) != 0 : (be16(Font.fontTable("head"), 44) & 1) != 0;
}

// A font of coloured bitmaps has no outlines to draw.
bool bitmapOnly(const QRawFont &Font)
{
    return !Font.fontTable("CBDT").isEmpty() || !Font.fontTable("sbix").isEmpty();
}

void addOutlines(QPainterPath &Path, const QGlyphRun &Run, const QPointF &Offset)
{
    const QRawFont font = Run.rawFont();
    const QList<quint32> glyphs = Run.glyphIndexes();
    const QList<QPointF> positions = Run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
        Path.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i] + Offset));
}

// The glyphs drawn into a picture of PictureHeight pixels: Box is what they cover, in the
// coordinates of their positions less Offset.
QImage glyphPicture(const QList<QGlyphRun> &Runs, const QPointF &Offset, QRectF &Box)
{
    Box = QRectF();
    for (const QGlyphRun &run : Runs) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size() && i < advances.size(); ++i)
            Box |= QRectF(positions[i].x() - Offset.x(), positions[i].y() - Offset.y() - font.ascent(),
                          std::max(advances[i].x(), 1.0), font.ascent() + font.descent());
    }
    if (Box.isEmpty())
        return QImage();
    const double scale = PictureHeight / Box.height();
    QImage picture(int(std::ceil(Box.width() * scale)), int(std::ceil(Box.height() * scale)),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (QGlyphRun run : Runs) {
        QRawFont font = run.rawFont();
        font.setPixelSize(font.pixelSize() * scale);
        QList<QPointF> positions = run.positions();
        for (QPointF &p : positions)
            p = (p - Offset - Box.topLeft()) * scale;
        run.setRawFont(font);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    return picture;
}

// Characters that take part in emoji sequences: pictographs, regional indicators, skin tones,
// joiners, the keycap and the emoji selector, and the older symbols that have emoji forms.
bool emojiPart(char32_t C)
{
    return C >= 0x1F000 || C == 0x200D || C == 0x20E3 || C == 0xFE0F || (C >= 0x2190 && C <= 0x2BFF) ||
           C == 0x3030 || C == 0x303D || C == 0x3297 || C == 0x3299 || C == 0xA9 || C == 0xAE ||
           C == 0x203C || C == 0x2049 || C == 0x2122 || C == 0x2139;
}

// A character of a right-to-left script.
bool rightToLeft(char32_t C)
{
    const QChar::Direction d = QChar::direction(C);
    return d == QChar::DirR || d == QChar::DirAL;
}

// A character the bidirectional algorithm lays right to left, or that may turn the text around
// it: right-to-left letters, Arabic numbers, embeddings and isolates.
bool turning(char32_t C)
{
    switch (QChar::direction(C)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// U+2066 and U+2069 around a token lay it out as a stretch of its own; they are never drawn.
constexpr char16_t IsolateStart = 0x2066, IsolateEnd = 0x2069;

bool isolateMark(char16_t C)
{
    return C == IsolateStart || C == IsolateEnd;
}

// The right-to-left scripts readers put back into reading order when they extract text:
// Hebrew, Arabic, Syriac, Thaana and the presentation forms. Text of the later ones they keep
// in the order it lies on the page, so it is laid there in reading order.
bool readersReorder(char32_t C)
{
    return (C >= 0x0590 && C <= 0x07BF) || (C >= 0xFB1D && C <= 0xFDFF) || (C >= 0xFE70 && C <= 0xFEFF) ||
           C == 0x200F;
}

// The characters laid beside a right-to-left cluster. Readers that order text by position put a
// right-to-left run that ends with punctuation beside the text before it unless a strong
// character stands at its end; a mark, which belongs to its letter, is laid as written.
QString laidText(QStringView Text, bool RunEnd)
{
    QString text = Text.toString();
    if (RunEnd && !text.isEmpty()) {
        const char32_t last = text.toUcs4().constLast();
        const QChar::Category category = QChar::category(last);
        if (!rightToLeft(last) && category != QChar::Mark_NonSpacing &&
            category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing)
            text += QChar(0x200F);
    }
    return text;
}

bool blank(char32_t C)
{
    return C < 0x20 || QChar::isSpace(C);
}

// Whether a character of Text from Least up passes Test (a surrogate pair read as one).
template <typename TTest> bool anyCharacter(QStringView Text, char32_t Least, TTest Test)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(Text.utf16());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < Least)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), p[++i]);
        if (Test(c))
            return true;
    }
    return false;
}

// In a line that holds right-to-left text, each token (a run of one style) is isolated: quotes,
// colons and markup between two right-to-left words would otherwise join their run and be drawn
// in its order, the row then no longer reading in the order of its tokens. Blank runs stay as
// they are: they take the row's direction anyway, and tabs keep their stops.
void isolateTokens(QString &Text, QList<QTextLayout::FormatRange> &Formats)
{
    const qsizetype n = Text.size();
    if (!anyCharacter(Text, 0x590, rightToLeft))
        return;
    QString text;
    text.reserve(n + 2 * Formats.size());
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(Formats.size());
    int read = 0; // in Text
    for (QTextLayout::FormatRange f : std::as_const(Formats)) {
        if (f.start < read || f.length <= 0 || f.start + f.length > n)
            continue;
        text += QStringView(Text).mid(read, f.start - read);
        const QStringView token = QStringView(Text).mid(f.start, f.length);
        const bool isolated =
            !std::all_of(token.begin(), token.end(), [](QChar c) { return blank(c.unicode()); });
        if (isolated)
            text += QChar(IsolateStart);
        read = f.start + f.length;
        f.start = int(text.size());
        formats.append(f);
        text += token;
        if (isolated)
            text += QChar(IsolateEnd);
    }
    text += QStringView(Text).mid(read);
    Text = std::move(text);
    Formats = std::move(formats);
}

// The text of a glyph run's characters against the run's glyphs mapped back, white space
// aside (the writer maps the space glyph to any of the blanks the font draws with it).
bool sameText(QStringView Text, const std::u16string &Mapped)
{
    size_t m = 0;
    const QList<uint> chars = Text.toUcs4();
    for (const uint c : chars) {
        if (blank(c))
            continue;
        while (m < Mapped.size() && blank(Mapped[m]))
            ++m;
        if (c >= 0x10000 || m >= Mapped.size() || Mapped[m] != c)
            return false;
        ++m;
    }
    while (m < Mapped.size() && blank(Mapped[m]))
        ++m;
    return m == Mapped.size();
}

// Where the glyphs lie across the row (from the left of the first to the end of the last
// advance); false when there are none.
bool glyphSpan(const QList<QGlyphRun> &Runs, double &Left, double &Right)
{
    bool any = false;
    for (const QGlyphRun &run : Runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size() && i < advances.size(); ++i) {
            const double left = positions[i].x(), right = left + std::max(0.0, advances[i].x());
            Left = any ? std::min(Left, left) : left;
            Right = any ? std::max(Right, right) : right;
            any = true;
        }
    }
    return any;
}

// Glyphs readers cannot put in order. Readers size each character by its font's advance and
// read them in the order they are shown, so they lose the order of glyphs that take room in their
// font but are laid over one another (a mark of a font of fixed pitch set on its letter), and,
// left to right, of glyphs, marks included, whose origins do not follow the reading order: a
// glyph that starts before one shown earlier, or well within one shown earlier (a vowel sign set
// on its letter), or outside the stretch from Left to Right the glyphs stand for (a tone mark set
// over the next letter, a vowel sign before its own). Right to left, readers take the glyphs from
// the right by where they start, so a mark set within its letter would be read before it.
bool overlapping(const QList<QGlyphRun> &Runs, double Left = -HUGE_VAL, double Right = HUGE_VAL)
{
    constexpr double Slack = 0.01; // rounding of the places
    std::vector<std::pair<double, double>> boxes;
    bool any = false;
    double origin = 0, reach = 0;
    const bool several = Runs.size() > 1 || (!Runs.isEmpty() && Runs.first().glyphIndexes().size() > 1);
    for (const QGlyphRun &run : Runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
        // Within a tenth of the size of the letter before: kerning, a mark at its letter's end.
        const double within = 0.1 * run.rawFont().pixelSize();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size() && i < advances.size(); ++i) {
            const double x = positions[i].x(), advance = std::max(0.0, advances[i].x());
            if (advance > 0.5)
                boxes.emplace_back(x, x + advance);
            if (run.isRightToLeft()) {
                if (advance <= 0.5 && several)
                    return true;
                continue;
            }
            if (x < Left - Slack || x > Right + Slack || (any && (x < origin - Slack || x < reach - within)))
                return true;
            origin = x;
            reach = any ? std::max(reach, x + advance) : x + advance;
            any = true;
        }
    }
    std::sort(boxes.begin(), boxes.end());
    for (size_t i = 1; i < boxes.size(); ++i) {
        const double overlap = boxes[i - 1].second - boxes[i].first;
        const double narrower =
            std::min(boxes[i - 1].second - boxes[i - 1].first, boxes[i].second - boxes[i].first);
        if (overlap > 0.3 * narrower)
            return true;
    }
    return false;
}

// The font's glyphs of Text laid out on one row, left to right as a source line unless told otherwise.
// A layout that keeps its items and glyphs once laid out: without, each later question (glyph
// runs, cursor positions) itemizes and shapes the text again.
QTextLine layOut(QTextLayout &Layout, double TabStop, Qt::LayoutDirection Direction = Qt::LeftToRight)
{
    Layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Direction);
    if (TabStop > 0)
        option.setTabStopDistance(TabStop);
    Layout.setTextOption(option);
    Layout.beginLayout();
    QTextLine line = Layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    Layout.endLayout();
    return line;
}

QString familyThroughFontconfig(char32_t C)
{
    QString family;
    FcCharSet *chars = FcCharSetCreate();
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
    if (!chars || !pattern || !objects || !FcCharSetAddChar(chars, C) ||
        !FcPatternAddCharSet(pattern, FC_CHARSET, chars) || !FcPatternAddBool(pattern, FC_SCALABLE, FcTrue)) {
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
        if (chars)
            FcCharSetDestroy(chars);
        return family;
    }
    if (FcFontSet *fonts = FcFontList(nullptr, pattern, objects)) {
        // Upright faces of regular weight first, then by name, so that the choice is the same
        // every time.
        std::vector<std::pair<int, QString>> candidates;
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8 *name = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch || !name)
                continue;
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant);
            const int rank = std::abs(weight - FC_WEIGHT_REGULAR) + (slant == FC_SLANT_ROMAN ? 0 : 1000);
            candidates.emplace_back(rank, QString::fromUtf8(reinterpret_cast<const char *>(name)));
        }
        FcFontSetDestroy(fonts);
        std::sort(candidates.begin(), candidates.end());
        for (const auto &candidate : candidates) {
            const QRawFont font = QRawFont::fromFont(QFont(candidate.second));
            if (font.isValid() && !font.fontTable("cmap").isEmpty() &&
                font.familyName() == candidate.second && font.supportsCharacter(uint(C))) {
                family = candidate.second;
                break;
            }
        }
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(chars);
    return family;
}

} // namespace

// What the drawing needs to know of a font the layout chose.
struct THtLineDocument::TFontFacts
{
    bool Tables = false; // a font file's tables: not the layout's stand-in that draws boxes
    bool Bitmap = false; // coloured bitmaps without outlines
    bool Paths = false;  // the PDF writer may not embed it: its text would become outlines
    // The face itself, when the layout thickens it for a bold format (it has no bold of its own).
    QRawFont Plain;
    QByteArray Key;
    std::vector<char16_t> Reverse;
    char16_t Back(quint32 Glyph) const { return Glyph < Reverse.size() ? Reverse[Glyph] : 0; }
};

// A row's text and its grapheme boundaries, found once per laid-out piece of a line.
struct THtLineDocument::TRowText
{
    const QString &Text;
    std::unique_ptr<QTextBoundaryFinder> Finder;
    QTextBoundaryFinder &Graphemes()
    {
        if (!Finder)
            Finder = std::make_unique<QTextBoundaryFinder>(QTextBoundaryFinder::Grapheme, Text);
        return *Finder;
    }
    // Whether anything of the text may be laid right to left (right-to-left characters or
    // embeddings): where nothing is, no glyph run need be asked its direction.
    bool MayTurn()
    {
        if (Turns < 0)
            Turns = anyCharacter(Text, 0x590, [](char32_t C) {
                const QChar::Direction d = QChar::direction(C);
                return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO ||
                       d == QChar::DirRLI;
            });
        return Turns > 0;
    }
    int Turns = -1;
    // Whether the text holds a left-to-right override, the one thing that lays right-to-left
    // letters left to right.
    bool Overrides()
    {
        if (Overriding < 0)
            Overriding = Text.contains(QChar(0x202D));
        return Overriding > 0;
    }
    int Overriding = -1;
};

// What a row's layout answers, each asked once: the layout reorders and measures the whole row
// for every question, so a wide row asked once per piece would cost the square of its length.
struct THtLineDocument::TRowLayout
{
    TRowLayout(const QTextLine &Row, TRowText &Text)
        : Line(Row), FText(Text.Text), FStart(Row.textStart()), FMayTurn(Text.MayTurn()),
          FX(size_t(Row.textLength()) + 1, std::numeric_limits<double>::quiet_NaN()),
          FBackwards(size_t(Row.textLength()), -1)
    {
    }
    const QTextLine Line;
    // Line.cursorToX(At).
    double X(int At)
    {
        const size_t i = size_t(At - FStart);
        if (At < FStart || i >= FX.size())
            return Line.cursorToX(At);
        if (std::isnan(FX[i]))
            FX[i] = Line.cursorToX(At);
        return FX[i];
    }
    // Whether the character at At is laid right to left; outside the row, or where nothing of
    // the row may turn, no.
    bool Backwards(int At)
    {
        const size_t i = size_t(At - FStart);
        if (!FMayTurn || At < FStart || i >= FBackwards.size())
            return false;
        if (FBackwards[i] < 0) {
            const QList<QGlyphRun> r = Runs(At, At + 1);
            FBackwards[i] = !r.isEmpty() && r.first().isRightToLeft();
        }
        return FBackwards[i] > 0;
    }
    // Line.glyphRuns of From..To. The last answer is kept (a character asked its direction is
    // often a piece asked its glyphs next); runs all of one direction tell the direction of each
    // of their characters: each item of the row they touch gives at least one of them, but tabs
    // and objects, whose glyphs are not runs, and which count as left to right.
    QList<QGlyphRun> Runs(int From, int To)
    {
        if (From == FLastFrom && To == FLastTo)
            return FLastRuns;
        QList<QGlyphRun> runs = Line.glyphRuns(From, To - From);
        if (FMayTurn && !runs.isEmpty() && From >= FStart && To - FStart <= int(FBackwards.size())) {
            const bool backwards = runs.first().isRightToLeft();
            const auto same = [backwards](const QGlyphRun &r) { return r.isRightToLeft() == backwards; };
            const QStringView text = QStringView(FText).mid(From, To - From);
            if (std::all_of(runs.cbegin(), runs.cend(), same) &&
                (!backwards || std::none_of(text.begin(), text.end(), [](QChar c) {
                    return c == u'\t' || c == QChar::ObjectReplacementCharacter;
                })))
                std::fill(FBackwards.begin() + (From - FStart), FBackwards.begin() + (To - FStart),
                          backwards ? 1 : 0);
        }
        FLastFrom = From;
        FLastTo = To;
        FLastRuns = runs;
        return runs;
    }
    // Whether readers order the glyphs Runs of From..To as they are read: they lie between the
    // cursor positions of their ends (where the direction changes at an end, the cursor stands at
    // the side of the text around: there, only the glyphs among themselves). Right to left
    // glyphs are held to no cursor position, which is then not asked.
    bool ReadInOrder(int From, int To, const QList<QGlyphRun> &Runs)
    {
        if (std::all_of(Runs.cbegin(), Runs.cend(), [](const QGlyphRun &r) { return r.isRightToLeft(); }))
            return !overlapping(Runs);
        const double left = Backwards(From - 1) ? -HUGE_VAL : X(From);
        const double right = Backwards(To) ? HUGE_VAL : X(To);
        return !overlapping(Runs, left, std::max(left, right));
    }

private:
    const QString &FText;
    int FStart;
    bool FMayTurn;
    std::vector<double> FX;              // NaN: not asked yet
    std::vector<signed char> FBackwards; // -1: not asked yet
    int FLastFrom = -1, FLastTo = -1;
    QList<QGlyphRun> FLastRuns;
};

namespace {

// The layout's stand-in for a font it found none for: it has no tables and gives every
// character the same glyph.
bool boxRun(const QGlyphRun &Run, bool Tables)
{
    if (Tables)
        return false;
    const QList<quint32> glyphs = Run.glyphIndexes();
    return std::all_of(glyphs.begin(), glyphs.end(), [](quint32 g) { return g <= 1; });
}

} // namespace

// --- THtGlyphCheck

THtGlyphCheck::THtGlyphCheck(const QFont &Font, bool Substitutes)
    : FFont(Font), FSubstitutes(Substitutes), FDevice(makeDevice())
{
}

THtGlyphCheck::~THtGlyphCheck() = default;

THtGlyphCheck::TState THtGlyphCheck::state(char32_t C)
{
    if (auto it = FChecked.constFind(C); it != FChecked.constEnd())
        return *it;
    TState result = csDrawn;
    switch (QChar::category(C)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        break; // drawn with their neighbours or not at all
    default: {
        QTextLayout layout(QString::fromUcs4(&C, 1), FFont, FDevice.get());
        layOut(layout, 0);
        // The missing glyph: no font has it. A box: the layout refused the fonts that have it,
        // unless no font has it at all.
        bool notdef = false, box = false;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0))
                notdef = true;
            else if (boxRun(run, !run.rawFont().fontTable("cmap").isEmpty()))
                box = true;
        }
        if (notdef)
            result = csMissing;
        else if (box)
            result = FSubstitutes && QChar::category(C) != QChar::Other_PrivateUse && !FamilyFor(C).isEmpty()
                         ? csSubstituted
                         : csMissing;
        break;
    }
    }
    FChecked.insert(C, result);
    if (result == csMissing)
        FMissing += QString::fromUcs4(&C, 1);
    return result;
}

QString THtGlyphCheck::FamilyFor(char32_t C)
{
    if (auto it = FFamilies.constFind(C); it != FFamilies.constEnd())
        return *it;
    const QString family = familyThroughFontconfig(C);
    FFamilies.insert(C, family);
    return family;
}

void THtGlyphCheck::Check(QStringView Text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(Text.utf16());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x7F)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), p[++i]);
        state(c);
    }
}

QString THtGlyphCheck::MissingText() const
{
    QStringList parts;
    const QList<uint> codes = FMissing.toUcs4();
    for (uint code : codes) {
        if (parts.size() == 40) {
            parts << QStringLiteral("...");
            break;
        }
        const char32_t c = code;
        parts << QStringLiteral("U+%1 ").arg(code, 4, 16, QLatin1Char('0')).toUpper() +
                     QString::fromUcs4(&c, 1);
    }
    return parts.join(QStringLiteral(", "));
}

// --- THtLineDocument

THtLineDocument::THtLineDocument(QIODevice &In) : FIn(In), FDevice(makeDevice())
{
    FSize = std::max<qint64>(1, In.size());
    readHead();
    FGlyphs = std::make_unique<THtGlyphCheck>(FFont, true);
}

THtLineDocument::~THtLineDocument() = default;

QString THtLineDocument::ContinuationMark()
{
    return QStringLiteral("\u21AA");
}

bool THtLineDocument::fill()
{
    if (FEof)
        return false;
    if (FPos > 0) {
        FBuf.erase(0, FPos);
        FBufStart += qint64(FPos);
        FPos = 0;
    }
    const size_t old = FBuf.size();
    FBuf.resize(old + size_t(ChunkBytes));
    const qint64 got = FIn.read(FBuf.data() + old, ChunkBytes);
    FBuf.resize(old + size_t(std::max<qint64>(0, got)));
    if (got <= 0)
        FEof = true;
    return got > 0;
}

void THtLineDocument::readHead()
{
    // The head: up to and including the opening tag of the block, held whole (it is small).
    FIn.seek(0);
    FBuf.clear();
    FPos = 0;
    FBufStart = 0;
    FEof = false;
    size_t pre = std::string::npos;
    while ((pre = FBuf.find("<pre")) == std::string::npos) {
        if (FBuf.size() > HeadLimit || !fill())
            notLine("no block");
    }
    const size_t open = FBuf.find('>', pre);
    if (open == std::string::npos || open > HeadLimit)
        notLine("no block");
    std::string head = FBuf.substr(0, pre);
    if (head.rfind("\xEF\xBB\xBF", 0) == 0)
        head.erase(0, 3);
    const std::string preTag = FBuf.substr(pre, open + 1 - pre);

    // Only these elements may come before the block, and nothing but white space outside them.
    static const QRegularExpression tagRe(QStringLiteral("<(/?)([!A-Za-z][A-Za-z0-9]*)([^>]*)>"));
    const QString headText = QString::fromUtf8(head.data(), qsizetype(head.size()));
    static const QStringList allowed = {
        QStringLiteral("!doctype"), QStringLiteral("html"),  QStringLiteral("head"), QStringLiteral("meta"),
        QStringLiteral("title"),    QStringLiteral("style"), QStringLiteral("body")};
    qsizetype at = 0;
    bool inTitle = false, inStyle = false, sawBody = false;
    std::string css;
    for (auto it = tagRe.globalMatch(headText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QStringView between = QStringView(headText).mid(at, m.capturedStart() - at);
        if (inStyle)
            css += between.toUtf8().toStdString();
        else if (!inTitle && !between.trimmed().isEmpty())
            notLine("text before the block");
        at = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        const bool closing = !m.captured(1).isEmpty();
        if (!allowed.contains(name))
            notLine("element before the block");
        if (name == QLatin1String("body") && !closing) {
            if (!m.captured(3).trimmed().isEmpty())
                notLine("body attributes");
            sawBody = true;
        }
        if (name == QLatin1String("title"))
            inTitle = !closing;
        if (name == QLatin1String("style"))
            inStyle = !closing;
        if (name == QLatin1String("meta") &&
            !m.captured(3).contains(QLatin1String("charset=\"utf-8\""), Qt::CaseInsensitive))
            notLine("meta");
    }
    if (!QStringView(headText).mid(at).trimmed().isEmpty() || !sawBody || inStyle || inTitle)
        notLine("head");

    // The block: <pre> with at most a class.
    static const QRegularExpression preRe(QStringLiteral("^<pre(?:\\s+class=\"([-A-Za-z0-9_]*)\")?\\s*>$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch preMatch =
        preRe.match(QString::fromUtf8(preTag.data(), qsizetype(preTag.size())));
    if (!preMatch.hasMatch())
        notLine("block");
    parseStyles(css);
    FDefaultStyle = FClasses.value(preMatch.captured(1).toLower(), -1);
    FBodyStart = qint64(open + 1);
    rewind();
}

void THtLineDocument::parseStyles(const std::string &Css)
{
    // Rules of the forms "body", "pre" and ".class", with colours, weight and the block's font.
    QString family = QStringLiteral("monospace");
    double points = 10;
    static const QRegularExpression ruleRe(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    const QString text = QString::fromUtf8(Css.data(), qsizetype(Css.size()));
    qsizetype at = 0;
    QTextCharFormat base;
    for (auto it = ruleRe.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!QStringView(text).mid(at, m.capturedStart() - at).trimmed().isEmpty())
            notLine("style");
        at = m.capturedEnd();
        const QString selector = m.captured(1).trimmed().toLower();
        QTextCharFormat format;
        for (const QString &declaration : m.captured(2).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype colon = declaration.indexOf(u':');
            if (declaration.trimmed().isEmpty())
                continue;
            if (colon < 0)
                notLine("declaration");
            const QString name = declaration.left(colon).trimmed().toLower();
            const QString value = declaration.mid(colon + 1).trimmed();
            if (name == QLatin1String("color")) {
                format.setForeground(cssColor(value));
            } else if (name == QLatin1String("background-color") || name == QLatin1String("background")) {
                if (selector == QLatin1String("body"))
                    FPageColor = cssColor(value);
                else
                    format.setBackground(cssColor(value));
            } else if (name == QLatin1String("font-weight")) {
                format.setFontWeight(value.toLower() == QLatin1String("normal") ? QFont::Normal
                                                                                : QFont::Bold);
            } else if (name == QLatin1String("font-family") && selector == QLatin1String("pre")) {
                family = value;
            } else if (name == QLatin1String("font-size") && selector == QLatin1String("pre")) {
                bool ok = false;
                if (value.endsWith(QLatin1String("pt")))
                    points = value.chopped(2).toDouble(&ok);
                else if (value.endsWith(QLatin1String("px")))
                    points = value.chopped(2).toDouble(&ok) * 72 / 96;
                if (!ok || points <= 0 || points > 500)
                    notLine("font size");
            } else if (name == QLatin1String("white-space") && selector == QLatin1String("pre")) {
                if (value.toLower() != QLatin1String("pre"))
                    notLine("white space");
            } else {
                notLine("property");
            }
        }
        if (selector == QLatin1String("pre")) {
            base = format;
        } else if (selector.startsWith(u'.') && selector.size() > 1) {
            FClasses.insert(selector.mid(1), int(FFormats.size()));
            FFormats.push_back(format);
        } else if (selector != QLatin1String("body")) {
            notLine("selector");
        }
    }
    if (!QStringView(text).mid(at).trimmed().isEmpty())
        notLine("style");
    // The block's own rule under each class.
    for (QTextCharFormat &format : FFormats) {
        QTextCharFormat merged = base;
        merged.merge(format);
        format = merged;
    }
    FFormats.push_back(base); // the last: text in no class
    QStringList families;
    for (QString f : family.split(u',', Qt::SkipEmptyParts)) {
        f = f.trimmed();
        if (f.size() > 1 && (f.startsWith(u'"') || f.startsWith(u'\'')))
            f = f.mid(1, f.size() - 2);
        if (f.compare(QLatin1String("monospace"), Qt::CaseInsensitive) == 0)
            f = QStringLiteral("DejaVu Sans Mono");
        families << f;
    }
    FFont.setFamilies(families);
    FFont.setStyleHint(QFont::Monospace);
    FFont.setPointSizeF(points);
    const QFontMetricsF regular(FFont, FDevice.get());
    QFont bold = FFont;
    bold.setBold(true);
    const QFontMetricsF heavy(bold, FDevice.get());
    FFixedPitch = QFontInfo(FFont).fixedPitch();
    // Without a bold face the block's own text takes the road that draws its characters once.
    QTextLayout probe(QStringLiteral("x"), bold, FDevice.get());
    layOut(probe, 0);
    const QList<QGlyphRun> probed = probe.glyphRuns();
    FThickened = std::any_of(probed.begin(), probed.end(),
                             [this](const QGlyphRun &Run) { return facts(Run.rawFont()).Plain.isValid(); });
    for (int c = 0x20; c < 0x7F; ++c)
        FAdvance[c] = std::max(regular.horizontalAdvance(QChar(c)), heavy.horizontalAdvance(QChar(c)));
    FSpecialAdvance[0] =
        std::max(regular.horizontalAdvance(QChar(0x2003)), heavy.horizontalAdvance(QChar(0x2003)));
    FSpecialAdvance[1] =
        std::max(regular.horizontalAdvance(QChar(0xA0)), heavy.horizontalAdvance(QChar(0xA0)));
}

void THtLineDocument::rewind()
{
    FIn.seek(FBodyStart);
    FBuf.clear();
    FPos = 0;
    FBufStart = FBodyStart;
    FEof = false;
    FEnded = false;
    FFirstLine = true;
    FStyle = -1;
    FCarry.clear();
}

double THtLineDocument::progressOf() const
{
    return double(FBufStart + qint64(FPos)) / double(FSize);
}

bool THtLineDocument::goOn(const TProgress &Progress, qint64 Work)
{
    FWork += Work;
    if (FWork < WorkBetweenLooks)
        return true;
    FWork = 0;
    return !Progress || Progress(progressOf());
}

bool THtLineDocument::nextLine(TLine &Line, bool &Continues)
{
    Line.Text.clear();
    Line.Formats.clear();
    Continues = false;
    if (FEnded)
        return false;
    int lastIndex = -1;
    // Text cut from the line's previous piece comes first.
    std::string &run = FRun;
    run.swap(FCarry);
    FCarry.clear();
    auto flushRun = [&] {
        if (run.empty())
            return;
        const qsizetype start = Line.Text.size();
        Line.Text += QString::fromUtf8(run.data(), qsizetype(run.size()));
        const int index =
            FStyle >= 0 ? FStyle : (FDefaultStyle >= 0 ? FDefaultStyle : int(FFormats.size()) - 1);
        if (index == lastIndex) {
            Line.Formats.back().length += int(Line.Text.size() - start);
        } else {
            Line.Formats.append(
                QTextLayout::FormatRange{int(start), int(Line.Text.size() - start), FFormats[size_t(index)]});
            lastIndex = index;
        }
        run.clear();
    };
    for (;;) {
        // A long line is handed on in pieces: cut after a blank near the end when there is
        // one, else after the last whole character (bytes never outnumber characters).
        if (Line.Text.size() + qsizetype(run.size()) >= PieceChars) {
            size_t cut = run.size();
            const size_t space = run.rfind(' ');
            if (space != std::string::npos && run.size() - space <= 256) {
                cut = space + 1;
            } else if (cut > 0) {
                size_t lead = cut - 1;
                while (lead > 0 && (static_cast<unsigned char>(run[lead]) & 0xC0) == 0x80)
                    --lead;
                const unsigned char byte = static_cast<unsigned char>(run[lead]);
                const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                if (lead + length > cut)
                    cut = lead;
            }
            FCarry.assign(run, cut, std::string::npos);
            run.resize(cut);
            flushRun();
            Continues = true;
            return true;
        }
        if (FPos >= FBuf.size() && !fill()) {
            if (FEnded)
                break;
            notLine("the block does not end");
        }
        const char *data = FBuf.data();
        const size_t size = FBuf.size();
        const size_t room = size_t(PieceChars - Line.Text.size()) - run.size();
        const size_t from = FPos;
        size_t i = from;
        while (i < size && i - from < room && data[i] != '\n' && data[i] != '<' && data[i] != '&' &&
               data[i] != '\r')
            ++i;
        run.append(data + from, i - from);
        FPos = i;
        if (i >= size || i - from >= room)
            continue;
        const char c = data[i];
        if (c == '\r') {
            ++FPos;
            continue;
        }
        if (c == '\n') {
            ++FPos;
            // A line break right after the opening tag is not text.
            if (FFirstLine && Line.Text.isEmpty() && run.empty()) {
                FFirstLine = false;
                continue;
            }
            FFirstLine = false;
            flushRun();
            ++FLines;
            return true;
        }
        // Markup: a whole tag or reference must be in the buffer.
        const char close = c == '<' ? '>' : ';';
        size_t end = FBuf.find(close, i);
        while (end == std::string::npos) {
            if (FBuf.size() - FPos > 4096 || !fill())
                notLine("markup");
            i = FPos;
            end = FBuf.find(close, i);
        }
        const std::string_view body(FBuf.data() + i + 1, end - i - 1);
        FPos = end + 1;
        FFirstLine = false;
        if (c == '&') {
            if (body.size() > 10)
                notLine("reference");
            appendUtf8(run, entity(body));
            continue;
        }
        if (body == "/span") {
            if (FStyle < 0)
                notLine("span");
            flushRun();
            FStyle = -1;
        } else if (body.substr(0, 5) == "span ") {
            const std::string_view rest = body.substr(5);
            if (FStyle >= 0 || rest.substr(0, 7) != "class=\"" || rest.back() != '"')
                notLine("span");
            flushRun();
            const std::string name(rest.substr(7, rest.size() - 8));
            FStyle = FClasses.value(QString::fromLatin1(name.data(), qsizetype(name.size())).toLower(), -2);
            if (FStyle == -2)
                notLine("class");
        } else if (body == "/pre") {
            flushRun();
            // Only the end of the document may follow.
            std::string rest = FBuf.substr(FPos);
            FPos = FBuf.size();
            while (rest.size() <= 4096 && fill()) {
                rest += FBuf.substr(FPos);
                FPos = FBuf.size();
            }
            static const QRegularExpression tail(QStringLiteral("^\\s*(</body>\\s*)?(</html>\\s*)?$"),
                                                 QRegularExpression::CaseInsensitiveOption);
            if (rest.size() > 4096 ||
                !tail.match(QString::fromUtf8(rest.data(), qsizetype(rest.size()))).hasMatch())
                notLine("after the block");
            FPos = FBuf.size();
            FEnded = true;
            if (Line.Text.isEmpty())
                return false;
            ++FLines;
            return true;
        } else {
            notLine("element in the block");
        }
    }
    return false;
}

const THtLineDocument::TFontFacts &THtLineDocument::facts(const QRawFont &Font)
{
    if (auto it = FFacts.constFind(Font); it != FFacts.constEnd())
        return **it;
    auto facts = std::make_shared<TFontFacts>();
    // The stand-in that draws boxes has no tables, and no name to ask for.
    facts->Tables = !Font.fontTable("cmap").isEmpty();
    if (facts->Tables) {
        facts->Bitmap = bitmapOnly(Font);
        // Fonts whose licence forbids embedding, or allows bitmaps only, become outlines.
        const quint16 embedding = be16(Font.fontTable("OS/2"), 8);
        facts->Paths = embedding == 2 || (embedding & 0x200) != 0;
        facts->Reverse = reverseCharacterMap(Font);
        if (Font.weight() >= QFont::Bold && !boldFace(Font)) {
            QFont plain(Font.familyName());
            plain.setStyleName(Font.styleName());
            plain.setPixelSize(std::max(1, qRound(Font.pixelSize())));
            QRawFont raw = QRawFont::fromFont(plain);
            raw.setPixelSize(Font.pixelSize());
            if (raw.isValid() && raw.weight() < QFont::Bold &&
                raw.fontTable("head") == Font.fontTable("head"))
                facts->Plain = raw;
        }
        // Thickened glyphs have outlines of their own.
        facts->Key = (Font.familyName() + u'/' + Font.styleName() + u'/' + QString::number(Font.pixelSize()) +
                      (facts->Plain.isValid() ? QStringLiteral("/thick") : QString()))
                         .toUtf8();
    }
    FFacts.insert(Font, facts);
    return *facts;
}

bool THtLineDocument::colourGlyph(const QString &Text, QGlyphRun &Run)
{
    if (auto it = FColourGlyphs.constFind(Text); it != FColourGlyphs.constEnd()) {
        Run = *it;
        return !Run.glyphIndexes().isEmpty();
    }
    QGlyphRun found;
    QFont font = FFont;
    font.setFamilies({QStringLiteral("Noto Color Emoji")});
    // The selector is not in the colour font: with it the sequence may fall apart.
    for (const QString &variant : {Text, QString(Text).remove(QChar(0xFE0F))}) {
        QTextLayout layout(variant, font, FDevice.get());
        const QTextLine line = layOut(layout, 0);
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (line.isValid() && runs.size() == 1 && runs[0].glyphIndexes().size() == 1 &&
            runs[0].glyphIndexes()[0] != 0 && facts(runs[0].rawFont()).Bitmap) {
            found = runs[0];
            QList<QPointF> positions = found.positions();
            for (QPointF &p : positions)
                p.ry() -= line.ascent();
            found.setPositions(positions);
            break;
        }
    }
    FColourGlyphs.insert(Text, found);
    Run = found;
    return !Run.glyphIndexes().isEmpty();
}

void THtLineDocument::substitute(const TLine &Line, std::vector<TBoxStretch> &Stretches,
                                 QList<QTextLayout::FormatRange> &Spacing)
{
    Stretches.clear();
    Spacing.clear();
    if (!anyCharacter(Line.Text, 0x80, [this](char32_t c) { return FGlyphs->Boxed(c); }))
        return;
    const double tab = FAdvance[' '] * TabColumns;
    QTextLayout layout(Line.Text, FFont, FDevice.get());
    layout.setFormats(Line.Formats);
    const QTextLine line = layOut(layout, tab);
    if (!line.isValid())
        return;
    const double pixels = FFont.pointSizeF() * 96 / 72;
    const auto rawFont = [&](const QString &Family) {
        auto it = FFamilyFonts.find(Family);
        if (it == FFamilyFonts.end()) {
            QFont font(Family);
            font.setPixelSize(std::max(1, qRound(pixels)));
            QRawFont raw = QRawFont::fromFont(font);
            raw.setPixelSize(pixels);
            it = FFamilyFonts.insert(Family, raw);
        }
        return *it;
    };
    const auto supports = [](const QRawFont &Font, const QString &Text) {
        const QList<uint> chars = Text.toUcs4();
        return Font.isValid() && std::all_of(chars.begin(), chars.end(), [&Font](uint c) {
                   return QChar::category(c) == QChar::Other_Format || Font.supportsCharacter(c);
               });
    };
    // The graphemes drawn as boxes, each in the font of the stretch before it when that font has
    // it, else in the block's font, else in a font that has its first character.
    // A stretch is drawn in one direction from one place: it goes on only with a grapheme laid
    // right beside its end in its direction (a number after right-to-left words is a nested run
    // of its own, and punctuation after them lies beyond the words).
    bool backwardsEnd = false;
    double edge = 0; // where the last stretch ends in its direction
    // The line is asked once a token whether it has glyphs of a font without tables, then once
    // a word of the tokens that have, and only the graphemes of words that have are asked one by
    // one (each question costs the line).
    const auto hasBoxFont = [&](int From, int To) {
        const QList<QGlyphRun> runs = line.glyphRuns(From, To - From);
        return std::any_of(runs.begin(), runs.end(),
                           [this](const QGlyphRun &r) { return !facts(r.rawFont()).Tables; });
    };
    auto token = Line.Formats.cbegin();
    int tokenBoxes = -1;          // of *token: -1 not asked yet
    int wordFrom = 0, wordTo = 0; // the word last asked, within the token
    bool wordBoxes = false;
    const auto boxFree = [&](int From, int To) {
        while (token != Line.Formats.cend() && token->start + token->length <= From) {
            ++token;
            tokenBoxes = -1;
        }
        const int tokenTo = token == Line.Formats.cend() ? 0 : token->start + token->length;
        if (token == Line.Formats.cend() || token->start > From || tokenTo < To)
            return false;
        if (tokenBoxes < 0)
            tokenBoxes = hasBoxFont(token->start, tokenTo);
        if (tokenBoxes == 0)
            return true;
        if (From >= wordTo || From < wordFrom) {
            if (blank(Line.Text.at(From).unicode()))
                return false;
            wordFrom = From;
            wordTo = From;
            while (wordTo < tokenTo && !blank(Line.Text.at(wordTo).unicode()))
                ++wordTo;
            wordBoxes = hasBoxFont(wordFrom, wordTo);
        }
        return To <= wordTo && !wordBoxes;
    };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, Line.Text);
    int start = 0;
    for (int next = int(finder.toNextBoundary()); next > start;
         start = next, next = int(finder.toNextBoundary())) {
        // A stretch never reaches across the marks of an isolated token: it is drawn in one direction.
        if ((next - start == 1 && isolateMark(Line.Text.at(start).unicode())) || boxFree(start, next))
            continue;
        const QList<QGlyphRun> runs = line.glyphRuns(start, next - start);
        bool box = false, backwards = false;
        for (const QGlyphRun &run : runs) {
            box = box || boxRun(run, facts(run.rawFont()).Tables);
            backwards = backwards || run.isRightToLeft();
        }
        if (!box)
            continue;
        double left = 0, right = 0;
        glyphSpan(runs, left, right);
        const QString grapheme = Line.Text.mid(start, next - start);
        const bool follows = !Stretches.empty() && Stretches.back().To == start &&
                             backwards == backwardsEnd && std::abs((backwards ? right : left) - edge) < 0.01;
        QRawFont font;
        if (follows && supports(Stretches.back().Font, grapheme)) {
            font = Stretches.back().Font;
        } else if (supports(rawFont(FFont.families().value(0)), grapheme)) {
            font = rawFont(FFont.families().value(0));
        } else {
            const QString family = FGlyphs->FamilyFor(grapheme.toUcs4().value(0));
            if (!family.isEmpty() && supports(rawFont(family), grapheme))
                font = rawFont(family);
        }
        if (!font.isValid())
            continue; // a box it stays: the check names the character
        if (follows && Stretches.back().Font == font) {
            Stretches.back().To = next;
            ++Stretches.back().Graphemes;
        } else {
            Stretches.push_back(TBoxStretch{start, next, font, 1});
        }
        backwardsEnd = backwards;
        edge = backwards ? left : right;
    }
    if (Stretches.empty())
        return;
    // Each stretch is given the width it takes in its font: the layout draws one box for each
    // grapheme and adds a letter spacing once to each.
    for (TBoxStretch &s : Stretches) {
        QTextLayout own(Line.Text.mid(s.From, s.To - s.From));
        own.setRawFont(s.Font);
        const double want = layOut(own, 0).naturalTextWidth();
        double left = 0, right = 0;
        if (s.Graphemes < 1 || !glyphSpan(line.glyphRuns(s.From, s.To - s.From), left, right))
            continue;
        s.Spacing = (want - (right - left)) / s.Graphemes;
        s.Spaced = true;
    }
    Spacing = spacingOf(Stretches);
}

QList<QTextLayout::FormatRange> THtLineDocument::spacingOf(const std::vector<TBoxStretch> &Stretches)
{
    QList<QTextLayout::FormatRange> spacing;
    for (const TBoxStretch &s : Stretches) {
        if (!s.Spaced)
            continue;
        QTextCharFormat format;
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(s.Spacing);
        spacing.append(QTextLayout::FormatRange{s.From, s.To - s.From, format});
    }
    return spacing;
}

void THtLineDocument::substitutePiece(qint64 Piece, const TLine &Line, std::vector<TBoxStretch> &Stretches,
                                      QList<QTextLayout::FormatRange> &Spacing)
{
    // Beyond this many pieces with stretches, the later ones are looked for each time.
    constexpr qsizetype MaxKept = 1 << 16;
    const size_t i = size_t(Piece);
    if (i < FPiecesAsked.size() && FPiecesAsked[i]) {
        Stretches = FSubstitutions.value(Piece);
        Spacing = spacingOf(Stretches);
        return;
    }
    substitute(Line, Stretches, Spacing);
    if (!Stretches.empty() && FSubstitutions.size() >= MaxKept)
        return;
    if (i >= FPiecesAsked.size())
        FPiecesAsked.resize(i + 1);
    FPiecesAsked[i] = true;
    if (!Stretches.empty())
        FSubstitutions.insert(Piece, Stretches);
}

double THtLineDocument::measureLine(const TLine &Line, qint64 Piece)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(Line.Text.utf16());
    const qsizetype n = Line.Text.size();
    if (FFixedPitch) {
        // Text of the block's own font only: its advances add up.
        double width = 0;
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = p[i];
            if (c >= 0x20 && c < 0x7F)
                width += FAdvance[c];
            else if (c == 0x2003)
                width += FSpecialAdvance[0];
            else if (c == 0xA0)
                width += FSpecialAdvance[1];
            else
                break;
        }
        if (i == n)
            return width;
    }
    FGlyphs->Check(Line.Text);
    std::vector<TBoxStretch> stretches;
    QList<QTextLayout::FormatRange> spacing;
    substitutePiece(Piece, Line, stretches, spacing);
    QTextLayout layout(Line.Text, FFont, FDevice.get());
    layout.setFormats(spacing.isEmpty() ? Line.Formats : Line.Formats + spacing);
    const QTextLine line = layOut(layout, FAdvance[' '] * TabColumns);
    return line.isValid() ? line.naturalTextWidth() : 0;
}

void THtLineDocument::placeCluster(QPainter &Painter, const QByteArray &Key,
                                   const std::function<THtCluster()> &Make, const QPointF &At,
                                   const QColor &Colour, THtPageSink &Sink)
{
    if (!Sink.TakesClusters()) {
        const THtCluster cluster = Make();
        if (!cluster.Picture.isNull())
            Painter.drawImage(cluster.PictureBox.translated(At), cluster.Picture);
        else if (!cluster.Outline.isEmpty())
            Painter.fillPath(cluster.Outline.translated(At), Colour);
        return;
    }
    int id = FClusters.value(Key);
    if (id == 0) {
        if (FClusters.size() >= MaxClusters)
            FClusters.clear();
        THtCluster cluster = Make();
        cluster.Id = id = FNextCluster++;
        Sink.DefineCluster(cluster);
        FClusters.insert(Key, id);
    }
    Sink.PlaceCluster(id, At, Colour);
}

namespace {

void appendRuns(QByteArray &Key, const QList<QGlyphRun> &Runs, const QPointF &Origin,
                const std::function<const QByteArray &(const QRawFont &)> &FontKey)
{
    for (const QGlyphRun &run : Runs) {
        Key += FontKey(run.rawFont());
        Key += '\0';
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const qint32 values[3] = {qint32(glyphs[i]), qRound((positions[i].x() - Origin.x()) * 64),
                                      qRound((positions[i].y() - Origin.y()) * 64)};
            Key.append(reinterpret_cast<const char *>(values), sizeof values);
        }
    }
}

THtCluster cluster(const QString &Text, double Advance, double Size)
{
    THtCluster c;
    c.Text = Text;
    c.Advance = Advance;
    c.Size = Size;
    return c;
}

bool sharesGlyph(const QList<QGlyphRun> &A, const QList<QGlyphRun> &B)
{
    for (const QGlyphRun &b : B) {
        const QList<quint32> bGlyphs = b.glyphIndexes();
        const QList<QPointF> bPositions = b.positions();
        for (const QGlyphRun &a : A) {
            if (!(a.rawFont() == b.rawFont()))
                continue;
            const QList<quint32> aGlyphs = a.glyphIndexes();
            const QList<QPointF> aPositions = a.positions();
            for (qsizetype i = 0; i < bGlyphs.size() && i < bPositions.size(); ++i)
                for (qsizetype j = 0; j < aGlyphs.size() && j < aPositions.size(); ++j)
                    if (aGlyphs[j] == bGlyphs[i] && aPositions[j] == bPositions[i])
                        return true;
        }
    }
    return false;
}

bool allBlank(QStringView Text)
{
    return std::all_of(Text.begin(), Text.end(), [](QChar c) { return blank(c.unicode()); });
}

// Where a picture of Box goes in a cell Width wide: centred, shrunk when the cell is narrower.
QRectF fitPicture(const QRectF &Box, double Width)
{
    if (Box.width() <= Width)
        return Box.translated((Width - Box.width()) / 2 - Box.left(), 0);
    const double scale = Width / Box.width();
    const QPointF centre = Box.center();
    return QRectF(0, centre.y() - Box.height() * scale / 2, Width, Box.height() * scale);
}

} // namespace

// A stretch of a row drawn one way: a grapheme or graphemes that share a glyph, or a whole
// piece whose glyphs the writer maps back to its characters.
struct THtLineDocument::TPart
{
    enum TKind { pkPlain, pkOutline, pkPicture, pkColour };
    int From = 0, To = 0;
    QList<QGlyphRun> Runs;
    QColor Colour;
    TKind Kind = pkPlain;
    bool Known = false;       // plain found for the whole piece
    bool RightToLeft = false; // in a right-to-left run
    bool Unordered = false;   // of a right-to-left script readers keep in the order it lies
    bool Blank = false;
    bool InRun = false; // blank within a right-to-left run: not drawn, its characters go with the run's
    QGlyphRun ColourGlyph;
};

bool THtLineDocument::plainPart(TRowLayout &Row, int From, int To, const QColor &Colour, TRowText &Text,
                                std::vector<TPart> &Parts, bool Piece)
{
    const QStringView text = QStringView(Text.Text).mid(From, To - From);
    // A right-to-left letter is laid right to left: the glyphs need not be asked.
    if (!Text.Overrides() &&
        anyCharacter(text, 0x590, [](char32_t c) { return rightToLeft(c) && QChar::isLetter(c); }))
        return false;
    const QList<QGlyphRun> runs = Row.Runs(From, To);
    // A whole piece of ASCII needs no more; a stretch of a piece is held to what each of its
    // graphemes would be held to.
    const bool ascii =
        Piece && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    std::u16string mapped;
    for (const QGlyphRun &run : runs) {
        const TFontFacts &f = facts(run.rawFont());
        if (!f.Tables || f.Bitmap || f.Paths || run.isRightToLeft())
            return false;
        if (!ascii)
            for (const quint32 g : run.glyphIndexes())
                mapped += f.Back(g) ? f.Back(g) : char16_t(0xFFFF);
    }
    if (!ascii && !(sameText(text, mapped) && Row.ReadInOrder(From, To, runs)))
        return false;
    TPart part;
    part.From = From;
    part.To = To;
    part.Runs = runs;
    part.Colour = Colour;
    part.Known = true;
    Parts.push_back(std::move(part));
    return true;
}

void THtLineDocument::collectParts(TRowLayout &Row, int From, int To, const QColor &Colour, TRowText &Text,
                                   std::vector<TPart> &Parts)
{
    // Most pieces: glyphs in reading order that the writer maps back to their characters.
    if (plainPart(Row, From, To, Colour, Text, Parts, true))
        return;
    // The others grapheme by grapheme, each of its own kind.
    enum TKind : char { gkBlank, gkText, gkApart };
    std::vector<int> bounds{From};
    std::vector<TKind> kinds;
    QTextBoundaryFinder &finder = Text.Graphemes();
    finder.setPosition(From);
    while (bounds.back() < To) {
        const int a = bounds.back();
        int b = int(finder.toNextBoundary());
        if (b <= a || b > To)
            b = To;
        const QStringView grapheme = QStringView(Text.Text).mid(a, b - a);
        kinds.push_back(allBlank(grapheme) ? gkBlank
                        : anyCharacter(grapheme, 0x80, [](char32_t c) { return turning(c) || emojiPart(c); })
                            ? gkApart
                            : gkText);
        bounds.push_back(b);
    }
    // Graphemes that share a glyph are one.
    const size_t first = Parts.size();
    const auto graphemes = [&](size_t From, size_t To) {
        for (size_t g = From; g < To; ++g) {
            const int a = bounds[g], b = bounds[g + 1];
            QList<QGlyphRun> own = Row.Runs(a, b);
            if (Parts.size() > first && sharesGlyph(Parts.back().Runs, own)) {
                Parts.back().To = b;
                Parts.back().Runs = Row.Runs(Parts.back().From, b);
            } else {
                TPart part;
                part.From = a;
                part.To = b;
                part.Runs = std::move(own);
                part.Colour = Colour;
                Parts.push_back(std::move(part));
            }
        }
    };
    // Between right-to-left words and pictographs, the words are tried whole first, several
    // together and then one by one: a word of plain text is drawn as its graphemes would be, and
    // the row is asked about it once instead of once a grapheme.
    const auto tried = [&](size_t From, size_t To) {
        return (From > 0 || To < kinds.size()) &&
               std::any_of(kinds.begin() + From, kinds.begin() + To, [](TKind k) { return k == gkText; }) &&
               plainPart(Row, bounds[From], bounds[To], Colour, Text, Parts, false);
    };
    for (size_t g = 0; g < kinds.size();) {
        if (kinds[g] == gkApart) {
            graphemes(g, g + 1);
            ++g;
            continue;
        }
        size_t end = g;
        while (end < kinds.size() && kinds[end] != gkApart)
            ++end;
        // Each word with the blanks after it, the first with those before it too.
        std::vector<size_t> words{g};
        bool text = false;
        for (size_t k = g; k < end; ++k) {
            if (text && kinds[k] == gkText && kinds[k - 1] == gkBlank)
                words.push_back(k);
            text = text || kinds[k] == gkText;
        }
        words.push_back(end);
        if (words.size() == 2 || !tried(g, end))
            for (size_t w = 0; w + 1 < words.size(); ++w)
                if (!tried(words[w], words[w + 1]))
                    graphemes(words[w], words[w + 1]);
        g = end;
    }
}

void THtLineDocument::drawParts(QPainter &Painter, TRowLayout &Row, const QPointF &Origin, TRowText &Text,
                                std::vector<TPart> &Parts, THtPageSink &Sink)
{
    const double size = FFont.pointSizeF() * 96 / 72;
    const auto fontKey = [this](const QRawFont &Font) -> const QByteArray & { return facts(Font).Key; };
    // What each part is: drawn as laid out, or a cluster of outlines or a picture.
    for (TPart &part : Parts) {
        if (part.Known)
            continue;
        const QStringView text = QStringView(Text.Text).mid(part.From, part.To - part.From);
        bool box = false, bitmap = false, paths = false, forwards = false;
        qsizetype glyphCount = 0;
        std::u16string mapped;
        for (const QGlyphRun &run : part.Runs) {
            const TFontFacts &f = facts(run.rawFont());
            const QList<quint32> glyphs = run.glyphIndexes();
            glyphCount += glyphs.size();
            box = box || glyphs.contains(0) || boxRun(run, f.Tables);
            bitmap = bitmap || f.Bitmap;
            paths = paths || f.Paths;
            part.RightToLeft = part.RightToLeft || run.isRightToLeft();
            forwards = forwards || !run.isRightToLeft();
            for (const quint32 g : glyphs)
                mapped += f.Back(g) ? f.Back(g) : char16_t(0xFFFF);
        }
        const QList<uint> chars = text.toUcs4();
        part.Blank = allBlank(text);
        part.Unordered = part.RightToLeft && std::any_of(chars.begin(), chars.end(), [](uint c) {
                             return rightToLeft(c) && !readersReorder(c);
                         });
        const bool emoji = std::any_of(chars.begin(), chars.end(), [](uint c) { return emojiPart(c); });
        if (part.Blank)
            part.Kind = TPart::pkPlain;
        else if (bitmap && !box)
            part.Kind = TPart::pkPicture;
        else if (!box && emoji && glyphCount > 1 && colourGlyph(text.toString(), part.ColourGlyph))
            part.Kind = TPart::pkColour;
        // Readers order glyphs laid right to left among themselves, wherever the text around lies.
        else if (!box && !paths && sameText(text, mapped) &&
                 (forwards ? Row.ReadInOrder(part.From, part.To, part.Runs) : !overlapping(part.Runs)))
            part.Kind = TPart::pkPlain;
        else
            part.Kind = TPart::pkOutline; // the missing glyph and boxes too: their characters stay
    }
    // Right-to-left runs (across pieces) that hold a cluster, or of a script readers keep in the
    // order it lies, are drawn as clusters only, their characters laid once over the whole run in
    // reading order: readers that take text in the order it is drawn find it so. Readers that
    // order text by where it lies put scripts they reorder back from the run told right to left;
    // the others keep them in the order they lie. Runs of plain text are drawn as the layout lays
    // them, glyph after glyph in reading order, and readers that order text by where it lies are
    // handed their characters in place of the glyphs.
    struct TRun
    {
        size_t First = 0, Last = 0; // from the first part that shows something to the last of the run
        size_t Shown = 0;           // the last part that shows something
        bool Reordered = true;
    };
    std::vector<TRun> runs, drawn;
    size_t free = 0; // the first part that no run took
    for (size_t i = 0; i < Parts.size();) {
        if (!Parts[i].RightToLeft || Parts[i].Blank) {
            ++i;
            continue;
        }
        TRun run{i, i, i, true};
        size_t j = i;
        bool clusters = false;
        for (; j < Parts.size() && (Parts[j].RightToLeft || Parts[j].Blank); ++j) {
            run.Reordered = run.Reordered && !Parts[j].Unordered;
            clusters = clusters || (!Parts[j].Blank && Parts[j].Kind != TPart::pkPlain);
            if (Parts[j].RightToLeft)
                run.Last = j;
            if (Parts[j].RightToLeft && !Parts[j].Blank)
                run.Shown = j;
        }
        if (!clusters && run.Reordered) {
            // The blanks read before it (after a number, say) are drawn with it, in reading order:
            // drawn with what lies right of them they would come before it.
            while (run.First > free && Parts[run.First - 1].Blank && Parts[run.First - 1].RightToLeft)
                --run.First;
            drawn.push_back(run);
            i = free = j;
            continue;
        }
        for (size_t k = i; k <= run.Last; ++k) {
            Parts[k].InRun = Parts[k].Blank;
            if (Parts[k].Kind == TPart::pkPlain && !Parts[k].Blank)
                Parts[k].Kind = TPart::pkOutline;
        }
        runs.push_back(run);
        i = free = j;
    }
    // Drawn piece by piece: the plain parts that follow one another together.
    int plainFrom = -1, plainTo = -1;
    QColor plainColour;
    const auto drawPlain = [&] {
        if (plainFrom < 0)
            return;
        Painter.setPen(plainColour);
        for (const QGlyphRun &run : Row.Runs(plainFrom, plainTo))
            drawGlyphs(Painter, Origin, run, Sink);
        Sink.Painted();
        plainFrom = -1;
    };
    // Where a part lies: between its cursor positions, unless the direction changes at its ends
    // (the cursor then stands at the side of the text around): there, where its glyphs lie.
    const auto place = [&Row](int From, int To, const QList<QGlyphRun> &Runs, double &Left, double &Right) {
        const bool turns =
            std::any_of(Runs.begin(), Runs.end(), [](const QGlyphRun &r) { return r.isRightToLeft(); }) ||
            Row.Backwards(From - 1) || Row.Backwards(To);
        if (turns && glyphSpan(Runs, Left, Right))
            return;
        Left = Row.X(From);
        Right = Row.X(To);
        if (Left > Right)
            std::swap(Left, Right);
    };
    // The characters of a run's parts From to To as readers that reorder it take them: reordered
    // up to what it shows last, the blanks after that kept after it.
    const auto textOfRun = [&](const TRun &Run, size_t From, size_t To) {
        const auto textOf = [&](size_t First, size_t Last) {
            QString text = Text.Text.mid(Parts[First].From, Parts[Last].To - Parts[First].From);
            text.removeIf([](QChar c) { return isolateMark(c.unicode()); });
            return text;
        };
        QString text;
        if (From <= Run.Shown) {
            text = textOf(From, std::min(To, Run.Shown));
            if (Run.Reordered && To >= Run.Shown)
                text = laidText(text, true);
        }
        if (To > Run.Shown)
            text += textOf(std::max(From, Run.Shown + 1), To);
        return text;
    };
    // The characters of each run over the run, after its last part.
    auto run = runs.cbegin();
    const auto layRuns = [&](size_t Before) {
        for (; run != runs.cend() && run->Last < Before; ++run) {
            double left = 0, right = 0, x1 = 0, x2 = 0;
            for (size_t k = run->First; k <= run->Last; ++k) {
                place(Parts[k].From, Parts[k].To, Parts[k].Runs, x1, x2);
                left = k == run->First ? x1 : std::min(left, x1);
                right = k == run->First ? x2 : std::max(right, x2);
            }
            const QString text = textOfRun(*run, run->First, run->Last);
            Sink.HiddenText(Origin + QPointF(left, Row.Line.y() + Row.Line.ascent()), right - left, size,
                            text, run->Reordered);
        }
    };
    // Parts From to To of a run of plain text glyph after glyph in reading order: in the order they
    // are read, each part's glyph runs (left to right) the other way round, each run holding its
    // glyphs in reading order; the glyphs of one font and colour that follow one another drawn
    // together. Continues: they go on from the parts drawn just before.
    const auto drawInReadingOrder = [&](const TRun &Run, size_t From, size_t To, bool Continues) {
        struct TGlyphs
        {
            QGlyphRun Run;
            QColor Colour;
            QList<quint32> Indexes;
            QList<QPointF> Positions;
        };
        std::vector<TGlyphs> drawing;
        QList<QGlyphRun> all;
        for (size_t k = From; k <= To; ++k) {
            all += Parts[k].Runs;
            for (auto it = Parts[k].Runs.crbegin(); it != Parts[k].Runs.crend(); ++it) {
                if (drawing.empty() || drawing.back().Colour != Parts[k].Colour ||
                    !(drawing.back().Run.rawFont() == it->rawFont()) ||
                    drawing.back().Run.flags() != it->flags())
                    drawing.push_back({*it, Parts[k].Colour, {}, {}});
                drawing.back().Indexes += it->glyphIndexes();
                drawing.back().Positions += it->positions();
            }
        }
        // The run lies where its glyphs do.
        double left = 0, right = 0;
        if (!glyphSpan(all, left, right) || drawing.front().Positions.isEmpty() ||
            drawing.back().Indexes.isEmpty())
            return;
        const TGlyphs &last = drawing.back();
        const double lastEnd =
            last.Positions.constLast().x() +
            last.Run.rawFont().advancesForGlyphIndexes(QList<quint32>{last.Indexes.constLast()}).value(0).x();
        Sink.BeginDrawnRun(Origin.x() + left, Origin.x() + right,
                           Origin.x() + drawing.front().Positions.constFirst().x(), Origin.x() + lastEnd,
                           textOfRun(Run, From, To), Continues);
        for (TGlyphs &glyphs : drawing) {
            glyphs.Run.setGlyphIndexes(glyphs.Indexes);
            glyphs.Run.setPositions(glyphs.Positions);
            Painter.setPen(glyphs.Colour);
            drawGlyphs(Painter, Origin, glyphs.Run, Sink);
        }
        Sink.Painted();
        Sink.EndDrawnRun();
    };
    auto inOrder = drawn.cbegin();
    for (size_t i = 0; i < Parts.size(); ++i) {
        layRuns(i);
        if (inOrder != drawn.cend() && inOrder->First == i) {
            drawPlain();
            // In pieces where the characters turn from ones readers take for a number's to others or
            // back: readers that read the page from the right take each piece where it lies.
            const auto numeric = [&](const TPart &Part) {
                const QStringView text = QStringView(Text.Text).mid(Part.From, Part.To - Part.From);
                return !Part.Blank && std::all_of(text.begin(), text.end(), [](QChar c) {
                    return isolateMark(c.unicode()) || PDFReadAsNumber(c.unicode());
                });
            };
            for (size_t from = inOrder->First, to = from; from <= inOrder->Last; from = ++to) {
                while (to < inOrder->Last && numeric(Parts[to + 1]) == numeric(Parts[from]))
                    ++to;
                drawInReadingOrder(*inOrder, from, to, from != inOrder->First);
            }
            i = inOrder->Last;
            ++inOrder;
            continue;
        }
        const TPart &part = Parts[i];
        // A blank within a run shows nothing: its characters are the run's.
        if (part.InRun && Sink.TakesClusters())
            continue;
        if (part.Kind == TPart::pkPlain) {
            if (plainFrom >= 0 && (part.Colour != plainColour || part.From != plainTo))
                drawPlain();
            if (plainFrom < 0) {
                plainFrom = part.From;
                plainColour = part.Colour;
            }
            plainTo = part.To;
            continue;
        }
        drawPlain();
        const QStringView text = QStringView(Text.Text).mid(part.From, part.To - part.From);
        // The cluster's place: where its glyphs lie (the cursor is ambiguous where the direction
        // changes).
        double x1 = 0, x2 = 0;
        place(part.From, part.To, part.Runs, x1, x2);
        const double width = x2 - x1;
        const QPointF origin(x1, Row.Line.y() + Row.Line.ascent()); // in the layout
        const QPointF at = Origin + origin;
        // Left to right, the cluster gives its characters back itself; right to left they are
        // the run's.
        const bool carried = !part.RightToLeft;
        QByteArray key = part.Kind == TPart::pkOutline ? QByteArrayLiteral("O") : QByteArrayLiteral("P");
        if (carried)
            key.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        key += '\0';
        const QString own = carried ? text.toString() : QString();
        if (part.Kind == TPart::pkColour) {
            key += QByteArray::number(width, 'f', 2);
            appendRuns(key, {part.ColourGlyph}, QPointF(0, 0), fontKey);
            placeCluster(
                Painter, key,
                [&] {
                    THtCluster c = cluster(own, width, size);
                    QRectF box;
                    c.Picture = glyphPicture({part.ColourGlyph}, QPointF(0, 0), box);
                    c.PictureBox = fitPicture(box, width);
                    return c;
                },
                at, part.Colour, Sink);
            continue;
        }
        appendRuns(key, part.Runs, origin, fontKey);
        placeCluster(
            Painter, key,
            [&] {
                THtCluster c = cluster(own, width, size);
                if (part.Kind == TPart::pkPicture) {
                    QRectF box;
                    c.Picture = glyphPicture(part.Runs, origin, box);
                    c.PictureBox = box;
                } else {
                    c.Outline.setFillRule(Qt::WindingFill);
                    for (const QGlyphRun &run : part.Runs)
                        addOutlines(c.Outline, run, -origin);
                }
                return c;
            },
            at, part.Colour, Sink);
    }
    layRuns(Parts.size());
    drawPlain();
}

void THtLineDocument::drawGlyphs(QPainter &Painter, const QPointF &Origin, QGlyphRun Run, THtPageSink &Sink)
{
    const TFontFacts &f = facts(Run.rawFont());
    if (!f.Plain.isValid()) {
        Painter.drawGlyphRun(Origin, Run);
        return;
    }
    // A face the layout thickens the PDF writer draws twice, both times as text, and readers
    // that take text in drawing order read it twice: the characters go once, in the face itself,
    // and the thickened glyphs over them as outlines that carry no text, each drawn once in the
    // document and placed by reference.
    const QRawFont thick = Run.rawFont();
    const QList<quint32> glyphs = Run.glyphIndexes();
    const QList<QPointF> positions = Run.positions();
    Run.setRawFont(f.Plain);
    Painter.drawGlyphRun(Origin, Run);
    const QColor colour = Painter.pen().color();
    const double size = FFont.pointSizeF() * 96 / 72;
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        if (const char16_t c = f.Back(glyphs[i]); c != 0 && blank(c))
            continue; // nothing to thicken
        const QByteArray key = QByteArrayLiteral("T") + f.Key + '\0' + QByteArray::number(glyphs[i]);
        placeCluster(
            Painter, key,
            [&] {
                const quint32 glyph = glyphs[i];
                THtCluster c = cluster(
                    QString(), thick.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x(), size);
                c.Outline = thick.pathForGlyph(glyph);
                c.Outline.setFillRule(Qt::WindingFill);
                return c;
            },
            Origin + positions[i], colour, Sink);
    }
}

void THtLineDocument::drawSubstituted(QPainter &Painter, TRowLayout &Row, int From, int To,
                                      const QPointF &Origin, const QColor &Colour, TRowText &Text,
                                      const TBoxStretch &Stretch, THtPageSink &Sink)
{
    const QString text = Text.Text.mid(From, To - From);
    if (allBlank(text))
        return;
    const QList<QGlyphRun> boxes = Row.Runs(From, To);
    const bool rtl =
        std::any_of(boxes.begin(), boxes.end(), [](const QGlyphRun &r) { return r.isRightToLeft(); });
    // Laid out in its own font the way the row runs there.
    QTextLayout layout(text);
    layout.setRawFont(Stretch.Font);
    const QTextLine line = layOut(layout, 0, rtl ? Qt::RightToLeft : Qt::LeftToRight);
    const QList<QGlyphRun> runs = layout.glyphRuns();
    const double size = FFont.pointSizeF() * 96 / 72;
    // Every grapheme of the stretch is a box of the same width and spacing: its place follows
    // from a boundary the cursor finds without doubt, one inside the run (where the direction
    // changes, the cursor stands at the side of the text around).
    const QRawFont boxFont = boxes.isEmpty() ? QRawFont() : boxes.first().rawFont();
    const double cell =
        (boxFont.isValid() ? boxFont.advancesForGlyphIndexes(QList<quint32>{1}).value(0).x() : 0) +
        Stretch.Spacing;
    std::vector<int> bounds{From};
    QTextBoundaryFinder &finder = Text.Graphemes();
    finder.setPosition(From);
    for (int b = int(finder.toNextBoundary()); b > bounds.back() && b < To; b = int(finder.toNextBoundary()))
        bounds.push_back(b);
    bounds.push_back(To);
    const int graphemes = int(bounds.size()) - 1;
    double x1 = std::min(Row.X(From), Row.X(To));
    if (graphemes >= 2)
        x1 = Row.X(bounds[1]) + (rtl ? cell - graphemes * cell : -cell);
    else if (Row.Backwards(From - 1) == rtl)
        x1 = Row.X(From) - (rtl ? cell : 0);
    else if (Row.Backwards(To) == rtl)
        x1 = Row.X(To) - (rtl ? 0 : cell);
    const QPointF origin(0, line.isValid() ? line.ascent() : 0);
    double drawnLeft = 0, drawnRight = 0;
    if (glyphSpan(runs, drawnLeft, drawnRight))
        drawnLeft = std::min(drawnLeft, line.cursorToX(0));
    const QPointF at(Origin.x() + x1, Origin.y() + Row.Line.y() + Row.Line.ascent());
    QByteArray key = QByteArrayLiteral("S");
    appendRuns(key, runs, QPointF(drawnLeft, origin.y()),
               [this](const QRawFont &F) -> const QByteArray & { return facts(F).Key; });
    placeCluster(
        Painter, key,
        [&] {
            THtCluster c = cluster(QString(), graphemes * cell, size);
            c.Outline.setFillRule(Qt::WindingFill);
            for (const QGlyphRun &run : runs)
                addOutlines(c.Outline, run, -QPointF(drawnLeft, origin.y()));
            return c;
        },
        at, Colour, Sink);
    // The characters grapheme by grapheme, each over its cell.
    for (int k = 0; k < graphemes; ++k) {
        const int a = bounds[size_t(k)], b = bounds[size_t(k) + 1];
        const QStringView grapheme = QStringView(Text.Text).mid(a, b - a);
        // Right to left a blank is part of the run it stands in.
        if ((allBlank(grapheme) && !rtl) || cell <= 0)
            continue;
        const double cellLeft = rtl ? x1 + (graphemes - k - 1) * cell : x1 + k * cell;
        Sink.HiddenText(QPointF(Origin.x() + cellLeft, at.y()), cell, size,
                        rtl ? laidText(grapheme, !Row.Backwards(b)) : grapheme.toString(), rtl);
    }
}

void THtLineDocument::drawRow(QPainter &Painter, const QTextLayout &Layout, int Row, const QPointF &Origin,
                              const TLine &Line, TRowText &Text, const std::vector<TBoxStretch> &Stretches,
                              THtPageSink &Sink)
{
    // The row piece by piece: the pieces the writer maps back to text as glyphs, the others as
    // clusters of outlines or pictures with their characters beside them.
    TRowLayout row(Layout.lineAt(Row), Text);
    const int rowStart = row.Line.textStart(), rowEnd = rowStart + row.Line.textLength();
    // The formats follow the line's order without overlapping: those of this row are one
    // stretch of them, found by halving, so a long wrapped line costs no more per row.
    using TFormatIt = QList<QTextLayout::FormatRange>::const_iterator;
    const TFormatIt formatsBegin = std::partition_point(
        Line.Formats.cbegin(), Line.Formats.cend(),
        [rowStart](const QTextLayout::FormatRange &f) { return f.start + f.length <= rowStart; });
    TFormatIt formatsEnd = formatsBegin;
    while (formatsEnd != Line.Formats.cend() && formatsEnd->start < rowEnd)
        ++formatsEnd;
    std::vector<int> cuts{rowStart, rowEnd};
    for (TFormatIt it = formatsBegin; it != formatsEnd; ++it) {
        const QTextLayout::FormatRange &f = *it;
        const int from = std::max(f.start, rowStart), to = std::min(f.start + f.length, rowEnd);
        if (from >= to)
            continue;
        cuts.push_back(from);
        cuts.push_back(to);
        if (f.format.hasProperty(QTextFormat::BackgroundBrush)) {
            const double x1 = row.X(from), x2 = row.X(to);
            Painter.fillRect(QRectF(Origin.x() + std::min(x1, x2), Origin.y() + row.Line.y(),
                                    std::abs(x2 - x1), row.Line.height()),
                             f.format.background());
            Sink.Painted();
        }
    }
    for (const TBoxStretch &s : Stretches)
        for (const int cut : {s.From, s.To})
            if (cut > rowStart && cut < rowEnd)
                cuts.push_back(cut);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const QColor text = Painter.pen().color();
    TFormatIt format = formatsBegin;
    auto stretch = Stretches.cbegin();
    std::vector<TPart> parts;
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const int from = cuts[c], to = cuts[c + 1];
        while (format != formatsEnd && format->start + format->length <= from)
            ++format;
        while (stretch != Stretches.cend() && stretch->To <= from)
            ++stretch;
        QColor colour = text;
        if (format != formatsEnd && format->start <= from &&
            format->format.hasProperty(QTextFormat::ForegroundBrush))
            colour = format->format.foreground().color();
        // The marks that isolate tokens lie between the formats: not drawn.
        if (std::all_of(Line.Text.cbegin() + from, Line.Text.cbegin() + to,
                        [](QChar c) { return isolateMark(c.unicode()); }))
            continue;
        if (stretch != Stretches.cend() && stretch->From <= from) {
            // What comes before it first: the row's text in the order it is read.
            drawParts(Painter, row, Origin, Text, parts, Sink);
            parts.clear();
            drawSubstituted(Painter, row, from, to, Origin, colour, Text, *stretch, Sink);
        } else {
            collectParts(row, from, to, colour, Text, parts);
        }
    }
    drawParts(Painter, row, Origin, Text, parts, Sink);
    Painter.setPen(text);
}

bool THtLineDocument::Measure(const TProgress &Progress)
{
    rewind();
    FLines = 0;
    double widest = 0, width = 0;
    TLine line;
    bool continues = false;
    FWork = 0;
    for (qint64 number = 0; nextLine(line, continues); ++number) {
        isolateTokens(line.Text, line.Formats);
        // A long line's pieces add up.
        width += measureLine(line, number);
        if (!continues) {
            widest = std::max(widest, width);
            width = 0;
        }
        if (!goOn(Progress, line.Text.size()))
            return false;
    }
    widest = std::max(widest, width);
    FContentWidth = int(std::ceil(widest));
    return !Progress || Progress(1);
}

bool THtLineDocument::Render(const QSizeF &Sheet, const double Margins[4], THtPageSink &Sink,
                             const TProgress &Progress, const std::function<void(int Page)> &PageDone)
{
    rewind();
    FPages = 0;
    const double left = Margins[0], top = Margins[1];
    const double printable = std::max(1.0, Sheet.width() - Margins[0] - Margins[2]);
    const double bottom = top + std::max(1.0, Sheet.height() - Margins[1] - Margins[3]);
    // Lines wider than the page wrap, the continuation set off by a mark in its own gutter.
    const bool wrap = FContentWidth > printable;
    QFont markFont = FFont;
    markFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Sans")});
    const double gutter =
        wrap ? std::ceil(QFontMetricsF(markFont, FDevice.get()).horizontalAdvance(ContinuationMark()) + 2)
             : 0;
    const double lineWidth = std::max(1.0, printable - gutter);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(FAdvance[' '] * TabColumns);
    // Source lines read left to right; right-to-left runs within them still read right to left.
    option.setTextDirection(Qt::LeftToRight);

    QPainter *painter = nullptr;
    double y = top;
    auto beginPage = [&] {
        painter = &Sink.BeginPage(Sheet);
        if (FPageColor != Qt::white)
            painter->fillRect(QRectF(QPointF(0, 0), Sheet), FPageColor);
        y = top;
    };
    auto endPage = [&] {
        Sink.EndPage();
        painter = nullptr;
        if (PageDone)
            PageDone(FPages);
        ++FPages;
        return !Progress || Progress(progressOf());
    };

    TLine piece, line;
    bool continues = false;
    // A row of this line is already drawn: every further row is a continuation.
    bool started = false;
    std::vector<TBoxStretch> stretches;
    QList<QTextLayout::FormatRange> spacing;
    FWork = 0;
    for (qint64 number = 0; nextLine(piece, continues); ++number) {
        isolateTokens(piece.Text, piece.Formats);
        // The last row of the line's previous piece is laid out again with this one.
        const bool whole = line.Text.isEmpty();
        if (whole) {
            std::swap(line, piece);
        } else {
            const int shift = int(line.Text.size());
            line.Text += piece.Text;
            for (QTextLayout::FormatRange f : std::as_const(piece.Formats)) {
                f.start += shift;
                line.Formats.append(f);
            }
        }
        if (whole)
            substitutePiece(number, line, stretches, spacing);
        else
            substitute(line, stretches, spacing);
        QTextLayout layout(line.Text, FFont, FDevice.get());
        layout.setFormats(spacing.isEmpty() ? line.Formats : line.Formats + spacing);
        layout.setTextOption(option);
        // The rows are asked about piece by piece: the layout keeps what it found (see layOut).
        layout.setCacheEnabled(true);
        layout.beginLayout();
        double height = 0;
        for (;;) {
            QTextLine row = layout.createLine();
            if (!row.isValid())
                break;
            row.setLineWidth(wrap ? lineWidth : 1e9);
            row.setPosition(QPointF(0, height));
            height += row.height();
        }
        layout.endLayout();
        if (!goOn(Progress, line.Text.size()))
            return false;
        const int rows = layout.lineCount();
        // A piece that goes on keeps its last row for the next.
        const int drawn = continues ? rows - 1 : rows;
        const bool plain =
            !FThickened && stretches.empty() &&
            std::all_of(line.Text.cbegin(), line.Text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        TRowText text{line.Text, nullptr};
        int first = 0;
        while (first < drawn) {
            if (!painter)
                beginPage();
            // As many rows as fit below y; at least one on a fresh page.
            const double startY = layout.lineAt(first).y();
            int last = first;
            while (last < drawn &&
                   y + layout.lineAt(last).y() + layout.lineAt(last).height() - startY <= bottom)
                ++last;
            if (last == first && y > top) {
                if (!endPage())
                    return false;
                continue;
            }
            last = std::max(last, first + 1);
            const double endY = layout.lineAt(last - 1).y() + layout.lineAt(last - 1).height();
            const QPointF origin(left + gutter, y - startY);
            for (int r = first; r < last; ++r)
                Sink.Shown(
                    QStringView(line.Text).mid(layout.lineAt(r).textStart(), layout.lineAt(r).textLength()));
            // Only the rows of this page.
            if (!plain) {
                for (int r = first; r < last; ++r) {
                    drawRow(*painter, layout, r, origin, line, text, stretches, Sink);
                    if (!goOn(Progress, layout.lineAt(r).textLength()))
                        return false;
                }
            } else {
                if (first == 0 && last == rows)
                    layout.draw(painter, origin);
                else
                    for (int r = first; r < last; ++r)
                        layout.lineAt(r).draw(painter, origin);
                Sink.Painted();
            }
            const int marked = started ? first : std::max(first, 1);
            if (marked < last) {
                painter->save();
                painter->setFont(markFont);
                painter->setPen(QColor(0x80, 0x80, 0x80));
                for (int r = marked; r < last; ++r) {
                    const QTextLine row = layout.lineAt(r);
                    painter->drawText(QPointF(left, origin.y() + row.y() + row.ascent()), ContinuationMark());
                }
                painter->restore();
                Sink.Painted();
            }
            y += endY - startY;
            first = last;
        }
        if (drawn > 0)
            started = true;
        if (continues) {
            const int keep = rows > 0 ? layout.lineAt(rows - 1).textStart() : 0;
            piece.Text = line.Text.mid(keep);
            piece.Formats.clear();
            for (QTextLayout::FormatRange f : std::as_const(line.Formats)) {
                const int from = std::max(f.start, keep), to = f.start + f.length;
                if (to <= from)
                    continue;
                f.start = from - keep;
                f.length = to - from;
                piece.Formats.append(f);
            }
            std::swap(line, piece);
        } else {
            line.Text.clear();
            line.Formats.clear();
            started = false;
        }
    }
    if (!painter && FPages == 0)
        beginPage();
    if (painter && !endPage())
        return false;
    return true;
}
