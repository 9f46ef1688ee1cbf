/*
 * Builds and searches the table that says which property of a control class carries the control's
 * value. Class and property are stored as one text joined by "=", and a lookup splits it again.
 * Where a class has several entries, the order of registration decides. One shared instance is
 * made on first use, with the entries from the constructor already in place.
 */
#include "Converter/Core/Wizard/PropMan.h"

#include "Converter/Core/Wizard/xWizardControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

QString classNameOf(const QMetaObject &Meta)
{
    return QString::fromLatin1(Meta.className());
}

} // namespace

TPropertyManager::TPropertyManager()
{
    RegisterProperty(classNameOf(TxRadioGroup::staticMetaObject), QStringLiteral("itemIndex"));
    RegisterProperty(classNameOf(QLineEdit::staticMetaObject), QStringLiteral("text"));
    RegisterProperty(classNameOf(QCheckBox::staticMetaObject), QStringLiteral("checked"));
    RegisterProperty(classNameOf(QComboBox::staticMetaObject), QStringLiteral("currentText"));
    RegisterProperty(classNameOf(TButtonEdit::staticMetaObject), QStringLiteral("text"));
    RegisterProperty(classNameOf(QPlainTextEdit::staticMetaObject), QStringLiteral("plainText"));
    RegisterProperty(classNameOf(QRadioButton::staticMetaObject), QStringLiteral("checked"));
}

void TPropertyManager::RegisterProperty(const QString &ClassName, const QString &PropName, TTypeKind TypeKind)
{
    const QString text = ClassName + u'=' + PropName;
    for (const TEntry &e : FEntries)
        if (e.Text == text)
            return;
    FEntries.append(TEntry{text, TypeKind});
}

QString TPropertyManager::GetDefProp(const QString &ClassName, TTypeKind TypeKind) const
{
    const TEntry *any = nullptr;
    for (const TEntry &e : FEntries) {
        if (e.ClassName().compare(ClassName, Qt::CaseInsensitive) != 0)
            continue;
        // An entry of kind tkUnknown answers for whatever kind is asked. The constructor's entries
        // are all of that kind and come first, so a later entry for one of those classes is not
        // reached.
        if (e.Kind == TypeKind || e.Kind == tkUnknown)
            return e.PropName();
        if (!any)
            any = &e;
    }
    return any ? any->PropName() : QString();
}

TPropertyManager &PropertyManager()
{
    static TPropertyManager manager;
    return manager;
}
