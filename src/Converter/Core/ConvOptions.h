// The program's global options, kept by the application object under the settings key "Options".
#pragma once
#include "Common/xRtti.h"
#include "Common/xXMLIni.h"

#include <QObject>
#include <QString>

namespace ConvOptionsTypes {
Q_NAMESPACE
enum TSortOrder { sotFilesAfterFolders, sotFilesBeforeFolders };
Q_ENUM_NS(TSortOrder)
} // namespace ConvOptionsTypes
using ConvOptionsTypes::TSortOrder;
using enum ConvOptionsTypes::TSortOrder;

class TConverterOptions : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString LogPathCmd MEMBER FLogPath)
    Q_PROPERTY(bool ShowLogDialog MEMBER FShowLogDialog)
    Q_PROPERTY(ConvOptionsTypes::TSortOrder SortOrder MEMBER FSortOrder)
    Q_PROPERTY(int MaxDownloadSize MEMBER FMaxDownloadSize)
    Q_PROPERTY(int DownloadTimeout MEMBER FDownloadTimeout)
public:
    // Defaults of the download limits: megabytes of one response body, seconds of one
    // downloaded file.
    static constexpr int DefaultMaxDownloadSize = 256;
    static constexpr int DefaultDownloadTimeout = 180;

    Q_INVOKABLE explicit TConverterOptions(QObject *AOwner = nullptr);

    // Read and write the declared properties at the store's current key.
    virtual void Load(const IXMLIniPtr &Ini);
    virtual void Save(const IXMLIniPtr &Ini);

    // The folder for conversion logs: LogPathCmd, or the temporary folder, with a trailing "/".
    QString LogPath() const;

    QString LogPathCmd() const { return FLogPath; }
    void SetLogPathCmd(const QString &Value) { FLogPath = Value; }
    bool ShowLogDialog() const { return FShowLogDialog; }
    void SetShowLogDialog(bool Value) { FShowLogDialog = Value; }
    TSortOrder SortOrder() const { return FSortOrder; }
    void SetSortOrder(TSortOrder Value) { FSortOrder = Value; }
    // The largest response body a download takes, in megabytes (0 or less: the default).
    int MaxDownloadSize() const { return FMaxDownloadSize; }
    void SetMaxDownloadSize(int Value) { FMaxDownloadSize = Value; }
    // How long one downloaded file may take in all, in seconds (0 or less: the default).
    int DownloadTimeout() const { return FDownloadTimeout; }
    void SetDownloadTimeout(int Value) { FDownloadTimeout = Value; }

private:
    QString FLogPath;
    bool FShowLogDialog = true;
    TSortOrder FSortOrder = sotFilesAfterFolders;
    int FMaxDownloadSize = DefaultMaxDownloadSize;
    int FDownloadTimeout = DefaultDownloadTimeout;
};
