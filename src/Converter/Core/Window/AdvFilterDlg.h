// The "Advanced Filter" dialog: the name, size and date conditions of the browser's file filter.
#pragma once
#include "Converter/Core/cmDialog.h"

class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TFilterProperties;

class TAdvancedFilterDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TAdvancedFilterDialog(QWidget *Parent = nullptr);

    // Runs the dialog on Filter without an owner; true after OK.
    static bool Open(TFilterProperties *Filter);
    // Fills the editors from Filter and shows the dialog; OK writes them back and answers true,
    // anything else leaves Filter as it was.
    bool Execute(TFilterProperties *Filter);

    QGroupBox *gbName = nullptr;
    QGroupBox *gbSize = nullptr;
    QGroupBox *gbDate = nullptr;
    QLineEdit *edFileNameContains = nullptr;
    QLineEdit *edFileNameNotContains = nullptr;
    QLineEdit *edSizeMore = nullptr;
    QLineEdit *edSizeLess = nullptr;
    // A picker at its minimum (1899-12-30, the date value 0) is empty and shows a blank.
    QDateEdit *edDateNewer = nullptr;
    QDateEdit *edDateOlder = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    // Empties every editor; nothing reaches the filter before OK.
    void btnClearClick();

    TFilterProperties *FFilter = nullptr;
};
