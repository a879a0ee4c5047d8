#pragma once

// Filling in references in square brackets in authors' SQL and filter texts:
//   [name]    the value of the action or variable called name
//   [@name]   a field of the given table definition (SQL: its column name; filter: [DisplayName])
//   [?name]   filter only: the field whose name is the value of name
// Each distinct reference is looked up once; inserted texts are never expanded again. A "["
// without a "]" after it stays as it is.

#include "engine/PelTable.h"

#include <QString>

#include <memory>
#include <vector>

class IAction;
class TAppPanel;

using TPelFieldList = std::vector<std::unique_ptr<TPelField>>;

// Where the expanded SQL runs: the local SQLite database or the direct connection's MariaDB
// server, which reads a backslash inside quotes as an escape.
enum class TSqlTarget { LocalDatabase, DirectConnection };

// SQL text for a database. No value changes what the statement does:
// - inside the author's single (or double, or back) quotes a value goes in with those quotes
//   doubled, and for the direct connection with its backslashes doubled as well;
// - inside a comment it cannot end the comment (quotes inside comments and quoted names start
//   no text literal);
// - bare (outside quotes) it goes in as it is only when it is a number or a comma-separated list
//   of numbers ("IN ([list])"), negative numbers bracketed so that no "--" forms, or a plain
//   name (letters, digits, "_", ".") right after ORDER BY or GROUP BY; any other value goes in
//   as a quoted text literal.
// Values lose their NUL characters. [@name] of an unknown field is reported ("Error in action
// ..." / "Can not find column ...") and left as it is. " ++ " in the author's text becomes
// " || "; inserted values reach the database unchanged. A value name that is unknown raises
// EEngineError ("Can not find action ...").
QString ExpandSqlRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields,
                      TSqlTarget target = TSqlTarget::LocalDatabase);

// The value as the inside of a single-quoted SQL text for that database: single quotes
// doubled, for the direct connection (and the data server, whose dialect is the same)
// backslashes too; NUL characters dropped.
QString SqlQuotedText(const QString& value, TSqlTarget target);

// A LIKE pattern for the texts that start with typed, taken literally: "%", "_" and the escape
// character in it are escaped. Used as "LIKE <pattern> " + LikeEscapeClause; the escape is no
// backslash, which MariaDB's text literals would read as an escape of their own.
QString LikeStartPattern(const QString& typed);
inline constexpr QLatin1StringView LikeEscapeClause{"ESCAPE '!'"};

// Filter text for in-memory result tables; values go in as they are.
// [@name] or [?name] naming no field raises EEngineError ("Can not find column ...").
QString ExpandFieldRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields);

// SQL text that the data server runs (script searches and saves): the references it has always
// received as ExpandFieldRefs writes them, values as ExpandSqlRefs puts them into SQL for the
// direct connection, whose dialect the data server speaks; " ++ " stays as it is.
QString ExpandServerSqlRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields);
