/*
 * Reads and writes Qt properties through descriptors, as ordinals, text or variants. GetPropInfos
 * builds one table of descriptors per class and keeps it; the getters and setters then branch on
 * the descriptor's Kind. Enumerations travel as key positions and sets as masks of key positions,
 * and become the declared values only next to the property itself. The setters all end in
 * writeVariant, and a value that does not fit is reported as EConvertError.
 */
#include "Common/xRtti.h"

#include "Common/xDateFormat.h"
#include "Platform/SecretStore.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaMethod>
#include <QRegularExpression>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

const char *const CmdIgnoreAttribute = "CmdIgnore";

// The source does the copying, since it knows its own contents: a class supports Assign by
// overriding AssignTo for the destinations it can fill. A null Source throws.
void TPersistent::Assign(TPersistent *Source)
{
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    throw EConvertError(QStringLiteral("Cannot assign a nil to a %1")
                            .arg(QString::fromLatin1(metaObject()->className()))
                            .toStdString());
}

// Reached when no override handled the destination, so the error names both classes.
void TPersistent::AssignTo(TPersistent *Dest)
{
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                            .arg(QString::fromLatin1(metaObject()->className()),
                                 QString::fromLatin1(Dest ? Dest->metaObject()->className() : "nil"))
                            .toStdString());
}

bool TPropInfo::HasMarker(const char *Marker) const
{
    return Markers.contains(QString::fromLatin1(Marker), Qt::CaseInsensitive);
}

// The position of a name in this list is its ordinal, which GetEnumValue and GetEnumName rely on;
// False must therefore stay at 0 and True at 1. Other kinds without an enumerator give an empty
// list.
QStringList TPropInfo::EnumNames() const
{
    if (IsBool)
        return {QStringLiteral("False"), QStringLiteral("True")};
    QStringList names;
    if (Enum.isValid())
        for (int i = 0; i < Enum.keyCount(); ++i)
            names.append(QString::fromLatin1(Enum.key(i)));
    return names;
}

namespace {

[[noreturn]] void convertError(PPropInfo Prop, const QString &What)
{
    throw EConvertError(
        QStringLiteral("Invalid value for property %1: %2").arg(Prop->Name, What).toStdString());
}

// Besides the kind, sets only the output that belongs to it: isBool for a bool, en for an
// enumeration or set, cls for an object pointer. The others keep the defaults of the caller's
// TPropInfo.
TTypeKind kindOf(const QMetaProperty &p, QMetaEnum &en, bool &isBool, const QMetaObject *&cls)
{
    const QMetaType t = p.metaType();
    switch (t.id()) {
    case QMetaType::Bool:
        isBool = true;
        return tkEnumeration;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return tkInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return tkInt64;
    case QMetaType::QChar:
        return tkChar;
    case QMetaType::Double:
    case QMetaType::Float:
        return tkFloat;
    case QMetaType::QDateTime:
        return tkDateTime;
    case QMetaType::QString:
        return tkWString;
    case QMetaType::QByteArray:
        return tkLString;
    default:
        break;
    }
    if (p.isEnumType()) {
        en = p.enumerator();
        if (en.isValid())
            return en.isFlag() ? tkSet : tkEnumeration;
        // An enumeration whose keys the meta-object system does not know has no names to offer, so
        // it passes as a plain integer. GetOrdProp, SetOrdProp and SetPropText test isEnumType
        // again to treat its storage correctly.
        return tkInteger;
    }
    if (t.flags() & QMetaType::PointerToQObject) {
        cls = t.metaObject();
        return tkClass;
    }
    return tkUnknown;
}

// A class info entry has the marker as its name and the marked properties as its value, separated
// by ";". With the entry "CmdIgnore" = "Left; Top", both Left and Top get the marker CmdIgnore.
// Only entries declared by mo itself count, so a derived class cannot mark a property it inherits.
QStringList markersOf(const QMetaObject *mo, const QString &name)
{
    QStringList out;
    for (int i = mo->classInfoOffset(); i < mo->classInfoCount(); ++i) {
        const QMetaClassInfo ci = mo->classInfo(i);
        const QStringList names = QString::fromUtf8(ci.value()).split(u';', Qt::SkipEmptyParts);
        for (const QString &n : names)
            if (n.trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                out.append(QString::fromUtf8(ci.name()));
                break;
            }
    }
    return out;
}

// Walks from the class up to its bases and stops before QObject, which keeps objectName out.
// Starting at propertyOffset lists each property under the class that declares it; a redeclared
// one comes first in its derived form, and that is the one GetPropInfo finds.
std::unique_ptr<QList<TPropInfo>> buildTable(const QMetaObject *cls)
{
    auto table = std::make_unique<QList<TPropInfo>>();
    for (const QMetaObject *mo = cls; mo && mo != &QObject::staticMetaObject; mo = mo->superClass()) {
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            TPropInfo info;
            info.Name = QString::fromLatin1(p.name());
            info.Meta = p;
            info.Readable = p.isReadable();
            info.Writable = p.isWritable();
            info.Kind = kindOf(p, info.Enum, info.IsBool, info.ClassType);
            info.Markers = markersOf(mo, info.Name);
            table->append(std::move(info));
        }
    }
    return table;
}

// Enumerations and flags are read and written by their storage size.
bool rawToInt(const QMetaType &t, const void *data, qint64 &out)
{
    // The signed types extend the sign, so a stored -1 equals a key declared as -1 whatever the
    // storage size.
    switch (t.sizeOf()) {
    case 1:
        out = *static_cast<const qint8 *>(data);
        return true;
    case 2:
        out = *static_cast<const qint16 *>(data);
        return true;
    case 4:
        out = *static_cast<const qint32 *>(data);
        return true;
    case 8:
        out = *static_cast<const qint64 *>(data);
        return true;
    default:
        return false;
    }
}

// Counterpart of rawToInt. The QVariant is built with the property's own type from a copy of
// matching size, so the write needs no conversion from a number to the enumeration.
QVariant intToRaw(const QMetaType &t, qint64 v)
{
    switch (t.sizeOf()) {
    case 1: {
        const qint8 x = qint8(v);
        return QVariant(t, &x);
    }
    case 2: {
        const qint16 x = qint16(v);
        return QVariant(t, &x);
    }
    case 4: {
        const qint32 x = qint32(v);
        return QVariant(t, &x);
    }
    default:
        return QVariant(t, &v);
    }
}

void writeVariant(QObject *obj, PPropInfo prop, const QVariant &v)
{
    if (!prop->Writable)
        convertError(prop, QStringLiteral("property is read-only"));
    if (!prop->Meta.write(obj, v))
        convertError(prop, QStringLiteral("not accepted"));
}

// Ordinals are key positions, not values: with keys valued 1, 2 and 4, ordinal 2 gives 4. A
// position without a key throws; for a bool, anything but 0 means true.
qint64 enumOrdinalToValue(PPropInfo prop, qint64 ordinal)
{
    if (prop->IsBool)
        return ordinal != 0;
    if (!prop->Enum.isValid() || ordinal < 0 || ordinal >= prop->Enum.keyCount())
        convertError(prop, QString::number(ordinal));
    return prop->Enum.value(int(ordinal));
}

QString trimBrackets(const QString &s)
{
    QString t = s.trimmed();
    if (t.startsWith(u'['))
        t.remove(0, 1);
    if (t.endsWith(u']'))
        t.chop(1);
    return t;
}

// Accepts "31", "$1F" and "0x1F" alike. Base 10 is given outright, so leading zeros do not mean
// octal: "010" is 10.
bool tryInteger(const QString &text, qint64 &out)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(u'$'))
        out = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        out = t.mid(2).toLongLong(&ok, 16);
    else
        out = t.toLongLong(&ok, 10);
    return ok;
}

} // namespace

// Callers use the returned table after the lock is released. That works because a table is
// complete before it is returned, is not changed or removed afterwards, and sits behind a
// unique_ptr, so growth of the map does not move it. Pointers to its entries stay valid for the
// same reason.
const QList<TPropInfo> &GetPropInfos(const QMetaObject *Class)
{
    static std::mutex lock;
    static std::unordered_map<const QMetaObject *, std::unique_ptr<QList<TPropInfo>>> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto &slot = tables[Class];
    if (!slot)
        slot = buildTable(Class);
    return *slot;
}

PPropInfo GetPropInfo(const QMetaObject *Class, const QString &Name)
{
    if (!Class || Name.isEmpty())
        return nullptr;
    for (const TPropInfo &p : GetPropInfos(Class))
        if (p.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

bool IsPublishedProp(const QObject *Obj, const QString &Name)
{
    const PPropInfo p = Obj ? GetPropInfo(Obj, Name) : nullptr;
    return p && p->Published;
}

// An invalid QVariant stands for a null argument or an unreadable property; GetOrdProp turns it
// into 0.
QVariant GetVariantProp(const QObject *Obj, PPropInfo Prop)
{
    if (!Obj || !Prop || !Prop->Readable)
        return {};
    return Prop->Meta.read(Obj);
}

qint64 GetOrdProp(const QObject *Obj, PPropInfo Prop)
{
    const QVariant v = GetVariantProp(Obj, Prop);
    if (!v.isValid())
        return 0;
    qint64 raw = 0;
    switch (Prop->Kind) {
    case tkEnumeration:
        if (Prop->IsBool)
            return v.toBool() ? 1 : 0;
        if (!rawToInt(v.metaType(), v.constData(), raw))
            return 0;
        // The first key with the stored value wins, so of two keys sharing a value the earlier one
        // is reported. A value without a key is returned as it is: 7 with the keys 0, 1 and 2
        // stays 7, which GetEnumName then writes as "7".
        for (int i = 0; i < Prop->Enum.keyCount(); ++i)
            if (Prop->Enum.value(i) == raw)
                return i;
        return raw;
    case tkSet: {
        if (!rawToInt(v.metaType(), v.constData(), raw))
            return 0;
        qint64 bits = 0;
        // Bit i stands for the key at position i, not for its flag value. A key of value 0 is
        // skipped because it would match everything, and a combined key needs all its bits. With
        // None=0, A=1, B=2 and AB=3, a stored 3 sets bits 1, 2 and 3, giving 14.
        for (int i = 0; i < Prop->Enum.keyCount() && i < 64; ++i)
            if (Prop->Enum.value(i) != 0 && (raw & Prop->Enum.value(i)) == Prop->Enum.value(i))
                bits |= qint64(1) << i;
        return bits;
    }
    case tkChar:
        return v.value<QChar>().unicode();
    case tkInteger:
        if (Prop->Meta.isEnumType() && rawToInt(v.metaType(), v.constData(), raw))
            return raw;
        return v.toLongLong();
    case tkInt64:
        return v.toLongLong();
    default:
        return 0;
    }
}

QObject *GetObjectProp(const QObject *Obj, PPropInfo Prop)
{
    if (!Prop || Prop->Kind != tkClass)
        return nullptr;
    return GetVariantProp(Obj, Prop).value<QObject *>();
}

// Value is a mask of key positions as GetOrdProp returns it: 5 with the keys A, B and C gives
// "[A,C]", and 0 gives "[]".
QString SetToString(PPropInfo Prop, qint64 Value, bool Brackets)
{
    QStringList names;
    if (Prop && Prop->Enum.isValid())
        for (int i = 0; i < Prop->Enum.keyCount() && i < 64; ++i)
            if (Value & (qint64(1) << i))
                names.append(QString::fromLatin1(Prop->Enum.key(i)));
    const QString s = names.join(u',');
    return Brackets ? u'[' + s + u']' : s;
}

// Reverses SetToString. The brackets are optional, and commas, blanks or both separate the names,
// so "[A, C]" and "A C" both give 5 for the keys A, B and C. Empty text is the empty set; an
// unknown name throws.
qint64 StringToSet(PPropInfo Prop, const QString &Value)
{
    qint64 bits = 0;
    const QStringList parts =
        trimBrackets(Value).split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int ord = GetEnumValue(Prop, part);
        if (ord < 0)
            convertError(Prop, part);
        bits |= qint64(1) << ord;
    }
    return bits;
}

int GetEnumValue(PPropInfo Prop, const QString &Name)
{
    if (!Prop)
        return -1;
    const QStringList names = Prop->EnumNames();
    const QString n = Name.trimmed();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(n, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString GetEnumName(PPropInfo Prop, int Ordinal)
{
    const QStringList names = Prop ? Prop->EnumNames() : QStringList();
    return Ordinal >= 0 && Ordinal < names.size() ? names.at(Ordinal) : QString::number(Ordinal);
}

QString GetSetProp(const QObject *Obj, PPropInfo Prop, bool Brackets)
{
    return SetToString(Prop, GetOrdProp(Obj, Prop), Brackets);
}

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3". The decimal sign is
// "." in every locale.
QString FloatToStr(double Value)
{
    QString s = QString::number(Value, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        // 1e+20 -> 1E20, 1e-07 -> 1E-7
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        bool neg = exp.startsWith(u'-');
        if (exp.startsWith(u'+') || neg)
            exp.remove(0, 1);
        // Keeps at least one digit of the exponent.
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + u'E' + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    return s;
}

// The C locale comes first so that text from FloatToStr reads back the same everywhere; the
// default locale is only asked about text that fails there, such as a number with a decimal comma.
bool TryStrToFloat(const QString &Text, double &Value)
{
    const QString t = Text.trimmed();
    bool ok = false;
    Value = QLocale::c().toDouble(t, &ok);
    if (!ok)
        Value = QLocale().toDouble(t, &ok);
    return ok;
}

// Produces the forms SetPropText reads. Date and time are written to the second, so milliseconds
// are lost; object properties and unknown kinds give an empty string.
QString GetPropText(const QObject *Obj, PPropInfo Prop)
{
    if (!Prop)
        return {};
    switch (Prop->Kind) {
    case tkEnumeration:
        return GetEnumName(Prop, int(GetOrdProp(Obj, Prop)));
    case tkSet:
        return GetSetProp(Obj, Prop);
    case tkInteger:
    case tkInt64:
        return QString::number(GetOrdProp(Obj, Prop));
    case tkChar:
        return QString(GetVariantProp(Obj, Prop).value<QChar>());
    case tkFloat:
        return FloatToStr(GetVariantProp(Obj, Prop).toDouble());
    case tkDateTime:
        return GetVariantProp(Obj, Prop).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case tkLString:
        return QString::fromUtf8(GetVariantProp(Obj, Prop).toByteArray());
    case tkWString:
        return GetVariantProp(Obj, Prop).toString();
    default:
        return {};
    }
}

// Value has the meaning GetOrdProp gives it: a key position for an enumeration, a mask of
// positions for a set, the number itself for integers and the UTF-16 unit for a character. Prop
// must not be null.
void SetOrdProp(QObject *Obj, PPropInfo Prop, qint64 Value)
{
    const QMetaType t = Prop->Meta.metaType();
    switch (Prop->Kind) {
    case tkEnumeration:
        if (Prop->IsBool)
            return writeVariant(Obj, Prop, QVariant(Value != 0));
        return writeVariant(Obj, Prop, intToRaw(t, enumOrdinalToValue(Prop, Value)));
    case tkSet: {
        qint64 raw = 0;
        // Turns positions back into flag values: with None=0, A=1 and B=2, the mask 6 stores 1 | 2
        // = 3. Bits beyond the last key are ignored.
        for (int i = 0; i < Prop->Enum.keyCount() && i < 64; ++i)
            if (Value & (qint64(1) << i))
                raw |= Prop->Enum.value(i);
        return writeVariant(Obj, Prop, intToRaw(t, raw));
    }
    case tkChar:
        // The cast below would otherwise drop the high bits and turn 0x10041 into "A".
        if (Value < 0 || Value > 0xFFFF)
            convertError(Prop, QString::number(Value));
        return writeVariant(Obj, Prop, QVariant::fromValue(QChar(char16_t(Value))));
    case tkInteger:
        if (Prop->Meta.isEnumType())
            return writeVariant(Obj, Prop, intToRaw(t, Value));
        [[fallthrough]];
    case tkInt64: {
        QVariant v(Value);
        if (!v.convert(t))
            convertError(Prop, QString::number(Value));
        return writeVariant(Obj, Prop, v);
    }
    default:
        convertError(Prop, QStringLiteral("not an ordinal property"));
    }
}

void SetSetProp(QObject *Obj, PPropInfo Prop, const QString &Value)
{
    SetOrdProp(Obj, Prop, StringToSet(Prop, Value));
}

// Text is parsed in full before the property is written, so text that cannot be read throws and
// leaves the old value in place. Names of enumeration keys are matched without regard to letter
// case.
void SetPropText(QObject *Obj, PPropInfo Prop, const QString &Value)
{
    switch (Prop->Kind) {
    case tkEnumeration: {
        const int ord = GetEnumValue(Prop, Value);
        if (ord < 0)
            convertError(Prop, Value);
        return SetOrdProp(Obj, Prop, ord);
    }
    case tkSet:
        return SetSetProp(Obj, Prop, Value);
    case tkInteger:
    case tkInt64: {
        qint64 n = 0;
        if (!tryInteger(Value, n))
            convertError(Prop, Value);
        // The conversion to a narrower type can cut the number without failing, so it must read
        // back unchanged: 70000 for a short property would become 4464 and is refused.
        if (Prop->Kind == tkInteger && !Prop->Meta.isEnumType()) {
            QVariant v(n);
            if (!v.convert(Prop->Meta.metaType()) || v.toLongLong() != n)
                convertError(Prop, Value);
        }
        return SetOrdProp(Obj, Prop, n);
    }
    case tkChar:
        // The text is not trimmed, since a single blank is a valid character. Empty text and
        // characters outside the basic plane, which take two units, are refused.
        if (Value.size() != 1)
            convertError(Prop, Value);
        return writeVariant(Obj, Prop, QVariant::fromValue(Value.at(0)));
    case tkFloat: {
        double d = 0;
        if (!TryStrToFloat(Value, d))
            convertError(Prop, Value);
        QVariant v(d);
        v.convert(Prop->Meta.metaType());
        return writeVariant(Obj, Prop, v);
    }
    case tkDateTime: {
        // The form GetPropText writes is tried first, then ISO 8601, which has a "T" between date
        // and time.
        QDateTime dt = QDateTime::fromString(Value.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime::fromString(Value.trimmed(), Qt::ISODate);
        if (!dt.isValid())
            convertError(Prop, Value);
        return writeVariant(Obj, Prop, QVariant(dt));
    }
    case tkLString:
        return writeVariant(Obj, Prop, QVariant(Value.toUtf8()));
    case tkWString:
        return writeVariant(Obj, Prop, QVariant(Value));
    default:
        convertError(Prop, QStringLiteral("kind cannot be set from text"));
    }
}

void SetVariantProp(QObject *Obj, PPropInfo Prop, const QVariant &Value)
{
    switch (Prop->Kind) {
    case tkEnumeration:
    case tkSet:
    case tkChar:
    case tkInteger:
    case tkInt64:
    case tkFloat:
    case tkDateTime:
    case tkLString:
    case tkWString:
        // A value of the property's own type is stored directly. For an enumeration it is
        // therefore the declared value, while a plain number further down is taken as an ordinal.
        if (Value.metaType() == Prop->Meta.metaType())
            return writeVariant(Obj, Prop, Value);
        if (Prop->IsBool && Value.metaType().id() != QMetaType::QString)
            return writeVariant(Obj, Prop, QVariant(Value.toBool()));
        if ((Prop->Kind == tkEnumeration || Prop->Kind == tkSet) &&
            Value.metaType().id() != QMetaType::QString) {
            bool ok = false;
            const qint64 n = Value.toLongLong(&ok);
            if (!ok)
                convertError(Prop, Value.toString());
            // The number is a key position, or a mask of positions for a set: 2 selects the third
            // key, whatever that key's value is.
            return SetOrdProp(Obj, Prop, n);
        }
        // Other types go through text and its checks, so 2.5 for an integer property is refused as
        // "2.5" instead of being rounded.
        return SetPropText(Obj, Prop, Value.toString());
    case tkClass:
        return writeVariant(Obj, Prop, Value);
    default:
        convertError(Prop, QStringLiteral("kind cannot be set"));
    }
}

// Enumerations and sets leave as names, not numbers, so a reader does not depend on the order of
// the keys; a bool stays a bool.
Variant GetPropValue(const QObject *Obj, PPropInfo Prop)
{
    if (!Prop)
        return Variant();
    switch (Prop->Kind) {
    case tkEnumeration:
        if (Prop->IsBool)
            return Variant(GetOrdProp(Obj, Prop) != 0);
        return Variant(GetPropText(Obj, Prop));
    case tkSet:
    case tkChar:
    case tkLString:
    case tkWString:
        return Variant(GetPropText(Obj, Prop));
    case tkInteger:
        return Variant(int(GetOrdProp(Obj, Prop)));
    case tkInt64:
        return Variant(static_cast<long long>(GetOrdProp(Obj, Prop)));
    case tkFloat:
        return Variant(GetVariantProp(Obj, Prop).toDouble());
    case tkDateTime: {
        const QDateTime dt = GetVariantProp(Obj, Prop).toDateTime();
        // An invalid date has no day count to give, so it is returned as null.
        return dt.isValid() ? Variant::fromDate(DateTimeToDelphi(dt)) : Variant::null();
    }
    default:
        return Variant();
    }
}

void SetPropValue(QObject *Obj, PPropInfo Prop, const Variant &Value)
{
    try {
        // Strings follow the rules of SetPropText, so an enumeration is given by name here and by
        // ordinal below. An empty value takes the same way, and the property's kind decides
        // whether its text is accepted.
        if (Value.type() == varUString || Value.isEmpty())
            return SetPropText(Obj, Prop, Value.toString());
        switch (Prop->Kind) {
        case tkEnumeration:
            if (Prop->IsBool)
                return SetOrdProp(Obj, Prop, Value.toBool() ? 1 : 0);
            return SetOrdProp(Obj, Prop, Value.toInt64());
        case tkSet:
        case tkInteger:
        case tkInt64:
        case tkChar:
            return SetOrdProp(Obj, Prop, Value.toInt64());
        case tkFloat: {
            QVariant v(Value.toDouble());
            v.convert(Prop->Meta.metaType());
            return writeVariant(Obj, Prop, v);
        }
        case tkDateTime: {
            const QDateTime dt = DelphiToDateTime(Value.toDate());
            if (!dt.isValid())
                convertError(Prop, Value.toString());
            return writeVariant(Obj, Prop, QVariant(dt));
        }
        case tkLString:
        case tkWString:
            return SetPropText(Obj, Prop, Value.toString());
        default:
            convertError(Prop, QStringLiteral("kind cannot be set"));
        }
    } catch (const EVariantError &e) {
        // A value that the Variant cannot convert is reported like a text that cannot be parsed,
        // so callers have one exception type to handle for both.
        throw EConvertError(e.what());
    }
}

// Calls a method Name that takes one QString and returns bool, if Obj has one. The return value
// tells whether the call took place and Result what the method answered; Result is untouched when
// there was no call, so a caller can preset its default.
bool InvokeBoolMethod(QObject *Obj, const char *Name, const QString &Arg, bool &Result)
{
    if (!Obj)
        return false;
    const QMetaObject *mo = Obj->metaObject();
    // Normalizing matches the form under which methods are registered, where a "const QString &"
    // parameter reads as "QString"; both declarations are found.
    const QByteArray sig = QMetaObject::normalizedSignature((QByteArray(Name) + "(QString)").constData());
    const int idx = mo->indexOfMethod(sig.constData());
    if (idx < 0)
        return false;
    const QMetaMethod m = mo->method(idx);
    if (m.returnMetaType().id() != QMetaType::Bool)
        return false;
    bool r = true;
    // The direct connection runs the method in the calling thread before invoke returns, which is
    // what makes r ready to be read.
    if (!m.invoke(Obj, Qt::DirectConnection, Q_RETURN_ARG(bool, r), Q_ARG(QString, Arg)))
        return false;
    Result = r;
    return true;
}
