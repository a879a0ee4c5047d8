/*
 * Loads the web page module and opens pages in forms it makes. The form maker is kept in a static
 * after the first successful load; after a failed load it stays null, so the next page tries
 * again.
 */
#include "actions/WebPage.h"

#include "platform/LibraryFunctions.h"
#include "engine/Messages.h"

#include <QCoreApplication>
#include <QDialog>
#include <QUrl>
#include <memory>

TWebPageFormMaker LoadWebPageModule(const QString& folder, QString& error)
{
    TLibraryFunctions module = TLibraryFunctions::ProgramModule(folder, QStringLiteral("pelmora_webpage"));
    TWebPageFormMaker maker = nullptr;
    module.Resolve(maker, "PelmoraWebPageForm");
    // The library's error text goes back even when the maker was found.
    error = module.Error();
    return maker;
}

void ShowWebPage(const QString& address)
{
    static TWebPageFormMaker maker = nullptr;
    if (!maker) {
        QString error;
        maker = LoadWebPageModule(QCoreApplication::applicationDirPath(), error);
        if (!maker) {
            ShowErrorMessage(QStringLiteral("The web page cannot be shown: ") + error);
            return;
        }
    }
    // fromUserInput lets an address typed without a scheme still become a URL. The unique_ptr
    // deletes the form once ShowModal returns.
    const std::unique_ptr<QDialog> form(maker(MessageWindow(), QUrl::fromUserInput(address)));
    ShowModal(*form);
}
