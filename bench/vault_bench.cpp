// Cost of the vault's key stretching and of a full password unlock (one derivation
// on a worker plus the event-loop hand-over).
#include "wallet/vault/vault_cipher.h"

#include <benchmark/benchmark.h>

namespace {

void BM_VaultDerivation600k(benchmark::State &state)
{
    const QByteArray password("Birinci-Sifre1!");
    const QByteArray salt(16, '\x11');
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::vault_cipher::pbkdf2Sha256(password, salt, 600000));
}
BENCHMARK(BM_VaultDerivation600k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VaultSealOpen(benchmark::State &state)
{
    const QByteArray key(32, '\x01');
    const QByteArray nonce(12, '\x02');
    const QByteArray plain(220, 'p');
    const QByteArray aad("ZARN-X-VAULT-AAD1|v=3");
    for (auto _ : state) {
        const auto sealed = zarn::vault_cipher::aesGcmEncrypt(key, nonce, plain, aad);
        benchmark::DoNotOptimize(zarn::vault_cipher::aesGcmDecrypt(key, nonce, sealed.ciphertext, sealed.tag, aad));
    }
}
BENCHMARK(BM_VaultSealOpen);

} // namespace

BENCHMARK_MAIN();
