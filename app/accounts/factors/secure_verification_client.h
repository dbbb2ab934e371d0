#pragma once

#include "accounts/factors/factor_independence.h"
#include "wallet/keys/secret_bytes.h"
#include "wallet/store/secure_key_value_store.h"
#include "wallet/vault/vault_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// What a transaction-bound approval binds. Amount and fee are display texts.
struct ZarnTxApprovalPayload {
    QString recipient;
    QString asset;
    QString amount;
    QString fee;
    QString network;
    QString txId;

    // The fixed tag, then recipient, asset (upper-cased), amount, fee, network and
    // transaction id, each trimmed, joined by "|".
    QString canonicalString() const;
    // The canonical string, "|nonce=" and the nonce's hexadecimal digits.
    QString signedMessage(const QString &nonceHex) const;
};

struct ZarnTxBoundApproval {
    QString digestHex;
    QString devicePublicKeyHex;
    QString signatureHex;
    QString nonceHex;
    QDateTime expiresAt;
    ZarnFactorIndependenceClass factorClass = ZarnFactorIndependenceClass::none;
    std::optional<QString> coSignProof;
};

struct ZarnDeviceRecoveryResult {
    bool ok = false;
    QString revokedPublicKeyHex;
    QString newPublicKeyHex;
    QString message;
};

// The account's Ed25519 device key on this device, the list of revoked device keys,
// device-authority recovery with the account's own 24 words, and approvals that bind
// a transfer to one digest signed by the device key. Cheap; clients share the store.
class ZarnSecureVerificationClient {
public:
    static constexpr const char kApprovalDomainTag[] = "ZARN-SV-TXA-1";
    static constexpr int kApprovalLifetimeSeconds = 180;

    ZarnSecureVerificationClient();
    ZarnSecureVerificationClient(SecureKeyValueStore store, VaultService vault);

    static QString seedKeyFor(const QString &accountId);
    static QString revokedKeysKeyFor(const QString &accountId);
    // Nonces of approvals that verified, with their expiry, so a replay is refused
    // by every client of the account and after a restart.
    static QString usedNoncesKeyFor(const QString &accountId);

    // Creates and stores a key for an account that has none.
    QCoro::Task<QString> getDevicePublicKeyHex(QString accountId);
    QCoro::Task<void> revokeDevicePublicKey(QString accountId, QString publicKeyHex);
    // In order of revocation, without repeats.
    QCoro::Task<QStringList> getRevokedDevicePublicKeys(QString accountId);
    // Only the account's own recovery phrase renews the device key.
    QCoro::Task<ZarnDeviceRecoveryResult> recoverAuthorityOnNewDevice(QString accountId, QString phrase);

    QCoro::Task<ZarnTxBoundApproval> approveTransaction(QString accountId, ZarnTxApprovalPayload payload,
                                                        std::shared_ptr<const ZarnIndependentSecondFactorAdapter> adapter = {});
    // True once per approval: unexpired, digest of this payload, signed by the account's
    // current (not revoked) device key, nonce never seen for the account.
    QCoro::Task<bool> verifyTransactionApproval(QString accountId, ZarnTxApprovalPayload payload,
                                                ZarnTxBoundApproval approval);

    static QString _toHex(const QByteArray &bytes);
    static std::optional<QByteArray> _fromHex(const QString &text);
    static QString normalizePhrase(const QString &phrase);

    static const QString kRecoveryFailureMessage;
    static const QString kRecoverySuccessMessage;

private:
    // The stored seed when it is 32 bytes; none when missing or of another length.
    QCoro::Task<std::optional<SecretBytes>> readSeed(QString accountId) const;
    QCoro::Task<SecretBytes> loadOrCreateSeed(QString accountId) const;

    SecureKeyValueStore m_store;
    VaultService m_vault;
    QSet<QString> m_usedNonces;
};

} // namespace zarn
