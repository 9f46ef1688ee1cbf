// Colours as the settings files and option sets keep them: blue-green-red integers, where values
// with the high byte 0xFF name system colours that come from the palette.
#pragma once
#include <cstdint>

class QColor;
class QPalette;

using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clGray = 0x808080, clRed = 0x0000FF,
                 clBlue = 0xFF0000, clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clWindow = TColor(0xFF000005), clWindowText = TColor(0xFF000008),
                 clHighlight = TColor(0xFF00000D), clHighlightText = TColor(0xFF00000E),
                 clBtnFace = TColor(0xFF00000F), clGrayText = TColor(0xFF000011);

// An RGB triple as a TColor.
constexpr TColor RGBColor(int R, int G, int B)
{
    return TColor(R | (G << 8) | (B << 16));
}

// System colours come from the palette (the application's when none is given); clNone is invalid.
QColor TColorToQColor(TColor Color, const QPalette *Palette = nullptr);
TColor QColorToTColor(const QColor &Color);
