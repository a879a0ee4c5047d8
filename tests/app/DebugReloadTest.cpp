/*
 * Starts an app written to a temporary file with the debug option, reloads it, and checks the
 * debugger window's ties to each app. The old panel and its window must be freed by the reload.
 * The new app's window must point at the new panel, list both actions and select the one that just
 * ran.
 */
#include "app/SessionFixture.h"

#include "tools/FDebugForm.h"

#include <QListWidget>
#include <QPlainTextEdit>

// The debugger window belongs to the app it lists: a reload gives the new app its own.

class DebugReloadTest : public SessionTest {
protected:
    // Trims each row's text so padding in the list does not break comparisons; an empty list gives
    // an empty result.
    static QStringList Items(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text().trimmed();
        return out;
    }
};

TEST_F(DebugReloadTest, AReloadedAppStartedWithDebugGetsAWindowOfItsOwnActions)
{
    kinds.on("First", [](TScriptedAction&) { return faStop; });
    kinds.on("Second", [](TScriptedAction&) { return faStop; });
    const QString file = homeDir() + "/designer/tmp_app.pel";
    writeFile(file, AppBuilder().screen("Main").action("First", "Scripted").action("Second", "Scripted").text().toUtf8());
    window = std::make_unique<TMainForm>(TMainForm::TStartOptions{homeDir() + "/bin/pelmora", {file, "/debug"}});
    Pelmora::ServerAddress = appServer.url();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() != nullptr; })) << messages.texts().join("\n").toStdString();
    ASSERT_TRUE(Pelmora::DebugMode);
    // QPointer becomes null once its object is destroyed, which is what the checks after the
    // reload rely on.
    QPointer<TAppPanel> before = window->mainAppPanel();
    QPointer<TDebugForm> firstForm = window->DebugForm();
    ASSERT_TRUE(firstForm);
    EXPECT_EQ(firstForm->AppPanel, before.data());

    window->ReloadApp();
    ASSERT_TRUE(waitUntil([&] { return window->mainAppPanel() && window->mainAppPanel() != before; }))
        << messages.texts().join("\n").toStdString();
    // Pending events are run before the pointers are checked, so the freeing of the old panel and
    // form has happened by then.
    QApplication::processEvents();
    flushDeletes();
    ASSERT_FALSE(before) << "the old app is freed";
    EXPECT_FALSE(firstForm) << "its debugger window went with it";

    // Run the new app: the window lists and shows its actions.
    TAppPanel* panel = window->mainAppPanel();
    // Cleared so that only what the new app runs is counted below.
    kinds.clearExecuted();
    panel->GotoAction("Second");
    panel->Run();
    QApplication::processEvents();
    EXPECT_EQ(kinds.executed(), QStringList{"Second"});
    TDebugForm* form = window->DebugForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->AppPanel, panel);
    const QStringList items = Items(form->eActions);
    EXPECT_TRUE(items.contains("First") && items.contains("Second")) << items.join(",").toStdString();
    // Having run Second, the window is expected to select that action as its current item.
    form->ShowQueued();
    ASSERT_NE(form->eActions->currentItem(), nullptr);
    EXPECT_EQ(form->eActions->currentItem()->text().trimmed(), "Second");
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}
