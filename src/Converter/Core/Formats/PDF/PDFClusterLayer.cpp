#include "Converter/Core/Formats/PDF/PDFClusterLayer.h"

#include "Common/xFileUtil.h"
#include "Platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <zlib.h>

namespace {

// Hidden characters per font: a simple font has single-byte codes.
constexpr int CodesPerFont = 255;
// The buffer of the copy, and the most a dictionary the copy changes may measure.
constexpr qint64 CopyChunk = 1 << 20;
constexpr qint64 DictionaryLimit = 16 << 20;

std::string number(double Value);

std::string number(double Value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", std::abs(Value) < 0.0005 ? 0.0 : Value);
    std::string s = buffer;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string hex(unsigned Value, int Digits)
{
    std::string digits(size_t(Digits), '0');
    for (auto it = digits.rbegin(); it != digits.rend() && Value != 0; ++it, Value >>= 4)
        *it = "0123456789ABCDEF"[Value & 0xF];
    return digits;
}

// A zlib stream: what FlateDecode reads. Matches are taken up to the longest zlib finds, as
// long as at the default level: the painter's drawing, which repeats long stretches, comes out
// smaller at no cost in time.
QByteArray deflate(const QByteArray &Data)
{
    QByteArray out(qsizetype(compressBound(uLong(Data.size()))), Qt::Uninitialized);
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return QByteArray();
    deflateTune(&z, 8, 16, 258, 128);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = ::deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return result == Z_STREAM_END ? out : QByteArray();
}

// What a zlib stream holds; empty when it is not whole.
QByteArray inflate(const QByteArray &Data)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return QByteArray();
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.constData()));
    z.avail_in = uInt(Data.size());
    QByteArray out;
    int result = Z_OK;
    while (result == Z_OK) {
        const qsizetype had = out.size();
        out.resize(std::max<qsizetype>(had * 2, Data.size() * 16));
        z.next_out = reinterpret_cast<Bytef *>(out.data() + had);
        z.avail_out = uInt(out.size() - had);
        result = ::inflate(&z, Z_NO_FLUSH);
        out.truncate(out.size() - qsizetype(z.avail_out));
    }
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : QByteArray();
}

// The operators that fill a path given in points with y downwards, in a space with y upwards
// of Scale units to the point.
std::string pathOperators(const QPainterPath &Path, double Scale)
{
    const auto number = [Scale](double Value) { return ::number(Value * Scale); };
    std::string ops;
    bool open = false;
    for (int i = 0; i < Path.elementCount(); ++i) {
        const QPainterPath::Element e = Path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (open)
                ops += "h\n";
            ops += number(e.x) + ' ' + number(-e.y) + " m\n";
            open = true;
            break;
        case QPainterPath::LineToElement:
            ops += number(e.x) + ' ' + number(-e.y) + " l\n";
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < Path.elementCount()) {
                const QPainterPath::Element c2 = Path.elementAt(i + 1), end = Path.elementAt(i + 2);
                ops += number(e.x) + ' ' + number(-e.y) + ' ' + number(c2.x) + ' ' + number(-c2.y) + ' ' +
                       number(end.x) + ' ' + number(-end.y) + " c\n";
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    if (open)
        ops += "h\n";
    return ops + (Path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n");
}

// A text string of the document information: PDFDocEncoding when it is printable ASCII, else
// UTF-16BE with its byte-order mark.
std::string textString(const QString &Text)
{
    const bool ascii = std::all_of(Text.begin(), Text.end(),
                                   [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
    if (ascii) {
        std::string s = "(";
        for (const QChar c : Text) {
            const char ch = char(c.unicode());
            if (ch == '(' || ch == ')' || ch == '\\')
                s += '\\';
            s += ch;
        }
        return s + ')';
    }
    std::string s = "<FEFF";
    for (const QChar c : Text)
        s += hex(c.unicode(), 4);
    return s + '>';
}

// The map from codes to characters in UTF-16 (a pair of units beyond the first plane); a code
// may stand for several.
std::string toUnicodeMap(const std::vector<QString> &Codes)
{
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    for (size_t start = 0; start < Codes.size(); start += 100) {
        const size_t end = std::min(Codes.size(), start + 100);
        const size_t count =
            size_t(std::count_if(Codes.begin() + qsizetype(start), Codes.begin() + qsizetype(end),
                                 [](const QString &c) { return !c.isEmpty(); }));
        if (count == 0)
            continue;
        map += std::to_string(count) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            if (Codes[i].isEmpty())
                continue;
            std::string units;
            for (const QChar c : Codes[i])
                units += hex(c.unicode(), 4);
            map.append("<").append(hex(unsigned(i + 1), 2)).append("> <").append(units).append(">\n");
        }
        map += "endbfchar\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

int toInt(const QRegularExpressionMatch &Match, int Group = 1)
{
    bool ok = false;
    const int value = Match.captured(Group).toInt(&ok);
    return ok ? value : -1;
}

// A character that takes no room of its own: a mark set on the one before.
bool markCharacter(uint C)
{
    const QChar::Category c = QChar::category(char32_t(C));
    return c == QChar::Mark_NonSpacing || c == QChar::Mark_Enclosing;
}

// Where Here() draws its mark, in the painter's pixels: off the page.
constexpr int MarkAt = -64;

// One placement as the layer keeps it until it writes the page.
struct TPlaced
{
    // A glyph of a font of clusters, a hidden character, a form, a mark, or the start (of so
    // many hidden characters, in Code) and the end of a span whose text readers that take it
    // read in place of the characters'; or the start and the end of a run the painter draws in
    // reading order, the start with the run's text (so many characters from Font on among the
    // page's run texts, in Code).
    enum TKind : char { pkGlyph, pkHidden, pkForm, pkMark, pkSpan, pkSpanEnd, pkRun, pkRunEnd };
    TKind Kind = pkGlyph;
    bool Coloured = false;  // shown in Colour; else in the colours of its own
    int Font = 0, Code = 0; // a form's cluster in Code
    QRgb Colour = 0;
    double X = 0, Y = 0; // points from the page's top-left corner
    double Size = 0, Advance = 0, Scale = 100;
    // A run the painter draws: where its first glyph starts and the advance of its last ends.
    double First = 0, LastEnd = 0;
    // A run the painter draws that goes on from the one that ended where it starts.
    bool Continues = false;
};

// The start of a span whose text, Text, readers that take it read in place of the glyphs within.
std::string spanOf(const QString &Text)
{
    std::string span = "/Span << /ActualText <FEFF";
    for (const QChar c : Text)
        span += hex(c.unicode(), 4);
    return span + "> >> BDC\n";
}

// The start of a span whose text, Chars of a right-to-left run in reading order, readers that
// take it read in place of the glyphs within. They lay it out left to right and put it back in
// reading order as they do text that lies on the page: each stretch from a right-to-left
// character up to a number, its punctuation or a left-to-right character read backwards, the
// rest as it lies. So the run goes stretch by stretch in reading order, each stretch the other
// way round; the blanks that end it, which lie at its left, first, and the punctuation it starts
// with, which lies at its right, last.
std::string actualTextSpan(const QList<uint> &Chars)
{
    const auto numeric = [](uint C) { return PDFReadAsNumber(char32_t(C)); };
    const qsizetype blanks =
        std::find_if_not(Chars.crbegin(), Chars.crend(), [](uint C) { return QChar::isSpace(C); }) -
        Chars.crbegin();
    const auto end = Chars.cend() - blanks, first = std::find_if_not(Chars.cbegin(), end, numeric);
    QList<uint> laid = Chars.mid(Chars.size() - blanks);
    laid.reserve(Chars.size());
    for (auto from = first; from != end;) {
        const auto to = std::find_if(from, end, numeric), next = std::find_if_not(to, end, numeric);
        std::reverse_copy(from, to, std::back_inserter(laid));
        std::copy(to, next, std::back_inserter(laid));
        from = next;
    }
    std::copy(Chars.cbegin(), first, std::back_inserter(laid));
    return spanOf(QString::fromUcs4(reinterpret_cast<const char32_t *>(laid.constData()), laid.size()));
}

// Where placements are written: the page's own space (points, y upwards), or the space of the
// painter's drawing, Points points to its unit with y downwards, its text space turned upside
// down as the painter's own text is.
struct TSpace
{
    bool Painter = false;
    double Points = 1, Height = 0;
    double X(double Value) const { return Painter ? Value / Points : Value; }
    double Y(double Value) const { return Painter ? -Value / Points : Height - Value; }
    double Length(double Value) const { return Painter ? Value / Points : Value; }
};

// The operators of a run of placements, with the state they leave: font, render mode,
// horizontal scale, fill colour and where the line and the pen stand.
class TOpsWriter
{
public:
    // Hidden characters by font and code (code i + 1).
    using TCodes = std::vector<std::vector<QString>>;
    // Starting outside a text object in the state of the graphics around.
    TOpsWriter(const TSpace &Space, const TCodes &Hidden, std::string &Out)
        : FSpace(Space), FHiddenCodes(Hidden), FOut(Out)
    {
    }
    // Starting inside one of the painter's text objects instead, its line at (LineX, LineY) in
    // the text space the painter's turned upside down sets up at its origin.
    void InText(double LineX, double LineY)
    {
        FInText = true;
        FLineX = LineX;
        FLineY = LineY;
    }
    void Place(const TPlaced &P)
    {
        if (P.Kind == TPlaced::pkSpan) {
            // The characters that follow, right to left: readers that put text shown left to
            // right in reading order reverse right-to-left words.
            QList<uint> chars;
            for (const TPlaced *c = &P + 1; c <= &P + P.Code; ++c)
                if (size_t(c->Font) < FHiddenCodes.size() &&
                    size_t(c->Code - 1) < FHiddenCodes[size_t(c->Font)].size())
                    chars += FHiddenCodes[size_t(c->Font)][size_t(c->Code - 1)].toUcs4();
            std::reverse(chars.begin(), chars.end());
            beginText();
            closeRun();
            FOut += spanOf(
                QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), chars.size()));
            return;
        }
        // A run the painter draws is marked where it stands in the painter's drawing (see
        // layAtMarks); elsewhere it is drawn as it is.
        if (P.Kind == TPlaced::pkRun || P.Kind == TPlaced::pkRunEnd)
            return;
        if (P.Kind == TPlaced::pkSpanEnd) {
            closeRun();
            FOut += "EMC\n";
            return;
        }
        if (P.Kind == TPlaced::pkForm) {
            // Forms go after the page's drawing, in its own space: they carry no text.
            endText();
            fill(P);
            FOut += "q 1 0 0 1 " + number(P.X) + ' ' + number(FSpace.Height - P.Y) + " cm /Kc" +
                    std::to_string(P.Code) + " Do Q\n";
            return;
        }
        beginText();
        font(P.Kind == TPlaced::pkGlyph ? 'K' : 'H', P.Font, FSpace.Length(P.Size));
        const bool hidden = P.Kind == TPlaced::pkHidden;
        if (hidden != FHidden) {
            closeRun();
            FOut += hidden ? "3 Tr\n" : "0 Tr\n";
            FHidden = hidden;
        }
        if (!hidden)
            fill(P);
        const double scale = std::round(P.Scale * 1000) / 1000;
        if (scale != FScale) {
            closeRun();
            FOut += number(scale) + " Tz\n";
            FScale = scale;
        }
        const double x = FSpace.X(P.X), y = FSpace.Y(P.Y);
        if (FRun.empty() || std::abs(x - FPenX) > 0.005 || std::abs(y - FPenY) > 0.005) {
            closeRun();
            // Moves as written, so that rounding does not add up along the page.
            const double dx = std::round((x - FLineX) * 1000) / 1000,
                         dy = std::round((y - FLineY) * 1000) / 1000;
            FOut += number(dx) + ' ' + number(dy) + " Td\n";
            FLineX += dx;
            FLineY += dy;
        }
        FRun += hex(unsigned(P.Code), 2);
        FPenX = x + FSpace.Length(P.Advance);
        FPenY = y;
    }
    void endText()
    {
        closeRun();
        if (FInText)
            FOut += "ET\n";
        FInText = false;
    }

private:
    // A font of clusters ('K') or of hidden characters ('H').
    void font(char Kind, int Index, double Size)
    {
        if (Kind == FFontKind && Index == FFont && Size == FFontSize)
            return;
        closeRun();
        FOut += '/';
        FOut += Kind;
        FOut += 'f' + std::to_string(Index + 1) + ' ' + number(Size) + " Tf\n";
        FFontKind = Kind;
        FFont = Index;
        FFontSize = Size;
    }
    void beginText()
    {
        if (FInText)
            return;
        FOut += FSpace.Painter ? "BT\n1 0 0 -1 0 0 Tm\n" : "BT\n";
        FInText = true;
        FLineX = FLineY = 0;
    }
    void closeRun()
    {
        if (!FRun.empty())
            FOut.append("<").append(FRun).append("> Tj\n");
        FRun.clear();
    }
    void fill(const TPlaced &P)
    {
        if (!P.Coloured || (FColoured && P.Colour == FColour))
            return;
        closeRun();
        const QColor c = QColor::fromRgb(P.Colour);
        FOut += number(c.redF()) + ' ' + number(c.greenF()) + ' ' + number(c.blueF()) + " rg\n";
        FColour = P.Colour;
        FColoured = true;
    }

    const TSpace FSpace;
    const TCodes &FHiddenCodes;
    std::string &FOut;
    std::string FRun;
    bool FInText = false, FHidden = false, FColoured = false;
    char FFontKind = 0;
    int FFont = -1;
    double FFontSize = 0, FScale = 100;
    QRgb FColour = 0;
    double FLineX = 0, FLineY = 0, FPenX = 0, FPenY = 0;
};

// The placements of a page between two marks.
using TStretch = std::pair<const TPlaced *, const TPlaced *>;

std::vector<TStretch> stretchesOf(const TStretch &Page)
{
    std::vector<TStretch> stretches{{Page.first, Page.first}};
    for (const TPlaced *p = Page.first; p != Page.second; ++p) {
        if (p->Kind == TPlaced::pkMark)
            stretches.emplace_back(p + 1, p + 1);
        else
            stretches.back().second = p + 1;
    }
    return stretches;
}

// The placements of a page as they were stored.
TStretch placingsOf(const QByteArray &Stored)
{
    const TPlaced *p = reinterpret_cast<const TPlaced *>(Stored.constData());
    return {p, p + Stored.size() / qsizetype(sizeof(TPlaced))};
}

// What goes after the page's drawing, in the page's own space: the placements of Text, then the
// forms of the whole page (pictures without text, which readers need not meet in their rows);
// marks are passed over.
std::string afterDrawing(const TStretch &Text, const TStretch &Page, double Height,
                         const TOpsWriter::TCodes &Hidden)
{
    std::string ops;
    TOpsWriter writer(TSpace{false, 1, Height}, Hidden, ops);
    for (const TPlaced *p = Text.first; p != Text.second; ++p)
        if (p->Kind != TPlaced::pkMark && p->Kind != TPlaced::pkForm)
            writer.Place(*p);
    writer.endText();
    for (const TPlaced *p = Page.first; p != Page.second; ++p)
        if (p->Kind == TPlaced::pkForm)
            writer.Place(*p);
    return ops;
}

// The tokens of content the painter wrote (names, numbers, strings of hex digits, operators),
// read in place.
class TTokens
{
public:
    TTokens(const QByteArray &Content, qsizetype From, qsizetype To)
        : FAt(Content.constData() + From), FEnd(Content.constData() + To)
    {
    }
    // Empty at the end.
    std::string_view Next()
    {
        while (FAt < FEnd && std::isspace(static_cast<unsigned char>(*FAt)))
            ++FAt;
        const char *start = FAt;
        while (FAt < FEnd && !std::isspace(static_cast<unsigned char>(*FAt)))
            ++FAt;
        return std::string_view(start, size_t(FAt - start));
    }
    qsizetype Offset(const QByteArray &Content) const { return FAt - Content.constData(); }
    // The next tokens are numbers followed by Operator.
    template <size_t N> bool Operands(double (&Values)[N], std::string_view Operator)
    {
        for (double &v : Values)
            if (!Number(Next(), v))
                return false;
        return Next() == Operator;
    }
    static bool Number(std::string_view Token, double &Value)
    {
        const auto [end, error] = std::from_chars(Token.data(), Token.data() + Token.size(), Value);
        return error == std::errc() && end == Token.data() + Token.size() && !Token.empty();
    }

private:
    const char *FAt, *FEnd;
};

// Where the painter's last text object before At ends ("ET" and "Q" of its group right before
// At), and where its line stands then; false when it is not one the placements may join: one
// font, the text space turned upside down, glyphs moved to and shown one string at a time.
bool painterTextBefore(const QByteArray &Content, qsizetype At, qsizetype &End, double &LineX, double &LineY)
{
    static const QByteArray tail = "ET\nQ\n";
    if (At < tail.size() || QByteArrayView(Content.constData() + At - tail.size(), tail.size()) != tail)
        return false;
    End = At - tail.size();
    const qsizetype begin = Content.lastIndexOf("BT\n", End);
    if (begin < 0)
        return false;
    std::vector<double> operands;
    double e = 0, f = 0, x = 0, y = 0;
    bool turned = false, named = false, shown = false;
    TTokens tokens(Content, begin + 3, End);
    for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
        double value = 0;
        if (TTokens::Number(token, value)) {
            operands.push_back(value);
            continue;
        }
        if (token.front() == '/') {
            named = true;
            continue;
        }
        if (token.size() >= 2 && token.front() == '<' && token.back() == '>' && token[1] != '<') {
            shown = true;
            continue;
        }
        if (token == "Tm" && operands.size() == 6) {
            turned = operands[0] == 1 && operands[1] == 0 && operands[2] == 0 && operands[3] == -1;
            e = operands[4];
            f = operands[5];
            x = y = 0;
        } else if (token == "Td" && operands.size() == 2) {
            x += operands[0];
            y += operands[1];
        } else if (!(token == "Tf" && operands.size() == 1 && named) &&
                   !(token == "Tj" && operands.empty() && shown)) {
            return false;
        }
        operands.clear();
        named = shown = false;
    }
    if (!turned)
        return false;
    // In the text space turned at the origin: moves are the same, the origin moves by the
    // matrix's.
    LineX = x + e;
    LineY = y - f;
    return true;
}

// Where the group that draws a mark, found by its place at Needle, begins and ends, and the
// name the painter gave the picture: "q", a state of graphics perhaps, the two matrices that
// place the picture and "Do", and "Q". False when the bytes there are no such group.
bool markAt(const QByteArray &Content, qsizetype Needle, qsizetype &Begin, qsizetype &End,
            std::string_view &Name)
{
    Begin = Content.lastIndexOf('q', Needle);
    if (Begin < 0 || (Begin > 0 && !std::isspace(static_cast<unsigned char>(Content[Begin - 1]))))
        return false;
    TTokens tokens(Content, Begin + 1, Content.size());
    std::string_view token = tokens.Next();
    if (token.size() > 1 && token.front() == '/') {
        if (tokens.Next() != "gs")
            return false;
        token = tokens.Next();
    }
    // Placed at the mark's place, then scaled to the picture.
    double place[5], scale[6];
    if (token != "1" || !tokens.Operands(place, "cm") || place[0] != 0 || place[1] != 0 || place[2] != 1 ||
        place[3] != MarkAt || place[4] != MarkAt || !tokens.Operands(scale, "cm"))
        return false;
    Name = tokens.Next();
    if (Name.size() < 2 || Name.front() != '/' || tokens.Next() != "Do" || tokens.Next() != "Q")
        return false;
    Name.remove_prefix(1);
    End = tokens.Offset(Content);
    // With the line end after it.
    if (End < Content.size() && std::isspace(static_cast<unsigned char>(Content[End])))
        ++End;
    return true;
}

// A change to the painter's drawing: so many bytes from At replaced by Text.
struct TEdit
{
    qsizetype At = 0, Length = 0;
    std::string Text;
};

// A run the painter drew in reading order, marked for readers that take a span's text in place of
// its glyphs: the span's start and end, and the changes to the drawing between.
struct TRunSpan
{
    std::string Start, Finish;
    std::vector<TEdit> Edits;
};

// The span of Run, drawn by the painter from From to To of Content. Readers that take a span's
// text lay it from where the first glyph drawn within it starts to where the advance of the last
// one ends, each where it was drawn, and take up the font and size of the last text shown before
// the span ends. Right to left those places are the run's ends but for a glyph's width; so the
// painter's text object that shows the first glyph is drawn in a space moved by the difference
// (the glyphs moved back, in place), the last glyph is shown with a character spacing that
// carries its advance to the run's right end, and the span ends after an empty text in the run's
// font at a size of its own, which keeps its text a word apart from the text around. None when
// the drawing is not as the painter writes a run: each text object in q/Q, in the painter's text
// space, its glyphs moved to and shown one at a time.
std::optional<TRunSpan> runSpan(const QByteArray &Content, qsizetype From, qsizetype To, const TPlaced &Run,
                                const QString &Texts, const TSpace &Painter)
{
    // The painter's text object of the first glyph, where that glyph starts, and the first move
    // there along the row (which the moved space takes back).
    const qsizetype bt = Content.indexOf("BT\n", From);
    if (bt < 0 || bt >= To || Content.lastIndexOf("Q\n", bt) > Content.lastIndexOf("q\n", bt))
        return std::nullopt;
    std::string_view move;
    double x = 0;
    bool turned = false, shown = false;
    {
        std::vector<std::string_view> operands;
        TTokens tokens(Content, bt + 3, To);
        for (std::string_view token = tokens.Next(); !token.empty() && !shown; token = tokens.Next()) {
            double value = 0;
            if (TTokens::Number(token, value) || token.front() == '/' || token.front() == '<') {
                operands.push_back(token);
                continue;
            }
            double v[6] = {};
            for (size_t i = 0; i < operands.size() && i < 6; ++i)
                TTokens::Number(operands[i], v[i]);
            if (token == "Tm" && operands.size() == 6) {
                turned = v[0] == 1 && v[1] == 0 && v[2] == 0 && v[3] == -1;
                x = v[4];
                move = operands[4];
            } else if (token == "Td" && operands.size() == 2) {
                x += v[0];
                if (turned && move.data() < operands[0].data() && move == "0")
                    move = operands[0];
            } else if (token == "Tj") {
                shown = true;
            } else if (token != "Tf") {
                return std::nullopt;
            }
            operands.clear();
        }
    }
    const double left = Painter.X(Run.X), right = Painter.X(Run.X + Run.Advance);
    if (!turned || !shown || std::abs(x - Painter.X(Run.First)) > 0.01)
        return std::nullopt;
    // The last glyph: shown last in the last text object, which q/Q closes.
    const qsizetype tj = Content.lastIndexOf("Tj\n", To);
    const qsizetype string = tj < 0 ? -1 : Content.lastIndexOf('<', tj);
    const qsizetype lastBt = string < 0 ? -1 : Content.lastIndexOf("BT\n", string);
    const qsizetype nextBt = tj < 0 ? -1 : Content.indexOf("BT\n", tj);
    if (string < bt || lastBt < bt || (nextBt >= 0 && nextBt < To) || Content.mid(tj + 3, 5) != "ET\nQ\n")
        return std::nullopt;
    // The run's font where the last glyph is shown.
    std::string_view font, size;
    {
        std::string_view before, last;
        TTokens tokens(Content, lastBt + 3, string);
        for (std::string_view token = tokens.Next(); !token.empty(); token = tokens.Next()) {
            if (token == "Tf") {
                font = before;
                size = last;
            }
            before = last;
            last = token;
        }
    }
    double fontSize = 0;
    if (font.size() < 2 || font.front() != '/' || !TTokens::Number(size, fontSize) || fontSize <= 0)
        return std::nullopt;
    TRunSpan span;
    // A tenth of the painter's unit is close enough for where readers lay the text.
    const double moved = std::round((Painter.X(Run.First) - left) * 10) / 10;
    if (moved != 0) {
        double value = 0;
        TTokens::Number(move, value);
        span.Edits.push_back({bt, 0, "1 0 0 1 " + number(moved) + " 0 cm\n"});
        // As exact as the painter wrote it: the glyphs stay where they were.
        char exact[32];
        const auto written = std::to_chars(exact, exact + sizeof exact, value - moved);
        span.Edits.push_back({move.data() - Content.constData(), qsizetype(move.size()),
                              std::string(exact, size_t(written.ptr - exact))});
    }
    const double spacing =
        std::round((right - Painter.X(Run.LastEnd) + (lastBt == bt ? moved : 0)) * 10) / 10;
    if (spacing != 0)
        span.Edits.push_back({string, 0, number(spacing) + " Tc "});
    span.Start = actualTextSpan(Texts.mid(Run.Font, Run.Code).toUcs4());
    span.Finish = "BT\n" + std::string(font) + ' ' + number(fontSize + 0.001) + " Tf\n() Tj\nET\nEMC\n";
    return span;
}

// A page's content as the painter wrote it with each of its marks replaced by the placements
// made after it up to the next: within the painter's text object right before the mark where
// there is one, else in a text object of their own; and the runs it drew in reading order in
// spans of their own (Texts, the runs' text). All of it in q/Q, so that what was placed before
// the first mark, and the page's forms, are written after it in the page's own space. The name
// the painter gave the marks' picture goes to Name. Empty when the marks are not as many as were
// drawn, or the painter's space is not the one the marks expect. A run drawn in pieces, each
// going on from the one before, is one span where readers that order text by where it lies read
// the page LeftToRight: they read its stretches in the order the span lays them. On a page they
// read right to left they read the stretches from the right, so each piece has a span of its own,
// where it lies.
QByteArray layAtMarks(const QByteArray &Content, const TStretch &Page, const TOpsWriter::TCodes &Hidden,
                      const QString &Texts, bool LeftToRight, QString &Name)
{
    Name.clear();
    const std::vector<TStretch> stretches = stretchesOf(Page);
    // The painter's space: the matrix it sets before anything else, outside any q/Q; its pixels
    // so many points, y downwards from the page's top (the page's height as the painter wrote
    // it, which may round the height it was asked for).
    const qsizetype firstGroup = Content.indexOf('q');
    TTokens start(Content, 0, firstGroup < 0 ? Content.size() : firstGroup);
    double m[6] = {};
    for (std::string_view token = start.Next(); !token.empty() && token != "cm"; token = start.Next()) {
        double value = 0;
        if (TTokens::Number(token, value)) {
            std::copy(m + 1, m + 6, m);
            m[5] = value;
        }
    }
    if (m[0] <= 0 || m[1] != 0 || m[2] != 0 || m[3] != -m[0] || m[4] != 0 || m[5] <= 0)
        return QByteArray();
    const TSpace painter{true, m[0], m[5]};
    // Where the group of each mark begins and ends, in the order drawn (the first stands for the
    // page's start).
    static const QByteArray needle =
        "1 0 0 1 " + QByteArray::number(MarkAt) + ' ' + QByteArray::number(MarkAt) + " cm";
    std::vector<std::pair<qsizetype, qsizetype>> marks{{0, 0}};
    for (qsizetype found = Content.indexOf(needle); found >= 0;
         found = Content.indexOf(needle, marks.back().second)) {
        qsizetype begin = 0, end = 0;
        std::string_view name;
        if (!markAt(Content, found, begin, end, name) || marks.size() >= stretches.size() ||
            (!Name.isEmpty() && Name != QLatin1String(name.data(), qsizetype(name.size()))))
            return QByteArray();
        Name = QString::fromLatin1(name.data(), qsizetype(name.size()));
        marks.emplace_back(begin, end);
    }
    if (marks.size() != stretches.size())
        return QByteArray();
    // The runs drawn in reading order: each starts at the end of the placements of a mark and
    // ends at the start of those of a later one.
    std::map<size_t, std::string> starts, finishes; // by mark
    std::vector<TEdit> edits;
    const auto goesOn = [LeftToRight](const TStretch &S) {
        return LeftToRight && S.first != S.second && (S.second - 1)->Kind == TPlaced::pkRun &&
               (S.second - 1)->Continues;
    };
    for (size_t k = 1; k < stretches.size(); ++k) {
        const TStretch &s = stretches[k];
        if (s.first == s.second || (s.second - 1)->Kind != TPlaced::pkRun || goesOn(s))
            continue;
        TPlaced run = *(s.second - 1);
        for (size_t j = k + 1; j < stretches.size(); ++j) {
            const TStretch &t = stretches[j];
            if (t.first != t.second && t.first->Kind == TPlaced::pkRunEnd && goesOn(t)) {
                // The run so far and the next piece, its text right after the run's.
                const TPlaced &next = *(t.second - 1);
                const double right = std::max(run.X + run.Advance, next.X + next.Advance);
                run.X = std::min(run.X, next.X);
                run.Advance = right - run.X;
                run.LastEnd = next.LastEnd;
                run.Code = next.Font + next.Code - run.Font;
                continue;
            }
            if (t.first != t.second && t.first->Kind == TPlaced::pkRunEnd) {
                if (auto span = runSpan(Content, marks[k].second, marks[j].first, run, Texts, painter)) {
                    starts[k] = std::move(span->Start);
                    finishes[j] = std::move(span->Finish);
                    std::move(span->Edits.begin(), span->Edits.end(), std::back_inserter(edits));
                }
                break;
            }
            if (std::any_of(t.first, t.second, [](const TPlaced &p) { return p.Kind == TPlaced::pkRun; }))
                break;
        }
    }
    std::sort(edits.begin(), edits.end(), [](const TEdit &a, const TEdit &b) { return a.At < b.At; });
    QByteArray out = "q\n";
    out.reserve(Content.size() + (Page.second - Page.first) * 16);
    // The painter's drawing from From to To, changed where the runs need.
    auto edit = edits.cbegin();
    const auto copy = [&](qsizetype From, qsizetype To) {
        for (; edit != edits.cend() && edit->At < To; ++edit) {
            out.append(Content.constData() + From, edit->At - From)
                .append(edit->Text.data(), qsizetype(edit->Text.size()));
            From = edit->At + edit->Length;
        }
        out.append(Content.constData() + From, To - From);
    };
    std::string ops;
    qsizetype at = 0;
    for (size_t k = 1; k < stretches.size(); ++k) {
        const auto [begin, end] = marks[k];
        const TPlaced *p = stretches[k].first, *last = stretches[k].second;
        if (p != last && p->Kind == TPlaced::pkRunEnd)
            ++p;
        if (last != p && (last - 1)->Kind == TPlaced::pkRun)
            --last;
        ops.clear();
        TOpsWriter writer(painter, Hidden, ops);
        qsizetype textEnd = 0;
        double x = 0, y = 0;
        // Where a run's span ends, what follows it goes in a text object of its own.
        const auto finish = finishes.find(k);
        const bool join = finish == finishes.end() &&
                          std::any_of(p, last, [](const TPlaced &P) { return P.Kind != TPlaced::pkForm; }) &&
                          painterTextBefore(Content, begin, textEnd, x, y);
        if (join)
            writer.InText(x, y);
        for (; p != last; ++p)
            if (p->Kind != TPlaced::pkForm)
                writer.Place(*p);
        writer.endText();
        if (join) {
            copy(at, textEnd);
            out.append(ops.data(), qsizetype(ops.size())).append("Q\n");
        } else {
            copy(at, begin);
            if (finish != finishes.end())
                out.append(finish->second.data(), qsizetype(finish->second.size()));
            if (!ops.empty())
                out.append("q\n").append(ops.data(), qsizetype(ops.size())).append("Q\n");
        }
        if (const auto span = starts.find(k); span != starts.end())
            out.append(span->second.data(), qsizetype(span->second.size()));
        at = end;
    }
    copy(at, Content.size());
    ops = afterDrawing(stretches[0], Page, m[5], Hidden);
    return out.append("\nQ\n").append(ops.data(), qsizetype(ops.size()));
}

} // namespace

// Clusters that carry their characters are glyphs of fonts of their own, a thousand units to
// the size they are shown at (the size of their characters, as readers expect of text).
constexpr double GlyphUnits = 1000;
// The most characters a glyph gives back: a longer cluster lays them beside it.
constexpr qsizetype MaxGlyphText = 100;
// The width of the glyph that gives back the characters after a cluster's first, in parts of
// the size: narrow enough for readers to take for no gap.
constexpr double FollowerWidth = 0.01;
// The box of a font of clusters, below and above the baseline, in parts of the size: a line's
// height, which readers take for the height of its text.
constexpr double FontBoxDescent = 0.2, FontBoxAscent = 0.8;

struct TPDFClusterLayer::TImpl
{
    // Compressed bytes kept in the side file.
    struct TStored
    {
        qint64 Offset = -1, Length = 0;
    };
    struct TCluster
    {
        QString Text;
        double Advance = 0, Size = 0;
        bool Defined = false;
        bool Picture = false;
        // A glyph of a font of clusters, else a form (when drawn). The glyph gives back the
        // first character; the rest follow it in a narrow glyph of their own.
        int Font = -1, Code = 0, Follower = 0;
        double Shown = 0; // the width of the glyph, the follower's aside
        bool Drawn = false;
        QRectF BBox; // points, y upwards
        TStored Content, Image, Mask;
        int Width = 0, Height = 0;
    };
    struct TFont
    {
        double Size = 0;
        // What code i + 2 shows: a cluster (its id) giving back Text, or with id 0 nothing but
        // Text, the characters that follow a cluster's first.
        std::vector<std::pair<int, QString>> Codes;
        std::unordered_map<QString, int> Followers; // their codes
    };
    struct TPage
    {
        // The page's placements and marks (not compressed), and the text of its runs drawn in
        // reading order (UTF-16).
        TStored Placings, Texts;
        int Marks = 0;
        // Characters shown on the page of left-to-right scripts less those of right-to-left ones.
        qsizetype LeftToRight = 0;
        double Height = 0;
        std::vector<int> Forms, Fonts, ClusterFonts;
    };

    QString SideName;
    QFile Side;
    qint64 SideSize = 0;
    bool SideFailed = false;
    std::vector<TCluster> Clusters; // by id
    std::vector<TFont> Fonts;
    std::vector<TPage> Pages;
    int Current = -1;
    QImage Mark;
    std::vector<TPlaced> Placings; // of the current page
    QString Texts;                 // of the current page's runs
    bool Placed = false;
    // The hidden fonts: the characters under each font's codes (code i + 1), and back.
    std::vector<std::vector<QString>> HiddenCodes;
    std::unordered_map<char32_t, std::pair<int, int>> Codes;

    TStored store(const QByteArray &Bytes)
    {
        TStored s;
        if (!Side.isOpen() && !SideFailed) {
            SideName = GetTempFileNameWithExt(QStringLiteral(".layer"));
            Side.setFileName(SideName);
            SideFailed = !Side.open(QIODevice::ReadWrite | QIODevice::Truncate);
        }
        if (SideFailed)
            return s;
        if (!Side.seek(SideSize) || Side.write(Bytes) != Bytes.size()) {
            SideFailed = true;
            return s;
        }
        s.Offset = SideSize;
        s.Length = Bytes.size();
        SideSize += Bytes.size();
        return s;
    }

    QByteArray load(const TStored &S)
    {
        if (S.Offset < 0 || !Side.seek(S.Offset))
            return QByteArray();
        QByteArray bytes = Side.read(S.Length);
        if (bytes.size() != S.Length)
            SideFailed = true;
        return bytes;
    }

    std::pair<int, int> codeOf(char32_t C)
    {
        auto it = Codes.find(C);
        if (it != Codes.end())
            return it->second;
        if (HiddenCodes.empty() || HiddenCodes.back().size() == CodesPerFont)
            HiddenCodes.emplace_back();
        HiddenCodes.back().push_back(QString::fromUcs4(&C, 1));
        const std::pair<int, int> code(int(HiddenCodes.size()) - 1, int(HiddenCodes.back().size()));
        Codes.emplace(C, code);
        return code;
    }

    void flushPage()
    {
        if (Current < 0)
            return;
        closeRun();
        TPage &page = Pages[size_t(Current)];
        if (!Placings.empty())
            page.Placings = store(QByteArray(reinterpret_cast<const char *>(Placings.data()),
                                             qsizetype(Placings.size() * sizeof(TPlaced))));
        Placings.clear();
        if (!Texts.isEmpty())
            page.Texts = store(QByteArray(reinterpret_cast<const char *>(Texts.utf16()), Texts.size() * 2));
        Texts.clear();
        for (std::vector<int> *list : {&page.Forms, &page.Fonts, &page.ClusterFonts}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
            list->shrink_to_fit();
        }
    }

    // Characters that show nothing, one empty glyph each spread over the width, left to right
    // in reading order. Right to left they are a span whose text is the characters the other way
    // round: readers that read text in place of glyphs by where it lies reverse right-to-left
    // words, readers that take glyphs in the order they are drawn read them as drawn.
    void hiddenText(TPage &Page, double X, double Y, double Width, double Size, const QString &Text,
                    bool RightToLeft)
    {
        const QList<uint> chars = Text.toUcs4();
        if (chars.isEmpty() || Size <= 0)
            return;
        // Marks take no room, as readers that give them none expect: the others share the width.
        const double each = std::max(Width, 0.01) /
                            double(std::max<qsizetype>(
                                1, chars.size() - std::count_if(chars.begin(), chars.end(), markCharacter)));
        // Readers that reverse right-to-left characters shown left to right in one piece of text
        // take them one at a time when the size changes between them.
        const bool oneByOne = std::any_of(chars.begin(), chars.end(), [](uint c) {
            return QChar::direction(c) == QChar::DirR || QChar::direction(c) == QChar::DirAL;
        });
        TPlaced p;
        if (RightToLeft) {
            p.Kind = TPlaced::pkSpan;
            p.Code = int(chars.size());
            Placings.push_back(p);
        }
        p.Kind = TPlaced::pkHidden;
        p.X = X;
        p.Y = Y;
        // Each glyph is half the size wide: scaled so that they fill the width.
        p.Scale = 200 * each / Size;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            std::tie(p.Font, p.Code) = codeOf(chars[i]);
            p.Advance = markCharacter(chars[i]) ? 0 : each;
            p.Size = oneByOne && i % 2 ? Size * (1 + 1e-4) : Size;
            Placings.push_back(p);
            Page.Fonts.push_back(p.Font);
            p.X += p.Advance;
        }
        if (RightToLeft) {
            p.Kind = TPlaced::pkSpanEnd;
            Placings.push_back(p);
        }
    }

    // Right-to-left characters handed piece by piece, each piece left of the one before, make
    // one run until something else is placed.
    struct TRun
    {
        QString Text;
        double Left = 0, Right = 0, Y = 0, Size = 0;
    };
    std::optional<TRun> Run;

    void rightToLeft(double X, double Y, double Width, double Size, const QString &Text)
    {
        if (Run && std::abs(Y - Run->Y) < 0.01 && Size == Run->Size &&
            std::abs(X + Width - Run->Left) < 0.01 * Size) {
            Run->Text += Text;
            Run->Left = X;
            return;
        }
        closeRun();
        Run = TRun{Text, X, X + Width, Y, Size};
    }

    void closeRun()
    {
        if (!Run || Current < 0)
            return;
        const TRun run = *Run;
        Run.reset();
        hiddenText(Pages[size_t(Current)], run.Left, run.Y, run.Right - run.Left, run.Size, run.Text, true);
    }

    bool copy(QFile &In, qint64 From, qint64 To, QIODevice &Out);
};

TPDFClusterLayer::TPDFClusterLayer() : d(std::make_unique<TImpl>()) {}

TPDFClusterLayer::~TPDFClusterLayer()
{
    if (d->Side.isOpen())
        d->Side.close();
    if (!d->SideName.isEmpty())
        QFile::remove(d->SideName);
}

bool TPDFClusterLayer::IsEmpty() const
{
    return !d->Placed;
}

void TPDFClusterLayer::Define(const TPDFCluster &Cluster)
{
    if (Cluster.Id <= 0)
        return;
    if (d->Clusters.size() <= size_t(Cluster.Id))
        d->Clusters.resize(size_t(Cluster.Id) + 1);
    TImpl::TCluster &c = d->Clusters[size_t(Cluster.Id)];
    c = TImpl::TCluster();
    c.Defined = true;
    c.Text = Cluster.Text;
    c.Advance = Cluster.Advance;
    c.Size = Cluster.Size;
    const bool glyph = !Cluster.Text.isEmpty() && Cluster.Text.size() <= MaxGlyphText && Cluster.Size > 0;
    // A glyph draws in units of the font, a form in points.
    const double scale = glyph ? GlyphUnits / Cluster.Size : 1;
    std::string drawing;
    if (!Cluster.Picture.isNull() && !Cluster.PictureBox.isEmpty()) {
        // The picture's colours and, as a mask of its own, its transparency.
        const QImage image = Cluster.Picture.convertToFormat(QImage::Format_ARGB32);
        QByteArray colours, alpha;
        colours.reserve(qsizetype(image.width()) * image.height() * 3);
        alpha.reserve(qsizetype(image.width()) * image.height());
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                colours += char(qRed(line[x]));
                colours += char(qGreen(line[x]));
                colours += char(qBlue(line[x]));
                alpha += char(qAlpha(line[x]));
            }
        }
        const QRectF &box = Cluster.PictureBox;
        drawing = "q " + number(box.width() * scale) + " 0 0 " + number(box.height() * scale) + ' ' +
                  number(box.left() * scale) + ' ' + number(-box.bottom() * scale) + " cm /I" +
                  std::to_string(Cluster.Id) + " Do Q\n";
        c.Drawn = c.Picture = true;
        c.Width = image.width();
        c.Height = image.height();
        c.BBox = QRectF(box.left(), -box.bottom(), box.width(), box.height());
        c.Image = d->store(deflate(colours));
        c.Mask = d->store(deflate(alpha));
    } else if (!Cluster.Outline.isEmpty()) {
        const QRectF box = Cluster.Outline.boundingRect();
        c.Drawn = true;
        c.BBox = QRectF(box.left(), -box.bottom(), box.width(), box.height());
        drawing = pathOperators(Cluster.Outline, scale);
    }
    if (glyph) {
        // A glyph of the last font of clusters, coloured by the text it is shown in unless it is
        // a picture.
        // Code 1 of each font is an empty glyph half the size wide: readers guess the size of
        // the text of such a font from the first width they find.
        // The glyph gives back the first character and the rest follow it in a narrow glyph of
        // their own: readers that take a glyph whose characters hold a mark for a mark give it
        // no width, and so would find a gap after the cluster.
        const QString first = Cluster.Text.left(Cluster.Text.at(0).isHighSurrogate() ? 2 : 1);
        const double follows = FollowerWidth * Cluster.Size;
        const QString rest = Cluster.Advance > 2 * follows ? Cluster.Text.mid(first.size()) : QString();
        const auto fits = [&](const TImpl::TFont &F) {
            const bool follower = !rest.isEmpty() && !F.Followers.count(rest);
            return F.Size == Cluster.Size && F.Codes.size() + 2 + (follower ? 1 : 0) <= CodesPerFont;
        };
        if (d->Fonts.empty() || !fits(d->Fonts.back())) {
            d->Fonts.emplace_back();
            d->Fonts.back().Size = Cluster.Size;
        }
        TImpl::TFont &font = d->Fonts.back();
        font.Codes.emplace_back(Cluster.Id, rest.isEmpty() ? Cluster.Text : first);
        c.Font = int(d->Fonts.size()) - 1;
        c.Code = int(font.Codes.size()) + 1;
        c.Shown = c.Advance;
        if (!rest.isEmpty()) {
            auto follower = font.Followers.find(rest);
            if (follower == font.Followers.end()) {
                font.Codes.emplace_back(0, rest);
                follower = font.Followers.emplace(rest, int(font.Codes.size()) + 1).first;
            }
            c.Follower = follower->second;
            c.Shown -= follows;
        }
        const QRectF &b = c.BBox;
        const std::string width = number(c.Shown * scale);
        // The font's box is a line's height (see Write); a glyph that reaches beyond it (marks
        // stacked high, tall emoji) is declared without a box of its own, which readers would
        // otherwise refuse as lying outside the font's.
        const bool inFontBox = b.top() >= -FontBoxDescent * Cluster.Size + 0.01 &&
                               b.bottom() <= FontBoxAscent * Cluster.Size - 0.01;
        const std::string metrics = c.Picture || !c.Drawn || !inFontBox
                                        ? width + " 0 d0\n"
                                        : width + " 0 " + number(b.left() * scale) + ' ' +
                                              number(b.top() * scale) + ' ' + number(b.right() * scale) +
                                              ' ' + number(b.bottom() * scale) + " d1\n";
        c.Content = d->store(deflate(QByteArray::fromStdString(metrics + drawing)));
    } else if (c.Drawn) {
        c.Content = d->store(deflate(QByteArray::fromStdString(drawing)));
    }
}

void TPDFClusterLayer::BeginPage(int Page, double Height)
{
    d->flushPage();
    if (Page < 0)
        return;
    if (d->Pages.size() <= size_t(Page))
        d->Pages.resize(size_t(Page) + 1);
    d->Current = Page;
    d->Pages[size_t(Page)].Height = Height;
}

void TPDFClusterLayer::Place(int Id, double X, double Y, const QColor &Colour)
{
    if (d->Current < 0 || Id <= 0 || size_t(Id) >= d->Clusters.size() || !d->Clusters[size_t(Id)].Defined)
        return;
    TImpl::TPage &page = d->Pages[size_t(d->Current)];
    const TImpl::TCluster &c = d->Clusters[size_t(Id)];
    d->Placed = true;
    TPlaced p;
    p.X = X;
    p.Y = Y;
    // Coloured by the text unless it is a picture.
    p.Coloured = !c.Picture;
    p.Colour = Colour.rgb();
    if (c.Font >= 0) {
        d->closeRun();
        // Shown as text, the characters after the first in a narrow glyph at its end.
        p.Font = c.Font;
        p.Code = c.Code;
        p.Size = d->Fonts[size_t(c.Font)].Size;
        p.Advance = c.Shown;
        d->Placings.push_back(p);
        if (c.Follower > 0) {
            p.X += c.Shown;
            p.Code = c.Follower;
            p.Advance = c.Advance - c.Shown;
            d->Placings.push_back(p);
        }
        page.ClusterFonts.push_back(c.Font);
        return;
    }
    if (c.Drawn) {
        p.Kind = TPlaced::pkForm;
        p.Code = Id;
        d->Placings.push_back(p);
        page.Forms.push_back(Id);
    }
    // A cluster too long for a glyph lays its characters beside it.
    if (!c.Text.isEmpty()) {
        d->closeRun();
        d->hiddenText(page, X, Y, c.Advance, c.Size, c.Text, false);
    }
}

void TPDFClusterLayer::Here(QPainter &Painter)
{
    if (d->Current < 0)
        return;
    d->closeRun();
    TPlaced mark;
    mark.Kind = TPlaced::pkMark;
    d->Placings.push_back(mark);
    ++d->Pages[size_t(d->Current)].Marks;
    if (d->Mark.isNull()) {
        d->Mark = QImage(1, 1, QImage::Format_Mono);
        d->Mark.fill(0);
    }
    // Always the same picture: the painter writes it once and names it on every page.
    Painter.drawImage(QRectF(MarkAt, MarkAt, 1, 1), d->Mark);
}

void TPDFClusterLayer::HiddenText(double X, double Y, double Width, double Size, const QString &Text,
                                  bool RightToLeft)
{
    if (d->Current < 0 || Text.isEmpty())
        return;
    d->Placed = true;
    if (RightToLeft) {
        d->rightToLeft(X, Y, Width, Size, Text);
        return;
    }
    d->closeRun();
    d->hiddenText(d->Pages[size_t(d->Current)], X, Y, Width, Size, Text, false);
}

void TPDFClusterLayer::Shown(QStringView Text)
{
    if (d->Current < 0)
        return;
    qsizetype &balance = d->Pages[size_t(d->Current)].LeftToRight;
    for (const char32_t c : Text.toUcs4()) {
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirL)
            ++balance;
        else if (direction == QChar::DirR || direction == QChar::DirAL)
            --balance;
    }
}

bool PDFReadAsNumber(char32_t C)
{
    const QChar::Direction d = QChar::direction(C);
    return d == QChar::DirEN || d == QChar::DirES || d == QChar::DirET || d == QChar::DirCS ||
           d == QChar::DirAN;
}

void TPDFClusterLayer::BeginRun(double Left, double Right, double First, double LastEnd, const QString &Text,
                                bool Continues)
{
    if (d->Current < 0)
        return;
    d->closeRun();
    d->Placed = true;
    TPlaced run;
    run.Kind = TPlaced::pkRun;
    run.X = Left;
    run.Advance = Right - Left;
    run.First = First;
    run.LastEnd = LastEnd;
    run.Continues = Continues;
    run.Font = int(d->Texts.size());
    run.Code = int(Text.size());
    d->Texts += Text;
    d->Placings.push_back(run);
}

void TPDFClusterLayer::EndRun()
{
    if (d->Current < 0)
        return;
    d->closeRun();
    TPlaced end;
    end.Kind = TPlaced::pkRunEnd;
    d->Placings.push_back(end);
}

bool TPDFClusterLayer::TImpl::copy(QFile &In, qint64 From, qint64 To, QIODevice &Out)
{
    if (!In.seek(From))
        return false;
    QByteArray buffer;
    for (qint64 at = From; at < To;) {
        buffer = In.read(std::min(CopyChunk, To - at));
        if (buffer.isEmpty() || Out.write(buffer) != buffer.size())
            return false;
        at += buffer.size();
    }
    return true;
}

bool TPDFClusterLayer::Write(const QString &Source, const QString &Dest, const TPDFLayerInfo *Info,
                             QString *Error)
{
    const auto fail = [Error](const QString &Why) {
        if (Error)
            *Error = Why;
        return false;
    };
    d->flushPage();
    d->Current = -1;
    if (d->SideFailed)
        return fail(QStringLiteral("the placements could not be kept"));
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    const qint64 size = in.size();

    // The painter's file: one cross-reference table at its end, every object in it.
    if (!in.seek(std::max<qint64>(0, size - 1024)))
        return fail(in.errorString());
    const QString tail = QString::fromLatin1(in.read(1024));
    static const QRegularExpression startRe(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch start = startRe.match(tail);
    const qint64 xref = start.hasMatch() ? start.captured(1).toLongLong() : -1;
    if (xref <= 0 || xref >= size || !in.seek(xref))
        return fail(QStringLiteral("no cross-reference table"));
    if (in.readLine().trimmed() != "xref")
        return fail(QStringLiteral("no cross-reference table"));
    std::vector<qint64> offsets;
    for (;;) {
        const QByteArray line = in.readLine().trimmed();
        if (line.startsWith("trailer"))
            break;
        const QList<QByteArray> parts = line.split(' ');
        bool ok1 = false, ok2 = false;
        const qint64 first = parts.value(0).toLongLong(&ok1), count = parts.value(1).toLongLong(&ok2);
        if (parts.size() != 2 || !ok1 || !ok2 || first < 0 || count < 0 || first + count > 10000000)
            return fail(QStringLiteral("an unexpected cross-reference table"));
        if (offsets.size() < size_t(first + count))
            offsets.resize(size_t(first + count), 0);
        for (qint64 i = 0; i < count; ++i) {
            const QByteArray entry = in.read(20);
            if (entry.size() != 20)
                return fail(QStringLiteral("an unexpected cross-reference table"));
            if (entry.at(17) == 'n')
                offsets[size_t(first + i)] = entry.left(10).toLongLong();
        }
    }
    const QString trailer = QString::fromLatin1(in.read(std::min<qint64>(4096, size - in.pos())));
    const int root = toInt(QRegularExpression(QStringLiteral("/Root\\s+(\\d+)\\s+0\\s+R")).match(trailer));
    const int info = toInt(QRegularExpression(QStringLiteral("/Info\\s+(\\d+)\\s+0\\s+R")).match(trailer));
    const int objects = int(offsets.size());
    if (root <= 0 || root >= objects || offsets[size_t(root)] <= 0)
        return fail(QStringLiteral("no document catalogue"));

    // Where each object ends: where the next begins, or the table.
    std::vector<int> order;
    for (int n = 1; n < objects; ++n)
        if (offsets[size_t(n)] > 0 && offsets[size_t(n)] < xref)
            order.push_back(n);
    std::sort(order.begin(), order.end(),
              [&offsets](int a, int b) { return offsets[size_t(a)] < offsets[size_t(b)]; });
    std::vector<qint64> ends(size_t(objects), 0);
    for (size_t i = 0; i < order.size(); ++i)
        ends[size_t(order[i])] = i + 1 < order.size() ? offsets[size_t(order[i + 1])] : xref;
    const auto read = [&](int N) -> QByteArray {
        if (N <= 0 || N >= objects || offsets[size_t(N)] <= 0 ||
            ends[size_t(N)] - offsets[size_t(N)] > DictionaryLimit || !in.seek(offsets[size_t(N)]))
            return QByteArray();
        return in.read(ends[size_t(N)] - offsets[size_t(N)]);
    };
    const QRegularExpression refRe(QStringLiteral("(\\d+)\\s+0\\s+R"));
    const auto keyRef = [](const QByteArray &Object, const char *Key) {
        const QRegularExpression re(QStringLiteral("%1\\s+(\\d+)\\s+0\\s+R").arg(QLatin1String(Key)));
        return toInt(re.match(QString::fromLatin1(Object)));
    };
    // The pages in their order.
    const int pagesRoot = keyRef(read(root), "/Pages");
    const QString pagesObject = QString::fromLatin1(read(pagesRoot));
    const qsizetype kids = pagesObject.indexOf(QLatin1String("/Kids"));
    const qsizetype kidsEnd = kids < 0 ? -1 : pagesObject.indexOf(u']', kids);
    if (kids < 0 || kidsEnd < 0)
        return fail(QStringLiteral("no page tree"));
    std::vector<int> pages;
    for (auto it = refRe.globalMatch(QStringView(pagesObject).mid(kids, kidsEnd - kids)); it.hasNext();)
        pages.push_back(toInt(it.next()));

    // The objects that change: the pages that get a layer, their resources; and the numbers of
    // what is added.
    int next = objects;
    const int wrapObject = next++;
    const int glyphObject = next++, followerObject = next++, markObject = next++;
    std::vector<std::pair<int, int>> fontObjects; // hidden fonts: the font, its map
    for (size_t f = 0; f < d->HiddenCodes.size(); ++f) {
        fontObjects.emplace_back(next, next + 1);
        next += 2;
    }
    std::vector<std::pair<int, int>> clusterFontObjects; // fonts of clusters: the font, its map
    for (size_t f = 0; f < d->Fonts.size(); ++f) {
        clusterFontObjects.emplace_back(next, next + 1);
        next += 2;
    }
    // Each cluster: its form or glyph procedure, and its picture with the mask.
    struct TClusterObjects
    {
        int Content = 0, Image = 0, Mask = 0;
    };
    std::vector<TClusterObjects> clusterObjects(d->Clusters.size());
    for (size_t id = 1; id < d->Clusters.size(); ++id) {
        const TImpl::TCluster &c = d->Clusters[id];
        if (c.Content.Offset >= 0)
            clusterObjects[id].Content = next++;
        if (c.Picture) {
            clusterObjects[id].Image = next++;
            clusterObjects[id].Mask = next++;
        }
    }
    // The body of an object as the painter wrote it: between its header and "endobj".
    static const QRegularExpression headerRe(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+obj\\s*"));
    static const QRegularExpression streamRe(QStringLiteral(">>\\s*stream\\r?\\n"));
    const auto body = [](const QByteArray &Object) {
        const QString text = QString::fromLatin1(Object);
        const QRegularExpressionMatch header = headerRe.match(text);
        const qsizetype from = header.hasMatch() ? header.capturedEnd() : 0;
        const qsizetype to = Object.lastIndexOf("endobj");
        return Object.mid(from, (to > from ? to : Object.size()) - from).trimmed().toStdString();
    };
    // The data of a stream object the painter wrote, inflated, and the object that holds its
    // length (0 when it holds it itself); false when it is not a stream the copy can read.
    static const QRegularExpression lengthRe(QStringLiteral("/Length\\s+(\\d+)(\\s+0\\s+R)?"));
    const auto streamOf = [&](int N, QByteArray &Data, int &LengthObject) {
        const QByteArray object = read(N);
        const QRegularExpressionMatch start = streamRe.match(QString::fromLatin1(object));
        if (!start.hasMatch())
            return false;
        const QString dictionary = QString::fromLatin1(object.left(start.capturedStart()));
        const QRegularExpressionMatch length = lengthRe.match(dictionary);
        LengthObject = length.captured(2).isEmpty() ? 0 : toInt(length);
        const qint64 size = LengthObject > 0
                                ? QByteArray::fromStdString(body(read(LengthObject))).toLongLong()
                                : toInt(length);
        if (!length.hasMatch() || LengthObject < 0 || size <= 0 || start.capturedEnd() + size > object.size())
            return false;
        Data = object.mid(start.capturedEnd(), size);
        if (dictionary.contains(QLatin1String("/FlateDecode")))
            Data = inflate(Data);
        else if (dictionary.contains(QLatin1String("/Filter"))) {
            Data.clear();
        }
        return !Data.isEmpty();
    };
    // The entry of a dictionary of resources that names an object.
    const auto entryOf = [](const QByteArray &Resources, const QString &Name) {
        return QRegularExpression(
                   QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(QRegularExpression::escape(Name)))
            .match(QString::fromLatin1(Resources));
    };
    // A page with marks gets the painter's drawing again with its stretches in their places; the
    // painter's own content is then left out, and so is the marks' picture once no page shows it.
    std::map<int, size_t> pageOf, resourcesOf;
    std::vector<int> contentObjects(pages.size(), 0);
    std::vector<TImpl::TStored> laid(pages.size());
    std::vector<QString> markNames(pages.size());
    std::set<int> dropped, markPictures;
    bool allLaid = true;
    for (size_t p = 0; p < pages.size() && p < d->Pages.size(); ++p) {
        if (d->Pages[p].Placings.Offset < 0)
            continue;
        const QByteArray pageObject = read(pages[p]);
        const int resources = keyRef(pageObject, "/Resources");
        if (resources <= 0 || resourcesOf.count(resources))
            return fail(QStringLiteral("an unexpected page"));
        pageOf[pages[p]] = p;
        resourcesOf[resources] = p;
        contentObjects[p] = next++;
        if (d->Pages[p].Marks == 0)
            continue;
        const int content = keyRef(pageObject, "/Contents");
        QByteArray drawing;
        int lengthObject = 0;
        const QByteArray stored = d->load(d->Pages[p].Placings), texts = d->load(d->Pages[p].Texts);
        const QByteArray together =
            content > 0 && streamOf(content, drawing, lengthObject)
                ? layAtMarks(drawing, placingsOf(stored), d->HiddenCodes,
                             QString::fromUtf16(reinterpret_cast<const char16_t *>(texts.constData()),
                                                texts.size() / 2),
                             d->Pages[p].LeftToRight >= 0, markNames[p])
                : QByteArray();
        const QRegularExpressionMatch picture = entryOf(read(resources), markNames[p]);
        if (together.isEmpty() || !picture.hasMatch()) {
            // The stretches go after the page's drawing, where readers still find them by place.
            allLaid = false;
            markNames[p].clear();
            continue;
        }
        laid[p] = d->store(deflate(together));
        dropped.insert(content);
        if (lengthObject > 0)
            dropped.insert(lengthObject);
        markPictures.insert(toInt(picture));
    }
    for (const int picture : allLaid ? markPictures : std::set<int>()) {
        dropped.insert(picture);
        const QRegularExpressionMatch length = lengthRe.match(QString::fromLatin1(read(picture).left(4096)));
        if (!length.captured(2).isEmpty() && toInt(length) > 0)
            dropped.insert(toInt(length));
    }
    const int infoObject = Info ? next++ : info;

    TAtomicFile out(Dest);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    std::vector<qint64> written(size_t(next), 0);
    std::string pending; // written in large pieces
    const auto put = [&](const std::string &Bytes) {
        pending += Bytes;
        if (pending.size() < size_t(CopyChunk))
            return true;
        const bool ok = out.write(pending.data(), qint64(pending.size())) == qint64(pending.size());
        pending.clear();
        return ok;
    };
    const auto drain = [&] {
        const bool ok =
            pending.empty() || out.write(pending.data(), qint64(pending.size())) == qint64(pending.size());
        pending.clear();
        return ok;
    };
    const auto position = [&] { return out.pos() + qint64(pending.size()); };
    const auto stream = [&](int N, const std::string &Dictionary, const QByteArray &Data) {
        written[size_t(N)] = position();
        return put(std::to_string(N) + " 0 obj\n<<" + Dictionary + " /Length " + std::to_string(Data.size()) +
                   ">>\nstream\n") &&
               put(Data.toStdString()) && put("\nendstream\nendobj\n");
    };
    // From version 1.5 the small objects go into compressed object streams, found through a
    // cross-reference stream: a file as small as the document pass made it before.
    const bool packing = Info && Info->MinorVersion >= 5;
    struct TPacked
    {
        int Stream = 0, Index = 0;
    };
    std::vector<TPacked> packed{size_t(next), TPacked()};
    std::string packIndex, packData;
    std::vector<int> packNumbers;
    const auto flushPack = [&] {
        if (packNumbers.empty())
            return true;
        const int number = next++;
        written.resize(size_t(next), 0);
        packed.resize(size_t(next));
        for (size_t i = 0; i < packNumbers.size(); ++i)
            packed[size_t(packNumbers[i])] = TPacked{number, int(i)};
        const std::string dictionary = " /Type /ObjStm /N " + std::to_string(packNumbers.size()) +
                                       " /First " + std::to_string(packIndex.size()) +
                                       " /Filter /FlateDecode";
        const bool done =
            stream(number, dictionary, deflate(QByteArray::fromStdString(packIndex + packData)));
        packIndex.clear();
        packData.clear();
        packNumbers.clear();
        return done;
    };
    const auto pack = [&](int N, const std::string &Body) {
        packIndex += std::to_string(N) + ' ' + std::to_string(packData.size()) + ' ';
        packData += Body + '\n';
        packNumbers.push_back(N);
        return packNumbers.size() < 100 && packData.size() < size_t(CopyChunk) / 4 ? true : flushPack();
    };
    const auto object = [&](int N, const std::string &Body) {
        if (packing)
            return pack(N, Body);
        written[size_t(N)] = position();
        return put(std::to_string(N) + " 0 obj\n" + Body + "\nendobj\n");
    };
    bool ok = put("%PDF-1." + std::to_string(Info ? Info->MinorVersion : 4) + "\n%\xE2\xE3\xCF\xD3\n");
    for (size_t i = 0; ok && i < order.size(); ++i) {
        const int n = order[size_t(i)];
        if (dropped.count(n))
            continue;
        const auto page = pageOf.find(n);
        const auto resources = resourcesOf.find(n);
        const bool changed = page != pageOf.end() || resources != resourcesOf.end();
        if (!changed && (!packing || ends[size_t(n)] - offsets[size_t(n)] > 65536)) {
            ok = drain();
            written[size_t(n)] = out.pos();
            ok = ok && d->copy(in, offsets[size_t(n)], ends[size_t(n)], out);
            continue;
        }
        QByteArray text = read(n);
        if (!changed) {
            if (streamRe.match(QString::fromLatin1(text)).hasMatch()) {
                written[size_t(n)] = position();
                ok = put(text.toStdString());
            } else {
                ok = pack(n, body(text));
            }
            continue;
        }
        if (page != pageOf.end()) {
            // The page's own drawing in q/Q, then the layer.
            static const QRegularExpression contentsRe(QStringLiteral("/Contents\\s+(\\d+)\\s+0\\s+R"));
            const QRegularExpressionMatch m = contentsRe.match(QString::fromLatin1(text));
            if (!m.hasMatch()) {
                ok = false;
                break;
            }
            const QByteArray own = QByteArray::number(contentObjects[page->second]) + " 0 R";
            text.replace(m.capturedStart(), m.capturedLength(),
                         laid[page->second].Offset >= 0
                             ? "/Contents " + own
                             : QByteArray("/Contents [") + QByteArray::number(wrapObject) + " 0 R " +
                                   m.captured(1).toLatin1() + " 0 R " + own + ']');
        } else {
            const TImpl::TPage &p = d->Pages[resources->second];
            // The marks' picture, which the page no longer shows.
            if (const QString &name = markNames[resources->second]; !name.isEmpty())
                if (const QRegularExpressionMatch mark = entryOf(text, name); mark.hasMatch())
                    text.remove(mark.capturedStart(), mark.capturedLength());
            std::string forms, fonts;
            for (const int id : p.Forms)
                forms += "/Kc" + std::to_string(id) + ' ' +
                         std::to_string(clusterObjects[size_t(id)].Content) + " 0 R\n";
            for (const int f : p.Fonts)
                fonts += "/Hf" + std::to_string(f + 1) + ' ' + std::to_string(fontObjects[size_t(f)].first) +
                         " 0 R\n";
            for (const int f : p.ClusterFonts)
                fonts += "/Kf" + std::to_string(f + 1) + ' ' +
                         std::to_string(clusterFontObjects[size_t(f)].first) + " 0 R\n";
            for (const auto &[key, entries] : {std::pair<const char *, std::string>{"/XObject", forms},
                                               std::pair<const char *, std::string>{"/Font", fonts}}) {
                if (entries.empty())
                    continue;
                const QRegularExpression re(QStringLiteral("%1\\s*<<").arg(QLatin1String(key)));
                const QRegularExpressionMatch m = re.match(QString::fromLatin1(text));
                if (m.hasMatch()) {
                    text.insert(m.capturedEnd(), "\n" + QByteArray::fromStdString(entries));
                } else {
                    const qsizetype close = text.lastIndexOf(">>");
                    if (close < 0) {
                        ok = false;
                        break;
                    }
                    text.insert(close,
                                QByteArray(key) + " <<\n" + QByteArray::fromStdString(entries) + ">>\n");
                }
            }
        }
        if (packing) {
            ok = ok && pack(n, body(text));
        } else {
            written[size_t(n)] = position();
            ok = ok && put(text.toStdString());
        }
    }
    // What the layer adds.
    ok = ok && stream(wrapObject, "", QByteArray("q\n"));
    ok = ok && stream(glyphObject, "", QByteArray("500 0 d0\n")) &&
         stream(followerObject, "",
                QByteArray::fromStdString(number(FollowerWidth * GlyphUnits) + " 0 d0\n")) &&
         stream(markObject, "", QByteArray("0 0 d0\n"));
    for (size_t f = 0; ok && f < fontObjects.size(); ++f) {
        // Empty glyphs half the size wide (the width readers take for a letter of a font of this
        // kind when they guess its size), the box a line's height for the readers' layout.
        const size_t count = d->HiddenCodes[f].size();
        std::string widths, differences;
        for (size_t i = 0; i < count; ++i) {
            const bool mark = markCharacter(d->HiddenCodes[f][i].toUcs4().value(0));
            widths += mark ? " 0" : " 500";
            differences += mark ? " /m" : " /g";
        }
        ok =
            object(
                fontObjects[f].first,
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 1000 800] /FontMatrix [0.001 0 0 0.001 0 0]"
                " /CharProcs << /g " +
                    std::to_string(glyphObject) + " 0 R /m " + std::to_string(markObject) +
                    " 0 R >> /Encoding << /Type /Encoding /Differences [1" + differences +
                    "] >> /FirstChar 1 /LastChar " + std::to_string(count) + " /Widths [" + widths +
                    " ] /Resources << >> /ToUnicode " + std::to_string(fontObjects[f].second) + " 0 R >>") &&
            stream(fontObjects[f].second, " /Filter /FlateDecode",
                   deflate(QByteArray::fromStdString(toUnicodeMap(d->HiddenCodes[f]))));
    }
    for (size_t f = 0; ok && f < clusterFontObjects.size(); ++f) {
        // The glyphs of the clusters with their widths and the characters they give back; the box
        // holds them all and a line's height, which readers take for the text's.
        const std::vector<std::pair<int, QString>> &codes = d->Fonts[f].Codes;
        const double scale = GlyphUnits / d->Fonts[f].Size;
        std::string widths = " 500", differences = " /g",
                    procs = "/g " + std::to_string(glyphObject) + " 0 R /z " +
                            std::to_string(followerObject) + " 0 R ",
                    pictures;
        std::vector<QString> texts{QString()};
        QRectF box;
        for (size_t i = 0; i < codes.size(); ++i) {
            const auto &[id, text] = codes[i];
            texts.push_back(text);
            if (id == 0) {
                // The characters that follow a cluster's first.
                widths += ' ' + number(FollowerWidth * GlyphUnits);
                differences += " /z";
                continue;
            }
            const TImpl::TCluster &c = d->Clusters[size_t(id)];
            const std::string name = "/c" + std::to_string(i + 1);
            widths += ' ' + number(c.Shown * scale);
            differences += ' ' + name;
            procs += name + ' ' + std::to_string(clusterObjects[size_t(id)].Content) + " 0 R ";
            if (c.Picture)
                pictures += "/I" + std::to_string(id) + ' ' +
                            std::to_string(clusterObjects[size_t(id)].Image) + " 0 R ";
            box |= QRectF(c.BBox.left(), 0, c.BBox.width(), 1);
            box |= QRectF(0, 0, std::max(c.Advance, 0.01), 1);
        }
        // Readers take a line's height from the box: that of the text around the clusters.
        box.setTop(-FontBoxDescent * d->Fonts[f].Size);
        box.setBottom(FontBoxAscent * d->Fonts[f].Size);
        ok = object(clusterFontObjects[f].first,
                    "<< /Type /Font /Subtype /Type3 /FontBBox [" + number(box.left() * scale) + ' ' +
                        number(box.top() * scale) + ' ' + number(box.right() * scale) + ' ' +
                        number(box.bottom() * scale) + "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " +
                        procs + ">> /Encoding << /Type /Encoding /Differences [1" + differences +
                        "] >> /FirstChar 1 /LastChar " + std::to_string(codes.size() + 1) + " /Widths [" +
                        widths + " ] /Resources << /XObject << " + pictures + ">> >> /ToUnicode " +
                        std::to_string(clusterFontObjects[f].second) + " 0 R >>") &&
             stream(clusterFontObjects[f].second, " /Filter /FlateDecode",
                    deflate(QByteArray::fromStdString(toUnicodeMap(texts))));
    }
    for (size_t id = 1; ok && id < d->Clusters.size(); ++id) {
        const TImpl::TCluster &c = d->Clusters[id];
        if (c.Picture) {
            const std::string image = " /Type /XObject /Subtype /Image /Width " + std::to_string(c.Width) +
                                      " /Height " + std::to_string(c.Height) + " /BitsPerComponent 8";
            ok = stream(clusterObjects[id].Image,
                        image + " /ColorSpace /DeviceRGB /SMask " + std::to_string(clusterObjects[id].Mask) +
                            " 0 R /Filter /FlateDecode",
                        d->load(c.Image)) &&
                 stream(clusterObjects[id].Mask, image + " /ColorSpace /DeviceGray /Filter /FlateDecode",
                        d->load(c.Mask));
        }
        if (!ok || clusterObjects[id].Content == 0)
            continue;
        if (c.Font >= 0) {
            ok = stream(clusterObjects[id].Content, " /Filter /FlateDecode", d->load(c.Content));
            continue;
        }
        const QRectF &b = c.BBox;
        const std::string bbox = " /BBox [" + number(b.left()) + ' ' + number(b.top()) + ' ' +
                                 number(b.right()) + ' ' + number(b.bottom()) + ']';
        const std::string resources = c.Picture ? " /Resources << /XObject << /I" + std::to_string(id) + ' ' +
                                                      std::to_string(clusterObjects[id].Image) + " 0 R >> >>"
                                                : std::string(" /Resources << >>");
        ok = stream(clusterObjects[id].Content,
                    " /Type /XObject /Subtype /Form" + bbox + resources + " /Filter /FlateDecode",
                    d->load(c.Content));
    }
    for (size_t p = 0; ok && p < contentObjects.size(); ++p) {
        if (contentObjects[p] <= 0)
            continue;
        if (laid[p].Offset >= 0) {
            ok = stream(contentObjects[p], " /Filter /FlateDecode", d->load(laid[p]));
            continue;
        }
        // After the page's own drawing, which the wrap keeps in q/Q.
        const QByteArray stored = d->load(d->Pages[p].Placings);
        const TStretch page = placingsOf(stored);
        ok = stream(contentObjects[p], " /Filter /FlateDecode",
                    deflate(QByteArray::fromStdString(
                        "\nQ\n" + afterDrawing(page, page, d->Pages[p].Height, d->HiddenCodes))));
    }
    if (ok && Info) {
        std::string entries;
        const std::pair<const char *, QString> fields[] = {
            {"/Title", Info->Title},       {"/Author", Info->Author},   {"/Subject", Info->Subject},
            {"/Keywords", Info->Keywords}, {"/Creator", Info->Creator}, {"/Producer", Info->Producer}};
        for (const auto &[key, value] : fields)
            if (!value.isEmpty())
                entries += std::string(key) + ' ' + textString(value) + '\n';
        const QDateTime now = QDateTime::currentDateTime();
        const int offset = now.offsetFromUtc() / 60;
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02d'%02d'", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                      std::abs(offset) % 60);
        entries +=
            "/CreationDate (D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + zone + ")\n";
        ok = object(infoObject, "<<\n" + entries + ">>");
    }
    ok = ok && flushPack() && !d->SideFailed;
    const QByteArray id =
        QCryptographicHash::hash(
            (Dest + QString::number(position()) + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                .toUtf8(),
            QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    std::string trailerKeys = " /Root " + std::to_string(root) + " 0 R";
    if (infoObject > 0)
        trailerKeys += " /Info " + std::to_string(infoObject) + " 0 R";
    trailerKeys += " /ID [<" + id.toStdString() + "> <" + id.toStdString() + ">]";
    if (packing) {
        // The cross-reference stream: a type, an offset or object stream, a generation or index.
        const int number = next++;
        written.resize(size_t(next), 0);
        packed.resize(size_t(next));
        const qint64 table = position();
        written[size_t(number)] = table;
        QByteArray entries;
        entries.reserve(next * 8);
        const auto entry = [&entries](int Type, qint64 Field, int Second) {
            entries += char(Type);
            for (int shift = 32; shift >= 0; shift -= 8)
                entries += char((Field >> shift) & 0xFF);
            entries += char((Second >> 8) & 0xFF);
            entries += char(Second & 0xFF);
        };
        for (int n = 0; n < next; ++n) {
            if (n == 0)
                entry(0, 0, 0xFFFF);
            else if (written[size_t(n)] > 0)
                entry(1, written[size_t(n)], 0);
            else if (packed[size_t(n)].Stream > 0)
                entry(2, packed[size_t(n)].Stream, packed[size_t(n)].Index);
            else
                entry(0, 0, 0);
        }
        ok = ok &&
             stream(number,
                    " /Type /XRef /Size " + std::to_string(next) + " /W [1 5 2]" + trailerKeys +
                        " /Filter /FlateDecode",
                    deflate(entries)) &&
             put("startxref\n" + std::to_string(table) + "\n%%EOF\n") && drain();
    } else {
        const qint64 table = position();
        std::string xrefText = "xref\n0 " + std::to_string(next) + "\n0000000000 65535 f \n";
        for (int n = 1; ok && n < next; ++n) {
            char entry[32];
            if (written[size_t(n)] > 0)
                std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                              static_cast<long long>(written[size_t(n)]));
            else
                std::snprintf(entry, sizeof entry, "0000000000 00001 f \n");
            xrefText += entry;
            if (xrefText.size() > size_t(CopyChunk)) {
                ok = put(xrefText);
                xrefText.clear();
            }
        }
        ok = ok && put(xrefText) &&
             put("trailer\n<< /Size " + std::to_string(next) + trailerKeys + " >>\nstartxref\n" +
                 std::to_string(table) + "\n%%EOF\n") &&
             drain();
    }
    if (!ok) {
        const QString why = out.errorString();
        out.Discard();
        return fail(why.isEmpty() ? QStringLiteral("the file could not be written") : why);
    }
    if (!out.Commit())
        return fail(out.errorString());
    return true;
}
