#pragma once

// Table definitions: one TPelTable per line of the "import", "export", "Fromserver" and
// "Toserver" sections of an app definition, with its fields.

#include "engine/PelmoraClassesTypes.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct TPelField {
    bool Enabled = false;
    QString DisplayName;
    QString LocalName;   // the local column name
    QString ActionName;
    QString CdsId;       // the data server's column id
    QString DataType;    // "Number", "Text", "DateTime" or as the definition gives it
    qint32 Size = 0;
    bool IsIndex = false;
};

class TPelTable {
public:
    QString name;
    TTableType TableType = ttImportFile;
    QString TableName;       // name made safe for SQL
    QString TableNameNoExt;  // export file name without extension
    QString CdsId;           // server table id; also the local table of an offline table
    bool UseAction = false;
    QString ActionValue;
    std::vector<std::unique_ptr<TPelField>> Fields;
    bool UseIntegrationServer = false;
    bool Offline = false;
    bool HasHeader = false;
    QChar Delimiter;
    bool DelimiterUseVar = false;
    QString DelimiterVar;
    QString Ext;
    QString PrimaryKey;
    QString CustomFileName;
    bool DeleteAfterSync = false;
    bool Rewrite = false;
    bool CaseInsensitive = false;

    // First field whose LocalName equals name, else first whose DisplayName does; or null.
    TPelField* FindFieldByLocalName(const QString& name) const;
    // First field whose DisplayName equals it; or null.
    TPelField* FindFieldByDisplayName(const QString& displayName) const;
};

using TPelTableList = std::vector<std::unique_ptr<TPelTable>>;

// Readers of one section line. A field size that is not an integer throws EConvertError.
std::unique_ptr<TPelTable> ImportTableFromDef(const QString& line);
std::unique_ptr<TPelTable> ExportTableFromDef(const QString& line);
// Leaves TableType at ttImportFile (the section loader sets ttServer). For an offline table
// the column types are read from its local table (ReadLocalColumnTypes).
std::unique_ptr<TPelTable> ServerTableFromDef(const QString& line);

// Sets DataType of the fields of `table` from "pragma table_info" of its local table
// (CdsId) on the calling thread's local connection (GetQuery): "Number" for INTEGER/REAL,
// "DateTime" for DATETIME, else "Text". Fields the local table lacks keep their type.
// A failure is reported as "Error in get struct for " + CdsId (ReportError), not thrown.
void ReadLocalColumnTypes(TPelTable& table);

// Appends the definitions of the "import", "export", "Fromserver" and "Toserver" sections of
// the definition lines, in that order; server tables get ttServer. EConvertError from a
// field size ends the reading.
void TablesFromDefinition(const QStringList& lines, TPelTableList& tables);

// The first definition whose name equals `name` exactly; or null, without a message.
TPelTable* FindTableByName(const TPelTableList& tables, const QString& name);
// The first definition whose TableName equals `tableName` ignoring the case of a to z; or null.
TPelTable* FindTableByTableName(const TPelTableList& tables, const QString& tableName);
