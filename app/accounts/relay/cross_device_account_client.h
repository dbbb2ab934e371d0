#pragma once

#include "accounts/relay/cross_device_account_record.h"
#include "platform/http_transport.h"
#include "wallet/vault/vault_cipher.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnMtlsSecurityAdapter;
class ZarnKw6BlockchainRpcClient;

// One accepted relay reply: a JSON content type, any status.
struct ZarnRelayReply {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QString baseUrl;
};

// What a sender got: the reply, or none and the code of the last refusal (a gate
// code or "HTTP_TOKEN_TRANSMISSION_FORBIDDEN") when a candidate was refused.
struct ZarnRelayOutcome {
    std::optional<ZarnRelayReply> reply;
    QString refusalCode;
    // No reply, and a request was sent that ran out of its time (a relay that may be
    // there but did not answer), rather than one refused or cut at once.
    bool timedOut = false;

    explicit operator bool() const { return reply.has_value(); }
    const ZarnRelayReply *operator->() const { return &*reply; }
};

struct ZarnCrossDeviceLoginVerificationResult {
    bool ok = false;
    std::optional<ZarnCrossDeviceAccountRecord> account;
    std::optional<QString> totpSecretBase32;
    std::optional<QString> passwordVerifierB64;
    std::optional<QString> message;
    // With "SYNC_SERVER_OFFLINE": the relay was asked and its time ran out.
    bool timedOut = false;
};

struct ZarnUsernameReservation {
    bool alreadyTaken = false;
    std::optional<QString> error;
    bool offline = false;
    bool reserved = false;
};

struct ZarnAccountRegistration {
    std::optional<QString> error;
    bool synced = false;
    bool usernameTaken = false;
};

struct ZarnZeroKnowledgeSyncCredentials {
    QString encryptedTotpBlobJson;
    QString saltB64;
    QString verifierB64;
};

struct ZarnRemoteVerifier {
    std::optional<QString> error;
    bool ok = false;
    std::optional<QString> passwordVerifierB64;
    // With "SYNC_SERVER_OFFLINE": the relay was asked and its time ran out.
    bool timedOut = false;
};

struct ZarnLegacyReconciliation {
    bool ok = false;
    QString status;
};

// The mutable parts of the record that a device pushes.
struct ZarnAccountStatePush {
    using Json = nlohmann::ordered_json;
    QString accountId;
    QString username;
    std::optional<QString> zarnAddress;
    std::optional<QMap<QString, QString>> walletAddresses;
    QMap<QString, double> balances;
    QMap<QString, double> lockedBalances;
    QMap<QString, double> vaultBalances;
    std::vector<Json> vaultHistory;
    std::vector<Json> openOrders;
    std::vector<Json> activities;
    Json settings = Json::object();
};

// Client of the sync relay: endpoint choice and the two senders, registration and
// login verification, the synced record, and the server-side operations. Every
// request asks the transport gate first; only JSON replies are accepted.
class ZarnCrossDeviceAccountClient {
public:
    using Json = nlohmann::ordered_json;

    static ZarnCrossDeviceAccountClient &shared();
    // `derive`: the key stretching of the verifier and the authenticator key, run on a
    // worker (so it must touch no shared object); the real PBKDF2 unless a test gives
    // another.
    explicit ZarnCrossDeviceAccountClient(ZarnMtlsSecurityAdapter *gate = nullptr,
                                          VaultKeyDerivation derive = defaultVaultKeyDerivation());

    // Transport.
    QStringList candidateBaseUrls() const;
    QCoro::Task<std::optional<QString>> discoverActiveRelayBaseUrl(std::chrono::milliseconds timeout = std::chrono::milliseconds(2500));
    QCoro::Task<ZarnRelayOutcome> _getJson(QString pathAndQuery);
    QCoro::Task<ZarnRelayOutcome> _postJson(QString path, Json body, std::chrono::milliseconds timeout = std::chrono::milliseconds(6000));
    std::optional<QString> rememberedBaseUrl() const { return m_remembered; }
    QStringList _orderedCandidates() const;
    // Cleartext HTTP may only reach this machine: relay bodies carry verifiers,
    // authenticator material and tokens.
    static bool isCleartextToRemote(const QUrl &url);

    static QString normalizeUsername(const QString &text);
    static QString encodeQuery(const QString &value);

    // Registration and login verification.
    QCoro::Task<std::optional<bool>> isUsernameAvailableRemotely(QString username);
    QCoro::Task<ZarnUsernameReservation> reserveUsernameAtomically(QString accountId, QString username);
    QCoro::Task<ZarnAccountRegistration> registerCrossDeviceAccount(QString accountId, QString password, QString publicZarnAddress,
                                                                    QString totpSecretBase32, QString username);
    QCoro::Task<ZarnZeroKnowledgeSyncCredentials> buildZeroKnowledgeSyncCredentials(QString password, QString totpSecret, QString username);
    QCoro::Task<ZarnCrossDeviceLoginVerificationResult> verifyCrossDeviceLogin(QString password, QString username);
    QCoro::Task<ZarnRemoteVerifier> derivePasswordVerifierForRemoteAccount(QString password, QString username);
    QCoro::Task<ZarnLegacyReconciliation> reconcileLegacyLocalAccount(QString accountId, QString recoveryPhrase, QString username,
                                                                      std::optional<QString> password = std::nullopt);

    // Synced record.
    QCoro::Task<std::optional<ZarnCrossDeviceAccountRecord>> pullAccountState(QString accountId, QString username);
    QCoro::Task<bool> pushAccountState(ZarnAccountStatePush push);
    QCoro::Task<std::optional<Json>> registerWalletAddresses(QString accountId, QString zarnAddress, QString username,
                                                             QMap<QString, QString> walletAddresses);
    QCoro::Task<std::optional<Json>> fetchKw6V52NetworkIdentity();
    QCoro::Task<std::optional<Json>> fetchAddressDirectory();
    QCoro::Task<Json> fetchConnectionAndChainStatus(ZarnKw6BlockchainRpcClient *chain, QString zarnAddress);

    // Server-side operations.
    // What the relay's test ledger takes besides the amount of a transfer: nothing; its
    // reply's "fee" says what it took.
    static constexpr double kTransferFee = 0.0;
    QCoro::Task<std::optional<Json>> submitKw6V52TestnetTransfer(QString accountId, QString username, QString recipient, QString coin,
                                                                 double amount, QString idempotencyKey);
    QCoro::Task<std::optional<Json>> cancelTestnetExchangeOrder(QString accountId, QString orderId, QString username);
    QCoro::Task<Json> fetchVaultUnlockRequests(QString accountId, QString username);
    QCoro::Task<std::optional<Json>> respondToVaultUnlockRequest(QString accountId, bool approved, QString requestId, bool verified);
    QCoro::Task<std::optional<Json>> syncVaultDeposit(QString accountId, QString bindingDigest, QString idempotencyKey, QString symbol,
                                                      QString username, double amount);
    QCoro::Task<std::optional<Json>> syncVaultWithdraw(QString accountId, QString bindingDigest, bool dualApprovalVerified,
                                                       QString idempotencyKey, QString recipient, double amount, QString symbol,
                                                       QString username);
    QCoro::Task<bool> registerActiveTrustCode(QString accountId, QString code, qint64 expiresAt, qint64 timeStep, QString username);
    QCoro::Task<std::vector<Json>> fetchPendingTrustCodeRequests(QString accountId);
    QCoro::Task<bool> respondToTrustCodeRequest(QString accountId, bool approved, QString requestId);
    QCoro::Task<bool> approveQrWebsiteLogin(QString accountId, QString deviceLabel, QString encryptedTrustEnvelopeJson, QString origin,
                                            QString pairingId, QString sessionId, QString username);
    QCoro::Task<bool> revokeConnectedWebsiteSession(QString sessionId);

    // Derivations (pure; run on a worker by the operations).
    static QString _deriveVerifierB64(const QString &password, const QString &normalizedUsername, const QByteArray &salt);
    static QByteArray _deriveTotpEncKey(const QString &password, const QString &normalizedUsername, const QByteArray &salt);
    static QByteArray _totpSyncAad(const QString &normalizedUsername, const QString &nonceB64);
    // Absent when the blob does not open (wrong password, other user name, damage).
    static std::optional<QString> _decryptTotpBlob(const QString &blobJson, const QString &password, const QString &saltB64,
                                                   const QString &normalizedUsername);

    // The relay's object; throws ZarnRelayTypeError when the body is not a JSON object.
    static Json decodeObject(const QByteArray &body);

private:
    ZarnMtlsSecurityAdapter &gate() const;
    QCoro::Task<ZarnRelayOutcome> send(QString pathAndQuery, QByteArray method, QByteArray body, std::chrono::milliseconds limit);
    QCoro::Task<bool> probe(QString baseUrl, std::chrono::milliseconds timeout);

    ZarnMtlsSecurityAdapter *m_gate;
    VaultKeyDerivation m_derive;
    std::optional<QString> m_remembered;
};

class ZarnMtlsValidationResult;
// The refusal of a cleartext request to another machine ("HTTP_TOKEN_TRANSMISSION_FORBIDDEN").
const ZarnMtlsValidationResult &relayTokenTransmissionForbidden();

// "SYNC_SERVER_OFFLINE" unless a candidate was refused for carrying secrets in the clear.
QString relayOfflineCode(const ZarnRelayOutcome &outcome, const QString &offline = QStringLiteral("SYNC_SERVER_OFFLINE"));

} // namespace zarn
