#include "window/FMain.h"

#include "window/AppInstall.h"
#include "library/AppServer.h"
#include "window/BuiltInKinds.h"
#include "engine/CdsRequests.h"
#include "engine/DueWork.h"
#include "engine/ErrorLog.h"
#include "window/FLogout.h"
#include "window/FOptions.h"
#include "window/Login.h"
#include "window/FSettings.h"
#include "engine/Messages.h"
#include "engine/PelmoraControls.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "window/ProgressPanel.h"
#include "engine/ScreenScaling.h"
#include "window/WindowLayout.h"
#include "engine/SendThread.h"
#include "engine/SoundPlayer.h"
#include "engine/StatementServices.h"
#include "engine/SyncThread.h"
#include "platform/IniFile.h"
#include "tools/FTablesForm.h"
#include "window/PelmoraKeyboards.h"
#include "elements/ActionInput.h"
#include "elements/ActionInputLookup.h"
#include "elements/ActionTableEdit.h"
#include "tools/FSimulate.h"
#include "window/KeyboardDock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <climits>

QPointer<TMainForm> MainForm;

namespace {
constexpr int kToolbarHeight = 40;

}  // namespace

TMainForm::TMainForm(const TStartOptions& options) : QMainWindow(nullptr)
{
    MainForm = this;
    RegisterBuiltInKinds();
    ShowSimulatorWindow = [this] {
        ShowSimulateForm({[this](const QString& code) { SimulateScan(code); },
                          [this](const QString& value) { SimulateComPort(value); }, [this] { SimulateRfidRead(); },
                          [this] { SimulateRfidWrite(); }, [this] { SimulateRfidLocate(); }},
                         this);
    };
    // 1. Caption, defaults.
    setWindowTitle("Pelmora");
    Pelmora::RequestTimeout = 60000;
    timerHideToolbar.setInterval(3000);
    timerCheckVersion.setInterval(10000);
    timerSync.setInterval(60000);

    // 2. The version-check timer only runs next to the upgrade program.
    const QString exeFolder = QFileInfo(options.executablePath).absolutePath();
    if (QFileInfo::exists(exeFolder + "/PelmoraUpgrade.exe")) timerCheckVersion.start();

    // 3. Settings file.
    FSettings = TClientSettings::read(TClientSettings::settingsFileFor(options.executablePath));
    Pelmora::RequestTimeout = FSettings.RequestTimeout;
    Pelmora::LogEnabled = FSettings.LogEnabled;
    Pelmora::FullScreenMode = FSettings.FullScreenMode;
    Pelmora::OnScreenKeyboardMode = FSettings.OnScreenKeyboardMode;
    Pelmora::CustomKeyboardMode = FSettings.CustomKeyboardMode;
    Pelmora::AppFontName = FSettings.AppFontName;
    Pelmora::FontScale = FSettings.FontScale;
    Pelmora::PortableMode = FSettings.PortableMode;
    Pelmora::SetExecutableFolder(exeFolder);
    AppToLoad = FSettings.AppToLoad;
    TBackgroundTasks::host() = {this, [this] { return static_cast<QWidget*>(ActivePanel()); },
                                FSettings.DisableProgressDialog};

    // 4. Command line.
    FCommandLine = TCommandLine::parse(options.arguments);
    if (!FCommandLine.startFile.isEmpty()) {
        try {
            const TStartFile start = TStartFile::read(FCommandLine.startFile);
            Pelmora::AppDataSubFolder = StartFileSubFolder(start.activationKey, start.app);
        } catch (const std::exception& e) {
            // The start goes on to the login panel.
            Warning("Error in start file", QString::fromUtf8(e.what()));
            FCommandLine.startFile.clear();
        }
    }
    if (FCommandLine.appFiles) Pelmora::CommandLineFiles = FCommandLine.appFiles;
    if (FCommandLine.debug) Pelmora::DebugMode = true;

    // 5. The login panel, at its size before the first show: no second layout and paint.
    resize(480, 640);
    setCentralWidget(new QWidget(this));
    buildLoginPanel();
    InstallCommands();

    // 6. The local database (an older name is taken over once). A first start has none yet: its
    // panel shows the defaults, and the file, its tables and the device id are made once the
    // panel is painted (OpenStartDatabase, StoreFirstStartSettings).
    const QString dbFile = GetAppDataPath() + "QVDatabase";
    bool haveDatabase = QFileInfo::exists(dbFile);
    if (!haveDatabase && QFileInfo::exists(dbFile + ".s3db")) haveDatabase = QFile::copy(dbFile + ".s3db", dbFile);
    TStartSettings start;
    if (!haveDatabase) {
        // Until it is made, no statement reaches a database opened before.
        CloseLocalDatabase();
        FStartDatabase = dbFile;
        FMissingTables = {"PelmoraSystemTable", "PelmoraErrorsTable"};
    } else {
        // 7, 8, 11. System tables, stored settings and the installed app's rows, in one statement
        // read with the open's check of the file: a later start finds the tables and writes nothing.
        OpenLocalDatabase(dbFile, [&] {
            auto query = GetQuery();
            try {
                start = ReadStartSettings(query.get(), {"appid", "devicename", "server", "password", "appname",
                                                        TAppInstaller::PendingKey});
                if (!start.errorsTable) FMissingTables << "PelmoraErrorsTable";
            } catch (const EDatabaseError&) {
                // A database left empty has no system table yet; any other failure stays one.
                FMissingTables = MissingSystemTables(query.get());
                if (!FMissingTables.contains("PelmoraSystemTable")) throw;
            }
        });
        // Work a server confirmed before the program last ended is finished before anything
        // changes the file: done again after a crash, it meets the file as it was left.
        try {
            DoKeptWork();
        } catch (const std::exception& e) {
            qWarning("Kept work left for later: %s", e.what());
        }
    }

    // The window registers itself once the database step, which may throw, is behind it: a
    // window that failed to start leaves nothing behind that points at it.
    ShowTablesWindow = [this] { ShowTablesForm(ActivePanel()); };
    SetMessageWindow(this);
    SetMainHost(this);
    FPreviousOverlay = ProgressOverlay::install(&FProgressOverlay);
    SetReloadAppHandler([this] { ReloadApp(); });
    connect(&timerSync, &QTimer::timeout, this, &TMainForm::timerSyncTimer);
    connect(&timerCheckVersion, &QTimer::timeout, this, [this] { timerCheckVersionTimer(); });
    ElementServices().ShowKeyboard = [this](QWidget* editor, bool numeric) { ShowKeyboard(editor, numeric); };
    ElementServices().OnScreenKeyboard = [this](const QWidget* window) -> QWidget* {
        TCustomKeyboard* keyboard = KeyboardOf(window);
        return keyboard && keyboard->isVisible() ? keyboard : nullptr;
    };
    ElementServices().FinishTableEditing = [this] {
        if (isVisible()) FinishFocusedTableEditing();
    };
    const QHash<QString, QString>& stored = start.settings;
    Pelmora::ClientId = stored.value("appid");
    Pelmora::ClientName = stored.value("devicename");
    Pelmora::ServerAddress = stored.value("server", BuiltInAppServer(3));
    Pelmora::ServerKey = stored.value("password", ExampleAccessCode());
    Pelmora::AppName = stored.value("appname");

    // 9. A new device id, stored with the tables once the login panel is painted
    // (StoreFirstStartSettings): a start that ends before stores them at the next start.
    FNewClientId = Pelmora::ClientId.isEmpty();
    if (FNewClientId) Pelmora::ClientId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // 10.
    ePassword->setText(Pelmora::ServerKey);
    // An install that was cut off may have left forms and tables of two versions: never run.
    const QString pending = start.settings.value(TAppInstaller::PendingKey);
    FInstallCutOff = start.settings.contains(TAppInstaller::PendingKey) && pending != TAppInstaller::PendingFirstLoad;
    FFirstLoadPending = pending == TAppInstaller::PendingFirstLoad;
    FLoadApp = start.appRows == 1 && !FInstallCutOff;
}

void TMainForm::OpenStartDatabase()
{
    if (FStartDatabase.isEmpty()) return;
    OpenLocalDatabase(FStartDatabase);
    FStartDatabase.clear();
}

void TMainForm::StoreFirstStartSettings()
{
    if (FMissingTables.isEmpty() && !FNewClientId) return;
    // One transaction: one commit, the slow part of a first start.
    auto query = GetQuery();
    InTransaction(*query->Connection(), [&] {
        CreateSystemTables(query.get());
        if (FNewClientId) WriteSystemSetting(query.get(), "appid", Pelmora::ClientId);
    });
    FMissingTables.clear();
    FNewClientId = false;
}

TMainForm::~TMainForm()
{
    // Designer's temporary copies beside the first app file.
    if (Pelmora::IsLocalTestMode() && !Pelmora::CommandLineFiles->isEmpty()) {
        const QFileInfo first(Pelmora::CommandLineFiles->first());
        if (first.absoluteFilePath().contains("tmp_")) {
            QDir dir(first.absolutePath());
            for (const QString& f : dir.entryList({"tmp_*.pelxxx"}, QDir::Files)) dir.remove(f);
        }
    }
    // A timer's cycle would start on a panel that goes.
    timerSync.stop();
    timerCheckVersion.stop();
    if (FMainAppPanel) delete FMainAppPanel.data();
    ElementServices().ShowKeyboard = nullptr;
    ElementServices().OnScreenKeyboard = nullptr;
    ElementServices().FinishTableEditing = nullptr;
    // A dialog's keyboard may outlive the window.
    for (TKeyboardDock* dock : std::as_const(FDocks))
        if (dock) dock->OnChanged = dock->OnHostGone = nullptr;
    SetReloadAppHandler(nullptr);
    SetMainHost(nullptr);
    SetMessageWindow(nullptr);
    TBackgroundTasks::host() = {};
    ProgressOverlay::free();
    ProgressOverlay::install(FPreviousOverlay);
    CloseLocalDatabase();
}

void TMainForm::buildLoginPanel()
{
    QWidget* client = centralWidget();
    pLogin = new QWidget(client);
    pLogin->setObjectName("pLogin");
    auto* layout = new QVBoxLayout(pLogin);
    layout->setContentsMargins(30, 60, 30, 20);
    auto* title = new QLabel("Pelmora", pLogin);
    QFont f = title->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(30);
    layout->addWidget(new QLabel("Activation code:", pLogin));
    ePassword = new QLineEdit(pLogin);
    ePassword->setObjectName("ePassword");
    ePassword->installEventFilter(this);
    layout->addWidget(ePassword);
    btnLogin = new QPushButton("LOGIN", pLogin);
    btnLogin->setObjectName("btnLogin");
    connect(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(); });
    layout->addWidget(btnLogin);
    auto* example = new QPushButton("Example account", pLogin);
    example->setFlat(true);
    connect(example, &QPushButton::clicked, this, [this] {
        WriteSystemSetting(nullptr, "server", BuiltInAppServer(3));
        ePassword->setText(ExampleAccessCode());
        btnLoginClick();
    });
    layout->addWidget(example);
    auto* settings = new QPushButton("Settings", pLogin);
    settings->setObjectName("Image1");
    settings->setFlat(true);
    connect(settings, &QPushButton::clicked, this, [this] { Image1Click(); });
    layout->addWidget(settings);
    layout->addStretch(1);
    lblVer = new QLabel(Pelmora::ClientVersion, pLogin);
    lblVer->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblVer);
}

QListWidget* TMainForm::List()
{
    if (FList) return FList;
    FList = new QListWidget(centralWidget());
    FList->setObjectName("eList");
    FList->hide();
    FList->installEventFilter(this);
    connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (FShowingRecent) RecentCodePicked(item);
        else eListItemClick(item);
    });
    placeBars();
    return FList;
}

QWidget* TMainForm::RecentBar()
{
    if (FRecentBar) return FRecentBar;
    FRecentBar = new QWidget(centralWidget());
    FRecentBar->setObjectName("lblRecent");
    FRecentBar->hide();
    auto* rb = new QHBoxLayout(FRecentBar);
    rb->setContentsMargins(4, 2, 4, 2);
    rb->addWidget(new QLabel(" Recently used activation codes", FRecentBar), 1);
    auto* btnExitRecent = new QToolButton(FRecentBar);
    btnExitRecent->setText("X");
    connect(btnExitRecent, &QToolButton::clicked, this, [this] { ShowLogin(); });
    rb->addWidget(btnExitRecent);
    placeBars();
    return FRecentBar;
}

void TMainForm::placeBars()
{
    const QRect r = centralWidget()->rect();
    if (FToolbar.lblToolbar) {
        FToolbar.lblToolbar->setGeometry(0, 0, r.width(), kToolbarHeight);
        LayoutToolbar(FToolbar.lblToolbar, FToolbar.btnExit, FToolbar.btnInfo, FToolbar.btnNewVersion,
                      FToolbar.btnDataBackup);
    }
    if (FRecentBar) FRecentBar->setGeometry(0, 0, r.width(), kToolbarHeight);
    if (FList) FList->setGeometry(0, kToolbarHeight, r.width(), r.height() - kToolbarHeight);
}

void TMainForm::hideBars()
{
    if (FToolbar.lblToolbar) FToolbar.lblToolbar->hide();
    if (FRecentBar) FRecentBar->hide();
}

void TMainForm::layoutChildren()
{
    const QRect r = centralWidget()->rect();
    pLogin->setGeometry(r);
    placeBars();
    if (FMainAppPanel) FMainAppPanel->setGeometry(r);
    if (TAppPanel* active = ActivePanel(); active && active != FMainAppPanel) active->setGeometry(r);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShown) return;
    FShown = true;
    // The start modes may open boxes and start tasks: run them once the window is up. The login
    // panel paints first (an expose that is already there is handled before), so a first start's
    // database file and writes and the start's file work come after it is on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QPointer<TMainForm> self(this);
            if (windowHandle() && !windowHandle()->isExposed())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (!self) return;
            try {
                OpenStartDatabase();
                StoreFirstStartSettings();
            } catch (const std::exception& e) {
                // A local database that cannot be made or takes no writes: nothing could be stored.
                ShowErrorMessage("The client cannot start: " + QString::fromUtf8(e.what()));
                QCoreApplication::exit(1);
                return;
            }
            FormShow();
        },
        Qt::QueuedConnection);
}

void TMainForm::FormShow()
{
    ClearAppDataFolder("Temp");
    DeleteUsbConfig();
    resize(480, 640);
    layoutChildren();
    if (Pelmora::IsLocalTestMode()) FLoadApp = false;

    bool restorePosition = true;
    if (FLoadApp) {
        StartApp(FFirstLoadPending);
    } else if (FInstallCutOff && !Pelmora::IsLocalTestMode()) {
        StartInstall();
    } else if (!FCommandLine.startFile.isEmpty()) {
        try {
            const TStartFile start = TStartFile::read(FCommandLine.startFile);
            WriteSystemSetting(nullptr, "server", start.server);
            WriteSystemSetting(nullptr, "password", start.activationKey);
            AppToLoad = start.app;
            ePassword->setText(start.activationKey);
            restorePosition = false;
            btnLoginClick();
        } catch (const std::exception& e) {
            Warning("Error in start file", QString::fromUtf8(e.what()));
        }
    } else {
        bool started = false;
        const QString startup = GetAppDataPath() + "startup.json";
        if (QFileInfo::exists(startup)) {
            QFile f(startup);
            nlohmann::ordered_json j;
            try {
                if (f.open(QIODevice::ReadOnly)) j = ParseJson(f.readAll());
            } catch (const EJsonError&) {
                // nested too deep: no object either
            }
            if (!j.is_object()) {
                Warning("Error in startup.json", "The file is not a JSON object.");
            } else {
                if (j.contains("devicename")) {
                    Pelmora::ClientName = JsonMemberText(j, "devicename");
                    WriteSystemSetting(nullptr, "devicename", Pelmora::ClientName);
                }
                if (j.contains("server")) {
                    WriteSystemSetting(nullptr, "server", JsonMemberText(j, "server"));
                    WriteSystemSetting(nullptr, "password", JsonMemberText(j, "activation"));
                    FMsg = JsonMemberText(j, "msg");
                    ePassword->setText(JsonMemberText(j, "activation"));
                    restorePosition = false;
                    started = true;
                    btnLoginClick();
                }
            }
        }
        if (!started && Pelmora::IsLocalTestMode()) {
            Pelmora::AppName = QFileInfo(Pelmora::CommandLineFiles->first()).fileName();
            WriteSystemSetting(nullptr, "appname", Pelmora::AppName);
            StartInstall();
        }
    }
    if (restorePosition) RestoreWindowPosition();
}

void TMainForm::RestoreWindowPosition()
{
    const TIniFile ini(GetUserIniPath());
    const QPoint stored(ini.ReadInteger("Client", "Left", x()), ini.ReadInteger("Client", "Top", y()));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    move(ClampWindowPosition(stored, size(), desktop));
}

void TMainForm::btnLoginClick()
{
    const TAccessCodeInput in = TAccessCodeInput::parse(ePassword->text());
    if (in.server) {
        WriteSystemSetting(nullptr, "server", *in.server);
        ePassword->setText(in.code);
    }
    Pelmora::ServerKey = ePassword->text();
    WriteSystemSetting(nullptr, "password", Pelmora::ServerKey);
    if (TAppPanel* active = ActivePanel()) {
        SetActivePanel(nullptr);
        active->hide();
        active->deleteLater();
    }
    TBackgroundTasks::ExecuteTask(
        "Login...",
        [](TSendThread* t) {
            auto q = GetQuery(true);
            const QString server = ReadSystemSetting(q.get(), "server", BuiltInAppServer(3));
            Pelmora::ServerAddress = server;
            Pelmora::ServerKey = ReadSystemSetting(q.get(), "password", ExampleAccessCode());
            const nlohmann::ordered_json request = AppServerRequest("login", false);
            t->FAnswer = HttpTask(GetAppServerUrl(), QString::fromStdString(request.dump()), Pelmora::MaxShortReply);
            const nlohmann::ordered_json reply = ParseJsonObject(t->FAnswer);
            if (const QString error = JsonMemberText(reply, "error"); !error.isEmpty())
                throw std::runtime_error(error.toStdString());
            TRecentCodes(GetAppDataPath() + "logins.ini").remember(Pelmora::ServerKey, server);
        },
        [this](TSendThread* t, int) { LoginTaskCompleted(t->FError, t->FAnswer); }, 0, true);
}

void TMainForm::LoginTaskCompleted(const QString& error, const QString& reply)
{
    ProgressOverlay::free();
    if (!error.isEmpty()) {
        Warning("Error at login.", error);
        return;
    }
    const nlohmann::ordered_json j = ParseJson(reply.toUtf8());
    QListWidget* list = List();
    list->clear();
    QStringList apps;
    if (j.is_object() && j.contains("apps") && j["apps"].is_array())
        for (const auto& app : j["apps"])
            if (app.is_object() && app.contains("name")) apps << JsonMemberText(app, "name");
    for (const QString& name : apps) {
        auto* row = new TMyListBoxItem(list, name);
        row->setContentsMargins(0, 5, 0, 5);
        row->SetMarker(QColor::fromRgba(0xFF049638), 8, 2);
        row->item()->setData(Qt::UserRole + 1, name);
        row->item()->setSizeHint(QSize(row->item()->sizeHint().width(), 50 + 5 + 5));
    }
    FShowingRecent = false;
    pLogin->hide();
    hideBars();
    const TToolbar& bar = Toolbar();
    bar.btnInfo->hide();
    bar.btnNewVersion->hide();
    bar.btnDataBackup->hide();
    bar.lblToolbar->show();
    LayoutToolbar(bar.lblToolbar, bar.btnExit, bar.btnInfo, bar.btnNewVersion, bar.btnDataBackup);
    bar.lblToolbar->raise();
    list->show();
    list->setFocus();
    if (AppToLoad.isEmpty() && apps.size() == 1) AppToLoad = apps.first();
    if (!AppToLoad.isEmpty()) {
        Pelmora::AppName = AppToLoad;
        WriteSystemSetting(nullptr, "appname", AppToLoad);
        AppToLoad.clear();
        StartInstall();
    }
}

void TMainForm::eListItemClick(QListWidgetItem* item)
{
    if (!item) return;
    const QString name = item->data(Qt::UserRole + 1).toString();
    Pelmora::AppName = name;
    WriteSystemSetting(nullptr, "appname", name);
    StartInstall();
}

void TMainForm::StartInstall(bool reinstall)
{
    auto installer = std::make_shared<TAppInstaller>(FMsg);
    TBackgroundTasks::ExecuteTask(
        "Installing app...", [installer](TSendThread*) { installer->Run(); },
        [this, installer, reinstall](TSendThread* t, int) {
            if (!t->FError.isEmpty()) {
                try {
                    TAppInstaller::DeleteStoredForms(false);
                } catch (const std::exception&) {
                    // the error below is what the user needs to see
                }
                ReportError("Error at downloading the app.", t->FError);
                // The app is gone: the user signs in again.
                if (reinstall) ShowLogin();
                return;
            }
            if (!installer->Warnings().isEmpty())
                ReportError("Warnings at downloading the app.", installer->Warnings());
            StartApp(true);
        },
        0, true);
}

void TMainForm::StartApp(bool newApp)
{
    hideBars();
    auto* panel = new TAppPanel(centralWidget());
    FMainAppPanel = panel;
    panel->setGeometry(centralWidget()->rect());
    panel->show();
    SetActivePanel(panel);
    pLogin->hide();
    if (FList) FList->hide();
    try {
        panel->Init(QString(), newApp);
    } catch (const std::exception& e) {
        // Nothing of the app runs: back to the login panel rather than an empty window.
        SetActivePanel(nullptr);
        FMainAppPanel.clear();
        panel->hide();
        panel->deleteLater();
        ProgressOverlay::free();
        ShowLogin();
        ReportError("Error at loading the app.", QString::fromUtf8(e.what()));
        return;
    }
    if (newApp) {
        try {
            TAppInstaller::FirstLoadDone();
        } catch (const std::exception& e) {
            // The next start checks the tables once more, which does no harm.
            LogError("Error at loading the app.", QString::fromUtf8(e.what()));
        }
    }
    // An app that ended (or was left) during its first run has nothing to announce.
    if (panel != FMainAppPanel) return;
    if (!Pelmora::AppName.get().contains("tmp_")) TCheckInThread::Start();
}

void TMainForm::ShowLogin()
{
    FShowingRecent = false;
    pLogin->show();
    pLogin->raise();
    if (FList) FList->hide();
    hideBars();
    setWindowTitle("Pelmora");
    setWindowState(Qt::WindowNoState);
    resize(480, 640);
    layoutChildren();
    ePassword->setFocus();
}

void TMainForm::FillRecentCodes()
{
    QListWidget* list = List();
    list->clear();
    for (const auto& [code, server] : TRecentCodes(GetAppDataPath() + "logins.ini").entries()) {
        auto* row = new TActivationCodeListBoxItem(list, code, server);
        row->item()->setData(Qt::UserRole, server);
        row->item()->setData(Qt::UserRole + 1, code);
        row->item()->setSizeHint(QSize(row->item()->sizeHint().width(), 50));
        connect(row->img, &TClickableImage::clicked, this, [this, code] { DeleteRecentCode(code); });
    }
}

void TMainForm::RecentCodePicked(QListWidgetItem* item)
{
    const QString code = item->data(Qt::UserRole + 1).toString();
    ePassword->setText(code);
    WriteSystemSetting(nullptr, "password", code);
    WriteSystemSetting(nullptr, "server", item->data(Qt::UserRole).toString());
    ShowLogin();
}

void TMainForm::DeleteRecentCode(const QString& code)
{
    TRecentCodes(GetAppDataPath() + "logins.ini").remove(code);
    // Refill later, so the item whose picture was clicked is not freed inside its own click.
    QTimer::singleShot(100, this, [this] { FillRecentCodes(); });
}

void TMainForm::Image1Click()
{
    TSettingsForm form(this);
    ShowModal(form);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == ePassword) {
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                btnLoginClick();
                return true;
            }
            if (key == Qt::Key_F4 && TRecentCodes(GetAppDataPath() + "logins.ini").exists()) {
                FillRecentCodes();
                FShowingRecent = true;
                pLogin->hide();
                RecentBar()->show();
                RecentBar()->raise();
                List()->show();
                List()->setFocus();
                return true;
            }
        } else if (watched == FList && key == Qt::Key_Escape && FShowingRecent) {
            ShowLogin();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutChildren();
    if (FMainAppPanel && ActivePanel() && ScreenScaling().Measure(FMainAppPanel)) ResizeControls();
    // Once the screen's controls have their new places: the keyboard's room in a list, and a
    // look-up list under its input.
    if (TKeyboardDock* dock = FCustomKeyboard ? DockOf(nullptr) : nullptr) dock->Place();
    PlaceOpenDropDowns(this);
}

void TMainForm::WaitForSync()
{
    // The sync thread may hand work to this thread: the wait keeps processing events.
    AbortSyncAndWait();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    DeleteUsbConfig();
    // No cycle or check may start once the wait is over.
    timerSync.stop();
    timerCheckVersion.stop();
    WaitForSync();
    TIniFile ini(GetUserIniPath());
    ini.WriteInteger("Client", "Left", x());
    ini.WriteInteger("Client", "Top", y());
    ini.save();
    event->accept();
}

QWidget* TMainForm::HostWidget() { return centralWidget(); }

void TMainForm::InitCDS(const QStringList& pel) { TCdsRequests::InitCDS(pel); }

void TMainForm::Logout()
{
    if (FLeaving) return;
    FLeaving = true;
    const auto leaving = qScopeGuard([this] { FLeaving = false; });
    StopApp();
    ResetImageDownloads();
    try {
        TAppInstaller::DeleteStoredForms(false);
    } catch (const std::exception& e) {
        ReportError("Error at logout.", QString::fromUtf8(e.what()));
    }
    UnloadApp();
    ShowLogin();
}

QList<TAppPanel*> TMainForm::AppPanels()
{
    // The shown panel, the chain it was opened from, and sub-apps that ended but were kept.
    QList<TAppPanel*> panels = centralWidget()->findChildren<TAppPanel*>();
    for (TAppPanel* p = ActivePanel(); p; p = p->PreviousPanel)
        if (!panels.contains(p)) panels << p;
    if (FMainAppPanel && !panels.contains(FMainAppPanel.data())) panels << FMainAppPanel.data();
    return panels;
}

void TMainForm::StopApp()
{
    // The app's own open transaction would hold the file while its sync is waited for.
    EndLeftTransaction();
    HideKeyboard();
    timerSync.stop();
    timerCheckVersion.stop();
    // Nothing of the app may start while its sync is waited for.
    const QList<TAppPanel*> panels = AppPanels();
    for (TAppPanel* p : panels) p->Unload();
    WaitForSync();
    // Its tasks (a sync trigger's cycle among them) use its panels and triggers to the end.
    TBackgroundTasks::CancelAndWait(QList<QWidget*>(panels.begin(), panels.end()));
}

void TMainForm::UnloadApp()
{
    StopApp();
    // The debug window lists the app's actions: it goes with them (the next app's run makes
    // its own).
    FreeDebugWindow();
    // Runs of these panels may still be on the stack: they go once it has unwound.
    for (TAppPanel* p : AppPanels()) {
        p->hide();
        p->deleteLater();
    }
    SetActivePanel(nullptr);
    FMainAppPanel.clear();
    ProgressOverlay::free();
    Pelmora::TerminateAtAppEnd = false;
    Pelmora::ExitPassword = QString();
    Pelmora::AppName = QString();
}

void TMainForm::ReloadApp()
{
    if (FLeaving) return;
    FLeaving = true;
    const auto leaving = qScopeGuard([this] { FLeaving = false; });
    UnloadApp();
    ProgressOverlay::ensure(this);
    StartInstall(true);
}

void TMainForm::AskLogout()
{
    if (FLeaving) return;
    const QString password = Pelmora::ExitPassword;
    if (password.isEmpty()) {
        Logout();
        return;
    }
    TLogoutForm form(this, password);
    switch (ShowModal(form)) {
    case TLogoutForm::mrLogout:
        Logout();
        setWindowTitle("Pelmora");
        setWindowState(Qt::WindowNoState);
        break;
    case TLogoutForm::mrUpdate:
        Logout();
        ProgressOverlay::ensure(this);
        StartInstall(true);
        break;
    default:
        break;
    }
}

bool TMainForm::OpenSimulator()
{
    if (!ShowSimulatorWindow) return false;
    ShowSimulatorWindow();
    return true;
}

bool TMainForm::OpenTablesBrowser()
{
    if (!ShowTablesWindow) return false;
    ShowTablesWindow();
    return true;
}

void TMainForm::Terminate() { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }

void TMainForm::InitScreen(int width, int height)
{
    ::InitScreen(this, ActivePanel(), float(width), float(height),
                 TScreenSettings{Pelmora::FullScreenMode, FSettings.ScaleForm, FSettings.CustomResolution});
}

void TMainForm::SetFullScreen()
{
    Pelmora::FullScreenMode = true;
    showFullScreen();
}

void TMainForm::ResizeControls()
{
    if (TAppPanel* panel = ActivePanel()) ::ResizeControls(panel, panel->FActions);
}

void TMainForm::StopSyncTimer()
{
    timerSync.stop();
    timerSync.setInterval(60000);
}

void TMainForm::timerSyncTimer()
{
    if (FMainAppPanel) TSyncThread::Start(FMainAppPanel);
}

void TMainForm::SetSyncTimer()
{
    timerSync.stop();
    if (Pelmora::SyncInterval == 0) return;
    // Only a positive interval can be timed; any non-zero one syncs once at once.
    if (Pelmora::SyncInterval > 0) {
        timerSync.setInterval(int(std::min<qint64>(qint64(Pelmora::SyncInterval) * 60000, INT_MAX)));
        timerSync.start();
    }
    timerSyncTimer();
}

TAppPanel* TMainForm::mainAppPanel() const { return FMainAppPanel; }

// ---- on-screen keyboard --------------------------------------------------------------------

TCustomKeyboard* TMainForm::KeyboardOf(const QWidget* window) const
{
    if (!window || window == this) return FCustomKeyboard;
    return window->findChild<TCustomKeyboard*>(QString(), Qt::FindDirectChildrenOnly);
}

TCustomKeyboard* TMainForm::NewKeyboard(QWidget* parent)
{
    auto* keyboard = new TCustomKeyboard(parent);
    keyboard->OnEnter = [this](QWidget* e) {
        // A table cell's edit is done with the keyboard: it goes, and a tap on a cell
        // brings it back.
        if (auto* cell = qobject_cast<TGridEditor*>(e)) {
            HideKeyboard();
            cell->FinishByKeyboard();
            return;
        }
        for (QWidget* w = e; w; w = w->parentWidget())
            if (auto* input = qobject_cast<TActionInput*>(w)) {
                if (!TakeSelectedEntry(*input)) input->Finish();
                return;
            }
        // Any other editor (a dialog's) takes Enter as typed; the dialog decides what it means.
        const QPointer<QWidget> editor(e);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        if (editor) QCoreApplication::sendEvent(editor, &release);
    };
    return keyboard;
}

TKeyboardDock* TMainForm::DockOf(QWidget* host)
{
    if (TCustomKeyboard* keyboard = KeyboardOf(host))
        if (auto* dock = keyboard->findChild<TKeyboardDock*>(QString(), Qt::FindDirectChildrenOnly)) return dock;
    // The keyboard serves its editor's window: taps on the main window do not reach a dialog
    // above it, so a dialog has a keyboard of its own below its controls. Either is a third
    // of the client area high.
    TCustomKeyboard* keyboard = NewKeyboard(host ? host : centralWidget());
    if (!host) FCustomKeyboard = keyboard;
    auto* dock = new TKeyboardDock(*keyboard, [this] { return centralWidget()->height() / 3; });
    // A look-up list lies clear of the keyboard, wherever the keyboard is.
    dock->OnChanged = [keyboard] { PlaceOpenDropDowns(keyboard->window()); };
    if (host) dock->OnHostGone = [this, dock] { KeyboardGoneWithDialog(dock); };
    FDocks << dock;
    return dock;
}

void TMainForm::KeyboardGoneWithDialog(const TKeyboardDock* dock)
{
    for (qsizetype i = FAside.size() - 1; i >= 0; --i) {
        if (FAside[i].first != dock) continue;
        if (TKeyboardDock* aside = FAside[i].second) aside->BringBack();
        FAside.removeAt(i);
    }
}

void TMainForm::ShowKeyboard(QWidget* editor, bool numeric)
{
    if (!Pelmora::CustomKeyboardMode) {
        if (QInputMethod* platform = QGuiApplication::inputMethod()) platform->show();
        return;
    }
    QWidget* host = editor && editor->window() != this ? editor->window() : nullptr;
    TKeyboardDock* dock = DockOf(host);
    TCustomKeyboard& keyboard = dock->Keyboard();
    if (keyboard.isVisible() && keyboard.Editor() == editor) return;
    keyboard.LoadLayout(GetAppDataPath("Keyboards"), numeric, Pelmora::Language);
    // One keyboard shows at a time: the others step aside until this one's dialog goes.
    FDocks.removeAll(nullptr);
    for (TKeyboardDock* other : std::as_const(FDocks))
        if (other != dock && other->Keyboard().isVisible()) {
            other->PutAside();
            FAside.emplaceBack(dock, other);
        }
    dock->Show(editor);
}

void TMainForm::HideKeyboard()
{
    if (FCustomKeyboard)
        if (auto* dock = FCustomKeyboard->findChild<TKeyboardDock*>(QString(), Qt::FindDirectChildrenOnly)) dock->Hide();
    if (!Pelmora::CustomKeyboardMode)
        if (QInputMethod* platform = QGuiApplication::inputMethod()) platform->hide();
}

TCustomKeyboard* TMainForm::CustomKeyboard() const { return FCustomKeyboard; }

// ---- version checks ------------------------------------------------------------------------

void TMainForm::timerCheckVersionTimer()
{
    timerCheckVersion.stop();
    timerCheckVersion.setInterval(1800000);
    FVersionChecks.Tick();
    timerCheckVersion.start();
}

void TMainForm::CheckVersion() { timerCheckVersionTimer(); }

void TMainForm::btnNewVersionClick()
{
    StartAppVersionCheck([this] { ReloadApp(); });
}
