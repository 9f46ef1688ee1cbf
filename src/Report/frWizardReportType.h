// Wizard pages of a report: the base of both, and the format page ("ReportType").
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

class QButtonGroup;
class QGroupBox;
class TPMReportProperties;

class TCommonWizardReportFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCommonWizardReportFrame(QWidget *AOwner = nullptr);
    // The wizard's option set as a report option set (null for any other).
    TPMReportProperties *Properties() const;
};

// The report format: one radio button per report type; types without a writer are disabled.
class TWizardReportTypeFrame : public TCommonWizardReportFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardReportTypeFrame(QWidget *AOwner = nullptr);
    void Load() override;
    void Save() override;

    QGroupBox *rgFormat = nullptr;
    QButtonGroup *FFormats = nullptr; // ids: report type - 100
};

// Registers the page "ReportType".
void registerWizardReportType();
