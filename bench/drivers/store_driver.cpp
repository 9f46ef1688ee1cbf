// A folder into the file store as the browser fills it: listing, one record per file, the display
// sort. With "props", the information task then reads every file's document properties and the
// run ends when the last has arrived.
//   store_driver fill|props FOLDER
#include "Common/MessageBus.h"
#include "Report/UniFileStore.h"

#include "Driver.h"
#include "FillStore.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    const bool props = argc == 3 && std::strcmp(argv[1], "props") == 0;
    if (argc != 3 || (!props && std::strcmp(argv[1], "fill") != 0))
        return driver::usage("store_driver fill|props FOLDER");
    QCoreApplication app(argc, argv);
    const QString folder = driver::arg(argv, 2);
    TMessageBus bus;
    SetGlobalMessageBus(&bus);
    bool finished = false;
    bus.Subscribe(
        QStringLiteral("files.file.update.finish"), &finished,
        TMessageBusClientEvent([&](IMessageBus *, const QString &, Variant &) { finished = true; }));
    const int code = driver::run([&] {
        auto store = TDataStore::New<TUniFileStore>(QStringLiteral("files"));
        driver::fillStore(*store, folder, props);
        while (props && !finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return store->Data()->RecordCount() > 0;
    });
    bus.Unsubscribe(static_cast<const void *>(&finished));
    SetGlobalMessageBus(nullptr);
    return code;
}
