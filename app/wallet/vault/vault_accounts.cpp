// Accounts registry, active account, password operations and recovery verifiers.
#include "wallet/vault/vault_service.h"

#include "accounts/session/password_policy.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/recovery_phrase_check.h"
#include "platform/bounded_json.h"


namespace zarn {
namespace {

std::string utf8(const QString &s) { return s.toStdString(); }
QString fromUtf8(const std::string &s) { return QString::fromStdString(s); }
QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Maps a blank or whitespace-only id to "default" and trims the rest, so " acc_7 " becomes
// "acc_7". Case is kept, so "Default" stays a different id from "default".
QString canonicalDefault(const QString &accountId)
{
    const QString id = accountId.trimmed();
    return id.isEmpty() ? QStringLiteral("default") : id;
}

} // namespace

// Any Unicode white space separates words (a CJK input method types U+3000); the
// ASCII phrases this app writes come out exactly as before, so verifiers still match.
QString VaultService::normalize(const QString &phrase) { return ZarnBip39::normalizeMnemonic(phrase); }

// Normalizes a copy for the check and returns only the verdict. Callers that store or encrypt the
// phrase must still normalize it themselves.
bool VaultService::validRecoveryPhrase(const QString &text) { return isValidRecoveryPhrase(normalize(text)); }

// The default account has a fixed key of its own; other ids are appended to the prefix, so "acc_7"
// gives "zarn_x_recovery_v3_acc_7". The comparison is exact, so pass an id that is already trimmed
// and canonical.
QString VaultService::recoveryKeyFor(const QString &accountId)
{
    if (accountId == QLatin1String("default"))
        return kDefaultVerifierKey;
    return QStringLiteral("zarn_x_recovery_v3_") + accountId;
}

// Hashes the salt bytes followed by the normalized phrase in UTF-8. Because normalization happens
// here, raw and normalized spellings of one phrase give the same fingerprint. Changing the order
// or the normalization would invalidate every stored verifier.
QByteArray VaultService::fingerprint(const QByteArray &salt, const QString &phrase)
{
    QByteArray input = salt + normalize(phrase).toUtf8();
    vault_cipher::ScopedCleanse guard(input);
    return vault_cipher::sha256(input);
}

// Tests presence only: a stored empty string counts as a value. Read errors are not caught here,
// so they reach the caller instead of looking like "absent".
QCoro::Task<bool> VaultService::hasValue(QString key) const
{
    const std::optional<QString> v = co_await m_store.read(key);
    co_return v.has_value();
}

// Builds the list from the registry JSON and falls back to the primary record when no entry could
// be read. Failed reads and malformed JSON are treated as absent, so callers get a list, possibly
// empty, rather than an error.
QCoro::Task<QList<VaultAccountMeta>> VaultService::listAccounts() const
{
    QList<VaultAccountMeta> entries;
    std::optional<QString> raw;
    try {
        raw = co_await safeRead(kRegistryKey);
    } catch (const std::exception &) {
        raw.reset();
    }
    if (raw && !raw->isEmpty()) {
        const nlohmann::json list = parseBoundedJson<nlohmann::json>(utf8(*raw));
        if (!list.is_discarded() && list.is_array()) {
            for (const auto &element : list) {
                if (!element.is_object())
                    continue;
                try {
                    entries.append(VaultAccountMeta::fromJson(element));
                } catch (const std::exception &) {
                    // One unreadable entry must not hide the others.
                }
            }
        }
    }
    std::optional<QString> primary;
    try {
        primary = co_await m_store.read(kPrimaryRecordKey);
    } catch (const std::exception &) {
        primary.reset();
    }
    // A primary record with no registry entry still has to appear as an account, so one is made up
    // under the id "default". It has no e-mail, and its time is the present moment because the
    // registry holds none for it.
    if (entries.isEmpty() && primary) {
        entries.append(VaultAccountMeta{QStringLiteral("default"), QStringLiteral("Ana Hesap"), std::nullopt,
                                        Platform::clock().nowUtc().toLocalTime()});
        // Saving is best effort. If the write throws, the caller still gets the entry, and the
        // next call builds it again.
        try {
            co_await saveRegistry(entries);
        } catch (const std::exception &) {
        }
    }
    co_return entries;
}

// Replaces the whole stored array, so pass the complete list: an account left out disappears from
// the registry. Order is kept and matters, because getActiveAccountId falls back to the first
// entry.
QCoro::Task<void> VaultService::saveRegistry(QList<VaultAccountMeta> entries) const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &e : entries)
        list.push_back(e.toJson());
    co_await m_store.write(kRegistryKey, fromUtf8(list.dump()));
}

// Tries the stored id, then the first listed account, then "default", so the result is never
// empty-handed even on a new device. A stored id is returned as it is, without being looked up in
// the registry.
QCoro::Task<QString> VaultService::getActiveAccountId() const
{
    std::optional<QString> stored;
    try {
        stored = co_await m_store.read(kActiveAccountKey);
    } catch (const std::exception &) {
        stored.reset();
    }
    if (stored && !stored->isEmpty())
        co_return *stored;
    const QList<VaultAccountMeta> accounts = co_await listAccounts();
    if (!accounts.isEmpty())
        co_return accounts.first().accountId;
    co_return QStringLiteral("default");
}

QCoro::Task<void> VaultService::setActiveAccountId(QString id) const { co_await m_store.write(kActiveAccountKey, id); }

// unlockAccountWithVerifiedBiometric relies on this count to decide whether a second factor is
// required.
QCoro::Task<bool> VaultService::isMultiAccountDevice() const
{
    const QList<VaultAccountMeta> accounts = co_await listAccounts();
    co_return accounts.size() > 1;
}

// Compares trimmed, lower-cased names, so " Ayla " finds "ayla". If several entries share a name,
// the first in registry order wins. A blank name returns nothing instead of matching an entry
// whose username is blank.
QCoro::Task<std::optional<VaultAccountMeta>> VaultService::findAccountByUsername(QString name) const
{
    const QString wanted = name.trimmed().toLower();
    if (wanted.isEmpty())
        co_return std::nullopt;
    const QList<VaultAccountMeta> accounts = co_await listAccounts();
    for (const auto &a : accounts)
        if (a.username.trimmed().toLower() == wanted)
            co_return a;
    co_return std::nullopt;
}

// Looks at the primary record alone, so a device holding only accounts with other ids reports
// false.
QCoro::Task<bool> VaultService::exists() const
{
    const bool present = co_await hasValue(kPrimaryRecordKey);
    co_return present;
}

// Covers the default account only: its record and its verifier must both be present. Verifiers of
// other accounts are not consulted.
QCoro::Task<bool> VaultService::recoveryAvailable() const
{
    const bool vaultExists = co_await exists();
    if (!vaultExists)
        co_return false;
    auto hasVerifierKey = co_await hasValue(kDefaultVerifierKey);
    co_return hasVerifierKey;
}

// Validates the input, rejects duplicates, picks an id, then writes the record, verifier,
// registry, active id and optional envelope in that order. Bad input throws VaultArgumentError and
// a clash with an existing account throws VaultStateError, both before the new record is written.
QCoro::Task<VaultAccountMeta> VaultService::createAccount(QString username, QString password, QString recoveryPhrase,
                                                          std::optional<QString> email,
                                                          std::optional<QString> accountIdOverride,
                                                          bool enableBiometricUnlock) const
{
    const QString name = username.trimmed();
    // Lengths are counted after trimming and in UTF-16 units: " A " fails with 1, and an emoji
    // outside the basic plane counts as 2.
    if (name.size() < 2 || name.size() > 40)
        throw VaultArgumentError(QStringLiteral("Kullanıcı adı 2-40 karakter olmalıdır."));
    if (!PasswordPolicy::valid(password))
        throw VaultArgumentError(QStringLiteral("Şifre 8+ karakter, büyük/küçük harf, rakam ve işaret içermeli."));
    // Normalized once here so that the record, the verifier and the envelope all receive the same
    // text.
    const QString phrase = normalize(recoveryPhrase);
    if (!validRecoveryPhrase(phrase))
        throw VaultArgumentError(QStringLiteral("Kurtarma kelimeleri geçersiz."));

    QList<VaultAccountMeta> accounts = co_await listAccounts();
    // A missing or blank address becomes an empty string, which skips the duplicate check and is
    // later stored as no e-mail. Otherwise the lower-cased form is both compared and stored.
    const QString mail = email ? email->trimmed().toLower() : QString();
    if (!mail.isEmpty()) {
        for (const auto &a : accounts)
            if (a.email && a.email->toLower() == mail)
                throw VaultStateError(QStringLiteral("Bu e-posta adresi ile kayıtlı bir hesap zaten mevcut."));
    }
    const QString override = accountIdOverride ? accountIdOverride->trimmed() : QString();
    if (!override.isEmpty()) {
        for (const auto &a : accounts)
            if (a.accountId == override)
                throw VaultStateError(QStringLiteral("Bu hesap kimliği bu cihazda zaten mevcut."));
    }

    QString id = override;
    if (id.isEmpty()) {
        // The id "default" is given only when neither the registry nor the primary record shows an
        // account. The second check matters because listAccounts turns a failed read into an empty
        // list, while hasValue lets the exception through and stops the creation.
        const bool primaryExists = co_await hasValue(kPrimaryRecordKey);
        if (accounts.isEmpty() && !primaryExists) {
            id = QStringLiteral("default");
        } else {
            // Microseconds since the epoch: the wall clock gives milliseconds, the
            // monotonic clock the digits below them.
            const qint64 micros = Platform::clock().nowUtcMs() * 1000 + Platform::clock().monotonicUs() % 1000;
            // With a wall clock of 1700000000123 ms and a monotonic reading of 5000456 us, the
            // number is 1700000000123456. The two clocks are not aligned, so ids created within
            // one millisecond need not sort by age; the random suffix helps keep them apart.
            id = QStringLiteral("acc_") + QString::number(micros) + QLatin1Char('_')
                + QString::number(Platform::random().uniform(99999));
        }
    }

    const QString recordKey = vaultKeyFor(id);
    nlohmann::ordered_json record = co_await encryptHardenedRecord(phrase, password, id);
    co_await atomicWriteHardenedRecord(phrase, password, record, recordKey, id);
    // Stored before the registry entry, so by the time an account is listed, its record and its
    // verifier have both been written.
    co_await storeRecoveryVerifier(recoveryKeyFor(id), phrase);

    VaultAccountMeta entry{id, name, mail.isEmpty() ? std::nullopt : std::optional<QString>(mail),
                           Platform::clock().nowUtc().toLocalTime()};
    // The list still holds the earlier accounts, so appending and saving it whole keeps them.
    accounts.append(entry);
    co_await saveRegistry(accounts);
    co_await setActiveAccountId(id);
    // Runs last and only on request. If enrolment throws, the account is already registered,
    // active and can be opened by password.
    if (enableBiometricUnlock)
        co_await enrollBiometricEnvelopeFor(id, phrase);
    co_return entry;
}

// Draws a new 32-byte salt on each call, so storing the same phrase twice gives different
// fingerprints. Only the salt and hash are written, never the phrase. matchesAccountRecoveryPhrase
// accepts version 1 alone, so a format change has to be made in both places.
QCoro::Task<void> VaultService::storeRecoveryVerifier(QString key, QString phrase) const
{
    if (!Platform::random().healthCheck())
        throw VaultStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    const QByteArray salt = Platform::random().bytes(32);
    nlohmann::ordered_json verifier;
    verifier["version"] = 1;
    verifier["salt"] = utf8(b64(salt));
    verifier["fingerprint"] = utf8(b64(fingerprint(salt, phrase)));
    co_await m_store.write(key, fromUtf8(verifier.dump()));
}

// Makes the account active only after the password has opened its record; a failed attempt leaves
// the active id as it was. The id is used exactly as given, without trimming or mapping a blank to
// "default".
QCoro::Task<std::optional<QString>> VaultService::unlockAccount(QString accountId, QString password) const
{
    const std::optional<QString> phrase = co_await unlockFromStorageKey(password, vaultKeyFor(accountId), accountId);
    if (phrase)
        co_await setActiveAccountId(accountId);
    co_return phrase;
}

// A blank username is accepted only when exactly one account is listed; with two or more, nothing
// is chosen. An unknown name and a wrong password both return no value, so the caller cannot tell
// them apart.
QCoro::Task<std::optional<VaultUnlockedAccount>> VaultService::unlockByUsername(QString password, QString username) const
{
    const QString wanted = username.trimmed().toLower();
    const QList<VaultAccountMeta> accounts = co_await listAccounts();
    std::optional<VaultAccountMeta> entry;
    if (!wanted.isEmpty()) {
        for (const auto &a : accounts) {
            if (a.username.trimmed().toLower() == wanted) {
                entry = a;
                break;
            }
        }
    } else if (accounts.size() == 1) {
        entry = accounts.first();
    }
    if (!entry)
        co_return std::nullopt;
    const std::optional<QString> phrase = co_await unlockAccount(entry->accountId, password);
    if (!phrase)
        co_return std::nullopt;
    co_await setActiveAccountId(entry->accountId);
    co_return VaultUnlockedAccount{*entry, *phrase};
}

// Opens the primary record only and, unlike unlockAccount, leaves the active account unchanged.
QCoro::Task<std::optional<QString>> VaultService::unlock(QString password) const
{
    const std::optional<QString> phrase = co_await unlockFromStorageKey(password, kPrimaryRecordKey, std::nullopt);
    if (!phrase)
        co_return std::nullopt;
    // Adds the verifier when it is missing, since the phrase is at hand only now; from then on
    // recoveryAvailable can report true. An existing verifier is neither compared nor replaced.
    const bool hasVerifier = co_await hasValue(kDefaultVerifierKey);
    if (!hasVerifier)
        co_await storeRecoveryVerifier(kDefaultVerifierKey, *phrase);
    // No envelope here: biometric unlock is written only when it was asked for, so a
    // password check never undoes turning it off.
    co_return phrase;
}

// Checks the password without switching the active account, which is why it does not go through
// unlockAccount. The default path uses unlock and may therefore write a missing verifier.
QCoro::Task<std::optional<QString>> VaultService::revealRecoveryPhraseWithPassword(QString accountId, QString password) const
{
    const QString id = canonicalDefault(accountId);
    if (id == QLatin1String("default")) {
        auto phrase = co_await unlock(password);
        co_return phrase;
    }
    auto phrase = co_await unlockFromStorageKey(password, vaultKeyFor(id), id);
    co_return phrase;
}

// False means either that the new password breaks the policy or that the current one is wrong.
// changeOwnRecordPassword does not check the policy itself, so this is where it is enforced.
QCoro::Task<bool> VaultService::changePassword(QString accountId, QString currentPassword, QString newPassword) const
{
    if (!PasswordPolicy::valid(newPassword))
        co_return false;
    auto changed = co_await changeOwnRecordPassword(canonicalDefault(accountId), currentPassword, newPassword);
    co_return changed;
}

// Decrypts the phrase with the current password and encrypts the same phrase under the new one.
// The verifier needs no update because its fingerprint does not depend on the password.
QCoro::Task<bool> VaultService::changeOwnRecordPassword(QString accountId, QString currentPassword, QString newPassword) const
{
    if (accountId == QLatin1String("default")) {
        const std::optional<QString> phrase = co_await unlock(currentPassword);
        if (!phrase)
            co_return false;
        nlohmann::ordered_json record = co_await encryptHardenedRecord(*phrase, newPassword, std::nullopt);
        co_await atomicWriteHardenedRecord(*phrase, newPassword, record, kPrimaryRecordKey, std::nullopt);
        // Both halves must already exist before the envelope is rewritten, so changing a password
        // never turns biometric unlock on.
        const bool defaultEnrolled = co_await pairExists(kDefaultBioKeyKey, kDefaultBioEnvelopeKey);
        if (defaultEnrolled)
            co_await enrollBiometricEnvelope(*phrase);
        co_return true;
    }
    const QString recordKey = vaultKeyFor(accountId);
    const std::optional<QString> phrase = co_await unlockFromStorageKey(currentPassword, recordKey, accountId);
    if (!phrase)
        co_return false;
    nlohmann::ordered_json record = co_await encryptHardenedRecord(*phrase, newPassword, accountId);
    co_await atomicWriteHardenedRecord(*phrase, newPassword, record, recordKey, accountId);
    const bool ownEnrolled = co_await pairExists(bioKeyKeyFor(accountId), bioEnvelopeKeyFor(accountId));
    if (ownEnrolled)
        co_await enrollBiometricEnvelopeFor(accountId, *phrase);
    co_return true;
}

// Recomputes the fingerprint with the stored salt and compares the two. An invalid phrase, a
// missing or malformed verifier and a read error all give false, so false does not prove the
// phrase is wrong.
QCoro::Task<bool> VaultService::matchesAccountRecoveryPhrase(QString accountId, QString phrase) const
{
    if (!validRecoveryPhrase(phrase))
        co_return false;
    try {
        const std::optional<QString> raw = co_await safeRead(recoveryKeyFor(canonicalDefault(accountId)));
        if (!raw)
            co_return false;
        const nlohmann::json v = parseBoundedJson<nlohmann::json>(utf8(*raw));
        if (v.is_discarded() || !v.is_object() || !v.contains("version") || !v["version"].is_number_integer()
            || v["version"].get<long long>() != 1)
            co_return false;
        // at() and get() throw when a field is missing or is not a string; the catch below turns
        // that into false.
        const auto salt = vault_cipher::decodeBase64Strict(fromUtf8(v.at("salt").get<std::string>()));
        const auto stored = vault_cipher::decodeBase64Strict(fromUtf8(v.at("fingerprint").get<std::string>()));
        if (!salt || !stored)
            co_return false;
        const QByteArray computed = fingerprint(*salt, phrase);
        // The loop indexes both arrays by the computed length, so a stored value of another size
        // has to be ruled out first.
        if (computed.size() != stored->size())
            co_return false;
        // Collects the differences of all bytes instead of stopping at the first, so the time
        // taken does not reveal where they differ. For example, 0x5A against 0x5B gives 0x01, and
        // the OR keeps that bit to the end.
        unsigned char diff = 0;
        for (qsizetype i = 0; i < computed.size(); ++i)
            diff |= static_cast<unsigned char>(computed[i] ^ (*stored)[i]);
        co_return diff == 0;
    } catch (const std::exception &) {
        co_return false;
    }
}

// Needs no old password: a phrase matching the stored verifier takes its place, and the old record
// is overwritten without being opened. An account without a verifier cannot be reset this way. The
// active account does not change.
QCoro::Task<bool> VaultService::resetAccountWithRecovery(QString accountId, QString newPassword, QString phrase) const
{
    if (!PasswordPolicy::valid(newPassword))
        co_return false;
    const QString id = canonicalDefault(accountId);
    const bool matches = co_await matchesAccountRecoveryPhrase(id, phrase);
    if (!matches)
        co_return false;
    // The match accepts any spelling that normalizes to the same words, so the typed text must be
    // normalized before it is encrypted.
    const QString normalized = normalize(phrase);
    nlohmann::ordered_json record = co_await encryptHardenedRecord(normalized, newPassword, id);
    co_await atomicWriteHardenedRecord(normalized, newPassword, record, vaultKeyFor(id), id);
    // The phrase is unchanged, so an existing envelope stays valid; refresh it only
    // when this account had asked for biometric unlock.
    const bool enrolled = co_await pairExists(bioKeyKeyFor(id), bioEnvelopeKeyFor(id));
    if (enrolled)
        co_await enrollBiometricEnvelopeFor(id, normalized);
    co_return true;
}

} // namespace zarn
