#include "search/SearchFixture.h"

#include "elements/ActionInput.h"
#include "elements/ActionInputEditors.h"
#include "elements/ActionInputLookup.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/FakeHttpServer.h"
#include "support/HostileValues.h"
#include "support/MariaDbServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

using nlohmann::ordered_json;

// Typed text in a lookup finds the rows that begin with it on every road: the local database,
// the direct connection, and the data server, which runs the received text on MariaDB (here
// the fake data server hands it to the private MariaDB server). The tables stay intact.
class LookupHostileTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        RegisterActionInput();
        ElementServices() = TElementServices{};
        RegisterInputDropDowns();
        Pelmora::ClientId = QStringLiteral("dev-1");
        Pelmora::CdsServer = QStringLiteral("shopdb");
        Pelmora::CdsApiServer = server.url();
    }
    void TearDown() override
    {
        ElementServices() = TElementServices{};
        SearchTest::TearDown();
    }
    // The key of the row holding each value, "H<i>"; "H-other" holds "plain".
    static QString keyOf(qsizetype i) { return "H" + QString::number(i); }
    void checkEveryValue(AppBuilder app)
    {
        load(app.screen("Main").action(
            "I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(303, "Products"), P(304, "c1"), P(305, "c2")}));
        auto* in = dynamic_cast<TActionInput*>(panel->FindAction("I"));
        ASSERT_NE(in, nullptr);
        const auto values = HostileScriptValues();
        for (qsizetype i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(values[i].label);
            QStringList keys, texts;
            // A typed text holds no NUL: the edit takes none.
            RunLookup(*in, WithoutNul(values[i].text), keys, texts);
            EXPECT_EQ(keys, QStringList{keyOf(i)});
            EXPECT_EQ(texts, QStringList{WithoutNul(values[i].text)});
        }
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    }
    // The texts of the rows: one per hostile value, then "plain" (key "H-other").
    static QStringList hostileTexts()
    {
        QStringList texts;
        for (const THostileValue& v : HostileScriptValues()) texts << WithoutNul(v.text);
        return texts << QStringLiteral("plain");
    }
    static QString keyOfRow(qsizetype i, qsizetype count)
    {
        return i + 1 < count ? keyOf(i) : QStringLiteral("H-other");
    }
    // The local table Products (c1 key, c2 text) with one row per text.
    static void createLocalTable(const QStringList& texts)
    {
        const auto table = ImportTableFromDef(localTableLine());
        CreateLocalTable(nullptr, *table, QString());
        for (qsizetype i = 0; i < texts.size(); ++i)
            ExecuteSQL("INSERT INTO Products (c1, c2) VALUES (:k, :t)",
                       {{"k", keyOfRow(i, texts.size())}, {"t", texts[i]}});
    }
    // The server table Products (c1 key, c2 text) on MariaDB with one row per text.
    static QString createServerTable(const QString& database, const QStringList& texts = hostileTexts())
    {
        MariaDbServer& db = MariaDbServer::shared();
        const QString name = db.createDatabase(database);
        db.execRoot("CREATE TABLE " + name + ".Products (id INT AUTO_INCREMENT PRIMARY KEY, c1 VARCHAR(10), c2 TEXT) "
                    "CHARACTER SET utf8mb4");
        SetDirectDatabase(name, db.serverAddress(), db.user(), db.password());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            auto q = GetDirectQuery();
            q->SetSQL("INSERT INTO Products (c1, c2) VALUES (:k, :t)");
            q->SetParam("k", keyOfRow(i, texts.size()));
            q->SetParam("t", texts[i]);
            q->ExecSQL();
        }
        return name;
    }
    // The fake data server runs each received script on the MariaDB database name.
    void serveFromMariaDb(const QString& name)
    {
        server.setDefault([name](const FakeHttpServer::Request& r) {
            const QString script = QString::fromStdString(r.json()["script"].get<std::string>());
            try {
                ordered_json rows = ordered_json::array();
                for (const QStringList& row :
                     MariaDbServer::shared().selectRoot("SET NAMES utf8mb4; USE " + name + "; " + script))
                    rows.push_back({{"c1", row.value(0).toStdString()}, {"c2", row.value(1).toStdString()}});
                return FakeHttpServer::Reply::json({{"error", ""}, {"Rows", rows}});
            } catch (const std::exception& e) {
                return FakeHttpServer::Reply::json({{"error", e.what()}});
            }
        });
    }
    static QString localTableLine() { return "Products|" + P(27, "c1;Code;Text;10;c2;Name;Text;0"); }
    static QString serverTableLine()
    {
        return "Products|" + P(126, "T17") + "|" + P(27, "c1;Code;c1;x;c2;Name;c2;x");
    }

    FakeHttpServer server;
};

TEST_F(LookupHostileTest, LocalDatabase)
{
    createLocalTable(hostileTexts());
    checkEveryValue(AppBuilder().line("import", localTableLine()));
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM Products")->Value(0).toInt(), hostileTexts().size());
}

TEST_F(LookupHostileTest, DirectConnection)
{
    const QString name = createServerTable("hostile_lookup_direct");
    checkEveryValue(AppBuilder().appLine("DirectDbAccess=1").line("Fromserver", serverTableLine()));
    EXPECT_EQ(MariaDbServer::shared().execRoot("SELECT COUNT(*) FROM " + name + ".Products").trimmed(),
              QString::number(hostileTexts().size()));
}

TEST_F(LookupHostileTest, DataServerRunningTheReceivedTextOnMariaDb)
{
    const QString name = createServerTable("hostile_lookup_server");
    serveFromMariaDb(name);
    checkEveryValue(AppBuilder().line("Fromserver", serverTableLine()));
    EXPECT_EQ(MariaDbServer::shared().execRoot("SELECT COUNT(*) FROM " + name + ".Products").trimmed(),
              QString::number(hostileTexts().size()));
}

// A lookup naming a table the app does not have reports it through the input's error path,
// once, and shows no list.
TEST_F(LookupHostileTest, UnknownTableIsReportedByTheInput)
{
    load(AppBuilder().screen("Main").action(
        "I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(303, "Nosuch"), P(304, "c1"), P(305, "c2")}));
    auto* in = dynamic_cast<TActionInput*>(panel->FindAction("I"));
    ASSERT_NE(in, nullptr);
    messages.clear();
    QStringList keys, texts;
    EXPECT_THROW(RunLookup(*in, "a", keys, texts), EEngineError);
    EXPECT_EQ(messages.count(), 0) << "no box of its own";

    in->Edit()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(in->Edit(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(in->Edit(), &release);
    ASSERT_EQ(messages.count(), 1) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(messages.last().text, "Error in action I\r\nCan't find table Nosuch");
}

// Typed through the input, "%", "_", the escape character and a backslash stand for themselves
// on every road: the list shows the rows that start with the typed text, literally.
TEST_F(LookupHostileTest, TypedWildcardsMatchLiterallyOnEveryRoad)
{
    const QStringList rows{"AB shoe", "A_ shoe", "50% off", "500 g", "% sign", "1!2 set", "12 set", "a\\b", "ab c"};
    const struct {
        QString typed;
        QStringList shown;
    } cases[] = {
        {"A_", {"A_ shoe"}},
        {"50%", {"50% off"}},
        {"%", {"% sign"}},
        {"1!", {"1!2 set"}},
        {"a\\", {"a\\b"}},
        {"5", {"50% off", "500 g"}},
    };
    enum TRoad { Local, Direct, Server };
    for (TRoad road : {Local, Direct, Server}) {
        SCOPED_TRACE(road == Local ? "local" : road == Direct ? "direct" : "data server");
        AppBuilder app;
        if (road == Local) {
            ExecuteSQL("DROP TABLE IF EXISTS Products");
            createLocalTable(rows);
            app.line("import", localTableLine());
        } else {
            const QString name = createServerTable("wildcard_lookup", rows);
            if (road == Direct) app.appLine("DirectDbAccess=1");
            else serveFromMariaDb(name);
            app.line("Fromserver", serverTableLine());
        }
        load(app.screen("Main").action(
            "I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(303, "Products"), P(304, "c1"), P(305, "c2")}));
        auto* in = dynamic_cast<TActionInput*>(panel->FindAction("I"));
        ASSERT_NE(in, nullptr);
        in->Edit()->setFocus();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed.toStdString());
            in->Edit()->clear();
            for (QChar ch : c.typed) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(in->Edit(), &press);
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(in->Edit(), &release);
            }
            ASSERT_EQ(in->Edit()->text(), c.typed);
            auto* popup = DropDownPopupOf(*in);
            ASSERT_TRUE(popup && IsDropDownListOpen(*in));
            QStringList shown;
            for (int i = 0; i < popup->List()->count(); ++i) shown << popup->List()->item(i)->text();
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    }
}
