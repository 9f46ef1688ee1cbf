// Base of the program's larger windows (print window, start window): translated and with a font
// of 13 pixels at 96 pixels per inch, scaled to the screen.
#pragma once
#include <QWidget>

class TCustomConverterForm : public QWidget
{
    Q_OBJECT
public:
    explicit TCustomConverterForm(QWidget *Parent = nullptr, Qt::WindowFlags Flags = Qt::WindowFlags());

protected:
    // Called by a derived window once its controls exist: translates them, then sets the font.
    void FormCreate();
};
