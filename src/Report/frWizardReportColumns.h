// The report page that chooses the columns ("ReportColumns"): one check box per column definition,
// nine to a column.
#pragma once
#include "Report/frWizardReportType.h"

#include <QList>

class QCheckBox;

class TWizardReportColumnsFrame : public TCommonWizardReportFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardReportColumnsFrame(QWidget *AOwner = nullptr);
    // Makes the boxes on first use, then checks those of the layout's columns.
    void Load() override;
    // The layout becomes the checked columns in box order (the mandatory ones are not added here).
    void Save() override;

    QGroupBox *gbColumns = nullptr;
    QList<QCheckBox *> Boxes() const { return FBoxes; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void createBoxes();
    // Puts the boxes in their two columns and fits the group box's height to them.
    void placeBoxes();

    QList<QCheckBox *> FBoxes; // each names its definition in the property "column"
};

// Registers the page "ReportColumns".
void registerWizardReportColumns();
