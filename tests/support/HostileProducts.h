#pragma once

// The table Products on the private MariaDB server, filled with the hostile values, for the
// tests of SQL text that the data server runs there.

#include "engine/PelmoraUtilsRefs.h"
#include "support/HostileValues.h"
#include "support/MariaDbServer.h"

// The key of the row holding HostileScriptValues()[i]; the last row, "plain", has "H-other".
inline QString HostileKey(qsizetype i)
{
    return i < HostileScriptValues().size() ? "H" + QString::number(i) : QStringLiteral("H-other");
}

// database.Products (id, c1 the key, c2 the text) holds one row per hostile value (without its
// NUL characters, as a value put into SQL text has) and the row "plain"; created when missing.
inline void FillHostileProducts(const MariaDbServer& db, const QString& database)
{
    const auto values = HostileScriptValues();
    QStringList rows;
    for (qsizetype i = 0; i <= values.size(); ++i)
        rows << "('" + HostileKey(i) + "', '" +
                    SqlQuotedText(i < values.size() ? values[i].text : QStringLiteral("plain"),
                                  TSqlTarget::DirectConnection) +
                    "')";
    db.execRoot("SET NAMES utf8mb4; CREATE TABLE IF NOT EXISTS " + database +
                ".Products (id INT AUTO_INCREMENT PRIMARY KEY, c1 VARCHAR(10), c2 TEXT) CHARACTER SET utf8mb4; "
                "DELETE FROM " + database + ".Products; INSERT INTO " + database + ".Products (c1, c2) VALUES " +
                rows.join(','));
}
