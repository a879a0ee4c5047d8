/*
 * Checks Pelmora's runtime globals directly, without a panel. It covers listener references that
 * clear themselves when their object is deleted, and the capped call stack that drops freed
 * actions while keeping their names. It also covers texts and flags that one thread writes while
 * another reads them.
 */
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "support/PelmoraTest.h"

#include <QObject>
#include <thread>

namespace {

// Derives from QObject so that the global references can observe its deletion.
class Listener : public QObject, public IScanInterface, public ISkaleInterface {
public:
    QString scanned;
    int weight = 0;
    void OnScan(const QString& barcode) override { scanned = barcode; }
    void OnWeight(int w) override { weight = w; }
};

// A minimal concrete action that only carries a name, used to fill the call stack.
class NamedAction : public TPlainAction {
public:
    explicit NamedAction(const QString& name) { FName = name; }
    TFlowAction Execute(bool) override { return faNext; }
    int GetImageIndex() override { return -1; }
};

}  // namespace

class RuntimeVariablesTest : public PelmoraTest {};

TEST_F(RuntimeVariablesTest, ReferencesIntoAPanelClearWhenTheirTargetIsDestroyed)
{
    auto* listener = new Listener;
    Pelmora::ScanListener = listener;
    Pelmora::SkaleListener = listener;
    Pelmora::ScanListener->OnScan("4006381333931");
    Pelmora::SkaleListener->OnWeight(1250);
    EXPECT_EQ(listener->scanned, "4006381333931");
    EXPECT_EQ(listener->weight, 1250);
    delete listener;
    EXPECT_EQ(Pelmora::ScanListener.get(), nullptr);
    EXPECT_EQ(Pelmora::SkaleListener.get(), nullptr);
}

TEST_F(RuntimeVariablesTest, CallStackKeepsTheLastHundredAndForgetsFreedActions)
{
    std::vector<std::unique_ptr<NamedAction>> actions;
    for (int i = 0; i < 150; ++i) {
        actions.push_back(std::make_unique<NamedAction>("A" + QString::number(i)));
        Pelmora::CallStack.push(actions.back().get());
    }
    ASSERT_EQ(Pelmora::CallStack.count(), 100);
    EXPECT_EQ(Pelmora::CallStack.names().first(), "A50");
    EXPECT_EQ(Pelmora::CallStack.names().last(), "A149");
    // Freeing an action removes it from items(), while names() still lists it.
    actions[149].reset();
    EXPECT_EQ(Pelmora::CallStack.items().size(), 99);
    EXPECT_EQ(Pelmora::CallStack.names().last(), "A149");  // the name stays for the report
}

TEST_F(RuntimeVariablesTest, TextsAndFlagsAreSafeToShareWithAWorker)
{
    std::thread worker([] {
        for (int i = 0; i < 2000; ++i) {
            Pelmora::SyncInfo = "step " + QString::number(i);
            Pelmora::SyncRunning = (i % 2) == 0;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const QString info = Pelmora::SyncInfo;
        // The reader must only ever see a whole value: either the initial empty text or a complete
        // step text.
        EXPECT_TRUE(info.isEmpty() || info.startsWith("step "));
    }
    worker.join();
    EXPECT_EQ(Pelmora::SyncInfo.get(), "step 1999");
}
