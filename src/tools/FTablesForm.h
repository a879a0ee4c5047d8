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
class TResultCopy;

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
    // Stops the reading of a long local result (as does Escape in the grid): the rows read stay.
    QPushButton* btnStop;
    QLabel* lblRecordCount;
    // A local result shows its first rows at once; the rest is read on a thread of its own into a
    // temporary file, then shown a page at a time. Server results are kept.
    QTableView* eTableGrid;
    QMenu* mnuGrid;
    bool FIsLocalTable = true;

    // Double click in a list: the first 100 rows of that table.
    void ChooseTable(QListWidgetItem* item, bool local);
    // Runs the SQL text where FIsLocalTable says. Failures end up in the count label.
    void Execute();
    void CopyCell();
    // Ends the reading of the rest of a local result.
    void Stop();

protected:
    // Ctrl+End in the grid goes to the result's last row, once the result has been read.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FillLocalTables();
    void FillServerTables();
    void ExecuteLocal(const QString& sql);
    void ExecuteServer(const QString& sql);
    // A statement that returns no rows; says how many it changed when it changes rows.
    void RunLocal(const QString& sql, bool changesRows);
    // A statement whose rows are read whole at once on the main connection, under dbLock: a
    // change (its rows come out before its commit), or one that reads what only the main
    // connection has.
    void ShowWhole(const QString& sql);
    // A query: its first rows, and the rest read by FCopy once they are drawn.
    void ShowFirstRows(const QString& sql);
    void ClearGrid();
    void StartCopy(quint64 generation);
    void CopyFinished();
    // Ends the reading of an earlier statement's rows.
    void DropCopy();
    void ShowRowCount(qint64 rows);

    TConsoleRowsModel* FQueryModel;
    QStandardItemModel* FServerModel;
    quint64 FGeneration = 0;  // one per statement: a later one drops the reading of the earlier
    QString FCopySql;         // the query whose rest is read
    bool FMoreToRead = false; // its rest is not read yet
    bool FEndWanted = false;  // Ctrl+End came while it was
    TResultCopy* FCopy = nullptr;
    QTimer* FCopyRetry;       // a read that met the busy file is started again
    QTimer* FProgress;        // the count label shows the rows read so far

    QPointer<TAppPanel> FPanel;
};

// The one table browser of the process, created on first use and shown without waiting.
TTablesForm* ShowTablesForm(TAppPanel* panel);
