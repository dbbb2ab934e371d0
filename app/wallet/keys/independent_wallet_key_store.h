#pragma once

#include "wallet/keys/address_engine.h"
#include "wallet/keys/secret_bytes.h"
#include "wallet/store/secure_key_value_store.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

template<typename T>
class QPromise;

namespace zarn {

class RandomSource;

struct ZarnIndependentKeyLoadResult {
    ZarnDerivedIdentity identity;
    bool newlyCreated = false; // a new phrase was generated and stored by this call
    SecretBytes seed;          // the phrase's 64-byte BIP-39 seed, for the caller to sign with
};

// Owns each account's independent wallet key: a 24-word phrase that the system
// makes on first use and keeps in the secure store (plain text inside the
// store's encryption). The phrase is read afresh on every call.
//
// A phrase is created only when the store says the key is absent. A store
// failure reaches the caller, and a stored value that is not a valid phrase is
// refused and left in place: it may be the only copy of a key that holds funds.
class ZarnIndependentWalletKeyStore {
public:
    static constexpr const char kStoreKeyPrefix[] = "zarn_independent_wallet_mnemonic_v1_";

    static ZarnIndependentWalletKeyStore &shared();

    // A default store dispatches to the platform's secure store; a null random
    // source means Platform::random().
    explicit ZarnIndependentWalletKeyStore(SecureKeyValueStore store = {}, std::shared_ptr<RandomSource> random = {});
    ~ZarnIndependentWalletKeyStore();

    void setStore(SecureKeyValueStore store);
    void setRandomSource(std::shared_ptr<RandomSource> random);

    // Throws SecureStoreException for store failures, KeyStateError
    // "INDEPENDENT_WALLET_KEY_INVALID" for a stored value that is not a valid
    // phrase, and the generation errors below. Calls for the same account in
    // this process run one after the other, so two first uses make one phrase.
    QCoro::Task<ZarnIndependentKeyLoadResult> loadOrCreateIdentity(QString account);

    // 32 bytes from the secure random source → 24 words. KeyStateError
    // "SECURE_RANDOM_HEALTH_CHECK_FAILED" when the source fails its check,
    // "GENERATED_MNEMONIC_VALIDATION_FAILED" when the phrase does not validate.
    QString generateIndependent24WordMnemonic() const;

    // Trimmed, lower case, characters outside a-z 0-9 _ - as "_", "default" when empty.
    static QString normalizedAccount(const QString &account);
    static QString storeKeyFor(const QString &account);

private:
    RandomSource &random() const;

    SecureKeyValueStore m_store;
    std::shared_ptr<RandomSource> m_random;
    QHash<QString, std::shared_ptr<QPromise<void>>> m_inFlight;
};

} // namespace zarn
