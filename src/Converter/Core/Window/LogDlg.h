// The "Process complete" dialog after a conversion run: how many files succeeded, how many warnings
// and errors the run's log holds, viewing and saving the log, and switching the dialog off.
#pragma once
#include "Converter/Core/cmDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TxLogFile;

class TLogDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TLogDialog(QWidget *Parent = nullptr);

    // Shows the log's counts modally; afterwards "Do not show again" switches the global option
    // off and saves the global options. Returns the modal result.
    int Open(TxLogFile *Log);

    // Hands a copy of the log, made in the run folder, to the desktop's viewer; a failure is shown.
    void btnViewClick();
    // Saves a copy of the log under a chosen name (".log" added without an extension) and closes
    // the dialog; a failure is shown and the dialog stays.
    void btnSaveLogClick();

    QLabel *img1 = nullptr;
    QLabel *lbl1 = nullptr;
    QLabel *lblSuccessCaption = nullptr;
    QLabel *lblSuccess = nullptr;
    QLabel *lblWarningCaption = nullptr;
    QLabel *lblWarning = nullptr;
    QLabel *lblErrorCaption = nullptr;
    QLabel *lblError = nullptr;
    QCheckBox *cbDontShow = nullptr;
    QPushButton *btnView = nullptr;
    QPushButton *btnSaveLog = nullptr;
    QPushButton *btnClose = nullptr;

private:
    // The message label keeps its width and grows until every line of its text shows.
    void fitMessage();

protected:
    // Esc presses Close.
    void keyPressEvent(QKeyEvent *Event) override;

private:
    TxLogFile *FLog = nullptr; // not owned
};

// Shows the dialog when the log holds errors or warnings, or when the global option ShowLogDialog
// is on; otherwise does nothing.
void ShowLogDialog(TxLogFile *Log);
