#include "SearchFixture.h"

#include "engine/PelmoraClassesGlobals.h"
#include "support/HostileValues.h"
#include "support/MariaDbServer.h"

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
