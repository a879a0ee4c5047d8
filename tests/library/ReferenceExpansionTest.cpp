/*
 * Tests how bracketed references in SQL text, filters and server SQL are expanded against a
 * panel's named values and a field list. The fixture builds a panel, a sender named Search1 and
 * three fields, and the sql, filter and serverSql helpers pass those same objects to the expansion
 * functions. Most tests compare expanded text with expected text. Others run the expanded
 * statements on SQLite and, when installed, a MariaDB server. They check that a typed value
 * changes only the data a statement compares, never which rows it touches. MessageCapture counts
 * what the expansion reports without throwing.
 */
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraUtilsRefs.h"
#include "support/MariaDbServer.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <ostream>


class ReferenceExpansionTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the test environment exists before the panel and fields are
        // built on it.
        PelmoraTest::SetUp();
        panel = std::make_unique<TAppPanel>();
        sender.FName = "Search1";
        addField("Name", "c_name");
        addField("Quantity", "c_qty");
        addField("ItemNom", "c_item");  // a display name that is also a special name
    }

    void addField(const QString& display, const QString& local)
    {
        // The list takes the field by move, so each field lives exactly as long as the fixture's
        // list.
        auto f = std::make_unique<TPelField>();
        f->DisplayName = display;
        f->LocalName = local;
        fields.push_back(std::move(f));
    }

    void setValue(const QString& name, const QString& value)
    {
        // SetVariable fails for a name the panel does not have yet; only then is a variable
        // appended. Calling setValue again on the same name therefore replaces the value instead
        // of adding a duplicate, which the tests that reset V many times rely on.
        if (!panel->SetVariable(name, value)) panel->FVariables.append(name, value);
    }

    // The target defaults to the local database; only TypedValuesTest asks for the direct
    // connection's quoting.
    QString sql(const QString& text, TSqlTarget target = TSqlTarget::LocalDatabase)
    {
        return ExpandSqlRefs(text, &sender, panel.get(), fields, target);
    }
    QString filter(const QString& text) { return ExpandFieldRefs(text, &sender, panel.get(), fields); }
    QString serverSql(const QString& text) { return ExpandServerSqlRefs(text, &sender, panel.get(), fields); }

    std::unique_ptr<TAppPanel> panel;
    TActionDummy sender;
    TPelFieldList fields;
    MessageCapture messages;
};

TEST_F(ReferenceExpansionTest, SqlReferenceForms)
{
    setValue("Customer", "O'Brien");
    setValue("Qty", "12");
    setValue("Neg", "-3");
    setValue("Col", "c_qty");
    setValue("Text", "two words");
    setValue("Bracket", "[Qty]");
    setValue("?Odd", "odd");
    // Traces: Neg is -3, so "5-[Neg]" becomes "5-(-3)" and the two minus signs never meet as "--".
    // A bare name right after ORDER BY or GROUP BY goes in as a column. After "ORDER BY x," or
    // "REORDER BY" the same value is quoted as text. Bracket holds "[Qty]", which is copied
    // literally rather than expanded to 12.
    const struct { const char* text; const char* expected; } cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"a ++ b", "a || b"},
        {"WHERE name = '[Customer]'", "WHERE name = 'O''Brien'"},
        {"WHERE name = [Customer]", "WHERE name = 'O''Brien'"},           // bare text: quoted literal
        {"WHERE qty > [Qty] AND q2 = '[Qty]'", "WHERE qty > 12 AND q2 = '12'"},
        {"WHERE q = 5-[Neg]", "WHERE q = 5-(-3)"},                         // no "--" comment
        {"ORDER BY [Col] DESC", "ORDER BY c_qty DESC"},                   // a column to sort by
        {"GROUP  by\n[Col]", "GROUP  by\nc_qty"},
        {"WHERE c = [Col]", "WHERE c = 'c_qty'"},                         // elsewhere a name is a text
        {"ORDER BY x, [Col]", "ORDER BY x, 'c_qty'"},
        {"REORDER BY [Col]", "REORDER BY 'c_qty'"},
        {"WHERE t = [Text]", "WHERE t = 'two words'"},
        {"WHERE a = '[Qty]' OR b = '[Qty]'", "WHERE a = '12' OR b = '12'"},
        {"WHERE a = '[Bracket]' AND b = [Qty]", "WHERE a = '[Qty]' AND b = 12"},  // values are not expanded again
        {"SELECT [@Name], [@c_qty] FROM t", "SELECT c_name, c_qty FROM t"},
        {"ORDER BY [@Row Number]", "ORDER BY ItemNom"},
        {"ORDER BY [@ItemNom]", "ORDER BY c_item"},                       // a field of that name comes first
        {"WHERE x = '[?Odd]'", "WHERE x = 'odd'"},                        // "?" is part of the name in SQL
        {"WHERE it's [Qty", "WHERE it's [Qty"},                           // no "]": left alone
        {"] before [Qty]", "] before 12"},
        {"'[Customer] ++ x'", "'O''Brien || x'"},
    };
    // The source text is streamed after each comparison so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(sql(c.text), QString(c.expected)) << c.text;
    // None of these forms reports anything; an unknown column, tested next, is what produces a
    // message.
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(ReferenceExpansionTest, SqlUnknownColumnIsReportedAndKept)
{
    // The unresolved reference stays exactly as written, and both copies of it share one report.
    EXPECT_EQ(sql("SELECT [@Nope], [@Nope] FROM t"), "SELECT [@Nope], [@Nope] FROM t");
    ASSERT_EQ(messages.count(), 1);  // one look-up per distinct reference
    EXPECT_EQ(messages.last().text, "Error in action Search1\r\nCan not find column Nope");
}

TEST_F(ReferenceExpansionTest, UnknownValueNameRaises)
{
    try {
        sql("WHERE a = [Missing]");
        // Reached only when no exception was thrown, so an unknown value name that expanded
        // quietly fails the test.
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.message(), "Can not find action Missing");
    }
    // The filter expansion raises the same error type for an unknown value name.
    EXPECT_THROW(filter("[Missing] = 1"), EEngineError);
}

// Typed or scanned values never change the statement a database runs.
TEST_F(ReferenceExpansionTest, ValuesCannotChangeTheStatement)
{
    // A named connection keeps this database apart from Qt's default connection. It is removed by
    // that name at the end.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "refs");
    db.setDatabaseName(homeDir() + "/refs.db");
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE t (c_name TEXT, c_qty INTEGER)"));
        // Three rows, quantities 1, 5 and 9. The quote in O'Brien is doubled in this literal so
        // the stored name has one quote.
        ASSERT_TRUE(q.exec("INSERT INTO t VALUES ('a', 1), ('b', 5), ('O''Brien', 9)"));
    }
    // -1 stands for a statement that failed or gave no row. A value that broke the statement's
    // syntax therefore fails the expectation just as one that matched too many rows would.
    auto count = [&](const QString& text) {
        QSqlQuery q(db);
        if (!q.exec(sql(text)) || !q.next()) return -1;
        return q.value(0).toInt();
    };
    setValue("V", "x' OR '1'='1");
    // The quote in the value is doubled, so the whole value is compared as one name that no row
    // has.
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_name = '[V]'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_name = [V]"), 0);
    setValue("V", "1 OR 1=1");
    // A bare value that is not a number goes in as a quoted text, which no quantity equals.
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_qty = [V]"), 0);
    setValue("V", "0; DROP TABLE t");
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_qty > [V]"), 0);
    setValue("V", "0 --");
    // Had "--" started a comment, the "c_name = 'b'" condition would be dropped and the count
    // would be 2. Getting 0 shows the value stayed one quoted text.
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_qty > [V] AND c_name = 'b'"), 0);
    setValue("V", "O'Brien");
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_name = '[V]'"), 1);
    setValue("V", "4");
    // Quantities above 4 are 5 and 9, so the count is 2.
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_qty > [V]"), 2);
    setValue("V", "-2");
    // 0-(-2) is 2; quantities 5 and 9 exceed it, again 2.
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_qty > 0-[V]"), 2);
    setValue("V", "c_qty");
    EXPECT_EQ(count("SELECT c_qty FROM t ORDER BY [V] DESC LIMIT 1"), 9);
    // quotes in comments and identifiers start no text literal
    setValue("V", "1 OR 1=1");
    // The quote in the comment and the one in the double-quoted alias must not be taken as opening
    // a literal. Otherwise the bare [V] would be treated as inside a text and inserted unquoted.
    EXPECT_EQ(count("SELECT count(*) -- the author's count\nFROM t WHERE c_qty = [V]"), 0);
    EXPECT_EQ(count("SELECT count(*) /* it's */ FROM t AS \"x'y\" WHERE c_qty = [V]"), 0);
    setValue("V", "b");
    EXPECT_EQ(count("SELECT count(*) /* it's */ FROM t WHERE c_name = '[V]'"), 1);
    // inside the author's double quotes, or a comment, a value ends neither
    setValue("V", "x\" OR 1=1 OR \"");
    // Inside the statement's own double quotes, the value's double quotes are escaped too, so it
    // is one string matching no name.
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_name = \"[V]\""), 0);
    setValue("V", "b");
    EXPECT_EQ(count("SELECT count(*) FROM t WHERE c_name = \"[V]\""), 1);
    setValue("V", "x\nWHERE c_qty = 9 --");
    // The value contains a newline. Had it ended the comment, the WHERE clause would give 1; 3
    // means the whole value stayed in the comment.
    EXPECT_EQ(count("SELECT count(*) FROM t -- [V]"), 3);
    setValue("V", "*/ WHERE c_qty = 9 /*");
    EXPECT_EQ(count("SELECT count(*) FROM t /* [V] */"), 3);
    setValue("V", "/ WHERE c_qty = 9 /");
    EXPECT_EQ(count("SELECT count(*) FROM t /* *[V]* */"), 3);
    // Still three rows: no earlier statement, the "DROP TABLE" value included, changed the table.
    EXPECT_EQ(count("SELECT count(*) FROM t"), 3);
    db.close();
    // The handle is released before removeDatabase, since Qt warns about removing a connection
    // that is still referenced.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("refs");
}

// A typed value against a statement; what the statement did: rows deleted, or the first value
// a SELECT gives. Each case starts from the same five rows.
struct TypedValueCase {
    const char* what;
    const char* statement;
    QString value;
    // For a SELECT this is the first column of the first row; for other statements it is the
    // number of rows affected; -1 means the statement failed.
    int expected;
};

// A QChar(0) is needed because a NUL in a char literal would end the C string before the rest.
const QString kNul(QChar(0));

const TypedValueCase kTypedValueCases[] = {
    {"backslash before a quote", "DELETE FROM t WHERE c_name = '[V]'", "x\\' OR 1=1 -- ", 0},
    {"value ending in a backslash", "DELETE FROM t WHERE c_name = '[V]'", "c:\\", 1},
    {"NUL in a block comment", "DELETE FROM t /* [V] */ WHERE c_qty = 5", "x" + kNul + "y", 1},
    {"NUL in a line comment", "DELETE FROM t -- [V]\nWHERE c_qty = 5", kNul, 1},
    {"NUL in a text", "DELETE FROM t WHERE c_name = '[V]'", "a" + kNul, 1},
    {"bare plain name", "DELETE FROM t WHERE c_name = [V]", "c_name", 0},
    {"bare text", "DELETE FROM t WHERE c_name = [V]", "O'Brien", 1},
    {"bare condition", "DELETE FROM t WHERE c_qty = [V]", "0 OR 1=1", 0},
    {"bare number", "DELETE FROM t WHERE c_qty > [V]", "4", 2},
    {"negative number after a minus", "DELETE FROM t WHERE c_qty = 5-[V]", "-4", 1},
    {"list of numbers", "DELETE FROM t WHERE c_qty IN ([V])", "1, 5,-2", 2},
    {"list that closes the bracket", "DELETE FROM t WHERE c_qty IN ([V])", "0) OR (1=1", 0},
    {"\" ++ \" in a value is data", "DELETE FROM t WHERE c_name = '[V]'", "p ++ q", 1},
    {"column to sort by", "SELECT c_qty FROM t ORDER BY [V] DESC LIMIT 1", "c_qty", 9},
    {"column to group by", "SELECT count(*) FROM (SELECT c_qty FROM t GROUP BY [V]) g", "c_qty", 5},
};

// Cases for the direct connection's server only: its own comment and escape forms.
const TypedValueCase kDirectOnlyCases[] = {
    {"quote in a # comment", "DELETE FROM t # it's\nWHERE c_qty = [V]", "0 OR 1=1", 0},
    {"author's escaped quote", "DELETE FROM t WHERE c_name <> 'it\\'s' AND c_qty = [V]", "0 OR 1=1", 0},
    {"-- before no space is no comment", "DELETE FROM t WHERE c_qty = 5 --[V]", "0 OR 1=1", 1},
    {"/*! runs its content", "DELETE FROM t WHERE c_qty = 5 /*! AND c_name = [V] */", "c_name OR 1=1", 0},
    {"backslash in double quotes", "DELETE FROM t WHERE c_name = \"[V]\"", "x\\\" OR 1=1 -- ", 0},
};

class TypedValuesTest : public ReferenceExpansionTest {
protected:
    void TearDown() override
    {
        // Every connection this fixture opened has the "typed_" prefix. Removing them here lets
        // the next test add connections under the same names.
        const QStringList names = QSqlDatabase::connectionNames();
        for (const QString& name : names)
            if (name.startsWith("typed_")) QSqlDatabase::removeDatabase(name);
        // The base TearDown runs last, after the connections are gone.
        ReferenceExpansionTest::TearDown();
    }

    QSqlDatabase sqlite()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "typed_sqlite");
        db.setDatabaseName(homeDir() + "/typed.db");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(db.open());
        return db;
    }

    QSqlDatabase mariaDb()
    {
        MariaDbServer& server = MariaDbServer::shared();
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "typed_mariadb");
        db.setHostName(server.host());
        db.setPort(server.port());
        // The server supplies the database to use under the given name, and its returned name is
        // the one connected to.
        db.setDatabaseName(server.createDatabase("typed_values"));
        db.setUserName(server.user());
        db.setPassword(server.password());
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    // Runs each case on a fresh table and compares what the statement did (-1: it failed).
    void run(QSqlDatabase db, TSqlTarget target, const TypedValueCase* begin, const TypedValueCase* end)
    {
        for (const TypedValueCase* c = begin; c != end; ++c) {
            QSqlQuery q(db);
            // Dropping and recreating the table per case means a deletion in one case cannot shift
            // the counts of the next.
            ASSERT_TRUE(q.exec("DROP TABLE IF EXISTS t"));
            ASSERT_TRUE(q.exec("CREATE TABLE t (c_name VARCHAR(40), c_qty INTEGER)"));
            // The rows are inserted through bound values, so their quotes and backslashes are
            // stored as written without passing through the expansion under test.
            ASSERT_TRUE(q.prepare("INSERT INTO t VALUES (?, ?)"));
            const std::pair<QString, int> rows[] = {{"a", 1}, {"b", 5}, {"O'Brien", 9}, {"c:\\", 2}, {"p ++ q", 3}};
            for (const auto& [name, qty] : rows) {
                q.addBindValue(name);
                q.addBindValue(qty);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
            // Releases the insert's query before the case statement runs on the same connection.
            q.finish();
            setValue("V", c->value);
            const QString statement = sql(c->statement, target);
            int did = -1;
            QSqlQuery r(db);
            if (r.exec(statement))
                did = statement.startsWith("SELECT") ? (r.next() ? r.value(0).toInt() : -1) : r.numRowsAffected();
            // The expanded statement and the database's error are printed so a failing case shows
            // what actually ran.
            EXPECT_EQ(did, c->expected) << c->what << ": " << statement.toStdString() << " "
                                        << r.lastError().text().toStdString();
        }
    }
};

TEST_F(TypedValuesTest, TypedValuesCannotChangeWhatALocalStatementDoes)
{
    run(sqlite(), TSqlTarget::LocalDatabase, std::begin(kTypedValueCases), std::end(kTypedValueCases));
    setValue("V", "Brien");
    // The statement's own " ++ " still becomes ||, while the "p ++ q" case above shows the same
    // characters in a value stay data.
    EXPECT_EQ(sql("SELECT 'O''' ++ '[V]'"), "SELECT 'O''' || 'Brien'");  // the author's ++ still joins
}

TEST_F(TypedValuesTest, TypedValuesCannotChangeWhatADirectStatementDoes)
{
    // The direct-connection cases need a real MariaDB server; without its programs the test is
    // skipped rather than failed.
    if (!MariaDbServer::binariesAvailable()) GTEST_SKIP() << "MariaDB server not installed";
    QSqlDatabase db = mariaDb();
    run(db, TSqlTarget::DirectConnection, std::begin(kTypedValueCases), std::end(kTypedValueCases));
    run(db, TSqlTarget::DirectConnection, std::begin(kDirectOnlyCases), std::end(kDirectOnlyCases));
}

TEST_F(ReferenceExpansionTest, FilterReferenceForms)
{
    setValue("Qty", "12");
    setValue("Which", "c_qty");
    setValue("Text", "it's");
    // Filters name fields by display name: [@c_name] becomes [Name]. [?Which] reads the value
    // c_qty and turns that local name into [Quantity]. Values are inserted unquoted, and " ++ " is
    // left alone.
    const struct { const char* text; const char* expected; } cases[] = {
        {"[@c_name] = 'x'", "[Name] = 'x'"},
        {"[@Quantity] > [Qty]", "[Quantity] > 12"},
        {"[?Which] > 3", "[Quantity] > 3"},
        {"[@Name] = '[Text]'", "[Name] = 'it's'"},  // filter values go in as they are
        {"a ++ b", "a ++ b"},
    };
    for (const auto& c : cases) EXPECT_EQ(filter(c.text), QString(c.expected)) << c.text;
    try {
        filter("[@Nope] = 1");
        FAIL();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.message(), "Can not find column Nope");
    }
    setValue("Which", "nothing");
    // With Which set to "nothing", no field has that local name, so the [?] form throws.
    EXPECT_THROW(filter("[?Which] = 1"), EEngineError);
}

// SQL text for the data server: references in the forms the server has always received, values
// quoted for its MariaDB (backslashes too), bare values by the same rule as on the direct
// connection, and the author's " ++ " left to the server.
TEST_F(ReferenceExpansionTest, ServerSqlQuotesValuesForMariaDb)
{
    setValue("Qty", "12");
    setValue("Which", "c_qty");
    setValue("Text", "it's \\");
    setValue("Evil", "1 OR 1=1");
    // The C strings hold the value it's followed by a backslash. The quote is doubled and the
    // backslash doubled, giving 'it''s \\'. The bare "1 OR 1=1" is not a number, so it is quoted
    // as text.
    const struct { const char* text; const char* expected; } cases[] = {
        {"[@c_name] = '[Text]'", "[Name] = 'it''s \\\\'"},
        {"[?Which] > [Qty]", "[Quantity] > 12"},
        {"c2 = [Evil]", "c2 = '1 OR 1=1'"},
        {"c2 = \"[Text]\"", "c2 = \"it's \\\\\""},
        {"a ++ '[Qty]'", "a ++ '12'"},
    };
    for (const auto& c : cases) EXPECT_EQ(serverSql(c.text), QString(c.expected)) << c.text;
    // Server SQL throws for an unknown column, like the filter form, instead of reporting and
    // keeping it.
    EXPECT_THROW(serverSql("[@Nope] = 1"), EEngineError);
}
