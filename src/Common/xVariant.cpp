/*
 * Converts values between the type codes of a tagged Variant and writes or reads their
 * locale-independent text. Text passes through textToNumber and textToBool, fractions through
 * roundEven and doubleToInt64, and dates through DateToVarText and TryVarTextToDate. toInt64 is
 * the shared path for the narrower integers: toInt and toUInt call it and then check their own
 * range. A type without a conversion raises EVariantTypeCastError and a value out of range raises
 * EVariantOverflowError, both naming the source and the asked type; VarSameValue catches these and
 * answers false.
 */
#include "Common/xVariant.h"

#include <QDate>
#include <QRegularExpression>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr std::int64_t msPerDay = 86400000;

// The noreturn mark lets a switch branch end with this call: no break or return has to follow, and
// control cannot run on into the next case.
[[noreturn]] void castError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError(from, to);
}
[[noreturn]] void overflowError(TVarType from, TVarType to)
{
    throw EVariantOverflowError(from, to);
}

// Round half to even, as OLE does when a fraction becomes an integer.
double roundEven(double v)
{
    // nearbyint follows the current rounding mode, so the mode is set to nearest for this one call
    // and then put back. 2.5 gives 2 and 3.5 gives 4.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(old);
    return r;
}

// NaN and the infinities have no integer form and count as overflow. The range is checked on the
// rounded value, because that is the one that gets cast. from and to serve the error message
// alone.
std::int64_t doubleToInt64(double v, TVarType from, TVarType to)
{
    if (!std::isfinite(v))
        overflowError(from, to);
    const double r = roundEven(v);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        overflowError(from, to);
    return static_cast<std::int64_t>(r);
}

// Blanks around the word and its letter case do not matter. For any other text value stays as the
// caller set it, and number texts such as "1" are left to textToNumber.
bool textToBool(const QString &t, bool &value)
{
    const QString s = t.trimmed();
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

// None means the text does not have the form of a number; Overflow means it has the form but no
// representable value. The integer and double conversions turn the two into different errors.
enum class TextNumber { None, Integer, Float, Overflow };

// Reads an invariant number text; whole numbers are kept exact.
TextNumber textToNumber(const QString &text, std::int64_t &i, double &d)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return TextNumber::None;
    static const QRegularExpression intRe(QStringLiteral("^[+-]?[0-9]+$"));
    if (intRe.match(s).hasMatch()) {
        bool ok = false;
        i = s.toLongLong(&ok);
        if (ok) {
            d = static_cast<double>(i);
            return TextNumber::Integer;
        }
        return TextNumber::Overflow;
    }
    // At least one digit must stand before or after the point: "12.", ".5" and "1.5e3" pass, "."
    // and "1,5" do not. "1e400" passes the pattern but exceeds a double and gives Overflow.
    static const QRegularExpression floatRe(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!floatRe.match(s).hasMatch())
        return TextNumber::None;
    bool ok = false;
    d = s.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return TextNumber::Overflow;
    return TextNumber::Float;
}

// Day 0 of the date scale. Writing and reading dates both count from here, so a day number
// survives the trip through text.
const QDate &dateBase()
{
    static const QDate base(1899, 12, 30);
    return base;
}

} // namespace

EVariantError::EVariantError(const QString &message) : std::runtime_error(message.toStdString()) {}

EVariantTypeCastError::EVariantTypeCastError(TVarType from, TVarType to)
    : EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                        .arg(VarTypeAsText(from), VarTypeAsText(to)))
{
}

EVariantOverflowError::EVariantOverflowError(TVarType from, TVarType to)
    : EVariantError(QStringLiteral("Overflow while converting variant of type (%1) into type (%2)")
                        .arg(VarTypeAsText(from), VarTypeAsText(to)))
{
}

EIntfCastError::EIntfCastError() : std::runtime_error("Interface not supported") {}

QString VarTypeAsText(TVarType type)
{
    switch (type) {
    case varEmpty:
        return QStringLiteral("Empty");
    case varNull:
        return QStringLiteral("Null");
    case varInteger:
        return QStringLiteral("Integer");
    case varDouble:
        return QStringLiteral("Double");
    case varDate:
        return QStringLiteral("Date");
    case varBoolean:
        return QStringLiteral("Boolean");
    case varUnknown:
        return QStringLiteral("Unknown");
    case varLongWord:
        return QStringLiteral("LongWord");
    case varInt64:
        return QStringLiteral("Int64");
    case varUString:
        return QStringLiteral("UnicodeString");
    case varArray:
        return QStringLiteral("Array Variant");
    }
    return QStringLiteral("Unknown");
}

Variant::Variant(std::vector<Variant> elements)
    : m_type(varArray), m_arr(std::make_shared<const std::vector<Variant>>(std::move(elements)))
{
}

Variant Variant::null()
{
    Variant v;
    v.m_type = varNull;
    return v;
}

// A date shares the storage of a double. The constructor stores the days and sets the type to
// varDouble, and the tag is then changed to varDate.
Variant Variant::fromDate(double days)
{
    Variant v(days);
    v.m_type = varDate;
    return v;
}

// Dates and booleans count as numeric because they are held as numbers. Text does not, not even
// "12", and neither do Empty and Null.
bool Variant::isNumeric() const
{
    switch (m_type) {
    case varInteger:
    case varLongWord:
    case varInt64:
    case varDouble:
    case varDate:
    case varBoolean:
        return true;
    default:
        return false;
    }
}

// True becomes -1, and fractions are rounded half to even whether they come as a number or as
// text, so 2.5 and "2.5" both give 2. Null, interfaces and arrays end in the default branch with a
// cast error.
long long Variant::toInt64() const
{
    switch (m_type) {
    case varEmpty:
        return 0;
    case varInteger:
        return m_n.i32;
    case varLongWord:
        return m_n.u32;
    case varInt64:
        return m_n.i64;
    case varBoolean:
        return m_n.b ? -1 : 0;
    case varDouble:
    case varDate:
        return doubleToInt64(m_n.d, m_type, varInt64);
    case varUString: {
        std::int64_t i = 0;
        double d = 0;
        // The number forms are tried first. "True" is None here, leaves the inner switch and is
        // then recognised by textToBool.
        switch (textToNumber(m_str, i, d)) {
        case TextNumber::Integer:
            return i;
        case TextNumber::Float:
            return doubleToInt64(d, m_type, varInt64);
        case TextNumber::Overflow:
            overflowError(m_type, varInt64);
        case TextNumber::None:
            break;
        }
        bool b = false;
        if (textToBool(m_str, b))
            return b ? -1 : 0;
        castError(m_type, varInt64);
    }
    default:
        castError(m_type, varInt64);
    }
}

int Variant::toInt() const
{
    if (m_type == varInteger)
        return m_n.i32;
    long long v = 0;
    // toInt64 names Int64 as the asked type in its errors. They are caught and raised again so
    // that the message shows the type the caller really asked for.
    try {
        v = toInt64();
    } catch (const EVariantOverflowError &) {
        overflowError(m_type, varInteger);
    } catch (const EVariantTypeCastError &) {
        castError(m_type, varInteger);
    }
    // A value can pass toInt64 and still be too wide: 3000000000 fits 64 bits but exceeds
    // 2147483647.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        overflowError(m_type, varInteger);
    return static_cast<int>(v);
}

unsigned Variant::toUInt() const
{
    if (m_type == varLongWord)
        return m_n.u32;
    long long v = 0;
    try {
        v = toInt64();
    } catch (const EVariantOverflowError &) {
        overflowError(m_type, varLongWord);
    } catch (const EVariantTypeCastError &) {
        castError(m_type, varLongWord);
    }
    // Negative values are an overflow as well, which includes True, since it arrives here as -1.
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
        overflowError(m_type, varLongWord);
    return static_cast<unsigned>(v);
}

// Integers, fractions and the words True and False are accepted as text. A 64-bit integer beyond
// 2^53 may be rounded to the nearest double.
double Variant::toDouble() const
{
    switch (m_type) {
    case varEmpty:
        return 0;
    case varInteger:
        return m_n.i32;
    case varLongWord:
        return m_n.u32;
    case varInt64:
        return static_cast<double>(m_n.i64);
    case varBoolean:
        return m_n.b ? -1 : 0;
    case varDouble:
    case varDate:
        return m_n.d;
    case varUString: {
        std::int64_t i = 0;
        double d = 0;
        switch (textToNumber(m_str, i, d)) {
        case TextNumber::Integer:
        case TextNumber::Float:
            return d;
        case TextNumber::Overflow:
            overflowError(m_type, varDouble);
        case TextNumber::None:
            break;
        }
        bool b = false;
        if (textToBool(m_str, b))
            return b ? -1 : 0;
        castError(m_type, varDouble);
    }
    default:
        castError(m_type, varDouble);
    }
}

bool Variant::toBool() const
{
    switch (m_type) {
    case varEmpty:
        return false;
    case varInteger:
        return m_n.i32 != 0;
    case varLongWord:
        return m_n.u32 != 0;
    case varInt64:
        return m_n.i64 != 0;
    case varBoolean:
        return m_n.b;
    case varDouble:
    case varDate:
        return m_n.d != 0;
    case varUString: {
        bool b = false;
        if (textToBool(m_str, b))
            return b;
        std::int64_t i = 0;
        double d = 0;
        // The words were tried above, so a number decides now: "0.0" is False and "0.5" is True. A
        // number text that is too large raises a cast error here, not the overflow error that
        // toInt64 gives.
        const TextNumber kind = textToNumber(m_str, i, d);
        if (kind == TextNumber::Integer || kind == TextNumber::Float)
            return d != 0;
        castError(m_type, varBoolean);
    }
    default:
        castError(m_type, varBoolean);
    }
}

QString Variant::toString() const
{
    switch (m_type) {
    case varEmpty:
        return QString();
    case varInteger:
        return QString::number(m_n.i32);
    case varLongWord:
        return QString::number(m_n.u32);
    case varInt64:
        return QString::number(m_n.i64);
    case varBoolean:
        return m_n.b ? QStringLiteral("True") : QStringLiteral("False");
    case varDouble:
        return FloatToVarText(m_n.d);
    case varDate:
        return DateToVarText(m_n.d);
    case varUString:
        return m_str;
    default:
        castError(m_type, varUString);
    }
}

// Text must have one of the forms read by TryVarTextToDate. The integer 2 is day 2, 1900-01-01,
// while the text "2" raises a cast error.
double Variant::toDate() const
{
    switch (m_type) {
    case varUString: {
        double days = 0;
        if (TryVarTextToDate(m_str, days))
            return days;
        castError(m_type, varDate);
    }
    case varEmpty:
    case varInteger:
    case varLongWord:
    case varInt64:
    case varBoolean:
    case varDouble:
    case varDate:
        return toDouble();
    default:
        castError(m_type, varDate);
    }
}

IInterfacePtr Variant::toInterface() const
{
    if (m_type == varEmpty)
        return nullptr;
    if (m_type != varUnknown)
        castError(m_type, varUnknown);
    return m_intf;
}

// The reference points into the element list that copies of this Variant share, so it stays valid
// as long as one of them still holds that list.
const std::vector<Variant> &Variant::toArray() const
{
    if (m_type != varArray)
        castError(m_type, varArray);
    return *m_arr;
}

Variant Variant::changeType(TVarType type) const
{
    // Answering the same type first lets Null go to Null and an array to an array as plain copies.
    // The conversions below would raise an error for the array.
    if (type == m_type)
        return *this;
    switch (type) {
    case varEmpty:
        return Variant();
    case varNull:
        return null();
    case varInteger:
        return Variant(toInt());
    case varLongWord:
        return Variant(toUInt());
    case varInt64:
        return Variant(toInt64());
    case varDouble:
        return Variant(toDouble());
    case varDate:
        return fromDate(toDate());
    case varBoolean:
        return Variant(toBool());
    case varUString:
        return Variant(toString());
    case varUnknown:
        return Variant(toInterface());
    case varArray:
        castError(m_type, type);
    }
    castError(m_type, type);
}

// No conversion takes place, so Integer 1 and Double 1 differ. NaN is not equal to itself,
// interfaces are equal when both refer to the same object, and arrays are compared element by
// element with this operator.
bool Variant::operator==(const Variant &other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case varEmpty:
    case varNull:
        return true;
    case varInteger:
        return m_n.i32 == other.m_n.i32;
    case varLongWord:
        return m_n.u32 == other.m_n.u32;
    case varInt64:
        return m_n.i64 == other.m_n.i64;
    case varBoolean:
        return m_n.b == other.m_n.b;
    case varDouble:
    case varDate:
        return m_n.d == other.m_n.d;
    case varUString:
        return m_str == other.m_str;
    case varUnknown:
        return m_intf == other.m_intf;
    case varArray:
        return *m_arr == *other.m_arr;
    }
    return false;
}

QString VarToStr(const Variant &v)
{
    return v.isNull() ? QString() : v.toString();
}

bool VarSameValue(const Variant &a, const Variant &b)
{
    if (a.type() == b.type())
        return a == b;
    // Empty converts to 0, so without this test it would be the same as the number 0.
    if (a.isEmpty() || a.isNull() || b.isEmpty() || b.isNull())
        return false;
    try {
        if (a.type() == varUnknown || b.type() == varUnknown || a.isArray() || b.isArray())
            return false;
        const bool aInt = a.type() == varInteger || a.type() == varLongWord || a.type() == varInt64;
        const bool bInt = b.type() == varInteger || b.type() == varLongWord || b.type() == varInt64;
        // 64 bits hold the whole range of both narrower types, so LongWord 4294967295 and Integer
        // -1 stay different.
        if (aInt && bInt)
            return a.toInt64() == b.toInt64();
        // The remaining pairs meet as doubles: "1.0" is the same as 1, and True is the same as
        // "True" because both give -1. A text such as "abc" raises an error, which the handler
        // turns into false.
        return a.toDouble() == b.toDouble();
    } catch (const EVariantError &) {
        return false;
    }
}

QString FloatToVarText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Zero is answered before formatting, so negative zero is written without its sign.
    if (v == 0)
        return QStringLiteral("0");
    // 15 significant digits, exponent form below 1E-4 and from 1E15 on ("1E20", "1.5E-7").
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    QString s = QString::fromLatin1(buf);
    // printf writes the exponent with a sign and at least two digits. The plus and the leading
    // zeros are dropped and one digit is kept: "1e+20" becomes "1E20" and "1.5e-07" becomes
    // "1.5E-7".
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        return s;
    QString mantissa = s.left(e);
    QString exponent = s.mid(e + 1);
    const bool negative = exponent.startsWith(QLatin1Char('-'));
    if (exponent.startsWith(QLatin1Char('+')) || negative)
        exponent.remove(0, 1);
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
}

QString DateToVarText(double days)
{
    if (!std::isfinite(days))
        throw EVariantOverflowError(varDate, varUString);
    // The fraction is the time of day whatever the sign: -1.25 is 1899-12-29 06:00.
    std::int64_t whole = static_cast<std::int64_t>(std::trunc(days));
    std::int64_t ms = std::llround(std::fabs(days - static_cast<double>(whole)) * msPerDay);
    // Rounding to milliseconds can fill a whole day: 1.9999999999 gives 86400000 ms and becomes
    // day 2 without a time. The carry moves away from zero, in the direction of the sign.
    if (ms >= msPerDay) {
        ms -= msPerDay;
        whole += days < 0 ? -1 : 1;
    }
    // The year is written with four digits, so dates outside the years 1 to 9999 are reported as
    // overflow.
    const QDate date = dateBase().addDays(whole);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        throw EVariantOverflowError(varDate, varUString);
    const QString dateText = QStringLiteral("%1-%2-%3")
                                 .arg(date.year(), 4, 10, QLatin1Char('0'))
                                 .arg(date.month(), 2, 10, QLatin1Char('0'))
                                 .arg(date.day(), 2, 10, QLatin1Char('0'));
    // A whole day is written without a time: 36526 gives "2000-01-01" and 36526.25 gives
    // "2000-01-01 06:00:00".
    if (ms == 0)
        return dateText;
    const int msecs = static_cast<int>(ms % 1000);
    const int secs = static_cast<int>(ms / 1000);
    QString timeText = QStringLiteral("%1:%2:%3")
                           .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                           .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(secs % 60, 2, 10, QLatin1Char('0'));
    if (msecs != 0)
        timeText += QStringLiteral(".%1").arg(msecs, 3, 10, QLatin1Char('0'));
    // Day 0 with a time is a time of day alone, as OLE writes it.
    return whole == 0 ? timeText : dateText + QLatin1Char(' ') + timeText;
}

bool TryVarTextToDate(const QString &text, double &days)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(?:([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}))?"
        "(?:(?:^\\s*|[ T])([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,3}))?)?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    // Date and time are both optional in the pattern, so blank text matches it too and has to be
    // refused here. days is written on success alone.
    if (!m.hasMatch() || (m.capturedLength(1) == 0 && m.capturedLength(4) == 0))
        return false;
    std::int64_t whole = 0;
    if (m.capturedLength(1) > 0) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date.isValid())
            return false;
        whole = dateBase().daysTo(date);
    }
    double fraction = 0;
    if (m.capturedLength(4) > 0) {
        const int h = m.captured(4).toInt();
        const int n = m.captured(5).toInt();
        const int s = m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0;
        int z = 0;
        // The digits are a decimal fraction, so they are padded on the right: ".5" is 500 ms, not
        // 5.
        if (m.capturedLength(7) > 0)
            z = m.captured(7).leftJustified(3, QLatin1Char('0')).toInt();
        if (h > 23 || n > 59 || s > 59)
            return false;
        fraction = static_cast<double>(((h * 60 + n) * 60 + s) * 1000 + z) / msPerDay;
    }
    // Before day 0 the time is subtracted, the reverse of what DateToVarText does: "1899-12-29
    // 06:00" is day -1 with a quarter and gives -1.25.
    days = whole >= 0 ? static_cast<double>(whole) + fraction : static_cast<double>(whole) - fraction;
    return true;
}
