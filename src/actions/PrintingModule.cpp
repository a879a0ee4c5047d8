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
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = socket.write(bytes.constData() + written, bytes.size() - written);
        if (n < 0 || !socket.waitForBytesWritten(timeoutMs)) {
            error = socket.errorString();
            return 2;
        }
        written += n;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return 0;
}
