// The process's private run folder: created on first use (mode 0700, one per process) and
// removed with its content when the process exits.
#pragma once
#include <QString>

// Path of the run folder, without a trailing "/". Throws std::runtime_error when it cannot be made.
QString RunFolderPath();
