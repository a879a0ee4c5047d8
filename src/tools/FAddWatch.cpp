/*
 * A pick-list dialog. Callers fill AllItems through AddItem and AddExtraItems before it is shown.
 * Showing it lists them all, and the line edit filters them by text without regard to case. FShown
 * matches the list widget row for row, so a row maps back to its item and dataset. Choosing an
 * item that has a dataset replaces the list with "name.field" entries; choosing one without a
 * dataset accepts the dialog, and Picked() then returns the current text.
 */
#include "tools/FAddWatch.h"

#include "engine/MemoryDataset.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TAddWatchForm::TAddWatchForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AddWatchForm");
    setWindowTitle(tr("Add watch"));
    Edit1 = new QLineEdit(this);
    ListBox1 = new QListWidget(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Edit1);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(buttons);
    resize(300, 400);

    // Each edit filters AllItems again, which also leaves a list of a dataset's fields.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { FilterList(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ChooseSelected(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { ChooseSelected(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Through eventFilter: Down in the edit moves into the list, and Enter in the list chooses.
    Edit1->installEventFilter(this);
    ListBox1->installEventFilter(this);
}

void TAddWatchForm::AddExtraItems()
{
    static const char* const names[] = {"LastError",  "LastScan",  "AppVersion",        "BuildNumber", "ClientName",
                                        "ClientId",   "ClientVersion", "SyncInfo",      "NetServer",
                                        "IntegrationServer", "CdsApiServer", "CdsServer", "Language"};
    for (const char* n : names) AddItem(QString::fromLatin1(n));
}

void TAddWatchForm::AddItem(const QString& text, TMemoryDataset* dataset) { AllItems.append({text, dataset}); }

void TAddWatchForm::FilterList()
{
    const QString filter = Edit1->text().toLower();
    if (filter.isEmpty()) {
        ShowItems(AllItems);
        return;
    }
    QList<TItem> shown;
    // Both sides are lowercased, so "sync" matches "SyncInfo".
    for (const TItem& item : std::as_const(AllItems))
        if (item.text.toLower().contains(filter)) shown.append(item);
    ShowItems(shown);
}

void TAddWatchForm::ShowItems(const QList<TItem>& items)
{
    // Kept in step with the widget's rows, because ChooseSelected indexes it by the current row.
    FShown = items;
    ListBox1->clear();
    for (const TItem& item : items) ListBox1->addItem(item.text);
}

void TAddWatchForm::ChooseSelected()
{
    const int row = ListBox1->currentRow();
    // Without a selected current row nothing happens, so OK with no selection keeps the dialog
    // open.
    if (row < 0 || row >= FShown.size() || !ListBox1->currentItem()->isSelected()) return;
    const TItem chosen = FShown.at(row);
    if (!chosen.dataset) {
        accept();
        return;
    }
    QList<TItem> fields;
    // Field entries carry no dataset, so choosing one of them accepts the dialog; e.g. "Query1"
    // with field "Name" gives "Query1.Name".
    for (int i = 0; i < chosen.dataset->FieldsCount(); ++i)
        fields.append({chosen.text + "." + chosen.dataset->FieldName(i), nullptr});
    ShowItems(fields);
}

QString TAddWatchForm::Picked() const
{
    const QListWidgetItem* item = ListBox1->currentItem();
    return item ? item->text() : QString();
}

void TAddWatchForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The list is filled when the dialog is shown, so every item added before then appears.
    FilterList();
}

bool TAddWatchForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == Edit1 && key == Qt::Key_Down && ListBox1->count() > 0) {
            ListBox1->setCurrentRow(0);
            ListBox1->setFocus();
            // Returning true keeps the key from reaching the watched widget.
            return true;
        }
        if (watched == ListBox1 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            ChooseSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
