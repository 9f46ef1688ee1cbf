/*
 * Turns a saved resume file back into a running batch. ContinuePausedWork fills an option set of
 * the default class from the file, gives it a new log and hands it, with the matching scheme
 * element, to the caller's runner. The option set is owned here and freed on return, so the runner
 * must be done with it by then.
 */
#include "Converter/Core/cmPausedWork.h"

#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The scheme's convert element whose value is the target, letter case ignored.
TxmlNode *converterNode(const QString &ConvertType)
{
    TProjectData *project = ProjectData();
    TxmlNode *scheme = project ? project->SchemeXML() : nullptr;
    TxmlNode *converters = scheme ? scheme->FindNode(QByteArrayLiteral("converters")) : nullptr;
    if (!converters)
        return nullptr;
    for (TxmlNode *node : *converters)
        if (node->IsName(QByteArrayLiteral("convert")) &&
            node->Values(QByteArrayLiteral("value")).compare(ConvertType, Qt::CaseInsensitive) == 0)
            return node;
    return nullptr;
}

} // namespace

QString PausedWorkLogFileName()
{
    // A free name taken as a folder, given back at once: its name starts the log's.
    const QString base = GetUniqueTempPath();
    QDir().rmdir(base);
    for (int n = 0; n < 100; ++n) {
        const QString name = base + QStringLiteral("%1.log").arg(n, 2, 10, QLatin1Char('0'));
        // O_EXCL refuses a name that exists, so testing and taking the name are one step; the
        // tries run from base00.log to base99.log.
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            break; // the folder refuses files: the log's writer reports it
    }
    // Reached after a hundred taken names or another error; this call has created no file then.
    return base + QStringLiteral("00.log");
}

bool ContinuePausedWork(const TPausedWorkRunner &Run, const QString &FileName)
{
    const QMetaObject *cls = DefaultPropertiesClass();
    if (!cls)
        throw EAssertionFailed("PropertiesClass not defined");
    std::unique_ptr<QObject> obj(cls->newInstance());
    auto *props = qobject_cast<TCustomProperties *>(obj.get());
    if (!props)
        throw EAssertionFailed("PropertiesClass not defined");
    const TPausedWorkState state = ReadPausedWork(props, FileName);
    if (state == pwsNone)
        return false;
    if (state == pwsNoFiles) {
        ShowPrompt(QStringLiteral("Can not continue paused work"), mtError);
        return false;
    }
    // Looked up after the read, because the target comes from the resume file; a null node is
    // handed on as it is.
    TxmlNode *node = converterNode(props->GetConvertTypeCmd());
    props->SetLogFileName(PausedWorkLogFileName());
    props->SetLogVerbosity(lvDetail);
    if (Run)
        Run(node, props);
    return true;
}
