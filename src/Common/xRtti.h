// Run-time property tables of option classes, read over Qt's meta-object data.
//
// An option class is a TPersistent (a QObject) that declares its stored settings as
// Q_PROPERTY. Enumerations are Q_ENUM / Q_ENUM_NS types, sets are Q_FLAG types whose
// values are the element bits in declaration order, Booleans are the enumeration
// "False", "True". A class marks properties with Q_CLASSINFO(name, "Prop1;Prop2"); the
// marker CmdIgnoreAttribute ("CmdIgnore") keeps a property out of persistence and out
// of the command-line keys.
//
// A class's table lists its own properties in declaration order, followed by those of
// each ancestor in turn (most derived first); QObject's own properties are not part of it.
#pragma once
#include "Common/xVariant.h"

#include <QList>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

// Raised for an assignment between classes that cannot take each other, and for a
// property value that does not convert.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Name of the class-info marker that keeps a property out of persistence and key binding.
extern const char *const CmdIgnoreAttribute;

class TPersistent : public QObject
{
    Q_OBJECT
public:
    explicit TPersistent(QObject *Parent = nullptr) : QObject(Parent) {}

    // Copies Source into this object; the base asks Source to assign itself (AssignTo),
    // which fails with EConvertError unless a class knows how.
    virtual void Assign(TPersistent *Source);

protected:
    virtual void AssignTo(TPersistent *Dest);
};

enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkInt64,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkDateTime,
    tkSet,
    tkLString,
    tkWString,
    tkClass,
    tkMethod
};

struct TPropInfo
{
    QString Name;
    TTypeKind Kind = tkUnknown;
    bool Published = true;
    bool Readable = false;
    bool Writable = false;
    QStringList Markers;                    // class-info markers naming this property
    QMetaProperty Meta;                     // the property in its declaring class
    QMetaEnum Enum;                         // enumeration, or the element enumeration of a set
    bool IsBool = false;                    // the enumeration "False", "True"
    const QMetaObject *ClassType = nullptr; // for tkClass: the declared class, when known

    bool HasMarker(const char *Marker) const;
    // Value names in ordinal order (an enumeration, Boolean, or a set's elements).
    QStringList EnumNames() const;
    int MinValue() const { return 0; }
    int MaxValue() const { return int(EnumNames().size()) - 1; }
};
using PPropInfo = const TPropInfo *;

// The table of a class (shared, built once per class).
const QList<TPropInfo> &GetPropInfos(const QMetaObject *Class);
inline const QList<TPropInfo> &GetPropInfos(const QObject *Obj)
{
    return GetPropInfos(Obj->metaObject());
}
// Property by name, compared ignoring case; null when the class has none.
PPropInfo GetPropInfo(const QMetaObject *Class, const QString &Name);
inline PPropInfo GetPropInfo(const QObject *Obj, const QString &Name)
{
    return GetPropInfo(Obj->metaObject(), Name);
}
bool IsPublishedProp(const QObject *Obj, const QString &Name);

// --- Reading
QVariant GetVariantProp(const QObject *Obj, PPropInfo Prop);
// Ordinal of an enumeration or Boolean, bits of a set (element n is bit n), or an integer.
qint64 GetOrdProp(const QObject *Obj, PPropInfo Prop);
// The object a class-typed property holds; null for none or another kind.
QObject *GetObjectProp(const QObject *Obj, PPropInfo Prop);
// Set members by name joined by "," (Brackets adds "[" "]").
QString GetSetProp(const QObject *Obj, PPropInfo Prop, bool Brackets = false);
// Any property as text: names for enumerations and sets, decimal numbers, floating point
// with a "." decimal separator, dates as "yyyy-mm-dd hh:nn:ss".
QString GetPropText(const QObject *Obj, PPropInfo Prop);

// --- Writing (through the class's setter). EConvertError for a value that does not fit.
void SetOrdProp(QObject *Obj, PPropInfo Prop, qint64 Value);
void SetSetProp(QObject *Obj, PPropInfo Prop, const QString &Value);
// Text converted by the property's kind: enumeration names ignoring case, a set from
// names separated by "," or blanks (brackets allowed), numbers in decimal (a "." or the
// locale's decimal separator for floating point), a character as itself.
void SetPropText(QObject *Obj, PPropInfo Prop, const QString &Value);
void SetVariantProp(QObject *Obj, PPropInfo Prop, const QVariant &Value);

// Set text and bits of a set property's element enumeration.
QString SetToString(PPropInfo Prop, qint64 Value, bool Brackets = false);
qint64 StringToSet(PPropInfo Prop, const QString &Value);
// Ordinal of a value name of an enumeration property, ignoring case; -1 when unknown.
int GetEnumValue(PPropInfo Prop, const QString &Name);
QString GetEnumName(PPropInfo Prop, int Ordinal);

// The same through the system's Variant: enumerations (not Booleans) and sets as their
// names, Booleans, integers, floating point and dates (days since 1899-12-30) as such.
Variant GetPropValue(const QObject *Obj, PPropInfo Prop);
// Text goes through SetPropText; numbers set ordinals (enumeration, set bits, integers) or
// floating point; EConvertError when the value does not fit the kind.
void SetPropValue(QObject *Obj, PPropInfo Prop, const Variant &Value);

// Calls the Q_INVOKABLE operation Name(QString) -> bool of Obj's class when it has one.
bool InvokeBoolMethod(QObject *Obj, const char *Name, const QString &Arg, bool &Result);

// Text of a floating-point number as it is stored: shortest form of up to 15 digits.
QString FloatToStr(double Value);
// Reads decimal text with "." or the locale's decimal separator.
bool TryStrToFloat(const QString &Text, double &Value);
