#pragma once

#include "window/CheckVersion.h"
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
class TCustomKeyboard;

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
    // Installs the app named by the settings row "appname". A failed reinstall (reload,
    // Update) ends at the login panel.
    void StartInstall(bool reinstall = false);
    void ShowLogin();
    // Stops and frees every panel of the app (after its sync ended); none of them runs,
    // sends or shows anything afterwards.
    void UnloadApp();
    // Installs the current app anew once its sync ended.
    void ReloadApp();
    // Exit: asks for the app's exit password when it has one (Logout, Update, Cancel).
    void AskLogout();

    // The on-screen keyboard for an editor: the program's own with CustomKeyboardMode, else
    // the platform's.
    void ShowKeyboard(QWidget* editor, bool numeric);
    TCustomKeyboard* CustomKeyboard() const;

    // Version checks: the timer's daily check, and the manual app check for the toolbar.
    void timerCheckVersionTimer();
    void btnNewVersionClick();
    void CheckNewVersionTaskCompleted(const QString& error, const QString& serverVersion);
    TVersionChecks& VersionChecks() { return FVersionChecks; }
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
    void CheckVersion() override;
    void HideKeyboard() override;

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
    // Ends every run, trigger and timer of the app's panels, then waits for its sync.
    void StopApp();
    QList<TAppPanel*> AppPanels();
    void RestoreWindowPosition();

    TClientSettings FSettings;
    TCommandLine FCommandLine;
    QString FMsg;        // "msg" of "startup.json"
    QString AppToLoad;
    bool FLoadApp = false;
    bool FShown = false;
    bool FShowingRecent = false;
    QPointer<TAppPanel> FMainAppPanel;
    QPointer<TCustomKeyboard> FCustomKeyboard;
    TVersionChecks FVersionChecks;
    bool FLeaving = false;  // a logout or reload is under way
};

// The window, while it exists.
extern QPointer<TMainForm> MainForm;
