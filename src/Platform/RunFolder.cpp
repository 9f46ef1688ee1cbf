#include "Platform/RunFolder.h"
#include <QByteArray>
#include <QDir>
#include <cstdlib>
#include <ftw.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace {

QByteArray g_runFolder;
pid_t g_owner = 0;

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

void removeRunFolder()
{
    // A forked child that exits normally must not remove its parent's folder.
    if (g_runFolder.isEmpty() || ::getpid() != g_owner)
        return;
    // FTW_PHYS: links are removed, never followed.
    ::nftw(g_runFolder.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

QString RunFolderPath()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray tmpl = QFile::encodeName(QDir::tempPath()) + "/kovelta-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return;
        g_runFolder = tmpl;
        g_owner = ::getpid();
        std::atexit(removeRunFolder);
    });
    if (g_runFolder.isEmpty())
        throw std::runtime_error("Cannot create the temporary run folder");
    return QFile::decodeName(g_runFolder);
}
