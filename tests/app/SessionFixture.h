#pragma once

#include "window/FMain.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"
#include "support/AppBuilder.h"
#include "support/FakeHttpServer.h"
#include "support/Gate.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <memory>

// The window running an app from the designer's files (local test mode), with a fake app
// server for the version checks and a fake data server for the app's offline table "items".
class SessionTest : public PelmoraTest {
protected:
    using json = nlohmann::ordered_json;

    void SetUp() override
    {
        PelmoraTest::SetUp();
        appServer.onPost("/", [this](const FakeHttpServer::Request& r) {
            const json req = r.json();
            if (req["cmd"] == "checkver") return FakeHttpServer::Reply::json(checkVerReply);
            return FakeHttpServer::Reply::json({{"ok", "1"}});
        });
        const auto dataServer = [this](const FakeHttpServer::Request& r) {
            const json req = r.json();
            const std::string cmd = req.value("cmd", "");
            if (onData) {
                if (auto reply = onData(req)) return FakeHttpServer::Reply::json(*reply);
            }
            if (cmd == "Struct")
                return FakeHttpServer::Reply::json(
                    {{"Lines", json::array({{{"columns", json::array({{{"FieldName", "ItemNom"}, {"DataType", "INTEGER"}},
                                                                      {{"FieldName", "last_changed"}, {"DataType", "DATETIME"}},
                                                                      {{"FieldName", "name"}, {"DataType", "TEXT"}},
                                                                      {{"FieldName", "qty"}, {"DataType", "REAL"}}})}}})}});
            if (cmd == "SyncToServer") return FakeHttpServer::Reply::json({{"error", ""}});
            if (cmd == "SyncFromServer")
                return FakeHttpServer::Reply::json(
                    {{"columns", json::array()}, {"Lines", json::array()}, {"Deleted", json::array()}});
            return FakeHttpServer::Reply::json({{"error", "unexpected " + cmd}});
        };
        // The sync posts to the address as given, the data-server requests add the service path.
        data.onPost("/json", dataServer);
        data.onPost("/json/AndroidService.svc/json", dataServer);
    }
    void TearDown() override
    {
        waitUntil([] { return TBackgroundTasks::running() == 0 && !Pelmora::SyncRunning; });
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PelmoraTest::TearDown();
    }

    // The app's sections for the offline table "items" on the fake data server.
    AppBuilder withOfflineTable(AppBuilder app) const
    {
        return app.line("Json", data.url("/json"))
            .line("CDS", "srv1")
            .line("CDS", "ann")
            .line("CDS", "secret")
            .line("Fromserver", "Items|$0126items|$01521|$0027n;Name;name;;q;Qty;qty;;");
    }

    // Starts the window on the designer's files (the first is the main app) and waits for the app.
    void start(const QList<AppBuilder>& forms, const QStringList& names = {"tmp_app.pel", "tmp_sub.pel"},
               const std::function<void(TMainForm&)>& beforeShow = {})
    {
        QStringList files;
        for (int i = 0; i < forms.size(); ++i) {
            const QString file = homeDir() + "/designer/" + names.at(i);
            writeFile(file, forms.at(i).text().toUtf8());
            files << file;
        }
        window = std::make_unique<TMainForm>(TMainForm::TStartOptions{homeDir() + "/bin/pelmora", files});
        Pelmora::ServerAddress = appServer.url();
        if (beforeShow) beforeShow(*window);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    }
    template <class F>
    bool waitUntil(F cond, int ms = 10000)
    {
        return WaitUntil(cond, ms);
    }
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    int storedForms() { return SelectSQL("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype IN ('A', 'F')")->Value(0).toInt(); }
    int count(const QString& sql) { return SelectSQL(sql)->Value(0).toInt(); }
    // Runs the posted deletions, so freed panels are gone.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // True when the window shows the login panel with no app.
    bool atLogin() const
    {
        return window->pLogin->isVisible() && !window->mainAppPanel() && !window->ActivePanel() &&
               Pelmora::ExitPassword.get().isEmpty() && !Pelmora::TerminateAtAppEnd;
    }

    ScriptedKinds kinds;
    FakeHttpServer appServer;
    FakeHttpServer data;
    json checkVerReply = {{"ver", "1.0"}};
    std::function<std::optional<json>(const json&)> onData;  // answers before the defaults
    MessageCapture messages;
    std::unique_ptr<TMainForm> window;
};
