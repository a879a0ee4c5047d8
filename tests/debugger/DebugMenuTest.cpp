#include "DebuggerFixture.h"
#include "window/BuiltInKinds.h"
#include "engine/MemoryDataset.h"

#include <QClipboard>
#include <QMenu>
#include <QTableWidget>

namespace {

// An action with result fields to offer as watches and a result table of its own.
class TWatchedAction : public TActionDummy {
public:
    explicit TWatchedAction(const QString& name, QStringList offered) : FOffered(std::move(offered)) { FName = name; }
    void GetWatches(QStringList& sl) override { sl << FOffered; }
    TMemoryDataset* GetDataset() override { return &Result; }
    TMemoryDataset Result;

private:
    QStringList FOffered;
};

QStringList Texts(const QMenu* menu)
{
    QStringList out;
    if (menu)
        for (const QAction* a : menu->actions()) out << a->text();
    return out;
}

}  // namespace

// "Add to watches" lists an action's own watch names as sub-entries; without any it adds the
// action itself.
TEST_F(DebuggerTest, AddToWatchesOffersTheActionsOwnNames)
{
    TWatchedAction search("Search1", {"A", "Row Number"});
    TWatchedAction plain("Plain", {});
    TDebugForm f;
    f.SetActions({&plain, &search}, {});
    const struct {
        int row;
        QStringList entries;
        int pick;  // sub-entry to take, -1 for the item itself
        QStringList watches;
    } cases[] = {
        {1, {"A", "Row Number"}, 0, {"Search1.A"}},
        {1, {"A", "Row Number"}, 1, {"Search1.A", "Search1.Row Number"}},
        {0, {}, -1, {"Plain", "Search1.A", "Search1.Row Number"}},
    };
    for (const auto& c : cases) {
        f.eActions->setCurrentRow(c.row);
        emit f.eActions->customContextMenuRequested(QPoint(5, 5));
        f.mnuActions->hide();
        EXPECT_EQ(Texts(f.actAddWatch->menu()), c.entries) << c.row;
        if (c.pick >= 0) f.actAddWatch->menu()->actions().at(c.pick)->trigger();
        else f.actAddWatch->trigger();
        EXPECT_EQ(f.Watches(), c.watches) << c.row;
    }
}

// The copy items put the selected watch's value and the selected result cell on the clipboard.
TEST_F(DebuggerTest, CopyItemsFillTheClipboard)
{
    load(App({"A"}));
    TDebugForm* f = form();
    f->AddWatch("Shop");
    f->AddWatch("Missing");
    f->RefreshWatches();
    QApplication::clipboard()->setText("before");
    f->eWatches->setCurrentRow(0);  // "Missing" sorts first and has no value
    f->CopyWatch();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    f->eWatches->setCurrentRow(1);
    f->mnuWatches->actions().at(1)->trigger();  // "Copy"
    EXPECT_EQ(QApplication::clipboard()->text(), "North");

    TWatchedAction search("Search1", {});
    search.Result.AddColumn("Row Number", QString(), "Number");
    search.Result.AddColumn("name", QString(), "Text");
    auto r = std::make_unique<TMemoryRecord>();
    r->RecId = 4;
    r->Fields = QStringList{"x", "pear"};
    search.Result.AddRecord(std::move(r));
    TDebugForm grid;
    grid.SetActions({&search}, {});
    grid.show();
    grid.SetNextAction("Search1");
    ASSERT_EQ(grid.eMemoryGrid->rowCount(), 1);
    grid.eMemoryGrid->setCurrentCell(0, 1);
    grid.mnuGrid->actions().at(0)->trigger();  // "Copy"
    EXPECT_EQ(QApplication::clipboard()->text(), "pear");
    grid.eMemoryGrid->setCurrentCell(0, 0);
    grid.CopyCell();
    EXPECT_EQ(QApplication::clipboard()->text(), "4");
}

// Each action shows the picture of its kind; an action of unknown kind shows none.
TEST_F(DebuggerTest, ActionsShowThePictureOfTheirKind)
{
    RegisterBuiltInKinds();
    AppBuilder app;
    app.screen("Main").action("Hold", "Holde").action("Jump", "Gotod").action("Odd", "NoSuchKind").action("Step", "Scripted");
    load(app);
    const QListWidget* list = form()->eActions;
    ASSERT_EQ(list->count(), 5);
    const auto image = [&](int row) { return list->item(row)->icon().pixmap(20, 20).toImage(); };
    for (int row : {0, 1, 2})
        EXPECT_FALSE(list->item(row)->icon().isNull()) << list->item(row)->text().toStdString();
    EXPECT_TRUE(list->item(3)->icon().isNull()) << "unknown kind";
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 5);
    EXPECT_NE(image(0), image(1)) << "a screen and a hold differ";
    EXPECT_NE(image(1), image(2)) << "a hold and a jump differ";
}
