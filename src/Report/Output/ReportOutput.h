// The report writers: the base every format's writer derives from and the table of writers by
// report type (100 text, 101 XLSX, 102 CSV, 103 PDF, 104 HTML). A type without a writer is not
// offered and fails cleanly when a report of it runs.
#pragma once
#include <QString>
#include <functional>
#include <memory>

class QIODevice;
class QObject;
class TMemData;
class TMemField;
class TReportProperties;
class TReportStyle;
struct TReportSourceData;

// Percent of the work done; setting Cancel asks to stop (the request stays).
using TReportProgressEvent = std::function<void(QObject *Sender, int Percent, bool &Cancel)>;

class TReportOutput
{
public:
    virtual ~TReportOutput() = default;
    // Writes the report of Qr (the task's copy, on its first record) to Stream. Original is what
    // the source handed over.
    virtual void Process(QIODevice &Stream, TReportProperties *Report, TReportStyle *Style, TMemData *Qr,
                         const TReportSourceData &Original) = 0;

    TReportProgressEvent OnProgress;
    int RecordCount = -1;
    // The name the report gets once it is complete (Stream may be a temporary file beside it);
    // files that go with the report are named after it.
    QString DestFileName;
};

using TReportOutputClass = std::function<std::unique_ptr<TReportOutput>()>;

constexpr int KFirstReportType = 100;
constexpr int KLastReportType = 104;
constexpr int KTextReportType = 100;
constexpr int KExcelReportType = 101;
constexpr int KCSVReportType = 102;
constexpr int KPDFReportType = 103;
constexpr int KHTMLReportType = 104;

// Registers (or replaces) the writer of a report type; types outside 100..104 are ignored.
void RegisterReportOutput(int ReportType, TReportOutputClass OutputClass);
// Null when the type has no writer.
const TReportOutputClass *ReportOutputClass(int ReportType);
inline bool ReportOutputAvailable(int ReportType)
{
    return ReportOutputClass(ReportType) != nullptr;
}

// Every character of a report text shows: a control character (U+0000 to U+001F, U+007F, U+0080
// to U+009F) becomes the escape "\xHH" (hexadecimal, two digits). With KeepBreaks, tab and line
// breaks stay, for texts that may hold several lines.
QString VisibleControls(const QString &Text, bool KeepBreaks);
// The fields that hold a file's name or path (names compared ignoring case): "FileName",
// "FilePath", and the hidden "name" and "path" of the report tree.
bool IsFileNameField(const QString &FieldName);
// A field's display text as a report shows it: a name or path keeps no line break or tab, other
// texts keep them; every other control character is escaped.
QString ReportFieldText(const TMemField &Field);
