#include "tools/DebugCallStack.h"

#include <gtest/gtest.h>

// Entries show newest first once published; a duration goes to the newest entry, shown or
// not; "Clear" drops only what is shown.
TEST(CallStackModelTest, LinesTimingsAndClear)
{
    TCallStackModel stack;
    stack.Append("execute", "A");
    stack.AddTime(3);
    stack.Append("set value", "X to 1");
    EXPECT_EQ(stack.rowCount(), 0);
    stack.Publish();
    EXPECT_EQ(stack.Lines(), (QStringList{"[set value] X to 1", "[execute] A (3ms)"}));

    stack.AddTime(5);
    stack.AddTime(0);  // a second duration on the same entry follows the first
    stack.Append("execute", "B");
    EXPECT_EQ(stack.index(0).data().toString(), "[set value] X to 1 (5ms) (0ms)");

    stack.Clear();
    EXPECT_EQ(stack.rowCount(), 0);
    stack.Publish();
    EXPECT_EQ(stack.Lines(), QStringList{"[execute] B"});
    stack.Clear();
    stack.AddTime(9);  // nothing left to carry it
    stack.Publish();
    EXPECT_EQ(stack.rowCount(), 0);
}
