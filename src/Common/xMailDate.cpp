/*
 * Turns the date text of a mail into a local date and time plus the UTC offset it was written
 * with. ParseMailDate cuts the text into words and offers each to the TEMLDate tests in a fixed
 * order; the first test that accepts a word decides what it is, so the parts may come in a
 * different order. Dates are doubles counting days from 30 December 1899, with the time as the
 * fraction. Lookup tables and patterns are built on first use and shared. Unrecognised words are
 * skipped, while an impossible date throws std::invalid_argument.
 */
#include "Common/xMailDate.h"
#include "Common/xDateFormat.h"

// Must stand before pcre2.h is included, since it selects the 8-bit functions and types that match
// the UTF-8 bytes searched here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QDateTime>
#include <QHash>
#include <stdexcept>

namespace {

struct ZoneEntry
{
    const char *name;
    const char *offset;
};

// Each offset must be a sign and four digits, because gmtOffsetToDays reads other text as 0. Names
// are matched with their case, so "est" is no zone, and an ambiguous name has one fixed meaning
// here: IST is +0100.
constexpr ZoneEntry kZones[] = {
    {"A", "+0100"},    {"ACDT", "+1030"}, {"ACST", "+0930"}, {"ADT", "-0300"},   {"AEDT", "+1100"},
    {"AEST", "+1000"}, {"AKDT", "-0800"}, {"AKST", "-0900"}, {"AST", "-0400"},   {"AWDT", "+0900"},
    {"AWST", "+0800"}, {"B", "+0200"},    {"BST", "+0100"},  {"C", "+0300"},     {"CDT", "-0500"},
    {"CEDT", "+0200"}, {"CEST", "+0200"}, {"CET", "+0100"},  {"CST", "-0600"},   {"CXT", "+0700"},
    {"D", "+0400"},    {"E", "+0500"},    {"EDT", "-0400"},  {"EEDT", "+0300"},  {"EEST", "+0300"},
    {"EET", "+0200"},  {"EST", "-0500"},  {"F", "+0600"},    {"G", "+0700"},     {"GMT", "+0000"},
    {"H", "+0800"},    {"HAA", "-0300"},  {"HAC", "-0500"},  {"HADT", "-0900"},  {"HAE", "-0400"},
    {"HAP", "-0700"},  {"HAR", "-0600"},  {"HAST", "-1000"}, {"HAT", "-0230"},   {"HAY", "-0800"},
    {"HNA", "-0400"},  {"HNC", "-0600"},  {"HNE", "-0500"},  {"HNP", "-0800"},   {"HNR", "-0700"},
    {"HNT", "-0330"},  {"HNY", "-0900"},  {"I", "+0900"},    {"IST", "+0100"},   {"K", "+1000"},
    {"L", "+1100"},    {"M", "+1200"},    {"MDT", "-0600"},  {"MEHSZ", "+0300"}, {"MESZ", "+0200"},
    {"MEZ", "+0100"},  {"MSD", "+0400"},  {"MSK", "+0300"},  {"MST", "-0700"},   {"N", "-0100"},
    {"NDT", "-0230"},  {"NFT", "+1130"},  {"NST", "-0330"},  {"O", "-0200"},     {"P", "-0300"},
    {"PDT", "-0700"},  {"PST", "-0800"},  {"Q", "-0400"},    {"R", "-0500"},     {"S", "-0600"},
    {"T", "-0700"},    {"U", "-0800"},    {"UT", "+0000"},   {"UTC", "+0000"},   {"V", "-0900"},
    {"W", "-1000"},    {"WDT", "+0900"},  {"WEDT", "+0100"}, {"WEST", "+0100"},  {"WET", "+0000"},
    {"WST", "+0900"},  {"X", "-1100"},    {"Y", "-1200"},    {"Z", "+0000"},
};

constexpr const char *kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Tables
{
    QHash<QString, int> weekdays, months;
    QHash<QString, QString> zones;

    Tables()
    {
        for (int i = 0; i < 7; ++i)
            weekdays.insert(QLatin1String(kWeekdays[i]), i + 1);
        for (int i = 0; i < 12; ++i)
            months.insert(QLatin1String(kMonths[i]), i + 1);
        for (const ZoneEntry &zone : kZones)
            zones.insert(QLatin1String(zone.name), QLatin1String(zone.offset));
    }
};

const Tables &tables()
{
    // Built once, on the first call; the language lets a single thread do it while others wait,
    // and the tables do not change afterwards.
    static const Tables t;
    return t;
}

// A compiled pattern, searched anywhere in a word; empty matches do not count.
class Pattern
{
public:
    explicit Pattern(const char *pattern)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error,
                              &offset, nullptr);
        if (!FCode)
            throw std::logic_error("mail date pattern does not compile");
    }
    ~Pattern() { pcre2_code_free(FCode); }
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    bool foundIn(const QString &text) const
    {
        const QByteArray bytes = text.toUtf8();
        // Match data is made for each call, so a shared Pattern holds no search state and can
        // serve several threads.
        pcre2_match_data *data = pcre2_match_data_create_from_pattern(FCode, nullptr);
        const int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(bytes.constData()),
                                   static_cast<PCRE2_SIZE>(bytes.size()), 0, PCRE2_NOTEMPTY, data, nullptr);
        pcre2_match_data_free(data);
        return rc >= 0;
    }

private:
    pcre2_code *FCode = nullptr;
};

const Pattern &timePattern()
{
    static const Pattern p("([0-9]|0[0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
    return p;
}

const Pattern &yearPattern()
{
    static const Pattern p("(?:19|20)\\d{2}");
    return p;
}

[[noreturn]] void conversionError(const QString &text)
{
    throw std::invalid_argument(text.toStdString());
}

bool tryStrToInt(const QString &s, int &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size())
        return false;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        // The limit below is one above the largest int so that -2147483648 passes; the test after
        // the sign is applied then refuses +2147483648. Checking at each digit keeps v far from
        // 64-bit overflow.
        v = v * 10 + (c - u'0');
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Reads "h:mm[:ss[.zzz]]" with an optional AM/PM suffix, as an en-US time.
double strToTime(const QString &s)
{
    const auto invalid = [&s]() { conversionError(QStringLiteral("'%1' is not a valid time").arg(s)); };
    QString body = s.trimmed();
    int ampm = 0;
    if (body.endsWith(QLatin1String("AM"), Qt::CaseInsensitive)) {
        ampm = 1;
        body.chop(2);
    } else if (body.endsWith(QLatin1String("PM"), Qt::CaseInsensitive)) {
        ampm = 2;
        body.chop(2);
    }
    body = body.trimmed();
    int msec = 0;
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString frac = body.mid(dot + 1);
        if (frac.isEmpty() || frac.size() > 3 || !tryStrToInt(frac, msec) || frac[0] == QLatin1Char('+') ||
            frac[0] == QLatin1Char('-'))
            invalid();
        body = body.left(dot);
    }
    const QStringList parts = body.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        invalid();
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part.isEmpty() || part.size() > 2 || !part[0].isDigit() || !tryStrToInt(part, values[i]))
            invalid();
    }
    int hour = values[0];
    // Hours with a suffix go up to 12: 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    if (ampm != 0) {
        if (hour > 12)
            invalid();
        if (ampm == 1 && hour == 12)
            hour = 0;
        else if (ampm == 2 && hour < 12)
            hour += 12;
    }
    if (hour > 23 || values[1] > 59 || values[2] > 59)
        invalid();
    // The result runs from 0 up to but not including 1: 06:00 gives 21600000 / 86400000 = 0.25.
    return (hour * 3600000.0 + values[1] * 60000.0 + values[2] * 1000.0 + msec) / 86400000.0;
}

// "+hhmm" / "-hhmm" as a fraction of a day; text that is no offset counts as 0.
double gmtOffsetToDays(const QString &s)
{
    if (s.size() != 5 || (s[0] != QLatin1Char('+') && s[0] != QLatin1Char('-')))
        return 0.0;
    for (qsizetype i = 1; i < 5; ++i) {
        if (!s[i].isDigit() || s[i].unicode() > u'9')
            return 0.0;
    }
    const int hours = s.mid(1, 2).toInt();
    const int minutes = s.mid(3, 2).toInt();
    if (hours > 23 || minutes > 59)
        return 0.0;
    // -0530 gives (5 * 60 + 30) / 1440 = 0.2292, negated on return.
    const double value = (hours * 60.0 + minutes) / 1440.0;
    return s[0] == QLatin1Char('-') ? -value : value;
}

const QDate &dateBase()
{
    static const QDate base(1899, 12, 30);
    return base;
}

} // namespace

bool TEMLDate::IsDay(const QString &S, int &Day)
{
    // The length limit leaves four-digit years to IsYear. The range is not checked here;
    // ParseMailDate refuses a day such as 45 when it builds the date.
    if (S.size() < 1 || S.size() > 2)
        return false;
    return tryStrToInt(S, Day);
}

bool TEMLDate::IsMonth(const QString &S, int &Month)
{
    const auto it = tables().months.constFind(S);
    if (it == tables().months.constEnd())
        return false;
    Month = *it;
    return true;
}

bool TEMLDate::IsTime(const QString &S, double &Time)
{
    // The pattern is searched anywhere in S, then strToTime checks the whole word: 110:20:30
    // contains a valid time but throws because its first part has three digits. A word without
    // seconds is not taken as a time.
    if (!timePattern().foundIn(S))
        return false;
    Time = strToTime(S);
    return true;
}

bool TEMLDate::IsYear(const QString &S, int &Year)
{
    // Also an unanchored search: x2024 is claimed here and throws in the conversion, while 12024
    // passes as a year and is refused by ParseMailDate.
    if (!yearPattern().foundIn(S))
        return false;
    if (!tryStrToInt(S, Year))
        conversionError(QStringLiteral("'%1' is not a valid integer value").arg(S));
    return true;
}

bool TEMLDate::IsTimeZone(const QString &S, double &UTCOffset)
{
    QString offset;
    const auto it = tables().zones.constFind(S);
    if (it != tables().zones.constEnd())
        offset = *it;
    else if (S.size() == 5 && (S[0] == QLatin1Char('+') || S[0] == QLatin1Char('-')))
        offset = S;
    else
        return false;
    // A signed five-character word is claimed as a zone even if it is no valid offset; +2575 then
    // yields 0.
    UTCOffset = gmtOffsetToDays(offset);
    return true;
}

bool TEMLDate::IsDayOfWeek(const QString &S)
{
    return tables().weekdays.contains(S);
}

double TEMLDate::UTCToLocalTime(double DateTime)
{
    const qint64 msecs = qRound64(DateTime * 86400000.0);
    const QDateTime utc = QDateTime(dateBase(), QTime(0, 0), Qt::UTC).addMSecs(msecs);
    // The zone rules of that date, not today's.
    return DateTimeToDelphi(utc.toLocalTime());
}

void ParseMailDate(const QString &Text, double &DateTime, double &UTCOffset)
{
    // Both outputs get a value first, so an early return leaves the current local time with offset
    // 0.
    DateTime = DateTimeToDelphi(QDateTime::currentDateTime());
    UTCOffset = 0.0;
    int day = 0, month = 0, year = 0;
    double time = 0.0, offset = 0.0;

    const auto isDelimiter = [](QChar c) {
        return c == QLatin1Char(',') || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
               c == QLatin1Char('/') || c == QLatin1Char('.');
    };
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (i < n) {
        while (i < n && isDelimiter(Text[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !isDelimiter(Text[i]))
            ++i;
        QString word = Text.mid(start, i - start);
        int number = 0;
        double value = 0.0;
        if (TEMLDate::IsDay(word, number)) {
            day = number;
        } else if (TEMLDate::IsMonth(word, number)) {
            month = number;
        } else if (TEMLDate::IsTime(word, value)) {
            time = value;
        } else if (TEMLDate::IsYear(word, number)) {
            year = number;
        } else {
            // The dash is a delimiter and was cut off, so it is put back for the zone test: in
            // "10:00:00 -0500" the word is 0500 and becomes -0500. A plus sign is no delimiter and
            // stays in the word.
            if (start > 0 && Text[start - 1] == QLatin1Char('-'))
                word.prepend(QLatin1Char('-'));
            if (TEMLDate::IsTimeZone(word, value))
                offset = value;
        }
    }

    if (time == 0.0 || year == 0 || month == 0 || day == 0)
        return;
    const QDate date(year, month, day);
    // Catches what the single tests let through, such as 30 Feb or a year above 9999.
    if (year < 1 || year > 9999 || !date.isValid())
        conversionError(QStringLiteral("Invalid argument to date encode"));
    // Local time minus its offset is UTC. 10:00 at -0500 gives 0.4167 + 0.2083 = 0.625, or 15:00;
    // 01:00 at +0200 goes below 0, which moves the sum below into the previous day.
    if (offset != 0.0)
        time -= offset;
    // For 2 Jan 2024 the day count is 45293, so 10:00 at -0500 passes 45293.625 to UTCToLocalTime.
    // A text without a zone is taken as UTC.
    DateTime = TEMLDate::UTCToLocalTime(static_cast<double>(dateBase().daysTo(date)) + time);
    UTCOffset = offset;
}
