// A folder on a file system that fills up, for the faults of a full disk.
#pragma once
#include <QString>
#include <memory>
#include <sys/resource.h>

class QTemporaryDir;

namespace testsupport {

// A folder that takes at most Capacity bytes of file data, besides Held bytes of files the test
// puts there first. Where the test may mount one, a tmpfs of that size (whole pages: Held rounded
// up, Capacity down) is mounted on a fresh folder. Otherwise (or with
// KOVELTA_TEST_NO_MOUNT set) the folder is a fresh one on a file system other than Away's, so
// that a move from Away is a copy, and the process's file size limit stands in for the small
// disk while a TFull is alive: no file grows past Capacity bytes then (SIGXFSZ ignored, so the
// write fails with EFBIG instead of ending the test).
class TSmallDisk
{
public:
    explicit TSmallDisk(qint64 Capacity, const QString &Away = QString(), qint64 Held = 0);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    // False when neither a mount nor another file system was found (the test then skips).
    bool IsValid() const { return !FPath.isEmpty(); }
    bool Mounted() const { return FMounted; }
    QString Path() const { return FPath; }
    QString File(const QString &Name) const { return FPath + u'/' + Name; }

    // The disk is full for writes past its capacity while this lives.
    class TFull
    {
    public:
        explicit TFull(const TSmallDisk &Disk);
        ~TFull();
        TFull(const TFull &) = delete;
        TFull &operator=(const TFull &) = delete;

    private:
        bool FLimited = false;
        rlimit FSaved{};
        void (*FHandler)(int) = nullptr;
    };

private:
    qint64 FCapacity;
    bool FMounted = false;
    QString FPath;
    std::unique_ptr<QTemporaryDir> FDir;
};

} // namespace testsupport
