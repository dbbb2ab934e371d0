#pragma once

#include "accounts/factors/totp_authenticator_engine.h"
#include "accounts/relay_test_support.h"
#include "fakes/fake_random.h"
#include "signin/onboarding_controller.h"
#include "wallet/keys/bip39.h"
#include "wallet/vault/vault_cipher.h"

#include <QMap>

#include <memory>

namespace zarn::test {

// Starts a task and returns where its result will land, so a test can move the
// fake clock while it runs.
template<typename T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
        T value = co_await std::move(t);
        o->emplace(std::move(value));
    }(std::move(task), out);
    return out;
}

// A relay transport that never answers: every request waits on the platform clock
// far longer than any bound of the code under test.
class SilentTransport final : public HttpTransport {
public:
    int sent = 0;
    QCoro::Task<HttpResponse> send(HttpRequest) override
    {
        ++sent;
        co_await Platform::clock().sleep(std::chrono::hours(1));
        HttpResponse r;
        r.error = HttpError::HeadTimeout;
        co_return r;
    }
};

inline VaultService cheapVault()
{
    return VaultService(SecureKeyValueStore{}, [](const QByteArray &password, const QByteArray &salt, int) {
        return vault_cipher::sha256(password + salt);
    });
}

// The relay fixture plus what a registration needs on this device: an in-memory
// store, deterministic random bytes, a vault with cheap key stretching, a TOTP
// engine and the onboarding controller under test.
class OnboardingFixture : public RelayFixture {
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        random = std::make_shared<FakeRandomSource>(19);
        Platform::setRandom(random);
        totp = std::make_shared<ZarnTotpAuthenticatorEngine>(SecureKeyValueStore{}, cheapVault());
        provider = std::make_shared<ZarnP5RpcEmailVerificationProvider>();
        controller = std::make_unique<ZarnOnboardingController>(provider, &client, totp, cheapVault());
    }
    void TearDown() override
    {
        controller.reset();
        RelayFixture::TearDown();
    }

    static QString password() { return QStringLiteral("Str0ng!Passw0rd"); }

    // The relay answers nobody from now on (the port is closed).
    void relayDown()
    {
        configure([](RelayConfiguration &c) {
            c.relayBaseUrl = QStringLiteral("http://127.0.0.1:1");
            c.loopbackRelayUrl = QStringLiteral("http://127.0.0.1:1");
            c.extraRelayUrl.clear();
        });
    }

    void submit(const QString &name)
    {
        const auto r = runTask(controller->submitUsernameRegistration(password(), password(), name, true));
        ASSERT_TRUE(r.ok) << r.error.value_or(QString()).toStdString();
    }

    QMap<int, QString> rightAnswers() const
    {
        QMap<int, QString> answers;
        const QStringList words = controller->generatedWords().value_or(QStringList());
        for (int p : controller->confirmPositions())
            answers.insert(p, words.value(p - 1));
        return answers;
    }

    // Name, phrase and confirmation done: the controller waits for the first code.
    void reachAuthenticator(const QString &name)
    {
        submit(name);
        controller->proceedToMnemonicConfirmation();
        const auto c = controller->confirmMnemonicAndProceedToAuthenticator(rightAnswers());
        ASSERT_TRUE(c.ok) << c.error.value_or(QString()).toStdString();
    }

    // The code an authenticator app shows at the clock's time plus stepOffset steps.
    QString codeFor(const QString &secretBase32, int stepOffset = 0) const
    {
        const QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(secretBase32);
        const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(key.constData()),
                                                        static_cast<std::size_t>(key.size()));
        return ZarnTotpAuthenticatorEngine::_hotp(span, ZarnTotpAuthenticatorEngine::timeStep(clock->nowUtc()) + stepOffset);
    }
    QString currentCode(int stepOffset = 0) const { return codeFor(controller->authenticatorSecret().value_or(QString()), stepOffset); }

    QString stored(const QString &key) const { return scoped.store->values.value(key); }

    ScopedInMemoryStore scoped;
    std::shared_ptr<FakeRandomSource> random;
    std::shared_ptr<ZarnTotpAuthenticatorEngine> totp;
    std::shared_ptr<ZarnP5RpcEmailVerificationProvider> provider;
    std::unique_ptr<ZarnOnboardingController> controller;
};

} // namespace zarn::test
