/*
 * Builds a dialog whose only child is a web view filling it, with file access from local content,
 * remote access from local content, script-opened windows and script clipboard access all turned
 * off. PelmoraWebPageForm makes such a form and starts it loading an address.
 */
#include "actions/FWebBrowser.h"

#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

TWebBrowserForm::TWebBrowserForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WebBrowserForm"));
    resize(640, 480);
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    QWebEngineSettings* s = WebBrowser1->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser1);
}

void TWebBrowserForm::Navigate(const QUrl& address)
{
    WebBrowser1->setUrl(address);
}

QDialog* PelmoraWebPageForm(QWidget* parent, const QUrl& address)
{
    auto* form = new TWebBrowserForm(parent);
    // Loading starts before the form is handed back; the caller shows it.
    form->Navigate(address);
    return form;
}
