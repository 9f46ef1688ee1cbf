// The "Log" page of the Options dialog: the folder for conversion logs, whether the log window
// follows every run, the order of a checked folder's files and subfolders, and the file manager's
// context-menu entry, which this platform does not offer.
#pragma once
#include "Converter/Core/Window/cmOptionsFrame.h"

class QCheckBox;
class QLabel;
class TButtonEdit;

class TOptionsLogFrame : public TCommonOptionsFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOptionsLogFrame(QWidget *AOwner = nullptr);

    void Load() override;
    void Save() override;
    // "...": lets the user pick the log folder.
    void edLogPathSubEditButton0Click();
    // Adds (Register) or removes the converter's entry in the file manager's context menu. There
    // is no such entry here: nothing is started and the answer is false, after telling the user.
    bool RegisterExplorerMenu(bool Register);
    // Whether the context-menu entry is registered; never, here.
    static bool ExplorerMenuRegistered();

    QLabel *lbPath = nullptr;
    TButtonEdit *edLogPath = nullptr;
    QCheckBox *cbShowLogDialog = nullptr;
    QCheckBox *cbRightClick = nullptr;
    QFrame *bv1 = nullptr;
    QCheckBox *cbSortOrder = nullptr;

protected:
    void resizeEvent(QResizeEvent *Event) override;
    // The texts are sized once their font and translation are final.
    void showEvent(QShowEvent *Event) override;

private:
    bool FInitialConverterState = false;
};

// Registers the page under the name "LogPath".
void registerOptionsLog();
