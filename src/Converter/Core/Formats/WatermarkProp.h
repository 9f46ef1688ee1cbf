// Watermark options: a text with macros or a picture stamped over every page.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Formats/CommentProp.h"

#include <QRect>
#include <QString>
#include <array>

class QPainter;

namespace WatermarkTypes {
// Gives the namespace the meta-object that the Q_ENUM_NS lines need.
Q_NAMESPACE

enum TWatermarkHorizontalPosition { whpLeft, whpCenter, whpRight };
Q_ENUM_NS(TWatermarkHorizontalPosition)

enum TWatermarkVerticalPosition { wvpTop, wvpCenter, wvpBottom };
Q_ENUM_NS(TWatermarkVerticalPosition)

enum TWatermarkMargin { wmLeft, wmTop, wmRight, wmBottom };
// The values index FMargins, so their order and count must fit that array.
Q_ENUM_NS(TWatermarkMargin)

} // namespace WatermarkTypes

using WatermarkTypes::TWatermarkHorizontalPosition;
using WatermarkTypes::TWatermarkMargin;
using WatermarkTypes::TWatermarkVerticalPosition;
using enum WatermarkTypes::TWatermarkHorizontalPosition;
using enum WatermarkTypes::TWatermarkVerticalPosition;
using enum WatermarkTypes::TWatermarkMargin;

// FontCmd and MarginsCmd are unstored second views of the font and the four margins, so a write
// through either changes the same data. The plain setters check nothing; limits on values such as
// Transparency are applied when painting.
class TWatermarkProperties : public TCustomFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "FontCmd;MarginsCmd")
    Q_PROPERTY(QString Text MEMBER FText)
    Q_PROPERTY(QString Range MEMBER FRange)
    Q_PROPERTY(int Rotate MEMBER FRotate)
    Q_PROPERTY(QString ImageFile MEMBER FImageFile)
    Q_PROPERTY(int Transparency MEMBER FTransparency)
    Q_PROPERTY(TFont *Font READ Font)
    Q_PROPERTY(WatermarkTypes::TWatermarkHorizontalPosition HorizPos MEMBER FHorizPos)
    Q_PROPERTY(WatermarkTypes::TWatermarkVerticalPosition VertPos MEMBER FVertPos)
    // The stored flag: a watermark switched on stays on across runs that have no text yet.
    Q_PROPERTY(bool Visible READ VisibleFlag WRITE SetVisible)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(QString FontCmd READ FontCmd WRITE SetFontCmd STORED false)
    Q_PROPERTY(QString MarginsCmd READ MarginsCmd WRITE SetMarginsCmd STORED false)
public:
    explicit TWatermarkProperties(TCustomProperties *AOwner);
    ~TWatermarkProperties() override;

    QString Text() const { return FText; }
    void SetText(const QString &Value) { FText = Value; }
    QString Range() const { return FRange; }
    void SetRange(const QString &Value) { FRange = Value; }
    int Rotate() const { return FRotate; }
    // Degrees, counter-clockwise when drawn. Negative values and more than a full turn are
    // accepted; the metafile painter folds them into 0 to 359.
    void SetRotate(int Value) { FRotate = Value; }
    QString ImageFile() const { return FImageFile; }
    void SetImageFile(const QString &Value) { FImageFile = Value; }
    int Transparency() const { return FTransparency; }
    // Percent: 0 is opaque and 100 invisible. It has no effect on a QPicture canvas.
    void SetTransparency(int Value) { FTransparency = Value; }
    TFont *Font() const { return FFont; }
    TWatermarkHorizontalPosition HorizPos() const { return FHorizPos; }
    void SetHorizPos(TWatermarkHorizontalPosition Value) { FHorizPos = Value; }
    TWatermarkVerticalPosition VertPos() const { return FVertPos; }
    void SetVertPos(TWatermarkVerticalPosition Value) { FVertPos = Value; }
    // The flag is on and there is a text or an existing picture.
    bool Visible() const;
    bool VisibleFlag() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }

    // The margin accessors ending in Str carry the numbers as text. Their setters ignore what is
    // not a whole number, so a cleared field keeps the old margin.
    QString TopMarginStr() const { return QString::number(GetMarginIdx(wmTop)); }
    void SetTopMarginStr(const QString &Value) { setMarginText(wmTop, Value); }
    QString BottomMarginStr() const { return QString::number(GetMarginIdx(wmBottom)); }
    void SetBottomMarginStr(const QString &Value) { setMarginText(wmBottom, Value); }
    QString LeftMarginStr() const { return QString::number(GetMarginIdx(wmLeft)); }
    void SetLeftMarginStr(const QString &Value) { setMarginText(wmLeft, Value); }
    QString RightMarginStr() const { return QString::number(GetMarginIdx(wmRight)); }
    void SetRightMarginStr(const QString &Value) { setMarginText(wmRight, Value); }
    QString FontCmd() const;
    void SetFontCmd(const QString &Value);
    QString MarginsCmd() const;
    void SetMarginsCmd(const QString &Value);

    // The index is not range-checked, so pass only the named TWatermarkMargin values.
    int GetMarginIdx(TWatermarkMargin Index) const { return FMargins[size_t(Index)]; }
    void SetMarginIdx(TWatermarkMargin Index, int Value) { FMargins[size_t(Index)] = Value; }

    // Unlike Visible(), ignores the on/off flag and trims the picture name: it tells whether there
    // is something to stamp, not whether PaintTo will draw it.
    bool IsWatermarked() const;
    // Text with its macros expanded for a source file, safe as a file name.
    QString Caption(const QString &FileName) const;
    // Stamps the watermark into Bounds. A QPicture canvas gets plain rotated text (or the
    // picture unchanged); any other canvas gets anti-aliased outlines blended by Transparency.
    // An unreadable picture file raises std::runtime_error.
    void PaintTo(QPainter *Canvas, const QRect &Bounds, const QString &FileName);
    // Decides by the output format alone; Page is not looked at, and null Properties gives false.
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    void setMarginText(TWatermarkMargin Index, const QString &Value);
    int opacity() const;
    void paintImage(QPainter *Canvas, const QRect &Bounds, bool Metafile);
    // Both text painters change the canvas state without restoring it, so call them only between
    // the save and restore in PaintTo. paintImage brackets its own changes.
    void paintMetafileText(QPainter *Canvas, const QRect &Area, const QString &Text);
    void paintOutlineText(QPainter *Canvas, const QRect &Area, const QString &Text);

    // Kept with its macros unexpanded; Caption fills them in at each paint, so a date macro shows
    // the time of painting.
    QString FText;
    QString FRange;
    int FRotate = 0;
    QString FImageFile;
    int FTransparency = 0;
    // Created in the constructor and not replaced afterwards; changes go into the object it points
    // to.
    TFont *FFont;
    TWatermarkHorizontalPosition FHorizPos = whpLeft;
    TWatermarkVerticalPosition FVertPos = wvpTop;
    bool FVisible = true;
    // Left, top, right and bottom, in canvas units and not scaled to the resolution.
    std::array<int, 4> FMargins{10, 10, 10, 10};
    // Outline font cache: the pixel size it was made for.
    int FOutlineSize = 0;
    // Must be remade together with FOutlineSize. The starting size 0 never equals a computed one,
    // which is at least 8, so the first paint builds the font.
    QFont FOutlineFont;
};
