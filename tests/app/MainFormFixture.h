/*
 * Gives each main-window test a fresh start with the program's executable placed in the test's
 * home folder and a fake server that answers posts by their "cmd" field. The login and install
 * answers come from loginReply and getAppReply, and tests may change them before they log in.
 * start() builds and shows a TMainForm from the executable path and the given arguments. TearDown
 * waits for background tasks to end before the window is destroyed.
 */
#pragma once

#include "library/AppServer.h"
#include "window/FMain.h"
#include "window/Login.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"
#include "support/Waiting.h"
#include "support/AppBuilder.h"
#include "support/FakeHttpServer.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using json = nlohmann::ordered_json;

// The window started as the program starts it, with its executable "installed" in a temporary
// folder, its data root in the test's home folder and a fake app server on 127.0.0.1.
class MainFormTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        exePath = homeDir() + "/bin/pelmora";
        // Scripted actions of kind "Wait" end the run with faStop, and kinds records which actions
        // ran so tests can check them.
        kinds.on("Wait", [](TScriptedAction&) { return faStop; });
        QDir().mkpath(homeDir() + "/bin");
        // The handler reads loginReply and getAppReply as each request arrives, so a test that
        // assigns them after SetUp changes the next answer; any other command gets an "unexpected"
        // error.
        server.onPost("/", [this](const FakeHttpServer::Request& r) {
            const json req = r.json();
            if (req["cmd"] == "login") return FakeHttpServer::Reply::json(loginReply);
            if (req["cmd"] == "getapp") return FakeHttpServer::Reply::json(getAppReply);
            if (req["cmd"] == "ping") return FakeHttpServer::Reply::json({{"ok", "1"}});
            return FakeHttpServer::Reply::json({{"error", "unexpected"}});
        });
    }
    void TearDown() override
    {
        // Background tasks are given up to waitUntil's 10 seconds to finish before the window they
        // started from is destroyed.
        waitUntil([] { return TBackgroundTasks::running() == 0; });
        window.reset();
        PelmoraTest::TearDown();
    }

    void start(const QStringList& args = {})
    {
        window = std::make_unique<TMainForm>(TMainForm::TStartOptions{exePath, args});
        window->show();
        // One event pass after show lets the window handle what show queued before the test looks
        // at it.
        QApplication::processEvents();
    }
    template <class F>
    bool waitUntil(F cond, int ms = 10000)
    {
        return WaitUntil(cond, ms);
    }
    void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Rows of the system table with that rectype.
    int rows(const QString& rectype)
    {
        return SelectSQL("SELECT COUNT(*) FROM PelmoraSystemTable WHERE rectype = '" + rectype + "'")->Value(0).toInt();
    }

    QString exePath;
    FakeHttpServer server;
    MessageCapture messages;
    // An app that shows its screen and stops there.
    static QString appText() { return AppBuilder().screen("Main").action("Wait", "Scripted").text(); }

    ScriptedKinds kinds;
    json loginReply = {{"apps", json::array({{{"name", "Stock"}}})}};
    // appText is built when the fixture is made, and the install hands it over as the only form,
    // named app.pel.
    json getAppReply = {{"forms", json::array({{{"name", "app.pel"}, {"data", appText().toStdString()}}})}};
    std::unique_ptr<TMainForm> window;
};
