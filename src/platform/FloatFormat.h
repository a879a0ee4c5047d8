#pragma once

// Numbers written and read as the original platform does, with the separators of formatSettings().

#include <QString>

// Formats a number with the original platform's float pattern:
//   0        digit placeholder (a zero where the number has no digit)
//   #        optional digit placeholder
//   .        decimal point (the first one; written as the settings' decimal separator, and only
//            when decimals follow)
//   ,        anywhere among the integer placeholders: thousands separators every three digits
//   E+00     scientific notation (also E-, e+, e-; up to four zeros give the minimum exponent
//            digits; "+" always writes the sign, "-" only a minus)
//   'x' "x"  literal text; any other character is copied
//   a;b;c    sections for positive, negative and zero values; an empty or missing negative
//            section uses the first with a leading minus, an empty or missing zero section the first
// The value is rounded half away from zero at the last decimal the section shows, after being
// taken to 15 significant digits (so 2.675 with "0.00" gives 2.68). An empty pattern gives
// FloatToStr. Values that are not finite give "NAN", "INF" or "-INF".
QString FormatFloat(const QString& pattern, double value);

// The shortest decimal text with up to 15 significant digits, in fixed notation unless the
// exponent is very large or small ("1E20", "1E-5"); the settings' decimal separator.
QString FloatToStr(double value);

// Reads a number written with the settings' decimal separator (no thousands separators):
// optional blanks, sign, digits, decimals, exponent "E"; false for anything else or a result
// that is not finite.
bool TryStrToFloat(const QString& text, double& out);

// The same with "." as decimal point, whatever the settings say.
bool TryStrToFloatInvariant(const QString& text, double& out);
