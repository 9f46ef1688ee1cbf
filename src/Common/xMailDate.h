// Reads the Date header of a mail message into a local date and time and the sender's offset
// from UTC. Dates are days since 1899-12-30; offsets are fractions of a day, positive east.
#pragma once

#include <QString>

class TEMLDate
{
public:
    // S has one or two characters and is an integer.
    static bool IsDay(const QString &S, int &Day);
    // S is an English month abbreviation ("Jan" ... "Dec"; letter case significant).
    static bool IsMonth(const QString &S, int &Month);
    // The time pattern occurs in S; S must then be a clean time, else std::invalid_argument.
    static bool IsTime(const QString &S, double &Time);
    // The year pattern occurs in S; S must then be a clean integer, else std::invalid_argument.
    static bool IsYear(const QString &S, int &Year);
    // A zone name of the table, or "+hhmm" / "-hhmm".
    static bool IsTimeZone(const QString &S, double &UTCOffset);
    static bool IsDayOfWeek(const QString &S);
    // A UTC date and time in local time, with the zone rules in force on that date.
    static double UTCToLocalTime(double DateTime);
};

// DateTime receives the header's moment in local time and UTCOffset the header's offset; when
// the header lacks a full date or a time, DateTime is the current local time and UTCOffset 0.
// An impossible date, or a word that looks like a time or year without being one, throws
// std::invalid_argument.
void ParseMailDate(const QString &Text, double &DateTime, double &UTCOffset);
