// The source list of a folder tree as the command line builds it ("-r", sorted by name), written
// one path a line to standard output.
//   filelist_driver ROOT
#include "Common/FileList.h"
#include "Common/cmProp.h"
#include "Converter/Core/ConvCmdKeys.h"

#include "Driver.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char **argv)
{
    if (argc != 2)
        return driver::usage("filelist_driver ROOT");
    QCoreApplication app(argc, argv);
    const QString root = driver::arg(argv, 1);
    return driver::run([&] {
        TCustomProperties props;
        TConverterCommandKeys keys(&props);
        keys.ProcessCommandLine(QStringList{QStringLiteral("prog"), QStringLiteral("-r"),
                                            QStringLiteral("-sort"), QStringLiteral("n")});
        keys.CreateFileList(root);
        QByteArray out;
        for (int i = 0; i < props.List()->Count(); ++i)
            out += QFile::encodeName(props.List()->GetFile(i)) + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return props.List()->Count() > 0;
    });
}
