/*
 * Checks when an unlocked wallet session locks: after 15 s in the background, 180 s after the
 * unlock, on detach or on logout. The tests move a fake clock and then send a lifecycle change or
 * call checkAutoLock, since those calls are where the controller applies the limits. SetUp
 * installs the clock on the platform before a test body builds its controller, so both work with
 * the same time. A scenario table covers the transitions, and separate tests cover revoked tokens,
 * a changed wall clock and the lock signal.
 */
#include "accounts/session/session_security_controller.h"
#include "fakes/fake_app_lifecycle.h"
#include "fakes/fake_clock.h"
#include "platform/platform.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <variant>

namespace zarn::test {
namespace {

using State = ZarnSessionState;
using Life = AppLifecycleState;
using namespace std::chrono_literals;

class SessionControllerTest : public testing::Test {
protected:
    void SetUp() override { Platform::setClock(clock); }
    void TearDown() override { Platform::reset(); }

    // Created with the fixture object, before SetUp runs, so it exists when it is handed to the
    // platform.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

// One step of a scenario: time passes, a lifecycle change arrives, or the controller is called.
struct Wait {
    std::chrono::milliseconds by;
};
// The machine sleeps: the monotonic clock stands still, the suspend-aware one moves.
struct Sleep {
    std::chrono::milliseconds by;
};
struct Logout {};
// Calls checkAutoLock and compares its result: false means the session is still unlocked, true
// that it is locked, whether just now or earlier.
struct Check {
    bool locked;
};
using Step = std::variant<Wait, Sleep, Life, Logout, Check>;

TEST_F(SessionControllerTest, FollowsItsTransitionTable)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        State expected;
    };
    // Both limits include their end point: 14 s away stays unlocked and 15 s locks, 179 s passes
    // and 180 s does not. In the third row 195 + 5 = 200 s exceeds the session limit although the
    // absence was short. With several notices the absence runs from the first: 10 + 6 = 16 s
    // locks, while 6 s from the second would not. In the last row 10 + 14 + 170 = 194 s have
    // passed, only 10 s of them on the monotonic clock, so sleep has to be counted.
    const std::vector<Case> cases = {
        {"14 s away, back 60 s after unlock", {Wait{46s}, Life::Paused, Wait{14s}, Life::Resumed}, State::unlocked},
        {"15 s away", {Wait{46s}, Life::Hidden, Wait{15s}, Life::Resumed}, State::lockedBackgrounded},
        {"5 s away, back 200 s after unlock", {Wait{195s}, Life::Inactive, Wait{5s}, Life::Resumed}, State::lockedAutoTimeout},
        {"first of several background notices counts", {Life::Inactive, Wait{10s}, Life::Paused, Wait{6s}, Life::Resumed}, State::lockedBackgrounded},
        {"resume without a background notice", {Wait{179s}, Life::Resumed}, State::unlocked},
        {"check at 179 s", {Wait{179s}, Check{false}}, State::unlocked},
        {"check at 180 s", {Wait{180s}, Check{true}}, State::lockedAutoTimeout},
        {"detached", {Life::Detached}, State::lockedColdStartOrReboot},
        {"logout, then resume late", {Logout{}, Life::Paused, Wait{20s}, Life::Resumed}, State::lockedBackgrounded},
        {"logout stays when resumed soon", {Logout{}, Life::Paused, Wait{2s}, Life::Resumed}, State::loggedOut},
        {"locked reports locked", {Life::Detached, Check{true}}, State::lockedColdStartOrReboot},
        {"asleep 20 s counts as away", {Wait{10s}, Life::Paused, Sleep{20s}, Life::Resumed}, State::lockedBackgrounded},
        {"asleep 10 s, away 14 s in all", {Wait{10s}, Life::Paused, Wait{4s}, Sleep{10s}, Life::Resumed}, State::unlocked},
        {"asleep past the session limit", {Wait{10s}, Life::Paused, Sleep{14s}, Life::Resumed, Sleep{170s}, Check{true}},
         State::lockedAutoTimeout},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets a new controller, but the clock runs on from the row before. That does no
        // harm, because the limits are measured from the unlock and from the background notice,
        // not from a fixed time.
        ZarnSessionSecurityController controller;
        controller.startAuthenticatedSession(QStringLiteral("SESS_1"));
        for (const Step &step : c.steps) {
            // The last branch assumes a Check. A new step type without its own branch would make
            // std::get throw there.
            if (const auto *w = std::get_if<Wait>(&step))
                clock->advance(w->by);
            else if (const auto *z = std::get_if<Sleep>(&step))
                clock->suspend(z->by);
            else if (const auto *l = std::get_if<Life>(&step))
                controller.handleAppLifecycleChange(*l);
            else if (std::holds_alternative<Logout>(step))
                controller.secureLogout();
            else
                EXPECT_EQ(controller.checkAutoLock(), std::get<Check>(step).locked);
        }
        EXPECT_EQ(controller.state(), c.expected) << sessionStateName(controller.state());
        EXPECT_EQ(controller.isUnlocked(), c.expected == State::unlocked);
    }
}

TEST_F(SessionControllerTest, StartsLockedAndNeverReusesALoggedOutToken)
{
    ZarnSessionSecurityController controller;
    EXPECT_EQ(controller.state(), State::lockedColdStartOrReboot);
    EXPECT_FALSE(controller.isUnlocked());
    // Reports locked even though no session was ever started, so a caller need not look at the
    // state first.
    EXPECT_TRUE(controller.checkAutoLock());

    controller.startAuthenticatedSession(QStringLiteral("SESS_1"));
    controller.secureLogout();
    EXPECT_FALSE(controller.currentToken());
    try {
        controller.startAuthenticatedSession(QStringLiteral("SESS_1"));
        // Reached only when the call above did not throw.
        ADD_FAILURE() << "a revoked token unlocked again";
    } catch (const ZarnSessionStateError &e) {
        EXPECT_STREQ(e.what(), "REVOKED_SESSION_TOKEN_CANNOT_BE_REUSED");
    }
    // The rejected start changes nothing: the state stays logged out, and the same controller then
    // accepts a different token.
    EXPECT_EQ(controller.state(), State::loggedOut);
    controller.startAuthenticatedSession(QStringLiteral("SESS_2"));
    EXPECT_TRUE(controller.isUnlocked());
}

TEST_F(SessionControllerTest, LimitsRunOnTheMonotonicClock)
{
    ZarnSessionSecurityController controller;
    controller.startAuthenticatedSession(QStringLiteral("SESS_1"));
    // Setting the wall clock back does not stretch the unlock.
    clock->setWallClock(clock->nowUtc().addSecs(-3600));
    // Exactly the session limit has now passed since the unlock, while the wall clock still stands
    // well before it; a limit measured by wall time would not fire.
    clock->advance(180s);
    EXPECT_TRUE(controller.checkAutoLock());
    EXPECT_EQ(controller.state(), State::lockedAutoTimeout);
}

TEST_F(SessionControllerTest, BoundLifecycleAsksForALockWhenTheWalletLocks)
{
    FakeAppLifecycle lifecycle;
    ZarnSessionSecurityController controller;
    controller.bindLifecycle(&lifecycle);
    QSignalSpy locks(&controller, &ZarnSessionSecurityController::lockRequired);
    controller.startAuthenticatedSession(QStringLiteral("SESS_1"));

    // Going to the background sends no signal by itself. The absence is judged on the way back,
    // where 16 s is above the 15 s limit.
    lifecycle.setState(Life::Inactive);
    lifecycle.setState(Life::Hidden);
    EXPECT_EQ(locks.count(), 0);
    clock->advance(16s);
    lifecycle.setState(Life::Resumed);
    ASSERT_EQ(locks.count(), 1);
    EXPECT_EQ(locks[0][0].value<ZarnSessionState>(), State::lockedBackgrounded);

    controller.startAuthenticatedSession(QStringLiteral("SESS_2"));
    // Drops the signal from the first lock, so the count below covers the quick switch alone.
    locks.clear();
    lifecycle.cycle(); // a quick switch away and back
    EXPECT_EQ(locks.count(), 0);
    EXPECT_TRUE(controller.isUnlocked());
}

} // namespace
} // namespace zarn::test
