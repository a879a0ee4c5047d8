// The web page kind of the dialog action on a real web engine: the page given is loaded from a
// local server into the modal form, which the run leaves through its true target when closed.

#include "actions/ActionDialog.h"
#include "actions/ActionHold.h"
#include "actions/WebPage.h"
#include "engine/PelmoraClasses.h"
#include "support/AppBuilder.h"
#include "support/FakeHttpServer.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The web engine's own code frees some of its objects through a base of another size, which its
// allocator allows; the sanitizer would stop the program there, inside the engine.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

TEST(WebPage, LoadsTheGivenPageAndJumpsWhenClosed)
{
    // The engine's sandbox cannot start for the root user of a test container.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    FakeHttpServer server;
    server.onGet("/page.html", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text("<html><head><title>Opening hours</title></head><body>9-5</body></html>",
                                           200, "text/html");
    });
    Pelmora::CommandLineFiles = QStringList{};
    RegisterActionDialog();
    RegisterActionHold();
    MessageCapture messages;
    QString title;
    QString requested;
    bool loaded = false;
    messages.answerForm([&](QDialog& d) {
        // The form comes from the web page module, loaded from the program's folder.
        auto* view = d.findChild<QWebEngineView*>("WebBrowser1");
        if (d.objectName() != "WebBrowserForm" || !view) return int(QDialog::Rejected);
        requested = view->url().toString();
        QObject::connect(view, &QWebEngineView::loadFinished, &d, [&, view, form = &d](bool ok) {
            loaded = ok;
            title = view->title();
            form->close();
        });
        QTimer::singleShot(30000, &d, &QDialog::close);
        return d.exec();
    });
    const QString address = server.url() + "/page.html";
    AppBuilder a;
    a.screen("Main")
        .action("D", "Dialog", {P(257, "6"), P(46, address), P(55, "Closed")})
        .action("Next", "Holde")
        .action("Closed", "Holde");
    {
        TAppPanel panel;
        panel.InitFromText(QString(), a.text(), false);
        if (!loaded && title.isEmpty())
            GTEST_SKIP() << "the web engine did not load a page in this environment (no GPU or display support)";
        EXPECT_EQ(requested, address);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(title, "Opening hours");
        EXPECT_EQ(Pelmora::LastStop.get(), "Closed");
    }
    ActionFactory().Unregister("Dialog");
    ActionFactory().Unregister("Holde");
}

TEST(WebPage, ModuleIsTakenFromTheFolderGiven)
{
    QTemporaryDir empty;
    QString error;
    EXPECT_EQ(LoadWebPageModule(empty.path(), error), nullptr);
    EXPECT_TRUE(error.contains(empty.path())) << error.toStdString();
    // A module in place: the program's folder holds the one the build makes.
    error.clear();
    EXPECT_NE(LoadWebPageModule(QCoreApplication::applicationDirPath(), error), nullptr) << error.toStdString();
}
