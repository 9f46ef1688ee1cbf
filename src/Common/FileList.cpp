#include "Common/FileList.h"

#include "Common/xFileUtil.h"
#include "Platform/RunFolder.h"
#include "Platform/ShellLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

const char *const WinVirtualInfoName = "win_virtual";

namespace {

// A path of the old program's lists, a drive ("C:\data\a.xml") or a network path
// ("\\server\share\a.xml"): "\" separates its parts. In any other path "\" is a character of a
// name ("/d/a\y.xml" is the file "a\y.xml").
bool isWindowsPath(const QString &path)
{
    if (path.startsWith(QLatin1String("\\\\")))
        return true;
    return path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':' &&
           (path.at(2) == u'\\' || path.at(2) == u'/');
}

bool isDelimOf(const QString &path, QChar c)
{
    return c == u'/' || (c == u'\\' && isWindowsPath(path));
}

// Where the name begins: after the last delimiter.
qsizetype nameStart(const QString &path)
{
    qsizetype at = path.lastIndexOf(u'/');
    if (isWindowsPath(path))
        at = std::max(at, path.lastIndexOf(u'\\'));
    return at + 1;
}

// A stored folder that the base path must not be put in front of. Under a "/" base only
// "/" makes a folder absolute: "c:/" there is a sub-folder named "c:". Drive letters and a
// leading "\\" count only for a list of such paths.
bool isAbsolute(const QString &folder, const QString &base)
{
    if (folder.startsWith(u'/'))
        return true;
    if (base.startsWith(u'/') || folder.size() < 2)
        return false;
    return folder.at(1) == u':' || folder.startsWith(QStringLiteral("\\\\"));
}

// The base path with its delimiter: "/" unless the path already uses "\" only, a lone
// drive letter gets ":\".
QString withDelimiter(const QString &path)
{
    if (path.isEmpty() || isDelimOf(path, path.back()))
        return path;
    if (path.size() == 2 && path.at(1) == u':')
        return path + u'\\';
    if (path.size() == 1 && path.at(0).isLetter())
        return path + QStringLiteral(":\\");
    if (isWindowsPath(path) && !path.contains(u'/'))
        return path + u'\\';
    return path + u'/';
}

// A temporary folder is deleted only when it lies inside the run folder, reached without
// a symbolic link.
bool deletableTempFolder(const QString &folder)
{
    const QString path = ExcludeTrailingDelimiter(folder);
    const QFileInfo info(path);
    if (path.isEmpty() || info.isSymLink() || !info.isDir())
        return false;
    QString root;
    try {
        root = QDir::cleanPath(RunFolderPath());
    } catch (const std::runtime_error &) {
        return false;
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString lexical = QDir::cleanPath(info.absoluteFilePath());
    if (canonicalRoot.isEmpty() || !lexical.startsWith(root + u'/'))
        return false;
    // Every step below the run folder must be a real folder: the resolved path is the same
    // as the written one.
    return info.canonicalFilePath() == canonicalRoot + lexical.mid(root.size());
}

} // namespace

TFileList::TFileList() = default;

TFileList::~TFileList()
{
    Clear();
    for (const TDeletedItem &item : FDeleted) {
        if (item.Folder) {
            const QString folder = ExtractPathPart(item.FileName);
            if (deletableTempFolder(folder))
                DeleteDirectory(folder, true, true);
        } else {
            QFile::remove(item.FileName);
        }
    }
}

int TFileList::folderID(const QString &Folder)
{
    auto it = FPaths.constFind(Folder);
    if (it != FPaths.constEnd())
        return it.value();
    const int id = int(FPathID.size());
    FPathID.append(Folder);
    FPaths.insert(Folder, id);
    return id;
}

int TFileList::Add(const QString &FileName)
{
    const qsizetype at = nameStart(FileName);
    const int id = folderID(FileName.left(at));
    TFileRec *rec = FList.Add();
    rec->PathID = id;
    rec->Name = FileName.mid(at);
    return FList.Count() - 1;
}

int TFileList::AddTemp(const QString &FileName, bool bFolder)
{
    FDeleted.push_back({FileName, bFolder});
    return Add(FileName);
}

QString TFileList::GetFile(int Index) const
{
    const TFileRec *rec = FList[Index];
    return FPathID.at(rec->PathID) + rec->Name;
}

void TFileList::SetFile(int Index, const QString &Value)
{
    FList[Index]->Name = Value;
}

QString TFileList::GetPath(int Index) const
{
    // Judged on the folder alone: a name such as "a:b.xml" in the base folder is relative.
    const TFileRec *rec = FList[Index];
    const QString &folder = FPathID.at(rec->PathID);
    return isAbsolute(folder, FBasePath) ? folder + rec->Name : FBasePath + folder + rec->Name;
}

IFilePtr TFileList::GetRealPath(int Index) const
{
    return std::make_shared<TFile>(this, Index);
}

QStringList TFileList::GetStringList(bool bPaths) const
{
    QStringList out;
    out.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        out.append(bPaths ? GetPath(i) : GetFile(i));
    return out;
}

int TFileList::IndexOF(const QString &FilePath) const
{
    // Folders are indexed by their absolute text, so entries added before and after the
    // base path was applied are found alike.
    const qsizetype at = nameStart(FilePath);
    const auto it = FPaths.constFind(FilePath.left(at));
    if (it == FPaths.constEnd())
        return -1;
    const int id = it.value();
    const QString name = FilePath.mid(at);
    for (int i = 0; i < FList.Count(); ++i) {
        const TFileRec *rec = FList[i];
        if (rec->PathID == id && rec->Name == name)
            return i;
    }
    return -1;
}

void TFileList::Remove(const QString &FileName)
{
    const int i = IndexOF(FileName);
    if (i >= 0)
        Delete(i);
}

void TFileList::Delete(int Index)
{
    releaseInfo(FList[Index]);
    FList.Delete(Index);
}

void TFileList::Move(int IndexFrom, int IndexTo)
{
    if (IndexFrom == IndexTo || IndexFrom < 0 || IndexTo < 0 || IndexFrom >= Count() || IndexTo >= Count())
        return;
    FList.Move(IndexFrom, IndexTo);
}

void TFileList::Clear()
{
    FBasePath.clear();
    for (TFileRec *rec : FList)
        releaseInfo(rec);
    FList.Clear();
    FPaths.clear();
    FPathID.clear();
}

void TFileList::Assign(const TFileList *AList)
{
    Clear();
    if (AList) {
        FPathID = AList->FPathID;
        // The folder index goes with the table, so later additions reuse its numbers.
        FPaths = AList->FPaths;
        for (const TFileRec *src : AList->FList) {
            TFileRec *rec = FList.Add();
            rec->PathID = src->PathID;
            rec->Name = src->Name;
        }
        FBasePath = AList->FBasePath;
    }
    DoChange();
}

void TFileList::Sort(const TFileListCompare &SortFunc)
{
    if (Count() < 2 || !SortFunc)
        return;
    // Middle pivot followed through exchanges; the smaller part is sorted by recursion and
    // the larger by iteration, so the depth stays logarithmic.
    struct Sorter
    {
        TFileList *list;
        const TFileListCompare &cmp;
        void run(int L, int R)
        {
            while (L < R) {
                int I = L, J = R, P = (L + R) / 2;
                do {
                    while (cmp(list, I, P) < 0)
                        ++I;
                    while (cmp(list, J, P) > 0)
                        --J;
                    if (I <= J) {
                        if (I != J)
                            list->FList.Exchange(I, J);
                        if (P == I)
                            P = J;
                        else if (P == J)
                            P = I;
                        ++I;
                        --J;
                    }
                } while (I <= J);
                if (J - L < R - I) {
                    if (L < J)
                        run(L, J);
                    L = I;
                } else {
                    if (I < R)
                        run(I, R);
                    R = J;
                }
            }
        }
    };
    Sorter{this, SortFunc}.run(0, Count() - 1);
}

bool TFileList::ExtensionExists(const QString &Extensions) const
{
    QSet<QString> exts;
    for (QString item : Extensions.split(u';', Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (item.isEmpty())
            continue;
        if (!item.startsWith(u'.'))
            item.prepend(u'.');
        exts.insert(item.toLower());
    }
    if (exts.isEmpty())
        return false;
    for (int i = 0; i < Count(); ++i) {
        const QString ext = GetFileExtLower(ExtractNamePart(GetFile(i)));
        if (!ext.isEmpty() && exts.contains(u'.' + ext))
            return true;
    }
    return false;
}

void TFileList::FindBasePath()
{
    if (!FBasePath.isEmpty() || FPathID.isEmpty())
        return;
    QString candidate = FPathID.at(0);
    for (qsizetype k = 1; k < FPathID.size() && !candidate.isEmpty(); ++k) {
        const QString &folder = FPathID.at(k);
        const qsizetype n = std::min(candidate.size(), folder.size());
        qsizetype diff = -1;
        for (qsizetype i = 0; i < n; ++i)
            if (candidate.at(i) != folder.at(i)) {
                diff = i;
                break;
            }
        if (diff >= 0) {
            candidate.truncate(diff);
            // A drive's colon ends a folder only in a list of Windows paths.
            const bool windows = isWindowsPath(candidate);
            while (!candidate.isEmpty() && !isDelimOf(candidate, candidate.back()) &&
                   !(windows && candidate.back() == u':'))
                candidate.chop(1);
        } else if (folder.size() < candidate.size()) {
            candidate = folder;
        }
    }
    if (!candidate.isEmpty()) {
        FBasePath = candidate;
        for (QString &folder : FPathID)
            folder.remove(0, FBasePath.size());
    }
    DoChange();
}

void TFileList::RemoveBasePath()
{
    if (FBasePath.isEmpty())
        return;
    for (QString &folder : FPathID)
        if (!isAbsolute(folder, FBasePath))
            folder.prepend(FBasePath);
    FBasePath.clear();
}

void TFileList::SetBasePath(const QString &Value)
{
    RemoveBasePath();
    FBasePath = withDelimiter(Value);
    if (!FBasePath.isEmpty())
        for (QString &folder : FPathID)
            if (folder.startsWith(FBasePath))
                folder.remove(0, FBasePath.size());
    DoChange();
}

PCustomInfo TFileList::GetCustomInfo(int Index)
{
    TFileRec *rec = FList[Index];
    if (!rec->CustomInfo)
        rec->CustomInfo = CustomInfoNew(QString());
    return rec->CustomInfo.get();
}

void *TFileList::GetInfo(int Index, const QString &Name) const
{
    return CustomInfoGet(FList[Index]->CustomInfo.get(), Name);
}

void TFileList::SetInfo(int Index, const QString &Name, TCustomData Value)
{
    CustomInfoSet(GetCustomInfo(Index), Name, std::move(Value));
}

void TFileList::releaseInfo(TFileRec *Rec)
{
    if (!Rec->CustomInfo)
        return;
    for (auto it = FOnDestroyCustomInfo.cbegin(); it != FOnDestroyCustomInfo.cend(); ++it)
        if (void *data = CustomInfoGet(Rec->CustomInfo.get(), it.key()); data && it.value())
            it.value()(data);
    Rec->CustomInfo.reset(); // releases the chain through the program-wide procedures
}

void TFileList::ClearInfo(int Index)
{
    releaseInfo(FList[Index]);
}

TDestroyCustomInfoRef TFileList::GetOnDestroyCustomInfo(const QString &Name) const
{
    return FOnDestroyCustomInfo.value(Name);
}

void TFileList::SetOnDestroyCustomInfo(const QString &Name, TDestroyCustomInfoRef Value)
{
    if (Value)
        FOnDestroyCustomInfo.insert(Name, std::move(Value));
    else
        FOnDestroyCustomInfo.remove(Name);
}

void TFileList::DoChange()
{
    if (OnChange)
        OnChange(this);
}

int TFileListSearch::IndexOf(const QString &FileName)
{
    if (!FBuilt) {
        FBuilt = true;
        for (int i = 0; i < FList->Count(); ++i) {
            const QString path = FList->GetPath(i);
            if (!FSearch.contains(path))
                FSearch.insert(path, i + 1);
        }
    }
    return FSearch.value(FileName) - 1;
}

TFile::TFile(const TFileList *List, int Index)
{
    if (const auto *info = List->GetInfoAs<TWinVirtualInfo>(Index, QLatin1String(WinVirtualInfoName))) {
        FTempFile = std::make_shared<TTempFile>(info->Item, false);
        FDisplayName = FTempFile->DisplayName();
        FFileName = FTempFile->FileName();
    } else {
        FDisplayName = List->GetPath(Index);
        FFileName = FDisplayName;
    }
    if (IsFileExt(FFileName, QStringLiteral("lnk")))
        FFileName = ShellLinkTarget(FFileName);
}
