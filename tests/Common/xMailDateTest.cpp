#include "Common/xMailDate.h"

#include <QDateTime>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

constexpr double kMinute = 1.0 / 1440.0;
constexpr double kMs = 1.0 / 86400000.0;

double delphi(const QDateTime &dt)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(dt.date())) +
           dt.time().msecsSinceStartOfDay() / 86400000.0;
}

double localDate(int y, int mo, int d, int h, int mi, int s)
{
    return delphi(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
}

// Runs every test in a zone with daylight saving time and restores the previous zone.
class MailDateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        if (tz)
            oldTz = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadTz = false;
    std::string oldTz;
};

struct DatedCase
{
    const char *header;
    double expectedLocal;
    double expectedOffsetMinutes;
};

TEST_F(MailDateTest, HeadersGiveLocalTimeWithTheRulesOfTheirDate)
{
    const DatedCase cases[] = {
        // winter (CET, +1)
        {"Tue, 5 Nov 2019 10:20:30 -0500", localDate(2019, 11, 5, 16, 20, 30), -300},
        {"5 Nov 2019 10:20:30 GMT", localDate(2019, 11, 5, 11, 20, 30), 0},
        {"Thu, 2 Jan 2020 23:30:00 +0100", localDate(2020, 1, 2, 23, 30, 0), 60},
        // summer (CEST, +2): a conversion with today's rule would be an hour off in one season
        {"Mon, 15 Jul 2019 10:20:30 +0200", localDate(2019, 7, 15, 10, 20, 30), 120},
        {"Wed, 3 Jul 2019 10:00:00 EDT", localDate(2019, 7, 3, 16, 0, 0), -240},
        {"3-Jul-2019 10:00:00 -0400", localDate(2019, 7, 3, 16, 0, 0), -240},
        {"1 Jul 2019 23:30:00 HAT", localDate(2019, 7, 2, 4, 0, 0), -150},
        {"Sat, 3.Aug.2019 12:00:00 MESZ", localDate(2019, 8, 3, 12, 0, 0), 120},
        // just after the spring change (01:00 UTC on 31 March 2019)
        {"Sun, 31 Mar 2019 01:30:00 GMT", localDate(2019, 3, 31, 3, 30, 0), 0},
        {"Sun, 31 Mar 2019 00:30:00 UT", localDate(2019, 3, 31, 1, 30, 0), 0},
        // a zone name in lower case is not known: the time is read as UTC
        {"5 Nov 2019 10:20:30 est", localDate(2019, 11, 5, 11, 20, 30), 0},
    };
    for (const DatedCase &c : cases) {
        SCOPED_TRACE(c.header);
        double dt = 0, offset = 1;
        ParseMailDate(QString::fromLatin1(c.header), dt, offset);
        EXPECT_NEAR(dt, c.expectedLocal, kMs);
        EXPECT_NEAR(offset, c.expectedOffsetMinutes * kMinute, 1e-12);
    }
}

TEST_F(MailDateTest, IncompleteHeadersGiveTheCurrentTime)
{
    const char *headers[] = {
        "5 Nov 19 10:20:30 +0100",      // the two-digit year is read as the day: no year
        "Tue, 5 Nov 2019 00:00:00 GMT", // a time of 00:00:00 counts as none
        "5 NOV 2019 10:20:30 GMT",      // month names are matched with their letter case
        "Tue, 5 Nov 2019",              // no time
        "",
    };
    for (const char *header : headers) {
        SCOPED_TRACE(header);
        const double before = delphi(QDateTime::currentDateTime());
        double dt = 0, offset = 1;
        ParseMailDate(QString::fromLatin1(header), dt, offset);
        const double after = delphi(QDateTime::currentDateTime());
        EXPECT_GE(dt, before - kMs);
        EXPECT_LE(dt, after + kMs);
        EXPECT_EQ(offset, 0.0);
    }
}

TEST_F(MailDateTest, MalformedDatesAndWordsRaiseConversionErrors)
{
    const char *headers[] = {
        "31 Nov 2019 10:20:30 GMT",  // no such day
        "29 Feb 2019 10:20:30 GMT",  // not a leap year
        "5 Nov 2019 10:20:30Z",      // time pattern inside a word that is no time
        "5 Nov (2019) 10:20:30 GMT", // year pattern inside a word that is no number
    };
    for (const char *header : headers) {
        SCOPED_TRACE(header);
        double dt = 0, offset = 0;
        EXPECT_THROW(ParseMailDate(QString::fromLatin1(header), dt, offset), std::invalid_argument);
    }
}

TEST_F(MailDateTest, WordClassifiers)
{
    int value = 0;
    EXPECT_TRUE(TEMLDate::IsDay(QStringLiteral("05"), value));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(TEMLDate::IsDay(QStringLiteral("105"), value));
    EXPECT_FALSE(TEMLDate::IsDay(QStringLiteral("5a"), value));
    EXPECT_TRUE(TEMLDate::IsMonth(QStringLiteral("Dec"), value));
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(TEMLDate::IsMonth(QStringLiteral("dec"), value));
    EXPECT_TRUE(TEMLDate::IsYear(QStringLiteral("2019"), value));
    EXPECT_EQ(value, 2019);
    EXPECT_FALSE(TEMLDate::IsYear(QStringLiteral("1850"), value));
    EXPECT_TRUE(TEMLDate::IsDayOfWeek(QStringLiteral("Sat")));
    EXPECT_FALSE(TEMLDate::IsDayOfWeek(QStringLiteral("SAT")));

    double t = 0;
    EXPECT_TRUE(TEMLDate::IsTime(QStringLiteral("23:59:58"), t));
    EXPECT_NEAR(t, (23 * 3600 + 59 * 60 + 58) / 86400.0, 1e-12);
    // the pattern matches "4:00:00" inside the word, which then is no valid time
    EXPECT_THROW(TEMLDate::IsTime(QStringLiteral("24:00:00"), t), std::invalid_argument);
    EXPECT_FALSE(TEMLDate::IsTime(QStringLiteral("10:20"), t));

    const struct
    {
        const char *word;
        bool known;
        double minutes;
    } zones[] = {{"GMT", true, 0},     {"NFT", true, 690},    {"NST", true, -210}, {"MEHSZ", true, 180},
                 {"+0530", true, 330}, {"-0930", true, -570}, {"+05x0", true, 0},  {"gmt", false, 0},
                 {"+053", false, 0},   {"Y", true, -720}};
    for (const auto &z : zones) {
        SCOPED_TRACE(z.word);
        double offset = 99;
        EXPECT_EQ(TEMLDate::IsTimeZone(QString::fromLatin1(z.word), offset), z.known);
        if (z.known) {
            EXPECT_NEAR(offset, z.minutes * kMinute, 1e-12);
        }
    }
}

} // namespace
