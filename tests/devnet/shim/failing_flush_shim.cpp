// Preloaded into zarn_devnet by a test (LD_PRELOAD): while the file named by
// ZARN_TEST_FLUSH_FAILS exists, every fdatasync fails with EIO; while the file named by
// ZARN_TEST_TRUNCATE_FAILS exists, every ftruncate fails too. Anything else goes to libc.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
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

} // extern "C"
