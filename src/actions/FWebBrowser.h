#pragma once

// A modal window showing one web page. The page gets no access to local files and no channel
// into the client.

#include <QDialog>
#include <QUrl>

class QWebEngineView;

class TWebBrowserForm : public QDialog {
    Q_OBJECT
public:
    explicit TWebBrowserForm(QWidget* parent = nullptr);

    QWebEngineView* WebBrowser1;

    void Navigate(const QUrl& address);
};

// Opens the address in a fresh web page form, modally; returns when it is closed.
void ShowWebPage(const QString& address);
