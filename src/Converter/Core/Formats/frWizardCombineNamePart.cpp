/*
 * Lets the user choose between the whole file name and a range of its characters, and keeps the
 * choice as one interval, where Load reads 0 and 0 as the whole name. Prepare looks up the option
 * set and leaves the pointer in FCombine, so it has to run before Load and Save can do anything.
 * UpdateEnabled ties the range fields to the radio buttons, both after loading and after a click.
 */
#include "Converter/Core/Formats/frWizardCombineNamePart.h"

#include "Common/cmProp.h"
#include "Converter/Core/Formats/CombineProp.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

TWizardCombineNamePartFrame::TWizardCombineNamePartFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Select range you want to analyze for grouping files"));
    rbAll = new QRadioButton(QStringLiteral("Analize all file name"), pnClient);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbPart = new QRadioButton(QStringLiteral("Analize part of the file name"), pnClient);
    rbPart->setObjectName(QStringLiteral("rbPart"));
    const auto field = [this](const char *Name) {
        auto *spin = new QSpinBox(pnClient);
        spin->setObjectName(QLatin1String(Name));
        // Starting at 1 keeps a typed range from ever being 0 and 0, the pair Load takes for the
        // whole name.
        spin->setRange(1, 32767);
        return spin;
    };
    lbFrom = new QLabel(QStringLiteral("From:"), pnClient);
    edFrom = field("edFrom");
    lbFrom->setBuddy(edFrom);
    lbTo = new QLabel(QStringLiteral("To:"), pnClient);
    edTo = field("edTo");
    lbTo->setBuddy(edTo);
    auto *grid = new QGridLayout(pnClient);
    grid->addWidget(rbAll, 0, 0, 1, 5);
    grid->addWidget(rbPart, 1, 0, 1, 5);
    grid->addWidget(lbFrom, 2, 0);
    grid->addWidget(edFrom, 2, 1);
    grid->addWidget(lbTo, 2, 2);
    grid->addWidget(edTo, 2, 3);
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(3, 1);
    connect(rbAll, &QRadioButton::clicked, this, [this] { UpdateEnabled(); });
    connect(rbPart, &QRadioButton::clicked, this, [this] { UpdateEnabled(); });
}

void TWizardCombineNamePartFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    TCustomProperties *props = Properties();
    // The cast gives null for a property of another class, and Load and Save then leave the range
    // alone.
    FCombine =
        props ? qobject_cast<TCombineProperties *>(props->FindProperty(QStringLiteral("Combine"))) : nullptr;
}

void TWizardCombineNamePartFrame::Load()
{
    TCommonWizardFrame::Load();
    if (!FCombine)
        return;
    const TNamePartInterval range = FCombine->NamePartInterval();
    const bool all = range.X == 0 && range.Y == 0;
    rbAll->setChecked(all);
    rbPart->setChecked(!all);
    // A stored 3 and 7 checks rbPart and shows 3 and 7; a stored 0 and 0 checks rbAll, and both
    // fields clamp to 1.
    edFrom->setValue(range.X);
    edTo->setValue(range.Y);
    // Setting the buttons from code does not emit clicked, so the fields have to be updated by
    // hand here.
    UpdateEnabled();
}

void TWizardCombineNamePartFrame::UpdateEnabled()
{
    const bool part = rbPart->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(lbFrom), static_cast<QWidget *>(edFrom),
                       static_cast<QWidget *>(lbTo), static_cast<QWidget *>(edTo)})
        w->setEnabled(part);
}

void TWizardCombineNamePartFrame::Save()
{
    TCommonWizardFrame::Save();
    if (!FCombine)
        return;
    // With rbAll checked the numbers in the fields are ignored and a default interval is stored.
    FCombine->SetNamePartInterval(rbAll->isChecked() ? TNamePartInterval{}
                                                     : TNamePartInterval{edFrom->value(), edTo->value()});
}

void TWizardCombineNamePartFrame::SelectFirstControl()
{
    (rbAll->isChecked() ? rbAll : rbPart)->setFocus();
}

void registerWizardCombineNamePart()
{
    RegisterWizardFrame(&TWizardCombineNamePartFrame::staticMetaObject, QStringLiteral("CombineNamePart"));
}
