/*
 * Holds the common part of a conversion task and the registries that map numbers and names to task
 * classes, combine functions and child factories. DoConvert takes one source: it settles the
 * output name, applies the overwrite rule, calls Convert and notes which source an output came
 * from. Combining, packing and the choice of free names share the list of outputs, FDestinations,
 * so a change to one affects the others. StartCombine and EndCombine frame a combined run;
 * PackFiles belongs after the conversions, since it removes the packed outputs and empties the
 * list.
 */
#include "Converter/Core/cmTask.h"

#include "Common/XMLLog.h"
#include "Common/uAdvHttp.h"
#include "Common/xFileUtil.h"
#include "Common/xHash.h"
#include "Common/xRtti.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/DetectFileFormat.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"
#include "Platform/GetText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds of a clock that does not jump when the system time is changed, so time spans and
// limits stay right. The values mean something only as differences.
qint64 steadyTicks()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool startsWithCI(const QString &S, const char *Prefix)
{
    return S.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive);
}

// Runs a function when the scope ends, however it ends.
template <class F> class TFinally
{
public:
    explicit TFinally(F f) : FFunc(std::move(f)) {}
    // May run while an exception is unwinding, so the function must not throw.
    ~TFinally() { FFunc(); }
    // A copy would run the function a second time.
    TFinally(const TFinally &) = delete;
    TFinally &operator=(const TFinally &) = delete;

private:
    F FFunc;
};

// The extension a server names in Content-Disposition, kept to letters and digits (at most
// 16) so that a header cannot steer the temporary name; empty when there is none.
QString dispositionExtension(const QString &HeaderLine)
{
    // Traced for attachment; filename="a.b.pdf": the text after filename= is unquoted to a.b.pdf
    // and the last dot gives .pdf. Without filename= the whole value is searched for a dot.
    QString value = HeaderLine.mid(HeaderLine.indexOf(u':') + 1).trimmed();
    const qsizetype fn = value.indexOf(QLatin1String("filename="), 0, Qt::CaseInsensitive);
    if (fn >= 0) {
        value = value.mid(fn + 9).trimmed();
        if (value.startsWith(u'"')) {
            const qsizetype close = value.indexOf(u'"', 1);
            // For "a.pdf" the closing quote is at 6, so five characters from 1 on are taken;
            // without a closing quote, -1 takes the rest.
            value = value.mid(1, close < 0 ? -1 : close - 1);
        } else {
            const qsizetype semi = value.indexOf(u';');
            if (semi >= 0)
                value.truncate(semi);
        }
    }
    value.remove(u'"');
    const qsizetype dot = value.lastIndexOf(u'.');
    if (dot < 0)
        return QString();
    QString ext;
    for (QChar c : QStringView(value).mid(dot + 1)) {
        if (ext.size() >= 16)
            break;
        // Other characters are dropped and do not end the scan: p/d-f becomes pdf.
        if (c.isLetterOrNumber())
            ext += c;
    }
    return ext.isEmpty() ? QString() : u'.' + ext;
}

// The entry name of File in an archive based at Base: its relative path when it lies below
// Base, otherwise its bare name; never absolute and never with "..".
QString safeEntryName(const QDir &Base, const QString &File)
{
    // With the base /out, /out/a/b.pdf becomes a/b.pdf, while /other/c.pdf becomes ../other/c.pdf
    // and is cut to c.pdf. Files from different folders can thus get the same name; PackFiles
    // numbers them.
    QString rel = QDir::cleanPath(Base.relativeFilePath(File));
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    bool safe = !rel.isEmpty() && !QDir::isAbsolutePath(rel);
    for (const QString &p : parts)
        safe = safe && p != QLatin1String("..") && p != QLatin1String(".");
    return safe ? parts.join(u'/') : ExtractNamePart(File);
}

la_ssize_t archiveWrite(struct archive *Archive, void *Client, const void *Buffer, size_t Length)
{
    // Client is the atomic file that PackFiles gave to archive_write_open2. A short write counts
    // as a failure, since the rest of the block would be missing from the archive.
    auto *file = static_cast<TAtomicFile *>(Client);
    const qint64 n = file->write(static_cast<const char *>(Buffer), qint64(Length));
    if (n == qint64(Length))
        return la_ssize_t(n);
    // The archive's error then gives the system's reason.
    archive_set_error(Archive, EIO, "%s", file->errorString().toLocal8Bit().constData());
    return -1;
}

// Raises EInOutError with the reason when the existing Output (what the writer replaces,
// OutputFileName of the destination) could not be replaced by a new file: before converting, as
// the writer would refuse it after.
void checkReplaceable(const QString &Output)
{
    const TOutputTarget target = FindOutputTarget(Output);
    if (!target.Exists())
        return; // gone meanwhile: nothing to replace
    QString refusal = target.Refusal();
    if (refusal.isEmpty()) {
        // The earlier output stays until the new one replaces it whole: the writer renames a file
        // made beside it over it, which needs the folder writable.
        const QByteArray folder =
            QFile::encodeName(ExtractPathPart(QFileInfo(target.FileName).absoluteFilePath()));
        // A rename changes the folder and not the old file, so write and search permission on the
        // folder decide, whatever the mode of the file itself.
        if (::access(folder.constData(), W_OK | X_OK) != 0)
            refusal = GetSystemErrorText(errno);
    }
    if (!refusal.isEmpty())
        throw EInOutError(refusal.toStdString());
}

// "p7m" for signed data in the first 1,025 bytes.
QString extensionByContent(const QByteArray &Head)
{
    return TDetectFileFormat::DetectBuff(Head.left(1025));
}

} // namespace

// --- TCustomTask ------------------------------------------------------------------------------

TCustomTask::TCustomTask(TCustomProperties *Properties) : FProperties(Properties), FTicks(steadyTicks)
{
    StartTime = LastTimeProcessMessages = FTicks();
    const TProjectData *project = ProjectData();
    // Without a project, or with a limit of zero or less, the defaults below apply; zero does not
    // mean unlimited.
    const TConverterOptions *options = project ? project->GlobalOptions() : nullptr;
    const int megabytes = options && options->MaxDownloadSize() > 0
                              ? options->MaxDownloadSize()
                              : TConverterOptions::DefaultMaxDownloadSize;
    const int seconds = options && options->DownloadTimeout() > 0 ? options->DownloadTimeout()
                                                                  : TConverterOptions::DefaultDownloadTimeout;
    // Megabytes to bytes, widened before the shift so that 2048 and more do not overflow an int:
    // 50 gives 52,428,800.
    MaxDownloadSize = qint64(megabytes) << 20;
    DownloadFileTimeout = seconds * 1000;
    // With potControlCombine no list is made here; RecordPart makes one when the task records its
    // first part. Elsewhere a null list means that no parts are being collected.
    if (FProperties && FProperties->CombineFiles() &&
        !FProperties->PropertyOptions().testFlag(potControlCombine))
        FCombineFiles = std::make_unique<TCombineFileList>();
}

// A helper task works with its owner's controller and progress handler, and with the owner's
// options unless it gets its own. Owner must not be null even when Properties is given.
TCustomTask::TCustomTask(TCustomTask *Owner, TCustomProperties *Properties)
    : TCustomTask(Properties ? Properties : Owner->Properties())
{
    FController = Owner->FController;
    OnProgress = Owner->OnProgress;
    FOwner = Owner;
}

QString TCustomTask::OutputSource() const
{
    // The outermost task with a source wins: a child converting a temporary attachment of mail.eml
    // reports mail.eml. A task's own source counts when its owners have none.
    const QString owners = FOwner ? FOwner->OutputSource() : QString();
    return owners.isEmpty() ? FSource : owners;
}

TCustomTask::~TCustomTask()
{
    // Downloaded files live as long as the task, so a name from DownloadFile must not be used
    // after it.
    for (const QString &f : std::as_const(FDownloads))
        QFile::remove(f);
    ClearCombineFiles();
}

void TCustomTask::SetTickSource(std::function<qint64()> Source)
{
    // An empty function brings the steady clock back. Times already taken are not converted, so a
    // change in mid-run would mix two clocks.
    FTicks = Source ? std::move(Source) : std::function<qint64()>(steadyTicks);
}

TAdvHttp *TCustomTask::HTTP()
{
    InitHTTP();
    return FHTTP.get();
}

void TCustomTask::processMessages()
{
    // Event handlers can run inside this call, so the state of the task may have changed when it
    // returns. Without an application object only the time is noted.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    LastTimeProcessMessages = FTicks();
}

QString TCustomTask::GetSourcePath()
{
    TFileList *list = FProperties->List();
    // Empty when the index does not point into the list, as for a source converted outside it;
    // DoConvert then shows the name it was given.
    return FFileIndex >= 0 && FFileIndex < list->Count() ? list->GetPath(FFileIndex) : QString();
}

QString TCustomTask::GetSourceFile()
{
    TFileList *list = FProperties->List();
    return FFileIndex >= 0 && FFileIndex < list->Count() ? list->GetFile(FFileIndex) : QString();
}

// Decides what happens to a name that is taken. FileName may come back changed, and crOK means to
// go on with the name it then holds; for cfmAsk without a controller that is the unchanged name,
// as with cfmOverwrite.
TConvertResult TCustomTask::overwriteRule(QString &FileName)
{
    TConvertResult r = crOK;
    switch (FProperties->CheckFileMode) {
    case cfmAsk:
        if (FController)
            FController->AskOverwrite(this, FileName, r);
        break;
    case cfmSkip:
        r = crSkip;
        break;
    case cfmCancel:
        r = crCancel;
        break;
    case cfmRename:
        // Renames like the controller's automatic renaming rather than deleting.
        FileName = AutoRenameFileName(FileName);
        break;
    case cfmOverwrite:
        break;
    }
    return r;
}

// Settles whether Dest may be written, possibly under a new name. Nothing is deleted here:
// DeleteExisting turns on the checks that the existing file is not a source and can be replaced,
// and the writer replaces it later.
TConvertResult TCustomTask::CheckDestination(QString &Dest, bool DeleteExisting)
{
    // From the second file of a combined batch on, the existing Dest is taken as the shared
    // output, so the rule is applied for index 0 and not again for 1, 2 and so on.
    const bool combiningPastFirst = FProperties->CombineFiles() && FFileIndex > 0 &&
                                    !FProperties->PropertyOptions().testFlag(potControlCombine);
    if (!NameExists(Dest) || combiningPastFirst)
        return crOK;
    // The extension belongs to the target format and outlasts the rule: if a.pdf is answered with
    // b.txt, ChangeFileExt makes it b.pdf.
    const QString ext = Dest.mid(ExtractFileNameNoExt(Dest, true).size());
    TConvertResult r = overwriteRule(Dest);
    Dest = ChangeFileExt(Dest, ext);
    // Tested again because the rule may have moved Dest to a free name, which needs none of the
    // checks below.
    if (r == crOK && DeleteExisting && NameExists(Dest)) {
        const TFileList *list = FProperties->List();
        // Also through a linked folder and a link the writer follows; a link it does not follow is
        // only a name and may go.
        const QString output = OutputFileName(Dest);
        const QString realFolder = QFileInfo(ExtractPathPart(output)).canonicalFilePath();
        const QString realDest =
            realFolder.isEmpty() ? QString() : IncludeTrailingDelimiter(realFolder) + ExtractNamePart(output);
        // A source is recognised by its listed name, by its name in the real folder behind a link,
        // or as the file being converted now, which need not be in the list.
        const bool isSource = list->IndexOF(Dest) >= 0 ||
                              (!realDest.isEmpty() && realDest != Dest && list->IndexOF(realDest) >= 0) ||
                              (!FSource.isEmpty() && IsSameFile(Dest, FSource));
        if (isSource) {
            if (FProperties->PropertyOptions().testFlag(potAutoRenameIfExists)) {
                Dest = AutoRenameDestination(Dest);
            } else {
                r = ShowMessage(Dest + u'\r' +
                                    _(QStringLiteral("Can not convert file to itself\rPlease, select a new "
                                                     "destination folder")),
                                mtError);
                // An OK to the message is no permission to convert the file into itself, so it
                // becomes a skip.
                if (r == crOK)
                    r = crSkip;
            }
        } else {
            // The old output is replaced as the writer replaces it: through a link it follows.
            checkReplaceable(output);
        }
    }
    return r;
}

// Converts one source into one destination. FDestination holds the name in use, which may differ
// from Dest after the steps below; a result other than crOK from the check ends the work before a
// folder is made or Convert is called.
TConvertResult TCustomTask::DoConvert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo)
{
    const qint64 started = FTicks();
    FSource = Source;
    FProperties->AddLog(liDebug, Dest, QStringLiteral("TCustomTask.DoConvert begin"));
    FDestination = Dest;
    const QString shownSource = GetSourcePath().isEmpty() ? Source : GetSourcePath();
    // Comes before the overwrite rule, so that the rule is applied to the name that will be
    // written.
    keepEarlierOutput(FDestination, shownSource);
    TConvertResult r = CheckDestination(FDestination, true);
    if (r != crOK)
        return r;
    const QString folder = ExtractPathPart(FDestination);
    if (!folder.isEmpty())
        ForceFolder(folder);
    // Sizes before the conversion show afterwards whether Convert recorded parts or outputs
    // itself. A missing list counts as 0, so one that RecordPart makes meanwhile counts as grown.
    const size_t parts = FCombineFiles ? FCombineFiles->size() : 0;
    const qsizetype outputs = FDestinations.size();
    // An output from before is replaced only by a whole new one: one that did not come leaves it.
    const TOutputTarget before = FindOutputTarget(FDestination);
    const auto noteKept = [&] {
        // The same file still standing under the name means that nothing replaced it. The
        // comparison needs the state taken before Convert.
        if (before.IsFile() && FindOutputTarget(FDestination).SameFile(before))
            FProperties->AddLog(liWarning, FDestination, _(QStringLiteral("the earlier output is kept")));
    };
    try {
        r = Convert(Source, FDestination, CustomInfo);
    } catch (...) {
        // Logged first and then passed on, so the caller still sees the failure.
        noteKept();
        throw;
    }
    if (r != crOK)
        noteKept();
    // The destination is a part of the combined output once it is written; a task that writes
    // its parts elsewhere records them itself.
    if (FCombineFiles && r == crOK && FCombineFiles->size() == parts && QFileInfo(FDestination).isFile())
        RecordPart(FDestination, Source);
    if (r == crOK) {
        // The outputs of this source: those the task recorded, else the destination.
        const QStringList made =
            FDestinations.size() > outputs ? FDestinations.mid(outputs) : QStringList{FDestination};
        for (const QString &output : made)
            FOutputSources.insert(output, shownSource);
    }
    FProperties->AddLog(liDebug, QString(),
                        QStringLiteral("end DoConvert ") + Dest + u' ' + QString::number(FTicks() - started));
    return r;
}

// Keeps two sources of one run from writing the same output: if a.doc and a.txt both lead to
// a.pdf, the second goes to "a (1).pdf". In a combined run the shared name is intended, so Dest
// stays.
void TCustomTask::keepEarlierOutput(QString &Dest, const QString &Source)
{
    if (FProperties->CombineFiles() || !FDestinations.contains(Dest))
        return;
    // Free within this run only; whether the new name exists on disk is left to CheckDestination,
    // which follows.
    const QString free = GetUniDestination(Dest);
    const QString earlier = FOutputSources.value(Dest, _(QStringLiteral("an earlier file")));
    FProperties->AddLog(liWarning, free,
                        _(QStringLiteral("%1 and %2 have the same output name %3: the output of %1, written "
                                         "earlier in this run, is kept; the output of %2 is %4"))
                            .arg(earlier, Source, Dest, free));
    Dest = free;
}

int TCustomTask::progressOverall(int Percent) const
{
    const int steps = FProgressSteps < 1 ? 1 : FProgressSteps;
    // Steps count from 1: step 2 of 4 at 50 percent gives (200 + 50 - 100) / 4 = 37. A step of 0
    // would go below zero, which the clamp catches.
    const qint64 overall = (qint64(FProgressStep) * 100 + Percent - 100) / steps;
    return int(std::clamp<qint64>(overall, 0, 100));
}

void TCustomTask::DoProgress(int Percent, bool &Cancel)
{
    if (OnProgress)
        OnProgress(this, progressOverall(Percent), Cancel);
    else
        Cancel = FCancel;
    // A cancel sticks: once it is set, later calls report it again even if a handler clears its
    // own flag. DoProgressInfo shares the same flag.
    FCancel = FCancel || Cancel;
    Cancel = FCancel;
}

void TCustomTask::DoProgressInfo(int Percent, const QString &Info, bool &Cancel)
{
    if (OnProgressInfo)
        OnProgressInfo(this, Info, progressOverall(Percent), Cancel);
    else
        Cancel = FCancel;
    FCancel = FCancel || Cancel;
    Cancel = FCancel;
}

TConvertResult TCustomTask::ShowMessage(const QString &Msg, TMsgDlgType MsgType)
{
    if (!FController)
        return crSkip;
    TGUIMessageData data{Msg, MsgType};
    // The start value decides when the controller leaves the answer alone: the file is skipped.
    // The message data lives on this stack, so the controller must not keep a pointer to it.
    TConvertResult r = crSkip;
    FController->CustomEvent(this, guiMessage, r, &data);
    return r;
}

TConvertResult TCustomTask::ShowMessage(const QByteArray &ID, const QString &Msg, TMsgDlgType MsgType)
{
    if (!FController)
        return crSkip;
    TTaskDialogConfig config;
    config.Flags = tdfAllowDialogCancellation;
    config.CommonButtons = tdcbOK | tdcbCancel;
    config.DefaultButton = tdIdOK;
    config.Content = Msg;
    config.VerificationText = _(QStringLiteral("Do not stop on this error"));
    TGUITaskDialogData data;
    data.ID = ID;
    data.Config = &config;
    data.MessageType = MsgType;
    TConvertResult r = crSkip;
    FController->CustomEvent(this, guiTaskDialog, r, &data);
    // The answer is read from the button and not from r. OK also gives a skip, as the file has
    // failed either way; Cancel stops the batch.
    return data.Button == tdIdCancel ? crCancel : crSkip;
}

TConvertResult TCustomTask::ShowWrongProduct(const QString &FileName, const QString &Product)
{
    // Logged before the controller is looked for, so a run without one still leaves a trace.
    FProperties->AddLog(liError, FileName, QStringLiteral("File format not supported"));
    if (!FController)
        return crSkip;
    TGUIWrongProduct data{FileName, Product};
    TConvertResult r = crSkip;
    FController->CustomEvent(this, guiWrongProduct, r, &data);
    return r;
}

// Makes Index the current file for GetSourcePath, GetSourceFile and the overwrite check, and
// passes it on to Title.Numeration.FileIndex of the options. That path is looked up by property
// name, and an option class that lacks a link of it is left alone.
void TCustomTask::SetFileIndex(int Index)
{
    FFileIndex = Index;
    if (!FProperties)
        return;
    PPropInfo title = GetPropInfo(FProperties, QStringLiteral("Title"));
    QObject *titleObj = title ? GetObjectProp(FProperties, title) : nullptr;
    PPropInfo numeration = titleObj ? GetPropInfo(titleObj, QStringLiteral("Numeration")) : nullptr;
    QObject *numObj = numeration ? GetObjectProp(titleObj, numeration) : nullptr;
    PPropInfo fileIndex = numObj ? GetPropInfo(numObj, QStringLiteral("FileIndex")) : nullptr;
    if (fileIndex)
        SetOrdProp(numObj, fileIndex, Index);
}

void TCustomTask::ClearCombineFiles()
{
    // Deletes the parts when there are at least two. A single part may be the output itself, so it
    // stays together with its list.
    if (FCombineFiles && FCombineFiles->size() > 1) {
        for (const TCombineFile &f : *FCombineFiles)
            QFile::remove(f.FileName);
        FCombineFiles.reset();
    }
}

// Opens a combined run, to be closed by EndCombine with the same Dest; the log gets its frame from
// this pair.
void TCustomTask::StartCombine(const QString &Dest)
{
    FDestination = Dest;
    if (TXMLLog *log = FProperties->XMLLog()) {
        log->StartCombine();
        log->AddDestination(Dest);
    }
}

TConvertResult TCustomTask::EndCombine(const QString &Dest)
{
    TConvertResult r = crOK;
    const QString type = FProperties->GetConvertTypeCmd();
    // The function is looked up by the target type. Without one, a run that needs joining ends as
    // crSkip with its parts kept, and a run that does not need it stays crOK.
    if (TCombineFunction combine = ConverterManager().GetCombine(type)) {
        r = combine(this, Dest);
        // The combined file is the output now; the parts are only its material.
        if (r == crOK) {
            // The parts go first: Dest may itself have been recorded as a part, and dropping the
            // parts afterwards would take the finished output off the list again.
            dropParts();
            if (!FDestinations.contains(Dest))
                FDestinations.append(Dest);
        } else if (IsNeedCombine()) {
            // Not joined: what was converted stays, each part an output of its own that the
            // log names, never a temporary file posing as the result.
            keepIntermediates(Dest);
        } else {
            dropParts();
        }
    } else if (IsNeedCombine()) {
        // Nothing can join the parts: keep them beside the destination and say so.
        FProperties->AddLog(
            liError, Dest,
            QStringLiteral("No combine function is registered for \"%1\"; the converted parts are "
                           "kept separately")
                .arg(type));
        keepIntermediates(Dest);
        r = crSkip;
    }
    if (TXMLLog *log = FProperties->XMLLog())
        log->EndCombine();
    return r;
}

// Enters a converted part in three lists: the material for the combine function, the names that
// outlive that list, and the outputs, where it stays until the parts are joined. Source is kept
// with the part for messages.
void TCustomTask::RecordPart(const QString &FileName, const QString &Source)
{
    if (!FCombineFiles)
        FCombineFiles = std::make_unique<TCombineFileList>();
    FCombineFiles->push_back(TCombineFile{FileName, std::make_unique<TCombineSource>(Source)});
    // FCombineFiles may be emptied by the combine function; this second list lets dropParts and
    // PackFiles still recognise a part.
    if (!FParts.contains(FileName))
        FParts.append(FileName);
    if (!FDestinations.contains(FileName))
        FDestinations.append(FileName);
}

void TCustomTask::dropParts()
{
    // Also the parts the combine function let go of: none of them is an output.
    for (const QString &part : std::as_const(FParts))
        FDestinations.removeAll(part);
    if (FCombineFiles)
        for (const TCombineFile &f : *FCombineFiles)
            FDestinations.removeAll(f.FileName);
}

void TCustomTask::keepIntermediates(const QString &Dest)
{
    // The temporary names leave the outputs before the lasting ones enter. The part list must
    // exist here; it is emptied at the end, so that ClearCombineFiles does not delete a part that
    // could not be moved.
    dropParts();
    const QString folder = ExtractPathPart(Dest);
    if (!folder.isEmpty())
        ForceFolder(folder);
    for (const TCombineFile &f : *FCombineFiles) {
        // The first free name from Dest on (a single part may take Dest itself), taken without
        // replacing what appeared there meanwhile.
        QString target = FCombineFiles->size() == 1 ? Dest : AutoRenameFileName(Dest);
        QString error;
        if (IsSameFile(f.FileName, Dest))
            target = f.FileName; // already in its place
        // Only a part that is in its place becomes an output; a failed move is logged and the loop
        // goes on with the next part.
        if (target == f.FileName || MoveToFreeName(f.FileName, target, &error)) {
            FDestinations.append(target);
            FProperties->AddLog(liWarning, target,
                                QStringLiteral("Converted part of ") + f.Source->FSourceFile);
        } else {
            FProperties->AddLog(liError, f.FileName,
                                QStringLiteral("Cannot keep the converted part as ") + target +
                                    QStringLiteral(": ") + error);
        }
    }
    // What was moved is gone; what could not be moved stays where it is.
    FCombineFiles->clear();
}

// A missing source or destination is passed over in silence, since the conversion itself has
// succeeded without the dates.
void TCustomTask::CopyDateStamps(const QString &Source, const QString &Dest)
{
    if (!FProperties->CopyDateStamps)
        return;
    struct stat st;
    if (::stat(QFile::encodeName(Source).constData(), &st) != 0 || !QFileInfo::exists(Dest))
        return;
    // The order is fixed by utimensat: access time first, then modification time.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(Dest).constData(), times, 0);
}

void TCustomTask::InitHTTP()
{
    // The client and the list of failed hosts are made once and kept for the life of the task,
    // while the size limit is set at each call, so a changed MaxDownloadSize takes effect at the
    // next download.
    if (!FHTTP) {
        FHTTP = std::make_unique<TAdvHttp>();
        FHTTP->SetDefaultUi(false);
    }
    FHTTP->SetMaxBodySize(MaxDownloadSize);
    if (!FBadHosts)
        FBadHosts = std::make_unique<TWideStringHash>();
}

bool TCustomTask::IsHTTPPath(const QString &Path)
{
    return startsWithCI(Path, "http://") || startsWithCI(Path, "https://");
}

// Downloads URL into a temporary file of the task. FileName and Headers are set for the caller;
// the file is deleted with the task, and failures are raised.
void TCustomTask::DownloadFile(const QString &URL, const QString &DefaultExt, QString &FileName,
                               QStringList &Headers)
{
    InitHTTP();
    FHTTP->SetSSL(startsWithCI(URL, "https://"));
    FHTTP->SetConnectTimeout(10000);
    // A server that accepts and never answers cannot hold the batch.
    FHTTP->SetDownloadTimeout(DownloadFileTimeout);
    FHTTP->SetURL(URL);
    // The body goes straight to a private file; it is named once the headers are known.
    const QString partName = GetTempFileNameWithExt(QStringLiteral(".part"));
    bool named = false;
    // Declared before part, so that on an exception the file is closed first and then removed. The
    // client outlives this call and must be detached from the local file object.
    TFinally dropPart([&] {
        FHTTP->SetResponseFile(nullptr);
        if (!named)
            QFile::remove(partName);
    });
    QFile part(partName);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(
            QStringLiteral("Cannot create \"%1\". %2").arg(partName, part.errorString()).toStdString());
    FHTTP->SetResponseFile(&part);
    FHTTP->Start(true);
    // Buffered data reaches the system here, so a full disk is noticed before the file gets its
    // final name.
    if (!part.flush())
        throw EInOutError(
            QStringLiteral("Cannot write \"%1\". %2").arg(partName, part.errorString()).toStdString());
    part.close();

    QString ext;
    for (const QString &h : FHTTP->ResponseHeaders())
        if (startsWithCI(h, "Content-Disposition:")) {
            ext = dispositionExtension(h);
            break;
        }
    if (ext.isEmpty()) {
        // The default may come with or without its dot: jpg and .jpg both end as .jpg.
        ext = DefaultExt;
        if (!ext.isEmpty() && !ext.startsWith(u'.'))
            ext.prepend(u'.');
    }
    // The name is reserved exclusively (one taken meanwhile moves on to the next number), then
    // the body replaces the empty reservation.
    for (;;) {
        FileName = GetUniqueFileName(GetTempFolder() + QStringLiteral("tmp") + ext);
        QFile f(FileName);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            f.close();
            // Listed before the rename, so that the destructor removes the empty reservation if
            // the rename fails.
            FDownloads.append(FileName);
            if (::rename(QFile::encodeName(partName).constData(), QFile::encodeName(FileName).constData()) !=
                0) {
                // Saved at once, because later calls may change errno while the message is put
                // together.
                const int err = errno;
                throw EInOutError(QStringLiteral("Cannot write \"%1\". %2")
                                      .arg(FileName, GetSystemErrorText(err))
                                      .toStdString());
            }
            named = true;
            break;
        }
        // A name that exists now was taken by someone else and the next one is tried. Any other
        // refusal, such as an unwritable folder, would repeat forever and is raised.
        if (NameExists(FileName))
            continue;
        throw EInOutError(
            QStringLiteral("Cannot create \"%1\". %2").arg(FileName, f.errorString()).toStdString());
    }
    Headers = FHTTP->ResponseHeaders();
}

// Fills Stream with a local file or a web resource and rewinds it after copying. An expired time
// limit, a missing local path or another kind of reference gives no data and no error; a failed
// web request raises.
void TCustomTask::DownloadStream(const QString &FileName, QIODevice &Stream)
{
    // A start time of 0 or a limit of 0 or less turns the check off. The limit is in seconds and
    // the ticks in milliseconds: 60 allows 60,000 ticks.
    if (TaskStartTime != 0 && FProperties->MaxDownloadTime > 0 &&
        FTicks() - TaskStartTime > qint64(FProperties->MaxDownloadTime) * 1000) {
        FProperties->AddLog(
            liWarning, FileName,
            QStringLiteral(
                "Download skipped because the Maximum Time for Image Downloads per Email has expired."));
        return;
    }
    const QFileInfo local(FileName);
    if (!FileName.isEmpty() && local.isFile()) {
        QFile in(FileName);
        if (in.open(QIODevice::ReadOnly)) {
            while (!in.atEnd()) {
                // Blocks of 1 MiB keep large files out of memory. The test for an empty block ends
                // the loop on a read error, where atEnd may stay false.
                const QByteArray block = in.read(1 << 20);
                if (block.isEmpty() || Stream.write(block) != block.size())
                    break;
            }
        }
        Stream.seek(0);
        processMessages();
        return;
    }
    // A local path that does not exist gives nothing.
    if ((FileName.size() > 1 && FileName.at(1) == u':') || FileName.startsWith(u'/'))
        return;
    // References such as cid:image1 are neither a file nor a web address and leave the stream as
    // it was.
    if (!IsHTTPPath(FileName)) {
        processMessages();
        return;
    }
    const qint64 started = FTicks();
    FProperties->AddLog(liDebug, FileName, QStringLiteral("TCustomTask.DownloadStream begin"));
    // Runs on the return and on the exceptions below alike, so the begin line in the log gets its
    // end line with the time taken.
    TFinally done([&] {
        FProperties->AddLog(liDebug, QString::number(FTicks() - started),
                            QStringLiteral("TCustomTask.DownloadStream end"));
    });
    InitHTTP();
    FHTTP->SetSSL(startsWithCI(FileName, "https://"));
    FHTTP->SetConnectTimeout(2000);
    // Twenty times the connect timeout: 20 * 2000 = 40,000 milliseconds.
    FHTTP->SetDownloadTimeout(20 * FHTTP->ConnectTimeout());
    FHTTP->SetURL(FileName);
    // Read after SetURL, which supplies the host, and lowered so that different spellings count as
    // one host.
    const QString host = FHTTP->HostName().toLower();
    // A host that timed out or was not resolved fails at once from then on: with twenty images on
    // a dead server, only the first one waits. The error is reported as a timeout in both cases.
    if (FBadHosts->Exists(host))
        throw EInetError(TAdvHttp::FormatMessage(inet::ERROR_TIMEOUT), inet::ERROR_TIMEOUT);
    try {
        FHTTP->Start(true);
    } catch (const EInetError &e) {
        if (e.ErrorCode() == inet::ERROR_TIMEOUT || e.ErrorCode() == inet::ERROR_NAME_NOT_RESOLVED)
            FBadHosts->Add(host);
        throw;
    }
    // A 404 is no exception here; the caller gets a stream to which nothing was written.
    if (!FHTTP->Is404())
        Stream.write(FHTTP->ResponseStream());
    Stream.seek(0);
    processMessages();
}

// Tells whether writing to FileName would destroy input: a listed file, or an archive that listed
// files came from. The lookup by name comes first; the comparisons with IsSameFile follow only
// when it finds nothing.
bool TCustomTask::isBatchSource(const QString &FileName) const
{
    if (!NameExists(FileName))
        return false; // nothing there to lose
    const TFileList *list = FProperties->List();
    if (list->IndexOF(FileName) >= 0)
        return true;
    const auto same = [&FileName](const QString &Other) { return IsSameFile(Other, FileName); };
    const QStringList &archives = list->SourceArchives();
    if (std::any_of(archives.cbegin(), archives.cend(), same))
        return true;
    for (int i = 0; i < list->Count(); ++i)
        if (same(list->GetPath(i)))
            return true;
    return false;
}

// Moves the outputs of the run into one zip. The order protects the files: the name is settled
// first, the archive is written and committed, and only then are the packed files deleted. Whole
// is false when not every source was converted.
void TCustomTask::PackFiles(TZipCompressionMethod Method, bool Whole)
{
    if (FDestinations.isEmpty() || FProperties->Destination().isEmpty())
        return;
    const QString destination = FProperties->Destination();
    const QString base = ExtractPathPart(FDestination.isEmpty() ? destination : FDestination);
    QString archiveName = FProperties->PackFileName();
    // Without a given name the destination supplies it: the folder /out/ gives /out.zip beside it,
    // and the file /out/a.pdf gives /out/a.zip.
    if (archiveName.isEmpty())
        archiveName = IsFolderPath(destination)
                          ? ExcludeTrailingDelimiter(destination) + QStringLiteral(".zip")
                          : ChangeFileExt(destination, QStringLiteral(".zip"));
    if (!QDir::isAbsolutePath(archiveName))
        archiveName = IncludeTrailingDelimiter(base) + archiveName;
    // A source of the batch, or an archive its sources came from, is never replaced by the
    // archive: refused as a conversion into the source itself is, the outputs and it are kept.
    if (isBatchSource(archiveName)) {
        if (FProperties->PropertyOptions().testFlag(potAutoRenameIfExists)) {
            archiveName = AutoRenameFileName(archiveName);
        } else {
            const QString msg = archiveName + QStringLiteral("\r\n") +
                                _(QStringLiteral("Can not pack the files into a source of the batch"));
            // Without a controller ShowMessage shows nothing, so the reason goes to the log
            // instead.
            if (!FController)
                FProperties->AddLog(liError, archiveName, msg);
            ShowMessage(msg, mtError);
            FProperties->AddLog(liWarning, archiveName,
                                _(QStringLiteral("pack skipped, the files are kept")));
            return;
        }
    }
    // A renamed archive takes a free name without replacing what appeared there meanwhile.
    TPlacing placing = TPlacing::ReplaceTarget;
    // An output of this run is never replaced by the archive, whatever the overwrite rule.
    if (std::any_of(FDestinations.cbegin(), FDestinations.cend(),
                    [&](const QString &f) { return IsSameFile(f, archiveName); })) {
        // The output has yet to be read into the archive and is deleted afterwards, so the two
        // must not share a name.
        archiveName = AutoRenameFileName(archiveName);
        placing = TPlacing::FreeName;
    }
    // An archive from before may hold the only output of a source that failed this time: it is
    // never replaced by one without it. Otherwise it follows the overwrite rule; without one the
    // outputs stay as they are.
    QString earlier;
    if (!Whole && NameExists(archiveName)) {
        earlier = archiveName;
        archiveName = AutoRenameFileName(archiveName);
        placing = TPlacing::FreeName;
    } else if (NameExists(archiveName)) {
        const TConvertResult r = overwriteRule(archiveName);
        // Any answer but crOK gives up the packing and not the conversion: the outputs stay on
        // disk and in the list.
        if (r != crOK) {
            FProperties->AddLog(liWarning, archiveName,
                                _(QStringLiteral("pack skipped, the files are kept")));
            return;
        }
    }
    const QString archiveFolder = ExtractPathPart(archiveName);
    if (!archiveFolder.isEmpty())
        ForceFolder(archiveFolder);

    // Written under a temporary name and renamed when complete; the outputs go only then.
    TAtomicFile out(archiveName, QString(), placing);
    if (!out.open(QIODevice::WriteOnly))
        throw EInOutError(
            QStringLiteral("Cannot create \"%1\". %2").arg(archiveName, out.errorString()).toStdString());
    struct archive *a = archive_write_new();
    // Declared after out and therefore run before it is destroyed: freeing an unfinished archive
    // may still write through archiveWrite, which needs out.
    TFinally freeArchive([a] { archive_write_free(a); });
    archive_write_set_format_zip(a);
    archive_write_set_format_option(a, "zip", "compression", Method == smStored ? "store" : "deflate");
    if (Method == smBestMethod)
        archive_write_set_format_option(a, "zip", "compression-level", "9");
    // Without this, libarchive would pad the last block to full block size and leave extra bytes
    // after the end of the zip.
    archive_write_set_bytes_in_last_block(a, 1);
    // Does not return: it drops the temporary file, logs and throws. The outputs are untouched at
    // that point, since their removal comes after the commit.
    auto fail = [&](const QString &What) {
        out.Discard();
        const QString msg = QStringLiteral("Cannot write the archive \"%1\": %2").arg(archiveName, What);
        FProperties->AddLog(liError, archiveName, msg);
        throw EInOutError(msg.toStdString());
    };
    if (archive_write_open2(a, &out, nullptr, archiveWrite, nullptr, nullptr) != ARCHIVE_OK)
        fail(QString::fromUtf8(archive_error_string(a)));

    const QDir baseDir(base.isEmpty() ? QDir::currentPath() : base);
    QSet<QString> used;
    QStringList packed;
    for (const QString &file : std::as_const(FDestinations)) {
        const QFileInfo info(file);
        // A temporary part of a combined output is material, not an output.
        if (!info.isFile() || IsSameFile(file, archiveName) || FParts.contains(file))
            continue;
        QString name = safeEntryName(baseDir, info.absoluteFilePath());
        // Two outputs named a.pdf become a.pdf and "a (1).pdf"; a third would be "a (2).pdf".
        // Without this the archive would hold several entries of one name.
        if (used.contains(name)) {
            const QString stem = ExtractFileNameNoExt(name, true);
            const QString ext = name.mid(stem.size());
            for (int n = 1; used.contains(name); ++n)
                name = stem + QStringLiteral(" (%1)").arg(n) + ext;
        }
        used.insert(name);
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            fail(QStringLiteral("\"%1\" %2").arg(file, in.errorString()));
        struct archive_entry *entry = archive_entry_new();
        TFinally freeEntry([entry] { archive_entry_free(entry); });
        archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size is declared before the data, and libarchive does not take more than that for
        // the entry; the count after the loop checks that the file delivered all of it.
        archive_entry_set_size(entry, in.size());
        archive_entry_set_mtime(entry, info.lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(a, entry) != ARCHIVE_OK)
            fail(QString::fromUtf8(archive_error_string(a)));
        qint64 written = 0;
        while (!in.atEnd()) {
            const QByteArray block = in.read(1 << 20);
            if (block.isEmpty())
                break;
            if (archive_write_data(a, block.constData(), size_t(block.size())) != la_ssize_t(block.size()))
                fail(QString::fromUtf8(archive_error_string(a)));
            written += block.size();
        }
        // Catches a read error and a file whose length changed meanwhile. A cut entry must not
        // pass, because its source file would be deleted afterwards.
        if (written != in.size())
            fail(QStringLiteral("\"%1\" %2").arg(file, in.errorString()));
        // Collected apart from FDestinations, so that files skipped above are not deleted with the
        // packed ones.
        packed.append(file);
    }
    // Closing writes the zip's central directory through archiveWrite, so it must succeed before
    // the commit puts the file in place.
    if (archive_write_close(a) != ARCHIVE_OK)
        fail(QString::fromUtf8(archive_error_string(a)));
    if (!out.Commit())
        fail(out.errorString());
    // Read back so that the message names the archive as it was placed.
    archiveName = out.Target();
    if (!earlier.isEmpty())
        FProperties->AddLog(liWarning, archiveName,
                            _(QStringLiteral("Not every file was converted: the archive is %1; the archive "
                                             "%2 from before is kept as it was"))
                                .arg(archiveName, earlier));
    for (const QString &file : std::as_const(packed))
        QFile::remove(file);
    // Nothing is left to pack, so a second call returns at once.
    FDestinations.clear();
}

// Looks at the outputs of this run and not at the disk. With out.pdf and "out (1).pdf" in the
// list, out.pdf gives "out (2).pdf"; a name not yet used comes back unchanged.
QString TCustomTask::GetUniDestination(const QString &FileName) const
{
    if (!FDestinations.contains(FileName))
        return FileName;
    const QString stem = ExtractFileNameNoExt(FileName, true);
    const QString ext = FileName.mid(stem.size());
    for (int n = 1;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + ext;
        if (!FDestinations.contains(candidate))
            return candidate;
    }
}

QString TCustomTask::GetExtention_ByTrID(QIODevice &Stream)
{
    Stream.seek(0);
    // Peeking and the two seeks leave the stream at its start, whatever its position was; the
    // stream must be seekable.
    const QByteArray head = Stream.peek(1025);
    Stream.seek(0);
    return extensionByContent(head);
}

QString TCustomTask::GetExtention_ByTrID(const QString &FileName)
{
    QString info;
    return GetExtention_ByTrID(FileName, info);
}

QString TCustomTask::GetExtention_ByTrID(const QString &FileName, QString &FileInfo)
{
    const QString ext = extensionByContent(ReadFilePrefix(FileName, 1025));
    // FileInfo is emptied when a type was found; otherwise the caller's text stays.
    if (!ext.isEmpty())
        FileInfo.clear();
    return ext;
}

// --- TConverterManager ------------------------------------------------------------------------

TConverterManager &ConverterManager()
{
    // Built on first use, so units may register from their static initialisers in any order.
    static TConverterManager manager;
    return manager;
}

void TConverterManager::Clear()
{
    // Only the task classes go; the registered combine functions stay.
    FTasks.clear();
}

void TConverterManager::SetTask(int Index, const TTaskClass &TaskClass)
{
    DebugTrace(TaskClass.ClassName);
    // A number in use is an error and the first class stays; RegisterTaskForce is the way to
    // replace one.
    if (GetTask(Index))
        throw TaskException(QStringLiteral("Task %1 already exist").arg(Index).toStdString());
    FTasks.insert(Index, TaskClass);
}

void TConverterManager::RegisterTask(std::initializer_list<int> IndexSet, int Origin,
                                     const TTaskClass &TaskClass)
{
    // The set holds ordinals from 0 to 255, and others are passed over in silence: origin 200 with
    // 1 and 300 registers task 201 only. CheckSchemeConverters looks tasks up by the same sum.
    for (int i : IndexSet)
        if (i >= 0 && i <= 255)
            SetTask(Origin + i, TaskClass);
}

void TConverterManager::RegisterTask(std::initializer_list<int> IndexSet, const TTaskClass &TaskClass)
{
    RegisterTask(IndexSet, 0, TaskClass);
}

void TConverterManager::RegisterTaskForce(std::initializer_list<int> IndexSet, const TTaskClass &TaskClass)
{
    // Replaces a class already registered under the number, and applies neither an origin nor the
    // range test.
    for (int i : IndexSet)
        FTasks.insert(i, TaskClass);
}

const TTaskClass *TConverterManager::GetTask(int Index) const
{
    auto it = FTasks.constFind(Index);
    // Points into the table, so it should be used before tasks are registered or cleared again;
    // null means that the number is unknown.
    return it == FTasks.cend() ? nullptr : &it.value();
}

void TConverterManager::RegisterCombine(const QString &ConvertType, TCombineFunction Combine)
{
    // A type has one combine function; to change it, the old one must be unregistered first.
    if (FCombine.contains(ConvertType))
        throw TaskException("Duplicates not allowed");
    FCombine.insert(ConvertType, Combine);
}

TCombineFunction TConverterManager::GetCombine(const QString &ConvertType) const
{
    // Null for an unknown type, on which EndCombine falls back to keeping the parts.
    return FCombine.value(ConvertType, nullptr);
}

void TConverterManager::UnregisterCombine(const QString &ConvertType)
{
    FCombine.remove(ConvertType);
}

// --- Helper task classes

namespace {

QHash<QString, TChildTaskFactory> &childTaskClasses()
{
    // Made on first use like the converter manager, so registration does not depend on the order
    // in which units start.
    static QHash<QString, TChildTaskFactory> classes;
    return classes;
}

} // namespace

void RegisterChildTaskClass(const QString &ClassName, TChildTaskFactory Factory)
{
    // Folding makes lookups ignore letter case. A second registration under the same name replaces
    // the first without an error.
    childTaskClasses().insert(ClassName.toCaseFolded(), std::move(Factory));
}

void UnregisterChildTaskClass(const QString &ClassName)
{
    childTaskClasses().remove(ClassName.toCaseFolded());
}

std::unique_ptr<TCustomTask> CreateChildTask(const QString &ClassName, TCustomTask *Owner,
                                             TCustomProperties *Properties)
{
    const auto it = childTaskClasses().constFind(ClassName.toCaseFolded());
    // An unknown name and an empty factory both give null, which the caller must test for;
    // otherwise the new task belongs to the caller.
    if (it == childTaskClasses().cend() || !it.value())
        return nullptr;
    return it.value()(Owner, Properties);
}
