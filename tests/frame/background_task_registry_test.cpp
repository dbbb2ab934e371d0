/*
 * Checks that registering a held name again calls the old callback, and that cancelAll calls and
 * counts the held ones.
 */
#include <gtest/gtest.h>

#include "frame/tasks/background_task_registry.h"

using namespace zarn;

TEST(BackgroundTaskRegistry, RegisterCancelsTheHeldTaskAndCancelAllCountsCallbacks)
{
    ZarnBackgroundTaskRegistry r;
    EXPECT_EQ(r.cancelAll(), 0);
    EXPECT_FALSE(r.cancel(QStringLiteral("wallet_rpc_refresh")));
    EXPECT_EQ(r.cancellations(), 0);

    int first = 0, second = 0, other = 0;
    r.registerTask(QStringLiteral("wallet_rpc_refresh"), [&] { ++first; });
    r.registerTask(QStringLiteral("wallet_rpc_refresh"), [&] { ++second; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(r.cancellations(), 1);
    // A callback that registers again during cancelAll is not called in the same sweep.
    r.registerTask(QStringLiteral("other"), [&] {
        ++other;
        r.registerTask(QStringLiteral("again"), [] {});
    });
    // Held at this point are the second refresh callback and "other", so the sweep counts two;
    // "again" joins during it and stays held.
    EXPECT_EQ(r.cancelAll(), 2);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(other, 1);
    // One from the repeated registration plus two from the sweep.
    EXPECT_EQ(r.cancellations(), 3);
    EXPECT_TRUE(r.contains(QStringLiteral("again")));
}
