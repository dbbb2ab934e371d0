/*
 * Runs whole writes, reads and deletes against the store and checks what they leave on disk: an
 * encrypted JSON map and a lock file. StoreSandbox supplies the folder and the protector, so a
 * test can decrypt the raw file itself and compare. The length of the lock file counts deletes,
 * and the inode of the store file tells a replaced file from an untouched one. The last two tests
 * change the installed platform implementation and put the previous one back at the end, as later
 * tests would otherwise inherit theirs.
 */
#include "wallet/store_test_support.h"

#include <QDirIterator>

#include <sys/stat.h>

using namespace zarn;
using namespace zarn::test;

namespace {

// A file renamed into place brings its own inode, while rewriting in place would keep the old one.
// 0 means that stat failed.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(StoreRoundTrip, UnicodeKeysAndValuesSurviveAndNeverAppearInTheFile)
{
    StoreSandbox box;
    struct Case {
        QString key;
        QString value;
    };
    // Covers surrogate pairs, joined emoji, right-to-left text, characters JSON has to escape, an
    // empty value, and a value of 20000 letters that takes 40000 bytes in UTF-8.
    const std::vector<Case> cases = {
        {QStringLiteral("zarn_ui_locale_v1"), QStringLiteral("tr")},
        {QStringLiteral("anahtar_şğüöçıİ"), QStringLiteral("Güvenli depolama — değer ✓")},
        {QStringLiteral("emoji_🔐"), QStringLiteral("😀👩‍💻🇹🇷 astral 𝔘𝔫𝔦𝔠𝔬𝔡𝔢")},
        {QStringLiteral("rtl"), QStringLiteral("مرحبا بالعالم שלום")},
        {QStringLiteral("json \"quoted\" \\ key"), QStringLiteral("{\"nested\":[1,2]}\n\t\r\u0001 end")},
        {QStringLiteral("empty_value"), QString()},
        {QStringLiteral("long"), QString(20000, QChar(u'ж'))},
    };
    // Everything is written before anything is read, so a write that lost earlier keys would show.
    for (const auto &c : cases)
        box.write(c.key, c.value);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const auto got = box.read(c.key);
        // An empty value must come back as an empty string; nullopt is kept for keys that are
        // absent.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.value);
    }
    EXPECT_FALSE(box.read(QStringLiteral("absent")).has_value());

    const QByteArray raw = box.rawBytes();
    ASSERT_FALSE(raw.isEmpty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Short strings can turn up in random ciphertext by chance.
        if (c.key.toUtf8().size() >= 6) {
            EXPECT_FALSE(raw.contains(c.key.toUtf8()));
        }
        if (c.value.toUtf8().size() >= 6) {
            EXPECT_FALSE(raw.contains(c.value.toUtf8()));
        }
    }
    EXPECT_FALSE(raw.contains("zarn_ui_locale_v1"));
    // version byte, nonce, ciphertext as long as the JSON, tag
    EXPECT_EQ(raw.at(0), char(UserBoundProtector::kBlobVersion));
    // The overhead is 29 bytes whatever the content, so the ciphertext carries no padding.
    EXPECT_EQ(raw.size(), 1 + 12 + box.protector->unprotect(raw).size() + 16);

    // The plaintext is compact JSON in the order the keys were first written; an
    // overwrite keeps the key's place.
    box.write(QStringLiteral("zarn_ui_locale_v1"), QStringLiteral("en"));
    const QByteArray plain = box.protector->unprotect(box.rawBytes());
    // The overwritten key is still first. A map that sorted its keys would put "anahtar_" ahead of
    // "zarn_".
    EXPECT_TRUE(plain.startsWith("{\"zarn_ui_locale_v1\":\"en\",\"anahtar_"));
    EXPECT_FALSE(plain.contains("\": \""));
    EXPECT_FALSE(plain.contains("\n"));
}

TEST(StoreRoundTrip, ReadBeforeTheFirstWriteCreatesNoFile)
{
    StoreSandbox box;
    EXPECT_FALSE(box.read(QStringLiteral("zarn_x_demo_vault_v2")).has_value());
    EXPECT_FALSE(QFileInfo::exists(box.file()));
    EXPECT_FALSE(QFileInfo::exists(box.lockFile()));
    EXPECT_TRUE(box.pendingFolders().isEmpty());
    // Hidden entries are included because pending folders start with a dot.
    EXPECT_TRUE(QDir(box.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(StoreRoundTrip, EveryDeleteGrowsTheLockFileAndNeverCreatesTheStore)
{
    StoreSandbox box;
    for (qint64 expected = 1; expected <= 3; ++expected) {
        SCOPED_TRACE(expected);
        // There is no store to delete from, yet each delete still adds one byte to the lock file,
        // giving lengths 1, 2 and 3.
        box.remove(QStringLiteral("zarn_onboarding_pending_v1"));
        EXPECT_FALSE(QFileInfo::exists(box.file()));
        EXPECT_EQ(box.lockLength(), expected);
    }
    QFile lock(box.lockFile());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readAll(), QByteArray(3, '\0'));
}

TEST(StoreRoundTrip, EveryChangeRewritesTheFileEvenWhenTheMapStaysTheSame)
{
    StoreSandbox box;
    box.write(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_EQ(box.lockLength(), 0); // the first change creates an empty lock file

    struct Step {
        const char *name;
        std::function<void()> change;
        qint64 lockLengthAfter;
    };
    // The steps share one box and depend on their order: the fourth removes "a", so the fifth
    // meets an empty map. Writes leave the lock length at 0, and deletes raise it to 1, 2 and 3
    // whether or not the key was present.
    const std::vector<Step> steps = {
        {"write same value", [&] { box.write(QStringLiteral("a"), QStringLiteral("1")); }, 0},
        {"write same value again", [&] { box.write(QStringLiteral("a"), QStringLiteral("1")); }, 0},
        {"delete absent key", [&] { box.remove(QStringLiteral("absent")); }, 1},
        {"delete present key", [&] { box.remove(QStringLiteral("a")); }, 2},
        {"delete on an empty map", [&] { box.remove(QStringLiteral("a")); }, 3},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const ino_t before = inodeOf(box.file());
        const QByteArray bytesBefore = box.rawBytes();
        step.change();
        EXPECT_NE(inodeOf(box.file()), before) << "the file was not republished";
        EXPECT_NE(box.rawBytes(), bytesBefore) << "a fresh nonce makes every rewrite differ";
        EXPECT_EQ(box.lockLength(), step.lockLengthAfter);
        EXPECT_TRUE(box.pendingFolders().isEmpty());
    }
    EXPECT_FALSE(box.read(QStringLiteral("a")).has_value());
    // Removing the last key leaves an encrypted empty object rather than no file.
    EXPECT_EQ(box.protector->unprotect(box.rawBytes()), QByteArray("{}"));
}

TEST(StoreRoundTrip, FilesAreKeptPrivateToTheUser)
{
    StoreSandbox box;
    box.write(QStringLiteral("k"), QStringLiteral("v"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(box.dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The same struct is reused, so a failed stat would leave the folder's mode in it; the
    // assertion stops the test before that is compared.
    ASSERT_EQ(::stat(QFile::encodeName(box.file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreRoundTrip, AStoreMadeUnderAnotherUsersKeyIsNeitherReadNorReplaced)
{
    StoreSandbox box;
    box.write(QStringLiteral("k"), QStringLiteral("v"));
    const QByteArray original = box.rawBytes();

    // Same folder, different key. Write and remove fail with the decryption message too, because
    // they must open the current map before changing it; going on without it would wipe the
    // entries they could not read.
    WindowsSecureStore other(WindowsSecureStore::Config{box.dir, UserBoundProtector::withKey(storeTestKey('o'))});
    EXPECT_EQ(failureOf([&] { runTask(other.read(QStringLiteral("k"))); }), QStringLiteral("Failure on CryptUnprotectData()"));
    EXPECT_EQ(failureOf([&] { runTask(other.write(QStringLiteral("k"), QStringLiteral("w"))); }),
              QStringLiteral("Failure on CryptUnprotectData()"));
    EXPECT_EQ(failureOf([&] { runTask(other.remove(QStringLiteral("k"))); }), QStringLiteral("Failure on CryptUnprotectData()"));
    EXPECT_EQ(box.rawBytes(), original);
    EXPECT_EQ(box.read(QStringLiteral("k")), QStringLiteral("v"));
}

TEST(StoreRoundTrip, FrontEndDispatchesToTheInstalledStore)
{
    StoreSandbox box;
    auto shared = std::make_shared<WindowsSecureStore>(WindowsSecureStore::Config{box.dir, box.protector});
    auto previous = SecureKeyValueStore::platformImplementation();
    SecureKeyValueStore::setPlatformImplementation(shared);
    // Built without any store of its own, so its calls can reach the box only through the
    // implementation installed above.
    const SecureKeyValueStore front;
    runTask(front.write(QStringLiteral("zarn_x_asset_preference_v402"), QStringLiteral("ZARN")));
    EXPECT_EQ(runTask(front.read(QStringLiteral("zarn_x_asset_preference_v402"))), QStringLiteral("ZARN"));
    runTask(front.deleteKey(QStringLiteral("zarn_x_asset_preference_v402")));
    EXPECT_FALSE(runTask(front.read(QStringLiteral("zarn_x_asset_preference_v402"))).has_value());
    SecureKeyValueStore::setPlatformImplementation(previous);
}

TEST(StoreRoundTrip, RegistrationInstallsTheFileStore)
{
    auto previous = SecureKeyValueStore::platformImplementation();
    // Cleared first, so that the store found below must come from registerWith and not from
    // earlier code.
    SecureKeyValueStore::setPlatformImplementation(nullptr);
    EXPECT_TRUE(WindowsSecureStore::registerWith());
    auto installed = std::dynamic_pointer_cast<WindowsSecureStore>(SecureKeyValueStore::platformImplementation());
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->storeFile().endsWith(QStringLiteral("/zarn-labs/zarn_x_app/secure_store.dat")));
    SecureKeyValueStore::setPlatformImplementation(previous);
}
