#include "actions/ActionOperation.h"
#include "window/FMain.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "elements/ActionButton.h"
#include "elements/ActionTable.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/StatementServices.h"
#include "support/ShownChart.h"
#include "support/Waiting.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/Screenshot.h"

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
        adjustDemo();
        QDir().mkpath(homeDir() + "/designer/ToTerminal");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_SOURCE_DIR) + "/examples/demo/ToTerminal/Products.csv",
                                homeDir() + "/designer/ToTerminal/Products.csv"));
        QDir().mkpath(homeDir() + "/designer/Labels");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_SOURCE_DIR) + "/examples/demo/Labels/shelflabel",
                                homeDir() + "/designer/Labels/shelflabel"));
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
        return WaitUntil(cond, ms);
    }
    // A variant of the demo: changes the copy before the window starts.
    virtual void adjustDemo() {}
    TAppPanel* panel() const { return window->mainAppPanel(); }
    void pressSend() { dynamic_cast<TActionButton*>(panel()->FindAction("Send"))->ButtonClick(); }
    // Opens the product list in the active window; its table, null when it did not open.
    TActionTable* openProducts()
    {
        dynamic_cast<TActionButton*>(panel()->FindAction("ProductsBtn"))->ButtonClick();
        if (!waitUntil([&] { return Pelmora::LastStop.get() == "ProductListWait"; })) {
            ADD_FAILURE() << messages.texts().join("\n").toStdString();
            return nullptr;
        }
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        return dynamic_cast<TActionTable*>(panel()->FindAction("ProductTable"));
    }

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

#include "engine/ScannedBarcode.h"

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
    // The operations of the found screen: a text, arithmetic, an expression, a setting and a look-up.
    EXPECT_EQ(panel()->GetActionValueEx("Summary", nullptr), "Found: Rug");
    EXPECT_EQ(panel()->GetActionValueEx("TwoOfThem", nullptr),
              TActionOperation::Calculate(panel()->GetActionValueEx("Cheap.Price", nullptr), "*", "2"));
    EXPECT_EQ(panel()->GetActionValueEx("HalfLimit", nullptr), "5");
    EXPECT_EQ(panel()->GetActionValueEx("LastProduct", nullptr), "Rug");
    EXPECT_EQ(panel()->GetActionValueEx("CheapName", nullptr), "Rug");
}

#include "elements/ActionInput.h"
#include "window/PelmoraKeyboards.h"
#include "window/FLogout.h"
#include "support/KeyboardTaps.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>

TEST_F(DemoAppTest, TheOnScreenKeyboardTypesTheOrderAndEnterMovesOn)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    auto* name = dynamic_cast<TActionInput*>(panel()->FindAction("Name"));
    auto* qty = dynamic_cast<TActionInput*>(panel()->FindAction("Qty"));
    ASSERT_TRUE(name && qty);
    name->Edit()->setFocus();
    QApplication::processEvents();

    // The program's own keyboard in the bottom third of the window, serving the name.
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->isVisible());
    const QRect client = window->centralWidget()->rect();
    EXPECT_EQ(keyboard->geometry(), QRect(0, client.height() - client.height() / 3, client.width(), client.height() / 3));
    EXPECT_EQ(keyboard->Editor(), name->Edit());
    EXPECT_EQ(keyboard->FNumKeys, 12);
    for (const char* key : {"SHIFT", "aA", "cC", "mM", "eE"}) TapKey(*keyboard, key);
    EXPECT_EQ(name->Edit()->text(), "Acme");
    // Asked again for the editor it serves, the keyboard stays as it is.
    QPointer<TKeyboardKey> q = keyboard->FindKey("qQ");
    window->ShowKeyboard(name->Edit(), false);
    EXPECT_EQ(keyboard->FindKey("qQ"), q.data());

    // A picture of the window with the keyboard (the README shows it).
    const QImage shot = TakeScreenshot(window.get(), "demo-order");
    const QPoint inKey = keyboard->mapTo(window.get(), keyboard->FindKey("qQ")->geometry().topLeft() + QPoint(6, 6));
    EXPECT_EQ(shot.pixelColor(inKey * shot.devicePixelRatio()).rgba(), TCustomKeyboard::KeyColor);
    const QPoint gap = keyboard->mapTo(window.get(), keyboard->FindKey("qQ")->geometry().topLeft());
    EXPECT_EQ(shot.pixelColor(gap * shot.devicePixelRatio()).rgba(), TCustomKeyboard::BackgroundColor);

    // Enter finishes the input: the run goes on to the quantity, which gets the numeric keyboard.
    TapKey(*keyboard, "ENTER15");
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Qty"; }));
    QApplication::processEvents();
    EXPECT_EQ(panel()->GetActionValue("Name", false), "Acme");
    EXPECT_TRUE(keyboard->isVisible());
    EXPECT_EQ(keyboard->Editor(), qty->Edit());
    EXPECT_EQ(keyboard->FNumKeys, 4);
    for (const char* key : {"1", "2"}) TapKey(*keyboard, key);
    EXPECT_EQ(qty->Edit()->text(), "12");
}

TEST_F(DemoAppTest, LeavingTheDemoAsksForItsExitPassword)
{
    messages.answerForm([](QDialog& d) {
        auto& form = dynamic_cast<TLogoutForm&>(d);
        form.Edit1->setText("demo");
        form.btnLogout->click();
        return form.result();
    });
    window->AskLogout();
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 1);
    EXPECT_TRUE(window->pLogin->isVisible());
    EXPECT_EQ(panel(), nullptr);
}

TEST_F(DemoAppTest, AnOrderIsSavedIntoATableAndConfirmed)
{
    panel()->SetActionValue("Name", "Acme");
    panel()->SetActionValue("Qty", "4");
    QString shown;
    messages.answerForm([&](QDialog& d) {
        shown = d.windowTitle();
        return int(QDialog::Rejected);
    });
    dynamic_cast<TActionButton*>(panel()->FindAction("SaveBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty() && Pelmora::LastStop.get() == "Name"; }))
        << messages.texts().join("\n").toStdString();
    EXPECT_EQ(shown, "Information");
    auto q = SelectSQL("SELECT customer, qty FROM " + GetTableSqlName(*panel()->FindTableByName("Orders.csv"), panel()));
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->Value(0).toString(), "Acme");
    EXPECT_EQ(q->Value(1).toString(), "4");
}

TEST_F(DemoAppTest, ProductListShowsTheImportTable)
{
    dynamic_cast<TActionButton*>(panel()->FindAction("ProductsBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "ProductListWait"; }))
        << messages.texts().join("\n").toStdString();
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "ProductList");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Code", nullptr), "P03");  // sorted by name
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Name", nullptr), "Lamp");
    TakeScreenshot(window.get(), "demo-products");
}

#include "elements/ActionChart.h"
#include "elements/ActionInputLookup.h"
#include "elements/ActionOutput.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QListWidget>

TEST_F(DemoAppTest, OverviewChartsTheProductsAndLooksThemUpWhileTyping)
{
    dynamic_cast<TActionButton*>(panel()->FindAction("OverviewBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Pick"; }))
        << Pelmora::LastStop.get().toStdString() << " " << messages.texts().join("\n").toStdString();
    auto* chart = dynamic_cast<TActionChart*>(panel()->FindAction("StockChart"));
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(ShownChart(*chart)->series().size(), 1);
    ASSERT_NE(qobject_cast<QAbstractBarSeries*>(ShownChart(*chart)->series()[0]), nullptr);
    QStringList labels;
    for (QAbstractAxis* axis : ShownChart(*chart)->axes())
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) labels = categories->categories();
    EXPECT_EQ(labels, (QStringList{"Oak table", "Rug", "Vase"}));  // the products in stock
    auto* bar = dynamic_cast<TActionOutput*>(panel()->FindAction("StockBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->FValue, "4");

    auto* pick = dynamic_cast<TActionInput*>(panel()->FindAction("Pick"));
    ASSERT_NE(pick, nullptr);
    for (const QChar c : QString("Pi")) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(pick->Edit(), &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(pick->Edit(), &up);
    }
    auto* popup = DropDownPopupOf(*pick);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->List()->count(), 1);
    EXPECT_EQ(popup->List()->item(0)->text(), "Pine chair");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(pick->Edit(), &enter);
    EXPECT_EQ(pick->FValue, "P02");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

#include "elements/ActionTable.h"
#include "elements/ActionTableEdit.h"

TEST_F(DemoAppTest, TheProductListStockIsEditedInPlaceAndKeptWhenLeaving)
{
    TActionTable* products = openProducts();
    ASSERT_NE(products, nullptr);
    auto* stock = dynamic_cast<TGridCellInput*>(products->FRows[0]->Cells[products->FColumns[3]->CellIndex]);
    ASSERT_NE(stock, nullptr);
    stock->FEdit->setFocus();
    stock->FEdit->selectAll();
    QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    QApplication::sendEvent(stock->FEdit, &seven);

    // What a click does first: the window commits the open edit, which keeps the focus.
    ASSERT_TRUE(ElementServices().FinishTableEditing);
    ElementServices().FinishTableEditing();
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Stock", nullptr), "7");
    EXPECT_TRUE(stock->FEdit->hasFocus());

    // The edit stays in the table's records after leaving the screen.
    dynamic_cast<TActionButton*>(panel()->FindAction("ProductListBack"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return panel()->ActiveScreen->GetName() == "Main"; }));
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Name", nullptr), "Lamp");
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Stock", nullptr), "7");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

#include "support/KeyboardTaps.h"

TEST_F(DemoAppTest, ProductListSortsByHeaderClicksAndTakesArrowKeys)
{
    dynamic_cast<TActionButton*>(panel()->FindAction("ProductsBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "ProductListWait"; }));
    auto* table = dynamic_cast<TActionTable*>(panel()->FindAction("ProductTable"));
    ASSERT_NE(table, nullptr);
    const auto code = [&] { return panel()->GetActionValueEx("ProductTable.Code", nullptr); };
    THeaderLabel* price = table->FColumns[2]->HeaderLabel;
    ASSERT_NE(price, nullptr);
    for (const char* expected : {"P05", "P01"}) {  // cheapest first, then dearest first
        SendMouse(price, QEvent::MouseButtonPress, price->rect().center());
        SendMouse(price, QEvent::MouseButtonRelease, price->rect().center());
        EXPECT_EQ(code(), expected);
    }
    // A released key goes from the window to the focused table.
    Pelmora::FocusedTable = table;
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
    EXPECT_EQ(table->FSelectedRow, 1);
    EXPECT_EQ(code(), "P03");  // 9.5
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

#include "engine/PelmoraClassesGlobals.h"

TEST_F(DemoAppTest, TheScaleWeighsAndALabelIsPrintedToAFile)
{
    panel()->SetActionValue("Name", "Acme");
    dynamic_cast<TActionButton*>(panel()->FindAction("WeighBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "WeighWait"; }))
        << Pelmora::LastStop.get().toStdString() << " " << messages.texts().join("\n").toStdString();
    auto* weight = dynamic_cast<TActionInput*>(panel()->FindAction("WeightIn"));
    auto* state = dynamic_cast<TActionOutput*>(panel()->FindAction("ScaleState"));
    ASSERT_NE(weight, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(weight->Edit()->text(), "");
    EXPECT_EQ(state->FLbl->text(), "Connecting...");
    ASSERT_NE(Pelmora::SkaleListener.get(), nullptr);
    Pelmora::SkaleListener->OnWeight(1250);
    EXPECT_EQ(weight->Edit()->text(), "1250");

    QString shown;
    messages.answerForm([&](QDialog& d) {
        shown = d.windowTitle();
        return int(QDialog::Accepted);
    });
    dynamic_cast<TActionButton*>(panel()->FindAction("PrintBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty() && Pelmora::LastStop.get() == "WeighWait"; }))
        << messages.texts().join("\n").toStdString();
    QFile label(homeDir() + "/designer/LabelPrint.prn");
    ASSERT_TRUE(label.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(label.readAll()), QString("^XA\n^FO20,20^A0N,30,30^FDCustomer: Acme^FS\n"
                                          "^FO20,60^A0N,30,30^FDWeight: 1250 g^FS\n^XZ\n"));

    dynamic_cast<TActionButton*>(panel()->FindAction("WeighBack"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Name"; }));
    EXPECT_EQ(Pelmora::SkaleListener.get(), nullptr) << "leaving the screen switches the scale off";
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
}

#include "tools/FImport.h"

#include <QPushButton>

TEST_F(DemoAppTest, ImportBringsProductsInThroughTheImportDialog)
{
    // A file from a spreadsheet program of the original platform: Windows-1252, not UTF-8.
    const QString csv = homeDir() + "/more-products.csv";
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("code;name;price;stock\r\nP09;Caf\xE9 table;45;2\r\n");
    file.close();
    messages.answerFile(csv);
    QString importing;
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TImportForm&>(d);
        importing = form.FileName;
        form.btnImport->click();
        return form.result();
    });
    dynamic_cast<TActionButton*>(panel()->FindAction("ImportBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "ProductListWait"; }))
        << messages.texts().join("\n").toStdString();
    EXPECT_EQ(importing, csv);
    EXPECT_EQ(messages.pendingAnswers(), 0);
    auto q = SelectSQL("SELECT name, price, stock FROM " +
                       GetTableSqlName(*panel()->FindTableByName("Products.csv"), panel()) + " WHERE code = 'P09'");
    ASSERT_FALSE(q->Eof()) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(q->Value(0).toString(), "Caf\u00e9 table");
    EXPECT_EQ(q->Value(1).toDouble(), 45);
    EXPECT_EQ(q->Value(2).toDouble(), 2);
}

#include <QBarCategoryAxis>
#include <QGraphicsTextItem>
#include <QValueAxis>

TEST_F(DemoAppTest, TheOverviewChartReadsInFullAtTheDesignSize)
{
    dynamic_cast<TActionButton*>(panel()->FindAction("OverviewBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Pick"; }))
        << Pelmora::LastStop.get().toStdString() << " " << messages.texts().join("\n").toStdString();
    // The whole screen: the lookup's keyboard is put away for the picture.
    window->HideKeyboard();
    QApplication::processEvents();
    TakeScreenshot(window.get(), "demo-chart");
    auto* chart = dynamic_cast<TActionChart*>(panel()->FindAction("StockChart"));
    ASSERT_NE(chart, nullptr);
    QChart* shown = ShownChart(*chart);
    ASSERT_NE(shown, nullptr);

    QBarCategoryAxis* categories = nullptr;
    QValueAxis* values = nullptr;
    for (QAbstractAxis* axis : shown->axes()) {
        if (auto* c = qobject_cast<QBarCategoryAxis*>(axis)) categories = c;
        if (auto* v = qobject_cast<QValueAxis*>(axis)) values = v;
    }
    ASSERT_TRUE(categories && values);
    ASSERT_FALSE(categories->categories().isEmpty());

    // What the chart draws as text: every name in full, none cut short, and every tick of the
    // value axis with its number (the numbers at the bars' ends lie inside the plot area).
    QStringList texts;
    QStringList numbers;
    for (QGraphicsItem* item : shown->scene()->items()) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (!text || !text->isVisible()) continue;
        texts << text->toPlainText();
        bool number = false;
        text->toPlainText().toDouble(&number);
        if (number && !shown->plotArea().contains(shown->mapFromScene(text->sceneBoundingRect().center())))
            numbers << text->toPlainText();
    }
    for (const QString& text : texts) EXPECT_FALSE(text.endsWith("...") || text.endsWith(QChar(0x2026))) << text.toStdString();
    for (const QString& name : categories->categories())
        EXPECT_TRUE(texts.contains(name)) << name.toStdString() << " in " << texts.join(" | ").toStdString();
    EXPECT_GE(numbers.size(), values->tickCount()) << numbers.join(" ").toStdString();
}

#include <QTest>

// A finger on the product table: the tapped row is the selected one at once, the pad's digit
// replaces the cell's value, and the pad's Enter stores it and puts the pad away.
TEST_F(DemoAppTest, ATappedStockCellTakesThePadsDigitAndEnterPutsThePadAway)
{
    TActionTable* products = openProducts();
    ASSERT_NE(products, nullptr);
    const auto stock = [&](int row) {
        return dynamic_cast<TGridCellInput*>(products->FRows[row]->Cells[products->FColumns[3]->CellIndex])->FEdit;
    };
    const auto tap = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); };
    ASSERT_EQ(stock(1)->text(), "4");  // the oak table

    tap(stock(1));
    ASSERT_TRUE(stock(1)->hasFocus());
    EXPECT_EQ(products->FSelectedRow, 1);
    EXPECT_TRUE(products->FRows[1]->Selected);
    EXPECT_FALSE(products->FRows[0]->Selected);
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->isVisible());
    EXPECT_EQ(keyboard->Editor(), stock(1));
    TapKey(*keyboard, "7");
    EXPECT_EQ(stock(1)->text(), "7");

    TapKey(*keyboard, "ENTER10");
    EXPECT_FALSE(keyboard->isVisible());
    EXPECT_FALSE(stock(1)->hasFocus());
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Name", nullptr), "Oak table");
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Stock", nullptr), "7");

    // The same cell tapped again edits again; another row's cell moves the selection with it.
    tap(stock(1));
    EXPECT_TRUE(keyboard->isVisible());
    tap(stock(3));
    EXPECT_EQ(products->FSelectedRow, 3);
    EXPECT_TRUE(products->FRows[3]->Selected);
    EXPECT_FALSE(products->FRows[1]->Selected);
    EXPECT_EQ(keyboard->Editor(), stock(3));
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

// With the on-screen keyboard up, no button of a screen that types lies under it (the weighing
// screen's input is filled by the scale and takes no typing).
TEST_F(DemoAppTest, EveryButtonStaysReachableWithTheKeyboardUp)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    const auto covered = [&] {
        QStringList names;
        TCustomKeyboard* keyboard = window->CustomKeyboard();
        if (!keyboard || !keyboard->isVisible()) return QStringList{"no keyboard"};
        for (auto* button : panel()->ActiveScreen->findChildren<TActionButton*>()) {
            if (!button->isVisible()) continue;
            const QRect place(button->mapTo(window->centralWidget(), QPoint(0, 0)), button->size());
            if (place.intersects(keyboard->geometry())) names << button->GetName();
        }
        return names;
    };
    const auto go = [&](const char* button, const char* stop) {
        window->HideKeyboard();
        dynamic_cast<TActionButton*>(panel()->FindAction(button))->ButtonClick();
        return waitUntil([&] { return Pelmora::LastStop.get() == stop; });
    };
    const auto focus = [&](QWidget* editor) {
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, editor->rect().center());
        QApplication::processEvents();
    };
    focus(dynamic_cast<TActionInput*>(panel()->FindAction("Name"))->Edit());
    EXPECT_EQ(covered(), QStringList()) << "order form";

    ASSERT_TRUE(go("OverviewBtn", "Pick"));
    focus(dynamic_cast<TActionInput*>(panel()->FindAction("Pick"))->Edit());
    EXPECT_EQ(covered(), QStringList()) << "overview";

    ASSERT_TRUE(go("OverviewBack", "Name"));
    window->HideKeyboard();
    TActionTable* products = openProducts();
    ASSERT_NE(products, nullptr);
    focus(dynamic_cast<TGridCellInput*>(products->FRows[0]->Cells[products->FColumns[3]->CellIndex])->FEdit);
    EXPECT_EQ(covered(), QStringList()) << "product list";
}

// Sorted by any column, the product list's header shows the column's caption whole, beside the
// sort arrow and clear of it.
TEST_F(DemoAppTest, EveryProductListCaptionFitsBesideItsSortArrow)
{
    TActionTable* products = openProducts();
    ASSERT_NE(products, nullptr);
    for (size_t col = 0; col < 4; ++col) {
        THeaderLabel* header = products->FColumns[col]->HeaderLabel;
        ASSERT_NE(header, nullptr);
        SCOPED_TRACE(header->FLbl->text().toStdString());
        SendMouse(header, QEvent::MouseButtonPress, header->rect().center());
        SendMouse(header, QEvent::MouseButtonRelease, header->rect().center());
        ASSERT_FALSE(products->FSortImg.isNull());
        ASSERT_EQ(products->FSortImg->Col, int(col));
        const QLabel* caption = header->FLbl;
        const QRect arrow = products->FSortImg->geometry();
        const QRect captionPlace(caption->mapTo(products->FHeader, QPoint(0, 0)), caption->size());
        EXPECT_LE(captionPlace.right(), arrow.left());
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->contentsRect().width());
        EXPECT_GE(header->width(), caption->fontMetrics().horizontalAdvance(caption->text()) + TActionTable::SortArrowRoom);
    }
}

#include "engine/SendThread.h"
#include "support/WindowInput.h"
#include "window/FLogout.h"

#include <QTimer>

// The look-up list under Product follows the text whatever types it, never takes the focus
// from the input, and goes on a click elsewhere. Taps and keys go to the window.
TEST_F(DemoAppTest, TheProductLookUpFollowsTheKeyboardAndKeysAndClosesOnAClickElsewhere)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    dynamic_cast<TActionButton*>(panel()->FindAction("OverviewBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Pick"; }));
    auto* pick = dynamic_cast<TActionInput*>(panel()->FindAction("Pick"));
    ASSERT_NE(pick, nullptr);
    const auto listed = [&] {
        QStringList out;
        if (TDropDownPopup* popup = DropDownPopupOf(*pick); popup && popup->isVisible())
            for (int i = 0; i < popup->List()->count(); ++i) out << popup->List()->item(i)->text();
        return out;
    };

    // Tapped on the on-screen keyboard.
    TapOn(pick->Edit());
    ASSERT_EQ(QApplication::focusWidget(), pick->Edit());
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    ASSERT_TRUE(keyboard && keyboard->isVisible());
    for (const char* key : {"SHIFT", "oO", "aA"}) TapOn(keyboard->FindKey(key));
    EXPECT_EQ(pick->Edit()->text(), "Oa");
    EXPECT_EQ(listed(), QStringList{"Oak table"});
    TDropDownPopup* popup = DropDownPopupOf(*pick);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isWindow()) << "no window of its own: no title bar, no activation";
    EXPECT_EQ(QApplication::focusWidget(), pick->Edit());
    // Clear of the keyboard, so every key can still be tapped.
    const QRect onWindow(popup->mapTo(window.get(), QPoint(0, 0)), popup->size());
    EXPECT_LE(onWindow.bottom(), keyboard->mapTo(window.get(), QPoint(0, 0)).y());
    EXPECT_GE(onWindow.top(), 0);

    // Typed on the keyboard as well: the list stays open and follows.
    KeyOn(window.get(), Qt::Key_K);
    EXPECT_EQ(pick->Edit()->text(), "Oak");
    EXPECT_EQ(listed(), QStringList{"Oak table"});
    KeyOn(window.get(), Qt::Key_Backspace);
    KeyOn(window.get(), Qt::Key_Backspace);
    EXPECT_EQ(pick->Edit()->text(), "O");
    EXPECT_EQ(listed(), QStringList{"Oak table"});

    // A click elsewhere closes it; the click still reaches what it was for.
    TapOn(dynamic_cast<TActionOutput*>(panel()->FindAction("StockBar")));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(popup->isVisible());

    // Typed from an empty edit; the keyboard's Enter takes the selected entry, as the Enter key does.
    TapOn(pick->Edit());
    TypeOn(window.get(), "Oa");
    EXPECT_EQ(listed(), QStringList{"Oak table"});
    TapOn(keyboard->FindKey("ENTER15"));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(pick->FValue, "P01");
    EXPECT_EQ(pick->Edit()->text(), "Oak table");

    // Back on the screen again, an entry is picked with a tap.
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "OverviewWait"; }));
    dynamic_cast<TActionButton*>(panel()->FindAction("OverviewBack"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return panel()->ActiveScreen && panel()->ActiveScreen->GetName() == "Main"; }));
    dynamic_cast<TActionButton*>(panel()->FindAction("OverviewBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Pick"; }));
    TapOn(pick->Edit());
    KeyOn(window.get(), Qt::Key_Delete);
    for (const char* key : {"SHIFT", "rR"}) TapOn(keyboard->FindKey(key));
    EXPECT_EQ(listed(), QStringList{"Rug"});
    TapOn(popup->List()->viewport(), popup->List()->visualItemRect(popup->List()->item(0)).center());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(pick->FValue, "P04");
    EXPECT_EQ(pick->Edit()->text(), "Rug");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

// A touch-only user types the exit password on a keyboard of the dialog's own: the main
// window's keyboard is blocked while the dialog is open, and taps on it type nowhere. The
// keyboard's Enter leaves the app, and nothing logs in on the login panel that comes back.
TEST_F(DemoAppTest, TheExitPasswordIsTypedOnTheOnScreenKeyboard)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    auto* name = dynamic_cast<TActionInput*>(panel()->FindAction("Name"));
    ASSERT_NE(name, nullptr);
    TapOn(name->Edit());
    ASSERT_TRUE(window->CustomKeyboard() && window->CustomKeyboard()->isVisible());
    TKeyboardKey* mainQ = window->CustomKeyboard()->FindKey("qQ");
    ASSERT_NE(mainQ, nullptr);

    QString typed, nameText = "?";
    bool keyboardShown = false, mainShown = true;
    QRect keyboardArea, dialogArea;
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TLogoutForm&>(d);
        QTimer::singleShot(0, &form, [&] {
            // Shown, the dialog takes the focus into its field once the window system activates it.
            TCustomKeyboard* keyboard = nullptr;
            keyboardShown = waitUntil(
                [&] { return (keyboard = window->KeyboardOf(&form)) && keyboard->isVisible() && keyboard->Editor() == form.Edit1; },
                3000);
            if (!keyboardShown) return form.reject();
            mainShown = window->CustomKeyboard()->isVisible();
            TapOn(mainQ);  // blocked by the dialog
            nameText = name->Edit()->text();
            keyboardArea = QRect(keyboard->mapTo(&form, QPoint(0, 0)), keyboard->size());
            dialogArea = form.rect();
            for (const char* key : {"dD", "eE", "mM", "oO"}) TapOn(keyboard->FindKey(key));
            typed = form.Edit1->text();
            TapOn(keyboard->FindKey("ENTER15"));
        });
        return form.exec();
    });
    window->AskLogout();
    EXPECT_TRUE(keyboardShown);
    EXPECT_FALSE(mainShown) << "one keyboard at a time";
    EXPECT_TRUE(dialogArea.contains(keyboardArea)) << "the keys lie on the dialog";
    EXPECT_EQ(typed, "demo");
    EXPECT_EQ(nameText, "") << "no tap typed into the order form";
    EXPECT_TRUE(window->pLogin->isVisible());
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(TBackgroundTasks::running(), 0) << "nothing logs in";
    EXPECT_EQ(messages.count(TCaptureKind::ckForm), 1);
}

#include "window/QtMessageService.h"

#include <QInputDialog>

// The real input prompt: its field gets a keyboard below it, whatever layout the dialog has,
// and the keyboard's Enter confirms it.
TEST_F(DemoAppTest, AnInputPromptIsTypedOnTheOnScreenKeyboard)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QString typed;
    QRect keyboardArea, dialogArea;
    QTimer::singleShot(0, window.get(), [&] {
        auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!prompt) return;
        // Shown, the prompt takes the focus into its field once the window system activates it.
        TCustomKeyboard* keyboard = nullptr;
        if (!waitUntil([&] { return (keyboard = window->KeyboardOf(prompt)) && keyboard->isVisible(); }, 3000))
            return prompt->reject();
        keyboardArea = QRect(keyboard->mapTo(prompt, QPoint(0, 0)), keyboard->size());
        dialogArea = prompt->rect();
        for (const char* key : {"SHIFT", "rR", "uU", "gG"}) TapOn(keyboard->FindKey(key));
        typed = prompt->textValue();
        TapOn(keyboard->FindKey("ENTER15"));
    });
    TQtMessageService service;
    QString value;
    EXPECT_TRUE(service.InputQuery("Count", "Product", value));
    EXPECT_EQ(typed, "Rug");
    EXPECT_EQ(value, "Rug");
    EXPECT_FALSE(keyboardArea.isEmpty());
    EXPECT_TRUE(dialogArea.contains(keyboardArea));
}

#include <QScrollArea>
#include <QScrollBar>
#include <set>

// The demo with a long product list, brought in as a user would: through the Import button.
class DemoLongListTest : public DemoAppTest {
protected:
    // Imports "Item 01", "Item 02", ... (count of them) and waits for the product list.
    void importProducts(int count)
    {
        const QString csv = homeDir() + QString("/products-%1.csv").arg(++imports);
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("code;name;price;stock\r\n");
        for (int i = 1; i <= count; ++i)
            file.write(QString("L%1;Item %1;%2;%3\r\n").arg(i, 2, 10, QChar('0')).arg(i).arg(i % 7).toUtf8());
        file.close();
        messages.answerFile(csv);
        messages.answerForm([](QDialog& d) {
            auto& form = dynamic_cast<TImportForm&>(d);
            form.btnImport->click();
            return form.result();
        });
        if (panel()->ActiveScreen->GetName() != "Main") {
            dynamic_cast<TActionButton*>(panel()->FindAction("ProductListBack"))->ButtonClick();
            ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Name"; }));
        }
        dynamic_cast<TActionButton*>(panel()->FindAction("ImportBtn"))->ButtonClick();
        ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "ProductListWait"; }))
            << messages.texts().join("\n").toStdString();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    TActionTable* products() const { return dynamic_cast<TActionTable*>(panel()->FindAction("ProductTable")); }
    // The names in the local table, and those the list shows in its rows.
    std::set<QString> storedNames() const
    {
        std::set<QString> names;
        for (auto q = SelectSQL("SELECT name FROM " + GetTableSqlName(*panel()->FindTableByName("Products.csv"), panel()));
             !q->Eof(); q->Next())
            names.insert(q->Value(0).toString());
        return names;
    }
    std::set<QString> shownNames() const
    {
        std::set<QString> names;
        TActionTable* t = products();
        for (TGridRow* row : t->FRows)
            if (!row->isHidden() && !row->Empty) names.insert(row->Cells[t->FColumns[1]->CellIndex]->Text());
        return names;
    }
    // The place of a widget in the window's client area.
    QRect placeOf(const QWidget* w) const { return QRect(w->mapTo(window->centralWidget(), QPoint(0, 0)), w->size()); }
    QLineEdit* stockEditor(int row) const
    {
        TActionTable* t = products();
        return dynamic_cast<TGridCellInput*>(t->FRows[row]->Cells[t->FColumns[3]->CellIndex])->FEdit;
    }
    static void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }
    // The part of the scroll box's view that is seen: above the keyboard when it is up.
    QRect seenPart() const
    {
        QWidget* view = products()->FScrollBox->viewport();
        QRect seen = placeOf(view);
        TCustomKeyboard* keyboard = window->CustomKeyboard();
        if (keyboard && keyboard->isVisible()) seen.setBottom(std::min(seen.bottom(), keyboard->geometry().top() - 1));
        return seen;
    }
    int imports = 0;
};

// Past one load of 50 rows the list offers "Load more records", which brings in the rest; a list
// imported again opens at its top.
TEST_F(DemoLongListTest, EveryProductOfALongListCanBeReachedAndTheListOpensAtItsTop)
{
    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    const std::set<QString> stored = storedNames();
    ASSERT_GE(stored.size(), 85u);
    EXPECT_EQ(shownNames().size(), 50u);

    // The way to the rest lies at the end of the rows, in sight once scrolled down.
    ASSERT_NE(table->btnMoreRows, nullptr) << "no way past the 50th product";
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ASSERT_TRUE(table->btnMoreRows->isVisible());
    EXPECT_TRUE(seenPart().contains(placeOf(table->btnMoreRows)));
    tap(table->btnMoreRows);
    EXPECT_EQ(shownNames(), stored);
    EXPECT_TRUE(!table->btnMoreRows || !table->btnMoreRows->isVisible());
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    TGridRow* last = nullptr;
    for (TGridRow* row : table->FRows)
        if (!row->isHidden() && !row->Empty) last = row;
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(seenPart().contains(placeOf(last))) << "the last product comes into sight";

    // Imported again, the list opens at its top: its first row whole under the header.
    importProducts(85);
    EXPECT_EQ(table->FScrollBox->verticalScrollBar()->value(), 0);
    EXPECT_EQ(placeOf(table->FRows[0]).top(), placeOf(table->FScrollBox->viewport()).top());
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
}

// A stock cell tapped in the lower third of the list comes above the number pad, so the digits
// typed are seen; the last rows and "Load more records" come above it too. An editor outside a
// scroll box stays where the app put it.
TEST_F(DemoLongListTest, ATappedCellLowInTheListLiesAboveTheKeyboard)
{
    const QRect nameBefore = placeOf(dynamic_cast<TActionInput*>(panel()->FindAction("Name"))->Edit());
    tap(dynamic_cast<TActionInput*>(panel()->FindAction("Qty"))->Edit());
    ASSERT_TRUE(window->CustomKeyboard() && window->CustomKeyboard()->isVisible());
    EXPECT_EQ(placeOf(dynamic_cast<TActionInput*>(panel()->FindAction("Name"))->Edit()), nameBefore);
    window->HideKeyboard();

    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    // The first row whose stock cell lies in the lower third of the window: under the pad to come.
    const int lowerThird = window->centralWidget()->height() * 2 / 3;
    int low = -1;
    for (int i = 0; i < table->FRows.size() && low < 0; ++i)
        if (placeOf(stockEditor(i)).top() >= lowerThird && placeOf(stockEditor(i)).bottom() < placeOf(table).bottom()) low = i;
    ASSERT_GE(low, 0);
    const QString name = table->FRows[low]->Cells[table->FColumns[1]->CellIndex]->Text();
    tap(stockEditor(low));
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    ASSERT_TRUE(keyboard && keyboard->isVisible());
    ASSERT_EQ(keyboard->Editor(), stockEditor(low));
    const QRect cell = placeOf(stockEditor(low));
    EXPECT_LE(cell.bottom(), keyboard->geometry().top() - 1) << "cell " << cell.top() << "-" << cell.bottom()
                                                             << ", pad from " << keyboard->geometry().top();
    EXPECT_TRUE(seenPart().contains(cell));
    TakeScreenshot(window.get(), "demo-products-pad");
    TapKey(*keyboard, "9");
    EXPECT_EQ(stockEditor(low)->text(), "9");
    TapKey(*keyboard, "ENTER10");
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Name", nullptr), name);
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Stock", nullptr), "9");

    // With the pad up, the end of the list scrolls above it: "Load more records", then the last row.
    tap(stockEditor(0));
    ASSERT_TRUE(keyboard->isVisible());
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ASSERT_NE(table->btnMoreRows, nullptr);
    EXPECT_TRUE(seenPart().contains(placeOf(table->btnMoreRows)));
    TakeScreenshot(window.get(), "demo-products-more");
    tap(table->btnMoreRows);
    EXPECT_EQ(shownNames(), storedNames());
    int last = 0;
    for (int i = 0; i < table->FRows.size(); ++i)
        if (!table->FRows[i]->isHidden() && !table->FRows[i]->Empty) last = i;
    tap(stockEditor(last));
    ASSERT_TRUE(keyboard->isVisible());
    ASSERT_EQ(keyboard->Editor(), stockEditor(last));
    EXPECT_TRUE(seenPart().contains(placeOf(stockEditor(last))));
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
}

// Save checks the order as Send does, stores it and confirms over the order form.
TEST_F(DemoAppTest, SaveChecksTheOrderAndConfirmsOverTheOrderForm)
{
    const auto saved = [&] {
        if (!TableExists(SqlNameBare(GetTableSqlName(*panel()->FindTableByName("Orders.csv"), panel())))) return 0;
        auto q = SelectSQL("SELECT COUNT(*) FROM " + GetTableSqlName(*panel()->FindTableByName("Orders.csv"), panel()));
        return q->Value(0).toInt();
    };
    auto* save = dynamic_cast<TActionButton*>(panel()->FindAction("SaveBtn"));
    ASSERT_NE(save, nullptr);

    // No customer: what is missing is said and nothing is stored.
    panel()->SetActionValue("Qty", "4");
    save->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
    EXPECT_EQ(messages.last().text, "Name\r\nInsert something.");
    EXPECT_EQ(panel()->ActiveScreen->GetName(), "Main");
    QApplication::processEvents();
    EXPECT_EQ(saved(), 0);
    const int said = messages.count();

    // A whole order: stored, and "Order saved." over the order form.
    panel()->SetActionValue("Name", "Acme");
    panel()->SetActionValue("Qty", "4");
    QString screen, text;
    messages.answerForm([&](QDialog& d) {
        screen = panel()->ActiveScreen->GetName();
        for (const QLabel* label : d.findChildren<QLabel*>()) text += label->text();
        return int(QDialog::Rejected);
    });
    save->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return !screen.isEmpty() && Pelmora::LastStop.get() == "Name"; }))
        << messages.texts().join("\n").toStdString();
    EXPECT_EQ(screen, "Main");
    EXPECT_TRUE(text.contains("Order saved.")) << text.toStdString();
    EXPECT_FALSE(dynamic_cast<QWidget*>(panel()->FindAction("NoStockText"))->isVisible());
    EXPECT_EQ(saved(), 1);
    EXPECT_EQ(messages.count(), said + 1) << messages.texts().join("\n").toStdString();  // the confirmation
}

// A prompt over the list brings a keyboard of its own and takes it away again; the room the
// list was given under the pad belongs to the pad and stays while the pad is up.
TEST_F(DemoLongListTest, TheListsRoomUnderThePadOutlastsAPromptsKeyboard)
{
    importProducts(40);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    tap(stockEditor(0));
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    ASSERT_TRUE(keyboard && keyboard->isVisible());
    int last = 0;
    for (int i = 0; i < table->FRows.size(); ++i)
        if (!table->FRows[i]->isHidden() && !table->FRows[i]->Empty) last = i;

    bool prompted = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!prompt) return;
        prompted = waitUntil([&] { return window->KeyboardOf(prompt) && window->KeyboardOf(prompt)->isVisible(); }, 3000);
        prompt->reject();
    });
    TQtMessageService service;
    QString value;
    EXPECT_FALSE(service.InputQuery("Count", "Product", value));
    EXPECT_TRUE(prompted);
    QApplication::processEvents();

    ASSERT_TRUE(keyboard->isVisible());
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(seenPart().contains(placeOf(stockEditor(last)))) << "the last row scrolls above the pad";
}

#include "support/TouchInput.h"

#include <QWheelEvent>

// A finger on the long product list: a drag scrolls it with the flick and opens no editor,
// though it starts on a stock cell, and brings the finger to "Load more records"; a tap on a
// cell still edits it with the pad. The mouse is as it was: its drag moves nothing, its wheel
// scrolls.
TEST_F(DemoLongListTest, AFingerDragScrollsTheListAndATapStillEditsACell)
{
    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    QWidget* view = table->FScrollBox->viewport();
    const auto padUp = [&] { return window->CustomKeyboard() && window->CustomKeyboard()->isVisible(); };
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(bar->maximum(), 0);
    const int selected = table->FSelectedRow;

    // Up the list from a stock cell: the list moves, no cell is edited and no pad comes.
    Finger::Drag(stockEditor(3), QPoint(0, -150));
    ASSERT_TRUE(Finger::Settled(view));
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(stockEditor(3)->hasFocus());
    EXPECT_EQ(qobject_cast<TGridEditor*>(QApplication::focusWidget()), nullptr);
    EXPECT_FALSE(padUp());
    EXPECT_EQ(table->FSelectedRow, selected);

    // Down to its end, where "Load more records" takes a tap.
    for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i) {
        Finger::Drag(view, QPoint(0, -view->height() / 2));
        ASSERT_TRUE(Finger::Settled(view));
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_NE(table->btnMoreRows, nullptr);
    ASSERT_TRUE(seenPart().contains(placeOf(table->btnMoreRows)));
    Finger::Tap(table->btnMoreRows);
    EXPECT_TRUE(WaitUntil([&] { return shownNames() == storedNames(); }, 3000));

    // Back to the top; a tap on a cell edits it, with the pad.
    for (int i = 0; i < 40 && bar->value() > 0; ++i) {
        Finger::Drag(view, QPoint(0, view->height() / 2));
        ASSERT_TRUE(Finger::Settled(view));
    }
    ASSERT_EQ(bar->value(), 0);
    EXPECT_FALSE(padUp());
    Finger::Tap(stockEditor(2));
    ASSERT_TRUE(WaitUntil([&] { return stockEditor(2)->hasFocus(); }, 3000));
    EXPECT_EQ(table->FSelectedRow, 2);
    ASSERT_TRUE(padUp());
    EXPECT_EQ(window->CustomKeyboard()->Editor(), stockEditor(2));
    TapKey(*window->CustomKeyboard(), "5");
    EXPECT_EQ(stockEditor(2)->text(), "5");
    TapKey(*window->CustomKeyboard(), "ENTER10");
    EXPECT_EQ(panel()->GetActionValueEx("ProductTable.Stock", nullptr), "5");

    // The mouse: a drag selects as before and scrolls nothing; the wheel scrolls.
    window->HideKeyboard();
    bar->setValue(0);
    QWindow* handle = window->windowHandle();
    const QPoint from = stockEditor(5)->mapTo(window.get(), stockEditor(5)->rect().center());
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(handle, from - QPoint(0, 20 * i), 15);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 160));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    QWheelEvent wheel(QPointF(view->rect().center()), QPointF(view->mapToGlobal(view->rect().center())), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
}

// A one-finger swipe down on the app's screen shows the toolbar; a tap, a swipe up or sideways,
// and a swipe in a maximised window do not. A swipe down on the list scrolls it back while it
// can, and shows the toolbar once the list is at its top.
TEST_F(DemoLongListTest, AOneFingerSwipeDownShowsTheToolbar)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    const auto shown = [&] {
        const auto* bar = window->findChild<QWidget*>("lblToolbar");
        return bar && bar->isVisible();
    };
    QWidget* screen = panel()->ActiveScreen;
    // A spot of the order form with nothing on it, and room below.
    QPoint spot(-1, -1);
    for (int y = 10; y < screen->height() - 150 && spot.x() < 0; y += 10)
        for (int x = 10; x < screen->width() - 10 && spot.x() < 0; x += 10)
            if (!screen->childAt(x, y)) spot = QPoint(x, y);
    ASSERT_GE(spot.x(), 0);

    Finger::Tap(screen, spot);
    EXPECT_FALSE(shown()) << "tap";
    Finger::Drag(screen, QPoint(0, -120), spot + QPoint(0, 130));
    EXPECT_FALSE(shown()) << "up";
    Finger::Drag(screen, QPoint(120, 20), spot);
    EXPECT_FALSE(shown()) << "sideways";
    Finger::Drag(screen, QPoint(0, 120), spot);
    EXPECT_TRUE(shown()) << "down";
    window->timerHideToolbarTimer();
    window->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    Finger::Drag(screen, QPoint(0, 120), spot);
    EXPECT_FALSE(shown()) << "maximised";
    window->setWindowState(Qt::WindowNoState);
    QApplication::processEvents();

    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    QWidget* view = table->FScrollBox->viewport();
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    const QPoint top(view->width() / 2, 10);
    Finger::Drag(view, QPoint(0, -150), top + QPoint(0, 160));
    ASSERT_TRUE(Finger::Settled(view));
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    Finger::Drag(view, QPoint(0, 120), top);
    ASSERT_TRUE(Finger::Settled(view));
    EXPECT_LT(bar->value(), scrolled);
    EXPECT_FALSE(shown()) << "a list that scrolls back";
    for (int i = 0; i < 10 && bar->value() > 0; ++i) {
        Finger::Drag(view, QPoint(0, 120), top);
        ASSERT_TRUE(Finger::Settled(view));
    }
    ASSERT_EQ(bar->value(), 0);
    window->timerHideToolbarTimer();
    Finger::Drag(view, QPoint(0, 120), top);
    EXPECT_TRUE(shown()) << "a list at its top";
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "no cell edited";
}

// The look-up list of the overview follows a finger: a drag scrolls it and takes nothing, a
// tap takes the entry under it.
TEST_F(DemoLongListTest, AFingerScrollsTheLookUpListAndATapTakesAnEntry)
{
    importProducts(40);
    dynamic_cast<TActionButton*>(panel()->FindAction("ProductListBack"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Name"; }));
    dynamic_cast<TActionButton*>(panel()->FindAction("OverviewBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "Pick"; }));
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    auto* pick = dynamic_cast<TActionInput*>(panel()->FindAction("Pick"));
    ASSERT_NE(pick, nullptr);
    pick->Edit()->setFocus();
    TypeOn(window.get(), "Item");
    TDropDownPopup* popup = DropDownPopupOf(*pick);
    ASSERT_TRUE(popup && popup->isVisible());
    QListWidget* list = popup->List();
    ASSERT_GT(list->count(), 10);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWidget* view = list->viewport();

    Finger::Drag(view, QPoint(0, -view->height() / 2));
    ASSERT_TRUE(Finger::Settled(view));
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(pick->FValue, "");

    const QModelIndex under = list->indexAt(view->rect().center());
    ASSERT_TRUE(under.isValid());
    const QString entry = under.data().toString();
    Finger::Tap(view);
    EXPECT_TRUE(WaitUntil([&] { return !popup->isVisible(); }, 3000));
    EXPECT_EQ(pick->Edit()->text(), entry);
    EXPECT_EQ(pick->FValue, "L" + entry.mid(5));
}

#include <QClipboard>
#include <QMenu>

// A finger held on a cell of the long list opens its Copy menu and lifts while the menu is
// open; whether a tap chooses Copy or dismisses the menu, the next drags scroll the list,
// from the cell the finger held too. Each touch goes to the window as the platform sends it.
TEST_F(DemoLongListTest, AfterAHeldFingersMenuTheNextDragScrollsTheList)
{
    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    QWidget* view = table->FScrollBox->viewport();
    QWindow* handle = window->windowHandle();
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "Copy" : "dismissed");
        bar->setValue(0);
        TGridRow* row = table->FRows[2];
        const QPoint at = row->mapTo(window.get(), row->Cells[table->FColumns[1]->CellIndex]->geometry().center());
        const QString text = row->Cells[table->FColumns[1]->CellIndex]->Text();
        ASSERT_FALSE(text.isEmpty());
        QApplication::clipboard()->setText("before");

        bool tapped = false;
        QTimer menuWatch;
        menuWatch.setInterval(20);
        QObject::connect(&menuWatch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || tapped || menu->actions().isEmpty()) return;
            tapped = true;
            QTest::touchEvent(handle, Finger::Screen()).release(0, at, handle);
            QTest::qWait(50);
            if (copy) Finger::Tap(menu, menu->actionGeometry(menu->actions().constFirst()).center());
            else Finger::Tap(view, view->mapFrom(window.get(), at) + QPoint(0, 3 * row->height()));
        });
        menuWatch.start();
        QTest::touchEvent(handle, Finger::Screen()).press(0, at, handle);
        ASSERT_TRUE(WaitUntil([&] { return tapped && !QApplication::activePopupWidget(); }, 5000));
        menuWatch.stop();
        EXPECT_EQ(QApplication::clipboard()->text(), copy ? text : "before");

        for (const QPoint from : {view->mapFrom(window.get(), at), view->rect().center()}) {
            const int before = bar->value();
            Finger::Drag(view, QPoint(0, -view->height() / 3), from);
            ASSERT_TRUE(Finger::Settled(view));
            EXPECT_GT(bar->value(), before) << "a drag from " << from.y();
        }
    }
}

#include "elements/FFilter.h"
#include "tools/FSimulate.h"
#include "platform/IniFile.h"
#include "library/PelmoraUtilsPaths.h"

#include <QScreen>

namespace {

// A widget's place on one of its ancestors.
QRect PlaceOn(const QWidget* w, const QWidget* on)
{
    return QRect(w->mapTo(on, QPoint(0, 0)), w->size());
}

// The keys of the page shown, all together.
QRect KeysArea(const TCustomKeyboard& keyboard)
{
    QRect area;
    for (const TKeyboardKey* key : keyboard.Keys()) area |= key->geometry();
    return area;
}

// From its title to its bottom on its screen (a dialog's keyboard is at its bottom).
bool FitsUpright(const QWidget& window)
{
    const QRect free = window.screen()->availableGeometry(), frame = window.frameGeometry();
    return frame.top() >= free.top() && frame.bottom() <= free.bottom();
}

// The names of the controls that the keyboard covers, or that lie outside their window.
QStringList Covered(const TCustomKeyboard& keyboard, const QList<QWidget*>& controls)
{
    QStringList names;
    QWidget* window = keyboard.window();
    const QRect pad = PlaceOn(&keyboard, window);
    for (QWidget* control : controls)
        if (PlaceOn(control, window).intersects(pad) || !window->rect().contains(PlaceOn(control, window)))
            names << (control->objectName().isEmpty() ? QString(control->metaObject()->className()) : control->objectName());
    return names;
}

}  // namespace

// Whatever size the window takes, the pad lies across the bottom third of its client area, its
// rows fill it, and no field or button of the order form lies under it.
TEST_F(DemoAppTest, ThePadFollowsTheWindowsSize)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    auto* name = dynamic_cast<TActionInput*>(panel()->FindAction("Name"));
    ASSERT_NE(name, nullptr);
    TapOn(name->Edit());
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    ASSERT_TRUE(keyboard && keyboard->isVisible());
    const struct {
        QSize size;
        const char* picture;
    } sizes[] = {{{1280, 800}, nullptr},
                 {{1024, 600}, "demo-keyboard-1024x600"},
                 {{1920, 1080}, "demo-keyboard-1920x1080"},
                 {{480, 640}, nullptr}};
    for (const auto& [size, picture] : sizes) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        QApplication::processEvents();
        ASSERT_EQ(window->size(), size);
        const QRect client = window->centralWidget()->rect();
        const int third = client.height() / 3;
        EXPECT_EQ(keyboard->geometry(), QRect(0, client.height() - third, client.width(), third));
        ASSERT_TRUE(keyboard->isVisible());
        const QRect keys = KeysArea(*keyboard);
        EXPECT_GE(keys.bottom(), keyboard->height() - 4) << "the bottom row at the bottom";
        EXPECT_LE(keys.bottom(), keyboard->height() - 1) << "the bottom row on the pad";
        EXPECT_GE(keys.right(), keyboard->width() - 12) << "the top row across";
        EXPECT_LE(keys.right(), keyboard->width() - 1);
        QList<QWidget*> controls;
        for (auto* button : panel()->ActiveScreen->findChildren<TActionButton*>())
            if (button->isVisible()) controls << button;
        for (const char* input : {"Name", "Qty"}) controls << dynamic_cast<QWidget*>(panel()->FindAction(input));
        EXPECT_EQ(Covered(*keyboard, controls), QStringList());
        if (picture) TakeScreenshot(window.get(), picture);
    }
    for (const char* key : {"SHIFT", "aA"}) TapOn(keyboard->FindKey(key));
    EXPECT_EQ(name->Edit()->text(), "A");
}

// The demo on its Overview screen, the Product look-up tapped.
class DemoLookUpTest : public DemoAppTest {
protected:
    // The look-up, with the pad up for it; null when it did not come.
    TActionInput* tapPick()
    {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        dynamic_cast<TActionButton*>(panel()->FindAction("OverviewBtn"))->ButtonClick();
        auto* pick = dynamic_cast<TActionInput*>(panel()->FindAction("Pick"));
        if (!waitUntil([&] { return Pelmora::LastStop.get() == "Pick"; }) || !pick) return nullptr;
        TapOn(pick->Edit());
        TCustomKeyboard* keyboard = window->CustomKeyboard();
        return keyboard && keyboard->isVisible() && keyboard->Editor() == pick->Edit() ? pick : nullptr;
    }
};

// The Product look-up's list lies against its input and clear of the pad whatever the window's
// size, and as the pad goes and comes.
TEST_F(DemoLookUpTest, TheLookUpListFollowsTheWindowsSizeAndThePad)
{
    TActionInput* pick = tapPick();
    ASSERT_NE(pick, nullptr);
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    TypeOn(window.get(), "O");
    TDropDownPopup* popup = DropDownPopupOf(*pick);
    ASSERT_TRUE(popup && popup->isVisible());
    const auto placed = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(popup->isVisible());
        const QRect list = PlaceOn(popup, window.get()), input = PlaceOn(pick, window.get());
        EXPECT_TRUE(list.top() == input.bottom() + 1 || list.bottom() + 1 == input.top())
            << "list " << list.top() << "-" << list.bottom() << ", input " << input.top() << "-" << input.bottom();
        EXPECT_EQ(list.left(), input.left());
        EXPECT_EQ(list.width(), input.width());
        EXPECT_GE(list.top(), 0);
        if (keyboard->isVisible()) {
            EXPECT_LT(list.bottom(), PlaceOn(keyboard, window.get()).top());
        }
    };
    placed("opened");
    window->resize(1920, 1080);
    QApplication::processEvents();
    placed("1920x1080");
    window->resize(1024, 600);
    QApplication::processEvents();
    placed("1024x600");
    TapOn(keyboard->FindKey("CLOSE"));
    ASSERT_FALSE(keyboard->isVisible());
    placed("the pad went");
    window->resize(1280, 800);
    QApplication::processEvents();
    placed("1280x800 without the pad");
    TapOn(pick->Edit());
    ASSERT_TRUE(keyboard->isVisible());
    placed("the pad came");
    EXPECT_EQ(pick->Edit()->text(), "O");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

// The demo with the Product look-up higher on its screen (over the chart): without the pad its
// list opens under it.
class DemoHighLookUpTest : public DemoLookUpTest {
protected:
    void adjustDemo() override
    {
        QFile file(demo);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        const QString at = "Pick|Barcode Textbox|$000185|$0002190";
        ASSERT_TRUE(text.contains(at));
        text.replace(at, "Pick|Barcode Textbox|$000185|$0002100");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
};

// A pad that comes up after the look-up list opened moves the list clear of it; when the pad
// goes, the list has its room under the input again.
TEST_F(DemoHighLookUpTest, APadComingAfterTheLookUpListOpenedMovesTheListClear)
{
    TActionInput* pick = tapPick();
    ASSERT_NE(pick, nullptr);
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    TapOn(keyboard->FindKey("CLOSE"));
    TypeOn(window.get(), "O");
    TDropDownPopup* popup = DropDownPopupOf(*pick);
    ASSERT_TRUE(popup && popup->isVisible());
    const QRect input = PlaceOn(pick, window.get());
    const QRect opened = PlaceOn(popup, window.get());
    ASSERT_EQ(opened.top(), input.bottom() + 1) << "under the input without the pad";

    TapOn(pick->Edit());
    ASSERT_TRUE(keyboard->isVisible());
    ASSERT_TRUE(popup->isVisible());
    const QRect list = PlaceOn(popup, window.get());
    EXPECT_LT(list.bottom(), PlaceOn(keyboard, window.get()).top());
    EXPECT_TRUE(list.top() == input.bottom() + 1 || list.bottom() + 1 == input.top());

    TapOn(keyboard->FindKey("CLOSE"));
    EXPECT_EQ(PlaceOn(popup, window.get()), opened);
}

// The device simulator's keyboard makes its room below the code list at every showing, shows
// alone, and leaves the simulator its own size.
TEST_F(DemoAppTest, TheSimulatorsKeyboardMakesItsRoomAtEveryShowing)
{
    auto* name = dynamic_cast<TActionInput*>(panel()->FindAction("Name"));
    ASSERT_NE(name, nullptr);
    TapOn(name->Edit());
    TCustomKeyboard* main = window->CustomKeyboard();
    ASSERT_TRUE(main && main->isVisible());
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        ASSERT_TRUE(window->OpenSimulator());
        auto* sim = window->findChild<TSimulateForm*>();
        ASSERT_TRUE(sim && sim->isVisible());
        sim->PageControl->setCurrentWidget(sim->tabScan);
        sim->activateWindow();
        QApplication::setActiveWindow(sim);
        QApplication::processEvents();
        TapOn(sim->eScan);
        TCustomKeyboard* keyboard = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (keyboard = window->KeyboardOf(sim)) && keyboard->isVisible() && keyboard->Editor() == sim->eScan; },
            3000));
        EXPECT_EQ(Covered(*keyboard, {sim->eScan, sim->eScanCodes, sim->btnScan}), QStringList());
        EXPECT_TRUE(sim->rect().contains(PlaceOn(keyboard, sim)));
        EXPECT_FALSE(main->isVisible()) << "one keyboard at a time";
        TapOn(keyboard->FindKey("aA"));
        EXPECT_EQ(sim->eScan->text(), "a");
        sim->eScan->clear();
        sim->close();
        EXPECT_EQ(sim->size(), QSize(536, 229)) << "its own size";
        EXPECT_EQ(TIniFile(GetUserIniPath()).ReadInteger("Simulate", "Height", -1), 229);
        EXPECT_TRUE(main->isVisible()) << "the pad is back";
    }
}

// The import form (of a fixed size) with its keyboard: every button and the field typed into
// stay above the keyboard, the form on the screen, at a small landscape screen's size too.
TEST_F(DemoAppTest, TheImportFormsKeyboardCoversNoButton)
{
    window->resize(1024, 600);
    QApplication::processEvents();
    const QString csv = homeDir() + "/products.csv";
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELMORA_SOURCE_DIR) + "/examples/demo/ToTerminal/Products.csv", csv));
    QStringList covered{"not shown"};
    bool onScreen = false, grown = false;
    QString typed;
    messages.answerFile(csv);
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TImportForm&>(d);
        QTimer::singleShot(0, &form, [&] {
            TapOn(form.eDelimiter);
            TCustomKeyboard* keyboard = nullptr;
            if (!waitUntil([&] { return (keyboard = window->KeyboardOf(&form)) && keyboard->isVisible(); }, 3000))
                return form.reject();
            covered = Covered(*keyboard, {form.eDelimiter, form.btnImport, form.btnCancel});
            onScreen = FitsUpright(form);
            // Grown by the keyboard's height as far as the screen lets it: its content is not squeezed.
            const int frame = form.frameGeometry().height() - form.height();
            grown = form.height() >= std::min(544 + keyboard->height(), form.screen()->availableGeometry().height() - frame);
            TakeScreenshot(&form, "demo-import-keyboard");
            form.eDelimiter->selectAll();
            TapKey(*keyboard, "123");
            TapKey(*keyboard, ";");
            typed = form.eDelimiter->text();
            TapOn(form.btnImport);
            if (form.isVisible()) form.reject();  // the tap missed it
        });
        return form.exec();
    });
    dynamic_cast<TActionButton*>(panel()->FindAction("ImportBtn"))->ButtonClick();
    ASSERT_TRUE(waitUntil([&] { return Pelmora::LastStop.get() == "ProductListWait"; }))
        << messages.texts().join("\n").toStdString();
    EXPECT_EQ(covered, QStringList());
    EXPECT_TRUE(onScreen);
    EXPECT_TRUE(grown);
    EXPECT_EQ(typed, ";");
}

// The filter form over the product list: its keyboard leaves OK, Reset and Cancel in sight on the
// fixed-size form and shows alone; it goes with the form, and the pad comes back with the
// list's room under it.
TEST_F(DemoLongListTest, TheFilterFormsKeyboardCoversNoButtonAndLeavesTheListsRoom)
{
    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    tap(stockEditor(0));
    TCustomKeyboard* main = window->CustomKeyboard();
    ASSERT_TRUE(main && main->isVisible());

    QStringList covered{"not shown"};
    bool onScreen = false, mainShown = true;
    QString typed;
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TFilterForm&>(d);
        QTimer::singleShot(0, &form, [&] {
            QLineEdit* edit = form.items.front()->Edit;
            TapOn(edit);
            TCustomKeyboard* keyboard = nullptr;
            if (!waitUntil([&] { return (keyboard = window->KeyboardOf(&form)) && keyboard->isVisible() && keyboard->Editor() == edit; },
                           3000))
                return form.reject();
            covered = Covered(*keyboard, {edit, form.btnOk, form.btnReset, form.btnCancel});
            onScreen = FitsUpright(form);
            mainShown = main->isVisible();
            TakeScreenshot(&form, "demo-filter-keyboard");
            TapKey(*keyboard, "iI");
            typed = edit->text();
            TapOn(form.btnCancel);
            if (form.isVisible()) form.reject();  // the tap missed it
        });
        return form.exec();
    });
    table->ShowFilterDialog();
    EXPECT_EQ(covered, QStringList());
    EXPECT_TRUE(onScreen);
    EXPECT_FALSE(mainShown) << "one keyboard at a time";
    EXPECT_EQ(typed, "i");

    ASSERT_TRUE(main->isVisible()) << "the pad is back";
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ASSERT_NE(table->btnMoreRows, nullptr);
    EXPECT_TRUE(seenPart().contains(placeOf(table->btnMoreRows))) << "\"Load more records\" above the pad";
}

// With the pad up, the window changing size takes the list's room under the pad along: the end
// of the list still scrolls above the pad.
TEST_F(DemoLongListTest, TheListsRoomFollowsThePadWhenTheWindowChangesSize)
{
    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    tap(stockEditor(0));
    TCustomKeyboard* keyboard = window->CustomKeyboard();
    ASSERT_TRUE(keyboard && keyboard->isVisible());
    for (const QSize size : {QSize(1920, 1080), QSize(1024, 600)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        QApplication::processEvents();
        const QRect client = window->centralWidget()->rect();
        ASSERT_EQ(keyboard->geometry().bottom(), client.bottom());
        QScrollBar* bar = table->FScrollBox->verticalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        ASSERT_NE(table->btnMoreRows, nullptr);
        EXPECT_TRUE(seenPart().contains(placeOf(table->btnMoreRows)));
        bar->setValue(0);
        QApplication::processEvents();
    }
}
// A list that the window's new size scales still scrolls to its end: "Load more records".
TEST_F(DemoLongListTest, TheEndOfTheListStaysReachableWhenTheWindowChangesSize)
{
    importProducts(85);
    TActionTable* table = products();
    ASSERT_NE(table, nullptr);
    window->resize(1920, 1080);
    QApplication::processEvents();
    QScrollBar* bar = table->FScrollBox->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ASSERT_NE(table->btnMoreRows, nullptr);
    EXPECT_TRUE(seenPart().contains(placeOf(table->btnMoreRows)));
}

#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

// Closes every menu that opens (a menu may run its own loop) and keeps its items.
class MenuWatch {
public:
    MenuWatch()
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            QStringList items;
            for (const QAction* a : menu->actions()) items << a->text();
            opened << items.join(",");
            menu->close();
        });
        FTimer.start();
    }
    QStringList opened;  // one entry per menu: its items

private:
    QTimer FTimer;
};

}  // namespace

// A swipe down claims its touch: started on the Customer input it neither focuses the input nor
// brings the keyboard, started on a button taller than the swipe it does not press the button;
// it shows the toolbar. A tap still presses the button and edits the input.
TEST_F(DemoAppTest, ASwipeDownPressesNothingItStartsOn)
{
    window->resize(720, 960);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    const auto toolbarShown = [&] {
        const auto* bar = window->findChild<QWidget*>("lblToolbar");
        return bar && bar->isVisible();
    };
    const auto keyboardShown = [&] { return window->CustomKeyboard() && window->CustomKeyboard()->isVisible(); };
    auto* name = dynamic_cast<TActionInput*>(panel()->FindAction("Name"));
    auto* send = dynamic_cast<TActionButton*>(panel()->FindAction("Send"));
    ASSERT_TRUE(name && send);
    ASSERT_GE(send->height(), 60) << "the swipe below lies within the button";
    // The form's run waits in the Customer input: the user has left it.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    window->HideKeyboard();
    ASSERT_FALSE(name->Edit()->hasFocus());
    ASSERT_FALSE(keyboardShown());

    Finger::Drag(name->Edit(), QPoint(0, 120));
    QTest::qWait(50);
    EXPECT_TRUE(toolbarShown()) << "swiped on the input";
    TakeScreenshot(window.get(), "demo-swipe-on-input");
    EXPECT_FALSE(name->Edit()->hasFocus());
    EXPECT_FALSE(keyboardShown());
    window->timerHideToolbarTimer();

    Finger::Drag(send, QPoint(0, send->height() - 16), QPoint(send->width() / 2, 6));
    QTest::qWait(200);
    EXPECT_TRUE(toolbarShown()) << "swiped on the button";
    EXPECT_EQ(messages.count(), 0) << "Send ran: " << messages.texts().join("\n").toStdString();
    window->timerHideToolbarTimer();

    Finger::Tap(send);
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; })) << "a tap presses Send";
    EXPECT_EQ(messages.last().text, "Name\r\nInsert something.");
    Finger::Tap(name->Edit());
    EXPECT_TRUE(waitUntil([&] { return name->Edit()->hasFocus() && keyboardShown(); }, 3000)) << "a tap edits";
    EXPECT_FALSE(toolbarShown());
}

// A finger held still opens what a right-click opens at that place: the input's edit menu, the
// list header's menu with "Filter", a list cell's Copy menu. The held finger neither sorts nor selects, and
// a tap on the header still sorts.
TEST_F(DemoAppTest, AFingerHeldStillOpensWhatARightClickOpens)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    auto* name = dynamic_cast<TActionInput*>(panel()->FindAction("Name"));
    ASSERT_NE(name, nullptr);
    TActionTable* table = nullptr;
    const auto code = [&] { return panel()->GetActionValueEx("ProductTable.Code", nullptr); };
    const auto rightClick = [](QWidget* w, QPoint at) {
        QTest::mouseClick(w->window()->windowHandle(), Qt::RightButton, Qt::NoModifier, w->mapTo(w->window(), at));
    };
    struct Case {
        const char* place;
        std::function<QWidget*()> widget;
        std::function<QPoint(QWidget*)> at;
        QString menu;
    };
    const Case cases[] = {
        {"input", [&] { return static_cast<QWidget*>(name->Edit()); }, [](QWidget* w) { return w->rect().center(); }, "Paste"},
        {"header",
         [&] {
             table = openProducts();
             return table ? static_cast<QWidget*>(table->FColumns[2]->HeaderLabel) : nullptr;
         },
         [](QWidget* w) { return w->rect().center(); }, "Filter"},
        {"cell", [&] { return static_cast<QWidget*>(table->FRows[2]); },
         [&](QWidget*) { return table->FRows[2]->Cells[table->FColumns[1]->CellIndex]->geometry().center(); }, "Copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        QWidget* w = c.widget();
        ASSERT_NE(w, nullptr);
        const QString before = table ? code() : QString();
        {
            MenuWatch menus;
            rightClick(w, c.at(w));
            ASSERT_TRUE(waitUntil([&] { return !menus.opened.isEmpty(); }, 3000)) << "a right-click";
            EXPECT_TRUE(menus.opened.constFirst().contains(c.menu)) << menus.opened.join("|").toStdString();
        }
        MenuWatch menus;
        Finger::Hold(w, c.at(w));
        ASSERT_TRUE(waitUntil([&] { return !menus.opened.isEmpty(); }, 3000)) << "a finger held";
        EXPECT_TRUE(menus.opened.constFirst().contains(c.menu)) << menus.opened.join("|").toStdString();
        QTest::qWait(100);
        EXPECT_EQ(menus.opened.size(), 1);
        if (table) {
            EXPECT_EQ(code(), before) << "the held finger sorted or selected";
        }
    }
    const QString before = code();
    Finger::Tap(table->FColumns[2]->HeaderLabel);
    EXPECT_TRUE(waitUntil([&] { return code() != before; }, 3000)) << "a tap sorts";
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

// A touch-only user filters the list: a finger held on the header opens its menu, a tap on
// "Filter" the filter form, which lies whole on the screen, its keyboard too, with the window in
// the screen's top left corner; centred on the window where the screen allows it.
TEST_F(DemoAppTest, AFingerFiltersTheListInAFormThatLiesOnTheScreen)
{
    window->move(0, 0);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    TActionTable* table = openProducts();
    ASSERT_NE(table, nullptr);
    const int rowsBefore = int(table->FRows.size());
    QRect form, keys, freeArea;
    QPoint formCentre;
    QString typed;
    messages.answerForm([&](QDialog& d) {
        auto& filter = dynamic_cast<TFilterForm&>(d);
        QTimer::singleShot(0, &filter, [&] {
            form = filter.frameGeometry();
            formCentre = filter.geometry().center();
            freeArea = filter.screen()->availableGeometry();
            QLineEdit* edit = filter.items.at(1)->Edit;  // the name
            Finger::Tap(edit);
            TCustomKeyboard* keyboard = nullptr;
            if (!waitUntil([&] { return (keyboard = window->KeyboardOf(&filter)) && keyboard->isVisible(); }, 3000))
                return filter.reject();
            for (const TKeyboardKey* key : keyboard->Keys())
                if (key->isVisible()) keys |= QRect(key->mapToGlobal(QPoint(0, 0)), key->size());
            TakeScreenshot(&filter, "demo-filter-top-left");
            for (const char* key : {"SHIFT", "cC", "hH"}) Finger::Tap(keyboard->FindKey(key));
            typed = edit->text();
            Finger::Tap(filter.btnOk);
            if (!waitUntil([&] { return !filter.isVisible(); }, 3000)) filter.reject();  // the tap missed
        });
        return filter.exec();
    });
    Finger::Hold(table->FColumns[1]->HeaderLabel);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    TakeScreenshot(menu, "demo-header-held-menu");
    QAction* filterItem = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Filter") filterItem = a;
    ASSERT_NE(filterItem, nullptr);
    Finger::Tap(menu, menu->actionGeometry(filterItem).center());
    ASSERT_TRUE(waitUntil([&] { return messages.count(TCaptureKind::ckForm) == 1 && !typed.isEmpty(); }, 5000));
    EXPECT_TRUE(freeArea.contains(form)) << "form at " << form.x() << "," << form.y();
    EXPECT_TRUE(freeArea.contains(keys)) << "keys from " << keys.x() << "," << keys.y();
    EXPECT_EQ(typed, "Ch");
    EXPECT_LT(int(std::count_if(table->FRows.begin(), table->FRows.end(), [](TGridRow* r) { return !r->isHidden() && !r->Empty; })),
              rowsBefore) << "filtered";

    // With room around the window, the form lies centred on it.
    window->move(freeArea.center() - QPoint(window->width() / 2, window->height() / 2));
    QApplication::processEvents();
    messages.answerForm([&](QDialog& d) {
        QTimer::singleShot(0, &d, [&] {
            formCentre = d.frameGeometry().center();
            d.reject();
        });
        return d.exec();
    });
    table->ShowFilterDialog();
    EXPECT_LE((formCentre - window->frameGeometry().center()).manhattanLength(), 4) << "within the frame's width";
}

#include "support/WindowInput.h"

// A dialog gets back its size and place whatever closes it, its keyboard's room gone: the filter
// form closed by OK, Cancel, Reset, Escape, close() and hide(); a dialog shown again and again
// keeps its size at every showing.
TEST_F(DemoAppTest, ADialogGetsBackItsSizeWhateverClosesIt)
{
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    TActionTable* table = openProducts();
    ASSERT_NE(table, nullptr);
    const struct {
        const char* how;
        std::function<void(TFilterForm&)> close;
    } closings[] = {
        {"OK", [](TFilterForm& f) { Finger::Tap(f.btnOk); }},
        {"Cancel", [](TFilterForm& f) { Finger::Tap(f.btnCancel); }},
        {"Reset", [](TFilterForm& f) { Finger::Tap(f.btnReset); }},
        {"Escape", [](TFilterForm& f) { KeyOn(&f, Qt::Key_Escape); }},
        {"close()", [](TFilterForm& f) { f.close(); }},
        {"hide()", [](TFilterForm& f) { f.hide(); }},
    };
    for (const auto& [how, close] : closings) {
        SCOPED_TRACE(how);
        QRect shown, withKeyboard, closed;
        messages.answerForm([&](QDialog& d) {
            auto& form = dynamic_cast<TFilterForm&>(d);
            QTimer::singleShot(0, &form, [&] {
                shown = QRect(form.pos(), form.size());
                Finger::Tap(form.items.front()->Edit);
                TCustomKeyboard* keyboard = nullptr;
                if (waitUntil([&] { return (keyboard = window->KeyboardOf(&form)) && keyboard->isVisible(); }, 3000))
                    withKeyboard = QRect(form.pos(), form.size());
                form.activateWindow();
                QApplication::setActiveWindow(&form);
                close(form);
                if (!waitUntil([&] { return !form.isVisible(); }, 3000)) form.reject();
            });
            const int result = form.exec();
            closed = QRect(form.pos(), form.size());
            return result;
        });
        table->ShowFilterDialog();
        EXPECT_GT(withKeyboard.height(), shown.height()) << "room for the keyboard";
        EXPECT_EQ(closed, shown);
    }

    QDialog dialog(window.get());
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
    layout->addWidget(new QPushButton("OK", &dialog));
    QList<int> heights;
    for (int showing = 1; showing <= 3; ++showing) {
        QTimer::singleShot(0, &dialog, [&] {
            Finger::Tap(edit);
            if (waitUntil([&] { return window->KeyboardOf(&dialog) && window->KeyboardOf(&dialog)->isVisible(); }, 3000))
                heights << dialog.height();
            dialog.accept();
        });
        dialog.exec();
    }
    ASSERT_EQ(heights.size(), 3);
    EXPECT_EQ(heights[1], heights[0]);
    EXPECT_EQ(heights[2], heights[0]);
}
