/*
 * Drives the main window through its start, login, install, settings and sync paths, each test
 * calling start() and then checking the local database, the Pelmora globals, widgets and the
 * requests the fake server received. Several tests loop over a table of cases and reset the window
 * between them, so each case runs from the files it prepared. OfflineAppTest installs an app with
 * a table kept on the device and adds a /json path that answers structure and sync commands. It
 * also adds helpers that filter requests by command and wait for a sync cycle to end.
 */
#include "MainFormFixture.h"
#include "engine/PelmoraControls.h"
#include "support/Screenshot.h"

TEST_F(MainFormTest, FreshStartCreatesTheDatabaseAndADeviceIdAndWaitsAtTheLoginPanel)
{
    start();
    // A second event pass lets work the start posted after show run before the checks.
    QApplication::processEvents();
    EXPECT_EQ(LocalDatabaseFile(), homeDir() + "/Pelmora/QVDatabase");
    EXPECT_TRUE(QFile::exists(LocalDatabaseFile()));
    const QString id = Pelmora::ClientId;
    // 36 characters with no brace is a UUID written as 32 hex digits and 4 hyphens without its
    // surrounding braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_FALSE(id.contains('{'));
    EXPECT_EQ(ReadSystemSetting(nullptr, "appid", ""), id);
    // With no installed app LoadApp returns false, so the panel waits with the example code filled
    // in and no request is made.
    EXPECT_FALSE(window->LoadApp());
    EXPECT_TRUE(window->pLogin->isVisible());
    EXPECT_EQ(window->ePassword->text(), ExampleAccessCode());
    EXPECT_EQ(TBackgroundTasks::running(), 0);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(window->size(), QSize(480, 640));

    // Starting again on the same home folder must read the stored id back rather than make a new
    // one.
    window.reset();
    start();
    EXPECT_EQ(Pelmora::ClientId.get(), id);
}

TEST_F(MainFormTest, LaterStartTakesTheStoredSettings)
{
    start();
    const QString id = Pelmora::ClientId;
    WriteSystemSetting(nullptr, "devicename", "Scanner 7");
    WriteSystemSetting(nullptr, "server", "http://127.0.0.1:1/");
    WriteSystemSetting(nullptr, "password", "k7");
    // A second row of a key and a row of another kind with a settings key: the first settings row counts.
    ExecuteSQL("INSERT INTO PelmoraSystemTable VALUES ('password', 'later', 'S')");
    ExecuteSQL("INSERT INTO PelmoraSystemTable VALUES ('appname', 'Other', 'X')");
    window.reset();
    Pelmora::ClientId = QString();
    Pelmora::ClientName = QString();
    // AppName is given a value left from before, so its empty value after the start shows that the
    // start resets it when no settings row holds an app name.
    Pelmora::AppName = "left over";

    start();
    EXPECT_EQ(Pelmora::ClientId.get(), id);
    EXPECT_EQ(Pelmora::ClientName.get(), "Scanner 7");
    EXPECT_EQ(Pelmora::ServerAddress.get(), "http://127.0.0.1:1/");
    EXPECT_EQ(Pelmora::ServerKey.get(), "k7");
    EXPECT_EQ(window->ePassword->text(), "k7");
    EXPECT_EQ(Pelmora::AppName.get(), "");
}

// A first start writes once its login panel is painted: a start that ends before leaves the
// database empty, and the next start makes the tables and the device id.
TEST_F(MainFormTest, AFirstStartThatEndsBeforeItsPanelIsPaintedLeavesItsWritesToTheNextStart)
{
    {
        // The window is built but never shown, so its panel is never painted: the constructor
        // fills the code field and the id in memory and writes nothing to disk.
        TMainForm stopped(TMainForm::TStartOptions{exePath, {}});
        EXPECT_EQ(stopped.ePassword->text(), ExampleAccessCode());
        EXPECT_EQ(Pelmora::ClientId.get().size(), 36);
    }
    // QFileInfo reports size 0 for a missing file as well as an empty one, so either counts as
    // nothing written.
    EXPECT_EQ(QFileInfo(homeDir() + "/Pelmora/QVDatabase").size(), 0);

    start();
    // This id is made by the second start; it only has to match the global and be 36 long, not
    // equal the one the unshown window had in memory.
    const QString id = ReadSystemSetting(nullptr, "appid", "");
    EXPECT_EQ(id, Pelmora::ClientId.get());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM PelmoraErrorsTable")->Value(0).toInt(), 0);
    EXPECT_EQ(window->ePassword->text(), ExampleAccessCode());
}

// The login panel shows the stored code in its first paint; a missing errors table is made
// again without touching the settings.
TEST_F(MainFormTest, ALaterStartPaintsTheStoredCodeAndMakesAMissingErrorsTable)
{
    start();
    const QString id = Pelmora::ClientId;
    WriteSystemSetting(nullptr, "password", "k7");
    ExecuteSQL("DROP TABLE PelmoraErrorsTable");
    window.reset();

    // The filter sees every event of the application, keeps the text of the first paint of the
    // widget named "ePassword" and returns false so the event still reaches that widget.
    class TFirstPaint : public QObject {
    public:
        QString text;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && text.isNull() && watched->objectName() == "ePassword")
                text = static_cast<QLineEdit*>(watched)->text();
            return false;
        }
    } firstPaint;
    // The filter is installed only around start(), whose show and event pass bring the first
    // paint.
    qApp->installEventFilter(&firstPaint);
    start();
    qApp->removeEventFilter(&firstPaint);
    EXPECT_EQ(firstPaint.text, "k7");
    EXPECT_EQ(Pelmora::ClientId.get(), id);
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM PelmoraErrorsTable")->Value(0).toInt(), 0);
    // Exactly one appid row means the second start reused the stored id instead of adding one.
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM PelmoraSystemTable WHERE keyfield = 'appid'")->Value(0).toInt(), 1);
}

// What the login panel's first paint shows and what the start leaves behind, by what the data
// folder holds: the panel may be painted before the database file exists, and the file, its
// tables and the device id are there once the start has run.
TEST_F(MainFormTest, TheFirstPaintShowsTheStoredCodeAndTheStartLeavesTablesAndADeviceId)
{
    const QString folder = homeDir() + "/Pelmora/";
    const QString db = folder + "QVDatabase";
    // Builds a complete database at the given path with the system tables, an id and a code, then
    // closes it so the window opens it fresh.
    const auto makeDatabase = [](const QString& file, const QString& id, const QString& code) {
        OpenLocalDatabase(file);
        CreateSystemTables();
        WriteSystemSetting(nullptr, "appid", id);
        WriteSystemSetting(nullptr, "password", code);
        CloseLocalDatabase();
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString paintedCode;
        QString storedId;  // empty: a new one
    };
    // The last two cases write a file with the ".s3db" suffix; when both files exist, the painted
    // "k7" and the id "id-now" show that the file without the suffix is the one read.
    const Case cases[] = {
        {"nothing yet", [] {}, ExampleAccessCode(), ""},
        {"an empty file", [&] { writeFile(db, ""); }, ExampleAccessCode(), ""},
        {"the older name only", [&] { makeDatabase(db + ".s3db", "id-old", "old7"); }, "old7", "id-old"},
        {"both names",
         [&] {
             makeDatabase(db + ".s3db", "id-old", "old7");
             makeDatabase(db, "id-now", "k7");
         },
         "k7",
         "id-now"},
    };

    class TFirstPaint : public QObject {
    public:
        QString file;
        QString text;
        bool hadData = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && text.isNull() && watched->objectName() == "ePassword") {
                text = static_cast<QLineEdit*>(watched)->text();
                // hadData records whether the database file already held bytes at the moment of
                // the first paint.
                hadData = QFileInfo(file).size() > 0;
            }
            return false;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data folder, because the cases write different files
        // there.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        c.prepare();
        TFirstPaint firstPaint;
        firstPaint.file = db;
        qApp->installEventFilter(&firstPaint);
        start();
        qApp->removeEventFilter(&firstPaint);

        EXPECT_EQ(firstPaint.text, c.paintedCode);
        // Only the cases with a stored id had a non-empty file by the first paint; for "nothing
        // yet" and "an empty file" the file is filled afterwards.
        EXPECT_EQ(firstPaint.hadData, !c.storedId.isEmpty());
        EXPECT_EQ(LocalDatabaseFile(), db);
        const QString id = ReadSystemSetting(nullptr, "appid", "");
        EXPECT_EQ(id, Pelmora::ClientId.get());
        if (c.storedId.isEmpty()) EXPECT_EQ(id.size(), 36);
        else EXPECT_EQ(id, c.storedId);
        // A fresh start leaves one kind S row, the new appid; a prepared database holds two, appid
        // and password.
        EXPECT_EQ(rows("S"), c.storedId.isEmpty() ? 1 : 2);
        EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM PelmoraErrorsTable")->Value(0).toInt(), 0);
        EXPECT_TRUE(window->pLogin->isVisible());
        window.reset();
    }
}

TEST_F(MainFormTest, TwoMainFormsLeaveTheLoginPanelShowing)
{
    start();
    // Two kind A rows with made-up keys and values; the next start is expected not to load an app
    // from them.
    ExecuteSQL("INSERT INTO PelmoraSystemTable VALUES ('a', 'x', 'A')");
    ExecuteSQL("INSERT INTO PelmoraSystemTable VALUES ('b', 'y', 'A')");
    window.reset();
    start();
    EXPECT_FALSE(window->LoadApp());
    EXPECT_TRUE(window->pLogin->isVisible());
}

TEST_F(MainFormTest, StartupJsonWithOnlyADeviceNameStoresItAndShowsTheLogin)
{
    // A startup file that holds only a device name stores that name but gives nothing to log in
    // with, so no request goes out.
    writeFile(GetAppDataPath() + "startup.json", R"({"devicename":"Truck 7"})");
    start();
    QApplication::processEvents();
    EXPECT_EQ(ReadSystemSetting(nullptr, "devicename", ""), "Truck 7");
    EXPECT_TRUE(window->pLogin->isVisible());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MainFormTest, BadStartupJsonIsReportedAndTheLoginWaits)
{
    writeFile(GetAppDataPath() + "startup.json", "{not json");
    start();
    // The report may come after start returns, so the test waits for the first captured message.
    waitUntil([&] { return messages.count() > 0; });
    EXPECT_EQ(messages.last().title, "Error in startup.json");
    EXPECT_TRUE(window->pLogin->isVisible());
}

TEST_F(MainFormTest, LoginWithOneAppInstallsAndStartsIt)
{
    start();
    QApplication::processEvents();
    // The field takes "code#server": the checks below find the part before '#' stored as the
    // password and the part after it as the server.
    window->ePassword->setText("abcd#" + server.url());
    window->btnLogin->click();
    // A login reply with a single app shows no list; that app is fetched with getapp and run
    // directly.
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    EXPECT_FALSE(window->pLogin->isVisible());
    EXPECT_EQ(ReadSystemSetting(nullptr, "server", ""), server.url());
    EXPECT_EQ(ReadSystemSetting(nullptr, "password", ""), "abcd");
    EXPECT_EQ(ReadSystemSetting(nullptr, "appname", ""), "Stock");
    EXPECT_EQ(rows("A"), 1);

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    // The whole request is compared as dumped ordered_json, so both the order of the keys and
    // every value must match.
    EXPECT_EQ(requests[0].json().dump(),
              json({{"cmd", "login"}, {"appid", Pelmora::ClientId.get().toStdString()}, {"client", "osx"},
                    {"ver", "7.0.134"}, {"srv", "4"}, {"key", "abcd"}})
                  .dump());
    EXPECT_EQ(requests[1].json()["cmd"], "getapp");
    EXPECT_EQ(requests[1].json()["app"], "Stock");
    // logins.ini keeps each code with its server as a "code=server" line; the F4 list reads it
    // back.
    QFile logins(GetAppDataPath() + "logins.ini");
    ASSERT_TRUE(logins.open(QIODevice::ReadOnly));
    EXPECT_EQ(logins.readAll(), ("abcd=" + server.url() + "\n").toUtf8());

    // The next start runs the installed app at once, without a request.
    window.reset();
    // The first session's requests are dropped, so the checks below see only those of the second
    // start.
    server.clearRequests();
    start();
    EXPECT_TRUE(window->LoadApp());
    EXPECT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
    // Only the check-in notice reaches the server.
    server.waitForRequests(1, std::chrono::milliseconds(3000));
    for (const auto& r : server.requests()) EXPECT_EQ(r.json()["cmd"], "checkin");
}

TEST_F(MainFormTest, LoginErrorsAndFailedInstallsAreShownAndLeaveNoForms)
{
    start();
    QApplication::processEvents();
    // The handler reads loginReply per request, so this change reaches the click below even though
    // the window has already started.
    loginReply = {{"error", "Unknown code"}};
    window->ePassword->setText("zz#" + server.url());
    window->btnLogin->click();
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
    EXPECT_EQ(messages.last().title, "Error at login.");
    // The message text is the title, then CRLF, then the server's error field.
    EXPECT_EQ(messages.last().text, "Error at login.\r\nUnknown code");

    messages.clear();
    // Two apps make the login show a list to pick from, and getAppReply makes the install of the
    // picked app fail.
    loginReply = {{"apps", json::array({{{"name", "A1"}}, {{"name", "A2"}}})}};
    getAppReply = {{"error", "App is locked"}};
    window->btnLogin->click();
    ASSERT_TRUE(waitUntil([&] { return window->List()->count() == 2; }));
    // Each app is a row with its name and the green bar at its left edge.
    auto* row = qobject_cast<TMyListBoxItem*>(window->List()->itemWidget(window->List()->item(1)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->lbl->text(), "A2");
    EXPECT_EQ(window->List()->item(1)->sizeHint().height(), 60);  // 50 high, 5 above and below
    const QImage look = row->grab().toImage();
    // x = 3 halfway down the row lies inside the bar.
    EXPECT_EQ(look.pixelColor(3, look.height() / 2).rgba(), 0xFF049638u);
    EXPECT_NE(look.pixelColor(3, 1).rgba(), 0xFF049638u);  // the bar leaves the margins free
    EXPECT_GE(row->lbl->x(), 8);
    // eListItemClick is called directly with the second row, in place of a user's pick.
    window->eListItemClick(window->List()->item(1));
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
    EXPECT_EQ(messages.last().title, "Error at downloading the app.");
    EXPECT_EQ(messages.last().text, "Error at downloading the app.\r\nApp is locked");
    // Kinds A and F both count zero, so the failed download left no rows of either kind.
    EXPECT_EQ(rows("A") + rows("F"), 0);
    EXPECT_EQ(window->mainAppPanel(), nullptr);
}

TEST_F(MainFormTest, StartFileLogsInWithItsCodeInItsOwnFolder)
{
    const QString startFile = homeDir() + "/go.pelstart";
    // The .pelstart file gives the server, key and app, so the start logs in without anyone using
    // the panel.
    writeFile(startFile, QString(R"({"server":"%1","activationkey":"K9","app":"Stock"})").arg(server.url()).toUtf8());
    start({startFile});
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    // A start from such a file keeps its data under QuickApps/<key>/<app>/, which is
    // QuickApps/K9/Stock/ here.
    EXPECT_EQ(Pelmora::AppDataSubFolder.get(), "QuickApps/K9/Stock/");
    EXPECT_TRUE(LocalDatabaseFile().contains("QuickApps/K9/Stock/"));
    EXPECT_EQ(server.requests().at(0).json()["key"], "K9");
}

TEST_F(MainFormTest, LocalTestModeInstallsTheDesignersFiles)
{
    const QString app = homeDir() + "/designer/demo.pel";
    writeFile(app, appText().toUtf8());
    // A .pel path together with "/debug" installs that file itself, under its file name, and sends
    // nothing to the server.
    start({app, "/debug"});
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    EXPECT_TRUE(Pelmora::IsLocalTestMode());
    EXPECT_TRUE(Pelmora::DebugMode);
    EXPECT_EQ(ReadSystemSetting(nullptr, "appname", ""), "demo.pel");
    EXPECT_EQ(rows("A"), 1);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MainFormTest, ADataRootThatCannotBeCreatedStopsTheStartWithAnError)
{
    // HOME points at a plain file, so no data folder can be made under it and the constructor
    // throws.
    writeFile(homeDir() + "/blocker", "x");
    qputenv("HOME", (homeDir() + "/blocker").toUtf8());
    EXPECT_THROW(TMainForm(TMainForm::TStartOptions{exePath, {}}), std::exception);
}

#include "engine/MainHost.h"

TEST_F(MainFormTest, AStartThatFailsLeavesNothingPointingAtItsWindow)
{
    // A damaged local database: the open's check refuses it and the window is not made.
    writeFile(homeDir() + "/Pelmora/QVDatabase", "not a database, only text");
    // A message window and the main host are set before the start, so the test can check that the
    // failed start leaves both as they were.
    QWidget other;
    SetMessageWindow(&other);
    const IMainHost* host = &MainHost();
    EXPECT_THROW(TMainForm(TMainForm::TStartOptions{exePath, {}}), std::exception);
    EXPECT_EQ(MessageWindow(), &other);
    EXPECT_EQ(&MainHost(), host);
    SetMessageWindow(nullptr);
}

#include "window/FSettings.h"
#include "platform/IniFile.h"

#include <QKeyEvent>

TEST_F(MainFormTest, RecentCodesArePickedAndDeletedFromTheList)
{
    start();
    QApplication::processEvents();
    // F4 is delivered as a press and a release sent straight to the code field.
    const auto f4 = [&] {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
        QApplication::sendEvent(window->ePassword, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier);
        QApplication::sendEvent(window->ePassword, &up);
    };
    f4();
    EXPECT_TRUE(window->pLogin->isVisible()) << "F4 without logins.ini does nothing";

    writeFile(GetAppDataPath() + "logins.ini", "k1=http://one\nk2=http://two\n");
    f4();
    ASSERT_TRUE(window->List()->isVisible());
    ASSERT_EQ(window->List()->count(), 2);

    auto* row = qobject_cast<TActivationCodeListBoxItem*>(window->List()->itemWidget(window->List()->item(0)));
    ASSERT_NE(row, nullptr);
    // Emitting the picture's clicked signal deletes that code; the wait allows the list and
    // logins.ini to be updated after this returns.
    emit row->img->clicked();
    ASSERT_TRUE(waitUntil([&] { return window->List()->count() == 1; }));
    QFile logins(GetAppDataPath() + "logins.ini");
    ASSERT_TRUE(logins.open(QIODevice::ReadOnly));
    EXPECT_EQ(logins.readAll(), "k2=http://two\n");

    // Picking the remaining row copies its code into the field and stores the code and its server
    // as settings, and the login panel stays.
    emit window->List()->itemClicked(window->List()->item(0));
    EXPECT_EQ(window->ePassword->text(), "k2");
    EXPECT_EQ(ReadSystemSetting(nullptr, "password", ""), "k2");
    EXPECT_EQ(ReadSystemSetting(nullptr, "server", ""), "http://two");
    EXPECT_TRUE(window->pLogin->isVisible());
}

// The recent-codes list shows each code with its delete picture at the right of the row.
TEST_F(MainFormTest, RecentCodesShowTheirDeletePicture)
{
    start();
    writeFile(GetAppDataPath() + "logins.ini", "first-code=http://one\nsecond-code=http://two\n");
    QKeyEvent down(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QApplication::sendEvent(window->ePassword, &down);
    QKeyEvent f4(QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier);
    QApplication::sendEvent(window->ePassword, &f4);
    ASSERT_TRUE(window->List()->isVisible());
    ASSERT_EQ(window->List()->count(), 2);
    QApplication::processEvents();

    const QImage shot = TakeScreenshot(window->List(), "recent-codes");
    for (int i = 0; i < 2; ++i) {
        auto* row = qobject_cast<TActivationCodeListBoxItem*>(window->List()->itemWidget(window->List()->item(i)));
        ASSERT_NE(row, nullptr);
        // Both rectangles are mapped into list coordinates, so they can be compared with each
        // other and with the list's width.
        const QRect picture(row->img->mapTo(window->List(), QPoint(0, 0)), row->img->size());
        const QRect text(row->lbl->mapTo(window->List(), QPoint(0, 0)), row->lbl->size());
        EXPECT_FALSE(row->img->pixmap().isNull());
        EXPECT_GE(picture.width(), 40);
        EXPECT_FALSE(picture.intersects(text)) << i;
        // The picture begins in the right half of the list.
        EXPECT_GT(picture.left(), window->List()->width() / 2) << i;
        // The red disc of the picture shows in the list.
        EXPECT_GT(PixelsNear(shot, picture, qRgb(0xD8, 0x3A, 0x32), 20), 300) << i;
    }
}


TEST_F(MainFormTest, SettingsDialogStoresServerAndDeviceName)
{
    start();
    // answerForm hands the dialog that Image1Click opens to this callback, which fills and saves
    // it in place of a user; the callback's return value stands as the dialog's result.
    messages.answerForm([](QDialog& d) {
        auto& form = dynamic_cast<TSettingsForm&>(d);
        EXPECT_EQ(form.lblDeviceId->text(), Pelmora::ClientId.get());
        // With no server stored yet, the field shows BuiltInAppServer(3).
        EXPECT_EQ(form.eServer->text(), BuiltInAppServer(3));
        form.eServer->setText("http://srv:81");
        form.eDeviceName->setText("Scanner 2");
        form.Save();
        return int(d.result());
    });
    window->Image1Click();
    EXPECT_EQ(ReadSystemSetting(nullptr, "server", ""), "http://srv:81");
    EXPECT_EQ(ReadSystemSetting(nullptr, "devicename", ""), "Scanner 2");
    EXPECT_EQ(Pelmora::ClientName.get(), "Scanner 2");
}

TEST_F(MainFormTest, AStoredPositionOutsideTheDesktopOpensAtZero)
{
    TIniFile ini(GetUserIniPath());
    // Left 50000 lies beyond any desktop while Top 3 is within, and the window is expected at x =
    // 0.
    ini.WriteInteger("Client", "Left", 50000);
    ini.WriteInteger("Client", "Top", 3);
    ASSERT_TRUE(ini.save());
    start();
    // The test waits, because the position may be applied after start returns.
    ASSERT_TRUE(waitUntil([&] { return window->x() == 0; }));
    window->move(7, 9);
    // Closing writes the window's position back to the same ini file, under Client/Left and
    // Client/Top.
    window->close();
    const TIniFile saved(GetUserIniPath());
    EXPECT_EQ(saved.ReadInteger("Client", "Left", -1), window->x());
    EXPECT_EQ(saved.ReadInteger("Client", "Top", -1), window->y());
}

TEST_F(MainFormTest, TheVersionCheckTimerRunsOnlyBesideTheUpgradeProgram)
{
    // The timer is armed only when PelmoraUpgrade.exe sits beside the executable, in homeDir/bin
    // here; its interval is 10 seconds in both cases.
    for (const bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "upgrade program present" : "no upgrade program");
        const QString program = homeDir() + "/bin/PelmoraUpgrade.exe";
        if (upgrade) writeFile(program, "x");
        else QFile::remove(program);
        start();
        QApplication::processEvents();
        EXPECT_EQ(window->timerCheckVersion.isActive(), upgrade);
        EXPECT_EQ(window->timerCheckVersion.interval(), 10000);
        window.reset();
    }
}

#include <QThread>
#include <thread>

TEST_F(MainFormTest, ClosingWaitsForASyncThatHandsWorkToTheWindow)
{
    start();
    // SyncRunning is set so that close treats a cycle as running and has to wait for it.
    Pelmora::SyncRunning = true;
    bool handedOver = false;
    // A cycle that needs the main thread before it can end, as a real one does.
    std::thread cycle([&] {
        while (!Pelmora::SyncAbort) QThread::msleep(5);
        // BlockingQueuedConnection waits until the main thread runs the lambda, so close must keep
        // handling events while it waits for SyncRunning to drop; otherwise both threads would
        // block each other.
        QMetaObject::invokeMethod(qApp, [&] { handedOver = true; }, Qt::BlockingQueuedConnection);
        Pelmora::SyncRunning = false;
    });
    window->close();
    // join returns only after the thread has handed over its work and cleared SyncRunning.
    cycle.join();
    EXPECT_TRUE(handedOver);
    EXPECT_FALSE(Pelmora::SyncRunning);
}

TEST_F(MainFormTest, TheAppsSyncIntervalArmsTheSyncTimer)
{
    const QString app = homeDir() + "/designer/tmp_sync.pel";
    // SyncInterval=5 in the app line gives a timer of 5 minutes, that is 5 * 60000 ms.
    writeFile(app, AppBuilder().appLine("SyncInterval=5").screen("Main").action("Wait", "Scripted").text().toUtf8());
    start({app});
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    EXPECT_TRUE(window->timerSync.isActive());
    EXPECT_EQ(window->timerSync.interval(), 5 * 60000);
    // Logout stops the timer, shows the login panel and removes the installed app's kind A rows.
    window->Logout();
    EXPECT_FALSE(window->timerSync.isActive());
    EXPECT_TRUE(window->pLogin->isVisible());
    EXPECT_EQ(rows("A"), 0);
}

TEST_F(MainFormTest, AnAppThatFailsToLoadIsReportedAndTheLoginPanelReturns)
{
    const QString app = homeDir() + "/designer/broken.pel";
    writeFile(app, "Screen begin\r\n240\r\nScreen end\r\n");  // a one-line "Screen" section
    start({app});
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
    EXPECT_EQ(messages.last().title, "Error at loading the app.");
    EXPECT_EQ(window->mainAppPanel(), nullptr);
    EXPECT_TRUE(window->pLogin->isVisible());
    // No scripted action ran, so loading stopped before any screen of the app was run.
    EXPECT_EQ(kinds.executed(), QStringList());
}

TEST_F(MainFormTest, AFullScreenAppShowsItsWindowMaximizedWithoutBorder)
{
    struct Case {
        const char* what;
        QString settings;  // the settings file beside the program
        QString appLine;
        QStringList screen;
    };
    const Case cases[] = {
        {"the app asks for it", "", "Maximized=1", {}},
        {"the settings ask for it", "[Settings]\nFullScreen=1\n", "", {}},
        {"the screen asks for it", "", "", {"240", "320", "FullScreen=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // exePath + ".ini" is the settings file beside the program; it is removed so one case's
        // file does not carry over to the next.
        QFile::remove(exePath + ".ini");
        if (!c.settings.isEmpty()) writeFile(exePath + ".ini", c.settings.toUtf8());
        AppBuilder app;
        if (!c.appLine.isEmpty()) app.appLine(c.appLine);
        for (const QString& l : c.screen) app.line("Screen", l);
        const QString file = homeDir() + "/designer/tmp_full.pel";
        writeFile(file, app.screen("Main").action("Wait", "Scripted").text().toUtf8());
        start({file});
        ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isMaximized());
        // Each of the three switches must give the same maximized, frameless window.
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(window->mainAppPanel()->isVisible());
        window.reset();
    }
}

// The app server and the data server of an app with a table kept on the device.
class OfflineAppTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // The Json line points at the /json path of the same fake server, and SyncInterval=1 gives
        // a one-minute sync timer.
        const QString app = AppBuilder()
                                .appLine("SyncInterval=1")
                                .line("Json", server.url("/json"))
                                .line("CDS", "db")
                                .line("CDS", "ann")
                                .line("CDS", "secret")
                                .line("Fromserver", "Items|$0126items|$01521|$0027n;Name;name;;")
                                .screen("Main")
                                .action("Wait", "Scripted")
                                .text();
        // getAppReply is replaced after the base SetUp, so the login installs this app instead of
        // appText's.
        getAppReply = {{"forms", json::array({{{"name", "app.pel"}, {"data", app.toStdString()}}})}};
        server.onPost("/json", [](const FakeHttpServer::Request& r) {
            const json req = r.json();
            if (req["cmd"] == "Struct")
                return FakeHttpServer::Reply::json(
                    {{"Lines", json::array({{{"columns", json::array({{{"FieldName", "ItemNom"}, {"DataType", "INTEGER"}},
                                                                      {{"FieldName", "last_changed"}, {"DataType", "DATETIME"}},
                                                                      {{"FieldName", "name"}, {"DataType", "TEXT"}}})}}})}});
            // SyncFromServer gets an empty change set, so each cycle receives no rows from the
            // server.
            if (req["cmd"] == "SyncFromServer")
                return FakeHttpServer::Reply::json(
                    {{"columns", json::array()}, {"Lines", json::array()}, {"Deleted", json::array()}});
            // Every other command, SyncToServer among them, gets an empty "error"; after such a
            // reply the reinstall test finds the sent rows no longer pending.
            return FakeHttpServer::Reply::json({{"error", ""}});
        });
    }

    // The requests with that command, in the order they came.
    std::vector<json> requests(const std::string& cmd)
    {
        std::vector<json> out;
        for (const auto& r : server.requests())
            if (r.json().value("cmd", "") == cmd) out.push_back(r.json());
        return out;
    }
    bool waitFor(const std::string& cmd, int ms)
    {
        return waitUntil([&] { return !requests(cmd).empty(); }, ms);
    }
    bool waitCycleEnd()
    {
        // A cycle counts as ended once SyncRunning is false; the wait ends at once if no cycle has
        // started.
        return waitUntil([] { return !Pelmora::SyncRunning; });
    }
    void login()
    {
        start();
        window->ePassword->setText("abcd#" + server.url());
        window->btnLogin->click();
        ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    }
};

TEST_F(OfflineAppTest, TheFirstSyncRunsAsSoonAsTheAppLoadsAndAgainAfterARestart)
{
    login();
    // The ping and then SyncFromServer go out as soon as the app loads, without waiting for the
    // one-minute timer.
    EXPECT_TRUE(waitFor("ping", 2000));
    EXPECT_TRUE(waitFor("SyncFromServer", 5000));
    EXPECT_TRUE(window->timerSync.isActive());
    ASSERT_TRUE(waitCycleEnd());

    // close runs the window's closing steps, including the wait for a running sync, before reset
    // destroys it.
    window->close();
    window.reset();
    server.clearRequests();
    // The restart loads the installed app directly and syncs again.
    start();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; }));
    EXPECT_TRUE(waitFor("ping", 2000));
    EXPECT_TRUE(waitFor("SyncFromServer", 5000));
    ASSERT_TRUE(waitCycleEnd());
    window->close();
}

TEST_F(OfflineAppTest, AReinstallKeepsWhatTheDeviceHasNotSentAndTheNextCycleSendsIt)
{
    login();
    ASSERT_TRUE(waitFor("SyncFromServer", 5000));
    ASSERT_TRUE(waitCycleEnd());
    // A row added on the device (cds_add '1') and a deletion of id 42 are the pending changes that
    // must survive the reinstall.
    ExecuteSQL("INSERT INTO items (ItemNom, cds_add, name) VALUES (7, '1', 'typed on the device')");
    ExecuteSQL("INSERT INTO DeletedRecords (tableName, recId) VALUES ('items', 42)");

    server.clearRequests();
    // ReloadApp fetches the app again with getapp and must keep both pending changes.
    window->ReloadApp();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr && !requests("getapp").empty(); }));
    ASSERT_TRUE(waitFor("SyncToServer", 5000)) << messages.texts().join("\n").toStdString();
    ASSERT_TRUE(waitCycleEnd());
    const json sent = requests("SyncToServer").front();
    ASSERT_EQ(sent["Added"].size(), 1u);
    EXPECT_EQ(sent["Added"][0]["name"], "typed on the device");
    // The deleted id is sent as a string, so 42 becomes "42".
    EXPECT_EQ(sent["Deleted"].dump(), R"([{"id":"42"}])");
    // No message was shown, so neither the reinstall nor the cycle reported an error.
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    // Confirmed by the server: nothing waits any more.
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM items WHERE cds_add = '1'")->Value(0).toInt(), 0);
    EXPECT_EQ(SelectSQL("SELECT COUNT(*) FROM DeletedRecords")->Value(0).toInt(), 0);
    window->close();
}

#include "support/KeyboardTaps.h"
#include "support/WindowInput.h"

#include <QScreen>
#include <QTimer>

// The login's Settings dialog covers the window, which is taller with the keyboard's room than
// the screen: with its keyboard it is fitted to the screen, keys and controls all on it and
// none under the keyboard. Without the program's keyboard it covers the window as before.
TEST_F(MainFormTest, TheSettingsDialogFitsTheScreenWithItsKeyboard)
{
    start();
    window->activateWindow();
    // The window is made active so that the taps below reach it.
    QApplication::setActiveWindow(window.get());
    auto* settings = window->findChild<QPushButton*>("Image1");
    ASSERT_NE(settings, nullptr);
    // Runs first without and then with the program's keyboard, setting the global before the
    // dialog opens.
    for (const bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "the program's keyboard" : "no keyboard of the program");
        Pelmora::CustomKeyboardMode = custom;
        QRect dialogArea, keyboardArea, keysArea, free;
        QList<QRect> controls;
        QString typed;
        messages.answerForm([&](QDialog& d) {
            auto& form = dynamic_cast<TSettingsForm&>(d);
            // singleShot(0) runs this once form.exec() has started its loop, so the dialog is on
            // screen when it is tapped and measured.
            QTimer::singleShot(0, &form, [&] {
                TapOn(form.eDeviceName);
                TCustomKeyboard* keyboard = nullptr;
                // keyboard is assigned inside the condition, and the wait gives the keyboard up to
                // 3 seconds to appear for the tapped field.
                if (custom && waitUntil([&] { return (keyboard = window->KeyboardOf(&form)) && keyboard->isVisible(); }, 3000)) {
                    keyboardArea = QRect(keyboard->mapToGlobal(QPoint(0, 0)), keyboard->size());
                    // keysArea is the union of all the keys' rectangles, so its check below also
                    // covers the bottom row.
                    for (const TKeyboardKey* key : keyboard->Keys()) keysArea |= QRect(key->mapToGlobal(QPoint(0, 0)), key->size());
                    // Tapping "123" and then ":" must leave the field holding only ":", so the
                    // first tap types nothing into it.
                    TapKey(*keyboard, "123");
                    TapKey(*keyboard, ":");
                    typed = form.eDeviceName->text();
                }
                // Measured while the dialog is still open, before the cancel tap closes it.
                dialogArea = form.frameGeometry();
                free = form.screen()->availableGeometry();
                for (QWidget* w : QList<QWidget*>{form.eServer, form.eDeviceName, form.btnSave, form.btnCancel})
                    controls << QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
                TapOn(form.btnCancel);
                if (form.isVisible()) form.reject();  // the tap missed it
            });
            // The callback returns exec's result, so the dialog runs modally as it does for a
            // user.
            return form.exec();
        });
        TapOn(settings);
        ASSERT_FALSE(dialogArea.isEmpty());
        if (!custom) {
            // A window taller than the screen is covered as far as the screen goes.
            EXPECT_EQ(dialogArea, window->frameGeometry() & free) << "the dialog covers the window";
            EXPECT_TRUE(keyboardArea.isEmpty());
            continue;
        }
        ASSERT_FALSE(keyboardArea.isEmpty());
        // With the program's keyboard the whole dialog lies inside the screen's available area.
        EXPECT_TRUE(free.contains(dialogArea));
        EXPECT_TRUE(free.contains(keysArea)) << "the bottom row on the screen";
        EXPECT_EQ(typed, ":");
        for (const QRect& control : controls) {
            EXPECT_TRUE(free.contains(control));
            EXPECT_FALSE(control.intersects(keyboardArea));
        }
    }
}
