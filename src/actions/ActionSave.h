#pragma once

// The save action (kind "Files"): writes named values into one of the app's tables as a new
// row, an update by key, an insert-or-replace, or through the author's script. Targets: the
// local database (file tables and offline server tables, the latter with the change marks
// the synchronisation sends up), the direct server database, and the data server.
//
// With a multi-row source (a multi or files search) one row is written per source row, in
// one transaction; while it runs CurrentRow is the source row being written, and "Id[row]"
// of another save answers that save's new id of the same row.

#include "engine/MemoryDataset.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"

#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class TSendThread;

enum TSaveOperation { soAdd, soUpdate };

class TActionSave : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionSave(QObject* parent = nullptr) : TPlainAction(parent) {}

    std::vector<std::unique_ptr<TPelField>> FFields;  // Enabled, DisplayName, ActionName, LocalName
    QString FTableName;
    bool FDeleteRowsBeforeSave = false;
    TSaveOperation FOperation = soAdd;
    QString FActionValue;
    bool FIgnoreError = false;
    bool FStopOnError = true;
    QString FGoToError;
    bool FUpdateOrAdd = false;
    bool FShowDialog = true;
    QString FNewId;
    QStringList FNewIds;
    bool FUseScript = false;
    QString FScript;
    QString FSql;
    int FTimeout = 0;  // ms; 0: the request's default
    int FStep = 0;
    int CurrentRow = 0;

    void Init(const QStringList& properties);

    TFlowAction Execute(bool background) override;
    QString GetValue(const QString& name, IAction* sender) override;
    int GetImageIndex() override { return 10; }
    void GetWatches(QStringList& sl) override { sl << QStringLiteral("Id"); }
    void AddCallStack(nlohmann::ordered_json& stackItem) override;
    void GetDebuginfo(QStringList& sl) override;

private:
    // One statement prepared once and run per row with its values bound by position.
    enum TSlotKind { skMark, skKey, skField };
    struct TSlot {
        TSlotKind Kind;
        const TPelField* Field = nullptr;
    };
    struct TRowStatement {
        QString Sql;
        std::vector<TSlot> Slots;  // what each position binds, in order
    };

    TFlowAction Save(TAppPanel& panel, bool background);
    IAction* FindSource(TAppPanel& panel);
    // The number of rows to write: the source's rows, or one without a source.
    int RowCount(TAppPanel& panel);
    // Calls row once per source row (the source moved to it, CurrentRow set), or once
    // without a source.
    void ForEachRow(TAppPanel& panel, const std::function<void()>& row);
    bool HasEnabledField() const;
    QString KeyValue(TAppPanel& panel);
    QString FieldValue(TAppPanel& panel, const TPelField& field);
    QVariant BoundValue(TAppPanel& panel, const TPelTable& table, const TPelField& field);
    TRowStatement RowStatement(const TPelTable& table, const QString& sqlName, bool direct);
    // clearFirst (a DELETE of a file table's rows) runs first inside the save's transaction.
    void SaveRows(TAppPanel& panel, const TPelTable& table, bool background, bool direct, const QString& clearFirst);
    void RunScript(TAppPanel& panel, bool background, bool direct, const QString& clearFirst);

    // The data server.
    TFlowAction SaveOnServer(TAppPanel& panel, const TPelTable& table, bool background);
    nlohmann::ordered_json JsonRequest(TAppPanel& panel, const TPelTable& table, bool background);
    void ReadNewIds(const nlohmann::ordered_json& reply);
    void JsonReplyArrived(TSendThread* sender);
    void IntegrationReplyArrived(TSendThread* sender);
    // Throws the failure that an integration reply reports.
    static void ReadIntegrationReply(const QString& answer);
    void FinishReply(const std::function<void()>& read, bool withStep);

    TFlowAction ErrorBlock(TAppPanel& panel, const QString& text, bool background);
};

void RegisterActionSave();
