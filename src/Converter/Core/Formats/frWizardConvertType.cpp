/*
 * Offers the scheme's "convert" nodes as radio items and ties the chosen one to the option set's
 * type. The constructor fills FTargets and the radio group in parallel, so one index serves both;
 * Load searches by the "value" attribute and Save writes that attribute back. A click saves and
 * rebuilds at once.
 */
#include "Converter/Core/Formats/frWizardConvertType.h"

#include "Common/cmProp.h"
#include "Common/xXML.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/dmProject.h"

#include <QLabel>
#include <QVBoxLayout>

TConvertTypeWizardFrame::TConvertTypeWizardFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Convert to..."));
    rgConvert = new TxRadioGroup(QStringLiteral("Convert to"), pnClient);
    rgConvert->setObjectName(QStringLiteral("rgConvert"));
    TProjectData *project = ProjectData();
    TxmlNode *scheme = project ? project->SchemeXML() : nullptr;
    // Without a project, scheme or "converters" node the group stays empty, and Save then leaves
    // the type alone.
    if (TxmlNode *converters = scheme ? scheme->FindNode(QByteArrayLiteral("converters")) : nullptr)
        for (TxmlNode *node : *converters)
            if (node->IsName(QByteArrayLiteral("convert"))) {
                // Both appends must stay together: a skipped or reordered item would make Save
                // store another target's type.
                FTargets.append(node);
                rgConvert->addItem(node->Values(QByteArrayLiteral("name")));
            }
    // Ten targets still fit one column; the eleventh brings the second.
    if (FTargets.size() > 10)
        rgConvert->setColumns(2);
    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(rgConvert);
    layout->addStretch(1);
    connect(rgConvert, &TxRadioGroup::itemClicked, this, [this] { SaveAndRebuildChecked(); });
}

void TConvertTypeWizardFrame::Load()
{
    TCommonWizardFrame::Load();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    const QString type = props->GetConvertTypeCmd();
    // The first match wins if two targets share a value.
    for (int i = 0; i < FTargets.size(); ++i)
        if (FTargets.at(i)->Values(QByteArrayLiteral("value")).compare(type, Qt::CaseInsensitive) == 0) {
            rgConvert->setItemIndex(i);
            break;
        }
}

void TConvertTypeWizardFrame::Save()
{
    TCommonWizardFrame::Save();
    TCustomProperties *props = Properties();
    const int index = rgConvert->itemIndex();
    if (props && index >= 0 && index < FTargets.size())
        props->SetConvertTypeStr(FTargets.at(index)->Values(QByteArrayLiteral("value")));
}

void registerWizardConvertType()
{
    RegisterWizardFrame(&TConvertTypeWizardFrame::staticMetaObject, QStringLiteral("ConvertType"));
}
