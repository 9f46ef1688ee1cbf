// Handler of task event 4: the "Rename file" dialog, which asks for another name after a rename
// failed.
#pragma once
#include "Converter/Core/Window/cmGUI.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The request of event 4.
struct TGUIRenameData
{
    QString ErrorText;       // shown
    QString FileName;        // in: the name that failed; out: the edited name after Retry
    bool ApplyToAll = false; // out: Skip All was chosen
};

class TGUIRenameDialog : public TCustomGUIDialog
{
    Q_OBJECT
public:
    explicit TGUIRenameDialog(QWidget *Parent = nullptr);

    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lbError = nullptr;
    QLineEdit *edFileName = nullptr;
    QPushButton *bnRetry = nullptr;
    QPushButton *bnSkip = nullptr;     // "&Skip"
    QPushButton *btnSkipAll = nullptr; // "Skip &All"
    QPushButton *bnCancel = nullptr;

protected:
    // Retry: crOK with the edited name; Skip: crSkip; Skip All: crSkip for every file;
    // Cancel, Esc or the close box: crCancel.
    int Run(QObject *Sender, void *Data) override;
};

// Registers the dialog for event 4.
void registerGUIRename();
