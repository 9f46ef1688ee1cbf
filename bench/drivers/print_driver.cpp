// A page of a PDF shown in the print preview: the document opened (empty page slots), then the
// page brought into view, which renders it.
//   print_driver PDF PAGE
#include "Print/NicePreview.h"
#include "Print/frPrintPreview.h"

#include "Driver.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (argc != 3)
        return driver::usage("print_driver PDF PAGE");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString pdf = driver::arg(argv, 1);
    const int page = std::atoi(argv[2]);
    return driver::run([&] {
        TPrintPreviewFrame frame;
        frame.resize(600, 500);
        frame.Open(pdf);
        if (page < 1 || page > frame.PageCount())
            return false;
        frame.GotoPage(page);
        return frame.View->PageLoaded(page - 1);
    });
}
