#pragma once

// The web page of the dialog action. The form lives in a module of its own next to the program
// (libpelmora_webpage), loaded at the first page, so that the web engine is not loaded at start.

#include <QString>

class QDialog;
class QUrl;
class QWidget;

// Opens the address in a fresh web page form, modally; returns when it is closed. When the
// module cannot be loaded, says so in an error box and returns.
void ShowWebPage(const QString& address);

// The module's form maker, loaded from folder; null, with error set, when it cannot be loaded.
using TWebPageFormMaker = QDialog* (*)(QWidget* parent, const QUrl& address);
TWebPageFormMaker LoadWebPageModule(const QString& folder, QString& error);
