#pragma once

// The operation action (kind "Mathematical"): one numbered operation on values, texts,
// tables, files, settings or other actions, whose result may be handed to a named target.

#include "engine/PelmoraClasses.h"

#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QString>
#include <QStringList>
#include <functional>

class TSendThread;
class TBase64ReplyFile;

class TActionOperation : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionOperation(QObject* parent = nullptr) : TPlainAction(parent) {}

    QString FValue;
    qint32 FOperation = -1;
    bool FUseActionValue1 = false;
    bool FUseActionValue2 = false;
    bool FUseActionValue3 = false;
    QString FActionValue1;
    QString FActionValue2;
    QString FActionValue3;
    QString FStaticValue1;
    QString FStaticValue2;
    QString FStaticValue3;
    QString FSendResultTo;
    QString FOperator;
    QString FTableName;
    QString FColumnName;
    qint32 FTextFrom = 0;  // 1: positions count from the end
    qint32 FTextStart = 0;
    qint32 FTextEnd = 0;
    QString FActionOperation;
    QString FActionToOperateOn;
    bool FUseNameToOperateOn = false;
    bool FShowDialog = true;
    QString FExpression;
    QString FSearch;
    QString FTable;
    bool FExportHeader = false;
    bool FOverwrite = false;
    bool FArchive = false;
    bool FIgnoreError = false;
    bool FStopOnError = true;
    QString FGoToError;
    QString FResult;
    QList<TImportField> FImportFields;
    bool FSkipImportWizard = false;
    bool FCustomizable = false;
    QString FSeparator;
    QString FImportDateFormat;
    QString FFunctionScreen;
    bool FUseRegExReplace = false;
    QString FRegExReplace;
    QString FServer;
    QPointer<QSystemTrayIcon> FNotificationCentre;  // made on first use

    void Init(const QStringList& properties);

    TFlowAction Execute(bool background) override;
    QString GetValue(const QString&, IAction*) override { return FValue; }
    int GetImageIndex() override { return 13; }
    void SetValue(const QString& name, const QString& value) override;
    void Notify(TNotifyType aType, const QString& params) override;
    void AddCallStack(nlohmann::ordered_json& stackItem) override;
    void GetDebuginfo(QStringList& sl) override;

    // The arithmetic of operation 2 on its own; unknown operators and non-numbers throw.
    static QString Calculate(const QString& value1, const QString& op, const QString& value2);
    // Operations 3 "Delete" and 4 on their own (positions from 1, inclusive).
    static QString DeleteText(const QString& text, bool fromEnd, int start, int end);
    static QString CopyText(const QString& text, bool fromEnd, int start, int end);

private:
    QString Value1();
    QString Value2();
    QString Value3();
    QString SourceText(bool useAction, const QString& action, const QString& fixed);
    void SendResult(bool background);
    void WriteValue(const QString& name, const QString& value, bool background);
    void ReadOperation(const QStringList& properties);
    void ReadProperties(const QStringList& properties);

    // Values, texts, numbers and expressions.
    void ExecuteText();
    void ExecuteExpression();
    void ExecuteBarcodePart();
    void ExecuteParameter();
    void ExecuteRegEx();
    void ExecuteSetVariables(bool background);

    // Tables, rows and columns.
    TPelTable& Table();
    TFlowAction ExecuteTable(bool background);
    TFlowAction ExecuteRows(bool background);
    TFlowAction ExecuteColumn(bool background);
    void ImportWithoutDialog(TPelTable& table, const QString& file);
    // Where an export is written: a name without a folder that exists, or one from a value
    // that lies outside the data folder, goes by its own name into the "Export" data folder.
    static QString ExportFilePath(const QString& file, bool fromValue);
    // Which file an import reads: a name that is not an existing file, or one from a value
    // outside the data folder, is looked for by its own name in "Downloads", then "Export".
    static QString ImportFilePath(const QString& file, bool fromValue);
    void ExecuteOffline();
    QString FirstColumn(const TPelTable& table, const QString& sql, bool direct, bool background);

    // Files, settings and screens.
    void ExecuteReadSetting(bool background);
    void ExecuteWriteSetting(bool background);
    void ExecuteFileExists();
    void ExecuteDeleteFile();
    void ExecuteFunction(bool background);
    void ExecuteChangeCds();
    void ExecuteNotification(bool background);
    TFlowAction ExecuteDownload(bool background);
    TFlowAction ExecuteScan(bool background);
    void ExecuteUpload(bool background);

    // Requests to the data server. A foreground request answers faWait (faStop when it was
    // refused before it went out); its reply resumes the run.
    TFlowAction RequestOperation(const TPelTable& table, const QString& type, const QString& legacyType,
                                 const QString& caption, const QString* columnId, const QString* rowId,
                                 bool background);
    void ReadOperationReply(const QString& reply, bool background);
    void ReadLegacyOperationReply(const QString& reply, bool background);
    TFlowAction ExportServerTable(const TPelTable& table, const QString& file, bool background);
    void WriteServerExport(const TPelTable& table, const QString& file, const QString& reply);
    TFlowAction DownloadServerFile(const QString& serverName, bool background);
    // The file FResult names in its data folder, which the "dl" reply goes to.
    QString ServerFileTarget() const;
    void SaveServerFile(const QString& reply, TBase64ReplyFile& file);
    // The completion of a foreground request: reads the reply, then resumes the run; a
    // failure is reported and stops it.
    void FinishRequest(TSendThread* sender, const std::function<void(const QString& reply)>& read);

    // Other actions and search results.
    class TActionSearch* SearchAction(const QString& name);
    void ExecuteLookup();
    void ExecuteTranslate(bool background);
    void NotifyTargets(TNotifyType type, const QString& parameter, bool background);
    void ExecuteClear(bool background);
    void ExecuteSetValues(bool background);
    bool ExecuteExportSearch(bool background);
    QString ColourParameter();
    void ExecuteSelectRow(bool background);
};

// Registers the kind "Mathematical" with the action factory.
void RegisterActionOperation();
