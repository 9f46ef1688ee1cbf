// Input converters to HTML chosen by the input's extension (a registry units may fill; the
// rendering tasks route a registered extension through it before rendering).
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TCustomTask;

class THTMLExtension
{
public:
    explicit THTMLExtension(TCustomTask *ATask) : FTask(ATask) {}
    virtual ~THTMLExtension() = default;
    THTMLExtension(const THTMLExtension &) = delete;
    THTMLExtension &operator=(const THTMLExtension &) = delete;

    // Writes Src as HTML into Dest (which it may change); false when it cannot.
    virtual bool ToHTML(const QString &Src, QString &Dest) = 0;

    using TFactory = std::function<std::unique_ptr<THTMLExtension>(TCustomTask *Task)>;
    // Maps each extension (without the dot, any case) to the factory.
    static void RegisterExtension(const QStringList &Exts, TFactory Factory);
    static void UnregisterExtension(const QStringList &Exts);
    // Null when nothing is registered for Ext.
    static TFactory Get(const QString &Ext);

    TCustomTask *FTask;
    QString RealDest;           // the final destination
    bool FullProcessed = false; // the converter wrote the final output itself
};
