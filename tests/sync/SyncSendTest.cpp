#include "SyncFixture.h"

namespace {

// The raw body of every "SyncToServer" request, in order.
std::vector<std::string> sendBodies(const FakeDataServer& data)
{
    std::vector<std::string> out;
    for (const auto& r : data.http.requests())
        if (r.path == "/json" && r.body.find("\"cmd\":\"SyncToServer\"") != std::string::npos) out.push_back(r.body);
    return out;
}

}  // namespace

// The body the data server receives, byte for byte: member order, every value as a JSON text
// (numbers, reals, dates and bytes included), null columns left out, the escaping of quotes,
// backslashes and control characters, non-ASCII text as UTF-8 as stored (U+FFFE and U+FFFF
// too), text that is not valid UTF-8 read as the Qt driver reads it. Once confirmed, every sent
// row goes: at once when nothing was written meanwhile, and also when another connection wrote
// while the post travelled, when each row is written again and compared with what was sent.
TEST_F(SyncTest, TheSendsBodyKeepsItsExactTextForAwkwardValues)
{
    addOfflineTable("Odd", "odd/t");
    for (const bool writeMeanwhile : {false, true}) {
        SCOPED_TRACE(writeMeanwhile ? "another connection writes during the post" : "nothing else writes");
        ExecuteSQL("DROP TABLE IF EXISTS `odd/t`");
        ExecuteSQL("DELETE FROM DeletedRecords");
        data.http.clearRequests();
        ExecuteSQL("CREATE TABLE `odd/t` (ItemNom integer primary key, last_changed DATETIME, cds_add VARCHAR(1),"
                   " cds_update VARCHAR(1), t TEXT, n INTEGER, r REAL, d DATE, b BLOB, x)");
        ExecuteSQL("INSERT INTO `odd/t` (ItemNom, cds_add, t, n, r, d, b) VALUES (1, '1',"
                   " 'say \"hi\" \\ back\\slash / slash', 42, 0.1, '2024-02-29 13:45:00', X'00FF41')");
        ExecuteSQL("INSERT INTO `odd/t` (ItemNom, cds_add, t, n, r, x) VALUES (2, '1', 'Grüße – 日本 😀',"
                   " -9223372036854775808, 1e20, 'c:' || char(9, 10, 13, 8, 12, 1, 31, 127) || ':')");
        ExecuteSQL("INSERT INTO `odd/t` (ItemNom, cds_add, t, n, r, d, x) VALUES (3, '1', 'a' || char(0) || 'b',"
                   " '12abc', -0.0, '', 3.5e-7)");
        ExecuteSQL("INSERT INTO `odd/t` (ItemNom, cds_add, t, n, r, b, x) VALUES (4, '1', CAST(X'41C328FF42' AS TEXT),"
                   " 7, 123456789.123456789, CAST('text in bytes' AS BLOB),"
                   " char(65535, 65534) || '|' || CAST(X'EDA080' AS TEXT))");
        ExecuteSQL("INSERT INTO `odd/t` (ItemNom, last_changed, cds_update, t, n, r, x) VALUES (10,"
                   " '2024-01-01 08:00:00', '1', 'changed', 1.0, '100', char(65534) || 'e' || char(65535))");
        ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('odd/t', 40)");
        ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('odd/t', 'x\"y')");
        ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('odd/t', NULL)");

        Gate gate;
        data.beforeReply = [&](const ordered_json& r) {
            if (writeMeanwhile && r["cmd"] == "SyncToServer") gate.arrive();
        };
        ASSERT_TRUE(TSyncThread::Start(panel.get()));
        if (writeMeanwhile) {
            ASSERT_TRUE(gate.waitArrived());
            ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('other', 1)");
            gate.open();
        }
        waitCycleEnd();
        data.beforeReply = nullptr;

        const auto bodies = sendBodies(data);
        ASSERT_EQ(bodies.size(), 1u);
        const std::string expected =
            R"({"cmd":"SyncToServer","appid":"dev-1","client":"osx","dbname":"cdsdb","user":"cdsuser",)"
            R"("pass":"cdspass",)"
            R"("table":"odd/t","type":"all","Added":[)"
            R"({"ItemNom":"1","cds_add":"1","t":"say \"hi\" \\ back\\slash / slash","n":"42","r":"0.1",)"
            R"("d":"2024-02-29 13:45:00","b":"\u0000�A"},)"
            R"({"ItemNom":"2","cds_add":"1","t":"Grüße – 日本 😀","n":"-9223372036854775808","r":"1e+20",)"
            "\"x\":\"c:\\t\\n\\r\\b\\f\\u0001\\u001f\x7f:\"},"
            R"({"ItemNom":"3","cds_add":"1","t":"a\u0000b","n":"12abc","r":"0","d":"","x":"3.5e-07"},)"
            R"({"ItemNom":"4","cds_add":"1","t":"A�(�B","n":"7","r":"123456789.12345679","b":"text in bytes",)"
            R"("x":"��|�"}],)"
            R"("Updated":[{"ItemNom":"10","last_changed":"2024-01-01 08:00:00","cds_update":"1","t":"changed",)"
            R"("n":"1","r":"100",)"
            "\"x\":\"\xEF\xBF\xBE" "e\xEF\xBF\xBF\"}],"
            R"("Deleted":[{"id":"40"},{"id":"x\"y"},{"id":""}]})";
        EXPECT_EQ(bodies[0], expected);
        EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
        // Everything sent is confirmed and gone.
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM `odd/t`"), 0);
        EXPECT_EQ(column("SELECT tableName AS v FROM DeletedRecords"),
                  writeMeanwhile ? QStringList{"other"} : QStringList{});
    }
}

// The rows are told apart by their rowid, also when columns take its usual names: only the
// marked rows go, not the unmarked row that shares their column values.
TEST_F(SyncTest, SentRowsAreToldApartWhenColumnsAreNamedLikeTheRowid)
{
    addOfflineTable("Shadow", "shadow");
    for (const char* columns : {"rowid", "rowid, _rowid_"}) {
        SCOPED_TRACE(columns);
        ExecuteSQL("DROP TABLE IF EXISTS shadow");
        ExecuteSQL(QStringLiteral("CREATE TABLE shadow (ItemNom integer, last_changed DATETIME, cds_add VARCHAR(1),"
                                  " cds_update VARCHAR(1), %1)")
                       .arg(columns));
        const QString values = QString(columns).contains("_rowid_") ? "7, 7" : "7";
        for (const QString mark : {"cds_add, ", "cds_update, ", ""})
            ExecuteSQL("INSERT INTO shadow (ItemNom, " + mark + columns + ") VALUES (1, " +
                       (mark.isEmpty() ? "" : "'1', ") + values + ")");
        data.http.clearRequests();
        runCycle();
        const auto sends = data.requests("SyncToServer");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0]["Added"].size(), 1u);
        EXPECT_EQ(sends[0]["Updated"].size(), 1u);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM shadow"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM shadow WHERE cds_add IS NULL AND cds_update IS NULL"), 1);
        EXPECT_TRUE(errorsLog().isEmpty()) << errorsLog().toStdString();
    }
}
