/*
 * Builds analytics hits as form-encoded text and hands them to the transport. The send methods
 * assemble only their own fields; Post puts the protocol version, the property ID and the client
 * ID in front. The client ID is computed once, in the constructor. With a null transport the hits
 * are still built, then dropped in Post.
 */
#include "Converter/Core/GA.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>

namespace {

// Escapes characters such as & and =, so that a value can't break up the fields around it.
QByteArray encoded(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace

TGA::TGA(const QString &appID, const QString &gaID, std::unique_ptr<IAnalyticsTransport> transport)
    : FAppID(appID), FgaID(gaID), FClientID(MakeClientID(appID)), FTransport(std::move(transport))
{
}

QString TGA::MakeClientID(const QString &appID)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QSysInfo::machineUniqueId());
    hash.addData(appID.toUtf8());
    // 32 hex digits are the first 16 bytes of the hash.
    return QString::fromLatin1(hash.result().toHex().left(32));
}

void TGA::sendEvent(const QString &category, const QString &event, qint32 value)
{
    QByteArray fields = "t=event&ec=" + encoded(category) + "&ea=" + encoded(event);
    // A zero value is left out of the hit altogether.
    if (value != 0)
        fields += "&ev=" + QByteArray::number(value);
    Post(fields);
}

void TGA::sendPageView(const QString &page, const QString &caption)
{
    Post("t=pageview&dh=" + encoded(FAppID) + "&dp=" + encoded(page) + "&dt=" + encoded(caption));
}

void TGA::sendSystemInfo()
{
    // Without a GUI application there is no screen to ask, and the size goes out as 0x0.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const QSize size = screen ? screen->size() : QSize(0, 0);
    Post("sr=" + QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()) +
         "&ul=" + encoded(QLocale().name().section(QLatin1Char('_'), 0, 0)));
}

void TGA::Abort()
{
    if (FTransport)
        FTransport->Abort();
}

void TGA::Post(const QByteArray &fields)
{
    if (!FTransport)
        return;
    // Failures are neither reported nor retried.
    FTransport->Post("v=1&tid=" + encoded(FgaID) + "&cid=" + encoded(FClientID) + "&" + fields);
}
