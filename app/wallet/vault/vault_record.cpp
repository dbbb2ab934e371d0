// Record format, commit and open of the vault's encrypted recovery-phrase records.
#include "wallet/vault/vault_service.h"

#include "platform/platform.h"
#include "platform/random_source.h"
#include "platform/bounded_json.h"

#include <openssl/crypto.h>

#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <vector>

namespace zarn {
namespace {

// Fixed label at the head of a record's additional data (17 ASCII characters).
constexpr char kVaultAadLabel[] = "ZARN-X-VAULT-AAD1";
// sizeof counts the terminating NUL, hence the minus one. The label opens the additional data that
// each version-3 tag covers, so changing it makes every version-3 record already stored fail to
// open.
static_assert(sizeof(kVaultAadLabel) - 1 == 17);

// Written into the record, mixed into its additional data and compared again at open. A different
// spelling turns existing version-3 records into an absent result before any key is derived.
constexpr char kKdfName[] = "PBKDF2-HMAC-SHA256";
constexpr char kPlaintextKind[] = "demo-only-v2";

// A record the cipher or the parser refused; the open moves on to the next candidate.
class VaultRecordRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string utf8(const QString &s) { return s.toStdString(); }
QString fromUtf8(const std::string &s) { return QString::fromStdString(s); }

QByteArray toBytes(const std::string &s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Wipes the characters in place but keeps the length. OPENSSL_cleanse is used because a plain
// memset on a buffer about to die may be optimised away.
void cleanseString(std::string &s)
{
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
}

// "version"/"iterations": a JSON number taken as an integer; anything else counts as 0.
long long integerOf(const nlohmann::json &obj, const char *key)
{
    if (!obj.is_object() || !obj.contains(key))
        return 0;
    const auto &v = obj[key];
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // d != d is true only for NaN. The bounds keep the cast below within long long, where an
        // out-of-range double would be undefined behaviour. A fraction is cut off, so 3.0 and 3.7
        // both give 3.
        if (d != d || d > 9e15 || d < -9e15)
            return 0;
        return static_cast<long long>(d);
    }
    return 0;
}

// A missing, non-string or badly encoded field raises instead of returning an empty array, so the
// caller can tell a damaged record from one it merely does not accept.
QByteArray base64Field(const nlohmann::json &obj, const char *key)
{
    if (!obj.contains(key) || !obj[key].is_string())
        throw VaultRecordRejected("record field missing");
    auto decoded = vault_cipher::decodeBase64Strict(fromUtf8(obj[key].get<std::string>()));
    if (!decoded)
        throw VaultRecordRejected("record field is not base64");
    return *decoded;
}

QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

} // namespace

// These names address data already on devices, so changing one orphans what is stored there. The
// v2 in this one is not the record version: unlocking an older record commits its version-3
// replacement under the same key.
const QString VaultService::kPrimaryRecordKey = QStringLiteral("zarn_x_demo_vault_v2");
const QString VaultService::kRegistryKey = QStringLiteral("zarn_x_accounts_registry_v1");
const QString VaultService::kActiveAccountKey = QStringLiteral("zarn_x_active_account_id_v1");
const QString VaultService::kDefaultVerifierKey = QStringLiteral("zarn_x_demo_recovery_verifier_v21");

// An empty std::function is replaced by the default, since calling it would throw and every
// derivation would then fail.
VaultService::VaultService(SecureKeyValueStore store, VaultKeyDerivation derive)
    : m_store(std::move(store)), m_derive(derive ? std::move(derive) : defaultVaultKeyDerivation())
{
}

// Encryption and opening must build this text byte for byte alike, or the tag fails. Without an
// account it reads
// "ZARN-X-VAULT-AAD1|v=3|kdf=PBKDF2-HMAC-SHA256|iter=600000|salt=...|nonce=...|acct=primary". The
// nonce is passed before the salt but appears after it, and both are QString, so swapped arguments
// still compile.
QByteArray VaultService::buildVaultAad(const std::optional<QString> &accountId, int iterations, const QString &nonceText,
                                       const QString &saltText)
{
    const QString label = accountId ? *accountId : QStringLiteral("primary");
    const QString text = QLatin1String(kVaultAadLabel) + QStringLiteral("|v=3|kdf=") + QLatin1String(kKdfName)
        + QStringLiteral("|iter=") + QString::number(iterations) + QStringLiteral("|salt=") + saltText
        + QStringLiteral("|nonce=") + nonceText + QStringLiteral("|acct=") + label;
    return text.toUtf8();
}

// The three companion entries are found only by these suffixes on the record's own key, such as
// "zarn_x_demo_vault_v2__staging_v3". The commit and the unlock both rely on them.
QString VaultService::stagingKeyFor(const QString &recordKey) { return recordKey + QStringLiteral("__staging_v3"); }
QString VaultService::backupKeyFor(const QString &recordKey) { return recordKey + QStringLiteral("__migration_backup"); }
QString VaultService::minVersionKeyFor(const QString &recordKey) { return recordKey + QStringLiteral("__min_version"); }

// The account "default" shares the primary record; any other id is appended as it stands, so "abc"
// gives "zarn_x_vault_v3_abc".
QString VaultService::vaultKeyFor(const QString &accountId)
{
    if (accountId == QLatin1String("default"))
        return kPrimaryRecordKey;
    return QStringLiteral("zarn_x_vault_v3_") + accountId;
}

// Arguments are taken by value because the coroutine suspends and may outlive the caller's
// variables. The derivation is copied out of the member as well, so the worker never touches this
// object.
QCoro::Task<QByteArray> VaultService::deriveKey(QString password, QByteArray salt, int iterations) const
{
    // Key stretching takes a noticeable fraction of a second: it runs on a worker
    // that sees only its own copies, while the UI thread keeps serving events.
    VaultKeyDerivation derive = m_derive;
    QByteArray passwordBytes = password.toUtf8();
    // An exception inside the worker becomes an absent key, which the check after the await
    // reports together with a key of the wrong length. The lambda is mutable because cleanse needs
    // a non-const reference to the captured password.
    auto future = QtConcurrent::run([derive, passwordBytes, salt, iterations]() mutable -> std::optional<QByteArray> {
        std::optional<QByteArray> key;
        try {
            key = derive(passwordBytes, salt, iterations);
        } catch (...) {
            key.reset();
        }
        vault_cipher::cleanse(passwordBytes);
        return key;
    });
    vault_cipher::cleanse(passwordBytes);
    std::optional<QByteArray> key = co_await future;
    // An injected derivation can return any length, while AES-256 needs exactly 32 bytes.
    if (!key || key->size() != vault_cipher::kKeyBytes)
        throw std::runtime_error("Vault key derivation failed");
    co_return *key;
}

QCoro::Task<nlohmann::ordered_json> VaultService::encryptHardenedRecord(QString phrase, QString password,
                                                                        std::optional<QString> accountId) const
{
    RandomSource &random = Platform::random();
    // A broken source would give every record the same salt and nonce: refuse.
    if (!random.healthCheck())
        throw VaultStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    // Salt and nonce are drawn anew for each record. GCM loses its protection when a nonce repeats
    // under one key, and the new salt also gives a new key when the password stays the same.
    const QByteArray salt = random.bytes(16);
    const QByteArray nonce = random.bytes(vault_cipher::kNonceBytes);
    const QString saltText = b64(salt);
    const QString nonceText = b64(nonce);
    // The additional data binds the base64 texts, not the raw bytes, and the same two strings go
    // into the record below, so the open can rebuild it from the stored fields.
    const QByteArray aad = buildVaultAad(accountId, kWriteIterations, nonceText, saltText);

    QByteArray key = co_await deriveKey(password, salt, kWriteIterations);
    vault_cipher::ScopedCleanse keyGuard(key);

    nlohmann::ordered_json plain;
    plain["phrase"] = utf8(phrase);
    plain["kind"] = kPlaintextKind;
    // The account id is kept inside the ciphertext as well as in the visible header, and the open
    // compares both with the account asked for.
    if (accountId)
        plain["accountId"] = utf8(*accountId);
    std::string plainText = plain.dump();
    QByteArray plainBytes = toBytes(plainText);
    cleanseString(plainText);
    vault_cipher::ScopedCleanse plainGuard(plainBytes);

    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, plainBytes, aad);

    nlohmann::ordered_json record;
    record["version"] = 3;
    if (accountId)
        record["accountId"] = utf8(*accountId);
    record["kdf"] = kKdfName;
    record["iterations"] = kWriteIterations;
    record["aad_bound"] = true;
    record["salt"] = utf8(saltText);
    record["nonce"] = utf8(nonceText);
    record["ciphertext"] = utf8(b64(sealed.ciphertext));
    record["mac"] = utf8(b64(sealed.tag));
    co_return record;
}

// Commits in an order that keeps an openable record at each step: stage the new text, read it
// back, open it with the password, save the old record as backup, overwrite the record key, read
// that back, and only then raise the minimum version and drop the companions.
QCoro::Task<void> VaultService::atomicWriteHardenedRecord(QString phrase, QString password, nlohmann::ordered_json record,
                                                          QString recordKey, std::optional<QString> accountId) const
{
    const QString text = fromUtf8(record.dump());
    const QString staging = stagingKeyFor(recordKey);
    const QString backup = backupKeyFor(recordKey);

    co_await m_store.write(staging, text);
    const std::optional<QString> staged = co_await m_store.read(staging);
    if (!staged || *staged != text)
        throw VaultStateError(QStringLiteral("VAULT_ATOMIC_STAGE_WRITE_MISMATCH"));

    // Proves that the stored bytes open with this password and give this phrase before the old
    // record is touched. This costs a second full key derivation per commit.
    const std::optional<QString> roundTrip = co_await decryptRecordJson(accountId, password, *staged);
    if (!roundTrip || *roundTrip != phrase) {
        co_await m_store.deleteKey(staging);
        throw VaultStateError(QStringLiteral("VAULT_ATOMIC_STAGE_ROUNDTRIP_FAILED"));
    }

    // An empty string counts as no previous record, so it is neither backed up nor restored.
    const std::optional<QString> previous = co_await m_store.read(recordKey);
    const bool hadPrevious = previous && !previous->isEmpty();
    if (hadPrevious)
        co_await m_store.write(backup, *previous);

    co_await m_store.write(recordKey, text);
    const std::optional<QString> published = co_await m_store.read(recordKey);
    if (published && *published == text) {
        // The marker must come after the confirmed read-back. Set earlier, an interruption could
        // leave a version-2 primary under a minimum of 3, which the unlock refuses to open.
        co_await m_store.write(minVersionKeyFor(recordKey), QStringLiteral("3"));
        co_await m_store.deleteKey(staging);
        // The unlock also tries the backup, so a version-3 record left there would still open with
        // the password it was encrypted under.
        co_await m_store.deleteKey(backup);
        co_return;
    }
    // Puts the old record back. Staging and backup stay in place on this path, so the unlock still
    // has them as candidates.
    if (hadPrevious)
        co_await m_store.write(recordKey, *previous);
    throw VaultStateError(QStringLiteral("VAULT_ATOMIC_COMMIT_READBACK_FAILED"));
}

QCoro::Task<std::optional<QString>> VaultService::decryptRecordJson(std::optional<QString> accountId, QString password,
                                                                    QString recordText) const
{
    const nlohmann::json record = parseBoundedJson<nlohmann::json>(utf8(recordText));
    if (record.is_discarded() || !record.is_object())
        throw VaultRecordRejected("record is not a JSON object");
    // Version 2 uses 210000 iterations and empty additional data; version 3 takes its count from
    // the record and authenticates its header.
    const long long version = integerOf(record, "version");
    if (version != 2 && version != 3)
        co_return std::nullopt;
    const QByteArray salt = base64Field(record, "salt");
    const QByteArray nonce = base64Field(record, "nonce");
    const QByteArray ciphertext = base64Field(record, "ciphertext");
    const QByteArray mac = base64Field(record, "mac");

    QByteArray aad;
    int iterations = kLegacyIterations;
    if (version == 3) {
        if (!record.contains("kdf") || !record["kdf"].is_string() || record["kdf"].get<std::string>() != kKdfName)
            co_return std::nullopt;
        const long long stored = integerOf(record, "iterations");
        // Checked before any derivation, so a stored number cannot ask for unbounded work or a
        // weak key. Both ends are accepted: 600000 and 2000000 pass, while 599999 or a missing
        // field, read as 0, does not.
        if (stored < kMinIterations || stored > kMaxIterations)
            co_return std::nullopt;
        iterations = static_cast<int>(stored);
        std::optional<QString> recordAccount;
        if (record.contains("accountId") && !record["accountId"].is_null()) {
            const auto &a = record["accountId"];
            // An id that is not a string is taken as its JSON text, so the number 7 becomes "7".
            recordAccount = a.is_string() ? fromUtf8(a.get<std::string>()) : fromUtf8(a.dump());
        }
        // Refuses only when both ids are present and differ. A record without an id goes on, bound
        // under the label "primary".
        if (accountId && recordAccount && *recordAccount != *accountId)
            co_return std::nullopt;
        // Salt and nonce are bound exactly as stored, so any re-encoding fails the tag.
        aad = buildVaultAad(recordAccount, iterations, fromUtf8(record["nonce"].get<std::string>()),
                            fromUtf8(record["salt"].get<std::string>()));
    }

    QByteArray key = co_await deriveKey(password, salt, iterations);
    vault_cipher::ScopedCleanse keyGuard(key);
    std::optional<QByteArray> plain = vault_cipher::aesGcmDecrypt(key, nonce, ciphertext, mac, aad);
    if (!plain)
        throw VaultRecordRejected("tag rejected");
    vault_cipher::ScopedCleanse plainGuard(*plain);

    const nlohmann::json content = parseBoundedJson<nlohmann::json>(*plain);
    if (content.is_discarded() || !content.is_object())
        throw VaultRecordRejected("plaintext is not a JSON object");
    if (!content.contains("kind") || !content["kind"].is_string() || content["kind"].get<std::string>() != kPlaintextKind)
        co_return std::nullopt;
    // For version 2 this is the only account comparison, because the header's id is read for
    // version 3 alone.
    if (accountId && content.contains("accountId") && !content["accountId"].is_null()) {
        const auto &a = content["accountId"];
        if (!a.is_string() || fromUtf8(a.get<std::string>()) != *accountId)
            co_return std::nullopt;
    }
    if (!content.contains("phrase") || !content["phrase"].is_string())
        throw VaultRecordRejected("plaintext without phrase");
    co_return fromUtf8(content["phrase"].get<std::string>());
}

QCoro::Task<std::optional<QString>> VaultService::safeRead(QString key) const
{
    // A co_await is not allowed inside a catch handler, so the error is copied out and the retry
    // runs after the block. An absent value is a successful read and is not retried.
    std::optional<SecureStoreException> firstError;
    try {
        auto value = co_await m_store.read(key);
        co_return value;
    } catch (const SecureStoreException &e) {
        firstError = e;
    }
    try {
        auto value = co_await m_store.read(key);
        co_return value;
    } catch (const SecureStoreException &) {
    }
    throw *firstError;
}

QCoro::Task<std::optional<QString>> VaultService::unlockFromStorageKey(QString password, QString recordKey,
                                                                       std::optional<QString> accountId) const
{
    const std::optional<QString> minText = co_await safeRead(minVersionKeyFor(recordKey));
    bool minOk = false;
    // Surrounding blanks are ignored, so " 3 " gives 3. A missing or non-numeric marker gives 0,
    // which turns the rollback check off.
    int minVersion = minText ? minText->trimmed().toInt(&minOk) : 0;
    if (!minOk)
        minVersion = 0;

    struct Candidate {
        bool primary;
        std::optional<QString> text;
    };
    // One statement per read: GCC 12 miscompiles co_await inside braced initialisers.
    std::vector<Candidate> candidates;
    // All three texts are read before any is opened, because a commit in the loop rewrites these
    // entries. These reads sit outside the try, so a store error that survives the retry reaches
    // the caller.
    std::optional<QString> primaryText = co_await safeRead(recordKey);
    candidates.push_back(Candidate{true, primaryText});
    std::optional<QString> stagingText = co_await safeRead(stagingKeyFor(recordKey));
    candidates.push_back(Candidate{false, stagingText});
    std::optional<QString> backupText = co_await safeRead(backupKeyFor(recordKey));
    candidates.push_back(Candidate{false, backupText});

    for (const Candidate &c : candidates) {
        if (!c.text || c.text->isEmpty())
            continue;
        try {
            const nlohmann::json parsed = parseBoundedJson<nlohmann::json>(utf8(*c.text));
            if (parsed.is_discarded() || !parsed.is_object())
                continue; // malformed: like a wrong password, try the next candidate
            const long long version = integerOf(parsed, "version");
            // Once a version-3 record was committed here, an older record is a
            // rollback wherever it sits: at the primary it ends the open, at a
            // companion entry it is never opened (opening would commit it again).
            if (minVersion >= 3 && version < minVersion) {
                // The primary is first in the list, so returning here also keeps the companions
                // from being tried. With a marker of 3, a version-2 primary or one without a
                // version (counted as 0) ends up here.
                if (c.primary)
                    co_return std::nullopt;
                continue;
            }
            const std::optional<QString> phrase = co_await decryptRecordJson(accountId, password, *c.text);
            if (!phrase)
                continue;
            // A version-3 primary needs no rewrite. A version-2 primary, or any record recovered
            // from staging or backup, is encrypted afresh and committed to the record key before
            // the phrase is returned.
            if (c.primary && version != 2)
                co_return phrase;
            nlohmann::ordered_json fresh = co_await encryptHardenedRecord(*phrase, password, accountId);
            co_await atomicWriteHardenedRecord(*phrase, password, fresh, recordKey, accountId);
            co_return phrase;
        } catch (const std::exception &) {
            // Rejected tags, failed derivations and failed commits all land here and move on to
            // the next candidate, so the caller sees an absent result rather than the cause.
            continue;
        }
    }
    co_return std::nullopt;
}

} // namespace zarn
