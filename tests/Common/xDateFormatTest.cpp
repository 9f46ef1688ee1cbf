#include "Common/xDateFormat.h"

#include <QDateTime>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return DateTimeToDelphi(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

struct FormatCase
{
    const char *format;
    const char *expected;
};

} // namespace

TEST(xDateFormat, PatternTable)
{
    const TDateTime v = at(2024, 3, 5, 14, 7, 9, 45); // a Tuesday afternoon
    const FormatCase cases[] = {
        {"yyyy-mm-dd", "2024-03-05"},
        {"hh:mm", "14:07"}, // "mm" after an hour is minutes
        {"h:m", "14:7"},
        {"hh 'x' mm", "14 x 07"}, // quoted text does not end the hour context
        {"mm hh", "03 14"},
        {"hh:nn:ss", "14:07:09"},
        {"d/m/yy", "5-3-24"}, // "/" is the date separator of the settings
        {"ddd dddd", "Tue Tuesday"},
        {"mmm mmmm", "Mar March"},
        {"MMMM", "March"},
        {"c", "2024-03-05 14:07:09"},
        {"", "2024-03-05 14:07:09"},
        {"ddddd", "2024-03-05"},
        {"dddddd", "Tuesday, March 5, 2024"},
        {"t", "14:07"},
        {"tt", "14:07:09"},
        {"z zz zzz", "45 45 045"},
        {"ss.zzz", "09.045"},
        {"hh:nn am/pm", "02:07 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"hh ampm", "02 PM"},
        {"hh:nn", "14:07"}, // no marker: 24-hour clock
        {"'mm' mm \"yyyy\"", "mm 03 yyyy"},
        {"yyyymmddhhnnss", "20240305140709"},
        {"yy", "24"},
        {"[x]", "[x]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), v), QString::fromUtf8(c.expected)) << c.format;
}

// The 12-hour clock, once chosen, holds for the rest of the pattern; an hour letter ends the
// search for a marker even between quotes; "aaa" and "aaaa" are day names.
TEST(xDateFormat, HourClockAndDayNameTokens)
{
    const TDateTime v = at(2024, 3, 5, 14, 7, 9, 45); // a Tuesday afternoon
    const FormatCase cases[] = {
        {"h am/pm h", "2 pm 2"}, {"am/pm h", "pm 2"}, {"h 'h' am/pm", "14 h pm"}, {"h 'x' am/pm", "2 x pm"},
        {"aaa", "Tue"},          {"aaaa", "Tuesday"}, {"AAAA, d", "Tuesday, 5"},  {"ab", "ab"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), v), QString::fromUtf8(c.expected)) << c.format;
}

// A named format is expanded inside the pattern, but a named format inside that one is not.
TEST(xDateFormat, NamedFormatsNestOneLevel)
{
    TFormatSettings s = DefaultFormatSettings();
    s.ShortDateFormat = QStringLiteral("ddddd'|'yy");
    s.LongTimeFormat = QStringLiteral("t'|'hh");
    s.ShortTimeFormat = QStringLiteral("nn");
    const TDateTime v = at(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(FormatDateTime("c", v, s), "|24 |14");
    EXPECT_EQ(FormatDateTime("ddddd", v, s), "|24");
    EXPECT_EQ(FormatDateTime("tt", v, s), "|14");
    EXPECT_EQ(FormatDateTime("t", v, s), "07");
}

TEST(xDateFormat, MidnightAndMorning)
{
    EXPECT_EQ(FormatDateTime("c", at(2024, 3, 5)), "2024-03-05"); // no time part written
    EXPECT_EQ(FormatDateTime("h am/pm", at(2024, 3, 5)), "12 am");
    EXPECT_EQ(FormatDateTime("hh AMPM", at(2024, 3, 5, 9, 30)), "09 AM");
    EXPECT_EQ(FormatDateTime("h AM/PM", at(2024, 3, 5, 12, 0)), "12 PM");
}

TEST(xDateFormat, DayValues)
{
    EXPECT_DOUBLE_EQ(at(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(at(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(at(2024, 3, 5, 12), 45356.5);
    EXPECT_DOUBLE_EQ(at(1899, 12, 29, 6), -1.25); // before the epoch the fraction still counts forward
    EXPECT_EQ(DelphiToDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    const QDateTime t(QDate(2031, 7, 19), QTime(23, 59, 59, 999));
    EXPECT_EQ(DelphiToDateTime(DateTimeToDelphi(t)), t);
    EXPECT_EQ(FormatDateTime("yyyy", 1e300), "");
    EXPECT_EQ(FormatDateTime("yyyy", std::nan("")), "");
    EXPECT_FALSE(DelphiToDateTime(-1e9).isValid());
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", at(1, 1, 1)), "0001-01-01");
}

TEST(xDateFormat, AnInstantsLocalDayValueFollowsTheZoneOfItsDate)
{
    // Winter and summer time, the hours around both changes, before 1970 and within a second.
    const qint64 instants[] = {
        0,                      // 1970-01-01 01:00 in Berlin
        -1,                     // a millisecond before
        -86400000LL * 365 * 80, // in the 1890s
        1711846799999LL,        // 2024-03-31 01:59:59.999, the last of winter time
        1711846800000LL,        // 03:00 summer time
        1729990800000LL,        // 2024-10-27 02:00 summer time, the hour met twice
        1729994400000LL,        // 02:00 again, winter time
        1718454645123LL,        // midsummer
        253402300799000LL,      // 9999-12-31 in UTC
    };
    const char *old = std::getenv("TZ");
    const std::string oldTz = old ? old : "";
    for (const char *zone : {"Europe/Berlin", "America/New_York", "UTC"}) {
        setenv("TZ", zone, 1);
        for (const qint64 ms : instants)
            EXPECT_DOUBLE_EQ(LocalDelphiTime(ms), DateTimeToDelphi(QDateTime::fromMSecsSinceEpoch(ms)))
                << zone << " " << ms;
    }
    setenv("TZ", "Europe/Berlin", 1);
    EXPECT_DOUBLE_EQ(LocalDelphiTime(1711846800000LL), at(2024, 3, 31, 3));
    if (old)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
