#pragma once

// A modal window showing one web page. The page gets no access to local files and no channel
// into the client. This unit is built as a module of its own (libpelmora_webpage), loaded at
// the first web page: the web engine and the libraries it needs are not loaded at start.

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

// The module's entry: a new form (owned by the caller) on its way to address.
extern "C" Q_DECL_EXPORT QDialog* PelmoraWebPageForm(QWidget* parent, const QUrl& address);
