/*
 * Pins the arithmetic and the refusals of ZarnLocalLedgerEngine to exact unit counts and error
 * texts. Reward, fee split, vesting and block hash are checked on their own as static functions.
 * The fixture tests then push unsigned transfers through applyVerifiedTransfer, where those rules
 * meet balances, nonces and receipts. The last test uses submitSignedTransaction, which puts
 * network and signature checks in front of the same nonce rule.
 */
#include <gtest/gtest.h>

#include "chain/node/local_ledger_engine.h"
#include "chain/node/node_errors.h"
#include "chain/node_test_support.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/transaction_signer.h"

#include <limits>

using namespace zarn;

namespace {

const QString kGenesis = QString::fromLatin1(ZarnLocalLedgerEngine::kGenesisDemoAccount);
const QString kSecurity = QString::fromLatin1(ZarnLocalLedgerEngine::kSecurityContributionAccount);
const QString kAlice = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('a')));
const QString kBob = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('b')));
const QString kTxId = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Turns a refusal into a comparable string, or returns a marker if the callable returns normally.
// Other exception types are not caught here, so they fail the test instead of passing for a
// refusal.
template<typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const NodeError &e) {
        return e.text();
    }
    return QStringLiteral("<passed>");
}

// The transaction id is fixed and no signature is involved, so the result suits
// applyVerifiedTransfer but not the signed path.
ZarnLedgerTransfer transfer(qint64 amount, qint64 fee, qint64 nonce)
{
    return ZarnLedgerTransfer{kAlice, kBob, amount, fee, nonce, kTxId};
}

} // namespace

TEST(NodeLedger, FreshLedgerHoldsOnlyTheGenesisAccountAtHeightOne)
{
    ZarnLocalLedgerEngine ledger;
    // 1,300,000,000,000,000 units equal 13,000,000 ZARN, so one ZARN is 100,000,000 units. The
    // padded lookup finds the same account because surrounding blanks do not count.
    EXPECT_EQ(ledger.balanceUnitsOf(kGenesis), 1'300'000'000'000'000);
    EXPECT_EQ(ledger.balanceUnitsOf(QStringLiteral("  ") + kGenesis + QStringLiteral(" ")), 1'300'000'000'000'000);
    EXPECT_DOUBLE_EQ(ledger.balanceZarnOf(kGenesis), 13'000'000.0);
    EXPECT_EQ(ledger.balanceUnitsOf(kAlice), 0);
    EXPECT_EQ(ledger.nonceOf(kGenesis), 0);
    EXPECT_EQ(ledger.height(), 1);
    // The query for Alice above returned 0 without creating an entry; a lookup that inserted one
    // would make this 2.
    EXPECT_EQ(ledger.balances().size(), 1u);
}

TEST(NodeLedger, FundingMovesUnitsOnceAndRefusesMoreThanGenesisHolds)
{
    ZarnLocalLedgerEngine ledger;
    ledger.ensureInitialUserBalance(QStringLiteral(" ") + kAlice, 25'000'000'000);
    // Alice already has an entry, so this call adds nothing. It also shows that the address with a
    // leading blank was stored under the plain one.
    ledger.ensureInitialUserBalance(kAlice, 99);
    EXPECT_EQ(ledger.balanceUnitsOf(kAlice), 25'000'000'000);
    EXPECT_EQ(ledger.balanceUnitsOf(kGenesis), 1'300'000'000'000'000 - 25'000'000'000);

    // An invalid address is ignored, even with an impossible amount.
    ledger.ensureInitialUserBalance(QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('A'))), -1);
    EXPECT_EQ(ledger.balances().size(), 2u);

    // Both amounts sit just outside the permitted range: below zero, and one unit more than
    // genesis still holds (1,299,975,000,000,000 + 1). The refusal must leave no entry behind, or
    // the account would count as funded and later funding would be skipped.
    for (qint64 units : {qint64(-1), ledger.balanceUnitsOf(kGenesis) + 1}) {
        SCOPED_TRACE(units);
        EXPECT_EQ(errorOf([&] { ledger.ensureInitialUserBalance(kBob, units); }), QStringLiteral("INVALID_PREVIEW_FUNDING"));
        EXPECT_EQ(ledger.balances().count(kBob), 0u);
    }
    // Zero funding creates the entry; later funding then does nothing.
    ledger.ensureInitialUserBalance(kBob, 0);
    ledger.ensureInitialUserBalance(kBob, 5);
    EXPECT_EQ(ledger.balanceUnitsOf(kBob), 0);
    EXPECT_EQ(ledger.balances().count(kBob), 1u);
}

TEST(NodeLedger, BlockRewardSchedule)
{
    struct Case {
        qint64 height;
        qint64 reward;
    };
    // The reward is 190,258,751 units from height 1, with 474 more at multiples of 525,600, hence
    // the neighbours on both sides of that height. The last rewarded height is 105,120,000, which
    // is 200 × 525,600. Height 0 and heights past the end earn 0, while a negative height is an
    // error.
    const std::vector<Case> cases = {
        {0, 0},
        {1, 190'258'751},
        {525'599, 190'258'751},
        {525'600, 190'259'225},
        {525'601, 190'258'751},
        {1'051'200, 190'259'225},
        {105'120'000, 190'259'225},
        {105'120'001, 0},
        {std::numeric_limits<qint64>::max(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(ZarnLocalLedgerEngine::maxBlockRewardUnits(c.height), c.reward);
    }
    EXPECT_EQ(errorOf([] { ZarnLocalLedgerEngine::maxBlockRewardUnits(-1); }),
              QString::fromUtf8("Blok yüksekliği negatif olamaz."));
}

TEST(NodeLedger, FeeSplitByPhase)
{
    struct Case {
        qint64 fee;
        qint64 height;
        std::vector<qint64> shares;
        qint64 security;
    };
    const qint64 max = std::numeric_limits<qint64>::max();
    // Before height 103,636,800 the founders share the whole fee in quarters and the first also
    // takes the remainder: 7 gives 1 each plus 3, so 4, 1, 1, 1. From that height on, each founder
    // gets 17.5 percent rounded down and the security account gets the rest: 999 gives 174 each,
    // 696 together, leaving 303. No unit is lost to rounding in either phase.
    const std::vector<Case> cases = {
        {7, 1, {4, 1, 1, 1}, 0},
        {0, 1, {0, 0, 0, 0}, 0},
        {100'000, 103'636'799, {25'000, 25'000, 25'000, 25'000}, 0}, // last block of month 2398
        {100'000, 103'636'800, {17'500, 17'500, 17'500, 17'500}, 30'000},
        {999, 103'636'800, {174, 174, 174, 174}, 303},
        // 175 × fee would pass 64 bits; floor(max × 0.175) exactly
        {max, 103'636'800, {1'614'090'106'449'585'766, 1'614'090'106'449'585'766, 1'614'090'106'449'585'766,
                            1'614'090'106'449'585'766},
         max - 4 * 1'614'090'106'449'585'766},
        {max, 1, {max / 4 + max % 4, max / 4, max / 4, max / 4}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fee << " @ " << c.height);
        const auto d = ZarnLocalLedgerEngine::feeDistribution(c.fee, c.height);
        ASSERT_EQ(d.shares.size(), 4u);
        qint64 total = 0;
        // The order of the shares matters, because the remainder of an uneven phase-1 split
        // belongs to the first founder account.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(d.shares[i].first, ZarnLocalLedgerEngine::founderAccounts()[i]);
            EXPECT_EQ(d.shares[i].second, c.shares[i]);
            total += d.shares[i].second;
        }
        EXPECT_EQ(d.foundersTotalUnits, total);
        EXPECT_EQ(d.securityContributionUnits, c.security);
    }
    // A negative height is reported with the same text as a negative fee, so the message does not
    // tell the two apart.
    for (auto [fee, height] : std::vector<std::pair<qint64, qint64>>{{-1, 1}, {1, -1}}) {
        EXPECT_EQ(errorOf([&] { ZarnLocalLedgerEngine::feeDistribution(fee, height); }),
                  QString::fromUtf8("Toplam ücret negatif olamaz."));
    }
}

TEST(NodeLedger, FounderVestingByMonth)
{
    struct Case {
        qint64 height;
        qint64 month, unlockedMonths, unlockedPer, lockedPer;
    };
    // The month is height / 43,200, and a month unlocks at its start, so the unlocked count is
    // month + 1, held between 0 and 30. Height 1,209,600 is month 28: 29 months at 100,000 ZARN
    // give 2,900,000 unlocked and leave 100,000 locked. Month 29 completes the 3,000,000.
    const std::vector<Case> cases = {
        {0, 0, 1, 100'000, 2'900'000},
        {43'199, 0, 1, 100'000, 2'900'000},
        {43'200, 1, 2, 200'000, 2'800'000},
        {1'209'600, 28, 29, 2'900'000, 100'000},
        {1'252'800, 29, 30, 3'000'000, 0},
        {103'636'800, 2399, 30, 3'000'000, 0},
        {-43'200, -1, 0, 0, 3'000'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        const auto v = ZarnLocalLedgerEngine::founderVestingAtHeight(c.height);
        // Comparing the dumped text also fixes the member order and the integer formatting of the
        // result.
        EXPECT_EQ(v.dump(), nlohmann::ordered_json({{"month_index", c.month},
                                                    {"unlocked_months", c.unlockedMonths},
                                                    {"unlocked_per_founder_zarn", c.unlockedPer},
                                                    {"locked_per_founder_zarn", c.lockedPer},
                                                    {"total_unlocked_zarn", 4 * c.unlockedPer},
                                                    {"total_locked_zarn", 4 * c.lockedPer}})
                               .dump());
    }
}

TEST(NodeLedger, BlockHashIsTxIdPrefixAndPaddedHexHeight)
{
    // The first 32 characters of the transaction id are followed by the height as 32 lower-case
    // hexadecimal digits; 103,636,800 is 0x62d5f40.
    EXPECT_EQ(ZarnLocalLedgerEngine::blockHashFor(kTxId, 1),
              QStringLiteral("0123456789abcdef0123456789abcdef00000000000000000000000000000001"));
    EXPECT_EQ(ZarnLocalLedgerEngine::blockHashFor(kTxId, 103'636'800),
              QStringLiteral("0123456789abcdef0123456789abcdef000000000000000000000000062d5f40"));
}

class NodeLedgerTransfer : public testing::Test {
protected:
    void SetUp() override { ledger.ensureInitialUserBalance(kAlice, 25'000'000'000); }
    ZarnLocalLedgerEngine ledger;
};

TEST_F(NodeLedgerTransfer, AcceptedTransferCreditsRecipientFoundersAndRewardAndAdvancesHeight)
{
    const auto receipt = ledger.applyVerifiedTransfer(transfer(1'000'000'000, 100'000, 0), std::nullopt);
    EXPECT_EQ(receipt.height, 1);
    EXPECT_EQ(receipt.blockHash, ZarnLocalLedgerEngine::blockHashFor(kTxId, 1));
    EXPECT_EQ(ledger.height(), 2);
    EXPECT_EQ(ledger.nonceOf(kAlice), 1);
    // Alice pays amount plus fee, 1,000,100,000 units in all. The block reward is not charged to
    // her.
    EXPECT_EQ(ledger.balanceUnitsOf(kAlice), 25'000'000'000 - 1'000'000'000 - 100'000);
    EXPECT_EQ(ledger.balanceUnitsOf(kBob), 1'000'000'000);
    for (const auto &f : ZarnLocalLedgerEngine::founderAccounts())
        EXPECT_EQ(ledger.balanceUnitsOf(f), 25'000);
    EXPECT_EQ(ledger.balanceUnitsOf(kSecurity), 190'258'751); // reward of height 1 + phase-1 share 0
    ASSERT_EQ(ledger.receipts().size(), 1u);

    // Second transfer with the phase-2 override: its height, the ledger's height stays.
    const auto second = ledger.applyVerifiedTransfer(transfer(1, 100'000, 1), ZarnLocalLedgerEngine::kPhase2Height);
    EXPECT_EQ(second.height, 103'636'800);
    EXPECT_EQ(ledger.height(), 2);
    EXPECT_EQ(ledger.receipts().front().height, 103'636'800); // newest first
    // The 30,000 is what the phase-2 split leaves of a fee of 100,000. The second reward is again
    // the base amount, since neither height 2 nor 103,636,800 is a multiple of 525,600.
    EXPECT_EQ(ledger.balanceUnitsOf(kSecurity), 190'258'751 + 30'000 + 190'258'751);
}

TEST_F(NodeLedgerTransfer, RefusalsLeaveTheLedgerUnchanged)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    struct Case {
        const char *name;
        ZarnLedgerTransfer transfer;
        std::optional<qint64> height;
        QString error;
    };
    // In the nonce text, beklenen is the expected value and gelen the received one. For "amount
    // above balance" the amount alone equals the balance and the fee of 1 tips it over. The
    // extreme case would wrap a 64-bit sum of amount and fee, yet must still report too little
    // balance. A negative fee or height override surfaces with the fee split's own error.
    const std::vector<Case> cases = {
        {"wrong nonce", transfer(10, 1, 1), std::nullopt, QStringLiteral("NONCE_MISMATCH: beklenen=0, gelen=1")},
        {"amount above balance", transfer(25'000'000'000, 1, 0), std::nullopt, QStringLiteral("INSUFFICIENT_BALANCE")},
        {"fee above balance", transfer(1, 25'000'000'001, 0), std::nullopt, QStringLiteral("INSUFFICIENT_BALANCE")},
        {"extreme amount", transfer(max, max, 0), std::nullopt, QStringLiteral("INSUFFICIENT_BALANCE")},
        {"negative amount", transfer(-5, 1, 0), std::nullopt, QStringLiteral("BALANCE_OVERFLOW")},
        {"most negative amount", transfer(std::numeric_limits<qint64>::min(), 1, 0), std::nullopt,
         QStringLiteral("BALANCE_OVERFLOW")},
        {"negative fee", transfer(5, -1, 0), std::nullopt, QString::fromUtf8("Toplam ücret negatif olamaz.")},
        {"negative override", transfer(5, 1, 0), qint64(-1), QString::fromUtf8("Toplam ücret negatif olamaz.")},
    };
    // The cases share one ledger, so a trace left by one refusal would spoil the next. Comparing
    // the whole balance map also catches partial work, such as a debit without its credit.
    const auto before = ledger.balances();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { ledger.applyVerifiedTransfer(c.transfer, c.height); }), c.error);
        EXPECT_EQ(ledger.balances(), before);
        EXPECT_EQ(ledger.nonceOf(kAlice), 0);
        EXPECT_EQ(ledger.height(), 1);
        EXPECT_TRUE(ledger.receipts().empty());
    }
}

TEST(NodeLedgerSigned, VerifiesTheSignatureBeforeApplyingAndPassesSignerErrorsUnchanged)
{
    ZarnLocalLedgerEngine ledger;
    const auto seed = ZarnBip39::mnemonicToSeed(
        QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow"));
    const QString sender = ZarnAddressEngine::deriveIdentity(seed.span()).address;
    ledger.ensureInitialUserBalance(sender, 1'000'000);
    auto submit = [&](SignedZarnTransaction tx, QString network) -> QString {
        try {
            const auto r = test::runNodeTask(ledger.submitSignedTransaction(tx, network, std::nullopt));
            return QStringLiteral("block %1").arg(r.height);
        } catch (const std::exception &e) {
            return nodeErrorText(e);
        }
    };
    // This transaction is properly signed but carries nonce 1, so it passes the signature check
    // and is stopped by the ledger's nonce rule, whose text must arrive unchanged.
    const auto wrongNonce = ZarnTransactionSigner::signWithSeed(10, 1, 1, kBob, seed.span());
    EXPECT_EQ(submit(wrongNonce, QStringLiteral("zarn-mainnet-v1")), QStringLiteral("NONCE_MISMATCH: beklenen=0, gelen=1"));
    auto tx = ZarnTransactionSigner::signWithSeed(10, 1, 0, kBob, seed.span());
    EXPECT_EQ(submit(tx, QStringLiteral("zarn-testnet-lab-1")), QStringLiteral("NETWORK_MISMATCH"));
    auto forged = tx;
    forged.amountUnits = 999;
    EXPECT_EQ(submit(forged, QStringLiteral("zarn-mainnet-v1")), QStringLiteral("TX_SIGNATURE_INVALID"));
    EXPECT_EQ(ledger.balanceUnitsOf(kBob), 0);
    // The same transaction is accepted now because the refusals above left the sender's nonce at
    // 0.
    EXPECT_EQ(submit(tx, QStringLiteral("zarn-mainnet-v1")), QStringLiteral("block 1"));
    EXPECT_EQ(ledger.balanceUnitsOf(kBob), 10);
    EXPECT_EQ(submit(tx, QStringLiteral("zarn-mainnet-v1")), QStringLiteral("NONCE_MISMATCH: beklenen=1, gelen=0")); // replay
}
