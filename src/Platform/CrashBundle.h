// The local crash reporter: a failure's report text and copies of its attachments are kept in a
// private folder of the user's data folder. Nothing is sent anywhere.
#pragma once
#include <QString>
#include <QStringList>

struct TCrashReportData
{
    QString ExceptionClass;
    QString Message;
    QStringList Lines;       // custom report lines
    QStringList Attachments; // files to copy into the bundle
};

// Makes a new folder (mode 0700) below ParentFolder holding "Report.txt" and a copy (mode 0600)
// of every attachment that can be read. Returns the folder; empty (and Error) when it could
// not be made.
QString WriteCrashBundle(const QString &ParentFolder, const TCrashReportData &Data, QString *Error = nullptr);
