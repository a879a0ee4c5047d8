#include "tools/FTablesForm.h"

#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "engine/ResultCopy.h"
#include "engine/ResultStore.h"
#include "engine/SqliteStatement.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/IniFile.h"
#include "tools/ConsoleRows.h"
#include "tools/FormPlace.h"
#include "engine/CdsRequests.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <QVBoxLayout>

using nlohmann::ordered_json;

namespace {

QString ErrorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The data server's reply to a request, or throws its error.
ordered_json ServerReply(const ordered_json& request)
{
    const ordered_json reply = ParseJsonObject(TCdsRequests::CDSRequest2Now(true, request, 0));
    const QString error = JsonMemberText(reply, "error");
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    return reply;
}

// Rows read at once, before the rest of a result is read.
constexpr int FirstRows = 256;
// A read that met the busy file is started again after this long (ms).
constexpr int CopyRetryMs = 500;
// How often the count label shows the rows read so far (ms).
constexpr int ProgressMs = 200;

}  // namespace

TTablesForm::TTablesForm(TAppPanel* panel, QWidget* parent) : QDialog(parent), FPanel(panel)
{
    setObjectName("TablesForm");
    setWindowTitle(QStringLiteral("Tables"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    pTabs = new QTabWidget(this);
    eLocalTables = new QListWidget(this);
    eServerTables = new QListWidget(this);
    pTabs->addTab(eLocalTables, tr("Local tables"));
    pTabs->addTab(eServerTables, tr("Server tables"));
    eSQL = new QPlainTextEdit(this);
    btnExecSql = new QPushButton(tr("Execute"), this);
    btnExecSql->setAutoDefault(false);
    btnStop = new QPushButton(tr("Stop"), this);
    btnStop->setAutoDefault(false);
    btnStop->setEnabled(false);
    lblRecordCount = new QLabel(QStringLiteral("0 rows"), this);
    lblRecordCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long error wraps under the button, in the room beside the SQL text: it neither widens
    // the column nor makes the row taller.
    lblRecordCount->setWordWrap(true);
    lblRecordCount->setFixedWidth(std::max(btnExecSql->sizeHint().width(), 120));
    lblRecordCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    lblRecordCount->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    eTableGrid = new QTableView(this);
    eTableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FQueryModel = new TConsoleRowsModel(this);
    FServerModel = new QStandardItemModel(this);
    FCopyRetry = new QTimer(this);
    FCopyRetry->setSingleShot(true);
    FCopyRetry->setInterval(CopyRetryMs);
    connect(FCopyRetry, &QTimer::timeout, this, [this] { StartCopy(FGeneration); });
    FProgress = new QTimer(this);
    FProgress->setInterval(ProgressMs);
    connect(FProgress, &QTimer::timeout, this, [this] {
        if (FCopy) lblRecordCount->setText(QStringLiteral("%1 rows read so far").arg(FCopy->RowsRead()));
    });

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* sqlRow = new QHBoxLayout;
    sqlRow->addWidget(eSQL, 1);
    auto* sqlButtons = new QVBoxLayout;
    sqlButtons->addWidget(btnExecSql);
    sqlButtons->addWidget(btnStop);
    sqlButtons->addWidget(lblRecordCount, 1);
    sqlRow->addLayout(sqlButtons);
    rightLayout->addLayout(sqlRow);
    rightLayout->addWidget(eTableGrid, 3);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(pTabs);
    split->addWidget(right);
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    resize(900, 600);

    mnuGrid = new QMenu(this);
    mnuGrid->addAction(tr("Copy"), this, [this] { CopyCell(); });
    eTableGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eTableGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { mnuGrid->popup(eTableGrid->viewport()->mapToGlobal(pos)); });
    eTableGrid->installEventFilter(this);
    connect(btnExecSql, &QPushButton::clicked, this, &TTablesForm::Execute);
    connect(btnStop, &QPushButton::clicked, this, &TTablesForm::Stop);
    connect(eLocalTables, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { ChooseTable(i, true); });
    connect(eServerTables, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { ChooseTable(i, false); });

    FillLocalTables();
    FillServerTables();
}

TTablesForm::~TTablesForm() = default;

void TTablesForm::FillLocalTables()
{
    if (!FPanel) return;
    try {
        auto q = GetQuery();
        q->SetSQL("SELECT name FROM sqlite_master WHERE type='table'");
        q->Open();
        for (; !q->Eof(); q->Next()) {
            const QString name = q->Value(0).toString();
            // Only the running app's own tables: no system tables, none of other apps.
            const bool own = std::any_of(FPanel->FTables.begin(), FPanel->FTables.end(),
                                         [&](const auto& t) { return t->TableName == name; });
            if (own) eLocalTables->addItem(name);
        }
    } catch (...) {
        lblRecordCount->setText(ErrorText(std::current_exception()));
    }
}

void TTablesForm::FillServerTables()
{
    try {
        const ordered_json reply = ServerReply(DataServerRequest("Tables"));
        const auto tables = reply.find("Tables");
        if (tables == reply.end() || !tables->is_array()) return;
        for (const ordered_json& t : *tables)
            if (t.is_object() && t.contains("TableName")) eServerTables->addItem(JsonMemberText(t, "TableName"));
    } catch (...) {
        // no server, or no answer it can give: the list stays empty
    }
}

void TTablesForm::ChooseTable(QListWidgetItem* item, bool local)
{
    if (!item) return;
    FIsLocalTable = local;
    // The server names its own tables in its own dialect; local names are quoted for SQLite.
    const QString name = local ? QuoteIdent(item->text()) : item->text();
    eSQL->setPlainText("SELECT * FROM " + name + " LIMIT 100");
    Execute();
}

void TTablesForm::Execute()
{
    ++FGeneration;
    DropCopy();
    FServerModel->clear();
    const QString sql = eSQL->toPlainText();
    try {
        if (FIsLocalTable) ExecuteLocal(sql);
        else ExecuteServer(sql);
    } catch (...) {
        ClearGrid();
        lblRecordCount->setText(ErrorText(std::current_exception()));
    }
}

void TTablesForm::ExecuteLocal(const QString& sql)
{
    // Known by what SQLite makes of it, not by its first word.
    TStatementShape shape;
    try {
        TDbLocker lock;
        shape = StatementShape(LocalConnection().Database(), sql);
    } catch (const EDatabaseError&) {
        // Not even prepared: the statement's own run reports why.
        return RunLocal(sql, false);
    }
    if (shape.columns == 0) RunLocal(sql, shape.changesRows);
    else if (!shape.readOnly || shape.ownConnection) ShowWhole(sql);
    else ShowFirstRows(sql);
}

void TTablesForm::RunLocal(const QString& sql, bool changesRows)
{
    ClearGrid();
    auto q = GetQuery();
    q->SetSQL(sql);
    q->ExecSQL();
    // A transaction begun here would hold the file, and every other thread's writes, while
    // the window waits for the next statement: each statement stands on its own.
    if (q->Connection()->HoldsTransaction()) q->Connection()->Commit();
    // Other statements leave SQLite's count of the last change as it was.
    if (changesRows) lblRecordCount->setText(QString::number(q->RowsAffected()) + " rows affected");
    else lblRecordCount->clear();
}

void TTablesForm::ShowWhole(const QString& sql)
{
    std::shared_ptr<TResultStore> store;
    {
        TDbLocker lock;
        TSqliteStatement rows(LocalConnection().Database(), sql);
        store = std::make_shared<TResultStore>(rows);
        // Into a temporary file as fast as SQLite hands them out: the change's lock is let go
        // as soon as its last row is out, and the rows take no memory.
        store->AppendAll(rows);
    }
    FQueryModel->Show(store);
    if (eTableGrid->model() != FQueryModel) eTableGrid->setModel(FQueryModel);
    ShowRowCount(store->RowCount());
}

void TTablesForm::ShowFirstRows(const QString& sql)
{
    TFirstRows first = ReadFirstRows(sql, FirstRows);
    const bool more = first.more;
    FQueryModel->Show(first.titles, std::move(first.rows));
    if (eTableGrid->model() != FQueryModel) eTableGrid->setModel(FQueryModel);
    if (!more) return ShowRowCount(FQueryModel->rowCount());
    // The rest is read once the first rows are drawn.
    lblRecordCount->clear();
    FCopySql = sql;
    FMoreToRead = true;
    const quint64 generation = FGeneration;
    QTimer::singleShot(0, this, [this, generation] { StartCopy(generation); });
}

void TTablesForm::ShowRowCount(qint64 rows)
{
    lblRecordCount->setText(QString::number(rows) + " rows");
}

void TTablesForm::StartCopy(quint64 generation)
{
    if (generation != FGeneration || FCopy || !FMoreToRead) return;
    FCopyRetry->stop();
    FCopy = new TResultCopy(FCopySql, this);
    connect(FCopy, &TResultCopy::Finished, this, &TTablesForm::CopyFinished);
    FCopy->Start();
    btnStop->setEnabled(true);
    FProgress->start();
}

void TTablesForm::CopyFinished()
{
    TResultCopy* copy = std::exchange(FCopy, nullptr);
    if (!copy) return;
    copy->deleteLater();
    FProgress->stop();
    btnStop->setEnabled(false);
    if (copy->Busy()) {
        lblRecordCount->setText(QStringLiteral("The local database is busy: the rows after row %1 are read once it is free.")
                                    .arg(FQueryModel->rowCount()));
        FCopyRetry->start();
        return;
    }
    FMoreToRead = false;
    if (!copy->Failure().isEmpty()) {
        // The rows shown stay; the label says why the rest cannot be.
        FEndWanted = false;
        lblRecordCount->setText(copy->Failure());
        return;
    }
    // A whole result is the one to show, though the file changed since its first rows; a part
    // only when it goes further than they do.
    const std::shared_ptr<TResultStore> store = copy->Store();
    if (store && (!copy->Stopped() || store->RowCount() > FQueryModel->rowCount())) FQueryModel->ReadOn(store);
    if (copy->Stopped())
        lblRecordCount->setText(QStringLiteral("Stopped after %1 rows").arg(FQueryModel->rowCount()));
    else ShowRowCount(FQueryModel->rowCount());
    if (std::exchange(FEndWanted, false)) {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(eTableGrid, &end);
    }
}

void TTablesForm::Stop()
{
    FEndWanted = false;
    if (FCopy) return FCopy->Stop();  // CopyFinished follows
    if (!FMoreToRead) return;
    FCopyRetry->stop();
    FMoreToRead = false;
    lblRecordCount->setText(QStringLiteral("Stopped after %1 rows").arg(FQueryModel->rowCount()));
}

void TTablesForm::DropCopy()
{
    // Stopped and its thread waited for: the stop ends a wait or a step at once.
    delete std::exchange(FCopy, nullptr);
    FCopyRetry->stop();
    FProgress->stop();
    btnStop->setEnabled(false);
    FMoreToRead = false;
    FEndWanted = false;
}

void TTablesForm::ClearGrid()
{
    eTableGrid->setModel(nullptr);
    FQueryModel->Clear();
    FServerModel->clear();
}

void TTablesForm::ExecuteServer(const QString& sql)
{
    ClearGrid();
    ordered_json request = DataServerRequest("Sql");
    request["script"] = sql.toStdString();
    const ordered_json reply = ServerReply(request);
    const auto rows = reply.find("Rows");
    const bool hasRows = rows != reply.end() && rows->is_array() && !rows->empty() && rows->front().is_object();
    if (!hasRows) {
        lblRecordCount->setText("0 rows");
        return;
    }
    // The first row names the columns; every row fills them by position.
    QStringList titles;
    for (const auto& [key, value] : rows->front().items()) titles << QString::fromStdString(key);
    FServerModel->setColumnCount(int(titles.size()));
    FServerModel->setHorizontalHeaderLabels(titles);
    FServerModel->setRowCount(int(rows->size()));
    int r = 0;
    for (const ordered_json& row : *rows) {
        int c = 0;
        if (row.is_object())
            for (const auto& [key, value] : row.items()) {
                if (c >= titles.size()) break;
                FServerModel->setItem(r, c++, new QStandardItem(JsonValueText(value)));
            }
        ++r;
    }
    eTableGrid->setModel(FServerModel);
    lblRecordCount->setText(QString::number(r) + " rows");
}

bool TTablesForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != eTableGrid || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // While the rest is read, Escape stops it rather than closing the window.
    if (key->key() == Qt::Key_Escape && FMoreToRead) {
        Stop();
        return true;
    }
    const bool end = key->key() == Qt::Key_End;
    if (!(key->modifiers() & Qt::ControlModifier) || (!end && key->key() != Qt::Key_Home)) return false;
    QAbstractItemModel* model = eTableGrid->model();
    if (!model) return false;
    // The last row is the result's, not the last one read yet: the key is taken again once
    // the rest is read, the window drawn meanwhile.
    FEndWanted = end && FMoreToRead && model == FQueryModel;
    if (FEndWanted) {
        StartCopy(FGeneration);
        return true;
    }
    // Without a current cell the grid would only go to its first one.
    if (!eTableGrid->currentIndex().isValid())
        eTableGrid->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::NoUpdate);
    return false;
}

void TTablesForm::CopyCell()
{
    const QModelIndex current = eTableGrid->currentIndex();
    if (current.isValid()) QApplication::clipboard()->setText(current.data().toString());
}

void TTablesForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    ReadFormPlace(*this, TIniFile(GetUserIniPath()), "Tables");
}

void TTablesForm::closeEvent(QCloseEvent* event)
{
    TIniFile ini(GetUserIniPath());
    WriteFormPlace(*this, ini, "Tables");
    ini.save();
    QDialog::closeEvent(event);
}

TTablesForm* ShowTablesForm(TAppPanel* panel)
{
    static QPointer<TTablesForm> form;
    if (!form) {
        form = new TTablesForm(panel);
        form->setAttribute(Qt::WA_DeleteOnClose);
    }
    form->show();
    form->raise();
    return form;
}
