/*
 * Builds the list of files to convert from the rows of the page. PopulateList takes the ticked
 * rows, falls back to the selected ones and then to the focused one, and hands each to AddRecord,
 * which adds a file directly or passes a folder to AddFolder for a recursive walk. One TPopulate
 * travels through these calls and holds what they share: the target list, the folders already
 * visited, the ignore filter and the progress dialog. Cancelling raises EAbort, which unwinds the
 * whole recursion to PopulateList.
 */
#include "Converter/Core/Window/frListBrowse.h"

#include "Common/FileEnum.h"
#include "Common/FileFilter.h"
#include "Common/FileList.h"
#include "Common/PIDLAPI.h"
#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Common/xNaturalSort.h"
#include "Common/xXML.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/Window/xInfiniteProgress.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/dmProject.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

const QString cEnumCancel = QStringLiteral("Enum files cancel");
const QString cRecNoInfo = QStringLiteral("recno");

} // namespace

// --- Collecting the files to convert

struct TListBrowseFrame::TPopulate
{
    TFileList *List = nullptr;
    // Device and inode of every folder walked: a folder reached again, by its own tick, from a
    // ticked parent or through a link, is walked once.
    std::set<std::pair<quint64, quint64>> Visited;
    std::unique_ptr<TFilterIgnore> Ignore;
    bool IgnoreBuilt = false;
    std::unique_ptr<TEnumerateFilesProgressDialog> Dialog;
};

void TListBrowseFrame::PopulateList(TFileList &List)
{
    FLastSelectionPIDL = FCurrentPIDL;
    FLastSelection.clear();
    List.Tag = intptr_t(FStore);
    TPopulate p;
    p.List = &List;
    p.Dialog = std::make_unique<TEnumerateFilesProgressDialog>([this] { return Now(); });
    p.Dialog->Open(&List);
    FEnumDialog = p.Dialog.get();
    const TMemField *path = FStore->fieldFilePath();
    // Runs on both the normal and the exception path. The custom filter handler holds a raw
    // pointer into p.Ignore, so it must be detached before p goes out of scope, and FEnumDialog
    // must be null before the dialog it borrows is destroyed.
    auto cleanUp = [&] {
        Filter().OnCustomFilter = nullptr;
        FEnumDialog = nullptr;
        p.Dialog.reset();
        UpdateRestoreLast();
    };
    try {
        const int n = FView->Model()->Count();
        // Rows are visited in shown order, so the list follows the view. Rows whose RecNo is 0 or
        // less have no record to add.
        for (int r = 0; r < n; ++r) {
            const TFileViewData &d = FView->Model()->Row(r);
            if (d.Checked && d.RecNo > 0) {
                FLastSelection.insert(path->StoredValue(d.RecNo).toString());
                AddRecord(p, d.RecNo);
            }
        }
        // The test is on the files collected, not on the ticks: if the ticked rows yield no file,
        // the selection is tried as well.
        if (List.Count() == 0)
            for (int r : FView->SelectedRows()) {
                const int recNo = FView->Model()->Row(r).RecNo;
                if (recNo > 0) {
                    FLastSelection.insert(path->StoredValue(recNo).toString());
                    AddRecord(p, recNo);
                }
            }
        // The focused row is the last resort and, unlike ticks and selection, is not remembered in
        // FLastSelection.
        const int focused = FView->FocusedRow();
        if (List.Count() == 0 && focused >= 0 && FView->Model()->Row(focused).RecNo > 0)
            AddRecord(p, FView->Model()->Row(focused).RecNo);
        const QString base = PIDLToPath(FCurrentPIDL);
        if (!base.isEmpty() && QFileInfo(base).isDir())
            List.SetBasePath(IncludeTrailingDelimiter(base));
        else
            List.FindBasePath();
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

void TListBrowseFrame::AddRecord(TPopulate &P, int RecNo)
{
    // Moves the store's current record, which all the field reads below depend on.
    FStore->Locate(RecNo);
    if (FStore->fieldIsFolder()->AsBoolean()) {
        AddFolder(P, FStore->fieldFilePath()->AsString(), FStore->fieldVirtualPath()->AsString());
        return;
    }
    if (FStore->fieldFilePath()->IsNull())
        return;
    const QString file = FStore->fieldFilePath()->AsString();
    // Entries flagged as zip files skip the disk check and carry their PIDL along instead.
    if (!FStore->fieldZipFile()->AsBoolean() && !QFileInfo::exists(file))
        return; // vanished since it was listed
    const int index = P.List->Add(file);
    P.List->SetInfo(index, cRecNoInfo, TCustomData::Make<int>(RecNo));
    if (FStore->fieldZipFile()->AsBoolean())
        P.List->SetInfo(index, QString::fromLatin1(WinVirtualInfoName),
                        TCustomData::Make(TWinVirtualInfo{PIDLFromBytes(FStore->fieldPIDL()->AsBytes())}));
}

void TListBrowseFrame::AddFolder(TPopulate &P, const QString &Folder, const QString &VirtualPath)
{
    const QString folder = IncludeTrailingDelimiter(Folder);
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 ||
        !P.Visited.insert({quint64(st.st_dev), quint64(st.st_ino)}).second)
        return;
    // Built once per run, when the first folder is walked; a run over single files does without
    // it.
    if (!P.IgnoreBuilt) {
        P.IgnoreBuilt = true;
        P.Ignore = std::make_unique<TFilterIgnore>(SchemeFilter());
        if (!P.Ignore->IsNull()) {
            const TFilterIgnore *ignore = P.Ignore.get();
            Filter().OnCustomFilter = [ignore](const QString &FileName, bool &bAccept) {
                ignore->AcceptFile(FileName, bAccept);
            };
        }
    }
    QStringList folders, files;
    bool first = true, cancelled = false;
    const bool done = EnumFilesToProc(
        folder,
        [&](IFileEnum &Enum, const QString &Path, bool IsFolder) {
            if (first) {
                first = false;
                P.Dialog->Open(P.List, &Enum); // reports while a large folder lists
            }
            if (IsFolder) {
                folders << Path;
            } else if (FStore->AllowFile(Path)) {
                files << Path;
                // The files go into the list when the folder is done; the count shows them at once.
                P.Dialog->FileFound(Folder, cancelled);
                if (cancelled)
                    Enum.Abort();
            }
        },
        &Filter());
    // Files of this folder are still only in the local list here, so a cancel drops them, while
    // folders finished earlier stay in List.
    if (!done || cancelled)
        throw EAbort(cEnumCancel.toStdString());
    // Natural order puts "2.txt" before "10.txt".
    std::sort(folders.begin(), folders.end(), TNaturalLess());
    std::sort(files.begin(), files.end(), TNaturalLess());
    auto addFiles = [&] {
        for (const QString &f : files) {
            const int index = P.List->Add(f);
            if (!VirtualPath.isEmpty())
                P.List->SetInfo(index, QString::fromLatin1(VirtualPathInfoName),
                                TCustomData::Make(TVirtualPath{VirtualPath}));
        }
        P.Dialog->FilesListed(int(files.size()));
    };
    // With a.txt in the folder and b.txt in a subfolder, files first gives a.txt, b.txt; otherwise
    // b.txt, a.txt.
    const bool filesFirst = WalkFilesFirst();
    if (filesFirst)
        addFiles();
    // VirtualPath is passed on unchanged, so files at any depth carry the path of the folder the
    // walk started from.
    for (const QString &sub : folders)
        AddFolder(P, sub, VirtualPath);
    if (!filesFirst)
        addFiles();
    bool cancel = false;
    P.Dialog->ShowProgress(Folder, cancel);
    if (cancel)
        throw EAbort(cEnumCancel.toStdString());
}

bool TListBrowseFrame::WalkFilesFirst() const
{
    // Without a project or its options the answer is false, and subfolders come first.
    const TConverterOptions *options = ProjectData() ? ProjectData()->GlobalOptions() : nullptr;
    return options && options->SortOrder() == sotFilesBeforeFolders;
}

TxmlNode *TListBrowseFrame::SchemeFilter() const
{
    TxmlNode *scheme = ProjectData() ? ProjectData()->SchemeXML() : nullptr;
    return scheme ? scheme->FindNode(QByteArrayLiteral("filter")) : nullptr;
}
