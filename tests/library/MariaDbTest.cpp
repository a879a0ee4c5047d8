/*
 * Checks that the shared MariaDB test server can be reached, first through Qt's QMYSQL driver and
 * then through TPelmoraConnection and TPelmoraQuery. The first test opens a connection under its
 * own name and writes and reads a table. It then checks that a wrong password is refused. The
 * second test creates a database on the server and reads computed columns from it.
 */
#include "engine/PelmoraDatabase.h"
#include "support/MariaDbServer.h"
#include "support/PelmoraTest.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

class MariaDbTest : public PelmoraTest {};

TEST_F(MariaDbTest, TheTestServerAnswersAQueryThroughQmysql)
{
    MariaDbServer& server = MariaDbServer::shared();
    ASSERT_TRUE(server.running());
    // A fresh UUID as the connection name keeps this registration from clashing with any other
    // connection in the process.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
        db.setHostName(server.host());
        db.setPort(server.port());
        db.setDatabaseName(server.database());
        db.setUserName(server.user());
        db.setPassword(server.password());
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        // The doubled backtick escapes a backtick inside the quoted identifier, so the table is
        // named it`ems and the driver's identifier quoting is tested.
        ASSERT_TRUE(q.exec("CREATE TABLE `it``ems` (id INT PRIMARY KEY, name VARCHAR(20))")) << q.lastError().text().toStdString();
        // The non-ASCII value checks that UTF-8 text comes back unchanged.
        ASSERT_TRUE(q.exec("INSERT INTO `it``ems` VALUES (1, 'Grüße'), (2, 'b')"));
        // DESC puts id 2 first, so "b" is read before "Grüße".
        ASSERT_TRUE(q.exec("SELECT name FROM `it``ems` ORDER BY id DESC"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString().toStdString(), "b");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString().toStdString(), "Grüße");
        db.close();

        // A wrong password is refused: the server checks its users.
        db.setPassword("wrong");
        EXPECT_FALSE(db.open());
    }
    // The QSqlDatabase copy went out of scope with the block above; otherwise Qt would still see
    // the connection as in use when it is removed.
    QSqlDatabase::removeDatabase(name);
}

TEST_F(MariaDbTest, TheDirectConnectionOpensOnTheTestServer)
{
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = server.createDatabase("direct_test");
    TPelmoraConnection conn;
    conn.InitDirect(database, server.serverAddress(), server.user(), server.password());
    conn.Open();
    ASSERT_TRUE(conn.Connected());
    TPelmoraQuery q(conn, true);
    q.SetSQL("SELECT DATABASE() AS db, 6 * 7 AS answer");
    q.Open();
    ASSERT_FALSE(q.Eof());
    // This check relies on createDatabase having made a database with exactly the name it was
    // given.
    EXPECT_EQ(q.AsString("db").toStdString(), "direct_test");
    EXPECT_EQ(q.Value("answer").toInt(), 42);
    q.Close();
    conn.Close();
}
