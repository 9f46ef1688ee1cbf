// The choices of the print window: printer, copies, pages and the paper.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Formats/PaperProp.h"

#include <QObject>
#include <QString>

namespace PrintTypes {
Q_NAMESPACE
enum TPrintInterval { piAllPages, piSelectedPages, piCurrentPage };
Q_ENUM_NS(TPrintInterval)
} // namespace PrintTypes
using PrintTypes::TPrintInterval;
using enum PrintTypes::TPrintInterval;

class TPrintProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(QString Printer MEMBER Printer)
    Q_PROPERTY(int Copies MEMBER Copies)
    Q_PROPERTY(TPaperProperties *Paper READ Paper)
    Q_PROPERTY(PrintTypes::TPrintInterval Interval MEMBER Interval)
    Q_PROPERTY(QString SelectedPages MEMBER SelectedPages)

public:
    // Printer: the printer selected in the printer list (the default one), empty without printers.
    Q_INVOKABLE TPrintProperties();

    // The system has printers and a default one among them. Never throws.
    static bool PrinterAvailable();

    TPaperProperties *Paper() const { return FPaper; }

    QString Printer;
    int Copies = 1;
    TPrintInterval Interval = piAllPages;
    QString SelectedPages;

private:
    TPaperProperties *FPaper; // child object
};
