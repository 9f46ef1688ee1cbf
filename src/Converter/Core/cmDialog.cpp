/*
 * Gives dialogs a shared font, translation and white panel, and holds one process-wide main form
 * pointer.
 */
#include "Converter/Core/cmDialog.h"

#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QFrame>
#include <QPointer>

namespace {

// QPointer becomes null when the form is destroyed, so callers get null, not a dangling pointer.
QPointer<QWidget> &mainForm()
{
    static QPointer<QWidget> form;
    return form;
}

} // namespace

TCommonDialog::TCommonDialog(QWidget *Parent) : QDialog(Parent) {}

void TCommonDialog::FormCreate()
{
    QFont f = font();
    f.setPixelSize(ScaleByScreenDPI(13));
    setFont(f);
    TranslateComponent(this);
}

QFrame *TCommonDialog::CreateBackgroundPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnBkgnd"));
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    return panel;
}

QWidget *ApplicationMainForm()
{
    return mainForm().data();
}

void SetApplicationMainForm(QWidget *Form, bool Force)
{
    // A destroyed form counts as none here, so its successor needs no Force.
    if (!Form || Force || !mainForm())
        mainForm() = Form;
}
