// The printing module itself: built into libpelmora_printing, not into the program.
#include "actions/PrintingModule.h"

#include <QPrinterInfo>
#include <QTcpSocket>

QStringList PelmoraPrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

int PelmoraSendToPrinter(const QString& host, quint16 port, const QByteArray& bytes, int timeoutMs, QString& error)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs)) {
        error = socket.errorString();
        return 1;
    }
    if (socket.write(bytes) != bytes.size()) {
        error = socket.errorString();
        return 2;
    }
    // Sent only when every byte has left and the printer took the close; a printer that
    // stops reading fails the step that waits for it.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            error = socket.errorString();
            return 2;
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState && !socket.waitForDisconnected(timeoutMs)) {
        error = socket.errorString();
        return 2;
    }
    return 0;
}
