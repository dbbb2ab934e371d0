/*
 * Checks the lab's transaction engine with exact amounts in atomic units, and with it the fee
 * policy, the amount parser and the filter for test key ids. A transfer goes from buildPreview,
 * which works out fee and nonce, to submitSyntheticTransaction, which moves amount and fee from
 * the sender's available balance to the reserved one and uses up the nonce and the key. After that
 * confirmTransaction pays the recipient and the fee collector, or rejectTransaction gives the
 * reservation back; a transfer can be settled once. The fake clock supplies the time on the
 * receipts.
 */
#include "lab/testnet_transaction_engine.h"

#include "platform/platform.h"

#include "fakes/fake_clock.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarn {
namespace {

const QString kSender = QStringLiteral("zarn1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
const QString kRecipient = QStringLiteral("zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq");
// Amounts have eight decimals: 25,000,000,000 atomic units are 250 tZARN, and kTwentyFive below is
// 25 tZARN.
const LabAtomic kSeed = LabAtomic(25000000000LL);
const LabAtomic kTwentyFive = LabAtomic(2500000000LL);

// Takes the digits as text, so a value may be longer than a built-in integer can hold, as one of
// the parser cases needs.
LabAtomic big(const char *digits) { return LabAtomic(digits); }

// Installs a new fake clock for each test before the body builds an engine, so the time on a
// receipt can be compared with the clock's.
class TestnetTransactionEngineTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::setClock(clock); }
    void TearDown() override { Platform::reset(); }

    // Returns a new engine by value, so a test can hold two with separate balances, as the twin
    // below does. Its one seed gives kSender 250 tZARN; kRecipient starts with nothing.
    static ZarnTestnetTransactionEngine freshEngine()
    {
        return ZarnTestnetTransactionEngine(ZarnAuthoritativeL1FeePolicy::isolatedSyntheticLabFixture(),
                                            {{kSender, kSeed}});
    }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
};

TEST_F(TestnetTransactionEngineTest, FreshPreviewAndApprovedSubmission)
{
    auto engine = freshEngine();
    EXPECT_EQ(engine.feeCollectorBalanceAtomic(), 0);
    EXPECT_EQ(engine.mintedAtomic(), kSeed);
    EXPECT_EQ(engine.nextNonceFor(kSender), 0);
    EXPECT_TRUE(engine.feePolicy().isValid());

    // The spaces around the addresses and the key must make no difference to the draft. 25 tZARN
    // are 2500000000, and with the fee of 12500 the debit comes to 2500012500.
    const auto draft = engine.buildPreview(QStringLiteral("  ") + kSender, kRecipient + QStringLiteral(" "), kTwentyFive,
                                           QStringLiteral(" k1 "));
    ASSERT_TRUE(draft.ok) << draft.errorCode.value_or(QString()).toStdString();
    EXPECT_EQ(draft.feeAtomic, 12500);
    EXPECT_EQ(draft.totalDebitAtomic, big("2500012500"));
    EXPECT_EQ(draft.idempotencyKey, QStringLiteral("k1"));
    EXPECT_EQ(ZarnTestAsset::formatAtomic(draft.totalDebitAtomic), QStringLiteral("25.00012500 tZARN"));

    // Without approval the call changes nothing: no reservation, no nonce used, no history entry.
    // That is why the same draft can still be submitted below.
    const auto unapproved = engine.submitSyntheticTransaction(draft, false);
    EXPECT_FALSE(unapproved.ok);
    EXPECT_EQ(unapproved.errorCode, QStringLiteral("USER_APPROVAL_REQUIRED"));
    EXPECT_EQ(engine.availableBalanceAtomic(kSender), kSeed);
    EXPECT_EQ(engine.reservedBalanceAtomic(kSender), 0);
    EXPECT_EQ(engine.nextNonceFor(kSender), 0);
    EXPECT_TRUE(engine.history().isEmpty());

    const auto approved = engine.submitSyntheticTransaction(draft, true);
    ASSERT_TRUE(approved.ok);
    // 25000000000 - 2500012500 = 22499987500. The fee is reserved together with the amount, and
    // the nonce moves on at submission, not at confirmation.
    EXPECT_EQ(engine.availableBalanceAtomic(kSender), big("22499987500"));
    EXPECT_EQ(engine.reservedBalanceAtomic(kSender), big("2500012500"));
    EXPECT_EQ(engine.nextNonceFor(kSender), 1);
    EXPECT_TRUE(engine.verifyBalanceConservationInvariant());

    const ZarnLabTxReceipt &receipt = *approved.receipt;
    // printf %s 'zarn-testnet-lab-1:ZARN|<sender>|<recipient>|2500000000|12500|0|k1' | sha256sum, first 32 digits
    EXPECT_EQ(receipt.txId, QStringLiteral("ttx_63b688438276b9c5f79d7d838fb0e2b8"));
    EXPECT_EQ(receipt.status, ZarnLabTxStatus::pending);
    EXPECT_EQ(receipt.createdAtUtc, clock->nowUtc());
    EXPECT_FALSE(receipt.hasVerifiedExplorerLink());
    EXPECT_FALSE(receipt.explorerUrl);
    // The receipt keeps the balances from before the transfer beside the sender's new one.
    // Recipient and collector stand at 0, as neither has been paid yet.
    EXPECT_EQ(receipt.reconciliation.senderAvailableBeforeAtomic, kSeed);
    EXPECT_EQ(receipt.reconciliation.senderAvailableAfterAtomic, big("22499987500"));
    EXPECT_EQ(receipt.reconciliation.recipientAvailableBeforeAtomic, 0);
    EXPECT_EQ(receipt.reconciliation.feeCollectorBalanceBeforeAtomic, 0);

    // Another engine fed the same preview names it the same way.
    auto twin = freshEngine();
    // The twin gets the same data without the extra spaces, so equal ids also show that trimming
    // happens before the id is worked out.
    EXPECT_EQ(twin.submitSyntheticTransaction(twin.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k1")),
                                              true)
                  .receipt->txId,
              receipt.txId);
}

TEST_F(TestnetTransactionEngineTest, DuplicatesAreBlockedWithoutChangingAnything)
{
    auto engine = freshEngine();
    const auto first = engine.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k1"));
    // Built before anything is submitted, so it carries nonce 0 like first, but another key.
    const auto sameNonceOtherKey = engine.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k2"));
    ASSERT_TRUE(engine.submitSyntheticTransaction(first, true).ok);
    // Built after the submission, so its nonce is 1 and just its key is taken. The preview still
    // accepts it: duplicates are found when a draft is submitted.
    const auto usedKey = engine.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k1"));
    ASSERT_TRUE(usedKey.ok);
    EXPECT_EQ(usedKey.nonce, 1);

    // A used key or a used nonce is enough to block a draft: the first case repeats both, the
    // second the key alone and the third the nonce alone.
    const std::vector<std::pair<const char *, ZarnTestnetTxDraft>> cases = {
        {"same preview", first}, {"used key", usedKey}, {"same nonce, other key", sameNonceOtherKey}};
    for (const auto &[name, draft] : cases) {
        SCOPED_TRACE(name);
        const auto result = engine.submitSyntheticTransaction(draft, true);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.errorCode, QStringLiteral("DUPLICATE_TRANSACTION_BLOCKED"));
        EXPECT_EQ(engine.availableBalanceAtomic(kSender), big("22499987500"));
        EXPECT_EQ(engine.nextNonceFor(kSender), 1);
        EXPECT_EQ(engine.history().size(), 1);
    }
}

TEST_F(TestnetTransactionEngineTest, ConfirmAndRejectFinaliseOnce)
{
    auto engine = freshEngine();
    const auto confirmed = engine.submitSyntheticTransaction(
        engine.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k1")), true);
    const QString confirmedId = confirmed.receipt->txId;
    // Time moves on before the confirmation, so a receipt stamped anew would be noticed;
    // createdAtUtc must keep the time of submission.
    clock->advance(std::chrono::seconds(5));
    const auto result = engine.confirmTransaction(confirmedId);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.receipt->status, ZarnLabTxStatus::confirmed);
    EXPECT_EQ(result.receipt->createdAtUtc, confirmed.receipt->createdAtUtc);
    // Confirmation splits the reserved 2500012500 into 2500000000 for the recipient and 12500 for
    // the collector, which leaves nothing reserved.
    EXPECT_EQ(engine.availableBalanceAtomic(kRecipient), kTwentyFive);
    EXPECT_EQ(engine.feeCollectorBalanceAtomic(), 12500);
    EXPECT_EQ(engine.reservedBalanceAtomic(kSender), 0);
    EXPECT_TRUE(engine.verifyBalanceConservationInvariant());

    const auto pending = engine.submitSyntheticTransaction(
        engine.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k2")), true);
    ASSERT_TRUE(pending.ok);
    EXPECT_EQ(engine.availableBalanceAtomic(kSender), big("19999975000"));
    const auto rejected = engine.rejectTransaction(pending.receipt->txId);
    ASSERT_TRUE(rejected.ok);
    EXPECT_EQ(rejected.receipt->status, ZarnLabTxStatus::rejected);
    EXPECT_EQ(rejected.receipt->rejectionReason, QStringLiteral("USER_OR_POLICY_REJECTED"));
    // A rejected receipt shows the same balance before and after, because the debit has been
    // undone: 19999975000 + 2500012500 = 22499987500.
    EXPECT_EQ(rejected.receipt->reconciliation.senderAvailableBeforeAtomic, big("22499987500"));
    EXPECT_EQ(rejected.receipt->reconciliation.senderAvailableAfterAtomic, big("22499987500"));
    EXPECT_EQ(engine.availableBalanceAtomic(kSender), big("22499987500"));
    EXPECT_EQ(engine.reservedBalanceAtomic(kSender), 0);
    EXPECT_TRUE(engine.verifyBalanceConservationInvariant());
    // The key and the nonce stay used.
    EXPECT_EQ(engine.nextNonceFor(kSender), 2);
    // This draft is built with the next nonce, 2, so it is the key k2 that blocks it, even though
    // the transfer that used the key was rejected.
    EXPECT_EQ(engine.submitSyntheticTransaction(
                        engine.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k2")), true)
                  .errorCode,
              QStringLiteral("DUPLICATE_TRANSACTION_BLOCKED"));

    const auto before = engine.history();
    // A settled transfer cannot be settled again in either direction, so both calls are tried on
    // the confirmed id and on the rejected one.
    for (const QString &id : {confirmedId, pending.receipt->txId}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(engine.confirmTransaction(id).errorCode, QStringLiteral("TX_ALREADY_FINALIZED"));
        EXPECT_EQ(engine.rejectTransaction(id).errorCode, QStringLiteral("TX_ALREADY_FINALIZED"));
    }
    EXPECT_EQ(engine.confirmTransaction(QStringLiteral("ttx_unknown")).errorCode, QStringLiteral("TX_NOT_FOUND"));
    EXPECT_EQ(engine.rejectTransaction(QStringLiteral("ttx_unknown")).errorCode, QStringLiteral("TX_NOT_FOUND"));
    ASSERT_EQ(engine.history().size(), 2);
    // The history runs from oldest to newest, and an entry keeps its place when its status
    // changes.
    EXPECT_EQ(engine.history()[0].status, ZarnLabTxStatus::confirmed);
    EXPECT_EQ(engine.history()[1].status, ZarnLabTxStatus::rejected);
    EXPECT_EQ(engine.availableBalanceAtomic(kRecipient), kTwentyFive);
    EXPECT_EQ(engine.feeCollectorBalanceAtomic(), 12500);

    // A blank reason becomes the policy's own.
    auto other = freshEngine();
    const auto third = other.submitSyntheticTransaction(
        other.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k3")), true);
    // Leaving the reason out gave USER_OR_POLICY_REJECTED above; a reason made of spaces counts as
    // given but blank and gets this other text.
    EXPECT_EQ(other.rejectTransaction(third.receipt->txId, QStringLiteral("  ")).receipt->rejectionReason,
              QStringLiteral("REJECTED_BY_TESTNET_POLICY"));
}

TEST_F(TestnetTransactionEngineTest, PreviewChecksInOrder)
{
    // Const, so the previews cannot alter it and each case meets the same balance and nonce.
    const auto engine = freshEngine();
    // A double ends just below 2 to the power of 1024, so this value becomes infinite when
    // converted. It also exceeds the balance, so the code expected for it shows that the risk
    // check comes before the balance check.
    const LabAtomic infinite = LabAtomic(1) << 1100; // beyond double's range
    // A null code marks a case that must be accepted.
    struct Case {
        const char *name;
        QString sender;
        QString recipient;
        LabAtomic amount;
        QString key;
        const char *code;
    };
    // Where a row breaks two rules, the expected code shows which check comes first: the zero
    // amount wins over the empty key. The zarn: prefix is taken off before the addresses are
    // compared, whereas the address in capitals is already refused as invalid. Sending the whole
    // 250 fails because the fee of 12500 has to fit in too.
    const std::vector<Case> cases = {
        {"bad sender", QStringLiteral("nope"), kRecipient, kTwentyFive, QStringLiteral("k"), "INVALID_SENDER_ADDRESS"},
        {"own address as QR", kSender, QStringLiteral("zarn:") + kSender, kTwentyFive, QStringLiteral("k"),
         "SENDER_EQUALS_RECIPIENT"},
        {"upper case own address", kSender, kSender.toUpper(), kTwentyFive, QStringLiteral("k"),
         "INVALID_RECIPIENT_ADDRESS"},
        {"zero before empty key", kSender, kRecipient, 0, QString(), "INVALID_AMOUNT"},
        {"negative", kSender, kRecipient, -5, QStringLiteral("k"), "INVALID_AMOUNT"},
        {"empty key", kSender, kRecipient, kTwentyFive, QStringLiteral("  "), "MISSING_IDEMPOTENCY_KEY"},
        {"float-infinite", kSender, kRecipient, infinite, QStringLiteral("k"), "RISK_ENGINE_BLOCKED"},
        {"more than held", kSender, kRecipient, kSeed, QStringLiteral("k"), "INSUFFICIENT_TESTNET_BALANCE"},
        {"EVM recipient", kSender, QStringLiteral("0x") + QString(40, QLatin1Char('a')), kTwentyFive,
         QStringLiteral("k"), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto draft = engine.buildPreview(c.sender, c.recipient, c.amount, c.key);
        if (!c.code) {
            EXPECT_TRUE(draft.ok) << draft.errorCode.value_or(QString()).toStdString();
            continue;
        }
        EXPECT_FALSE(draft.ok);
        EXPECT_EQ(draft.errorCode, QString::fromLatin1(c.code));
        EXPECT_EQ(draft.amountAtomic, c.amount);
        // The fee is worked out after the address, amount and key checks, so drafts stopped by
        // those keep fee and total at 0. The two later codes come with the full sum: for kSeed
        // that is 25000000000 + 12500 = 25000012500.
        const bool feeComputed = QString::fromLatin1(c.code) == QStringLiteral("RISK_ENGINE_BLOCKED")
            || QString::fromLatin1(c.code) == QStringLiteral("INSUFFICIENT_TESTNET_BALANCE");
        EXPECT_EQ(draft.feeAtomic, feeComputed ? 12500 : 0);
        EXPECT_EQ(draft.totalDebitAtomic, feeComputed ? LabAtomic(c.amount + 12500) : LabAtomic(0));
    }
    EXPECT_EQ(engine.nextNonceFor(kSender), 0);
    EXPECT_EQ(engine.availableBalanceAtomic(kSender), kSeed);
}

TEST_F(TestnetTransactionEngineTest, FeePolicyRefusals)
{
    // Each case takes the valid lab policy and alters one field through change. That is a plain
    // function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        const char *name;
        void (*change)(ZarnAuthoritativeL1FeePolicy &);
        const char *code;
    };
    // The genesis hash is compared without regard to case, so the upper-case row has no code. A
    // collector that is blank, holds a long run of zeros or is no address at all gets one and the
    // same code.
    const std::vector<Case> cases = {
        {"other chain", [](ZarnAuthoritativeL1FeePolicy &p) { p.chainId = QStringLiteral("zarn-mainnet"); },
         "FEE_POLICY_CHAIN_OR_GENESIS_MISMATCH"},
        {"other genesis", [](ZarnAuthoritativeL1FeePolicy &p) { p.genesisHash = QString(64, QLatin1Char('0')); },
         "FEE_POLICY_CHAIN_OR_GENESIS_MISMATCH"},
        {"upper-case genesis", [](ZarnAuthoritativeL1FeePolicy &p) { p.genesisHash = p.genesisHash.toUpper(); },
         nullptr},
        {"negative unit fee", [](ZarnAuthoritativeL1FeePolicy &p) { p.unitFeeAtomic = -1; },
         "NEGATIVE_FEE_PARAMETERS_FORBIDDEN"},
        {"empty collector", [](ZarnAuthoritativeL1FeePolicy &p) { p.feeCollector = QStringLiteral(" "); },
         "INVALID_OR_PLACEHOLDER_FEE_COLLECTOR"},
        {"zero run", [](ZarnAuthoritativeL1FeePolicy &p) { p.feeCollector = QStringLiteral("zarn1q000000000000abcdefghijklmnopq"); },
         "INVALID_OR_PLACEHOLDER_FEE_COLLECTOR"},
        {"dead", [](ZarnAuthoritativeL1FeePolicy &p) { p.feeCollector = QStringLiteral("0x000000000000000000000000000000000000DEAD"); },
         "INVALID_OR_PLACEHOLDER_FEE_COLLECTOR"},
        {"not an address", [](ZarnAuthoritativeL1FeePolicy &p) { p.feeCollector = QStringLiteral("collector"); },
         "INVALID_OR_PLACEHOLDER_FEE_COLLECTOR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto policy = ZarnAuthoritativeL1FeePolicy::isolatedSyntheticLabFixture();
        c.change(policy);
        const auto error = policy.validateError();
        if (!c.code) {
            EXPECT_FALSE(error);
            continue;
        }
        EXPECT_EQ(error, QString::fromLatin1(c.code));
        // An engine can be built with an invalid policy; the refusal comes from buildPreview, with
        // the same code that validateError gives.
        ZarnTestnetTransactionEngine engine(policy, {{kSender, kSeed}});
        EXPECT_EQ(engine.buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k")).errorCode,
                  QString::fromLatin1(c.code));
    }

    // A valid preview meeting an invalid policy: the preview's own code is absent, so the policy's name is given.
    auto engine = ZarnTestnetTransactionEngine(
        [] {
            auto p = ZarnAuthoritativeL1FeePolicy::isolatedSyntheticLabFixture();
            p.baseFeeAtomic = -1;
            return p;
        }(),
        {{kSender, kSeed}});
    auto draft = freshEngine().buildPreview(kSender, kRecipient, kTwentyFive, QStringLiteral("k"));
    ASSERT_TRUE(draft.ok);
    EXPECT_EQ(engine.submitSyntheticTransaction(draft, true).errorCode,
              QStringLiteral("UNVERIFIED_L1_FEE_POLICY_BLOCKED"));
}

TEST(TestnetTransactionEngineSeed, SeedsAreTrimmedSummedAndNeverNegative)
{
    // The second entry names the sender with a leading space and is added to the first: 100 + 50 =
    // 150. The -7 counts as nothing, so it neither makes a balance negative nor lowers the minted
    // total.
    const ZarnTestnetTransactionEngine engine(ZarnAuthoritativeL1FeePolicy::isolatedSyntheticLabFixture(),
                                              {{kSender, 100}, {QStringLiteral(" ") + kSender, 50}, {kRecipient, -7}});
    EXPECT_EQ(engine.availableBalanceAtomic(kSender + QStringLiteral("  ")), 150);
    EXPECT_EQ(engine.availableBalanceAtomic(kRecipient), 0);
    EXPECT_EQ(engine.mintedAtomic(), 150);
    EXPECT_TRUE(engine.verifyBalanceConservationInvariant());
}

TEST(TestAsset, ParsesAndFormatsAtomicAmounts)
{
    // A comma or a point may separate the decimals, and missing ones are filled up: 0,5 becomes
    // 50000000 and 250 becomes 25000000000. The long row is far beyond 64 bits and beyond the
    // digits a double can keep, so it passes only with arithmetic of unlimited size.
    const std::vector<std::pair<QString, const char *>> good = {
        {QStringLiteral("25.0"), "2500000000"},
        {QStringLiteral("0,5"), "50000000"},
        {QStringLiteral(" 1.12345678 "), "112345678"},
        {QStringLiteral("250"), "25000000000"},
        {QStringLiteral("123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"),
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890123456789000000000"},
    };
    for (const auto &[text, atomic] : good) {
        SCOPED_TRACE(text.toStdString());
        const auto r = ZarnTestAsset::parseDecimalToAtomic(text);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.errorCode);
        EXPECT_EQ(r.valueAtomic, big(atomic));
    }
    // Digits are needed on both sides of the separator, and signs, exponents and grouping spaces
    // are refused. Digits of other scripts do not count, although QChar::isDigit would accept
    // them. A ninth decimal gets its own code and is not rounded away.
    const std::vector<std::pair<QString, const char *>> bad = {
        {QStringLiteral("1."), "INVALID_DECIMAL_FORMAT"},
        {QStringLiteral(".5"), "INVALID_DECIMAL_FORMAT"},
        {QStringLiteral("-1"), "INVALID_DECIMAL_FORMAT"},
        {QStringLiteral("1e5"), "INVALID_DECIMAL_FORMAT"},
        {QString(), "INVALID_DECIMAL_FORMAT"},
        {QStringLiteral("1.2.3"), "INVALID_DECIMAL_FORMAT"},
        {QStringLiteral("1 000"), "INVALID_DECIMAL_FORMAT"},
        {QString::fromUtf8("\u0661\u0662"), "INVALID_DECIMAL_FORMAT"},     // Arabic-Indic digits
        {QString::fromUtf8("1\uFF12"), "INVALID_DECIMAL_FORMAT"},          // full-width two
        {QStringLiteral("1.123456789"), "EXCESS_DECIMAL_PRECISION"},
    };
    for (const auto &[text, code] : bad) {
        SCOPED_TRACE(text.toStdString());
        const auto r = ZarnTestAsset::parseDecimalToAtomic(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.valueAtomic, 0);
        EXPECT_EQ(r.errorCode, QString::fromLatin1(code));
    }

    // The sign has to be handled apart from the whole part: -1 divided by 100000000 gives 0 in
    // integers, which would lose the minus of -0.00000001.
    const std::vector<std::pair<LabAtomic, const char *>> shown = {
        {LabAtomic(25000000000LL), "250.00000000 tZARN"},
        {12500, "0.00012500 tZARN"},
        {-1, "-0.00000001 tZARN"},
        {0, "0.00000000 tZARN"},
        {big("-123456789"), "-1.23456789 tZARN"},
    };
    for (const auto &[atomic, text] : shown)
        EXPECT_EQ(ZarnTestAsset::formatAtomic(atomic), QString::fromLatin1(text));
}

TEST(TestnetKeyDomain, OnlyTestKeyIdsPass)
{
    // Outer spaces and case do not matter. A good start is not enough, as tkey_mainnet_1 shows,
    // and neither is tkey further along, as in prod_tkey and live_tkey.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"tkey_isolated_testnet_001", true}, {"TPUB_x", true},    {" testnet_abc ", true},
        {"tkey_mainnet_1", false},           {"prod_tkey", false}, {"xprv9", false},
        {"key_1", false},                    {"", false},          {"live_tkey", false},
    };
    for (const auto &[id, accepted] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ZarnTestnetKeyDomain::isIsolatedTestnetKeyId(QString::fromLatin1(id)), accepted);
    }
}

} // namespace
} // namespace zarn
