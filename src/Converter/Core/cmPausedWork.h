// "Continue paused work": the rest of a paused batch, read from the resume file and run without
// the wizard by the caller's conversion road.
#pragma once
#include <QString>
#include <functional>

class TxmlNode;
class TCustomProperties;

// Runs a prepared batch (the window's conversion road); Node is the scheme's convert element of
// the batch's target, null when the scheme has none.
using TPausedWorkRunner = std::function<void(TxmlNode *Node, TCustomProperties *Properties)>;

// A new log name in the private run folder: a random name followed by the first free two-digit
// counter and ".log" ("..._00.log"); the file is created so that the name stays ours.
QString PausedWorkLogFileName();

// Reads the resume file (PausedWorkFileName when FileName is empty) into an option set of the
// default class. Without paused work nothing happens; work without files shows "Can not continue
// paused work". Otherwise the set gets a log of its own (detail level) and Run converts it. The
// option set is not saved and the resume file is left in place. False when nothing ran.
bool ContinuePausedWork(const TPausedWorkRunner &Run, const QString &FileName = QString());
