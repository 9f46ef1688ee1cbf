// What the window's "Automate" entry and its convert road do with an automation project: run the
// automation wizard, build the converter's command line and write the project.
#pragma once
#include <QString>

class TCustomProperties;

// The command line the project runs: '"' + Folder (with a trailing "/") + '" ' + the program's
// command keys for the option set (secrets left out). The keys are bound to the set only for the
// call. Raises std::invalid_argument for a folder holding '"', which the quotes cannot carry.
QString GetAutomationCommandLine(TCustomProperties *Properties, const QString &Folder);

// Writes the project of the option set's automation set (made by the automation page) with the
// command line for Folder; false, and nothing written, when the set has none. Errors propagate.
bool CreateAutomationProject(TCustomProperties *Properties, const QString &Folder);

// "Automate": the wizard of SchemeFolder + "Automate.xml" with the scheme's own pages after its
// own, on a new option set of the default class. On Start the project is written and the user is
// told how to run it. A file that does not load, or a project that cannot be written, is shown as
// an error and nothing is written. Folder: the folder selected in the tree.
void MakeAutomation(const QString &Folder);
