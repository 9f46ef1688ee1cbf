/*
 * Makes the one-bar progress window by hiding the common window's extra labels and second bar.
 */
#include "Converter/Core/SingleProgress.h"

#include <QLabel>
#include <QProgressBar>

TSingleProgressDialog::TSingleProgressDialog(QWidget *Parent) : TCommonProgressDialog(Parent)
{
    for (QWidget *w : {static_cast<QWidget *>(Label2), static_cast<QWidget *>(lbCurrentFile),
                       static_cast<QWidget *>(lbPercent), static_cast<QWidget *>(CurrentBar)})
        w->hide();
    // Comes after the hiding, since layouts leave hidden widgets out.
    resize(width(), sizeHint().height());
}
