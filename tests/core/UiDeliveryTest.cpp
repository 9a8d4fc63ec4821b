#include "UiDelivery.h"
#include "TestSupport.h"
#include "UiDispatch.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <thread>

using lumetra::TUiDelivery;
using lumetra::test::WaitFor;

TEST(UiDelivery, RunsInOrderOnTheUiThreadAndKeepsOnlyTheNewestOfAKey) {
    TUiDelivery delivery(QStringLiteral("test"));
    QStringList seen;
    bool onUi = true;
    const auto ui = std::this_thread::get_id();
    auto record = [&](const char* what) {
        return [&, what] {
            onUi = onUi && std::this_thread::get_id() == ui;
            seen << QString::fromLatin1(what);
        };
    };
    std::thread worker([&] {
        delivery.Post(record("a"));
        delivery.PostLatest(TUiDelivery::Key(1, 7), record("fader 7 old"));
        delivery.Post(record("b"));
        delivery.PostLatest(TUiDelivery::Key(1, 7), record("fader 7 new"));
        delivery.PostLatest(TUiDelivery::Key(1, 8), record("fader 8"));
        delivery.Post(record("end"));
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return seen.contains("end"); }));
    // The newer value takes the older one's place; nothing else moves.
    EXPECT_EQ(seen, (QStringList{"a", "fader 7 new", "b", "fader 8", "end"}));
    EXPECT_TRUE(onUi);
}

TEST(UiDelivery, AFullQueueDropsNewWorkButNotTheProgram) {
    TUiDelivery delivery(QStringLiteral("test"), 3);
    int ran = 0;
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            delivery.Post([&] { ++ran; });
        // A key already waiting is replaced even when the queue is full.
        delivery.PostLatest(TUiDelivery::Key(2, 1), [&] { ++ran; });
    });
    worker.join();
    EXPECT_EQ(delivery.Pending(), 3u);
    EXPECT_EQ(delivery.Dropped(), 8u);
    ASSERT_TRUE(WaitFor([&] { return ran == 3; }));
    EXPECT_EQ(delivery.Pending(), 0u);
    // Room again: work flows as before.
    std::thread again([&] { delivery.Post([&] { ++ran; }); });
    again.join();
    ASSERT_TRUE(WaitFor([&] { return ran == 4; }));
}

TEST(UiDelivery, WorkPostedFromTheUiThreadWaitsForWhatCameBefore) {
    TUiDelivery delivery(QStringLiteral("test"));
    QStringList seen;
    std::thread worker([&] {
        delivery.Post([&] {
            seen << "first";
            // Posted while the queue drains: runs after the rest of the batch.
            delivery.Post([&] { seen << "nested"; });
        });
        delivery.Post([&] { seen << "second"; });
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QStringList{"first", "second", "nested"}));
}

TEST(UiDelivery, NothingRunsOnceTheOwnerIsGone) {
    int ran = 0;
    {
        TUiDelivery delivery(QStringLiteral("test"));
        std::thread worker([&] { delivery.Post([&] { ++ran; }); });
        worker.join();
    }
    // A sentinel queued behind the wake-up: once it ran, the wake-up has too.
    bool sentinel = false;
    std::thread([&] { SafeSync([&] { sentinel = true; }); }).join();
    ASSERT_TRUE(WaitFor([&] { return sentinel; }));
    EXPECT_EQ(ran, 0);
}
