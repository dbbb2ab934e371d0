/*
 * Exercises the encryption that protects the store, what happens when its key file is damaged, and
 * how company and product names become a data folder. UserBoundProtector is called directly where
 * its own exception matters, and through DpapiEncryptor where the message text that callers see
 * matters, which failureOf returns for comparison. Keys are either made on disk inside a temporary
 * folder or taken from storeTestKey, so that a blob can be tried under a second key.
 */
#include "wallet/store_test_support.h"

#include "platform/app_data_location.h"

#include <sys/stat.h>

using namespace zarn;
using namespace zarn::test;

namespace {

// Keeps just the permission bits, so the file type does not disturb the comparison with 0700 or
// 0600. A failed stat gives 0, which matches neither.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

TEST(StoreProtector, FirstUseCreatesAPrivateKeyThatLaterInstancesShare)
{
    QTemporaryDir tmp;
    // None of these levels exists yet, so the path has to be created along with the key.
    const QString keyDir = tmp.path() + "/config/zarn-labs/zarn_x_app/user_protection";
    UserBoundProtector first(keyDir);
    // Opening a blob never makes a key: a lost key must not be silently replaced by a read.
    EXPECT_THROW(first.unprotect(QByteArray(40, 'x')), UserBoundProtectionError);
    EXPECT_FALSE(QFileInfo::exists(keyDir + "/master.key"));
    const QByteArray blob = first.protect("secret payload");

    EXPECT_EQ(modeOf(keyDir), 0700u);
    EXPECT_EQ(modeOf(keyDir + "/master.key"), 0600u);
    EXPECT_EQ(QFileInfo(keyDir + "/master.key").size(), 32);
    // Hidden files are counted too, as a leftover with a leading dot would otherwise go unnoticed.
    EXPECT_EQ(QDir(keyDir).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary key file may remain";

    UserBoundProtector second(keyDir);
    EXPECT_EQ(second.unprotect(blob), QByteArray("secret payload"));
    EXPECT_NE(first.protect("secret payload"), blob) << "every blob has a fresh nonce";
}

TEST(StoreProtector, BlobsOpenOnlyUnderTheirOwnKeyAndUntouched)
{
    auto mine = UserBoundProtector::withKey(storeTestKey('a'));
    const QByteArray plaintext = "{\"zarn_ui_locale_v1\":\"tr\"}";
    const QByteArray blob = mine->protect(plaintext);
    // The plaintext is 26 bytes, so the blob is 55: version at offset 0, nonce at 1 to 12,
    // ciphertext at 13 to 38, tag at 39 to 54.
    ASSERT_EQ(blob.size(), 1 + 12 + plaintext.size() + 16);
    EXPECT_EQ(blob.at(0), char(0x01));
    EXPECT_EQ(mine->unprotect(blob), plaintext);

    struct Case {
        const char *name;
        QByteArray blob;
        std::shared_ptr<UserBoundProtector> opener;
    };
    const auto flipped = [&](int at) {
        QByteArray b = blob;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    // Each flip hits one part of the layout: 0, 5, 20 and 54. The truncated blob still has 54
    // bytes, enough for all parts, while 20 is below the 29 that version, nonce and tag need by
    // themselves.
    const std::vector<Case> cases = {
        {"another user's key", blob, UserBoundProtector::withKey(storeTestKey('b'))},
        {"version byte changed", flipped(0), mine},
        {"nonce changed", flipped(5), mine},
        {"ciphertext changed", flipped(20), mine},
        {"tag changed", flipped(int(blob.size()) - 1), mine},
        {"truncated", blob.left(blob.size() - 1), mine},
        {"shorter than a header", blob.left(20), mine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.opener->unprotect(c.blob), UserBoundProtectionError);
        // Through the wrapper, every cause must end in the same message.
        const DpapiEncryptor encryptor(c.opener);
        EXPECT_EQ(failureOf([&] { encryptor.decrypt(c.blob); }), QStringLiteral("Failure on CryptUnprotectData()"));
    }
}

TEST(StoreProtector, ABrokenKeyFileFailsClosedAndIsNeverReplaced)
{
    QTemporaryDir tmp;
    const QString keyDir = tmp.path() + "/keys";
    QDir().mkpath(keyDir);
    QFile key(keyDir + "/master.key");
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
    key.close();

    const DpapiEncryptor encryptor(std::make_shared<UserBoundProtector>(keyDir));
    EXPECT_EQ(failureOf([&] { encryptor.encrypt("{}"); }), QStringLiteral("Failure on CryptProtectData()"));
    EXPECT_EQ(failureOf([&] { encryptor.decrypt(QByteArray(40, 'x')); }), QStringLiteral("Failure on CryptUnprotectData()"));
    // Reopened after both failing calls, to show that neither of them wrote a new key over the bad
    // one.
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), QByteArray("short"));

    // The key is still broken here, yet empty input gets its own message, so emptiness has to be
    // checked before the key problem is reported.
    EXPECT_EQ(failureOf([&] { encryptor.encrypt({}); }), QStringLiteral("Plaintext must not be empty."));
    EXPECT_EQ(failureOf([&] { encryptor.decrypt({}); }), QStringLiteral("Encrypted data must not be empty."));
}

TEST(StoreLocation, FolderNamesAreCleanedAndCaseIsKept)
{
    struct Case {
        QString input;
        std::optional<QString> cleaned;
    };
    // Nine forbidden characters each become one underscore, and trailing dots and spaces are
    // dropped. A name with nothing left gives nullopt, not an empty string.
    const std::vector<Case> cases = {
        {"zarn-labs", QStringLiteral("zarn-labs")},
        {"Zarn Labs", QStringLiteral("Zarn Labs")},
        {"a<b>c:d\"e/f\\g|h?i*j", QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {"trailing. . ", QStringLiteral("trailing")},
        {" . ", std::nullopt},
        {"", std::nullopt},
        {QString(300, QChar('x')), QString(255, QChar('x'))},
        {"Şirket ÇÖ", QStringLiteral("Şirket ÇÖ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(AppDataLocation::cleanName(c.input), c.cleaned);
    }

    struct PathCase {
        QString company;
        QString product;
        QString expected;
    };
    // "..." cleans to nothing, so the company level is left out and the product folder sits
    // directly under the data home.
    const std::vector<PathCase> paths = {
        {"zarn-labs", "zarn_x_app", "/home/u/.local/share/zarn-labs/zarn_x_app"},
        {"Zarn:Labs.", "zarn_x_app", "/home/u/.local/share/Zarn_Labs/zarn_x_app"},
        {"...", "zarn_x_app", "/home/u/.local/share/zarn_x_app"},
    };
    for (const auto &p : paths) {
        SCOPED_TRACE(p.company.toStdString());
        EXPECT_EQ(AppDataLocation::applicationSupportDirectory("/home/u/.local/share", p.company, p.product), p.expected);
    }
    // No data home: no folder at all rather than one under the root or the working folder.
    EXPECT_EQ(AppDataLocation::applicationSupportDirectory("", "zarn-labs", "zarn_x_app"), QString());
    EXPECT_EQ(AppDataLocation::applicationSupportDirectory("relative/share", "zarn-labs", "zarn_x_app"), QString());
    StoreSandbox box;
    // A folder name of blanks counts as no folder.
    WindowsSecureStore nowhere(WindowsSecureStore::Config{QStringLiteral("  "), box.protector});
    EXPECT_EQ(failureOf([&] { runTask(nowhere.read(QStringLiteral("k"))); }), QStringLiteral("Cannot resolve secure storage directory"));
    EXPECT_EQ(failureOf([&] { runTask(nowhere.write(QStringLiteral("k"), QStringLiteral("v"))); }),
              QStringLiteral("Cannot resolve secure storage directory"));
    EXPECT_TRUE(AppDataLocation::applicationSupportDirectory().endsWith("/zarn-labs/zarn_x_app"));
}
