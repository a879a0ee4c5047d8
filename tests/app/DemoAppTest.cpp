#include "window/FMain.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "elements/ActionButton.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

// The demo app that `make run` starts, driven as a user would: fill the order form, press Send.
class DemoAppTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // The designer's folder is copied, so the run cannot touch the repository.
        const QString source = QStringLiteral(PELMORA_SOURCE_DIR) + "/examples/demo/demo.pel";
        demo = homeDir() + "/designer/demo.pel";
        QDir().mkpath(homeDir() + "/designer");
        ASSERT_TRUE(QFile::copy(source, demo));
        QDir().mkpath(homeDir() + "/designer/ToTerminal");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_SOURCE_DIR) + "/examples/demo/ToTerminal/Products.csv",
                                homeDir() + "/designer/ToTerminal/Products.csv"));
        window = std::make_unique<TMainForm>(TMainForm::TStartOptions{homeDir() + "/bin/pelmora", {demo}});
        window->show();
        ASSERT_TRUE(waitUntil([&] { return panel() && panel()->ActiveScreen; }))
            << messages.texts().join("\n").toStdString();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        PelmoraTest::TearDown();
    }
    template <class F>
    bool waitUntil(F cond, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return cond();
    }
    TAppPanel* panel() const { return window->mainAppPanel(); }
    void pressSend() { dynamic_cast<TActionButton*>(panel()->FindAction("Send"))->ButtonClick(); }

    QString demo;
    MessageCapture messages;
    std::unique_ptr<TMainForm> window;
};

TEST_F(DemoAppTest, AnOrderIsValidatedThenBranchedOnItsQuantity)
{
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "Main");
    // A form screen's run stops at its first text input.
    EXPECT_EQ(Pelmora::LastStop.get(), "Name");

    pressSend();  // nothing typed: the screen does not validate
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "Main");
    EXPECT_EQ(messages.last().text, "Name\r\nInsert something.");

    panel()->SetActionValue("Name", "Acme");
    panel()->SetActionValue("Qty", "12");
    pressSend();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "BigWait"; })) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "Big");

    dynamic_cast<TActionButton*>(panel()->FindAction("BigBack"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Name"; }));
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "Main");
    panel()->SetActionValue("Qty", "3");
    pressSend();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "SmallWait"; }));
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "Small");
}

#include "triggers/ScannedBarcode.h"

#include <QKeyEvent>

TEST_F(DemoAppTest, AScannerTypingAGs1CodeOpensTheScannedScreen)
{
    // Switched on as the trigger-control action does.
    panel()->FindTrigger("ScanT")->Activate(false);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    const QString code = "0104012345678901" "17260131" "10LOT7";
    for (const QChar c : code + "\r") {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        const int key = c == '\r' ? int(Qt::Key_Return) : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : Qt::Key_A + (c.unicode() - 'A');
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &up);
    }
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "ScannedWait"; })) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "Scanned");
    EXPECT_EQ(Pelmora::LastScan.get(), code);
    EXPECT_EQ(GetBarcodeValue("01"), "04012345678901");
    EXPECT_EQ(GetBarcodeValue("17"), "2026-01-31");
    EXPECT_EQ(GetBarcodeValue("10"), "LOT7");
}

TEST_F(DemoAppTest, StockScreenSearchesTheImportTableAndLoopsToAProductInStock)
{
    dynamic_cast<TActionButton*>(panel()->FindAction("StockBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "InStockWait"; }))
        << Pelmora::LastStop.get().toStdString() << " " << messages.texts().join("\n").toStdString();
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "InStock");
    // Four products are under the limit; the loop passes the two without stock.
    EXPECT_EQ(panel()->GetActionValueEx("Cheap.NumOfRows", nullptr), "4");
    EXPECT_EQ(panel()->GetActionValueEx("Cheap.Name", nullptr), "Rug");
    EXPECT_EQ(panel()->GetActionValueEx("Cheap.Row Number", nullptr), "4");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}
