#pragma once

#include "wallet/store/vault_posix.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

namespace zarn {

// The clear generation: the lock file's size and identity. Every delete grows the
// lock file by one byte, so a read or write that sees it change knows a delete
// happened in between. length -1 (and zero identity) when the lock file is missing.
struct WindowsVaultGeneration {
    qint64 length = -1;
    quint64 volumeSerialNumber = 0; // st_dev
    quint64 fileIndex = 0;          // st_ino

    bool isMissing() const { return length == -1; }
    // A freshly created empty lock file counts as the same generation as none.
    static bool same(const WindowsVaultGeneration &expected, const WindowsVaultGeneration &current)
    {
        if (expected.length == -1)
            return current.length == -1 || current.length == 0;
        return expected.length == current.length && expected.volumeSerialNumber == current.volumeSerialNumber
            && expected.fileIndex == current.fileIndex;
    }
};

// Identity of the folder that holds a file, from its pinned handle.
struct WindowsVaultDirectoryIdentity {
    quint64 volumeSerialNumber = 0; // st_dev
    quint64 fileIndex = 0;          // st_ino
    bool operator==(const WindowsVaultDirectoryIdentity &) const = default;
};

// Identity of a store file about to be replaced: a swapped file or folder shows up
// as a new device/inode pair, an in-place change as a new size or write time.
struct WindowsVaultReplacementTarget {
    WindowsVaultDirectoryIdentity directory;
    quint64 volumeSerialNumber = 0;
    quint64 fileIndex = 0;
    qint64 length = 0;
    qint64 lastWriteTime = 0; // nanoseconds since the epoch

    bool operator==(const WindowsVaultReplacementTarget &) const = default;
    // Fails with "Vault replacement target changed" unless a fresh read matches.
    void requireUnchanged(const QString &file) const;
};

// How a folder chain reports its failures (the store's reads and changes, or the
// publisher's own texts).
struct PinErrorTexts {
    const char *cannotPin;
    const char *invalid;
    bool stateErrors; // publisher: state errors without a path
};
inline constexpr PinErrorTexts kStorePinTexts{"Cannot pin secure storage directory", "Invalid secure storage directory", false};
inline constexpr PinErrorTexts kStagePinTexts{"Cannot pin vault directory", "Invalid vault directory", true};

// Every folder from the root down to one folder, each held open (O_PATH, links not
// followed) for as long as this object lives; closed innermost first.
class PinnedDirectories {
public:
    PinnedDirectories() = default;
    PinnedDirectories(PinnedDirectories &&) = default;
    PinnedDirectories &operator=(PinnedDirectories &&) = default;
    ~PinnedDirectories();

    // Nothing when a folder is missing and not to be created.
    static std::optional<PinnedDirectories> pin(const QString &folder, bool createMissing,
                                                const PinErrorTexts &texts = kStorePinTexts);

    int innermost() const { return m_fds.back().get(); }
    // The folder above the innermost one (the store's folder when pinning a stage).
    int parentOfInnermost() const { return m_fds.size() >= 2 ? m_fds[m_fds.size() - 2].get() : m_fds.back().get(); }
    QString folder() const { return m_folder; }
    WindowsVaultDirectoryIdentity identity() const;

private:
    std::vector<vault_posix::Fd> m_fds;
    QString m_folder;
};

// How a regular file is opened.
enum class VaultFileAccess {
    Read,       // whole-file reads
    Attributes, // identity only
};

// Pins the file's folder chain, creating missing folders when asked, and runs the
// action while the pins are held; false (action not run) when the chain is missing.
QCoro::Task<bool> withWindowsVaultDirectories(QString file, std::function<QCoro::Task<void>(const PinnedDirectories &)> action,
                                              bool createMissing);

// The same without creating anything, for synchronous actions; the action gets the
// descriptor of the file's own folder. Nothing when the chain is missing.
template<typename F>
auto withPinnedParents(const QString &file, F &&action) -> std::optional<decltype(action(0))>
{
    auto pins = PinnedDirectories::pin(vault_posix::parentOf(vault_posix::absolutePath(file)), false);
    if (!pins)
        return std::nullopt;
    return action(pins->innermost());
}

// True when the name is absent from the pinned folder (a dangling link is present).
bool isConfirmedMissing(int dirFd, const QString &file);

// Opens the file in the pinned folder as itself (links are not followed) and checks
// that it is a regular file with one name; nothing when it is missing.
std::optional<vault_posix::Fd> openRegularFile(int dirFd, const QString &file, VaultFileAccess access, struct stat &info);

template<typename F>
auto withRegularFile(int dirFd, const QString &file, VaultFileAccess access, F &&action)
    -> std::optional<decltype(action(0, std::declval<const struct stat &>()))>
{
    struct stat info {};
    auto fd = openRegularFile(dirFd, file, access, info);
    if (!fd)
        return std::nullopt;
    return action(fd->get(), info);
}

// Far above any real store; a larger file is refused before anything is allocated.
inline constexpr qint64 kMaxStoreFileBytes = 64 * 1024 * 1024;

// The whole file from one descriptor; a file above kMaxStoreFileBytes is a format error.
QByteArray readSnapshotFrom(int fd, const struct stat &info, const QString &file);
// The file's bytes, or nothing when it or its folder is missing.
std::optional<QByteArray> readWindowsVaultSnapshot(const QString &file);

// What a validated read hands to its decoder.
struct WindowsVaultObservation {
    WindowsVaultGeneration generation;
    std::optional<QByteArray> bytes;
    std::optional<WindowsVaultDirectoryIdentity> directory;
};

// The decoder's result for a consistent observation of the file: the clear
// generation is read before and after, and a change fails the read.
void readValidatedWindowsVaultInto(const QString &file, const std::function<void(const WindowsVaultObservation &)> &decode);

template<typename F>
auto readValidatedWindowsVault(const QString &file, F &&decode) -> decltype(decode(std::declval<const WindowsVaultObservation &>()))
{
    using R = decltype(decode(std::declval<const WindowsVaultObservation &>()));
    std::optional<R> result;
    readValidatedWindowsVaultInto(file, [&](const WindowsVaultObservation &o) { result.emplace(decode(o)); });
    return std::move(*result);
}

WindowsVaultReplacementTarget readWindowsVaultReplacementTarget(const QString &file);

} // namespace zarn

