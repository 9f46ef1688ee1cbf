// Handler of task event 1: a task's message in the task-dialog window, with OK pressed by itself
// after a countdown.
#pragma once
#include "Converter/Core/cmTaskController.h"

class TGUIMessage : public IGUIObject
{
public:
    // Data: TGUIMessageData. crSkip when OK was pressed (by the user or the countdown), else crCancel.
    int Execute(QObject *Sender, void *Data) override;
};

// Registers the handler for event 1.
void registerGUIMessage();
