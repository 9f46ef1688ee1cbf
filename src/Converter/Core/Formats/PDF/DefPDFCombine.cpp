#include "Converter/Core/Formats/PDF/DefPDFCombine.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PDF/PDFBookmarkTree.h"
#include "Converter/Core/Formats/PDF/xBoxedApp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/cmTaskController.h"
#include "Platform/AtomicFile.h"
#include "Platform/SourceFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <future>

namespace {

constexpr qint64 MaxCombineFileSize = 64 * 1024 * 1024;
constexpr int MaxInlineInputs = 15;
const char *const QpdfProgram = "qpdf";
const char *const QpdfLogName = "qpdf32.exe";

QString mergeList()
{
    return QStringLiteral("MergeList");
}

QString mergeListResult()
{
    return QStringLiteral("MergeListResult");
}

// A PDF written to its end: qpdf answers 0 for a file that a full disk cut short, and only the
// end-of-file marker it writes last tells them apart.
bool holdsPdf(const QString &FileName)
{
    TSourceFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || file.read(5) != "%PDF-")
        return false;
    const qint64 size = file.size();
    return file.seek(std::max<qint64>(5, size - 1024)) && file.read(1024).contains("%%EOF");
}

QString noneJoined()
{
    return QStringLiteral("None of the files could be joined");
}

QString notWholePdf()
{
    return QStringLiteral("The joined file is not a whole PDF; it is not kept");
}

QString trueFalse(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// Removes the listed files when the scope ends.
struct TRemoveFiles
{
    QStringList Files;
    ~TRemoveFiles()
    {
        for (const QString &f : std::as_const(Files))
            QFile::remove(f);
    }
};

// A copy in the run folder under a plain name with the same extension; empty on failure.
QString plainCopy(const QString &FileName)
{
    const QString ext = GetFileExtLower(FileName);
    const QString copy = GetTempFileNameWithExt(ext.isEmpty() ? QStringLiteral("pdf") : ext);
    if (copy.isEmpty() || !CopyFileForceDir(FileName, copy)) {
        QFile::remove(copy);
        return {};
    }
    return copy;
}

} // namespace

bool IsMergeSuccess(const QString &Status)
{
    return Status.contains(QLatin1String("successfully"));
}

qint64 QpdfTimeout(int BaseTimeout, int Inputs, int Pages, qint64 Bytes)
{
    // qpdf opens every input and copies every page: each costs its share beside the bytes.
    return BaseTimeout + qint64(Inputs) * 100 + qint64(std::max(Pages, Inputs)) * 20 +
           std::max<qint64>(0, Bytes) / 10240 * 1000;
}

int RunQpdfCombine(const QStringList &Inputs, TBesideTempFile &Output, const TCombineLog &Log,
                   int BaseTimeout, int Pages)
{
    auto log = [&](TLogInfo Info, const QString &File, const QString &Msg) {
        if (Log)
            Log(Info, File, Msg);
    };
    const QString dest = Output.Target();
    TRemoveFiles temporary;
    // Absolute names never read as options; qpdf reads UTF-8 names, so only a line break (which
    // would split the list file) needs a copy under a plain name.
    QStringList names;
    qint64 bytes = 0;
    for (const QString &input : Inputs) {
        QString name = QFileInfo(input).absoluteFilePath();
        if (name.contains(u'\n') || name.contains(u'\r')) {
            const QString copy = plainCopy(input);
            if (!copy.isEmpty()) {
                temporary.Files << copy;
                name = copy;
            }
        }
        names << name;
        bytes += std::max<qint64>(0, GetFileSizeByName(input));
    }
    const qint64 timeout = QpdfTimeout(BaseTimeout, int(Inputs.size()), Pages, bytes);
    QString error;
    if (!Output.Create(&error)) {
        log(liWarning, dest, error);
        return 2;
    }
    // Read decrypted: a protected first input would otherwise hand its protection to the output,
    // whose protection is the user's options' alone.
    QStringList args{QStringLiteral("--decrypt")};
    if (names.size() <= MaxInlineInputs) {
        if (!names.isEmpty())
            args << names.first() << QStringLiteral("--pages");
        for (const QString &name : std::as_const(names))
            args << name << QStringLiteral("1-z");
    } else {
        const QString list = GetTempFileNameWithExt(QStringLiteral("txt"));
        temporary.Files << list;
        QByteArray lines;
        for (const QString &name : std::as_const(names))
            lines += name.toUtf8() + '\n';
        if (!WriteFileAtomic(list, lines, &error)) {
            log(liWarning, dest, error);
            Output.Discard();
            return 2;
        }
        args << QStringLiteral("--empty") << QStringLiteral("--pages") << u'@' + list;
    }
    args << QStringLiteral("--") << Output.FileName();
    const QString command = QLatin1String(QpdfLogName) + u' ' + args.join(u' ');
    log(liDebug, QStringLiteral("cmd: "), command);

    bool completed = false, ran = false;
    int code = -1;
    try {
        if (!QFileInfo::exists(TBoxedApp::ProgramFolder() + QLatin1String(QpdfProgram)))
            log(liDebug, dest, QStringLiteral("TBoxedApp.ThreadExec start"));
        code = TBoxedApp::ThreadExec(QLatin1String(QpdfProgram), args, QString(),
                                     int(std::min<qint64>(timeout, INT_MAX - 2000)), completed);
        ran = true;
    } catch (const std::exception &e) {
        log(liWarning, dest, QString::fromUtf8(e.what()));
    }
    // Exit code 3 means warnings; an old or half-written file never counts.
    const bool ok = ran && completed && (code == 0 || code == 3) && holdsPdf(Output.FileName());
    if (ran && !completed)
        log(liWarning, dest,
            QStringLiteral("qpdf did not finish within %1 s (%2 files) and was stopped")
                .arg(double(timeout) / 1000.0, 0, 'f', 1)
                .arg(Inputs.size()));
    else if (ran && !ok)
        log(liWarning, dest, QStringLiteral("qpdf could not join the files (exit code %1)").arg(code));
    log(liDebug, dest, QStringLiteral("QPDF Combine end. Result - ") + trueFalse(ok));
    if (!ok) {
        log(liDebug, QStringLiteral("QPDFCombine Failed"), QStringLiteral("cmd: ") + command);
        Output.Discard();
        return 2;
    }
    return 0;
}

namespace {

class TPdfJoin
{
public:
    TPdfJoin(TCustomTask *Task, const QString &Dest, const TPDFCombineParams &Params)
        : FTask(Task), FDest(Dest), FTarget(Dest), FParams(Params)
    {
        if (FParams.Sources) {
            FSources = *FParams.Sources;
        } else if (FTask) {
            if (FTask->CombineFiles())
                for (const TCombineFile &f : *FTask->CombineFiles())
                    FSources << f.FileName;
            // The batch's sources that gave no part are left out of the join as well.
            FLeftOut = FTask->SourcesLeftOut;
        }
        // The names are taken by position, so that the same file listed twice keeps each name.
        for (qsizetype i = 0; i < FSources.size(); ++i)
            FNames << displayName(i);
    }

    TConvertResult Run();

private:
    void log(TLogInfo Info, const QString &FileName, const QString &Msg) const
    {
        if (FTask && FTask->Properties())
            FTask->Properties()->AddLog(Info, FileName, Msg);
    }
    TCombineLog logger() const
    {
        return
            [this](TLogInfo Info, const QString &FileName, const QString &Msg) { log(Info, FileName, Msg); };
    }
    QString displayName(qsizetype Index) const;
    void removeInput(const QString &FileName);
    QStringList leaveOutMissing();
    void reportPartial(qsizetype Joined, qsizetype All, const QString &Target);
    TConvertResult joinAll();
    TConvertResult oneInput();
    bool joinInProcess();
    int runQpdf(TBesideTempFile &Out);
    void newTree();
    void fillTree();
    void logUnresolved();
    void warnDamaged();
    bool finish(TBesideTempFile &Joined, bool FromProgram = false);
    bool commit(TBesideTempFile &Joined);
    void joinReadable();
    bool complete(TxPDF &Pdf, TBesideTempFile &Joined);
    TPDFFileProperties *outputOptions() const;
    int libraryMerge(TBesideTempFile &Out, bool Fast);
    void reportMerge(TBesideTempFile &Partial, int Merged);

    TCustomTask *FTask;
    QString FDest;
    // How the joined file takes its place: over Dest, or, when inputs were left out, under the
    // first free name of Dest's (never over an earlier, complete join or the user's own file).
    TPlacing FPlacing = TPlacing::ReplaceTarget;
    // Where the joined file went.
    QString FTarget;
    const TPDFCombineParams &FParams;
    QStringList FSources, FNames;
    TxPDF FPDF;
    TPDFCombineInstuctions FInstructions;
    // What the joined file is made of, in order, the names its bookmarks show and the inputs
    // they stand for (FMerge may hold a picture copy of one).
    QStringList FMerge, FMergeNames, FMergeInputs;
    // The bookmarks of the files FTreeSources lists.
    std::unique_ptr<TPDFBookmarkTree> FTree;
    QStringList FTreeSources;
    // Pages of the inputs the in-process join read before it stopped, and those inputs: they
    // opened as they are.
    int FPagesRead = 0;
    QSet<QString> FReadAsItIs;
    TRemoveFiles FCopies;
    QStringList FReportNames, FReportStatus;
    // Inputs left out before joining because they were missing or empty.
    qsizetype FLeftOut = 0;
};

QString TPdfJoin::displayName(qsizetype Index) const
{
    if (FParams.DisplayNames && Index < FParams.DisplayNames->size())
        return FParams.DisplayNames->at(Index);
    const QString &input = FSources.at(Index);
    if (FTask && FTask->CombineFiles())
        for (const TCombineFile &f : *FTask->CombineFiles())
            if (f.FileName == input && f.Source)
                return f.Source->FSourceFile;
    return input;
}

void TPdfJoin::removeInput(const QString &FileName)
{
    for (qsizetype i = FSources.size() - 1; i >= 0; --i)
        if (FSources.at(i) == FileName) {
            FSources.removeAt(i);
            FNames.removeAt(i);
        }
    if (!FParams.Sources && FTask && FTask->CombineFiles()) {
        TCombineFileList &list = *FTask->CombineFiles();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const TCombineFile &f) { return f.FileName == FileName; }),
                   list.end());
    }
}

TPDFFileProperties *TPdfJoin::outputOptions() const
{
    if (!FTask || !FTask->Properties())
        return nullptr;
    return qobject_cast<TPDFFileProperties *>(FTask->Properties()->FindProperty(QStringLiteral("PDF")));
}

// One input takes Dest's place as a join of several would (with the output pass).
TConvertResult TPdfJoin::oneInput()
{
    const QString input = FSources.first();
    TConvertResult result = crOK;
    if (FPlacing == TPlacing::FreeName || !IsSameFile(input, FDest)) {
        QString error;
        TBesideTempFile out(FDest, QString(), FPlacing);
        bool done = out.Create(&error) && CopyFileForceDir(input, out.FileName(), &error);
        if (done) {
            if (TPDFFileProperties *options = outputOptions())
                done = options->ApplyOutputPass(
                    out.FileName(), pofFinal, &error,
                    [this](TLogInfo Info, const QString &Text) { log(Info, FDest, Text); });
        } else if (error.isEmpty()) {
            error = GetSystemErrorText();
        }
        if (done && !holdsPdf(out.FileName())) {
            done = false;
            error = notWholePdf();
        }
        if (done)
            done = out.Commit(&error);
        if (done) {
            FTarget = out.Target();
            QFile::remove(input);
            removeInput(input);
        } else if (FTask) {
            result = FTask->ShowMessage(FNames.first() + QStringLiteral(": ") + error, mtError);
        } else {
            result = crCancel;
        }
    }
    // The task's clean-up of its intermediate files never deletes the destination.
    removeInput(FDest);
    return result;
}

// The join in one pass through libqpdf: every input opened once, its pages and outline taken
// at once, the bookmarks and the output pass applied to the joined document, written once.
// False, with nothing written, when an input does not open as it is.
bool TPdfJoin::joinInProcess()
{
    TxPDF joined;
    const bool bookmarks = !FParams.FileBookmarks.testFlag(fbtNoFileName);
    const TBookmarkType type = FInstructions.Bookmarks()->BType();
    const bool outlines =
        type != btNone && FInstructions.Bookmarks()->FileBookmarks().testFlag(fbtPDFBookmarks);
    newTree();
    FPagesRead = 0;
    // The list lives in FPDF, which the library fallback keeps using; the join gets a copy.
    const int count = FPDF.FileListCount(mergeList());
    for (int i = 0; i < count; ++i)
        joined.AddToFileList(mergeList(), FPDF.FileListItem(mergeList(), i));
    const int read =
        joined.JoinFileList(mergeList(), bookmarks && outlines, [&](int Index, const TPDFJoinedFile &File) {
            FPagesRead += File.Pages;
            FReadAsItIs.insert(FMerge.at(Index));
            if (bookmarks)
                FTree->Add(FTreeSources.at(Index), FMergeNames.at(Index), File);
        });
    if (count == 0 || read != count) {
        log(liDebug, FDest, QStringLiteral("in-process join: ") + joined.LastErrorStr());
        FTree.reset(); // read again beside the qpdf program
        return false;
    }
    TBesideTempFile out(FDest, QString(), FPlacing);
    QString error;
    if (!out.Create(&error)) {
        log(liWarning, FDest, error);
        return false;
    }
    logUnresolved();
    return complete(joined, out);
}

int TPdfJoin::runQpdf(TBesideTempFile &Out)
{
    QStringList inputs;
    for (int i = 0; i < FPDF.FileListCount(mergeList()); ++i)
        inputs << FPDF.FileListItem(mergeList(), i);
    try {
        return RunQpdfCombine(inputs, Out, logger(), FParams.QpdfBaseTimeout, FPagesRead);
    } catch (const std::exception &e) {
        log(liWarning, FDest, QString::fromUtf8(e.what()));
        return 2;
    }
}

int TPdfJoin::libraryMerge(TBesideTempFile &Out, bool Fast)
{
    try {
        return Fast ? FPDF.MergeFileListFast(mergeList(), Out.FileName())
                    : FPDF.MergeFileList(mergeList(), Out.FileName());
    } catch (const std::exception &) {
        return 0;
    }
}

// An empty tree for what FMerge holds now.
void TPdfJoin::newTree()
{
    FTree = std::make_unique<TPDFBookmarkTree>(FInstructions.Bookmarks(), QString());
    FTreeSources = FMerge;
}

// Reads the files into the tree; it only reads, so it may run beside the joining.
void TPdfJoin::fillTree()
{
    if (!FParams.FileBookmarks.testFlag(fbtNoFileName))
        for (qsizetype i = 0; i < FTreeSources.size(); ++i)
            FTree->Add(FTreeSources.at(i), FMergeNames.at(i), 0);
}

// The inputs joined only as repaired (by qpdf or the library reconstructing them) are named.
void TPdfJoin::warnDamaged()
{
    for (qsizetype i = 0; i < FMerge.size(); ++i) {
        if (FMerge.at(i) != FMergeInputs.value(i) || FReadAsItIs.contains(FMerge.at(i)))
            continue; // a picture copy (named when it was made), or read without repair
        bool repairable = false;
        const QString damage = PdfDamage(FMerge.at(i), &repairable);
        if (!damage.isEmpty())
            log(liWarning, FMergeNames.value(i, FMerge.at(i)),
                QStringLiteral("The file is damaged and was joined as far as it could be repaired: ") +
                    damage);
    }
}

void TPdfJoin::logUnresolved()
{
    for (const QString &entry : FTree->Unresolved())
        log(liWarning, FDest,
            QStringLiteral("Bookmark points nowhere in its file; it shows the file's first page: ") + entry);
}

// Bookmarks, contents pages and the output pass go into the joined file in one write; then
// it replaces Dest.
bool TPdfJoin::finish(TBesideTempFile &Joined, bool FromProgram)
{
    if (!FTree || FTreeSources != FMerge) {
        newTree();
        fillTree();
    }
    logUnresolved();
    TPDFBookmarkTree &tree = *FTree;
    TxPDF pdf;
    bool loaded = false;
    auto load = [&] {
        if (!loaded && !pdf.LoadFromFile(Joined.FileName())) {
            log(liError, FDest, pdf.LastErrorStr());
            return false;
        }
        loaded = true;
        return true;
    };
    // The qpdf program keeps the first input's catalog, claims included, and loses where the
    // links of the others lead (to their names, or to their later pages): they are set again.
    bool changed = false;
    if (FromProgram) {
        if (!load())
            return false;
        changed = pdf.LinkJoinedDestinations(FMerge) > 0;
        changed = pdf.RemovePDFAClaim() || changed;
    }
    // When the outline is all there is to add, it is appended to the joined file as an update:
    // the file is not written again.
    const bool appended = !changed && tree.BookmarksExists() && !outputOptions() &&
                          !FInstructions.Content()->Visible() && !FParams.OnBookmarks &&
                          AppendPdfOutline(Joined.FileName(), tree.Outline());
    if (!appended && (changed || tree.BookmarksExists() || outputOptions())) {
        if (!load())
            return false;
        return complete(pdf, Joined);
    }
    return commit(Joined);
}

// Puts the joined file in its place, unless it is not a whole PDF (a join that went wrong without
// a word): that never takes the place of anything.
bool TPdfJoin::commit(TBesideTempFile &Joined)
{
    if (!holdsPdf(Joined.FileName())) {
        log(liError, FDest, notWholePdf());
        Joined.Discard();
        return false;
    }
    QString error;
    if (!Joined.Commit(&error)) {
        log(liWarning, QStringLiteral("QPDF Rename problem"), error);
        return false;
    }
    FTarget = Joined.Target();
    removeInput(FDest);
    return true;
}

// Writes the tree, the contents pages and the output pass into the joined document, saves it as
// Joined's file and puts that in Dest's place.
bool TPdfJoin::complete(TxPDF &Pdf, TBesideTempFile &Joined)
{
    TPDFBookmarkTree &tree = *FTree;
    if (tree.BookmarksExists()) {
        tree.Save(Pdf);
        if (FInstructions.Content()->Visible())
            tree.PaintContent(FInstructions.Content(), Pdf);
        if (FParams.OnBookmarks)
            FParams.OnBookmarks(&FParams, &FInstructions, &Pdf);
    }
    QString error;
    if (TPDFFileProperties *options = outputOptions();
        options &&
        !options->ApplyOutputPass(Pdf, pofFinal, &error,
                                  [this](TLogInfo Info, const QString &Text) { log(Info, FDest, Text); })) {
        log(liError, FDest, error);
        return false;
    }
    if (!Pdf.SaveToFile(Joined.FileName())) {
        log(liError, FDest, Pdf.LastErrorStr());
        return false;
    }
    return commit(Joined);
}

void TPdfJoin::reportMerge(TBesideTempFile &Partial, int Merged)
{
    TGUIPDFMergeData data;
    TGUIPDFMergeChunk chunk;
    chunk.Files = FReportNames.join(u'\n');
    chunk.Status = FReportStatus.join(u'\n');
    chunk.MergeFileCount = Merged;
    data.Data.push_back(chunk);
    // The library's merge stops at the first input it cannot read: that is not what is placed.
    Partial.Discard();
    if (FParams.OnMergeReport) {
        FParams.OnMergeReport(data);
    } else if (FParams.ReportToGUI && FTask && FTask->Controller()) {
        TConvertResult answer = crOK;
        FTask->Controller()->CustomEvent(FTask, guiPDFMerge, answer, &data);
    }
}

// Inputs that are gone or empty are left out, each named in the log; returns those lines.
QStringList TPdfJoin::leaveOutMissing()
{
    QStringList gone, lines;
    for (qsizetype i = FSources.size() - 1; i >= 0; --i) {
        const QString input = FSources.at(i);
        const qint64 size = GetFileSizeByName(input);
        if (size > 0)
            continue;
        const QString reason = size < 0
                                   ? QStringLiteral("Its PDF is missing: it is left out of the joined file")
                                   : QStringLiteral("Its PDF is empty: it is left out of the joined file");
        log(liError, FNames.at(i), reason);
        lines.prepend(FNames.at(i) + QStringLiteral(": ") + reason);
        if (FParams.OnFileError)
            FParams.OnFileError(input, reason, FDest);
        ++FLeftOut;
        // An empty part of a batch stays on the task's list, which keeps what the join leaves.
        FSources.removeAt(i);
        FNames.removeAt(i);
        if (size < 0)
            gone << input;
    }
    for (const QString &input : std::as_const(gone))
        removeInput(input);
    return lines;
}

// Says that the file at Target holds Joined of All inputs, and where it is. A batch's own parts
// that were joined live in the joined file now; those left out stay on its list, so that the task
// keeps them as outputs of their own.
void TPdfJoin::reportPartial(qsizetype Joined, qsizetype All, const QString &Target)
{
    QString text = QStringLiteral("Not every file could be joined: %1 of %2 files are in the joined file")
                       .arg(Joined)
                       .arg(All);
    if (Target != FDest)
        text += u' ' + Target + QStringLiteral("; the file that was there is kept as it was");
    log(liError, FDest, text);
    if (!FParams.Sources && FTask && FTask->CombineFiles())
        for (const QString &input : std::as_const(FMergeInputs))
            if (input != FDest) {
                removeInput(input);
                QFile::remove(input);
            }
}

TConvertResult TPdfJoin::Run()
{
    if (FSources.isEmpty() && FLeftOut > 0) {
        // Every source of the batch failed, each said so: nothing is joined, nothing written.
        log(liError, FDest, noneJoined());
        return crSkip;
    }
    if (FSources.isEmpty())
        return crOK;
    const QString folder = ExtractPathPart(FDest);
    if (!folder.isEmpty())
        ForceFolder(folder);
    // What no file may replace is refused before any input is read.
    if (const QString refusal = FindOutputTarget(FDest).Refusal(); !refusal.isEmpty()) {
        log(liError, FDest, refusal);
        return crSkip;
    }
    const QStringList leftOut = leaveOutMissing();
    if (FSources.isEmpty()) {
        // As when a lone input cannot be copied: the task shows it, and the answer is the result.
        log(liError, FDest, noneJoined());
        return FTask ? FTask->ShowMessage(
                           FDest + QStringLiteral(": ") + noneJoined() + u'\n' + leftOut.join(u'\n'), mtError)
                     : crCancel;
    }
    if (FLeftOut > 0) {
        // A join that is not whole never takes the place of a file already at Dest (an earlier,
        // complete join, or the user's own): it goes beside it under the name the converter's
        // automatic renaming picks, taken without replacing what another join put there meanwhile.
        FPlacing = TPlacing::FreeName;
        if (FSources.size() == 1)
            FMergeInputs = FSources;
    }
    const TConvertResult r = FSources.size() == 1 ? oneInput() : joinAll();
    if (r != crOK || FLeftOut == 0)
        return r; // what went wrong is said already
    reportPartial(FMergeInputs.size(), FMergeInputs.size() + FLeftOut, FTarget);
    return crSkip;
}

TConvertResult TPdfJoin::joinAll()
{
    FInstructions.Bookmarks()->SetBType(btFile);
    FInstructions.Bookmarks()->SetFileBookmarks(FParams.FileBookmarks);
    if (FTask)
        FTask->ProcessCombineInstructions(&FInstructions);
    log(liDebug, FDest, QStringLiteral("TPDFBookmarkTree.Create"));

    // An existing destination joined in first counts its pages and shows its bookmarks too.
    if (FParams.AddDestination && QFileInfo(FDest).isFile() && !FSources.contains(FDest)) {
        FPDF.AddToFileList(mergeList(), FDest);
        FMerge << FDest;
        FMergeNames << FDest;
        FMergeInputs << FDest;
    }
    for (qsizetype i = FSources.size() - 1; i >= 0; --i) {
        const QString input = FSources.at(i);
        if (GetFileSizeByName(input) <= MaxCombineFileSize)
            continue;
        const QString aside = ExtractFileNameNoExt(FDest, true) + u'_' + ExtractNamePart(input);
        QString error;
        if (MoveOrCopyFile(input, aside, &error)) {
            QFile::remove(input);
            log(liWarning, aside, QStringLiteral("File too big for PDF Combine"));
        } else {
            // Left where it is, and said so: it is in no joined file either.
            log(liError, input,
                QStringLiteral("File too big for PDF Combine; cannot set it aside as ") + aside +
                    QStringLiteral(": ") + error);
        }
        removeInput(input);
        i = std::min(i, FSources.size());
    }
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (qsizetype i = 0; i < FSources.size(); ++i) {
        const QString &input = FSources.at(i);
        const qint64 size = GetFileSizeByName(input);
        log(liDebug, FDest,
            QStringLiteral("PDF.AddToFileList ") + QString::number(std::llround(size / 1024.0)) +
                QStringLiteral("kb - ") + input);
        FPDF.AddToFileList(mergeList(), input);
        FMerge << input;
        FMergeNames << FNames.at(i);
        FMergeInputs << input;
        if (sinceEvents.elapsed() > 100 && QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
    }
    const int count = FPDF.FileListCount(mergeList());
    if (count == 0) {
        log(liError, FDest, noneJoined());
        return crSkip;
    }

    if (FParams.JoinInProcess && joinInProcess())
        return crOK;

    log(liDebug, FDest, QStringLiteral("QPDFCombine Start\r"));
    TBesideTempFile joined(FDest, QString(), FPlacing);
    // The inputs' bookmarks are read while qpdf joins them.
    std::future<void> reading;
    newTree();
    try {
        reading = std::async(std::launch::async, [this] { fillTree(); });
    } catch (const std::system_error &) {
        FTree.reset(); // read after the joining
    }
    const int qpdf = runQpdf(joined);
    if (reading.valid()) {
        try {
            reading.get();
        } catch (const std::exception &) {
            FTree.reset(); // read again when needed
        }
    }
    log(liDebug, FDest, QStringLiteral("QPDFCombine end\r"));
    if (qpdf == 0) {
        // qpdf repairs the files of its page list without a word (nor an exit code of 3).
        warnDamaged();
        return finish(joined, true) ? crOK : crSkip;
    }
    log(liWarning, FDest, QStringLiteral("The qpdf program did not join the files: the library joins them"));

    // libqpdf in-process: strictly first, then reconstructing damaged files.
    TBesideTempFile library(FDest, QString(), FPlacing);
    QString error;
    if (!library.Create(&error)) {
        log(liWarning, FDest, error);
        return crSkip;
    }
    log(liDebug, FDest, QStringLiteral("MergeFileList Start"));
    int merged = libraryMerge(library, false);
    auto written = [&] { return QFileInfo(library.FileName()).size() > 0; };
    log(liDebug, FDest, QStringLiteral("MergeFileList End. Result - ") + trueFalse(written()));
    log(liDebug, FDest, QStringLiteral("MergeFileListFast Start"));
    const bool reconstructed = !written() || merged == 0;
    if (reconstructed)
        merged = libraryMerge(library, true);
    log(liDebug, FDest, QStringLiteral("MergeFileListFast End. Result - ") + trueFalse(written()));

    if (merged == count || merged < 0) {
        if (reconstructed)
            warnDamaged();
        return finish(library) ? crOK : crSkip;
    }
    if (merged == 0)
        log(liWarning, FDest, FPDF.LastErrorStr());

    // Inputs the library could not read are replaced by pictures of their pages (copies in
    // the run folder: the inputs themselves stay as they are), and merged again. Every status
    // is looked at: the input that stops a merge lies beyond the merged ones.
    const QString resultList = mergeListResult();
    for (int i = 0; i < count; ++i) {
        const QString input = FPDF.FileListItem(mergeList(), i);
        const QString status = FPDF.FileListItem(resultList, i);
        FReportNames << FMergeNames.value(i, input);
        FReportStatus << status;
        if (IsMergeSuccess(status))
            continue;
        // A file that only needs repairing keeps its text: the next merge reconstructs it.
        bool repairable = false;
        if (!PdfDamage(input, &repairable).isEmpty() && repairable)
            continue;
        const QString copy = plainCopy(input);
        if (copy.isEmpty())
            continue;
        FCopies.Files << copy;
        if (MakePdfFileNonSearchable(copy)) {
            FMerge[i] = copy;
            log(liWarning, FMergeNames.value(i, input),
                QStringLiteral(
                    "The file could not be read as it is: it is joined as pictures of its pages (") +
                    status + u')');
        }
    }
    FPDF.ClearFileList(mergeList());
    for (const QString &input : std::as_const(FMerge))
        FPDF.AddToFileList(mergeList(), input);
    const int second = libraryMerge(library, true);
    if (second == count) {
        warnDamaged();
        return finish(library) ? crOK : crSkip;
    }

    for (int i = 0; i < count; ++i) {
        const QString status = FPDF.FileListItem(resultList, i);
        const QString name = FMergeNames.value(i, FMerge.value(i));
        FReportNames << name;
        FReportStatus << status;
        const bool ok = IsMergeSuccess(status);
        log(ok ? liSuccess : liError, name, status);
        if (!ok && FParams.OnFileError)
            FParams.OnFileError(FMerge.value(i), status, FDest);
    }
    reportMerge(library, merged);

    // Last attempt: qpdf may take the pictures where it refused the originals.
    TBesideTempFile last(FDest, QString(), FPlacing);
    if (runQpdf(last) == 0)
        return finish(last, true) ? crOK : crSkip;
    joinReadable();
    return crSkip;
}

// The inputs that read (as they are, repaired or as pictures) joined without the others, which
// were logged with their reasons: the joined file holds what could be joined, beside a file
// already at Dest, and the join still reports that it is not whole.
void TPdfJoin::joinReadable()
{
    const QString resultList = mergeListResult();
    QStringList merge, names, inputs;
    for (qsizetype i = 0; i < FMerge.size(); ++i)
        if (IsMergeSuccess(FPDF.FileListItem(resultList, int(i)))) {
            merge << FMerge.at(i);
            names << FMergeNames.value(i);
            inputs << FMergeInputs.value(i);
        }
    const qsizetype all = FMerge.size() + FLeftOut;
    if (merge.isEmpty()) {
        log(liError, FDest, noneJoined());
        return;
    }
    FMerge = merge;
    FMergeNames = names;
    FMergeInputs = inputs;
    FPDF.ClearFileList(mergeList());
    for (const QString &input : std::as_const(FMerge))
        FPDF.AddToFileList(mergeList(), input);
    TBesideTempFile partial(FDest, QString(), TPlacing::FreeName);
    QString error;
    if (!partial.Create(&error)) {
        log(liError, FDest, error);
        return;
    }
    if (libraryMerge(partial, true) != FMerge.size()) {
        log(liError, FDest,
            QStringLiteral("The files that could be read could not be joined: ") + FPDF.LastErrorStr());
        return;
    }
    warnDamaged();
    if (finish(partial))
        reportPartial(FMerge.size(), all, partial.Target());
}

} // namespace

// --- TPDFCombineInstuctions

TPDFCombineInstuctions::TPDFCombineInstuctions()
    : FBookmarks(std::make_unique<TPDFBookmarkProperties>()),
      FContent(std::make_unique<TPDFContentProperties>())
{
}

TPDFCombineInstuctions::~TPDFCombineInstuctions()
{
    FContent.reset();
    FBookmarks.reset();
}

void InitPDFCombineParams(TPDFCombineParams &Params)
{
    Params = TPDFCombineParams();
}

TConvertResult CombinePdfGroup(TCustomTask *Task, const QString &Dest, const TPDFCombineParams &Params)
{
    TPdfJoin join(Task, Dest, Params);
    return join.Run();
}

TConvertResult PDFCombine(TCustomTask *Task, const QString &Dest)
{
    TPDFCombineParams params;
    InitPDFCombineParams(params);
    return CombinePdfGroup(Task, Dest, params);
}

void registerPDFCombine()
{
    if (!ConverterManager().GetCombine(QStringLiteral("PDF")))
        ConverterManager().RegisterCombine(QStringLiteral("PDF"), PDFCombine);
}
