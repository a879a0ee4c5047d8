#pragma once

// The per-user files in which the import and export dialogs keep their settings, one
// section per operation.

#include <QString>

// "imports.ini" and "exports.ini" in the data root, shared by every app of the user.
QString ImportsIniPath();
QString ExportsIniPath();

// The section name for an operation. Characters that a plain INI file would misread, or
// that other readers take as nesting ("/" and "\"), are written as "%" and two hexadecimal
// digits; every other name is kept as it is, so existing files still match.
QString OperationSection(const QString& operationName);
