#include "tools/FTablesForm.h"

#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SqliteStatement.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QAbstractTableModel>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <mutex>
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

// Rows read per statement.
constexpr int PageRows = 256;
// A page that met the busy file is read again after this long (ms).
constexpr int PageRetryMs = 500;

}  // namespace

// The rows of a local SELECT, read a page at a time by a statement that is finished before the
// page is shown: no read lock outlives the read of the shown rows, so other connections (the
// synchronisation, background runs) can write while a long result is on screen. Values are
// shown as their full text (the view would round numbers to six digits).
class TConsoleRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Told after each later page: empty when it was read, else why not; busy when the file was
    // busy, which leaves the rest to be read later (canFetchMore stays true).
    std::function<void(const QString& failure, bool busy)> OnPage;

    // Runs a statement that returns rows and keeps its first page; throws EDatabaseError when
    // it fails. A query (SELECT, VALUES, WITH) is read a page at a time; any other statement
    // (a PRAGMA, a change with RETURNING) cannot be run again for a later page, nor hold the
    // file between pages, so its rows are read at once, under dbLock.
    void SetStatement(const QString& sql)
    {
        beginResetModel();
        FRows.clear();
        FTitles.clear();
        FMore = false;
        endResetModel();
        const QString bare = Bare(sql);
        QSqlQuery query(LocalConnection().Database());
        query.setForwardOnly(true);
        QStringList titles;
        QList<QVariantList> rows;
        bool more = false;
        bool paged = false;
        {
            TDbLocker lock;
            paged = IsQuery(bare);
            if (!ExecCurrent(query, sql)) throw EDatabaseError::fromSqlError(query.lastError());
            const QSqlRecord record = query.record();
            for (int c = 0; c < record.count(); ++c) titles << record.fieldName(c);
            if (!paged) ReadRows(query, rows, -1);
        }
        if (paged) more = ReadRows(query, rows, PageRows);
        beginResetModel();
        FSql = bare;
        FTitles = titles;
        FRows = std::move(rows);
        FMore = more;
        endResetModel();
    }
    void Clear()
    {
        beginResetModel();
        FSql.clear();
        FTitles.clear();
        FRows.clear();
        FMore = false;
        endResetModel();
    }
    // The number of rows of the whole result; throws EDatabaseError.
    qint64 CountAll() const
    {
        QSqlQuery query(LocalConnection().Database());
        query.setForwardOnly(true);
        if (!ExecLocked(query, "SELECT COUNT(*) FROM (" + FSql + "\n)") || !query.next())
            throw EDatabaseError::fromSqlError(query.lastError());
        return query.value(0).toLongLong();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(FRows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(FTitles.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return QVariant();
        const QVariant& v = FRows.at(index.row()).at(index.column());
        return v.isValid() ? QVariant(v.toString()) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FTitles.size())
            return FTitles.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Whether the statement hands out rows, known by what it returns, not by its first word.
    static bool ReturnsRows(const QString& sql)
    {
        TDbLocker lock;
        try {
            return TSqliteStatement(LocalConnection().Database(), sql).ColumnCount() > 0;
        } catch (const EDatabaseError&) {
            // Not even prepared: the statement's own run reports why.
            return false;
        }
    }

    bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && FMore; }
    void fetchMore(const QModelIndex& parent) override
    {
        if (parent.isValid() || !FMore) return;
        QList<QVariantList> rows;
        QString failure;
        bool busy = false;
        // A page that cannot be read (the table changed or went) ends the result where it is; one
        // that meets the busy file leaves the rest for a later read.
        try {
            FMore = ReadPage(rows);
        } catch (const EDatabaseError& e) {
            failure = e.message();
            busy = e.isBusyOrLocked();
            FMore = busy;
        }
        if (!rows.isEmpty()) {
            beginInsertRows(QModelIndex(), int(FRows.size()), int(FRows.size() + rows.size() - 1));
            FRows.append(std::move(rows));
            endInsertRows();
        }
        if (OnPage) OnPage(failure, busy);
    }

private:
    // Later pages and the count wrap the statement: its closing ";" would end it early.
    static QString Bare(const QString& sql)
    {
        QString bare = sql.trimmed();
        while (bare.endsWith(u';')) bare = bare.chopped(1).trimmed();
        return bare;
    }
    // A query can be wrapped for a later page or the count, and only reads.
    static bool IsQuery(const QString& bare)
    {
        try {
            TSqliteStatement(LocalConnection().Database(), Wrapped(bare));
            return true;
        } catch (const EDatabaseError&) {
            return false;
        }
    }
    static QString Wrapped(const QString& bare) { return "SELECT * FROM (" + bare + "\n)"; }
    // Its first step under dbLock, as every statement on the local file; the rows after it are
    // read without.
    static bool ExecLocked(QSqlQuery& query, const QString& sql)
    {
        TDbLocker lock;
        return ExecCurrent(query, sql);
    }
    // The page after the rows read; answers whether more follow. Scrolling does not wait for
    // dbLock: a page that finds it held fails busy at once (EDbLockBusy), and is read later.
    bool ReadPage(QList<QVariantList>& rows) const
    {
        QSqlQuery query(LocalConnection().Database());
        query.setForwardOnly(true);
        {
            std::unique_lock lock(Pelmora::dbLock, std::try_to_lock);
            if (!lock.owns_lock()) throw EDbLockBusy();
            if (!ExecCurrent(query, Wrapped(FSql) + " LIMIT " + QString::number(PageRows + 1) + " OFFSET " +
                                        QString::number(FRows.size())))
                throw EDatabaseError::fromSqlError(query.lastError());
        }
        return ReadRows(query, rows, PageRows);
    }
    // Reads up to `limit` rows (all when negative) and finishes the statement; answers whether
    // more follow. Throws EDatabaseError when a row cannot be read.
    static bool ReadRows(QSqlQuery& query, QList<QVariantList>& rows, int limit)
    {
        const int columns = query.record().count();
        bool more = false;
        while (query.next()) {
            if (limit >= 0 && rows.size() == limit) {
                more = true;
                break;
            }
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) row << query.value(c);
            rows << std::move(row);
        }
        const QSqlError error = query.lastError();
        query.finish();
        if (error.isValid()) throw EDatabaseError::fromSqlError(error);
        return more;
    }

    QString FSql;
    QStringList FTitles;
    QList<QVariantList> FRows;
    bool FMore = false;
};

namespace {

// Statements whose own count of changed rows SQLite reports.
bool ChangesRows(const QString& sql)
{
    static const QRegularExpression first(QStringLiteral("^\\s*(INSERT|UPDATE|DELETE|REPLACE)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return first.match(sql).hasMatch();
}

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
    // A long error wraps under the button, in the room beside the SQL text: it neither widens
    // the column nor makes the row taller.
    lblRecordCount->setWordWrap(true);
    lblRecordCount->setFixedWidth(std::max(btnExecSql->sizeHint().width(), 120));
    lblRecordCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    lblRecordCount->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    eTableGrid = new QTableView(this);
    eTableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FQueryModel = new TConsoleRowsModel(this);
    FQueryModel->OnPage = [this](const QString& failure, bool busy) { PageRead(failure, busy); };
    FServerModel = new QStandardItemModel(this);
    FPageRetry = new QTimer(this);
    FPageRetry->setSingleShot(true);
    FPageRetry->setInterval(PageRetryMs);
    connect(FPageRetry, &QTimer::timeout, this, [this] {
        if (eTableGrid->model() == FQueryModel && FQueryModel->canFetchMore(QModelIndex()))
            FQueryModel->fetchMore(QModelIndex());
    });

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* sqlRow = new QHBoxLayout;
    sqlRow->addWidget(eSQL, 1);
    auto* sqlButtons = new QVBoxLayout;
    sqlButtons->addWidget(btnExecSql);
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
    FPageRetry->stop();
    FPageWaits = false;
    FCountText.clear();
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
    if (!TConsoleRowsModel::ReturnsRows(sql)) {
        ClearGrid();
        auto q = GetQuery();
        q->SetSQL(sql);
        q->ExecSQL();
        // A transaction begun here would hold the file, and every other thread's writes, while
        // the window waits for the next statement: each statement stands on its own.
        if (q->Connection()->HoldsTransaction()) q->Connection()->Commit();
        // Other statements leave SQLite's count of the last change as it was.
        if (ChangesRows(sql)) lblRecordCount->setText(QString::number(q->RowsAffected()) + " rows affected");
        else lblRecordCount->clear();
        return;
    }
    FQueryModel->SetStatement(sql);
    if (eTableGrid->model() != FQueryModel) eTableGrid->setModel(FQueryModel);
    if (!FQueryModel->canFetchMore(QModelIndex())) {
        ShowCount(QString::number(FQueryModel->rowCount()) + " rows");
        return;
    }
    // The rest is counted once the first rows are drawn.
    lblRecordCount->clear();
    const quint64 generation = FGeneration;
    QTimer::singleShot(0, this, [this, generation] { CountRows(generation); });
}

void TTablesForm::CountRows(quint64 generation)
{
    if (generation != FGeneration) return;
    try {
        ShowCount(QString::number(FQueryModel->CountAll()) + " rows");
    } catch (...) {
        ShowCount(ErrorText(std::current_exception()));
    }
}

void TTablesForm::ShowCount(const QString& text)
{
    FCountText = text;
    if (!FPageWaits) lblRecordCount->setText(text);
}

void TTablesForm::PageRead(const QString& failure, bool busy)
{
    if (busy) {
        FPageWaits = true;
        lblRecordCount->setText(QStringLiteral("The local database is busy: the rows after row %1 are read once it is free.")
                                    .arg(FQueryModel->rowCount()));
        FPageRetry->start();
        return;
    }
    FPageWaits = false;
    // A page that cannot be read ends the result: the label says why.
    lblRecordCount->setText(failure.isEmpty() ? FCountText : failure);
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
    const bool end = key->key() == Qt::Key_End;
    if (!(key->modifiers() & Qt::ControlModifier) || (!end && key->key() != Qt::Key_Home)) return false;
    QAbstractItemModel* model = eTableGrid->model();
    if (!model) return false;
    // The last row is the result's, not the last one read yet.
    while (end && model->canFetchMore(QModelIndex())) {
        const int read = model->rowCount();
        model->fetchMore(QModelIndex());
        // A page that met the busy file is read later: the key goes as far as the rows read.
        if (model->rowCount() == read) break;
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
