// Client of a web-analytics measurement protocol: builds form-encoded hits and hands them to a
// transport. The program ships with no transport, so no hit ever leaves the process.
#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

// Carries a hit's body to the service. Post is called by the sender's worker thread only;
// Abort may be called from another thread to end a post in progress (shut-down).
class IAnalyticsTransport
{
public:
    virtual ~IAnalyticsTransport() = default;
    virtual void Post(const QByteArray &body) = 0;
    virtual void Abort() = 0;
};

class TGA
{
public:
    TGA(const QString &appID, const QString &gaID, std::unique_ptr<IAnalyticsTransport> transport);

    void sendEvent(const QString &category, const QString &event, qint32 value);
    void sendPageView(const QString &page, const QString &caption);
    void sendSystemInfo();
    void Abort();

    const QString &ClientID() const { return FClientID; }
    // The stable client identifier of this installation: a hash that reveals nothing of the
    // machine it is derived from.
    static QString MakeClientID(const QString &appID);

private:
    void Post(const QByteArray &fields);

    QString FAppID;
    QString FgaID;
    QString FClientID;
    std::unique_ptr<IAnalyticsTransport> FTransport;
};
