#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The login panel's settings: the device id, the app server and the device name.
class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsForm(QWidget* mainWindow);

    QLabel* lblDeviceId;
    QLineEdit* eServer;
    QLineEdit* eDeviceName;
    QPushButton* btnSave;
    QPushButton* btnCancel;

    // SAVE: the device name and the server become the settings rows.
    void Save();

protected:
    void showEvent(QShowEvent* event) override;
};
