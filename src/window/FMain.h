#pragma once

#include "engine/CheckVersion.h"
#include "library/ClientSettings.h"
#include "engine/MainHost.h"
#include "tools/FDebugForm.h"
#include "window/ProgressPanel.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;
class TAppPanel;
class ISoundOutput;
class QCursor;
class QKeyEvent;
class TCustomKeyboard;

// The program's one window: start-up, the login panel, installation and the host of the
// running app panels.
class TMainForm : public QMainWindow, public TDebuggerHost {
    Q_OBJECT
public:
    struct TStartOptions {
        QString executablePath;   // the settings file and portable data live beside it
        QStringList arguments;    // without the program name
    };

    // FormCreate: settings file, command line, local database, stored settings. Throws when
    // the data folder cannot be made or an existing local database cannot be opened (a first
    // start's new database is made once the window is painted).
    explicit TMainForm(const TStartOptions& options);
    ~TMainForm() override;

    // The login panel's controls, for the recent-code list and for tests.
    QLineEdit* ePassword = nullptr;
    QPushButton* btnLogin = nullptr;
    QWidget* pLogin = nullptr;
    QLabel* lblVer = nullptr;

    // The hidden toolbar: a dark bar with Exit, Info, New and Backup (History stays hidden).
    struct TToolbar {
        QWidget* lblToolbar = nullptr;
        QToolButton* btnExit = nullptr;
        QToolButton* btnInfo = nullptr;
        QToolButton* btnNewVersion = nullptr;
        QToolButton* btnDataBackup = nullptr;
        QToolButton* btnHistory = nullptr;
    };
    // The toolbar, the recent-codes bar ("Recently used activation codes") and the list of apps
    // or recent codes are hidden at start: each is built, hidden, when first asked for.
    const TToolbar& Toolbar();
    QWidget* RecentBar();
    QListWidget* List();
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
    // The program's keyboard on a window (the main window's, or a dialog's own), null when none.
    TCustomKeyboard* KeyboardOf(const QWidget* window) const;

    // Version checks: the timer's daily check, and the manual app check for the toolbar.
    void timerCheckVersionTimer();
    void btnNewVersionClick();
    TVersionChecks& VersionChecks() { return FVersionChecks; }
    void FillRecentCodes();
    void DeleteRecentCode(const QString& code);
    void Image1Click();

    // Commands: keys, the hidden toolbar, the copy menu and the simulator's entry points.
    // Windows of other units that the commands open: the device simulator (Ctrl+S) and the
    // table browser (Ctrl+T).
    std::function<void()> ShowSimulatorWindow;
    std::function<void()> ShowTablesWindow;

    // A key pressed anywhere in the window, before the focused control; true when consumed.
    bool FormKeyDown(QKeyEvent* event);
    bool FormKeyUp(QKeyEvent* event);
    void ShowToolbar();
    // A swipe down that started on that control.
    void pLoginGesture(QWidget* start);
    void timerHideToolbarTimer();
    void btnExitClick();
    void btnInfoClick();
    void btnDataBackupClick();
    void mnuCopyClick(QWidget* control);
    void MySetCursor(const QCursor& cursor);
    void SimulateScan(const QString& code);
    void SimulateComPort(const QString& value);
    void SimulateRfidRead();
    void SimulateRfidWrite();
    void SimulateRfidLocate();
    // Characters typed into the keyboard wedge since its last Enter.
    QString TypedScan() const { return FTmpScan; }
    // Replaces where sounds go (the media player); the window owns it.
    void SetSoundOutput(std::unique_ptr<ISoundOutput> output);

    // IMainHost
    QWidget* HostWidget() override;
    void PlaySound(const QString& name) override;
    void SetDefaultCursor() override;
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
    void CheckVersion() override;
    void HideKeyboard() override;
    bool NetDisabled() override { return FSettings.DisableNet; }
    bool OpenSimulator() override;
    bool OpenTablesBrowser() override;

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
    // A first start's database: made and opened once the login panel is painted.
    void OpenStartDatabase();
    // A first start's writes: the system tables that were missing and the new device id.
    void StoreFirstStartSettings();
    void buildToolbar();
    // Places the bars and the list where built; hides the bars.
    void placeBars();
    void hideBars();
    void InstallCommands();
    void ShowCopyMenu(QWidget* control, const QPoint& globalPos);
    bool SimulateRfid(const QString& kind);

    TToolbar FToolbar;
    QWidget* FRecentBar = nullptr;
    QListWidget* FList = nullptr;
    TClientSettings FSettings;
    TCommandLine FCommandLine;
    QString FMsg;        // "msg" of "startup.json"
    QString AppToLoad;
    bool FLoadApp = false;
    bool FInstallCutOff = false;     // an install was under way when the program last ended
    bool FFirstLoadPending = false;  // an installed app has not finished its first load
    QStringList FMissingTables;  // system tables the database did not have at start
    QString FStartDatabase;      // a first start's database file until it is made
    bool FNewClientId = false;   // the device id was made at this start
    bool FShown = false;
    bool FShowingRecent = false;
    QPointer<TAppPanel> FMainAppPanel;
    QString FTmpScan;
    QSet<int> FWedgeKeys;  // pressed keys the wedge took: their release is its too
    std::unique_ptr<ISoundOutput> FSoundOutput;
    QObject* FKeyRouter = nullptr;
    QPointer<TCustomKeyboard> FCustomKeyboard;
    TCustomKeyboard* NewKeyboard(QWidget* parent);
    // The dock of the keyboard on the host (the client area, or a dialog), made on first use.
    class TKeyboardDock* DockOf(QWidget* host);
    QList<QPointer<TKeyboardDock>> FDocks;
    // Keyboards put aside for another (first) one: back when the other's dialog goes.
    QList<QPair<QPointer<TKeyboardDock>, QPointer<TKeyboardDock>>> FAside;
    void KeyboardGoneWithDialog(const TKeyboardDock* dock);
    TVersionChecks FVersionChecks;
    TProgressPanelOverlay FProgressOverlay;  // installed as the engine's overlay while the window lives
    IProgressOverlay* FPreviousOverlay = nullptr;
    bool FLeaving = false;  // a logout or reload is under way
};

// The window, while it exists.
extern QPointer<TMainForm> MainForm;
