#include "Converter/HTML/xWordUtils.h"

#include "Common/xFileUtil.h"
#include "Platform/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

bool g_busy = false;

class TBusyScope
{
public:
    TBusyScope() { g_busy = true; }
    ~TBusyScope() { g_busy = false; }
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;
};

// Kept for the run: a new profile costs the program time at every start.
QString profileFolder()
{
    if (!WordProcessorProfile().isEmpty()) {
        QDir().mkpath(WordProcessorProfile());
        return WordProcessorProfile();
    }
    static const QString folder = [] {
        const QString path = RunFolderPath() + QStringLiteral("/office-profile");
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }();
    return folder;
}

QString lastLine(const QByteArray &Output)
{
    const QStringList lines = QString::fromLocal8Bit(Output).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}

} // namespace

QString &WordProcessorPath()
{
    static QString path = QStringLiteral("soffice");
    return path;
}

int &WordProcessorTimeout()
{
    static int timeout = 120000;
    return timeout;
}

QString &WordProcessorProfile()
{
    static QString folder;
    return folder;
}

QString FindWordProcessor()
{
    const QString path = WordProcessorPath();
    if (path.isEmpty())
        return QString();
    if (path.contains(u'/')) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(path);
}

bool WordProcessorBusy()
{
    return g_busy;
}

bool RunWordProcessor(const QString &Source, const QString &Dest, const QString &ConvertTo,
                      const QStringList &Extra, TWordRun *Run)
{
    TWordRun local;
    TWordRun &run = Run ? *Run : local;
    run.Cancelled = false;
    run.Error.clear();
    const QString program = FindWordProcessor();
    if (program.isEmpty()) {
        run.Error = QStringLiteral("LibreOffice (%1) is not installed").arg(WordProcessorPath());
        return false;
    }
    if (g_busy) {
        run.Error = QStringLiteral("LibreOffice is converting another file");
        return false;
    }
    TBusyScope busy;
    // The private output folder of this conversion.
    TTempFolder out;
    QByteArray output;
    int code = 0;
    try {
        QStringList args{QStringLiteral("--headless"),
                         QStringLiteral("--norestore"),
                         QStringLiteral("--nologo"),
                         QStringLiteral("--nodefault"),
                         QStringLiteral("--nolockcheck"),
                         QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(profileFolder()).toString(QUrl::FullyEncoded),
                         QStringLiteral("--convert-to"),
                         ConvertTo};
        args += Extra;
        args << QStringLiteral("--outdir") << out.Path() << QFileInfo(Source).absoluteFilePath();
        code = ExecuteAndPoll(program, args, out.Path(), WordProcessorTimeout(), run.Poll, &output);
    } catch (const std::exception &e) {
        run.Error = QStringLiteral("LibreOffice could not be started: ") + QString::fromUtf8(e.what());
        return false;
    }
    if (code == EXECUTE_CANCELLED_EXIT_CODE) {
        run.Cancelled = true;
        run.Error = QStringLiteral("Cancelled");
        return false;
    }
    if (code == STILL_ACTIVE_EXIT_CODE) {
        run.Error = QStringLiteral("LibreOffice did not finish within %1 s and was stopped")
                        .arg(WordProcessorTimeout() / 1000.0);
        return false;
    }
    // The result is the one file the program wrote into the folder.
    const QFileInfoList made = QDir(out.Path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    if (code != 0 || made.size() != 1 || made.first().size() == 0) {
        const QString detail = lastLine(output);
        run.Error = QStringLiteral("LibreOffice could not convert the file (exit code %1)").arg(code) +
                    (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
        return false;
    }
    if (!MoveOrCopyFile(made.first().absoluteFilePath(), Dest)) {
        run.Error = QStringLiteral("Cannot write file \"%1\"").arg(Dest);
        return false;
    }
    return true;
}

bool ConvertWithWord(const QString &Source, const QString &Dest, TWordRun *Run)
{
    const QString ext = QFileInfo(Dest).suffix().toLower();
    if (ext == QLatin1String("xhtml"))
        return false;
    const QString convertTo = ext == QLatin1String("docx") ? QStringLiteral("docx:MS Word 2007 XML")
                                                           : QStringLiteral("doc:MS Word 97");
    return RunWordProcessor(Source, Dest, convertTo, {}, Run) && QFileInfo::exists(Dest);
}
