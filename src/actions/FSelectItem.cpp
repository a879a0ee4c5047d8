/*
 * Shows a label over a list of items; a click on an item stores its text in SelectedItem and
 * accepts the dialog, so the caller reads the choice after the modal run ends.
 */
#include "actions/FSelectItem.h"


#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

TSelectItemForm::TSelectItemForm(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    lblInfo = new QLabel;
    eItems = new QListWidget;
    layout->addWidget(lblInfo);
    layout->addWidget(eItems);
    connect(eItems, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        SelectedItem = item->text();
        accept();
    });
}
