// The word processor: LibreOffice run headless converts documents (RTF or HTML in; DOCX, DOC,
// RTF out). One conversion at a time, each in a private output folder, all with a profile of
// this run's own; the program is killed with its whole process group when it hangs or the user
// cancels.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Called about every 50 ms while a conversion waits; answering false cancels it.
using TWordPoll = std::function<bool()>;

// One wait for the word processor: how to poll, and what came of it.
struct TWordRun
{
    TWordPoll Poll;
    bool Cancelled = false; // the poll cancelled; the program was killed
    QString Error;          // why no output came; empty when one did
};

// The program: a name looked up in PATH, or a path ("soffice" at first); tests inject one.
QString &WordProcessorPath();
// Milliseconds a conversion may take (120,000 at first).
int &WordProcessorTimeout();
// The program's profile folder; empty (at first) for a private one in the run folder, made at the
// first conversion and kept for the run. Whoever names another folder lets one conversion at a time
// use it.
QString &WordProcessorProfile();
// The program's full path; empty when it is not installed.
QString FindWordProcessor();
// True while a conversion runs.
bool WordProcessorBusy();

// Converts Source with "--convert-to" ConvertTo (an extension, then ":" and a filter name) and
// the Extra arguments (an input filter) into a private folder, and moves the result whole onto
// Dest. False with Run's Error (or Cancelled) when no result came: the program is missing, busy,
// failed, hung or was cancelled. Dest is only ever replaced by a complete result.
bool RunWordProcessor(const QString &Source, const QString &Dest, const QString &ConvertTo,
                      const QStringList &Extra, TWordRun *Run);

// Source opened by the word processor and saved as Dest: the Word 2007 format when Dest's
// extension is "docx", else the Word 97 format. A Dest with the extension "xhtml" is never handed
// to it. Answers whether Dest now exists.
bool ConvertWithWord(const QString &Source, const QString &Dest, TWordRun *Run = nullptr);
