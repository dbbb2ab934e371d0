/*
 * Checks the waiting times imposed after failed sign-ins, the message shown meanwhile and how the
 * record is stored and read back. The state is a count of failures and the instant until which
 * sign-in is blocked, compared with the platform clock. A fake clock replaces that clock, so a
 * test walks through hours of waiting by advancing it. The last test checks that the English text
 * fragment has an entry for the messages and the labels of the password field.
 */
#include "accounts/session/login_throttle.h"

#include "fakes/fake_clock.h"
#include "fakes/in_memory_secure_store.h"
#include "platform/module_assets.h"
#include "support/async.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

// Installs a clock that starts at 10:00 UTC before each test, so expected instants can be written
// out, and resets the platform afterwards so that no later test sees it.
class LoginThrottleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC));
        Platform::setClock(clock);
    }
    void TearDown() override { Platform::reset(); }
    std::shared_ptr<FakeClock> clock;
};

TEST_F(LoginThrottleTest, BlocksGrowFromThirtySecondsToOneHour)
{
    // Expected block after each counted failure, waiting out every block in between.
    const std::map<int, qint64> blocks = {{5, 30}, {8, 60}, {11, 120}, {14, 240}, {17, 480}, {20, 960}, {23, 1920}, {26, 3600}, {29, 3600}, {32, 3600}};
    LoginThrottle t;
    for (int n = 1; n <= 33; ++n) {
        SCOPED_TRACE(n);
        t.failure();
        EXPECT_EQ(t.failures, n);
        const auto it = blocks.find(n);
        const qint64 expected = it == blocks.end() ? 0 : it->second * 1000;
        EXPECT_EQ(t.remaining().count(), expected);
        EXPECT_EQ(t.blocked(), expected > 0);
        // Moves to the exact end of the block, which no longer counts as blocked. Without this
        // step the next failure would fall inside the block and not be counted.
        clock->advance(std::chrono::milliseconds(expected));
        EXPECT_FALSE(t.blocked());
    }
    t.success();
    EXPECT_EQ(t.failures, 0);
    EXPECT_FALSE(t.blockedUntil);
}

TEST_F(LoginThrottleTest, FailuresDuringABlockAreNotCounted)
{
    LoginThrottle t;
    for (int i = 0; i < 4; ++i)
        t.failure();
    EXPECT_FALSE(t.blocked());
    t.failure();
    EXPECT_EQ(t.remaining(), 30s);
    clock->advance(10s);
    // Ten seconds into the 30 s block this call changes nothing: the count stays at 5 and 20 s
    // remain.
    t.failure();
    EXPECT_EQ(t.failures, 5);
    EXPECT_EQ(t.remaining(), 20s) << "the block is not extended either";
    clock->advance(20s);
    // The block has just run out, so these are failures 6 and 7, which cause no wait; the eighth
    // brings 60 s.
    t.failure();
    t.failure();
    EXPECT_FALSE(t.blocked());
    t.failure();
    EXPECT_EQ(t.failures, 8);
    EXPECT_EQ(t.remaining(), 60s);
}

TEST_F(LoginThrottleTest, MessageRoundsTheWaitUp)
{
    struct Case {
        std::chrono::milliseconds remaining;
        QString message;
    };
    // The figure shown is the whole seconds plus one: 30 s gives 31, and 400 ms gives 0 + 1 = 1,
    // so a running block never shows zero.
    const std::vector<Case> cases = {
        {30s, "Çok fazla hatalı deneme. 31 saniye bekleyin."},
        {400ms, "Çok fazla hatalı deneme. 1 saniye bekleyin."},
        {3600s, "Çok fazla hatalı deneme. 3601 saniye bekleyin."},
        {0ms, "Tekrar deneyebilirsiniz."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        LoginThrottle t;
        // Sets the end of the block directly, as no count of failures leads to a wait of 400 ms.
        t.blockedUntil = clock->nowUtc().addMSecs(c.remaining.count());
        EXPECT_EQ(t.message(), c.message);
    }
    EXPECT_EQ(LoginThrottle{}.message(), QStringLiteral("Tekrar deneyebilirsiniz."));
}

TEST_F(LoginThrottleTest, StoredRecordIsReadDefensively)
{
    const QString in10s = LoginThrottle::formatInstant(clock->nowUtc().addSecs(10));
    struct Case {
        const char *name;
        nlohmann::json stored;
        int failures;
        qint64 remainingMs;
    };
    // The count is kept between 0 and 100000, and one that is not a whole number reads as 0. The
    // value beyond 64 bits would turn into -1 if forced into a signed type, yet it must end at the
    // upper limit. An unusable time drops the block but keeps the count. With its offset,
    // 12:00:20+02:00 is 10:00:20 UTC, 20 s from now. The far date is cut to the longest block, one
    // hour.
    const std::vector<Case> cases = {
        {"plain", {{"failures", 7}, {"blockedUntil", in10s.toStdString()}}, 7, 10000},
        {"huge count", {{"failures", 250000}, {"blockedUntil", nullptr}}, 100000, 0},
        {"count beyond 64 bits", nlohmann::json::parse(R"({"failures":18446744073709551615})"), 100000, 0},
        {"negative count", {{"failures", -3}}, 0, 0},
        {"count as text", {{"failures", "5"}}, 0, 0},
        {"count as fraction", {{"failures", 5.5}}, 0, 0},
        {"time not a date", {{"failures", 5}, {"blockedUntil", "soon"}}, 5, 0},
        {"time not text", {{"failures", 5}, {"blockedUntil", 12345}}, 5, 0},
        {"time in the past", {{"failures", 5}, {"blockedUntil", "2026-05-01T09:00:00.000Z"}}, 5, 0},
        {"time with offset", {{"failures", 5}, {"blockedUntil", "2026-05-01T12:00:20+02:00"}}, 5, 20000},
        // A clock that once ran far ahead must not lock sign-in until that date.
        {"time far in the future", {{"failures", 26}, {"blockedUntil", "2099-01-01T00:00:00.000Z"}}, 26, 3600000},
        {"not an object", nlohmann::json::array(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = LoginThrottle::fromJson(c.stored);
        EXPECT_EQ(t.failures, c.failures);
        EXPECT_EQ(t.remaining().count(), c.remainingMs);
    }
}

TEST_F(LoginThrottleTest, JsonRoundTripKeepsTheInstantInUtc)
{
    LoginThrottle t;
    // The text is compared as a whole, so the order of the keys counts too; a plain nlohmann::json
    // would sort blockedUntil first.
    EXPECT_EQ(t.toJson().dump(), R"({"failures":0,"blockedUntil":null})");
    for (int i = 0; i < 5; ++i)
        t.failure();
    const auto json = t.toJson();
    EXPECT_EQ(json.dump(), R"({"failures":5,"blockedUntil":"2026-05-01T10:00:30.000Z"})");
    const auto back = LoginThrottle::fromJson(nlohmann::json::parse(json.dump()));
    EXPECT_EQ(back.failures, 5);
    EXPECT_EQ(back.remaining(), 30s);
}

TEST_F(LoginThrottleTest, PersistsUnderItsStoreKey)
{
    ScopedInMemoryStore mem;
    EXPECT_EQ(runTask(LoginThrottle::load({})).failures, 0);
    LoginThrottle t;
    for (int i = 0; i < 5; ++i)
        t.failure();
    runTask(t.save({}));
    EXPECT_EQ(mem.store->values.value("zarn_x_demo_throttle_v23"), QStringLiteral(R"({"failures":5,"blockedUntil":"2026-05-01T10:00:30.000Z"})"));
    const auto back = runTask(LoginThrottle::load({}));
    EXPECT_EQ(back.failures, 5);
    EXPECT_EQ(back.remaining(), 30s);

    // Text that does not parse counts as no record, while a store that fails must throw, so the
    // caller can tell the two apart.
    mem.store->values["zarn_x_demo_throttle_v23"] = QStringLiteral("{broken");
    EXPECT_EQ(runTask(LoginThrottle::load({})).failures, 0);
    mem.store->setBroken(true);
    EXPECT_THROW(runTask(LoginThrottle::load({})), SecureStoreException);
}

TEST(PasswordEnglishFragment, CoversTheTextsShown)
{
    const auto bytes = ModuleAssets::read(QStringLiteral("l10n/src/en/password.json"));
    ASSERT_TRUE(bytes.has_value());
    const auto fragment = nlohmann::json::parse(bytes->toStdString());
    // The Turkish source texts serve as keys, with {0} in place of the seconds. This checks that
    // the entries exist, not what they say.
    for (const char *text : {"Tekrar deneyebilirsiniz.", "Çok fazla hatalı deneme. {0} saniye bekleyin.", "Caps Lock açık", "Şifreyi göster",
                             "Şifreyi gizle", "En az 8 karakter", "En az bir büyük harf", "En az bir küçük harf", "En az bir rakam",
                             "En az bir özel işaret"})
        EXPECT_TRUE(fragment.contains(text)) << text;
}
