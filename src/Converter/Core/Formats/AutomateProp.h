// The automation project: what the automation wizard page asks for, and the project file that an
// external folder-watching program reads to run the command-line converter on new files in a
// folder, or on a timer. That program exists for Windows only; the file is written all the same
// for whoever reads it.
#pragma once
#include "Common/cmProp.h"

#include <functional>
#include <memory>

class TxmlNode;

namespace AutomateTypes {
Q_NAMESPACE

enum TAutomateType { atTimer, atFolder };
Q_ENUM_NS(TAutomateType)

// Set elements are bits in declaration order.
enum TRunOptionType { rotService = 0x01, rotUseX = 0x02, rotRunWithWindows = 0x04 };
Q_DECLARE_FLAGS(TRunOptions, TRunOptionType)
Q_FLAG_NS(TRunOptions)

} // namespace AutomateTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(AutomateTypes::TRunOptions)

using AutomateTypes::TAutomateType;
using AutomateTypes::TRunOptions;
using AutomateTypes::TRunOptionType;
using enum AutomateTypes::TAutomateType;
using enum AutomateTypes::TRunOptionType;

// Whether the folder-watching program is installed; the program asks nothing (see
// TAutomateProperties::SorvalenAvailable), tests replace it.
using TSorvalenProbe = std::function<bool()>;
TSorvalenProbe &SorvalenProbe();

class TAutomateProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(bool CreateProject MEMBER CreateProject)
    Q_PROPERTY(AutomateTypes::TAutomateType Automate MEMBER Automate)
    Q_PROPERTY(AutomateTypes::TRunOptions RunOptions MEMBER RunOptions)
    Q_PROPERTY(int Interval MEMBER Interval)
    Q_PROPERTY(QString WatchFolder MEMBER WatchFolder)
    Q_PROPERTY(QString CompleteFolder MEMBER CompleteFolder)
    Q_PROPERTY(QString ProjectPath MEMBER ProjectPath)
    Q_PROPERTY(QString Cmd READ Cmd WRITE SetCmd)
public:
    // AOwner: the option set the project runs the conversion of (not owned; may be null).
    explicit TAutomateProperties(TCustomProperties *AOwner = nullptr);
    ~TAutomateProperties() override;

    // UserDataFolder + "watchfolder.opj": the project carries command lines and paths, so it goes
    // where only the user reads.
    static QString DefaultProjectPath();
    // False here: the folder-watching program has no registry entry and no "SorvalenTray.exe" on
    // this system (SorvalenProbe decides).
    static bool SorvalenAvailable();

    // Writes the project with Cmd as the converter's command line into ProjectPath (mode 0600,
    // missing folders created, an existing file replaced), whole or not at all. File-system
    // failures raise EFCreateError; true otherwise.
    bool MakeProject(const QString &ACmd);
    // The project tree MakeProject writes.
    std::unique_ptr<TxmlNode> BuildProject(const QString &ACmd) const;
    // Drops the loaded project and, when the file exists, parses it.
    void LoadProject(const QString &ProjectName);
    TxmlNode *Project() const { return FProject.get(); }

    QString Cmd() const { return FCmd; }
    void SetCmd(const QString &Value) { FCmd = Value; }
    TCustomProperties *Owner() const { return FOwner; }

    bool CreateProject = false;
    TAutomateType Automate = atFolder;
    TRunOptions RunOptions;
    int Interval = 3;
    QString WatchFolder;
    QString CompleteFolder;
    QString ProjectPath;

private:
    TCustomProperties *FOwner;
    QString FCmd;
    std::unique_ptr<TxmlNode> FProject;
};
