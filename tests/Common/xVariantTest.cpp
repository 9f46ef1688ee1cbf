/*
 * Pins down how Variant stores, converts and compares values. A table drives changeType through
 * the conversions that work, a second one through those that must raise, and the rest covers exact
 * 64-bit numbers, arrays, interface lifetime and VarSameValue. Two empty states run through all of
 * it: Empty converts like a zero value, whereas Null refuses typed conversion with
 * EVariantTypeCastError. Errors split into failed casts and overflows, and the tests tell them
 * apart.
 */
#include "Common/xVariant.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Needs no members, since the tests look just at its identity and lifetime.
struct Dummy : IInterface
{
};

} // namespace

TEST(xVariant, EmptyAndNullStayApart)
{
    const Variant empty;
    const Variant null = Variant::null();
    EXPECT_EQ(empty.type(), varEmpty);
    EXPECT_EQ(null.type(), varNull);
    EXPECT_FALSE(empty == null);
    // Converting comparison does not bridge the two states either.
    EXPECT_FALSE(VarSameValue(empty, null));
    EXPECT_TRUE(VarSameValue(null, Variant::null()));

    // Empty converts to the zero of every type; Null converts to nothing.
    EXPECT_EQ(empty.toInt(), 0);
    EXPECT_EQ(empty.toDouble(), 0.0);
    EXPECT_FALSE(empty.toBool());
    EXPECT_EQ(empty.toString(), QString());
    EXPECT_EQ(empty.toInterface(), nullptr);
    EXPECT_THROW(null.toInt(), EVariantTypeCastError);
    EXPECT_THROW(null.toDouble(), EVariantTypeCastError);
    EXPECT_THROW(null.toBool(), EVariantTypeCastError);
    EXPECT_THROW(null.toString(), EVariantTypeCastError);
    EXPECT_THROW(null.toInterface(), EVariantTypeCastError);
    // Unlike toString, VarToStr turns Null into empty text instead of raising.
    EXPECT_EQ(VarToStr(null), QString());

    Variant v(5);
    v.clear();
    // Clearing leads to Empty, not to Null.
    EXPECT_TRUE(v.isEmpty());
}

TEST(xVariant, ConversionTable)
{
    struct Row
    {
        Variant value;
        TVarType to;
        // Both its type and its value have to match the result.
        Variant expected;
    };
    // True counts as -1 in numbers, and any number but 0 is true. Floating values print with up to
    // 15 significant digits. Dates count days from 1899-12-30 with the time as fraction, so
    // 45000.5 is noon on 2023-03-15. Below zero the fraction still runs forward: -1.25 is day -1,
    // 1899-12-29, plus a quarter day, 06:00. In text a zero time is left out, and so is the date
    // when the day is 0.
    const Row rows[] = {
        {Variant(42), varUString, Variant("42")},
        {Variant(-7LL), varUString, Variant("-7")},
        {Variant(4000000000u), varUString, Variant("4000000000")},
        {Variant(1.5), varUString, Variant("1.5")},
        {Variant(0.1), varUString, Variant("0.1")},
        {Variant(1.0 / 3), varUString, Variant("0.333333333333333")},
        {Variant(1e20), varUString, Variant("1E20")},
        {Variant(1.5e-7), varUString, Variant("1.5E-7")},
        {Variant(0.0001), varUString, Variant("0.0001")},
        {Variant(100.0), varUString, Variant("100")},
        {Variant(true), varUString, Variant("True")},
        {Variant(false), varUString, Variant("False")},
        {Variant(true), varInteger, Variant(-1)},
        {Variant(false), varInteger, Variant(0)},
        {Variant(true), varDouble, Variant(-1.0)},
        {Variant("True"), varBoolean, Variant(true)},
        {Variant("false"), varBoolean, Variant(false)},
        {Variant("0"), varBoolean, Variant(false)},
        {Variant("-1"), varBoolean, Variant(true)},
        {Variant(2), varBoolean, Variant(true)},
        {Variant(0.0), varBoolean, Variant(false)},
        {Variant(" 12 "), varInteger, Variant(12)},
        {Variant("+3"), varInteger, Variant(3)},
        {Variant("2.5"), varInteger, Variant(2)}, // halves round to even
        {Variant("3.5"), varInteger, Variant(4)},
        {Variant(-2.5), varInteger, Variant(-2)},
        {Variant(2.4999), varInt64, Variant(2LL)},
        {Variant("True"), varInteger, Variant(-1)},
        {Variant("1.5"), varDouble, Variant(1.5)},
        {Variant("-1e3"), varDouble, Variant(-1000.0)},
        {Variant(".5"), varDouble, Variant(0.5)},
        {Variant(7), varDouble, Variant(7.0)},
        {Variant(7), varInt64, Variant(7LL)},
        {Variant(7LL), varInteger, Variant(7)},
        {Variant(7), varLongWord, Variant(7u)},
        {Variant::fromDate(45000.5), varUString, Variant("2023-03-15 12:00:00")},
        {Variant::fromDate(0), varUString, Variant("1899-12-30")},
        {Variant::fromDate(0.25), varUString, Variant("06:00:00")},
        {Variant::fromDate(-1.25), varUString, Variant("1899-12-29 06:00:00")},
        {Variant::fromDate(1.0 + 1.5 / 86400), varUString, Variant("1899-12-31 00:00:01.500")},
        {Variant::fromDate(45000.75), varDouble, Variant(45000.75)},
        {Variant::fromDate(45000.75), varInteger, Variant(45001)},
        {Variant("2023-03-15"), varDate, Variant::fromDate(45000)},
        {Variant("2023-03-15 18:00"), varDate, Variant::fromDate(45000.75)},
        {Variant("2023-03-15T06:00:00"), varDate, Variant::fromDate(45000.25)},
        {Variant("12:00:00"), varDate, Variant::fromDate(0.5)},
        {Variant("1899-12-29 06:00:00"), varDate, Variant::fromDate(-1.25)},
        {Variant(45000.0), varDate, Variant::fromDate(45000)},
        {Variant(""), varUString, Variant("")},
        {Variant(5), varNull, Variant::null()},
        {Variant(5), varEmpty, Variant()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(VarTypeAsText(row.value.type()) + QStringLiteral(" ") + VarToStr(row.value) +
                                QStringLiteral(" -> ") + VarTypeAsText(row.to)));
        const Variant got = row.value.changeType(row.to);
        // Checked on its own, because an equal value of another type would still be a wrong
        // conversion.
        EXPECT_EQ(got.type(), row.expected.type());
        EXPECT_TRUE(got == row.expected) << qPrintable(VarToStr(got));
    }
}

TEST(xVariant, ImpossibleConversionsRaise)
{
    struct Row
    {
        Variant value;
        TVarType to;
        // Selects the expected exception. True stands for a number the target cannot hold, such as
        // 3000000000 for a 32-bit integer, -1 for an unsigned one, or NaN. False stands for text
        // that does not parse, or a pair of types without a conversion.
        bool overflow;
    };
    const auto intf = std::make_shared<Dummy>();
    const Row rows[] = {
        {Variant("abc"), varInteger, false},
        {Variant("abc"), varDouble, false},
        {Variant("abc"), varBoolean, false},
        {Variant("1,5"), varDouble, false}, // invariant format only
        {Variant(""), varInteger, false},
        {Variant("2023-02-30"), varDate, false},
        {Variant("25:00"), varDate, false},
        {Variant("99999999999999999999"), varInt64, true},
        {Variant(3000000000LL), varInteger, true},
        {Variant(-1), varLongWord, true},
        {Variant(1e300), varInt64, true},
        {Variant(std::numeric_limits<double>::quiet_NaN()), varInteger, true},
        {Variant(intf), varUString, false},
        {Variant(intf), varInteger, false},
        {Variant(std::vector<Variant>{1, 2}), varUString, false},
        {Variant(5), varUnknown, false},
        {Variant(5), varArray, false},
    };
    for (const Row &row : rows) {
        // Names the types but not the value, since some of these values cannot be turned into
        // text.
        SCOPED_TRACE(
            qPrintable(VarTypeAsText(row.value.type()) + QStringLiteral(" -> ") + VarTypeAsText(row.to)));
        if (row.overflow)
            EXPECT_THROW(row.value.changeType(row.to), EVariantOverflowError);
        else
            EXPECT_THROW(row.value.changeType(row.to), EVariantTypeCastError);
    }
    // Caught by hand because the message is checked as well; FAIL is reached if nothing was
    // thrown.
    try {
        Variant::null().toInt();
        FAIL();
    } catch (const EVariantError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
    }
}

TEST(xVariant, WholeNumbersStayExact)
{
    // This is 2^53 + 1. A detour through double would give 9007199254740992, so both directions
    // have to stay in whole numbers.
    const long long big = 9007199254740993LL; // not representable as a double
    EXPECT_EQ(Variant(big).toString(), QStringLiteral("9007199254740993"));
    EXPECT_EQ(Variant("9007199254740993").toInt64(), big);
    // The smallest value has no positive counterpart, so formatting that negates first would break
    // here.
    EXPECT_EQ(Variant(std::numeric_limits<long long>::min()).toString().toLongLong(),
              std::numeric_limits<long long>::min());
}

TEST(xVariant, ArraysAndInterfaces)
{
    const auto intf = std::make_shared<Dummy>();
    const Variant holder(intf);
    EXPECT_EQ(holder.type(), varUnknown);
    EXPECT_EQ(holder.toInterface(), intf);

    Variant array(std::vector<Variant>{1, "two", Variant::null()});
    ASSERT_EQ(array.type(), varArray);
    ASSERT_EQ(array.toArray().size(), 3u);
    EXPECT_EQ(array.toArray()[1].toString(), QStringLiteral("two"));
    EXPECT_TRUE(array.toArray()[2].isNull());
    const Variant copy = array;
    array.clear();
    // The copy keeps its own elements after the source is cleared.
    EXPECT_EQ(copy.toArray().size(), 3u);

    std::weak_ptr<Dummy> weak = intf;
    {
        Variant inArray(std::vector<Variant>{Variant(std::make_shared<Dummy>())});
        // The array holds the sole lasting reference; the pointer returned by toInterface is a
        // temporary that ends with this statement.
        weak = std::static_pointer_cast<Dummy>(inArray.toArray()[0].toInterface());
        EXPECT_FALSE(weak.expired());
    }
    // Destroying the array must destroy its elements and so release the object.
    EXPECT_TRUE(weak.expired());
}

TEST(xVariant, SameValueConverts)
{
    EXPECT_TRUE(VarSameValue(Variant(1), Variant("1")));
    EXPECT_TRUE(VarSameValue(Variant(1), Variant(1.0)));
    EXPECT_TRUE(VarSameValue(Variant(true), Variant(-1)));
    EXPECT_TRUE(VarSameValue(Variant("abc"), Variant("abc")));
    EXPECT_FALSE(VarSameValue(Variant("abc"), Variant("ABC")));
    // Text that is no number makes the values different; the failed conversion does not escape as
    // an exception.
    EXPECT_FALSE(VarSameValue(Variant("abc"), Variant(1)));
    // Empty is not the same as 0, although its toInt gives 0.
    EXPECT_FALSE(VarSameValue(Variant(0), Variant()));
    EXPECT_FALSE(VarSameValue(Variant(""), Variant::null()));
    // Beyond the signed 32-bit range, so the comparison must not narrow either side.
    EXPECT_TRUE(VarSameValue(Variant(4000000000u), Variant(4000000000LL)));
}
