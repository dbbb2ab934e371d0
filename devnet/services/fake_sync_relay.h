#pragma once

#include "devnet/services/fake_http_server.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarn::test {

// The sync relay on 127.0.0.1 with state: accounts with credentials and synced
// records, reservations, legacy-ownership challenges, the address directory, a
// server ledger with idempotent transfers and custody, vault-unlock and trust-code
// requests, QR approvals, website sessions and one active device session per account.
// User names are normalised on the server side; a verifier and, for accounts with an
// authenticator, the current TOTP code are required to open a session, and an
// ownership-only proof never passes as a password verifier.
class FakeSyncRelay : public FakeHttpServer {
public:
    using Json = nlohmann::ordered_json;

    FakeSyncRelay();
    explicit FakeSyncRelay(Options options);

    // What /health and /api/v52/network/identity report.
    bool healthy = true;
    bool mainnetBlocked = true;
    QString networkId = QStringLiteral("zarn-testnet-lab-1");
    QString genesisHash;          // the own node's pinned genesis unless changed
    QString legacyOwnershipLabel; // the client's label unless changed
    QString revocationNotice = QStringLiteral("Hesabınıza başka bir cihazdan giriş yapıldı.");
    QString expiryNotice = QStringLiteral("Oturumunuzun süresi doldu; lütfen şifre ve authenticator koduyla yeniden giriş yapın.");

    // An access token lasts this long (then the device refreshes it); a session not
    // refreshed for the idle lifetime ends; a revoked one is kept for a day so its
    // device learns why, and an account keeps its newest few.
    static constexpr qint64 kAccessTokenLifetimeMs = 15LL * 60 * 1000;
    static constexpr qint64 kSessionIdleLifetimeMs = 30LL * 24 * 3600 * 1000;
    static constexpr qint64 kRevokedSessionKeptMs = 24LL * 3600 * 1000;
    static constexpr int kMaxSessionsPerAccount = 8;

    struct Account {
        QString accountId;
        QString name; // normalised user name
        Json record;  // the synced record, credentials included
        QString totpSecretBase32;
        QString authMode = QStringLiteral("PASSWORD");
    };
    struct Session {
        QString sessionId;
        QString accountKey;
        QString deviceId;
        QString accessToken;
        QString refreshToken;
        qint64 epoch = 0;
        bool revoked = false;
        bool accessExpired = false;
        qint64 accessIssuedAtMs = 0; // UTC, when the access token was issued
        qint64 renewedAtMs = 0;      // UTC, established or last refreshed
        qint64 revokedAtMs = 0;
    };
    struct Request {
        QString requestId;
        QString accountId;
        QString origin;
        QString status = QStringLiteral("PENDING");
        // Vault-unlock requests only.
        QString scope;
        QString deviceLabel;
        QString operationSummary;
        qint64 expiresAtMs = 0; // on the clock seam's UTC time
    };
    // A vault-unlock request as a web site raises it; it expires on the clock seam.
    struct VaultUnlockRequestSpec {
        QString scope = QStringLiteral("SECURE_VAULT_UNLOCK");
        QString deviceLabel = QStringLiteral("ZARN Web");
        QString operationSummary;
        qint64 lifetimeMs = 120'000;
    };

    const Account *account(const QString &username) const;
    const Account *accountById(const QString &accountId) const;
    double balance(const QString &accountId, const QString &coin) const;
    double vaultBalance(const QString &accountId, const QString &coin) const;
    void setBalance(const QString &accountId, const QString &coin, double amount);
    const std::vector<Session> &sessions() const { return m_sessions; }
    const Session *activeSession(const QString &accountKey) const;
    // The next validate of this session sees an expired access token (401 without revoked).
    void expireAccessToken(const QString &sessionId);
    // Drops sessions that expired or were revoked long enough ago.
    void pruneSessions(qint64 nowUtcMs);
    // Whether an account holds this own-chain address as its own (the address it
    // registered or was registered with) and has a session that is neither revoked nor
    // expired.
    bool signedInAccountHolds(const QString &address) const;
    int transfersBooked() const { return m_transfersBooked; }
    int custodyBooked() const { return m_custodyBooked; }

    // Pending as "PENDING_MOBILE_APPROVAL" until answered ("APPROVED", "REJECTED") or
    // expired ("EXPIRED"); an answer to an expired one is refused with
    // "VAULT_UNLOCK_REQUEST_EXPIRED".
    void addVaultUnlockRequest(const QString &accountId, const QString &requestId, const QString &origin);
    void addVaultUnlockRequest(const QString &accountId, const QString &requestId, const QString &origin,
                               VaultUnlockRequestSpec spec);
    // With its status as of now.
    const Request *vaultUnlockRequest(const QString &requestId) const;
    void addTrustCodeRequest(const QString &accountId, const QString &requestId, const QString &origin);
    const Request *trustCodeRequest(const QString &requestId) const;
    const std::vector<Json> &registeredTrustCodes() const { return m_trustCodes; }
    const std::vector<Json> &qrApprovals() const { return m_qrApprovals; }
    const QSet<QString> &revokedWebsiteSessions() const { return m_revokedWebsiteSessions; }

    // RFC 6238: HMAC-SHA1, 6 digits, 30-second steps.
    static QString totpCode(const QString &secretBase32, qint64 unixSeconds);
    // The code for the fake clock's current time.
    static QString currentTotpCode(const QString &secretBase32);
    static QString normalizeName(const QString &text);

    FakeResponse handle(const RecordedRequest &request) override;

    // Told of the own-chain address an accepted wallet-address registration names: the
    // wallet's own (the devnet's faucet listens).
    std::function<void(const QString &address)> onAddressLearned;
    // The account's own-chain address for a user name; empty when unknown.
    QString addressForName(const QString &username) const;

    // Accounts, reservations, sessions and ledger replies as named entries, so a
    // server can keep them across restarts; restoreState() takes them back.
    Json persistentState() const;
    void restoreState(const Json &entries);
    // The entries changed since the last call ({name: entry, or null when it went}),
    // and entries taken back in (a journal's changes, or the last kept ones to undo).
    Json takeChanges();
    void applyChanges(const Json &puts);
    // Why one named entry is not one persistentState() writes; none when it is.
    static std::optional<QString> checkEntry(const std::string &name, const Json &value);

private:
    void announceAddresses(const Json &body) const;
    FakeResponse accountRoute(const QString &path, const RecordedRequest &request);
    FakeResponse available(const RecordedRequest &request);
    FakeResponse salt(const RecordedRequest &request);
    FakeResponse reserve(const Json &body);
    FakeResponse registerAccount(const Json &body);
    FakeResponse verify(const Json &body);
    FakeResponse challenge(const Json &body);
    FakeResponse reconcile(const Json &body);
    FakeResponse getState(const RecordedRequest &request);
    FakeResponse postState(const Json &body);
    FakeResponse registerAddress(const Json &body);
    FakeResponse identity() const;
    FakeResponse directory() const;
    FakeResponse transfer(const Json &body);
    FakeResponse cancelOrder(const Json &body);
    FakeResponse unlockRequests(const RecordedRequest &request) const;
    FakeResponse unlockRespond(const Json &body);
    FakeResponse custody(const Json &body, bool withdraw);
    FakeResponse trustRegister(const Json &body);
    FakeResponse trustPending(const RecordedRequest &request) const;
    FakeResponse trustApprove(const Json &body);
    FakeResponse qrApprove(const Json &body);
    FakeResponse devicesRevoke(const Json &body);
    FakeResponse establish(const Json &body);
    FakeResponse validate(const Json &body);
    FakeResponse refresh(const Json &body);

    Account *findAccount(const QString &name);
    Account *findById(const QString &accountId);
    Account *findByKey(const QString &accountKey);
    Account *findByAddress(const QString &address);
    Session *findSession(const QString &sessionId);
    // The live session an access token belongs to; none for an unknown or stale token.
    const Session *sessionOfToken(const QString &accessToken) const;
    // Refused when the body carries an access token that is not a live session of this account.
    std::optional<FakeResponse> refuseForeignSession(const Json &body, const Account &account) const;
    static QString newToken(const char *prefix);
    static bool sessionExpired(const Session &s, qint64 nowMs);
    QString effectiveGenesis() const;

    struct Challenge {
        QString accountId;
        QString username;
        QString publicKeyHex;
        QString nonce;
        qint64 issuedAtMs = 0; // monotonic
    };
    // A challenge is answered within minutes or never; a few hundred open are plenty.
    static constexpr qint64 kChallengeLifetimeMs = 5 * 60 * 1000;
    static constexpr int kMaxOpenChallenges = 512;

    std::vector<Account> m_accounts;
    QMap<QString, QString> m_reservations; // name -> account id
    QMap<QString, Challenge> m_challenges;
    std::vector<Session> m_sessions;
    QMap<QString, FakeResponse> m_transferReplies; // idempotency key -> first answer
    QMap<QString, FakeResponse> m_custodyReplies;
    void expireUnlockRequests() const;

    mutable std::vector<Request> m_unlockRequests;
    std::vector<Request> m_trustRequests;
    std::vector<Json> m_trustCodes;
    std::vector<Json> m_qrApprovals;
    QSet<QString> m_revokedWebsiteSessions;
    int m_transfersBooked = 0;
    int m_custodyBooked = 0;
    int m_counter = 0;
    // Names of the entries changed since takeChanges().
    mutable std::set<std::string> m_dirty;
    void touch(std::string name) const { m_dirty.insert(std::move(name)); }
    void touchAccount(const QString &accountId) const { touch("account/" + accountId.toStdString()); }
    void touchSession(const QString &sessionId) const { touch("session/" + sessionId.toStdString()); }
    static Json accountEntry(const Account &a);
    static Json sessionEntry(const Session &s);
    Json countersEntry() const;
    std::optional<Json> entry(const std::string &name) const;
};

} // namespace zarn::test
