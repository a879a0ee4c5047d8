#pragma once

// The developer window that stands in for devices: scans, serial-port values, RFID tags and
// scale weights are sent into the running app. Its lists live in small text files in the
// "simulate" folder, saved after every change.

#include "triggers/RfidTags.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

// Where the window sends what it simulates (the main window's entry points).
struct TSimulateTargets {
    std::function<void(const QString&)> Scan;
    std::function<void(const QString&)> ComPort;
    std::function<void()> RfidRead;
    std::function<void()> RfidWrite;
    std::function<void()> RfidLocate;
};

class TSimulateForm : public QDialog, public IRfidTags {
    Q_OBJECT
public:
    explicit TSimulateForm(TSimulateTargets targets, QWidget* parent = nullptr);
    ~TSimulateForm() override;

    QTabWidget* PageControl;
    QWidget* tabCom;
    QWidget* tabRfid;
    QWidget* tabScan;
    QWidget* tabSkale;
    QPushButton* btnCom;
    QLineEdit* eCom;
    QListWidget* eComCodes;
    QPushButton* btnRfidWrite;
    QPushButton* btnRfidLocate;
    QPushButton* btnRfidRead;
    QLineEdit* eRfid;
    QListWidget* eRfidCodes;
    QPushButton* btnScan;
    QLineEdit* eScan;
    QListWidget* eScanCodes;
    QLineEdit* eSkale;
    QPushButton* btnSkale;

    void FormShow();
    void FormClose();

    void btnScanClick();
    void btnComClick();
    void btnSkaleClick();
    void btnRfidReadClick();
    void btnRfidWriteClick();
    void btnRfidLocateClick();

    void SaveScanCodes();
    void SaveComCodes();
    void SaveRfidCodes();
    static bool IsScanInputActive();

    // IRfidTags
    QStringList RfidLines() override;
    int RfidSelectedIndex() override;
    QList<int> RfidMarkedIndexes() override;
    void ReplaceRfidItem(int index, const QString& text) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* listTab(QLineEdit*& edit, QListWidget*& list, const QString& kind, const QString& file, QList<QPushButton*> leading,
                     bool addFirst);
    void runGuarded(const std::function<void()>& work);  // errors are shown, never thrown on

    TSimulateTargets FTargets;
};

// The one simulator window, made on first use and kept while the client runs.
void ShowSimulateForm(TSimulateTargets targets, QWidget* parent);
