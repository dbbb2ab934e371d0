// Preloaded into zarn_devnet by a test (LD_PRELOAD): while the file named by
// ZARN_TEST_FLUSH_FAILS exists, every fdatasync fails with EIO; while the file named by
// ZARN_TEST_TRUNCATE_FAILS exists, every ftruncate fails too. While the file named by
// ZARN_TEST_SNAPSHOT_FAILS exists, the snapshot step it names fails with EIO:
// "segment-write" and "segment-flush" (write or fsync of a history segment's stage),
// "snapshot-write" (write of the snapshot's stage), "snapshot-rename" (its rename into
// place) and "folder-flush" (the fsync of the folder right after that rename). Anything
// else goes to libc.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool failing(const char *variable)
{
    const char *path = std::getenv(variable);
    return path && *path && ::access(path, F_OK) == 0;
}

template<typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using ReadFn = ssize_t (*)(int, void *, size_t);
using WriteFn = ssize_t (*)(int, const void *, size_t);
using FsyncFn = int (*)(int);
using RenameFn = int (*)(const char *, const char *);

// The step the trigger file names, when it exists and names `step`.
bool stepFails(const char *step)
{
    const char *path = std::getenv("ZARN_TEST_SNAPSHOT_FAILS");
    if (!path || !*path || ::access(path, F_OK) != 0)
        return false;
    static const auto realRead = next<ReadFn>("read");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[64] = {};
    const ssize_t n = realRead(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    std::size_t length = std::size_t(n);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    return std::strlen(step) == length && std::strncmp(text, step, length) == 0;
}

// What a descriptor names, through /proc.
bool fdPathContains(int fd, const char *part)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return std::strstr(target, part) != nullptr;
}

bool endsWith(const char *text, const char *suffix)
{
    const std::size_t t = std::strlen(text), s = std::strlen(suffix);
    return t >= s && std::strcmp(text + t - s, suffix) == 0;
}

constexpr char kSegmentStage[] = "/history/.stage-";
constexpr char kSnapshotStage[] = "/.stage-snapshot.log";

// Set by the snapshot's rename, taken by the next fsync of a folder.
std::atomic<bool> g_snapshotRenamed{false};

} // namespace

extern "C" {

int fdatasync(int fd)
{
    if (failing("ZARN_TEST_FLUSH_FAILS")) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}

int ftruncate(int fd, off_t length)
{
    if (failing("ZARN_TEST_TRUNCATE_FAILS")) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}

int ftruncate64(int fd, off_t length)
{
    if (failing("ZARN_TEST_TRUNCATE_FAILS")) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int, off_t)>("ftruncate64");
    return real(fd, length);
}

ssize_t write(int fd, const void *data, size_t size)
{
    static const auto real = next<WriteFn>("write");
    if (failing("ZARN_TEST_SNAPSHOT_FAILS")
        && ((fdPathContains(fd, kSegmentStage) && stepFails("segment-write")) || (fdPathContains(fd, kSnapshotStage) && stepFails("snapshot-write")))) {
        errno = EIO;
        return -1;
    }
    return real(fd, data, size);
}

int fsync(int fd)
{
    static const auto real = next<FsyncFn>("fsync");
    if (std::getenv("ZARN_TEST_SNAPSHOT_FAILS")) {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        const bool afterRename = folder && g_snapshotRenamed.exchange(false);
        if ((afterRename && stepFails("folder-flush")) || (fdPathContains(fd, kSegmentStage) && stepFails("segment-flush"))) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd);
}

int rename(const char *from, const char *to)
{
    static const auto real = next<RenameFn>("rename");
    const bool snapshot = from && endsWith(from, kSnapshotStage);
    if (snapshot && std::getenv("ZARN_TEST_SNAPSHOT_FAILS") && stepFails("snapshot-rename")) {
        errno = EIO;
        return -1;
    }
    const int rc = real(from, to);
    if (snapshot && rc == 0)
        g_snapshotRenamed = true;
    return rc;
}

} // extern "C"
