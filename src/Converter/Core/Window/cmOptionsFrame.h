// Base of the pages of the Options dialog: each page fills itself from the global options and
// writes them back.
#pragma once
#include "Converter/Core/cmFrame.h"

class TCommonOptionsFrame : public TCommonFrame
{
    Q_OBJECT
public:
    explicit TCommonOptionsFrame(QWidget *AOwner = nullptr);

    // Fills the page from the global options.
    virtual void Load() = 0;
    // Writes the page back to the global options.
    virtual void Save() = 0;

protected:
    // The borderless panel filling the frame that the page's controls sit on.
    QFrame *Panel() const { return FPanel; }

private:
    QFrame *FPanel;
};
