// Joining PDFs into one destination with a bookmark per input: the combine function "PDF" of
// combining batches, and the routine other parts call with their own list of inputs. libqpdf
// joins in this process first; the qpdf program joins what that cannot read as it is, libqpdf
// with reconstruction is its fallback, with a retry in which the inputs it cannot read are
// replaced by pictures of their pages. When inputs still cannot be read, the others are joined
// without them and the join reports that it is not whole.
#pragma once
#include "Converter/Core/Formats/PDF/PDFBookmarkProp.h"
#include "Converter/Core/cmTask.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TxPDF;
class TBesideTempFile;

class TPDFCombineInstuctions : public TCombineInstructions
{
public:
    TPDFCombineInstuctions();
    ~TPDFCombineInstuctions() override;

    TPDFBookmarkProperties *Bookmarks() const { return FBookmarks.get(); }
    TPDFContentProperties *Content() const { return FContent.get(); }

private:
    std::unique_ptr<TPDFBookmarkProperties> FBookmarks;
    std::unique_ptr<TPDFContentProperties> FContent;
};

struct TPDFCombineParams;
using TPDFFileErrorEvent =
    std::function<void(const QString &FileName, const QString &Status, const QString &Dest)>;
using TPDFMergeReportEvent = std::function<void(TGUIPDFMergeData &Data)>;
using TPDFBookmarksEvent =
    std::function<void(const TPDFCombineParams *Params, TPDFCombineInstuctions *Instructions, TxPDF *PDF)>;

struct TPDFCombineParams
{
    // A file already at the destination is joined in first (unless it is one of the inputs).
    bool AddDestination = false;
    // Without OnMergeReport, a partial merge is reported to the task's controller (event 6).
    bool ReportToGUI = true;
    // The inputs in order; none: the task's intermediate files.
    std::optional<QStringList> Sources;
    // Names shown for the inputs, by the same index.
    std::optional<QStringList> DisplayNames;
    TPDFFileErrorEvent OnFileError;
    TPDFMergeReportEvent OnMergeReport;
    TFileBookmarks FileBookmarks = fbtPDFBookmarks;
    // Called after the bookmarks (and contents pages) were written, before the file is saved.
    TPDFBookmarksEvent OnBookmarks;
    // The qpdf time-out: this many milliseconds plus what the inputs need (QpdfTimeout).
    int QpdfBaseTimeout = 10000;
    // Join through libqpdf in this process, bookmarks included, in one pass where every input
    // opens as it is; the qpdf program joins the rest. False: the qpdf program first.
    bool JoinInProcess = true;
};

void InitPDFCombineParams(TPDFCombineParams &Params);

// The combine function registered under "PDF".
TConvertResult PDFCombine(TCustomTask *Task, const QString &Dest);
// The whole join. With a null Task nothing is logged, shown or asked of a task. crOK when the
// destination holds every input joined; crSkip when inputs were left out (missing, empty or
// unreadable, each logged): the others are joined into the destination, or beside a file there,
// which stays; nothing is written when none could be joined.
TConvertResult CombinePdfGroup(TCustomTask *Task, const QString &Dest, const TPDFCombineParams &Params);

// A status of "MergeListResult" that marks an input merged (or readable) without error.
bool IsMergeSuccess(const QString &Status);

// Where the joining routines write their log entries: level, file field, message.
using TCombineLog = std::function<void(TLogInfo Info, const QString &FileName, const QString &Msg)>;

// The milliseconds qpdf gets: BaseTimeout plus 100 per input, 20 per page (Pages 0: one per
// input) and a second per 10 KiB.
qint64 QpdfTimeout(int BaseTimeout, int Inputs, int Pages, qint64 Bytes);

// Runs qpdf over Inputs (read decrypted) into a new file beside Output's target: 0 when qpdf
// ended with exit code 0 or 3 in time and wrote a PDF (Output then holds it, uncommitted), else 2
// (Output discarded; a time-out or a failing exit code is logged as a warning). Up to 15 inputs
// go on the command line, more through a list file in the run folder. The program is "qpdf"
// beside ours, else the installed one.
int RunQpdfCombine(const QStringList &Inputs, TBesideTempFile &Output, const TCombineLog &Log,
                   int BaseTimeout = 10000, int Pages = 0);

// Registers "PDF" with the converter manager.
void registerPDFCombine();
