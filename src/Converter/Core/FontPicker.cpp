/*
 * Holds one program-wide picker in a function-level static and hands it out as a shared pointer.
 * The Qt dialog picker is made when a request finds the slot empty. A choice starts from the
 * values in Font and writes them back only after the user accepts, so a cancel leaves the caller's
 * font as it was.
 */
#include "Converter/Core/FontPicker.h"

#include "Common/xColorNames.h"

#include <QColor>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace {

QIcon swatch(TColor Color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(TColorToQColor(Color));
    return QIcon(pixmap);
}

// The font dialog of the toolkit has no colour: a list of the named colours is added below it.
class TDialogFontPicker : public IFontPicker
{
public:
    bool ChooseFont(QWidget *Parent, TFontChoice &Font) override
    {
        QFont font(Font.Name);
        if (Font.Size > 0)
            font.setPointSize(Font.Size);
        font.setBold(Font.Bold);
        font.setItalic(Font.Italic);
        font.setUnderline(Font.Underline);
        font.setStrikeOut(Font.StrikeOut);
        QFontDialog dialog(font, Parent);
        // The colour row goes into the grid layout of Qt's own dialog, which a native dialog would
        // not show.
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        auto *colors = new QComboBox(&dialog);
        colors->setObjectName(QStringLiteral("cbColor"));
        for (TColor c : StandardColors())
            colors->addItem(swatch(c), ColorToString(c).mid(2), c);
        // A colour outside the list gets its own entry, so the lookup below finds an index and
        // accepting without touching the list returns the same colour.
        if (colors->findData(Font.Color) < 0)
            colors->addItem(swatch(Font.Color), ColorToString(Font.Color), Font.Color);
        colors->setCurrentIndex(colors->findData(Font.Color));
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            // Read once before anything is added: the label raises rowCount, and the list would
            // land one row lower.
            const int row = grid->rowCount();
            grid->addWidget(new QLabel(QStringLiteral("Color:"), &dialog), row, 0);
            grid->addWidget(colors, row, 1, 1, grid->columnCount() > 1 ? grid->columnCount() - 1 : 1);
        }
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const QFont chosen = dialog.selectedFont();
        Font.Name = chosen.family();
        // pointSize is -1 for a font sized in pixels; the earlier size is kept then.
        Font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : Font.Size;
        Font.Bold = chosen.bold();
        Font.Italic = chosen.italic();
        Font.Underline = chosen.underline();
        Font.StrikeOut = chosen.strikeOut();
        Font.Color = TColor(colors->currentData().toInt());
        return true;
    }
};

IFontPickerPtr &pickerSlot()
{
    static IFontPickerPtr picker;
    return picker;
}

} // namespace

IFontPickerPtr GlobalFontPicker()
{
    IFontPickerPtr &p = pickerSlot();
    if (!p)
        p = std::make_shared<TDialogFontPicker>();
    return p;
}

void SetGlobalFontPicker(IFontPickerPtr Picker)
{
    pickerSlot() = std::move(Picker);
}
