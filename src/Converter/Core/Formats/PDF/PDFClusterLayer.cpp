#include "Converter/Core/Formats/PDF/PDFClusterLayer.h"

#include "Common/xFileUtil.h"
#include "Platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <unordered_map>
#include <vector>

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
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", Digits, Value);
    return buffer;
}

QByteArray deflate(const QByteArray &Data)
{
    // qCompress writes a zlib stream after four bytes of length: what FlateDecode reads.
    return qCompress(Data).mid(4);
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

} // namespace

// Clusters that carry their characters are glyphs of fonts of their own, a thousand units to
// the size they are shown at (the size of their characters, as readers expect of text).
constexpr double GlyphUnits = 1000;
// The most characters a glyph gives back: a longer cluster lays them beside it.
constexpr qsizetype MaxGlyphText = 100;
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
        int Font = -1, Code = 0; // a glyph of a font of clusters, else a form (when drawn)
        bool Drawn = false;
        QRectF BBox; // points, y upwards
        TStored Content, Image, Mask;
        int Width = 0, Height = 0;
    };
    struct TFont
    {
        double Size = 0;
        std::vector<int> Ids; // the cluster under code i + 1
    };
    struct TPage
    {
        TStored Ops; // not compressed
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
    double Height = 0;
    std::string Ops, GlyphOps, GlyphRun, TextOps;
    QColor Colour, GlyphColour;
    int GlyphFont = -1, TextFont = -1;
    double LineX = 0, LineY = 0, PenX = 0, PenY = 0;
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

    void closeGlyphRun()
    {
        if (!GlyphRun.empty())
            GlyphOps.append("<").append(GlyphRun).append("> Tj\n");
        GlyphRun.clear();
    }

    void flushPage()
    {
        if (Current < 0)
            return;
        closeGlyphRun();
        TPage &page = Pages[size_t(Current)];
        if (!Ops.empty() || !GlyphOps.empty() || !TextOps.empty()) {
            std::string all = "\nQ\n" + Ops;
            if (!GlyphOps.empty())
                all += "BT\n" + GlyphOps + "ET\n";
            if (!TextOps.empty())
                all += "BT 3 Tr\n" + TextOps + "ET\n";
            page.Ops = store(QByteArray::fromStdString(all));
        }
        for (std::vector<int> *list : {&page.Forms, &page.Fonts, &page.ClusterFonts}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
            list->shrink_to_fit();
        }
        Ops.clear();
        GlyphOps.clear();
        TextOps.clear();
        Colour = GlyphColour = QColor();
        GlyphFont = TextFont = -1;
        LineX = LineY = PenX = PenY = 0;
    }

    static std::string rgb(const QColor &C)
    {
        return number(C.redF()) + ' ' + number(C.greenF()) + ' ' + number(C.blueF()) + " rg\n";
    }

    // The characters spread over the width, one empty glyph each: left to right in reading
    // order, or right to left with the first at the right, as readers put them back.
    void hiddenText(TPage &Page, double X, double Y, double Width, double Size, const QString &Text,
                    bool Backwards)
    {
        const QList<uint> chars = Text.toUcs4();
        if (chars.isEmpty() || Size <= 0)
            return;
        const double each = std::max(Width, 0.01) / double(chars.size());
        // Each glyph is half the size wide: scaled so that they fill the width.
        TextOps += number(200 * each / Size) + " Tz\n";
        std::string run;
        const auto flush = [&] {
            if (!run.empty())
                TextOps.append("<").append(run).append("> Tj\n");
            run.clear();
        };
        for (qsizetype i = 0; i < chars.size(); ++i) {
            const auto [font, code] = codeOf(chars[i]);
            if (Backwards || i == 0) {
                flush();
                const double x = Backwards ? X + Width - double(i + 1) * each : X;
                TextOps += "1 0 0 1 " + number(x) + ' ' + number(Height - Y) + " Tm\n";
            }
            if (font != TextFont) {
                flush();
                TextOps += "/Hf" + std::to_string(font + 1) + ' ' + number(Size) + " Tf\n";
                TextFont = font;
            }
            Page.Fonts.push_back(font);
            run += hex(unsigned(code), 2);
        }
        flush();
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
        if (d->Fonts.empty() || d->Fonts.back().Ids.size() + 1 == CodesPerFont ||
            d->Fonts.back().Size != Cluster.Size) {
            d->Fonts.emplace_back();
            d->Fonts.back().Size = Cluster.Size;
        }
        d->Fonts.back().Ids.push_back(Cluster.Id);
        c.Font = int(d->Fonts.size()) - 1;
        c.Code = int(d->Fonts.back().Ids.size()) + 1;
        const QRectF &b = c.BBox;
        const std::string width = number(c.Advance * scale);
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
    d->Height = Height;
}

void TPDFClusterLayer::Place(int Id, double X, double Y, const QColor &Colour)
{
    if (d->Current < 0 || Id <= 0 || size_t(Id) >= d->Clusters.size() || !d->Clusters[size_t(Id)].Defined)
        return;
    TImpl::TPage &page = d->Pages[size_t(d->Current)];
    const TImpl::TCluster &c = d->Clusters[size_t(Id)];
    d->Placed = true;
    const double y = d->Height - Y;
    if (c.Font >= 0) {
        // Shown as text: glyphs that follow one another go in one string.
        if (c.Font != d->GlyphFont) {
            d->closeGlyphRun();
            d->GlyphOps +=
                "/Kf" + std::to_string(c.Font + 1) + ' ' + number(d->Fonts[size_t(c.Font)].Size) + " Tf\n";
            d->GlyphFont = c.Font;
            page.ClusterFonts.push_back(c.Font);
        }
        if (!c.Picture && Colour != d->GlyphColour) {
            d->closeGlyphRun();
            d->GlyphOps += TImpl::rgb(Colour);
            d->GlyphColour = Colour;
        }
        if (d->GlyphRun.empty() || std::abs(X - d->PenX) > 0.005 || std::abs(y - d->PenY) > 0.005) {
            d->closeGlyphRun();
            d->GlyphOps += number(X - d->LineX) + ' ' + number(y - d->LineY) + " Td\n";
            d->LineX = X;
            d->LineY = y;
        }
        d->GlyphRun += hex(unsigned(c.Code), 2);
        d->PenX = X + c.Advance;
        d->PenY = y;
        return;
    }
    if (c.Drawn) {
        if (!c.Picture && Colour != d->Colour) {
            d->Ops += TImpl::rgb(Colour);
            d->Colour = Colour;
        }
        d->Ops += "q 1 0 0 1 " + number(X) + ' ' + number(y) + " cm /Kc" + std::to_string(Id) + " Do Q\n";
        page.Forms.push_back(Id);
    }
    // A cluster too long for a glyph lays its characters beside it.
    if (!c.Text.isEmpty())
        d->hiddenText(page, X, Y, c.Advance, c.Size, c.Text, false);
}

void TPDFClusterLayer::HiddenText(double X, double Y, double Width, double Size, const QString &Text,
                                  bool RightToLeft)
{
    if (d->Current < 0 || Text.isEmpty())
        return;
    d->Placed = true;
    d->hiddenText(d->Pages[size_t(d->Current)], X, Y, Width, Size, Text, RightToLeft);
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
    const int glyphObject = next++;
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
    std::map<int, size_t> pageOf, resourcesOf;
    std::vector<int> contentObjects(pages.size(), 0);
    for (size_t p = 0; p < pages.size() && p < d->Pages.size(); ++p) {
        if (d->Pages[p].Ops.Offset < 0)
            continue;
        const int resources = keyRef(read(pages[p]), "/Resources");
        if (resources <= 0 || resourcesOf.count(resources))
            return fail(QStringLiteral("an unexpected page"));
        pageOf[pages[p]] = p;
        resourcesOf[resources] = p;
        contentObjects[p] = next++;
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

    bool ok = put("%PDF-1." + std::to_string(Info ? Info->MinorVersion : 4) + "\n%\xE2\xE3\xCF\xD3\n");
    for (size_t i = 0; ok && i < order.size(); ++i) {
        const int n = order[size_t(i)];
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
            text.replace(m.capturedStart(), m.capturedLength(),
                         QByteArray("/Contents [") + QByteArray::number(wrapObject) + " 0 R " +
                             m.captured(1).toLatin1() + " 0 R " +
                             QByteArray::number(contentObjects[page->second]) + " 0 R]");
        } else {
            const TImpl::TPage &p = d->Pages[resources->second];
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
    ok = ok && stream(glyphObject, "", QByteArray("500 0 d0\n"));
    for (size_t f = 0; ok && f < fontObjects.size(); ++f) {
        // Empty glyphs half the size wide (the width readers take for a letter of a font of this
        // kind when they guess its size), the box a line's height for the readers' layout.
        const size_t count = d->HiddenCodes[f].size();
        std::string widths, differences;
        for (size_t i = 0; i < count; ++i) {
            widths += " 500";
            differences += " /g";
        }
        ok =
            object(
                fontObjects[f].first,
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 1000 800] /FontMatrix [0.001 0 0 0.001 0 0]"
                " /CharProcs << /g " +
                    std::to_string(glyphObject) + " 0 R >> /Encoding << /Type /Encoding /Differences [1" +
                    differences + "] >> /FirstChar 1 /LastChar " + std::to_string(count) + " /Widths [" +
                    widths + " ] /Resources << >> /ToUnicode " + std::to_string(fontObjects[f].second) +
                    " 0 R >>") &&
            stream(fontObjects[f].second, " /Filter /FlateDecode",
                   deflate(QByteArray::fromStdString(toUnicodeMap(d->HiddenCodes[f]))));
    }
    for (size_t f = 0; ok && f < clusterFontObjects.size(); ++f) {
        // The glyphs of the clusters with their widths and the characters they give back; the box
        // holds them all and a line's height, which readers take for the text's.
        const std::vector<int> &ids = d->Fonts[f].Ids;
        const double scale = GlyphUnits / d->Fonts[f].Size;
        std::string widths = " 500", differences = " /g",
                    procs = "/g " + std::to_string(glyphObject) + " 0 R ", pictures;
        std::vector<QString> texts{QString()};
        QRectF box;
        for (size_t i = 0; i < ids.size(); ++i) {
            const TImpl::TCluster &c = d->Clusters[size_t(ids[i])];
            const std::string name = "/c" + std::to_string(i + 1);
            widths += ' ' + number(c.Advance * scale);
            differences += ' ' + name;
            procs += name + ' ' + std::to_string(clusterObjects[size_t(ids[i])].Content) + " 0 R ";
            if (c.Picture)
                pictures += "/I" + std::to_string(ids[i]) + ' ' +
                            std::to_string(clusterObjects[size_t(ids[i])].Image) + " 0 R ";
            texts.push_back(c.Text);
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
                        "] >> /FirstChar 1 /LastChar " + std::to_string(ids.size() + 1) + " /Widths [" +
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
    for (size_t p = 0; ok && p < contentObjects.size(); ++p)
        if (contentObjects[p] > 0)
            ok = stream(contentObjects[p], " /Filter /FlateDecode", deflate(d->load(d->Pages[p].Ops)));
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
