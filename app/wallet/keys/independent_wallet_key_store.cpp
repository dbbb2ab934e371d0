/*
 * Loads the recovery phrase of an account from the secure store, or creates and stores one, then
 * derives the seed and the wallet identity from it. The account name becomes a store key, and that
 * key also selects the gate in m_inFlight that makes loads for one account wait for each other. A
 * new phrase is written before anything is derived from it, so no identity is returned for a
 * phrase that was not stored. Both derivations run on worker threads while the coroutine waits.
 */
#include "wallet/keys/independent_wallet_key_store.h"

#include "security/runtime/live_security_runtime.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/key_errors.h"
#include "wallet/keys/secret_hygiene.h"
#include "wallet/keys/zeroizable_secret.h"

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <optional>

namespace zarn {

ZarnIndependentWalletKeyStore &ZarnIndependentWalletKeyStore::shared()
{
    static ZarnIndependentWalletKeyStore instance;
    return instance;
}

ZarnIndependentWalletKeyStore::ZarnIndependentWalletKeyStore(SecureKeyValueStore store, std::shared_ptr<RandomSource> random)
    : m_store(std::move(store)), m_random(std::move(random))
{
}

ZarnIndependentWalletKeyStore::~ZarnIndependentWalletKeyStore() = default;

void ZarnIndependentWalletKeyStore::setStore(SecureKeyValueStore store) { m_store = std::move(store); }

void ZarnIndependentWalletKeyStore::setRandomSource(std::shared_ptr<RandomSource> random) { m_random = std::move(random); }

RandomSource &ZarnIndependentWalletKeyStore::random() const { return m_random ? *m_random : Platform::random(); }

// Maps an account name to the part that follows the store key prefix: " Main.Wallet " becomes
// "main.wallet" and then "main_wallet". The mapping decides which stored phrase is found, so
// changing it would make existing accounts look absent and give them new phrases.
QString ZarnIndependentWalletKeyStore::normalizedAccount(const QString &account)
{
    QString out = account.trimmed().toLower();
    for (QChar &ch : out) {
        const char16_t c = ch.unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'))
            ch = QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("default") : out;
}

QString ZarnIndependentWalletKeyStore::storeKeyFor(const QString &account)
{
    return QLatin1String(kStoreKeyPrefix) + normalizedAccount(account);
}

QString ZarnIndependentWalletKeyStore::generateIndependent24WordMnemonic() const
{
    RandomSource &source = random();
    if (!ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(source))
        throw KeyStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    // 32 bytes are 256 bits; with the 8 checksum bits of BIP-39 that makes 264 bits, or 24 words
    // of 11 bits.
    SecretBytes entropy(32);
    // The source can pass the health check and still fail on this request, so the result is tested
    // again before the buffer is used.
    if (!source.fill(entropy.span()))
        throw KeyStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    const QString phrase = ZarnBip39::entropyToMnemonic(entropy);
    // Reads the phrase back through the validator, so a phrase that could not be loaded later is
    // never stored.
    if (!ZarnBip39::isValidMnemonic(phrase))
        throw KeyStateError(QStringLiteral("GENERATED_MNEMONIC_VALIDATION_FAILED"));
    return phrase;
}

QCoro::Task<ZarnIndependentKeyLoadResult> ZarnIndependentWalletKeyStore::loadOrCreateIdentity(QString account)
{
    const QString key = storeKeyFor(account);

    // One load per key at a time: two first uses racing through "absent" would
    // each store a phrase, and the first caller's key would be overwritten.
    while (const auto pending = m_inFlight.value(key)) {
        const QFuture<void> done = pending->future();
        // The loop looks again after waking: with several waiters, the first to resume may already
        // have inserted its own gate, and the others must then wait for that one.
        co_await done;
    }
    // There is no co_await between finding no pending gate and inserting this one, so no other
    // call on the same thread can slip in between.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    m_inFlight.insert(key, gate);
    // Runs on a normal return and on every exception below, so a failed load does not leave later
    // calls waiting.
    struct ReleaseOnExit {
        QHash<QString, std::shared_ptr<QPromise<void>>> &inFlight;
        QString key;
        std::shared_ptr<QPromise<void>> gate;
        ~ReleaseOnExit()
        {
            // The entry goes before the gate is finished, so a waiter that resumes does not find
            // this gate again.
            if (inFlight.value(key) == gate)
                inFlight.remove(key);
            gate->finish();
        }
    } release{m_inFlight, key, gate};

    // A copy for the whole call: if setStore() runs during a wait, the read and the write still go
    // to the same store.
    const SecureKeyValueStore store = m_store;
    const std::optional<QString> stored = co_await store.read(key);
    QString phrase;
    bool newlyCreated = false;
    if (!stored) {
        phrase = generateIndependent24WordMnemonic();
        co_await store.write(key, phrase);
        newlyCreated = true;
    } else {
        phrase = stored->trimmed();
        if (!ZarnBip39::isValidMnemonic(phrase))
            throw KeyStateError(QStringLiteral("INDEPENDENT_WALLET_KEY_INVALID"));
    }
    // Through the runtime, so its report counts the masking; the masked text is not used.
    auto &runtime = ZarnV24LiveSecurityRuntime::shared();
    (void)runtime.maskRecoveryPhrase(phrase);

    // Workers report failure as an empty result: an exception would not cross the thread as itself.
    const QFuture<std::optional<SecretBytes>> seedJob = QtConcurrent::run([phrase]() -> std::optional<SecretBytes> {
        try {
            return ZarnBip39::mnemonicToSeed(phrase);
        } catch (const KeyError &) {
            return std::nullopt;
        }
    });
    std::optional<SecretBytes> seedResult = co_await seedJob;
    if (!seedResult)
        throw KeyStateError(QStringLiteral("INDEPENDENT_WALLET_IDENTITY_DERIVATION_FAILED"));
    SecretBytes seed = std::move(*seedResult);

    // The runtime's wipe-after-use wrapper hands the action a copy of the seed; the
    // action copies it again before its first wait, and the worker reads only that.
    QCoro::Task<std::optional<ZarnDerivedIdentity>> deriving = runtime.withZeroizableSecret(
        seed.span(), [](std::span<const std::uint8_t> bytes) -> QCoro::Task<std::optional<ZarnDerivedIdentity>> {
            const SecretBytes own(bytes);
            // Capturing own by reference works because it lives in this coroutine's frame, which
            // stays suspended at the co_await below until the worker has finished.
            const QFuture<std::optional<ZarnDerivedIdentity>> job = QtConcurrent::run([&own]() -> std::optional<ZarnDerivedIdentity> {
                try {
                    return ZarnAddressEngine::deriveIdentity(own.span());
                } catch (const KeyError &) {
                    return std::nullopt;
                }
            });
            co_return co_await job;
        });
    const std::optional<ZarnDerivedIdentity> identity = co_await deriving;
    if (!identity)
        throw KeyStateError(QStringLiteral("INDEPENDENT_WALLET_IDENTITY_DERIVATION_FAILED"));
    // The seed is moved rather than copied, which leaves no second buffer behind in this frame.
    co_return ZarnIndependentKeyLoadResult{*identity, newlyCreated, std::move(seed)};
}

} // namespace zarn
