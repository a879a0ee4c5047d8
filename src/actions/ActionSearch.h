#pragma once

// The search action (kind "Search"): fills its in-memory result table from one of the app's
// tables (local database, direct server database or the data server), from a split value or
// from the data folders' file lists, then jumps to its found or not-found target. The table,
// chart and input elements show the result; the save and operation actions and the go-to
// action's loop step read it.
//
// Reading a result (other actions):
//   IAction::GetDataset()      the result table (columns, records, current record); never null
//   IAction::IsMultiSearch()   true when the result may hold many rows (multi and files modes)
//   IAction::GetValue(sub)     "NumOfRows", "Row Number", or a column of the current record
//   ISearchLoop::SetLoopNext() the next Execute steps to the next row instead of searching

#include "actions/ActionGoTo.h"
#include "engine/MemoryDataset.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraUtilsRefs.h"
#include "platform/DateTimeFormat.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class QSqlRecord;
class QVariant;
class TPelmoraQuery;
class TSendThread;

// One output column of a split: the value is cut at Separator (a character code when Dec);
// with Delete the separator goes, otherwise it starts the next column's value.
struct TSplitField {
    QString Name;
    QString Separator;
    bool Dec = false;
    bool Delete = false;
};

class TActionSearch : public TPlainAction, public ISearchLoop {
    Q_OBJECT
public:
    explicit TActionSearch(QObject* parent = nullptr);
    ~TActionSearch() override;

    int FTaskThread = 0;  // number of the last asynchronous request; other replies are dropped
    QString FTableName;
    QStringList FSearchFields;
    QString FGoToTrue;
    QString FGoToFalse;
    std::vector<std::unique_ptr<TPelField>> FFields;  // Enabled, DisplayName, LocalName
    bool FMultiSearch = false;
    bool FCreateIfNotFound = false;
    bool FIsRefreshing = false;
    bool FUseActionValue = false;
    QString FStaticValue;
    QString FActionValue;
    bool FUseActionValue1 = false;
    bool FUseActionValue2 = false;
    QString FActionValue1;
    QString FActionValue2;
    QString FStaticValue1;
    QString FStaticValue2;
    QString FMultiSearchFunction;
    bool FSmartSearch = false;
    QString FSmartSearchValue;
    bool FSplit = false;
    QString FSplitValue;
    std::vector<TSplitField> FSplitFields;
    bool FFiles = false;
    bool FIgnoreError = false;
    bool FStopOnError = true;
    QString FGoToError;
    bool FBeepOnNotFound = false;
    bool FUseScript = false;
    QString FScript;
    bool FCustomFields = false;
    TMemoryDataset FMemoryDataset;
    QString FSql;
    bool FShowDialog = true;
    int FTimeout = 0;  // ms; 0: the request's default

    // An input element that lists this result: every completed search broadcasts ntExecute.
    bool NotifyOnExecute = false;
    // Set by the loop step: the next Execute moves to the next row instead of searching.
    bool LoopNext = false;

    void Init(const QStringList& properties);

    TFlowAction Execute(bool background) override;
    QString GetValue(const QString& name, IAction* sender) override;
    bool IsMultiSearch() override { return FMultiSearch || FFiles; }
    TMemoryDataset* GetDataset() override { return &FMemoryDataset; }
    int GetImageIndex() override { return 11; }
    void SetValue(const QString& name, const QString& value) override;
    void Notify(TNotifyType aType, const QString& params) override;
    void GetWatches(QStringList& sl) override;
    void AddCallStack(nlohmann::ordered_json& stackItem) override;
    void GetDebuginfo(QStringList& sl) override;
    void SetLoopNext() override { LoopNext = true; }

    // "hh:nn:ss" before 1900-01-01, "yyyy-mm-dd" for a whole day, else "yyyy-mm-dd hh:nn:ss".
    static QString FormatDateValue(TDateTime value);
    // Edit distance with unit costs; stops early and answers limit + 1 once the distance is
    // known to exceed limit (a negative limit: no bound).
    static int LevenshteinDistance(const QString& a, const QString& b, int limit = -1);

    // The parts of a smart script: "smart 'words' on field, field from rest".
    struct TSmartScript {
        QString Statement;   // "SELECT * from rest"
        QString Words;       // the words as typed, for matching only
        QStringList Fields;  // blanks and back-quotes removed
    };
    // Splits the author's text before any reference in it is filled in, so a value never
    // moves the split points; the words are filled in as they are (never reach SQL), the
    // fields and the rest of the query as SQL. Throws when the text lacks " on " or " from ".
    TSmartScript ParseSmartScript(const QString& script, const TPelTable& table, TSqlTarget target);
    // Sets FSmartSearch, FSmartSearchValue, FSearchFields and FSql from the script.
    void ApplySmartScript(const TPelTable& table, TSqlTarget target);

    // The tolerance (0 to 10) at which a row's candidate texts match every word, or 11 when
    // none does: a word matches a candidate it occurs in, or one within that edit distance.
    // candidates[f] are the upper-cased texts of search field f. Stops early above `limit`.
    static int SmartRowTolerance(const QStringList& words, const std::vector<QStringList>& candidates, int limit);
    static constexpr int SmartMaxTolerance = 10;
    // The rows kept by a smart search: those matching at the lowest tolerance found, in order.
    // Every row of one pass is scored at once, so the rows are read only once.
    static std::vector<size_t> SmartMatchingRows(const QStringList& words, size_t rows,
                                                 const std::function<std::vector<QStringList>(size_t)>& candidatesOf);
    // The smart words, upper-cased.
    QStringList SmartWords() const;

private:
    struct TColumnPair {
        QString Statement;  // the query's column name
        QString Result;     // the result column's name
    };

    TFlowAction Search(TAppPanel& panel, bool background);
    TFlowAction SearchDatabase(TAppPanel& panel, const TPelTable& table, bool background, bool direct);
    TFlowAction SearchFiles(TAppPanel& panel, bool background);
    void SplitValue(TAppPanel& panel);
    TFlowAction LoopStep(TAppPanel& panel, bool background);
    TFlowAction ErrorBlock(TAppPanel& panel, const QString& text, bool background);

    QString SingleValue(TAppPanel& panel);
    QString Value1(TAppPanel& panel);
    QString Value2(TAppPanel& panel);
    QString DebugValue(const QString& name);

    // Statement building for the database roads; values go to params.
    QList<TColumnPair> ColumnPairs(const TPelTable& table) const;
    QString BuildStatement(TAppPanel& panel, const TPelTable& table, bool direct, QList<TColumnPair>& pairs,
                           QList<QPair<QString, QVariant>>& params, bool& smart);
    QString MultiStatement(TAppPanel& panel, const TPelTable& table, const QString& sqlName, bool direct,
                           QList<TColumnPair>& pairs, QList<QPair<QString, QVariant>>& params);
    void FillFromQuery(TPelmoraQuery& query, const QList<TColumnPair>& pairs, bool ordered);
    void FillSmartFromQuery(TPelmoraQuery& query, const QList<TColumnPair>& pairs, bool ordered);
    // A query value as the result holds it: a date-time as FormatDateValue shows it.
    static QString CellText(const QVariant& v, bool date);
    // The record id comes from the first field when that is "id" or "ItemNom".
    static bool FirstFieldIsId(const QSqlRecord& record);
    static QString MissingField(const QString& name);
    // The result's columns for the query's fields; the query field index of each pair.
    std::vector<int> QueryColumns(TPelmoraQuery& query, const QList<TColumnPair>& pairs, std::vector<bool>& dates);

    // Jumps after a search (nothing while refreshing); the not-found sound in the foreground.
    void JumpAfterSearch(TAppPanel& panel, bool background);
    // ntExecute for the elements that list this result, delivered on the main thread.
    void BroadcastExecuted(TAppPanel& panel);

    // Data-server roads.
    TFlowAction SearchServer(TAppPanel& panel, const TPelTable& table, bool background);
    nlohmann::ordered_json JsonRequest(TAppPanel& panel, const TPelTable& table, bool background);
    QString ColumnIds(const TPelTable& table);
    QStringList FColumnIds;  // server column id of each enabled result field, of the last request
    QString ColumnId(const TPelTable& table, const TPelField& field, bool background) const;
    QString SearchType() const;
    void FillFromJsonReply(const nlohmann::ordered_json& reply, const TPelTable& table);
    void FillFromIntegrationReply(const nlohmann::ordered_json& reply, const TPelTable& table);
    // Reads a JSON reply text into the result: false for "Not found"; other errors throw.
    bool ReadJsonReply(const QString& text, const TPelTable& table, bool logTiming);
    void JsonReplyArrived(TSendThread* sender, int requestId);
    void IntegrationReplyArrived(TSendThread* sender);
    // What a reply handler does after filling: jump, notify, resume the run; its errors go
    // through the handler's error block.
    void FinishReply(const std::function<void(TAppPanel&, const TPelTable&)>& fill);
    void ReplyErrorBlock(TAppPanel& panel, const QString& text);
};

// Registers the kind "Search" with the action factory.
void RegisterActionSearch();
