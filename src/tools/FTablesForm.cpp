#include "tools/FTablesForm.h"

#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/IniFile.h"
#include "tools/FormPlace.h"
#include "engine/CdsRequests.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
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

// Values shown as their full text (the view would round numbers to six digits).
class TSqlTextModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        QVariant v = QSqlQueryModel::data(index, role);
        if (role == Qt::DisplayRole && v.isValid()) return v.toString();
        return v;
    }
};

// Rows counted per event-loop pass while a large result is counted.
constexpr int CountSlice = 5000;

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
    lblRecordCount = new QLabel(QStringLiteral("0 rows"), this);
    lblRecordCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    eTableGrid = new QTableView(this);
    eTableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FQueryModel = new TSqlTextModel(this);
    FServerModel = new QStandardItemModel(this);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* sqlRow = new QHBoxLayout;
    sqlRow->addWidget(eSQL, 1);
    auto* sqlButtons = new QVBoxLayout;
    sqlButtons->addWidget(btnExecSql);
    sqlButtons->addWidget(lblRecordCount);
    sqlButtons->addStretch();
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
    connect(btnExecSql, &QPushButton::clicked, this, &TTablesForm::Execute);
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
    FCounter.reset();  // an unfinished count ends here, its statement with it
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
    if (!sql.trimmed().toUpper().startsWith(QLatin1String("SELECT"))) {
        ClearGrid();
        auto q = GetQuery();
        q->SetSQL(sql);
        q->ExecSQL();
        lblRecordCount->setText(QString::number(q->RowsAffected()) + " rows affected");
        return;
    }
    QSqlQuery query(LocalConnection().Database());
    if (!query.exec(sql)) throw EDatabaseError::fromSqlError(query.lastError());
    // The grid keeps its model: a new query resets it. A long earlier result (the rows read so far
    // are kept) is freed after the new rows are drawn.
    QTimer::singleShot(0, this, [earlier = FQueryModel->query()] {});
    FQueryModel->setQuery(std::move(query));
    if (FQueryModel->lastError().isValid()) throw EDatabaseError::fromSqlError(FQueryModel->lastError());
    if (eTableGrid->model() != FQueryModel) eTableGrid->setModel(FQueryModel);
    if (!FQueryModel->canFetchMore()) {
        lblRecordCount->setText(QString::number(FQueryModel->rowCount()) + " rows");
        return;
    }
    // The rest is counted once the first rows are drawn.
    lblRecordCount->clear();
    const quint64 generation = FGeneration;
    QTimer::singleShot(0, this, [this, generation, sql] { StartCount(generation, sql); });
}

void TTablesForm::StartCount(quint64 generation, const QString& sql)
{
    if (generation != FGeneration) return;
    FCounter = std::make_unique<QSqlQuery>(LocalConnection().Database());
    FCounter->setForwardOnly(true);
    if (!FCounter->exec(sql)) {
        lblRecordCount->setText(FCounter->lastError().text());
        FCounter.reset();
        return;
    }
    CountRest(generation, 0);
}

void TTablesForm::CountRest(quint64 generation, int counted)
{
    if (generation != FGeneration || !FCounter) return;
    bool more = true;
    for (int i = 0; i < CountSlice && (more = FCounter->next()); ++i) ++counted;
    if (more) {
        QTimer::singleShot(0, this, [this, generation, counted] { CountRest(generation, counted); });
        return;
    }
    if (FCounter->lastError().isValid()) lblRecordCount->setText(FCounter->lastError().text());
    else lblRecordCount->setText(QString::number(counted) + " rows");
    FCounter.reset();
}

void TTablesForm::ClearGrid()
{
    eTableGrid->setModel(nullptr);
    // The local rows are let go at once: an open statement would keep a table from being dropped.
    FQueryModel->clear();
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
