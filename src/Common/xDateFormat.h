// Date values as days since 1899-12-30 and a formatter for the classic date-time patterns.
#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

class QDateTime;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// Fixed format settings (no dependence on the user's locale, so output is reproducible).
// Default record: DateSeparator "-", TimeSeparator ":", ShortDateFormat "yyyy/mm/dd" (so
// "2024-03-05"), LongDateFormat "dddd, mmmm d, yyyy", ShortTimeFormat "hh:nn", LongTimeFormat
// "hh:nn:ss", TimeAMString "AM", TimePMString "PM", English day and month names.
struct TFormatSettings
{
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    QStringList ShortMonthNames; // 12 names, January first
    QStringList LongMonthNames;
    QStringList ShortDayNames; // 7 names, Sunday first
    QStringList LongDayNames;
};

const TFormatSettings &DefaultFormatSettings();

// Pattern letters (case-insensitive): c d dd ddd dddd ddddd dddddd m mm mmm mmmm (minutes right
// after h/hh) n nn yy yyyy h hh s ss z zz zzz t tt am/pm a/p ampm aaa aaaa; "/" and ":" are the
// separators; text in '...' or "..." is copied. An empty pattern means "c". A value outside
// the years 1 to 9999 (or NaN) gives an empty text.
QString FormatDateTime(const QString &format, TDateTime value,
                       const TFormatSettings &settings = DefaultFormatSettings());

// Conversions between QDateTime (its local or given time, no zone shift) and day values.
TDateTime DateTimeToDelphi(const QDateTime &dateTime);
QDateTime DelphiToDateTime(TDateTime value); // invalid outside the years 1 to 9999
// An instant's local date and time as a day value, as DateTimeToDelphi of its local QDateTime.
TDateTime LocalDelphiTime(qint64 msecsSinceEpoch);

// A day value's calendar date and time of day as they stand, no time zone involved; the date is
// invalid outside the years 1 to 9999.
struct TDecodedDateTime
{
    QDate date;
    int hour = 0, minute = 0, second = 0, msec = 0;
};
TDecodedDateTime DecodeDateTime(TDateTime value);
