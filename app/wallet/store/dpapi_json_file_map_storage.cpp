/*
 * Reads and changes one encrypted file holding a JSON object of text to text. Reads take no lock:
 * load() and loadValue() both pass through validatedRead(), which hands the observed bytes to a
 * decoder for the whole map or for one key. Changes start in mutate(), which notes the clear
 * generation and whether the file is missing while the folders are pinned, then awaits
 * updateExisting(). That step repeats both checks under the lock before it decrypts, applies the
 * change and replaces or creates the file.
 */
#include "wallet/store/dpapi_json_file_map_storage.h"

#include "platform/app_data_location.h"
#include "wallet/store/atomic_file_writer.h"
#include "wallet/store/vault_file_lock.h"
#include "platform/bounded_json.h"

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

// Wipes a buffer it does not own, so it must be declared after that buffer: destruction runs in
// reverse order and the wipe comes before the memory is freed.
struct Scrub {
    QByteArray &bytes;
    ~Scrub() { OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size())); }
};

// Checks a plaintext the way the map decoder does, keeping only one key's value;
// a malformed text outranks a wrong shape, as when the whole map is parsed first.
class LookupSax final : public nlohmann::json_sax<VaultMap> {
public:
    explicit LookupSax(const std::string &wanted) : m_wanted(wanted) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t &) override { return scalar(); }
    bool binary(binary_t &) override { return scalar(); }
    // Keeps the value only directly inside the top object and right after the wanted key. For
    // {"a":"1","b":"2"} and wanted "b", key "a" leaves m_match false and "1" is skipped, then "b"
    // sets it and "2" is kept. A repeated key overwrites, so the last value wins.
    bool string(string_t &val) override
    {
        if (m_depth == 0)
            m_notObject = true;
        else if (m_depth == 1 && m_match)
            found = val;
        m_match = false;
        return true;
    }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t &val) override
    {
        m_match = m_depth == 1 && val == m_wanted;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            m_notObject = true;
        return open();
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        // Returning false stops the parser. The shape callbacks return true even after a
        // violation, so that a syntax error further on is still found.
        m_parseError = true;
        return false;
    }

    // The order of the tests decides which error is reported. For [1], the array sets m_notObject
    // and the number inside sets m_badEntry, and the caller is told that the JSON is not an
    // object.
    void raiseIfInvalid() const
    {
        if (m_parseError)
            throw formatError("Invalid encrypted vault payload.");
        if (m_notObject)
            throw formatError("Vault JSON must be an object.");
        if (m_badEntry)
            throw formatError("Vault entries must contain string keys and values.");
    }

    std::optional<std::string> found;

private:
    bool scalar()
    {
        if (m_depth == 0)
            m_notObject = true;
        else
            m_badEntry = true;
        m_match = false;
        return true;
    }
    bool open()
    {
        // The top container opens at depth 0 and is fine here; any container opened inside it is a
        // value that is not text, as the inner braces in {"a":{}}.
        if (m_depth >= 1)
            m_badEntry = true;
        ++m_depth;
        m_match = false;
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    // Refers to the caller's string, which must outlive the parse.
    const std::string &m_wanted;
    int m_depth = 0;
    bool m_match = false;
    bool m_notObject = false;
    bool m_badEntry = false;
    bool m_parseError = false;
};

} // namespace

std::optional<std::string> DpapiAtomicVault::lookupEncrypted(const QByteArray &bytes, const std::string &key) const
{
    if (bytes.isEmpty())
        throw formatError("Empty encrypted vault payload.");
    QByteArray plaintext = m_encryptor.decrypt(bytes);
    Scrub scrub{plaintext};
    LookupSax sax(key);
    // The return value can be ignored because a failed parse is remembered in m_parseError and
    // raised by the next call.
    VaultMap::sax_parse(plaintext.cbegin(), plaintext.cend(), &sax);
    sax.raiseIfInvalid();
    // The whole text has been checked by now, so an empty optional means a valid map without the
    // key.
    return std::move(sax.found);
}

VaultMap DpapiAtomicVault::decodeEncrypted(const QByteArray &bytes) const
{
    if (bytes.isEmpty())
        throw formatError("Empty encrypted vault payload.");
    QByteArray plaintext = m_encryptor.decrypt(bytes);
    Scrub scrub{plaintext};
    VaultMap map = parseBoundedJson<VaultMap>(plaintext, kMaxStoreFileBytes);
    if (map.is_discarded())
        throw formatError("Invalid encrypted vault payload.");
    if (!map.is_object())
        throw formatError("Vault JSON must be an object.");
    // JSON keys are strings by grammar, so only the values need testing. An empty object passes
    // and gives an empty map.
    for (const auto &item : map.items()) {
        if (!item.value().is_string())
            throw formatError("Vault entries must contain string keys and values.");
    }
    return map;
}

QByteArray requireExistingBytes(const QString &file)
{
    auto bytes = readWindowsVaultSnapshot(file);
    if (!bytes)
        throw fileSystemError("Existing vault is missing.", absolutePath(file), ENOENT);
    if (bytes->isEmpty())
        throw SecureStoreException(SecureStoreException::Kind::State, QStringLiteral("Existing vault is empty."), absolutePath(file));
    return std::move(*bytes);
}

VaultMap DpapiAtomicVault::readExisting(const QString &file) const { return decodeEncrypted(requireExistingBytes(file)); }

QByteArray DpapiAtomicVault::encodeEncrypted(const VaultMap &map) const
{
    // dump() throws on text that is not valid UTF-8, so such a map never reaches encryption. An
    // empty map becomes the two bytes {}, which encrypt() accepts as non-empty.
    std::string json = map.dump();
    // Copies the characters, so the std::string can be wiped at once while Scrub takes care of
    // this second copy, also when encrypt() throws.
    QByteArray plaintext(json.data(), qsizetype(json.size()));
    OPENSSL_cleanse(json.data(), json.size());
    Scrub scrub{plaintext};
    return m_encryptor.encrypt(plaintext);
}

QCoro::Task<VaultMap> DpapiLockedMutation::updateExisting(QString file, WindowsVaultGeneration expected, bool firstCreation,
                                                          VaultChange change, bool ignoreMissing) const
{
    VaultMap result = VaultMap::object();
    const QString lockFile = file + QStringLiteral(".lock");
    // Captures this coroutine's parameters and locals by reference. They stay alive because run()
    // is awaited below before the frame ends.
    VaultLockedAction locked = [&](std::shared_ptr<VaultLockPermit> permit) -> QCoro::Task<void> {
        if (!ignoreMissing) {
            // The expected generation was read before waiting for the lock. If a clear advanced it
            // in the meantime, this change is dropped with an exception instead of bringing data
            // back after the clear.
            if (!WindowsVaultGeneration::same(expected, readWindowsVaultGeneration(lockFile, true)))
                throw WindowsVaultGenerationChanged();
        } else {
            permit->advanceGeneration();
        }
        AtomicFileWriter::sweepStaleStages(file, *permit);

        // Only a confirmed absence counts as missing, so a doubtful answer leads to the update
        // path and not to creation. Parents that yield no result count as no file.
        const bool exists = withPinnedParents(file, [&](int dirFd) { return !isConfirmedMissing(dirFd, file); }).value_or(false);
        // Nothing to change, and the result stays an empty map; the generation has already been
        // advanced.
        if (!exists && ignoreMissing)
            co_return;

        // The file may have appeared since mutate() looked, so firstCreation with an existing file
        // becomes an update. With neither, readExisting() raises the missing-file error.
        if (!firstCreation || exists) {
            std::optional<WindowsVaultReplacementTarget> target;
            if (exists)
                target = readWindowsVaultReplacementTarget(file);
            VaultMap updated = m_vault.readExisting(file);
            change(updated);
            const QByteArray encrypted = m_vault.encodeEncrypted(updated);
            // The callback decrypts and checks the file's present content again; the looked-up
            // value is discarded, as only the exceptions matter.
            LockedAtomicFileWriter::replaceUnderLock(
                file, encrypted, *permit, [&] { (void)m_vault.lookupEncrypted(requireExistingBytes(file), {}); }, target);
            // Set only after the replacement has returned, so a caller never receives a map whose
            // write threw.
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

// The return type is deduced from the body, so this definition must stay above load() and
// loadValue(). The path is declared outside the try block for the log line, and is still empty
// there if resolveFile() itself threw.
template<typename Decode>
auto DpapiJsonFileMapStorage::validatedRead(Decode decode) const
{
    QString file;
    try {
        file = resolveFile();
        const DpapiAtomicVault vault(encryptor());
        return readValidatedWindowsVault(file, [&](const WindowsVaultObservation &observation) { return decode(vault, observation); });
    } catch (const SecureStoreException &e) {
        if (e.isFileSystemError())
            qWarning().noquote() << QStringLiteral("Encrypted vault read failed; file preserved: ") + file + QStringLiteral(". ") + e.message();
        else
            qWarning().noquote() << QStringLiteral("Encrypted vault validation failed; file preserved.");
        throw;
    }
}

VaultMap DpapiJsonFileMapStorage::load() const
{
    return validatedRead([](const DpapiAtomicVault &vault, const WindowsVaultObservation &observation) {
        return observation.bytes ? vault.decodeEncrypted(*observation.bytes) : VaultMap::object();
    });
}

std::optional<std::string> DpapiJsonFileMapStorage::loadValue(const std::string &key) const
{
    // The return type is spelled out because the two returns have different types. A missing file
    // and a missing key both give nothing.
    return validatedRead([&](const DpapiAtomicVault &vault, const WindowsVaultObservation &observation) -> std::optional<std::string> {
        if (!observation.bytes)
            return std::nullopt;
        return vault.lookupEncrypted(*observation.bytes, key);
    });
}

QCoro::Task<VaultMap> DpapiJsonFileMapStorage::mutate(VaultChange change, bool createIfMissing, bool ignoreMissing) const
{
    const QString file = resolveFile();
    const QString lockFile = file + QStringLiteral(".lock");
    VaultMap result = VaultMap::object();
    std::function<QCoro::Task<void>(const PinnedDirectories &)> pinnedAction = [&](const PinnedDirectories &pins) -> QCoro::Task<void> {
            // Must be read before the lock is awaited; read later, it would already include a
            // clear that happened during the wait and the comparison under the lock would miss it.
            const WindowsVaultGeneration expected = readWindowsVaultGenerationAt(pins.innermost(), lockFile, true);
            const bool firstCreation = createIfMissing && isConfirmedMissing(pins.innermost(), file);
            const DpapiLockedMutation mutation(DpapiAtomicVault(encryptor()), encryptor());
            result = co_await mutation.updateExisting(file, expected, firstCreation, change, ignoreMissing);
    };
    const bool pinned = co_await withWindowsVaultDirectories(file, std::move(pinnedAction), true);
    // A missing folder is an error even with ignoreMissing, which covers only a missing file.
    if (!pinned)
        throw fileSystemError("Secure storage directory missing", file, ENOENT);
    co_return result;
}

} // namespace zarn
