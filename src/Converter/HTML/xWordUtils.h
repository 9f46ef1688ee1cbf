// The word processor: LibreOffice run headless converts documents (RTF or HTML in; DOCX, DOC,
// RTF out). One conversion at a time, each in a private output folder, all with a profile of
// this run's own and a temporary folder in the run folder; the program is killed with its whole
// process group when it hangs or the user cancels. Outside a session every conversion starts the
// program once; inside one, one program kept running serves them all.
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
    bool Fallback = false;  // the word processor gave nothing and our own route wrote the output
    bool Served = false;    // a session's kept program handled the conversion
};

// The program: a name looked up in PATH, or a path ("soffice" at first); tests inject one.
QString &WordProcessorPath();
// Milliseconds a conversion may take, at least (120,000 at first).
int &WordProcessorTimeout();
// Milliseconds more for each MiB of the file the program reads (30,000 at first): a large file
// takes it minutes on a loaded machine.
int &WordProcessorTimeoutPerMiB();
// The time limit of a conversion of a file of Bytes.
int WordProcessorTimeoutFor(qint64 Bytes);
// The program's profile folder; empty (at first) for a private one in the run folder, made at the
// first conversion and kept for the run. Whoever names another folder lets one conversion at a time
// use it.
QString &WordProcessorProfile();
// A profile the program's first start made, kept between runs: each run's private profile starts
// as a copy of it, which spares the program the slow first start in every run. Made again when it
// is missing, damaged or of another installation. Empty: none is kept. At first
// "office-profile" in the user's cache folder of this program.
QString &WordProcessorProfileTemplate();
// Fills Folder (new or empty) with a copy of the template, making the template first when it is
// not usable. Poll may cancel the making. False when no copy was made.
bool CopyWordProcessorProfileTemplate(const QString &Folder, const QString &Program, const TWordPoll &Poll);
// What keeps the program running through a session: a program and its first arguments, to which
// the word processor's path, the profile's URL and a pipe name are added. At first the system's
// Python with our client of the program's UNO bridge; tests inject a stand-in. Empty: one start
// per conversion in a session too.
QStringList &WordProcessorServer();
// The program's full path; empty when it is not installed.
QString FindWordProcessor();
// Gives the profile Folder the version of Program's installation when it lacks one: without it
// every headless start takes itself for the first after an upgrade and runs a long self-test.
void SeedWordProcessorProfile(const QString &Folder, const QString &Program);
// True while a conversion runs.
bool WordProcessorBusy();

// While a session exists, conversions that name an export filter (and at most an input filter)
// go to one word processor kept running: started at the first of them, started again after it
// ended or was stopped at a time-out or a cancel, and ended with the last session or with this
// program, however that ends. A file during which it ended is given to a new one once more. Where
// it cannot run (no Python bridge, say) every conversion starts the program once, as outside a
// session. A task holds one for its batch.
class TWordProcessorSession
{
public:
    TWordProcessorSession();
    ~TWordProcessorSession();
    TWordProcessorSession(const TWordProcessorSession &) = delete;
    TWordProcessorSession &operator=(const TWordProcessorSession &) = delete;
};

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
