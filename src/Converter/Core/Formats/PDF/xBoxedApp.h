// Auxiliary programs: found beside the program (or in its "bin" folder), else the installed
// copy on the search path, and run with an argument list in a private working folder, waited
// for with a time-out. Packaged programs (a manifest and enciphered, compressed content
// resources) can be unpacked into real files; this build ships none.
#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>

// A packaged program whose manifest is missing or names no "app".
class ERoutineException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TBoxedApp
{
public:
    // Unpacks the program's files into a private folder of the run folder, once per name:
    // a later call for the same name does nothing, even after a failed first one.
    static void LoadApp(const QString &AppName, const QString &LogFolder = QString());
    // Runs the program found by FindProgram with Params in a new working folder of the run
    // folder (the process's current folder never changes); a program still running after
    // TimeOut ms is killed with its process group. Answers the exit code
    // (STILL_ACTIVE_EXIT_CODE after a time-out). Raises "TBoxedApp.Execute <AppName> not found".
    static int Execute(const QString &AppName, const QStringList &Params, const QString &AltApp,
                       const QString &LogFolder, int nCmdShow, int TimeOut);
    // Execute on a worker thread while the calling thread waits (the user-interface thread in
    // a local event loop that repaints but takes no user input). TaskCompleted is false when
    // the program ran out of time; then no process of it is left. A failure to start is raised
    // here.
    static int ThreadExec(const QString &AppName, const QStringList &Params, const QString &AltApp,
                          int TimeOut, bool &TaskCompleted);
    // Writes the program's files as real files below Folder; absolute paths and ".." in the
    // manifest are refused.
    static void Extract(const QString &AppName, const QString &Folder);

    // The first that exists of: program folder + AltApp, + AppName, + "bin/" + AppName, then
    // AppName without its extension on the search path (the installed copy stands in for a
    // packaged one). Empty when there is none.
    static QString FindProgram(const QString &AppName, const QString &AltApp);
    // The program's folder with a trailing "/".
    static QString ProgramFolder();
    // Where LoadApp placed a program's files; empty before.
    static QString LoadedFolder(const QString &AppName);

    // Seams: another program folder, search path or resource folder (empty restores the
    // executable's folder, PATH and the built-in resources).
    static void SetProgramFolder(const QString &Folder);
    static void SetSearchPath(const QStringList &Folders);
    static void SetResourceFolder(const QString &Folder);
};

// The pass phrase of a packaged program's resources: derived from its name unless the
// settings file holds one ("options", "PackagePassPhrase"); the packer and the loader use it alike.
QString BoxedAppPassPhrase(const QString &AppName);
