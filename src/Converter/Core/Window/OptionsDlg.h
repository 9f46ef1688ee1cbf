// The "Options" dialog: one tab per option page the product's scheme names (the "Log" page when it
// names none); OK saves every page and writes the global options to the settings file.
#pragma once
#include "Converter/Core/cmDialog.h"

class QPushButton;
class QTabWidget;
class TCommonOptionsFrame;

// One tab: the sheet that holds a page.
class TOptionsTabItem : public QWidget
{
    Q_OBJECT
public:
    explicit TOptionsTabItem(QWidget *Parent = nullptr);
    TCommonOptionsFrame *Frame = nullptr; // owned by the sheet, so by the dialog
};

class TOptionsDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TOptionsDialog(QWidget *Parent = nullptr);

    // Creates the dialog, executes it and frees it; true when the user pressed OK.
    static bool Run();
    // Builds the pages, shows the dialog modally and saves on OK; true when OK was pressed.
    bool Execute();
    // Adds a tab with the page registered under FrameName, loaded from the global options. A name
    // no page class is registered under adds nothing; the result tells whether a tab was added.
    bool AddPage(const QString &FrameName, const QString &Caption);

    int PageCount() const;
    TOptionsTabItem *Page(int Index) const;

    QTabWidget *tcMain = nullptr;
    QPushButton *bnOk = nullptr;
    QPushButton *bnCancel = nullptr;

private:
    void BuildPages();
};

// Registers the pages this unit's subsystem offers ("LogPath").
void registerOptionsDialog();
