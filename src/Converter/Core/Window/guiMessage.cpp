/*
 * Shows a task's message in a task dialog and turns the answer into a result code for the task.
 * Registration ties the handler class to its event.
 */
#include "Converter/Core/Window/guiMessage.h"

#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/xTaskDialog.h"
#include "Platform/GetText.h"

namespace {

// Custom messages, and values outside the enumeration, get the blank icon.
TTaskDialogIcon iconOf(TMsgDlgType Type)
{
    switch (Type) {
    case mtWarning:
        return tiWarning;
    case mtError:
        return tiError;
    case mtInformation:
        return tiInformation;
    case mtConfirmation:
        return tiQuestion;
    case mtCustom:
        break;
    }
    return tiBlank;
}

} // namespace

int TGUIMessage::Execute(QObject *, void *Data)
{
    // The controller has logged the message already.
    const auto *msg = static_cast<const TGUIMessageData *>(Data);
    // Without a message there is nothing to ask, and the answer is the same as a cancelled dialog.
    if (!msg)
        return crCancel;
    TTaskDialog dialog;
    dialog.Content = _(msg->Message);
    const int result =
        dialog.Execute(TCommonButtons(cbOK) | cbCancel, 0, TTaskDialogFlag::tdfAllowDialogCancellation,
                       iconOf(msg->MessageType), tfiInformation, 200, mrOk, 0);
    // Anything but OK, such as Esc, counts as cancel.
    return result == mrOk ? crSkip : crCancel;
}

void registerGUIMessage()
{
    GUIObjectManager().RegisterGUI(guiMessage, GUIClassOf<TGUIMessage>(QStringLiteral("TGUIMessage")));
}
