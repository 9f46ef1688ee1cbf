/*
 * Keeps one process-wide table of report writers and turns field values into text whose control
 * characters show. Registration and lookup share an array indexed by report type minus 100, so a
 * lookup sees what was registered last. ReportFieldText decides by the field's name whether tabs
 * and line breaks stay, and leaves the escaping to VisibleControls.
 */
#include "Report/Output/ReportOutput.h"

#include "Converter/Core/Window/Stores/MemData.h"

#include <algorithm>
#include <array>

namespace {

// Built on the first call, so a writer may register during static initialisation, whatever order
// the units start in.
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
    // The pointer is to the table's own slot: a later registration of the type changes what it
    // points to.
    return cls ? &cls : nullptr;
}

namespace {

bool isControl(char16_t U)
{
    return U < 0x20 || (U >= 0x7F && U <= 0x9F);
}

bool isBreak(char16_t U)
{
    return U == u'\t' || U == u'\n' || U == u'\r';
}

} // namespace

QString VisibleControls(const QString &Text, bool KeepBreaks)
{
    const auto hidden = [KeepBreaks](QChar C) {
        const char16_t u = C.unicode();
        return isControl(u) && !(KeepBreaks && isBreak(u));
    };
    // Most texts hold none: they are shared, not copied.
    if (std::none_of(Text.begin(), Text.end(), hidden))
        return Text;
    static const char KHex[] = "0123456789ABCDEF";
    QString r;
    r.reserve(Text.size() + 16);
    for (const QChar c : Text) {
        if (!hidden(c)) {
            r += c;
            continue;
        }
        // Control characters end at U+009F, so two digits suffice: U+001B gives 1 and B, "\x1B".
        const char16_t u = c.unicode();
        r += QLatin1String("\\x");
        r += QLatin1Char(KHex[(u >> 4) & 0xF]);
        r += QLatin1Char(KHex[u & 0xF]);
    }
    return r;
}

bool IsFileNameField(const QString &FieldName)
{
    for (const char *name : {"FileName", "FilePath", "name", "path"})
        if (FieldName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ReportFieldText(const TMemField &Field)
{
    return VisibleControls(Field.DisplayText(), !IsFileNameField(Field.FieldName()));
}
