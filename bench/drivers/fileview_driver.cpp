// A folder shown in the file list sorted by name: the listing into the file store (records and
// display sort, no document properties), then the list view loaded and sorted by name in the
// natural order, folders first.
//   fileview_driver FOLDER
#include "Converter/Core/Window/FileViewTree.h"
#include "Report/UniFileStore.h"

#include "Driver.h"
#include "FillStore.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (argc != 2)
        return driver::usage("fileview_driver FOLDER");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = driver::arg(argv, 1);
    return driver::run([&] {
        auto store = TDataStore::New<TUniFileStore>(QStringLiteral("files"));
        driver::fillStore(*store, folder, false);
        TFileViewTree view;
        view.resize(800, 600);
        view.SetStore(store.get());
        view.SetSortField(QStringLiteral("FileName"));
        view.LoadData(0);
        return view.Model()->Count() == store->Data()->RecordCount() && view.Model()->Count() > 0;
    });
}
