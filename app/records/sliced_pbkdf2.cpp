/*
 * Derives the key by running the PBKDF2 rounds by hand over one OpenSSL HMAC context, so the stop
 * flag can be read between batches. The first HMAC fills both the running value and the
 * accumulator; each later round hashes the running value again and XORs it into the accumulator.
 * The accumulator is copied out only once the last round is done.
 */
#include "records/sliced_pbkdf2.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zarn {
namespace {

struct MacDeleter {
    void operator()(EVP_MAC *m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};

} // namespace

std::optional<QByteArray> pbkdf2Sha256Sliced(const QByteArray &password, const QByteArray &salt, int iterations,
                                             const std::atomic<bool> *stop, int sliceIterations)
{
    // A slice of 0 would leave `end` equal to `done` and the loop below would spin forever.
    if (iterations <= 0 || sliceIterations <= 0)
        throw std::runtime_error("PBKDF2: bad parameters");
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        throw std::runtime_error("PBKDF2: no HMAC");
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    // The parameter constructor wants a non-const pointer, hence the local array; length 0 makes
    // it measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    const auto *key = reinterpret_cast<const unsigned char *>(password.constData());
    if (!ctx || EVP_MAC_init(ctx.get(), key, size_t(password.size()), params) != 1)
        throw std::runtime_error("PBKDF2: HMAC setup failed");

    unsigned char u[32];
    unsigned char t[32];
    size_t len = 0;
    // U1 = HMAC(P, S || INT(1)); the key is one block, so block index 1 only.
    const unsigned char blockIndex[4] = {0, 0, 0, 1};
    bool ok = EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size())) == 1
        && EVP_MAC_update(ctx.get(), blockIndex, 4) == 1 && EVP_MAC_final(ctx.get(), u, &len, sizeof u) == 1 && len == 32;
    std::memcpy(t, u, sizeof t);
    // U1 already counts as a round, so a request for 1 iteration skips the loop.
    int done = 1;
    while (ok && done < iterations) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        // With 5000 iterations and slices of 2000, `end` is 2001, 4001, then 5000, so the flag is
        // read three times.
        const int end = std::min(iterations, done + sliceIterations);
        for (; ok && done < end; ++done) {
            // A null key re-keys with the one given above.
            ok = EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) == 1 && EVP_MAC_update(ctx.get(), u, sizeof u) == 1
                && EVP_MAC_final(ctx.get(), u, &len, sizeof u) == 1;
            for (int j = 0; j < 32; ++j)
                t[j] ^= u[j];
        }
    }
    // A stop raised during the last slice comes too late: the key is complete and is returned.
    const bool finished = ok && done >= iterations;
    QByteArray out;
    if (finished)
        out = QByteArray(reinterpret_cast<const char *>(t), sizeof t);
    // Wiped ahead of the throw and both returns, so no exit below leaves key material on the
    // stack.
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    if (!ok)
        throw std::runtime_error("PBKDF2 failed");
    if (!finished)
        return std::nullopt;
    return out;
}

} // namespace zarn
