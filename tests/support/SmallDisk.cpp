/*
 * Provides a folder with limited room, either on a mounted tmpfs or as a temporary folder on
 * another device, where TFull caps the file size. FMounted records which way was taken: on a mount
 * the file system itself sets the limit and TFull does nothing. When no candidate fits, FPath
 * stays empty.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>

namespace testsupport {

namespace {

dev_t deviceOf(const QString &Path)
{
    struct stat st;
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

} // namespace

TSmallDisk::TSmallDisk(qint64 Capacity, const QString &Away, qint64 Held) : FCapacity(Capacity)
{
    if (qEnvironmentVariableIsEmpty("KOVELTA_TEST_NO_MOUNT")) {
        auto dir = std::make_unique<QTemporaryDir>();
        // Capacity 10000 with Held 1 gives 2 + 1 = 3 pages. Zero pages must not reach the mount,
        // since tmpfs takes size=0 as no limit.
        const qint64 pages = Capacity / 4096 + (Held + 4095) / 4096;
        const QByteArray options = "size=" + QByteArray::number(pages * 4096) + ",mode=0700";
        if (dir->isValid() && pages > 0 &&
            ::mount("tmpfs", QFile::encodeName(dir->path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0) {
            FMounted = true;
            FPath = dir->path();
            FDir = std::move(dir);
            return;
        }
    }
    // Without Away any folder will do.
    const dev_t awayDevice = Away.isEmpty() ? dev_t(-1) : deviceOf(Away);
    for (const QString &base : {QDir::tempPath(), QStringLiteral("/dev/shm"), QStringLiteral("/var/tmp"),
                                QDir::currentPath(), QDir::homePath()}) {
        const dev_t device = deviceOf(base);
        if (device == dev_t(-1) || (awayDevice != dev_t(-1) && device == awayDevice))
            continue;
        auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/kovelta-small-XXXXXX"));
        if (dir->isValid()) {
            FPath = dir->path();
            FDir = std::move(dir);
            return;
        }
    }
}

TSmallDisk::~TSmallDisk()
{
    // Runs before FDir is destroyed, so QTemporaryDir removes a plain folder and not a mount
    // point; MNT_DETACH works even while files are open.
    if (FMounted)
        ::umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
}

TSmallDisk::TFull::TFull(const TSmallDisk &Disk)
{
    if (Disk.FMounted || ::getrlimit(RLIMIT_FSIZE, &FSaved) != 0)
        return;
    rlimit small = FSaved;
    // Only the soft limit drops, so the destructor can raise it again without privileges.
    small.rlim_cur = rlim_t(Disk.FCapacity);
    FHandler = std::signal(SIGXFSZ, SIG_IGN);
    FLimited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

TSmallDisk::TFull::~TFull()
{
    if (!FLimited)
        return;
    ::setrlimit(RLIMIT_FSIZE, &FSaved);
    // Restored after the limit, so the signal stays ignored while the small limit applies.
    std::signal(SIGXFSZ, FHandler);
}

} // namespace testsupport
