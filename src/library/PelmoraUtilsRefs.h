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

// SQL text for a database. A value reference inside the author's single (or double) quotes goes
// in with those quotes doubled; inside a comment it cannot end the comment. A bare one (outside quotes) goes in as it is when the value is a number or a
// plain name (letters, digits, "_", "."), so column lists, orderings and numeric conditions can
// come from values; any other value goes in as a quoted text literal, so no typed or scanned value
// changes the statement's structure. A negative number goes in bracketed, so that it cannot form
// "--" with a minus before it. Quotes inside comments and double-quoted identifiers start no
// text literal. [@name] of an unknown field is reported ("Error in action ..." /
// "Can not find column ...") and left as it is. Finally " ++ " becomes " || ".
// A value name that is unknown raises EEngineError ("Can not find action ...").
QString ExpandSqlRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields);

// Filter text for in-memory result tables; values go in as they are.
// [@name] or [?name] naming no field raises EEngineError ("Can not find column ...").
QString ExpandFieldRefs(const QString& text, IAction* sender, TAppPanel* panel, const TPelFieldList& fields);
