// The "HOW TO START" window a product may show over the main window after start: its picture, a
// link to the help file, a place for a video link and "Don't show next time". Frameless; any
// click, key or loss of focus closes it, and it frees itself when closed.
#pragma once
#include "Converter/Core/Window/cmForm.h"

class QLabel;

class TCustomStartForm : public TCustomConverterForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCustomStartForm(QWidget *Parent = nullptr);

    // "Open Help file": ProductId + ".pdf" beside the program, else ProductId + ".chm".
    void Label1Click();
    // "Don't show next time": "start" "show" = false, flushed; the window closes.
    void lblDontShowClick();

    QLabel *lblHowTo = nullptr;
    QLabel *img1 = nullptr; // the product's picture, set by a descendant
    QLabel *Label1 = nullptr;
    QLabel *lbl1 = nullptr;
    QLabel *lblDontShow = nullptr;

protected:
    // "Watch video tutorial": a descendant attaches its action; here it is a click like any other.
    virtual void lbl1Click();

    bool event(QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
};

// Registers TCustomStartForm with the class manager under its class name, so that a scheme's
// "start" node can name it.
void registerStartForm();
