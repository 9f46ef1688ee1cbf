#include "Report/Output/ReportOutput.h"

#include <array>

namespace {

std::array<TReportOutputClass, KLastReportType - KFirstReportType + 1> &outputClasses()
{
    static std::array<TReportOutputClass, KLastReportType - KFirstReportType + 1> classes;
    return classes;
}

} // namespace

void RegisterReportOutput(int ReportType, TReportOutputClass OutputClass)
{
    if (ReportType < KFirstReportType || ReportType > KLastReportType)
        return;
    outputClasses()[size_t(ReportType - KFirstReportType)] = std::move(OutputClass);
}

const TReportOutputClass *ReportOutputClass(int ReportType)
{
    if (ReportType < KFirstReportType || ReportType > KLastReportType)
        return nullptr;
    const TReportOutputClass &cls = outputClasses()[size_t(ReportType - KFirstReportType)];
    return cls ? &cls : nullptr;
}
