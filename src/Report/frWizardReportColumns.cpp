#include "Report/frWizardReportColumns.h"

#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"
#include "Report/pmReportProp.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char *const KColumnProperty = "column";
constexpr int KBoxesPerColumn = 9;
constexpr int KMargin = 15;
constexpr int KGap = 6;

} // namespace

TWizardReportColumnsFrame::TWizardReportColumnsFrame(QWidget *AOwner) : TCommonWizardReportFrame(AOwner)
{
    Label1->setText(_(QStringLiteral("Set columns to print")));
    gbColumns = new QGroupBox(_(QStringLiteral("Columns")), pnClient);
    gbColumns->setObjectName(QStringLiteral("gbColumns"));
    auto *client = new QVBoxLayout(pnClient);
    client->addWidget(gbColumns);
    client->addStretch(1);
}

void TWizardReportColumnsFrame::createBoxes()
{
    TProjectData *project = ProjectData();
    const TReportColumns *columns = project ? project->ReportColumns() : nullptr;
    if (!columns)
        return;
    const int secondLeft = gbColumns->contentsRect().width() / 2 + 5;
    int top = KMargin;
    int bottom = 0;
    for (const auto &def : *columns) {
        if (FBoxes.size() == KBoxesPerColumn)
            top = KMargin;
        auto *box = new QCheckBox(_(def->Column.Caption), gbColumns);
        box->setProperty(KColumnProperty, def->Column.Name);
        box->adjustSize();
        box->move(FBoxes.size() < KBoxesPerColumn ? KMargin : secondLeft, top);
        top += box->height() + KGap;
        bottom = std::max(bottom, box->y() + box->height());
        FBoxes << box;
    }
    gbColumns->setFixedHeight(bottom + KGap);
}

void TWizardReportColumnsFrame::Load()
{
    TCommonWizardReportFrame::Load();
    if (FBoxes.isEmpty())
        createBoxes();
    TPMReportProperties *props = Properties();
    if (!props)
        return;
    for (QCheckBox *box : std::as_const(FBoxes))
        box->setChecked(props->Layout()->Find(box->property(KColumnProperty).toString()) != nullptr);
}

void TWizardReportColumnsFrame::Save()
{
    TCommonWizardReportFrame::Save();
    TPMReportProperties *props = Properties();
    if (!props)
        return;
    props->Layout()->Clear();
    for (QCheckBox *box : std::as_const(FBoxes))
        if (box->isChecked())
            props->Layout()->Add(box->property(KColumnProperty).toString());
}

void registerWizardReportColumns()
{
    RegisterWizardFrame(&TWizardReportColumnsFrame::staticMetaObject, QStringLiteral("ReportColumns"));
}
