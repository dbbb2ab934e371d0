// Registration, login verification and legacy reconciliation against the relay.
#include "accounts/relay/cross_device_account_client.h"

#include "accounts/relay/relay_configuration.h"
#include "accounts/relay/relay_json.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/keys/address_engine.h"
#include "wallet/vault/vault_cipher.h"
#include "platform/bounded_json.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace zarn {

using Json = ZarnCrossDeviceAccountClient::Json;

namespace {

using relay_json::isTrue;
using relay_json::qs;
using relay_json::ss;
using relay_json::textOf;

// Goes into both the verifier and the authenticator key. With another count, existing verifiers no
// longer match and stored blobs no longer open.
constexpr int kIterations = 60000;
// Sixteen bytes become 24 base64 characters in the record.
constexpr int kSaltBytes = 16;
// Serves twice when no password is given: as the authMode and in the verifier's place, and through
// the latter it also enters the signed text.
constexpr char kOwnershipOnly[] = "ED25519_OWNERSHIP_ONLY";

// The labels and the derivation travel into the worker as copies: it touches no
// shared object.
struct Labels {
    QString verifier;
    QString totpKey;
    QString aad;
    VaultKeyDerivation derive;
    // Call this before starting the worker, since it reads the shared configuration. The
    // coroutines pass m_derive, while the synchronous helpers fall back to the default derivation.
    static Labels current(VaultKeyDerivation derive = defaultVaultKeyDerivation())
    {
        const auto &c = RelayConfiguration::current();
        return {c.verifierLabel, c.totpKeyLabel, c.totpAadLabel, std::move(derive)};
    }
};

// The input is label|name|password, for example "L|ali|pw". The leading label makes the same
// password and name give unrelated keys for different uses. Callers must pass the normalized name,
// because another spelling of it yields another key.
QByteArray stretch(const Labels &labels, const QString &label, const QString &name, const QString &password, const QByteArray &salt)
{
    QByteArray input = (label + QLatin1Char('|') + name + QLatin1Char('|') + password).toUtf8();
    // The joined input contains the password, so it is wiped when the scope ends, whether by
    // return or by exception.
    vault_cipher::ScopedCleanse wipeInput(input);
    return labels.derive(input, salt, kIterations);
}

// The relay receives this base64 text and compares logins by it, so label, name form, salt and
// iteration count must be the same at registration and at login.
QString verifierB64(const Labels &labels, const QString &password, const QString &name, const QByteArray &salt)
{
    QByteArray key = stretch(labels, labels.verifier, name, password, salt);
    vault_cipher::ScopedCleanse wipe(key);
    return QString::fromLatin1(key.toBase64());
}

// Differs from the verifier in two inputs, the label and the prefix put before the salt, so the
// verifier sent to the relay is not this key. The key is returned unwiped, and the callers in this
// namespace wrap it in a ScopedCleanse.
QByteArray totpKey(const Labels &labels, const QString &password, const QString &name, const QByteArray &salt)
{
    return stretch(labels, labels.totpKey, name, password, QByteArray(kRelayTotpKeySaltPrefix) + salt);
}

// Binds a blob to its owner and nonce. The nonce enters as base64 text and not as raw bytes, so
// sealing and opening have to use exactly the same string.
QByteArray aadOf(const Labels &labels, const QString &name, const QString &nonceB64)
{
    return (labels.aad + QLatin1Char('|') + name + QLatin1Char('|') + nonceB64).toUtf8();
}

// Reverses the sealing in buildCredentials. Bad base64, malformed JSON, wrong sizes, a failed tag
// and exceptions all give an empty result, so a wrong password looks the same as a damaged blob.
std::optional<QString> openBlob(const Labels &labels, const QString &blobJson, const QString &password, const QString &saltB64,
                                const QString &name)
{
    try {
        const auto salt = vault_cipher::decodeBase64Strict(saltB64);
        const Json blob = parseBoundedJson<Json>(ss(blobJson));
        // Checked before any field is read: a discarded parse or a non-object has no nonce,
        // ciphertext or mac to take out.
        if (!salt || blob.is_discarded() || !blob.is_object())
            return std::nullopt;
        const QString nonceText = textOf(blob, "nonce");
        const auto nonce = vault_cipher::decodeBase64Strict(nonceText);
        const auto ciphertext = vault_cipher::decodeBase64Strict(textOf(blob, "ciphertext"));
        const auto mac = vault_cipher::decodeBase64Strict(textOf(blob, "mac"));
        // Sizes are checked before the costly derivation and before the cipher, which works with a
        // fixed nonce and tag length.
        if (!nonce || !ciphertext || !mac || nonce->size() != vault_cipher::kNonceBytes || mac->size() != vault_cipher::kTagBytes)
            return std::nullopt;
        QByteArray key = totpKey(labels, password, name, *salt);
        vault_cipher::ScopedCleanse wipeKey(key);
        // The nonce text is passed on exactly as it stood in the blob. Encoding the decoded bytes
        // again could spell it differently, and the tag would then fail.
        auto plain = vault_cipher::aesGcmDecrypt(key, *nonce, *ciphertext, *mac, aadOf(labels, name, nonceText));
        if (!plain)
            return std::nullopt;
        // The returned string is built before this guard runs, so the caller gets its copy and the
        // decrypted buffer is then wiped.
        vault_cipher::ScopedCleanse wipePlain(*plain);
        return QString::fromUtf8(*plain);
    } catch (...) {
        return std::nullopt;
    }
}

// One salt serves both the verifier and the blob key, so the record needs to store only one. The
// caller must supply a fresh nonce, because GCM must not see the same nonce twice under one key.
// An empty secret is sealed like any other.
ZarnZeroKnowledgeSyncCredentials buildCredentials(const Labels &labels, const QString &password, const QString &totpSecret,
                                                  const QString &name, const QByteArray &salt, const QByteArray &nonce)
{
    ZarnZeroKnowledgeSyncCredentials out;
    out.saltB64 = QString::fromLatin1(salt.toBase64());
    out.verifierB64 = verifierB64(labels, password, name, salt);
    QByteArray key = totpKey(labels, password, name, salt);
    vault_cipher::ScopedCleanse wipeKey(key);
    QByteArray plain = totpSecret.toUtf8();
    vault_cipher::ScopedCleanse wipePlain(plain);
    // This one string goes into both the additional data and the blob, which is what lets openBlob
    // rebuild the same additional data.
    const QString nonceB64 = QString::fromLatin1(nonce.toBase64());
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, plain, aadOf(labels, name, nonceB64));
    Json blob = Json::object();
    blob["version"] = 1;
    blob["aad_bound"] = true;
    blob["nonce"] = ss(nonceB64);
    blob["ciphertext"] = sealed.ciphertext.toBase64().toStdString();
    blob["mac"] = sealed.tag.toBase64().toStdString();
    out.encryptedTotpBlobJson = qs(blob.dump());
    return out;
}

// The salt, verifier and blob must come from the same buildCredentials call. Login derives from
// the stored salt, so mixing values of two calls would make the password or the blob fail.
ZarnCrossDeviceAccountRecord newRecord(const QString &accountId, const QString &username, const ZarnZeroKnowledgeSyncCredentials &c,
                                       const QString &publicZarnAddress)
{
    ZarnCrossDeviceAccountRecord r;
    r.accountId = accountId;
    r.username = username;
    r.passwordSaltB64 = c.saltB64;
    r.passwordVerifierB64 = c.verifierB64;
    r.encryptedTotpBlobJson = c.encryptedTotpBlobJson;
    r.publicZarnAddress = publicZarnAddress;
    r.balances = {{QStringLiteral("ZARN"), 250.0}, {QStringLiteral("BTC"), 0.002}, {QStringLiteral("ETH"), 0.1},
                  {QStringLiteral("BNB"), 0.3},    {QStringLiteral("SOL"), 2.0},   {QStringLiteral("USDT"), 1200.0}};
    r.settings = Json{{"easyMode", true}};
    r.updatedAtEpochSec = Platform::clock().nowUtc().toSecsSinceEpoch();
    return r;
}

Json reserveBody(const QString &accountId, const QString &username)
{
    return Json{{"accountId", ss(accountId)}, {"username", ss(username)}};
}

// The name must be the normalized one that went into the verifier.
Json verifyBody(const QString &name, const QString &verifier)
{
    return Json{{"username", ss(name)}, {"passwordVerifierB64", ss(verifier)}};
}

// The public key comes from the probe proof, before any challenge text exists.
Json challengeBody(const QString &accountId, const QString &username, const QString &publicKeyHex)
{
    return Json{{"accountId", ss(accountId)}, {"username", ss(username)}, {"publicKeyHex", ss(publicKeyHex)}};
}

// Filled step by step during reconciliation. In ownership-only mode saltB64 stays empty, and
// signatureHex is set last because it covers the verifier.
struct ReconcileFields {
    QString challengeId, authMode, accountId, username, saltB64, verifier, publicKeyHex, address, signatureHex;
};

// All nine keys are sent in both modes, so an unused salt appears as an empty string and not as a
// missing key.
Json reconcileBody(const ReconcileFields &f)
{
    return Json{{"challengeId", ss(f.challengeId)},   {"authMode", ss(f.authMode)},
                {"accountId", ss(f.accountId)},       {"username", ss(f.username)},
                {"passwordSaltB64", ss(f.saltB64)},   {"passwordVerifierB64", ss(f.verifier)},
                {"publicKeyHex", ss(f.publicKeyHex)}, {"publicZarnAddress", ss(f.address)},
                {"signatureHex", ss(f.signatureHex)}};
}

// Turns anything thrown while deriving or signing into an empty result, so a bad phrase reaches
// the coroutine as a missing proof and not as an exception from the future.
std::optional<ZarnOwnershipProof> proveOwnership(const QString &phrase, const std::function<QString(const QString &, const QString &)> &builder)
{
    try {
        return ZarnAddressEngine::signOwnershipChallengeFromMnemonic(builder, phrase);
    } catch (...) {
        return std::nullopt;
    }
}

// The workers are started outside the coroutines: GCC 12 destroys a lambda
// temporary inside a co_await expression twice.
QFuture<ZarnZeroKnowledgeSyncCredentials> runBuildCredentials(Labels labels, QString password, QString totpSecret, QString name,
                                                              QByteArray salt, QByteArray nonce)
{
    // The salt and nonce are drawn by the caller, so the worker does not use the platform's random
    // source. Captures are copies because the worker runs apart from the caller's frame.
    return QtConcurrent::run([labels, password, totpSecret, name, salt, nonce] {
        return buildCredentials(labels, password, totpSecret, name, salt, nonce);
    });
}

QFuture<QString> runVerifier(Labels labels, QString password, QString name, QByteArray salt)
{
    return QtConcurrent::run([labels, password, name, salt] { return verifierB64(labels, password, name, salt); });
}

QFuture<std::optional<QString>> runOpenBlob(Labels labels, QString blob, QString password, QString saltB64, QString name)
{
    return QtConcurrent::run([labels, blob, password, saltB64, name] { return openBlob(labels, blob, password, saltB64, name); });
}

// The signed text, or for the probe the throw-away text that only yields key and address.
QFuture<std::optional<ZarnOwnershipProof>> runProof(QString phrase, QString signedText)
{
    return QtConcurrent::run([phrase, signedText] {
        // The builder ignores its two arguments and returns the prepared text. For the real proof
        // that text already contains the address learned from the probe.
        return proveOwnership(phrase, [signedText](const QString &, const QString &) { return signedText; });
    });
}

// Shared by reservation and registration, which both meet a taken name as status 409.
QString taken() { return QStringLiteral("Bu kullanıcı adı başka bir cihazda zaten alınmış."); }

} // namespace

// Runs the full derivation on the calling thread, unlike the coroutines, which hand it to a
// worker. The name must already be normalized. It uses the default derivation, so it agrees with
// the coroutines only while m_derive computes the same function.
QString ZarnCrossDeviceAccountClient::_deriveVerifierB64(const QString &password, const QString &normalizedUsername, const QByteArray &salt)
{
    return verifierB64(Labels::current(), password, normalizedUsername, salt);
}

QByteArray ZarnCrossDeviceAccountClient::_deriveTotpEncKey(const QString &password, const QString &normalizedUsername, const QByteArray &salt)
{
    return totpKey(Labels::current(), password, normalizedUsername, salt);
}

// Needs no key stretching, only the label, so it is cheap to call.
QByteArray ZarnCrossDeviceAccountClient::_totpSyncAad(const QString &normalizedUsername, const QString &nonceB64)
{
    return aadOf(Labels::current(), normalizedUsername, nonceB64);
}

// Blocks the calling thread for one derivation. The salt must be the one stored in the same record
// as the blob.
std::optional<QString> ZarnCrossDeviceAccountClient::_decryptTotpBlob(const QString &blobJson, const QString &password,
                                                                      const QString &saltB64, const QString &normalizedUsername)
{
    return openBlob(Labels::current(), blobJson, password, saltB64, normalizedUsername);
}

// Has three outcomes: true for free, false for taken or unusable, and empty when the relay gave no
// clear answer. A name that normalizes to nothing returns false without a request.
QCoro::Task<std::optional<bool>> ZarnCrossDeviceAccountClient::isUsernameAvailableRemotely(QString username)
{
    const QString name = normalizeUsername(username);
    if (name.isEmpty())
        co_return false;
    const auto outcome = co_await _getJson(QStringLiteral("/api/v1/account/available?username=") + encodeQuery(name));
    if (!outcome || outcome->status != 200)
        co_return std::nullopt;
    const Json doc = parseBoundedJson<Json>(outcome->body);
    if (!doc.is_object())
        co_return std::nullopt;
    const auto it = doc.find("available");
    // A missing or non-boolean field counts as unknown, so a malformed reply does not read as a
    // taken name.
    if (it == doc.end() || !it->is_boolean())
        co_return std::nullopt;
    co_return it->get<bool>();
}

// Each reply sets a different mark: 200 or 201 sets reserved, 409 sets alreadyTaken with its
// message, and no reply sets offline. Other statuses leave only an error code, so 503 becomes
// "HTTP_503".
QCoro::Task<ZarnUsernameReservation> ZarnCrossDeviceAccountClient::reserveUsernameAtomically(QString accountId, QString username)
{
    ZarnUsernameReservation r;
    // Normalization only decides whether the name is usable; the request below sends the trimmed
    // original spelling.
    if (normalizeUsername(username).isEmpty() || accountId.trimmed().isEmpty()) {
        r.error = QStringLiteral("Geçersiz kullanıcı adı.");
        co_return r;
    }
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/account/reserve"), reserveBody(accountId.trimmed(), username.trimmed()));
    if (!outcome) {
        r.error = relayOfflineCode(outcome);
        r.offline = true;
    } else if (outcome->status == 200 || outcome->status == 201) {
        r.reserved = true;
    } else if (outcome->status == 409) {
        r.alreadyTaken = true;
        r.error = taken();
    } else {
        r.error = QStringLiteral("HTTP_") + QString::number(outcome->status);
    }
    co_return r;
}

// Random bytes and labels are gathered here, then the worker does the derivations, so the caller's
// thread is not held by them. Each call draws a new salt and nonce, so the same password gives
// different credentials each time.
QCoro::Task<ZarnZeroKnowledgeSyncCredentials> ZarnCrossDeviceAccountClient::buildZeroKnowledgeSyncCredentials(QString password,
                                                                                                             QString totpSecret,
                                                                                                             QString username)
{
    const QString name = normalizeUsername(username);
    const QByteArray salt = Platform::random().bytes(kSaltBytes);
    const QByteArray nonce = Platform::random().bytes(vault_cipher::kNonceBytes);
    const Labels labels = Labels::current(m_derive);
    auto future = runBuildCredentials(labels, password, totpSecret, name, salt, nonce);
    auto result = co_await future;
    co_return result;
}

// Derives the credentials first, since the record is built from them, then posts the record. In
// the result, synced means the relay accepted it; usernameTaken separates a 409 from other
// failures, which carry only an error text.
QCoro::Task<ZarnAccountRegistration> ZarnCrossDeviceAccountClient::registerCrossDeviceAccount(QString accountId, QString password,
                                                                                             QString publicZarnAddress,
                                                                                             QString totpSecretBase32, QString username)
{
    const auto credentials = co_await buildZeroKnowledgeSyncCredentials(password, totpSecretBase32, username);
    // The record keeps the trimmed spelling while the credentials were derived from the normalized
    // name. Login normalizes the record's name again before it opens the blob.
    Json body = newRecord(accountId, username.trimmed(), credentials, publicZarnAddress).toJson();
    const QString secret = totpSecretBase32.trimmed().toUpper();
    if (!secret.isEmpty())
        body["serverTotpSecretBase32"] = ss(secret);
    const auto outcome = co_await _postJson(QStringLiteral("/api/v1/account/register"), std::move(body));
    ZarnAccountRegistration r;
    if (!outcome) {
        r.error = relayOfflineCode(outcome);
    } else if (outcome->status == 200 || outcome->status == 201) {
        r.synced = true;
    } else if (outcome->status == 409) {
        r.usernameTaken = true;
        r.error = taken();
    } else {
        r.error = QStringLiteral("Hesap eşitleme hatası (HTTP ") + QString::number(outcome->status) + QStringLiteral(").");
    }
    co_return r;
}

// Fetches the salt, derives the verifier in a worker, posts it, then opens the authenticator blob.
// Each step that fails returns with ok still false and a message. One case throws instead: a 200
// reply to the verify request without an account.
QCoro::Task<ZarnCrossDeviceLoginVerificationResult> ZarnCrossDeviceAccountClient::verifyCrossDeviceLogin(QString password, QString username)
{
    ZarnCrossDeviceLoginVerificationResult r;
    const QString name = normalizeUsername(username);
    if (name.isEmpty() || password.isEmpty()) {
        r.message = QStringLiteral("Kullanıcı adı veya şifre boş olamaz.");
        co_return r;
    }
    const auto saltReply = co_await _getJson(QStringLiteral("/api/v1/account/salt?username=") + encodeQuery(name));
    if (!saltReply) {
        r.message = relayOfflineCode(saltReply);
        // Kept apart from the message so that the caller can tell a slow relay from one that could
        // not be reached.
        r.timedOut = saltReply.timedOut;
        co_return r;
    }
    if (saltReply->status == 404) {
        r.message = QStringLiteral("Hesap bulunamadı.");
        co_return r;
    }
    if (saltReply->status != 200) {
        r.message = QStringLiteral("Eşitleme sunucusu hatası (") + QString::number(saltReply->status) + QStringLiteral(").");
        co_return r;
    }
    const auto salt = vault_cipher::decodeBase64Strict(textOf(decodeObject(saltReply->body), "passwordSaltB64"));
    // Text that decodes to zero bytes is refused as well, before any derivation is spent on it.
    if (!salt || salt->isEmpty()) {
        r.message = QStringLiteral("Geçersiz hesap tuz verisi.");
        co_return r;
    }
    // Taken once and used for both the verifier and the blob, so a configuration change between
    // the two suspensions cannot mix labels.
    const Labels labels = Labels::current(m_derive);
    const QByteArray saltBytes = *salt;
    auto verifierFuture = runVerifier(labels, password, name, saltBytes);
    const QString verifier = co_await verifierFuture;
    const auto reply = co_await _postJson(QStringLiteral("/api/v1/account/verify"), verifyBody(name, verifier));
    if (!reply) {
        r.message = relayOfflineCode(reply);
        r.timedOut = reply.timedOut;
        co_return r;
    }
    if (reply->status == 401 || reply->status == 403) {
        r.message = QStringLiteral("Kullanıcı adı veya şifre yanlış.");
        co_return r;
    }
    if (reply->status != 200) {
        r.message = QStringLiteral("Doğrulama hatası (") + QString::number(reply->status) + QStringLiteral(").");
        co_return r;
    }
    const Json doc = decodeObject(reply->body);
    const auto accountIt = doc.find("account");
    // A missing account in a 200 reply is raised as a type error and not reported in the message,
    // so callers need to handle the exception too.
    if (accountIt == doc.end())
        throw ZarnRelayTypeError("verify reply has no account");
    auto record = ZarnCrossDeviceAccountRecord::fromJson(*accountIt);
    // An account without a blob still logs in; its authenticator secret is simply not filled in.
    if (!record.encryptedTotpBlobJson.isEmpty()) {
        const QString blob = record.encryptedTotpBlobJson;
        // The blob is opened with the salt and name from the returned record, not with those of
        // the login form, because they belong to the record the blob is stored in.
        const QString recordSalt = record.passwordSaltB64;
        const QString recordName = normalizeUsername(record.username);
        auto blobFuture = runOpenBlob(labels, blob, password, recordSalt, recordName);
        auto secret = co_await blobFuture;
        // Login fails here even though the relay accepted the password: the account is not handed
        // over without its authenticator secret.
        if (!secret) {
            r.message = QStringLiteral("Şifreli Authenticator anahtarı çözülemedi.");
            co_return r;
        }
        r.totpSecretBase32 = *secret;
    }
    // Set only after every check has passed. The record is moved last, when the blob, salt and
    // name have already been copied out of it.
    r.ok = true;
    r.account = std::move(record);
    r.passwordVerifierB64 = verifier;
    co_return r;
}

// Repeats the salt and derivation steps of verifyCrossDeviceLogin but does not post the verifier.
// Errors are codes instead of display text, so a 500 from the salt request becomes
// "SYNC_SERVER_HTTP_500".
QCoro::Task<ZarnRemoteVerifier> ZarnCrossDeviceAccountClient::derivePasswordVerifierForRemoteAccount(QString password, QString username)
{
    ZarnRemoteVerifier r;
    const QString name = normalizeUsername(username);
    if (name.isEmpty() || password.isEmpty()) {
        r.error = QStringLiteral("ACCOUNT_OR_PASSWORD_EMPTY");
        co_return r;
    }
    const auto saltReply = co_await _getJson(QStringLiteral("/api/v1/account/salt?username=") + encodeQuery(name));
    if (!saltReply) {
        r.error = relayOfflineCode(saltReply);
        r.timedOut = saltReply.timedOut;
        co_return r;
    }
    if (saltReply->status == 404) {
        r.error = QStringLiteral("ACCOUNT_NOT_FOUND");
        co_return r;
    }
    if (saltReply->status != 200) {
        r.error = QStringLiteral("SYNC_SERVER_HTTP_") + QString::number(saltReply->status);
        co_return r;
    }
    const auto salt = vault_cipher::decodeBase64Strict(textOf(decodeObject(saltReply->body), "passwordSaltB64"));
    if (!salt || salt->isEmpty()) {
        r.error = QStringLiteral("INVALID_ACCOUNT_SALT");
        co_return r;
    }
    const Labels labels = Labels::current(m_derive);
    const QByteArray saltBytes = *salt;
    auto verifierFuture = runVerifier(labels, password, name, saltBytes);
    r.passwordVerifierB64 = co_await verifierFuture;
    // Here ok means that a verifier was derived, not that the password is right; a wrong password
    // gets this far too.
    r.ok = true;
    co_return r;
}

// Works in two rounds: the relay issues a challenge for the account's public key, then receives a
// signature over that challenge and the account data. Results come back as a flag and a code,
// where a relay error text takes precedence over a local one.
QCoro::Task<ZarnLegacyReconciliation> ZarnCrossDeviceAccountClient::reconcileLegacyLocalAccount(QString accountId, QString recoveryPhrase,
                                                                                               QString username,
                                                                                               std::optional<QString> password)
{
    const QString name = normalizeUsername(username);
    const QString id = accountId.trimmed();
    if (name.isEmpty() || id.isEmpty() || recoveryPhrase.trimmed().isEmpty())
        co_return ZarnLegacyReconciliation{false, QStringLiteral("INVALID_INPUT")};
    try {
        const QString phrase = recoveryPhrase;
        // The public key is needed to ask for the challenge, but it only comes out of a signing
        // run. This first run signs a fixed word, and only its key and address are used.
        auto probeFuture = runProof(phrase, QStringLiteral("probe"));
        const auto identity = co_await probeFuture;
        if (!identity)
            co_return ZarnLegacyReconciliation{false, QStringLiteral("RECONCILIATION_ERROR")};

        const auto challenge = co_await _postJson(QStringLiteral("/api/v1/account/reconcile-legacy/challenge"),
                                                  challengeBody(id, username.trimmed(), identity->publicKeyHex));
        if (!challenge)
            co_return ZarnLegacyReconciliation{false, relayOfflineCode(challenge, QStringLiteral("SERVER_UNREACHABLE"))};
        const Json doc = decodeObject(challenge->body);
        // Needs both status 200 and a true ok field. Without an error text the status becomes the
        // code: a 500 gives "CHALLENGE_HTTP_500", and a 200 without ok gives "CHALLENGE_HTTP_200".
        if (challenge->status != 200 || !isTrue(doc, "ok")) {
            const QString error = textOf(doc, "error");
            co_return ZarnLegacyReconciliation{false, error.isEmpty() ? QStringLiteral("CHALLENGE_HTTP_") + QString::number(challenge->status) : error};
        }
        const QString challengeId = textOf(doc, "challengeId");
        const QString nonce = textOf(doc, "nonce");
        // Both values go into the signed text, and a signature without them would not be tied to
        // this challenge.
        if (challengeId.isEmpty() || nonce.isEmpty())
            co_return ZarnLegacyReconciliation{false, QStringLiteral("INVALID_CHALLENGE_RESPONSE")};

        ReconcileFields f;
        f.challengeId = challengeId;
        f.accountId = id;
        f.username = username.trimmed();
        f.publicKeyHex = identity->publicKeyHex;
        f.address = identity->address;
        // An unset and an empty password both select ownership-only mode. With a password, a new
        // salt and verifier are made, and the relay gets the salt along with the verifier derived
        // from it.
        if (password && !password->isEmpty()) {
            const QByteArray salt = Platform::random().bytes(kSaltBytes);
            const Labels labels = Labels::current(m_derive);
            const QString pw = *password;
            f.saltB64 = QString::fromLatin1(salt.toBase64());
            auto verifierFuture = runVerifier(labels, pw, name, salt);
            f.verifier = co_await verifierFuture;
            f.authMode = QStringLiteral("PASSWORD_AND_ED25519");
        } else {
            f.verifier = QString::fromLatin1(kOwnershipOnly);
            f.authMode = QString::fromLatin1(kOwnershipOnly);
        }
        // The order is fixed: label, challengeId, nonce, id, name, address, verifier, and changing
        // it changes what is signed. The label is put in front without a "|", so any separator
        // there must be part of it. The name is the normalized one, although the request carries
        // the trimmed spelling. The verifier must be final by now, since the signature covers it.
        const QString signedText = RelayConfiguration::current().legacyOwnershipLabel
            + QStringList{challengeId, nonce, id, name, identity->address, f.verifier}.join(QLatin1Char('|'));
        auto proofFuture = runProof(phrase, signedText);
        const auto proof = co_await proofFuture;
        if (!proof)
            co_return ZarnLegacyReconciliation{false, QStringLiteral("RECONCILIATION_ERROR")};
        // Only the signature is taken from this second proof; the key and address sent are those
        // of the probe, made from the same phrase.
        f.signatureHex = proof->signatureHex;

        const auto reply = co_await _postJson(QStringLiteral("/api/v1/account/reconcile-legacy"), reconcileBody(f));
        if (!reply)
            co_return ZarnLegacyReconciliation{false, relayOfflineCode(reply, QStringLiteral("SERVER_UNREACHABLE"))};
        const Json answer = decodeObject(reply->body);
        // Either success status ends the exchange. An empty status text becomes "RECONCILED", so
        // the code is filled in on success too.
        if (reply->status == 200 || reply->status == 201) {
            const QString status = textOf(answer, "status");
            co_return ZarnLegacyReconciliation{true, status.isEmpty() ? QStringLiteral("RECONCILED") : status};
        }
        const QString error = textOf(answer, "error");
        co_return ZarnLegacyReconciliation{false, error.isEmpty() ? QStringLiteral("HTTP_") + QString::number(reply->status) : error};
    } catch (...) {
        // Catches whatever the steps above throw, including failures in decoding or in a worker,
        // so the caller gets a result with the same code as a failed proof.
        co_return ZarnLegacyReconciliation{false, QStringLiteral("RECONCILIATION_ERROR")};
    }
}

} // namespace zarn
