/*
 * Starts a set of print choices with its own paper settings and the selected printer; a
 * std::exception from the printer list counts as having no printer, so it does not stop
 * construction.
 */
#include "Converter/Core/Formats/PrintProp.h"

#include "Converter/Core/Formats/HTMProp.h"

TPrintProperties::TPrintProperties() : FPaper(new TPaperProperties(this))
{
    if (!PrinterAvailable())
        return;
    try {
        IPrinterList *list = PrinterList();
        const QStringList names = list->Printers();
        const int index = list->PrinterIndex();
        // The list is asked again after PrinterAvailable, so the index is checked against the
        // names in hand.
        if (index >= 0 && index < names.size())
            Printer = names.at(index);
    } catch (const std::exception &) {
        Printer.clear();
    }
}

bool TPrintProperties::PrinterAvailable()
{
    try {
        IPrinterList *list = PrinterList();
        return list && !list->Printers().isEmpty() && list->PrinterIndex() >= 0;
    } catch (const std::exception &) {
        return false;
    }
}
