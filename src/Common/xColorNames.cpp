/*
 * Maps colour values to their identifiers through one constant table. ColorToString searches it
 * from the top and falls back to hexadecimal digits, while StandardColors copies the values of its
 * leading rows. The order of the rows therefore matters to the second function, and the first
 * would return the earlier name if a value appeared twice.
 */
#include "Common/xColorNames.h"

#include <QString>

namespace {

// One table row; Name points to a string literal, so there is nothing to free.
struct TColorIdent
{
    TColor Color;
    const char *Name;
};

// The named colours: the basic palette, then the system colours.
constexpr TColorIdent kColorIdents[] = {
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {TColor(0xFF000000), "clScrollBar"},
    {TColor(0xFF000001), "clBackground"},
    {TColor(0xFF000002), "clActiveCaption"},
    {TColor(0xFF000003), "clInactiveCaption"},
    {TColor(0xFF000004), "clMenu"},
    {TColor(0xFF000005), "clWindow"},
    {TColor(0xFF000006), "clWindowFrame"},
    {TColor(0xFF000007), "clMenuText"},
    {TColor(0xFF000008), "clWindowText"},
    {TColor(0xFF000009), "clCaptionText"},
    {TColor(0xFF00000A), "clActiveBorder"},
    {TColor(0xFF00000B), "clInactiveBorder"},
    {TColor(0xFF00000C), "clAppWorkSpace"},
    {TColor(0xFF00000D), "clHighlight"},
    {TColor(0xFF00000E), "clHighlightText"},
    {TColor(0xFF00000F), "clBtnFace"},
    {TColor(0xFF000010), "clBtnShadow"},
    {TColor(0xFF000011), "clGrayText"},
    {TColor(0xFF000012), "clBtnText"},
    {TColor(0xFF000013), "clInactiveCaptionText"},
    {TColor(0xFF000014), "clBtnHighlight"},
    {TColor(0xFF000015), "cl3DDkShadow"},
    {TColor(0xFF000016), "cl3DLight"},
    {TColor(0xFF000017), "clInfoText"},
    {TColor(0xFF000018), "clInfoBk"},
    {TColor(0xFF00001A), "clHotLight"},
    {TColor(0xFF00001B), "clGradientActiveCaption"},
    {TColor(0xFF00001C), "clGradientInactiveCaption"},
    {TColor(0xFF00001D), "clMenuHighlight"},
    {TColor(0xFF00001E), "clMenuBar"},
    {clNone, "clNone"},
    {TColor(0x20000000), "clDefault"},
};

} // namespace

QString ColorToString(TColor Color)
{
    for (const TColorIdent &ident : kColorIdents)
        if (ident.Color == Color)
            return QString::fromLatin1(ident.Name);
    // The unsigned cast keeps values with a high byte of 0xFF from being printed with a minus
    // sign; 0xABCDEF gives "$00ABCDEF".
    return u'$' + QStringLiteral("%1").arg(std::uint32_t(Color), 8, 16, QLatin1Char('0')).toUpper();
}

const std::vector<TColor> &StandardColors()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const std::vector<TColor> colors = [] {
        std::vector<TColor> list;
        // The first 20 rows run from clBlack to clMedGray; a row inserted among them would push
        // the last one out of this list.
        for (int i = 0; i < 20; ++i)
            list.push_back(kColorIdents[i].Color);
        return list;
    }();
    return colors;
}
