#include "engine/SyncUnsentRows.h"

#include "engine/PelmoraDatabase.h"

namespace {

// A table up to this many rows is read through for marks at once: a larger one costs more to
// read than the look-ups of a few batches could save.
constexpr int ReadableRows = 4000;

bool IsMark(const QString& column)
{
    return column.compare(QLatin1String("cds_add"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("cds_update"), Qt::CaseInsensitive) == 0;
}

}  // namespace

TUnsentRows::TUnsentRows(TPelmoraConnection& conn, const QString& table, const QStringList& fields)
    : FConn(conn),
      FTable(table),
      FLookUp(conn, QStringLiteral("SELECT COALESCE(cds_add = '1', 0) FROM ") + TableIdent(table) +
                        QStringLiteral(" WHERE ItemNom = ? AND (cds_add = '1' OR cds_update = '1')")),
      FDataVersion(conn, QStringLiteral("PRAGMA data_version"))
{
    for (const QString& f : fields) FWritesMarks = FWritesMarks || IsMark(f);
}

void TUnsentRows::StartBatch(bool fullBatch)
{
    FSkip = false;
    if (FWritesMarks || !(FUnmarkedAt || (fullBatch && !FLookedOver))) return;
    try {
        // Changes by this connection leave the version as it is; any other commit moves it.
        const qlonglong version = FDataVersion.FirstValue().toLongLong();
        if (FUnmarkedAt) {
            FSkip = *FUnmarkedAt == version;
            if (!FSkip) FUnmarkedAt.reset();
            return;
        }
        FLookedOver = true;
        if (NothingMarked()) {
            FUnmarkedAt = version;
            FSkip = true;
        }
    } catch (const EDatabaseError&) {
        // Only a shortcut: without it every line is looked up.
        FUnmarkedAt.reset();
        FSkip = false;
    }
}

bool TUnsentRows::NothingMarked()
{
    const QString ident = TableIdent(FTable);
    if (Value(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM ") + ident + QStringLiteral(" LIMIT ") +
              QString::number(ReadableRows + 1) + QLatin1Char(')'))
            .toLongLong() > ReadableRows)
        return false;
    // An insert that does not name the marks leaves them null: neither has a default or is
    // computed.
    if (Value(QStringLiteral("SELECT COUNT(*) FROM pragma_table_xinfo(?) WHERE (name = 'cds_add' COLLATE NOCASE "
                             "OR name = 'cds_update' COLLATE NOCASE) AND dflt_value IS NULL AND hidden = 0"),
              FTable)
            .toLongLong() != 2)
        return false;
    // No trigger can mark a row behind the receive's back: none in this file, none temporary,
    // no other file attached.
    if (Value(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pragma_database_list WHERE name NOT IN ('main', 'temp'))"
                             " OR EXISTS (SELECT 1 FROM main.sqlite_master WHERE type = 'trigger')"
                             " OR EXISTS (SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger')"))
            .toLongLong() != 0)
        return false;
    return Value(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ") + ident +
                 QStringLiteral(" WHERE cds_add = '1' OR cds_update = '1')"))
               .toLongLong() == 0;
}

QVariant TUnsentRows::Value(const QString& sql, const QString& parameter)
{
    TSqliteStatement statement(FConn, sql);
    if (!parameter.isNull()) statement.BindTextCopy(1, parameter);
    return statement.FirstValue();
}

TUnsentRows::THolder TUnsentRows::Holder(std::string_view id)
{
    if (FSkip) return uhNone;
    FLookUp.BindText(1, id);
    const QVariant added = FLookUp.FirstValue();
    if (added.isNull()) return uhNone;
    return added.toLongLong() == 1 ? uhAdded : uhChanged;
}

void TUnsentRows::MoveAside(std::string_view id, qlonglong highest)
{
    if (!FMove) {
        const QString ident = TableIdent(FTable);
        FMove.emplace(FConn, QStringLiteral("UPDATE ") + ident +
                                 QStringLiteral(" SET ItemNom = MAX((SELECT MAX(ItemNom) FROM ") + ident +
                                 QStringLiteral("), ?) + 1 WHERE ItemNom = ?"));
    }
    FMove->BindInt(1, highest);
    FMove->BindText(2, id);
    FMove->Step();
}
