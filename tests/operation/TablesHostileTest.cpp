#include "OperationFixture.h"

#include "support/HostileValues.h"
#include "support/MariaDbServer.h"

// Values from the running app reach the table operations twice: as the name of a table
// named by an action, which goes into the statement as an identifier, and as the row id of
// "Delete Single Row", which is bound. On the local database and on the direct connection
// every operation acts on the table and rows the value names, and on nothing else.
class TableOpsHostile : public OperationTest {
protected:
    // Runs the operation on the table named by the variable V, with row ids from W; its
    // result, or "error: " and the text reported. The app waits at "Start" until V and W are set.
    QString runWith(const QStringList& items, const QString& table, const QString& rowId)
    {
        AppBuilder app;
        app.appLine(FAppLine).line("Fromserver", FTableLine);
        app.variable("V", "").variable("W", "").variable("R", "").screen("Main");
        app.action("Start", "Holde").action("Op", "Mathematical", items).action("Done", "Holde");
        load(app);
        EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
        EXPECT_TRUE(panel->SetVariable("V", table));
        EXPECT_TRUE(panel->SetVariable("W", rowId));
        panel->GotoAction("Op");
        panel->Run();
        if (messages.count(TCaptureKind::ckError) > 0) return "error: " + reported();
        return value("R");
    }
    static QStringList numRows() { return {P(269, "6"), P(98, "Num of Rows"), P(93, "Stock"), P(105, "R")}; }
    static QStringList countDistinct()
    {
        return {P(269, "7"), P(100, "Count distinct"), P(93, "Stock"), P(104, "Name"), P(105, "R")};
    }
    static QStringList deleteRow()
    {
        return {P(269, "6"), P(98, "Delete Single Row"), P(93, "Stock"), P(102, "1"), P(103, "W")};
    }
    static QStringList deleteAll() { return {P(269, "6"), P(98, "Delete All Rows"), P(93, "Stock")}; }
    static QStringList dropTable() { return {P(269, "5"), P(96, "Delete"), P(93, "Stock")}; }

    // The operations on a table named by a value that cannot name a table on the database:
    // nothing to count, and every change fails (the tables of other names stay as they are).
    void checkNoTableNamed(const QString& name)
    {
        EXPECT_EQ(runWith(numRows(), name, "1"), "0");
        EXPECT_EQ(runWith(countDistinct(), name, "1"), "0");
        for (const QStringList& change : {deleteRow(), deleteAll(), dropTable()}) {
            const QString result = runWith(change, name, "1");
            EXPECT_TRUE(result.startsWith("error: ")) << change.join('|').toStdString() << ": " << result.toStdString();
        }
    }

    QString FTableLine;
    QString FAppLine;
};

namespace {

// Every hostile value and "plain": the rows of each table the operations work on.
QStringList RowValues()
{
    QStringList values;
    for (const THostileValue& v : HostileValues()) values << v.text;
    values << QStringLiteral("plain");
    return values;
}

// A name in double quotes for SQLite, in backquotes for MariaDB: the tests' own quoting, so the
// tables exist whatever the code under test does with their names.
QString SqliteName(const QString& name)
{
    return '"' + QString(name).replace('"', "\"\"") + '"';
}
QString MariaDbName(const QString& name)
{
    return '`' + QString(name).replace('`', "``") + '`';
}

}  // namespace

TEST_F(TableOpsHostile, LocalDatabase)
{
    CreateDeletedRecordsTable();
    for (const char* other : {"Products", "Other"}) {
        ExecuteSQL(QString("CREATE TABLE %1 (ItemNom INTEGER PRIMARY KEY, name TEXT)").arg(other));
        ExecuteSQL(QString("INSERT INTO %1 (name) VALUES ('one'), ('two')").arg(other));
    }
    // An offline server table lives in the local database; its name comes from V.
    FTableLine = "Stock|" + P(126, "stock") + "|" + P(152, "1") + "|" + P(2, "1") + "|" + P(4, "V") + "|" +
                 P(27, "name;Name;name;;");
    FAppLine = "DirectDbAccess=0";
    const QStringList rows = RowValues();
    const QString all = QString::number(rows.size());
    auto count = [](const QString& table) {
        return SelectSQL("SELECT COUNT(*) FROM " + SqliteName(table))->Value(0).toString();
    };
    for (const THostileValue& v : HostileValues()) {
        SCOPED_TRACE(v.label);
        // SQLite ends a statement at a NUL, so no table has one in its name; the row ids of
        // such a value go to the table "Stock".
        const bool nameable = !v.text.contains(QChar(0));
        if (!nameable) checkNoTableNamed(v.text);
        const QString table = nameable ? v.text : QStringLiteral("Stock");
        ExecuteSQL("CREATE TABLE " + SqliteName(table) + " (ItemNom INTEGER PRIMARY KEY, name TEXT)");
        for (const QString& r : rows) ExecuteSQL("INSERT INTO " + SqliteName(table) + " (name) VALUES (:v)", {{"v", r}});
        ExecuteSQL("DELETE FROM DeletedRecords");

        EXPECT_EQ(runWith(numRows(), table, v.text), all);
        EXPECT_EQ(runWith(countDistinct(), table, v.text), all);
        // Not a row number: no row goes, and as the device holds no such row the server is
        // told of nothing.
        EXPECT_EQ(runWith(deleteRow(), table, v.text), "");
        EXPECT_EQ(count(table), all);
        EXPECT_EQ(count("DeletedRecords"), "0");
        // A row it holds goes, and the server is told of it under the table's name.
        EXPECT_EQ(runWith(deleteRow(), table, "1"), "");
        EXPECT_EQ(count(table), QString::number(rows.size() - 1));
        auto deleted = SelectSQL("SELECT tableName, recId FROM DeletedRecords");
        ASSERT_FALSE(deleted->Eof());
        EXPECT_EQ(deleted->Value(0).toString(), table);
        EXPECT_EQ(deleted->Value(1).toString(), "1");
        deleted->Next();
        EXPECT_TRUE(deleted->Eof());

        EXPECT_EQ(runWith(deleteAll(), table, v.text), "");
        EXPECT_EQ(count(table), "0");
        EXPECT_EQ(runWith(dropTable(), table, v.text), "");
        EXPECT_FALSE(TableExists(table));
        EXPECT_EQ(count("Products"), "2");
        EXPECT_EQ(count("Other"), "2");
    }
}

TEST_F(TableOpsHostile, DirectDatabase)
{
    MariaDbServer& db = MariaDbServer::shared();
    const QString database = db.createDatabase("hostile_table_ops");
    SetDirectDatabase(database, db.serverAddress(), db.user(), db.password());
    auto exec = [](const QString& sql, const QVariantMap& params = {}) {
        auto q = GetDirectQuery();
        q->SetSQL(sql);
        for (auto it = params.begin(); it != params.end(); ++it) q->SetParam(it.key(), it.value());
        q->ExecSQL();
    };
    auto select = [](const QString& sql, const QVariantMap& params = {}) {
        auto q = GetDirectQuery();
        q->SetSQL(sql);
        for (auto it = params.begin(); it != params.end(); ++it) q->SetParam(it.key(), it.value());
        q->Open();
        return q->Value(0).toString();
    };
    auto count = [&](const QString& table) { return select("SELECT COUNT(*) FROM " + MariaDbName(table)); };
    for (const char* other : {"Products", "Other"}) {
        exec(QString("CREATE TABLE %1 (id TEXT, name TEXT) CHARACTER SET utf8mb4").arg(other));
        exec(QString("INSERT INTO %1 VALUES ('1', 'one'), ('2', 'two')").arg(other));
    }
    // A server table on the direct connection, named by V; a row's id is its "id".
    FTableLine = "Stock|" + P(126, "T17") + "|" + P(2, "1") + "|" + P(4, "V") + "|" + P(27, "name;Name;c2;x");
    FAppLine = "DirectDbAccess=1";
    const QStringList rows = RowValues();
    const QString all = QString::number(rows.size());
    for (const THostileValue& v : HostileValues()) {
        SCOPED_TRACE(v.label);
        // MariaDB's names have no NUL, at most 64 characters and no trailing white space; the
        // row ids of such a value go to the table "Stock".
        const bool nameable = !v.text.contains(QChar(0)) && v.text.size() <= 64 && !v.text.back().isSpace();
        if (!nameable) checkNoTableNamed(v.text);
        const QString table = nameable ? v.text : QStringLiteral("Stock");
        exec("CREATE TABLE " + MariaDbName(table) + " (id TEXT, name TEXT) CHARACTER SET utf8mb4");
        for (const QString& r : rows) exec("INSERT INTO " + MariaDbName(table) + " VALUES (:v, :v2)", {{"v", r}, {"v2", r}});

        EXPECT_EQ(runWith(numRows(), table, v.text), all);
        EXPECT_EQ(runWith(countDistinct(), table, v.text), all);
        // The row whose id is the value goes, and only that row.
        EXPECT_EQ(runWith(deleteRow(), table, v.text), "");
        EXPECT_EQ(count(table), QString::number(rows.size() - 1));
        EXPECT_EQ(select("SELECT COUNT(*) FROM " + MariaDbName(table) + " WHERE id = :v", {{"v", v.text}}), "0");

        EXPECT_EQ(runWith(deleteAll(), table, v.text), "");
        EXPECT_EQ(count(table), "0");
        EXPECT_EQ(runWith(dropTable(), table, v.text), "");
        EXPECT_EQ(select("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                         "AND table_name = :v",
                         {{"v", table}}),
                  "0");
        EXPECT_EQ(count("Products"), "2");
        EXPECT_EQ(count("Other"), "2");
    }
}
