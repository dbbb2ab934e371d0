/*
 * Tests how a new store file is published: encrypted bytes are staged in a pending folder inside
 * the store's folder, checked, and then put in the store file's place. Files and folders are
 * swapped, linked or removed at chosen moments, and each refusal is recognised by its message. The
 * store's bytes are then examined, because a refusal must leave them as they were. The locked
 * writers need a permit, which underLock obtains, while the publisher and the stage preparation
 * are also called directly.
 */
#include "wallet/store_test_support.h"

#include "wallet/store/atomic_file_writer.h"
#include "wallet/store/vault_file_lock.h"

#include <unistd.h>

using namespace zarn;
using namespace zarn::test;

namespace {

// Gets a permit by running a mutation whose action just calls body. The permit is passed by
// reference, so body must not keep it after returning.
void underLock(const StoreSandbox &box, const std::function<void(const VaultLockPermit &)> &body)
{
    // A coroutine lambda keeps its captures in the closure, not in its own frame, so action has to
    // stay alive until runTask has finished.
    VaultLockedAction action = [&](std::shared_ptr<VaultLockPermit> permit) -> QCoro::Task<void> {
        body(*permit);
        co_return;
    };
    runTask(VaultMutation::run(box.file(), action));
}

// Puts another file in the store file's place (new inode), as another program might.
void swapStoreFile(const StoreSandbox &box, const QByteArray &content)
{
    // Written beside the store file, so the rename stays on one file system and replaces the file
    // in a single step.
    QFile f(box.file() + ".swap");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    ASSERT_EQ(::rename(QFile::encodeName(box.file() + ".swap").constData(), QFile::encodeName(box.file()).constData()), 0);
}

// Uses the box's own key, so these bytes decrypt properly and a refusal cannot be put down to a
// bad blob. Two calls with the same JSON give different bytes because of the nonce.
QByteArray encrypted(const StoreSandbox &box, const char *json) { return box.protector->protect(QByteArray(json)); }

} // namespace

// A failed publication must not leave a full encrypted copy of the store behind:
// it would keep secrets that later deletes removed from the store.
TEST(StoreStage, FailedReplacementsLeaveNoStagedCopy)
{
    // The first swaps after the target was read but before the writer is called; the second swaps
    // inside the callback the writer runs to check the current file.
    enum class When { BeforeExpectedCheck, DuringCurrentCheck };
    struct Case {
        const char *name;
        When when;
        // Swaps something in; returns where the file that must stay untouched now is.
        std::function<QString(const StoreSandbox &, const QByteArray &swappedIn)> tamper;
    };
    const auto swapFile = [](const StoreSandbox &b, const QByteArray &content) {
        swapStoreFile(b, content);
        return b.file();
    };
    // The store's folder moved away and a copy put in its place.
    const auto swapFolder = [](const StoreSandbox &b, const QByteArray &) {
        // The original store moves along with the folder and is the file that must stay untouched.
        // The copy left in its place has the same bytes, so comparing content could not reveal the
        // swap; identity has to.
        const QString moved = b.dir + ".moved";
        EXPECT_EQ(::rename(QFile::encodeName(b.dir).constData(), QFile::encodeName(moved).constData()), 0);
        QDir().mkpath(b.dir);
        QFile::copy(moved + "/secure_store.dat", b.file());
        return moved + "/secure_store.dat";
    };
    const std::vector<Case> cases = {
        {"store file swapped after its identity was captured", When::DuringCurrentCheck, swapFile},
        {"store file swapped before an expected identity is checked", When::BeforeExpectedCheck, swapFile},
        {"store folder swapped for a copy", When::DuringCurrentCheck, swapFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreSandbox box;
        box.write(QStringLiteral("k"), QStringLiteral("v"));
        const QByteArray original = box.rawBytes();
        const QByteArray swappedIn = encrypted(box, R"({"swapped":"in"})");
        QString failure, keptFile;
        underLock(box, [&](const VaultLockPermit &permit) {
            // Read before any tampering, so it describes the original file in each case.
            const WindowsVaultReplacementTarget target = readWindowsVaultReplacementTarget(box.file());
            if (c.when == When::BeforeExpectedCheck)
                keptFile = c.tamper(box, swappedIn);
            failure = failureOf([&] {
                LockedAtomicFileWriter::replaceUnderLock(
                    box.file(), encrypted(box, R"({"k":"new"})"), permit,
                    [&] {
                        if (c.when == When::DuringCurrentCheck)
                            keptFile = c.tamper(box, swappedIn);
                    },
                    target);
            });
        });
        EXPECT_EQ(failure, QStringLiteral("Vault replacement target changed"));
        QFile kept(keptFile);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray keptBytes = kept.readAll();
        // The file swaps must leave the swapped-in bytes, and the folder swap must leave the
        // original in the moved folder.
        EXPECT_TRUE(keptBytes == swappedIn || keptBytes == original) << "a file was replaced after all";
        EXPECT_NE(box.protector->unprotect(box.rawBytes()), QByteArray(R"({"k":"new"})"));
        EXPECT_TRUE(box.pendingFolders().isEmpty()) << "the staged copy was left on disk";
        // A stage made before the folder moved would have travelled with it, so the old folder is
        // searched as well. In the file swaps it does not exist and the list is simply empty.
        EXPECT_TRUE(QDir(box.dir + ".moved").entryList({QStringLiteral(".zarn_x_pending_*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    }
}

TEST(StoreStage, StaleStagesAreSweptUnderTheLockAndNothingOutsideIsTouched)
{
    StoreSandbox box;
    box.write(QStringLiteral("k"), QStringLiteral("v"));
    // Imitates what an interrupted writer leaves behind: a pending folder holding a copy of the
    // encrypted store.
    const auto makeStage = [&](const QString &name, bool extraFile) {
        QDir(box.dir).mkpath(name);
        QFile f(box.dir + "/" + name + "/encrypted.tmp");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(box.rawBytes());
        // With a second file inside, the folder is not empty once encrypted.tmp is gone, so it has
        // to survive.
        if (extraFile) {
            QFile other(box.dir + "/" + name + "/not-ours.txt");
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        }
    };
    // A link dressed up as a stage must not lead the sweep out of the folder.
    QDir(box.tmp.path()).mkpath("outside");
    // Has the very name the sweep deletes, so a sweep that followed the link would remove this
    // file.
    QFile outside(box.tmp.path() + "/outside/encrypted.tmp");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep me");
    outside.close();
    ASSERT_EQ(::symlink(QFile::encodeName(box.tmp.path() + "/outside").constData(),
                        QFile::encodeName(box.dir + "/.zarn_x_pending_link").constData()),
              0);

    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // A delete has to sweep as well, even when its key is absent.
    const std::vector<Step> steps = {
        {"write", [&] { box.write(QStringLiteral("k"), QStringLiteral("w")); }},
        {"delete", [&] { box.remove(QStringLiteral("absent")); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // Set up again for each step, since the sweep before removed the two dead folders. The
        // mixed folder is still there and only gets its encrypted.tmp back.
        makeStage(QStringLiteral(".zarn_x_pending_dead1"), false);
        makeStage(QStringLiteral(".zarn_x_pending_dead2"), false);
        makeStage(QStringLiteral(".zarn_x_pending_mixed"), true);
        step.change();
        // Both dead folders are gone. The link and the mixed folder remain, the latter without its
        // staged copy.
        EXPECT_EQ(box.pendingFolders(), (QStringList{QStringLiteral(".zarn_x_pending_link"), QStringLiteral(".zarn_x_pending_mixed")}));
        EXPECT_FALSE(QFileInfo::exists(box.dir + "/.zarn_x_pending_mixed/encrypted.tmp"));
        EXPECT_TRUE(QFileInfo::exists(box.dir + "/.zarn_x_pending_mixed/not-ours.txt")) << "the sweep is not recursive";
        QFile check(box.tmp.path() + "/outside/encrypted.tmp");
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), QByteArray("keep me"));
    }
    // The second step deleted a different key, so the value from the first step must still be
    // there.
    EXPECT_EQ(box.read(QStringLiteral("k")), QStringLiteral("w"));
}

TEST(StoreStage, PublisherRefusesStagesItCannotVouchFor)
{
    struct Case {
        const char *name;
        // Returns the staged path to publish after preparing (or breaking) it.
        std::function<QString(StoreSandbox &, const QByteArray &bytes)> stage;
        // Added to the true size to get the expected length, except that -1 is a marker for an
        // expected length of 0 and not for one byte less.
        qint64 lengthDelta;
        // Passes the digest of the bytes plus "x", which has the same effect as a stage altered
        // after it was hashed.
        bool wrongDigest;
        // False asks for a first creation. The box already holds a store, so that has to fail
        // instead of overwriting it.
        bool replaceExisting;
        QString error;
    };
    const auto prepared = [](StoreSandbox &b, const QByteArray &bytes) { return AtomicFileWriter::prepareTemporaryFile(b.file(), bytes); };
    const std::vector<Case> cases = {
        {"stage outside the destination folder",
         [](StoreSandbox &b, const QByteArray &bytes) {
             // The folder and file names have the right form and only the parent is wrong, so
             // names alone must not be enough.
             QDir(b.tmp.path()).mkpath("elsewhere/.zarn_x_pending_x");
             QFile f(b.tmp.path() + "/elsewhere/.zarn_x_pending_x/encrypted.tmp");
             f.open(QIODevice::WriteOnly);
             f.write(bytes);
             return f.fileName();
         },
         0, false, true, "Stage must be in the destination directory"},
        {"stage directly in the destination folder",
         [](StoreSandbox &b, const QByteArray &bytes) {
             // The right folder this time, but without the pending folder in between.
             QFile f(b.dir + "/encrypted.tmp");
             f.open(QIODevice::WriteOnly);
             f.write(bytes);
             return f.fileName();
         },
         0, false, true, "Stage must be in the destination directory"},
        {"zero expected length", prepared, -1, false, true, "Stage must be in the destination directory"},
        {"stage changed after hashing", prepared, 0, true, true, "Vault stage changed before publication"},
        {"stage longer than expected", prepared, -4, false, true, "Invalid vault stage"},
        {"stage with a second name",
         [&](StoreSandbox &b, const QByteArray &bytes) {
             // A hard link gives the staged file a second name, through which its content could
             // still be changed after the checks.
             const QString staged = prepared(b, bytes);
             ::link(QFile::encodeName(staged).constData(), QFile::encodeName(b.tmp.path() + "/stage-link").constData());
             return staged;
         },
         0, false, true, "Invalid vault stage"},
        {"stage missing", [](StoreSandbox &b, const QByteArray &) { QDir(b.dir).mkpath(".zarn_x_pending_gone"); return b.dir + "/.zarn_x_pending_gone/encrypted.tmp"; },
         0, false, true, "Cannot lock vault stage"},
        {"stage folder is a link",
         [&](StoreSandbox &b, const QByteArray &bytes) {
             // The folder is moved away and a link takes its name. The staged path still leads to
             // the same file with the right size and digest, so only a look at the folder itself
             // can tell.
             const QString staged = prepared(b, bytes);
             const QString folder = QFileInfo(staged).path();
             ::rename(QFile::encodeName(folder).constData(), QFile::encodeName(b.tmp.path() + "/moved-stage").constData());
             ::symlink(QFile::encodeName(b.tmp.path() + "/moved-stage").constData(), QFile::encodeName(folder).constData());
             return staged;
         },
         0, false, true, "Invalid vault directory"},
        {"first creation finds a file in place", prepared, 0, false, false, "Vault publication failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoreSandbox box;
        box.write(QStringLiteral("k"), QStringLiteral("v"));
        const QByteArray before = box.rawBytes();
        const QByteArray bytes = encrypted(box, R"({"k":"new"})");
        const QString staged = c.stage(box, bytes);
        // A delta of -4 expects four bytes fewer than the stage holds, which makes the stage too
        // long.
        const qint64 length = c.lengthDelta == -1 ? 0 : bytes.size() + c.lengthDelta;
        const QByteArray digest = c.wrongDigest ? vaultDigestHex(bytes + "x") : vaultDigestHex(bytes);
        EXPECT_EQ(failureOf([&] { VerifiedAtomicFilePublisher::publish(staged, box.file(), digest, length, c.replaceExisting); }), c.error);
        EXPECT_EQ(box.rawBytes(), before);
    }
}

TEST(StoreStage, WritersRefuseWhatTheyMustNotReplace)
{
    StoreSandbox box;
    const DpapiEncryptor encryptor(box.protector);
    // The cases put files straight into this folder, so it must exist before the first one is
    // arranged.
    QDir().mkpath(box.dir);
    struct Case {
        const char *name;
        // Brings the store file into the state the case needs. An empty function leaves it
        // missing, because the loop deletes it first.
        std::function<void(StoreSandbox &)> arrange;
        std::function<void(const VaultLockPermit &)> call;
        QString error;
    };
    // The case with empty bytes also runs without a store file, yet it must report the empty data,
    // so the input is checked before the file.
    const std::vector<Case> cases = {
        {"replacing a missing store file", [](StoreSandbox &) {},
         [&](const VaultLockPermit &p) { LockedAtomicFileWriter::replaceUnderLock(box.file(), "bytes", p, {}, std::nullopt); },
         "Existing vault is missing; replacement refused"},
        {"replacing an empty store file",
         [](StoreSandbox &b) { QFile f(b.file()); f.open(QIODevice::WriteOnly); },
         [&](const VaultLockPermit &p) { LockedAtomicFileWriter::replaceUnderLock(box.file(), "bytes", p, {}, std::nullopt); },
         "Existing vault is empty; replacement refused"},
        {"replacing with empty bytes", [](StoreSandbox &) {},
         [&](const VaultLockPermit &p) { LockedAtomicFileWriter::replaceUnderLock(box.file(), QByteArray(), p, {}, std::nullopt); },
         "Encrypted data must not be empty."},
        {"creating over an existing file",
         [](StoreSandbox &b) { QFile f(b.file()); f.open(QIODevice::WriteOnly); f.write("old"); },
         [&](const VaultLockPermit &p) { DpapiInitialVault::createUnderLock(box.file(), VaultMap{{"k", "v"}}, p, encryptor); },
         "Vault already exists. Creation refused."},
        {"a check of the current file that fails",
         [](StoreSandbox &b) { QFile f(b.file()); f.open(QIODevice::WriteOnly); f.write("old"); },
         [&](const VaultLockPermit &p) {
             // The exception thrown by the callback must reach the caller with its message
             // unchanged, and the stage must still be cleaned up.
             LockedAtomicFileWriter::replaceUnderLock(
                 box.file(), "bytes", p, [] { throw SecureStoreException(SecureStoreException::Kind::Format, "does not decode"); }, std::nullopt);
         },
         "does not decode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(box.file());
        c.arrange(box);
        const QByteArray before = box.rawBytes();
        // Compared separately, since an empty file and a missing one need not differ in their
        // bytes.
        const bool existed = QFileInfo::exists(box.file());
        QString failure;
        // The failure is caught inside the action, so the mutation around it ends normally.
        underLock(box, [&](const VaultLockPermit &p) { failure = failureOf([&] { c.call(p); }); });
        EXPECT_EQ(failure, c.error);
        EXPECT_EQ(QFileInfo::exists(box.file()), existed);
        EXPECT_EQ(box.rawBytes(), before);
        EXPECT_TRUE(box.pendingFolders().isEmpty());
    }
    QTemporaryDir tmp;
    // Preparing a stage does not create the destination folder; a missing one is an error.
    EXPECT_EQ(failureOf([&] { AtomicFileWriter::prepareTemporaryFile(tmp.path() + "/missing/secure_store.dat", "x"); }),
              QStringLiteral("Destination directory does not exist"));
}
