// Which pages carry the header and footer: the pages skipped at the start, and whether the cover
// and the contents of joined documents get them.
#pragma once
#include "Converter/Core/cmDialog.h"

class QCheckBox;
class QDialogButtonBox;
class QSpinBox;
class TPageTitle;

class TCommentAdvancedDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TCommentAdvancedDialog(QWidget *Parent = nullptr);

    // Shows the dialog modally on the title; true when closed with OK (the title changed).
    static bool Execute(TPageTitle *Title, QWidget *Parent = nullptr);

    void Open(const TPageTitle *Title);
    // What OK stores.
    void Apply(TPageTitle *Title) const;

    QSpinBox *edSkipPages = nullptr;
    QCheckBox *cbIncludeCover = nullptr;
    QCheckBox *cbIncludeContent = nullptr;
    QDialogButtonBox *Buttons = nullptr;
};
