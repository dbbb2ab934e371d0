#pragma once

#include "accounts/factors/totp_authenticator_engine.h"
#include "platform/platform.h"
#include "wallet/keys/bip39.h"
#include "wallet/vault/vault_cipher.h"
#include "wallet/vault/vault_service.h"

#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/in_memory_secure_store.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarn::test {

// An in-memory store, a fake clock at a fixed instant and deterministic random bytes,
// plus a vault whose key stretching is cheap so accounts can be created quickly.
class SecondFactorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC));
        random = std::make_shared<FakeRandomSource>(7);
        Platform::setClock(clock);
        Platform::setRandom(random);
    }
    void TearDown() override { Platform::reset(); }

    static VaultService cheapVault()
    {
        return VaultService(SecureKeyValueStore{}, [](const QByteArray &password, const QByteArray &salt, int) {
            return vault_cipher::sha256(password + salt);
        });
    }

    // A valid 24-word phrase drawn from its own seed.
    static QString phrase(std::uint64_t seed)
    {
        FakeRandomSource source(seed);
        return ZarnBip39::generateMnemonic(source, 24);
    }

    void createAccount(const QString &accountId, const QString &recoveryPhrase)
    {
        runTask(cheapVault().createAccount(QStringLiteral("user-") + accountId, QStringLiteral("Str0ng!Passw0rd"),
                                           recoveryPhrase, std::nullopt, accountId));
    }

    ZarnTotpAuthenticatorEngine makeEngine() { return ZarnTotpAuthenticatorEngine(SecureKeyValueStore{}, cheapVault()); }

    // The code an authenticator app shows for the secret at the clock's time plus stepOffset steps.
    QString codeFor(const QString &secretBase32, int stepOffset = 0) const
    {
        const QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(secretBase32);
        const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(key.constData()),
                                                        static_cast<std::size_t>(key.size()));
        return ZarnTotpAuthenticatorEngine::_hotp(span, ZarnTotpAuthenticatorEngine::timeStep(clock->nowUtc()) + stepOffset);
    }

    QString stored(const QString &key) const { return scoped.store->values.value(key); }
    bool has(const QString &key) const { return scoped.store->values.contains(key); }

    ScopedInMemoryStore scoped;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeRandomSource> random;
};

} // namespace zarn::test
