/*
 * Turns header and footer settings into captions and draws them on a page. Settings arrive as
 * short command-line texts, which the setters parse into fonts, colours, sizes and margins, mostly
 * keeping the old value where a part is unreadable. For each page the numeration has to be
 * advanced with NextPage before Caption reads its total; Caption replaces the macros in the text,
 * and PaintTo places the finished string it is given. Header and footer share the one numeration
 * of their TPageTitle, and the last caption of each is kept for the log.
 */
#include "Converter/Core/Formats/CommentProp.h"

#include "Common/TemplateEngine.h"
#include "Common/cmProp.h"
#include "Common/xDateFormat.h"
#include "Platform/GetText.h"

#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>

namespace {

// Decimal text with "." as separator; false for anything else.
bool parseFloat(const QString &Text, float &Value)
{
    bool ok = false;
    const double v = Text.trimmed().toDouble(&ok);
    // Value is written only for a finite number, so callers can pass a current setting and keep it
    // when the text is wrong.
    if (ok && std::isfinite(v))
        Value = float(v);
    return ok;
}

// Shortest text of a single-precision number.
QString floatText(float Value)
{
    // Seven digits hide the noise of widening to double: 0.1f is about 0.10000000149 as a double
    // but prints as 0.1.
    return QString::number(double(Value), 'g', 7);
}

// Number format "0.##" with "." as separator.
QString format0Hash(float Value)
{
    QString s = QString::number(double(Value), 'f', 2);
    if (s.contains(u'.')) {
        // 2.50 becomes 2.5, and 3.00 loses its zeros and then the point. The test for the point
        // keeps the zeros of a whole number such as 100 from being cut.
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A small negative such as -0.001 is rounded to -0.00 and trimmed to -0.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// A pair of numbers written "w,h" (or with ";" or "x"): characters other than digits and
// the separators are dropped from both ends; a part that is not a number keeps its value.
void parsePair(const QString &Value, float &First, float &Second)
{
    auto keep = [](QChar c) { return c.isDigit() || c == u',' || c == u';' || c == u'x'; };
    // Only the ends are trimmed: "[100x50mm]" becomes "100x50", which gives 100 and 50.
    qsizetype b = 0, e = Value.size();
    while (b < e && !keep(Value.at(b)))
        ++b;
    while (e > b && !keep(Value.at(e - 1)))
        --e;
    const QStringList words =
        Value.mid(b, e - b).split(QRegularExpression(QStringLiteral("[,;x]")), Qt::SkipEmptyParts);
    if (words.size() > 0)
        parseFloat(words.at(0), First);
    if (words.size() > 1)
        parseFloat(words.at(1), Second);
}

QString stripBrackets(const QString &Value)
{
    // Closing brackets are cut only when the text also began with an opening one, so a plain name
    // ending in "]" stays whole.
    QString s = Value;
    if (s.startsWith(u'[')) {
        while (s.startsWith(u'['))
            s.remove(0, 1);
        while (s.endsWith(u']'))
            s.chop(1);
    }
    return s;
}

// True while the option set that owns Obj (through its parents) loads its settings.
bool ownerLoading(const QObject *Obj)
{
    // The nearest option set on the way up decides; an object without one counts as not loading.
    for (const QObject *o = Obj; o; o = o->parent())
        if (auto *set = qobject_cast<const TCustomProperties *>(o))
            return set->Loading();
    return false;
}

} // namespace

// --- Colours

QString ColorToText(TColor Color)
{
    const QColor c = TColorToQColor(Color);
    // Qt lists the SVG keywords alphabetically, so aliases give the first name.
    for (const QString &name : QColor::colorNames()) {
        if (name == QLatin1String("transparent"))
            continue;
        const QColor k = QColor::fromString(name);
        // rgb() leaves the alpha channel out of the comparison.
        if (k.rgb() == c.rgb())
            return name;
    }
    // Two digits with a leading zero for each channel keep the text at six digits, the only hex
    // length TextToColor reads: 18, 52, 86 gives #123456.
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'));
}

TColor TextToColor(const QString &Text)
{
    QString t = Text.trimmed();
    // Exactly six digits, with or without "#"; a short form such as #fff is not matched here, is
    // no colour name either, and ends as black.
    static const QRegularExpression hex(QStringLiteral("^#?[0-9A-Fa-f]{6}$"));
    if (hex.match(t).hasMatch()) {
        if (!t.startsWith(u'#'))
            t.prepend(u'#');
        return QColorToTColor(QColor::fromString(t));
    }
    // Qt's list holds lower-case names, so the text is lowered before the search. An unknown name,
    // an empty text and "transparent" all give clBlack.
    const QString lower = t.toLower();
    if (lower != QLatin1String("transparent") && QColor::colorNames().contains(lower))
        return QColorToTColor(QColor::fromString(lower));
    return clBlack;
}

// 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double Value)
{
    return int(std::nearbyint(Value)); // the default rounding mode rounds halves to even
}

// --- TFont

TFont::TFont(QObject *Parent) : TPersistent(Parent)
{
    const QFont f = QGuiApplication::font();
    FName = f.family();
    // Qt reports -1 when the application font is sized in pixels; 10 is used then.
    FSize = f.pointSize() > 0 ? f.pointSize() : 10;
}

void TFont::Assign(TPersistent *Source)
{
    if (auto *f = qobject_cast<TFont *>(Source)) {
        FName = f->FName;
        FSize = f->FSize;
        FStyle = f->FStyle;
        FColor = f->FColor;
        return;
    }
    if (auto *p = qobject_cast<TFontProperties *>(Source)) {
        FName = p->Name();
        FSize = p->Size();
        FStyle = p->Style();
        FColor = p->Color();
        return;
    }
    TPersistent::Assign(Source);
}

QFont TFont::ToQFont(int PixelSize) const
{
    QFont f(FName);
    // Qt refuses a pixel size of zero or less, which a tiny font at a low resolution can round to.
    f.setPixelSize(std::max(1, PixelSize));
    f.setBold(FStyle.testFlag(fsBold));
    f.setItalic(FStyle.testFlag(fsItalic));
    f.setUnderline(FStyle.testFlag(fsUnderline));
    f.setStrikeOut(FStyle.testFlag(fsStrikeOut));
    return f;
}

QString TFont::CmdText() const
{
    return u'[' + FName + u',' + QString::number(FSize) + u',' + ColorToText(FColor) + u']';
}

void TFont::SetCmdText(const QString &Value)
{
    QString s = Value.trimmed();
    if (s.startsWith(u'['))
        s = s.mid(1, s.size() - 2);
    const QStringList words = s.split(u',');
    if (!words.at(0).trimmed().isEmpty())
        FName = words.at(0).trimmed();
    if (words.size() > 1) {
        bool ok = false;
        const int size = words.at(1).trimmed().toInt(&ok);
        if (ok)
            FSize = size;
    }
    // A text without a third part sets the colour to black, whereas TFontProperties::SetFontCmd
    // keeps the colour it has. The style is not part of the text and stays unchanged.
    FColor = TextToColor(words.size() > 2 ? words.at(2) : QString());
}

// --- TFontProperties

TFontProperties::TFontProperties(TCommentProperties *AOwner) : TPersistent(AOwner), FOwner(AOwner) {}

void TFontProperties::SetName(const QString &Value)
{
    // Compared before the new value is stored. FIsSetup records a real change made outside
    // loading, so values read from saved settings do not count; size and colour follow the same
    // rule.
    if (Value != FName && !ownerLoading(this))
        FIsSetup = true;
    FName = Value;
}

void TFontProperties::SetSize(int Value)
{
    if (Value != FSize && !ownerLoading(this))
        FIsSetup = true;
    FSize = Value;
}

void TFontProperties::SetColor(TColor Value)
{
    if (Value != FColor && !ownerLoading(this))
        FIsSetup = true;
    FColor = Value;
}

void TFontProperties::SetPDFEmbeddingCmd(bool Value)
{
    FPDFEmbedding = Value;
    // Switching embedding on marks the font as set up even during loading; switching it off does
    // not take the mark back.
    if (Value)
        FIsSetup = true;
}

QString TFontProperties::FontCmd() const
{
    return u'[' + FName + u',' + QString::number(FSize) + u',' + ColorToText(FColor) + u']';
}

void TFontProperties::SetFontCmd(const QString &Value)
{
    // Parts go through the setters so that a change marks the font as set up. "[Arial,,red]"
    // changes name and colour and keeps the size, since an empty part is not a number.
    const QStringList words = stripBrackets(Value).split(u',');
    if (!words.isEmpty() && !words.at(0).trimmed().isEmpty())
        SetName(words.at(0).trimmed());
    if (words.size() > 1) {
        bool ok = false;
        const int size = words.at(1).trimmed().toInt(&ok);
        if (ok)
            SetSize(size);
    }
    if (words.size() > 2 && !words.at(2).trimmed().isEmpty())
        SetColor(TextToColor(words.at(2)));
}

void TFontProperties::Assign(TPersistent *Source)
{
    // Fields are copied directly and not through the setters, so copying a font leaves FIsSetup
    // and the embedding flag of the target as they were.
    if (auto *p = qobject_cast<TFontProperties *>(Source)) {
        FName = p->FName;
        FSize = p->FSize;
        FStyle = p->FStyle;
        FColor = p->FColor;
        return;
    }
    if (auto *f = qobject_cast<TFont *>(Source)) {
        FName = f->Name();
        FSize = f->Size();
        FStyle = f->Style();
        FColor = f->Color();
        return;
    }
    TPersistent::Assign(Source);
}

void TFontProperties::AssignTo(TPersistent *Dest)
{
    if (auto *f = qobject_cast<TFont *>(Dest)) {
        f->Assign(this);
        return;
    }
    TPersistent::AssignTo(Dest);
}

bool TFontProperties::IsCmdKeyVisible(const QString &Prop)
{
    // The text is tested as well because an image alone already makes a comment, and a font means
    // nothing without text.
    return FOwner && FOwner->IsCmdKeyVisible(Prop) && !FOwner->Text().isEmpty();
}

// --- TCommentImage

TCommentImage::TCommentImage(TCommentProperties *AOwner) : TPersistent(AOwner), FOwner(AOwner) {}

QString TCommentImage::SizeStr() const
{
    return format0Hash(FSize.Width) + u',' + format0Hash(FSize.Height);
}

void TCommentImage::SetSizeStr(const QString &Value)
{
    parsePair(Value, FSize.Width, FSize.Height);
}

QString TCommentImage::MarginsStr() const
{
    return format0Hash(FMargins.X) + u',' + format0Hash(FMargins.Y);
}

void TCommentImage::SetMarginsStr(const QString &Value)
{
    parsePair(Value, FMargins.X, FMargins.Y);
}

bool TCommentImage::IsImage() const
{
    // The disk is asked on every call, so the answer changes when the file appears or is deleted.
    return FEnabled && !FFileName.isEmpty() && QFileInfo(FFileName).isFile();
}

bool TCommentImage::IsCmdKeyVisible(const QString &Prop)
{
    return FOwner && FOwner->IsCmdKeyVisible(Prop) && IsImage();
}

// --- TPageNumeration

void TPageNumeration::SetStart(int Value)
{
    FStart = Value;
    // One below the start, because NextPage counts up before the number is used: with start 5 the
    // total is 4 and the first continued page becomes 5.
    FTotalPages = Value - 1;
}

void TPageNumeration::NextPage(int CurrentPage)
{
    // When numbering continues across documents the page argument is ignored and the count just
    // grows. Otherwise it is computed afresh: page 3 with start 5 gives 7.
    if (FContinuePrevDoc)
        ++FTotalPages;
    else
        FTotalPages = CurrentPage + FStart - 1;
}

// --- TCommentProperties

TCommentProperties::TCommentProperties(TPageTitle *AOwner)
    : TPersistent(AOwner), FOwner(AOwner), FFont(new TFontProperties(this)), FImage(new TCommentImage(this))
{
}

void TCommentProperties::SetText(const QString &Value)
{
    FText = Value;
    // Text makes the comment visible unless VisibleOFF has been written, so the two settings can
    // arrive in either order.
    if (!FVisibleOFFWritten)
        FVisible = true;
}

void TCommentProperties::SetVisibleOFF(bool Value)
{
    FVisible = !Value;
    // Set for either value: after an explicit false, too, a later SetText no longer touches the
    // visibility.
    FVisibleOFFWritten = true;
}

QString TCommentProperties::MarginsStr() const
{
    return floatText(FMargins.X) + u'x' + floatText(FMargins.Y);
}

void TCommentProperties::SetMarginsStr(const QString &Value)
{
    const qsizetype x = Value.indexOf(u'x');
    // A single number is the vertical margin: "0.3" changes only Y, while "0.5x0.25" sets X to 0.5
    // and Y to 0.25.
    if (x < 0) {
        parseFloat(Value, FMargins.Y);
        return;
    }
    parseFloat(Value.left(x), FMargins.X);
    parseFloat(Value.mid(x + 1), FMargins.Y);
}

TPageNumeration *TCommentProperties::Numeration() const
{
    return FOwner ? FOwner->Numeration() : nullptr;
}

bool TCommentProperties::IsComment() const
{
    // Hiding the comment affects its text only; an enabled image whose file exists still counts.
    return (FVisible && !FText.trimmed().isEmpty()) || FImage->IsImage();
}

bool TCommentProperties::IsCmdKeyVisible(const QString &)
{
    return IsComment();
}

QString TCommentProperties::Caption(int CurrentPage, int PageCount, const QString &FileName)
{
    Q_UNUSED(CurrentPage);
    TTemplate tpl(FText, QStringLiteral("[]:"));
    TPageNumeration *num = Numeration();
    // Without a numeration the page number is 0, unpadded, and the file number is 1.
    const int total = num ? num->TotalPages() : 0;
    const int len = num ? num->Len() : 1;
    const int fileNumber = num ? num->FileIndex() + num->StartFileIndex() : 1;
    FMultiline = false;
    // Taken by reference, since the values must land in the template that tpl.Value() joins at the
    // end.
    for (TMacro &m : tpl) {
        if (m.IsName(QStringLiteral("page")) || m.IsName(QStringLiteral("page counter")) ||
            m.IsName(QStringLiteral("bates"))) {
            m.Value = QString::number(total);
            // With a length of 3, page 7 becomes 007; a number already that long is left alone.
            if (m.Value.size() < len)
                m.Value.prepend(QString(len - m.Value.size(), u'0'));
        } else if (m.IsName(QStringLiteral("File Name"))) {
            m.Value = m.Get(ExtractNamePart(FileName));
        } else if (m.IsName(QStringLiteral("File Path"))) {
            m.Value = FileName;
        } else if (m.IsName(QStringLiteral("File caption")) || m.IsName(QStringLiteral("name"))) {
            m.Value = m.Get(ExtractFileNameNoExt(FileName, false));
        } else if (m.IsName(QStringLiteral("nn")) || m.IsName(QStringLiteral("File Index")) ||
                   m.IsName(QStringLiteral("n"))) {
            m.Value = m.Get(fileNumber);
            // File 7 becomes 07, but an explicit format on the macro takes precedence over this
            // padding.
            if (m.Name == QLatin1String("nn") && m.Format.isEmpty() && m.Value.size() == 1)
                m.Value.prepend(u'0');
        } else if (m.IsName(QStringLiteral("pages")) || m.IsName(QStringLiteral("total pages"))) {
            m.Value = QString::number(PageCount);
        } else if (m.IsName(QStringLiteral("lf"))) {
            m.Value = QStringLiteral("\r");
            FMultiline = true;
        } else if (m.IsName(QStringLiteral("count")) || m.IsName(QStringLiteral("page count"))) {
            m.Value = m.Get(PageCount);
        } else if (m.IsName(QStringLiteral("contents")) || m.IsName(QStringLiteral("content"))) {
            m.Value = _(m.Name);
        } else if (m.IsName(QStringLiteral("date")) || m.IsName(QStringLiteral("current date"))) {
            m.Value = m.Get(DateTimeToDelphi(QDateTime::currentDateTime()));
        } else {
            // The macro's own source is the default, so an unknown macro appears as written unless
            // the OnGetMacro handler gives it another value.
            m.Value = m.Source();
            if (FOwner && FOwner->OnGetMacro)
                FOwner->OnGetMacro(FOwner, m, FileName, CurrentPage, PageCount);
        }
    }
    FLastCaption = tpl.Value();
    return FLastCaption;
}

void TCommentProperties::PaintTo(QPainter *Canvas, int Dpi, bool IsHeader, const QString &Text,
                                 const QRect &Bounds)
{
    if (!Canvas || !IsComment())
        return;
    // Points at Dpi: the screen resolution cancels out of size x screen / 72 x Dpi / screen.
    TFont font;
    font.Assign(FFont);
    // The caller's font and pen come back with restore() below.
    Canvas->save();
    // A point is 1/72 inch, so 12 points at 300 Dpi give 50 pixels. The margins are multiplied by
    // Dpi alone and so are in inches: 0.5 gives 150 pixels.
    Canvas->setFont(font.ToQFont(RoundHalfEven(double(FFont->Size()) * Dpi / 72.0)));
    Canvas->setPen(TColorToQColor(FFont->Color()));
    const int mx = RoundHalfEven(double(FMargins.X) * Dpi);
    const int my = RoundHalfEven(double(FMargins.Y) * Dpi);
    const QFontMetrics fm(Canvas->font());
    // The very large rectangle keeps the measurement from being limited by the page; only the
    // width and height of the result are used.
    const QRect textRect = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, Text);
    const int w = textRect.width(), h = textRect.height();
    // A footer is placed by its lower edge: with top 0, height 3300, margin 150 and text height 60
    // it starts at 3090.
    const int y = IsHeader ? Bounds.top() + my : Bounds.top() + Bounds.height() - my - h;
    int x = Bounds.left() + mx;
    // Centred text ignores the horizontal margin: a 550 wide text on a 2550 wide area starts 1000
    // from the left. Aligned right with a margin of 150 it starts at 1850.
    if (FPosition == cpCenter)
        x = Bounds.left() + (Bounds.width() - w) / 2;
    else if (FPosition == cpRight)
        x = Bounds.left() + Bounds.width() - mx - w;
    Canvas->drawText(QRect(x, y, w, h), Qt::TextExpandTabs, Text);
    Canvas->restore();
}

bool TCommentProperties::IsPrint(int Page) const
{
    // Pages count from 1 here; modes other than these two print on every page.
    switch (FPrintMode) {
    case hfNotFirst:
        return Page >= 2;
    case hfFirst:
        return Page == 1;
    default:
        return true;
    }
}

// --- TCommentHelper, TPageTitle

QString TCommentHelper::MacroList()
{
    // A bracketed name added here needs a branch in Caption or an OnGetMacro handler, or it is
    // printed as typed.
    static const char *const lines[] = {"[Page Counter]",
                                        "[Page Counter] of [Total Pages]",
                                        "[Current Date]",
                                        "[File Name] ",
                                        "[File Path]",
                                        "[File Caption]",
                                        "Back to [Contents]",
                                        "confidential",
                                        "highly confidential",
                                        "for attorneys eyes only",
                                        "commercially sensitive",
                                        "other________________",
                                        "[LF] Line Feed for Multiline comments"};
    QStringList out;
    for (const char *l : lines)
        out.append(QString::fromLatin1(l));
    return out.join(QStringLiteral("\r\n"));
}

TPageTitle::TPageTitle(const TCommentHelperClass &HelperClass, QObject *Parent)
    : TPersistent(Parent), FNumeration(new TPageNumeration(this)), FHeader(new TCommentProperties(this)),
      FFooter(new TCommentProperties(this)),
      FHelper(HelperClass ? HelperClass() : std::make_unique<TCommentHelper>())
{
    // A factory that is given but returns null also ends with the default helper, so MacroList can
    // use FHelper without a test.
    if (!FHelper)
        FHelper = std::make_unique<TCommentHelper>();
}

TPageTitle::~TPageTitle() = default;

bool TPageTitle::IsComment() const
{
    return FHeader->IsComment() || FFooter->IsComment();
}

QString TPageTitle::Log() const
{
    QString out;
    // LastCaption is empty until Caption has produced some text, so a comment that was set but not
    // used adds no line.
    if (FHeader->IsComment() && !FHeader->LastCaption().isEmpty())
        out += QStringLiteral("\r\n\tHeader: ") + FHeader->LastCaption();
    if (FFooter->IsComment() && !FFooter->LastCaption().isEmpty())
        out += QStringLiteral("\r\n\tFooter: ") + FFooter->LastCaption();
    return out;
}

QString TPageTitle::MacroList() const
{
    return FHelper->MacroList();
}

bool TPageTitle::SaveAfterConvert()
{
    // Start moves to the next free number while the total stays the same: after 12 pages the start
    // is 13 and SetStart puts the total back to 12. This happens whatever the result, which is
    // true only when numbering continues across both documents and sessions.
    FNumeration->SetStart(FNumeration->TotalPages() + 1);
    return FNumeration->ContinuePrevDoc() && FNumeration->ContinuePrevSession();
}
