/*
 * Checks the bridge engine directly, without the page or a clock: minting against witness
 * attestations, then opening and settling hash-locked swaps. attest() makes the attestations a
 * mint needs, and errorOf() turns a thrown refusal into a value that can be compared. Each test
 * has its own engine, so reserves, used hashes and contracts do not carry over. The swap tests
 * need a funded wallet, which their fixture provides by a mint. Times are plain numbers passed in
 * by the caller.
 */
#include "markets/cross_chain_bridge_engine.h"
#include "markets/engine_errors.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>

using namespace zarn;

namespace {

using Engine = ZarnCrossChainBridgeEngine414;
const QString kWallet = QString::fromLatin1(Engine::kDemoWallet);
const QString kPeer = QString::fromLatin1(Engine::kCounterparty);

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Runs f and returns the message and kind of the EngineError it throws. When nothing is thrown the
// message is empty and the kind is nullopt, so a comparison with an expected refusal fails.
// Exceptions of other types pass through to the test framework.
template<typename F>
std::pair<QString, std::optional<EngineError::Kind>> errorOf(F &&f)
{
    try {
        f();
    } catch (const EngineError &e) {
        return {e.message(), e.kind()};
    }
    return {};
}

// Pairs each witness with its attestation, in the order given. The attestation covers hash,
// symbol, amount and recipient, so a mint must be called with the same four values or none of the
// pairs will count.
Engine::Attestations attest(const QString &hash, const QString &symbol, qint64 amount, const QString &recipient,
                            const QStringList &witnesses)
{
    Engine::Attestations a;
    for (const auto &w : witnesses)
        a.push_back({w, Engine::computeWitnessAttestation(w, hash, symbol, amount, recipient)});
    return a;
}

// Two witnesses are exactly the number a mint needs, so spoiling one of them is enough to miss the
// quorum.
const QStringList kEuAp = {s("witness-eu-1"), s("witness-ap-1")};

// The other tests get their attestations from the same engine function that the mint is checked
// against, so a changed format would go unnoticed there. The fixed digest here catches it.
TEST(CrossChainBridge, AttestationIsPinned)
{
    // printf '%s' 'ZARN-X-BRIDGE-ATTEST-V1|witness-eu-1|0xabc|wUSDT|25000000000|ZARN1f...01' | sha256sum
    EXPECT_EQ(Engine::computeWitnessAttestation(s("witness-eu-1"), s("0xabc"), s("wUSDT"), 25'000'000'000LL, kWallet),
              s("27a2751ca3c401aac4b6202b21fa46bfd1c20815b43d897364ef9adf7194c69b"));
}

TEST(CrossChainBridge, MintByQuorumOnceOnly)
{
    Engine engine;
    const auto result = engine.mintWrappedAssetWithQuorum(s("wUSDT"), 25'000'000'000LL, s("0xabc"), kWallet,
                                                         attest(s("0xabc"), s("wUSDT"), 25'000'000'000LL, kWallet, kEuAp));
    // The dump is compared as text, so key order, spacing and the order of the witnesses are all
    // part of what is checked.
    EXPECT_EQ(result.dump(), R"({"status":"MINTED_1_TO_1","external_tx_hash":"0xabc","symbol":"wUSDT",)"
                             R"("amount_units":25000000000,"recipient":"ZARN1f000000000000000000000000000000000000001",)"
                             R"("verified_witnesses":["witness-eu-1","witness-ap-1"],"proof_of_reserve_ok":true})");
    // The engine starts with 250'000'000'000 units locked and the mint adds 25'000'000'000; the
    // wrapped supply moves by the same amount.
    EXPECT_EQ(engine.reserves().at(s("wUSDT")).lockedUnits, 275'000'000'000LL);
    EXPECT_EQ(engine.reserves().at(s("wUSDT")).wrappedSupplyUnits, 275'000'000'000LL);
    EXPECT_EQ(engine.balanceOf(kWallet, s("wUSDT")), 25'000'000'000LL);
    // The attestations are as good as the first time, so it is the hash, recorded by the first
    // mint, that causes the refusal.
    EXPECT_EQ(errorOf([&] {
                  engine.mintWrappedAssetWithQuorum(s("wUSDT"), 25'000'000'000LL, s("0xabc"), kWallet,
                                                    attest(s("0xabc"), s("wUSDT"), 25'000'000'000LL, kWallet, kEuAp));
              }).first,
              s("Tekrar oynatma (replay) engellendi: 0xabc"));
}

TEST(CrossChainBridge, MintRefusalsInTheirOrder)
{
    using K = EngineError::Kind;
    const QString hash = s("0xdef");
    auto good = attest(hash, s("wBTC"), 100, kWallet, kEuAp);
    auto oneWrong = good;
    oneWrong[1].second = s("00");
    auto upper = good;
    upper[1].second = upper[1].second.toUpper();
    // The first pair carries a genuine attestation under a name the engine does not know, so only
    // the second pair counts.
    Engine::Attestations foreignKey = {{s("witness-xx-9"), good[0].second}, good[0]};
    Engine::Attestations repeated = {good[0], good[0]};
    struct Case {
        const char *what;
        const char *symbol;
        qint64 amount;
        QString recipient;
        Engine::Attestations attestations;
        QString message;
        K kind;
    };
    // The rows also fix the order of the checks. The wETH row has a bad amount and recipient too,
    // yet the asset is reported; the amount and recipient rows carry attestations that do not
    // match them, yet the quorum is not reported. In (1/2) the first number counts distinct
    // witnesses with a matching attestation and the second is the number needed. Hex is compared
    // with case, and 101 in place of 100 spoils both attestations, hence (0/2).
    const Case cases[] = {
        {"unsupported asset first", "wETH", 0, s("x"), good, s("Desteklenmeyen köprü varlığı: wETH"), K::Argument},
        {"amount", "wBTC", 0, kWallet, good, s("Basım miktarı pozitif olmalıdır."), K::Argument},
        {"recipient", "wBTC", 100, s("zarn1f0"), good, s("Geçersiz ZARN alıcı adresi."), K::Argument},
        {"one wrong", "wBTC", 100, kWallet, oneWrong, s("2/3 Tanık Quorum sağlanamadı (1/2)."), K::State},
        {"upper-case hex", "wBTC", 100, kWallet, upper, s("2/3 Tanık Quorum sağlanamadı (1/2)."), K::State},
        {"unknown witness", "wBTC", 100, kWallet, foreignKey, s("2/3 Tanık Quorum sağlanamadı (1/2)."), K::State},
        {"one witness twice", "wBTC", 100, kWallet, repeated, s("2/3 Tanık Quorum sağlanamadı (1/2)."), K::State},
        {"attested for another amount", "wBTC", 101, kWallet, good, s("2/3 Tanık Quorum sağlanamadı (0/2)."), K::State},
    };
    Engine engine;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] { engine.mintWrappedAssetWithQuorum(s(c.symbol), c.amount, hash, c.recipient, c.attestations); }),
                  std::make_pair(c.message, std::optional(c.kind)));
    }
    // This is still the starting wBTC reserve, so none of the refusals above added to it.
    EXPECT_EQ(engine.reserves().at(s("wBTC")).lockedUnits, 500'000'000);
    // A hash refused for its quorum may be presented again.
    EXPECT_NO_THROW(engine.mintWrappedAssetWithQuorum(s("wBTC"), 100, hash, kWallet, good));
}

TEST(CrossChainBridge, OverflowingSumsAreRefusedAndChangeNothing)
{
    Engine engine;
    const qint64 max = std::numeric_limits<qint64>::max();
    // Fits exactly: the reserve reaches the 64-bit maximum.
    const qint64 fits = max - 500'000'000;
    engine.mintWrappedAssetWithQuorum(s("wBTC"), fits, s("0x1"), kWallet, attest(s("0x1"), s("wBTC"), fits, kWallet, kEuAp));
    EXPECT_EQ(engine.reserves().at(s("wBTC")).lockedUnits, max);

    const auto error = errorOf([&] {
        // One more unit would overflow the reserve. The recipient is the peer, whose balance is 0,
        // so its own sum 0 + 1 fits and the refusal can only come from the totals. The checks
        // below show that nothing was written before the refusal.
        engine.mintWrappedAssetWithQuorum(s("wBTC"), 1, s("0x2"), kPeer, attest(s("0x2"), s("wBTC"), 1, kPeer, kEuAp));
    });
    EXPECT_EQ(error.second, EngineError::Kind::Argument);
    EXPECT_EQ(engine.reserves().at(s("wBTC")).lockedUnits, max);
    EXPECT_EQ(engine.reserves().at(s("wBTC")).wrappedSupplyUnits, max);
    EXPECT_EQ(engine.balanceOf(kPeer, s("wBTC")), 0);
    EXPECT_TRUE(engine.verifyProofOfReserve());
    // The refused hash was not recorded: it fails on the sum again, not as a replay.
    EXPECT_EQ(errorOf([&] {
                  engine.mintWrappedAssetWithQuorum(s("wBTC"), 1, s("0x2"), kPeer, attest(s("0x2"), s("wBTC"), 1, kPeer, kEuAp));
              }),
              error);
}

// Gives each swap test an engine whose wallet holds 1'000'000'000 wUSDT units, the figure that the
// balances below are counted from. The hashlock is the lower-case SHA-256 hex of the preimage.
struct Htlc : testing::Test {
    Engine engine;
    const QString preimage = s("secret-1");
    // printf '%s' 'secret-1' | sha256sum
    const QString hashlock = s("f7e7c36e458e80e6b6a2c67d0a9ec09bd718dadd7bfa8d6bf6e7ad526e46c2f7");

    void SetUp() override
    {
        engine.mintWrappedAssetWithQuorum(s("wUSDT"), 1'000'000'000, s("0xfund"), kWallet,
                                          attest(s("0xfund"), s("wUSDT"), 1'000'000'000, kWallet, kEuAp));
    }
};

TEST_F(Htlc, OpenRefusals)
{
    using K = EngineError::Kind;
    struct Case {
        const char *what;
        qint64 amount;
        QString lock;
        QString message;
        K kind;
    };
    // Each row spoils one term and keeps the others valid. The lock must have the right length and
    // also be hex: 63 characters of a good lock fail, and so do 64 times z. Bad terms are Argument
    // errors, while a balance that is too small is a State error.
    const Case cases[] = {
        {"amount", 0, hashlock, s("HTLC miktarı pozitif olmalıdır."), K::Argument},
        {"short lock", 1, hashlock.left(63), s("HTLC hashlock 64 karakter SHA-256 hex olmalıdır."), K::Argument},
        {"64 non-hex characters", 1, QString(64, QLatin1Char('z')), s("HTLC hashlock 64 karakter SHA-256 hex olmalıdır."),
         K::Argument},
        {"balance", 5'000'000'000LL, hashlock, s("Yetersiz wUSDT bakiyesi (1000000000 < 5000000000)."), K::State},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] { engine.openHtlcSwap(kWallet, kPeer, s("wUSDT"), c.amount, c.lock, 1000); }),
                  std::make_pair(c.message, std::optional(c.kind)));
    }
    EXPECT_TRUE(engine.htlcContracts().empty());
    EXPECT_EQ(engine.balanceOf(kWallet, s("wUSDT")), 1'000'000'000);
}

TEST_F(Htlc, RepeatedOpenDebitsOnce)
{
    const auto first = engine.openHtlcSwap(kWallet, kPeer, s("wUSDT"), 100, hashlock, 1000);
    EXPECT_EQ(first.id.size(), 24);
    // The id is derived from the terms, so the same terms lead to the same id, and an open
    // contract under that id blocks a second one before the wallet is debited again.
    EXPECT_EQ(errorOf([&] { engine.openHtlcSwap(kWallet, kPeer, s("wUSDT"), 100, hashlock, 1000); }),
              std::make_pair(s("HTLC sözleşmesi zaten açık: ") + first.id, std::optional(EngineError::Kind::State)));
    EXPECT_EQ(engine.balanceOf(kWallet, s("wUSDT")), 1'000'000'000 - 100);
    EXPECT_EQ(engine.htlcContracts().size(), 1u);

    // Once settled, the same terms open a new contract.
    engine.settleHtlcSwap(first.id, 999, preimage);
    // The new contract takes the place of the settled one under the same id. Opening debits the
    // wallet at once, so two opens of 100 leave 999'999'800.
    const auto again = engine.openHtlcSwap(kWallet, kPeer, s("wUSDT"), 100, hashlock, 1000);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.status, s("OPEN"));
    EXPECT_EQ(engine.balanceOf(kWallet, s("wUSDT")), 1'000'000'000 - 200);
}

TEST_F(Htlc, SettleAtTheEdgesOfTheTimelock)
{
    // An upper-case lock is accepted and stored in lower case, but the id is hashed from the text
    // as given, so the same lock in lower case would get a different id.
    const auto contract = engine.openHtlcSwap(kWallet, kPeer, s("wUSDT"), 500, hashlock.toUpper(), 1000);
    EXPECT_EQ(contract.hashlock, hashlock);
    // The id follows the hashlock as passed in.
    EXPECT_EQ(contract.id, Engine::sha256Hex(s("HTLC414|") + kWallet + s("|") + kPeer + s("|wUSDT|500|") + hashlock.toUpper()
                                             + s("|1000"))
                               .left(24));
    using K = EngineError::Kind;
    EXPECT_EQ(errorOf([&] { engine.settleHtlcSwap(s("nope"), 0, preimage); }),
              std::make_pair(s("HTLC sözleşmesi bulunamadı: nope"), std::optional(K::State)));
    // The timelock itself already counts as expired: with 1000, the last moment to settle is 999.
    // The preimage is right here and the time is right in the next call, so each refusal has a
    // single cause.
    EXPECT_EQ(errorOf([&] { engine.settleHtlcSwap(contract.id, 1000, preimage); }).first,
              s("HTLC zaman kilidi dolmuş; yalnızca iade edilebilir."));
    EXPECT_EQ(errorOf([&] { engine.settleHtlcSwap(contract.id, 999, s("wrong")); }).first,
              s("Geçersiz HTLC preimage (hashlock uyuşmuyor)!"));
    EXPECT_EQ(engine.balanceOf(kPeer, s("wUSDT")), 0);
    const auto settled = engine.settleHtlcSwap(contract.id, 999, preimage);
    EXPECT_EQ(settled.status, s("SETTLED"));
    EXPECT_EQ(engine.balanceOf(kPeer, s("wUSDT")), 500);
    // Time and preimage are still good, so the status alone stops a second payment to the peer.
    EXPECT_EQ(errorOf([&] { engine.settleHtlcSwap(contract.id, 999, preimage); }).first,
              s("HTLC sözleşmesi açık değil: SETTLED"));
}

} // namespace
