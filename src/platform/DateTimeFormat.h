#pragma once

// Date values as the original platform keeps them: a double counting days from 1899-12-30
// (day 0), the time of day as the fraction (0.5 is noon). Before day 0 the whole part is the
// day and the fraction still counts forward into that day (-1.25 is 1899-12-29 06:00).
//
// Formatting and parsing follow the original platform's pattern letters, not Qt's:
//   yy / yyyy          two- or four-digit year (y and yyy count as yy and yyyy)
//   m / mm             month, with or without leading zero; right after h or hh: minutes
//   mmm / mmmm         short / long month name
//   d / dd             day; ddd / dddd short / long day name; ddddd short date format
//   h / hh             hour (12-hour clock when an am/pm marker follows later in the pattern)
//   n / nn, s / ss     minutes, seconds
//   z / zzz            milliseconds without / with leading zeros
//   am/pm, a/p         the marker in the letter case written in the pattern; ampm: the settings' texts
//   c                  short date, then long time unless the time is midnight
//   t / tt             short / long time format
//   /  :               the settings' date and time separators
//   '...' "..."        literal text
// Letters are case-insensitive; everything else is copied as it stands.
// All routines read formatSettings() for separators and default patterns.

#include <QDateTime>
#include <QString>

#include <stdexcept>

using TDateTime = double;

// The platform's conversion error ("'x' is not a valid date", "Invalid argument to date encode").
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Building and taking apart date values. The Try forms answer false for impossible values;
// the others raise EConvertError.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);

// Conversions to and from Qt: the wall-clock fields are kept as they are (no time-zone shift).
TDateTime DateTimeFromQDateTime(const QDateTime& dt);
QDateTime QDateTimeFromDateTime(TDateTime value);

// Moves a date by whole months; the day is clamped to the last day of a shorter month.
TDateTime IncMonth(TDateTime value, int months);

// Formats with the pattern letters above; an empty pattern means "c".
QString FormatDateTime(const QString& pattern, TDateTime value);
QString DateToStr(TDateTime value);       // short date format
QString TimeToStr(TDateTime value);       // long time format
QString DateTimeToStr(TDateTime value);   // "c"

// Reading texts in the settings' order (short date format) and separators, as the platform does:
// date: up to three numbers separated by the date separator (two numbers: current year);
//       a year of one or two digits lands in the 100-year window that ends 50 years ahead;
// time: h:n[:s[.z]] with an optional am/pm marker; date and time: a date, then optionally a time.
bool TryStrToDate(const QString& text, TDateTime& out);
bool TryStrToTime(const QString& text, TDateTime& out);
bool TryStrToDateTime(const QString& text, TDateTime& out);
TDateTime StrToDate(const QString& text);       // raises "'x' is not a valid date"
TDateTime StrToTime(const QString& text);       // raises "'x' is not a valid time"
TDateTime StrToDateTime(const QString& text);   // raises "'x' is not a valid date and time"

// Reads a text written exactly in a numeric pattern (yyyy, yy, m, mm, d, dd, h, hh, n, nn, s, ss,
// z, zzz, am/pm, literals), for example "yyyy-mm-dd hh:nn:ss"; false when it does not fit.
bool TryParseDateTime(const QString& pattern, const QString& text, TDateTime& out);
