/*
 * Encrypts and opens blobs with AES-256-GCM under one master key, held in memory and loaded from a
 * key file on first need. protect() and unprotect() both pass through ensureKey() before they use
 * m_key. The lock covers only loading: once m_haveKey is set the key no longer changes, so the
 * cipher work reads it unlocked. The process-wide instance sits in a separate slot with its own
 * mutex.
 */
#include "platform/user_bound_protector.h"

#include "platform/app_data_location.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn {
namespace {

// Frees the context on each way out, a throw included. Allocation can fail, so users test ctx
// first; a copy would free it twice.
struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Closes the descriptor when the scope ends, also when fail() throws. The errno handed to fail()
// is read before that close can change it.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

[[noreturn]] void fail(const char *what, int osError) { throw UserBoundProtectionError(what, osError); }

// read() may return fewer bytes than asked or be interrupted, hence the loop. End of file before
// size bytes counts as failure.
bool readExact(int fd, std::uint8_t *out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Function-local statics are built on first call, so use during another file's static
// initialisation still works.
std::mutex &sharedMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<UserBoundProtector> &sharedSlot()
{
    static std::shared_ptr<UserBoundProtector> p;
    return p;
}

} // namespace

UserBoundProtector::UserBoundProtector(QString keyDirectory) : m_keyDirectory(std::move(keyDirectory)) {}

UserBoundProtector::UserBoundProtector(FixedKey, const QByteArray &masterKey)
{
    // The copy below trusts this length: a longer key would run past m_key, a shorter one would
    // leave zero bytes at its end.
    if (masterKey.size() != kKeySize)
        throw std::invalid_argument("master key must be 32 bytes");
    std::copy(masterKey.cbegin(), masterKey.cend(), reinterpret_cast<char *>(m_key.data()));
    // With this set, ensureKey() never goes to the file system, so the empty m_keyDirectory does
    // not matter.
    m_haveKey = true;
}

// Unlike a plain memset, OPENSSL_cleanse is not optimised away when the memory is about to be
// released.
UserBoundProtector::~UserBoundProtector() { OPENSSL_cleanse(m_key.data(), m_key.size()); }

std::shared_ptr<UserBoundProtector> UserBoundProtector::withKey(const QByteArray &masterKey)
{
    // make_shared cannot reach the private constructor.
    return std::shared_ptr<UserBoundProtector>(new UserBoundProtector(FixedKey{}, masterKey));
}

QString UserBoundProtector::defaultKeyDirectory()
{
    const QString config = AppDataLocation::userConfigDirectory();
    // An empty result is kept empty, so that loading fails with ENOENT instead of using
    // "/user_protection" at the root.
    return config.isEmpty() ? QString() : config + QStringLiteral("/user_protection");
}

std::shared_ptr<UserBoundProtector> UserBoundProtector::shared()
{
    std::lock_guard lock(sharedMutex());
    auto &slot = sharedSlot();
    // After setShared(nullptr) the next call builds a default protector again.
    if (!slot)
        slot = std::make_shared<UserBoundProtector>();
    return slot;
}

void UserBoundProtector::setShared(std::shared_ptr<UserBoundProtector> protector)
{
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(protector);
}

void UserBoundProtector::ensureKey(bool mayCreate)
{
    std::lock_guard lock(m_mutex);
    // If loading throws, m_haveKey stays false and the next call tries again.
    if (!m_haveKey)
        loadOrCreateKeyFile(mayCreate);
}

void UserBoundProtector::loadOrCreateKeyFile(bool mayCreate)
{
    if (m_keyDirectory.isEmpty())
        fail("no config folder for the master key", ENOENT);
    // Must come before the folder is created, so that opening a blob without a key leaves nothing
    // on disk.
    if (!mayCreate && !QFileInfo::exists(m_keyDirectory + QLatin1Char('/') + QLatin1String(kKeyFileName)))
        fail("no master key", ENOENT);
    if (!AppDataLocation::createPrivatePath(m_keyDirectory))
        fail("cannot create the key folder", errno);
    const QByteArray dirPath = QFile::encodeName(m_keyDirectory);
    Fd dir;
    // The later openat, renameat2 and unlinkat calls work relative to this descriptor, so they
    // stay in the folder checked here even if its path is changed meanwhile. O_NOFOLLOW refuses a
    // symlink as the last path component.
    dir.fd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd < 0)
        fail("cannot open the key folder", errno);
    struct stat dst {};
    if (::fstat(dir.fd, &dst) != 0 || dst.st_uid != ::geteuid())
        fail("key folder is not owned by this user", EPERM);
    // 077 picks the group and other bits: 0750 leaves 050 and is tightened to 0700, while 0700
    // leaves 0 and is not touched.
    if ((dst.st_mode & 077) != 0 && ::fchmod(dir.fd, 0700) != 0)
        fail("cannot restrict the key folder", errno);

    // The first pass opens an existing key or creates one; the second opens whichever file ended
    // up in place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Fd file;
        file.fd = ::openat(dir.fd, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file.fd >= 0) {
            struct stat st {};
            // A key file of the wrong size is refused, not replaced: a new key could not open the
            // blobs made under the old one.
            if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size != kKeySize)
                fail("the master key file is not valid", EINVAL);
            if (!readExact(file.fd, m_key.data(), m_key.size())) {
                OPENSSL_cleanse(m_key.data(), m_key.size());
                fail("cannot read the master key", errno);
            }
            m_haveKey = true;
            return;
        }
        // Only a missing file on the first pass leads to creation. Other errors, such as EACCES,
        // may mean that a key exists but cannot be read.
        if (errno != ENOENT || attempt > 0 || !mayCreate)
            fail("cannot open the master key", errno);

        // First use: write the new key under a private name, then move it into place
        // without replacing one that another process created meanwhile.
        std::array<std::uint8_t, kKeySize> fresh{};
        if (RAND_bytes(fresh.data(), int(fresh.size())) != 1)
            fail("no random bytes for the master key", 0);
        std::array<std::uint8_t, 8> tag{};
        RAND_bytes(tag.data(), int(tag.size()));
        char tmpName[64];
        std::snprintf(tmpName, sizeof tmpName, ".%s.%02x%02x%02x%02x%02x%02x%02x%02x.tmp", kKeyFileName, tag[0], tag[1], tag[2],
                      tag[3], tag[4], tag[5], tag[6], tag[7]);
        Fd tmp;
        // O_EXCL turns a clash of temporary names into an error, and mode 0600 applies from the
        // moment the file exists.
        tmp.fd = ::openat(dir.fd, tmpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (tmp.fd < 0) {
            OPENSSL_cleanse(fresh.data(), fresh.size());
            fail("cannot create the master key", errno);
        }
        // Synced before the rename, so the final name never points at contents that have not
        // reached the disk.
        const bool written = writeAll(tmp.fd, fresh.data(), fresh.size()) && ::fsync(tmp.fd) == 0;
        // Saved now because the cleanup calls below may overwrite errno.
        const int writeErr = errno;
        OPENSSL_cleanse(fresh.data(), fresh.size());
        if (!written) {
            ::unlinkat(dir.fd, tmpName, 0);
            fail("cannot write the master key", writeErr);
        }
        // A plain rename would replace a key another process has just published and strand its
        // blobs. EEXIST means that process won; its key is read on the next pass.
        if (::renameat2(dir.fd, tmpName, dir.fd, kKeyFileName, RENAME_NOREPLACE) != 0) {
            const int err = errno;
            ::unlinkat(dir.fd, tmpName, 0);
            if (err != EEXIST)
                fail("cannot publish the master key", err);
        }
        ::fsync(dir.fd);
        // Read back whichever key won, so every process uses the same one.
    }
    fail("cannot open the master key", ENOENT);
}

QByteArray UserBoundProtector::protect(const QByteArray &plaintext)
{
    ensureKey(true);
    std::array<std::uint8_t, kNonceSize> nonce{};
    // GCM breaks down if a nonce repeats under the same key, so each call draws a new one. Equal
    // plaintexts therefore give different blobs.
    if (RAND_bytes(nonce.data(), int(nonce.size())) != 1)
        fail("no random bytes for the nonce", 0);
    // Five bytes of plaintext give 1 + 12 + 5 + 16 = 34 bytes; an empty plaintext gives 29.
    QByteArray blob(1 + kNonceSize + plaintext.size() + kTagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    // Has to be set before encryption, which reads this byte back as associated data.
    out[0] = kBlobVersion;
    std::copy(nonce.begin(), nonce.end(), out + 1);

    CipherCtx c;
    int len = 0, total = 0;
    // The steps depend on their order: cipher, nonce length, key and nonce, associated data (the
    // update with a null output), plaintext, and the tag only after the final call. The first
    // failure skips the rest.
    const bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, m_key.data(), nonce.data()) == 1
        && EVP_EncryptUpdate(c.ctx, nullptr, &len, out, 1) == 1
        && EVP_EncryptUpdate(c.ctx, out + 1 + kNonceSize, &len, reinterpret_cast<const unsigned char *>(plaintext.constData()),
                             int(plaintext.size())) == 1
        && (total = len, EVP_EncryptFinal_ex(c.ctx, out + 1 + kNonceSize + total, &len) == 1)
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + 1 + kNonceSize + plaintext.size()) == 1;
    if (!ok)
        fail("encryption failed", 0);
    return blob;
}

QByteArray UserBoundProtector::unprotect(const QByteArray &blob)
{
    ensureKey(false);
    // The size test runs first, so at(0) is not reached on an empty blob. The minimum is 29 bytes,
    // a blob with no ciphertext.
    if (blob.size() < 1 + kNonceSize + kTagSize || std::uint8_t(blob.at(0)) != kBlobVersion)
        fail("not a protected blob of this version", 0);
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    // A 34-byte blob gives 34 - 1 - 12 - 16 = 5.
    const int ctLen = int(blob.size()) - 1 - kNonceSize - kTagSize;
    QByteArray plain(ctLen, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    std::array<unsigned char, kTagSize> tag{};
    std::copy(in + 1 + kNonceSize + ctLen, in + blob.size(), tag.begin());

    CipherCtx c;
    int len = 0;
    // The update writes plaintext before anything is verified; the tag is compared only in the
    // final call, so it must be set before that. A changed version byte, nonce, ciphertext or tag
    // fails there.
    const bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, m_key.data(), in + 1) == 1
        && EVP_DecryptUpdate(c.ctx, nullptr, &len, in, 1) == 1
        && EVP_DecryptUpdate(c.ctx, out, &len, in + 1 + kNonceSize, ctLen) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(c.ctx, out + len, &len) == 1;
    if (!ok) {
        // Whatever was decrypted so far is unverified, so it is wiped and never returned.
        OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
        fail("the blob does not authenticate under this user's key", 0);
    }
    return plain;
}

} // namespace zarn
