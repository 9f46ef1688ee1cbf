// Helpers of the record-store tests: running events until a condition holds, and the program's
// bus recording what a store publishes. Header only: the test executables that include it link
// the libraries it names.
#pragma once
#include "Common/MessageBus.h"
#include "Converter/Core/Window/Stores/FileInfoLst.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace storetest {

// Runs events until Done holds. A fault fails the wait after 20 s instead of hanging the test.
inline bool PumpUntil(const std::function<bool()> &Done)
{
    QTimer wake; // lets the blocking wait come back to look at Done
    wake.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The program's bus for the life of the object, logging a store's publications as
// "add N", "update R/L", "finish" and "delete PATH".
class TStoreEvents
{
public:
    explicit TStoreEvents(const QString &Store)
    {
        SetGlobalMessageBus(&FBus);
        FBus.Subscribe(Store + QStringLiteral(".file.add"), this,
                       TMessageBusClientEvent([this](IMessageBus *, const QString &, Variant &Data) {
                           Log.push_back("add " + std::to_string(Data.toInt()));
                       }));
        FBus.Subscribe(Store + QStringLiteral(".file.update"), this,
                       TMessageBusClientDataEvent([this](IMessageBus *, const QString &, void *Data) {
                           const auto *update = static_cast<const TStoreUpdateData *>(Data);
                           Log.push_back("update " + std::to_string(update->RecNo) + "/" +
                                         std::to_string(update->Level));
                       }));
        FBus.Subscribe(Store + QStringLiteral(".file.update.finish"), this,
                       TMessageBusClientEvent(
                           [this](IMessageBus *, const QString &, Variant &) { Log.push_back("finish"); }));
        FBus.Subscribe(Store + QStringLiteral(".file.delete"), this,
                       TMessageBusClientEvent([this](IMessageBus *, const QString &, Variant &Data) {
                           Log.push_back("delete " + Data.toString().toStdString());
                       }));
    }
    ~TStoreEvents() { SetGlobalMessageBus(nullptr); }
    TStoreEvents(const TStoreEvents &) = delete;
    TStoreEvents &operator=(const TStoreEvents &) = delete;

    int Count(const std::string &Prefix) const
    {
        int n = 0;
        for (const std::string &entry : Log)
            n += entry.rfind(Prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> Log;

private:
    TMessageBus FBus;
};

} // namespace storetest
