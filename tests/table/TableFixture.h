/*
 * Tests call createItems to fill the Items table, then load to build a fresh shown panel from an
 * AppBuilder text, and then inspect the result through table, cellTexts, visibleRows and value.
 * SetUp opens the local database file in the test home directory, creates the system tables and
 * registers the search, go-to, hold, table and focus-table kinds. TearDown waits for background
 * tasks to end before it releases the panel, the host and the database. TCol and TableItems turn
 * column descriptions into the item strings a FileView action takes.
 */
#pragma once

// Runs small apps with a table element over a real local database file, search results and
// the fake data server, on a shown offscreen panel.

#include "actions/ActionGoTo.h"
#include "actions/ActionHold.h"
#include "actions/ActionSearch.h"
#include "elements/ActionTable.h"
#include "triggers/TriggerFocusTable.h"
#include "engine/MainHost.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "engine/PelmoraUtilsTables.h"
#include "support/Waiting.h"
#include "support/AppBuilder.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"
#include "support/ScriptedAction.h"
#include "engine/StatementServices.h"
#include "engine/SendThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <memory>

// One column of the row template: the 17 items of the column list.
struct TCol {
    // Only width and field are required; colour, text colour, alignment, button, go-to, return
    // value and transparency keep their defaults and are set on the object afterwards.
    TCol(int w, const QString& f, int x_ = 0, int y_ = 0, int h = 20, const QString& pre = QString(),
         const QString& post = QString())
        : width(w), field(f), x(x_), y(y_), height(h), prefix(pre), postfix(post)
    {
    }
    int width = 60;
    QString field;
    int x = 0, y = 0, height = 20;
    QString prefix, postfix;
    int color = 0;
    int textColor = 12;
    QString align;
    bool button = false;
    QString goTo;
    QString returnValue;
    bool transparent = false;

    QString items() const
    {
        // The eighth, eleventh and twelfth items are always written as "", "10" and "0", so only
        // the listed fields vary; TCol(70, "code") starts "70", "code", "0".
        return QStringList{QString::number(width), field, button ? "1" : "0", goTo, returnValue, QString::number(x),
                           QString::number(y), "", QString::number(height), QString::number(color), "10", "0",
                           align, QString::number(textColor), prefix, postfix, transparent ? "1" : "0"}
            .join(QChar(11));
    }
};

// The items of a table element: position, the codes given and the column lists.
inline QStringList TableItems(const QList<TCol>& cols, const QStringList& names, const QStringList& extra,
                              const QStringList& editSettings = {})
{
    // Each column's items and the separator between columns are the same character 11, so the
    // combined item is a flat run of 17 values per column: four columns give 68.
    QStringList colItems;
    QStringList locals;
    for (const TCol& c : cols) {
        colItems << c.items();
        // The field names, in column order, become one semicolon-separated item.
        locals << c.field;
    }
    // The caller's items come first and the fixed position, size and column items follow.
    QStringList items = extra;
    items << P(1, "0") << P(2, "0") << P(4, "240") << P(3, "300") << P(105, colItems.join(QChar(11)))
          << P(88, locals.join(';')) << P(69, names.join(';'));
    // The edit settings item is added only when given; it holds one entry per column, in column
    // order, joined with character 1, and an empty entry is allowed.
    if (!editSettings.isEmpty()) items << P(174, editSettings.join(QChar(1)));
    return items;
}

// Replaces panel by a new shown one, the host's active panel, and runs the text as its main app.
inline void LoadShownApp(std::unique_ptr<TAppPanel>& panel, IMainHost& host, const AppBuilder& a)
{
    // The old panel is destroyed and its deferred deletions flushed before the new panel is made,
    // so no widget from the previous app lingers.
    panel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    panel = std::make_unique<TAppPanel>();
    panel->resize(240, 320);
    panel->show();
    host.SetActivePanel(panel.get());
    panel->InitFromText(QString(), a.text(), false);
    // Handles events posted while the app starts before the test inspects the panel.
    QCoreApplication::processEvents();
}

class TableTest : public PelmoraTest {
public:
    static QString itemsDefinition()
    {
        // createItems and every test app import this same definition, so the created table and the
        // app's import agree on the four fields.
        return "Items|" + P(27, "code;Code;Text;10;name;Name;Text;40;price;Price;Number;0;colour;Colour;Text;10");
    }

protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        // Globals are cleared here and again in TearDown, so no variables or command-line files
        // carry over from one test to the next.
        Pelmora::GlobalVariableList.clear();
        Pelmora::CommandLineFiles = QStringList{};
        SetMainHost(&host);
        OpenLocalDatabase(QDir(homeDir()).filePath("local.db"));
        CreateSystemTables();
        RegisterActionSearch();
        RegisterActionGoTo();
        RegisterActionHold();
        RegisterActionTable();
        RegisterTriggerFocusTable();
    }
    void TearDown() override
    {
        // The wait result is not checked: after the ten-second default, teardown goes on
        // regardless.
        waitFor([] { return TBackgroundTasks::running() == 0; });
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* kind : {"Search", "Gotod", "Holde", "FileView"}) ActionFactory().Unregister(kind);
        SetMainHost(nullptr);
        CloseLocalDatabase();
        Pelmora::GlobalVariableList.clear();
        // Flags that a test may switch on are reset to false.
        Pelmora::NewApi = false;
        Pelmora::DirectDbAccess = false;
        PelmoraTest::TearDown();
    }

    // The import table "Items" with n rows: code Cnnn, name "Item n", price n, colour.
    void createItems(int n, const std::function<QString(int)>& colour = {})
    {
        const auto table = ImportTableFromDef(itemsDefinition());
        CreateLocalTable(nullptr, *table, QString());
        // All n rows go in one locked transaction; codes are zero-padded to three digits, so row 7
        // becomes C007 with name "Item 7" and price 7.0, and without a colour function the colour
        // is empty.
        WithLockedTransaction([&] {
            for (int i = 1; i <= n; ++i)
                ExecuteSQL("INSERT INTO Items (code, name, price, colour) VALUES (:c, :n, :p, :k)",
                           {{"c", QString("C%1").arg(i, 3, 10, QChar('0'))},
                            {"n", "Item " + QString::number(i)},
                            {"p", double(i)},
                            {"k", colour ? colour(i) : QString()}});
        });
    }

    // Loads the text as the main app of a new shown panel and runs it.
    void load(const AppBuilder& a)
    {
        messages.clear();
        LoadShownApp(panel, host, a);
    }

    // Returns null when the name is missing or not a table; cellTexts and visibleRows dereference
    // it directly.
    TActionTable* table(const QString& name = "T") { return dynamic_cast<TActionTable*>(panel->FindAction(name)); }
    QString value(const QString& name) { return panel->GetActionValueEx(name, nullptr); }
    QString lastStop() { return Pelmora::LastStop.get(); }

    // The texts of one column's cells in the visible rows.
    QStringList cellTexts(int col, const QString& name = "T")
    {
        TActionTable* t = table(name);
        QStringList out;
        // A column's cell sits at the same index in every row, so the index is looked up once; the
        // column must have a cell, as width-0 columns get index -1.
        const int index = t->FColumns[size_t(col)]->CellIndex;
        for (TGridRow* row : t->FRows)
            if (!row->isHidden()) out << row->Cells[index]->Text();
        return out;
    }
    int visibleRows(const QString& name = "T")
    {
        int n = 0;
        // FRows also holds rows that are hidden, for example after a clear, so only shown rows are
        // counted.
        for (TGridRow* row : table(name)->FRows) n += row->isHidden() ? 0 : 1;
        return n;
    }

    template <class F>
    static bool waitFor(F cond, int ms = 10000)
    {
        // Lets tests and lambdas call WaitUntil with a ten-second default.
        return WaitUntil(cond, ms);
    }

    IMainHost host;
    MessageCapture messages;
    ScriptedKinds kinds;
    std::unique_ptr<TAppPanel> panel;
};
