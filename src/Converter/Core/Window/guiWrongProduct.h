// Handler of task event 9: a task met a file of a type the program does not convert.
#pragma once
#include "Converter/Core/cmTaskController.h"

// The engine's record of event 9 holds the plain name TGUIWrongProduct.
namespace gui {

class TGUIWrongProduct : public IGUIObject
{
public:
    // Data: the engine's ::TGUIWrongProduct. The unsupported-file dialog with Skip: crSkip when the
    // user skips the file, else crCancel.
    int Execute(QObject *Sender, void *Data) override;
};

} // namespace gui

// Registers the handler for event 9.
void registerGUIWrongProduct();
