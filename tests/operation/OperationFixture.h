#pragma once

// Runs small apps with operation actions through the engine against a real local database
// file, reading values by name, rows and files afterwards.

#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "actions/ActionOperation.h"
#include "actions/ActionSearch.h"
#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "support/AppBuilder.h"
#include "support/BackgroundRun.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"
#include "engine/StatementServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

class OperationTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        Pelmora::GlobalVariableList.clear();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode
        SetMainHost(&host);
        OpenLocalDatabase(QDir(homeDir()).filePath("local.db"));
        CreateSystemTables();
        CreateSettingsTable(false);
        RegisterActionOperation();
        RegisterActionSearch();
        RegisterActionGoTo();
        RegisterActionHold();
    }
    void TearDown() override
    {
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* kind : {"Mathematical", "Search", "Gotod", "Holde"}) ActionFactory().Unregister(kind);
        SetMainHost(nullptr);
        CloseLocalDatabase();
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    // Loads the text as the main app of a new panel and runs it.
    void load(const AppBuilder& a)
    {
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        messages.clear();
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        host.SetActivePanel(panel.get());
        panel->InitFromText(QString(), a.text(), false);
    }

    // An app with the variables R (result) and A, B (inputs), then the operation "Op" with the
    // items and the hold "Done".
    AppBuilder opApp(const QStringList& items, const QString& a = QString(), const QString& b = QString())
    {
        AppBuilder app;
        app.variable("R", "").variable("A", a).variable("B", b).screen("Main");
        app.action("Op", "Mathematical", items).action("Done", "Holde");
        return app;
    }
    // Runs the operation and gives variable R, or "error: " + the text reported.
    QString run(const QStringList& items, const QString& a = QString(), const QString& b = QString())
    {
        load(opApp(items, a, b));
        if (messages.count(TCaptureKind::ckError) > 0) return "error: " + reported();
        return value("R");
    }

    // The text of the last error reported, without its "Error in action" line.
    QString reported()
    {
        const QString text = messages.last().text;
        return text.startsWith("Error in action") ? text.section('\n', 1) : text;
    }

    // A file's text, "<missing>" when it cannot be read; and a file written with the bytes.
    static QString fileText(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    TActionOperation* op(const QString& name = "Op") { return dynamic_cast<TActionOperation*>(panel->FindAction(name)); }
    QString value(const QString& name) { return panel->GetActionValueEx(name, nullptr); }
    QString lastStop() { return Pelmora::LastStop.get(); }

    // A file's bytes for download tests: 4 MiB of a pattern that no shift repeats.
    static QByteArray largeFile()
    {
        QByteArray file(4 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < file.size(); ++i) file[i] = char((i * 7919) % 251);
        return file;
    }
    // True while the process holds open a file of at least 1 MiB in the folder: a download
    // being written beside its target. That file may have no name on disk, so it is looked
    // for among the open files.
    static bool partOnDisk(const QString& folder)
    {
        const QString canonical = QFileInfo(folder).canonicalFilePath() + "/";
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System))
            if (fd.symLinkTarget().startsWith(canonical) && fd.size() >= 1024 * 1024) return true;
        return false;
    }

    IMainHost host;
    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};
