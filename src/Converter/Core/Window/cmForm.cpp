/*
 * Sets a Tahoma font at construction; FormCreate later translates the finished controls and
 * changes only that font's pixel size, keeping the family.
 */
#include "Converter/Core/Window/cmForm.h"

#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

TCustomConverterForm::TCustomConverterForm(QWidget *Parent, Qt::WindowFlags Flags) : QWidget(Parent, Flags)
{
    InstallFontSubstitutions();
    setFont(PixelFont(QStringLiteral("Tahoma"), 11));
}

void TCustomConverterForm::FormCreate()
{
    TranslateComponent(this);
    QFont f = font();
    f.setPixelSize(ScaleByScreenDPI(13));
    setFont(f);
}
