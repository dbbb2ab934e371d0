/*
 * Keeps one Ed25519 device seed per account in the key-value store and uses it to sign and check
 * transaction approvals. approveTransaction hashes the payload with a fresh nonce, signs the hash
 * and rates the factors. verifyTransactionApproval rebuilds the hash, compares the carried key
 * with the one the account holds now, checks the signature and then records the nonce. Recovery
 * revokes the current key before storing a new seed, so approvals made with the old key no longer
 * verify. Revoked keys and used nonces are comma-joined lists under their own store keys.
 */
#include "accounts/factors/secure_verification_client.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/keys/ed25519.h"
#include "wallet/keys/secret_hygiene.h"
#include "wallet/vault/vault_cipher.h"
#include "platform/whole_match.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <stdexcept>

namespace zarn {

namespace {

// sizeof counts the closing null, hence the minus one. The tag opens the signed text, so changing
// it changes every digest and earlier approvals stop verifying.
static_assert(sizeof(ZarnSecureVerificationClient::kApprovalDomainTag) - 1 == 13);

const QString kSeedPrefix = QStringLiteral("zarn_sv_device_ed25519_seed_v1_");
const QString kRevokedPrefix = QStringLiteral("zarn_sv_revoked_pubkeys_v1_");
const QString kUsedNoncesPrefix = QStringLiteral("zarn_sv_used_nonces_v1_");
// One day, 86,400,000 ms, counted from an approval's expiry and not from its use.
constexpr qint64 kNonceRetentionMs = 24LL * 3600 * 1000;

QByteArray digestOf(const ZarnTxApprovalPayload &payload, const QString &nonceHex)
{
    return QCryptographicHash::hash(payload.signedMessage(nonceHex).toUtf8(), QCryptographicHash::Sha256);
}

// A view without ownership: the byte array must outlive the span and stay unmodified meanwhile.
std::span<const std::uint8_t> bytesOf(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

QString publicKeyHexOf(const SecretBytes &seed)
{
    const Ed25519PublicKey key = ZarnEd25519::publicKeyFromSeed(seed.span());
    return ZarnSecureVerificationClient::_toHex(QByteArray(reinterpret_cast<const char *>(key.data()), key.size()));
}

// Trims the pieces and drops empty and repeated ones, keeping first-seen order: "a, b,,a" gives a
// and b. A missing or blank value gives an empty list.
QStringList splitList(const std::optional<QString> &raw)
{
    QStringList out;
    if (!raw || raw->trimmed().isEmpty())
        return out;
    for (const QString &piece : raw->split(QLatin1Char(','))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out.append(t);
    }
    return out;
}

// A device seed only from a source that passes the health check (fail closed).
QByteArray freshSeed()
{
    if (!ZarnCsprngAndCryptoAudit::verifySecureRandomHealth())
        throw RandomSourceException("SV_RANDOM_SOURCE_UNHEALTHY");
    return Platform::random().bytes(static_cast<int>(ZarnEd25519::kSeedSize));
}

struct UsedNonce {
    QString nonce;
    qint64 expiresAtMs;
};

// "nonce:expiresAtMs" entries; entries that cannot be read are dropped.
QList<UsedNonce> parseUsedNonces(const std::optional<QString> &raw)
{
    QList<UsedNonce> out;
    for (const QString &entry : splitList(raw)) {
        const auto parts = entry.split(QLatin1Char(':'));
        bool ok = false;
        // An entry without exactly one colon never reaches toLongLong, so ok stays false and it is
        // dropped like one with an unreadable number.
        const qint64 ms = parts.size() == 2 ? parts[1].toLongLong(&ok) : 0;
        if (ok)
            out.append({parts[0], ms});
    }
    return out;
}

} // namespace

const QString ZarnSecureVerificationClient::kRecoveryFailureMessage =
    QString::fromUtf8("Geçersiz 24 kelimelik BIP-39 kurtarma ifadesi. Cihaz yetkisi yenilenmedi.");
const QString ZarnSecureVerificationClient::kRecoverySuccessMessage = QString::fromUtf8(
    "24 kelime yalnızca bu cihazda doğrulandı. Eski cihaz doğrulama anahtarı iptal edildi ve yeni cihaz anahtarı oluşturuldu.");

QString ZarnTxApprovalPayload::canonicalString() const
{
    // Signer and verifier must build the same text, so order, labels and trimming are part of the
    // format. An asset typed as " zarn " yields "asset=ZARN", while the recipient keeps its letter
    // case.
    return QStringList{QString::fromLatin1(ZarnSecureVerificationClient::kApprovalDomainTag),
                       QStringLiteral("recipient=") + recipient.trimmed(),
                       QStringLiteral("asset=") + asset.trimmed().toUpper(),
                       QStringLiteral("amount=") + amount.trimmed(),
                       QStringLiteral("fee=") + fee.trimmed(),
                       QStringLiteral("network=") + network.trimmed(),
                       QStringLiteral("txId=") + txId.trimmed()}
        .join(QLatin1Char('|'));
}

QString ZarnTxApprovalPayload::signedMessage(const QString &nonceHex) const
{
    return canonicalString() + QStringLiteral("|nonce=") + nonceHex;
}

ZarnSecureVerificationClient::ZarnSecureVerificationClient() : ZarnSecureVerificationClient(SecureKeyValueStore{}, VaultService{}) {}

ZarnSecureVerificationClient::ZarnSecureVerificationClient(SecureKeyValueStore store, VaultService vault)
    : m_store(std::move(store)), m_vault(std::move(vault))
{
}

QString ZarnSecureVerificationClient::seedKeyFor(const QString &accountId)
{
    return kSeedPrefix + SecureKeyValueStore::accountSuffix(accountId);
}

QString ZarnSecureVerificationClient::revokedKeysKeyFor(const QString &accountId)
{
    return kRevokedPrefix + SecureKeyValueStore::accountSuffix(accountId);
}

QString ZarnSecureVerificationClient::usedNoncesKeyFor(const QString &accountId)
{
    return kUsedNoncesPrefix + SecureKeyValueStore::accountSuffix(accountId);
}

QString ZarnSecureVerificationClient::_toHex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

std::optional<QByteArray> ZarnSecureVerificationClient::_fromHex(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    // The pattern needs at least one digit, so an empty text is refused, as is "abc" for its odd
    // length. The check comes first because fromHex skips characters it cannot read instead of
    // failing.
    if (text.size() % 2 != 0 || !wholeMatch(hex, text))
        return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

QString ZarnSecureVerificationClient::normalizePhrase(const QString &phrase) { return VaultService::normalize(phrase); }

QCoro::Task<std::optional<SecretBytes>> ZarnSecureVerificationClient::readSeed(QString accountId) const
{
    const std::optional<QString> raw = co_await m_store.read(seedKeyFor(accountId));
    if (!raw || raw->isEmpty())
        co_return std::nullopt;
    std::optional<QByteArray> decoded = vault_cipher::decodeBase64Strict(*raw);
    // Text that is not Base64 throws, whereas a wrong length below counts as no seed.
    // loadOrCreateSeed therefore replaces a seed of the wrong length but stops on a malformed one.
    if (!decoded)
        throw std::runtime_error("SV_DEVICE_SEED_MALFORMED");
    // Set up before the length check so that both exits below pass through the guard.
    vault_cipher::ScopedCleanse cleanse(*decoded);
    if (decoded->size() != static_cast<qsizetype>(ZarnEd25519::kSeedSize))
        co_return std::nullopt;
    co_return SecretBytes::fromByteArray(*decoded);
}

QCoro::Task<SecretBytes> ZarnSecureVerificationClient::loadOrCreateSeed(QString accountId) const
{
    std::optional<SecretBytes> seed = co_await readSeed(accountId);
    if (seed)
        co_return std::move(*seed);
    QByteArray fresh = freshSeed();
    vault_cipher::ScopedCleanse cleanse(fresh);
    QByteArray encoded = fresh.toBase64();
    vault_cipher::ScopedCleanse cleanseEncoded(encoded);
    // Stored before it is returned: if the write throws, no caller receives a key that was not
    // saved.
    co_await m_store.write(seedKeyFor(accountId), QString::fromLatin1(encoded));
    co_return SecretBytes::fromByteArray(fresh);
}

QCoro::Task<QString> ZarnSecureVerificationClient::getDevicePublicKeyHex(QString accountId)
{
    const SecretBytes seed = co_await loadOrCreateSeed(accountId);
    co_return publicKeyHexOf(seed);
}

QCoro::Task<QStringList> ZarnSecureVerificationClient::getRevokedDevicePublicKeys(QString accountId)
{
    const std::optional<QString> raw = co_await m_store.read(revokedKeysKeyFor(accountId));
    co_return splitList(raw);
}

QCoro::Task<void> ZarnSecureVerificationClient::revokeDevicePublicKey(QString accountId, QString publicKeyHex)
{
    QStringList revoked = co_await getRevokedDevicePublicKeys(accountId);
    const QString key = publicKeyHex.trimmed();
    // A key already listed keeps its first position; the list is written back either way.
    if (!key.isEmpty() && !revoked.contains(key))
        revoked.append(key);
    co_await m_store.write(revokedKeysKeyFor(accountId), revoked.join(QLatin1Char(',')));
}

QCoro::Task<ZarnDeviceRecoveryResult> ZarnSecureVerificationClient::recoverAuthorityOnNewDevice(QString accountId, QString phrase)
{
    const QString normalized = normalizePhrase(phrase);
    // The word count is tested first, so a valid 12-word phrase is refused too, and the vault is
    // asked only about a well-formed phrase.
    const bool wellFormed = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 24
        && VaultService::validRecoveryPhrase(normalized);
    // Any valid phrase is not enough: it must be the one this account was created with.
    const bool own = wellFormed && co_await m_vault.matchesAccountRecoveryPhrase(accountId, normalized);
    // This method has revoked and written nothing yet, so a wrong phrase leaves the device key and
    // the revoked list as they were.
    if (!own)
        co_return ZarnDeviceRecoveryResult{false, {}, {}, kRecoveryFailureMessage};

    // If the account has no seed, this call creates one, so there is a key to revoke and report in
    // either case.
    const QString old = co_await getDevicePublicKeyHex(accountId);
    // Revoking comes before replacing. If a later step throws, the old seed is still stored but
    // its key is listed as revoked, so verification refuses it; another attempt adds no duplicate
    // and can go on to write the new seed.
    co_await revokeDevicePublicKey(accountId, old);
    QByteArray fresh = freshSeed();
    vault_cipher::ScopedCleanse cleanse(fresh);
    QByteArray encoded = fresh.toBase64();
    vault_cipher::ScopedCleanse cleanseEncoded(encoded);
    co_await m_store.write(seedKeyFor(accountId), QString::fromLatin1(encoded));
    // Read back through the store, so the reported key is derived from the stored seed and not
    // from the local copy.
    const QString renewed = co_await getDevicePublicKeyHex(accountId);
    co_return ZarnDeviceRecoveryResult{true, old, renewed, kRecoverySuccessMessage};
}

QCoro::Task<ZarnTxBoundApproval> ZarnSecureVerificationClient::approveTransaction(
    QString accountId, ZarnTxApprovalPayload payload, std::shared_ptr<const ZarnIndependentSecondFactorAdapter> adapter)
{
    const SecretBytes seed = co_await loadOrCreateSeed(accountId);
    const ZarnEd25519KeyPair pair(seed.span());
    const Ed25519PublicKey &pub = pair.publicKey();

    ZarnTxBoundApproval approval;
    approval.devicePublicKeyHex = _toHex(QByteArray(reinterpret_cast<const char *>(pub.data()), pub.size()));
    // 16 random bytes make 32 hex digits. The nonce enters the digest, so approving the same
    // payload twice gives two different digests, each with its own single use.
    approval.nonceHex = _toHex(Platform::random().bytes(16));
    approval.expiresAt = Platform::clock().nowUtc().toUTC().addSecs(kApprovalLifetimeSeconds);
    const QByteArray digest = digestOf(payload, approval.nonceHex);
    approval.digestHex = _toHex(digest);
    // The signature covers the 32 raw digest bytes, not their hex text; verification must pass the
    // same bytes.
    const Ed25519Signature signature = pair.sign(bytesOf(digest));
    approval.signatureHex = _toHex(QByteArray(reinterpret_cast<const char *>(signature.data()), signature.size()));

    // The list starts non-empty, so the rating here is at least sameDeviceLayeredOnly; a
    // co-approval from an off-device factor raises it.
    std::vector<ZarnVerificationFactor> factors{ZarnVerificationFactor::biometricOnDevice,
                                                ZarnVerificationFactor::vaultPasswordOnDevice,
                                                ZarnVerificationFactor::deviceOwnershipKey};
    if (adapter) {
        // The adapter receives the digest just signed, which already depends on this payload and
        // nonce.
        std::optional<QString> proof = co_await adapter->approveDigest(approval.digestHex, payload.txId);
        // An empty proof adds no factor, though it is still kept in coSignProof. The test must
        // come before the move below, which empties the local value.
        if (proof && !proof->isEmpty())
            factors.push_back(adapter->factorType());
        approval.coSignProof = std::move(proof);
    }
    approval.factorClass = ZarnFactorIndependenceEvaluator::evaluate(factors);
    co_return approval;
}

QCoro::Task<bool> ZarnSecureVerificationClient::verifyTransactionApproval(QString accountId, ZarnTxApprovalPayload payload,
                                                                          ZarnTxBoundApproval approval)
{
    // A quick refusal without reading the store. It knows only the nonces this client object
    // accepted, so the stored list is consulted later as well.
    if (m_usedNonces.contains(approval.nonceHex))
        co_return false;
    const QDateTime now = Platform::clock().nowUtc().toUTC();
    // The exact expiry instant still passes: with 180 seconds of life, an approval made at
    // 12:00:00 is accepted up to and including 12:03:00.
    if (!approval.expiresAt.isValid() || now > approval.expiresAt)
        co_return false;
    const QByteArray digest = digestOf(payload, approval.nonceHex);
    // The digest is rebuilt from the payload given here, so a changed amount or recipient does not
    // match. _toHex writes lower case, so an upper-case digest is refused too.
    if (_toHex(digest) != approval.digestHex)
        co_return false;
    const std::optional<QByteArray> carriedKey = _fromHex(approval.devicePublicKeyHex);
    const std::optional<QByteArray> signature = _fromHex(approval.signatureHex);
    if (!carriedKey || !signature)
        co_return false;

    // The approval's own key proves nothing: only the account's current key counts.
    const std::optional<SecretBytes> seed = co_await readSeed(accountId);
    // The seed is read with readSeed and not loadOrCreateSeed, because checking an approval must
    // not create a key.
    if (!seed)
        co_return false;
    const QString currentHex = publicKeyHexOf(*seed);
    if (approval.devicePublicKeyHex.toLower() != currentHex)
        co_return false;
    const QStringList revoked = co_await getRevokedDevicePublicKeys(accountId);
    if (revoked.contains(currentHex, Qt::CaseInsensitive))
        co_return false;
    const std::optional<QByteArray> currentKey = _fromHex(currentHex);
    // currentHex came from _toHex, so decoding it cannot fail and the optional is dereferenced
    // without a test.
    if (!ZarnEd25519::verify(bytesOf(*currentKey), bytesOf(digest), bytesOf(*signature)))
        co_return false;

    const std::optional<QString> stored = co_await m_store.read(usedNoncesKeyFor(accountId));
    QList<UsedNonce> used = parseUsedNonces(stored);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QStringList kept;
    // Reached only once the signature holds, so a rejected approval does not use up its nonce. The
    // loop also prunes: an entry that expired 23 hours ago is kept, one that expired 25 hours ago
    // is dropped.
    for (const UsedNonce &entry : used) {
        if (entry.nonce == approval.nonceHex)
            co_return false;
        // An expired approval is refused by its expiry; its nonce is kept a day longer
        // so that a wall clock set back a little does not revive it.
        if (entry.expiresAtMs >= nowMs - kNonceRetentionMs)
            kept.append(entry.nonce + QLatin1Char(':') + QString::number(entry.expiresAtMs));
    }
    kept.append(approval.nonceHex + QLatin1Char(':') + QString::number(approval.expiresAt.toMSecsSinceEpoch()));
    // Written before success is reported: if the write throws, the caller gets the error instead
    // of true, and the set in memory stays unchanged.
    co_await m_store.write(usedNoncesKeyFor(accountId), kept.join(QLatin1Char(',')));
    m_usedNonces.insert(approval.nonceHex);
    co_return true;
}

} // namespace zarn
