/*
 * Puts store files, folders and lock files into unusable or extreme states and checks how the
 * store fails. A typical test arranges the state on disk, records it, runs read, write and remove,
 * compares the failure texts, and then compares the disk with the record. Other tests go below the
 * store, to the lock, its permits and the snapshot readers, to show that these refuse by
 * themselves. The paths are built with POSIX calls such as link, symlink and truncate, so the
 * tests need a file system that supports them.
 */
#include "wallet/store_test_support.h"

#include "wallet/store/atomic_file_writer.h"
#include "wallet/store/vault_directory.h"
#include "wallet/store/vault_file_lock.h"

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace zarn;
using namespace zarn::test;

namespace {

// A snapshot of one path for before-and-after comparison. The inode reveals a file replaced by
// another with equal bytes, and the link count a name added or removed.
struct FileState {
    bool exists = false;
    QByteArray bytes;
    ino_t inode = 0;
    nlink_t links = 0;
    // Defaulted, so a field added later joins the comparison by itself.
    bool operator==(const FileState &) const = default;
};

FileState stateOf(const QString &path)
{
    FileState s;
    struct stat st {};
    // lstat does not follow a link in the last place, so a symbolic link is described itself and
    // not its target. Any failure gives the default state, with exists false.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.inode = st.st_ino;
    s.links = st.st_nlink;
    QFile f(path);
    // Opening a link would read its target, and a folder has no bytes to read; for both, bytes
    // stays empty and the inode and link count alone identify them.
    if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
        s.bytes = f.readAll();
    return s;
}

// A failed ASSERT returns from this helper only. The caller runs on unless it asks gtest for a
// fatal failure.
void symlinkOrFail(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

} // namespace

// Every way the file can be unusable: each operation fails with its own text and
// the file is left exactly as it was.
TEST(StoreErrors, UnusableFilesFailEveryOperationAndStayUntouched)
{
    // The three texts are separate because a zero-length file is worded one way for reads and
    // another for changes.
    struct Case {
        const char *name;
        std::function<void(StoreSandbox &)> arrange;
        QString readError, writeError, deleteError;
    };
    // The plaintext is captured by value, since the returned function is called long after this
    // one has ended.
    const auto planted = [](QByteArray plaintext) { return [plaintext](StoreSandbox &b) { b.plantPlaintext(plaintext); }; };
    // Syntax is judged before value types: the object with a number value that is then cut off
    // fails as an invalid payload, not for its number.
    const std::vector<Case> cases = {
        {"zero-length file",
         [](StoreSandbox &b) {
             QDir().mkpath(b.dir);
             QFile f(b.file());
             // Opening for writing creates the file, and closing it at the end of the scope leaves
             // it with zero bytes.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "Empty encrypted vault payload.", "Existing vault is empty.", "Existing vault is empty."},
        {"JSON list", planted(R"(["a","b"])"), "Vault JSON must be an object.", "Vault JSON must be an object.",
         "Vault JSON must be an object."},
        {"number value", planted(R"({"a":"x","b":1})"), "Vault entries must contain string keys and values.",
         "Vault entries must contain string keys and values.", "Vault entries must contain string keys and values."},
        {"null value", planted(R"({"a":null})"), "Vault entries must contain string keys and values.",
         "Vault entries must contain string keys and values.", "Vault entries must contain string keys and values."},
        {"nested object value", planted(R"({"a":{"b":"c"}})"), "Vault entries must contain string keys and values.",
         "Vault entries must contain string keys and values.", "Vault entries must contain string keys and values."},
        {"array value", planted(R"({"a":["x"]})"), "Vault entries must contain string keys and values.",
         "Vault entries must contain string keys and values.", "Vault entries must contain string keys and values."},
        {"top-level string", planted(R"("text")"), "Vault JSON must be an object.", "Vault JSON must be an object.",
         "Vault JSON must be an object."},
        {"number value, then cut off", planted(R"({"a":1,"k":"v")"), "Invalid encrypted vault payload.",
         "Invalid encrypted vault payload.", "Invalid encrypted vault payload."},
        {"trailing text", planted(R"({"k":"v"} x)"), "Invalid encrypted vault payload.", "Invalid encrypted vault payload.",
         "Invalid encrypted vault payload."},
        {"malformed JSON", planted(R"({"a":"b")"), "Invalid encrypted vault payload.", "Invalid encrypted vault payload.",
         "Invalid encrypted vault payload."},
        {"invalid UTF-8", planted("{\"a\":\"\xff\xfe\"}"), "Invalid encrypted vault payload.", "Invalid encrypted vault payload.",
         "Invalid encrypted vault payload."},
        {"not a protected blob",
         [](StoreSandbox &b) {
             QDir().mkpath(b.dir);
             QFile f(b.file());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Readable JSON, but not protected, so the failure comes from the decryption step
             // before any parsing.
             f.write("{\"plain\":\"text\"}");
         },
         "Failure on CryptUnprotectData()", "Failure on CryptUnprotectData()", "Failure on CryptUnprotectData()"},
        {"hard-linked store file",
         [](StoreSandbox &b) {
             b.write(QStringLiteral("k"), QStringLiteral("v"));
             // The second name lies outside the store folder, so nothing in the folder looks
             // unusual; the file's link count of 2 is what gives it away.
             ASSERT_EQ(::link(QFile::encodeName(b.file()).constData(), QFile::encodeName(b.tmp.path() + "/second-name").constData()), 0);
         },
         "Invalid secure storage snapshot", "Invalid secure storage snapshot", "Invalid secure storage snapshot"},
        {"store file is a symbolic link",
         [](StoreSandbox &b) {
             StoreSandbox other;
             other.write(QStringLiteral("k"), QStringLiteral("v"));
             // The link gets a copy under b's own folder as its target, because other ends with
             // this lambda.
             QFile::copy(other.file(), b.tmp.path() + "/elsewhere.dat");
             QDir().mkpath(b.dir);
             symlinkOrFail(b.tmp.path() + "/elsewhere.dat", b.file());
         },
         "Invalid secure storage snapshot", "Invalid secure storage snapshot", "Invalid secure storage snapshot"},
        {"folder in the store file's place",
         [](StoreSandbox &b) { QDir().mkpath(b.file()); },
         "Cannot open secure storage snapshot", "Cannot open secure storage snapshot", "Cannot open secure storage snapshot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreSandbox box;
        c.arrange(box);
        // An ASSERT inside arrange leaves only the lambda. Without this check the operations would
        // run on a half-built sandbox.
        if (::testing::Test::HasFatalFailure())
            return;
        const FileState before = stateOf(box.file());
        // A missing file would compare equal to a missing file afterwards, and the check for an
        // untouched file would prove nothing.
        ASSERT_TRUE(before.exists);

        // All three run on the same file, so this also shows that no failed operation repairs or
        // replaces it for the next one.
        EXPECT_EQ(failureOf([&] { box.read(QStringLiteral("k")); }), c.readError);
        EXPECT_EQ(failureOf([&] { box.write(QStringLiteral("k"), QStringLiteral("new")); }), c.writeError);
        EXPECT_EQ(failureOf([&] { box.remove(QStringLiteral("k")); }), c.deleteError);

        // Writing a new value could have started a fresh store here; the same inode and bytes show
        // that it did not.
        EXPECT_EQ(stateOf(box.file()), before) << "the store touched a file it cannot decode";
        EXPECT_TRUE(box.pendingFolders().isEmpty());
    }
}

// A store folder reached through a link (the nearest thing to a junction) is refused
// by every operation, also when the link sits higher up the chain.
TEST(StoreErrors, LinkedFoldersAreRefused)
{
    // The store is opened at storeFolder. When that equals linkFolder the store folder itself is
    // the link; otherwise the link is one level above it.
    struct Case {
        const char *name;
        QString realFolder; // relative to the sandbox
        QString linkFolder;
        QString storeFolder;
    };
    const std::vector<Case> cases = {
        {"store folder is a link", "real", "store", "store"},
        {"a parent folder is a link", "real-parent", "linked-parent", "linked-parent/store"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        QDir(tmp.path()).mkpath(c.realFolder + "/store");
        // The first case links store to real/store. The second links linked-parent to real-parent,
        // so linked-parent/store leads to real-parent/store. Both paths end at a folder with a
        // working store.
        symlinkOrFail(tmp.path() + "/" + c.realFolder + (c.storeFolder == c.linkFolder ? "/store" : ""), tmp.path() + "/" + c.linkFolder);
        // A valid store behind the link: it must still not be used through it.
        auto protector = UserBoundProtector::withKey(storeTestKey());
        // Both stores share one protector, so a refusal through the link cannot come from a
        // differing key.
        WindowsSecureStore real(WindowsSecureStore::Config{tmp.path() + "/" + c.realFolder + "/store", protector});
        runTask(real.write(QStringLiteral("k"), QStringLiteral("v")));
        const QString realFile = tmp.path() + "/" + c.realFolder + "/store/secure_store.dat";
        const FileState before = stateOf(realFile);

        WindowsSecureStore linked(WindowsSecureStore::Config{tmp.path() + "/" + c.storeFolder, protector});
        const QString expected = QStringLiteral("Invalid secure storage directory");
        EXPECT_EQ(failureOf([&] { runTask(linked.read(QStringLiteral("k"))); }), expected);
        EXPECT_EQ(failureOf([&] { runTask(linked.write(QStringLiteral("k"), QStringLiteral("w"))); }), expected);
        EXPECT_EQ(failureOf([&] { runTask(linked.remove(QStringLiteral("k"))); }), expected);
        // The refused write and remove would have changed this file had they gone through the
        // link.
        EXPECT_EQ(stateOf(realFile), before);
        EXPECT_FALSE(QFileInfo::exists(realFile + ".lock.tmp"));
    }
}

// Lock files that are not plain single-name files stop every change before anything is read.
TEST(StoreErrors, UnusableLockFilesStopEveryChange)
{
    // One text per case is enough, since write, remove and the lock itself are expected to fail
    // alike.
    struct Case {
        const char *name;
        std::function<void(StoreSandbox &)> arrange;
        QString changeError;
    };
    const std::vector<Case> cases = {
        {"hard-linked lock file",
         [](StoreSandbox &b) {
             // Removing an absent key still creates the lock file, but no store file, as the check
             // on box.file() below confirms.
             b.remove(QStringLiteral("x"));
             ASSERT_EQ(::link(QFile::encodeName(b.lockFile()).constData(), QFile::encodeName(b.tmp.path() + "/lock2").constData()), 0);
         },
         "Invalid vault lock file"},
        {"lock file is a symbolic link",
         [](StoreSandbox &b) {
             QDir().mkpath(b.dir);
             // Creates an empty target, so the link is refused for being a link and not for
             // leading nowhere.
             QFile(b.tmp.path() + "/target").open(QIODevice::WriteOnly);
             symlinkOrFail(b.tmp.path() + "/target", b.lockFile());
         },
         "Invalid vault lock file"},
        {"folder in the lock file's place", [](StoreSandbox &b) { QDir().mkpath(b.lockFile()); }, "Cannot open vault lock"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreSandbox box;
        c.arrange(box);
        EXPECT_EQ(failureOf([&] { box.write(QStringLiteral("k"), QStringLiteral("v")); }), c.changeError);
        EXPECT_EQ(failureOf([&] { box.remove(QStringLiteral("k")); }), c.changeError);
        EXPECT_FALSE(QFileInfo::exists(box.file()));

        // The lock itself refuses them too, for callers that come straight to it.
        const QString lockError = c.changeError;
        // Tells a refusal before the action from one after it had already started.
        bool ran = false;
        EXPECT_EQ(failureOf([&] {
                      runTask(VaultFileLock::runLockedWithPermit(box.lockFile(), [&](std::shared_ptr<VaultLockPermit>) -> QCoro::Task<void> {
                          ran = true;
                          co_return;
                      }));
                  }),
                  lockError);
        EXPECT_FALSE(ran);
    }
}

// A permit is tied to one lock path and to the running time of its action. Inside the action it
// refuses another path; afterwards the kept copy refuses even its own.
TEST(StoreErrors, PermitsAreOnlyGoodForTheirOwnLockWhileTheActionRuns)
{
    StoreSandbox box;
    // The lock does not create its folder, so it has to be there first.
    QDir().mkpath(box.dir);
    std::shared_ptr<VaultLockPermit> kept;
    QString insideOtherFile;
    runTask(VaultFileLock::runLockedWithPermit(box.lockFile(), [&](std::shared_ptr<VaultLockPermit> permit) -> QCoro::Task<void> {
        // Sharing ownership keeps the permit object alive past the action, so the later calls
        // reach a real but inactive permit and not a dangling one.
        kept = permit;
        insideOtherFile = failureOf([&] { permit->assertValidFor(box.dir + "/other.dat.lock"); });
        co_return;
    }));
    EXPECT_EQ(insideOtherFile, QStringLiteral("Vault lock permit belongs to another file."));
    ASSERT_TRUE(kept);
    EXPECT_EQ(failureOf([&] { kept->assertValidFor(box.lockFile()); }), QStringLiteral("Vault lock permit is no longer active."));
    EXPECT_EQ(failureOf([&] { kept->advanceGeneration(); }), QStringLiteral("Vault lock permit is no longer active."));
    EXPECT_EQ(failureOf([&] {
                  LockedAtomicFileWriter::replaceUnderLock(box.file(), "x", *kept, {}, std::nullopt);
              }),
              QStringLiteral("Vault lock permit is no longer active."));
    // The lock file exists by now, but its length is the generation: still 0, because the late
    // advanceGeneration was refused before it could add to it.
    EXPECT_EQ(box.lockLength(), 0);
}

TEST(StoreErrors, MissingFoldersAreCreatedByChangesOnly)
{
    // Two folder levels are missing, so creating even the upper one would be noticed below.
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/missing/deeper/secure_store.dat";
    bool called = false;
    // A missing store is still reported to the callback, as an observation without bytes or
    // directory. The returned 0 is just a placeholder for the callback's result.
    readValidatedWindowsVault(file, [&](const WindowsVaultObservation &o) {
        called = true;
        EXPECT_TRUE(o.generation.isMissing());
        EXPECT_FALSE(o.bytes.has_value());
        EXPECT_FALSE(o.directory.has_value());
        return 0;
    });
    // The expectations inside the callback count for nothing if it is not called.
    EXPECT_TRUE(called);
    EXPECT_FALSE(readWindowsVaultSnapshot(file).has_value());
    EXPECT_TRUE(readWindowsVaultGeneration(file + ".lock").isMissing());
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/missing"));

    // Going straight to the lock does not create folders either; a direct caller must make them
    // beforehand.
    EXPECT_EQ(failureOf([&] {
                  runTask(VaultFileLock::runLockedWithPermit(tmp.path() + "/missing/secure_store.dat.lock",
                                                                 [](std::shared_ptr<VaultLockPermit>) -> QCoro::Task<void> { co_return; }));
              }),
              QStringLiteral("Lock directory does not exist"));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/missing"));
}

// Folders are walked one name at a time from the root, so a store deeper than
// PATH_MAX works like any other.
TEST(StoreErrors, AStoreBeyondThePathLimitWorks)
{
    QTemporaryDir tmp;
    QString dir = tmp.path();
    // Twenty names of 240 characters plus a slash give 20 * 241 = 4820 bytes on top of the
    // temporary folder, past 4096 in total, while a single name stays under the usual limit of
    // 255.
    for (int i = 0; i < 20; ++i)
        dir += QLatin1Char('/') + QString(240, QChar(u'a' + i));
    ASSERT_GT(QFile::encodeName(dir).size(), 4096);
    WindowsSecureStore store(WindowsSecureStore::Config{dir, UserBoundProtector::withKey(storeTestKey())});
    // The first write also has to create the twenty folders.
    runTask(store.write(QStringLiteral("k"), QStringLiteral("v")));
    runTask(store.write(QStringLiteral("k2"), QStringLiteral("v2")));
    runTask(store.remove(QStringLiteral("k")));
    EXPECT_FALSE(runTask(store.read(QStringLiteral("k"))).has_value());
    EXPECT_EQ(runTask(store.read(QStringLiteral("k2"))), QStringLiteral("v2"));
    // Two writes and one remove leave a length of 1: a remove advances the generation, a write
    // does not.
    EXPECT_EQ(readWindowsVaultGeneration(dir + "/secure_store.dat.lock").length, 1);
    // QTemporaryDir removes by full path, which fails this deep; rm walks relative to each folder.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tmp.path()});
}

// A file far larger than any store is refused before it is read into memory: every
// operation fails with a format error and the file keeps its size and identity.
TEST(StoreErrors, AnOversizedStoreFileIsRefusedBeforeItIsRead)
{
    struct Case {
        const char *name;
        off_t size;
    };
    // The first size is the smallest one above the limit. In the second, off_t is applied before
    // the shift, since 8 << 40 does not fit an int.
    const std::vector<Case> cases = {
        {"one byte over the cap", off_t(kMaxStoreFileBytes) + 1},
        {"8 TB sparse file", off_t(8) << 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreSandbox box;
        box.write(QStringLiteral("k"), QStringLiteral("v"));
        // Growing by truncate stores no data blocks, so even the huge file costs almost no disk.
        // Where the file system refuses the size, the case is marked failed and the next one still
        // runs.
        if (::truncate(QFile::encodeName(box.file()).constData(), c.size) != 0) {
            ADD_FAILURE() << "cannot make a sparse file of this size here";
            continue;
        }
        // Plain stat is used here because stateOf would read the whole file into memory.
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(box.file()).constData(), &before), 0);

        // Gives nullopt when the call succeeds, which then differs from the expected kind.
        // Exceptions of other types pass through and fail the test.
        const auto kindOf = [](const std::function<void()> &call) -> std::optional<SecureStoreException::Kind> {
            try {
                call();
            } catch (const SecureStoreException &e) {
                return e.kind();
            }
            return std::nullopt;
        };
        const auto format = std::optional(SecureStoreException::Kind::Format);
        EXPECT_EQ(kindOf([&] { box.read(QStringLiteral("k")); }), format);
        EXPECT_EQ(kindOf([&] { box.write(QStringLiteral("k"), QStringLiteral("new")); }), format);
        EXPECT_EQ(kindOf([&] { box.remove(QStringLiteral("k")); }), format);
        EXPECT_EQ(failureOf([&] { box.read(QStringLiteral("k")); }),
                  QStringLiteral("Secure storage snapshot is larger than %1 bytes").arg(kMaxStoreFileBytes));

        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(box.file()).constData(), &after), 0);
        // Size, inode and the nanosecond part of the modification time together show that the file
        // was neither cut, replaced nor rewritten.
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(box.pendingFolders().isEmpty());
    }
}
