#pragma once

// A modal list to pick one item from; clicking an item picks it and closes the form.

#include <QDialog>

class QLabel;
class QListWidget;

class TSelectItemForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectItemForm(QWidget* parent = nullptr);

    QLabel* lblInfo;
    QListWidget* eItems;
    QString SelectedItem;
};
