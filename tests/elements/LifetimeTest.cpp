#include "ElementsFixture.h"

#include <QPointer>

namespace {

QStringList at(int x, int y)
{
    return {P(1, QString::number(x)), P(2, QString::number(y)), P(4, "100"), P(3, "20")};
}

}  // namespace

// Elements point at their panel and screen without guards: the panel takes them down through
// its screens, so they go before either. Taking a panel down with the run stopped at an input
// (its editor loses the focus while the panel goes) and with a popup screen shown by
// notification, which moves it onto the screen under it, must leave no element behind and
// read no freed memory (run it under valgrind or ASan to see the latter).
TEST_F(ElementsTest, ElementsGoBeforeTheirScreenAndPanel)
{
    kinds.on("Stop", [](TScriptedAction&) { return faStop; });
    struct Case {
        const char* name;
        bool popup;
    };
    const Case cases[] = {{"input on the first screen", false}, {"input on a popup over it", true}};
    for (const Case& c : cases) {
        newPanel();
        AppBuilder app;
        app.screen("S", {P(130, "1")})
            .action("L", "Label", at(0, 0) + QStringList{P(18, "Text")})
            .action("B", "Button", at(0, 30) + QStringList{P(18, "Go")});
        if (c.popup) app.action("Stop", "Scripted").screen("P", {P(146, "1"), P(130, "1")});
        app.action("I", "Barcode Textbox", at(0, 60)).action("After", "Scripted");
        load(app);
        if (c.popup) {
            panel->FindAction("P")->Notify(ntShow, QString());
            panel->GotoAction("I");
            panel->Run();
            ASSERT_EQ(dynamic_cast<QWidget*>(panel->FindAction("P"))->parentWidget(),
                      dynamic_cast<QWidget*>(panel->FindAction("S")))
                << c.name;
        }
        ASSERT_NE(input("I")->Edit(), nullptr) << c.name;
        if (!c.popup) {
            ASSERT_TRUE(input("I")->Edit()->hasFocus()) << c.name;
        }

        const QList<QPointer<QWidget>> elements{label("L"), button("B"), input("I")};
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget>& e : elements) EXPECT_TRUE(e.isNull()) << c.name;
    }
}
