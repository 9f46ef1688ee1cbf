// Messages the engine shows to the user go through a prompter, so that tests replace it and never
// block on a dialog.
#pragma once
#include <QString>
#include <memory>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

class IPrompter
{
public:
    virtual ~IPrompter() = default;
    // Shows Text as it is, line breaks and all, and waits until the user closes it.
    virtual void ShowMessage(const QString &Text, TMsgDlgType MsgType) = 0;
};
using IPrompterPtr = std::shared_ptr<IPrompter>;

// A message's own text: its translation with each "/n" turned into a line break. What goes into
// it (a path, a name) is put in afterwards, so that a "/n" there stays as written.
QString MessageText(const QString &Text);

// The program's prompter: a modal message box unless replaced.
IPrompterPtr GlobalPrompter();
// Replaces the prompter; null restores the message box.
void SetGlobalPrompter(IPrompterPtr Prompter);

// Shorthand for GlobalPrompter()->ShowMessage.
void ShowPrompt(const QString &Text, TMsgDlgType MsgType = mtError);
