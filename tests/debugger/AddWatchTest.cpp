/*
 * Tests the watch picker: SetUp fills it with the system names, a result with fields A, B and C,
 * and the plain name "Label1", then shows it. Tests type into Edit1 through key events, press Down
 * to move into ListBox1 and Return to choose, and read ListBox1 back through Shown. Choosing a
 * name that has a result replaces the list with its "name.field" entries and keeps the dialog
 * open. Choosing a name without one accepts the dialog.
 */
#include "engine/MemoryDataset.h"
#include "support/PelmoraTest.h"
#include "tools/FAddWatch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

namespace {

// Sends only a press event; with key 0 the text argument carries the typed character.
void Key(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

QStringList Shown(const TAddWatchForm& f)
{
    QStringList out;
    for (int i = 0; i < f.ListBox1->count(); ++i) out << f.ListBox1->item(i)->text();
    return out;
}

}  // namespace

// The system names, then a search result with three fields and an action without one.
class AddWatchTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        for (const char* c : {"A", "B", "C"}) result.AddColumn(c, QString(), "Text");
        form.AddExtraItems();
        form.AddItem("Search1", &result);
        form.AddItem("Label1");
        form.show();
    }
    void Type(const QString& text)
    {
        // Clearing first makes each case filter on its own typed text alone.
        form.Edit1->clear();
        for (const QChar c : text) Key(form.Edit1, 0, QString(c));
    }
    void ChooseFirst()
    {
        Key(form.Edit1, Qt::Key_Down);
        Key(form.ListBox1, Qt::Key_Return);
    }

    TMemoryDataset result;
    TAddWatchForm form;
};

TEST_F(AddWatchTest, ListsTheSystemNamesFirstAndFiltersIgnoringCase)
{
    const QStringList all = Shown(form);
    // The 15 rows are 13 system names (indexes 0 to 12) followed by Search1 and Label1.
    ASSERT_EQ(all.size(), 15);
    EXPECT_EQ(all.first(), "LastError");
    EXPECT_EQ(all[12], "Language");
    struct Case {
        QString typed;
        QStringList shown;
    } cases[] = {
        {"sync", {"SyncInfo"}},
        {"SERVER", {"NetServer", "IntegrationServer", "CdsApiServer", "CdsServer"}},
        {"1", {"Search1", "Label1"}},
        {"zzz", {}},
        {"", all},
    };
    for (const Case& c : cases) {
        Type(c.typed);
        EXPECT_EQ(Shown(form), c.shown) << c.typed.toStdString();
    }
}

TEST_F(AddWatchTest, ChoosingAResultDrillsIntoItsFields)
{
    Type("search");
    ChooseFirst();
    EXPECT_EQ(Shown(form), (QStringList{"Search1.A", "Search1.B", "Search1.C"}));
    // A result of 0 means the dialog is neither accepted nor rejected yet.
    EXPECT_EQ(form.result(), 0);
    form.ListBox1->setCurrentRow(1);
    Key(form.ListBox1, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Picked(), "Search1.B");
}

TEST_F(AddWatchTest, ChoosingANameWithoutResultCloses)
{
    Type("label");
    ChooseFirst();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Picked(), "Label1");
}

TEST_F(AddWatchTest, NothingSelectedChoosesNothing)
{
    Type("zzz");
    Key(form.Edit1, Qt::Key_Down);
    // "zzz" empties the list, so Down selects no row and choosing leaves the dialog open.
    form.ChooseSelected();
    EXPECT_EQ(form.result(), 0);
    EXPECT_TRUE(form.isVisible());
}
