#pragma once

// Picks the name of a value to watch: a system value, a global, a variable, an action or a
// field of an action's result table. Typing filters the list; choosing an action that has
// a result table lists its fields instead.

#include <QDialog>
#include <QList>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class TMemoryDataset;

class TAddWatchForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddWatchForm(QWidget* parent = nullptr);

    struct TItem {
        QString text;
        TMemoryDataset* dataset = nullptr;  // not owned; the result table of the action named
    };

    QLineEdit* Edit1;
    QListWidget* ListBox1;
    QList<TItem> AllItems;

    // The system value names, in their fixed order.
    void AddExtraItems();
    void AddItem(const QString& text, TMemoryDataset* dataset = nullptr);
    void FilterList();
    // Double click or Enter: drills into a result table, or closes with OK.
    void ChooseSelected();
    // The picked name (the selected list text).
    QString Picked() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowItems(const QList<TItem>& items);
    QList<TItem> FShown;
};
