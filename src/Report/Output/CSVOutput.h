// The CSV report writer (type 102): a caption line of the columns' labels, then one line per
// record with the layout's columns in layout order, as UTF-8 with a byte-order mark and CR LF.
#pragma once
#include "Report/Output/ReportOutput.h"

class TMemField;

class TCSVOutput : public TReportOutput
{
public:
    void Process(QIODevice &Stream, TReportProperties *Report, TReportStyle *Style, TMemData *Qr,
                 const TReportSourceData &Original) override;

    // The text of the current value as it is written: text values quoted, other values only when
    // they hold the separator, a quote or a line break; a zero date and a null value are empty.
    // Numbers group their digits with a space. A text shows its control characters (see
    // ReportFieldText), and one that starts with "=", "+", "-", "@", a tab or a carriage return
    // gets a leading apostrophe, so that a spreadsheet never reads it as a formula; numbers stay
    // numbers.
    static QString CustomFormat(const TMemField &Field);
};

// Registers the writer for type 102.
void registerCSVOutput();
