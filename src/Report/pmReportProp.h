// The option set of a file-list report: the format as a report type 100..104, the column layout
// with its paper, and the destination. The settings file keeps only the format and the layout.
#pragma once
#include "Converter/Core/Window/FormPlacement.h"
#include "Report/ReportProp.h"

#include <QString>

class TDataStore;

// Extension of each report type (100 "txt" ... 104 "html"); empty outside the range.
QString ReportDefaultExt(int ReportType);
// The name the program gives a report of the type ("Report.pdf", translated).
QString ReportDefaultName(int ReportType);

class TPMReportProperties : public TReportProperties
{
    Q_OBJECT
    Q_PROPERTY(int ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(bool ShowPaperOptions READ ShowPaperOptions)

public:
    // A PDF report named Report in the start folder, with the default layout.
    Q_INVOKABLE TPMReportProperties();

    int ConvertType() const { return FConvertType; }
    // Report types set the extension and rename the destination's file within its folder.
    void SetConvertType(int Value);
    bool ShowPaperOptions() const { return FConvertType == 103; }
    // The task registered for the report type.
    int ConvertTypeOrigin() const override { return FConvertType; }

    bool CanStart() const override;
    // "ReportType" and "\Layout" only.
    void SaveToIni(const IXMLIniPtr &Ini) override;
    void LoadFromIni(const IXMLIniPtr &Ini) override;
    // Called by the folder source before it fills its store.
    virtual void InitStore(TDataStore *) {}

    // The scheme's "Report\Layout", else every column definition in definition order.
    void LoadDefaultLayout();

    // A source for report mode 0 and a column-description builder exist.
    static bool CheckReportCorrect();

private:
    void forceFixedOptions();

    int FConvertType = 0;
};

// Registers the option-set class reference of reports.
void registerPMReportProp();
