#include "Platform/AtomicFile.h"

#include <QSaveFile>

bool WriteFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error)
{
    auto fail = [Error](const QString &why) {
        if (Error)
            *Error = why;
        return false;
    };
    QSaveFile file(FileName);
    // Unbuffered: a buffered QSaveFile loses the write error of its final flush and commits a
    // truncated file when the disk fills up.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(Bytes) != Bytes.size() || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
