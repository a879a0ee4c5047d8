#pragma once

// The signature window of the image action: a pad filling the window and, at its bottom
// right, "Save", "Clear" and "Exit". Its place and size are kept in the app's "user.ini"
// (section "Signature") from one opening to the next.

#include "actions/CaptureWindow.h"

class QPushButton;
class TSignature;

class TSignatureForm : public TCaptureWindow {
    Q_OBJECT
public:
    explicit TSignatureForm(QWidget* parent = nullptr);

    QWidget* Panel1 = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnExit = nullptr;
    TSignature* signature = nullptr;

    // The file that keeps the window's place.
    static QString SettingsFile();

    void btnSaveClick();
    void btnClearClick();
    void btnExitClick();

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* event) override;
    void Closing() override;

private:
    void PlacePanel();
};
