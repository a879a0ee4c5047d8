/*
 * Wraps one prepared SQLite statement made on the raw handle behind a Qt SQL connection, binding
 * values as UTF-8 and reading columns either as Qt's driver does or exactly as stored. A statement
 * built on a TPelmoraConnection enters the connection's list, so the connection can call Finalize
 * before it closes; after that Live throws on every use. Step, FirstValue and NextRow each reset
 * the statement when they finish, so it can be bound again. StatementShape prepares a throwaway
 * statement under an authorizer to learn what it writes and whether it reads connection-only
 * state.
 */
#include "engine/SqliteStatement.h"

#include "engine/PelmoraDatabase.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QSqlDriver>
#include <algorithm>
#include <sqlite3.h>

namespace {

// Takes the sqlite3 pointer out of the Qt driver's handle; the type name check makes sure the
// driver is SQLite before the cast.
sqlite3* HandleOf(const QSqlDatabase& conn)
{
    const QVariant handle = conn.driver() ? conn.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(QStringLiteral("The local database driver gives no SQLite handle"));
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db) throw EDatabaseError(QStringLiteral("The database connection is not open"));
    return db;
}

sqlite3* HandleOf(TPelmoraConnection& conn)
{
    if (!conn.IsLocal()) throw EDatabaseError(QStringLiteral("Not a local database connection"));
    return HandleOf(conn.Database());
}

}  // namespace

TSqliteStatement::TSqliteStatement(TPelmoraConnection& conn, const QString& sql)
    : TSqliteStatement(HandleOf(conn), sql)
{
    // Listed so that the connection can finalize this statement if it closes first; the destructor
    // takes it out of the list again.
    FConn = &conn;
    conn.FStatements.push_back(this);
}

TSqliteStatement::TSqliteStatement(const QSqlDatabase& db, const QString& sql) : TSqliteStatement(HandleOf(db), sql)
{
}

TSqliteStatement::TSqliteStatement(sqlite3* db, const QString& sql) : FDb(db)
{
    const QByteArray text = sql.toUtf8();
    Check(sqlite3_prepare_v2(FDb, text.constData(), int(text.size()), &FStmt, nullptr));
}

TSqliteStatement::~TSqliteStatement()
{
    if (FConn) std::erase(FConn->FStatements, this);
    // The progress handler is set on the whole connection, so it is removed along with the
    // statement that set it.
    if (FStops && FDb) sqlite3_progress_handler(FDb, 0, nullptr, nullptr);
    sqlite3_finalize(FStmt);
}

void TSqliteStatement::Finalize()
{
    if (FStops && FDb) sqlite3_progress_handler(FDb, 0, nullptr, nullptr);
    FStops = false;
    // Nulling the handles makes Live throw on any later use and keeps the destructor from touching
    // the closed connection, since finalizing a null statement does nothing.
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    FDb = nullptr;
    FConn = nullptr;
}

sqlite3_stmt* TSqliteStatement::Live() const
{
    if (!FStmt) throw EDatabaseError(QStringLiteral("The statement's database connection was closed."));
    return FStmt;
}

void TSqliteStatement::Check(int rc) const
{
    // SQLITE_DONE and SQLITE_ROW are step results, not failures, so they pass along with
    // SQLITE_OK.
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(FDb)), QString::number(sqlite3_extended_errcode(FDb)));
}

void TSqliteStatement::BindText(int index, std::string_view utf8)
{
    // A null pointer would bind NULL, not the empty text.
    Check(sqlite3_bind_text(Live(), index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_STATIC));
}

void TSqliteStatement::BindTextCopy(int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local QByteArray is freed when the
    // method returns.
    Check(sqlite3_bind_text(Live(), index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
}

void TSqliteStatement::BindNull(int index)
{
    Check(sqlite3_bind_null(Live(), index));
}

void TSqliteStatement::BindInt(int index, qint64 value)
{
    Check(sqlite3_bind_int64(Live(), index, value));
}

namespace {

// NULL as Qt's driver takes it: no value, or a null text, bytes, date or time.
bool IsNullValue(const QVariant& value)
{
    if (value.isNull()) return true;
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString().isNull();
    case QMetaType::QByteArray: return value.toByteArray().isNull();
    case QMetaType::QDateTime: return !value.toDateTime().isValid();
    case QMetaType::QDate: return value.toDate().isNull();
    case QMetaType::QTime: return value.toTime().isNull();
    default: return false;
    }
}

}  // namespace

void TSqliteStatement::Bind(int index, const QVariant& value)
{
    // The null test comes first, so a null QString or an invalid QDateTime binds NULL rather than
    // an empty text.
    if (IsNullValue(value)) return BindNull(index);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return Check(sqlite3_bind_blob(Live(), index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
    }
    // Bools and unsigned ints are widened to 64-bit integers; true binds as 1.
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return Check(sqlite3_bind_int64(Live(), index, value.toLongLong()));
    case QMetaType::Double:
        return Check(sqlite3_bind_double(Live(), index, value.toDouble()));
    // Date-times and times in the texts Qt's driver writes for them.
    case QMetaType::QDateTime:
        return BindTextCopy(index, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return BindTextCopy(index, value.toTime().toString(u"hh:mm:ss.zzz"));
    default:
        // Any other type, a QString or a QDate among them, is bound as the text QVariant::toString
        // gives.
        return BindTextCopy(index, value.toString());
    }
}

int TSqliteStatement::ParameterIndex(const QString& name) const
{
    return sqlite3_bind_parameter_index(Live(), name.toUtf8().constData());
}

int TSqliteStatement::Changes() const
{
    // The counts belong to the connection, so they reflect whatever change ran last on it, not
    // necessarily this statement.
    return sqlite3_changes(sqlite3_db_handle(Live()));
}

qint64 TSqliteStatement::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(sqlite3_db_handle(Live()));
}

bool TSqliteStatement::Step()
{
    // Every row is stepped through and dropped; only whether at least one came back is kept.
    bool row = false;
    int rc;
    while ((rc = sqlite3_step(Live())) == SQLITE_ROW) row = true;
    // The reset repeats the step's error code; the step's own is the one to report.
    sqlite3_reset(FStmt);
    Check(rc);
    return row;
}

QVariant TSqliteStatement::FirstValue()
{
    const int rc = sqlite3_step(Live());
    const QVariant value = rc == SQLITE_ROW ? ColumnValue(0) : QVariant(QMetaType::fromType<QString>());
    // Resetting before Check leaves the statement ready for new bindings even when Check throws.
    sqlite3_reset(FStmt);
    Check(rc);
    return value;
}

QVariant TSqliteStatement::ColumnValue(int column) const
{
    switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(FStmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(FStmt, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(FStmt, column)),
                          sqlite3_column_bytes(FStmt, column));
    case SQLITE_NULL:
        // NULL gives a null QString, not an invalid QVariant, as Qt's driver does; ColumnExact
        // gives the invalid value instead.
        return QVariant(QMetaType::fromType<QString>());
    default:
        return ColumnText(column);
    }
}

int TSqliteStatement::ColumnType(int column) const
{
    return sqlite3_column_type(FStmt, column);
}

std::string_view TSqliteStatement::ColumnUtf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
    // SQLite returns a null pointer for NULL, which becomes an empty view with no data.
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(FStmt, column))) : std::string_view();
}

int TSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

QByteArray TSqliteStatement::ColumnName(int column) const
{
    return QByteArray(sqlite3_column_name(FStmt, column));
}

bool TSqliteStatement::ReadOnly() const
{
    // An empty text prepares to no statement, which changes nothing.
    return sqlite3_stmt_readonly(FStmt) != 0;
}

void TSqliteStatement::StopWhen(const std::atomic<bool>* stop)
{
    Live();
    // Looked at every thousand virtual machine steps: well under a millisecond.
    sqlite3_progress_handler(
        FDb, 1000, [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(stop));
    // Marks that the handler must be cleared when this statement is finalized or destroyed.
    FStops = true;
}

namespace {

// What SQLite's authorizer is asked while a statement is prepared.
struct TActions {
    TStatementShape* shape;
    bool writesRows = false;
    // A CREATE, DROP or ALTER: it writes the schema's table (and a DROP deletes the table's rows),
    // which SQLite does not count as changed rows.
    bool changesSchema = false;
};

// The authorizer callback: for SQLITE_FUNCTION the fourth argument is the function's name, and
// database names the schema touched. It only records the action and always allows it.
int NoteAction(void* data, int action, const char*, const char* fourth, const char* database, const char*)
{
    auto* actions = static_cast<TActions*>(data);
    const auto named = [](const char* name, const char* as) { return name && qstricmp(name, as) == 0; };
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        actions->writesRows = true;
        break;
    case SQLITE_FUNCTION:
        if (named(fourth, "last_insert_rowid") || named(fourth, "changes") || named(fourth, "total_changes"))
            actions->shape->ownConnection = true;
        break;
    default:
        // SQLITE_CREATE_INDEX to SQLITE_DROP_VIEW spans the create and drop codes for indexes,
        // tables, triggers and views, temporary ones included. SQLITE_DELETE also lies in that
        // range but is taken by its own case above.
        if ((action >= SQLITE_CREATE_INDEX && action <= SQLITE_DROP_VIEW) || action == SQLITE_ALTER_TABLE ||
            action == SQLITE_CREATE_VTABLE || action == SQLITE_DROP_VTABLE)
            actions->changesSchema = true;
        break;
    }
    // Any access to the temp schema, whatever the action, ties the statement to its own
    // connection.
    if (named(database, "temp")) actions->shape->ownConnection = true;
    return SQLITE_OK;
}

}  // namespace

TStatementShape StatementShape(const QSqlDatabase& db, const QString& sql)
{
    sqlite3* handle = HandleOf(db);
    TStatementShape shape;
    TActions actions{&shape};
    {
        // The authorizer runs while the statement is prepared, so it is set before the statement
        // is built. The Unset guard removes it at the end of the block even when preparing throws.
        sqlite3_set_authorizer(handle, NoteAction, &actions);
        struct Unset {
            sqlite3* h;
            ~Unset() { sqlite3_set_authorizer(h, nullptr, nullptr); }
        } unset{handle};
        const TSqliteStatement statement(db, sql);
        shape.columns = statement.ColumnCount();
        shape.readOnly = statement.ReadOnly();
    }
    // A schema change also inserts into or deletes from the schema table, so its row writes are
    // not counted as changing rows.
    shape.changesRows = actions.writesRows && !actions.changesSchema;
    return shape;
}

bool TSqliteStatement::NextRow()
{
    const int rc = sqlite3_step(Live());
    if (rc == SQLITE_ROW) return true;
    // As in FirstValue, the reset comes before Check, so a failing step still leaves the statement
    // reusable.
    sqlite3_reset(FStmt);
    Check(rc);
    return false;
}

QString TSqliteStatement::ColumnText(int column) const
{
    // Text as Qt SQL's driver reads it: in UTF-16.
    const auto* text = static_cast<const QChar*>(sqlite3_column_text16(FStmt, column));
    // sqlite3_column_bytes16 counts bytes, which are halved here into UTF-16 code units; NULL
    // gives a null pointer and so a null QString.
    return text ? QString(text, sqlite3_column_bytes16(FStmt, column) / qsizetype(sizeof(QChar))) : QString();
}

qint64 TSqliteStatement::ColumnInt(int column) const
{
    return sqlite3_column_int64(FStmt, column);
}

QVariant TSqliteStatement::ColumnExact(int column) const
{
    switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER: return qlonglong(sqlite3_column_int64(FStmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(FStmt, column);
    case SQLITE_NULL: return QVariant();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(FStmt, column)),
                          sqlite3_column_bytes(FStmt, column));
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
        // ConvertInitialBom keeps a leading U+FEFF as a character instead of dropping it as a
        // byte-order mark.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QString(utf8(QByteArrayView(text, sqlite3_column_bytes(FStmt, column))));
    }
    }
}
