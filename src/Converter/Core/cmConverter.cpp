#include "Converter/Core/cmConverter.h"

#include "Common/MessageBusIntf.h"
#include "Common/XMLLog.h"
#include "Common/xDateFormat.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Converter/Core/ConvCmdKeys.h"
#include "Converter/Core/DetectFileFormat.h"
#include "Converter/Core/SingleProgress.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"
#include "Platform/CrashBundle.h"
#include "Platform/GetText.h"
#include "Platform/MemoryRelease.h"
#include "Platform/RunFolder.h"
#include "Platform/SourceFile.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cxxabi.h>
#include <fcntl.h>
#include <filesystem>
#include <ios>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace {

constexpr qint64 MaxAttachmentSize = 10485760;

qint64 tickCount()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Input and output failures of a file end the batch as ordinary errors; anything else is a
// fault for the crash reporter.
bool isInOutError(const std::exception &E)
{
    return dynamic_cast<const EInOutError *>(&E) || dynamic_cast<const EFCreateError *>(&E) ||
           dynamic_cast<const EArchiveError *>(&E) || dynamic_cast<const std::ios_base::failure *>(&E) ||
           dynamic_cast<const std::filesystem::filesystem_error *>(&E);
}

QString exceptionClassName(const std::exception &E)
{
    const char *mangled = typeid(E).name();
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString result = QString::fromLatin1(status == 0 && name ? name : mangled);
    std::free(name);
    return result;
}

TLogConvertResult logResult(TConvertResult R)
{
    switch (R) {
    case crOK:
        return lcrOK;
    case crCancel:
        return lcrCancel;
    case crRetry:
        return lcrRetry;
    default:
        return lcrSkip;
    }
}

// Available memory in megabytes; 0 when the system does not say.
qint64 freeMemoryMb()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Files of /proc report no size: read to the end rather than asking for it.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() / 1024;
    return 0;
}

// The device and inode of the file a path leads to; false when there is none.
bool fileIdentity(const QString &FileName, QPair<quint64, quint64> &Id)
{
    struct stat st;
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return false;
    Id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

// Sends a file to the user's trash. The trash folders must be usable first: without them the
// platform call puts the file into folders below the working directory.
bool moveToTrash(const QString &FileName)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info")))
        return false;
    return QFile::moveToTrash(FileName);
}

// A new file is made empty with mode 0600 first: the atomic replacement keeps the mode of the file
// it replaces, so the content is never readable by others, not even for a moment.
bool reservePrivateFile(const QString &FileName)
{
    const int fd =
        ::open(QFile::encodeName(FileName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

// --- TProgressProperties ---------------------------------------------------------------------

void TProgressProperties::Load(const QString &ConvertType)
{
    TProjectData *project = ProjectData();
    TxmlNode *scheme = project ? project->SchemeXML() : nullptr;
    TxmlNode *converters = scheme ? scheme->FindNode(QByteArrayLiteral("converters")) : nullptr;
    if (!converters)
        return;
    auto read = [this](TxmlNode *Node) {
        const IXMLNodePtr node = MakeXMLNode(Node);
        if (node->ValueExists(QStringLiteral("progressname")))
            Name = node->GetValues(QStringLiteral("progressname"));
        if (node->ValueExists(QStringLiteral("progress")))
            Caption = _(node->GetValues(QStringLiteral("progress")));
        if (node->ValueExists(QStringLiteral("progresstype")))
            Style = node->GetValues(QStringLiteral("progresstype"))
                                .compare(QStringLiteral("single"), Qt::CaseInsensitive) == 0
                        ? psSingle
                        : psDouble;
    };
    read(converters);
    if (TxmlNode *convert =
            converters->FindNodeByAttr(QByteArrayLiteral("convert"), QByteArrayLiteral("value"), ConvertType))
        read(convert);
}

// --- TConvertedFiles -------------------------------------------------------------------------

TConvertedFiles::TConvertedFiles(TCustomProperties *Properties) : FProperties(Properties)
{
    TProcessedFiles *pf = FProperties->ProcessedFiles();
    // A combined output exists only at the end: its sources wait for it in every case.
    FDelayed = FProperties->DelayDeleteFiles() || FProperties->CombineFiles();
    for (QString *folder : {&pf->SuccessFolder, &pf->ErrorFolder}) {
        if (folder->isEmpty() || ForceFolder(*folder))
            continue;
        FProperties->AddLog(liError, *folder, _(QStringLiteral("can not create folder")));
        folder->clear(); // nothing may be moved into a folder that is not there
    }
}

void TConvertedFiles::trash(const QString &FileName)
{
    if (moveToTrash(FileName))
        ++FGone;
    else
        FProperties->AddLog(liWarning, FileName, _(QStringLiteral("can not delete file")));
}

void TConvertedFiles::protect(const QString &FileName)
{
    FProtectedPaths.insert(QDir::cleanPath(FileName));
    QPair<quint64, quint64> id;
    if (fileIdentity(FileName, id))
        FProtectedIds.insert(id);
}

void TConvertedFiles::AddOutput(const QString &FileName)
{
    if (!FileName.isEmpty())
        protect(FileName);
}

bool TConvertedFiles::isProtected(const QString &FileName)
{
    if (!FBatchProtected) {
        FBatchProtected = true;
        TFileList *list = FProperties->List();
        for (int i = 0; i < list->Count(); ++i)
            protect(list->GetPath(i));
    }
    QPair<quint64, quint64> id;
    return FProtectedPaths.contains(QDir::cleanPath(FileName)) ||
           (fileIdentity(FileName, id) && FProtectedIds.contains(id));
}

bool TConvertedFiles::moveInto(const QString &FileName, const QString &Folder)
{
    const QString target = IncludeTrailingDelimiter(Folder) + ExtractNamePart(FileName);
    if (IsSameFile(FileName, target))
        return true;
    if (!QFileInfo::exists(FileName))
        return false;
    if (isProtected(target)) {
        FProperties->AddLog(liError, FileName,
                            _(QStringLiteral("can not move file: a file of this batch has that name")) +
                                QStringLiteral(" ") + target);
        return false;
    }
    // A file already there from before the batch: kept in the trash.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        if (!moveToTrash(target)) {
            FProperties->AddLog(liError, FileName,
                                _(QStringLiteral("can not move file: the file exists and can not be moved to "
                                                 "the trash")) +
                                    QStringLiteral(" ") + target);
            return false;
        }
    }
    QString error, notRemoved;
    if (!MoveOrCopyFile(FileName, target, &error, &notRemoved)) {
        // The source stays where it is; the log says why.
        FProperties->AddLog(liError, FileName,
                            _(QStringLiteral("can not move file to")) + QStringLiteral(" ") + target +
                                QStringLiteral(": ") + error);
        return false;
    }
    // Copied over a name taken meanwhile: the source goes now that the copy is whole.
    if (notRemoved.isEmpty() && QFileInfo::exists(FileName) && !IsSameFile(FileName, target) &&
        ::unlink(QFile::encodeName(FileName).constData()) != 0)
        notRemoved = GetSystemErrorText(errno);
    // A source that cannot be removed (a read-only medium or folder) was copied, not moved.
    if (!notRemoved.isEmpty()) {
        FProperties->AddLog(liWarning, FileName,
                            _(QStringLiteral("copied, not removed")) + QStringLiteral(" ") + target +
                                QStringLiteral(": ") + notRemoved);
    } else {
        ++FGone;
        FProperties->AddLog(liMessage, FileName,
                            _(QStringLiteral("moved to")) + QStringLiteral(" ") + target);
    }
    protect(target); // still a file of the batch, under its new name
    return true;
}

void TConvertedFiles::DoError(const QString &FileName)
{
    const QString &folder = FProperties->ProcessedFiles()->ErrorFolder;
    if (!folder.isEmpty())
        moveInto(FileName, folder);
}

void TConvertedFiles::DoSuccess(const QString &FileName)
{
    TProcessedFiles *pf = FProperties->ProcessedFiles();
    if (!pf->SuccessFolder.isEmpty()) {
        if (FDelayed)
            FSuccessFiles << FileName;
        else
            moveInto(FileName, pf->SuccessFolder);
    } else if (pf->DeleteOriginals) {
        if (FDelayed)
            FDeleteFiles << FileName;
        else
            trash(FileName);
    }
}

void TConvertedFiles::Commit()
{
    const QString folder = FProperties->ProcessedFiles()->SuccessFolder;
    if (!FSuccessFiles.isEmpty() && !folder.isEmpty()) {
        for (const QString &file : std::as_const(FSuccessFiles))
            moveInto(file, folder);
    } else {
        for (const QString &file : std::as_const(FDeleteFiles))
            trash(file);
    }
    FSuccessFiles.clear();
    FDeleteFiles.clear();
}

// --- TCustomConverter ------------------------------------------------------------------------

TCustomConverter::TCustomConverter(TCustomProperties *Properties) : FProperties(Properties) {}

TCustomConverter::~TCustomConverter() = default;

QString TCustomConverter::GetDestination(int Index)
{
    return BuildDestination(FProperties, Index);
}

const TTaskClass *TCustomConverter::GetTaskClass()
{
    const int ordinal = FProperties->ConvertTypeOrdinal();
    return ConverterManager().GetTask((ordinal < 0 ? 0 : ordinal) + FProperties->ConvertTypeOrigin());
}

void TCustomConverter::DoComplete(TCustomTask *, const QString &Destination)
{
    if (FProperties->ProcessedFiles()->MakeReadOnly && !Destination.isEmpty()) {
        const QFileDevice::Permissions p = QFile::permissions(Destination);
        QFile::setPermissions(Destination, p & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                 QFileDevice::WriteGroup | QFileDevice::WriteOther));
    }
    if (OnComplete)
        OnComplete(this, Destination);
}

std::unique_ptr<TCommonProgressDialog> TCustomConverter::CreateProgressDialog()
{
    if (FProperties->NoGUI)
        return nullptr;
    // A modal window that waits on the batch (the print window rebuilding its preview) blocks
    // every window but its own: the progress window is its child, so it shows above it and its
    // Cancel takes clicks. That window started the batch and outlives it.
    QWidget *owner = QApplication::activeModalWidget();
    std::unique_ptr<TCommonProgressDialog> dialog;
    if (TClassRef cls = FProgress.Name.isEmpty() ? nullptr : GetRegisteredClass(FProgress.Name)) {
        QObject *obj = cls->newInstance(Q_ARG(QWidget *, owner));
        dialog.reset(qobject_cast<TCommonProgressDialog *>(obj));
        if (!dialog)
            delete obj;
    }
    if (!dialog) {
        if (FProgress.Style == psSingle)
            dialog = std::make_unique<TSingleProgressDialog>(owner);
        else
            dialog = std::make_unique<TCommonProgressDialog>(owner);
    }
    dialog->setWindowTitle(_(FProgress.Caption));
    return dialog;
}

bool TCustomConverter::Execute()
{
    bool result = false;
    FCrashBundle.clear();
    // Nothing may leave: the caller runs in the event loop.
    const auto report = [this](const QString &Class, const QString &Message) {
        try {
            FCrashBundle = ReportCrash(Class, Message);
        } catch (...) {
            FCrashBundle.clear();
        }
    };
    try {
        result = runBatch();
    } catch (const std::exception &e) {
        if (isInOutError(e)) {
            // Raised outside the file loop (starting a combined output, say): an ordinary failure.
            try {
                CollectCrashData(e);
            } catch (...) {
            }
        } else {
            report(exceptionClassName(e), QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        report(QStringLiteral("unknown"), QStringLiteral("Unknown exception"));
    }
    FProgressDialog.reset();
    FTask.reset();
    FSourcesGone = FConvertedFiles ? FConvertedFiles->Gone() : 0;
    FConvertedFiles.reset();
    // What the batch freed goes back to the system, not only to the allocator's free lists.
    ReleaseFreedMemory();
    return result;
}

void TCustomConverter::unpackArchives()
{
    if (!ArchiveSupportAvailable())
        return;
    TFileList *list = FProperties->List();
    TProjectData *project = ProjectData();
    const QString filter = project ? project->SourceFilter() : QString();
    for (int i = list->Count() - 1; i >= 0; --i) {
        const QString archive = list->GetPath(i);
        if (!IsFileExtIn(archive, {QStringLiteral(".gz"), QStringLiteral(".zip"), QStringLiteral(".cab"),
                                   QStringLiteral(".bz2"), QStringLiteral(".rar"), QStringLiteral(".7z"),
                                   QStringLiteral(".arj")}) ||
            IsSpecialFile(archive)) // refused with the other files, unopened
            continue;
        try {
            // An entry inside a browsed archive has no file of its own: unpack its extracted copy.
            const IFilePtr real = list->GetRealPath(i);
            TUnpackFiles unpack(list, filter, real->FileName());
            unpack.Extract();
        } catch (const EArchiveError &) {
            if (list->Count() == 1)
                continue; // a lone archive stays; its task says what it makes of it
            throw;
        }
        list->Delete(i);
    }
    if (FProgressDialog)
        FProgressDialog->UpdateTotalFiles();
}

bool TCustomConverter::outputsComplete(qsizetype FirstDestination) const
{
    QStringList outputs = FTask->Destinations().mid(FirstDestination);
    if (outputs.isEmpty() && !FTask->Destination().isEmpty())
        outputs << FTask->Destination();
    if (outputs.isEmpty())
        return false;
    for (const QString &output : std::as_const(outputs))
        if (!QFileInfo::exists(output))
            return false;
    return true;
}

void TCustomConverter::fileSucceeded(int Index, const QString &Path, qsizetype FirstDestination)
{
    ++FConvertedCount;
    if (!FProperties->CombineFiles())
        FProperties->AddLog(liSuccess, Path, _(QStringLiteral("operation completed successfully")));
    QStringList outputs = FTask->Destinations().mid(FirstDestination);
    if (outputs.isEmpty())
        outputs << FTask->Destination();
    for (const QString &output : std::as_const(outputs)) {
        FTask->CopyDateStamps(Path, output);
        FConvertedFiles->AddOutput(output);
    }
    if (FProperties->PropertyOptions().testFlag(potFileDestination)) {
        // The source goes only when every output it gave is on disk.
        if (outputsComplete(FirstDestination))
            FConvertedFiles->DoSuccess(Path);
        else
            FProperties->AddLog(liError, Path, _(QStringLiteral("output not found; the source is kept")));
    }
    DoComplete(FTask.get(), FTask->Destination());
    if (IMessageBusEx *bus = GlobalMessageBus()) {
        TBusFileConverted data{Index, FTask->Destination(), this};
        bus->Publish(QStringLiteral("file.converted"), &data, false);
    }
}

void TCustomConverter::reportCancel(int From, int Count)
{
    const int planned = FProperties->LimitCount > 0 ? std::min(Count, FProperties->LimitCount) : Count;
    const int left = std::max(0, planned - From);
    FProperties->AddLog(liMessage, QStringLiteral("The process was cancelled."),
                        QString::number(left) + QStringLiteral(" files have not been converted."));
    if (TxLogFile *log = FProperties->Log())
        log->SetCancelled(left);
}

void TCustomConverter::logFreeMemory()
{
    FProperties->AddLog(
        liDebug, QStringLiteral("Free memory - ") + QString::number(freeMemoryMb()) + QStringLiteral(" Mb"),
        QString(100, u'='));
}

void TCustomConverter::takeOverPausedResults()
{
    const TPausedResults earlier = std::exchange(FProperties->PausedResults, TPausedResults());
    QStringList &destinations = FTask->Destinations();
    for (const QString &output : earlier.Outputs)
        if (QFileInfo(output).isFile() && !destinations.contains(output)) {
            destinations.append(output);
            FConvertedFiles->AddOutput(output);
        }
    // The parts come first, in the order of the files they were made from.
    TCustomTask *keeper = FTask->CombiningTask();
    if (keeper->CombineFiles())
        for (const auto &[part, source] : earlier.Parts)
            if (QFileInfo(part).isFile())
                keeper->RecordPart(part, source);
    for (const QString &source : earlier.PendingSources)
        if (QFileInfo::exists(source))
            FConvertedFiles->DoSuccess(source);
}

bool TCustomConverter::runBatch()
{
    FConvertedCount = 0;
    FCancelled = false;
    TConvertResult last = crOK;
    bool failed = false;     // an input or output error ended the loop
    bool everyOutput = true; // no source failed to give its output
    const QString convertType = FProperties->GetConvertTypeCmd();

    const TTaskClass *taskClass = GetTaskClass();
    if (!taskClass) {
        FProperties->AddLog(liError, QStringLiteral("Task Class not found"),
                            _(QStringLiteral("Convert to: ")) + convertType);
        return false;
    }
    if (TProjectData *project = ProjectData(); project && project->CommandKeys)
        FProperties->AddLog(liMessage, QStringLiteral("Properties"),
                            _(QStringLiteral("Convert to: ")) + convertType);

    FConvertedFiles = std::make_unique<TConvertedFiles>(FProperties);
    FTask = taskClass->Create(FProperties);
    FTask->SetConverter(this);
    InitTask(FTask.get());
    FTask->SetController(FController);

    FProgressDialog = CreateProgressDialog();
    FTask->OnProgress = [this](QObject *, int Percent, bool &Cancel) {
        Cancel = FProgressDialog ? !FProgressDialog->DoFileProgress(Percent) : false;
    };
    FTask->OnProgressInfo = [this](QObject *, const QString &Info, int Percent, bool &Cancel) {
        Cancel = FProgressDialog ? !FProgressDialog->DoFileProgressInfo(Info, Percent) : false;
    };
    if (FProgressDialog)
        FProgressDialog->Open(FTask.get());

    const bool combining = FProperties->CombineFiles();
    if (combining)
        FTask->StartCombine(FProperties->Destination());

    TFileList *list = FProperties->List();
    bool loop = true;
    try {
        if (QString::fromLatin1(FProperties->metaObject()->className()) !=
            QStringLiteral("TArcConvertProperties"))
            unpackArchives();
    } catch (const std::exception &e) {
        if (!CollectCrashData(e))
            throw;
        failed = true;
        loop = false;
    }

    if (loop && list->Count() > 1) {
        const int self = list->IndexOF(GetDestination(0));
        if (self > 0)
            list->Move(self, 0);
    }
    takeOverPausedResults();

    // A paused run leaves combining, committing and packing to the run that resumes it.
    bool paused = false;
    const auto pause = [&](int From) {
        paused = true;
        SavePausedWork(From);
    };
    const int n = loop ? list->Count() : 0;
    int cancelledFrom = -1; // the first file a cancel left unconverted
    int leftOut = 0;        // files that gave nothing to combine
    for (int i = 0; i < n; ++i) {
        if (FProperties->LimitCount > 0 && i >= FProperties->LimitCount) {
            LimitReached();
            break;
        }
        const QString path = list->GetPath(i);
        FCurrentPath = path;
        FProperties->AddLog(liDebug, QStringLiteral("Start convert:"), path);
        bool converted = false;
        try {
            CrashSourceText() = path;
            if (FProgressDialog && (FProgressDialog->Cancel() || !FProgressDialog->DoProgress(path, 0))) {
                // Stopped between files: this one and the rest are not converted.
                if (FProgressDialog->Pause()) {
                    pause(i);
                } else {
                    FProperties->AddLog(liWarning, path, _(QStringLiteral("operation cancelled")));
                    cancelledFrom = i;
                }
                break;
            }
            if (FProperties->DoAccessViolation)
                throw EAccessViolation("Debug AV");
            const qsizetype firstDestination = FTask->Destinations().size();
            const TConvertResult r = ConvertFile(FTask.get(), i);
            last = r;
            const bool cancelled = r == crCancel || FTask->IsCanceled();
            // A file given up for a pause is listed in the resume file: it stays where it is.
            if (r != crOK && !(cancelled && FProgressDialog && FProgressDialog->Pause()))
                FConvertedFiles->DoError(path);
            everyOutput = everyOutput && r == crOK;
            if (cancelled) {
                // A file the task finished before it saw the cancel stays converted.
                if (r == crOK) {
                    converted = true;
                    fileSucceeded(i, path, firstDestination);
                }
                // A pause that leaves no file to convert would save work that cannot be resumed
                // (and strand what the batch made so far): the batch is whole, it ends as such.
                if (r == crOK && i + 1 >= n && FProgressDialog && FProgressDialog->Pause()) {
                    if (FProperties->PropertyOptions().testFlag(potClearInfoEveryFile))
                        list->ClearInfo(i);
                    break;
                }
                FProperties->AddLog(liWarning, path, _(QStringLiteral("operation cancelled")));
                if (FProgressDialog && FProgressDialog->Pause())
                    pause(r == crOK ? i + 1 : i);
                else
                    cancelledFrom = r == crOK ? i + 1 : i;
                last = crCancel;
                break;
            }
            if (r != crOK) {
                FProperties->AddLog(liWarning, path, _(QStringLiteral("skipped")));
                ++leftOut;
            } else {
                converted = true;
                fileSucceeded(i, path, firstDestination);
                if (!combining)
                    logFreeMemory();
            }
            if (FProperties->PropertyOptions().testFlag(potClearInfoEveryFile))
                list->ClearInfo(i);
        } catch (const std::exception &e) {
            if (!CollectCrashData(e))
                throw;
            // The failed file counts as not converted: to the error folder, never deleted.
            if (!converted)
                FConvertedFiles->DoError(path);
            everyOutput = everyOutput && converted;
            failed = true;
            break;
        }
    }

    if (cancelledFrom >= 0)
        reportCancel(cancelledFrom, n);

    bool combined = !combining;
    if (!paused && last != crCancel && combining) {
        try {
            const QString dest = FProperties->Destination();
            FTask->SourcesLeftOut = leftOut;
            const TConvertResult r = FTask->EndCombine(dest);
            last = r;
            combined = r == crOK;
            if (r == crOK) {
                FConvertedFiles->AddOutput(dest);
                DoComplete(FTask.get(), dest);
                FProperties->AddLog(liSuccess, dest, _(QStringLiteral("combine complete")));
            } else if (r == crCancel) {
                FProperties->AddLog(liWarning, dest, _(QStringLiteral("combine canceled")));
            } else if (r == crSkip) {
                FProperties->AddLog(liWarning, dest, _(QStringLiteral("combine skipped")));
            }
        } catch (const std::exception &e) {
            if (!CollectCrashData(e))
                throw;
            failed = true;
        }
    }
    // A Cancel pressed after the last file's check still counts: the user asked for it.
    FCancelled =
        paused || cancelledFrom >= 0 || last == crCancel || (FProgressDialog && FProgressDialog->Cancel());
    const bool success = last == crOK && !failed;
    if (success && !paused)
        FConvertedFiles->Commit();
    if (!paused && last != crCancel && FProperties->PackAfterConvert && !combined) {
        // Without the combined file there is no result to pack: the parts stay as they are.
        FProperties->AddLog(liWarning, FProperties->Destination(),
                            _(QStringLiteral("pack skipped, the files are kept")));
    } else if (!paused && last != crCancel && FProperties->PackAfterConvert) {
        try {
            FTask->PackFiles(smBestMethod, everyOutput);
        } catch (const std::exception &e) {
            if (!CollectCrashData(e))
                throw;
            failed = true;
        }
    }
    FProperties->AddLog(liMessage, QStringLiteral("The process is complete."),
                        QString::number(FConvertedCount) + QStringLiteral(" files have been converted."));
    return success && !failed;
}

TConvertResult TCustomConverter::ConvertFile(TCustomTask *Task, int Index)
{
    Task->StartTime = tickCount();
    QString dest = GetDestination(Index);
    TFileList *list = FProperties->List();
    const IFilePtr real = list->GetRealPath(Index);
    const QString entry = real->FileName();
    QString source = entry;
    // A pipe, a socket or a device is no file to convert: nothing opens it (a pipe would wait for
    // a writer, a device may never end), and the batch goes on with the next file. So is a file
    // gone since it was listed, which a combining task would otherwise pass over without a word;
    // an address is fetched by its task.
    if (IsSpecialFile(entry) || (!Task->IsHTTPPath(entry) && !QFileInfo::exists(entry))) {
        const QString why = SourceFileRefusal(entry);
        FProperties->AddLog(liError, list->GetPath(Index), why);
        if (TXMLLog *xmlLog = FProperties->XMLLog()) {
            xmlLog->AddSource(list->GetPath(Index), GetFileExtLower(entry), lcrSkip);
            xmlLog->SetConvertResult(lcrSkip, why);
        }
        return crSkip;
    }

    // A source without an extension is converted through a copy named by its content.
    struct TempCopy
    {
        QString Name;
        ~TempCopy()
        {
            if (!Name.isEmpty())
                QFile::remove(Name);
        }
    } copy;
    if ((GetFileExtLower(source).isEmpty() || !FProperties->ForceSourceExt.isEmpty()) &&
        !QFileInfo(source).isDir()) {
        QString ext = FProperties->ForceSourceExt;
        if (ext.startsWith(u'.'))
            ext.remove(0, 1);
        if (ext.isEmpty())
            ext = TDetectFileFormat::GetFileFormat(source);
        if (!ext.isEmpty() && ext != QStringLiteral("NULL")) {
            // The name was reserved empty in the run folder; the copy takes its place.
            const QString temp = GetTempFileNameWithExt(u'.' + ext);
            QString error;
            if (CopyFileForceDir(source, temp, &error)) {
                copy.Name = temp;
                source = temp;
            } else {
                QFile::remove(temp);
                throw EInOutError(("Cannot copy " + source + " to " + temp + ": " + error).toStdString());
            }
        }
    }

    const TConvertResult self = CheckConvertToItself(Task, entry, dest);
    if (self != crOK)
        return self;

    const qsizetype held = Task->Destinations().size();
    Task->SetProgressStep(1);
    Task->SetFileIndex(Index);

    TLogMacro *macros = FProperties->LogMacro();
    macros->Add(QStringLiteral("convert date"),
                Variant::fromDate(DateTimeToDelphi(QDateTime::currentDateTime())));
    macros->Add(QStringLiteral("file index"), Variant(Index + 1));
    macros->Add(QStringLiteral("source"), Variant(list->GetPath(Index)));
    macros->Add(QStringLiteral("destination"), Variant(dest));

    TXMLLog *xmlLog = FProperties->XMLLog();
    if (xmlLog)
        // The type is that of what is converted: a copy of an extension-less source carries the
        // detected (or forced) extension.
        xmlLog->AddSource(list->GetPath(Index), GetFileExtLower(source), lcrOK);

    TConvertResult r = crSkip;
    try {
        r = Task->DoConvert(source, dest, list->GetCustomInfo(Index));
    } catch (const std::exception &e) {
        // The entry was added as a success; a file that failed must not stay one.
        if (xmlLog)
            xmlLog->SetConvertResult(lcrSkip, QString::fromLocal8Bit(e.what()));
        throw;
    } catch (...) {
        if (xmlLog)
            xmlLog->SetConvertResult(lcrSkip);
        throw;
    }

    if (Task->Destinations().size() == held && r == crOK && !Task->Destination().isEmpty() &&
        !Task->Destinations().contains(Task->Destination()))
        Task->Destinations().append(Task->Destination());
    if (xmlLog) {
        xmlLog->SetConvertResult(logResult(r));
        if (!FProperties->CombineFiles())
            xmlLog->AddDestination(Task->Destination());
    }
    return r;
}

// --- Paused work -----------------------------------------------------------------------------

QString PausedWorkFileName()
{
    return UserDataFolder() + QStringLiteral("Work.xml");
}

QString PausedPartsFolder()
{
    return UserDataFolder() + QStringLiteral("WorkParts/");
}

namespace {

// One "file" element with a name (and a source) for each entry, under a key of its own; no key
// for no entries.
void writeFileKey(const IXMLIniPtr &Ini, const QString &Key, const QStringList &Names,
                  const QStringList &Sources = QStringList())
{
    if (Names.isEmpty())
        return;
    Ini->OpenKey(Key, true);
    const IXMLNodePtr node = Ini->GetKeyNode();
    for (qsizetype i = 0; i < Names.size(); ++i) {
        const IXMLNodePtr file = node->Add(QStringLiteral("file"));
        file->SetValues(QStringLiteral("name"), Names.at(i));
        if (i < Sources.size())
            file->SetValues(QStringLiteral("source"), Sources.at(i));
    }
}

// The "file" elements of a key written by writeFileKey: (name, source) pairs.
QList<QPair<QString, QString>> readFileKey(const IXMLIniPtr &Ini, const QString &Key)
{
    QList<QPair<QString, QString>> files;
    if (!Ini->OpenKey(Key, false))
        return files;
    const IXMLNodePtr key = Ini->GetKeyNode();
    for (int i = 0; i < key->Count(); ++i) {
        const IXMLNodePtr node = key->GetNode(i);
        const QString name = node->GetValues(QStringLiteral("name"));
        if (node->IsName(QStringLiteral("file")) && !name.isEmpty())
            files.append({name, node->GetValues(QStringLiteral("source"))});
    }
    return files;
}

} // namespace

TPausedResults TCustomConverter::keepPausedResults()
{
    TPausedResults results;
    if (FConvertedFiles && FConvertedFiles->Delayed())
        results.PendingSources = FConvertedFiles->SuccessFiles() + FConvertedFiles->DeleteFiles();
    if (!FTask)
        return results;
    QStringList &destinations = FTask->Destinations();
    TCustomTask *keeper = FTask->CombiningTask();
    if (TCombineFileList *parts = keeper->CombineFiles(); parts && !parts->empty()) {
        const QString folder = PausedPartsFolder();
        if (!ForceFolder(folder))
            throw EInOutError(("Cannot create " + folder).toStdString());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (TCombineFile &part : *parts) {
            if (!part.FileName.startsWith(folder)) {
                const QString kept = GetUniqueFileNameIn(folder, GetFileExtLower(part.FileName));
                QString error;
                if (::rename(QFile::encodeName(part.FileName).constData(),
                             QFile::encodeName(kept).constData()) != 0 &&
                    !MoveOrCopyFile(part.FileName, kept, &error))
                    throw EInOutError(
                        ("Cannot keep the converted part " + part.FileName + " in " + folder + ": " + error)
                            .toStdString());
                if (!IsSameFile(part.FileName, kept))
                    QFile::remove(part.FileName);
                for (QStringList *list : {&destinations, &keeper->Destinations()})
                    for (QString &destination : *list)
                        if (destination == part.FileName)
                            destination = kept;
                part.FileName = kept;
            }
            results.Parts.append({part.FileName, part.Source ? part.Source->FSourceFile : QString()});
        }
        // The parts belong to the resume file now: the task must not delete them.
        parts->clear();
    }
    if (FProperties->PackAfterConvert)
        for (const QString &output : std::as_const(destinations))
            if (!std::any_of(results.Parts.cbegin(), results.Parts.cend(),
                             [&](const auto &Part) { return Part.first == output; }))
                results.Outputs.append(output);
    return results;
}

bool TCustomConverter::SavePausedWork(int Index)
{
    const QString file = PausedWorkFileName();
    QString error;
    bool ok = false;
    try {
        if (QDir::isRelativePath(file))
            throw std::runtime_error("No user data folder"); // never the working directory
        if (!ForceFolder(ExtractPathPart(file)))
            throw std::runtime_error(_(QStringLiteral("can not create folder")).toStdString());
        const TPausedResults results = keepPausedResults();
        auto ini = std::make_shared<TXMLIni>();
        ini->OpenKey(QStringLiteral("Work\\Properties"), true);
        FProperties->SaveToIni(ini);
        ini->WriteString(QStringLiteral("destination"), FProperties->Destination());
        // The target is no stored option (the road takes it from the button), but the resumed
        // run has no button: without it the rest of the batch would go to the default target.
        ini->WriteString(QStringLiteral("converttype"), FProperties->GetConvertTypeCmd());
        // Packing is no stored option, but the resumed run packs the whole batch.
        if (FProperties->PackAfterConvert) {
            ini->WriteBool(QStringLiteral("pack"), true);
            ini->WriteString(QStringLiteral("packfile"), FProperties->PackFileName());
        }
        ini->OpenKey(QStringLiteral("Work\\Files"), true);
        TFileList *list = FProperties->List();
        ini->WriteString(QStringLiteral("BasePath"), list->BasePath());
        const IXMLNodePtr files = ini->GetKeyNode();
        for (int i = Index; i < list->Count(); ++i)
            files->Add(QStringLiteral("file"))->SetValues(QStringLiteral("name"), list->GetFile(i));
        writeFileKey(ini, QStringLiteral("Work\\Outputs"), results.Outputs);
        QStringList parts, sources;
        for (const auto &[part, source] : results.Parts) {
            parts.append(part);
            sources.append(source);
        }
        writeFileKey(ini, QStringLiteral("Work\\Parts"), parts, sources);
        writeFileKey(ini, QStringLiteral("Work\\Pending"), results.PendingSources);
        const QByteArray bytes = NativeNode(ini->GetRoot())->SaveToBytes();
        const bool reserved = reservePrivateFile(file);
        // An earlier file may be readable by others: the new content inherits its mode.
        if (!reserved && QFileInfo(file).isFile() && !QFileInfo(file).isSymLink())
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        if (WriteFileAtomic(file, bytes, &error)) {
            ok = QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
            if (!ok)
                error = QStringLiteral("Cannot make the file private");
        } else if (reserved) {
            QFile::remove(file); // no empty resume file is left behind
        }
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (!ok) {
        const QString msg = _(QStringLiteral("Can not save paused work")) + QStringLiteral(": ") + error;
        FProperties->AddLog(liError, file, msg);
        if (FTask)
            FTask->ShowMessage(msg + QStringLiteral("\r\n") + file, mtError);
    }
    return ok;
}

TPausedWorkState ReadPausedWork(TCustomProperties *Properties, const QString &FileName)
{
    const QString file = FileName.isEmpty() ? PausedWorkFileName() : FileName;
    if (!QFileInfo::exists(file))
        return pwsNone;
    try {
        IXMLIniPtr ini = TXMLIni::Create(file);
        if (!ini->OpenKey(QStringLiteral("Work\\Properties"), false))
            return pwsNone;
        // The target first: setting it adjusts options that the stored ones then override.
        const QString convertType = ini->ReadString(QStringLiteral("converttype"), QString());
        if (!convertType.isEmpty())
            Properties->SetConvertTypeStr(convertType);
        Properties->LoadFromIni(ini);
        Properties->SetDestination(ini->ReadString(QStringLiteral("destination"), QString()));
        if (ini->ReadBool(QStringLiteral("pack"), false)) {
            Properties->PackAfterConvert = true;
            Properties->SetPackFileName(ini->ReadString(QStringLiteral("packfile"), QString()));
        }
        if (!ini->OpenKey(QStringLiteral("Work\\Files"), false))
            return pwsNoFiles;
        const QString base = ini->ReadString(QStringLiteral("BasePath"), QString());
        TFileList *list = Properties->List();
        list->Clear();
        list->SetBasePath(QString());
        const IXMLNodePtr key = ini->GetKeyNode();
        for (int i = 0; i < key->Count(); ++i) {
            const IXMLNodePtr node = key->GetNode(i);
            if (!node->IsName(QStringLiteral("file")))
                continue;
            const QString name = node->GetValues(QStringLiteral("name"));
            if (name.isEmpty())
                continue;
            list->Add(name.startsWith(u'/') || base.isEmpty() ? name : IncludeTrailingDelimiter(base) + name);
        }
        if (!base.isEmpty())
            list->SetBasePath(base);
        TPausedResults &results = Properties->PausedResults;
        results = TPausedResults();
        for (const auto &[name, source] : readFileKey(ini, QStringLiteral("Work\\Outputs")))
            results.Outputs.append(name);
        results.Parts = readFileKey(ini, QStringLiteral("Work\\Parts"));
        for (const auto &[name, source] : readFileKey(ini, QStringLiteral("Work\\Pending")))
            results.PendingSources.append(name);
        return list->Count() > 0 ? pwsLoaded : pwsNoFiles;
    } catch (const std::exception &) {
        // Unreadable work is work that cannot go on: the caller says so.
        return pwsNoFiles;
    }
}

bool LoadPausedWork(TCustomProperties *Properties, const QString &FileName)
{
    return ReadPausedWork(Properties, FileName) == pwsLoaded;
}

// --- Crash data ------------------------------------------------------------------------------

QString &CrashSourceText()
{
    static QString text;
    return text;
}

QStringList &CrashReportLines()
{
    static QStringList lines;
    return lines;
}

bool TCustomConverter::CollectCrashData(const std::exception &E)
{
    const QString path = FCurrentPath;
    const QString destination = FTask ? FTask->Destination() : QString();
    const QString message = QString::fromLocal8Bit(E.what());
    if (isInOutError(E)) {
        FProperties->AddLog(liError,
                            QStringLiteral("\r\n\tSource=") + path + QStringLiteral("\r\n") +
                                QStringLiteral("\r\n\tDestination=") + destination,
                            message);
        if (FTask)
            FTask->ShowMessage(message, mtError);
        return true;
    }
    QString sourceFile;
    if (FTask) {
        try {
            sourceFile = FTask->GetSourceFile();
        } catch (const std::exception &e) {
            FProperties->AddLog(liError, path, QString::fromLocal8Bit(e.what()));
            sourceFile.clear();
        }
        if (!sourceFile.isEmpty())
            CrashSourceText() = sourceFile + QStringLiteral("\r\n") + FTask->GetExceptionSource(path);
    }
    CrashReportLines() << QStringLiteral("Source = ") + path
                       << QStringLiteral("Destination = ") + destination;
    FProperties->SaveToTempFile();
    FProperties->AddLog(
        liError, QStringLiteral("\r\n\tSource=") + path + QStringLiteral("\r\n\tDestination=") + destination,
        message);
    if (TxLogFile *log = FProperties->Log(); log && !log->Filename().isEmpty())
        CrashSourceText() += QStringLiteral("\r\n") + log->Filename();
    QStringList lines = CrashSourceText().split(QStringLiteral("\r\n"));
    lines.sort();
    lines.removeDuplicates();
    CrashSourceText() = lines.join(QStringLiteral("\r\n"));
    return false;
}

void AddCrashReportLines(QStringList &Lines)
{
    Lines << CrashReportLines();
    CrashReportLines().clear();
}

void AddCrashReportFiles(QStringList &Files)
{
    const QStringList lines = CrashSourceText().split(u'\n');
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        if (name.isEmpty())
            continue;
        const QFileInfo fi(name);
        if (fi.isFile() && fi.size() < MaxAttachmentSize)
            Files << name;
    }
    try {
        const QString props = RunFolderPath() + QStringLiteral("/Properties.xml");
        if (QFileInfo(props).isFile())
            Files << props;
    } catch (const std::exception &) {
    }
}

QString ReportCrash(const QString &ExceptionClass, const QString &Message)
{
    const QString parent = UserDataFolder() + QStringLiteral("Crash");
    if (QDir::isRelativePath(parent))
        return QString(); // no user data folder yet: nowhere private to keep it
    TCrashReportData data;
    data.MaxAttachmentSize = MaxAttachmentSize;
    data.ExceptionClass = ExceptionClass;
    data.Message = Message;
    AddCrashReportLines(data.Lines);
    AddCrashReportFiles(data.Attachments);
    return WriteCrashBundle(parent, data);
}

// --- Registration ----------------------------------------------------------------------------

TConverterFactory &ConverterClass()
{
    static TConverterFactory factory = [](TCustomProperties *Properties) {
        return std::make_unique<TCustomConverter>(Properties);
    };
    return factory;
}

void registerConverter()
{
    ConverterManager();
    ConverterClass();
    CrashSourceText().clear();
    CrashReportLines().clear();
}
