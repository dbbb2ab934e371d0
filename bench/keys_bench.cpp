// Ed25519 signing and verification and address derivation through the key
// module, each beside the same work done with raw OpenSSL calls in the same run.
#include "wallet/keys/address_engine.h"
#include "wallet/keys/ed25519.h"
#include "wallet/keys/slip10.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using namespace zarn;

// Each pair signs with these same 32 bytes, and Ed25519 signatures are deterministic, so both
// sides produce the same signature for kMessage and do comparable work.
const std::array<std::uint8_t, 32> kPrivateSeed = {0x81, 0x56, 0xf1, 0xd0, 0xc9, 0xc0, 0x71, 0x34, 0x2c, 0x76, 0xc0, 0x50, 0x00, 0x31, 0x36, 0x68,
                                                   0x98, 0x0a, 0x98, 0xa4, 0xe0, 0x29, 0x72, 0x43, 0x44, 0xb2, 0xd8, 0xa6, 0x30, 0xc1, 0x0c, 0xac};
// The explicit length 19 keeps the NUL after the 18 characters of the tag. Built from a plain C
// string, the prefix would end before that NUL and the signed bytes would differ.
const std::string kMessage = std::string("ZARN-TX-SIGNING-V1\0", 19) +
    R"({"amount_units":150000000,"fee_units":1000,"network":"zarn-mainnet-v1","nonce":7,"recipient":"ZARN1917ac8d9b99bcf90d0f5005a4ac38e7302004bc0","sender":"ZARN12562877e960865fe8ba7650581015dbc48f6465c"})";

// A view into kMessage without a copy, so the loops don't pay for building the message.
std::span<const std::uint8_t> message() { return {reinterpret_cast<const std::uint8_t *>(kMessage.data()), kMessage.size()}; }

// The caller owns the returned key and has to release it with EVP_PKEY_free.
EVP_PKEY *rawPrivateKey() { return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kPrivateSeed.data(), kPrivateSeed.size()); }

std::array<std::uint8_t, 32> publicKey() { return ZarnEd25519::publicKeyFromSeed(kPrivateSeed); }

// Signs in one shot with a fresh context and leaves the key to the caller. The digest argument is
// null because Ed25519 hashes internally and OpenSSL accepts no separate digest for it.
std::array<std::uint8_t, 64> rawSign(EVP_PKEY *key)
{
    std::array<std::uint8_t, 64> sig{};
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Goes in as the room in the buffer and comes back as the length written, which is 64 for
    // Ed25519.
    std::size_t len = sig.size();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig.data(), &len, message().data(), message().size());
    EVP_MD_CTX_free(ctx);
    return sig;
}

// Signing from the private seed: key set-up and signature, as the signer does per transfer.
void BM_Sign_Zarn(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZarnEd25519::sign(kPrivateSeed, message()));
}
void BM_Sign_OpenSsl(benchmark::State &state)
{
    for (auto _ : state) {
        // Made and freed inside the timed loop, so that key set-up counts here as it does for the
        // call that takes the seed.
        EVP_PKEY *key = rawPrivateKey();
        benchmark::DoNotOptimize(rawSign(key));
        EVP_PKEY_free(key);
    }
}

// Signing with a key pair that is kept.
void BM_SignHeldKey_Zarn(benchmark::State &state)
{
    // Built before the loop, so only the signature is timed.
    const ZarnEd25519KeyPair pair(kPrivateSeed);
    for (auto _ : state)
        benchmark::DoNotOptimize(pair.sign(message()));
}
void BM_SignHeldKey_OpenSsl(benchmark::State &state)
{
    // One key serves every iteration, but rawSign still creates and frees a context each time, and
    // that stays in the figure.
    EVP_PKEY *key = rawPrivateKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawSign(key));
    EVP_PKEY_free(key);
}

void BM_Verify_Zarn(benchmark::State &state)
{
    const auto pub = publicKey();
    const auto sig = ZarnEd25519::sign(kPrivateSeed, message());
    for (auto _ : state)
        benchmark::DoNotOptimize(ZarnEd25519::verify(pub, message(), sig));
}
void BM_Verify_OpenSsl(benchmark::State &state)
{
    const auto pub = publicKey();
    // Both verify benchmarks check the same valid signature, so the two measure the accepting
    // path.
    const auto sig = ZarnEd25519::sign(kPrivateSeed, message());
    for (auto _ : state) {
        // The key is rebuilt from its raw bytes in each iteration because the module's verify is
        // handed raw bytes too.
        EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size());
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key);
        benchmark::DoNotOptimize(EVP_DigestVerify(ctx, sig.data(), sig.size(), message().data(), message().size()));
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
    }
}

// Hashes a 16-byte tag and the 32-byte key with SHA-256 and writes the first 20 digest bytes as
// lowercase hex after "ZARN1": 5 + 40 = 45 characters.
QString rawAddress(const std::uint8_t *pub)
{
    static const char digits[] = "0123456789abcdef";
    std::uint8_t input[48];
    // The 15 characters and the written NUL fill bytes 0 to 15 exactly, so the key starts at 16.
    std::memcpy(input, "ZARN-ADDRESS-V1\0", 16);
    std::memcpy(input + 16, pub, 32);
    std::uint8_t digest[32];
    SHA256(input, sizeof input, digest);
    // Holds no terminator, which is why the length 45 is passed on below.
    char text[45] = {'Z', 'A', 'R', 'N', '1'};
    for (int i = 0; i < 20; ++i) {
        // High nibble first: a first byte of 0xa7 puts 'a' at 5 and '7' at 6, and the last byte (i
        // = 19) fills 43 and 44.
        text[5 + 2 * i] = digits[digest[i] >> 4];
        text[6 + 2 * i] = digits[digest[i] & 15];
    }
    return QString::fromLatin1(text, 45);
}

// Address from a public key (the check every send and receive path runs).
void BM_Address_Zarn(benchmark::State &state)
{
    const auto pub = publicKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZarnAddressEngine::addressFromPublicKeyBytes(pub));
}
void BM_Address_OpenSsl(benchmark::State &state)
{
    const auto pub = publicKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawAddress(pub.data()));
}

// Whole identity from a 64-byte seed: key tree at m/44'/9999'/0'/0', public key, address.
const std::array<std::uint8_t, 64> kSeed = [] {
    std::array<std::uint8_t, 64> s{};
    // The cast wraps at 256: i = 36 gives 253, i = 37 gives 260 and is stored as 4.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return s;
}();

void BM_Identity_Zarn(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZarnAddressEngine::deriveIdentity(kSeed));
}
void BM_Identity_OpenSsl(benchmark::State &state)
{
    // Each index has the hardened bit 0x80000000 set, as SLIP-0010 requires for Ed25519: 44 is
    // 0x2c and 9999 is 0x270f.
    const std::uint32_t path[] = {0x8000002c, 0x8000270f, 0x80000000, 0x80000000};
    for (auto _ : state) {
        std::uint8_t node[64];
        unsigned int len = 0;
        // The master node: the left 32 bytes are the key, the right 32 the chain code.
        HMAC(EVP_sha512(), "ed25519 seed", 12, kSeed.data(), kSeed.size(), node, &len);
        for (std::uint32_t index : path) {
            // A zero byte, the 32-byte parent key and the big-endian index make 37 bytes;
            // 0x8000270f ends them with 80 00 27 0f.
            std::uint8_t data[37] = {0};
            std::memcpy(data + 1, node, 32);
            data[33] = static_cast<std::uint8_t>(index >> 24);
            data[34] = static_cast<std::uint8_t>(index >> 16);
            data[35] = static_cast<std::uint8_t>(index >> 8);
            data[36] = static_cast<std::uint8_t>(index);
            // Copied out because the HMAC writes its result over node, where its own key would
            // otherwise lie.
            std::uint8_t chain[32];
            std::memcpy(chain, node + 32, 32);
            HMAC(EVP_sha512(), chain, 32, data, sizeof data, node, &len);
        }
        // After the fourth step the left half of node is the private seed; the chain code is no
        // longer needed.
        EVP_PKEY *key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, node, 32);
        std::uint8_t pub[32];
        std::size_t publen = sizeof pub;
        EVP_PKEY_get_raw_public_key(key, pub, &publen);
        EVP_PKEY_free(key);
        benchmark::DoNotOptimize(rawAddress(pub));
        static const char digits[] = "0123456789abcdef";
        char hex[64];
        for (int i = 0; i < 32; ++i) {
            hex[2 * i] = digits[pub[i] >> 4];
            hex[2 * i + 1] = digits[pub[i] & 15];
        }
        benchmark::DoNotOptimize(QString::fromLatin1(hex, 64));
    }
}

// Registered in pairs, so each module figure is reported directly above its OpenSSL reference.
BENCHMARK(BM_Sign_Zarn);
BENCHMARK(BM_Sign_OpenSsl);
BENCHMARK(BM_SignHeldKey_Zarn);
BENCHMARK(BM_SignHeldKey_OpenSsl);
BENCHMARK(BM_Verify_Zarn);
BENCHMARK(BM_Verify_OpenSsl);
BENCHMARK(BM_Address_Zarn);
BENCHMARK(BM_Address_OpenSsl);
BENCHMARK(BM_Identity_Zarn);
BENCHMARK(BM_Identity_OpenSsl);

} // namespace

BENCHMARK_MAIN();
