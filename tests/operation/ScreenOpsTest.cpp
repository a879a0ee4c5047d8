/*
 * Tests operations that act on screen elements, windows and system notifications, adding the
 * FileView action kind on top of the base fixture. loadTableApp shows the three-row Items table in
 * element T before the holds and the operation. A test can then run Op directly with GotoAction or
 * as a background run from Start. Most tests repeat the run in the background, where any work
 * needing the main thread is either moved there or refused with a message.
 */
#include "OperationFixture.h"

#include "actions/FProgress.h"
#include "elements/ActionOutput.h"
#include "engine/PelmoraClassesGlobals.h"
#include "table/TableFixture.h"
#include "triggers/FScan.h"
#include "engine/ProgressOverlay.h"

#include <QApplication>
#include <QFrame>
#include <QSystemTrayIcon>

// Operations that reach screen elements, windows and the platform's notifications.

class ScreenOps : public OperationTest {
protected:
    void SetUp() override
    {
        OperationTest::SetUp();
        // FileView is registered here and removed in TearDown, because the base fixture
        // unregisters only its own four kinds.
        RegisterActionTable();
    }
    void TearDown() override
    {
        ActionFactory().Unregister("FileView");
        OperationTest::TearDown();
    }

    // The items table with three rows shown in the table element T, then the hold Start, the
    // operation Op and the hold Done.
    void loadTableApp(const QStringList& opItems)
    {
        AppBuilder app;
        app.line("import", TableTest::itemsDefinition()).variable("R", "").screen("Main");
        app.action("T", "FileView",
                   TableItems({{60, "code", 0, 0, 20}, {100, "name", 60, 0, 20}}, {"Code", "Name"},
                              {P(67, "Items"), P(210, "1"), P(103, "20")}));
        app.action("Start", "Holde").action("Op", "Mathematical", opItems).action("Done", "Holde");
        load(app);
    }
};

TEST_F(ScreenOps, SelectsTheTableRowOfARecordId)
{
    // The table is created from the items definition before the three inserts, which the cases
    // below expect to carry record ids 1 to 3.
    CreateLocalTable(nullptr, *ImportTableFromDef(TableTest::itemsDefinition()), QString());
    for (const char* name : {"Item 1", "Item 2", "Item 3"})
        ExecuteSQL("INSERT INTO Items (code, name) VALUES ('c', :n)", {{"n", name}});
    struct Case {
        const char* id;
        const char* selected;  // record id of the selected row afterwards
        const char* name;
    };
    // The rows come newest first, the first one selected.
    const Case cases[] = {{"2", "2", "Item 2"}, {"1", "1", "Item 1"}, {"9", "3", "Item 3"}, {"", "3", "Item 3"}};
    // Ids 2 and 1 move the selection to those rows, while the unknown id 9 and an empty id leave
    // row 3 selected.
    for (bool background : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.id) + (background ? " background" : " foreground"));
            loadTableApp({P(269, "32"), P(184, "T"), P(31, c.id)});
            // Every load starts with row 3 selected, so a case that changes nothing ends on 3.
            ASSERT_EQ(value("T.SelectedRow"), "3");
            if (background) {
                EXPECT_EQ(RunInBackground(*panel, "Start"), "");
            } else {
                panel->GotoAction("Op");
                panel->Run();
                EXPECT_EQ(lastStop(), "Done");
            }
            EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
            EXPECT_EQ(value("T.SelectedRow"), c.selected);
            EXPECT_EQ(value("T.Name"), c.name);
        }
    }
    // Naming R, which is a variable, as the table gives an error instead.
    loadTableApp({P(269, "32"), P(184, "R"), P(31, "2")});
    panel->GotoAction("Op");
    panel->Run();
    EXPECT_EQ(reported(), "Action R is not a table.");
}

TEST_F(ScreenOps, NotificationsGoThroughOneCentre)
{
    load(opApp({P(269, "29"), P(31, "Stock is low"), P(29, "R")}));
    EXPECT_EQ(lastStop(), "Done");
    EXPECT_EQ(messages.count(), 0);
    // The centre is held in a QPointer, so it reads as null once the tray icon is deleted.
    const QPointer<QSystemTrayIcon> centre = op()->FNotificationCentre;
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->objectName(), "PelmoraNotification");
    // No result is sent, even with a target.
    EXPECT_EQ(value("R"), "");

    panel->GotoAction("Op");
    panel->Run();
    // A second run reuses the same centre instead of making another one.
    EXPECT_EQ(op()->FNotificationCentre, centre);

    // A background run has the centre made on the main thread.
    load(opApp({P(269, "29"), P(31, "Stock is low")}));
    // Deleting the centre makes the background run create a new one, and that new one must live on
    // the application's thread.
    delete op()->FNotificationCentre;
    EXPECT_EQ(RunInBackground(*panel, "Main"), "");
    ASSERT_TRUE(op()->FNotificationCentre);
    EXPECT_EQ(op()->FNotificationCentre->thread(), qApp->thread());
}

TEST_F(ScreenOps, ScanFormOpensAfterTheProgressPanelCloses)
{
    QWidget window;
    window.resize(300, 400);
    window.show();
    AppBuilder app;
    app.variable("R", "").screen("Main").action("Start", "Holde").action("Op", "Mathematical", {P(269, "16"), P(29, "R")});
    app.action("Done", "Holde");
    load(app);
    // A progress overlay is shown first, and running the scan must close it before the form opens.
    ProgressOverlay::ensure(&window);
    ProgressOverlay::present("Searching...", true);
    ASSERT_TRUE(ProgressOverlay::exists());

    panel->GotoAction("Op");
    panel->Run();
    EXPECT_FALSE(ProgressOverlay::exists());
    // The form that hands its code to this operation.
    TScanForm* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TScanForm*>(w); f && f->isVisible() && f->resultAction.get() == op()) form = f;
    ASSERT_NE(form, nullptr);
    form->close();
    // Closing and deleting the form without handing a code back must leave the panel no longer
    // running.
    delete form;
    EXPECT_FALSE(panel->FRunning);

    // A background run opens no window.
    EXPECT_EQ(RunInBackground(*panel, "Start"), "The scan form cannot open in a background run.");
}

TEST_F(ScreenOps, ImportProgressForm)
{
    // The main colour is set first so that the progress bar can be checked to take it.
    Pelmora::MainColor = QColor(0, 128, 64);
    QWidget window;
    window.setGeometry(100, 100, 700, 500);
    window.show();
    TProgressForm form(&window);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // Rectangle3 plus 16 in each direction equals the form's 513 by 38, so it is 497 by 22 with an
    // 8 pixel margin on every side.
    EXPECT_EQ(form.size(), QSize(513, 38));
    EXPECT_EQ(form.Rectangle3->size() + QSize(16, 16), form.size());
    EXPECT_EQ(form.Rectangle4->parentWidget(), form.Rectangle3);
    // The inner bar starts with no width.
    EXPECT_EQ(form.Rectangle4->width(), 0);
    EXPECT_EQ(form.Rectangle4->Color(), QColor(0, 128, 64));
    form.show();
    // The shown form must be centred on the parent window to within 2 pixels of Manhattan
    // distance.
    EXPECT_LE((form.frameGeometry().center() - window.frameGeometry().center()).manhattanLength(), 2);
}

TEST_F(ScreenOps, ImportWithoutDialogInABackgroundRunUsesTheMainThread)
{
    CreateLocalTable(nullptr, *ImportTableFromDef(TableTest::itemsDefinition()), QString());
    QFile f(GetAppDataPath("Downloads") + "more.csv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("d4;Fig\ne5;Kiwi\n");
    f.close();
    // The fields of the map are joined with QChar(1) and each field's parts with QChar(11): code
    // with 1 and 0, and name with 1 and 1.
    const QString fieldMap = QString("code") + QChar(11) + "1" + QChar(11) + "0" + QChar(1) + "name" + QChar(11) + "1" +
                             QChar(11) + "1";
    AppBuilder app;
    app.line("import", TableTest::itemsDefinition()).variable("R", "").screen("Main").action("Start", "Holde");
    app.action("Op", "Mathematical",
               {P(269, "5"), P(96, "Import"), P(93, "Items"), P(236, "more.csv"), P(294, "1"), P(295, ";"),
                P(293, fieldMap), P(105, "R")});
    load(app);
    EXPECT_EQ(RunInBackground(*panel, "Start"), "");
    // R receives the full path of the imported file.
    EXPECT_EQ(value("R"), GetAppDataPath("Downloads") + "more.csv");
    auto q = SelectSQL("SELECT code, name FROM Items ORDER BY ItemNom");
    QStringList rows;
    // The two lines of the semicolon-separated file must become two rows, with code and name in
    // their own columns.
    for (; !q->Eof(); q->Next()) rows << q->Value(0).toString() + "|" + q->Value(1).toString();
    EXPECT_EQ(rows, (QStringList{"d4|Fig", "e5|Kiwi"}));
    // The progress form is gone with the import.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<TProgressForm*>(w));
}
