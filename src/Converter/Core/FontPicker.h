// The font dialog goes through a picker, as the file dialogs do, so that tests replace it and
// never block on a dialog.
#pragma once
#include "Common/xColor.h"

#include <QString>
#include <memory>

class QWidget;

// A font as the font dialog edits it: name, size in points, style and colour.
struct TFontChoice
{
    QString Name;
    int Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    TColor Color = clBlack;
};

class IFontPicker
{
public:
    virtual ~IFontPicker() = default;
    // Lets the user choose a font starting from Font; true with Font set to the choice.
    virtual bool ChooseFont(QWidget *Parent, TFontChoice &Font) = 0;
};
using IFontPickerPtr = std::shared_ptr<IFontPicker>;

// The program's picker: the font dialog with a colour list unless replaced.
IFontPickerPtr GlobalFontPicker();
// Replaces the picker; null restores the dialog.
void SetGlobalFontPicker(IFontPickerPtr Picker);
