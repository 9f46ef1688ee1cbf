// The unsupported-file dialog: tells the user that a chosen file is of a type the program does not
// convert, and offers to skip it.
#pragma once
#include "Converter/Core/cmDialog.h"

#include <QString>

class QLabel;
class QPushButton;

class TInvalidProductDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TInvalidProductDialog(QWidget *Parent = nullptr);

    // Shows FileName; with ShowSkip the Skip button is offered, else the one button reads "&Close".
    // Returns the modal result: 5 for Skip, 2 for Cancel, Close or any other way of closing.
    int Open(const QString &FileName, bool ShowSkip);

    QLabel *img1 = nullptr;
    QLabel *lbl1 = nullptr;
    QLabel *lbl3 = nullptr;
    QLabel *lblFile = nullptr;
    QPushButton *btnSkip = nullptr;
    QPushButton *btnCancel = nullptr;
};

// Creates, runs and frees the dialog; returns 5 for Skip, else 2.
int ShowInvalidProductDialog(const QString &FileName, bool ShowSkip);
