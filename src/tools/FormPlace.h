#pragma once

// A tool window's place in "user.ini": keys "Left", "Top", "Width", "Height" of its section,
// the window's current values as defaults.

class QString;
class QWidget;
class TIniFile;

void ReadFormPlace(QWidget& form, const TIniFile& ini, const QString& section);
void WriteFormPlace(const QWidget& form, TIniFile& ini, const QString& section);
