#include "Converter/HTML/HtLineDocument.h"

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

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Characters whose shaped glyphs the PDF writer's Unicode maps cannot lead back to: the Brahmic
// scripts (conjuncts, reordered vowel signs, half forms), characters beyond the first plane (emoji,
// rarer ideographs) and the joiners, selectors and keycaps of emoji sequences.
bool unmappable(char32_t C)
{
    if (C >= 0x10000)
        return true;
    return (C >= 0x0900 && C <= 0x0DFF) || (C >= 0x0F00 && C <= 0x109F) || (C >= 0x1780 && C <= 0x17FF) ||
           (C >= 0x1900 && C <= 0x194F) || (C >= 0x1A00 && C <= 0x1AAF) || (C >= 0x1B00 && C <= 0x1C4F) ||
           (C >= 0x1CD0 && C <= 0x1CFF) || (C >= 0xA800 && C <= 0xA8FF) || (C >= 0xA980 && C <= 0xAA7F) ||
           (C >= 0xAAE0 && C <= 0xAAFF) || (C >= 0xABC0 && C <= 0xABFF) || C == 0x200D || C == 0x20E3 ||
           (C >= 0xFE00 && C <= 0xFE0F);
}

// The stretches of Text (start, end) made of whole characters as readers see them (grapheme
// clusters) that hold such characters; empty for most lines.
std::vector<std::pair<int, int>> unmappableSpans(const QString &Text)
{
    std::vector<std::pair<int, int>> spans;
    const char16_t *p = reinterpret_cast<const char16_t *>(Text.utf16());
    const qsizetype n = Text.size();
    qsizetype first = 0;
    while (first < n && !(QChar::isSurrogate(p[first]) || unmappable(p[first])))
        ++first;
    if (first == n)
        return spans;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, Text);
    int start = 0;
    for (int end = int(finder.toNextBoundary()); end > start;
         start = end, end = int(finder.toNextBoundary())) {
        if (end <= first)
            continue;
        bool hit = false;
        for (int i = start; i < end && !hit; ++i)
            hit = QChar::isSurrogate(p[i]) || unmappable(p[i]);
        if (!hit)
            continue;
        if (!spans.empty() && spans.back().second == start)
            spans.back().second = end;
        else
            spans.emplace_back(start, end);
    }
    return spans;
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

} // namespace

// --- THtGlyphCheck

THtGlyphCheck::THtGlyphCheck(const QFont &Font) : FFont(Font), FDevice(makeDevice()) {}

THtGlyphCheck::~THtGlyphCheck() = default;

bool THtGlyphCheck::missing(char32_t C)
{
    if (auto it = FChecked.constFind(C); it != FChecked.constEnd())
        return *it;
    bool result = false;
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
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes())
                if (glyph == 0)
                    result = true;
        break;
    }
    }
    FChecked.insert(C, result);
    if (result)
        FMissing += QString::fromUcs4(&C, 1);
    return result;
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
        missing(c);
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
    FGlyphs = std::make_unique<THtGlyphCheck>(FFont);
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
}

double THtLineDocument::progressOf() const
{
    return double(FBufStart + qint64(FPos)) / double(FSize);
}

bool THtLineDocument::nextLine(TLine &Line)
{
    Line.Text.clear();
    Line.Formats.clear();
    if (FEnded)
        return false;
    int style = -1; // -1: the block's own
    int lastIndex = -1;
    std::string &run = FRun;
    run.clear();
    auto flushRun = [&] {
        if (run.empty())
            return;
        const qsizetype start = Line.Text.size();
        Line.Text += QString::fromUtf8(run.data(), qsizetype(run.size()));
        const int index =
            style >= 0 ? style : (FDefaultStyle >= 0 ? FDefaultStyle : int(FFormats.size()) - 1);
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
        if (FPos >= FBuf.size() && !fill()) {
            if (FEnded)
                break;
            notLine("the block does not end");
        }
        const char *data = FBuf.data();
        const size_t size = FBuf.size();
        size_t i = FPos;
        while (i < size && data[i] != '\n' && data[i] != '<' && data[i] != '&' && data[i] != '\r')
            ++i;
        run.append(data + FPos, i - FPos);
        FPos = i;
        if (i >= size)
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
            if (style < 0)
                notLine("span");
            flushRun();
            style = -1;
        } else if (body.substr(0, 5) == "span ") {
            const std::string_view rest = body.substr(5);
            if (style >= 0 || rest.substr(0, 7) != "class=\"" || rest.back() != '"')
                notLine("span");
            flushRun();
            const std::string name(rest.substr(7, rest.size() - 8));
            style = FClasses.value(QString::fromLatin1(name.data(), qsizetype(name.size())).toLower(), -2);
            if (style == -2)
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

double THtLineDocument::measureLine(const TLine &Line)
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
    QTextLayout layout(Line.Text, FFont, FDevice.get());
    layout.setFormats(Line.Formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(FAdvance[' '] * TabColumns);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

void THtLineDocument::drawRow(QPainter &Painter, const QTextLayout &Layout, int Row, const QPointF &Origin,
                              const TLine &Line, const std::vector<std::pair<int, int>> &Spans,
                              THtPageSink &Sink)
{
    // The row piece by piece: the pieces the writer maps back to text as glyphs, the others as
    // outlines with their characters laid beneath as hidden text, so that a search finds each
    // character once.
    const QTextLine row = Layout.lineAt(Row);
    const int rowStart = row.textStart(), rowEnd = rowStart + row.textLength();
    // The formats and the spans follow the line's order without overlapping: those of this row
    // are one stretch of each, found by halving, so a long wrapped line costs no more per row.
    using TFormatIt = QList<QTextLayout::FormatRange>::const_iterator;
    using TSpanIt = std::vector<std::pair<int, int>>::const_iterator;
    const TFormatIt formatsBegin = std::partition_point(
        Line.Formats.cbegin(), Line.Formats.cend(),
        [rowStart](const QTextLayout::FormatRange &f) { return f.start + f.length <= rowStart; });
    TFormatIt formatsEnd = formatsBegin;
    while (formatsEnd != Line.Formats.cend() && formatsEnd->start < rowEnd)
        ++formatsEnd;
    const TSpanIt spansBegin = std::partition_point(
        Spans.cbegin(), Spans.cend(), [rowStart](const std::pair<int, int> &s) { return s.second <= rowStart; });
    std::vector<int> cuts{rowStart, rowEnd};
    for (TFormatIt it = formatsBegin; it != formatsEnd; ++it) {
        const QTextLayout::FormatRange &f = *it;
        const int from = std::max(f.start, rowStart), to = std::min(f.start + f.length, rowEnd);
        if (from >= to)
            continue;
        cuts.push_back(from);
        cuts.push_back(to);
        if (f.format.hasProperty(QTextFormat::BackgroundBrush)) {
            const double x1 = row.cursorToX(from), x2 = row.cursorToX(to);
            Painter.fillRect(
                QRectF(Origin.x() + std::min(x1, x2), Origin.y() + row.y(), std::abs(x2 - x1), row.height()),
                f.format.background());
        }
    }
    for (TSpanIt it = spansBegin; it != Spans.cend() && it->first < rowEnd; ++it)
        for (const int cut : {it->first, it->second})
            if (cut > rowStart && cut < rowEnd)
                cuts.push_back(cut);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const QColor text = Painter.pen().color();
    const double size = FFont.pointSizeF() * 96 / 72;
    TFormatIt format = formatsBegin;
    TSpanIt span = spansBegin;
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const int from = cuts[c], to = cuts[c + 1];
        while (format != formatsEnd && format->start + format->length <= from)
            ++format;
        while (span != Spans.cend() && span->second <= from)
            ++span;
        QColor colour = text;
        if (format != formatsEnd && format->start <= from &&
            format->format.hasProperty(QTextFormat::ForegroundBrush))
            colour = format->format.foreground().color();
        const QList<QGlyphRun> runs = row.glyphRuns(from, to - from);
        const bool hidden = span != Spans.cend() && from >= span->first;
        if (!hidden) {
            Painter.setPen(colour);
            for (const QGlyphRun &run : runs)
                Painter.drawGlyphRun(Origin, run);
            continue;
        }
        const double x1 = row.cursorToX(from), x2 = row.cursorToX(to);
        const QString piece = Line.Text.mid(from, to - from);
        QPainterPath path;
        if (std::none_of(runs.begin(), runs.end(),
                         [](const QGlyphRun &r) { return bitmapOnly(r.rawFont()); })) {
            for (const QGlyphRun &run : runs)
                addOutlines(path, run, Origin);
        } else {
            // A coloured emoji font: the same characters from an outline font in their place.
            QFont outline = FFont;
            outline.setFamilies({QStringLiteral("Symbola")});
            QTextLayout other(piece, outline, FDevice.get());
            other.beginLayout();
            QTextLine line = other.createLine();
            line.setLineWidth(1e9);
            other.endLayout();
            const QPointF at(Origin.x() + std::min(x1, x2),
                             Origin.y() + row.y() + row.ascent() - line.ascent());
            for (const QGlyphRun &replacement : other.glyphRuns())
                if (!bitmapOnly(replacement.rawFont()))
                    addOutlines(path, replacement, at);
        }
        Painter.fillPath(path, colour);
        Sink.HiddenText(QPointF(Origin.x() + std::min(x1, x2), Origin.y() + row.y() + row.ascent()),
                        std::abs(x2 - x1), size, piece);
    }
    Painter.setPen(text);
}

bool THtLineDocument::Measure(const TProgress &Progress)
{
    rewind();
    FLines = 0;
    double widest = 0;
    TLine line;
    qint64 count = 0;
    while (nextLine(line)) {
        widest = std::max(widest, measureLine(line));
        if ((++count & 255) == 0 && Progress && !Progress(progressOf()))
            return false;
    }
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

    TLine line;
    qint64 count = 0;
    while (nextLine(line)) {
        const std::vector<std::pair<int, int>> spans = unmappableSpans(line.Text);
        QTextLayout layout(line.Text, FFont, FDevice.get());
        layout.setFormats(line.Formats);
        layout.setTextOption(option);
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
        const int rows = layout.lineCount();
        int first = 0;
        while (first < rows) {
            if (!painter)
                beginPage();
            // As many rows as fit below y; at least one on a fresh page.
            const double startY = layout.lineAt(first).y();
            int last = first;
            while (last < rows &&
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
            // Only the rows of this page.
            if (!spans.empty())
                for (int r = first; r < last; ++r)
                    drawRow(*painter, layout, r, origin, line, spans, Sink);
            else if (first == 0 && last == rows)
                layout.draw(painter, origin);
            else
                for (int r = first; r < last; ++r)
                    layout.lineAt(r).draw(painter, origin);
            if (last > 1 && last > std::max(first, 1)) {
                painter->save();
                painter->setFont(markFont);
                painter->setPen(QColor(0x80, 0x80, 0x80));
                for (int r = std::max(first, 1); r < last; ++r) {
                    const QTextLine row = layout.lineAt(r);
                    painter->drawText(QPointF(left, origin.y() + row.y() + row.ascent()), ContinuationMark());
                }
                painter->restore();
            }
            y += endY - startY;
            first = last;
        }
        if ((++count & 255) == 0 && Progress && !Progress(progressOf()))
            return false;
    }
    if (!painter && FPages == 0)
        beginPage();
    if (painter && !endPage())
        return false;
    return true;
}
