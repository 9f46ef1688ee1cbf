// Variant: a tagged value with the types and conversions of OLE Automation's VARIANT.
// Unlike QVariant it keeps Empty (never assigned) and Null (no value) apart.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Type codes keep the numbering of the OLE VARTYPE they stand for.
enum TVarType : std::uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varInteger = 0x0003, // 32-bit signed
    varDouble = 0x0005,
    varDate = 0x0007, // days since 1899-12-30 as a double
    varBoolean = 0x000B,
    varUnknown = 0x000D,  // interface reference
    varLongWord = 0x0013, // 32-bit unsigned
    varInt64 = 0x0014,
    varUString = 0x0102,
    varArray = 0x200C, // one-dimensional array of Variants, lower bound 0
};

// Base of every interface that a Variant can carry (for example a reply box of the bus).
class IInterface
{
public:
    virtual ~IInterface() = default;
};
using IInterfacePtr = std::shared_ptr<IInterface>;

class EVariantError : public std::runtime_error
{
public:
    explicit EVariantError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A value cannot be converted to the asked type ("Could not convert variant of type (Null) into type
// (Integer)").
class EVariantTypeCastError : public EVariantError
{
public:
    EVariantTypeCastError(TVarType from, TVarType to);
};

// A value does not fit into the asked type.
class EVariantOverflowError : public EVariantError
{
public:
    EVariantOverflowError(TVarType from, TVarType to);
};

// An interface held by a Variant does not support the asked interface.
class EIntfCastError : public std::runtime_error
{
public:
    EIntfCastError();
};

class Variant
{
public:
    Variant() = default; // Empty
    Variant(int v) : m_type(varInteger) { m_n.i32 = v; }
    Variant(unsigned v) : m_type(varLongWord) { m_n.u32 = v; }
    Variant(long v) : m_type(varInt64) { m_n.i64 = v; }
    Variant(long long v) : m_type(varInt64) { m_n.i64 = v; }
    Variant(double v) : m_type(varDouble) { m_n.d = v; }
    Variant(bool v) : m_type(varBoolean) { m_n.b = v; }
    Variant(const QString &v) : m_type(varUString), m_str(v) {}
    Variant(const char *utf8) : m_type(varUString), m_str(QString::fromUtf8(utf8)) {}
    Variant(std::vector<Variant> elements);
    template <class T, class = std::enable_if_t<std::is_base_of_v<IInterface, T>>>
    Variant(std::shared_ptr<T> intf) : m_type(varUnknown), m_intf(std::move(intf))
    {
    }

    static Variant null();
    static Variant fromDate(double days);

    TVarType type() const { return m_type; }
    bool isEmpty() const { return m_type == varEmpty; }
    bool isNull() const { return m_type == varNull; }
    bool isArray() const { return m_type == varArray; }
    bool isNumeric() const;
    void clear() { *this = Variant(); }

    // Conversions as OLE Automation does them; text uses the invariant format ("." decimals,
    // "True"/"False", dates as "yyyy-mm-dd hh:nn:ss"). Null converts to nothing but Null and
    // raises EVariantTypeCastError; Empty gives 0, False or "".
    int toInt() const;
    long long toInt64() const;
    unsigned toUInt() const;
    double toDouble() const;
    bool toBool() const;
    QString toString() const;
    double toDate() const;
    IInterfacePtr toInterface() const; // Empty gives a null reference
    const std::vector<Variant> &toArray() const;
    Variant changeType(TVarType type) const;

    // Structural equality: same type and same value.
    bool operator==(const Variant &other) const;

private:
    TVarType m_type = varEmpty;
    union {
        std::int32_t i32;
        std::uint32_t u32;
        std::int64_t i64;
        double d;
        bool b;
    } m_n{};
    QString m_str;
    IInterfacePtr m_intf;
    // Arrays never change once built, so copies may share them.
    std::shared_ptr<const std::vector<Variant>> m_arr;
};

// Name of a type as the conversion errors show it ("Integer", "UnicodeString" ...).
QString VarTypeAsText(TVarType type);
// Text of a value with Null giving "" instead of an error.
QString VarToStr(const Variant &v);
inline bool VarIsNull(const Variant &v)
{
    return v.isNull();
}
inline bool VarIsEmpty(const Variant &v)
{
    return v.isEmpty();
}
// Same value after the usual conversions (1 and "1" are the same); Empty and Null are only the
// same as themselves; values that cannot be compared are not the same.
bool VarSameValue(const Variant &a, const Variant &b);

// Invariant texts of numbers and dates as the conversions write them.
QString FloatToVarText(double v);
QString DateToVarText(double days);
// Reads a date text ("yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.zzz]]", "hh:nn[:ss]"); false when unreadable.
bool TryVarTextToDate(const QString &text, double &days);
