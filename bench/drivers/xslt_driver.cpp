// One file through the XSLT step, the result written to a file.
//   xslt_driver STYLESHEET IN OUT
#include "Converter/XML/OutputFile.h"
#include "Converter/XML/XMLTransform.h"

#include "Driver.h"

int main(int argc, char **argv)
{
    if (argc != 4)
        return driver::usage("xslt_driver STYLESHEET IN OUT");
    return driver::run([&] {
        TXsltStylesheet stylesheet;
        stylesheet.FileName = driver::arg(argv, 1);
        const TXsltResult result = TransformXML(driver::arg(argv, 2), stylesheet);
        if (!result.Ok)
            return false;
        WriteOutputFile(driver::arg(argv, 3), result.Output);
        return true;
    });
}
