// Which property of a control class holds the control's value, by property kind: the page base
// binds controls to option-set properties through it.
#pragma once
#include "Common/xRtti.h"

#include <QList>
#include <QString>

class TPropertyManager
{
public:
    // Fills the entries of the program's controls, all of kind tkUnknown: the radio group
    // (itemIndex), the line edit (text), the check box (checked), the combo box (currentText),
    // the edit with buttons (text), the plain-text edit (plainText) and the radio button
    // (checked).
    TPropertyManager();

    // Adds ClassName=PropName with the kind unless exactly that text is listed already (the kind
    // is not compared).
    void RegisterProperty(const QString &ClassName, const QString &PropName, TTypeKind TypeKind = tkUnknown);
    // The property of the first entry for the class (letter case ignored) whose kind is TypeKind
    // or tkUnknown; else of the first entry for the class whatever its kind; "" when the class
    // has none.
    QString GetDefProp(const QString &ClassName, TTypeKind TypeKind) const;

    int Count() const { return int(FEntries.size()); }
    // "ClassName=PropName" of entry Index.
    QString Entry(int Index) const { return FEntries.at(Index).Text; }

private:
    struct TEntry
    {
        QString Text;
        TTypeKind Kind = tkUnknown;
        QString ClassName() const { return Text.section(u'=', 0, 0); }
        QString PropName() const { return Text.section(u'=', 1); }
    };
    QList<TEntry> FEntries;
};

// The program's property manager.
TPropertyManager &PropertyManager();
