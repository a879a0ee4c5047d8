#include "MainFormFixture.h"
#include "support/FileSizeLimit.h"
#include "support/Screenshot.h"
#include "support/WindowInput.h"

#include "elements/ActionInput.h"
#include "elements/ActionTable.h"
#include "engine/PelTable.h"
#include "engine/PelmoraUtilsTables.h"
#include "elements/ScreenElement.h"
#include "platform/IniFile.h"
#include "engine/ScannedBarcode.h"
#include "window/BuiltInKinds.h"
#include "engine/SoundPlayer.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <optional>
#include <sys/mount.h>

namespace {

// Stands in for the media player and the audio output.
class RecordingSound : public ISoundOutput {
public:
    struct Log {
        bool usable = true;
        QStringList played;
        int beeps = 0;
    };
    explicit RecordingSound(std::shared_ptr<Log> log) : FLog(std::move(log)) {}
    bool Usable() override { return FLog->usable; }
    void Play(const QString& file) override { FLog->played << file; }
    void Beep() override { ++FLog->beeps; }

private:
    std::shared_ptr<Log> FLog;
};

// An RFID kind whose simulated events are taken or not as the test says.
class SimulatedRfid : public QObject, public ITrigger {
public:
    explicit SimulatedRfid(QObject* parent) : QObject(parent) {}
    static inline QStringList simulated;
    static inline QStringList takers;
    QString Name;
    QString GetName() override { return Name; }
    TFlowAction Activate(bool) override { return faNext; }
    int KeyUp(quint16, QChar) override { return 0; }
    int Simulate() override
    {
        simulated << Name;
        return takers.contains(Name) ? 1 : 0;
    }
    void Deactivate() override {}
    void Notify(TNotifyType) override {}
    void GetDebuginfo(QStringList&) override {}
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class MainFormCommandsTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        kinds.on("Found", [this](TScriptedAction& a) {
            found << Pelmora::LastScan.get();
            a.Value = Pelmora::LastScan;
            return faStop;
        });
    }

    // Starts the window on a designer's app in local test mode and waits for it to run.
    void startApp(const AppBuilder& app, const QString& settings = QString())
    {
        if (!settings.isEmpty()) writeFile(exePath + ".ini", ("[Settings]\n" + settings).toUtf8());
        const QString file = homeDir() + "/designer/tmp_app.pel";
        writeFile(file, app.text().toUtf8());
        start({file});
        ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }
    // A key pressed and released where the window's keys go: the focused control, else the window.
    void key(int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &up);
    }
    TAppPanel* panel() const { return window->mainAppPanel(); }
    QLineEdit* edit(const QString& input) const
    {
        auto* i = dynamic_cast<TActionInput*>(panel()->FindAction(input));
        return i ? i->findChild<QLineEdit*>() : nullptr;
    }
    std::shared_ptr<RecordingSound::Log> recordSounds()
    {
        auto log = std::make_shared<RecordingSound::Log>();
        window->SetSoundOutput(std::make_unique<RecordingSound>(log));
        return log;
    }
    static QStringList at(int x, int y, int w, int h)
    {
        return {P(1, QString::number(x)), P(2, QString::number(y)), P(4, QString::number(w)), P(3, QString::number(h))};
    }

    QStringList found;
};

TEST_F(MainFormCommandsTest, TheKeyboardWedgeDeliversATypedCodeOnceAndTheEditGetsNothing)
{
    startApp(AppBuilder()
                 .trigger("ScanT", "Scan", {P(2, "Found")})
                 .screen("Main", {P(130, "1")})
                 .action("Code", "Barcode Textbox", at(0, 0, 200, 30))
                 .action("Wait", "Scripted")
                 .action("Found", "Scripted"));
    QLineEdit* field = edit("Code");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    panel()->FindTrigger("ScanT")->Activate(false);
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "activation takes the focus from the edit";
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);

    key(Qt::Key_Return, "\r");
    EXPECT_EQ(found, QStringList()) << "Enter without typed characters delivers nothing";
    for (const char* c : {"1", "2", "3"}) key(Qt::Key_0 + (c[0] - '0'), c);
    EXPECT_EQ(window->TypedScan(), "123");
    key(Qt::Key_Return, "\r");
    EXPECT_EQ(found, QStringList{"123"});
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(window->TypedScan(), "");

    // A new code replaces the fields of the last one.
    SetScannedBarcode("10OLD");
    EXPECT_EQ(GetBarcodeValue("10"), "OLD");
    for (const char* c : {"1", "0", "N", "E", "W"}) key(c[0] <= '9' ? Qt::Key_0 + (c[0] - '0') : Qt::Key_A + (c[0] - 'A'), c);
    key(Qt::Key_Enter, "\r");
    EXPECT_EQ(found, (QStringList{"123", "10NEW"}));
    EXPECT_EQ(GetBarcodeValue("10"), "NEW");

    // Without a listener the keys reach the edit again.
    panel()->FindTrigger("ScanT")->Deactivate();
    field->setFocus();
    key(Qt::Key_7, "7");
    EXPECT_EQ(field->text(), "7");
}

TEST_F(MainFormCommandsTest, TheKeyboardWedgeKeepsTheGroupSeparatorThatEndsAField)
{
    startApp(AppBuilder()
                 .trigger("ScanT", "Scan", {P(2, "Found")})
                 .screen("Main")
                 .action("Wait", "Scripted")
                 .action("Found", "Scripted"));
    panel()->FindTrigger("ScanT")->Activate(false);
    const auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c)
            key(*c <= '9' ? Qt::Key_0 + (*c - '0') : Qt::Key_A + (*c - 'A'), QString(QLatin1Char(*c)));
    };
    type("10ABC");
    // What a scanner sends for the group separator: Ctrl+], character 29.
    key(Qt::Key_BracketRight, QString(QChar(29)), Qt::ControlModifier);
    type("21XY");
    key(Qt::Key_Return, "\r");
    EXPECT_EQ(found, QStringList{QString("10ABC") + QChar(29) + "21XY"});
    EXPECT_EQ(GetBarcodeValue("10"), "ABC");
    EXPECT_EQ(GetBarcodeValue("21"), "XY");
}

TEST_F(MainFormCommandsTest, KeysGoToTheTriggersAndReleasedKeysToTheFocusedTable)
{
    startApp(AppBuilder()
                 .trigger("Keys", "ScriptedTrigger")
                 .screen("Main", {P(130, "1")})
                 .action("Code", "Barcode Textbox", at(0, 0, 200, 30))
                 .action("Table", "Scripted")
                 .action("Wait", "Scripted")
                 .screen("Other")
                 .action("Hidden", "Scripted"));
    QList<QPair<QString, quint16>> tableKeys;
    ElementServices().TableKeyUp = [&](IAction& table, quint16 key, QChar, Qt::KeyboardModifiers) {
        tableKeys.append({table.GetName(), key});
    };
    QLineEdit* field = edit("Code");
    field->setFocus();
    ScriptedTrigger(*panel(), "Keys")->KeyAnswer = 1;
    key(Qt::Key_5, "5");
    EXPECT_EQ(field->text(), "") << "a trigger took the key";
    EXPECT_GE(ScriptedTrigger(*panel(), "Keys")->KeyUps, 1);
    ScriptedTrigger(*panel(), "Keys")->KeyAnswer = 0;
    key(Qt::Key_5, "5");
    EXPECT_EQ(field->text(), "5");

    Pelmora::FocusedTable = panel()->FindAction("Table");
    key(Qt::Key_Down);
    Pelmora::FocusedTable = panel()->FindAction("Hidden");
    key(Qt::Key_Up);
    EXPECT_EQ(tableKeys, (QList<QPair<QString, quint16>>{{"Table", 40}}));
    ElementServices().TableKeyUp = nullptr;
}

// A dialog closed by a key's press leaves its release to the window below, where the focused
// table would take it: a release goes only where its press went. A release whose press was
// never seen goes where it is sent.
TEST_F(MainFormCommandsTest, AReleasedKeyWhosePressClosedADialogReachesNothingBelow)
{
    startApp(AppBuilder()
                 .screen("Main", {P(130, "1")})
                 .action("Code", "Barcode Textbox", at(0, 0, 200, 30))
                 .action("Table", "Scripted")
                 .action("Wait", "Scripted"));
    QList<quint16> tableKeys;
    ElementServices().TableKeyUp = [&](IAction&, quint16 key, QChar, Qt::KeyboardModifiers) { tableKeys << key; };
    edit("Code")->setFocus();
    Pelmora::FocusedTable = panel()->FindAction("Table");
    QWindow* main = window->windowHandle();
    int closed = 0;
    messages.answerForm([&](QDialog& options) {
        options.show();
        QApplication::setActiveWindow(&options);
        QTest::keyPress(options.windowHandle(), Qt::Key_Escape);
        closed += options.result() == QDialog::Rejected;
        return options.result();
    });
    QTest::keyPress(main, Qt::Key_O, Qt::ControlModifier);  // opens the options
    EXPECT_EQ(closed, 1);
    QApplication::setActiveWindow(window.get());
    QTest::keyRelease(main, Qt::Key_Escape);
    QTest::keyRelease(main, Qt::Key_O, Qt::ControlModifier);
    // Only the keys pressed here: O and Ctrl (which has no key code of its own).
    EXPECT_EQ(tableKeys, (QList<quint16>{'O', 0}));
    QTest::keyRelease(main, Qt::Key_Down);  // pressed before the program saw it
    QTest::keyClick(main, Qt::Key_Down);
    EXPECT_EQ(tableKeys, (QList<quint16>{'O', 0, 40, 40}));
    ElementServices().TableKeyUp = nullptr;
}

// Enter in an input moves the focus into a cell of a table, whose release is rightly kept from
// the cell; Enter in the cell moves it on to the table. Every later key on the table is whole,
// though each key's events come at the same address as the last.
TEST_F(MainFormCommandsTest, KeysOnATableAfterAReleaseKeptFromItsCellArriveWhole)
{
    startApp(AppBuilder()
                 .screen("Main", {P(130, "1")})
                 .action("Code", "Barcode Textbox", at(0, 0, 200, 30))
                 .action("Wait", "Scripted"));
    QWidget* screen = panel()->ActiveScreen;
    auto* table = new QWidget(screen);
    table->setFocusPolicy(Qt::StrongFocus);
    table->setGeometry(0, 40, 200, 100);
    auto* cell = new QLineEdit(table);
    cell->setGeometry(0, 0, 100, 30);
    table->show();
    QObject::connect(edit("Code"), &QLineEdit::returnPressed, cell, [cell] { cell->setFocus(); });
    QObject::connect(cell, &QLineEdit::returnPressed, table, [table] { table->setFocus(); });
    const KeyCounter onCell(cell), onTable(table);
    edit("Code")->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit("Code"));

    KeyOn(window.get(), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), cell);
    EXPECT_EQ(onCell.releases, 0) << "the cell never saw the press";
    KeyOn(window.get(), Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(onCell.presses, 1);
    for (int i = 0; i < 4; ++i) KeyOn(window.get(), Qt::Key_Return);
    // The cell's Enter is ignored by the cell and goes on up to the table: one press more.
    EXPECT_EQ(onTable.presses, 5);
    EXPECT_EQ(onTable.releases, 4);
    KeyOn(window.get(), Qt::Key_Down);
    EXPECT_EQ(onTable.releases, 5);
}

// Held keys repeat, and modifiers come and go between a key's press and its release: each
// release still goes where its own press went.
TEST_F(MainFormCommandsTest, RepeatedKeysAndModifiersInBetweenGoWhereTheirPressesWent)
{
    startApp(AppBuilder().screen("Main", {P(130, "1")}).action("Wait", "Scripted"));
    struct Key {
        bool press;
        Qt::Key key;
        bool repeat = false;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
    };
    const struct {
        const char* name;
        QList<Key> keys;
        int aPresses, aReleases, bPresses, bReleases;
    } cases[] = {
        // Enter on A moves the focus to B; held, it repeats on B.
        {"Enter held",
         {{true, Qt::Key_Return}, {false, Qt::Key_Return, true}, {true, Qt::Key_Return, true},
          {false, Qt::Key_Return, true}, {true, Qt::Key_Return, true}, {false, Qt::Key_Return}},
         1, 0, 2, 2},
        {"Shift between a letter's press and release",
         {{true, Qt::Key_X}, {true, Qt::Key_Shift, false, Qt::ShiftModifier}, {false, Qt::Key_X, false, Qt::ShiftModifier},
          {false, Qt::Key_Shift}},
         2, 2, 0, 0},
        {"Shift on B between Enter's press on A and its release",
         {{true, Qt::Key_Return}, {true, Qt::Key_Shift, false, Qt::ShiftModifier},
          {false, Qt::Key_Return, false, Qt::ShiftModifier}, {false, Qt::Key_Shift}},
         1, 0, 1, 1},
        {"Shift let go after Enter moved the focus",
         {{true, Qt::Key_Shift, false, Qt::ShiftModifier}, {true, Qt::Key_Return, false, Qt::ShiftModifier},
          {false, Qt::Key_Shift}, {false, Qt::Key_Return}},
         2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* a = new QLineEdit(panel()->ActiveScreen);
        auto* b = new QLineEdit(panel()->ActiveScreen);
        a->setGeometry(0, 0, 100, 30);
        b->setGeometry(0, 40, 100, 30);
        a->show();
        b->show();
        QObject::connect(a, &QLineEdit::returnPressed, b, [b] { b->setFocus(); });
        const KeyCounter onA(a), onB(b);
        a->setFocus();
        for (const Key& k : c.keys)
            QTest::simulateEvent(window->windowHandle(), k.press, k.key, k.mods, QString(), k.repeat);
        EXPECT_EQ(onA.presses, c.aPresses);
        EXPECT_EQ(onA.releases, c.aReleases);
        EXPECT_EQ(onB.presses, c.bPresses);
        EXPECT_EQ(onB.releases, c.bReleases);
        delete a;
        delete b;
    }
}

// A scan's Enter moves the focus to the next input; its release is kept from that input and
// ends the key for the wedge too, so the Enters typed next reach the input whole.
TEST_F(MainFormCommandsTest, AfterWedgeScansThatMoveTheFocusTypedEntersArriveWhole)
{
    startApp(AppBuilder()
                 .trigger("ScanT", "Scan", {P(2, "Found")})
                 .screen("Main", {P(130, "1")})
                 .action("Code", "Barcode Textbox", at(0, 0, 200, 30))
                 .action("Next", "Barcode Textbox", at(0, 40, 200, 30))
                 .action("Wait", "Scripted")
                 .action("Found", "Scripted"));
    QLineEdit* next = edit("Next");
    ASSERT_NE(next, nullptr);
    kinds.on("Found", [&](TScriptedAction&) {
        found << Pelmora::LastScan.get();
        // What a jump after the scan does: the listener goes and the next input has the focus.
        panel()->FindTrigger("ScanT")->Deactivate();
        next->setFocus();
        return faStop;
    });
    const KeyCounter onNext(next);
    for (const char* code : {"123", "456"}) {
        edit("Code")->setFocus();
        panel()->FindTrigger("ScanT")->Activate(false);
        TypeOn(window.get(), code);
        KeyOn(window.get(), Qt::Key_Return);
        ASSERT_EQ(QApplication::focusWidget(), next) << code;
    }
    EXPECT_EQ(found, (QStringList{"123", "456"}));
    EXPECT_EQ(onNext.presses, 0);
    EXPECT_EQ(onNext.releases, 0);
    for (int i = 0; i < 3; ++i) KeyOn(window.get(), Qt::Key_Return);
    EXPECT_EQ(onNext.presses, 3);
    EXPECT_EQ(onNext.releases, 3);
    // Plain typing is unchanged.
    TypeOn(window.get(), "7a");
    EXPECT_EQ(next->text(), "7a");
}

TEST_F(MainFormCommandsTest, ShortcutsFollowTheDebugSwitch)
{
    const struct {
        bool debugEnabled;
        bool withApp;
        int key;
        Qt::KeyboardModifiers mods;
        QStringList opened;  // "simulator", "tables", "debug", "options"
    } cases[] = {
        {false, false, Qt::Key_O, Qt::ControlModifier, {"options"}},
        {true, false, Qt::Key_F8, Qt::NoModifier, {}},
        {true, false, Qt::Key_S, Qt::ControlModifier, {"simulator"}},
        {true, true, Qt::Key_S, Qt::ControlModifier, {"simulator"}},
        {false, true, Qt::Key_S, Qt::ControlModifier, {}},
        {true, true, Qt::Key_T, Qt::ControlModifier, {"tables"}},
        {false, true, Qt::Key_T, Qt::ControlModifier, {}},
        {true, true, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {}},
        {true, true, Qt::Key_F8, Qt::NoModifier, {"debug"}},
        {true, true, Qt::Key_F8, Qt::ShiftModifier, {"debug"}},
        {true, true, Qt::Key_D, Qt::ControlModifier, {"debug"}},
        {false, true, Qt::Key_F8, Qt::NoModifier, {}},
        {false, true, Qt::Key_O, Qt::ControlModifier, {"options"}},
    };
    // The cases without an app come first: an installed app would start at the next window.
    for (const auto& c : cases) {
        const std::string name = QString("debug %1, app %2, key %3, mods %4")
                                     .arg(c.debugEnabled).arg(c.withApp).arg(c.key).arg(int(c.mods)).toStdString();
        window.reset();
        Pelmora::CommandLineFiles.reset();
        Pelmora::DebugMode = false;
        messages.clear();
        const QString settings = c.debugEnabled ? "DebugEnabled=1\n" : "DebugEnabled=0\n";
        if (c.withApp) {
            startApp(AppBuilder().screen("Main").action("Wait", "Scripted"), settings);
        } else {
            writeFile(exePath + ".ini", ("[Settings]\n" + settings).toUtf8());
            start();
        }
        QStringList opened;
        window->ShowSimulatorWindow = [&] { opened << "simulator"; };
        window->ShowTablesWindow = [&] { opened << "tables"; };
        key(c.key, QString(), c.mods);
        if (Pelmora::DebugMode) opened << "debug";
        for (const auto& m : messages.messages())
            if (m.kind == TCaptureKind::ckForm) opened << "options";
        EXPECT_EQ(opened, c.opened) << name;
    }
}

TEST_F(MainFormCommandsTest, FunctionKeysShowTheToolbarOrLeaveTheAppInFullScreen)
{
    startApp(AppBuilder().screen("Main").action("Wait", "Scripted"));
    // Not shown before F9 (and not built until first needed).
    const QWidget* before = window->findChild<QWidget*>("lblToolbar");
    EXPECT_TRUE(!before || !before->isVisible());
    key(Qt::Key_F9);
    const TMainForm::TToolbar& bar = window->Toolbar();
    EXPECT_TRUE(bar.lblToolbar->isVisible());
    for (QToolButton* b : {bar.btnExit, bar.btnInfo, bar.btnNewVersion, bar.btnDataBackup})
        EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
    const int w = bar.lblToolbar->width();
    EXPECT_EQ(w, window->centralWidget()->width());
    EXPECT_EQ(bar.btnExit->x(), w - 36);
    EXPECT_EQ(bar.btnInfo->x(), w - 76);
    EXPECT_EQ(bar.btnNewVersion->x(), w - 116);
    EXPECT_EQ(bar.btnDataBackup->x(), w - 156);
    EXPECT_FALSE(bar.btnHistory->isVisible());
    EXPECT_TRUE(window->timerHideToolbar.isActive());
    EXPECT_EQ(window->timerHideToolbar.interval(), 3000);
    EXPECT_TRUE(waitUntil([&] { return !bar.lblToolbar->isVisible(); }, 6000));
    EXPECT_FALSE(window->timerHideToolbar.isActive());

    // Full screen: F11 asks for the exit password when the app has one, else logs out.
    Pelmora::FullScreenMode = true;
    Pelmora::ExitPassword = "secret";
    int asked = 0;
    messages.answerForm([&](QDialog& form) {
        ++asked;
        EXPECT_EQ(form.windowTitle(), "Logout");
        return int(QDialog::Rejected);
    });
    key(Qt::Key_F11);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(window->mainAppPanel(), nullptr);
    Pelmora::ExitPassword = QString();
    key(Qt::Key_F11);
    EXPECT_TRUE(window->pLogin->isVisible());
    EXPECT_EQ(rows("A"), 0);
    Pelmora::FullScreenMode = false;
}

// The toolbar's buttons are the program's pictures, white on the grey bar, with their texts as
// tips: a text would not fit a button.
TEST_F(MainFormCommandsTest, ToolbarButtonsShowTheirPicturesWithTheTextsAsTips)
{
    startApp(AppBuilder().screen("Main").action("Wait", "Scripted"));
    key(Qt::Key_F9);
    const TMainForm::TToolbar& bar = window->Toolbar();
    QApplication::processEvents();
    const QImage shot = TakeScreenshot(bar.lblToolbar, "toolbar");
    const struct {
        QToolButton* button;
        const char* tip;
    } buttons[] = {{bar.btnExit, "Exit"}, {bar.btnInfo, "Info"}, {bar.btnNewVersion, "New version"},
                   {bar.btnDataBackup, "Backup"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.tip);
        EXPECT_EQ(b.button->toolTip(), b.tip);
        EXPECT_EQ(b.button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        ASSERT_FALSE(b.button->icon().isNull());
        const QRect place(b.button->mapTo(bar.lblToolbar, QPoint(0, 0)), b.button->size());
        EXPECT_GT(PixelsNear(shot, place, qRgb(255, 255, 255), 40), 60) << "the picture shows";
    }
}

TEST_F(MainFormCommandsTest, InfoShowsVersionsDeviceAndEveryServersAnswer)
{
    start();
    server.on("GET", "/cds", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text("gone", 404); });
    server.on("GET", "/", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text("ok"); });
    WriteSystemSetting(nullptr, "devicename", "Truck 7");
    Pelmora::AppVersion = "2.1";
    Pelmora::BuildNumber = 57;
    Pelmora::ServerAddress = server.url();
    Pelmora::CdsApiServer = server.url() + "/cds";
    const QString refused = FakeHttpServer::refusedUrl();
    Pelmora::IntegrationServer = refused;
    window->Toolbar().btnInfo->click();
    ASSERT_EQ(messages.count(TCaptureKind::ckInformation), 1);
    const QString text = messages.last().text;
    const QString head = "Client version: 7.0.134\r\nApp version: 2.1 (build 57)\r\nDevice name: Truck 7\r\nDevice id: \r\n" +
                         Pelmora::ClientId.get() + "\r\n\r\nServers:\r\n" + server.url() + ": 200\r\n" + server.url() +
                         "/cds: 404\r\n" + refused + ": ";
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_GT(text.size(), head.size()) << "the connection error is named";
    EXPECT_FALSE(text.mid(head.size()).contains("\r\n")) << "the bridge server is not set";
}

TEST_F(MainFormCommandsTest, BackupCopiesTheOpenDatabaseForItsOwnerOnly)
{
    const QString startFile = homeDir() + "/go.pelstart";
    writeFile(startFile, QString(R"({"server":"%1","activationkey":"K9","app":"Stock"})").arg(server.url()).toUtf8());
    start({startFile});
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    const QString database = LocalDatabaseFile();
    ASSERT_TRUE(database.contains("QuickApps/K9/Stock/"));
    const QString copy = homeDir() + "/Documents/QVDatabase.sqlite";
    writeFile(copy, "an older backup");
    messages.clear();

    Pelmora::SyncRunning = true;
    window->Toolbar().btnDataBackup->click();
    Pelmora::SyncRunning = false;
    EXPECT_EQ(messages.texts(), QStringList{"Sync running."});
    EXPECT_EQ(messages.count(TCaptureKind::ckConfirmation), 0);

    messages.clear();
    messages.answerNo();
    window->Toolbar().btnDataBackup->click();
    EXPECT_EQ(messages.texts(), QStringList{"Backup data?"});
    EXPECT_EQ(ReadAll(copy), "an older backup");

    messages.clear();
    ExecuteSQL("INSERT INTO PelmoraSystemTable VALUES ('backup', 'kept', 'S')");
    messages.answerYes();
    window->Toolbar().btnDataBackup->click();
    EXPECT_EQ(messages.texts(), (QStringList{"Backup data?", "Saved to QVDatabase.sqlite in your documents folder."}));
    EXPECT_EQ(ReadAll(copy), ReadAll(database));
    EXPECT_EQ(QFile::permissions(copy) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(LocalDatabaseFile(), database) << "the database is open again";
    EXPECT_EQ(ReadSystemSetting(nullptr, "backup", ""), "kept");
}

namespace {

// A disk that fills up under a folder: a small tmpfs mounted over it, where the process may
// mount one.
class SmallDisk {
public:
    SmallDisk(const QString& folder, int kilobytes) : FFolder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        FMounted = ::mount("tmpfs", FFolder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (FMounted) ::umount2(FFolder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return FMounted; }

private:
    QByteArray FFolder;
    bool FMounted = false;
};

}  // namespace

// A backup that cannot be written whole (the documents folder's disk is full) keeps the
// previous backup as it was, leaves nothing beside it and tells the user. The full disk is a
// small tmpfs where the test may mount one, and always also a file-size limit on the process,
// which makes the copy's writes fall short the same way.
TEST_F(MainFormCommandsTest, ABackupThatFillsTheDiskKeepsThePreviousOne)
{
    start();
    const QString database = LocalDatabaseFile();
    // A database well beyond the disk's room.
    ExecuteSQL("CREATE TABLE filler (b BLOB)");
    ExecuteSQL("INSERT INTO filler VALUES (zeroblob(1024 * 1024))");
    const QString documents = homeDir() + "/Documents";
    const QString copy = documents + "/QVDatabase.sqlite";
    const QByteArray previous = QByteArray("SQLite format 3").append(40000, 'p');
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "tmpfs of 256 KB" : "file-size limit of 256 KB");
        QDir(documents).removeRecursively();
        QDir().mkpath(documents);
        std::optional<SmallDisk> disk;
        if (tmpfs) {
            disk.emplace(documents, 256);
            if (!disk->Mounted()) continue;  // not allowed to mount here: the limit stands in below
        }
        writeFile(copy, previous);
        messages.clear();
        messages.answerYes();
        {
            std::optional<FileSizeLimit> full;
            if (!tmpfs) full.emplace(256 * 1024);
            window->Toolbar().btnDataBackup->click();
        }
        EXPECT_EQ(ReadAll(copy), previous);
        EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden), QStringList{"QVDatabase.sqlite"});
        const QList<TCapturedMessage> told = messages.messages();
        ASSERT_EQ(told.size(), 2) << messages.texts().join("\n").toStdString();
        EXPECT_EQ(told[1].kind, TCaptureKind::ckError);
        EXPECT_EQ(told[1].title, "Error at backup.");
        EXPECT_TRUE(told[1].text.startsWith("Error at backup.\r\nCannot write file " + copy + ": "))
            << told[1].text.toStdString();
        EXPECT_TRUE(told[1].text.endsWith(". The previous backup was kept.")) << told[1].text.toStdString();
        EXPECT_EQ(LocalDatabaseFile(), database) << "the database is open again";
    }
}

TEST_F(MainFormCommandsTest, SoundsPlayFromTheDataFolderOrBeep)
{
    start();
    auto log = recordSounds();
    const QString folder = GetAppDataPath();

    log->usable = false;
    window->PlaySound("Ok");
    EXPECT_EQ(log->beeps, 1);
    EXPECT_FALSE(QFile::exists(folder + "SoundOk.mp3")) << "nothing is written where nothing can play";

    log->usable = true;
    window->PlaySound("Ok");
    EXPECT_EQ(log->played, QStringList{folder + "SoundOk.mp3"});
    EXPECT_EQ(ReadAll(folder + "SoundOk.mp3"), ReadAll(PELMORA_SOURCE_DIR "/resources/sounds/soundok.mp3"));
    EXPECT_FALSE(ReadAll(folder + "SoundOk.mp3").isEmpty());

    // A file of the app's own, whatever its letter case, is played as it is.
    writeFile(folder + "sounddone.MP3", "own sound");
    window->PlaySound("Done");
    EXPECT_EQ(log->played.last(), folder + "sounddone.MP3");
    EXPECT_EQ(ReadAll(folder + "sounddone.MP3"), "own sound");

    for (const QString name : {"Error", "Warning"}) {
        window->PlaySound(name);
        EXPECT_EQ(log->played.last(), folder + "Sound" + name + ".mp3");
    }
    EXPECT_EQ(messages.count(), 0);

    for (const QString name : {"Missing", "/../x"}) {
        window->PlaySound(name);
        EXPECT_EQ(messages.last().title, "Error play sound.\r\n" + folder + "Sound" + name + ".mp3 does not exist.");
    }
    EXPECT_EQ(log->played.size(), 4);
    EXPECT_FALSE(QFile::exists(homeDir() + "/Pelmora/x.mp3"));
}

TEST_F(MainFormCommandsTest, SimulatedScansReachTheListenerOrTheScanningInput)
{
    startApp(AppBuilder()
                 .trigger("ScanT", "Scan", {P(2, "Found")})
                 .screen("Main")
                 .action("Plain", "Barcode Textbox", at(0, 0, 200, 30))
                 .action("Code", "Barcode Textbox", at(0, 40, 200, 30) + QStringList{P(123, "1")})
                 .action("Found", "Scripted"));
    // The run waits at the first input, which does not scan.
    panel()->GotoAction("Plain");
    window->SimulateScan("111");
    EXPECT_EQ(found, QStringList());
    EXPECT_EQ(edit("Plain")->text(), "");

    panel()->GotoAction("Code");
    window->SimulateScan("0112345678901231");
    EXPECT_EQ(edit("Code")->text(), "0112345678901231");
    EXPECT_EQ(found, QStringList{"0112345678901231"});
    EXPECT_EQ(GetBarcodeValue("01"), "12345678901231");

    panel()->FindTrigger("ScanT")->Activate(false);
    window->SimulateScan("4006381333931");
    EXPECT_EQ(found, (QStringList{"0112345678901231", "4006381333931"}));
    EXPECT_EQ(Pelmora::LastScan.get(), "4006381333931");
}

TEST_F(MainFormCommandsTest, SimulatedRfidEventsGoToTheFirstTriggerOfTheirKindThatTakesThem)
{
    SimulatedRfid::simulated.clear();
    const QString file = homeDir() + "/designer/tmp_app.pel";
    writeFile(file, AppBuilder()
                        .trigger("R1", "RFIDReader")
                        .trigger("W1", "RFIDWriter")
                        .trigger("R2", "RFIDReader")
                        .trigger("R3", "RFIDReader")
                        .screen("Main")
                        .action("Wait", "Scripted")
                        .text()
                        .toUtf8());
    // The window registers the real RFID kinds; the stand-ins replace them before the app loads.
    window = std::make_unique<TMainForm>(TMainForm::TStartOptions{exePath, {file}});
    for (const char* kind : {"RFIDReader", "RFIDWriter"})
        TriggerFactory().Register(kind, [](const TTriggerCreateContext& c) -> ITrigger* {
            auto* t = new SimulatedRfid(c.Panel);
            t->Name = c.Name;
            return t;
        }, true);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
    SimulatedRfid::takers = {"R2", "R3"};
    ASSERT_EQ(panel()->FTriggers.size(), 4);
    ASSERT_EQ(dynamic_cast<QObject*>(panel()->FTriggers.at(0))->property("triggerKind").toString(), "RFIDReader");
    window->SimulateRfidRead();
    EXPECT_EQ(SimulatedRfid::simulated, (QStringList{"R1", "R2"}));
    SimulatedRfid::simulated.clear();
    window->SimulateRfidWrite();
    window->SimulateRfidLocate();
    window->SimulateComPort("42");
    EXPECT_EQ(SimulatedRfid::simulated, QStringList{"W1"});
    window.reset();
    RegisterBuiltInKinds();
}

TEST_F(MainFormCommandsTest, TheCopyMenuCopiesTheTextOfLabelsEditsAndMemos)
{
    start();
    QClipboard* clipboard = QGuiApplication::clipboard();
    QLabel label("label text");
    QLineEdit line("edit text");
    QPlainTextEdit memo("memo\ntext");
    QPushButton button("button text");
    const struct {
        QWidget* control;
        QString copied;
    } cases[] = {{&label, "label text"}, {&line, "edit text"}, {&memo, "memo\ntext"}, {&button, "unchanged"}};
    for (const auto& c : cases) {
        clipboard->setText("unchanged");
        window->mnuCopyClick(c.control);
        EXPECT_EQ(clipboard->text(), c.copied);
    }
}

// Text cells are painted by their row: the row offers Copy for the cell under the pointer.
TEST_F(MainFormCommandsTest, TheCopyMenuOfATableTextCellCopiesThatCellsText)
{
    // Two text columns side by side: code and name.
    const auto column = [](int width, const QString& field, int x) {
        return QStringList{QString::number(width), field, "0", "", "", QString::number(x), "0", "", "20", "-1", "10",
                           "0", "", "12", "", "", "0"}
            .join(QChar(11));
    };
    const QString itemsDefinition = "Items|" + P(27, "code;Code;Text;10;name;Name;Text;40");
    startApp(AppBuilder()
                 .line("import", itemsDefinition)
                 .screen("Main")
                 .action("T", "FileView",
                         at(0, 0, 240, 200) + QStringList{P(67, "Items"), P(103, "20"),
                                                           P(105, column(60, "code", 0) + QChar(11) + column(120, "name", 60)),
                                                           P(88, "code;name"), P(69, "Code;Name")})
                 .action("End", "Holde"));
    CreateLocalTable(nullptr, *ImportTableFromDef(itemsDefinition), QString());
    ExecuteSQL("INSERT INTO Items (code, name) VALUES ('C1', 'First item'), ('C2', 'Second item')");
    auto* t = dynamic_cast<TActionTable*>(panel()->FindAction("T"));
    ASSERT_NE(t, nullptr);
    t->Notify(ntRefresh, QString());
    ASSERT_EQ(t->FRows.size(), 2);

    QClipboard* clipboard = QGuiApplication::clipboard();
    // Opens the context menu at the point of the row, as the window system sends it, and
    // takes the menu item given; answers the texts of the menu shown, if any.
    const auto contextMenu = [&](TGridRow* row, QPoint at, const QString& take) {
        QStringList items;
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions()) {
                items << a->text();
                if (a->text() == take) menu->setActiveAction(a);
            }
            QKeyEvent enter(QEvent::KeyPress, take.isEmpty() ? Qt::Key_Escape : Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
        });
        answer.start(0);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &event);
        return items;
    };
    const struct {
        int row;
        int col;
        QString take;
        QString copied;
    } cases[] = {
        {0, 1, "Copy", "Second item"},
        {1, 0, "Copy", "C1"},
        {1, 1, "", "unchanged"},  // the menu closed without a choice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row * 10 + c.col);
        clipboard->setText("unchanged");
        TGridRow* row = t->FRows[c.row];
        const QRect cell = row->Cells[t->FColumns[size_t(c.col)]->CellIndex]->geometry();
        EXPECT_EQ(contextMenu(row, cell.center(), c.take), QStringList{"Copy"});
        EXPECT_EQ(clipboard->text(), c.copied);
    }
    // Past the last cell there is no text to copy, and no menu.
    clipboard->setText("unchanged");
    EXPECT_EQ(contextMenu(t->FRows[0], QPoint(t->FRows[0]->width() - 2, 10), "Copy"), QStringList{});
    EXPECT_EQ(clipboard->text(), "unchanged");
}

// Under the pointer a toolbar button lights up, but stays dark enough for its white picture
// to show: the picture's white pixels are as many as when the pointer is elsewhere.
TEST_F(MainFormCommandsTest, AHoveredToolbarButtonKeepsItsWhitePictureInSight)
{
    startApp(AppBuilder().screen("Main").action("Wait", "Scripted"));
    key(Qt::Key_F9);
    const TMainForm::TToolbar& bar = window->Toolbar();
    QApplication::processEvents();
    for (QToolButton* b : {bar.btnExit, bar.btnInfo, bar.btnNewVersion, bar.btnDataBackup}) {
        SCOPED_TRACE(b->toolTip().toStdString());
        const QRect whole = b->rect();
        const int resting = PixelsNear(b->grab().toImage(), whole, qRgb(255, 255, 255), 40);
        b->setAttribute(Qt::WA_UnderMouse, true);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(b, &enter);
        const QImage hovered = b->grab().toImage();
        b->setAttribute(Qt::WA_UnderMouse, false);
        EXPECT_GT(resting, 60);
        EXPECT_LE(PixelsNear(hovered, whole, qRgb(255, 255, 255), 40), resting + whole.width() * whole.height() / 10);
        // The hover is seen: the button's edge is no longer the bar's grey.
        EXPECT_NE(hovered.pixelColor(whole.width() / 2, 3 * hovered.devicePixelRatio()).rgb(),
                  bar.lblToolbar->palette().color(QPalette::Window).rgb());
    }
}

// Every key that opens a window from the main window opens it once, pressed on the window's
// keyboard while an edit of the app has the focus, as a user presses it; a modal form shows as
// the message service shows it and is cancelled.
TEST_F(MainFormCommandsTest, AKeyThatOpensAWindowOpensItOnce)
{
    startApp(AppBuilder()
                 .screen("Main", {P(130, "1")})
                 .action("Code", "Barcode Textbox", at(0, 0, 200, 30))
                 .action("Wait", "Scripted"),
             "DebugEnabled=1\n");
    QStringList opened;
    window->ShowSimulatorWindow = [&] { opened << "simulator"; };
    window->ShowTablesWindow = [&] { opened << "tables"; };
    Pelmora::ExitPassword = "secret";
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool fullScreen;
        QStringList opened;
    } cases[] = {
        {Qt::Key_O, Qt::ControlModifier, false, {"Options"}},
        {Qt::Key_S, Qt::ControlModifier, false, {"simulator"}},
        {Qt::Key_T, Qt::ControlModifier, false, {"tables"}},
        {Qt::Key_F11, Qt::NoModifier, true, {"Logout"}},
        {Qt::Key_F9, Qt::NoModifier, true, {"Logout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
        opened.clear();
        messages.clear();
        Pelmora::FullScreenMode = c.fullScreen;
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        edit("Code")->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), edit("Code"));
        for (int i = 0; i < 3; ++i)
            messages.answerForm([](QDialog& form) {
                QTimer::singleShot(50, &form, &QDialog::reject);
                return form.exec();
            });
        KeyOn(window.get(), c.key, c.mods);
        for (const auto& m : messages.messages())
            if (m.kind == TCaptureKind::ckForm) opened << m.title;
        EXPECT_EQ(opened, c.opened);
        EXPECT_NE(panel(), nullptr);
    }
    Pelmora::FullScreenMode = false;
    Pelmora::ExitPassword = QString();
}
