#pragma once

// The table browser and SQL console: the running app's local tables and the data server's
// tables, an SQL text run on either, its row count and its result.

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QStandardItemModel;
class QTableView;
class TAppPanel;
class TConsoleRowsModel;

class TTablesForm : public QDialog {
    Q_OBJECT
public:
    // Fills both table lists: the app's local tables, and the server's ("Tables").
    explicit TTablesForm(TAppPanel* panel, QWidget* parent = nullptr);
    ~TTablesForm() override;

    QTabWidget* pTabs;
    QListWidget* eLocalTables;
    QListWidget* eServerTables;
    QPlainTextEdit* eSQL;
    QPushButton* btnExecSql;
    QLabel* lblRecordCount;
    // Local results are read from the database as the grid shows them; server results are kept.
    QTableView* eTableGrid;
    QMenu* mnuGrid;
    bool FIsLocalTable = true;

    // Double click in a list: the first 100 rows of that table.
    void ChooseTable(QListWidgetItem* item, bool local);
    // Runs the SQL text where FIsLocalTable says. Failures end up in the count label.
    void Execute();
    void CopyCell();

protected:
    // Ctrl+End in the grid goes to the result's last row, reading the rows before it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FillLocalTables();
    void FillServerTables();
    void ExecuteLocal(const QString& sql);
    void ExecuteServer(const QString& sql);
    void ClearGrid();
    // Counts a large local result after its first rows are shown, by one statement of its own.
    void CountRows(quint64 generation);
    // The count label's text, unless a page waits for the busy file.
    void ShowCount(const QString& text);
    // After a later page of a local result: a page that met the busy file is read again.
    void PageRead(const QString& failure, bool busy);

    TConsoleRowsModel* FQueryModel;
    QStandardItemModel* FServerModel;
    quint64 FGeneration = 0;  // one per statement: a later one drops the count of the earlier
    QString FCountText;       // what the count label says when no page waits
    bool FPageWaits = false;  // a page met the busy file and is read again by FPageRetry
    QTimer* FPageRetry;

    QPointer<TAppPanel> FPanel;
};

// The one table browser of the process, created on first use and shown without waiting.
TTablesForm* ShowTablesForm(TAppPanel* panel);
