/*
 * Paints the main window's named icons in code as small coloured cards. The lists are
 * function-local statics, so every call returns the same object. ilConvert and ilFilter fill
 * theirs on the first call made while a GUI application exists; a call made earlier gets the empty
 * list, which a later call then fills in place. ilTools never adds anything to its list.
 */
#include "Converter/Core/dmProjectImages.h"

#include "Common/dmHelp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace {

// A rounded, coloured card with a short label.
QIcon badgeIcon(const QColor &Color, const QString &Label, int Size)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The measures scale with Size: at 32 the inset is 2, so the card is 24 wide and 28 high at
    // (4, 2), which leaves room for the outline.
    const qreal inset = Size / 16.0;
    const QRectF card(inset * 2, inset, Size - inset * 4, Size - inset * 2);
    p.setPen(QPen(Color.darker(130), qMax(1.0, Size / 32.0)));
    p.setBrush(Color);
    p.drawRoundedRect(card, Size / 8.0, Size / 8.0);
    if (!Label.isEmpty()) {
        QFont font = QGuiApplication::font();
        font.setBold(true);
        // Labels of more than three characters get a smaller font: at Size 32, "PDF" is 9 pixels
        // high and "JSON" 7. At Size 16 the quotient 4.7 would truncate to 4, so the floor of 5
        // applies.
        font.setPixelSize(qMax(5, int(Size / (Label.size() > 3 ? 4.2 : 3.4))));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(card, Qt::AlignCenter, Label);
    }
    return QIcon(pixmap);
}

// A QPixmap needs a QGuiApplication; with a plain QCoreApplication, or none yet, this gives false.
bool canDraw()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

TPngImageList &ilConvert()
{
    static TPngImageList list;
    if (!list.Count() && canDraw()) {
        const struct
        {
            const char *Name;
            QRgb Color;
        } targets[] = {{"PDF", 0xd9412f},  {"JSON", 0x2f7fd9}, {"XML", 0x3a9a4a}, {"HTML", 0xe07b1f},
                       {"RTF", 0x7a56c2},  {"DOC", 0x2b5797},  {"DOCX", 0x1e4f91}, {"TIFF", 0x8a6d3b},
                       {"JPEG", 0xb8860b}, {"PNG", 0x0f8f8f},  {"TXT", 0x666666}};
        for (const auto &t : targets)
            list.Add(QString::fromLatin1(t.Name), badgeIcon(QColor(t.Color), QString::fromLatin1(t.Name), 32));
    }
    return list;
}

TPngImageList &ilFilter()
{
    static TPngImageList list;
    if (!list.Count() && canDraw()) {
        const struct
        {
            const char *Name;
            const char *Label;
            QRgb Color;
        } types[] = {{"xml", "X", 0x3a9a4a},      {"apache", "FO", 0xc0504d}, {"json", "J", 0x2f7fd9},
                     {"all_files", "*", 0xe0a020}, {"any_file", "", 0x9a9a9a}, {"unknown_file", "?", 0xb0b0b0}};
        for (const auto &t : types)
            list.Add(QString::fromLatin1(t.Name), badgeIcon(QColor(t.Color), QString::fromLatin1(t.Label), 16));
    }
    return list;
}

TPngImageList &ilTools()
{
    // No tools bar in this product's scheme.
    static TPngImageList list;
    return list;
}
