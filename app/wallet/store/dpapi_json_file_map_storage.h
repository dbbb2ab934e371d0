#pragma once

#include "wallet/store/dpapi_encryptor.h"
#include "wallet/store/vault_directory.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

namespace zarn {

// The store's map: text keys to text values in insertion order.
using VaultMap = nlohmann::ordered_json;
using VaultChange = std::function<void(VaultMap &)>;

// Decoding of the store file: a protected blob whose plaintext is a compact JSON
// object of text to text.
class DpapiAtomicVault {
public:
    explicit DpapiAtomicVault(DpapiEncryptor encryptor) : m_encryptor(std::move(encryptor)) {}

    VaultMap decodeEncrypted(const QByteArray &bytes) const;
    // The same checks without building the map: only the value of one key is kept.
    std::optional<std::string> lookupEncrypted(const QByteArray &bytes, const std::string &key) const;
    // Reads the file with the snapshot reader and decodes it; a missing or empty
    // file fails ("Existing vault is missing." / "Existing vault is empty.").
    VaultMap readExisting(const QString &file) const;

    // Compact JSON in UTF-8, encrypted; the plaintext is overwritten on every exit.
    QByteArray encodeEncrypted(const VaultMap &map) const;

private:
    DpapiEncryptor m_encryptor;
};

// One change of the store file under the lock: check or advance the clear
// generation, sweep stale stages, then update the existing file or create the first.
class DpapiLockedMutation {
public:
    DpapiLockedMutation(DpapiAtomicVault vault, DpapiEncryptor encryptor) : m_vault(std::move(vault)), m_encryptor(std::move(encryptor)) {}

    QCoro::Task<VaultMap> updateExisting(QString file, WindowsVaultGeneration expected, bool firstCreation, VaultChange change,
                                         bool ignoreMissing) const;

private:
    DpapiAtomicVault m_vault;
    DpapiEncryptor m_encryptor;
};

// The store file's bytes for a change: fails when it is missing or empty.
QByteArray requireExistingBytes(const QString &file);

// The file-map manager: reads without locking (validated against the clear
// generation), changes only under the file lock through a verified staged copy.
// Keeps nothing between calls.
class DpapiJsonFileMapStorage {
public:
    static constexpr const char kFileName[] = "secure_store.dat";

    DpapiJsonFileMapStorage(QString directory, std::shared_ptr<UserBoundProtector> protector);

    // The store file's absolute path; creates the folder chain when missing.
    QString resolveFile() const;

    // The whole map (empty when the file or its folder is missing).
    VaultMap load() const;
    // One key's value from a validated read (nothing when absent).
    std::optional<std::string> loadValue(const std::string &key) const;
    QCoro::Task<VaultMap> mutate(VaultChange change, bool createIfMissing, bool ignoreMissing) const;

private:
    DpapiEncryptor encryptor() const { return DpapiEncryptor(m_protector); }
    template<typename Decode>
    auto validatedRead(Decode decode) const;

    QString m_directory;
    std::shared_ptr<UserBoundProtector> m_protector;
};

} // namespace zarn
