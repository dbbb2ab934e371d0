/*
 * Runs table-driven checks on three pieces of transfer protection: a scored risk report, a preview
 * that gates amount, fee and recipient, and a record of token allowances. For the score, a default
 * transfer that passes is changed by one lambda per case, then run and compared by score, level
 * and permission. The preview cases call one static function and compare its codes, messages and
 * cleaned recipient. The allowance test is a single sequence on one guard object, so its steps
 * depend on the records left by the earlier ones.
 */
#include "security/token_allowance_guard.h"
#include "security/tx_preview_and_risk_engine.h"
#include "security/tx_risk_simulation_engine.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace zarn {
namespace {

using Amount = boost::multiprecision::cpp_int;

// 40 digits after the prefix give the full length of an EVM address, so the default recipient adds
// no warning to the clean score.
const QString kRecipient = QStringLiteral("0x") + QString(40, QLatin1Char('1'));
// Shares the first 6 and last 4 characters of a known address without being it.
const QString kLookalike = QStringLiteral("0x71C7") + QString(32, QLatin1Char('0')) + QStringLiteral("976F");

// A transfer that passes as it stands: 1000 plus a fee of 100 fits in the 10000 available, and
// asset and target share a chain. Each case changes only the fields it is about, so a difference
// from the clean result comes from that change.
struct Plan {
    Amount amount = 1000;
    ZarnCanonicalChainAsset asset = ZarnCanonicalChainAsset::nativeFor(ZarnSupportedTestChain::ethereumTestnet);
    Amount available = 10000;
    ZarnChainConnectionState state = ZarnChainConnectionState::connected;
    bool stale = false;
    Amount fee = 100;
    bool allowance = false;
    QString recipient = kRecipient;
    ZarnSupportedTestChain target = ZarnSupportedTestChain::ethereumTestnet;

    ZarnTxRiskSimulationReport run() const
    {
        // The snapshot takes its chain from the asset, so balance and asset agree even when a case
        // swaps the asset. A route mismatch can therefore only come from the separate target
        // field.
        const ZarnMultiChainBalanceSnapshot snapshot{QStringLiteral("acct"), asset.chain(), asset, available, 0, state,
                                                     QDateTime(), stale, QString()};
        const ZarnMultiChainFeePreview preview{fee, QStringLiteral("SepoliaETH"), 18, false, QString()};
        return ZarnTxRiskSimulationEngine::simulateTransfer(amount, asset, snapshot, preview, allowance, recipient, target);
    }
};

// A token on the default target chain with a well-formed contract address, so the chain route
// stays valid. Its last flag is false, where the blocked token case sets it true; that flag goes
// with a refusal, while this token only raises the score from 15 to 40.
ZarnCanonicalChainAsset unverifiedToken()
{
    return {ZarnSupportedTestChain::ethereumTestnet, QStringLiteral("ethereum-sepolia:erc20:0x22"), QStringLiteral("PEPE"),
            QStringLiteral("Pepe"), 18, false, QStringLiteral("0x") + QString(40, QLatin1Char('2')), false};
}

TEST(TxRiskSimulationEngine, ScoresLevelsAndBlockingChecks)
{
    struct Case {
        const char *name;
        std::function<void(Plan &)> change;
        int score;
        ZarnMultiChainRiskLevel level;
        bool allowed;
    };
    using L = ZarnMultiChainRiskLevel;
    // The clean transfer scores 15, and the other rows can be read as additions to it. An
    // unverified token adds 25, an allowance 25, and look-alike with stale data 55; together 15 +
    // 25 + 25 + 55 = 120, which must be reported as 100. Level and permission are separate
    // results: 55 is critical when a check blocks, 70 without a block is only high, and a critical
    // 100 is still allowed.
    const std::vector<Case> cases = {
        {"clean transfer", [](Plan &) {}, 15, L::low, true},
        {"five warnings clamp to 100 and stay allowed",
         [](Plan &p) {
             p.asset = unverifiedToken();
             p.recipient = kLookalike;
             p.stale = true;
             p.allowance = true;
         },
         100, L::critical, true},
        {"zero amount", [](Plan &p) { p.amount = 0; }, 55, L::critical, false},
        {"wrong chain route", [](Plan &p) { p.target = ZarnSupportedTestChain::bnbTestnet; }, 75, L::critical, false},
        {"blocked token", [](Plan &p) { p.asset = {ZarnSupportedTestChain::ethereumTestnet, QStringLiteral("x"), QStringLiteral("FREE"),
                                                   QStringLiteral("airdrop"), 18, false, std::nullopt, true}; },
         70, L::critical, false},
        {"unverified token", [](Plan &p) { p.asset = unverifiedToken(); }, 40, L::medium, true},
        {"degraded chain", [](Plan &p) { p.state = ZarnChainConnectionState::degraded; }, 35, L::medium, true},
        {"look-alike and stale", [](Plan &p) {
             p.recipient = kLookalike;
             p.stale = true;
         },
         70, L::high, true},
        {"native: balance equal to the amount misses the fee", [](Plan &p) { p.available = 1000; }, 55, L::critical, false},
        {"native: zero fee", [](Plan &p) {
             // With 1000 available and 1000 sent, a native transfer passes only when the fee is
             // zero; the row above keeps the fee of 100, needs 1100 and is refused.
             p.available = 1000;
             p.fee = 0;
         },
         15, L::low, true},
        {"token: the fee does not count", [](Plan &p) {
             // Picked by position, so the built-in list's order matters here. The entry has to be
             // a token on the default target chain that raises no warning, or the score would not
             // stay at 15. The fee of 100 remains set, yet a balance equal to the amount is
             // enough.
             p.asset = ZarnCanonicalChainAsset::builtInAssets()[3];
             p.available = 1000;
         },
         15, L::low, true},
        {"allowance alone", [](Plan &p) { p.allowance = true; }, 40, L::medium, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plan for every row keeps one case's changes out of the next.
        Plan plan;
        c.change(plan);
        const auto r = plan.run();
        EXPECT_EQ(r.score, c.score);
        EXPECT_EQ(r.level, c.level) << memberName(r.level).toStdString();
        EXPECT_EQ(r.allowed, c.allowed);
    }
}

TEST(TxPreviewAndRiskEngine, AmountFeeAndRecipientGates)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The whole text is compared, so rewording the message in the engine breaks this test. It is
    // decoded from UTF-8 because it holds Turkish letters.
    const QString invalidAmount = QString::fromUtf8("Geçersiz tutar veya komisyon değeri.");
    const QString zarn = QStringLiteral("zarn1") + QString(30, QLatin1Char('q'));
    struct Case {
        const char *name;
        QString recipient;
        double amount, fee;
        ZarnTxRiskLevel level;
        QString recipientOut;
        ZarnValidatedChain chain;
        QStringList codes;
    };
    using C = ZarnValidatedChain;
    // Amount and fee are judged before the recipient: the first row also has an empty recipient,
    // yet only the amount code is expected. NaN needs a row of its own because it compares false
    // with every number, so a plain "less than zero" test would let it through. The own-chain row
    // starts with a blank that must be gone from the returned recipient.
    const std::vector<Case> cases = {
        {"zero amount: recipient not looked at", QStringLiteral(""), 0, 0, ZarnTxRiskLevel::blocked, {}, C::unknownInvalid,
         {QStringLiteral("INVALID_AMOUNT_OR_FEE")}},
        {"NaN amount", zarn, kNaN, 0, ZarnTxRiskLevel::blocked, {}, C::unknownInvalid, {QStringLiteral("INVALID_AMOUNT_OR_FEE")}},
        {"negative fee", zarn, 1, -0.1, ZarnTxRiskLevel::blocked, {}, C::unknownInvalid, {QStringLiteral("INVALID_AMOUNT_OR_FEE")}},
        {"NaN fee is refused too", zarn, 1, kNaN, ZarnTxRiskLevel::blocked, {}, C::unknownInvalid,
         {QStringLiteral("INVALID_AMOUNT_OR_FEE")}},
        {"infinite fee is refused too", zarn, 1, kInf, ZarnTxRiskLevel::blocked, {}, C::unknownInvalid,
         {QStringLiteral("INVALID_AMOUNT_OR_FEE")}},
        {"valid own-chain recipient", QStringLiteral(" ") + zarn, 1, 0.0008, ZarnTxRiskLevel::safe, zarn, C::zarnNative, {}},
        {"burn address", QStringLiteral("0x") + QString(40, QLatin1Char('0')), 1, 0, ZarnTxRiskLevel::highRiskWarning,
         QStringLiteral("0x") + QString(40, QLatin1Char('0')), C::evmEthereum, {QStringLiteral("BURN_OR_ZERO_ADDRESS")}},
        {"empty recipient", QString(), 1, 0, ZarnTxRiskLevel::blocked, {}, C::unknownInvalid, {QStringLiteral("EMPTY_ADDRESS")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = ZarnTxPreviewAndRiskEngine::simulateAndAssess(QStringLiteral("ZARN"), c.recipient, c.amount, c.fee);
        EXPECT_EQ(p.level, c.level) << memberName(p.level).toStdString();
        EXPECT_EQ(p.recipient, c.recipientOut);
        EXPECT_EQ(p.chain, c.chain);
        EXPECT_EQ(p.codes, c.codes);
        // Codes and messages come in equal numbers, also when both lists are empty.
        EXPECT_EQ(p.messages.size(), p.codes.size());
        if (c.codes == QStringList{QStringLiteral("INVALID_AMOUNT_OR_FEE")}) {
            EXPECT_EQ(p.messages, QStringList{invalidAmount});
        }
    }
    // Only the user's message is pinned for a malformed recipient; the code merely has to be
    // present, so its exact name may change without failing here.
    const auto bad = ZarnTxPreviewAndRiskEngine::simulateAndAssess(QStringLiteral("tZARN"), QStringLiteral("not an address"), 1, 0);
    EXPECT_EQ(bad.messages, QStringList{QString::fromUtf8("Alıcı adresi veya QR kodu geçersiz ya da güvensiz karakterler içeriyor.")});
    EXPECT_FALSE(bad.codes.isEmpty());
}

TEST(TokenAllowanceGuard, ThresholdKeysAndRevocationInPlace)
{
    ZarnTokenAllowanceGuard guard;
    // The limit is 10^24 atomic units and is inclusive: one unit less still counts as limited.
    // Arbitrary-precision integers are needed, since 10^24 does not fit in 64 bits.
    const Amount threshold = ZarnTokenAllowanceGuard::unlimitedThresholdAtomic();
    EXPECT_EQ(threshold, boost::multiprecision::pow(Amount(10), 24));

    // Blanks around both arguments are to be trimmed, but the spender's letter case is kept in the
    // stored record. Only the lookup key is lowercased.
    guard.recordObservedAllowance(QStringLiteral(" 0xAAAA "), QStringLiteral(" zarn-testnet-lab-1:ZARN "), threshold - 1);
    guard.recordObservedAllowance(QStringLiteral("0xBBBB"), QStringLiteral("t2"), threshold);
    guard.recordObservedAllowance(QStringLiteral("0xCCCC"), QStringLiteral("t3"), 5);
    auto active = guard.activeAllowances();
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].spender, QStringLiteral("0xAAAA"));
    EXPECT_EQ(active[0].tokenId, QStringLiteral("zarn-testnet-lab-1:ZARN"));
    EXPECT_FALSE(active[0].unlimited) << "10^24 - 1 is limited";
    EXPECT_TRUE(active[1].unlimited) << "10^24 is unlimited";
    EXPECT_EQ(ZarnTokenAllowanceGuard::_key(QStringLiteral(" 0xAAAA "), QStringLiteral(" t ")), QStringLiteral("0xaaaa|t"));

    // Token t2 is on record, but for another spender, so the lookup has to match both parts of the
    // key. A failed revocation leaves the active list as it was. Note the argument order: token
    // first here, spender first when recording.
    const auto missing = guard.revokeAllowanceInTestEnv(QStringLiteral("t2"), QStringLiteral("0xDDDD"));
    EXPECT_EQ(missing.first, QStringLiteral("ALLOWANCE_NOT_FOUND"));
    EXPECT_FALSE(missing.second);
    EXPECT_EQ(guard.activeAllowances().size(), 3u);

    const auto revoked = guard.revokeAllowanceInTestEnv(QStringLiteral("zarn-testnet-lab-1:ZARN"), QStringLiteral("0xaaaa"));
    EXPECT_FALSE(revoked.first.has_value()) << "spender case and blanks are ignored";
    EXPECT_TRUE(revoked.second);
    // Revoking sets the amount to zero instead of erasing the entry, so the active list shrinks to
    // two while the full list keeps three. The record is rewritten with the spender as spelled in
    // the revoke call, which is why lowercase is expected below.
    active = guard.activeAllowances();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].spender, QStringLiteral("0xBBBB"));
    ASSERT_EQ(guard.records().size(), 3u);
    EXPECT_EQ(guard.records()[0].second.spender, QStringLiteral("0xaaaa")) << "the revoked record keeps its place";
    EXPECT_EQ(guard.records()[0].second.amountAtomic, 0);
    EXPECT_FALSE(guard.records()[0].second.unlimited);

    // The same key goes from 5 to 2 * 10^24, so the unlimited flag must be worked out again from
    // the new amount, at the same index 2.
    guard.recordObservedAllowance(QStringLiteral("0xCCCC"), QStringLiteral("t3"), threshold * 2);
    EXPECT_EQ(guard.records().size(), 3u) << "a new observation replaces the record under its key";
    EXPECT_TRUE(guard.records()[2].second.unlimited);
}

} // namespace
} // namespace zarn
