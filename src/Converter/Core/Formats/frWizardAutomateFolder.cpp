/*
 * Builds a wizard page with a folder field and a timeout field, and moves both values between the
 * widgets and the automation settings held in FAutomate. Load and Save run the base version first
 * and then stop if FAutomate is null, so the page's own fields are neither filled nor stored.
 */
#include "Converter/Core/Formats/frWizardAutomateFolder.h"

#include "Common/MessageBusIntf.h"
#include "Common/cmProp.h"
#include "Converter/Core/Formats/AutomateProp.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/cmTaskController.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <memory>

TAutomateFolderWizardFrame::TAutomateFolderWizardFrame(QWidget *AOwner) : TCustomAutomateWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("The task will be executed after changes in the folder appeared"));
    auto *lbFolder = new QLabel(QStringLiteral("Folder to watch:"), pnAutomate);
    edFolder = new TButtonEdit(pnAutomate);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    lbFolder->setBuddy(edFolder);
    auto *lbTimeout = new QLabel(QStringLiteral("Timeout"), pnAutomate);
    edTimeout = new QSpinBox(pnAutomate);
    edTimeout->setObjectName(QStringLiteral("edTimeout"));
    // The spin box clamps to this range, so a stored Interval of 0 is shown as 1 and written back
    // as 1 by Save.
    edTimeout->setRange(1, 10000);
    edTimeout->setValue(1);
    lbTimeout->setBuddy(edTimeout);
    auto *lbSec = new QLabel(QStringLiteral("sec"), pnAutomate);
    auto *grid = new QGridLayout(pnAutomate);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(lbFolder, 0, 0);
    grid->addWidget(edFolder, 0, 1, 1, 3);
    grid->addWidget(lbTimeout, 1, 0);
    grid->addWidget(edTimeout, 1, 1);
    grid->addWidget(lbSec, 1, 2);
    grid->setColumnStretch(3, 1);
}

void TAutomateFolderWizardFrame::Load()
{
    TCustomAutomateWizardFrame::Load();
    if (!FAutomate)
        return;
    edFolder->setText(FAutomate->WatchFolder);
    if (FAutomate->WatchFolder.isEmpty()) {
        // A subscriber may fill in the option set; the page reads nothing back.
        std::unique_ptr<TCmdRequest> request(NewCmdRequest(Properties()));
        // The request belongs to the unique_ptr and is freed at the end of this block; the bus is
        // handed only a raw pointer to it.
        request->Source.clear();
        request->Params.clear();
        if (IMessageBusEx *bus = GlobalMessageBus())
            bus->Publish(QStringLiteral("cmd.params.request"), request.get(), false);
    }
    edTimeout->setValue(FAutomate->Interval);
}

void TAutomateFolderWizardFrame::Save()
{
    TCustomAutomateWizardFrame::Save();
    if (!FAutomate)
        return;
    FAutomate->WatchFolder = edFolder->text();
    FAutomate->Interval = edTimeout->value();
    // Set after the base Save, so folder watching stands even if the base has stored another mode.
    FAutomate->Automate = atFolder;
}

void registerWizardAutomateFolder()
{
    RegisterWizardFrame(&TAutomateFolderWizardFrame::staticMetaObject, QStringLiteral("AutomateFolder"));
}
