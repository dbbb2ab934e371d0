// The DEX engines next to their own baselines, in one run:
// - a journal commit (seal + append) against dump() + SHA-256 of the same entry (≤ 2×);
// - a coordinator place + fill against the bare ledger plus two commits (≤ 1.5×);
// - a signed swap against one Ed25519 verification (≤ 1.2×);
// - addAll of 1,998 pools against a plain ordered map (≤ 3×).
#include "markets/dex_amm_engine.h"
#include "markets/durable_wallet_dex_journal.h"
#include "markets/native_dex_envelope.h"
#include "markets/shared_native_dex_bridge.h"
#include "markets/unified_wallet_dex_product_coordinator.h"
#include "wallet/keys/ed25519.h"

#include <QCryptographicHash>

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>

using namespace zarn;
using Json = nlohmann::ordered_json;

namespace {

// Counts loop iterations between fresh storages, not lines. The counter is raised before the test,
// so the first storage takes 9,999 iterations and later ones 10,000; a benchmark that appends two
// lines per iteration therefore reaches about 20,000 lines.
constexpr int kLinesPerStorage = 10'000;

// Only the idem value changes with i, so entries stay nearly constant in length. The dump()
// baseline repeats these fields and values by hand; a change here must be made there too or the
// ratio compares different entries.
ZarnDurableWalletDexJournal::WalPayload placePayload(int i)
{
    return {{QStringLiteral("side"), QStringLiteral("buy")},
            {QStringLiteral("qty"), QStringLiteral("1000000000")},
            {QStringLiteral("price"), QStringLiteral("150000000")},
            {QStringLiteral("idem"), QStringLiteral("ui_dex_ord_%1").arg(i)},
            {QStringLiteral("vault"), false}};
}

// Calls the journal's static body and seal steps directly and appends the result, so no ledger
// work enters the figure. The sequence number i keeps counting when the storage is swapped.
void BM_JournalCommit(benchmark::State &state)
{
    auto storage = std::make_unique<ZarnFaultInjectableJournalStorage>();
    int i = 0;
    for (auto _ : state) {
        if (++i % kLinesPerStorage == 0) {
            // Building the new storage and freeing the full one happen with the clock stopped;
            // otherwise one iteration in 10,000 would carry the cost of releasing all the lines.
            state.PauseTiming();
            storage = std::make_unique<ZarnFaultInjectableJournalStorage>();
            state.ResumeTiming();
        }
        storage->appendWalLine(ZarnDurableWalletDexJournal::sealWalBody(
            ZarnDurableWalletDexJournal::walBody(i, QStringLiteral("place"), placePayload(i))));
    }
}

void BM_JournalCommitBaselineDumpAndSha256(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The entry is built inside the timed loop because the journal side also builds its
        // payload there. The ordered JSON type keeps fields in insertion order.
        Json entry;
        entry["seq"] = i;
        entry["op"] = "place";
        entry["payload"] = Json{{"side", "buy"},
                                {"qty", "1000000000"},
                                {"price", "150000000"},
                                {"idem", QStringLiteral("ui_dex_ord_%1").arg(i).toStdString()},
                                {"vault", false}};
        const std::string body = entry.dump();
        auto digest = QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256);
        benchmark::DoNotOptimize(digest);
    }
}

// Members are constructed in declaration order and destroyed in reverse. The journal is built from
// the ledger and storage, and the coordinator from the journal, so reordering them would pass on
// objects not yet constructed.
struct LabSet {
    // The quote balance has to outlast every buy made on one set. Even the unscaled product of
    // price and quantity, 1.5e17 per order, comes to 1.5e21 over 10,000 orders, far below 2^120
    // (about 1.3e36).
    ZarnWalletDexFinancialLedger ledger{{{ZarnDexCanonicalAssets::baseAssetId(), ExactInt(0)},
                                         {ZarnDexCanonicalAssets::quoteAssetId(), ExactInt(1) << 120}}};
    ZarnFaultInjectableJournalStorage storage;
    ZarnDurableWalletDexJournal journal{ledger, storage};
    ZarnUnifiedWalletDexProductCoordinator coordinator{journal};
};

void BM_CoordinatorPlaceAndFill(benchmark::State &state)
{
    auto lab = std::make_unique<LabSet>();
    int i = 0;
    for (auto _ : state) {
        if (++i % kLinesPerStorage == 0) {
            state.PauseTiming();
            // The new set is complete before the assignment destroys the old one, so both exist
            // briefly, outside the timed part.
            lab = std::make_unique<LabSet>();
            state.ResumeTiming();
        }
        // The k and f keys carry i, which never restarts, so no key repeats within a set. The fill
        // needs the id of the order just placed, which fixes the order of the two calls.
        const auto placed = lab->coordinator.placeProductOrder(QStringLiteral("k%1").arg(i), 150'000'000, 1'000'000'000);
        auto filled = lab->coordinator.fillProductOrder(QStringLiteral("f%1").arg(i), 1'000'000'000, placed.order->orderId);
        benchmark::DoNotOptimize(filled);
    }
}

// Goes round the journal and coordinator objects: it appends sealed lines to the storage and
// changes the ledger itself, leaving the difference from the coordinator run as their overhead.
void BM_CoordinatorBaselineLedgerAndTwoCommits(benchmark::State &state)
{
    auto lab = std::make_unique<LabSet>();
    int i = 0;
    for (auto _ : state) {
        if (++i % kLinesPerStorage == 0) {
            state.PauseTiming();
            lab = std::make_unique<LabSet>();
            state.ResumeTiming();
        }
        const QString key = QStringLiteral("k%1").arg(i);
        // Each line is appended before the matching ledger change, as in a write-ahead log. Two
        // entries per iteration take sequence numbers 2i and 2i+1, so i = 1 writes 2 and 3, and i
        // = 2 writes 4 and 5.
        lab->storage.appendWalLine(ZarnDurableWalletDexJournal::sealWalBody(
            ZarnDurableWalletDexJournal::walBody(2 * i, QStringLiteral("place"), placePayload(i))));
        const auto placed = lab->ledger.placeOrder(key, lab->ledger.previewOrder(150'000'000, 1'000'000'000), true);
        const QString exec = QStringLiteral("f%1").arg(i);
        lab->storage.appendWalLine(ZarnDurableWalletDexJournal::sealWalBody(ZarnDurableWalletDexJournal::walBody(
            2 * i + 1, QStringLiteral("fill"),
            {{QStringLiteral("order_id"), placed.order->orderId},
             {QStringLiteral("fill_qty"), QStringLiteral("1000000000")},
             {QStringLiteral("exec_id"), exec}})));
        auto filled = lab->ledger.fillOrder(exec, 1'000'000'000, placed.order->orderId);
        benchmark::DoNotOptimize(filled);
    }
}

// Creates and signs all envelopes in the constructor, which keeps signing out of the timed loops.
struct SignedSet {
    static constexpr int kEnvelopes = 2000;
    std::array<std::uint8_t, 32> seed{};
    std::unique_ptr<ZarnEd25519KeyPair> key;
    QString publicKeyHex;
    std::vector<std::pair<ZarnUnsignedNativeDexEnvelope, ZarnSignedNativeDexEnvelope>> envelopes;

    SignedSet()
    {
        // A fixed seed gives the same key pair in each run. It must be filled before the key pair
        // is made from it.
        seed.fill(7);
        key = std::make_unique<ZarnEd25519KeyPair>(seed);
        publicKeyHex = hex(key->publicKey());
        const QString wallet = QStringLiteral("zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq");
        // The nonce differs per envelope, while the swap itself stays the same.
        for (int i = 0; i < kEnvelopes; ++i) {
            auto e = ZarnUnsignedNativeDexEnvelope::create(
                QStringLiteral("SWAP"), wallet, QString(), QStringLiteral("env_nonce_%1").arg(i),
                Json{{"pool_id", "pool_zarn_usdt"}, {"token_in", "tZARN"}, {"token_out", "tUSDT"}, {"amount_in", 100000}});
            // The signature covers the session id, the action and the unsigned hash, so these must
            // match the fields stored in the signed envelope below.
            const QByteArray message =
                ZarnNativeDexProtocolSpec::desktopSigningMessage(QStringLiteral("s1"), e.action(), e.unsignedHash());
            ZarnSignedNativeDexEnvelope s{ZarnSignedNativeDexEnvelope::txIdFor(e.unsignedHash()),
                                          QStringLiteral("s1"),
                                          e.action(),
                                          e.unsignedHash(),
                                          wallet,
                                          publicKeyHex,
                                          hex(key->sign(bytes(message)))};
            envelopes.emplace_back(e, s);
        }
    }
    // Returns a view without copying; it is valid only while the byte array lives and is not
    // modified.
    static std::span<const std::uint8_t> bytes(const QByteArray &data)
    {
        return {reinterpret_cast<const std::uint8_t *>(data.constData()), std::size_t(data.size())};
    }
    // Accepts any contiguous byte container with data() and size(). Output is two lower-case
    // digits per byte, so a 32-byte key becomes 64 characters.
    template<typename T>
    static QString hex(const T &data)
    {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size())).toHex());
    }
    ZarnSharedNativeDexBridge::SessionKeyLookup lookup() const
    {
        // Both arguments are ignored and every lookup yields this set's key. The key string is
        // captured by value, so the callback does not depend on the set's lifetime.
        return [key = publicKeyHex](const QString &, const QString &) { return std::optional<QString>(key); };
    }
};

void BM_SignedSwap(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the 2,000 signatures are made once.
    static const SignedSet set;
    auto bridge = std::make_unique<ZarnSharedNativeDexBridge>(set.lookup());
    std::size_t i = 0;
    for (auto _ : state) {
        // After envelope 1,999 the index returns to 0 together with a new bridge, so one bridge
        // never receives the same envelope twice.
        if (i == set.envelopes.size()) {
            state.PauseTiming();
            bridge = std::make_unique<ZarnSharedNativeDexBridge>(set.lookup());
            i = 0;
            state.ResumeTiming();
        }
        const auto &[e, s] = set.envelopes[i++];
        // The amount equals the amount_in written into each signed envelope.
        auto r = bridge->executeSignedSwap(100'000, e, s);
        benchmark::DoNotOptimize(r);
    }
}

void BM_SignedSwapBaselineEd25519Verify(benchmark::State &state)
{
    static const SignedSet set;
    const auto &[e, s] = set.envelopes.front();
    // Message and hex decoding are prepared before the loop, leaving one signature verification as
    // the whole timed work.
    const QByteArray message = ZarnNativeDexProtocolSpec::desktopSigningMessage(s.sessionId, s.action, s.unsignedTxHash);
    const QByteArray publicKey = QByteArray::fromHex(s.signerPubkeyHex.toLatin1());
    const QByteArray signature = QByteArray::fromHex(s.signatureHex.toLatin1());
    for (auto _ : state) {
        bool ok = ZarnEd25519::verify(SignedSet::bytes(publicKey), SignedSet::bytes(message), SignedSet::bytes(signature));
        benchmark::DoNotOptimize(ok);
    }
}

std::vector<ZarnPreviewPoolRegistry::Entry> manyPools()
{
    std::vector<ZarnPreviewPoolRegistry::Entry> entries;
    for (int i = 0; i < 1998; ++i) {
        // Zero padding to four digits makes text order equal numeric order, from pool-0000 to
        // pool-1997, so the entries arrive already sorted by id.
        const QString id = QStringLiteral("pool-%1").arg(i, 4, 10, QLatin1Char('0'));
        entries.push_back({id, ZarnAmmPoolState412(id, QStringLiteral("ZARN"), i % 2 ? QStringLiteral("BTC") : QStringLiteral("USDT"),
                                                   1'000'000 + i, 2'000'000 + i)});
    }
    return entries;
}

void BM_RegistryAddAll1998(benchmark::State &state)
{
    const auto entries = manyPools();
    const auto seeds = ZarnDexAmmEngine412::seedPools();
    for (auto _ : state) {
        // A fresh registry per iteration means addAll always starts from the seed pools alone;
        // constructing and destroying it are timed, as they are for the baseline's map.
        ZarnPreviewPoolRegistry registry(seeds);
        registry.addAll(entries);
        benchmark::DoNotOptimize(registry);
    }
}

void BM_RegistryBaselineOrderedMap1998(benchmark::State &state)
{
    const auto entries = manyPools();
    const auto seeds = ZarnDexAmmEngine412::seedPools();
    for (auto _ : state) {
        // emplace leaves an existing id untouched, so a seed pool would win over a later entry
        // with the same id.
        std::map<QString, ZarnAmmPoolState412> map;
        for (const auto &[id, pool] : seeds)
            map.emplace(id, pool);
        for (const auto &[id, pool] : entries)
            map.emplace(id, pool);
        benchmark::DoNotOptimize(map);
    }
}

} // namespace

// Benchmarks run in registration order, which places each one directly before its baseline in the
// report.
BENCHMARK(BM_JournalCommit);
BENCHMARK(BM_JournalCommitBaselineDumpAndSha256);
BENCHMARK(BM_CoordinatorPlaceAndFill);
BENCHMARK(BM_CoordinatorBaselineLedgerAndTwoCommits);
BENCHMARK(BM_SignedSwap);
BENCHMARK(BM_SignedSwapBaselineEd25519Verify);
BENCHMARK(BM_RegistryAddAll1998);
BENCHMARK(BM_RegistryBaselineOrderedMap1998);

BENCHMARK_MAIN();
