#include "TableFixture.h"

#include "elements/ActionButton.h"
#include "elements/ActionInput.h"
#include "elements/ActionInputEditors.h"
#include "elements/ActionInputLookup.h"
#include "elements/ActionTableEdit.h"
#include "elements/FFilter.h"
#include "engine/ErrorLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QTimer>
#include <functional>

namespace {

// A left click as the platform delivers it: a widget that takes the focus on click gets it
// first, then the button goes down and up.
void click(QWidget* w, QPoint at = QPoint(-1, -1))
{
    ASSERT_NE(w, nullptr);
    if (at == QPoint(-1, -1)) at = w->rect().center();
    if (w->focusPolicy() & Qt::ClickFocus) w->setFocus(Qt::MouseFocusReason);
    const QPointF global = w->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void pressKey(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// The rows of a local query, each as its values.
QList<QVariantList> SelectRows(const QString& sql)
{
    QList<QVariantList> rows;
    auto q = SelectSQL(sql);
    for (; !q->Eof(); q->Next()) {
        QVariantList row;
        for (int i = 0; i < q->FieldCount(); ++i) row << q->Value(i);
        rows << row;
    }
    return rows;
}

// One column's edit settings: edited in place, with a finish-editing target and a
// drop-down screen when given.
QString editSetting(TColumnEditType type, const QString& finish = QString(), const QString& dropDown = QString())
{
    return QStringList{"1", finish.isEmpty() ? "0" : "1", finish, QString::number(int(type)), "", "", "", "", "", "",
                       "", dropDown}
        .join(QChar(11));
}

// Code, an editable Name and an editable check column Flag (the colour field).
QStringList editTableItems(const QStringList& extra, const QString& nameFinish = "Fin",
                           const QString& dropDown = QString())
{
    QStringList codes = extra;
    codes << P(67, "Items") << P(103, "20") << P(210, "1");
    return TableItems({{60, "code"}, {100, "name", 60}, {40, "colour", 160}}, {"Code", "Name", "Flag"}, codes,
                      {"", editSetting(cetAlphaNum, nameFinish, dropDown), editSetting(cetCheck, "Fin")});
}

}  // namespace

class TableEditTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        RegisterActionButton();
        RegisterActionInput();
        ElementServices() = TElementServices{};
        kinds.on("Fin", [](TScriptedAction&) { return faStop; });
        kinds.on("Waiter", [](TScriptedAction&) { return faWait; });
    }
    void TearDown() override
    {
        ElementServices() = TElementServices{};
        TableTest::TearDown();
    }
    // Loads the app and makes its window the active one, so that editors take the focus.
    void loadActive(const AppBuilder& a)
    {
        load(a);
        panel->activateWindow();
        QApplication::setActiveWindow(panel.get());
        QCoreApplication::processEvents();
    }
    // The table T over Items, what follows it, the scripted Fin and a button below the table.
    AppBuilder editApp(const QStringList& tableItems, const QString& afterTable = QString())
    {
        AppBuilder a;
        a.line("import", itemsDefinition()).screen("Main");
        a.action("T", "FileView", tableItems);
        if (!afterTable.isEmpty()) a.action(afterTable, "Scripted");
        a.action("End", "Holde")
            .action("Other", "Button", {P(1, "0"), P(2, "300"), P(4, "100"), P(3, "20"), P(18, "Other"), P(19, "End")})
            .action("Fin", "Scripted");
        return a;
    }
    QWidget* otherButton() { return dynamic_cast<TActionButton*>(panel->FindAction("Other"))->Btn(); }
    TGridEditor* editor(int row, int col = 1)
    {
        return static_cast<TGridCellInput*>(table()->FRows[row]->Cells[table()->FColumns[size_t(col)]->CellIndex])->FEdit;
    }
    TGridCellCheck* check(int row)
    {
        return static_cast<TGridCellCheck*>(table()->FRows[row]->Cells[table()->FColumns[2]->CellIndex]);
    }
    // A click on the box itself, at the left of its cell.
    static void clickBox(QCheckBox* box) { click(box, QPoint(6, box->height() / 2)); }
    // Replaces the editor's text by typing.
    static void typeInto(TGridEditor* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        for (const QChar c : text) pressKey(e, 0, QString(c));
    }
    // The in-memory value of the record with this id at the column.
    QString recordValue(qint32 id, int col)
    {
        const TMemoryDataset& ds = table()->FMemoryDataset;
        for (int i = 0; i < ds.GetRecordCount(); ++i)
            if (ds.GetRecord(i)->RecId == id) return ds.GetRecord(i)->Fields.value(col);
        return "<none>";
    }
    QString storedName(int id)
    {
        const auto rows = SelectRows("SELECT name FROM Items WHERE ItemNom = " + QString::number(id));
        return rows.isEmpty() ? QString("<none>") : rows.first().value(0).toString();
    }
    int executed(const QString& name) { return int(kinds.executed().count(name)); }
};

TEST_F(TableEditTest, AnEditIsCommittedWhenTheEditorIsLeftOrTheWindowAsksAndOnlyWhenChanged)
{
    createItems(3);
    loadActive(editApp(editTableItems({})));
    TActionTable* t = table();
    ASSERT_EQ(visibleRows(), 3);
    TGridEditor* first = editor(0);
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());

    // Leaving an unchanged editor writes nothing and does not jump.
    editor(1)->setFocus();
    EXPECT_EQ(executed("Fin"), 0);

    // A changed text is written into the record when a click elsewhere takes the focus.
    typeInto(first, "Apple");
    EXPECT_EQ(recordValue(3, 1), "Item 3");
    click(otherButton());
    EXPECT_EQ(recordValue(3, 1), "Apple");
    EXPECT_EQ(executed("Fin"), 1);
    EXPECT_EQ(t->FSelectedRow, 0);
    EXPECT_EQ(t->FSelectedCol, 1);
    EXPECT_EQ(value("T.Name"), "Apple");
    // The edit stays in memory: the local table is unchanged, and a refill shows the edit.
    EXPECT_EQ(storedName(3), "Item 3");
    t->RefreshRows();
    EXPECT_EQ(editor(0)->text(), "Apple");

    // The window's commit before a click on something that takes no focus.
    TGridEditor* second = editor(1);
    typeInto(second, "Pear");
    FinishFocusedTableEditing();
    EXPECT_EQ(recordValue(2, 1), "Pear");
    EXPECT_EQ(executed("Fin"), 2);
    EXPECT_TRUE(second->hasFocus());
    FinishFocusedTableEditing();
    EXPECT_EQ(executed("Fin"), 2);
    EXPECT_EQ(t->FSelectedRow, 1);
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

// The table's own controls take no focus, and a menu or dialog over the window leaves the editor
// open: each commits the open edit before it fills or builds the rows again.
TEST_F(TableEditTest, AnOpenEditIsCommittedBeforeTheTableFillsOrBuildsItsRowsAgain)
{
    const auto okInFilterDialog = [this] {
        messages.answerForm([](QDialog& d) {
            QTimer::singleShot(0, &d, [&d] { static_cast<TFilterForm&>(d).btnOk->click(); });
            return d.exec();
        });
    };
    const auto menuItem = [this](const QString& text) -> QAction* {
        for (QAction* a : table()->FPopupMenu->actions())
            if (a->text() == text) return a;
        return nullptr;
    };
    const auto pagerButton = [this](const QString& text) -> QWidget* {
        for (QLabel* l : table()->FFooter->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->text() == text) return l;
        return nullptr;
    };
    const struct {
        const char* control;
        std::function<void()> use;
    } cases[] = {
        {"header click that sorts", [this] { click(table()->FColumns[0]->HeaderLabel); }},
        {"pager >>", [&] { click(pagerButton(">>")); }},
        {"pager >|", [&] { click(pagerButton(">|")); }},
        {"filter dialog by Ctrl+F, OK",
         [&] {
             okInFilterDialog();
             table()->KeyUp('F', Qt::ControlModifier);
         }},
        {"header menu Filter, OK",
         [&] {
             okInFilterDialog();
             menuItem("Filter")->trigger();
         }},
        {"header menu Reset columns", [&] { menuItem("Reset columns")->trigger(); }},
    };
    createItems(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        kinds.clearExecuted();
        // Header, locked cells (for the column items of the menu) and a pager of two rows.
        loadActive(editApp(editTableItems({P(102, "1"), P(101, "1"), P(179, "1"), P(58, "2")})));
        ASSERT_EQ(visibleRows(), 2);
        TGridEditor* e = editor(0);
        ASSERT_EQ(table()->FRows[0]->RowId, 5);
        typeInto(e, "Edited");
        ASSERT_TRUE(e->hasFocus());
        c.use();
        EXPECT_EQ(recordValue(5, 1), "Edited");
        EXPECT_EQ(executed("Fin"), 1);
        // Wherever the record is shown now, it shows the edit.
        for (TGridRow* row : table()->FRows) {
            if (!row->isHidden() && row->RowId == 5) {
                EXPECT_EQ(editor(int(table()->FRows.indexOf(row)))->text(), "Edited");
            }
        }
        EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
    }
}

// The only row of the last page deleted: the page before it is shown.
TEST_F(TableEditTest, DeletingTheOnlyRowOfTheLastPageShowsThePageBefore)
{
    createItems(21);
    AppBuilder a;
    a.line("import", itemsDefinition()).screen("Main");
    a.action("T", "FileView",
             TableItems({{60, "code", 30}}, {"Code"}, {P(67, "Items"), P(103, "20"), P(62, "1"), P(179, "1"), P(58, "10")}));
    a.action("End", "Holde");
    loadActive(a);
    TActionTable* t = table();
    for (QLabel* l : t->FFooter->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->text() == ">|") click(l);
    ASSERT_EQ(t->FPosLbl->text(), "3 / 3");
    ASSERT_EQ(cellTexts(0), QStringList{"C001"});
    click(t->FRows[0]->findChild<TDeleteCell*>());
    EXPECT_EQ(storedName(1), "<none>");
    EXPECT_EQ(t->FPosLbl->text(), "2 / 2");
    QStringList page;
    for (int i = 11; i >= 2; --i) page << QString("C%1").arg(i, 3, 10, QChar('0'));
    EXPECT_EQ(cellTexts(0), page);

    // A delete that leaves rows on the page stays on it; the page count follows the records.
    click(t->FRows[9]->findChild<TDeleteCell*>());
    EXPECT_EQ(t->FPosLbl->text(), "2 / 2");
    EXPECT_EQ(visibleRows(), 9);
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
}

TEST_F(TableEditTest, TheLastEditedCellAnswersForTheRowWhenItsColumnReturnsTheCellValue)
{
    createItems(2);
    TCol name{100, "name", 60};
    name.returnValue = "Cell Value";
    loadActive(editApp(TableItems({{60, "code"}, name}, {"Code", "Name"}, {P(67, "Items"), P(103, "20")},
                                  {"", editSetting(cetAlphaNum)})));
    EXPECT_EQ(value("T.SelectedRow"), "2");  // column 0 after a fill: the record id
    typeInto(editor(1), "Lime");
    click(otherButton());
    EXPECT_EQ(value("T.SelectedRow"), "Lime");
    EXPECT_EQ(value("T.Code"), "C001");
    EXPECT_EQ(executed("Fin"), 0);  // no finish-editing target
    try {
        table()->GetValue("Nope", nullptr);
        ADD_FAILURE() << "no error for an unknown column";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot find field Nope in table T.");
    }

    // Broadcasts: a drop of another table changes nothing; a clear empties the table.
    const struct {
        TNotifyType type;
        const char* param;
        int rowsAfter;
    } broadcasts[] = {{ntDrop, "Other", 2}, {ntDrop, "Items", 0}, {ntClear, "anything", 0}};
    for (const auto& b : broadcasts) {
        SCOPED_TRACE(b.param);
        table()->Notify(ntRefresh, QString());
        ASSERT_EQ(visibleRows(), 2);
        table()->Notify(b.type, b.param);
        EXPECT_EQ(visibleRows(), b.rowsAfter);
    }
    EXPECT_EQ(value("T.SelectedRow"), "");
}

TEST_F(TableEditTest, AnErrorInAnEditorEventIsLoggedAndShown)
{
    createItems(1);
    loadActive(editApp(editTableItems({})));
    Pelmora::OnScreenKeyboardMode = true;
    ElementServices().ShowKeyboard = [](QWidget*, bool) { throw std::runtime_error("no keyboard"); };
    editor(0)->setFocus();
    Pelmora::OnScreenKeyboardMode = false;
    EXPECT_TRUE(editor(0)->hasFocus());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, "Error in action T\r\nno keyboard");
    EXPECT_TRUE(GetLastErrorText().contains("Error in action T - no keyboard")) << GetLastErrorText().toStdString();
}

TEST_F(TableEditTest, EditsCommittedWhileARunWaitsEachJumpInTurn)
{
    createItems(2);
    loadActive(editApp(editTableItems({}), "Waiter"));
    ASSERT_TRUE(panel->FRunning);
    const QStringList before = kinds.executed();

    typeInto(editor(0), "Plum");
    click(otherButton());
    typeInto(editor(1), "Pear");
    click(otherButton());
    EXPECT_EQ(panel->AdditionalRun, (QStringList{"Fin", "Fin"})) << "the second jump queues behind the first";

    panel->GotoNextAction();
    panel->Run();
    EXPECT_EQ(kinds.executed().mid(before.size()), (QStringList{"Fin", "Fin"}));
    EXPECT_TRUE(panel->AdditionalRun.isEmpty());
    EXPECT_FALSE(panel->FRunning);
}

TEST_F(TableEditTest, AnEditCommittedWhileARunWaitsJumpsWhenTheRunStops)
{
    createItems(2);
    loadActive(editApp(editTableItems({}), "Waiter"));
    ASSERT_TRUE(panel->FRunning);
    const QStringList before = kinds.executed();

    typeInto(editor(0), "Plum");
    click(otherButton());
    // Written at once; the jump waits for the run.
    EXPECT_EQ(recordValue(2, 1), "Plum");
    EXPECT_EQ(panel->AdditionalRun, QStringList{"Fin"});
    EXPECT_EQ(kinds.executed(), before);

    // A check cell keeps its state and its record while the run goes on.
    clickBox(check(0)->FCheck);
    EXPECT_FALSE(check(0)->FCheck->isChecked());
    EXPECT_EQ(recordValue(2, 2), "");

    panel->GotoNextAction();
    panel->Run();
    EXPECT_EQ(kinds.executed().mid(before.size()), QStringList{"Fin"});
    EXPECT_EQ(lastStop(), "Fin");
    EXPECT_TRUE(panel->AdditionalRun.isEmpty());
    EXPECT_FALSE(panel->FRunning);
}

TEST_F(TableEditTest, CheckCellsWriteOneAndZeroAndJumpOnEveryToggle)
{
    createItems(2);
    loadActive(editApp(editTableItems({})));
    QCheckBox* box = check(1)->FCheck;
    const struct {
        bool checked;
        const char* stored;
    } toggles[] = {{true, "1"}, {false, "0"}, {true, "1"}};
    int jumps = 0;
    for (const auto& step : toggles) {
        clickBox(box);
        EXPECT_EQ(box->isChecked(), step.checked);
        EXPECT_EQ(recordValue(1, 2), step.stored);
        EXPECT_EQ(executed("Fin"), ++jumps);
    }
    EXPECT_EQ(table()->FSelectedRow, 1);
    EXPECT_EQ(table()->FSelectedCol, 2);
    EXPECT_EQ(value("T.Flag"), "1");
}

TEST_F(TableEditTest, EnterMovesToTheNextControlOrFinishesTheLastOne)
{
    createItems(2);
    loadActive(editApp(editTableItems({})));
    // The next control after a row's name editor is its check box, then the next row.
    typeInto(editor(0), "Fig");
    pressKey(editor(0), Qt::Key_Return);
    EXPECT_TRUE(check(0)->FCheck->hasFocus());
    EXPECT_EQ(recordValue(2, 1), "Fig");
    EXPECT_EQ(executed("Fin"), 1);

    // An editor with no other control to go to commits and finishes in place.
    AppBuilder a;
    a.line("import", itemsDefinition()).screen("Main");
    a.action("T", "FileView",
             TableItems({{100, "name"}}, {"Name"}, {P(67, "Items"), P(103, "20"), P(58, "1"), P(179, "1")},
                        {editSetting(cetAlphaNum, "Fin")}));
    a.action("End", "Holde").action("Fin", "Scripted");
    loadActive(a);
    const int jumps = executed("Fin");
    TGridEditor* only = editor(0, 0);
    typeInto(only, "Kiwi");
    pressKey(only, Qt::Key_Enter);
    EXPECT_TRUE(only->hasFocus());
    EXPECT_EQ(recordValue(2, 0), "Kiwi");
    EXPECT_EQ(executed("Fin"), jumps + 1);
}

TEST_F(TableEditTest, ADropDownScreenOpensFromACellAndFillsIt)
{
    createItems(30);
    QStringList seen;
    kinds.on("Pick", [&](TScriptedAction&) {
        IDropDown* dd = Pelmora::DropDownInput;
        seen << dd->GetDropDownOwner() + ":" + dd->GetDropDownText();
        dd->SetDropDownText("Chosen " + QString::number(seen.size()));
        return faStop;
    });
    AppBuilder a = editApp(editTableItems({}, "Fin", "Choices"));
    a.screen("Choices", {P(286, "1"), P(4, "100"), P(3, "60")}).action("Pick", "Scripted");
    loadActive(a);
    TActionTable* t = table();
    auto* screen = dynamic_cast<TActionScreen*>(panel->FindAction("Choices"));
    ASSERT_NE(screen, nullptr);

    // Typing opens the screen under the cell; the choice lands in cell and record, once.
    TGridEditor* e = editor(1);
    typeInto(e, "b");
    EXPECT_EQ(seen, QStringList{"T:b"});
    EXPECT_EQ(e->text(), "Chosen 1");
    EXPECT_EQ(recordValue(29, 1), "Chosen 1");
    EXPECT_TRUE(e->hasFocus());
    EXPECT_EQ(e->selectedText(), "Chosen 1");
    EXPECT_EQ(executed("Fin"), 1);
    const TGridCellInput* cell = e->Cell();
    EXPECT_EQ(screen->pos(), cell->Row->mapTo(panel.get(), cell->geometry().topLeft() + QPoint(0, cell->height())));
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(t->FDropDownScreen, screen);

    // Scrolling the table hides it.
    t->FScrollBox->verticalScrollBar()->setValue(t->FRowHeight * 2);
    EXPECT_FALSE(screen->isVisible());

    // The "..." button of a row opens it too and selects that row.
    TGridCellInput* third = editor(2)->Cell();
    ASSERT_NE(third->FButton, nullptr);
    EXPECT_EQ(third->FButton->geometry(), QRect(third->geometry().right() + 1, third->y(), third->height(), third->height()));
    click(third->FButton);
    EXPECT_EQ(seen, (QStringList{"T:b", "T:Item 28"}));
    EXPECT_EQ(t->FSelectedRow, 2);
    EXPECT_EQ(recordValue(28, 1), "Chosen 2");
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}

// The import table Items, or the server table Products kept offline: a confirmed deletion
// leaves the local table, the dataset and the rows; only the offline table queues it for
// the server.
TEST_F(TableEditTest, DeletingARowAsksThenRemovesItsRecordForGood)
{
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        AppBuilder a;
        const QString name = offline ? "Products" : "Items";
        const QString code = offline ? "c1" : "code";
        if (offline)
            a.line("Fromserver", "Products|" + P(126, "T17") + "|" + P(27, "code;Code;c1;x") + "|" + P(152, "1"));
        else
            a.line("import", itemsDefinition());
        a.screen("Main");
        a.action("T", "FileView",
                 TableItems({{60, code, 30}}, {"Code"}, {P(67, name), P(103, "20"), P(62, "1"), P(63, "1")}));
        a.action("End", "Holde");
        if (offline) {
            ExecuteSQL("DROP TABLE IF EXISTS `T17`");
            ExecuteSQL("CREATE TABLE `T17` (ItemNom INTEGER PRIMARY KEY, c1 TEXT)");
            WithLockedTransaction([] {
                for (int i = 1; i <= 60; ++i)
                    ExecuteSQL("INSERT INTO `T17` (ItemNom, c1) VALUES (:i, :c)",
                               {{"i", i}, {"c", QString("C%1").arg(i, 3, 10, QChar('0'))}});
            });
        } else {
            ExecuteSQL("DROP TABLE IF EXISTS Items");
            createItems(60);
        }
        CreateDeletedRecordsTable();
        loadActive(a);
        TActionTable* t = table();
        ASSERT_EQ(visibleRows(), 50);
        auto* trash = t->FRows[1]->findChild<TDeleteCell*>();
        ASSERT_NE(trash, nullptr);

        // The trash cell deletes at once: no question is asked.
        click(trash);
        EXPECT_EQ(messages.count(TCaptureKind::ckConfirmation), 0);
        EXPECT_EQ(SelectRows("SELECT COUNT(*) FROM " + QString(offline ? "`T17`" : "Items") + " WHERE ItemNom = 59")
                      .first()
                      .value(0)
                      .toInt(),
                  0);
        const auto queued = SelectRows("SELECT tableName, recId FROM DeletedRecords");
        if (offline) {
            ASSERT_EQ(queued.size(), 1);
            EXPECT_EQ(queued.first().value(0).toString(), "T17");
            EXPECT_EQ(queued.first().value(1).toInt(), 59);
        } else {
            EXPECT_TRUE(queued.isEmpty());
        }
        EXPECT_EQ(t->FMemoryDataset.GetRecordCount(), 59);
        EXPECT_EQ(visibleRows(), 49);
        EXPECT_EQ(t->FSelectedRow, -1);
        QStringList expected;
        for (int i = 60; i >= 1; --i)
            if (i != 59) expected << QString("C%1").arg(i, 3, 10, QChar('0'));
        EXPECT_EQ(cellTexts(0), expected.mid(0, 49));
        // Rows keep their alternating colours past the removed one.
        EXPECT_EQ(t->FRows[1]->Color, t->FRow1Color);
        EXPECT_EQ(t->FRows[2]->Color, t->FRow2Color);

        // The rows after it follow on, and neither a refill nor a sort brings it back.
        t->LoadMoreRows();
        EXPECT_EQ(cellTexts(0), expected);
        EXPECT_EQ(t->btnMoreRows, nullptr);
        t->SortData(-1);
        t->RefreshRows();
        EXPECT_FALSE(cellTexts(0).contains("C059"));
        EXPECT_EQ(messages.count(TCaptureKind::ckError), 0) << messages.texts().join("\n").toStdString();
        messages.clear();
    }
}

TEST_F(TableEditTest, DeletingFromATableWithoutDefinitionIsReportedAndKeepsTheRow)
{
    createItems(2);
    AppBuilder a;
    a.line("import", itemsDefinition()).screen("Main");
    a.action("S", "Search",
             {P(71, "Items"), P(110, "1"), P(76, "price"), P(109, "Greater than"), P(73, "0"),
              P(27, "1;Code;x;code"), P(77, "T"), P(78, "T")});
    a.action("T", "FileView", TableItems({{60, "Code", 30}}, {"Code"}, {P(67, "S"), P(103, "20"), P(62, "1")}));
    a.action("End", "Holde");
    loadActive(a);
    ASSERT_EQ(visibleRows(), 2);
    click(table()->FRows[0]->findChild<TDeleteCell*>());
    EXPECT_EQ(messages.last().text, "Error in action T\r\nCan't find table S");
    EXPECT_TRUE(GetLastErrorText().contains("Can't find table S"));
    EXPECT_EQ(visibleRows(), 2);
    EXPECT_EQ(SelectRows("SELECT COUNT(*) FROM Items").first().value(0).toInt(), 2);
}

// An input's drop-down screen that holds a table: typing opens it under the input, a click
// on a row's button cell hands that row's value back to the input.
TEST_F(TableEditTest, AnInputsDropDownScreenHoldsATable)
{
    RegisterInputDropDowns();
    createItems(3);
    kinds.on("Take", [this](TScriptedAction&) {
        Pelmora::DropDownInput.get()->SetDropDownText(value("CT.Name"));
        return faStop;
    });
    TCol nameCol{120, "name", 60};
    nameCol.button = true;
    nameCol.goTo = "Take";
    AppBuilder a;
    a.line("import", itemsDefinition()).screen("Main");
    a.action("I", "Barcode Textbox", {P(1, "10"), P(2, "10"), P(4, "200"), P(3, "30"), P(287, "Choices")})
        .screen("Choices", {P(286, "1"), P(4, "200"), P(3, "100")})
        .action("CT", "FileView",
                TableItems({{60, "code"}, nameCol}, {"Code", "Name"}, {P(67, "Items"), P(103, "20"), P(210, "1")})
                    .replaceInStrings(P(3, "300"), P(3, "100"))
                    .replaceInStrings(P(4, "240"), P(4, "200")))
        .action("ChoicesWait", "Holde")
        .action("Take", "Scripted");
    loadActive(a);
    auto* in = dynamic_cast<TActionInput*>(panel->FindAction("I"));
    auto* screen = dynamic_cast<TActionScreen*>(panel->FindAction("Choices"));
    ASSERT_TRUE(in && screen);
    ASSERT_EQ(lastStop(), "I");

    in->Edit()->setFocus();
    pressKey(in->Edit(), Qt::Key_I, "I");
    ASSERT_TRUE(screen->isVisible());
    EXPECT_EQ(lastStop(), "ChoicesWait");
    EXPECT_EQ(screen->pos(), in->Edit()->mapTo(panel.get(), QPoint(0, in->Edit()->height())));
    TActionTable* ct = table("CT");
    ASSERT_EQ(visibleRows("CT"), 3);
    EXPECT_EQ(cellTexts(1, "CT"), (QStringList{"Item 3", "Item 2", "Item 1"}));

    const TGridCell* cell = ct->FRows[1]->Cells[1];
    click(cell->Row, cell->geometry().center());
    EXPECT_EQ(in->Edit()->text(), "Item 2");
    EXPECT_EQ(ct->FSelectedRow, 1);
    EXPECT_EQ(messages.count(), 0) << messages.texts().join("\n").toStdString();
}
