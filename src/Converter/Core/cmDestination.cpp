#include "Converter/Core/cmDestination.h"

#include "Common/FileList.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/cmTask.h"
#include "Platform/GetText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

const char *const VirtualPathInfoName = "virtual_path";

namespace {

// "\" is an ordinary character of a file name here.
bool isDelim(QChar c)
{
    return c == u'/';
}

// Prefix + counter (zero-padded to Width) + Suffix, the first that nothing has. Built by hand
// rather than from a "?" pattern: a "?" is a legal character of a folder name here.
QString firstFreeNumbered(const QString &Prefix, int Width, const QString &Suffix)
{
    for (qint64 n = 0;; ++n) {
        const QString name = Prefix + QString::number(n).rightJustified(Width, u'0') + Suffix;
        if (!NameExists(name))
            return name;
    }
}

// A relative path that stays below the folder it is joined to: no root, no "." or "..".
QString safeRelative(const QString &Path)
{
    QStringList kept;
    for (const QString &part : Path.split(u'/', Qt::SkipEmptyParts))
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            kept.append(part);
    return kept.join(u'/');
}

// Only "/" begins an absolute path: "a:b.xml" is a name like any other.
bool isAbsoluteStored(const QString &Stored)
{
    return Stored.startsWith(u'/');
}

bool isWebPath(const QString &Path)
{
    return Path.startsWith(QLatin1String("http://")) || Path.startsWith(QLatin1String("https://"));
}

// The output name of a web entry: "?" becomes "_", a ">"-titled entry takes its title, and
// the result is one safe file name (no folders, no delimiters) with the extension appended.
QString webFileName(const QString &Stored, QString Name, const QString &Ext)
{
    Name.replace(u'?', u'_');
    if (Stored.contains(u'>'))
        Name = Name.section(u'>', 1, 1).trimmed();
    return MakeValidFileName(Name) + u'.' + Ext;
}

QString fileExt(const QString &FileName)
{
    return FileName.mid(ExtractFileNameNoExt(FileName, true).size());
}

} // namespace

bool NameExists(const QString &Path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

QString ChangeFileExt(const QString &FileName, const QString &Ext)
{
    return ExtractFileNameNoExt(FileName, true) + Ext;
}

bool IsFolderPath(const QString &Path)
{
    if (Path.isEmpty())
        return false;
    const QChar last = Path.back();
    return isDelim(last) || last == u':' || QFileInfo(Path).isDir();
}

QString AutoRenameDestination(const QString &FileName)
{
    return firstFreeNumbered(ExtractFileNameNoExt(FileName, true) + QStringLiteral(" ("), 3,
                             u')' + fileExt(FileName));
}

QString KeepFolderLevel(const TFileList *List, const QString &FileName, int Level)
{
    if (Level <= 0) {
        const QString base = List ? List->BasePath() : QString();
        // A name outside the common base keeps no folders rather than a garbled part.
        if (!base.isEmpty() && !FileName.startsWith(base))
            return ExtractNamePart(FileName);
        return FileName.mid(base.size());
    }
    QString folder = ExtractPathPart(FileName);
    int seen = 0;
    for (qsizetype i = 0; i < folder.size(); ++i)
        if (isDelim(folder.at(i)) && ++seen == Level) {
            folder.truncate(i + 1);
            break;
        }
    // The root goes; a colon is an ordinary character of a folder name, no drive.
    while (!folder.isEmpty() && isDelim(folder.front()))
        folder.remove(0, 1);
    return folder + ExtractNamePart(FileName);
}

QString BuildDestination(TCustomProperties *Properties, int Index)
{
    const TFileList *list = Properties->List();
    const QString ext = Properties->DefaultExt();
    const QString destination = Properties->Destination();
    QString result;
    if (Properties->CombineFiles()) {
        if (Properties->PropertyOptions().testFlag(potControlCombine))
            result = destination;
        else
            result = GetUniqueFileName(GetTempFolder() + QStringLiteral("combine") + QString::number(Index) +
                                       u'.' + ext);
    } else if (list->Count() != 1) {
        if (Index < 0 || Index >= list->Count())
            return destination;
        const QString stored = list->GetFile(Index);
        const QString full = list->GetPath(Index);
        // An address has no folder on disk: its outputs go to the default folder.
        const QString base = !destination.isEmpty() ? destination
                             : isWebPath(full)      ? Properties->GetDefaultFolder()
                                                    : ExtractPathPart(full);
        QString name;
        if (!Properties->KeepFolderStructure) {
            name = ExtractNamePart(stored);
        } else if (const auto *vp =
                       list->GetInfoAs<TVirtualPath>(Index, QLatin1String(VirtualPathInfoName))) {
            name = KeepFolderLevel(list, IncludeTrailingDelimiter(vp->Path) + ExtractNamePart(stored),
                                   Properties->KeepFolderLevel);
        } else if (isAbsoluteStored(stored)) {
            name = ExtractNamePart(stored);
        } else {
            name = KeepFolderLevel(list, full, Properties->KeepFolderLevel);
        }
        if (!isWebPath(full))
            result = IncludeTrailingDelimiter(base) + ChangeFileExt(safeRelative(name), u'.' + ext);
        else
            result = IncludeTrailingDelimiter(base) + webFileName(stored, name, ext);
    } else {
        const int entry = Index >= 0 && Index < list->Count() ? Index : 0;
        const QString stored = list->GetFile(entry);
        const QString full = list->GetPath(entry);
        if (destination.isEmpty() || IsFolderPath(destination)) {
            if (isWebPath(full))
                result = IncludeTrailingDelimiter(destination.isEmpty() ? Properties->GetDefaultFolder()
                                                                        : destination) +
                         webFileName(stored, ExtractNamePart(stored), ext);
            else if (destination.isEmpty())
                result = ChangeFileExt(full, u'.' + ext);
            else
                result = IncludeTrailingDelimiter(destination) +
                         ChangeFileExt(ExtractNamePart(stored), u'.' + ext);
            if (IsFolderPath(result))
                result = firstFreeNumbered(ExtractFileNameNoExt(result, true), 1, u'.' + ext);
        } else {
            result = destination;
        }
    }
    if (result.contains(u'*') && Index >= 0 && Index < list->Count())
        result.replace(QStringLiteral("*."),
                       ChangeFileExt(ExtractNamePart(list->GetPath(Index)), QStringLiteral(".")));
    return result;
}

bool IsSameFile(const QString &A, const QString &B)
{
    if (A.isEmpty() || B.isEmpty())
        return false;
    if (QDir::cleanPath(A) == QDir::cleanPath(B))
        return true;
    struct stat sa, sb;
    return ::stat(QFile::encodeName(A).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(B).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

TConvertResult CheckConvertToItself(TCustomTask *Task, const QString &Source, QString &Dest)
{
    const TPropertyOptions options = Task->Properties()->PropertyOptions();
    if (options.testFlag(potCanConvertToItself) || !IsSameFile(Source, Dest))
        return crOK;
    if (options.testFlag(potAutoRenameIfExists)) {
        Dest = AutoRenameDestination(Dest);
        return crOK;
    }
    const TConvertResult r = Task->ShowMessage(
        Source + QStringLiteral("\r\n") + _(QStringLiteral("Can not convert file to itself")), mtError);
    return r == crOK ? crSkip : r;
}
