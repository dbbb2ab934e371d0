// The biometric envelope: a second copy of an account's phrase under a random key,
// opened after the platform's prompt reported a verified user.
#include "wallet/vault/vault_service.h"

#include "platform/platform.h"
#include "platform/random_source.h"
#include "platform/bounded_json.h"

#include <openssl/crypto.h>

namespace zarn {
namespace {

// Fixed label at the head of an envelope's additional data (21 ASCII characters).
constexpr char kEnvelopeAadLabel[] = "ZARN-X-BIO-ENVELOPE-1";
// sizeof counts the closing NUL, hence the minus one. The label is part of the authenticated data,
// so altering any character would stop stored version 2 envelopes from opening.
static_assert(sizeof(kEnvelopeAadLabel) - 1 == 21);

// writeEnvelope puts these two values inside the ciphertext and openEnvelopeText demands them
// back. Changing either one rejects existing envelopes even though they still decrypt.
constexpr char kPlaintextKind[] = "demo-only-v2";
constexpr char kPlaintextAuth[] = "os-biometric-kek-v1";

std::string utf8(const QString &s) { return s.toStdString(); }
QString fromUtf8(const std::string &s) { return QString::fromStdString(s); }
QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Treats blank and "default" alike after trimming. The comparison is case-sensitive.
bool isDefaultId(const QString &id)
{
    const QString t = id.trimmed();
    return t.isEmpty() || t == QLatin1String("default");
}

// Returns no value for a non-object, a missing key or a value that is not a string. Comparing an
// empty optional with a string by != yields true, so in the checks below a missing field counts as
// a mismatch.
std::optional<QString> stringField(const nlohmann::json &obj, const char *key)
{
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string())
        return std::nullopt;
    return fromUtf8(obj[key].get<std::string>());
}

// Decrypts an envelope with its key entry; checks the plaintext's fixed fields and
// the phrase. `expectedAccount` set: the plaintext must name that account.
std::optional<QString> openEnvelopeText(const QString &keyText, const nlohmann::json &envelope, const QByteArray &aad,
                                        const std::optional<QString> &expectedAccount)
{
    // The key entry is plain base64 text; anything that does not decode to exactly kKeyBytes is
    // refused before the envelope is looked at.
    auto key = vault_cipher::decodeBase64Strict(keyText);
    if (!key || key->size() != vault_cipher::kKeyBytes)
        return std::nullopt;
    vault_cipher::ScopedCleanse keyGuard(*key);
    const auto nonceText = stringField(envelope, "nonce");
    const auto ctText = stringField(envelope, "ciphertext");
    const auto macText = stringField(envelope, "mac");
    if (!nonceText || !ctText || !macText)
        return std::nullopt;
    const auto nonce = vault_cipher::decodeBase64Strict(*nonceText);
    const auto ct = vault_cipher::decodeBase64Strict(*ctText);
    const auto mac = vault_cipher::decodeBase64Strict(*macText);
    if (!nonce || !ct || !mac)
        return std::nullopt;
    // No value here covers a wrong key, an altered ciphertext or tag, and additional data that
    // differs from what was sealed. The data comes from the caller, which must rebuild it byte for
    // byte.
    auto plain = vault_cipher::aesGcmDecrypt(*key, *nonce, *ct, *mac, aad);
    if (!plain)
        return std::nullopt;
    vault_cipher::ScopedCleanse plainGuard(*plain);
    const nlohmann::json content = parseBoundedJson<nlohmann::json>(*plain);
    if (content.is_discarded() || !content.is_object())
        return std::nullopt;
    if (stringField(content, "kind") != QString::fromLatin1(kPlaintextKind)
        || stringField(content, "auth") != QString::fromLatin1(kPlaintextAuth))
        return std::nullopt;
    // This id lies inside the ciphertext, unlike the readable one in the outer envelope. Default
    // envelopes may lack it, so their caller passes no expected account and the check is skipped.
    if (expectedAccount && stringField(content, "accountId") != *expectedAccount)
        return std::nullopt;
    // Returned as it was sealed, without normalizing again; the check only confirms that it is a
    // valid phrase.
    const auto phrase = stringField(content, "phrase");
    if (!phrase || !VaultService::validRecoveryPhrase(*phrase))
        return std::nullopt;
    return phrase;
}

} // namespace

// The default account's key and envelope live under these two fixed names. Renaming either would
// make existing enrolments look absent.
const QString VaultService::kDefaultBioKeyKey = QStringLiteral("zarn_x_demo_vault_bio_kek_v1");
const QString VaultService::kDefaultBioEnvelopeKey = QStringLiteral("zarn_x_demo_vault_bio_env_v1");

// For example, "acc_7" gives "zarn_x_bio_kek_v3_acc_7". Only the exact id "default" selects the
// fixed name, so resolve blank or padded ids first.
QString VaultService::bioKeyKeyFor(const QString &accountId)
{
    return accountId == QLatin1String("default") ? kDefaultBioKeyKey : QStringLiteral("zarn_x_bio_kek_v3_") + accountId;
}

// Must be called with the same id as bioKeyKeyFor, since a key opens only the envelope it was
// written with.
QString VaultService::bioEnvelopeKeyFor(const QString &accountId)
{
    return accountId == QLatin1String("default") ? kDefaultBioEnvelopeKey : QStringLiteral("zarn_x_bio_env_v3_") + accountId;
}

// "acc_7" becomes "ZARN-ACC_7". Upper-casing loses the original case, so the way back goes through
// the registry in resolveCanonicalAccountId.
QString VaultService::legacyAccountForm(const QString &accountId) { return QStringLiteral("ZARN-") + accountId.toUpper(); }

// Label "acc_7" and nonce text "AAAA" give "ZARN-X-BIO-ENVELOPE-1|acct=acc_7|nonce=AAAA". The
// nonce goes in as its base64 text, so readers must pass the string from the envelope and not
// re-encode it differently.
QByteArray VaultService::buildBioEnvelopeAad(const QString &accountLabel, const QString &nonceText)
{
    return (QLatin1String(kEnvelopeAadLabel) + QStringLiteral("|acct=") + accountLabel + QStringLiteral("|nonce=") + nonceText)
        .toUtf8();
}

// Seals the phrase under a new random key and stores key and envelope as two entries, replacing
// earlier ones. The label is bound as additional data and kept readable, while plaintextAccountId,
// if given, goes inside the ciphertext. The phrase is sealed as received, so callers supply it
// normalized.
QCoro::Task<void> VaultService::writeEnvelope(QString keyKey, QString envelopeKey, QString accountLabel,
                                              std::optional<QString> plaintextAccountId, QString phrase) const
{
    if (!Platform::random().healthCheck())
        throw VaultStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    // Key and nonce are both new on each call. Repeating a nonce under one key would break the
    // protection AES-GCM gives.
    QByteArray key = Platform::random().bytes(vault_cipher::kKeyBytes);
    vault_cipher::ScopedCleanse keyGuard(key);
    const QByteArray nonce = Platform::random().bytes(vault_cipher::kNonceBytes);
    const QString nonceText = b64(nonce);

    nlohmann::ordered_json plain;
    plain["phrase"] = utf8(phrase);
    plain["kind"] = kPlaintextKind;
    plain["auth"] = kPlaintextAuth;
    if (plaintextAccountId)
        plain["accountId"] = utf8(*plaintextAccountId);
    std::string plainText = plain.dump();
    QByteArray plainBytes(plainText.data(), static_cast<qsizetype>(plainText.size()));
    // The dumped JSON contains the phrase in clear, so this string is wiped as soon as its bytes
    // are copied. The copy has its own guard, which must stay in scope until encryption is done.
    OPENSSL_cleanse(plainText.data(), plainText.size());
    vault_cipher::ScopedCleanse plainGuard(plainBytes);
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, plainBytes, buildBioEnvelopeAad(accountLabel, nonceText));

    nlohmann::ordered_json envelope;
    // Version 2 tells the reader that additional data is bound. The account label and nonce stay
    // readable because both are needed to rebuild that data before decryption.
    envelope["version"] = 2;
    envelope["aad_bound"] = true;
    envelope["accountId"] = utf8(accountLabel);
    envelope["nonce"] = utf8(nonceText);
    envelope["ciphertext"] = utf8(b64(sealed.ciphertext));
    envelope["mac"] = utf8(b64(sealed.tag));

    QString keyText = b64(key);
    // The two entries belong together: this key opens only the envelope written in the same call.
    co_await m_store.write(keyKey, keyText);
    co_await m_store.write(envelopeKey, fromUtf8(envelope.dump()));
}

// Uses the label "primary", not "default", and puts no account id in the plaintext;
// openDefaultEnvelope allows for both.
QCoro::Task<void> VaultService::enrollBiometricEnvelope(QString phrase) const
{
    co_await writeEnvelope(kDefaultBioKeyKey, kDefaultBioEnvelopeKey, QStringLiteral("primary"), std::nullopt, phrase);
}

// Passes the id twice, as the outer label and as the id inside the ciphertext, because
// openAccountEnvelope checks both. The id "default" also works and lands in the default pair.
QCoro::Task<void> VaultService::enrollBiometricEnvelopeFor(QString accountId, QString phrase) const
{
    co_await writeEnvelope(bioKeyKeyFor(accountId), bioEnvelopeKeyFor(accountId), accountId, accountId, phrase);
}

// Enrolment means both entries are present; a key without an envelope does not count. Neither is
// opened, so true does not promise that the envelope decrypts.
QCoro::Task<bool> VaultService::pairExists(QString keyKey, QString envelopeKey) const
{
    const bool hasKey = co_await hasValue(keyKey);
    if (!hasKey)
        co_return false;
    auto hasEnvelope = co_await hasValue(envelopeKey);
    co_return hasEnvelope;
}

QCoro::Task<bool> VaultService::isBiometricEnrolled() const
{
    auto enrolled = co_await pairExists(kDefaultBioKeyKey, kDefaultBioEnvelopeKey);
    co_return enrolled;
}

// Turns an id in any accepted form into the registry's spelling. With "acc_7" registered,
// "zarn-ACC_7" loses its 5-character prefix and the rest matches without regard to case, giving
// "acc_7". Exact matches come first, so a registered id that itself starts with "ZARN-" is still
// found.
QCoro::Task<QString> VaultService::resolveCanonicalAccountId(QString accountId) const
{
    const QString id = accountId.trimmed();
    if (isDefaultId(id))
        co_return QStringLiteral("default");
    const QList<VaultAccountMeta> accounts = co_await listAccounts();
    for (const auto &a : accounts)
        if (a.accountId == id)
            co_return id;
    if (id.startsWith(QLatin1String("ZARN-"), Qt::CaseInsensitive)) {
        const QString rest = id.mid(5);
        for (const auto &a : accounts)
            if (a.accountId.compare(rest, Qt::CaseInsensitive) == 0)
                co_return a.accountId;
    }
    // An unknown id comes back trimmed instead of raising an error, so a result does not prove
    // that the account exists.
    co_return id;
}

QCoro::Task<bool> VaultService::isBiometricEnrolledForAccount(QString accountId) const
{
    const QString id = co_await resolveCanonicalAccountId(accountId);
    if (id != QLatin1String("default")) {
        const bool ownPair = co_await pairExists(bioKeyKeyFor(id), bioEnvelopeKeyFor(id));
        if (ownPair)
            co_return true;
        // A pair stored under the older id form still counts, because biometric unlock can open it
        // and move it to the current name.
        const QString legacy = legacyAccountForm(id);
        const bool legacyPair = co_await pairExists(bioKeyKeyFor(legacy), bioEnvelopeKeyFor(legacy));
        if (legacyPair)
            co_return true;
    }
    auto defaultPair = co_await isBiometricEnrolled();
    co_return defaultPair;
}

// Returns an id only when exactly one listed account has a pair under its own id. If the first and
// third of three accounts are enrolled, the third ends the search with no value, the same result
// as when none is. Pairs under the older id form are not counted.
QCoro::Task<std::optional<QString>> VaultService::findSingleBiometricEnrolledAccountId() const
{
    const QList<VaultAccountMeta> accounts = co_await listAccounts();
    std::optional<QString> found;
    for (const auto &a : accounts) {
        const bool enrolled = co_await pairExists(bioKeyKeyFor(a.accountId), bioEnvelopeKeyFor(a.accountId));
        if (!enrolled)
            continue;
        if (found)
            co_return std::nullopt;
        found = a.accountId;
    }
    co_return found;
}

// Writes the envelope whether or not one existed, so the caller decides if biometric unlock is
// wanted. An invalid phrase is ignored without an error. The id is only trimmed, not resolved
// through the registry.
QCoro::Task<void> VaultService::refreshBiometricEnvelopeAfterPasswordUnlock(QString accountId, QString phrase) const
{
    if (!validRecoveryPhrase(phrase))
        co_return;
    const QString normalized = normalize(phrase);
    if (isDefaultId(accountId))
        co_await enrollBiometricEnvelope(normalized);
    else
        co_await enrollBiometricEnvelopeFor(accountId.trimmed(), normalized);
}

// Enrols only after the password has opened the primary record, which also supplies the phrase to
// seal.
QCoro::Task<bool> VaultService::enableBiometricEnvelopeWithPassword(QString password) const
{
    const std::optional<QString> phrase = co_await unlock(password);
    if (!phrase)
        co_return false;
    co_await enrollBiometricEnvelope(*phrase);
    co_return true;
}

// Resolves the id first so that the pair is stored under the registry's spelling. For accounts
// other than the default, a correct password also makes the account active, because the phrase
// comes through unlockAccount.
QCoro::Task<bool> VaultService::enableBiometricEnvelopeForAccount(QString accountId, QString password) const
{
    const QString id = co_await resolveCanonicalAccountId(accountId);
    if (id == QLatin1String("default")) {
        auto enabled = co_await enableBiometricEnvelopeWithPassword(password);
        co_return enabled;
    }
    // Only the account's own record may fill its envelope: another record's phrase
    // would make this account's biometric sign-in open a different wallet.
    const std::optional<QString> phrase = co_await unlockAccount(id, password);
    if (!phrase)
        co_return false;
    co_await enrollBiometricEnvelopeFor(id, *phrase);
    co_return true;
}

// The key goes first: without it, an envelope left behind by a failed second delete cannot be
// opened.
QCoro::Task<void> VaultService::disableBiometricEnvelope() const
{
    co_await m_store.deleteKey(kDefaultBioKeyKey);
    co_await m_store.deleteKey(kDefaultBioEnvelopeKey);
}

QCoro::Task<void> VaultService::disableBiometricEnvelopeForAccount(QString accountId) const
{
    const QString id = co_await resolveCanonicalAccountId(accountId);
    if (id != QLatin1String("default")) {
        co_await m_store.deleteKey(bioKeyKeyFor(id));
        co_await m_store.deleteKey(bioEnvelopeKeyFor(id));
        // The older pair has to go too. Otherwise the next biometric unlock would open it and
        // write the account's own pair again, undoing the switch-off.
        const QString legacy = legacyAccountForm(id);
        co_await m_store.deleteKey(bioKeyKeyFor(legacy));
        co_await m_store.deleteKey(bioEnvelopeKeyFor(legacy));
        // Another account's sign-in never opens the default pair: it stays.
        co_return;
    }
    co_await disableBiometricEnvelope();
}

// Accepts version 2 only, the version whose additional data ties the envelope to an account.
// Missing entries, malformed JSON and failed checks all return no value.
QCoro::Task<std::optional<QString>> VaultService::openAccountEnvelope(QString keyKey, QString envelopeKey, QString accountId) const
{
    const std::optional<QString> keyText = co_await safeRead(keyKey);
    const std::optional<QString> envText = co_await safeRead(envelopeKey);
    if (!keyText || !envText)
        co_return std::nullopt;
    try {
        const nlohmann::json envelope = parseBoundedJson<nlohmann::json>(utf8(*envText));
        if (envelope.is_discarded() || !envelope.is_object() || !envelope.contains("version")
            || !envelope["version"].is_number_integer() || envelope["version"].get<long long>() != 2)
            co_return std::nullopt;
        if (stringField(envelope, "accountId") != accountId)
            co_return std::nullopt;
        const auto nonceText = stringField(envelope, "nonce");
        if (!nonceText)
            co_return std::nullopt;
        // The additional data is built from the requested id, not from the envelope's own field.
        // Editing the readable accountId to pass the check above would therefore still not make
        // another account's envelope open.
        co_return openEnvelopeText(*keyText, envelope, buildBioEnvelopeAad(accountId, *nonceText), accountId);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Reads both formats of the default pair, version 1 without additional data and version 2 with it;
// other versions are refused.
QCoro::Task<std::optional<QString>> VaultService::openDefaultEnvelope() const
{
    const std::optional<QString> keyText = co_await safeRead(kDefaultBioKeyKey);
    const std::optional<QString> envText = co_await safeRead(kDefaultBioEnvelopeKey);
    if (!keyText || !envText)
        co_return std::nullopt;
    try {
        const nlohmann::json envelope = parseBoundedJson<nlohmann::json>(utf8(*envText));
        if (envelope.is_discarded() || !envelope.is_object() || !envelope.contains("version")
            || !envelope["version"].is_number_integer())
            co_return std::nullopt;
        const long long version = envelope["version"].get<long long>();
        // Stays empty for version 1, and aesGcmDecrypt then skips the additional-data step.
        QByteArray aad;
        if (version == 2) {
            const auto nonceText = stringField(envelope, "nonce");
            if (!nonceText)
                co_return std::nullopt;
            // The label is read from the envelope because it varies: enrollBiometricEnvelope
            // writes "primary", while enrollBiometricEnvelopeFor called with "default" writes
            // "default". If the field is missing, "primary" is assumed.
            aad = buildBioEnvelopeAad(stringField(envelope, "accountId").value_or(QStringLiteral("primary")), *nonceText);
        } else if (version != 1) {
            co_return std::nullopt;
        }
        co_return openEnvelopeText(*keyText, envelope, aad, std::nullopt);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Runs no prompt itself; the caller must already have verified the user, and secondFactorVerified
// is taken as given. The default account uses its own pair only, other accounts try their pair and
// then the older id form.
QCoro::Task<std::optional<QString>> VaultService::unlockAccountWithVerifiedBiometric(QString accountId,
                                                                                     bool secondFactorVerified) const
{
    // Without a second factor, biometric unlock is allowed only while at most one account is
    // listed. This comes before any envelope is read.
    if (!secondFactorVerified) {
        const bool multi = co_await isMultiAccountDevice();
        if (multi)
            co_return std::nullopt;
    }
    const QString id = co_await resolveCanonicalAccountId(accountId);
    if (id == QLatin1String("default")) {
        auto phrase = co_await openDefaultEnvelope();
        co_return phrase;
    }

    const std::optional<QString> own = co_await openAccountEnvelope(bioKeyKeyFor(id), bioEnvelopeKeyFor(id), id);
    if (own)
        co_return own;
    // Reached when the account's own pair is missing and also when it fails to open.
    const QString legacy = legacyAccountForm(id);
    auto phrase = co_await openAccountEnvelope(bioKeyKeyFor(legacy), bioEnvelopeKeyFor(legacy), legacy);
    if (!phrase)
        co_return std::nullopt;
    // Moves the envelope to the current id. The new pair is written before the old one is deleted,
    // so an interruption between the steps still leaves a pair to open.
    co_await enrollBiometricEnvelopeFor(id, *phrase);
    co_await m_store.deleteKey(bioKeyKeyFor(legacy));
    co_await m_store.deleteKey(bioEnvelopeKeyFor(legacy));
    co_return phrase;
}

} // namespace zarn
