#pragma once

// Stands in for the system's viewer for its lifetime: records the addresses of one scheme that
// the client hands to QDesktopServices::openUrl, so a test sees what would have been opened.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    explicit OpenedUrls(const QString& scheme = QStringLiteral("file")) : FScheme(scheme)
    {
        QDesktopServices::setUrlHandler(FScheme, this, "open");
    }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(FScheme); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }

private:
    QString FScheme;
};
