// Opening a file the user gave to be read (a source, a stylesheet, a part to join): only a regular
// file, links followed, is opened. A pipe waits for a writer, a device may never end or act on
// being opened, and a socket cannot be opened at all: they are refused before anything opens them.
#pragma once
#include <QFile>
#include <QString>

// Why FileName cannot be read: empty for a regular file (links followed); "Not a regular file" for
// a pipe, a socket or a device; the system's reason otherwise ("Is a directory" for a folder, "No
// such file or directory" when nothing is there).
QString SourceFileRefusal(const QString &FileName);
// True when something is at FileName (links followed) that is neither a regular file nor a folder.
bool IsSpecialFile(const QString &FileName);
// A read-only, close-on-exec descriptor of the regular file FileName, opened without waiting (the
// name may have changed hands since it was looked at, so what was opened is looked at again); -1
// with the reason in Error.
int OpenSourceFile(const QString &FileName, QString *Error = nullptr);

// A QFile that opens its file for reading as OpenSourceFile does; errorString() says why it did not.
class TSourceFile : public QFile
{
public:
    using QFile::open;
    using QFile::QFile;
    bool open(OpenMode Mode) override;
};
