/*
 * Keeps the options of a report: its type, destination and column layout. A new set starts as PDF
 * with the default layout; LoadFromIni then replaces type and layout with the stored ones, and
 * SaveToIni writes those two back. Changing the type goes through SetConvertType, which keeps the
 * extension and destination in step with it.
 */
#include "Report/pmReportProp.h"

#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"
#include "Report/Output/ReportOutput.h"
#include "Report/ReportTask.h"

namespace {

// Stored types are positions in this list, and the type is the position plus 100: pdf is 3, so
// 103. KExtensions must keep the same order.
const QString KReportTypeNames = QStringLiteral("text,excel,csv,pdf,html");
const char *const KExtensions[] = {"txt", "xlsx", "csv", "pdf", "html"};

} // namespace

QString ReportDefaultExt(int ReportType)
{
    // Keeps the index inside KExtensions; a type out of range has an empty extension.
    if (ReportType < KFirstReportType || ReportType > KLastReportType)
        return QString();
    return QLatin1String(KExtensions[ReportType - KFirstReportType]);
}

QString ReportDefaultName(int ReportType)
{
    return _(QStringLiteral("Report")) + u'.' + ReportDefaultExt(ReportType);
}

TPMReportProperties::TPMReportProperties()
{
    Layout()->Paper()->SetOptions(ppoFitToPage | ppoAutosize);
    OpenDestination = false;
    // Comes before LoadDefaultLayout, which takes its columns from the project.
    if (TProjectData *project = ProjectData())
        project->PrepareReport();
    SetConvertType(KPDFReportType);
    Layout()->ViewProperties = rstFullFileName;
    LoadDefaultLayout();
}

void TPMReportProperties::SetConvertType(int Value)
{
    FConvertType = Value;
    // Such a value is stored, but the extension and destination stay as they are.
    if (Value <= 99)
        return;
    SetDefaultExt(ReportDefaultExt(Value));
    // Only the folder of the old destination survives. Switching to PDF turns "C:\Out\list.csv"
    // into "C:\Out\Report.pdf" when the name is untranslated; a bare file name gets the start
    // folder.
    QString folder = ExtractPathPart(Destination());
    if (folder.isEmpty())
        folder = GetStartFolder();
    SetDestination(IncludeTrailingDelimiter(folder) + ReportDefaultName(Value));
}

bool TPMReportProperties::CanStart() const
{
    return !Destination().trimmed().isEmpty();
}

void TPMReportProperties::LoadDefaultLayout()
{
    TProjectData *project = ProjectData();
    TxmlNode *scheme = project ? project->SchemeXML() : nullptr;
    // A layout stored in the project's scheme wins. Otherwise each defined column is added in
    // definition order, and without a project none is added here.
    if (TxmlNode *stored = scheme ? scheme->GetNode(QByteArrayLiteral("Report\\Layout")) : nullptr) {
        Layout()->LoadFromNode(MakeXMLNode(stored));
        return;
    }
    Layout()->Clear();
    if (const TReportColumns *columns = project ? project->ReportColumns() : nullptr)
        for (const auto &def : *columns)
            Layout()->Add(def->Column.Name);
}

void TPMReportProperties::forceFixedOptions()
{
    Layout()->Paper()->SetOptions(ppoFitToPage | ppoAutosize);
    Layout()->ViewProperties = rstFullFileName;
    OpenDestination = false;
}

void TPMReportProperties::LoadFromIni(const IXMLIniPtr &Ini)
{
    TReportProperties::LoadFromIni(Ini);
    // Position 3, pdf, is the default when no type is stored.
    SetConvertType(Ini->ReadOrdValue(QStringLiteral("ReportType"), KReportTypeNames, 3) + 100);
    {
        TXMLIniKeyGuard guard(Ini);
        if (Ini->OpenKey(QStringLiteral("\\Layout"), false)) {
            Layout()->LoadFromNode(Ini->GetKeyNode());
            // A stored layout none of whose columns is defined any more (or an empty one) gives
            // way to the default layout, not to the mandatory column alone.
            if (Layout()->StoredColumnCount() == 0)
                LoadDefaultLayout();
        }
    }
    // Runs last so that the fixed options override whatever loading has set.
    forceFixedOptions();
}

void TPMReportProperties::SaveToIni(const IXMLIniPtr &Ini)
{
    // Only the format and the layout persist: the key is emptied of anything written before.
    Ini->SectionClear();
    // Written before the layout key is opened, so that the type lands in the key where LoadFromIni
    // reads it.
    Ini->WriteOrdValues(QStringLiteral("ReportType"), KReportTypeNames, FConvertType - 100);
    TXMLIniKeyGuard guard(Ini);
    Ini->OpenKey(QStringLiteral("\\Layout"), true);
    Layout()->SaveToNode(Ini->GetKeyNode());
}

bool TPMReportProperties::CheckReportCorrect()
{
    // A report needs both the folder source of mode 0 and a columns builder, so both have to be
    // registered before this is asked.
    return ReportSourceManager().HasSource(0) && ReportColumnsBuilder() != nullptr;
}

void registerPMReportProp()
{
    ReportPropertiesClass() = &TPMReportProperties::staticMetaObject;
}
