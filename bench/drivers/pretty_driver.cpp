// One file pretty-printed as the preview pane prepares it, written to a file.
//   pretty_driver xml|json IN OUT
#include "Converter/XML/XMLFormatter.h"

#include "Driver.h"

#include <QFile>

int main(int argc, char **argv)
{
    if (argc != 4)
        return driver::usage("pretty_driver xml|json IN OUT");
    return driver::run([&] {
        QFile out(driver::arg(argv, 3));
        if (!out.open(QIODevice::WriteOnly))
            return false;
        if (std::strcmp(argv[1], "json") == 0)
            LoadJSONView(driver::arg(argv, 2), out);
        else
            LoadXMLView(driver::arg(argv, 2), out);
        return out.flush();
    });
}
