#pragma once

#include <QChar>
#include <QString>

// The "system locale" that every number and date conversion reads.
// Filled from Qt's default locale at start; tests set it explicitly.
struct FormatSettings {
    QChar DecimalSeparator = '.';
    QChar ThousandSeparator = ',';
    QChar DateSeparator = '-';
    QChar TimeSeparator = ':';
    QString ShortDateFormat = "yyyy-mm-dd";  // original platform pattern letters
    QString LongTimeFormat = "hh:nn:ss";
    QString TimeAMString = "AM";
    QString TimePMString = "PM";

    static FormatSettings fromSystemLocale();
};

// The process-wide settings; read from any thread, replaced only at start or in tests.
const FormatSettings& formatSettings();
void setFormatSettings(const FormatSettings& fs);
// Counts the replacements, for what keeps results that depend on the settings.
unsigned formatSettingsGeneration();
