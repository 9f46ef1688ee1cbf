// What happens to the source files after a conversion: nothing, deleted, or moved to a folder when
// they were converted; moved to another folder when they failed; outputs made read-only.
#pragma once
#include "Converter/Core/cmDialog.h"

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QRadioButton;
class TButtonEdit;
class TCustomProperties;

class TProcessedFilesDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TProcessedFilesDialog(QWidget *Parent = nullptr);

    // Shows the dialog modally for the option set; true when closed with OK (the set changed).
    static bool Execute(TCustomProperties *Properties, QWidget *Parent = nullptr);

    // Shows the set's values.
    void Open(TCustomProperties *Properties);
    // Stores the controls into the set (what OK does).
    void Apply(TCustomProperties *Properties);

    QGroupBox *gbSuccess = nullptr;
    QRadioButton *rbSuccessDoNothing = nullptr;
    QRadioButton *rbSuccessDeleteOriginals = nullptr;
    QRadioButton *rbSuccessMove = nullptr;
    TButtonEdit *edSuccess = nullptr;
    QCheckBox *cbReadOnly = nullptr;
    TButtonEdit *edError = nullptr;
    QDialogButtonBox *Buttons = nullptr;
};
