/*
 * Converts colours between TColor integers and QColor, looking system colours up in a palette.
 */
#include "Common/xColor.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

QColor TColorToQColor(TColor Color, const QPalette *Palette)
{
    if (Color == clNone)
        return QColor();
    const std::uint32_t v = std::uint32_t(Color);
    // The low byte picks the palette role; numbers without a case, such as clWindowText's 8, get
    // Text.
    if ((v & 0xFF000000u) == 0xFF000000u) {
        const QPalette pal = Palette ? *Palette : QGuiApplication::palette();
        switch (v & 0xFF) {
        case 5:
            return pal.color(QPalette::Base);
        case 0x0D:
            return pal.color(QPalette::Highlight);
        case 0x0E:
            return pal.color(QPalette::HighlightedText);
        case 0x0F:
            return pal.color(QPalette::Button);
        case 0x11:
            return pal.color(QPalette::Disabled, QPalette::Text);
        default:
            return pal.color(QPalette::Text);
        }
    }
    // Red is the lowest byte: 0x000080 becomes red 128, green 0, blue 0.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Alpha is dropped.
TColor QColorToTColor(const QColor &Color)
{
    return RGBColor(Color.red(), Color.green(), Color.blue());
}
