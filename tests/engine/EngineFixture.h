#pragma once

#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "support/AppBuilder.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"

#include <QCoreApplication>
#include <QDir>
#include <memory>

// A main window that records what the engine asked of it.
class RecordingHost : public IMainHost {
public:
    QStringList calls;
    QList<QPair<QString, QString>> debugLog;
    int screenWidth = 0;
    int screenHeight = 0;

    void Logout() override { calls << "Logout"; }
    void Terminate() override { calls << "Terminate"; }
    void StopSyncTimer() override { calls << "StopSyncTimer"; }
    void SetSyncTimer() override { calls << "SetSyncTimer"; }
    void InitCDS(const QStringList&) override { calls << "InitCDS"; }
    void InitScreen(int width, int height) override
    {
        calls << "InitScreen";
        screenWidth = width;
        screenHeight = height;
    }
    void SetFullScreen() override { calls << "SetFullScreen"; }
    void SetupCom(const QStringList& lines) override { calls << "SetupCom:" + lines.join(','); }
    void CheckVersion() override { calls << "CheckVersion"; }
    void ResizeControls() override { calls << "ResizeControls"; }
    void DebugLog(const QString& kind, const QString& text) override { debugLog.append({kind, text}); }

    int count(const QString& call) const { return int(calls.count(call)); }
};

class EngineTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        Pelmora::GlobalVariableList.clear();
        SetMainHost(&host);
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        host.SetActivePanel(panel.get());
    }
    void TearDown() override
    {
        panel.reset();
        // Panels freed later (sub-apps) go now, while the kinds still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMainHost(nullptr);
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    // Loads the text as the main app (or as the named form) and runs it.
    void load(const AppBuilder& app, const QString& formName = QString())
    {
        panel->InitFromText(formName, app.text(), false);
    }
    // Lets queued calls (a sub-app handing back to its opener) run.
    static void processEvents() { QCoreApplication::processEvents(); }

    QStringList titles() const
    {
        QStringList out;
        for (const auto& m : messages.messages()) out << m.title;
        return out;
    }

    RecordingHost host;
    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};

// An engine test with a local database: the system tables, and app texts stored in them.
class DatabaseEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        OpenLocalDatabase(QDir(homeDir()).filePath("local.db"));
        CreateSystemTables();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        CloseLocalDatabase();
    }
    // Stores the app text under the record type and key, as an installation does.
    void store(const QString& rectype, const QString& key, const AppBuilder& app)
    {
        auto q = GetQuery();
        q->SetSQL("INSERT INTO PelmoraSystemTable (keyfield, datafield, rectype) VALUES (:k, :d, :r)");
        q->SetParam("k", key);
        q->SetParam("d", app.text());
        q->SetParam("r", rectype);
        q->ExecSQL();
    }
};
