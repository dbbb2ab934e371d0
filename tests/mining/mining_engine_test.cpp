/*
 * Tests the rules that decide whether a device may mine, and the readings and chain figures behind
 * them. A made sysfs and procfs tree is read by LinuxDeviceTelemetrySource into a telemetry value,
 * which evaluateMobileSafetyGuard turns into a decision; computeAdaptiveEnergyProfile picks a
 * profile from the same inputs. The reward tests run a client against a fake chain and check the
 * parity and readiness results. Both fixtures install a fake platform clock and reset it
 * afterwards; the reward fixture also changes the global node configuration and has to put it
 * back.
 */
#include <gtest/gtest.h>

#include "devnet/services/fake_authoritative_chain.h"
#include "fakes/fake_clock.h"
#include "mining/mobile_hybrid_mining_engine.h"
#include "platform/device_telemetry.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

using namespace zarn;
using namespace zarn::test;

namespace {

using Mode = ZarnMobileMiningMode;
using Engine = ZarnMobileHybridMiningEngine;

// The defaults describe a machine at ease: full battery, charging, 20 % load, in the foreground. A
// row then names just what it changes, and its expected code can be traced to that change.
ZarnDeviceHealthTelemetry reading(double celsius, int battery = 100, bool charging = true, double load = 20, bool background = false)
{
    ZarnDeviceHealthTelemetry t;
    t.temperatureC = celsius;
    t.batteryPercent = battery;
    t.charging = charging;
    t.cpuLoadPercent = load;
    t.inBackground = background;
    return t;
}

const Mode kAllModes[] = {Mode::posPrimary, Mode::lowPowerPowOptional, Mode::hybridPosPow};

} // namespace

TEST(MiningGuard, FirstMatchingRowDecides)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        bool consent;
        Mode mode;
        ZarnDeviceHealthTelemetry t;
        const char *code;
        bool pow, pos;
    };
    // The rows fix an order as well as limits. At 42.9 the PoS-first mode is answered before the
    // heat row that pauses PoW at 40.0, and without consent a background reading at 41 still
    // reports the missing consent. The battery limit depends on the charger: 49 % is enough while
    // charging and too little without, and 34 % is too little even while charging. A load of
    // exactly 65.0 already pauses PoW.
    const std::vector<Case> cases = {
        {"42.9 PoS first", true, Mode::posPrimary, reading(42.9), "MOBILE_POS_PRIMARY_LOW_ENERGY", false, true},
        {"40.0 hybrid", true, Mode::hybridPosPow, reading(40.0), "THERMAL_LIMIT_POW_PAUSED", false, true},
        {"39.9 hybrid", true, Mode::hybridPosPow, reading(39.9), "MOBILE_LOW_POWER_HYBRID_PERMITTED", true, true},
        {"49 % charging", true, Mode::hybridPosPow, reading(33, 49, true), "MOBILE_LOW_POWER_HYBRID_PERMITTED", true, true},
        {"49 % on battery", true, Mode::hybridPosPow, reading(33, 49, false), "BATTERY_GUARD_POW_PAUSED", false, true},
        {"34 % charging", true, Mode::hybridPosPow, reading(33, 34, true), "BATTERY_GUARD_POW_PAUSED", false, true},
        {"load 65.0", true, Mode::lowPowerPowOptional, reading(33, 100, true, 65.0), "CPU_LOAD_GUARD_POW_PAUSED", false, true},
        {"consent before background and heat", false, Mode::hybridPosPow, reading(41, 100, true, 20, true), "POW_EXPLICIT_CONSENT_REQUIRED",
         false, true},
        {"background with consent", true, Mode::hybridPosPow, reading(33, 100, true, 20, true), "BACKGROUND_POW_PAUSED", false, true},
        // An unreadable sensor stops everything instead of passing every temperature row.
        {"temperature not a number", true, Mode::hybridPosPow, reading(nan), "CRITICAL_THERMAL_ALL_STOPPED", false, false},
        {"load not a number", true, Mode::hybridPosPow, reading(33, 100, true, nan), "CPU_LOAD_GUARD_POW_PAUSED", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = Engine::evaluateMobileSafetyGuard(c.consent, c.mode, c.t);
        EXPECT_EQ(d.code, QString::fromLatin1(c.code));
        EXPECT_EQ(d.allowPow, c.pow);
        EXPECT_EQ(d.allowPos, c.pos);
        EXPECT_FALSE(d.message.isEmpty());
    }
    // Critical heat includes 43.0 itself and outranks the mode: even posPrimary, still allowed at
    // 42.9 above, loses PoS here.
    for (Mode mode : kAllModes) {
        const auto d = Engine::evaluateMobileSafetyGuard(true, mode, reading(43.0));
        EXPECT_EQ(d.code, QStringLiteral("CRITICAL_THERMAL_ALL_STOPPED"));
        EXPECT_FALSE(d.allowPow || d.allowPos);
    }
    ZarnDeviceHealthTelemetry doze = reading(33);
    doze.dozeActive = true;
    EXPECT_EQ(Engine::evaluateMobileSafetyGuard(true, Mode::posPrimary, doze).code, QStringLiteral("DEEP_POWER_SAVING_DEFERRED"));
}

TEST(MiningGuard, EnergyProfileFollowsTheDecisionAndTheReading)
{
    struct Case {
        const char *name;
        bool consent;
        Mode mode;
        ZarnDeviceHealthTelemetry t;
        const char *profile;
    };
    // At 33 degrees and charging, 79 % still gives the efficient profile and 80 % the optimal one.
    // A temperature of 35 costs the optimal profile even with a full battery, and 38.0 already
    // backs off. Where the guard denies PoW or stops everything, the profile follows that
    // decision. The last row passes a default-built telemetry value.
    const std::vector<Case> cases = {
        {"38.0", true, Mode::hybridPosPow, reading(38.0), "MOBILE_THERMAL_BACKOFF"},
        {"35 charging full", true, Mode::hybridPosPow, reading(35, 100), "MOBILE_THERMAL_EFFICIENT"},
        {"33 charging 79", true, Mode::hybridPosPow, reading(33, 79), "MOBILE_THERMAL_EFFICIENT"},
        {"33 charging 80", true, Mode::hybridPosPow, reading(33, 80), "MOBILE_CHARGING_OPTIMAL"},
        {"33 on battery", true, Mode::hybridPosPow, reading(33, 100, false), "MOBILE_BATTERY_SAVER_HYBRID"},
        {"no PoW", true, Mode::posPrimary, reading(33), "MOBILE_POS_ONLY_SAFE"},
        {"critical", true, Mode::hybridPosPow, reading(43), "CRITICAL_THERMAL_HALT"},
        {"desktop values", true, Mode::hybridPosPow, ZarnDeviceHealthTelemetry{}, "MOBILE_CHARGING_OPTIMAL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Engine::computeAdaptiveEnergyProfile(c.consent, c.mode, c.t).code, QString::fromLatin1(c.profile));
    }
    EXPECT_EQ(Engine::profile(QStringLiteral("MOBILE_CHARGING_OPTIMAL")).powCpuPercent, 25);
}

namespace {

// A made sysfs/procfs tree.
class Tree {
public:
    // ASSERT returns from the function and so cannot be used in a constructor; a failed directory
    // is recorded with EXPECT. The files are deleted with the Tree, so a reading has to be taken
    // while it lives.
    Tree() { EXPECT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }
    void write(const QString &relative, const QByteArray &content)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void battery(const QString &name, const QByteArray &capacity, const QByteArray &status)
    {
        write(QStringLiteral("sys/class/power_supply/%1/type").arg(name), "Battery\n");
        write(QStringLiteral("sys/class/power_supply/%1/capacity").arg(name), capacity + "\n");
        write(QStringLiteral("sys/class/power_supply/%1/status").arg(name), status + "\n");
    }
    void zone(int index, const QByteArray &type, const QByteArray &milliC)
    {
        write(QStringLiteral("sys/class/thermal/thermal_zone%1/type").arg(index), type + "\n");
        // An empty reading becomes an empty file without even a newline, for a zone that exists
        // but returns nothing. The source skips such a zone, whereas text such as "abc" makes the
        // temperature unreadable.
        write(QStringLiteral("sys/class/thermal/thermal_zone%1/temp").arg(index), milliC.isEmpty() ? QByteArray() : milliC + "\n");
    }

private:
    QTemporaryDir m_dir;
};

ZarnDeviceHealthTelemetry readTree(const Tree &tree)
{
    LinuxDeviceTelemetrySource source(tree.root());
    return runTask(source.read());
}

class Telemetry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source waits 250 ms between two CPU samples. With auto-advance the fake clock passes
        // that wait by itself, so the blocking runTask can finish.
        clock->setAutoAdvance(true);
        Platform::setClock(clock);
    }
    void TearDown() override { Platform::reset(); }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

} // namespace

TEST_F(Telemetry, MadeTreesReadAsTheMachineTheyDescribe)
{
    Tree laptop;
    laptop.battery(QStringLiteral("BAT0"), "80", "Charging");
    laptop.zone(0, "acpitz", "41500");
    laptop.zone(1, "skin-therm", "38000");
    // Taken as totals, this line holds 200 busy ticks out of 1000, or 20 %, yet the expected load
    // is 0. Load is the change between two samples, and the file is the same both times, so the
    // source must cope with a total difference of zero.
    laptop.write(QStringLiteral("proc/stat"), "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4\n");
    const auto charging = readTree(laptop);
    EXPECT_EQ(charging.batteryPercent, 80);
    EXPECT_TRUE(charging.charging);
    EXPECT_DOUBLE_EQ(charging.temperatureC, 41.5); // the hottest zone
    EXPECT_DOUBLE_EQ(charging.cpuLoadPercent, 0.0);  // nothing moved between the samples
    for (const auto source : {charging.battery, charging.temperature, charging.cpuLoad})
        EXPECT_EQ(source, ZarnTelemetrySource::measured);
    EXPECT_FALSE(charging.inBackground || charging.dozeActive);
    EXPECT_EQ(clock->sleepLog(), std::vector<qint64>{250});

    Tree discharging;
    discharging.battery(QStringLiteral("BAT1"), "40", "Discharging");
    EXPECT_EQ(readTree(discharging).batteryPercent, 40);
    EXPECT_FALSE(readTree(discharging).charging);
    // Mains online also charges a battery that reports "Not charging".
    discharging.write(QStringLiteral("sys/class/power_supply/AC/type"), "Mains\n");
    discharging.write(QStringLiteral("sys/class/power_supply/AC/online"), "1\n");
    // BAT1 still reports "Discharging" here; the online mains supply alone turns the answer to
    // charging.
    EXPECT_TRUE(readTree(discharging).charging);

    // An empty tree reads as a full, charging battery, 32 degrees and 20 % load. These are values
    // the guard permits, so a machine without such sensors is not barred from mining.
    Tree desktop;
    const auto plain = readTree(desktop);
    EXPECT_EQ(plain.batteryPercent, 100);
    EXPECT_TRUE(plain.charging);
    EXPECT_DOUBLE_EQ(plain.temperatureC, 32.0);
    EXPECT_DOUBLE_EQ(plain.cpuLoadPercent, 20.0);
    // What the machine lacks stands in, and says so.
    for (const auto source : {plain.battery, plain.temperature, plain.cpuLoad})
        EXPECT_EQ(source, ZarnTelemetrySource::absent);

    // Files that exist but hold nonsense are treated quite unlike files that are absent: each
    // gives the worst value of its kind, no number for heat, 0 % for the battery and 100 % for
    // load, and the guard then stops everything.
    Tree broken;
    broken.zone(0, "acpitz", "abc");
    broken.battery(QStringLiteral("BAT0"), "full", "Charging");
    broken.write(QStringLiteral("proc/stat"), "cpu  x y z\n");
    const auto failed = readTree(broken);
    EXPECT_TRUE(std::isnan(failed.temperatureC));
    EXPECT_EQ(failed.batteryPercent, 0);
    EXPECT_DOUBLE_EQ(failed.cpuLoadPercent, 100.0);
    for (const auto source : {failed.battery, failed.temperature, failed.cpuLoad})
        EXPECT_EQ(source, ZarnTelemetrySource::unreadable);
    EXPECT_EQ(Engine::evaluateMobileSafetyGuard(true, Mode::hybridPosPow, failed).code, QStringLiteral("CRITICAL_THERMAL_ALL_STOPPED"));
}

TEST_F(Telemetry, OnlyTheMachinesOwnBatteryAndSurfaceCount)
{
    struct Case {
        const char *name;
        std::function<void(Tree &)> build;
        int battery;
        bool charging;
        double temperature;
        const char *guard; // hybrid mode with consent
        // A row that leaves these two out expects no battery of the machine's own and a measured
        // temperature.
        ZarnTelemetrySource batterySource = ZarnTelemetrySource::absent;
        ZarnTelemetrySource temperatureSource = ZarnTelemetrySource::measured;
    };
    const auto measured = ZarnTelemetrySource::measured;
    const auto absent = ZarnTelemetrySource::absent;
    // A mouse's battery sits in the same power_supply directory as a laptop's, and the scope
    // "Device" marks it as not the machine's own. Its 15 % would pause PoW if it counted.
    const auto mouse = [](Tree &t) {
        t.battery(QStringLiteral("hidpp_battery_0"), "15", "Discharging");
        t.write(QStringLiteral("sys/class/power_supply/hidpp_battery_0/scope"), "Device\n");
    };
    // In the first row 27.8 comes from acpitz; the processor package at 55 would stop everything
    // if it counted. With processor zones alone the temperature is absent and reads 32.0. A
    // battery without a capacity file is worked out from its energy: 30000000 / 40000000 = 75 %. A
    // bay whose present file says 0 is no battery at all. None of these trees has a proc/stat, so
    // the load reads 20 and does not decide any row.
    const std::vector<Case> cases = {
        {"desktop at rest: a hot processor package, a cool board",
         [](Tree &t) {
             t.zone(0, "acpitz", "27800");
             t.zone(1, "x86_pkg_temp", "55000");
             t.zone(2, "iwlwifi_1", "47000");
             t.zone(3, "pch_cannonlake", "52000");
         },
         100, true, 27.8, "MOBILE_LOW_POWER_HYBRID_PERMITTED"},
        {"desktop with only processor zones", [](Tree &t) { t.zone(0, "x86_pkg_temp", "61000"); }, 100, true, 32.0,
         "MOBILE_LOW_POWER_HYBRID_PERMITTED", absent, absent},
        {"desktop with a wireless mouse", mouse, 100, true, 32.0, "MOBILE_LOW_POWER_HYBRID_PERMITTED", absent, absent},
        {"laptop on battery, hot",
         [&](Tree &t) {
             mouse(t);
             t.battery(QStringLiteral("BAT0"), "90", "Discharging");
             t.write(QStringLiteral("sys/class/power_supply/BAT0/scope"), "System\n");
             t.zone(0, "acpitz", "41000");
             t.zone(1, "x86_pkg_temp", "70000");
         },
         90, false, 41.0, "THERMAL_LIMIT_POW_PAUSED", measured},
        {"laptop on battery, cool and low",
         [](Tree &t) {
             t.battery(QStringLiteral("BAT1"), "45", "Discharging");
             t.zone(0, "x86_pkg_temp", "48000");
             t.zone(1, "chassis", "31000");
         },
         45, false, 31.0, "BATTERY_GUARD_POW_PAUSED", measured},
        {"laptop battery without capacity: energy now against full",
         [](Tree &t) {
             t.write(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");
             t.write(QStringLiteral("sys/class/power_supply/BAT0/status"), "Discharging\n");
             t.write(QStringLiteral("sys/class/power_supply/BAT0/energy_now"), "30000000\n");
             t.write(QStringLiteral("sys/class/power_supply/BAT0/energy_full"), "40000000\n");
         },
         75, false, 32.0, "MOBILE_LOW_POWER_HYBRID_PERMITTED", measured, absent},
        {"empty battery bay", [](Tree &t) {
             t.write(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");
             t.write(QStringLiteral("sys/class/power_supply/BAT0/present"), "0\n");
         },
         100, true, 32.0, "MOBILE_LOW_POWER_HYBRID_PERMITTED", absent, absent},
        {"a zone that reads nothing is skipped",
         [](Tree &t) {
             t.zone(0, "acpitz", "");
             t.zone(1, "battery", "36000");
         },
         100, true, 36.0, "MOBILE_LOW_POWER_HYBRID_PERMITTED"},
        {"a zone without a temperature file is skipped", [](Tree &t) {
             t.write(QStringLiteral("sys/class/thermal/thermal_zone0/type"), "acpitz\n");
         },
         100, true, 32.0, "MOBILE_LOW_POWER_HYBRID_PERMITTED", absent, absent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.build(tree);
        const auto t = readTree(tree);
        EXPECT_EQ(t.batteryPercent, c.battery);
        EXPECT_EQ(t.charging, c.charging);
        EXPECT_DOUBLE_EQ(t.temperatureC, c.temperature);
        EXPECT_EQ(t.battery, c.batterySource);
        EXPECT_EQ(t.temperature, c.temperatureSource);
        EXPECT_EQ(Engine::evaluateMobileSafetyGuard(true, Mode::hybridPosPow, t).code, QString::fromLatin1(c.guard));
    }
}

namespace {

class Rewards : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration is one global object, and c below is a reference to it, so the whole
        // of it is copied first and put back in TearDown. Otherwise later tests would address a
        // fake chain that is gone.
        saved = Kw6Config::current();
        clock->setAutoAdvance(true);
        Platform::setClock(clock);
        auto &c = Kw6Config::current();
        c.loopbackPrimary = chain.baseUrl().toString();
        // With the other endpoints cleared, the client has no configured node to fall back on
        // besides the fake chain.
        c.loopbackSecondary.clear();
        c.httpsUrl.clear();
        c.tunnelEndpoint.clear();
        c.extraUrl1.clear();
        c.extraUrl2.clear();
    }
    void TearDown() override
    {
        Kw6Config::current() = saved;
        Platform::reset();
    }
    Kw6Config saved;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeAuthoritativeChain chain;
    // Built with the fixture, before SetUp has written the configuration, so the tests depend on
    // the client taking its endpoint at the time of a call.
    ZarnKw6BlockchainRpcClient client;
    // Starts in capitals, while the tests fill the fake chain's tables under the lower-case form,
    // so the folding of the address is covered too.
    const QString address = QStringLiteral("ZARN1") + QString(40, QLatin1Char('a'));
};

} // namespace

TEST_F(Rewards, ParityNeedsManagerWalletAndExplorerToAgree)
{
    chain.balances[address.toLower()][QStringLiteral("ZARN")] = 500;
    // Amounts are in atomic units, 100000000 to the coin: 150000000 comes back as 1.5 and 25000000
    // as 0.25.
    chain.miningRewards[address.toLower()] = {{QStringLiteral("confirmed_pow_rewards_atomic"), 150'000'000},
                                              {QStringLiteral("pending_pos_rewards_atomic"), 25'000'000}};
    struct Case {
        const char *name;
        std::optional<qint64> manager, wallet, explorer;
        bool drift;
    };
    // The drift field holds the expected parityZeroDrift, so true means that the views agree. An
    // unset explorer total still gives true, but one that is a single unit off, 499 against 500,
    // gives false.
    const std::vector<Case> cases = {
        {"500/500/none", 500, 500, std::nullopt, true},
        {"500/500/499", 500, 500, 499, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        chain.parityManagerTotal = c.manager;
        chain.parityWalletTotal = c.wallet;
        chain.parityExplorerTotal = c.explorer;
        const auto s = runTask(Engine::fetchCanonicalRewardsAndParity(&client, address));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->parityZeroDrift, c.drift);
        EXPECT_DOUBLE_EQ(s->powConfirmed, 1.5);
        EXPECT_DOUBLE_EQ(s->posPending, 0.25);
        EXPECT_EQ(s->height, 100);
    }
    // Neither of these addresses yields a snapshot: the result is empty instead of a set of zeros
    // that could pass for a real balance.
    EXPECT_FALSE(runTask(Engine::fetchCanonicalRewardsAndParity(&client, QStringLiteral("  "))));
    EXPECT_FALSE(runTask(Engine::fetchCanonicalRewardsAndParity(&client, QStringLiteral("zarn1") + QString(40, QLatin1Char('0')))));
}

TEST_F(Rewards, ManagerViewWithoutATotalIsNoParity)
{
    // Replaces the chain's own parity answer. Chain id and genesis hash are the chain's own, and
    // wallet and explorer agree on 500, which leaves the missing manager total to spoil parity. It
    // must not be read as agreement, yet the snapshot itself is still returned.
    chain.route("GET", QStringLiteral("/v1/rpc/balance/canonical-parity"), [this](const RecordedRequest &) {
        FakeAuthoritativeChain::Json j;
        j["chain_id"] = chain.chainId.toStdString();
        j["genesis_hash"] = chain.genesisHash.toStdString();
        j["ok"] = true;
        j["manager_view"] = FakeAuthoritativeChain::Json::object();
        j["wallet_view"] = FakeAuthoritativeChain::Json{{"total_atomic", 500}};
        j["explorer_view"] = FakeAuthoritativeChain::Json{{"total_atomic", 500}};
        return FakeResponse::orderedJson(j);
    });
    const auto s = runTask(Engine::fetchCanonicalRewardsAndParity(&client, address));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->parityZeroDrift);
}

TEST_F(Rewards, ReadinessMapIsCompleteWithoutAnyAnswer)
{
    chain.serveMiningDocuments = false;
    chain.serveHandshake = false;
    auto &c = Kw6Config::current();
    // With no node to reach, the map must still carry its full set of keys. Comparing the dumped
    // text fixes their order and their fallback values as well: the flags are false, the reward
    // shares add up to 10000, and the next height stays 0 instead of becoming 0 + 1.
    c.loopbackPrimary = QStringLiteral("http://127.0.0.1:1");
    const auto map = runTask(Engine::fetchCanonicalC148WorkReadiness(&client, address));
    EXPECT_EQ(map.dump(), R"({"ok":false,"c148_work_template_ok":false,"c148_manager_contract_ok":false,"c148_connection_compat_ok":false,)"
                          R"("parity_zero_drift":false,"chain_id":"zarn-testnet-lab-1","current_height":0,"next_block_height":0,)"
                          R"("parent_block_hash":"","pow_reward_bps":7000,"pos_reward_bps":3000})");

    // The same client is used again once the endpoint is back, so the failed attempt must leave
    // nothing behind that blocks it. The next height is now 100 + 1 = 101.
    c.loopbackPrimary = chain.baseUrl().toString();
    chain.serveMiningDocuments = true;
    chain.serveHandshake = true;
    chain.balances[address.toLower()][QStringLiteral("ZARN")] = 500;
    const auto ready = runTask(Engine::fetchCanonicalC148WorkReadiness(&client, address));
    EXPECT_EQ(ready["ok"], true);
    EXPECT_EQ(ready["current_height"], 100);
    EXPECT_EQ(ready["next_block_height"], 101);
}
