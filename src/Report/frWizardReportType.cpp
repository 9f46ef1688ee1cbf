/*
 * Links a group of radio buttons to the report type of the wizard's option set. Load checks the
 * button of the current type, Save writes the checked one back, and a click saves and rebuilds at
 * once. Load and Save must use the same offset between button id and type.
 */
#include "Report/frWizardReportType.h"

#include "Platform/GetText.h"
#include "Report/Output/ReportOutput.h"
#include "Report/pmReportProp.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TCommonWizardReportFrame::TCommonWizardReportFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner) {}

TPMReportProperties *TCommonWizardReportFrame::Properties() const
{
    // Gives null when there is no option set or it is of another class, so callers test the
    // result.
    return qobject_cast<TPMReportProperties *>(TCommonWizardFrame::Properties());
}

TWizardReportTypeFrame::TWizardReportTypeFrame(QWidget *AOwner) : TCommonWizardReportFrame(AOwner)
{
    Label1->setText(_(QStringLiteral("Select report file format")));
    rgFormat = new QGroupBox(_(QStringLiteral("Format")), pnClient);
    rgFormat->setObjectName(QStringLiteral("rgFormat"));
    FFormats = new QButtonGroup(rgFormat);
    auto *items = new QVBoxLayout(rgFormat);
    // The order is that of the report types: PDF has index 3 and so type KFirstReportType + 3. A
    // new type needs its name here too, as the loop's bound comes from the constants and not from
    // this array.
    const char *const names[] = {"Text", "Excel", "CSV", "PDF", "HTML"};
    for (int i = 0; i <= KLastReportType - KFirstReportType; ++i) {
        auto *button = new QRadioButton(_(QLatin1String(names[i])), rgFormat);
        button->setObjectName(QStringLiteral("rbFormat%1").arg(i));
        FFormats->addButton(button, i);
        items->addWidget(button);
    }
    auto *client = new QVBoxLayout(pnClient);
    client->addWidget(rgFormat);
    client->addStretch(1);
    // The list of pages follows the format at once.
    connect(FFormats, &QButtonGroup::idClicked, this, [this](int) { SaveAndRebuild(); });
}

void TWizardReportTypeFrame::Load()
{
    TCommonWizardReportFrame::Load();
    // A type without a button gives null here, and the selection stays as it was.
    if (TPMReportProperties *props = Properties())
        if (QAbstractButton *button = FFormats->button(props->ConvertType() - KFirstReportType))
            button->setChecked(true);
}

void TWizardReportTypeFrame::Save()
{
    TCommonWizardReportFrame::Save();
    TPMReportProperties *props = Properties();
    // The id is -1 while no button is checked, and the option set then keeps its type.
    if (props && FFormats->checkedId() >= 0)
        props->SetConvertType(FFormats->checkedId() + KFirstReportType);
}

void registerWizardReportType()
{
    RegisterWizardFrame(&TWizardReportTypeFrame::staticMetaObject, QStringLiteral("ReportType"));
}
