#include "engine/SqliteStatement.h"

#include "engine/PelmoraDatabase.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QSqlDriver>
#include <sqlite3.h>

namespace {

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
    sqlite3_finalize(FStmt);
}

void TSqliteStatement::Check(int rc) const
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(FDb)), QString::number(sqlite3_extended_errcode(FDb)));
}

void TSqliteStatement::BindText(int index, std::string_view utf8)
{
    // A null pointer would bind NULL, not the empty text.
    Check(sqlite3_bind_text(FStmt, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_STATIC));
}

void TSqliteStatement::BindTextCopy(int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    Check(sqlite3_bind_text(FStmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
}

void TSqliteStatement::BindNull(int index)
{
    Check(sqlite3_bind_null(FStmt, index));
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
    if (IsNullValue(value)) return BindNull(index);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return Check(sqlite3_bind_blob(FStmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
    }
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return Check(sqlite3_bind_int64(FStmt, index, value.toLongLong()));
    case QMetaType::Double:
        return Check(sqlite3_bind_double(FStmt, index, value.toDouble()));
    // Date-times and times in the texts Qt's driver writes for them.
    case QMetaType::QDateTime:
        return BindTextCopy(index, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return BindTextCopy(index, value.toTime().toString(u"hh:mm:ss.zzz"));
    default:
        return BindTextCopy(index, value.toString());
    }
}

int TSqliteStatement::ParameterIndex(const QString& name) const
{
    return sqlite3_bind_parameter_index(FStmt, name.toUtf8().constData());
}

int TSqliteStatement::Changes() const
{
    return sqlite3_changes(FDb);
}

qint64 TSqliteStatement::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(FDb);
}

bool TSqliteStatement::Step()
{
    bool row = false;
    int rc;
    while ((rc = sqlite3_step(FStmt)) == SQLITE_ROW) row = true;
    // The reset repeats the step's error code; the step's own is the one to report.
    sqlite3_reset(FStmt);
    Check(rc);
    return row;
}

QVariant TSqliteStatement::FirstValue()
{
    const int rc = sqlite3_step(FStmt);
    QVariant value(QMetaType::fromType<QString>());
    if (rc == SQLITE_ROW) {
        switch (sqlite3_column_type(FStmt, 0)) {
        case SQLITE_INTEGER:
            value = qlonglong(sqlite3_column_int64(FStmt, 0));
            break;
        case SQLITE_FLOAT:
            value = sqlite3_column_double(FStmt, 0);
            break;
        case SQLITE_BLOB:
            value = QByteArray(static_cast<const char*>(sqlite3_column_blob(FStmt, 0)), sqlite3_column_bytes(FStmt, 0));
            break;
        case SQLITE_NULL:
            break;
        default:
            value = ColumnText(0);
        }
    }
    sqlite3_reset(FStmt);
    Check(rc);
    return value;
}

bool TSqliteStatement::NextRow()
{
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    sqlite3_reset(FStmt);
    Check(rc);
    return false;
}

QString TSqliteStatement::ColumnText(int column) const
{
    // Text as Qt SQL's driver reads it: in UTF-16.
    const auto* text = static_cast<const QChar*>(sqlite3_column_text16(FStmt, column));
    return text ? QString(text, sqlite3_column_bytes16(FStmt, column) / qsizetype(sizeof(QChar))) : QString();
}

qint64 TSqliteStatement::ColumnInt(int column) const
{
    return sqlite3_column_int64(FStmt, column);
}

QVariant TSqliteStatement::ColumnValue(int column) const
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
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QString(utf8(QByteArrayView(text, sqlite3_column_bytes(FStmt, column))));
    }
    }
}

int TSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

QString TSqliteStatement::ColumnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(FStmt, column));
}
