// The progress window laid out with one bar: no current file, no percentage, no current bar.
#pragma once

#include "Converter/Core/cmConvertProgress.h"

class TSingleProgressDialog : public TCommonProgressDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSingleProgressDialog(QWidget *Parent = nullptr);
};
