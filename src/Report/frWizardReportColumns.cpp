#include "Report/frWizardReportColumns.h"

#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"
#include "Report/pmReportProp.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char *const KColumnProperty = "column";
// Where the boxes go inside the group box, in pixels.
constexpr int KBoxesPerColumn = 9;
constexpr int KMargin = 15;
constexpr int KGap = 6;

} // namespace

TWizardReportColumnsFrame::TWizardReportColumnsFrame(QWidget *AOwner) : TCommonWizardReportFrame(AOwner)
{
    Label1->setText(_(QStringLiteral("Set columns to print")));
    gbColumns = new QGroupBox(_(QStringLiteral("Columns")), pnClient);
    gbColumns->setObjectName(QStringLiteral("gbColumns"));
    // The second column of boxes starts at half the group box's width: placed again when it changes.
    gbColumns->installEventFilter(this);
    auto *client = new QVBoxLayout(pnClient);
    client->addWidget(gbColumns);
    client->addStretch(1);
}

bool TWizardReportColumnsFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == gbColumns && Event->type() == QEvent::Resize)
        placeBoxes();
    return TCommonWizardReportFrame::eventFilter(Watched, Event);
}

void TWizardReportColumnsFrame::createBoxes()
{
    TProjectData *project = ProjectData();
    const TReportColumns *columns = project ? project->ReportColumns() : nullptr;
    if (!columns)
        return;
    for (const auto &def : *columns) {
        auto *box = new QCheckBox(_(def->Column.Caption), gbColumns);
        box->setProperty(KColumnProperty, def->Column.Name);
        box->adjustSize();
        // Made after the page may have been shown: a child added then stays hidden unless told.
        box->show();
        FBoxes << box;
    }
    placeBoxes();
}

void TWizardReportColumnsFrame::placeBoxes()
{
    if (FBoxes.isEmpty())
        return;
    // Nine to a column, 6 pixels apart; the second column at half the group box's width, and the
    // group box never so narrow that the columns overlap.
    int widest = 0;
    for (const QCheckBox *box : std::as_const(FBoxes))
        widest = std::max(widest, box->width());
    if (FBoxes.size() > KBoxesPerColumn)
        gbColumns->setMinimumWidth(2 * (2 * KMargin + widest));
    const int secondLeft = std::max(gbColumns->width() / 2 + 5, 2 * KMargin + widest);
    int top = KMargin;
    int bottom = 0;
    for (int i = 0; i < FBoxes.size(); ++i) {
        QCheckBox *box = FBoxes[i];
        if (i == KBoxesPerColumn)
            top = KMargin;
        box->move(i < KBoxesPerColumn ? KMargin : secondLeft, top);
        top += box->height() + KGap;
        bottom = std::max(bottom, box->y() + box->height());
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
