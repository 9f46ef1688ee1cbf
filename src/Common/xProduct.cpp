/*
 * Holds the program's identifier, shown name and search folders as process-wide state, and finds
 * installed files in those folders. FindProgramFile asks for the folder list on each call, so a
 * replaced list counts from the next lookup on.
 */
#include "Common/xProduct.h"
#include "Common/xFileUtil.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace {

std::mutex g_lock;
QStringList g_folders; // set only by SetProgramFolders

} // namespace

QString &ProductId()
{
    static QString id;
    return id;
}

namespace {

QString &productName()
{
    static QString name;
    return name;
}

} // namespace

QString ProductName()
{
    return productName().isEmpty() ? ProductId() : productName();
}

void SetProductName(const QString &Name)
{
    productName() = Name;
}

QStringList ProgramFolders()
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_folders.isEmpty())
            return g_folders;
    }
    const QString exe = GetExeFolder();
    // cleanPath resolves the ".." and leaves no "/" at the end, so it is put back: FindProgramFile
    // joins folder and name as they are.
    return {exe, IncludeTrailingDelimiter(QDir::cleanPath(exe + QStringLiteral("../share/zembrakovelta")))};
}

void SetProgramFolders(const QStringList &Folders)
{
    QStringList list;
    for (const QString &f : Folders)
        if (!f.isEmpty())
            list << IncludeTrailingDelimiter(QString(f).replace(u'\\', u'/'));
    std::lock_guard<std::mutex> guard(g_lock);
    g_folders = list;
}

QString FindProgramFile(const QString &RelativeName)
{
    QString rel = RelativeName;
    rel.replace(u'\\', u'/');
    // A leading "/" is dropped, so "\help\a.htm" is looked up as "help/a.htm" below each folder.
    while (rel.startsWith(u'/'))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return QString();
    for (const QString &folder : ProgramFolders()) {
        const QString path = folder + rel;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}
