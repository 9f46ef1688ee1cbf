// How tasks reach the user: the task controller (ask before overwriting, report a missing
// file, raise a custom event), the registry of handlers of custom events by number, and the
// small request records the window's parts exchange on the message bus.
// Tasks never show a dialog themselves; every prompt goes through an interface tests replace.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Prompter.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class TCustomConverter;
class TCustomProperties;
class TFilterProperties;

// Numbers of the custom events and their data records.
enum : int {
    guiMessage = 1,      // TGUIMessageData
    guiRenameDialog = 4, // defined by the rename dialog
    guiPDFMerge = 6,     // TGUIPDFMergeData
    guiWrongProduct = 9, // TGUIWrongProduct
    guiTaskDialog = 10,  // TGUITaskDialogData
};

struct TGUIMessageData
{
    QString Message;
    TMsgDlgType MessageType = mtInformation;
};

// The report of a PDF join that merged only some of its inputs: one line per input in Files
// and the same line of Status.
struct TGUIPDFMergeChunk
{
    QString Caption;
    QString Files;
    QString Status;
    int MergeFileCount = 0;
};

struct TGUIPDFMergeData
{
    QString Info;
    bool AutoClose = false;
    std::vector<TGUIPDFMergeChunk> Data;
};

struct TGUIWrongProduct
{
    QString FileName;
    QString Product;
};

// Button identifiers of a task dialog.
enum : int { tdIdOK = 1, tdIdCancel = 2 };
enum : int { tdcbOK = 1, tdcbCancel = 8 };          // common buttons
enum : int { tdfAllowDialogCancellation = 0x0008 }; // flags

// What a task dialog shows; the handler of event 10 reads it.
struct TTaskDialogConfig
{
    int Flags = 0;
    int CommonButtons = 0;
    int DefaultButton = 0;
    QString WindowTitle;
    QString Content;
    QString VerificationText;
};

struct TGUITaskDialogData
{
    QByteArray ID;
    TTaskDialogConfig *Config = nullptr;
    TMsgDlgType MessageType = mtInformation;
    int Button = 0;
    int RadioButton = 0;
    bool FlagChecked = false;
};

// The task's questions to the user. Sender is the task (or whoever asks).
class ITaskController
{
public:
    virtual ~ITaskController() = default;
    virtual void AskOverwrite(QObject *Sender, QString &FileName, TConvertResult &CheckResult) = 0;
    virtual void FileNotFound(QObject *Sender, QString &FileName, TConvertResult &CheckResult) = 0;
    virtual void CustomEvent(QObject *Sender, int GUIObjectType, TConvertResult &CheckResult, void *Data) = 0;
};
using ITaskControllerPtr = std::shared_ptr<ITaskController>;

// The policy of a run without questions.
enum TForceFileOpearation { ffoNone, ffoSkip, ffoOverwrite, ffoRename };

// Answers without asking anybody: policy and log only.
class TCustomTaskController : public ITaskController
{
public:
    // Properties: the option set whose log receives messages; without one, the sender task's.
    explicit TCustomTaskController(TCustomConverter *AConverter, TCustomProperties *AProperties = nullptr);

    TForceFileOpearation Force() const { return FForce; }
    virtual void SetForce(TForceFileOpearation Value);
    TCustomConverter *Converter() const { return FConverter; }

    void AskOverwrite(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void FileNotFound(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void CustomEvent(QObject *Sender, int GUIObjectType, TConvertResult &CheckResult, void *Data) override;

protected:
    TCustomProperties *logProperties(QObject *Sender) const;

    TCustomConverter *FConverter;
    TCustomProperties *FProperties;
    TForceFileOpearation FForce = ffoNone;
};

// Answers of the overwrite question and of the missing-file question.
enum TOverwriteAnswer { oaYes, oaNo, oaCancel, oaYesToAll, oaNoToAll, oaAutoRename };
enum TFileNotFoundAnswer { fnaCancel, fnaIgnore, fnaClosed };

// The questions the interactive controller puts to the user.
class ITaskPrompter
{
public:
    virtual ~ITaskPrompter() = default;
    // Text: the translated question ("/n" already turned into a line break).
    virtual TOverwriteAnswer AskOverwrite(const QString &FileName, const QString &Text) = 0;
    virtual TFileNotFoundAnswer FileNotFound(const QString &FileName, const QString &Text) = 0;
};
using ITaskPrompterPtr = std::shared_ptr<ITaskPrompter>;

// The program's task prompter: message boxes unless replaced (null restores them).
ITaskPrompterPtr GlobalTaskPrompter();
void SetGlobalTaskPrompter(ITaskPrompterPtr Prompter);

// Prompts the user and hands custom events to the handlers of the GUI object manager.
class TGUITaskController : public TCustomTaskController
{
public:
    // Prompter: null uses GlobalTaskPrompter() at each question.
    explicit TGUITaskController(TCustomConverter *AConverter, TCustomProperties *AProperties = nullptr,
                                ITaskPrompterPtr Prompter = nullptr);

    void SetForce(TForceFileOpearation Value) override;
    void AskOverwrite(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void FileNotFound(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void CustomEvent(QObject *Sender, int GUIObjectType, TConvertResult &CheckResult, void *Data) override;

    bool OverwriteAll() const { return FOverwriteAll; }
    bool AutoRename() const { return FAutoRename; }
    TConvertResult LastCheckResult() const { return FLastCheckResult; }

private:
    ITaskPrompterPtr prompter() const;

    bool FOverwriteAll = false;
    bool FAutoRename = false;
    TConvertResult FLastCheckResult = crOK;
    ITaskPrompterPtr FPrompter;
};

// A handler of a custom event; its answer is read as a TConvertResult.
class IGUIObject
{
public:
    virtual ~IGUIObject() = default;
    virtual int Execute(QObject *Sender, void *Data) = 0;
};
using IGUIObjectPtr = std::shared_ptr<IGUIObject>;

// A handler class: its name and how to make an instance for one event.
struct TGUIClass
{
    QString ClassName;
    std::function<IGUIObjectPtr()> Create;
};
template <class T> TGUIClass GUIClassOf(const QString &ClassName)
{
    return TGUIClass{ClassName, [] { return IGUIObjectPtr(std::make_shared<T>()); }};
}

// Handler classes by event number, in registration order; the first of a number wins.
class TGUIObjectManager
{
public:
    void RegisterGUI(int ID, const TGUIClass &ClassType);
    // The handler's answer; 1 (crCancel) when no class is registered for ID.
    int ExecuteEvent(QObject *Sender, int ID, void *Data);
    const TGUIClass *Find(int ID) const;
    void Check() {}
    void Check(int) {}

private:
    std::vector<std::pair<int, TGUIClass>> FList;
};
TGUIObjectManager &GUIObjectManager();

// a.pdf gives a(1).pdf, a(3).pdf gives a(4).pdf: the first name no file has. Free when looked at
// only: a writer that must not replace what another program puts there meanwhile takes the name
// with TPlacing::FreeName.
QString AutoRenameFileName(const QString &FileName);

// Record of "filter.request": the subscriber owning the current filter fills Filter in.
struct TFilterRequest
{
    TFilterProperties *Filter = nullptr;
};

// Record of "cmd.params.request"; the publisher reads Params after delivery.
struct TCmdRequest
{
    TCustomProperties *FProperties = nullptr;
    QString Source;
    QString Params;
};

// New records owned by the caller (or the bus, when published with release).
TFilterRequest *NewFilterRequest();
TCmdRequest *NewCmdRequest(TCustomProperties *Properties);
