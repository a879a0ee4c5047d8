#pragma once

// Small text, number and date helpers shared by screen elements and actions. No state; any thread.

#include "platform/DateTimeFormat.h"

#include <QString>

// A number typed with either "." or "," as decimal separator (the expression engine's flexible
// number rule). Raises "Invalid number <text>." (std::runtime_error).
double StrToFloatAny(const QString& text);

// The first "." and then the first "," replaced by the settings' decimal separator.
QString NormalizeDecimal(const QString& text);

// "yyyy-mm-dd" read by position (characters 1-4, 6-7, 9-10; the rest is not looked at).
// Raises EConvertError for a part that is no integer or an impossible date.
TDateTime IsoStrToDate(const QString& text);

// "DMY", "MDY" or "YMD" by the first letter of the settings' short date format.
QString GetDateOrder();

// Every " " made "_" and every "." removed (table names safe for SQL).
QString MakeSafeName(const QString& text);

// Texts compared with the letters a to z folded to A to Z; every other character by its code
// (so the order does not follow the user's locale). Negative, 0 or positive.
int CompareTextAscii(const QString& a, const QString& b);
inline bool SameTextAscii(const QString& a, const QString& b)
{
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

// "id" for the column name "ItemNom" (exact case), any other name unchanged.
QString ItemNomToId(const QString& column);

// Position (from 1) of the last occurrence of searched in text that begins before start
// (start 0 or past the end: anywhere); 0 when there is none.
int RPos(const QString& searched, const QString& text, int start = 0);

// The text after its last "/", or empty when it has none.
QString ExtractAfterLastSlash(const QString& text);

// The last path segment of an address (one trailing "/" is ignored).
QString LastUrlSegment(const QString& address);

// The address without its scheme and last segment: "http://host/base/db" gives "host/base".
QString UrlHostPath(const QString& address);
