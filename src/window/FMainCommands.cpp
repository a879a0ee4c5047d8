// The main window's commands: keys (shortcuts, function keys, the keyboard-wedge scanner),
// the hidden toolbar, the copy menu, sounds, the cursor and the simulator's entry points.

#include "window/FMain.h"

#include "elements/ActionInput.h"
#include "elements/ScreenElement.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/SyncThread.h"
#include "library/PelmoraUtilsHttp.h"
#include "library/AppServer.h"
#include "library/ExportFile.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/HttpClient.h"
#include "platform/KeyCodes.h"
#include "engine/ScannedBarcode.h"
#include "window/FOptions.h"
#include "window/KeyReleaseFilter.h"
#include "window/FingerGestures.h"
#include "window/OnScreen.h"
#include "engine/Messages.h"
#include "engine/ScreenScaling.h"
#include "window/WindowLayout.h"
#include "engine/SoundPlayer.h"
#include "engine/StatementServices.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

namespace {

constexpr int kButtonSize = 32;
constexpr int kIconSize = 24;

// Sees every key and context-menu event of the window before the control it is meant for.
class TKeyRouter : public QObject {
public:
    explicit TKeyRouter(TMainForm* form) : QObject(form), FForm(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ContextMenu) return false;
        if (type != QEvent::ContextMenu) {
            if (auto* window = qobject_cast<QWindow*>(watched))
                return window == FForm->windowHandle() && FromWindow(window, static_cast<QKeyEvent*>(event));
            if (FDelivering.contains(event)) return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != FForm) return false;
        if (type == QEvent::ContextMenu) return ContextMenu(widget, static_cast<QContextMenuEvent*>(event));
        // A key sent to a control (by the on-screen keyboard) goes to the focused control first
        // and then to its parents: route it once.
        QWidget* first = QApplication::focusWidget();
        if (first ? widget != first : !widget->isWindow()) return false;
        return Route(static_cast<QKeyEvent*>(event));
    }

private:
    // A key of the keyboard comes to the window before any control: it is routed there, once,
    // and the window hands it on to its control here, so that the control and its parents
    // know it for routed, whatever window the key opened and wherever the focus went meanwhile.
    bool FromWindow(QWindow* window, QKeyEvent* event)
    {
        if (Route(event)) return true;
        QPointer<TKeyRouter> self(this);
        FDelivering.append(event);
        static_cast<QObject*>(window)->event(event);
        if (self) FDelivering.removeOne(event);
        return true;
    }
    bool Route(QKeyEvent* event)
    {
        bool consumed = false;
        try {
            if (event->type() == QEvent::KeyPress) consumed = FForm->FormKeyDown(event);
            else consumed = FForm->FormKeyUp(event);
        } catch (const std::exception& e) {
            ReportError("Error", QString::fromUtf8(e.what()));
            consumed = true;
        }
        return consumed;
    }
    bool ContextMenu(QWidget* widget, QContextMenuEvent* event)
    {
        // Edit fields and memos have their own menu with Copy.
        if (!qobject_cast<QLabel*>(widget)) return false;
        QMenu menu;
        QAction* copy = menu.addAction("Copy");
        if (menu.exec(event->globalPos()) == copy) FForm->mnuCopyClick(widget);
        return true;
    }

    TMainForm* FForm;
    QList<const QEvent*> FDelivering;  // the window's keys on their way to its controls
};

QChar KeyChar(const QKeyEvent* event)
{
    const QString text = event->text();
    return text.isEmpty() ? QChar() : text.at(0);
}

}  // namespace

void TMainForm::InstallCommands()
{
    FKeyRouter = new TKeyRouter(this);
    qApp->installEventFilter(FKeyRouter);
    // In front of the router: the window's keys are paired too.
    // A release kept from a control ends the key for the wedge too: its next release is typed.
    TKeyReleaseFilter::Install(this)->OnReleaseKept = [this](int key) { FWedgeKeys.remove(key); };
    // The inputs of the app ask for the keyboard themselves; an editor of a dialog (the exit
    // password, a prompt) gets it when it takes the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!Pelmora::OnScreenKeyboardMode && !Pelmora::CustomKeyboardMode) return;
        if (!now || !qobject_cast<QDialog*>(now->window())) return;
        const auto* edit = qobject_cast<QLineEdit*>(now);
        const auto* memo = qobject_cast<QPlainTextEdit*>(now);
        if ((edit && !edit->isReadOnly()) || (memo && !memo->isReadOnly())) ShowKeyboard(now, false);
    });
    // A finger on the windows: its swipe down, on a screen of the app, brings the toolbar.
    new TFingerGestures(this, [this](QWidget* start) { pLoginGesture(start); });
    new TOnScreen(this);
    FSoundOutput = std::make_unique<TMediaSoundOutput>();
    connect(&timerHideToolbar, &QTimer::timeout, this, [this] { timerHideToolbarTimer(); });
}

const TMainForm::TToolbar& TMainForm::Toolbar()
{
    if (!FToolbar.lblToolbar) {
        buildToolbar();
        placeBars();
    }
    return FToolbar;
}

void TMainForm::buildToolbar()
{
    QWidget* toolbar = new QWidget(centralWidget());
    toolbar->setObjectName("lblToolbar");
    toolbar->hide();
    // A palette, not a style sheet: a style sheet costs a style of its own.
    QPalette palette = toolbar->palette();
    palette.setColor(QPalette::Window, QColor(0x4B, 0x4B, 0x4B));
    // A hovered or pressed button is drawn in the button colour: a lighter grey, never the
    // style's near-white, behind the white pictures.
    palette.setColor(QPalette::Button, QColor(0x6E, 0x6E, 0x6E));
    palette.setColor(QPalette::ButtonText, Qt::white);
    toolbar->setPalette(palette);
    toolbar->setAutoFillBackground(true);
    // The buttons show the program's pictures: their texts would not fit; they are the tips.
    const auto button = [this, toolbar](const char* name, const QString& picture, const QString& text,
                                        void (TMainForm::*click)()) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(text);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        if (!picture.isEmpty()) b->setIcon(QIcon(":/images/" + picture + ".png"));
        b->setIconSize(QSize(kIconSize, kIconSize));
        b->setGeometry(0, 4, kButtonSize, kButtonSize);
        if (click) connect(b, &QToolButton::clicked, this, [this, click] { (this->*click)(); });
        return b;
    };
    FToolbar.btnExit = button("btnExit", "Exit", "Exit", &TMainForm::btnExitClick);
    FToolbar.btnInfo = button("btnInfo", "Info", "Info", &TMainForm::btnInfoClick);
    FToolbar.btnNewVersion = button("btnNewVersion", "NewVersion", "New version", &TMainForm::btnNewVersionClick);
    FToolbar.btnDataBackup = button("btnDataBackup", "DataBackup", "Backup", &TMainForm::btnDataBackupClick);
    FToolbar.btnHistory = button("btnHistory", QString(), "History", nullptr);
    FToolbar.btnHistory->hide();
    FToolbar.lblToolbar = toolbar;
}

// ---- keys ----------------------------------------------------------------------------------

bool TMainForm::FormKeyDown(QKeyEvent* event)
{
    const quint16 key = VirtualKeyCode(event);
    const QChar keyChar = KeyChar(event);
    const Qt::KeyboardModifiers shift = event->modifiers() & ~Qt::KeypadModifier;
    const bool debugEnabled = FSettings.DebugEnabled || FCommandLine.debug;

    if (key == 120 || key == 122) {
        if (Pelmora::FullScreenMode) AskLogout();
        else ShowToolbar();
        return true;
    }
    if (shift == Qt::ControlModifier) {
        if (key == 'S' && debugEnabled && ShowSimulatorWindow) ShowSimulatorWindow();
        else if (key == 'T' && debugEnabled && ShowTablesWindow) ShowTablesWindow();
        else if (key == 'O') {
            TOptionsForm form(this);
            ShowModal(form);
        }
    }
    if (key == 119 || (shift == Qt::ControlModifier && key == 'D')) {
        if (TAppPanel* panel = ActivePanel(); panel && debugEnabled) {
            Pelmora::DebugMode = true;
            panel->ShowDebugWindow(true);
            return true;
        }
    }
    if (IScanInterface* listener = Pelmora::ScanListener) {
        FWedgeKeys.insert(event->key());
        if (key == 13) {
            if (!FTmpScan.isEmpty()) {
                SetScannedBarcode(FTmpScan);
                FTmpScan.clear();
                listener->OnScan(Pelmora::LastScan);
            }
        } else if (keyChar.unicode() > 31 || keyChar.unicode() == 29) {
            // A GS1 scanner types the group separator as Ctrl+]: it ends a variable field.
            FTmpScan += keyChar;
        }
        return true;
    }
    if (TAppPanel* panel = ActivePanel())
        return (key != 0 || !keyChar.isNull()) && panel->IsShortcutKey(key, keyChar);
    return false;
}

bool TMainForm::FormKeyUp(QKeyEvent* event)
{
    if (FWedgeKeys.remove(event->key())) return true;
    TAppPanel* panel = ActivePanel();
    IAction* table = Pelmora::FocusedTable;
    if (!panel || !table) return false;
    TActionScreen* screen = table->GetScreen();
    const bool shown = screen && (screen == panel->ActiveScreen ||
                                  (screen->FScreenType == stAutoComplete && screen->isVisible()));
    if (!shown) return false;
    if (auto& keyUp = ElementServices().TableKeyUp)
        keyUp(*table, VirtualKeyCode(event), KeyChar(event), event->modifiers() & ~Qt::KeypadModifier);
    return false;
}

// ---- toolbar -------------------------------------------------------------------------------

void TMainForm::ShowToolbar()
{
    const TToolbar& bar = Toolbar();
    bar.lblToolbar->resize(centralWidget()->width(), bar.lblToolbar->height());
    bar.btnInfo->show();
    bar.btnNewVersion->show();
    bar.btnDataBackup->show();
    if (FRecentBar) FRecentBar->hide();
    bar.lblToolbar->show();
    LayoutToolbar(bar.lblToolbar, bar.btnExit, bar.btnInfo, bar.btnNewVersion, bar.btnDataBackup);
    bar.lblToolbar->raise();
    timerHideToolbar.start();
}

void TMainForm::timerHideToolbarTimer()
{
    hideBars();
    timerHideToolbar.stop();
}

void TMainForm::btnExitClick()
{
    hideBars();
    timerHideToolbar.stop();
    AskLogout();
}

void TMainForm::btnInfoClick()
{
    QString text = QStringLiteral("Client version: ") + Pelmora::ClientVersion + "\r\nApp version: " + Pelmora::AppVersion.get() +
                   " (build " + QString::number(Pelmora::BuildNumber) + ")\r\nDevice name: " +
                   ReadSystemSetting(nullptr, "devicename", QString()) + "\r\nDevice id: \r\n" +
                   Pelmora::ClientId.get() + "\r\n\r\nServers:";
    QStringList servers{Pelmora::ServerAddress};
    for (const TSharedText* optional : {&Pelmora::CdsApiServer, &Pelmora::IntegrationServer, &Pelmora::BridgeServer})
        if (!optional->isEmpty()) servers << optional->get();
    THttpOptions options;
    options.connectTimeoutMs = 1000;
    options.responseTimeoutMs = 1000;
    options.maxReplyBytes = Pelmora::MaxShortReply;  // only the status counts
    for (const QString& server : servers) {
        QString answer;
        try {
            answer = QString::number(THttpClient::Get(server, options).status);
        } catch (const std::exception& e) {
            answer = QString::fromUtf8(e.what());
        }
        text += "\r\n" + server + ": " + answer;
    }
    ShowInformation(text);
}

void TMainForm::btnDataBackupClick()
{
    if (Pelmora::SyncRunning) {
        ShowInformation("Sync running.");
        return;
    }
    if (!AskYesNo("Backup data?")) return;
    const QString source = LocalDatabaseFile();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString target = folder + "/QVDatabase.sqlite";
    QString failure;
    try {
        // A copy of a closed file holds every committed change and nothing half written. A
        // cycle that started while the question was open is stopped and waited for here.
        TLocalFileClosed closed;
        QDir().mkpath(folder);
        try {
            // Only the user reads the copy of the data.
            CopyFileIntoPlace(source, target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        } catch (const EPathError& e) {
            failure = QString::fromUtf8(e.what()) + ".";
        }
        closed.Reopen();
    } catch (const std::exception& e) {
        // The file was busy past the wait, and nothing was copied; or it cannot be opened again;
        // or the close failed otherwise, and the file is open as it was.
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty()) ShowInformation("Saved to QVDatabase.sqlite in your documents folder.");
    else if (QFile::exists(target)) ReportError("Error at backup.", failure + " The previous backup was kept.");
    else ReportError("Error at backup.", failure);
}

void TMainForm::mnuCopyClick(QWidget* control)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control)) text = edit->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) text = memo->toPlainText();
    else if (auto* rich = qobject_cast<QTextEdit*>(control)) text = rich->toPlainText();
    else return;
    clipboard->setText(text);
}

void TMainForm::pLoginGesture(QWidget* start)
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    for (QWidget* w = start; w && w != this; w = w->parentWidget())
        if (qobject_cast<TActionScreen*>(w)) {
            ShowToolbar();
            return;
        }
}

// ---- services ------------------------------------------------------------------------------

void TMainForm::SetSoundOutput(std::unique_ptr<ISoundOutput> output) { FSoundOutput = std::move(output); }

void TMainForm::PlaySound(const QString& name)
{
    if (!FSoundOutput || !FSoundOutput->Usable()) {
        if (FSoundOutput) FSoundOutput->Beep();
        else QApplication::beep();
        return;
    }
    const QString file = BuiltInSoundFile(name);
    if (file.isEmpty()) {
        ReportError("Error play sound.\r\n" + GetAppDataPath() + "Sound" + name + ".mp3 does not exist.", QString());
        return;
    }
    FSoundOutput->Play(file);
}

void TMainForm::MySetCursor(const QCursor& cursor) { setCursor(cursor); }

void TMainForm::SetDefaultCursor() { MySetCursor(Qt::ArrowCursor); }

// ---- simulation ----------------------------------------------------------------------------

void TMainForm::SimulateScan(const QString& code)
{
    if (IScanInterface* listener = Pelmora::ScanListener) {
        SetScannedBarcode(code);
        listener->OnScan(Pelmora::LastScan);
        return;
    }
    TAppPanel* panel = ActivePanel();
    if (!panel || panel->MainActionPointer < 0 || panel->MainActionPointer >= panel->FActions.size()) return;
    auto* input = dynamic_cast<TActionInput*>(panel->FActions.at(panel->MainActionPointer));
    if (!input || !input->ScanEnabled()) return;
    SetScannedBarcode(code);
    input->SetValue(QString(), code);
    panel->GotoAction(input->GetName());
    panel->GotoNextAction();
    panel->Run();
}

void TMainForm::SimulateComPort(const QString&) {}

bool TMainForm::SimulateRfid(const QString& kind)
{
    TAppPanel* panel = ActivePanel();
    if (!panel) return false;
    for (ITrigger* trigger : panel->FTriggers) {
        auto* object = dynamic_cast<QObject*>(trigger);
        if (object && object->property("triggerKind").toString() == kind && trigger->Simulate() == 1) return true;
    }
    return false;
}

void TMainForm::SimulateRfidRead() { SimulateRfid("RFIDReader"); }
void TMainForm::SimulateRfidWrite() { SimulateRfid("RFIDWriter"); }
void TMainForm::SimulateRfidLocate() { SimulateRfid("RFIDLocator"); }
