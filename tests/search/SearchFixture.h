#pragma once

// Runs small apps with search actions against a real local database file, the fake data and
// integration servers and the private MariaDB server, in the foreground run or in a background
// run on a worker thread.

#include "actions/ActionCompare.h"
#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "actions/ActionSearch.h"
#include "engine/MainHost.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "support/Waiting.h"
#include "support/AppBuilder.h"
#include "support/BackgroundRun.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"
#include "engine/SendThread.h"
#include "engine/StatementServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

// A main window that records the sounds it was asked to play.
class SoundHost : public IMainHost {
public:
    QStringList sounds;
    void PlaySound(const QString& name) override { sounds << name; }
};

// A result field item group: enabled, display name, (unused), local name.
inline QString Field(const QString& display, const QString& local, bool enabled = true)
{
    return QString(enabled ? "1" : "0") + ";" + display + ";x;" + local;
}
inline QString Fields(const QStringList& groups)
{
    return groups.join(';');
}

// A row of the import table "Items".
struct TItem {
    TItem(const QString& c, const QString& n, const QString& d, double p = 0, const QString& m = QString())
        : code(c), name(n), descr(d), price(p), made(m)
    {
    }
    QString code, name, descr;
    double price = 0;
    QString made;  // "yyyy-mm-dd hh:nn:ss", empty for null
};

class SearchTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        Pelmora::GlobalVariableList.clear();
        Pelmora::CommandLineFiles = QStringList{};  // local test mode: no error reports
        SetMainHost(&host);
        OpenLocalDatabase(QDir(homeDir()).filePath("local.db"));
        CreateSystemTables();
        RegisterActionSearch();
        RegisterActionCompare();
        RegisterActionGoTo();
        RegisterActionHold();
        panel = std::make_unique<TAppPanel>();
        panel->resize(240, 320);
        host.SetActivePanel(panel.get());
    }
    void TearDown() override
    {
        waitFor([] { return TBackgroundTasks::running() == 0; });
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* kind : {"Search", "Comparison", "Gotod", "Holde"}) ActionFactory().Unregister(kind);
        SetMainHost(nullptr);
        CloseLocalDatabase();
        Pelmora::GlobalVariableList.clear();
        PelmoraTest::TearDown();
    }

    // The import table "Items" (code, name, descr, price, made) with the given rows.
    static QString itemsDefinition()
    {
        return "Items|" + P(27, "code;Code;Text;10;name;Name;Text;40;descr;Description;Text;80;"
                                "price;Price;Number;0;made;Made;DateTime;0");
    }
    void createItems(const QList<TItem>& rows)
    {
        const auto table = ImportTableFromDef(itemsDefinition());
        CreateLocalTable(nullptr, *table, QString());
        for (const TItem& r : rows)
            ExecuteSQL("INSERT INTO Items (code, name, descr, price, made) VALUES (:c, :n, :d, :p, :m)",
                       {{"c", r.code}, {"n", r.name}, {"d", r.descr}, {"p", r.price},
                        {"m", r.made.isEmpty() ? QVariant() : QVariant(r.made)}});
    }

    // An app with the import table, the search S with these items, and the targets Found,
    // NotFound and Failed (each a hold), after the actions given in `before`.
    AppBuilder app(const QStringList& searchItems, const std::function<void(AppBuilder&)>& before = {})
    {
        AppBuilder a;
        a.line("import", itemsDefinition()).screen("Main");
        if (before) before(a);
        // The first entry of a code counts: the given items win over these defaults.
        QStringList items = searchItems;
        items << P(71, "Items") << P(77, "Found") << P(78, "NotFound") << P(245, "Failed");
        a.action("S", "Search", items).action("Found", "Holde").action("NotFound", "Holde").action("Failed", "Holde");
        return a;
    }
    // An app with one table definition line, a hold "Start" and the search S (the given items
    // first) with its targets Found, NotFound and Failed (holds). The run stops at Start.
    static AppBuilder startApp(const QString& section, const QString& tableLine, const QString& tableName,
                               const QStringList& items, const QString& appLine = QString())
    {
        AppBuilder a;
        if (!appLine.isEmpty()) a.appLine(appLine);
        a.line(section, tableLine).screen("Main");
        QStringList all = items;
        all << P(71, tableName) << P(77, "Found") << P(78, "NotFound") << P(245, "Failed");
        a.action("Start", "Holde")
            .action("S", "Search", all)
            .action("Found", "Holde")
            .action("NotFound", "Holde")
            .action("Failed", "Holde");
        return a;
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

    TActionSearch* search(const QString& name = "S") { return dynamic_cast<TActionSearch*>(panel->FindAction(name)); }
    QString value(const QString& name) { return panel->GetActionValueEx(name, nullptr); }
    QString lastStop() { return Pelmora::LastStop.get(); }
    // One column of every result row, in order.
    QStringList column(const QString& name, const QString& action = "S")
    {
        TMemoryDataset* d = search(action)->GetDataset();
        const int c = d->FieldIndex(name);
        QStringList out;
        if (c < 0) return {"<no column " + name + ">"};
        for (int i = 0; i < d->GetRecordCount(); ++i) out << TMemoryDataset::DisplayValue(d->GetRecord(i), c);
        return out;
    }
    QList<qint32> recIds(const QString& action = "S")
    {
        TMemoryDataset* d = search(action)->GetDataset();
        QList<qint32> out;
        for (int i = 0; i < d->GetRecordCount(); ++i) out << d->GetRecord(i)->RecId;
        return out;
    }

    template <class F>
    static bool waitFor(F cond, int ms = 10000)
    {
        return WaitUntil(cond, ms);
    }

    // The background run from the action after `from`; the text of an exception that ended it.
    QString runBackground(const QString& from, QStringList* visited = nullptr)
    {
        return RunInBackground(*panel, from, visited);
    }

    SoundHost host;
    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};
