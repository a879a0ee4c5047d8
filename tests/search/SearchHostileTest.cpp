#include "SearchFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "support/DataServerLogin.h"
#include "support/FakeHttpServer.h"
#include "support/HostileProducts.h"

using nlohmann::ordered_json;

// A value typed by a user goes into an author's search script as a value: the script finds
// the row holding it, nothing more, and the table stays as it was. On the direct connection
// (MariaDB) a backslash escapes inside quotes, so it is escaped there as well.
class SearchHostileTest : public SearchTest {
protected:
    // One row per hostile value (code "H<i>", the value as stored) and a row no value names.
    static QList<TItem> hostileRows()
    {
        QList<TItem> rows;
        const auto values = HostileValues();
        for (qsizetype i = 0; i < values.size(); ++i)
            rows.append(TItem("H" + QString::number(i), WithoutNul(values[i].text), "x"));
        rows.append(TItem("H-other", "plain", "x"));
        return rows;
    }
    // Runs the search S with the variable V holding the value; the codes found.
    QStringList searchWith(const QString& value)
    {
        EXPECT_TRUE(panel->SetVariable("V", value));
        panel->GotoAction("S");
        panel->Run();
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
        return column("Code");
    }
    void checkEveryValue(const std::function<void()>& loadApp)
    {
        const auto values = HostileValues();
        for (const QString& script : {QString("name = '[V]'"), QString("smart 'H' on code from %1 where name = '[V]'")}) {
            for (qsizetype i = 0; i < values.size(); ++i) {
                SCOPED_TRACE(script.toStdString() + ": " + values[i].label);
                FScript = script;
                loadApp();
                EXPECT_EQ(searchWith(values[i].text), QStringList{"H" + QString::number(i)});
                EXPECT_EQ(lastStop(), "Found");
            }
        }
    }
    QString FScript;
};

TEST_F(SearchHostileTest, ScriptValuesOnTheLocalDatabaseFindTheirRowOnly)
{
    createItems(hostileRows());
    checkEveryValue([&] {
        AppBuilder a = app({P(110, "1"), P(114, "1"), P(116, QString(FScript).replace("%1", "Items")),
                            P(27, Fields({Field("Code", "code")}))},
                           [](AppBuilder& b) { b.action("Start", "Holde"); });
        a.variable("V", "none");
        load(a);
    });
    auto rows = SelectSQL("SELECT COUNT(*) FROM Items");
    EXPECT_EQ(rows->Value(0).toInt(), HostileValues().size() + 1);
}

TEST_F(SearchHostileTest, ScriptValuesOnTheDirectDatabaseFindTheirRowOnly)
{
    MariaDbServer& db = MariaDbServer::shared();
    const QString name = db.createDatabase("hostile_search");
    db.execRoot("CREATE TABLE hostile_search.Products (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(10), "
                "name TEXT) CHARACTER SET utf8mb4");
    SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
    for (const TItem& r : hostileRows()) {
        auto q = GetDirectQuery();
        q->SetSQL("INSERT INTO Products (code, name) VALUES (:c, :n)");
        q->SetParam("c", r.code);
        q->SetParam("n", r.name);
        q->ExecSQL();
    }
    checkEveryValue([&] {
        AppBuilder a = startApp("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x"),
                                "Products",
                                {P(110, "1"), P(114, "1"), P(116, QString(FScript).replace("%1", "Products")),
                                 P(27, Fields({Field("Code", "code")}))},
                                "DirectDbAccess=1");
        a.variable("V", "none");
        load(a);
        ASSERT_EQ(lastStop(), "Start");
    });
    EXPECT_EQ(db.execRoot("SELECT COUNT(*) FROM hostile_search.Products").trimmed(),
              QString::number(HostileValues().size() + 1));
}

// The data server runs a script search's text on MariaDB (here the fake data server hands the
// condition to the private MariaDB server): a value in the author's quotes finds its row only,
// in the foreground and in a refresh, and the table stays as it was.
TEST_F(SearchHostileTest, ScriptValuesSentToTheDataServerFindTheirRowOnly)
{
    MariaDbServer& db = MariaDbServer::shared();
    const QString name = db.createDatabase("hostile_search_server");
    FillHostileProducts(db, name);
    const auto values = HostileScriptValues();

    FakeHttpServer server;
    LogInToFakeDataServer(server);
    server.setDefault([&](const FakeHttpServer::Request& r) {
        const QString script = QString::fromStdString(r.json()["script"].get<std::string>());
        try {
            ordered_json rows = ordered_json::array();
            for (const QStringList& row :
                 db.selectRoot("SET NAMES utf8mb4; USE " + name + "; SELECT id, c1 FROM Products WHERE " + script))
                rows.push_back({{"id", row.value(0).toStdString()}, {"c1", row.value(1).toStdString()}});
            return FakeHttpServer::Reply::json({{"error", rows.empty() ? "Not found" : ""}, {"Rows", rows}});
        } catch (const std::exception& e) {
            return FakeHttpServer::Reply::json({{"error", e.what()}});
        }
    });
    AppBuilder a = startApp("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x"),
                            "Products",
                            {P(110, "1"), P(114, "1"), P(116, "c2 = '[V]' order by c1"),
                             P(27, Fields({Field("Row", "ItemNom"), Field("Code", "code")}))},
                            "NewApi=1");
    a.variable("V", "none");
    load(a);
    for (bool refresh : {false, true}) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(std::string(values[i].label) + (refresh ? " refresh" : ""));
            ASSERT_TRUE(panel->SetVariable("V", values[i].text));
            if (refresh) {
                panel->Notify(ntRefresh, QString());
            } else {
                panel->GotoAction("S");
                panel->Run();
                ASSERT_TRUE(waitFor([] { return TBackgroundTasks::running() == 0; }));
                EXPECT_EQ(lastStop(), "Found");
            }
            EXPECT_EQ(column("Code"), QStringList{HostileKey(i)});
            EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
            messages.clear();
            panel->GotoAction("Start");
        }
    }
    EXPECT_EQ(db.execRoot("SELECT COUNT(*) FROM " + name + ".Products").trimmed(), QString::number(values.size() + 1));
}
