// Writers the report tests register for a while: one that writes a fixed text, one that fails
// halfway through.
#pragma once
#include "Converter/Core/cmTask.h"
#include "Report/Output/ReportOutput.h"

#include <QIODevice>
#include <optional>

namespace reporttest {

class TFakeOutput : public TReportOutput
{
public:
    explicit TFakeOutput(bool Fail) : FFail(Fail) {}
    void Process(QIODevice &Stream, TReportProperties *, TReportStyle *, TMemData *,
                 const TReportSourceData &) override
    {
        Stream.write("partial report");
        if (FFail)
            throw EInOutError("the writer failed");
    }

private:
    bool FFail;
};

// Registers a writer (or none) for a report type while it lives, then puts back what was there.
class TWriterScope
{
public:
    enum TKind { wkNone, wkWriting, wkFailing };
    TWriterScope(int ReportType, TKind Kind) : FType(ReportType)
    {
        if (const TReportOutputClass *cls = ReportOutputClass(ReportType))
            FOld = *cls;
        TReportOutputClass made;
        if (Kind != wkNone)
            made = [Kind] { return std::unique_ptr<TReportOutput>(new TFakeOutput(Kind == wkFailing)); };
        RegisterReportOutput(ReportType, made);
    }
    ~TWriterScope() { RegisterReportOutput(FType, FOld); }
    TWriterScope(const TWriterScope &) = delete;
    TWriterScope &operator=(const TWriterScope &) = delete;

private:
    int FType;
    TReportOutputClass FOld;
};

} // namespace reporttest
