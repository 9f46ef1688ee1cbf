/*
 * Turns a report's records into a PDF laid out at 96 units per inch. Process first settles styles,
 * page size and column widths, then goes over the records twice: one pass measures the rows and
 * assigns them to pages, the other draws them. Both passes have to measure text alike, so they
 * share TWrappedText, the gap functions and the TPdfColumn list. The pages are drawn into memory,
 * saved to a temporary file, given document information by the PDF library, and copied to the
 * caller's stream last. Styles start from built-in defaults that a style file overrides section by
 * section.
 */
#include "Report/Output/PDFOutput.h"

#include "Common/dmHelp.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/Window/Stores/MemData.h"
#include "Converter/Core/cmTask.h"
#include "Platform/AtomicFile.h"
#include "Platform/GetText.h"
#include "Report/Output/ReportSheet.h"
#include "Report/ReportProp.h"
#include "Report/ReportTask.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

// Kept outside the unnamed namespace because Q_INIT_RESOURCE declares an external function and
// does not work inside a namespace.
static void initReportResources()
{
    Q_INIT_RESOURCE(ReportOutput);
}

namespace {

// Heights of the bands, in pixels at 96 per inch.
constexpr double KTitleHeight = 52.91;
// Includes a gap of 4 pixels above the captions, so the header memos are 30.02 high.
constexpr double KHeaderHeight = 34.02;
// The least height of a row; taller text or pictures stretch it.
constexpr double KRowHeight = 22.68;
constexpr double KFooterHeight = 26.46;
constexpr double KPixelsPerInch = 96;
// Fonts scaled to fit a page stay readable.
constexpr int KMinFontPixels = 6;

const QColor KTeal(0x00, 0x80, 0x80);
const QColor KMaroon(0x80, 0x00, 0x00);

// The order matters in one place: the first name is the style that the const lookup returns for an
// unknown name.
const char *const KStyleNames[] = {"title_bkgnd_top", "title_bkgnd_bottom", "title_text", "title_root",
                                   "header_text",     "data_text",          "footer_text"};

// Only builds the exception; the caller throws it.
EInOutError styleError(const QString &Source, const QString &What)
{
    return EInOutError(("Invalid report style file " + Source + ": " + What).toStdString());
}

bool sameName(const QString &A, const char *B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

} // namespace

// --- Styles

QFont TReportTextStyle::Font() const
{
    QFont font(FontName);
    // Qt rejects a pixel size of zero or less, so the size is held at 1 or more.
    font.setPixelSize(std::max(FontSize, 1));
    font.setBold(Bold);
    return font;
}

// Creates the named styles first and then adjusts them, so the lookups below find existing entries
// and append nothing. Load works on top of these values, and a style file needs to name only what
// differs.
TReportStyleSet::TReportStyleSet()
{
    for (const char *name : KStyleNames) {
        TReportTextStyle style;
        style.Name = QLatin1String(name);
        FStyles.push_back(style);
    }
    TReportTextStyle &top = Style(QStringLiteral("title_bkgnd_top"));
    top.Fill = Qt::white;
    top.Frame = TReportTextStyle::flLeft | TReportTextStyle::flTop | TReportTextStyle::flRight |
                TReportTextStyle::flBottom;
    top.FrameColor = KTeal;
    Style(QStringLiteral("title_bkgnd_bottom")).Fill = Qt::white;
    TReportTextStyle &title = Style(QStringLiteral("title_text"));
    title.Bold = true;
    title.FontColor = KTeal;
    TReportTextStyle &root = Style(QStringLiteral("title_root"));
    root.FontSize = 16;
    root.Bold = true;
    root.FontColor = KTeal;
    TReportTextStyle &header = Style(QStringLiteral("header_text"));
    header.Bold = true;
    header.FontColor = KMaroon;
    header.Frame = TReportTextStyle::flBottom | TReportTextStyle::flRight;
    header.FrameColor = KTeal;
    TReportTextStyle &data = Style(QStringLiteral("data_text"));
    data.Frame = TReportTextStyle::flRight;
    data.FrameColor = KTeal;
    TReportTextStyle &footer = Style(QStringLiteral("footer_text"));
    footer.FontColor = KTeal;
    footer.Frame = TReportTextStyle::flTop | TReportTextStyle::flLeft;
    footer.FrameColor = KTeal;
    // Gives the left edge a colour of its own; the top edge still uses FrameColor.
    footer.LeftColor = QColor(0xFF, 0xCC, 0x00);
    footer.FrameWidth = 2;
}

// Names are matched exactly, case included. An unknown name yields the first style, so the result
// is a valid reference in any case.
const TReportTextStyle &TReportStyleSet::Style(const QString &Name) const
{
    for (const TReportTextStyle &style : FStyles)
        if (style.Name == Name)
            return style;
    return FStyles.front();
}

// Unlike the const lookup, this one adds a style with default values when the name is new. That
// lets Load accept a section for a name that nothing else uses.
TReportTextStyle &TReportStyleSet::Style(const QString &Name)
{
    for (TReportTextStyle &style : FStyles)
        if (style.Name == Name)
            return style;
    TReportTextStyle style;
    style.Name = Name;
    FStyles.push_back(style);
    return FStyles.back();
}

// Reads sections of key=value lines, for example [data_text] followed by size=12. A line that
// can't be understood throws with its number. Settings from the lines before it are already
// applied by then, so a set whose Load threw is partly changed.
void TReportStyleSet::Load(const QByteArray &Text, const QString &SourceName)
{
    const QStringList lines = QString::fromUtf8(Text).split(u'\n');
    TReportTextStyle *current = nullptr;
    int sections = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const QString where = QStringLiteral("line %1").arg(i + 1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // The size check keeps an empty pair of brackets from becoming a style without a name; it
        // falls through and is reported as an error. A section that occurs twice continues the
        // same style.
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() > 2) {
            current = &Style(line.mid(1, line.size() - 2).trimmed());
            ++sections;
            continue;
        }
        // Zero means an empty key and -1 means no equals sign. A setting ahead of the first
        // section has no style to go to and is an error as well.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || !current)
            throw styleError(SourceName, where);
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // With AllowNone, "none" gives an invalid QColor, which the drawing code reads as no fill,
        // or as "use FrameColor" for the left edge. Text and frame colours have no such meaning
        // and must be real colours.
        const auto color = [&](bool AllowNone) {
            if (AllowNone && value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
                return QColor();
            const QColor c = QColor::fromString(value);
            if (!c.isValid())
                throw styleError(SourceName, where);
            return c;
        };
        bool ok = true;
        if (key == QLatin1String("font")) {
            ok = !value.isEmpty();
            current->FontName = value;
        } else if (key == QLatin1String("size")) {
            // Accepts 1 to 999. The value is stored before it is checked, which is harmless only
            // because the throw below ends the load.
            current->FontSize = value.toInt(&ok);
            ok = ok && current->FontSize > 0 && current->FontSize < 1000;
        } else if (key == QLatin1String("bold")) {
            // Any integer other than 0 means bold; words such as "true" fail the conversion.
            current->Bold = value.toInt(&ok) != 0;
        } else if (key == QLatin1String("color")) {
            current->FontColor = color(false);
        } else if (key == QLatin1String("fill")) {
            current->Fill = color(true);
        } else if (key == QLatin1String("framecolor")) {
            current->FrameColor = color(false);
        } else if (key == QLatin1String("leftcolor")) {
            current->LeftColor = color(true);
        } else if (key == QLatin1String("framewidth")) {
            // Zero is allowed and switches the frame off in drawFrame. The comparisons also reject
            // "nan" and "inf", which the conversion itself lets through.
            current->FrameWidth = value.toDouble(&ok);
            ok = ok && current->FrameWidth >= 0 && current->FrameWidth < 100;
        } else if (key == QLatin1String("frame")) {
            // Starts from nothing, so the list replaces the default sides instead of adding to
            // them. An empty value therefore means no frame, and "left,top" gives exactly those
            // two.
            current->Frame = 0;
            for (const QString &part : value.split(u',', Qt::SkipEmptyParts)) {
                const QString name = part.trimmed().toLower();
                if (name == QLatin1String("left"))
                    current->Frame |= TReportTextStyle::flLeft;
                else if (name == QLatin1String("top"))
                    current->Frame |= TReportTextStyle::flTop;
                else if (name == QLatin1String("right"))
                    current->Frame |= TReportTextStyle::flRight;
                else if (name == QLatin1String("bottom"))
                    current->Frame |= TReportTextStyle::flBottom;
                else
                    ok = false;
            }
        } else {
            // An unknown key is an error, so a misspelt setting does not go unnoticed.
            ok = false;
        }
        if (!ok)
            throw styleError(SourceName, where);
    }
    // A file that is empty or holds only comments is refused instead of silently giving the
    // defaults.
    if (sections == 0)
        throw styleError(SourceName, QStringLiteral("no styles"));
}

// A file on disk wins over the built-in resource. The resource is tried only when the file does
// not exist; one that exists but can't be opened is an error.
QByteArray OpenStyleStream(const QString &FileName)
{
    QFile file(FileName);
    if (!file.exists()) {
        initReportResources();
        // The resource's name is the file name without its folder and dots, in capitals:
        // "styles/Blue.ini" is looked up as ":/report/BLUEINI".
        QString name = QFileInfo(FileName).fileName();
        name.remove(u'.');
        QFile builtIn(QStringLiteral(":/report/") + name.toUpper());
        if (builtIn.open(QIODevice::ReadOnly))
            return builtIn.readAll();
    }
    // Also reached for a missing file with no built-in counterpart, so the message names the file
    // that was asked for.
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(("Cannot open file " + FileName + ": " + file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a short read
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(("Cannot read file " + FileName + ": " + file.errorString()).toStdString());
    return bytes;
}

// --- Macros and the title's markup

QString TPDFOutput::ReplaceHeaderMacros(const QString &Text)
{
    // Rewrites the user's macros, in any case, to the exact spelling that fillVariables looks for.
    // The brackets belong to the pattern, so "[page]" does not match inside "[pages]", and none of
    // the results contains a macro that a later pair would replace again.
    static const std::pair<const char *, const char *> macros[] = {{"[folder]", "[RootFolder]"},
                                                                   {"[report_name]", "[ReportName]"},
                                                                   {"[page]", "[Page#]"},
                                                                   {"[pages]", "[TotalPages#]"},
                                                                   {"[date]", "[CurrentDate]"}};
    QString r = Text;
    for (const auto &[from, to] : macros)
        r.replace(QLatin1String(from), QLatin1String(to), Qt::CaseInsensitive);
    return r;
}

// Keeps the u, b, i and a tags and escapes all other text. For example, <A href="x">Hi</A><p>
// becomes <a>Hi</a>&lt;p&gt;.
QString TPDFOutput::SafeTitleHtml(const QString &Text)
{
    // Group 1 is the slash of a closing tag, group 2 the name, and group 3 whatever follows the
    // name after white space.
    static const QRegularExpression tag(QStringLiteral("<(/?)([ubi]|a)(\\s[^<>]*)?>"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString r;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Attributes only on an opening <a>, and dropped: the title loads and links nothing.
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        // Skips without moving "at", so the rejected tag stays in the pending text and is escaped
        // with it. A <b class="x"> is thus shown literally.
        if (!m.captured(3).isEmpty() && (closing || name != QLatin1String("a")))
            continue;
        r += Text.mid(at, m.capturedStart() - at).toHtmlEscaped();
        r += u'<' + m.captured(1) + name + u'>';
        at = m.capturedEnd();
    }
    r += Text.mid(at).toHtmlEscaped();
    return r;
}

namespace {

// The engine's variables in header and footer texts, each replaced once.
QString fillVariables(const QString &Text, const QHash<QString, QString> &Values)
{
    // The search runs over the original text and not over the result, so a folder whose name
    // contains "[Page#]" is printed as it is. A variable without a value becomes empty.
    static const QRegularExpression variable(
        QStringLiteral("\\[(RootFolder|ReportName|Page#|TotalPages#|CurrentDate)\\]"));
    QString r;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = variable.globalMatch(Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        r += Text.mid(at, m.capturedStart() - at) + Values.value(m.captured(1));
        at = m.capturedEnd();
    }
    return r + Text.mid(at);
}

} // namespace

// --- Fitting the columns

TReportColumnFit TPDFOutput::FitColumns(TReportProperties *Report, TMemData *Qr, const QFont &CaptionFont,
                                        const QFont &DataFont, double PrintableWidth, bool Portrait,
                                        double LandscapeWidth)
{
    // Works in three steps: widths from the layout, widths from the contents when autosize is on,
    // then shrinking when fit to page is on. Qr may be null, in which case autosize looks only at
    // the captions.
    const TReportLayout *layout = Report->Layout();
    const TPaperOptions options = layout->Paper()->Options();
    TReportColumnFit fit;
    for (const auto &col : *layout)
        fit.Widths.push_back(TReportLayout::ColWidth(*col));
    if (options.testFlag(ppoAutosize)) {
        const QFontMetricsF captions(CaptionFont);
        const QFontMetricsF texts(DataFont);
        std::vector<TMemField *> fields;
        for (size_t i = 0; i < fit.Widths.size(); ++i) {
            const PReportColumn col = layout->GetColumn(int(i));
            // Replaces the layout's width altogether. Picture columns get their caption's width
            // too, because the loop below skips blobs.
            fit.Widths[i] = int(std::lround(captions.horizontalAdvance(col->Caption))) + 16;
            fields.push_back(Qr ? Qr->FindField(col->Name) : nullptr);
        }
        if (Qr) {
            for (Qr->First(); !Qr->Eof(); Qr->Next())
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (!fields[i] || fields[i]->DataType() == ftBlob)
                        continue;
                    const int width = int(std::lround(texts.horizontalAdvance(ReportFieldText(*fields[i]))));
                    // Text 100 pixels wide asks for a column of 116. From 240 pixels on the column
                    // is set to 256, and longer text wraps in its cell.
                    if (fit.Widths[i] < width + 16)
                        fit.Widths[i] = width >= 240 ? 256 : width + 16;
                }
            // Leaves the cursor on the first record, as the scan has moved it to the end.
            Qr->First();
        }
    }
    // Counts 16 extra pixels per column on top of the widths just found.
    double total = 0;
    for (int width : fit.Widths)
        total += width + 16;
    if (options.testFlag(ppoFitToPage) && total > PrintableWidth) {
        double printable = PrintableWidth;
        // Turning the page is tried before shrinking, but only for autosized columns on a portrait
        // page. With a total of 900 and widths of 700 upright and 1000 across, turning is enough
        // and the scale stays 1. With a total of 1200 the scale is 0.83, and a column of 256
        // becomes 213.
        if (options.testFlag(ppoAutosize) && Portrait) {
            fit.Landscape = true;
            printable = LandscapeWidth;
        }
        // Only ever shrinks; a column keeps at least a pixel.
        fit.Scale = std::min(1.0, printable / total);
        for (int &width : fit.Widths)
            width = std::max(1, int(std::lround(width * fit.Scale)));
    }
    return fit;
}

// --- Laying out and drawing

namespace {

// What both passes know about a column. It is filled once before the rows are measured and not
// changed afterwards.
struct TPdfColumn
{
    PReportColumn Col = nullptr;
    TMemField *Field = nullptr;
    bool Image = false;
    bool FileNameScript = false; // indented by level, bold for folders
    bool CanSummary = false;
    bool RightAlign = false;
    // Offset from the left margin, not from the page's edge.
    double X = 0;
    double W = 0;
    // Height of the box a picture is fitted into; the row is at least 8 pixels higher.
    double ImageHeight = 0;
    // The sides to draw for this column, which may differ from the style's own Frame.
    int Frame = 0;
    bool HasHeader = false;
    // Differs from X and W for the column after the file icon, whose header also covers the icon.
    double HeaderX = 0;
    double HeaderW = 0;
};

// A record copied out of the dataset, so that drawing does not need the cursor again. Texts and
// Images run parallel to the columns: a column adds an entry to both, empty in the one it does not
// use.
struct TPdfRow
{
    double Height = KRowHeight;
    bool Folder = false;
    int Level = 0;
    std::vector<QString> Texts;
    // The pictures still encoded; they are decoded when the row is drawn.
    std::vector<QByteArray> Images;
};

// The gaps are used for measuring as well as drawing, so changing them here keeps the two in step.
double gapX(const TPdfColumn &Col)
{
    return Col.RightAlign ? 0 : 2;
}

double gapY(const TPdfColumn &Col)
{
    return Col.RightAlign ? 4 : 1;
}

// Lines of Text wrapped into Width, at word boundaries or anywhere in a word too long for a line.
class TWrappedText
{
public:
    // Lays the text out at once, so Height is known before anything is drawn. Device supplies the
    // font metrics; passing the PDF writer in both passes makes the measured height equal the
    // drawn one.
    TWrappedText(const QString &Text, const QFont &Font, QPaintDevice *Device, double Width,
                 Qt::Alignment Align)
        : FLayout(lineBreaks(Text), Font, Device)
    {
        QTextOption option(Align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        FLayout.setTextOption(option);
        FLayout.beginLayout();
        double y = 0;
        for (QTextLine line = FLayout.createLine(); line.isValid(); line = FLayout.createLine()) {
            // An indent can use up the whole column and leave a width of zero or less, so a line
            // gets at least one pixel.
            line.setLineWidth(std::max(Width, 1.0));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        FLayout.endLayout();
        FHeight = y;
    }
    double Height() const { return FHeight; }
    void Draw(QPainter &Painter, QPointF TopLeft) { FLayout.draw(&Painter, TopLeft); }

private:
    // A text layout breaks lines only at the line separator.
    static QString lineBreaks(QString Text)
    {
        // The pair goes first; otherwise its two characters would each become a separator and
        // leave an empty line between.
        Text.replace(QStringLiteral("\r\n"), QChar(QChar::LineSeparator));
        Text.replace(u'\r', QChar(QChar::LineSeparator));
        Text.replace(u'\n', QChar(QChar::LineSeparator));
        return Text;
    }

    QTextLayout FLayout;
    double FHeight = 0;
};

QString memoText(const QString &Text)
{
    // Control characters show as escapes; line breaks stay.
    return SheetSafeText(Text, INT_MAX);
}

// Frame is passed apart from the style so that a cell can leave out sides. Width and colours still
// come from the style.
void drawFrame(QPainter &Painter, const QRectF &Rect, const TReportTextStyle &Style, int Frame)
{
    if (!Frame || Style.FrameWidth <= 0)
        return;
    const auto line = [&](const QColor &Color, QPointF A, QPointF B) {
        Painter.setPen(QPen(Color, Style.FrameWidth, Qt::SolidLine, Qt::FlatCap));
        Painter.drawLine(A, B);
    };
    if (Frame & TReportTextStyle::flTop)
        line(Style.FrameColor, Rect.topLeft(), Rect.topRight());
    if (Frame & TReportTextStyle::flBottom)
        line(Style.FrameColor, Rect.bottomLeft(), Rect.bottomRight());
    if (Frame & TReportTextStyle::flRight)
        line(Style.FrameColor, Rect.topRight(), Rect.bottomRight());
    // Drawn last, so a left edge with its own colour lies over the corners.
    if (Frame & TReportTextStyle::flLeft)
        line(Style.LeftColor.isValid() ? Style.LeftColor : Style.FrameColor, Rect.topLeft(),
             Rect.bottomLeft());
}

// One memo: fill, text (vertically centred, wrapped when asked), frame.
void drawMemo(QPainter &Painter, QPaintDevice *Device, const QRectF &Rect, const QString &Text,
              const TReportTextStyle &Style, Qt::Alignment Align, bool Wrap, double GapX, double GapY,
              int Frame, bool Bold = false, double Indent = 0)
{
    // The indent moves the whole box, so fill, clipping and frame begin at the indented edge too.
    const QRectF box = Rect.adjusted(Indent, 0, 0, 0);
    if (Style.Fill.isValid())
        Painter.fillRect(box, Style.Fill);
    if (!Text.isEmpty()) {
        QFont font = Style.Font();
        if (Bold)
            font.setBold(true);
        const double width = box.width() - 2 * GapX;
        // Without Wrap, line breaks in the text turn into spaces. Whatever doesn't fit the box is
        // cut off by the clip set below.
        TWrappedText text(Wrap ? Text : QString(Text).replace(u'\r', u' ').replace(u'\n', u' '), font, Device,
                          Wrap ? width : std::max(width, 1.0), Align);
        // The clip ends with restore, before the frame is drawn. Frame lines are centred on the
        // box's edge, and a clip still in force would cut away their outer half.
        Painter.save();
        Painter.setClipRect(box);
        Painter.setPen(Style.FontColor);
        // Text 14 high in a box of 22.68 starts 4.34 below the top. Text higher than the box would
        // start above it, so GapY is the least distance and the beginning stays visible.
        const double top = box.top() + std::max(GapY, (box.height() - text.Height()) / 2);
        text.Draw(Painter, QPointF(box.left() + GapX, top));
        Painter.restore();
    }
    drawFrame(Painter, box, Style, Frame);
}

} // namespace

// Report must not be null. Without a Style the default styles apply, and without a Qr the result
// is one page with title and footer but no rows. Failures are thrown as EInOutError. Stream is
// written only at the very end, so an earlier failure leaves it untouched.
void TPDFOutput::Process(QIODevice &Stream, TReportProperties *Report, TReportStyle *Style, TMemData *Qr,
                         const TReportSourceData &)
{
    TReportStyleSet styles;
    if (Style)
        styles.Load(OpenStyleStream(Style->FileName), Style->FileName);
    TReportLayout *layout = Report->Layout();
    ReportPaper::TPaperProperties *paper = layout->Paper();

    // The page, in pixels at 96 per inch.
    double pageW = paper->Width(puInches) * KPixelsPerInch;
    // Letter paper of 8.5 by 11 inches gives 816 by 1056; landscape swaps the two.
    double pageH = paper->Height(puInches) * KPixelsPerInch;
    if (paper->Orientation() == poLandscape)
        std::swap(pageW, pageH);
    const double marginL = paper->GetMargin(pmLeft, puInches) * KPixelsPerInch;
    const double marginR = paper->GetMargin(pmRight, puInches) * KPixelsPerInch;
    const double marginT = paper->GetMargin(pmTop, puInches) * KPixelsPerInch;
    const double marginB = paper->GetMargin(pmBottom, puInches) * KPixelsPerInch;

    // The title's background: a gradient between the two background colours, or the framed
    // shape when both are white.
    const QColor gradientBegin = styles.Style(QStringLiteral("title_bkgnd_top")).Fill;
    const QColor gradientEnd = styles.Style(QStringLiteral("title_bkgnd_bottom")).Fill;
    // A fill of "none" is an invalid colour and counts as white.
    const auto isWhite = [](const QColor &C) { return !C.isValid() || C.rgb() == QColor(Qt::white).rgb(); };
    const bool gradient = !(isWhite(gradientBegin) && isWhite(gradientEnd));

    // References and not copies, because the font sizes are scaled below and both passes must see
    // the result. The constructor has created both names, so neither call adds a style.
    TReportTextStyle &dataStyle = styles.Style(QStringLiteral("data_text"));
    TReportTextStyle &headerStyle = styles.Style(QStringLiteral("header_text"));
    const TReportColumnFit fit =
        FitColumns(Report, Qr, headerStyle.Font(), dataStyle.Font(), pageW - marginL - marginR, pageW < pageH,
                   pageH - marginL - marginR);
    // The flag is set only for a portrait page, so the swap always leads to landscape. It has to
    // come before the band width, the footer's position and the page layout, which are derived
    // from these sizes.
    if (fit.Landscape)
        std::swap(pageW, pageH);
    if (fit.Scale < 1) {
        // A font of 16 at scale 0.5 becomes 8; one of 10 at 0.4 would become 4 and is held at 6.
        // This must happen before rows are measured, since their heights depend on the font.
        dataStyle.FontSize = std::max(KMinFontPixels, int(std::lround(dataStyle.FontSize * fit.Scale)));
        headerStyle.FontSize = std::max(KMinFontPixels, int(std::lround(headerStyle.FontSize * fit.Scale)));
    }
    const double bandW = pageW - marginL - marginR;
    // The lower limit for rows. The footer band sits between this line and the bottom margin.
    const double footerTop = pageH - marginB - KFooterHeight;

    const QString tempFile = GetTempFileNameWithExt(QStringLiteral("pdf"));
    // Declared before the QFile that reads the result, so it is destroyed after that file has been
    // closed, on an exception too.
    const TRemovedFile removeTemp{tempFile};
    // The pages are drawn in memory and written by the atomic writer: the PDF writer says nothing
    // of a write that fails (a full disk, the file size limit), the atomic writer says why.
    QBuffer drawn;
    drawn.open(QIODevice::WriteOnly);

    QPdfWriter writer(&drawn);
    // Makes one device unit equal one layout pixel, so the sizes above go to the painter without
    // conversion.
    writer.setResolution(int(KPixelsPerInch));
    writer.setCreator(QString::fromLatin1(PDFCompanyName));
    // QPageSize expects the upright size and the orientation is given separately, hence the
    // shorter side first. The margins are zero because the coordinates already contain them.
    const QSizeF inches(std::min(pageW, pageH) / KPixelsPerInch, std::max(pageW, pageH) / KPixelsPerInch);
    writer.setPageLayout(QPageLayout(QPageSize(inches, QPageSize::Inch, QString(), QPageSize::ExactMatch),
                                     pageW > pageH ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));

    // Columns: data memos side by side, header memos above them.
    const bool script = !layout->ViewProperties.testFlag(rstFullFolderName);
    std::vector<TPdfColumn> columns;
    {
        int summary = 0;
        for (int width : fit.Widths)
            summary += width;
        double x = 0;
        bool afterIcon = false;
        for (int i = 0; i < layout->Count(); ++i) {
            const PReportColumn col = layout->GetColumn(i);
            TPdfColumn c;
            c.Col = col;
            c.Field = Qr ? Qr->FindField(col->Name) : nullptr;
            double w = fit.Widths[size_t(i)];
            // The file name column takes the room the others leave but is never narrower than
            // fitted. With a band of 700 and other columns of 400 in total, it gets at least 290.
            if (sameName(col->Name, "filename"))
                w = std::max(w, std::trunc(bandW - (summary - w) - 10));
            const TReportColumnDefinition *def = col->FindColumnDefinition();
            const bool last = i == layout->Count() - 1;
            c.X = x;
            c.W = w;
            c.Image = def && def->FieldType == QLatin1String("image");
            if (c.Image) {
                // The height comes from the column's settings if it is an integer there, otherwise
                // from the layout's width, and if that is 0 from the fitted width. The last two
                // give a square box as long as the width was not changed by fitting.
                const Variant height =
                    col->HasSettings() ? col->FSettings->GetValue(QStringLiteral("height")) : Variant();
                c.ImageHeight = height.type() == varInteger || height.type() == varInt64 ? height.toDouble()
                                : col->Width                                             ? col->Width
                                                                                         : w;
                c.Frame = dataStyle.Frame;
                // The icon and the name beside it should look like one column, so no line
                // separates them.
                if (sameName(col->Name, "fileicon"))
                    c.Frame &= ~TReportTextStyle::flRight;
                else if (!last)
                    c.Frame = TReportTextStyle::flRight;
            } else {
                c.RightAlign =
                    c.Field && (c.Field->DataType() == ftInteger || c.Field->DataType() == ftLargeint ||
                                c.Field->DataType() == ftFloat);
                // Inner columns draw only the dividing line on the right; just the last one
                // follows the style's frame.
                c.Frame = last ? dataStyle.Frame : int(TReportTextStyle::flRight);
                if (sameName(col->Name, "filename") && script) {
                    c.FileNameScript = true;
                    // The box of this column moves with the folder level, so a left line would be
                    // drawn at a different place from row to row.
                    c.Frame &= ~TReportTextStyle::flLeft;
                }
                c.CanSummary = def && def->CanSummary;
            }
            // The icon column has no header, and the next column's header starts 17 pixels further
            // left. If the icon is 16 wide at 0, the next column has X 17 and HeaderX 0.
            if (sameName(col->Name, "fileicon")) {
                afterIcon = true;
            } else {
                c.HasHeader = true;
                c.HeaderX = afterIcon ? x - 17 : x;
                c.HeaderW = afterIcon ? w + 17 : w;
                afterIcon = false;
            }
            // Leaves one pixel between neighbouring columns.
            x += w + 1;
            columns.push_back(c);
        }
    }
    // A report with a single captioned column has no header row, and then the page breaks below
    // reserve no room for one.
    const bool headerShown =
        std::count_if(columns.begin(), columns.end(), [](const TPdfColumn &C) { return C.HasHeader; }) > 1;

    // First pass: the rows' heights and the pages they fall on, so that the page count is known.
    std::vector<TPdfRow> rows;
    if (Qr) {
        // Both fields are optional. Without them no row counts as a folder and all levels are 0.
        TMemField *const isFolder = Qr->FindField(QStringLiteral("is_folder"));
        TMemField *const level = Qr->FindField(QStringLiteral("level"));
        for (Qr->First(); !Qr->Eof(); Qr->Next()) {
            TPdfRow row;
            row.Folder = isFolder && !isFolder->IsNull() && isFolder->AsInteger() == 1;
            // A negative level would move text out of its column to the left.
            row.Level = level && !level->IsNull() ? std::max(level->AsInteger(), 0) : 0;
            for (const TPdfColumn &c : columns) {
                if (c.Image) {
                    row.Texts.emplace_back();
                    row.Images.push_back(c.Field && !c.Field->IsNull() ? c.Field->AsBytes() : QByteArray());
                    row.Height = std::max(row.Height, c.ImageHeight + 8);
                    continue;
                }
                row.Images.emplace_back();
                row.Texts.push_back(c.Field && !c.Field->IsNull() ? memoText(ReportFieldText(*c.Field))
                                                                  : QString());
                if (row.Texts.back().isEmpty())
                    continue;
                // Bold, indent and gaps here must match the drawing loop. Bold text runs wider,
                // and measuring it as regular could miss a line, which would then be cut off.
                QFont font = dataStyle.Font();
                if (row.Folder && (c.FileNameScript || c.CanSummary))
                    font.setBold(true);
                const double indent = c.FileNameScript ? row.Level * 16.0 : 0;
                const TWrappedText text(row.Texts.back(), font, &writer, c.W - indent - 2 * gapX(c),
                                        Qt::AlignLeft);
                // The tallest cell decides the row's height.
                row.Height = std::max(row.Height, text.Height() + 2 * gapY(c));
            }
            rows.push_back(std::move(row));
        }
        Qr->First();
    }
    // Starts with one empty page, so a report without rows still has a page for its title and
    // footer.
    std::vector<std::vector<size_t>> pages(1);
    {
        const double firstTop = marginT + KTitleHeight;
        double y = firstTop;
        for (size_t r = 0; r < rows.size(); ++r) {
            // The first row on a page also pays for the header above it.
            double need = (pages.back().empty() && headerShown ? KHeaderHeight : 0) + rows[r].Height;
            const bool freshPage = pages.size() > 1 && pages.back().empty();
            // With a page 1056 high, margins of 48 and rows of the least height, page one holds 37
            // rows below title and header, and later pages hold 39. The row goes on the new page
            // without another test, so one taller than a page doesn't open pages endlessly.
            if (y + need > footerTop && !freshPage) {
                pages.emplace_back();
                y = marginT;
                // Worked out again because the row is now the first on its page and needs the
                // header too.
                need = (headerShown ? KHeaderHeight : 0) + rows[r].Height;
            }
            pages.back().push_back(r);
            y += need;
        }
    }
    FPageCount = int(pages.size());

    // The seven texts, with the engine's variables.
    QHash<QString, QString> values;
    values.insert(
        QStringLiteral("RootFolder"),
        VisibleControls(Report->Vars()->Values.value(QStringLiteral("RootFolder")).toString(), false));
    values.insert(QStringLiteral("ReportName"), Report->Name());
    // Possible only because the first pass has finished; the number may appear on page one.
    values.insert(QStringLiteral("TotalPages#"), QString::number(FPageCount));
    // Today, when set, replaces the system date. The form is year-month-day, independent of the
    // locale.
    values.insert(QStringLiteral("CurrentDate"),
                  (Today ? Today() : QDate::currentDate()).toString(Qt::ISODate));
    QString texts[7];
    for (int i = 0; i < 7; ++i) {
        const auto slot = ReportPaper::TPaperColontitul(i);
        QString text = paper->GetColontitul(slot);
        // The tags are added before SafeTitleHtml runs, which lets them through. Any other
        // top-right text is left without the underline.
        if (slot == ReportPaper::pcTopRight &&
            text.compare(QLatin1String("Brevandi Olvanti"), Qt::CaseInsensitive) == 0)
            text = QStringLiteral("<u>") + text + QStringLiteral("</u>  ");
        text = ReplaceHeaderMacros(text);
        // Only the top-right text is drawn as HTML; the others are plain memos. The variables stay
        // in place here because the page number changes from page to page.
        texts[i] = slot == ReportPaper::pcTopRight ? SafeTitleHtml(text) : memoText(text);
    }
    // The top-right memo links to the maker's page while it names the product.
    const bool titleLink = texts[ReportPaper::pcTopRight].contains(QLatin1String("Olvanti"));

    QPainter painter;
    if (!painter.begin(&writer))
        throw EInOutError(("Cannot create file " + tempFile).toStdString());
    const TReportTextStyle &titleText = styles.Style(QStringLiteral("title_text"));
    const TReportTextStyle &titleRoot = styles.Style(QStringLiteral("title_root"));
    const TReportTextStyle &footerStyle = styles.Style(QStringLiteral("footer_text"));
    // These two styles are built here and not taken from the style set, so a style file does not
    // affect the top centre and top right texts.
    TReportTextStyle centerStyle;
    TReportTextStyle rightStyle;
    rightStyle.Bold = true;
    rightStyle.FontColor = KTeal;
    // Kept outside the page loop because the link is placed over the same rectangle after drawing.
    // It is measured from the top margin, where the title of page one lies.
    const QRectF topRight(marginL + bandW / 2, marginT + 4, bandW / 2 - 8, 20);

    for (size_t p = 0; p < pages.size(); ++p) {
        // The writer already starts on its first page; asking for another one there would leave a
        // blank sheet in front.
        if (p > 0)
            writer.newPage();
        values.insert(QStringLiteral("Page#"), QString::number(p + 1));
        double y = marginT;
        if (p == 0) {
            const QRectF band(marginL, y, bandW, KTitleHeight);
            const TReportTextStyle &top = styles.Style(QStringLiteral("title_bkgnd_top"));
            if (gradient) {
                QLinearGradient fill(band.topLeft(), band.bottomLeft());
                fill.setColorAt(0, gradientBegin.isValid() ? gradientBegin : QColor(Qt::white));
                fill.setColorAt(1, gradientEnd.isValid() ? gradientEnd : QColor(Qt::white));
                painter.fillRect(band, fill);
                drawFrame(painter, band, top, top.Frame);
            } else {
                QPainterPath shape;
                shape.addRoundedRect(band, 6, 6);
                painter.fillPath(shape, top.Fill.isValid() ? top.Fill : QColor(Qt::white));
                if (top.Frame && top.FrameWidth > 0) {
                    painter.setPen(QPen(top.FrameColor, top.FrameWidth));
                    painter.drawPath(shape);
                }
            }
            const QString left = fillVariables(texts[ReportPaper::pcTopLeft], values);
            drawMemo(painter, &writer, QRectF(marginL + 8, y + 4, bandW / 2 - 8, 20), left, titleText,
                     Qt::AlignLeft, false, 2, 1, 0);
            drawMemo(painter, &writer, QRectF(marginL + bandW / 4, y + 4, bandW / 2, 20),
                     fillVariables(texts[ReportPaper::pcTopCenter], values), centerStyle, Qt::AlignHCenter,
                     false, 2, 1, 0);
            // The top-right memo takes its few tags as rich text.
            QTextDocument doc;
            // A text document has a margin of its own by default, which would push this text out
            // of line with the other title texts.
            doc.setDocumentMargin(0);
            doc.setDefaultFont(rightStyle.Font());
            QTextOption option(Qt::AlignRight);
            option.setWrapMode(QTextOption::NoWrap);
            doc.setDefaultTextOption(option);
            doc.setHtml(fillVariables(texts[ReportPaper::pcTopRight], values));
            // Right alignment needs a width to align against, even though the text doesn't wrap.
            doc.setTextWidth(topRight.width());
            painter.save();
            // Set before the translation because topRight is in page coordinates, while the
            // document draws itself from 0,0.
            painter.setClipRect(topRight);
            painter.translate(topRight.left(),
                              topRight.top() + std::max(0.0, (topRight.height() - doc.size().height()) / 2));
            QAbstractTextDocumentLayout::PaintContext context;
            // The document layout takes its text colour from this palette and not from the
            // painter's pen.
            context.palette.setColor(QPalette::Text, rightStyle.FontColor);
            doc.documentLayout()->draw(&painter, context);
            painter.restore();
            drawMemo(painter, &writer, QRectF(marginL + 8, y + 26, bandW - 16, 24),
                     fillVariables(texts[ReportPaper::pcTopBottom], values), titleRoot, Qt::AlignHCenter,
                     false, 2, 1, 0);
            y += KTitleHeight;
        }
        // Page one can be empty while later pages have rows, when the first row was too tall for
        // the space under the title. It then shows no header, as the first pass assumed.
        if (!pages[p].empty() && headerShown) {
            for (const TPdfColumn &c : columns)
                if (c.HasHeader)
                    drawMemo(
                        painter, &writer, QRectF(marginL + c.HeaderX, y + 4, c.HeaderW, KHeaderHeight - 4),
                        memoText(c.Col->Caption), headerStyle, Qt::AlignLeft, false, 2, 1, headerStyle.Frame);
            y += KHeaderHeight;
        }
        for (size_t r : pages[p]) {
            const TPdfRow &row = rows[r];
            // A row taller than a page is cut at the footer.
            const double height = std::min(row.Height, footerTop - y);
            for (size_t i = 0; i < columns.size(); ++i) {
                const TPdfColumn &c = columns[i];
                const QRectF cell(marginL + c.X, y, c.W, height);
                if (c.Image) {
                    QImage image;
                    // Bytes that can't be decoded leave the cell empty apart from its frame; the
                    // report goes on.
                    if (!row.Images[i].isEmpty() && image.loadFromData(row.Images[i]) && !image.isNull()) {
                        // The icon moves in with the level by the same 16 pixels as the name next
                        // to it.
                        const double indent =
                            sameName(c.Col->Name, "fileicon") && script ? row.Level * 16.0 : 0;
                        QSizeF shown(image.size());
                        const QSizeF box(c.W - indent, c.ImageHeight);
                        // Pictures are only made smaller: one of 64 by 32 in a box of 32 by 32 is
                        // shown as 32 by 16. Smaller ones keep their size and are centred.
                        if (shown.width() > box.width() || shown.height() > box.height())
                            shown.scale(box, Qt::KeepAspectRatio);
                        painter.drawImage(QRectF(cell.left() + indent + (c.W - indent - shown.width()) / 2,
                                                 cell.top() + (height - shown.height()) / 2, shown.width(),
                                                 shown.height()),
                                          image);
                    }
                    drawFrame(painter, cell, dataStyle, c.Frame);
                    continue;
                }
                const bool bold = row.Folder && (c.FileNameScript || c.CanSummary);
                const double indent = c.FileNameScript ? row.Level * 16.0 : 0;
                drawMemo(painter, &writer, cell, row.Texts[i], dataStyle,
                         c.RightAlign ? Qt::AlignRight : Qt::AlignLeft, true, gapX(c), gapY(c), c.Frame, bold,
                         indent);
            }
            // Adds the full height, not the cut one, so that y runs exactly as it did when the
            // pages were divided.
            y += row.Height;
        }
        const QRectF footer(marginL, footerTop, bandW, KFooterHeight);
        // Draws the frame once across the whole band. The three texts that follow pass no frame,
        // otherwise lines would appear between the thirds.
        drawMemo(painter, &writer, footer, QString(), footerStyle, Qt::AlignLeft, false, 2, 1,
                 footerStyle.Frame);
        const QRectF third(0, 0, bandW / 3, KFooterHeight);
        drawMemo(painter, &writer, third.translated(marginL, footerTop),
                 fillVariables(texts[ReportPaper::pcBottomLeft], values), footerStyle, Qt::AlignLeft, false,
                 4, 1, 0);
        drawMemo(painter, &writer, third.translated(marginL + bandW / 3, footerTop),
                 fillVariables(texts[ReportPaper::pcBottomCenter], values), footerStyle, Qt::AlignHCenter,
                 false, 2, 1, 0);
        drawMemo(painter, &writer, third.translated(marginL + 2 * bandW / 3, footerTop),
                 fillVariables(texts[ReportPaper::pcBottomRight], values), footerStyle, Qt::AlignRight, false,
                 4, 1, 0);
    }
    // The closing parts of the PDF are written when painting ends, so the buffer must not be used
    // before this.
    if (!painter.end())
        throw EInOutError(("Cannot write file " + tempFile).toStdString());
    QString error;
    if (!WriteFileAtomic(tempFile, drawn.data(), &error))
        throw EInOutError(("Can not write the report: " + error).toStdString());

    // Document information and the title's link, by the PDF library.
    TxPDF pdf;
    if (!pdf.LoadFromFile(tempFile))
        throw EInOutError(("Can not write the report: " + pdf.LastErrorStr()).toStdString());
    const QString title = _(QStringLiteral("Report"));
    pdf.SetInfoEntry(QStringLiteral("Title"), title);
    pdf.SetInfoEntry(QStringLiteral("Subject"), title);
    for (const char *key : {"Author", "Creator", "Producer"})
        pdf.SetInfoEntry(QLatin1String(key), QString::fromLatin1(PDFCompanyName));
    if (titleLink) {
        // Converts 96 pixels to 72 points, a factor of 0.75: the 20-pixel height of the link's
        // rectangle becomes 15 points.
        constexpr double points = 72.0 / KPixelsPerInch;
        pdf.SelectPage(1);
        pdf.SetOrigin(1);
        if (!pdf.AddLinkToWeb(topRight.left() * points, topRight.top() * points, topRight.width() * points,
                              topRight.height() * points, TDataModuleHelp::WebSiteBase))
            throw EInOutError(("Can not write the report: " + pdf.LastErrorStr()).toStdString());
    }
    // Saves over the file it was loaded from; the result is then read back as a whole for Stream.
    if (!pdf.SaveToFile(tempFile))
        throw EInOutError(("Can not write the report: " + pdf.LastErrorStr()).toStdString());
    QFile made(tempFile);
    if (!made.open(QIODevice::ReadOnly))
        throw EInOutError(("Can not write the report: " + made.errorString()).toStdString());
    const QByteArray bytes = made.readAll();
    // A write that takes only part of the bytes counts as a failure too.
    if (Stream.write(bytes) != bytes.size())
        throw EInOutError(("Can not write the report: " + Stream.errorString()).toStdString());
}

// Registers a factory and not an object, so a report gets its own writer and page counts are not
// shared between reports.
void registerPDFOutput()
{
    initReportResources();
    RegisterReportOutput(KPDFReportType, [] { return std::unique_ptr<TReportOutput>(new TPDFOutput); });
}
