#pragma once

#include "SyncFixture.h"

#include <map>

// A data server that numbers the rows it is sent as an auto-increment column does, and the
// device's and the server's rows as "id:name" to compare them.
class NumberingServerTest : public SyncTest {
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        data.numbersRows = true;
    }

    // A save of an added row, as the save action writes it: SQLite gives it the number after
    // the table's largest.
    static void SaveRow(const QString& name)
    {
        ExecuteSQL("INSERT INTO items (cds_add, name, qty) VALUES ('1', :name, 1)", TSqlParams{{"name", name}});
    }

    // The server's rows as "id:name", in id order.
    QStringList serverRows()
    {
        std::lock_guard<std::mutex> l(data.lock);
        std::map<long long, std::string> byId;
        for (const ServerRow& r : data.rows) byId[r.id] = r.name;
        QStringList out;
        for (const auto& [id, name] : byId) out << QString::number(id) + ":" + QString::fromStdString(name);
        return out;
    }
    // The device's rows that are not waiting to be sent, as "id:name".
    static QStringList receivedRows()
    {
        return column("SELECT ItemNom || ':' || name AS v FROM items "
                      "WHERE cds_add IS NOT '1' AND cds_update IS NOT '1' ORDER BY ItemNom");
    }
    // How often each name went up as an added row.
    std::map<std::string, int> addedSends() const
    {
        std::map<std::string, int> out;
        for (const auto& send : data.requests("SyncToServer"))
            for (const auto& row : send["Added"]) ++out[row.value("name", "")];
        return out;
    }
};
