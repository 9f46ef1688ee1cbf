// The "Command line parameters" dialog: the command-key table's help page in a browser whose
// plus and minus links fold each value list, copied as text on Ctrl+C or Ctrl+Insert, with its
// size and place kept in the settings file.
#pragma once
#include "Converter/Core/cmDialog.h"

#include <QImage>

class QPushButton;
class QTextBrowser;
class QUrl;
class TCommandKeys;

class TCmdHelpDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TCmdHelpDialog(QWidget *Parent = nullptr);

    // Shows Prefix followed by the table's help page; the table is not owned.
    void LoadHelp(TCommandKeys *CommandKeys, const QString &Prefix);
    // Loads the help page again, keeping the scroll position; answers 1.
    int RefreshHelp();
    // Folds or unfolds the value list of the key at Index and reloads the page.
    void ToggleValueList(int Index);
    // Puts the help on the clipboard as plain text with every value list written out; the
    // lists' folding is restored afterwards, also when the page cannot be made.
    void bnClipboardClick();
    void bnDebugClick();

    // 50 pixels inside the main window on each side, never below the work area's bottom.
    static QRect DefaultPlacement(const QRect &MainRect, const QRect &WorkArea);

    QFrame *Panel1 = nullptr;
    QPushButton *bnOk = nullptr;
    QPushButton *bnClipboard = nullptr;
    QPushButton *bnDebug = nullptr;
    QTextBrowser *View = nullptr;
    // The fold images, drawn in memory and handed to the page as "plus.gif" and "minus.gif".
    QImage FPlusBmp;
    QImage FMinusBmp;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void PrepareImages();
    void Panel1Resize();
    bool CopyKey(QKeyEvent *Event);
    void LinkClicked(const QUrl &Link);

    TCommandKeys *FCommandKeys = nullptr; // not owned
    QString FPrefix;
};

// Shows the help of CommandKeys with Prefix in front, modally; nothing without a table. Placed
// over the main window and remembered under "Desktop\" + the dialog's name.
void ShowCmdHelp(TCommandKeys *CommandKeys, const QString &Prefix = QString());
