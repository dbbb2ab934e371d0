/*
 * Runs the backup codec, the sliced PBKDF2 and the vault backup identity through round trips and
 * through damaged or foreign input. Text from createBound goes back into restoreBound, untouched
 * or with one JSON field edited, and the outcome is compared as record lists or as the exact error
 * message. The RecordsBackup fixture installs a cheap key derivation on the codec class itself, so
 * it is shared by all codec calls until it is reset. Tests that depend on real iteration counts or
 * on the stop flag therefore call resetKeyDerivation first. The identity tests work on the
 * in-memory store and do not touch the derivation.
 */
#include "records/records_test_support.h"
#include "records/record_fixtures.h"

#include "records/demo_backup_codec.h"
#include "records/sliced_pbkdf2.h"
#include "wallet/vault_test_support.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace zarn;
using namespace zarn::test;
using Json = record_json::Json;

namespace {

// Sixteen digits repeated four times give the 64 lower-case hex characters that an identity must
// have.
const QString kVault = QStringLiteral("0123456789abcdef").repeated(4);
// Also well formed, so a refusal under this identity comes from the mismatch and not from the
// format check.
const QString kOtherVault = QString(64, QLatin1Char('e'));
const QString kPassword = QStringLiteral("yedek-parola-123");

// Keeps the codec fast enough to create and restore dozens of files, and gathers the create, edit
// and restore steps that the tests combine.
class RecordsBackup : public RecordsFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because create() relies on the random source and store that
        // belong to it.
        RecordsFixture::SetUp();
        // Same file, a thousandth of the stretching work.
        DemoBackupCodec::setKeyDerivation([](const QByteArray &password, const QByteArray &salt, int iterations) {
            // 600000 becomes 600 rounds, and max() keeps at least one round for counts below 1000.
            // The integer division also gives neighbouring counts the same key: 600001 / 1000 is
            // 600 as well.
            return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 1000));
        });
    }
    void TearDown() override
    {
        // The replacement is set on the class, not on an object, so without this reset it would
        // stay active for later tests in the same process.
        DemoBackupCodec::resetKeyDerivation();
        RecordsFixture::TearDown();
    }

    // Seals the given lists for kVault under kPassword and runs the coroutine to its end, so
    // callers get finished text.
    QString create(const QList<DemoActivity> &a = sampleActivities(3), const QList<DemoContact> &c = sampleContacts(2))
    {
        return runTask(DemoBackupCodec::createBound(kPassword, kVault, a, c));
    }
    // Gives the message of the failed restore, or an empty string when the restore succeeds.
    // Consent is off by default, which matters for version-1 files only.
    QString restoreError(const QString &text, const QString &vault = kVault, bool consent = false,
                         const QString &password = kPassword)
    {
        return errorOf([&] { runTask(DemoBackupCodec::restoreBound(text, password, vault, consent)); });
    }
    // Parses, applies one edit and writes the JSON out again. The other fields keep their values,
    // so a changed outcome can be traced to that edit.
    static QString edited(const QString &text, const std::function<void(Json &)> &edit)
    {
        Json file = Json::parse(text.toStdString());
        edit(file);
        return QString::fromStdString(file.dump());
    }
};

TEST_F(RecordsBackup, ABackupReadsBackWithTheSamePasswordAndIdentity)
{
    const QString text = create();
    const Json file = Json::parse(text.toStdString());
    std::vector<std::string> keys;
    for (auto it = file.begin(); it != file.end(); ++it)
        keys.push_back(it.key());
    // Comparing vectors checks the order of the keys as well as their presence, so moving a header
    // field fails here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "bound", "kdf", "iterations", "cipher", "aad_bound",
                                              "salt", "nonce", "ciphertext", "mac", "vault_hint"}));
    // The hint tells this vault's file from another's without the password, and without
    // giving the identity away.
    EXPECT_FALSE(DemoBackupCodec::madeForAnotherVault(text, kVault));
    // This needs no password, so it can answer before anyone is asked for one.
    EXPECT_TRUE(DemoBackupCodec::madeForAnotherVault(text, kOtherVault));
    EXPECT_FALSE(text.contains(kVault));
    // False therefore means only that nothing marks the file as foreign. It does not prove that
    // the file belongs to this vault.
    EXPECT_FALSE(DemoBackupCodec::madeForAnotherVault(edited(text, [](Json &f) { f.erase("vault_hint"); }), kOtherVault))
        << "a file without the hint says nothing";
    EXPECT_EQ(file["format"], "ZARN_X_DEMO_BACKUP");
    // The fixture ran just 600 rounds, yet the header carries the nominal count, because the
    // replacement works below the code that writes the file.
    EXPECT_EQ(file["iterations"], 600000) << "files always say 600000";
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(file["salt"].get<std::string>())).size(), 16);
    EXPECT_EQ(DemoBackupCodec::inspectVersion(text), 3);

    const DemoRecordLists back = runTask(DemoBackupCodec::restoreBound(text, kPassword, kVault, false));
    EXPECT_EQ(back.activities, sampleActivities(3));
    EXPECT_EQ(back.contacts, sampleContacts(2));

    // For version 3 a wrong identity and a wrong password end in the same message, so the error
    // alone does not tell which of the two was wrong.
    EXPECT_EQ(restoreError(text, kOtherVault), QStringLiteral("Encrypted record authentication failed"));
    EXPECT_EQ(restoreError(text, kVault, false, kPassword + QLatin1Char('x')),
              QStringLiteral("Encrypted record authentication failed"));
}

TEST_F(RecordsBackup, ChangedHeadersOfAVersionThreeFile)
{
    // One file serves all the cases, since each edit works on a parsed copy and leaves this text
    // as it was.
    const QString text = create();
    // An empty message means that the restore must succeed. The iteration rows mark the accepted
    // range, 600000 to 2000000 inclusive: values outside it get the format message, values inside
    // it reach decryption. With the fixture's derivation 600001 yields the same key as 600000, so
    // its authentication failure shows that the count itself is authenticated and does not merely
    // feed the key.
    const struct {
        const char *name;
        std::function<void(Json &)> edit;
        const char *message;
    } cases[] = {
        {"iterations 599999", [](Json &f) { f["iterations"] = 599999; }, "Yedek KDF veya bağlama biçimi geçersiz."},
        {"iterations 600001", [](Json &f) { f["iterations"] = 600001; }, "Encrypted record authentication failed"},
        {"iterations 2000000", [](Json &f) { f["iterations"] = 2000000; }, "Encrypted record authentication failed"},
        {"iterations 2000001", [](Json &f) { f["iterations"] = 2000001; }, "Yedek KDF veya bağlama biçimi geçersiz."},
        {"iterations absent", [](Json &f) { f.erase("iterations"); }, "Yedek KDF veya bağlama biçimi geçersiz."},
        {"bound false", [](Json &f) { f["bound"] = false; }, "Yedek KDF veya bağlama biçimi geçersiz."},
        {"kdf", [](Json &f) { f["kdf"] = "PBKDF2-HMAC-SHA512"; }, "Yedek şifreleme biçimi geçersiz."},
        {"cipher", [](Json &f) { f["cipher"] = "AES-128-GCM"; }, "Yedek şifreleme biçimi geçersiz."},
        {"salt of 15 bytes", [](Json &f) { f["salt"] = QByteArray(15, 's').toBase64().toStdString(); },
         "Yedek bütünlük alanları geçersiz."},
        {"salt changed", [](Json &f) { f["salt"] = QByteArray(16, 's').toBase64().toStdString(); },
         "Encrypted record authentication failed"},
        {"nonce changed", [](Json &f) { f["nonce"] = QByteArray(12, 'n').toBase64().toStdString(); },
         "Encrypted record authentication failed"},
        {"salt missing", [](Json &f) { f.erase("salt"); }, "Invalid base64 in salt"},
        {"format", [](Json &f) { f["format"] = "ZARN_X_BACKUP"; }, "Desteklenmeyen yedek biçimi."},
        {"version 4", [](Json &f) { f["version"] = 4; }, "Desteklenmeyen yedek biçimi."},
        {"aad_bound is not read", [](Json &f) { f["aad_bound"] = false; }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restoreError(edited(text, c.edit)), QString::fromUtf8(c.message));
    }
    // The file is intact here, so this message comes from checking the caller's identity.
    EXPECT_EQ(restoreError(text, QStringLiteral("ABC")), QStringLiteral("Geçersiz kasa kimliği."));
    // Valid JSON that is not an object gets the same refusal as an unknown format, not a parser
    // error.
    EXPECT_EQ(restoreError(QStringLiteral("[1]")), QStringLiteral("Desteklenmeyen yedek biçimi."));
}

TEST_F(RecordsBackup, ATextOverTenMillionCharactersIsRefusedBeforeAnyJson)
{
    // One character over the limit. The content is not JSON either, so the size message also
    // proves that the length is checked before parsing.
    const QString huge(DemoBackupCodec::kMaxTextLength + 1, QLatin1Char('x'));
    EXPECT_EQ(errorOf([&] { DemoBackupCodec::inspectVersion(huge); }), QStringLiteral("Yedek dosyası çok büyük."));
    EXPECT_EQ(restoreError(huge), QStringLiteral("Yedek dosyası çok büyük."));
    EXPECT_EQ(errorOf([&] { runTask(DemoBackupCodec::restore(huge, kPassword)); }),
              QStringLiteral("Yedek dosyası çok büyük."));
    // At exactly the limit the length check passes and the text reaches the parser, which then
    // fails on it. The limit itself is thus still allowed.
    const QString atLimit(DemoBackupCodec::kMaxTextLength, QLatin1Char('x'));
    EXPECT_TRUE(errorOf([&] { DemoBackupCodec::inspectVersion(atLimit); }).startsWith(QStringLiteral("Invalid JSON")));
}

TEST_F(RecordsBackup, CreateRefusesShortPasswordsBadIdentitiesAndABrokenRandomSource)
{
    // Eleven characters is one short of the minimum; the twelve used further down are accepted.
    EXPECT_EQ(errorOf([&] { runTask(DemoBackupCodec::createBound(QString(11, QLatin1Char('p')), kVault, {}, {})); }),
              QStringLiteral("Yedek parolası en az 12 karakter olmalı."));
    // Upper-casing turns a to f into A to F, so 64 hex digits in the wrong case are refused as
    // well.
    EXPECT_EQ(errorOf([&] { runTask(DemoBackupCodec::createBound(kPassword, kVault.toUpper(), {}, {})); }),
              QStringLiteral("Geçersiz kasa kimliği."));
    // Password and identity are valid in this call, which leaves the random source as the only
    // cause of the failure.
    random->setHealthy(false);
    EXPECT_EQ(errorOf([&] { runTask(DemoBackupCodec::createBound(kPassword, kVault, {}, {})); }),
              QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    // The source has to be healthy again before the next create, which would otherwise fail in the
    // same way.
    random->setHealthy(true);
    // Restoring sets no minimum length.
    const QString text = runTask(DemoBackupCodec::createBound(QString(12, QLatin1Char('p')), kVault, {}, {}));
    // The one-letter password gets as far as decryption and fails there like any other wrong
    // password.
    EXPECT_EQ(errorOf([&] { runTask(DemoBackupCodec::restoreBound(text, QStringLiteral("p"), kVault, false)); }),
              QStringLiteral("Encrypted record authentication failed"));
}

TEST_F(RecordsBackup, FilesOfEarlierReleasesMadeElsewhereOpen)
{
    // Under the fixture's derivation these files would get 210 rounds, hence another key, and none
    // of them would open.
    DemoBackupCodec::resetKeyDerivation(); // the fixtures use the real 210,000 iterations
    const QString v2 = QString::fromUtf8(record_fixtures::kBackupV2);
    const QString v1 = QString::fromUtf8(record_fixtures::kBackupV1);
    const QString password = QString::fromUtf8(record_fixtures::kBackupPassword);
    const QString vault = QString::fromUtf8(record_fixtures::kBackupVaultId);

    EXPECT_EQ(DemoBackupCodec::inspectVersion(v2), 2);
    const DemoRecordLists fromV2 = runTask(DemoBackupCodec::restoreBound(v2, password, vault, false));
    ASSERT_EQ(fromV2.activities.size(), 1);
    EXPECT_EQ(fromV2.activities[0].details, QStringLiteral("legacy"));
    EXPECT_EQ(fromV2.activities[0].fee, 0.0);
    EXPECT_EQ(fromV2.contacts[0].name, QStringLiteral("Ayşe"));
    // Version 2 has its own message for a foreign vault, whereas version 3 reports a plain
    // authentication failure.
    EXPECT_EQ(restoreError(v2, kOtherVault, false, password), QStringLiteral("Bu yedek farklı kasaya ait veya geçersiz."));
    // The count that version 3 writes is refused in a version-2 file, and the message shows that
    // this happens on the format, not at decryption.
    EXPECT_EQ(restoreError(edited(v2, [](Json &f) { f["iterations"] = 600000; }), vault, false, password),
              QStringLiteral("Yedek şifreleme biçimi geçersiz."));

    EXPECT_EQ(DemoBackupCodec::inspectVersion(v1), 1);
    // Password and file are right, so only the missing consent stops this restore.
    EXPECT_EQ(restoreError(v1, vault, false, password), QStringLiteral("Eski yedek için açık onay gerekli."));
    // Consent is given, and the identity passed in is deliberately a foreign one that must make no
    // difference.
    const DemoRecordLists fromV1 = runTask(DemoBackupCodec::restoreBound(v1, password, kOtherVault, true));
    EXPECT_EQ(fromV1.activities, fromV2.activities) << "a version-1 file has no vault check";
    EXPECT_EQ(runTask(DemoBackupCodec::restore(v1, password)).contacts, fromV2.contacts);
    // restore() takes no identity and so accepts only the unbound version 1. A version-2 file has
    // to go through restoreBound.
    EXPECT_EQ(errorOf([&] { runTask(DemoBackupCodec::restore(v2, password)); }),
              QStringLiteral("Desteklenmeyen yedek biçimi."));
}

TEST_F(RecordsBackup, DerivationMatchesThePbkdf2Vectors)
{
    // The vectors hold only for the exact count: the fixture would turn 80000 into 80 rounds.
    DemoBackupCodec::resetKeyDerivation();
    // PBKDF2-HMAC-SHA256 test vectors of RFC 7914 section 11 (first 32 of their 64 bytes).
    const struct {
        const char *password, *salt;
        int iterations;
        const char *hex;
    } vectors[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.password);
        // Calls the codec's own derivation step, so the conversion of the password from text to
        // bytes is covered too.
        const QByteArray key =
            runTask(DemoBackupCodec::_derive(QString::fromLatin1(v.password), QByteArray(v.salt), v.iterations));
        EXPECT_EQ(key.toHex(), QByteArray(v.hex));
    }
}

TEST_F(RecordsBackup, TheSlicedDerivationEqualsOneLibraryCallAndStopsWhenAsked)
{
    // The counts sit around the slice edges: 1999, 2000 and 2001 with slices of 2000 fall just
    // below, on and just above one slice. 4001 with slices of 7 leaves a remainder, since 571 x 7
    // is 3997, and 12345 makes six full slices and 345 more rounds. An empty and a non-ASCII
    // password are included.
    const struct {
        const char *password;
        int iterations, slice;
    } cases[] = {{"a", 1, 2000}, {"yedek-parola-123", 2, 2000}, {"ş", 1999, 2000}, {"p", 2000, 2000},
                 {"p", 2001, 2000}, {"", 4001, 7}, {"uzun parola", 12345, 2000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iterations);
        const QByteArray password = QByteArray(c.password);
        const QByteArray salt(16, 'z');
        // A null stop pointer means that the derivation cannot be interrupted and has to run to
        // its end.
        EXPECT_EQ(pbkdf2Sha256Sliced(password, salt, c.iterations, nullptr, c.slice),
                  vault_cipher::pbkdf2Sha256(password, salt, c.iterations));
    }
    // The flag is set before the call, so no key may come back, not even one from fewer rounds.
    const std::atomic<bool> stopped{true};
    EXPECT_FALSE(pbkdf2Sha256Sliced("p", "s", 4000, &stopped));

    // The fixture's function has no stop parameter and could not react to the flag, so the real
    // derivation is needed.
    DemoBackupCodec::resetKeyDerivation();
    auto stop = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(errorOf([&] {
                  runTask(DemoBackupCodec::createBound(kPassword, kVault, sampleActivities(1), {}, stop));
              }),
              QStringLiteral("Backup key derivation stopped"));
}

TEST_F(RecordsBackup, TheUiThreadKeepsServingEventsDuringARealDerivation)
{
    // The fixture's 600 rounds would end too soon for the timer to show anything.
    DemoBackupCodec::resetKeyDerivation();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    // The timer belongs to the test thread, so its ticks are counted only while runTask lets that
    // thread's event loop run.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer elapsed;
    elapsed.start();
    const QByteArray key = runTask(DemoBackupCodec::_derive(kPassword, QByteArray(16, 's'), DemoBackupCodec::kIterations));
    // Taken before the comparison below, which derives the key a second time on this thread and
    // would inflate the measured time.
    const qint64 ms = elapsed.elapsed();
    timer.stop();
    EXPECT_EQ(key, vault_cipher::pbkdf2Sha256(kPassword.toUtf8(), QByteArray(16, 's'), DemoBackupCodec::kIterations));
    // A blocked thread would see at most one tick; a free one about one per 10 ms.
    EXPECT_GE(ticks, std::max<qint64>(2, ms / 40)) << ms << " ms";
}

class RecordsBackupIdentity : public RecordsFixture {};

TEST_F(RecordsBackupIdentity, AnAccountOfTheVaultRegistryIsAVault)
{
    const VaultService vaults(kv, fastDerivation());
    runTask(vaults.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA, std::nullopt, QStringLiteral("acct_wizard"), false));
    // The single-vault entry is absent, so the identity below is granted on the strength of the
    // account registry alone.
    ASSERT_FALSE(value(QStringLiteral("zarn_x_demo_vault_v2")));
    EXPECT_TRUE(VaultBackupIdentity::valid(runTask(VaultBackupIdentity::getOrCreate(kv))));
}

TEST_F(RecordsBackupIdentity, MadeOnceOnlyWhenAVaultExistsAndNeverReplaced)
{
    const QString noVault = QStringLiteral("Önce kasa oluşturulmalı.");
    EXPECT_EQ(errorOf([&] { runTask(VaultBackupIdentity::getOrCreate(kv)); }), noVault);
    // An index holding only blanks counts as no account.
    mem->values[QStringLiteral("zarn_x_accounts_index_v1")] = QStringLiteral("  ");
    EXPECT_EQ(errorOf([&] { runTask(VaultBackupIdentity::getOrCreate(kv)); }), noVault);
    // The refused calls must not leave an identity behind.
    EXPECT_FALSE(value(VaultBackupIdentity::kStorageKey));

    // The entry's presence is enough here; an empty JSON object already counts as a vault.
    mem->values[QStringLiteral("zarn_x_demo_vault_v2")] = QStringLiteral("{}");
    const QString id = runTask(VaultBackupIdentity::getOrCreate(kv));
    EXPECT_TRUE(VaultBackupIdentity::valid(id));
    EXPECT_EQ(value(VaultBackupIdentity::kStorageKey), id);
    EXPECT_EQ(runTask(VaultBackupIdentity::getOrCreate(kv)), id);

    // An upper-case A is not allowed, so the value is damaged while its length stays 64.
    const QString damaged = QString(id).replace(0, 1, QStringLiteral("A"));
    mem->values[VaultBackupIdentity::kStorageKey] = damaged;
    EXPECT_EQ(errorOf([&] { runTask(VaultBackupIdentity::getOrCreate(kv)); }), QStringLiteral("Kasa yedek kimliği bozuk."));
    // The damaged value stays in place. Overwriting it would give the vault a new identity, and
    // backups bound to the old one would no longer match.
    EXPECT_EQ(value(VaultBackupIdentity::kStorageKey), damaged);

    // A store that loses the write: the identity is not handed out.
    struct LosingStore final : SecureStoreBackend {
        std::shared_ptr<InMemorySecureStore> inner;
        QCoro::Task<std::optional<QString>> read(QString key) override { return inner->read(key); }
        // Finishes without an error although nothing is stored, so the loss can be noticed only by
        // reading the value back.
        QCoro::Task<void> write(QString, QString) override { co_return; }
        QCoro::Task<void> remove(QString key) override { return inner->remove(key); }
    };
    auto losing = std::make_shared<LosingStore>();
    losing->inner = mem;
    // The damaged identity has to go first, or the call would stop at it and never try to write.
    mem->values.remove(VaultBackupIdentity::kStorageKey);
    mem->values.remove(QStringLiteral("zarn_x_demo_vault_v2"));
    // Reads pass through to the same memory, so the losing store sees this account and gets past
    // the vault check.
    mem->values[QStringLiteral("zarn_x_accounts_index_v1")] = QStringLiteral("acct");
    EXPECT_EQ(errorOf([&] { runTask(VaultBackupIdentity::getOrCreate(SecureKeyValueStore(losing))); }),
              QStringLiteral("Kasa kimliği kaydedilemedi."));
    // With a working store over the same memory the call succeeds, so the failed attempt has left
    // nothing harmful behind.
    EXPECT_TRUE(VaultBackupIdentity::valid(runTask(VaultBackupIdentity::getOrCreate(kv))));

    // One character short, one too long, a letter just past f, and 64 good characters with a line
    // feed after them, which a pattern ending in $ could let through.
    for (const QString &bad : {QString(63, QLatin1Char('a')), QString(65, QLatin1Char('a')), QString(64, QLatin1Char('g')),
                              QString(64, QLatin1Char('a')) + QLatin1Char('\n')})
        EXPECT_FALSE(VaultBackupIdentity::valid(bad)) << bad.toStdString();
}

} // namespace
