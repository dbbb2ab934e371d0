/*
 * Exercises the encrypted record that holds a wallet phrase: its layout, the changes that stop it
 * opening, its staged commit to a key-value store, and recovery when the stored copy is damaged or
 * old. Most tests encrypt with the fixture's fast service, put text straight into the in-memory
 * map, run one service call to its end through runTask, then inspect the map or the call log.
 * Tests that need full stretching build their own VaultService, since a record opens only under
 * the derivation that sealed it. Failing stores are played either by the fake store's own switches
 * or by a wrapper that falsifies a read-back.
 */
#include "wallet/vault/vault_service.h"
#include "vault_test_support.h"

#include <QCryptographicHash>
#include <QTimer>

using namespace zarn;
using namespace zarn::test;

namespace {

// Written with python's hashlib and cryptography (AESGCM) from the formats alone:
// a legacy record (210000 iterations, no additional data) of kPhraseA under
// "Eski-Sifre1!" and a current record for "default" under "Yeni-Sifre2?".
const QString kLegacyV2Record = QStringLiteral(
    R"({"version":2,"salt":"AAECAwQFBgcICQoLDA0ODw==","nonce":"ZGVmZ2hpamtsbW5v","ciphertext":"RjIw2yP/jqImEtdajpu5+StNy48TLD08JwxF7PJxXzyTyTSWNcq9uQeKS9o8Hm9wIQ1R6If7Cq7yTpk99Z5p/f1asXnc30DQxZsgcjes1obivL14/s2S9xyevExOTWQx25IHmeDo5ORDTjntJvDZbhcf9wMVA4snm3SlXlK1ZvtIcnoFsho2qMpqKgKKAMn0VsN1jjE9SWOxb6jfchZ8bXrkk1YK9BJiTw7JC/ZMbEb1L83FUEeAmBZkUg==","mac":"REIcnLA9H6Q7F2SqWk7HcQ=="})");
const QString kLegacyPassword = QStringLiteral("Eski-Sifre1!");
const QString kGoldenV3Record = QStringLiteral(
    R"({"version":3,"accountId":"default","kdf":"PBKDF2-HMAC-SHA256","iterations":600000,"aad_bound":true,"salt":"EBESExQVFhcYGRobHB0eHw==","nonce":"yMnKy8zNzs/Q0dLT","ciphertext":"afNG8UHEyR7Tx2KbUw5ILtUr6p5RIxsfRCkH5MhTNAATntiub1jFXiTsfL/KCGLkdtdquCNM/vjpf1KF4sKbCK6wqgoZAigEYgtFIJvgrTD4PDf6aFhU8l2g2dmDVsL4gQLzQrCzapWx5cCDrb8/Qnby4zn2JbxjtJmAqdWbm21rrAwRGiLisGrf6lkvsEYGftxloElcJLbcZG+Bvoj8MIYkqbl7x9cgpdBeUfiGMsUv6RKfa30zPff/Os9iEh50dvBp/cG713yR86enGiiehaA=","mac":"Z1c/1/laIukn3xa+EshJPA=="})");
const QString kGoldenPassword = QStringLiteral("Yeni-Sifre2?");

// Full member order of a current record, compared as one string with keysInTextOrder. A record
// written without an account has no accountId member, so its order is this list without the second
// name.
const QString kRecordKeyOrder = QStringLiteral("version,accountId,kdf,iterations,aad_bound,salt,nonce,ciphertext,mac");

// A backend whose read of one key returns something else, once or always: the
// store acknowledged a write that did not land.
class ReadBackTamperingStore final : public SecureStoreBackend {
public:
    // The inner store is shared with the test, which keeps its own pointer and looks at the real
    // contents after the service has been handed the wrapper.
    explicit ReadBackTamperingStore(std::shared_ptr<InMemorySecureStore> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto v = co_await m_inner->read(key);
        // Only an existing value of tamperKey is altered; an absent entry passes through and
        // leaves the arming in place. With armedAlways false the first altered read also disarms
        // the store, so the following read is faithful until another write arms it.
        if (key == tamperKey && v && armed) {
            armedOnce = false;
            armed = armedAlways;
            // A trailing space leaves a JSON record parseable and its fields equal, so nothing
            // short of comparing the exact text can notice the difference.
            co_return *v + QStringLiteral(" ");
        }
        co_return v;
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        // Arming happens on the write and not at construction, so reads of the key made before it
        // still return the true value. A commit relies on this: it reads the old primary for the
        // backup first, and only the read after publishing is falsified.
        if (key == tamperKey && !armed && armedAfterWrite)
            armed = true;
        // The value reaches the inner store unchanged; the wrapper falsifies what is read, not
        // what is stored.
        co_await m_inner->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { co_await m_inner->remove(key); }

    QString tamperKey;
    bool armed = false;
    bool armedOnce = false;
    bool armedAlways = false;
    bool armedAfterWrite = false;

private:
    std::shared_ptr<InMemorySecureStore> m_inner;
};

// The service has two ways to give no phrase, and the tests keep them apart: Absent is an empty
// result, Raised is a thrown exception.
enum class Outcome { Phrase, Absent, Raised };

Outcome openOutcome(const VaultService &vault, std::optional<QString> account, const QString &password, const QString &text,
                    QString *phrase = nullptr)
{
    try {
        // Runs the decryption to its end and folds the result into an Outcome. The phrase is
        // written out only on success, so a caller's string keeps its earlier content in the other
        // two cases. Any std::exception counts as Raised, whatever its type or message.
        auto r = runTask(vault.decryptRecordJson(account, password, text));
        if (!r)
            return Outcome::Absent;
        if (phrase)
            *phrase = *r;
        return Outcome::Phrase;
    } catch (const std::exception &) {
        return Outcome::Raised;
    }
}

// A legacy record made with the service's own derivation (for the fast service).
QString makeLegacyRecord(const VaultKeyDerivation &derive, const QString &password, const QString &phrase)
{
    // Fixed salt and nonce make the record the same on every run. Their sizes, 16 and 12 bytes,
    // are those that current records have too.
    const QByteArray salt = QByteArray(16, '\x11');
    const QByteArray nonce = QByteArray(12, '\x22');
    // The derivation passed in must be the one used by the service that will open the record,
    // otherwise the key differs and the tag check fails. The count comes from the service's
    // constant because a legacy record has no iterations member to carry it.
    const QByteArray key = derive(password.toUtf8(), salt, VaultService::kLegacyIterations);
    nlohmann::ordered_json plain{{"phrase", phrase.toStdString()}, {"kind", "demo-only-v2"}};
    const std::string text = plain.dump();
    // The empty last argument means no additional data, so in this format the header members are
    // not covered by the tag.
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, QByteArray::fromStdString(text), {});
    nlohmann::ordered_json rec{{"version", 2},
                               {"salt", salt.toBase64().toStdString()},
                               {"nonce", nonce.toBase64().toStdString()},
                               {"ciphertext", sealed.ciphertext.toBase64().toStdString()},
                               {"mac", sealed.tag.toBase64().toStdString()}};
    return QString::fromStdString(rec.dump());
}

} // namespace

using VaultRecordTest = VaultFixture;

// Checks the written text member by member, then opens it with the same service. The second
// opening uses a record produced outside this code, which catches a mistake made equally in
// writing and reading that a round trip alone would hide.
TEST_F(VaultRecordTest, WrittenRecordHasTheFixedLayoutAndOpensWithFullStretching)
{
    const VaultService real; // the product's derivation: 600000 iterations
    const auto record = runTask(real.encryptHardenedRecord(kPhraseA, kPasswordA, QStringLiteral("default")));
    const QString text = QString::fromStdString(record.dump());

    EXPECT_EQ(keysInTextOrder(text), kRecordKeyOrder);
    EXPECT_FALSE(text.contains(QLatin1Char(' '))) << "compact JSON";
    EXPECT_EQ(record["iterations"], 600000);
    EXPECT_EQ(record["kdf"], "PBKDF2-HMAC-SHA256");
    EXPECT_EQ(record["aad_bound"], true);
    EXPECT_EQ(record["accountId"], "default");
    const auto salt = vault_cipher::decodeBase64Strict(QString::fromStdString(record["salt"].get<std::string>()));
    const auto nonce = vault_cipher::decodeBase64Strict(QString::fromStdString(record["nonce"].get<std::string>()));
    const auto ct = vault_cipher::decodeBase64Strict(QString::fromStdString(record["ciphertext"].get<std::string>()));
    const auto mac = vault_cipher::decodeBase64Strict(QString::fromStdString(record["mac"].get<std::string>()));
    // ASSERT ends the test here if any field failed to decode, so the optionals are not
    // dereferenced while empty below.
    ASSERT_TRUE(salt && nonce && ct && mac);
    EXPECT_EQ(salt->size(), 16);
    EXPECT_EQ(nonce->size(), 12);
    EXPECT_EQ(mac->size(), 16);
    // Rebuilds the expected plaintext, account included, because GCM adds no padding: the
    // ciphertext length then shows that nothing was added to or left out of the sealed JSON. The
    // tag is stored apart in mac and does not count towards that length.
    const std::string expectedPlain = nlohmann::ordered_json{{"phrase", kPhraseA.toStdString()}, {"kind", "demo-only-v2"}, {"accountId", "default"}}.dump();
    EXPECT_EQ(ct->size(), static_cast<qsizetype>(expectedPlain.size())) << "GCM ciphertext is as long as the plaintext";

    QString phrase;
    EXPECT_EQ(openOutcome(real, QStringLiteral("default"), kPasswordA, text, &phrase), Outcome::Phrase);
    EXPECT_EQ(phrase, kPhraseA);
    // A record made elsewhere from the same description opens too.
    EXPECT_EQ(openOutcome(real, std::nullopt, kGoldenPassword, kGoldenV3Record, &phrase), Outcome::Phrase);
    EXPECT_EQ(phrase, kPhraseA);
}

TEST_F(VaultRecordTest, AdditionalDataBindsEveryHeaderField)
{
    // The nonce is passed before the salt, while the resulting text has the salt first. Two
    // different values are used so that swapped arguments would change the expected bytes.
    const QByteArray aad = VaultService::buildVaultAad(QStringLiteral("acc_1"), 600000, QStringLiteral("Tk9OQ0U="), QStringLiteral("U0FMVA=="));
    EXPECT_EQ(aad, QByteArray("ZARN-X-VAULT-AAD1|v=3|kdf=PBKDF2-HMAC-SHA256|iter=600000|salt=U0FMVA==|nonce=Tk9OQ0U=|acct=acc_1"));
    // Without an account the text ends in acct=primary, so a record with no accountId is still
    // bound to a definite name. Adding an accountId to such a record later therefore breaks the
    // tag.
    EXPECT_TRUE(VaultService::buildVaultAad(std::nullopt, 600000, "n", "s").endsWith("|acct=primary"));
}

// Header values outside what the service accepts give Absent, while values it accepts but that do
// not match the sealed record give Raised. The iteration bounds show this: 599999 and 2000001 are
// Absent, but 600001 lies inside the range and fails only at decryption.
TEST_F(VaultRecordTest, ChangedHeaderOrUnacceptedParametersGiveNoPhrase)
{
    const auto forAccount = runTask(vault.encryptHardenedRecord(kPhraseB, kPasswordB, QStringLiteral("acc_1")));
    const auto withoutAccount = runTask(vault.encryptHardenedRecord(kPhraseB, kPasswordB, std::nullopt));
    // The replacement salt and nonce have the correct lengths and are valid base64, so those cases
    // fail because the values differ and not because they are malformed.
    const std::string otherSalt = QByteArray(16, '\x7f').toBase64().toStdString();
    const std::string otherNonce = QByteArray(12, '\x7f').toBase64().toStdString();

    struct Case {
        const char *name;
        // Points at one of the two records above, which outlive the table. The loop copies the
        // record before changing it.
        const nlohmann::ordered_json *base;
        std::function<void(nlohmann::ordered_json &)> change;
        std::optional<QString> requested;
        QString password;
        Outcome expected;
    };
    const auto none = [](nlohmann::ordered_json &) {};
    // In the case with 600001 iterations the fast derivation yields the same key as before, since
    // 600001 / 1000 and 600000 / 1000 both give 600 rounds. The failure must then come from the
    // additional data, which contains the iteration count. Removing accountId works in a similar
    // way: the account part changes from acc_1 to primary while the key stays the same.
    const std::vector<Case> cases = {
        {"as written, same account", &forAccount, none, QStringLiteral("acc_1"), kPasswordB, Outcome::Phrase},
        {"as written, no account requested", &forAccount, none, std::nullopt, kPasswordB, Outcome::Phrase},
        {"as written, other account requested", &forAccount, none, QStringLiteral("acc_2"), kPasswordB, Outcome::Absent},
        {"no account in record, none requested", &withoutAccount, none, std::nullopt, kPasswordB, Outcome::Phrase},
        {"no account in record, one requested", &withoutAccount, none, QStringLiteral("acc_9"), kPasswordB, Outcome::Phrase},
        {"wrong password", &forAccount, none, QStringLiteral("acc_1"), kPasswordA, Outcome::Raised},
        {"iterations 599999", &forAccount, [](auto &r) { r["iterations"] = 599999; }, std::nullopt, kPasswordB, Outcome::Absent},
        {"iterations 2000001", &forAccount, [](auto &r) { r["iterations"] = 2000001; }, std::nullopt, kPasswordB, Outcome::Absent},
        {"iterations missing", &forAccount, [](auto &r) { r.erase("iterations"); }, std::nullopt, kPasswordB, Outcome::Absent},
        {"iterations as text", &forAccount, [](auto &r) { r["iterations"] = "600000"; }, std::nullopt, kPasswordB, Outcome::Absent},
        {"iterations changed within range", &forAccount, [](auto &r) { r["iterations"] = 600001; }, std::nullopt, kPasswordB, Outcome::Raised},
        {"other kdf", &forAccount, [](auto &r) { r["kdf"] = "PBKDF2-HMAC-SHA512"; }, std::nullopt, kPasswordB, Outcome::Absent},
        {"kdf missing", &forAccount, [](auto &r) { r.erase("kdf"); }, std::nullopt, kPasswordB, Outcome::Absent},
        {"salt changed", &forAccount, [&](auto &r) { r["salt"] = otherSalt; }, std::nullopt, kPasswordB, Outcome::Raised},
        {"nonce changed", &forAccount, [&](auto &r) { r["nonce"] = otherNonce; }, std::nullopt, kPasswordB, Outcome::Raised},
        {"account id changed", &forAccount, [](auto &r) { r["accountId"] = "acc_2"; }, std::nullopt, kPasswordB, Outcome::Raised},
        {"account id removed", &forAccount, [](auto &r) { r.erase("accountId"); }, std::nullopt, kPasswordB, Outcome::Raised},
        {"account id added", &withoutAccount, [](auto &r) { r["accountId"] = "acc_1"; }, std::nullopt, kPasswordB, Outcome::Raised},
        {"ciphertext flipped", &forAccount, [](auto &r) {
             // The flip is done on decoded bytes and encoded again, so the text remains valid
             // base64 of the same length and only the tag check can object. The template keyword
             // is required because r has a deduced type inside this generic lambda.
             auto ct = QByteArray::fromBase64(QByteArray::fromStdString(r["ciphertext"].template get<std::string>()));
             ct[0] = static_cast<char>(ct[0] ^ 1);
             r["ciphertext"] = ct.toBase64().toStdString();
         }, std::nullopt, kPasswordB, Outcome::Raised},
        {"unknown version", &forAccount, [](auto &r) { r["version"] = 4; }, std::nullopt, kPasswordB, Outcome::Absent},
        {"mac missing", &forAccount, [](auto &r) { r.erase("mac"); }, std::nullopt, kPasswordB, Outcome::Raised},
        {"salt not base64", &forAccount, [](auto &r) { r["salt"] = "***"; }, std::nullopt, kPasswordB, Outcome::Raised},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one change from carrying over into the next.
        nlohmann::ordered_json record = *c.base;
        c.change(record);
        QString phrase;
        EXPECT_EQ(openOutcome(vault, c.requested, c.password, QString::fromStdString(record.dump()), &phrase), c.expected);
        if (c.expected == Outcome::Phrase) {
            EXPECT_EQ(phrase, kPhraseB);
        }
    }
    // Text that cannot be parsed at all raises, unlike a readable record with an unaccepted
    // version, which gives Absent.
    EXPECT_EQ(openOutcome(vault, std::nullopt, kPasswordB, QStringLiteral("not json")), Outcome::Raised);
}

TEST_F(VaultRecordTest, CommitStagesVerifiesAndCleansUp)
{
    const QString key = VaultService::vaultKeyFor(QStringLiteral("acc_1"));
    values()[key] = QStringLiteral("previous-record");
    const auto record = runTask(vault.encryptHardenedRecord(kPhraseA, kPasswordA, QStringLiteral("acc_1")));
    // Cleared after encryption so that the log compared below holds the commit's own calls and
    // nothing earlier.
    mem.store->log.clear();
    runTask(vault.atomicWriteHardenedRecord(kPhraseA, kPasswordA, record, key, QStringLiteral("acc_1")));

    EXPECT_EQ(value(key), QString::fromStdString(record.dump()));
    EXPECT_EQ(value(VaultService::minVersionKeyFor(key)), QStringLiteral("3"));
    EXPECT_FALSE(value(VaultService::stagingKeyFor(key)));
    EXPECT_FALSE(value(VaultService::backupKeyFor(key)));
    // The order is the guarantee. The new record is proven in staging before the primary is
    // touched, the old one is copied to backup before being overwritten, the minimum version is
    // raised only after the published text has been read back, and the two helper entries go last.
    // An interruption at any point thus leaves a complete record in at least one entry.
    const QStringList expected = {
        "write:" + VaultService::stagingKeyFor(key), "read:" + VaultService::stagingKeyFor(key), "read:" + key,
        "write:" + VaultService::backupKeyFor(key), "write:" + key, "read:" + key, "write:" + VaultService::minVersionKeyFor(key),
        "delete:" + VaultService::stagingKeyFor(key), "delete:" + VaultService::backupKeyFor(key)};
    EXPECT_EQ(mem.store->log.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

// Each case stops the commit at a different check and expects its own error code, the old record
// still under the primary key, and no minimum version, since raising that would shut out an old
// record that is still the valid one.
TEST_F(VaultRecordTest, CommitFailuresKeepTheOldRecord)
{
    const QString key = VaultService::vaultKeyFor(QStringLiteral("acc_1"));
    const QString staging = VaultService::stagingKeyFor(key);
    const QString backup = VaultService::backupKeyFor(key);
    const auto record = runTask(vault.encryptHardenedRecord(kPhraseA, kPasswordA, QStringLiteral("acc_1")));
    const QString recordText = QString::fromStdString(record.dump());

    struct Case {
        const char *name;
        QString tamperKey;   // the read-back of this key differs
        QString phraseGiven; // the phrase the caller says is inside
        QString code;
        bool stagingLeft;
        bool backupLeft;
    };
    // In the second case the store is honest but the record holds phrase A while the caller claims
    // phrase B, so decrypting the staged copy exposes the mismatch and staging is removed. In the
    // third the new record has already replaced the old one when the read-back differs, so the
    // service has to put the old text back; staging and backup both stay.
    const std::vector<Case> cases = {
        {"staged copy reads back different", staging, kPhraseA, "VAULT_ATOMIC_STAGE_WRITE_MISMATCH", true, false},
        {"staged copy holds another phrase", QString(), kPhraseB, "VAULT_ATOMIC_STAGE_ROUNDTRIP_FAILED", false, false},
        {"published record reads back different", key, kPhraseA, "VAULT_ATOMIC_COMMIT_READBACK_FAILED", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<InMemorySecureStore>();
        inner->values[key] = QStringLiteral("old-record");
        auto tampering = std::make_shared<ReadBackTamperingStore>(inner);
        tampering->tamperKey = c.tamperKey;
        // Arms the wrapper only for cases that name a key; the phrase mismatch case runs against a
        // store that behaves normally.
        tampering->armedAfterWrite = !c.tamperKey.isEmpty();
        tampering->armedAlways = false;
        const VaultService service(SecureKeyValueStore(tampering), fastDerivation());
        try {
            runTask(service.atomicWriteHardenedRecord(c.phraseGiven, kPasswordA, record, key, QStringLiteral("acc_1")));
            ADD_FAILURE() << "commit succeeded";
        } catch (const VaultStateError &e) {
            EXPECT_EQ(e.message(), c.code);
        }
        // Looks at the inner map directly, because a read through the wrapper could still be
        // altered.
        EXPECT_EQ(inner->values.value(key), QStringLiteral("old-record"));
        EXPECT_EQ(inner->values.contains(staging), c.stagingLeft);
        EXPECT_EQ(inner->values.contains(backup), c.backupLeft);
        if (c.backupLeft) {
            EXPECT_EQ(inner->values.value(backup), QStringLiteral("old-record"));
        }
        EXPECT_FALSE(inner->values.contains(VaultService::minVersionKeyFor(key)));
    }
    Q_UNUSED(recordText);
}

TEST_F(VaultRecordTest, StoreErrorDuringCommitPropagates)
{
    const QString key = VaultService::kPrimaryRecordKey;
    values()[key] = QStringLiteral("old-record");
    const auto record = runTask(vault.encryptHardenedRecord(kPhraseA, kPasswordA, std::nullopt));
    // Only the write to the primary key fails. The backup written just before it remains, which is
    // why the old record is expected under both keys afterwards.
    mem.store->failNextWrite(QStringLiteral("disk full"), key);
    EXPECT_THROW(runTask(vault.atomicWriteHardenedRecord(kPhraseA, kPasswordA, record, key, std::nullopt)), SecureStoreException);
    EXPECT_EQ(value(key), QStringLiteral("old-record"));
    EXPECT_EQ(value(VaultService::backupKeyFor(key)), QStringLiteral("old-record"));
}

// Needs the full derivation, because the legacy text was sealed with full stretching and the
// fixture's service would derive another key. The first unlock returns the phrase and also
// rewrites the entry as version 3, without accountId since no account was given.
TEST_F(VaultRecordTest, LegacyRecordOpensMigratesAndIsRefusedAfterwards)
{
    const VaultService real;
    const QString key = VaultService::kPrimaryRecordKey;
    values()[key] = kLegacyV2Record;

    EXPECT_EQ(runTask(real.unlockFromStorageKey(kLegacyPassword, key, std::nullopt)), kPhraseA);
    const QString migrated = value(key).value_or(QString());
    EXPECT_EQ(parse(migrated)["version"], 3);
    EXPECT_EQ(keysInTextOrder(migrated), QStringLiteral("version,kdf,iterations,aad_bound,salt,nonce,ciphertext,mac"));
    EXPECT_EQ(value(VaultService::minVersionKeyFor(key)), QStringLiteral("3"));
    EXPECT_FALSE(value(VaultService::stagingKeyFor(key)));
    EXPECT_FALSE(value(VaultService::backupKeyFor(key)));

    // A rollback to the legacy record is refused even with a good record beside it.
    values()[key] = kLegacyV2Record;
    values()[VaultService::backupKeyFor(key)] = migrated;
    values()[VaultService::stagingKeyFor(key)] = migrated;
    // The stored minimum version of 3 now rules out the version 2 primary. The result is empty,
    // not an exception, and the good copies beside it are not used to replace the primary.
    EXPECT_EQ(runTask(real.unlockFromStorageKey(kLegacyPassword, key, std::nullopt)), std::nullopt);
    EXPECT_EQ(value(key), kLegacyV2Record) << "nothing committed";
}

// The primary is unreadable in every case, which sends the unlock to the companion entries.
// Whether a legacy record found there may be used depends on the minimum version: with 3 stored it
// is refused and both entries stay as they were; with none stored it opens and the primary is
// rewritten as version 3.
TEST_F(VaultRecordTest, OldRecordAtACompanionEntryIsNeverCommitted)
{
    const QString key = VaultService::kPrimaryRecordKey;
    // Sealed with the same fast derivation as the fixture's service, so a refusal below comes from
    // the version rule and not from a wrong key.
    const QString legacy = makeLegacyRecord(fastDerivation(), kPasswordA, kPhraseA);
    struct Case {
        const char *name;
        QString slot;
        bool minVersionSet;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"staging, after a version-3 commit", VaultService::stagingKeyFor(key), true, false},
        {"backup, after a version-3 commit", VaultService::backupKeyFor(key), true, false},
        {"staging, before any version-3 commit", VaultService::stagingKeyFor(key), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a minimum version or a migrated record from one case would decide the
        // next.
        values().clear();
        values()[key] = QStringLiteral("{damaged");
        values()[c.slot] = legacy;
        if (c.minVersionSet)
            values()[VaultService::minVersionKeyFor(key)] = QStringLiteral("3");
        const auto phrase = runTask(vault.unlockFromStorageKey(kPasswordA, key, std::nullopt));
        EXPECT_EQ(phrase.has_value(), c.opens);
        if (c.opens) {
            EXPECT_EQ(parse(*value(key))["version"], 3);
        } else {
            EXPECT_EQ(value(key), QStringLiteral("{damaged"));
            EXPECT_EQ(value(c.slot), legacy);
        }
    }
}

TEST_F(VaultRecordTest, DamagedPrimaryOpensFromStagingAndIsHealed)
{
    const QString key = VaultService::vaultKeyFor(QStringLiteral("acc_7"));
    const auto good = runTask(vault.encryptHardenedRecord(kPhraseC, kPasswordA, QStringLiteral("acc_7")));
    // Cut off in the middle of an object, so it fails to parse. The staging entry holds the only
    // usable record, since the backup is not one either.
    values()[key] = QStringLiteral("{\"version\":3,\"salt\":");
    values()[VaultService::stagingKeyFor(key)] = QString::fromStdString(good.dump());
    values()[VaultService::backupKeyFor(key)] = QStringLiteral("stale");
    values()[VaultService::minVersionKeyFor(key)] = QStringLiteral("3");

    EXPECT_EQ(runTask(vault.unlockFromStorageKey(kPasswordA, key, QStringLiteral("acc_7"))), kPhraseC);
    const auto healed = parse(*value(key));
    EXPECT_EQ(healed["version"], 3);
    EXPECT_NE(healed["salt"], good["salt"]) << "a fresh record, not a copy";
    EXPECT_FALSE(value(VaultService::stagingKeyFor(key)));
    EXPECT_FALSE(value(VaultService::backupKeyFor(key)));
    // Both companions are gone by now, so this second unlock can succeed only from the healed
    // primary.
    EXPECT_EQ(runTask(vault.unlockFromStorageKey(kPasswordA, key, QStringLiteral("acc_7"))), kPhraseC);
}

TEST_F(VaultRecordTest, SafeReadRetriesOnceThenRaisesTheFirstError)
{
    values()[QStringLiteral("k")] = QStringLiteral("v");
    // Fails a single read, so the repeated attempt inside safeRead finds the value and the caller
    // sees no error.
    mem.store->failNextRead(QStringLiteral("first"));
    EXPECT_EQ(runTask(vault.safeRead(QStringLiteral("k"))), QStringLiteral("v"));

    // From here on reads keep failing, so the retry does not help and the store's error reaches
    // the caller.
    mem.store->setBroken(true);
    try {
        runTask(vault.safeRead(QStringLiteral("k")));
        ADD_FAILURE() << "no error";
    } catch (const SecureStoreException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("store broken"));
    }
    // A store failure has to surface as an exception; an empty result would look the same as a
    // record that was refused.
    EXPECT_THROW(runTask(vault.unlockFromStorageKey(kPasswordA, VaultService::kPrimaryRecordKey, std::nullopt)), SecureStoreException);
}

TEST_F(VaultRecordTest, UiThreadKeepsServingEventsDuringAnUnlock)
{
    const VaultService real;
    values()[VaultService::kPrimaryRecordKey] = kGoldenV3Record;
    // The timer lives on the test's own thread, so its callback can run only while that thread's
    // event loop is being served. Counting ticks during the unlock therefore shows that the key
    // derivation does not block the loop.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer elapsed;
    elapsed.start();
    const auto phrase = runTask(real.unlock(kGoldenPassword));
    const qint64 ms = elapsed.elapsed();
    EXPECT_EQ(phrase, kPhraseA);
    // The derivation takes well over 50 ms; a blocked loop would see no tick at all.
    if (ms >= 60) {
        // Asks for a third of the ideal tick count, to tolerate a loaded machine: at 300 ms, 300 /
        // 10 / 3 requires 10 ticks out of about 30. Below 60 ms the bound would be too small to
        // mean much, and only the check for at least one tick applies.
        EXPECT_GE(ticks, static_cast<int>(ms / 10 / 3));
    }
    EXPECT_GT(ticks, 0);
}
