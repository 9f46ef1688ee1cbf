/*
 * Saves a crash report and copies of its attachments in a new folder that only the user can enter.
 * The folder is made first, then the attachments are copied, and Report.txt comes last because it
 * lists the copies that succeeded. An attachment that cannot be copied is skipped, while a failure
 * of the folder or the report ends the call with an empty result.
 */
#include "Platform/CrashBundle.h"

#include "Platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// mkdir fails with EEXIST on a taken name, so an existing folder is never reused; the caller reads
// errno to tell that from other failures.
bool makePrivateFolder(const QString &Path)
{
    return ::mkdir(QFile::encodeName(Path).constData(), 0700) == 0;
}

// A name not yet used in the bundle: "a.xml", "a (2).xml" ...
QString uniqueName(const QString &Name, QSet<QString> &Used)
{
    QString candidate = Name.isEmpty() ? QStringLiteral("attachment") : Name;
    // Only the last extension is split off: a second "a.tar.gz" becomes "a.tar (2).gz".
    const QFileInfo fi(candidate);
    const QString base = fi.completeBaseName();
    const QString suffix = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
    for (int n = 2; Used.contains(candidate); ++n)
        candidate = base + QStringLiteral(" (%1)").arg(n) + suffix;
    Used.insert(candidate);
    return candidate;
}

} // namespace

QString WriteCrashBundle(const QString &ParentFolder, const TCrashReportData &Data, QString *Error)
{
    auto fail = [Error](const QString &Why) {
        if (Error)
            *Error = Why;
        return QString();
    };
    if (!QDir().mkpath(ParentFolder))
        return fail(QStringLiteral("Cannot create folder ") + ParentFolder);
    QFile::setPermissions(ParentFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString parent = QDir(ParentFolder).absolutePath() + u'/';
    QString folder;
    // Crashes within the same second share a stamp: the first gets the bare name, the next "-1",
    // up to "-999".
    for (int n = 0; n < 1000; ++n) {
        const QString candidate =
            parent + QStringLiteral("crash-") + stamp + (n ? QStringLiteral("-%1").arg(n) : QString());
        if (makePrivateFolder(candidate)) {
            folder = candidate + u'/';
            break;
        }
        if (errno != EEXIST)
            return fail(QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + candidate);
    }
    if (folder.isEmpty())
        return fail(QStringLiteral("No free crash folder name in ") + ParentFolder);

    QString report;
    report += QStringLiteral("Exception: ") + Data.ExceptionClass + QStringLiteral("\r\n");
    report += QStringLiteral("Message: ") + Data.Message + QStringLiteral("\r\n");
    report += QStringLiteral("Time: ") + QDateTime::currentDateTime().toString(Qt::ISODate) +
              QStringLiteral("\r\n");
    for (const QString &line : Data.Lines)
        report += line + QStringLiteral("\r\n");
    // Reserved from the start, so an attachment called Report.txt is stored as "Report (2).txt".
    QSet<QString> used{QStringLiteral("Report.txt")};
    QStringList copied;
    for (const QString &file : Data.Attachments) {
        const QString target = folder + uniqueName(QFileInfo(file).fileName(), used);
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = source.readAll();
        if (!WriteFileAtomic(target, bytes))
            continue;
        // The new file has the umask's mode until here; the 0700 folder keeps other accounts out
        // meanwhile.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        copied << QFileInfo(target).fileName() + QStringLiteral(" = ") + file;
    }
    if (!copied.isEmpty())
        report += QStringLiteral("Attachments:\r\n  ") + copied.join(QStringLiteral("\r\n  ")) +
                  QStringLiteral("\r\n");
    const QString reportFile = folder + QStringLiteral("Report.txt");
    if (!WriteFileAtomic(reportFile, report.toUtf8()))
        return fail(QStringLiteral("Cannot write ") + reportFile);
    QFile::setPermissions(reportFile, QFile::ReadOwner | QFile::WriteOwner);
    // The path returned is absolute and ends with a slash.
    return folder;
}
