// Source files from archives: recognising archives and unpacking them into the run folder so
// that their files enter a file list as temporary items.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

class TFileList;

// An archive that cannot be read, or that unpacks to more than the limits allow.
class EArchiveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Sets up the archive filter once (every later call does nothing). The archive reader is
// always available here, so the filter is always made.
void InitArchiveFilter();
// The archive reader can be used.
bool ArchiveSupportAvailable();
// The name has an archive extension, or the file is a zip archive with exactly one entry.
bool IsArchive(const QString &FileName);
// The file begins like a zip archive and its end record counts exactly one entry. A file that
// cannot be read is no archive.
bool IsSingleEntryZip(const QString &FileName);

// Unpacks one archive into a fresh folder of the run folder and adds the regular files it holds
// to a file list as temporary items. Folders inside the archive are flattened: files with the
// same bare name get unique names. A ".tar" found inside is unpacked in turn (into a folder of
// its own) and then deleted. Empty files are left out.
class TUnpackFiles
{
public:
    // DefFilter: extension mask of the files to take (such as "xml;json"); empty takes all.
    TUnpackFiles(TFileList *List, const QString &DefFilter, const QString &ArchiveName);

    // Throws EArchiveError when an archive cannot be read or a limit is exceeded; files added
    // before stay in the list.
    void Extract();

    // The folder that received the files of the archive (with a trailing "/"); empty until
    // Extract found a file to unpack.
    QString Folder;
    // Limits against archives that unpack to far more than they hold: bytes of one file, bytes
    // of all files written by one Extract (nested archives included; never more than half the
    // free space of the run folder's disk) and entries read.
    qint64 MaxEntrySize;
    qint64 MaxTotalSize;
    qsizetype MaxEntries;

private:
    // Unpacks Archive into a new folder; returns the files written, in archive order.
    QStringList UnpackOne(const QString &Archive, QString &TargetFolder, qint64 &Written);
    void unpackInto(const QString &Archive, QString &TargetFolder, qint64 &Written, QStringList &Files);

    TFileList *FList;
    qint64 FBudget = 0; // bytes one Extract may write
    QString FDefFilter;
    QString FArchiveName;
};
