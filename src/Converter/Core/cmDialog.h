// Base of the program's own dialogs, and the application's main form.
#pragma once

#include <QDialog>

class QFrame;

class TCommonDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TCommonDialog(QWidget *Parent = nullptr);

protected:
    // Called by a derived dialog once its controls exist: translates them and sets the font
    // height to 13 pixels at 96 pixels per inch, scaled to the screen.
    void FormCreate();
    // The white panel "pnBkgnd" that the dialog's controls sit on; the caller lays it out.
    QFrame *CreateBackgroundPanel();
};

// The window that stands for the application (null when there is none). Dialogs that run a batch
// disable it while they are open.
QWidget *ApplicationMainForm();
// Makes Form the main form; an existing one is kept unless Force is set. Null clears it.
void SetApplicationMainForm(QWidget *Form, bool Force = false);
