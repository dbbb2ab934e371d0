/*
 * Keeps a string-to-string map as one encrypted JSON file. Loading resolves the path, decrypts
 * what is there and checks its shape; a missing file gives an empty map. A change enters through
 * mutate, which samples the lock file's generation while the directories are pinned, then goes to
 * updateExisting, which works under the lock and either rewrites the vault or creates it. The byte
 * buffers that hold plaintext on the way are wiped. Failures leave as exceptions, so a caller gets
 * the resulting map only once the write has returned.
 */
#include "storage/dpapi_json_file_map_storage.h"

#include "platform/app_data_location.h"
#include "storage/atomic_file_writer.h"
#include "storage/vault_file_lock.h"

#include <QDebug>

#include <openssl/crypto.h>

namespace zarn {

using vault_posix::absolutePath;
using vault_posix::fileSystemError;
using vault_posix::parentOf;

namespace {

SecureStoreException formatError(const char *text)
{
    return SecureStoreException(SecureStoreException::Kind::Format, QString::fromUtf8(text));
}

// Declare it after the array it refers to: locals die in reverse order, so the bytes are
// overwritten before they are freed, also when an exception unwinds. A plain memset on dying
// memory could be optimised away.
struct Scrub {
    QByteArray &bytes;
    ~Scrub() { OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size())); }
};

} // namespace

VaultMap DpapiAtomicVault::decodeEncrypted(const QByteArray &bytes) const
{
    if (bytes.isEmpty())
        throw formatError("Empty encrypted vault payload.");
    QByteArray plaintext = m_encryptor.decrypt(bytes);
    Scrub scrub{plaintext};
    // With parser exceptions switched off, malformed JSON yields a discarded value, so the caller
    // sees a Format error and not a parser exception.
    VaultMap map = VaultMap::parse(plaintext.cbegin(), plaintext.cend(), nullptr, false);
    if (map.is_discarded())
        throw formatError("Invalid encrypted vault payload.");
    if (!map.is_object())
        throw formatError("Vault JSON must be an object.");
    for (const auto &item : map.items()) {
        if (!item.value().is_string())
            throw formatError("Vault entries must contain string keys and values.");
    }
    return map;
}

VaultMap DpapiAtomicVault::readExisting(const QString &file) const
{
    const auto bytes = readWindowsVaultSnapshot(file);
    // Missing and empty are separate errors here, whereas load answers a missing file with an
    // empty map.
    if (!bytes)
        throw fileSystemError("Existing vault is missing.", absolutePath(file), ENOENT);
    if (bytes->isEmpty())
        throw SecureStoreException(SecureStoreException::Kind::State, QStringLiteral("Existing vault is empty."), absolutePath(file));
    return decodeEncrypted(*bytes);
}

QByteArray DpapiAtomicVault::encodeEncrypted(const VaultMap &map) const
{
    std::string json = map.dump();
    QByteArray plaintext(json.data(), qsizetype(json.size()));
    // QByteArray has copied the text, so plaintext exists twice at this point; this copy is wiped
    // at once, the other by Scrub after encrypt has returned.
    OPENSSL_cleanse(json.data(), json.size());
    Scrub scrub{plaintext};
    return m_encryptor.encrypt(plaintext);
}

QCoro::Task<VaultMap> DpapiLockedMutation::updateExisting(QString file, WindowsVaultGeneration expected, bool firstCreation,
                                                          VaultChange change, bool ignoreMissing) const
{
    VaultMap result = VaultMap::object();
    const QString lockFile = file + QStringLiteral(".lock");
    VaultLockedAction locked = [&](std::shared_ptr<VaultLockPermit> permit) -> QCoro::Task<void> {
        if (!ignoreMissing) {
            // The expected generation was read before the lock was held. A different value means
            // the vault moved on in between, so the change is abandoned before anything is
            // written.
            if (!WindowsVaultGeneration::same(expected, readWindowsVaultGeneration(lockFile, true)))
                throw WindowsVaultGenerationChanged();
        } else {
            permit->advanceGeneration();
        }
        AtomicFileWriter::sweepStaleStages(file, *permit);

        const bool exists = withPinnedParents(file, [&](int dirFd) { return !isConfirmedMissing(dirFd, file); }).value_or(false);
        // The result stays an empty map, change is not called and no vault file is made.
        if (!exists && ignoreMissing)
            co_return;

        // A vault that appeared after firstCreation was computed is updated, not replaced by a new
        // one. With neither a file nor firstCreation, readExisting throws the missing-vault error
        // before change runs.
        if (!firstCreation || exists) {
            std::optional<WindowsVaultReplacementTarget> target;
            if (exists)
                target = readWindowsVaultReplacementTarget(file);
            VaultMap updated = m_vault.readExisting(file);
            change(updated);
            const QByteArray encrypted = m_vault.encodeEncrypted(updated);
            // The callback decrypts and validates the file at its path again and throws if it does
            // not decode; the map it yields is dropped.
            LockedAtomicFileWriter::replaceUnderLock(
                file, encrypted, *permit, [&] { (void)m_vault.readExisting(file); }, target);
            result = std::move(updated);
        } else {
            VaultMap created = VaultMap::object();
            change(created);
            DpapiInitialVault::createUnderLock(file, created, *permit, m_encryptor);
            result = std::move(created);
        }
        co_return;
    };
    co_await VaultMutation::run(file, std::move(locked));
    co_return result;
}

DpapiJsonFileMapStorage::DpapiJsonFileMapStorage(QString directory, std::shared_ptr<UserBoundProtector> protector)
    : m_directory(std::move(directory)), m_protector(std::move(protector))
{
}

QString DpapiJsonFileMapStorage::resolveFile() const
{
    if (m_directory.trimmed().isEmpty())
        throw fileSystemError("Cannot resolve secure storage directory", m_directory, ENOENT);
    const QString folder = absolutePath(m_directory);
    // Failures here surface as the pinning errors of the operation itself.
    AppDataLocation::createPrivatePath(folder);
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

VaultMap DpapiJsonFileMapStorage::load() const
{
    QString file;
    try {
        file = resolveFile();
        const DpapiAtomicVault vault(encryptor());
        return readValidatedWindowsVault(file, [&](const WindowsVaultObservation &observation) {
            if (!observation.bytes)
                return VaultMap::object();
            return vault.decodeEncrypted(*observation.bytes);
        });
    } catch (const SecureStoreException &e) {
        if (e.isFileSystemError())
            qWarning().noquote() << QStringLiteral("Encrypted vault read failed; file preserved: ") + file + QStringLiteral(". ") + e.message();
        else
            qWarning().noquote() << QStringLiteral("Encrypted vault validation failed; file preserved.");
        // Rethrown after logging, because an empty map returned here would make an unreadable
        // vault look like one without entries.
        throw;
    }
}

QCoro::Task<VaultMap> DpapiJsonFileMapStorage::mutate(VaultChange change, bool createIfMissing, bool ignoreMissing) const
{
    const QString file = resolveFile();
    const QString lockFile = file + QStringLiteral(".lock");
    VaultMap result = VaultMap::object();
    std::function<QCoro::Task<void>(const PinnedDirectories &)> pinnedAction = [&](const PinnedDirectories &pins) -> QCoro::Task<void> {
            const WindowsVaultGeneration expected = readWindowsVaultGenerationAt(pins.innermost(), lockFile, true);
            // With ignoreMissing set, createIfMissing has no effect, since updateExisting returns
            // on a missing file before it gets to creation.
            const bool firstCreation = createIfMissing && isConfirmedMissing(pins.innermost(), file);
            const DpapiLockedMutation mutation(DpapiAtomicVault(encryptor()), encryptor());
            result = co_await mutation.updateExisting(file, expected, firstCreation, change, ignoreMissing);
    };
    const bool pinned = co_await withWindowsVaultDirectories(file, std::move(pinnedAction), true);
    if (!pinned)
        throw fileSystemError("Secure storage directory missing", file, ENOENT);
    co_return result;
}

} // namespace zarn
