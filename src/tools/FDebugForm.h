#pragma once

// The debugger window: the running app's actions with breakpoint boxes, the current action's
// details and result table, the log of executed actions with their timings, the variables and
// the watches. The run loop stops in it (modally) at breakpoints and in step mode; the window
// only switches the two mode flags and resumes the run.

#include "engine/MainHost.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class IAction;
class QAction;
class QLineEdit;
class QListWidget;
class QListView;
class QListWidgetItem;
class QMenu;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TAppPanel;
class TCallStackModel;
class TIniFile;

class TDebugForm : public QDialog {
    Q_OBJECT
public:
    // The result that lets a stopped run go on ("Run" and "Step").
    static constexpr int mrResume = 11;

    explicit TDebugForm(QWidget* parent = nullptr);

    QListWidget* eActions;
    QLineEdit* eSearch;
    QPushButton* btnSearch;
    QPushButton* btnRun;
    QPushButton* btnContinue;
    QPushButton* btnStop;
    QPushButton* btnToCurrent;
    QPlainTextEdit* eDebugInfo;
    QTableWidget* eMemoryGrid;
    QTabWidget* pTabs;
    QListView* eCallstack;  // over CallStack
    QListWidget* eVariables;
    QListWidget* eWatches;
    QMenu* mnuActions;
    QAction* actAddWatch;
    QMenu* mnuAddWatch;  // sub-entries of "Add to watches" for actions that offer watch names
    QMenu* mnuCallstack;
    QMenu* mnuWatches;
    QMenu* mnuGrid;
    QPointer<TAppPanel> AppPanel;
    TCallStackModel* CallStack;

    void SetPelName(const QString& name);
    void SetActions(const QList<IAction*>& actions, const QStringList& breakpoints);
    void SetNextAction(const QString& actionName);
    bool HasBreakpoint(const QString& actionName) const;
    void AddProfilerTime(qint64 ms);
    void DebugLog(const QString& kind, const QString& text);
    void UpdateCaption();
    // The run's steps as the host reports them: kept until the event loop gets to the window
    // (or the run stops in it) and shown at once then, so a long run pays for no drawing.
    void QueueLog(const QString& kind, const QString& text);
    void QueueNextAction(const QString& actionName);
    void QueueProfilerTime(qint64 ms);
    void ShowQueued();
    // Stops the run: shows the window modally; the result is mrResume for "Run" and "Step".
    // A second stop while one is open does nothing and answers 0.
    int Pause();
    bool IsPaused() const { return FPaused; }

    void SelectAction(int index);
    void NextBreakpoint();
    // fromNext: the search starts after the selected item (button, F3), else at the first.
    void SearchAction(bool fromNext);
    void RefreshVariables();
    void RefreshWatches();
    QStringList Watches() const { return FWatches; }
    void AddWatch(const QString& name);
    void DeleteWatch(int row);

    void btnRunClick();
    void btnContinueClick();
    void btnStopClick();
    void btnToCurrentClick();
    void RunFromHere();
    void AddSelectedToWatches(const QString& subName = QString());
    void PickWatch();
    void CopyWatch();
    void SaveStack();
    void CopyCell();
    void ExportGrid();
    void CallstackDoubleClick(const QModelIndex& index);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IAction* ActionAt(int index) const;
    void ShowDetails(IAction* action);
    void FillGrid(IAction* action);
    void RefreshOpenTab();
    void LoadSettings();
    void SaveSettings();
    void SaveWatches();
    void WriteWatches(TIniFile& ini) const;
    void ShowActionsMenu(const QPoint& pos);

    // The first position of each action name: the run asks at every action.
    int IndexOfAction(const QString& actionName) const { return FActionIndex.value(actionName, -1); }

    void ScheduleShowQueued();
    // The run asks at every action; most runs have no breakpoint at all.
    void CountBreakpoints();

    QString FQueuedNext;
    bool FNextQueued = false;
    bool FShowScheduled = false;
    QList<IAction*> FActions;
    QHash<QString, int> FActionIndex;
    int FCurrentAction = 0;
    QString FPelName;
    QStringList FWatches;  // sorted, no duplicates
    bool FPaused = false;
    int FBreakpointCount = 0;
};

// The debugger part of the host: one window per process, created on first use.
class TDebuggerHost : public IMainHost {
public:
    ~TDebuggerHost() override;
    TDebugForm* DebugForm() const { return FDebugForm; }

    bool DebugWindowExists() override { return !FDebugForm.isNull(); }
    void CreateDebugWindow(TAppPanel* panel, const QString& appName, const QStringList& breakpoints) override;
    void ShowDebugWindow(bool showIt, bool modal) override;
    void FreeDebugWindow() override;
    void DebugLog(const QString& kind, const QString& text) override;
    void DebugSelectNext(IAction* action) override;
    bool DebugHasBreakpoint(const QString& actionName) override;
    void DebugAddTiming(qint64 ms) override;

private:
    QPointer<TDebugForm> FDebugForm;
};
