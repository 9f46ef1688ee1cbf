/*
 * Settles what a conversion run does when a destination already exists, a source is missing or a
 * message has to be shown. The plain controller answers from its force setting alone. The GUI
 * controller asks a prompter, its own or the global one, and remembers answers that cover the
 * whole batch. Other events go by numeric ID to a registered handler class, made anew for each
 * event, whose integer result becomes the conversion result. The prompter slot and the handler
 * registry are process-wide, so what is set there affects every controller that relies on them.
 */
#include "Converter/Core/cmTaskController.h"

#include "Common/xFileUtil.h"
#include "Common/xMessageBox.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/cmTask.h"
#include "Platform/AtomicFile.h"
#include "Platform/GetText.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>

namespace {

// False also when there is no application object or only a QCoreApplication, where building a
// QMessageBox would abort the process.
bool haveGui()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

class TMessageBoxTaskPrompter : public ITaskPrompter
{
public:
    TOverwriteAnswer AskOverwrite(const QString &, const QString &Text) override
    {
        // Without a window system there is nobody to ask: stop rather than guess.
        if (!haveGui())
            return oaCancel;
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), QString());
        SetPlainMessageText(box, Text);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                               QMessageBox::YesToAll | QMessageBox::NoToAll);
        QPushButton *rename = box.addButton(_(QStringLiteral("Auto rename")), QMessageBox::AcceptRole);
        box.setEscapeButton(QMessageBox::Cancel);
        box.exec();
        // The rename button was added by role, so standardButton() gives NoButton for it. Without
        // this test ahead of the switch, it would fall into the default and cancel.
        if (box.clickedButton() == rename)
            return oaAutoRename;
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return oaYes;
        case QMessageBox::No:
            return oaNo;
        case QMessageBox::YesToAll:
            return oaYesToAll;
        case QMessageBox::NoToAll:
            return oaNoToAll;
        default:
            return oaCancel;
        }
    }

    TFileNotFoundAnswer FileNotFound(const QString &, const QString &Text) override
    {
        if (!haveGui())
            return fnaCancel;
        QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), QString());
        SetPlainMessageText(box, Text);
        box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Ignore);
        box.exec();
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Cancel:
            return fnaCancel;
        case QMessageBox::Ignore:
            return fnaIgnore;
        default:
            return fnaClosed;
        }
    }
};

// A function-local static is built on first use, so the slot can be used from other static
// initialisers.
ITaskPrompterPtr &taskPrompterSlot()
{
    static ITaskPrompterPtr prompter;
    return prompter;
}

} // namespace

// Creates the message box prompter only when the slot is empty, so setting a null prompter brings
// the default back at the next call.
ITaskPrompterPtr GlobalTaskPrompter()
{
    ITaskPrompterPtr &p = taskPrompterSlot();
    if (!p)
        p = std::make_shared<TMessageBoxTaskPrompter>();
    return p;
}

void SetGlobalTaskPrompter(ITaskPrompterPtr Prompter)
{
    taskPrompterSlot() = std::move(Prompter);
}

// --- TCustomTaskController --------------------------------------------------------------------

TCustomTaskController::TCustomTaskController(TCustomConverter *AConverter, TCustomProperties *AProperties)
    : FConverter(AConverter), FProperties(AProperties)
{
}

void TCustomTaskController::SetForce(TForceFileOpearation Value)
{
    FForce = Value;
}

// The controller's own option set wins over that of the sending task. Null, when there is neither,
// means the message is not logged.
TCustomProperties *TCustomTaskController::logProperties(QObject *Sender) const
{
    if (FProperties)
        return FProperties;
    if (auto *task = qobject_cast<TCustomTask *>(Sender))
        return task->Properties();
    return nullptr;
}

// FileName belongs to the caller: a rename changes the destination it goes on to write, which is
// why the result is then crOK.
void TCustomTaskController::AskOverwrite(QObject *, QString &FileName, TConvertResult &CheckResult)
{
    switch (FForce) {
    case ffoSkip:
        CheckResult = crSkip;
        break;
    case ffoRename:
        FileName = AutoRenameFileName(FileName);
        CheckResult = crOK;
        break;
    case ffoNone:
    case ffoOverwrite:
        CheckResult = crOK;
        break;
    }
}

void TCustomTaskController::FileNotFound(QObject *, QString &, TConvertResult &CheckResult)
{
    CheckResult = crCancel;
}

void TCustomTaskController::CustomEvent(QObject *Sender, int GUIObjectType, TConvertResult &CheckResult,
                                        void *Data)
{
    if (GUIObjectType != guiMessage || !Data)
        return;
    // Data is untyped, and only guiMessage promises a TGUIMessageData, so the test above must come
    // before this cast.
    const auto *msg = static_cast<const TGUIMessageData *>(Data);
    if (TCustomProperties *props = logProperties(Sender)) {
        QString text = msg->Message;
        // Keeps the log entry on one line. The pair goes first, or it would end up as two spaces:
        // "a\r\nb\rc" becomes "a b c".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        text.replace(u'\n', u' ');
        props->AddLog(msg->MessageType == mtError ? liError : liMessage, QString(), text);
    }
    CheckResult = crSkip;
}

// --- TGUITaskController -----------------------------------------------------------------------

TGUITaskController::TGUITaskController(TCustomConverter *AConverter, TCustomProperties *AProperties,
                                       ITaskPrompterPtr Prompter)
    : TCustomTaskController(AConverter, AProperties), FPrompter(std::move(Prompter))
{
}

// Looked up at each question, so a controller without its own prompter follows a later change of
// the global one.
ITaskPrompterPtr TGUITaskController::prompter() const
{
    return FPrompter ? FPrompter : GlobalTaskPrompter();
}

// Turns the setting into the same flags a user's answer would leave, because AskOverwrite here
// reads those flags and not FForce.
void TGUITaskController::SetForce(TForceFileOpearation Value)
{
    TCustomTaskController::SetForce(Value);
    if (Value == ffoOverwrite) {
        FOverwriteAll = true;
        FLastCheckResult = crOK;
    } else if (Value == ffoRename) {
        FAutoRename = true;
    }
}

void TGUITaskController::AskOverwrite(QObject *, QString &FileName, TConvertResult &CheckResult)
{
    // Tested before FAutoRename, so a yes or no to all takes precedence when both flags are set.
    if (FOverwriteAll) {
        CheckResult = FLastCheckResult;
        return;
    }
    if (FAutoRename) {
        FileName = AutoRenameFileName(FileName);
        CheckResult = crOK;
        return;
    }
    QString text = MessageText(QStringLiteral("File %s already exists/nOverwrite?"));
    text.replace(QStringLiteral("%s"), FileName);
    const TOverwriteAnswer answer = prompter()->AskOverwrite(FileName, text);
    switch (answer) {
    case oaCancel:
        CheckResult = crCancel;
        break;
    case oaYes:
    case oaYesToAll:
        CheckResult = crOK;
        break;
    case oaNo:
    case oaNoToAll:
        CheckResult = crSkip;
        break;
    case oaAutoRename:
        FileName = AutoRenameFileName(FileName);
        CheckResult = crOK;
        FAutoRename = true;
        break;
    }
    // Only the "to all" answers are replayed. After oaNoToAll the stored crSkip is returned for
    // each later conflict without asking; after oaYes the next conflict asks again.
    FOverwriteAll = answer == oaYesToAll || answer == oaNoToAll;
    FLastCheckResult = CheckResult;
}

void TGUITaskController::FileNotFound(QObject *, QString &FileName, TConvertResult &CheckResult)
{
    QString text = MessageText(QStringLiteral("File %s not found"));
    text.replace(QStringLiteral("%s"), FileName);
    switch (prompter()->FileNotFound(FileName, text)) {
    case fnaCancel:
        CheckResult = crCancel;
        break;
    case fnaIgnore:
        CheckResult = crSkip;
        break;
    // CheckResult keeps the value the caller passed in, so the caller must set it beforehand.
    case fnaClosed:
        break;
    }
}

void TGUITaskController::CustomEvent(QObject *Sender, int GUIObjectType, TConvertResult &CheckResult,
                                     void *Data)
{
    TCustomTaskController::CustomEvent(Sender, GUIObjectType, CheckResult, Data);
    // Replaces the crSkip set by the base call, which serves here only to log. The handler's
    // number is cast unchecked, so handlers must return TConvertResult values.
    CheckResult = TConvertResult(GUIObjectManager().ExecuteEvent(Sender, GUIObjectType, Data));
}

// --- TGUIObjectManager ------------------------------------------------------------------------

TGUIObjectManager &GUIObjectManager()
{
    static TGUIObjectManager manager;
    return manager;
}

void TGUIObjectManager::RegisterGUI(int ID, const TGUIClass &ClassType)
{
    FList.emplace_back(ID, ClassType);
}

// The first registration of an ID wins; a later duplicate is stored but not found. The pointer
// refers to the entry inside FList.
const TGUIClass *TGUIObjectManager::Find(int ID) const
{
    for (const auto &[id, cls] : FList)
        if (id == ID)
            return &cls;
    return nullptr;
}

// Gives 1 when no class is registered, it has no factory, or the factory returns null.
int TGUIObjectManager::ExecuteEvent(QObject *Sender, int ID, void *Data)
{
    const TGUIClass *cls = Find(ID);
    if (!cls || !cls->Create)
        return 1;
    IGUIObjectPtr handler = cls->Create();
    return handler ? handler->Execute(Sender, Data) : 1;
}

// --- Helpers ----------------------------------------------------------------------------------

QString AutoRenameFileName(const QString &FileName)
{
    QString candidate = FileName;
    // Numbers at least once, even if FileName is free, and feeds each taken name back in until one
    // does not exist. The name is not reserved, so another process could still take it.
    do {
        candidate = NextNumberedName(candidate);
    } while (NameExists(candidate));
    return candidate;
}

TFilterRequest *NewFilterRequest()
{
    return new TFilterRequest;
}

// The caller receives a plain new object that is not kept here. With null Properties, Source stays
// as constructed.
TCmdRequest *NewCmdRequest(TCustomProperties *Properties)
{
    auto *r = new TCmdRequest;
    r->FProperties = Properties;
    if (Properties) {
        TFileList *list = Properties->List();
        if (list->Count() == 1)
            r->Source = u'"' + list->GetPath(0) + u'"';
        else
            r->Source = u'"' + list->BasePath() + QStringLiteral("*.*") + u'"';
    }
    return r;
}
