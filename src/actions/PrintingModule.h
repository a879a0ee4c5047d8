#pragma once

// What the print action needs of Qt's printing and network modules: the system's print queues
// and a connection to a network printer. Built as a module of its own (libpelmora_printing)
// next to the program and loaded at the first print, so that those modules and the libraries
// they need are not loaded at start.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Entry points of the module.
extern "C" {
// The names of the system's print queues.
Q_DECL_EXPORT QStringList PelmoraPrinterNames();
// Sends bytes to host:port within timeoutMs for each step: 0 when sent, 1 when no connection
// was made, 2 when the bytes did not all go out; error holds the reason.
Q_DECL_EXPORT int PelmoraSendToPrinter(const QString& host, quint16 port, const QByteArray& bytes, int timeoutMs,
                                       QString& error);
}

struct TPrintingModule {
    decltype(&PelmoraPrinterNames) PrinterNames = nullptr;
    decltype(&PelmoraSendToPrinter) SendToPrinter = nullptr;
};

// The module, loaded from the program's folder at the first call; throws EPathError when it
// cannot be loaded.
const TPrintingModule& PrintingModule();
