#pragma once

// What the app engine asks of the main window. The engine runs without a window (tests,
// the background run); the main window installs itself as the host and does the real work.
// The default host does nothing and answers neutrally.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;
class TAppPanel;
class IAction;

class IMainHost {
public:
    virtual ~IMainHost() = default;

    // The widget that panels are placed on (none without a window).
    virtual QWidget* HostWidget() { return nullptr; }
    // The panel now shown; a sub-app becomes it while it runs.
    virtual TAppPanel* ActivePanel();
    virtual void SetActivePanel(TAppPanel* panel);

    // The main app ran past its end. Called from inside the panel's run: a panel is freed
    // with deleteLater(), never at once.
    virtual void Logout() {}
    virtual void Terminate() {}

    // App loading.
    virtual void StopSyncTimer() {}  // switched off, interval back to 60000 ms
    virtual void SetSyncTimer() {}
    virtual void InitCDS(const QStringList& pel) { (void)pel; }
    virtual void InitScreen(int width, int height) { (void)width; (void)height; }
    virtual void SetFullScreen() {}
    virtual void SetupCom(const QStringList& lines) { (void)lines; }
    virtual void CheckVersion() {}
    virtual void SetDefaultCursor() {}
    virtual void ResizeControls() {}
    // One of the built-in sounds: "Ok", "Done", "Error", "Warning".
    virtual void PlaySound(const QString& name) { (void)name; }
    virtual void HideKeyboard() {}
    // The settings switch that keeps the app off the network.
    virtual bool NetDisabled() { return false; }

    // The device simulator and the table browser, asked for from the debug window; false when
    // the window has none to show.
    virtual bool OpenSimulator() { return false; }
    virtual bool OpenTablesBrowser() { return false; }

    // Debug window.
    virtual bool DebugWindowExists() { return false; }
    virtual void CreateDebugWindow(TAppPanel* panel, const QString& appName, const QStringList& breakpoints)
    {
        (void)panel; (void)appName; (void)breakpoints;
    }
    // Restores the window and shows it; modal waits until the user closes it.
    virtual void ShowDebugWindow(bool showIt, bool modal) { (void)showIt; (void)modal; }
    virtual void FreeDebugWindow() {}
    virtual void DebugLog(const QString& kind, const QString& text) { (void)kind; (void)text; }
    virtual void DebugSelectNext(IAction* action) { (void)action; }
    virtual bool DebugHasBreakpoint(const QString& actionName) { (void)actionName; return false; }
    virtual void DebugAddTiming(qint64 ms) { (void)ms; }

private:
    QPointer<QObject> FActivePanel;
};

// The host in use; the idle default until a window (or a test) installs another.
IMainHost& MainHost();
// Installs a host (not owned); nullptr restores the default.
void SetMainHost(IMainHost* host);
