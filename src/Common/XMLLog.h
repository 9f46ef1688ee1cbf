// The XML log of a conversion batch: one element per source with its result and
// destination, plus groups of sources combined into one output.
#pragma once
#include <QString>
#include <memory>
#include <vector>

class TxmlNode;

// Result words of the "result" attribute; lcrRetry writes none (no result yet).
enum TLogConvertResult { lcrOK, lcrCancel, lcrSkip, lcrRetry };

// The word stored for a result: "success", "cancel", "skip", or "" for lcrRetry.
QString LogConvertResultWord(TLogConvertResult Res);

class TXMLLog
{
public:
    explicit TXMLLog(void *AOwner = nullptr);
    // Writes the log to FileName (when set), whole or not at all.
    ~TXMLLog();
    TXMLLog(const TXMLLog &) = delete;
    TXMLLog &operator=(const TXMLLog &) = delete;

    // Names the file. The log is always written anew, so the mode (a TLogMode) is ignored.
    void Open(const QString &FileName);
    template <typename TMode> void Open(const QString &FileName, TMode) { Open(FileName); }

    TxmlNode *AddSource(const QString &FileName, const QString &FileType, TLogConvertResult Res);
    // No result yet; an empty type becomes the file's lower-case extension.
    TxmlNode *AddSource(const QString &FileName, const QString &FileType = QString());
    TxmlNode *AddInfo(const QString &Name);
    void SetConvertResult(TLogConvertResult Res, const QString &Reason = QString());
    TxmlNode *AddDestination(const QString &FileName);
    void StartCombine();
    void EndCombine();
    void MergeLog(const QString &FileName);

    TxmlNode *CurrentSource() const;
    void *Owner() const { return FOwner; }
    TxmlNode *XML() const { return FLog.get(); }
    QString FileName() const { return FFileName; }
    bool IsOpen() const { return FIsOpen; }

private:
    bool Save() const;

    void *FOwner;
    std::unique_ptr<TxmlNode> FLog;
    std::unique_ptr<std::vector<TxmlNode *>> FCombine;
    TxmlNode *FCurrentSources = nullptr;
    QString FFileName;
    bool FIsOpen = false;
};
