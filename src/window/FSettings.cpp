/*
 * Builds the settings dialog over the main window: a selectable label with Pelmora::ClientId, and
 * editors for the server and the device name read from the system settings. SAVE writes both back,
 * sets Pelmora::ClientName and closes with accept; CANCEL rejects. The two buttons sit in a plain
 * widget with no layout, so showEvent places them by hand each time the dialog appears.
 */
#include "window/FSettings.h"

#include "library/AppServer.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

TSettingsForm::TSettingsForm(QWidget* mainWindow) : QDialog(mainWindow)
{
    setWindowTitle("Settings");
    auto* layout = new QFormLayout(this);
    lblDeviceId = new QLabel(Pelmora::ClientId.get(), this);
    lblDeviceId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addRow("Device id:", lblDeviceId);
    QString server = ReadSystemSetting(nullptr, "server", QString());
    // An empty or missing stored server shows built-in server 3 instead, and SAVE then stores that
    // value.
    if (server.isEmpty()) server = BuiltInAppServer(3);
    eServer = new QLineEdit(server, this);
    layout->addRow("Server:", eServer);
    eDeviceName = new QLineEdit(ReadSystemSetting(nullptr, "devicename", QString()), this);
    layout->addRow("Device name:", eDeviceName);
    btnSave = new QPushButton("SAVE", this);
    btnCancel = new QPushButton("CANCEL", this);
    auto* buttons = new QWidget(this);
    btnSave->setParent(buttons);
    btnCancel->setParent(buttons);
    // The row widget has no layout and so no height of its own; the button's height keeps the form
    // row from collapsing.
    buttons->setMinimumHeight(btnSave->sizeHint().height());
    layout->addRow(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSettingsForm::Save()
{
    WriteSystemSetting(nullptr, "server", eServer->text());
    WriteSystemSetting(nullptr, "devicename", eDeviceName->text());
    // In use once stored: a save that failed leaves the name as it was.
    Pelmora::ClientName = eDeviceName->text();
    accept();
}

void TSettingsForm::showEvent(QShowEvent* event)
{
    // The dialog covers the main window; SAVE ends 5 pixels left of the centre, CANCEL
    // starts 5 pixels right of it.
    if (QWidget* main = parentWidget()) setGeometry(main->geometry());
    QDialog::showEvent(event);
    QWidget* row = btnSave->parentWidget();
    // For example, a row 400 pixels wide with SAVE 80 pixels wide puts SAVE from x 115 to 195 and
    // CANCEL from x 205.
    const int centre = row->width() / 2;
    btnSave->move(centre - 5 - btnSave->sizeHint().width(), 0);
    btnSave->resize(btnSave->sizeHint());
    btnCancel->move(centre + 5, 0);
    btnCancel->resize(btnCancel->sizeHint());
}
