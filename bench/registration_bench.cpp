// The last step of a registration (relay credentials, then the local vault, both with
// their full key stretching) must leave the UI thread free: a 10 ms timer keeps
// firing meanwhile. Reports the step's time and the longest gap between two ticks.
#include "accounts/factors/totp_authenticator_engine.h"
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "devnet/services/fake_sync_relay.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "signin/onboarding_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace zarn;

// Runs a whole registration against a fake relay and times only its last step, while a ticker on
// the same event loop measures how long that loop is held up. Each round builds a new in-memory
// backend, store, vault, authenticator engine and controller, then walks the controller through
// username, word confirmation and authenticator code in that order. The relay and its client are
// shared by the rounds. Coroutines are driven to their end by run(), whose nested event loop is
// also what lets the ticker fire.
class MemoryBackend final : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, QString> values;
};

template<typename T>
T run(QCoro::Task<T> task)
{
    // The coroutine body holds references to these locals, so run() must not return before out is
    // filled.
    QEventLoop loop;
    std::optional<T> out;
    auto body = [&]() -> QCoro::Task<void> {
        out.emplace(co_await std::move(task));
        loop.quit();
    };
    auto runner = body();
    // A task that never suspended has already filled out and called quit(). Since quit() has no
    // effect on a loop that is not yet running, exec() would then wait forever.
    if (!out)
        loop.exec();
    return std::move(*out);
}

QString currentCode(const QString &secret)
{
    // The span below points into this array's buffer, so the array must outlive the call.
    const QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(secret);
    return ZarnTotpAuthenticatorEngine::_hotp(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size())),
        ZarnTotpAuthenticatorEngine::timeStep(Platform::clock().nowUtc()));
}

void BM_RegistrationFinalStepKeepsTheEventLoopServing(benchmark::State &state)
{
    test::FakeSyncRelay relay;
    RelayConfiguration config = RelayConfiguration::builtIn();
    config.relayBaseUrl = relay.baseUrl().toString();
    config.loopbackRelayUrl = relay.baseUrl().toString();
    config.extraRelayUrl.clear();
    RelayConfiguration::set(config);
    ZarnMtlsSecurityAdapter gate;
    ZarnCrossDeviceAccountClient client(&gate);
    const QString password = QStringLiteral("Str0ng!Passw0rd");
    qint64 worstGapMs = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto backend = std::make_shared<MemoryBackend>();
        SecureKeyValueStore store(backend);
        VaultService vault(store);
        auto totp = std::make_shared<ZarnTotpAuthenticatorEngine>(store, vault);
        ZarnOnboardingController controller(nullptr, &client, totp, vault, store);
        // The relay outlives the rounds, so a repeated name would meet the earlier registration;
        // the counter and the time keep names apart.
        const QString name = QStringLiteral("Bench_User_") + QString::number(++n) + QStringLiteral("_") +
            QString::number(QDateTime::currentMSecsSinceEpoch());
        const auto submitted = run(controller.submitUsernameRegistration(password, password, name, true));
        if (!submitted.ok) {
            state.SkipWithError("reservation failed");
            break;
        }
        controller.proceedToMnemonicConfirmation();
        QMap<int, QString> answers;
        for (int p : controller.confirmPositions())
            answers.insert(p, controller.generatedWords()->at(p - 1));
        controller.confirmMnemonicAndProceedToAuthenticator(answers);
        const QString code = currentCode(controller.authenticatorSecret().value_or(QString()));

        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // restart() returns the milliseconds since the previous tick and begins the next gap,
            // so a free loop gives about 10.
            gap = std::max(gap, sinceTick.restart());
        });
        state.ResumeTiming();
        sinceTick.start();
        ticker.start();
        const auto done = run(controller.verifyAuthenticatorAndFinalizeRegistration(code));
        // A stall that lasts until the step ends has no tick after it. With the last tick at 40 ms
        // and the end at 300 ms, this line records the 260 ms gap.
        gap = std::max(gap, sinceTick.elapsed());
        ticker.stop();
        state.PauseTiming();
        if (!done.ok) {
            state.SkipWithError("registration failed");
            break;
        }
        worstGapMs = std::max(worstGapMs, gap);
        // The next round opens with PauseTiming(), which expects a running timer.
        state.ResumeTiming();
    }
    state.counters["max_tick_gap_ms"] = double(worstGapMs);
    // The configuration was replaced through a static call, so it is put back for whatever runs
    // next.
    RelayConfiguration::reset();
}
BENCHMARK(BM_RegistrationFinalStepKeepsTheEventLoopServing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
