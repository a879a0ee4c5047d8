#pragma once

#include "window/ClientSettings.h"
#include "engine/MainHost.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;
class TAppPanel;

// The program's one window: start-up, the login panel, installation and the host of the
// running app panels.
class TMainForm : public QMainWindow, public IMainHost {
    Q_OBJECT
public:
    struct TStartOptions {
        QString executablePath;   // the settings file and portable data live beside it
        QStringList arguments;    // without the program name
    };

    // FormCreate: settings file, command line, local database, stored settings. Throws when
    // the local database cannot be opened.
    explicit TMainForm(const TStartOptions& options);
    ~TMainForm() override;

    // The login panel's controls, for the recent-code list and for tests.
    QLineEdit* ePassword = nullptr;
    QPushButton* btnLogin = nullptr;
    QListWidget* eList = nullptr;
    QWidget* pLogin = nullptr;
    QWidget* lblToolbar = nullptr;
    QWidget* lblRecent = nullptr;
    QLabel* lblVer = nullptr;
    QTimer timerSync;
    QTimer timerCheckVersion;
    QTimer timerHideToolbar;

    const TClientSettings& Settings() const { return FSettings; }
    bool LoadApp() const { return FLoadApp; }
    TAppPanel* mainAppPanel() const;

    void FormShow();
    void btnLoginClick();
    void eListItemClick(QListWidgetItem* item);
    void StartApp(bool newApp);
    void StartInstall();
    void ShowLogin();
    void UnloadApp();
    void ReloadApp();
    void FillRecentCodes();
    void DeleteRecentCode(const QString& code);
    void Image1Click();

    // IMainHost
    QWidget* HostWidget() override;
    void InitCDS(const QStringList& pel) override;
    void Logout() override;
    void Terminate() override;
    void InitScreen(int width, int height) override;
    void SetFullScreen() override;
    void ResizeControls() override;
    void StopSyncTimer() override;
    void SetSyncTimer() override;
    // Starts a synchronisation cycle for the main app unless one is running.
    void timerSyncTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLoginPanel();
    void layoutChildren();
    void LoginTaskCompleted(const QString& error, const QString& reply);
    void RecentCodePicked(QListWidgetItem* item);
    void WaitForSync();
    void RestoreWindowPosition();

    TClientSettings FSettings;
    TCommandLine FCommandLine;
    QString FMsg;        // "msg" of "startup.json"
    QString AppToLoad;
    bool FLoadApp = false;
    bool FShown = false;
    bool FShowingRecent = false;
    QPointer<TAppPanel> FMainAppPanel;
};

// The window, while it exists.
extern QPointer<TMainForm> MainForm;
