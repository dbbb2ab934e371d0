/*
 * Seals activities and contacts into a password-encrypted JSON text, opens such texts again, and
 * keeps the vault identity they are bound to. Writing goes from fresh salt and nonce through the
 * AAD and key derivation to sealing on a worker, and then to the header. Reading checks the header
 * first, derives the key, authenticates and decrypts, compares the identity inside the plaintext,
 * and only then builds records. Version 1 takes a separate path through restore, which knows no
 * identity. The replaceable key derivation is the one piece of mutable shared state, and a mutex
 * guards it.
 */
#include "records/demo_backup_codec.h"

#include "records/demo_security_log_store.h"
#include "records/record_errors.h"
#include "records/record_tasks.h"
#include "records/sliced_pbkdf2.h"
#include "wallet/vault/vault_service.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cmath>
#include <mutex>

namespace zarn {
namespace {

using Json = record_json::Json;
using record_json::fromUtf8;
using record_json::utf8;

constexpr char kFormat[] = "ZARN_X_DEMO_BACKUP";
constexpr char kKdfName[] = "PBKDF2-HMAC-SHA256";
constexpr char kCipherName[] = "AES-256-GCM";
// Every header value the tag covers, each behind a separator that names it.
constexpr char kAadLabel[] = "ZARN-X-DEMO-BACKUP-AAD-V3";
// The header's hint of the vault a backup was made for: a digest of the identity, which
// the identity cannot be read back from, so a reader can say "another vault" before
// asking for a password (the tag alone cannot tell that from a wrong password).
constexpr char kVaultHintLabel[] = "ZARN-X-DEMO-BACKUP-VAULT-HINT-V1|";
constexpr char kVaultHintKey[] = "vault_hint";

// isAnotherVaultError recognises the refusal by this exact text. openPlaintext spells out the same
// sentence, so both places must change together.
constexpr char kAnotherVault[] = "Bu yedek farklı kasaya ait veya geçersiz.";

// getOrCreate reads these two records only to learn whether a vault exists; their contents are not
// interpreted beyond a blank test on the index.
const QString kVaultRecordKey = QStringLiteral("zarn_x_demo_vault_v2");
const QString kAccountsIndexKey = QStringLiteral("zarn_x_accounts_index_v1");

std::mutex &derivationMutex()
{
    static std::mutex m;
    return m;
}
// Empty: the product's sliced PBKDF2.
VaultKeyDerivation &derivationSlot()
{
    static VaultKeyDerivation derive;
    return derive;
}
// Returns a copy taken under the lock, so a derivation already running keeps its function when
// another is set.
VaultKeyDerivation currentDerivation()
{
    std::lock_guard lock(derivationMutex());
    return derivationSlot();
}

[[noreturn]] void fail(const char *message) { throw RecordFormatError(QString::fromUtf8(message)); }

// A missing key reads as JSON null, so the type tests at the call sites refuse absent and wrongly
// typed values alike. The reference points into the object and must not outlive it.
const Json &memberOrNull(const Json &object, const char *key)
{
    static const Json null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// A JSON number equal to an integer; anything else is absent.
std::optional<long long> integral(const Json &v)
{
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Below 9e15 a double holds each integer exactly and the cast cannot overflow. So 3.0
        // reads as 3, while 3.5 is absent.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

// "iterations" taken as an integer (fractions cut); absent or not a number counts as 0.
long long declaredIterations(const Json &v)
{
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && std::fabs(d) < 9e15)
            return static_cast<long long>(d);
    }
    // Zero lies below the minimum restoreBound accepts, so a missing count is refused there
    // without a special case.
    return 0;
}

bool isText(const Json &v, const char *expected) { return v.is_string() && v.get_ref<const std::string &>() == expected; }

QString base64Text(const Json &object, const char *key)
{
    const Json &v = memberOrNull(object, key);
    if (!v.is_string())
        throw RecordFormatError(QStringLiteral("Invalid base64 in ") + QLatin1String(key));
    return fromUtf8(v.get_ref<const std::string &>());
}

Json parseFile(const QString &text)
{
    // Tested before conversion and parsing, so an oversized text costs neither. The limit counts
    // UTF-16 units, and exactly 10,000,000 still passes.
    if (text.size() > DemoBackupCodec::kMaxTextLength)
        fail("Yedek dosyası çok büyük.");
    return record_json::parseBounded(text.toUtf8());
}

// The base64 texts stay beside the decoded bytes because the AAD covers the characters written in
// the file, not the bytes they stand for.
struct Integrity {
    QString saltText, nonceText;
    QByteArray salt, nonce, mac, ciphertext;
};

Integrity integrityFields(const Json &file)
{
    Integrity f;
    f.saltText = base64Text(file, "salt");
    f.nonceText = base64Text(file, "nonce");
    f.salt = record_json::decodeBase64(f.saltText, "salt");
    f.nonce = record_json::decodeBase64(f.nonceText, "nonce");
    f.mac = record_json::decodeBase64(base64Text(file, "mac"), "mac");
    // These are the sizes createBound produces. Checking them here refuses a malformed file before
    // the slow key derivation begins.
    if (f.salt.size() != 16 || f.nonce.size() != 12 || f.mac.size() != 16)
        fail("Yedek bütünlük alanları geçersiz.");
    f.ciphertext = record_json::decodeBase64(base64Text(file, "ciphertext"), "ciphertext");
    return f;
}

// An authentication failure does not tell its cause: a wrong password, changed ciphertext, a
// changed covered header value and, for version 3, another vault identity all end in the same
// error.
Json openPlaintext(const QByteArray &key, const Integrity &f, const QByteArray &aad)
{
    auto plain = vault_cipher::aesGcmDecrypt(key, f.nonce, f.ciphertext, f.mac, aad);
    if (!plain)
        throw RecordAuthenticationError(QStringLiteral("Encrypted record authentication failed"));
    // Placed before parsing so that the decrypted bytes are also wiped when a later step throws.
    vault_cipher::ScopedCleanse guard(*plain);
    record_json::decodeUtf8(*plain);
    Json root = record_json::parseBounded(*plain);
    if (!root.is_object())
        fail("Bu yedek farklı kasaya ait veya geçersiz.");
    return root;
}

// Both collections must be present as arrays, even when empty. The entry limit is tested before
// conversion: 100,000 entries in a list pass, 100,001 do not.
DemoRecordLists listsOf(const Json &plain)
{
    const Json &activities = memberOrNull(plain, "activities");
    const Json &contacts = memberOrNull(plain, "contacts");
    if (!activities.is_array() || !contacts.is_array())
        throw RecordFormatError(QStringLiteral("Invalid backup collections"));
    if (activities.size() > size_t(DemoBackupCodec::kMaxEntries) || contacts.size() > size_t(DemoBackupCodec::kMaxEntries))
        fail("Yedek kayıt sınırı aşıldı.");
    return {demo_record_json::activitiesFromJson(activities), demo_record_json::contactsFromJson(contacts)};
}

// Decrypts and decodes on a worker; the key copy there is zeroed when done.
QCoro::Task<Json> openOnWorker(QByteArray key, Integrity fields, QByteArray aad)
{
    auto open = [key, fields, aad]() mutable {
        vault_cipher::ScopedCleanse keyGuard(key);
        return openPlaintext(key, fields, aad);
    };
    // Must follow the capture above, otherwise the worker would receive a wiped key.
    vault_cipher::cleanse(key);
    auto opening = record_tasks::onWorker<Json>(std::move(open));
    Json plain = co_await std::move(opening);
    co_return plain;
}

// Builds the records on a worker, since a backup may hold up to 100,000 entries in each list. A
// bad entry throws there and the error reaches the awaiting caller.
QCoro::Task<DemoRecordLists> decodeOnWorker(Json plain)
{
    auto decode = [plain]() { return listsOf(plain); };
    auto decoding = record_tasks::onWorker<DemoRecordLists>(std::move(decode));
    DemoRecordLists lists = co_await std::move(decoding);
    co_return lists;
}

} // namespace

const QString VaultBackupIdentity::kStorageKey = QStringLiteral("zarn_x_demo_backup_vault_id_v46");

// The pattern is anchored at both ends, so 63 or 65 digits, upper-case digits or a trailing
// newline are refused.
bool VaultBackupIdentity::valid(const QString &text)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return re.match(text).hasMatch();
}

// Looks for a vault in three places, each asked only when the one before found nothing: the
// default record, a non-blank accounts index, then the registry. The identity is touched only
// after one of them answers, so none is created without a vault.
QCoro::Task<QString> VaultBackupIdentity::getOrCreate(SecureKeyValueStore store)
{
    const std::optional<QString> vault = co_await store.read(kVaultRecordKey);
    bool exists = vault.has_value();
    if (!exists) {
        const std::optional<QString> index = co_await store.read(kAccountsIndexKey);
        exists = index && !index->trimmed().isEmpty();
    }
    if (!exists) {
        // Accounts made by the registration keep their records under their own ids and
        // are known only to the vault's registry.
        const VaultService vaults(store);
        auto listing = vaults.listAccounts();
        const QList<VaultAccountMeta> accounts = co_await std::move(listing);
        exists = !accounts.isEmpty();
    }
    if (!exists)
        throw RecordStateError(QStringLiteral("Önce kasa oluşturulmalı."));
    const std::optional<QString> stored = co_await store.read(kStorageKey);
    if (stored) {
        // A damaged identity stops the operation, because a fresh one would no longer match the
        // version 2 and 3 backups already made for this vault.
        if (!valid(*stored))
            fail("Kasa yedek kimliği bozuk.");
        QString id = *stored;
        co_return id;
    }
    // 32 random bytes give 64 lower-case hexadecimal digits, the form valid() accepts.
    const QString id = QString::fromLatin1(DemoSecurityLogStore::_random(32).toHex());
    co_await store.write(kStorageKey, id);
    // Read back before use: a backup bound to an identity that was not stored could not be matched
    // to this vault later.
    const std::optional<QString> back = co_await store.read(kStorageKey);
    if (!back || *back != id)
        fail("Kasa kimliği kaydedilemedi.");
    co_return id;
}

void DemoBackupCodec::setKeyDerivation(VaultKeyDerivation derive)
{
    std::lock_guard lock(derivationMutex());
    derivationSlot() = std::move(derive);
}

void DemoBackupCodec::resetKeyDerivation() { setKeyDerivation({}); }

// Writer and reader must produce identical bytes, so any change to a label, the order or the
// number format makes existing version 3 files fail authentication. With 600000 iterations the
// text ends "|iterations=600000|cipher=AES-256-GCM|bound=true|salt=S|nonce=N|vaultId=V". The
// parameters take the nonce before the salt while the text has the salt first; swapped arguments
// would still compile.
QByteArray DemoBackupCodec::buildBackupAad(bool bound, int iterations, const QString &nonceText,
                                           const QString &saltText, const QString &vaultId)
{
    const QString text = QLatin1String(kAadLabel) + QStringLiteral("|version=3|kdf=") + QLatin1String(kKdfName)
        + QStringLiteral("|iterations=") + QString::number(iterations) + QStringLiteral("|cipher=")
        + QLatin1String(kCipherName) + QStringLiteral("|bound=") + (bound ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral("|salt=") + saltText + QStringLiteral("|nonce=") + nonceText + QStringLiteral("|vaultId=")
        + vaultId;
    return text.toUtf8();
}

QCoro::Task<QByteArray> DemoBackupCodec::_derive(QString password, QByteArray salt, int iterations, StopToken stop)
{
    // Key stretching takes a good part of a second: a worker does it on its own
    // copies while the UI thread keeps serving events.
    struct Outcome {
        std::optional<QByteArray> key;
        bool stopped = false;
    };
    VaultKeyDerivation derive = currentDerivation();
    QByteArray passwordBytes = password.toUtf8();
    auto future = QtConcurrent::run([derive, passwordBytes, salt, iterations, stop]() mutable -> Outcome {
        Outcome out;
        try {
            if (derive) {
                out.key = derive(passwordBytes, salt, iterations);
            } else {
                out.key = pbkdf2Sha256Sliced(passwordBytes, salt, iterations, stop.get(), kSliceIterations);
                // The sliced derivation returns no key when it was stopped. A replacement that
                // returns none is reported as failed instead.
                out.stopped = !out.key;
            }
        } catch (...) {
            // An exception becomes a missing key, so the wipe below still runs and the caller gets
            // the ordinary failure error.
            out.key.reset();
        }
        vault_cipher::cleanse(passwordBytes);
        return out;
    });
    vault_cipher::cleanse(passwordBytes);
    Outcome outcome = co_await future;
    // Tested before the missing key, since a stop also leaves the key empty and would otherwise be
    // reported as a failure.
    if (outcome.stopped)
        throw RecordStateError(QStringLiteral("Backup key derivation stopped"));
    if (!outcome.key || outcome.key->size() != vault_cipher::kKeyBytes)
        throw RecordStateError(QStringLiteral("Backup key derivation failed"));
    QByteArray out = *outcome.key;
    vault_cipher::cleanse(*outcome.key);
    co_return out;
}

// Versions 1 and 2 share one fixed count of 210,000 iterations. Both callers check that the file
// declares exactly that number before they come here.
QCoro::Task<QByteArray> DemoBackupCodec::_deriveLegacy(QString password, QByteArray salt, StopToken stop)
{
    auto deriving = _derive(std::move(password), std::move(salt), kLegacyIterations, std::move(stop));
    QByteArray key = co_await std::move(deriving);
    co_return key;
}

DemoBackupCodec::Json DemoBackupCodec::_activityJson(const DemoActivity &activity)
{
    return demo_record_json::activityToJson(activity);
}

// Identity and password are checked before any random bytes are drawn or key work starts. The
// password length counts UTF-16 units, so 12 passes and 11 fails.
QCoro::Task<QString> DemoBackupCodec::createBound(QString password, QString vaultId, QList<DemoActivity> activities,
                                                  QList<DemoContact> contacts, StopToken stop)
{
    if (!VaultBackupIdentity::valid(vaultId))
        fail("Geçersiz kasa kimliği.");
    if (password.size() < kMinPasswordLength)
        fail("Yedek parolası en az 12 karakter olmalı.");
    // Fresh for every file, so the same password gives a different key each time. GCM must not use
    // one nonce twice under the same key.
    const QByteArray salt = DemoSecurityLogStore::_random(16);
    const QByteArray nonce = DemoSecurityLogStore::_random(12);
    const QString saltText = record_json::encodeBase64(salt);
    const QString nonceText = record_json::encodeBase64(nonce);
    // Built from the same base64 texts that go into the header below, because the reader rebuilds
    // it from those.
    const QByteArray aad = buildBackupAad(true, kIterations, nonceText, saltText, vaultId);

    auto deriving = _derive(password, salt, kIterations, stop);
    QByteArray key = co_await std::move(deriving);
    auto seal = [key, nonce, aad, vaultId, activities, contacts]() mutable {
        vault_cipher::ScopedCleanse keyGuard(key);
        Json plain = Json::object();
        // Version and identity are repeated inside the encrypted part, where restoreBound compares
        // them after decryption.
        plain["version"] = 3;
        plain["vaultId"] = utf8(vaultId);
        Json list = Json::array();
        // An activity with a NaN or infinite amount throws here, so no file is produced at all.
        for (const DemoActivity &a : activities)
            list.push_back(_activityJson(a));
        plain["activities"] = std::move(list);
        plain["contacts"] = demo_record_json::contactsToJson(contacts);
        std::string text = plain.dump();
        QByteArray bytes(text.data(), qsizetype(text.size()));
        vault_cipher::ScopedCleanse plainGuard(bytes);
        return vault_cipher::aesGcmEncrypt(key, nonce, bytes, aad);
    };
    vault_cipher::cleanse(key);
    auto sealing = record_tasks::onWorker<vault_cipher::Sealed>(std::move(seal));
    const vault_cipher::Sealed sealed = co_await std::move(sealing);

    Json file = Json::object();
    file["format"] = kFormat;
    file["version"] = 3;
    file["bound"] = true;
    file["kdf"] = kKdfName;
    file["iterations"] = kIterations;
    file["cipher"] = kCipherName;
    file["aad_bound"] = true;
    file["salt"] = utf8(saltText);
    file["nonce"] = utf8(nonceText);
    file["ciphertext"] = utf8(record_json::encodeBase64(sealed.ciphertext));
    file["mac"] = utf8(record_json::encodeBase64(sealed.tag));
    file[kVaultHintKey] = utf8(vaultHint(vaultId));
    co_return fromUtf8(file.dump());
}

// The first 16 bytes of the digest give 32 hexadecimal digits. Changing the label or this length
// would make the hints in existing files look like those of another vault.
QString DemoBackupCodec::vaultHint(const QString &vaultId)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(kVaultHintLabel) + vaultId.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

// False means "same vault or cannot tell". A text that is too large or cannot be parsed also gives
// false, which leaves its proper error to the restore.
bool DemoBackupCodec::madeForAnotherVault(const QString &text, const QString &vaultId)
{
    Json file;
    try {
        file = parseFile(text);
    } catch (const std::exception &) {
        return false;
    }
    if (!file.is_object())
        return false;
    const Json &hint = memberOrNull(file, kVaultHintKey);
    // Files written before the hint, or with a hint of another shape, say nothing.
    if (!hint.is_string())
        return false;
    return fromUtf8(hint.get_ref<const std::string &>()) != vaultHint(vaultId);
}

// Any other kind of exception gives a null pointer from the cast and so false.
bool DemoBackupCodec::isAnotherVaultError(const std::exception &error)
{
    const auto *record = dynamic_cast<const RecordError *>(&error);
    return record && record->message() == QString::fromUtf8(kAnotherVault);
}

// Reads only the header, so it needs no password. The version may be written 3 or 3.0; 0, 4 and
// the string "3" are refused.
int DemoBackupCodec::inspectVersion(const QString &text)
{
    const Json file = parseFile(text);
    if (!file.is_object())
        fail("Desteklenmeyen yedek biçimi.");
    const std::optional<long long> version = integral(memberOrNull(file, "version"));
    if (!isText(memberOrNull(file, "format"), kFormat) || !version || *version < 1 || *version > 3)
        fail("Desteklenmeyen yedek biçimi.");
    return int(*version);
}

// Opens versions 2 and 3 for the given vault and passes version 1 on to restore. Header checks
// come before the key derivation, and records are built only once the plaintext has proved to
// belong to this vault.
QCoro::Task<DemoRecordLists> DemoBackupCodec::restoreBound(QString text, QString password, QString vaultId,
                                                           bool legacyConsent, StopToken stop)
{
    if (!VaultBackupIdentity::valid(vaultId))
        fail("Geçersiz kasa kimliği.");
    const int version = inspectVersion(text);
    if (version == 1) {
        // A version 1 file is not checked against any vault, so the user has to agree to it
        // expressly.
        if (!legacyConsent)
            fail("Eski yedek için açık onay gerekli.");
        auto restoring = restore(text, password, stop);
        DemoRecordLists lists = co_await std::move(restoring);
        co_return lists;
    }
    const Json file = parseFile(text);
    if (!isText(memberOrNull(file, "kdf"), kKdfName) || !isText(memberOrNull(file, "cipher"), kCipherName))
        fail("Yedek şifreleme biçimi geçersiz.");
    const Integrity fields = integrityFields(file);

    QByteArray key;
    QByteArray aad;
    if (version == 3) {
        const long long iterations = declaredIterations(memberOrNull(file, "iterations"));
        // Accepts 600,000 to 2,000,000 iterations: the lower end keeps a file from asking for a
        // weaker key, the upper end limits the work it can demand. "bound" must be the JSON value
        // true; a missing member or the text "true" is refused.
        if (iterations < kIterations || iterations > kMaxIterations || memberOrNull(file, "bound") != Json(true))
            fail("Yedek KDF veya bağlama biçimi geçersiz.");
        // Uses the caller's identity rather than one from the file, so a backup of another vault
        // fails authentication even with the right password.
        aad = buildBackupAad(true, int(iterations), fields.nonceText, fields.saltText, vaultId);
        auto deriving = _derive(password, fields.salt, int(iterations), stop);
        key = co_await std::move(deriving);
    } else {
        // Version 2 leaves the AAD empty, so its tag covers no header value. An absent count
        // compares unequal and is refused too.
        if (integral(memberOrNull(file, "iterations")) != kLegacyIterations)
            fail("Yedek şifreleme biçimi geçersiz.");
        auto deriving = _deriveLegacy(password, fields.salt, stop);
        key = co_await std::move(deriving);
    }
    auto opening = openOnWorker(key, fields, aad);
    vault_cipher::cleanse(key);
    const Json plain = co_await std::move(opening);
    const Json &vault = memberOrNull(plain, "vaultId");
    // For version 2 this is the check that ties the file to the vault, since its tag does not
    // cover the identity. It also catches a header version that differs from the sealed one.
    if (integral(memberOrNull(plain, "version")) != version || !vault.is_string()
        || vault.get_ref<const std::string &>() != utf8(vaultId))
        fail(kAnotherVault);
    auto decoding = decodeOnWorker(plain);
    DemoRecordLists lists = co_await std::move(decoding);
    co_return lists;
}

// Repeats the format and version checks because it can be called directly, without inspectVersion
// before it.
QCoro::Task<DemoRecordLists> DemoBackupCodec::restore(QString text, QString password, StopToken stop)
{
    const Json file = parseFile(text);
    if (!file.is_object() || !isText(memberOrNull(file, "format"), kFormat)
        || integral(memberOrNull(file, "version")) != 1 || !isText(memberOrNull(file, "kdf"), kKdfName)
        || !isText(memberOrNull(file, "cipher"), kCipherName))
        fail("Desteklenmeyen yedek biçimi.");
    const Integrity fields = integrityFields(file);
    if (integral(memberOrNull(file, "iterations")) != kLegacyIterations)
        fail("Desteklenmeyen yedek biçimi.");
    auto deriving = _deriveLegacy(password, fields.salt, stop);
    QByteArray key = co_await std::move(deriving);
    // Version 1 was sealed without additional data, so the empty AAD must stay; anything else
    // would fail authentication.
    auto opening = openOnWorker(key, fields, QByteArray());
    vault_cipher::cleanse(key);
    const Json plain = co_await std::move(opening);
    // The version inside the encrypted part has to agree as well; an absent one is refused.
    if (integral(memberOrNull(plain, "version")) != 1)
        fail("Desteklenmeyen kayıt sürümü.");
    auto decoding = decodeOnWorker(plain);
    DemoRecordLists lists = co_await std::move(decoding);
    co_return lists;
}

} // namespace zarn
