/*
 * Converts between QDateTime, text and date values that count days from a fixed epoch, with the
 * time of day as the fraction. FormatDateTime checks the range, decodes the value once and gives
 * the parts to a Formatter, which walks the pattern token by token and calls itself for named
 * formats. In the other direction toDelphi builds the number for both DateTimeToDelphi and
 * LocalDelphiTime. Values out of range give an empty text, a null QDateTime or default parts.
 */
#include "Common/xDateFormat.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Day 0, so the value 2.0 is 1 January 1900.
const QDate kEpoch(1899, 12, 30);

// Day values of the years 1 to 9999 only; anything else (including NaN) is no date.
bool inRange(TDateTime value)
{
    // Both bounds are exclusive: 2958465.75 is still 18:00 on the last day of 9999. NaN fails
    // because comparisons with it are false.
    return value > -693594.0 && value < 2958466.0;
}

} // namespace

// Negative values count whole days backwards while the fraction is still a time of day.
TDecodedDateTime DecodeDateTime(TDateTime value)
{
    TDecodedDateTime d;
    if (!inRange(value))
        return d;
    // -1.25 splits into day -1 and 0.25, which is 29 December 1899 at 06:00.
    double whole = std::trunc(value);
    qint64 ms = std::llround(std::fabs(value - whole) * 86400000.0);
    // Rounding to milliseconds can fill up the day: 1.999999999 gives 86400000, which is carried
    // to day 2 at midnight. Without the carry the hour would be 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += value < 0 ? -1 : 1;
    }
    d.date = kEpoch.addDays(static_cast<qint64>(whole));
    d.hour = int(ms / 3600000);
    d.minute = int(ms / 60000 % 60);
    d.second = int(ms / 1000 % 60);
    d.msec = int(ms % 1000);
    return d;
}

namespace {

// Keeps references to the settings and the decoded parts, so both must outlive it. Nested append
// calls add to the same out_.
class Formatter
{
public:
    Formatter(const TFormatSettings &s, const TDecodedDateTime &d) : s_(s), d_(d) {}

    void append(const QString &format, int level)
    {
        const int n = format.size();
        QChar lastToken = u' ';
        // Once an hour has been found to be on the 12-hour clock, or a marker was written,
        // later hours of the same pattern stay on it.
        bool use12Hour = false;
        int i = 0;
        while (i < n) {
            const QChar starter = format[i];
            QChar token = starter.toUpper();
            if (token >= u'A' && token <= u'Z') {
                // An M whose previous letter token was an hour means minutes. In "hh:mm" the colon
                // does not touch lastToken, so mm becomes minutes; a further mm then follows N and
                // is the month.
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            // Measures the run of identical characters, case included, and moves i past it. Each
            // branch of the switch has to advance i, by this or by itself, or the loop would not
            // end.
            auto count = [&] {
                int j = i + 1;
                while (j < n && format[j] == starter)
                    ++j;
                const int c = j - i;
                i = j;
                return c;
            };
            switch (token.unicode()) {
            case 'Y': {
                const int c = count();
                if (c <= 2)
                    number(d_.date.year() % 100, 2);
                else
                    number(d_.date.year(), 4);
                break;
            }
            case 'M': {
                // Up to two letters give the number, three the short name, more the long one.
                // value() returns an empty text if the settings list is too short.
                const int c = count();
                if (c <= 2)
                    number(d_.date.month(), c);
                else if (c == 3)
                    out_ += s_.ShortMonthNames.value(d_.date.month() - 1);
                else
                    out_ += s_.LongMonthNames.value(d_.date.month() - 1);
                break;
            }
            case 'D': {
                const int c = count();
                // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0, the index of
                // the first name.
                const int dow = d_.date.dayOfWeek() % 7; // Sunday first
                if (c <= 2)
                    number(d_.date.day(), c);
                else if (c == 3)
                    out_ += s_.ShortDayNames.value(dow);
                else if (c == 4)
                    out_ += s_.LongDayNames.value(dow);
                else if (level < 2)
                    append(c == 5 ? s_.ShortDateFormat : s_.LongDateFormat, level + 1);
                break;
            }
            case 'H': {
                const int c = std::min(count(), 2);
                int h = d_.hour;
                // i already stands behind the hour letters; a search starting on them would stop
                // at once with false.
                if (uses12Hour(format, i))
                    use12Hour = true;
                if (use12Hour) {
                    // Hour 0 becomes 12, 12 stays and 13 becomes 1.
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                number(h, c);
                break;
            }
            case 'N':
                number(d_.minute, std::min(count(), 2));
                break;
            case 'S':
                number(d_.second, std::min(count(), 2));
                break;
            case 'Z':
                number(d_.msec, std::min(count(), 3));
                break;
            case 'T': {
                const int c = count();
                // At level 2 the token is skipped without output, which also keeps a settings
                // format that names itself from recursing forever.
                if (level < 2)
                    append(c == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, level + 1);
                break;
            }
            case 'C':
                count();
                if (level < 2) {
                    append(s_.ShortDateFormat, level + 1);
                    // A value at exactly midnight shows the date alone.
                    if (d_.hour || d_.minute || d_.second || d_.msec) {
                        out_ += u' ';
                        append(s_.LongTimeFormat, level + 1);
                    }
                }
                break;
            case 'A':
                if (ampm(format, i))
                    use12Hour = true;
                break;
            case '/':
                out_ += s_.DateSeparator;
                ++i;
                break;
            case ':':
                out_ += s_.TimeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                // The quotes themselves are dropped; without a closing quote the text runs to the
                // end of the pattern.
                int j = i + 1;
                while (j < n && format[j] != starter)
                    ++j;
                out_ += QStringView(format).mid(i + 1, j - i - 1);
                i = j < n ? j + 1 : j;
                break;
            }
            default:
                out_ += starter;
                ++i;
                break;
            }
        }
    }

    QString result() const { return out_; }

private:
    // digits is a minimum: 5 with two digits gives "05", but 12 with one digit stays "12".
    void number(int value, int digits) { out_ += QString::number(value).rightJustified(digits, u'0'); }

    static bool startsWithNoCase(const QString &format, int at, QLatin1StringView what)
    {
        return QStringView(format).mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0 &&
               at + what.size() <= format.size();
    }

    // An hour is on the 12-hour clock when the next "a" outside quotes starts an AM/PM marker;
    // another hour letter met first ends the search.
    static bool uses12Hour(const QString &format, int from)
    {
        bool quoted = false;
        // In "h:nn h am/pm" the second h ends the search for the first hour, which stays on the
        // 24-hour clock, while the second finds the marker.
        for (int p = from; p < format.size(); ++p) {
            const QChar c = format[p];
            if (c == u'\'' || c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u'a' || c == u'A')) {
                return startsWithNoCase(format, p, QLatin1StringView("am/pm")) ||
                       startsWithNoCase(format, p, QLatin1StringView("a/p")) ||
                       startsWithNoCase(format, p, QLatin1StringView("ampm"));
            } else if (c == u'h' || c == u'H') {
                return false; // quoted or not
            }
        }
        return false;
    }

    // An "a" token: an AM/PM marker (true), "aaaa" or "aaa" for the day's long or short name,
    // else the letter itself.
    bool ampm(const QString &format, int &i)
    {
        const bool pm = d_.hour >= 12;
        if (startsWithNoCase(format, i, QLatin1StringView("am/pm"))) {
            // The second half starts three characters in: "AM/pm" gives "AM" in the morning and
            // "pm" from 12:00 on.
            out_ += QStringView(format).mid(pm ? i + 3 : i, 2); // letter case as written
            i += 5;
            return true;
        }
        if (startsWithNoCase(format, i, QLatin1StringView("a/p"))) {
            out_ += format[pm ? i + 2 : i];
            i += 3;
            return true;
        }
        // Only this marker takes its text from the settings; the two above copy letters of the
        // pattern.
        if (startsWithNoCase(format, i, QLatin1StringView("ampm"))) {
            out_ += pm ? s_.TimePMString : s_.TimeAMString;
            i += 4;
            return true;
        }
        const int dow = d_.date.dayOfWeek() % 7; // Sunday first
        // Tested before "aaa", which would also match four letters and leave one over.
        if (startsWithNoCase(format, i, QLatin1StringView("aaaa"))) {
            out_ += s_.LongDayNames.value(dow);
            i += 4;
        } else if (startsWithNoCase(format, i, QLatin1StringView("aaa"))) {
            out_ += s_.ShortDayNames.value(dow);
            i += 3;
        } else {
            out_ += format[i];
            ++i;
        }
        return false;
    }

    const TFormatSettings &s_;
    const TDecodedDateTime &d_;
    QString out_;
};

} // namespace

// The slashes and colons in these patterns are placeholders that Formatter replaces with the
// separators. Month names must start with January and day names with Sunday, as it indexes them
// that way.
const TFormatSettings &DefaultFormatSettings()
{
    static const TFormatSettings settings{
        u'-',
        u':',
        QStringLiteral("yyyy/mm/dd"),
        QStringLiteral("dddd, mmmm d, yyyy"),
        QStringLiteral("hh:nn"),
        QStringLiteral("hh:nn:ss"),
        QStringLiteral("AM"),
        QStringLiteral("PM"),
        QStringList{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
        QStringList{"January", "February", "March", "April", "May", "June", "July", "August", "September",
                    "October", "November", "December"},
        QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
        QStringList{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    };
    return settings;
}

QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings)
{
    // DecodeDateTime answers such values with default parts, which must not be formatted as a
    // date.
    if (!inRange(value))
        return QString();
    const TDecodedDateTime d = DecodeDateTime(value);
    Formatter f(settings, d);
    // The pattern itself is level 1; a named format ("c", "t", "ddddd"...) inside it is expanded
    // once more, but not a named format inside that.
    f.append(format.isEmpty() ? QStringLiteral("c") : format, 1);
    return f.result();
}

namespace {

TDateTime toDelphi(const QDate &date, int msecsOfDay)
{
    // The inverse of DecodeDateTime: 29 December 1899 at 06:00 has days -1 and frac 0.25, giving
    // -1.25.
    const double days = double(kEpoch.daysTo(date));
    const double frac = msecsOfDay / 86400000.0;
    // Before the epoch the fraction still counts forwards from midnight.
    return days >= 0 ? days + frac : days - frac;
}

} // namespace

// Takes date and time as the QDateTime shows them, without converting between zones.
TDateTime DateTimeToDelphi(const QDateTime &dateTime)
{
    return toDelphi(dateTime.date(), dateTime.time().msecsSinceStartOfDay());
}

TDateTime LocalDelphiTime(qint64 msecsSinceEpoch)
{
    // The zone settings are read again when TZ changes and otherwise at most once a second: the
    // library's own local time reads them (a file system call) on every conversion.
    thread_local qint64 lastRead = -1;
    // A copy of the text, since the environment's own string may change; empty means TZ was not
    // set. Each thread keeps its own.
    thread_local std::optional<std::string> lastTz;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const char *tz = std::getenv("TZ");
    const bool sameTz = tz ? lastTz && *lastTz == tz : !lastTz;
    if (lastRead < 0 || now - lastRead > 1000 || !sameTz) {
        ::tzset();
        lastRead = now;
        lastTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    // Brings the remainder into 0 to 999 for times before 1970 too: -1 gives 999 and second -1, so
    // the division is exact.
    const qint64 msec = ((msecsSinceEpoch % 1000) + 1000) % 1000;
    const time_t seconds = time_t((msecsSinceEpoch - msec) / 1000);
    struct tm local;
    if (!::localtime_r(&seconds, &local))
        return DateTimeToDelphi(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch));
    // tm_year counts from 1900 and tm_mon from 0.
    return toDelphi(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                    ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + int(msec));
}

// The decoded parts are taken as local time, to the millisecond.
QDateTime DelphiToDateTime(TDateTime value)
{
    if (!inRange(value))
        return QDateTime();
    const TDecodedDateTime d = DecodeDateTime(value);
    return QDateTime(d.date, QTime(d.hour, d.minute, d.second, d.msec));
}
