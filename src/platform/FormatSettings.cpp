/*
 * Holds the process-wide format settings and fills them from Qt's default locale, converting Qt's
 * date and time patterns to the platform's letters. setFormatSettings replaces the settings and
 * raises a generation counter, so code that keeps results derived from them can compare
 * formatSettingsGeneration to notice a change.
 */
#include "platform/FormatSettings.h"

#include <QLocale>
#include <atomic>

namespace {
FormatSettings g_settings;
std::atomic<unsigned> g_generation{0};

// Qt's date pattern to the original platform's letters: only minutes differ ("mm" after hours
// means minutes there too, so Qt's "mm" of minutes becomes "nn").
QString fromQtTimePattern(const QString& qt)
{
    QString out;
    for (int i = 0; i < qt.size(); ++i) {
        const QChar c = qt[i];
        if (c == 'm') out += 'n';
        else if (c == 'A' || c == 'a') {
            out += "am/pm";
            // Qt's two-letter marker "AP" or "ap" becomes a single "am/pm", not two.
            if (i + 1 < qt.size() && (qt[i + 1] == 'P' || qt[i + 1] == 'p')) ++i;
        } else out += c;
    }
    return out;
}

QString fromQtDatePattern(const QString& qt)
{
    QString out;
    for (QChar c : qt) out += (c == 'M') ? QChar('m') : c;
    return out;
}
}  // namespace

FormatSettings FormatSettings::fromSystemLocale()
{
    const QLocale loc;
    FormatSettings fs;
    // An empty separator from the locale falls back to "." and ",".
    fs.DecimalSeparator = loc.decimalPoint().isEmpty() ? QChar('.') : loc.decimalPoint().at(0);
    fs.ThousandSeparator = loc.groupSeparator().isEmpty() ? QChar(',') : loc.groupSeparator().at(0);
    fs.ShortDateFormat = fromQtDatePattern(loc.dateFormat(QLocale::ShortFormat));
    // Time-zone letters "t" are removed first, with their preceding blank where there is one.
    fs.LongTimeFormat = fromQtTimePattern(loc.timeFormat(QLocale::LongFormat).remove(" t").remove("t"));
    // With no non-letter in the pattern, the separator keeps its default.
    for (QChar c : fs.ShortDateFormat)
        if (!c.isLetter()) { fs.DateSeparator = c; break; }
    for (QChar c : fs.LongTimeFormat)
        if (!c.isLetter()) { fs.TimeSeparator = c; break; }
    fs.TimeAMString = loc.amText();
    fs.TimePMString = loc.pmText();
    return fs;
}

const FormatSettings& formatSettings()
{
    return g_settings;
}

void setFormatSettings(const FormatSettings& fs)
{
    g_settings = fs;
    ++g_generation;
}

unsigned formatSettingsGeneration()
{
    return g_generation;
}
