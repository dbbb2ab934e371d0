/*
 * Creates, stores and checks time-based one-time codes for one account at a time, keeping each
 * secret in the secure store as a JSON envelope sealed with AES-GCM. Enrolment writes a fresh
 * secret as either the working or the staged one and hands back its text and URI; verifyCode then
 * reads it, compares codes around the current step, records the accepted step and, if asked, sets
 * the confirmed flag. Disabling goes through verifyCode first, and recovery goes through the
 * phrase check before it enrols anew. Used steps live both in the store and in memory, while
 * failure counts and lock ends live in memory alone. Storage helpers throw on unreadable data, and
 * verifyCode turns exceptions from its store reads and writes into storageError results.
 */
#include "accounts/factors/totp_authenticator_engine.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/keys/secret_hygiene.h"
#include "wallet/vault/vault_cipher.h"
#include "platform/bounded_json.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zarn {

namespace {

// The label is part of the authenticated data of every envelope written here, so a changed byte
// would make stored secrets fail to decrypt. The minus one leaves out the terminating zero that
// sizeof counts.
static_assert(sizeof(ZarnTotpAuthenticatorEngine::kEnvelopeAadLabel) - 1 == 33);

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// These prefixes plus the account suffix name the four store entries of an account. Renaming one
// leaves existing entries unread, so an enrolled account would look as if it had no such entry.
const QString kSecretPrefix = QStringLiteral("zarn_totp_secret_v1_");
const QString kPendingPrefix = QStringLiteral("zarn_totp_pending_secret_v1_");
const QString kConfirmedPrefix = QStringLiteral("zarn_totp_confirmed_v1_");
const QString kUsedStepsPrefix = QStringLiteral("zarn_totp_used_steps_v1_");

std::string utf8(const QString &s) { return s.toUtf8().toStdString(); }
QString fromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

ZarnTotpVerifyResult result(ZarnTotpVerifyStatus status, const QString &message)
{
    return {status == ZarnTotpVerifyStatus::verified, status, std::nullopt, message};
}

// Equal lengths, then every position compared, with no early exit.
bool constantTimeEquals(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

// Whitespace is dropped first, so "123 456" becomes "123456". The range check admits ASCII digits
// alone; digits of other scripts, signs and letters give an empty string, which callers treat as a
// wrong code.
QString sixDigitsOrEmpty(const QString &code)
{
    QString compact;
    for (const QChar c : code)
        if (!c.isSpace())
            compact.append(c);
    if (compact.size() != ZarnTotpAuthenticatorEngine::kDigits)
        return {};
    for (const QChar c : compact)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    return compact;
}

// Tells a JSON envelope from bare Base32 text by the first character that is not whitespace. The
// brace is not in the Base32 alphabet, so the two forms can't be confused; empty or blank text
// gives false.
bool looksLikeEnvelope(const QString &value)
{
    for (const QChar c : value) {
        if (c.isSpace())
            continue;
        return c == QLatin1Char('{');
    }
    return false;
}

// The Base64 text of the nonce, not its raw bytes, goes into the authenticated data. The same text
// must be stored in the envelope, because the reader rebuilds that data from it.
QString sealEnvelope(const QString &accountId, const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext)
{
    const QString nonceText = QString::fromLatin1(nonce.toBase64());
    const vault_cipher::Sealed sealed =
        vault_cipher::aesGcmEncrypt(key, nonce, plaintext, ZarnTotpAuthenticatorEngine::envelopeAad(accountId, nonceText));
    // The ordered variant writes the fields in the order they are set here. parseEnvelope reads
    // back nonce, ciphertext and mac; the tie to the account comes from the authenticated data,
    // not from the accountId field.
    nlohmann::ordered_json envelope;
    envelope["version"] = 2;
    envelope["aad_bound"] = true;
    envelope["accountId"] = utf8(accountId);
    envelope["nonce"] = utf8(nonceText);
    envelope["ciphertext"] = sealed.ciphertext.toBase64().toStdString();
    envelope["mac"] = sealed.tag.toBase64().toStdString();
    return fromUtf8(envelope.dump());
}

// The nonce is kept twice: decoded for the cipher, and as the stored text for envelopeAad, which
// must see exactly the characters used at sealing.
struct ParsedEnvelope {
    QString nonceText;
    QByteArray nonce;
    QByteArray ciphertext;
    QByteArray tag;
};

// A value that is not an object, a field that is absent or not a string, and bad Base64 all end in
// the same exception. No partly filled result reaches the caller.
ParsedEnvelope parseEnvelope(const QString &value)
{
    const nlohmann::json v = parseBoundedJson<nlohmann::json>(utf8(value));
    if (v.is_discarded() || !v.is_object())
        throw std::runtime_error("TOTP_SECRET_ENVELOPE_MALFORMED");
    const auto text = [&](const char *name) -> QString {
        if (!v.contains(name) || !v[name].is_string())
            throw std::runtime_error("TOTP_SECRET_ENVELOPE_MALFORMED");
        return fromUtf8(v[name].get<std::string>());
    };
    ParsedEnvelope parsed;
    parsed.nonceText = text("nonce");
    const auto decode = [](const QString &t) {
        std::optional<QByteArray> b = vault_cipher::decodeBase64Strict(t);
        if (!b)
            throw std::runtime_error("TOTP_SECRET_ENVELOPE_MALFORMED");
        return *b;
    };
    parsed.ciphertext = decode(text("ciphertext"));
    parsed.nonce = decode(parsed.nonceText);
    parsed.tag = decode(text("mac"));
    return parsed;
}

// Takes the array by reference so that the caller's own buffer is cleansed once the SecretBytes
// has been built. The argument must not be used afterwards.
SecretBytes toSecret(QByteArray &bytes)
{
    SecretBytes out = SecretBytes::fromByteArray(bytes);
    vault_cipher::cleanse(bytes);
    return out;
}

// Key material only from a source that passes the health check (fail closed).
QByteArray keyMaterial(int count)
{
    // An exception here stops enrolment before anything is written, since both the TOTP secret and
    // a new wrapping key are drawn through this function.
    if (!ZarnCsprngAndCryptoAudit::verifySecureRandomHealth())
        throw RandomSourceException("TOTP_RANDOM_SOURCE_UNHEALTHY");
    return Platform::random().bytes(count);
}

std::span<const std::uint8_t> bytesOf(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

} // namespace

// One wrapping key serves all accounts, so its name has no account suffix. Losing or replacing
// this entry makes each sealed secret in the store unreadable.
const QString ZarnTotpAuthenticatorEngine::kAesKeyStoreKey = QStringLiteral("zarn_totp_secret_aes_key_v2");

const QString ZarnTotpAuthenticatorEngine::kVerifiedMessage = QString::fromUtf8("Çevrimdışı Authenticator kodu doğrulandı.");
const QString ZarnTotpAuthenticatorEngine::kDisabledMessage = QString::fromUtf8("Kimlik doğrulama uygulaması (TOTP) devre dışı bırakıldı.");
// The limit of five tries and the five minutes are written out in the text. They have to be
// changed together with kMaxFailures and kLockSeconds.
const QString ZarnTotpAuthenticatorEngine::kLockSetMessage =
    QString::fromUtf8("5 hatalı deneme sınırına ulaşıldı. Authenticator doğrulaması 5 dakika kilitlendi.");
const QString ZarnTotpAuthenticatorEngine::kLockActiveMessage =
    QString::fromUtf8("Çok fazla hatalı Authenticator denemesi. Güvenlik kilidi etkin.");
const QString ZarnTotpAuthenticatorEngine::kReplayMessage =
    QString::fromUtf8("Bu 6 haneli doğrulama kodu daha önce kullanıldı. Yeni 30 saniyelik kodu bekleyin.");
const QString ZarnTotpAuthenticatorEngine::kNotEnrolledMessage = QString::fromUtf8("Authenticator henüz kurulmadı.");
const QString ZarnTotpAuthenticatorEngine::kSecretUnreadableMessage = QString::fromUtf8(
    "Güvenli depolama (Keystore) Authenticator anahtarına erişemedi. Lütfen tekrar deneyin veya 24 kurtarma kelimenizle "
    "Authenticator kurtarma yapın.");
const QString ZarnTotpAuthenticatorEngine::kUsedStepsUnreadableMessage =
    QString::fromUtf8("Güvenli depolama tekrar-kullanım (replay) kaydına erişemedi (Fail-Closed).");
const QString ZarnTotpAuthenticatorEngine::kNotWritableMessage =
    QString::fromUtf8("Güvenli depolama doğrulama durumunu kaydedemedi (Fail-Closed).");
const QString ZarnTotpAuthenticatorEngine::kRecoveryFailureMessage = QString::fromUtf8(
    "Geçersiz 24 kelimelik kurtarma ifadesi. Authenticator sıfırlanmadı (güvenlik atlatma yolu kapalı).");
const QString ZarnTotpAuthenticatorEngine::kRecoverySuccessMessage = QString::fromUtf8(
    "24 kelime yerel olarak doğrulandı. Eski cihaz ve eski Authenticator iptal edildi; yeni QR kodu tarayıp 6 haneli "
    "kodla onaylayın.");

QString ZarnTotpAuthenticatorEngine::invalidCodeMessage(int count)
{
    // The "/5" is literal text and must match kMaxFailures. recordFailure uses this message for
    // counts 1 to 4, since the fifth failure sets the lock instead.
    return QString::fromUtf8("Geçersiz 6 haneli Authenticator kodu (") + QString::number(count) + QStringLiteral("/5).");
}

ZarnTotpAuthenticatorEngine::ZarnTotpAuthenticatorEngine() : ZarnTotpAuthenticatorEngine(SecureKeyValueStore{}, VaultService{}) {}

ZarnTotpAuthenticatorEngine::ZarnTotpAuthenticatorEngine(SecureKeyValueStore store, VaultService vault)
    : m_store(store), m_verification(store, std::move(vault))
{
}

QString ZarnTotpAuthenticatorEngine::secretKeyFor(const QString &accountId)
{
    return kSecretPrefix + SecureKeyValueStore::accountSuffix(accountId);
}

QString ZarnTotpAuthenticatorEngine::pendingSecretKeyFor(const QString &accountId)
{
    return kPendingPrefix + SecureKeyValueStore::accountSuffix(accountId);
}

QString ZarnTotpAuthenticatorEngine::confirmedKeyFor(const QString &accountId)
{
    return kConfirmedPrefix + SecureKeyValueStore::accountSuffix(accountId);
}

QString ZarnTotpAuthenticatorEngine::usedStepsKeyFor(const QString &accountId)
{
    return kUsedStepsPrefix + SecureKeyValueStore::accountSuffix(accountId);
}

// ---- primitives ----

QString ZarnTotpAuthenticatorEngine::_hotp(std::span<const std::uint8_t> key, qint64 counter)
{
    // The counter is hashed as eight bytes, highest byte first: step 1 becomes seven zero bytes
    // and then 01. A negative step is cast to its unsigned 64-bit pattern, so the shifts stay well
    // defined.
    std::array<unsigned char, 8> message{};
    const auto value = static_cast<std::uint64_t>(counter);
    for (int i = 0; i < 8; ++i)
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (56 - 8 * i));
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macLength = 0;
    // An empty span may carry a null pointer. The address of a real byte with length zero keeps
    // the key argument non-null.
    static const unsigned char kEmpty = 0;
    if (!HMAC(EVP_sha1(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()), message.data(), message.size(),
              mac.data(), &macLength)
        || macLength != 20)
        throw std::runtime_error("TOTP_HMAC_FAILED");
    // The low four bits of the last MAC byte choose where four bytes are read. The offset is at
    // most 15, so the last index is 18 and stays inside the 20 bytes checked above. Masking the
    // top bit leaves a 31-bit number without a sign question.
    const int offset = mac[19] & 0x0f;
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24)
        | (static_cast<std::uint32_t>(mac[offset + 1]) << 16) | (static_cast<std::uint32_t>(mac[offset + 2]) << 8)
        | static_cast<std::uint32_t>(mac[offset + 3]);
    OPENSSL_cleanse(mac.data(), mac.size());
    // Leading zeros belong to the code and must be kept: a binary value of 1000042 leaves 42 and
    // is returned as "000042".
    return QStringLiteral("%1").arg(binary % 1000000u, kDigits, 10, QLatin1Char('0'));
}

QString ZarnTotpAuthenticatorEngine::_base32Encode(std::span<const std::uint8_t> bytes)
{
    QString out;
    // Rounds up to whole characters of five bits, without padding: 20 bytes are 160 bits and give
    // 32 characters.
    out.reserve(static_cast<qsizetype>((bytes.size() * 8 + 4) / 5));
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const std::uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        // Emits the oldest five waiting bits each time. For the single byte 0x66, the bits 01100
        // give index 12, "M", and 110 remains. Older bits may stay in the buffer because the mask
        // cuts them off.
        while (bits >= 5) {
            out.append(QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 0x1f]));
            bits -= 5;
        }
    }
    // Remaining bits are filled with zeros on the right to make a last character. In the 0x66
    // example 110 becomes 11000, index 24, so the result is "MY".
    if (bits > 0)
        out.append(QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1f]));
    return out;
}

QString ZarnTotpAuthenticatorEngine::_base32Encode(const QByteArray &bytes) { return _base32Encode(bytesOf(bytes)); }

// Reverses _base32Encode and accepts lower case. Characters outside the alphabet, such as spaces,
// hyphens and "=", are skipped rather than rejected, so text without one valid character yields an
// empty array and not an error.
QByteArray ZarnTotpAuthenticatorEngine::_base32Decode(const QString &text)
{
    QByteArray out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const QChar raw : text.toUpper()) {
        const ushort c = raw.unicode();
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= '2' && c <= '7')
            value = 26 + (c - '2');
        else
            continue;
        // At most seven bits wait before a new character adds five, so twelve bits are enough and
        // the mask drops those already written out.
        buffer = ((buffer << 5) | static_cast<std::uint32_t>(value)) & 0xfff;
        bits += 5;
        // "MY" gives 12 and then 24, so the buffer holds 408 in ten bits; shifting right by two
        // restores 0x66. The two bits left at the end are filler and are discarded.
        if (bits >= 8) {
            out.append(static_cast<char>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    buffer = 0;
    return out;
}

qint64 ZarnTotpAuthenticatorEngine::timeStep(const QDateTime &utc)
{
    const qint64 ms = utc.toMSecsSinceEpoch();
    // Whole seconds with the remainder dropped (towards minus infinity before 1970).
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    // C++ division truncates towards zero, so negative times need their own rounding to reach the
    // lower step. 59 seconds falls in step 1, while one second before 1970 falls in step -1, not
    // 0.
    return seconds >= 0 ? seconds / kStepSeconds : -((-seconds + kStepSeconds - 1) / kStepSeconds);
}

QString ZarnTotpAuthenticatorEngine::generateBase32Secret() const
{
    // Twenty bytes encode to 32 Base32 characters without leftover bits. The raw buffer is
    // cleansed here, but the returned string still holds the secret and is the caller's
    // responsibility.
    QByteArray raw = keyMaterial(20);
    const QString secret = _base32Encode(raw);
    vault_cipher::cleanse(raw);
    return secret;
}

QString ZarnTotpAuthenticatorEngine::buildOtpAuthUri(const QString &label, const QString &secretBase32)
{
    // Percent-encoding of everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ).
    static const QByteArray kKeep = QByteArrayLiteral("-_.!~*'()");
    const auto component = [](const QString &text) {
        return QString::fromLatin1(text.toUtf8().toPercentEncoding(kKeep));
    };
    // The issuer appears both before the label and as its own parameter. Its space and the colon
    // are encoded, giving "ZARN%20Wallet%3A" ahead of the label. The secret is appended unencoded
    // because the Base32 alphabet needs no escaping.
    const QString issuer = QString::fromLatin1(kIssuer);
    return QStringLiteral("otpauth://totp/") + component(issuer + QLatin1Char(':') + label) + QStringLiteral("?secret=")
        + secretBase32 + QStringLiteral("&issuer=") + component(issuer) + QStringLiteral("&algorithm=SHA1")
        + QStringLiteral("&digits=") + QString::number(kDigits) + QStringLiteral("&period=") + QString::number(kStepSeconds);
}

QByteArray ZarnTotpAuthenticatorEngine::envelopeAad(const QString &accountId, const QString &nonceText)
{
    // Sealing and reading share this function, so both see identical bytes. An envelope copied to
    // another account fails to decrypt because the id differs. The store key is not included,
    // which lets verifyCode move a staged envelope to the working entry unchanged.
    return (QString::fromLatin1(kEnvelopeAadLabel) + accountId + QStringLiteral("|nonce=") + nonceText).toUtf8();
}

std::optional<QDateTime> ZarnTotpAuthenticatorEngine::lockEnd(const QString &accountId) const
{
    // An expired lock is still returned, because entries leave the map on a verified code or
    // through dropMemory and not by the passing of time. Callers must compare the result with the
    // current time.
    const auto it = m_lockEnds.constFind(accountId);
    if (it == m_lockEnds.constEnd())
        return std::nullopt;
    return *it;
}

// ---- storage ----

QCoro::Task<QByteArray> ZarnTotpAuthenticatorEngine::getOrCreateSecretAesKey(bool create)
{
    const std::optional<QString> stored = co_await m_store.read(kAesKeyStoreKey);
    if (stored && !stored->isEmpty()) {
        std::optional<QByteArray> key = vault_cipher::decodeBase64Strict(*stored);
        // A key of the wrong form or length is reported and not replaced, because a new key could
        // not open envelopes sealed with the earlier one.
        if (!key || key->size() != vault_cipher::kKeyBytes) {
            if (key)
                vault_cipher::cleanse(*key);
            throw std::runtime_error("TOTP_ENCRYPTION_KEY_MALFORMED");
        }
        co_return *key;
    }
    // Readers pass false: when an envelope exists but its key is gone, a newly made key would only
    // hide the loss behind a failed decryption.
    if (!create)
        throw std::runtime_error("TOTP_ENCRYPTION_KEY_MISSING");
    QByteArray key = keyMaterial(vault_cipher::kKeyBytes);
    QByteArray encoded = key.toBase64();
    // The key is returned only after the store has accepted it. Otherwise a secret could be sealed
    // with a key that nobody can load again.
    try {
        co_await m_store.write(kAesKeyStoreKey, QString::fromLatin1(encoded));
    } catch (...) {
        vault_cipher::cleanse(key);
        vault_cipher::cleanse(encoded);
        throw;
    }
    vault_cipher::cleanse(encoded);
    co_return key;
}

QCoro::Task<void> ZarnTotpAuthenticatorEngine::writeEncryptedSecret(QString storeKey, QString accountId, QString secretBase32)
{
    // Trims and upper-cases before sealing, so the stored plaintext has one form whatever the
    // caller passed in.
    QByteArray plaintext = secretBase32.trimmed().toUpper().toUtf8();
    QByteArray key;
    // Holding the exception lets one cleanup path below serve both success and failure before it
    // is thrown again.
    std::exception_ptr failure;
    try {
        key = co_await getOrCreateSecretAesKey(true);
        const QByteArray nonce = Platform::random().bytes(vault_cipher::kNonceBytes);
        const QString envelope = sealEnvelope(accountId, key, nonce, plaintext);
        // The key is cleared before the coroutine may suspend in the write. The later call covers
        // the cases where sealing threw before this line was reached.
        vault_cipher::cleanse(key);
        co_await m_store.write(storeKey, envelope);
    } catch (...) {
        failure = std::current_exception();
    }
    vault_cipher::cleanse(key);
    vault_cipher::cleanse(plaintext);
    if (failure)
        std::rethrow_exception(failure);
}

// Absence and damage are kept apart: nothing stored gives nullopt, while a stored envelope that
// can't be parsed or decrypted throws. verifyCode relies on this to tell notEnrolled from
// storageError.
QCoro::Task<std::optional<SecretBytes>> ZarnTotpAuthenticatorEngine::readSecret(QString storeKey, QString accountId)
{
    const std::optional<QString> stored = co_await m_store.read(storeKey);
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    // A value that doesn't start with a brace is taken as bare Base32 and needs no wrapping key.
    if (!looksLikeEnvelope(*stored)) {
        QByteArray bytes = _base32Decode(stored->trimmed());
        co_return toSecret(bytes);
    }
    const ParsedEnvelope parsed = parseEnvelope(*stored);
    QByteArray key = co_await getOrCreateSecretAesKey(false);
    std::optional<QByteArray> plaintext =
        vault_cipher::aesGcmDecrypt(key, parsed.nonce, parsed.ciphertext, parsed.tag, envelopeAad(accountId, parsed.nonceText));
    vault_cipher::cleanse(key);
    // Decryption yields nothing when the key, ciphertext, tag, nonce text or account id doesn't
    // match what was used at sealing.
    if (!plaintext)
        throw std::runtime_error("TOTP_SECRET_DECRYPT_FAILED");
    QByteArray bytes = _base32Decode(QString::fromUtf8(*plaintext));
    vault_cipher::cleanse(*plaintext);
    co_return toSecret(bytes);
}

QCoro::Task<void> ZarnTotpAuthenticatorEngine::persistUsedSteps(QString accountId)
{
    const std::set<qint64> &steps = m_usedSteps[accountId];
    std::vector<qint64> sorted(steps.begin(), steps.end());
    // The set iterates in ascending order, so cutting from the front drops the oldest steps. With
    // 70 entries the first 6 go and the newest 64 are written; the set in memory keeps them all.
    if (sorted.size() > static_cast<std::size_t>(kStoredStepLimit))
        sorted.erase(sorted.begin(), sorted.end() - kStoredStepLimit);
    QStringList parts;
    for (const qint64 s : sorted)
        parts.append(QString::number(s));
    co_await m_store.write(usedStepsKeyFor(accountId), parts.join(QLatin1Char(',')));
}

ZarnTotpVerifyResult ZarnTotpAuthenticatorEngine::recordFailure(const QString &accountId, const QDateTime &now)
{
    // Counts 1 to 4 return invalidCode, and from 5 on each failure sets a lock of 300 seconds from
    // now. The count outlives an expired lock, so one more wrong code locks again until a verified
    // code or dropMemory resets it.
    const int count = m_failures.value(accountId, 0) + 1;
    m_failures.insert(accountId, count);
    if (count < kMaxFailures)
        return result(ZarnTotpVerifyStatus::invalidCode, invalidCodeMessage(count));
    const QDateTime until = now.addSecs(kLockSeconds);
    m_lockEnds.insert(accountId, until);
    ZarnTotpVerifyResult r = result(ZarnTotpVerifyStatus::lockedOutTooManyAttempts, kLockSetMessage);
    r.lockedUntil = until;
    return r;
}

void ZarnTotpAuthenticatorEngine::dropMemory(const QString &accountId)
{
    // Clears memory alone. Callers delete the stored step list beforehand, since verifyCode would
    // otherwise load the old steps again.
    m_usedSteps.remove(accountId);
    m_failures.remove(accountId);
    m_lockEnds.remove(accountId);
}

// ---- operations ----

QCoro::Task<ZarnTotpVerifyResult> ZarnTotpAuthenticatorEngine::verifyCode(QString accountId, QString code,
                                                                          bool confirmEnrollmentOnSuccess,
                                                                          std::optional<QDateTime> nowOverride)
{
    // One reading of the time serves the lock check, the step calculation and a new lock end, so
    // they can't disagree within a call.
    const QDateTime now = (nowOverride ? *nowOverride : Platform::clock().nowUtc()).toUTC();
    // During a lock the call ends before the store is read or the code is looked at, so further
    // tries neither raise the count nor extend the lock. At the exact end time the check passes.
    if (const auto lock = lockEnd(accountId); lock && now < *lock) {
        ZarnTotpVerifyResult r = result(ZarnTotpVerifyStatus::lockedOutTooManyAttempts, kLockActiveMessage);
        r.lockedUntil = *lock;
        co_return r;
    }

    // A staged replacement is confirmed only by its own code; without confirmation
    // (sign-in) only the working secret counts.
    std::optional<SecretBytes> secret;
    // Holds the stored text of a staged secret. It also acts as the flag that a staged secret is
    // being checked, which decides about the promotion and the deletion further down.
    std::optional<QString> pendingEnvelope;
    try {
        if (confirmEnrollmentOnSuccess) {
            const std::optional<QString> pending = co_await m_store.read(pendingSecretKeyFor(accountId));
            if (pending && !pending->isEmpty()) {
                secret = co_await readSecret(pendingSecretKeyFor(accountId), accountId);
                pendingEnvelope = *pending;
            }
        }
        if (!pendingEnvelope)
            secret = co_await readSecret(secretKeyFor(accountId), accountId);
    } catch (const std::exception &) {
        co_return result(ZarnTotpVerifyStatus::storageError, kSecretUnreadableMessage);
    }
    // A missing secret, like a storage error, is not counted as a failed try.
    if (!secret || secret->empty())
        co_return result(ZarnTotpVerifyStatus::notEnrolled, kNotEnrolledMessage);

    const QString digits = sixDigitsOrEmpty(code);
    // Malformed input costs a try just like a wrong code.
    if (digits.isEmpty())
        co_return recordFailure(accountId, now);

    try {
        // Stored steps are merged into those in memory, so codes accepted before a restart or by
        // another engine are known too. Pieces that are not numbers are skipped. If the read
        // fails, no code is accepted, because a replay could not be recognised.
        std::set<qint64> &set = m_usedSteps[accountId];
        const std::optional<QString> stored = co_await m_store.read(usedStepsKeyFor(accountId));
        if (stored) {
            for (const QString &piece : stored->split(QLatin1Char(','))) {
                bool ok = false;
                const qint64 step = piece.trimmed().toLongLong(&ok);
                if (ok)
                    set.insert(step);
            }
        }
    } catch (const std::exception &) {
        co_return result(ZarnTotpVerifyStatus::storageError, kUsedStepsUnreadableMessage);
    }

    const qint64 t = timeStep(now);
    // The current step is tried first and then its neighbours, which tolerates clocks up to two
    // steps apart. For t = 100 the order is 100, 99, 101, 98, 102.
    static constexpr std::array<int, 5> kOffsets{0, -1, 1, -2, 2};
    for (const int offset : kOffsets) {
        const qint64 step = t + offset;
        if (!constantTimeEquals(_hotp(secret->span(), step), digits))
            continue;
        // Steps are remembered by number and not by secret, so a staged secret's code is also
        // refused in a step already used with the working one. A replay leaves the failure count
        // unchanged.
        if (m_usedSteps[accountId].count(step))
            co_return result(ZarnTotpVerifyStatus::codeAlreadyUsedReplayBlocked, kReplayMessage);
        // The step is taken before the first suspension below, so a second call for the same
        // account that runs meanwhile finds it used.
        m_usedSteps[accountId].insert(step);
        try {
            co_await persistUsedSteps(accountId);
            // The new secret takes the working place only now, once a code of it verified.
            if (pendingEnvelope)
                co_await m_store.write(secretKeyFor(accountId), *pendingEnvelope);
            if (confirmEnrollmentOnSuccess)
                co_await m_store.write(confirmedKeyFor(accountId), QStringLiteral("true"));
        } catch (const std::exception &) {
            m_usedSteps[accountId].erase(step);
            co_return result(ZarnTotpVerifyStatus::storageError, kNotWritableMessage);
        }
        if (pendingEnvelope) {
            // A leftover copy would only hold the secret that is now the working one.
            try {
                co_await m_store.deleteKey(pendingSecretKeyFor(accountId));
            } catch (const std::exception &) {
            }
        }
        // Success is the one outcome of this method that clears the failure count and the lock
        // entry.
        m_failures.insert(accountId, 0);
        m_lockEnds.remove(accountId);
        co_return result(ZarnTotpVerifyStatus::verified, kVerifiedMessage);
    }
    // Reached when none of the five steps matched; the whole call counts as one failure, not five.
    co_return recordFailure(accountId, now);
}

QCoro::Task<bool> ZarnTotpAuthenticatorEngine::isEnrolledAndConfirmed(QString accountId)
{
    // Needs both the flag "true" and a secret that can be read and is not empty, so a flag without
    // its secret doesn't count. Exceptions are folded into false.
    try {
        const std::optional<QString> confirmed = co_await m_store.read(confirmedKeyFor(accountId));
        if (!confirmed || *confirmed != QLatin1String("true"))
            co_return false;
        const std::optional<SecretBytes> secret = co_await readSecret(secretKeyFor(accountId), accountId);
        co_return secret && !secret->empty();
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> ZarnTotpAuthenticatorEngine::hasPendingReplacement(QString accountId)
{
    // Unlike isEnrolledAndConfirmed, this lets a store exception reach the caller.
    const std::optional<QString> pending = co_await m_store.read(pendingSecretKeyFor(accountId));
    co_return pending && !pending->isEmpty();
}

QCoro::Task<ZarnTotpEnrollmentBundle> ZarnTotpAuthenticatorEngine::beginEnrollment(QString accountId, QString label,
                                                                                 bool stageWhenConfirmed)
{
    const QString secret = generateBase32Secret();
    // In the staged case the working secret, the confirmed flag, the used steps and any lock stay
    // as they are. A second start overwrites the earlier staged secret.
    if (stageWhenConfirmed && co_await isEnrolledAndConfirmed(accountId)) {
        co_await writeEncryptedSecret(pendingSecretKeyFor(accountId), accountId, secret);
    } else {
        co_await writeEncryptedSecret(secretKeyFor(accountId), accountId, secret);
        co_await m_store.write(confirmedKeyFor(accountId), QStringLiteral("false"));
        // The old steps belong to the replaced secret. If they were kept, the first code of the
        // new one could be refused as a replay.
        co_await m_store.deleteKey(usedStepsKeyFor(accountId));
        co_await m_store.deleteKey(pendingSecretKeyFor(accountId));
        dropMemory(accountId);
    }
    co_return ZarnTotpEnrollmentBundle{secret, buildOtpAuthUri(label, secret)};
}

QCoro::Task<ZarnTotpEnrollmentBundle> ZarnTotpAuthenticatorEngine::startEnrollment(QString accountId, QString label)
{
    co_return co_await beginEnrollment(accountId, label, true);
}

QCoro::Task<ZarnTotpVerifyResult> ZarnTotpAuthenticatorEngine::enrollAndConfirmWithVerifiedSecret(QString accountId,
                                                                                                  QString secretBase32,
                                                                                                  QDateTime time, QString code)
{
    co_await writeEncryptedSecret(secretKeyFor(accountId), accountId, secretBase32);
    co_await m_store.write(confirmedKeyFor(accountId), QStringLiteral("false"));
    co_await m_store.deleteKey(usedStepsKeyFor(accountId));
    // A staged secret must go before the check below, because verifyCode with confirmation prefers
    // it over the secret just written.
    co_await m_store.deleteKey(pendingSecretKeyFor(accountId));
    // The failure count and the lock are kept, so a running lock makes this enrolment fail too.
    m_usedSteps.remove(accountId);
    ZarnTotpVerifyResult verified = co_await verifyCode(accountId, code, true, time);
    // Any result other than verified removes the new secret again. The one it overwrote at the
    // start is not brought back, so the account ends up not enrolled.
    if (!verified.ok) {
        co_await m_store.deleteKey(secretKeyFor(accountId));
        co_await m_store.write(confirmedKeyFor(accountId), QStringLiteral("false"));
    }
    co_return verified;
}

QCoro::Task<void> ZarnTotpAuthenticatorEngine::importConfirmedSecret(QString accountId, QString secretBase32)
{
    co_await writeEncryptedSecret(secretKeyFor(accountId), accountId, secretBase32);
    // The flag follows the secret, so a failed secret write can't mark the account as confirmed.
    // No code is checked here, and the used steps are left alone.
    co_await m_store.write(confirmedKeyFor(accountId), QStringLiteral("true"));
    co_await m_store.deleteKey(pendingSecretKeyFor(accountId));
}

QCoro::Task<ZarnTotpVerifyResult> ZarnTotpAuthenticatorEngine::disableAuthenticator(QString accountId, QString code)
{
    // Without confirmation the code is checked against the working secret, even if a replacement
    // is staged. Wrong codes here count towards the same lock as at sign-in.
    ZarnTotpVerifyResult verified = co_await verifyCode(accountId, code);
    if (!verified.ok)
        co_return verified;
    // The secret goes first: if a later store call throws, isEnrolledAndConfirmed already returns
    // false.
    co_await m_store.deleteKey(secretKeyFor(accountId));
    co_await m_store.deleteKey(pendingSecretKeyFor(accountId));
    co_await m_store.write(confirmedKeyFor(accountId), QStringLiteral("false"));
    co_await m_store.deleteKey(usedStepsKeyFor(accountId));
    dropMemory(accountId);
    co_return result(ZarnTotpVerifyStatus::verified, kDisabledMessage);
}

QCoro::Task<ZarnTotpRecoveryResult> ZarnTotpAuthenticatorEngine::recoverLostAuthenticator(QString accountId, QString label,
                                                                                         QString phrase)
{
    // The client accepts only the account's own recovery phrase; nothing changes before that.
    const ZarnDeviceRecoveryResult device = co_await m_verification.recoverAuthorityOnNewDevice(accountId, phrase);
    if (!device.ok)
        co_return ZarnTotpRecoveryResult{false, std::nullopt, {}, kRecoveryFailureMessage};
    // The lost authenticator is replaced at once, not staged.
    ZarnTotpEnrollmentBundle bundle = co_await beginEnrollment(accountId, label, false);
    // The new secret is still unconfirmed at this point and needs verifyCode with confirmation.
    // Codes of the old one no longer work, because its entry has been overwritten.
    co_return ZarnTotpRecoveryResult{true, std::move(bundle), device.revokedPublicKeyHex, kRecoverySuccessMessage};
}

} // namespace zarn
