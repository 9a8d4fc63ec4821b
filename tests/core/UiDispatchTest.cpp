/*
 * Checks SafeSync. Called on the UI thread, it runs the work at once. Called from another thread,
 * it queues the work to the UI thread in call order. Work bound to a context object is dropped if
 * that object is deleted first.
 */
#include "UiDispatch.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(SafeSync, RunsInlineOnUiAndQueuesInOrderFromOthers) {
    bool inline_ran = false;
    SafeSync([&] { inline_ran = true; });
    EXPECT_TRUE(inline_ran);

    std::vector<int> order;
    std::thread t([&] {
        for (int i = 0; i < 100; ++i)
            SafeSync([&order, i] { order.push_back(i); });
    });
    t.join();
    EXPECT_TRUE(order.empty()); // nothing ran on the worker
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SafeSync, DropsWorkWhoseContextDied) {
    auto* ctx = new QObject;
    bool ran = false;
    std::thread t([&] { SafeSync(ctx, [&] { ran = true; }); });
    t.join();
    delete ctx;
    // Handling the pending events after the delete shows the work was discarded, not just delayed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
