#include "search/SearchFixture.h"

#include "elements/ActionInput.h"
#include "elements/ActionInputEditors.h"
#include "elements/ActionInputLookup.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/FakeHttpServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>

using nlohmann::ordered_json;

namespace {

QList<TItem> shoesAndHats()
{
    return {{"A1", "Red shoe", "x"}, {"B2", "Blue shoe", "x"}, {"C3", "Green hat", "x"}};
}

QList<TItem> people()
{
    return {{"A1", "Anna", "x"}, {"B2", "O'Neil", "x"}, {"C3", "Olga", "x"}, {"D4", "Oscar", "x"}};
}

void sendKey(QWidget* w, QEvent::Type type, int key, const QString& text)
{
    QKeyEvent e(type, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
}

// A typed character: the key goes down, the edit takes it, the key comes up.
void typeChar(QWidget* w, QChar c)
{
    const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : (c == '\'' ? Qt::Key_Apostrophe : 0);
    sendKey(w, QEvent::KeyPress, key, QString(c));
    sendKey(w, QEvent::KeyRelease, key, QString(c));
}
void tap(QWidget* w, int key)
{
    sendKey(w, QEvent::KeyPress, key, QString());
    sendKey(w, QEvent::KeyRelease, key, QString());
}

}  // namespace

class LookupTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        RegisterActionInput();
        ElementServices() = TElementServices{};
        RegisterInputDropDowns();
        // What follows the input ends the run, so that the user's keys are taken.
        kinds.on("Stop", [](TScriptedAction&) { return faStop; });
        Pelmora::ClientId = QStringLiteral("dev-1");
        Pelmora::CdsServer = QStringLiteral("shopdb");
        Pelmora::CdsUserName = QStringLiteral("clerk");
        Pelmora::CdsPassword = QStringLiteral("s3cret");
        Pelmora::CdsApiServer = server.url();
    }
    void TearDown() override
    {
        ElementServices() = TElementServices{};
        SearchTest::TearDown();
    }
    // The multi search S over all items, then the drop-down input I reached by each outcome.
    AppBuilder dropDownApp(const QString& fields)
    {
        return AppBuilder()
            .line("import", itemsDefinition())
            .screen("Main")
            .action("S", "Search", {P(110, "1"), P(76, "code"), P(109, "Not Equal"), P(73, "none"), P(27, fields),
                                    P(71, "Items"), P(77, "I"), P(78, "I"), P(245, "I")})
            .action("I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(137, "DropDown"), P(158, "S")})
            .action("Stop", "Scripted");
    }
    // The server table "Products" and the lookup input I on it.
    static AppBuilder serverApp()
    {
        return AppBuilder()
            .line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x;name;Name;c2;x"))
            .screen("Main")
            .action("I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(303, "Products"), P(304, "c1"), P(305, "c2")});
    }
    TActionInput* input(const QString& name = "I") { return dynamic_cast<TActionInput*>(panel->FindAction(name)); }
    static QStringList texts(TActionInput* in)
    {
        auto* popup = DropDownPopupOf(*in);
        QStringList out;
        if (!popup) return out;
        for (int i = 0; i < popup->List()->count(); ++i) out << popup->List()->item(i)->text();
        return out;
    }
    static bool popupOpen(TActionInput* in)
    {
        return IsDropDownListOpen(*in);
    }

    FakeHttpServer server;
};

TEST_F(LookupTest, DropDownListFollowsItsSearch)
{
    createItems(shoesAndHats());
    // Two result columns: keys are codes, texts names. The input waits after the search.
    load(AppBuilder()
             .line("import", itemsDefinition())
             .screen("Main")
             .action("I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(137, "DropDown"), P(158, "S")}));
    EXPECT_EQ(messages.last().text, "Error in action I\r\nThis input was not initialized.");
    load(dropDownApp(Fields({Field("Code", "code"), Field("Name", "name")})));
    TActionInput* in = input();
    ASSERT_NE(in, nullptr);
    // The run reached the input and opened its list.
    EXPECT_TRUE(popupOpen(in));
    tap(in->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(popupOpen(in));
    EXPECT_EQ(in->Extras().DropDownKeys, (QStringList{"A1", "B2", "C3"}));
    EXPECT_EQ(in->Extras().DropDownValues, (QStringList{"Red shoe", "Blue shoe", "Green hat"}));

    in->SetValue(QString(), "B2");
    EXPECT_EQ(in->Edit()->text(), "Blue shoe");
    tap(in->Edit(), Qt::Key_Down);
    EXPECT_EQ(in->GetValue(QString(), nullptr), "C3");
    tap(in->Edit(), Qt::Key_Down);
    EXPECT_EQ(in->GetValue(QString(), nullptr), "C3");
    tap(in->Edit(), Qt::Key_Up);
    tap(in->Edit(), Qt::Key_Up);
    EXPECT_EQ(in->GetValue(QString(), nullptr), "A1");
    EXPECT_EQ(in->Edit()->text(), "Red shoe");

    // Space opens the list; the focus stays in the edit, Down and Enter choose in the list.
    tap(in->Edit(), Qt::Key_Space);
    ASSERT_TRUE(popupOpen(in));
    EXPECT_EQ(texts(in), (QStringList{"Red shoe", "Blue shoe", "Green hat"}));
    tap(in->Edit(), Qt::Key_Down);
    tap(in->Edit(), Qt::Key_Return);
    EXPECT_FALSE(popupOpen(in));
    EXPECT_EQ(in->GetValue(QString(), nullptr), "B2");
    EXPECT_EQ(in->Edit()->text(), "Blue shoe");

    // The search runs again without B2: the chosen key has no text any more.
    const auto runSearch = [&] {
        search()->FIsRefreshing = true;
        search()->Execute(false);
        search()->FIsRefreshing = false;
        panel->Notify(ntExecute, "S");
    };
    ExecuteSQL("UPDATE Items SET name = 'Navy shoe' WHERE code = 'B2'");
    runSearch();
    EXPECT_EQ(in->Edit()->text(), "Navy shoe");
    ExecuteSQL("DELETE FROM Items WHERE code = 'B2'");
    runSearch();
    EXPECT_EQ(in->Edit()->text(), "");

    tap(in->Edit(), Qt::Key_Delete);
    EXPECT_EQ(in->GetValue(QString(), nullptr), "");
}

TEST_F(LookupTest, OneColumnResultsAreKeyedByRecordIds)
{
    createItems(shoesAndHats());
    load(dropDownApp(Fields({Field("Name", "name")})));
    EXPECT_EQ(input()->Extras().DropDownValues.size(), 3);
    QStringList ids;
    for (int i = 0; i < search()->GetDataset()->GetRecordCount(); ++i)
        ids << QString::number(search()->GetDataset()->GetRecord(i)->RecId);
    EXPECT_EQ(input()->Extras().DropDownKeys, ids);
}

TEST_F(LookupTest, LocalLookupBindsTheTypedText)
{
    createItems(people());
    load(AppBuilder()
             .line("import", itemsDefinition())
             .screen("Main")
             .action("I", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(303, "Items"), P(304, "code"), P(305, "name")}));
    TActionInput* in = input();
    ASSERT_NE(in, nullptr);
    const struct {
        QString typed;
        QStringList texts;
    } cases[] = {
        {"", {"Anna", "O'Neil", "Olga", "Oscar"}},
        {"O", {"O'Neil", "Olga", "Oscar"}},
        {"O'", {"O'Neil"}},
        {"'", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QStringList keys, shown;
        RunLookup(*in, c.typed, keys, shown);
        EXPECT_EQ(shown, c.texts);
        EXPECT_EQ(keys.size(), shown.size());
    }

    // Typing opens the list and looks up at every key release; Enter takes the key.
    typeChar(in->Edit(), 'O');
    typeChar(in->Edit(), '\'');
    ASSERT_TRUE(popupOpen(in));
    EXPECT_EQ(texts(in), QStringList{"O'Neil"});
    tap(in->Edit(), Qt::Key_Return);
    EXPECT_EQ(in->FValue, "B2");
    EXPECT_EQ(in->Edit()->text(), "O'Neil");
}

TEST_F(LookupTest, ServerLookupDoublesQuotesInTheScript)
{
    std::atomic<int> calls{0};
    server.setDefault([&](const FakeHttpServer::Request&) {
        ++calls;
        return FakeHttpServer::Reply::json(
            {{"error", ""}, {"Rows", ordered_json::array({{{"c1", "B2"}, {"c2", "O'Neil"}}})}});
    });
    load(serverApp());
    TActionInput* in = input();
    ASSERT_NE(in, nullptr);
    QStringList keys, shown;
    RunLookup(*in, "O'N", keys, shown);
    EXPECT_EQ(keys, QStringList{"B2"});
    EXPECT_EQ(shown, QStringList{"O'Neil"});
    ordered_json expected = ordered_json::object();
    expected["cmd"] = "Search";
    expected["appid"] = "dev-1";
    expected["client"] = "osx";
    expected["dbname"] = "shopdb";
    expected["user"] = "clerk";
    expected["pass"] = "s3cret";
    expected["table"] = "T17";
    expected["type"] = "MultiSearch";
    expected["Columns"] = ordered_json::array({{{"FieldName", "c1"}}, {{"FieldName", "c2"}}});
    expected["script"] = "SELECT `c1`, `c2` FROM Products WHERE `c2` LIKE 'O''N%' ESCAPE '!' ORDER BY `c2` LIMIT 30";
    EXPECT_EQ(server.lastJson().dump(), expected.dump());

    // A reply with an error leaves the list empty and shows nothing.
    server.setDefault([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::json({{"error", "no such table"}});
    });
    RunLookup(*in, "O", keys, shown);
    EXPECT_TRUE(keys.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(LookupTest, KeysTypedDuringASlowServerLookupRunOneMoreLookupWithTheLatestText)
{
    QStringList scripts;
    QMutex lock;
    QPointer<QWidget> edit;
    server.setDefault([&](const FakeHttpServer::Request& r) {
        {
            QMutexLocker l(&lock);
            scripts << QString::fromStdString(r.json()["script"].get<std::string>());
            // While the first lookup is in flight the user types two more letters.
            if (scripts.size() == 1 && edit) {
                for (const QChar c : QString("sc")) {
                    const int key = Qt::Key_A + (c.toUpper().unicode() - 'A');
                    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
                    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
                }
                QThread::msleep(300);
            }
        }
        return FakeHttpServer::Reply::json({{"error", ""}, {"Rows", ordered_json::array()}});
    });
    load(serverApp());
    TActionInput* in = input();
    ASSERT_NE(in, nullptr);
    edit = in->Edit();
    typeChar(in->Edit(), 'O');
    waitFor([&] { return in->Edit()->text() == "Osc"; }, 3000);
    QCoreApplication::processEvents();
    EXPECT_EQ(in->Edit()->text(), "Osc");
    QMutexLocker l(&lock);
    ASSERT_FALSE(scripts.isEmpty());
    EXPECT_TRUE(scripts.first().contains("LIKE 'O%'")) << scripts.first().toStdString();
    EXPECT_TRUE(scripts.last().contains("LIKE 'Osc%'")) << scripts.last().toStdString();
    EXPECT_LE(scripts.size(), 3);
}

TEST_F(LookupTest, DropDownScreensOpenFromTheInputAndTakeItsText)
{
    QStringList seen;
    kinds.on("Pick", [&](TScriptedAction&) {
        seen << Pelmora::DropDownInput.get()->GetDropDownOwner() + ":" + Pelmora::DropDownInput.get()->GetDropDownText();
        Pelmora::DropDownInput.get()->SetDropDownText("Chosen");
        return faStop;
    });
    kinds.on("Pick2", [](TScriptedAction&) { return faStop; });
    load(AppBuilder()
             .screen("Main")
             .action("Auto", "Barcode Textbox", {P(4, "200"), P(3, "30"), P(287, "Choices")})
             .action("Fixed", "Barcode Textbox", {P(2, "40"), P(4, "200"), P(3, "30"), P(287, "List")})
             .action("Lost", "Barcode Textbox", {P(2, "80"), P(4, "200"), P(3, "30"), P(287, "Nowhere")})
             .action("Stop", "Scripted")
             .screen("Choices", {P(286, "1")})
             .action("Pick", "Scripted")
             .screen("List")
             .action("Pick2", "Scripted"));
    TActionInput* autoIn = input("Auto");
    TActionInput* fixed = input("Fixed");
    TActionInput* lost = input("Lost");
    ASSERT_TRUE(autoIn && fixed && lost);
    EXPECT_FALSE(autoIn->Edit()->isReadOnly());
    EXPECT_TRUE(fixed->Edit()->isReadOnly());
    EXPECT_EQ(lost->Extras().DropDownScreenAction, nullptr);
    EXPECT_FALSE(lost->Edit()->isReadOnly());

    // Typing in the auto-complete input opens its screen, which reads and answers.
    panel->GotoAction("Stop");
    panel->Run();
    typeChar(autoIn->Edit(), 'O');
    EXPECT_EQ(seen, QStringList{"Auto:O"});
    EXPECT_EQ(autoIn->Edit()->text(), "Chosen");
    // Left and right only move the cursor.
    tap(autoIn->Edit(), Qt::Key_Left);
    EXPECT_EQ(seen.size(), 1);

    // The other screen opens with Space; Backspace empties the edit.
    fixed->Edit()->setText("old");
    tap(fixed->Edit(), Qt::Key_Backspace);
    EXPECT_EQ(fixed->Edit()->text(), "");
    tap(fixed->Edit(), Qt::Key_Space);
    EXPECT_EQ(Pelmora::LastStop.get(), "Pick2");
    EXPECT_EQ(Pelmora::DropDownInput.get()->GetDropDownOwner(), "Fixed");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

// Typing while the lookup list is open only looks up: the change jump and auto-next wait for
// the choice.
TEST_F(LookupTest, TheChangeJumpAndAutoNextWaitWhileTheLookupListIsOpen)
{
    createItems(people());
    kinds.on("Changed", [](TScriptedAction&) { return faStop; });
    kinds.on("After", [](TScriptedAction&) { return faStop; });
    const QStringList lookup{P(4, "200"), P(3, "30"), P(303, "Items"), P(304, "code"), P(305, "name")};
    const struct {
        const char* kind;
        QStringList items;
        QString follower;
    } cases[] = {
        {"change jump", lookup + QStringList{P(164, "1"), P(165, "Changed")}, "Changed"},
        {"auto-next after two characters", lookup + QStringList{P(264, "1"), P(12, "2")}, "After"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        load(AppBuilder()
                 .line("import", itemsDefinition())
                 .screen("Main")
                 .action("I", "Barcode Textbox", c.items)
                 .action("After", "Scripted")
                 .action("Changed", "Scripted"));
        kinds.clearExecuted();
        TActionInput* in = input();
        ASSERT_NE(in, nullptr);
        typeChar(in->Edit(), 'O');
        typeChar(in->Edit(), 's');
        ASSERT_TRUE(popupOpen(in));
        EXPECT_EQ(texts(in), QStringList{"Oscar"});
        EXPECT_EQ(kinds.executed(), QStringList{});
        // The choice is the input's change.
        tap(in->Edit(), Qt::Key_Return);
        EXPECT_EQ(in->FValue, "D4");
        EXPECT_TRUE(kinds.executed().contains(c.follower)) << kinds.executed().join(',').toStdString();
    }
}

// The list is a window of its own: it closes when the input loses the focus, and when a jump
// hides the input with its screen.
TEST_F(LookupTest, TheLookupListClosesWhenTheInputLosesTheFocusOrItsScreenIsLeft)
{
    createItems(people());
    kinds.on("Changed", [](TScriptedAction&) { return faStop; });
    kinds.on("Shown", [](TScriptedAction&) { return faStop; });
    load(AppBuilder()
             .line("import", itemsDefinition())
             .screen("Main")
             .action("I", "Barcode Textbox",
                     {P(4, "200"), P(3, "30"), P(303, "Items"), P(304, "code"), P(305, "name"), P(164, "1"),
                      P(165, "Changed")})
             .action("Changed", "Scripted")
             .screen("Second")
             .action("Shown", "Scripted"));
    QLineEdit other(panel.get());
    other.setGeometry(0, 200, 100, 20);
    panel->show();
    panel->activateWindow();
    QApplication::setActiveWindow(panel.get());
    QCoreApplication::processEvents();
    TActionInput* in = input();
    ASSERT_NE(in, nullptr);
    in->Edit()->setFocus();
    ASSERT_TRUE(in->Edit()->hasFocus());

    typeChar(in->Edit(), 'O');
    ASSERT_TRUE(popupOpen(in));
    other.setFocus();
    ASSERT_TRUE(other.hasFocus());
    EXPECT_FALSE(popupOpen(in));
    // Closing shows the chosen entry's text (none here), which is no change of the user's.
    EXPECT_EQ(in->Edit()->text(), "");
    EXPECT_EQ(kinds.executed(), QStringList{});

    in->Edit()->setFocus();
    typeChar(in->Edit(), 'A');
    ASSERT_TRUE(popupOpen(in));
    panel->GotoAction("Second");
    panel->Run();
    EXPECT_FALSE(in->isVisible());
    EXPECT_FALSE(popupOpen(in));
    EXPECT_EQ(kinds.executed(), QStringList{"Shown"});
}

// While the widget part of an input tears its editor down, the editor still gets events (it
// loses the focus, for one) though the input is no longer whole: the drop-down's key
// handlers must be gone by then, leaving such a key to the widgets as they stand.
TEST_F(LookupTest, KeyHandlersAreGoneBeforeTheInputIsTornDown)
{
    createItems(shoesAndHats());
    load(dropDownApp(Fields({Field("Code", "code"), Field("Name", "name")})));
    TActionInput* in = input();
    ASSERT_NE(in, nullptr);
    tap(in->Edit(), Qt::Key_Escape);
    // Up with the list closed moves the choice: the handlers take it while the input stands.
    in->SetValue(QString(), "B2");
    tap(in->Edit(), Qt::Key_Up);
    EXPECT_EQ(in->GetValue(QString(), nullptr), "A1");

    // A child of the editor that goes first when the editor goes, and sends it Up as it goes.
    struct KeyOnTeardown : QWidget {
        using QWidget::QWidget;
        ~KeyOnTeardown() override { sendKey(parentWidget(), QEvent::KeyPress, Qt::Key_Up, QString()); }
    };
    (new KeyOnTeardown(in->Edit()))->lower();
    // A key no handler of the editor took goes on to the input.
    struct Reached : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Up) return false;
            ++keys;
            return true;
        }
    } reached;
    in->installEventFilter(&reached);

    panel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(reached.keys, 1);
}
