/*
 * Tests the RPC service's snapshot and history reads against a fake node whose replies and faults
 * are set for each case, along with its decimal text helpers. A snapshot read checks chain id and
 * block 0, then height, then balance, and ends connected, blocked or offline; it also marks the
 * shared security runtime fresh or stale. A history read sorts receipts by state and reconciles
 * them with the balance. Cached replies, the last height and the stale flag outlive a single read,
 * so table cases reset shared state before each run.
 */
#include "chain/node_test_support.h"

using namespace zarn;
using namespace zarn::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kAddress = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('d')));

class NodeSnapshot : public NodeFixture {
protected:
    // Runs the coroutine to its end and returns the snapshot, so the tests read like synchronous
    // code.
    ZarnLiveTestnetRpcSnapshot snapshot(const QString &endpoint)
    {
        return runNodeTask(ZarnRpcService::fetchLiveTestnetSnapshot(kAddress, endpoint));
    }
    ZarnLiveTestnetRpcSnapshot snapshot() { return snapshot(node.endpoint()); }
    // Looks at the process-wide runtime rather than the snapshot, because marking balances stale
    // is a side effect of the read.
    static bool stale() { return ZarnV24LiveSecurityRuntime::shared().balanceStale(); }
    static std::optional<QString> reason() { return ZarnV24LiveSecurityRuntime::shared().staleReason(); }
    // Moves the fixture's clock, so no test really waits. Without it a second read could be
    // answered by the first one's replies.
    void nextRead() { clock->advance(std::chrono::milliseconds(2001)); } // past the cache
};

} // namespace

TEST_F(NodeSnapshot, VerifiedNodeGivesTheBalanceAndMarksItFresh)
{
    node.height = 77;
    node.setBalance(kAddress, 150'000'000, 4);
    // Starts from stale, so the two checks further down prove that the read cleared the flag and
    // its reason, not that they were never set.
    ZarnV24LiveSecurityRuntime::shared().markBalanceStale(QStringLiteral("earlier"));

    const auto s = snapshot();
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.identityVerified);
    EXPECT_EQ(s.endpoint, node.endpoint());
    EXPECT_EQ(s.chainId, QStringLiteral("zarn-testnet-lab-1"));
    EXPECT_EQ(s.statusText, QString::fromUtf8("DOĞRULANMIŞ TESTNET (zarn-testnet-lab-1) · MAINNET KAPALI"));
    EXPECT_EQ(s.genesisHash, ZarnRpcService::pinnedGenesisHash());
    EXPECT_EQ(s.height, 77);
    EXPECT_EQ(s.address, kAddress);
    // 150000000 units at eight decimals are 1.50000000.
    EXPECT_EQ(s.balanceText, QStringLiteral("1.50000000"));
    EXPECT_EQ(s.balanceUnits, 150'000'000);
    EXPECT_EQ(s.nonce, 4);
    EXPECT_FALSE(s.blockedReason);
    EXPECT_FALSE(stale());
    EXPECT_FALSE(reason());

    // The four calls with the ids of the method table.
    const std::vector<QByteArray> bodies = {
        R"({"jsonrpc":"2.0","id":1,"method":"zarn_chainId","params":[]})",
        R"({"jsonrpc":"2.0","id":2,"method":"zarn_getBlock","params":[0]})",
        R"({"jsonrpc":"2.0","id":3,"method":"zarn_blockHeight","params":[]})",
        QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"zarn_getBalance","params":[")") + kAddress.toLatin1() + R"("]})",
    };
    // The count is compared first, so an additional request fails the test too. The bodies are
    // then compared byte for byte, including key order and the id that goes with each method.
    ASSERT_EQ(node.requests().size(), bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(node.requests()[i].body, bodies[i]);

    // This reply has units but neither balance text nor nonce. The read stays connected and falls
    // back to defaults; the text is not worked out from the units, which would give 0.00000005.
    node.balanceReplyOverride[kAddress] = Json{{"balance_units", 5}};
    nextRead();
    const auto partial = snapshot();
    EXPECT_TRUE(partial.connected);
    EXPECT_EQ(partial.balanceText, QStringLiteral("0.00000000"));
    EXPECT_EQ(partial.nonce, 0);
}

TEST_F(NodeSnapshot, WrongChainIsBlockedAndMarksBalancesStale)
{
    const QString pinned = ZarnRpcService::pinnedGenesisHash();
    struct Case {
        const char *name;
        Json chainId;
        // No value leaves the fake's own block 0 in place, while a JSON null makes the node answer
        // with null. The last case needs that difference.
        std::optional<Json> block;
        // Can differ from the hash in the reason: a block without a hash shows INVALID here, while
        // its reason ends right after the colon.
        QString genesisShown;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"main network", "zarn-mainnet-v1", std::nullopt, pinned,
         QStringLiteral("WRONG_NETWORK_BLOCKED:MAINNET_FORBIDDEN:zarn-mainnet-v1")},
        {"other genesis", "zarn-testnet-lab-1", Json{{"chain_id", "zarn-testnet-lab-1"}, {"hash", "ab"}}, QStringLiteral("ab"),
         QStringLiteral("GENESIS_MISMATCH_BLOCKED:HASH_MISMATCH:ab")},
        {"block without hash", "zarn-testnet-lab-1", Json{{"chain_id", "zarn-testnet-lab-1"}}, QStringLiteral("INVALID"),
         QStringLiteral("GENESIS_MISMATCH_BLOCKED:HASH_MISMATCH:")},
        {"block no object", "zarn-testnet-lab-1", Json(nullptr), QStringLiteral("MISSING"),
         QStringLiteral("GENESIS_MISMATCH_BLOCKED:MISSING_GENESIS_BLOCK")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZarnRpcService::resetSharedStateForTests();
        // Set fresh in each round, so a stale flag left by the previous case cannot pass for this
        // one's result.
        ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
        node.chainId = c.chainId;
        node.genesisBlockOverride = c.block;
        // The main network case gets the pinned genesis hash, which leaves the chain id as the one
        // thing wrong. A matching hash must not let it through.
        if (!c.block && c.chainId == "zarn-mainnet-v1")
            node.genesisBlockOverride = Json{{"chain_id", "zarn-mainnet-v1"}, {"hash", pinned.toStdString()}};
        const auto s = snapshot();
        EXPECT_FALSE(s.connected);
        EXPECT_FALSE(s.identityVerified);
        EXPECT_EQ(s.chainId, QString::fromStdString(c.chainId.get<std::string>()));
        EXPECT_EQ(s.statusText, QString::fromUtf8("BAĞLANTI ENGELLENDİ · YANLIŞ AĞ / GENESIS"));
        EXPECT_EQ(s.genesisHash, c.genesisShown);
        EXPECT_EQ(s.height, 0);
        EXPECT_EQ(s.balanceText, QStringLiteral("0.00000000"));
        EXPECT_EQ(s.blockedReason, c.reason);
        // The refusal comes before the balance is asked for, so no balance from a wrong chain is
        // ever fetched.
        EXPECT_EQ(node.callsOf(QStringLiteral("zarn_getBalance")), 0);
        EXPECT_TRUE(stale());
        EXPECT_EQ(reason(), c.reason);
    }
}

// The last height lives in shared state between reads, so there is deliberately no reset here: the
// second read has to remember 10 to refuse 9.
TEST_F(NodeSnapshot, HeightRegressionIsBlockedAndMarksBalancesStale)
{
    node.height = 10;
    node.setBalance(kAddress, 1, 0);
    ASSERT_TRUE(snapshot().connected);
    ASSERT_FALSE(stale());

    // Without this the cached height of 10 could answer again and hide the regression.
    nextRead();
    node.height = 9;
    const auto s = snapshot();
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.statusText, QString::fromUtf8("BAĞLANTI ENGELLENDİ · ESKİ / GERİLEMİŞ BLOK"));
    EXPECT_EQ(s.blockedReason, QStringLiteral("STALE_HEIGHT_REGRESSION_REJECTED:9<10"));
    // The identity checks passed, so the real genesis and chain id are kept, unlike in an offline
    // snapshot. The balance is zeroed although the account holds one unit.
    EXPECT_EQ(s.genesisHash, ZarnRpcService::pinnedGenesisHash());
    EXPECT_EQ(s.chainId, QStringLiteral("zarn-testnet-lab-1"));
    EXPECT_EQ(s.balanceUnits, 0);
    EXPECT_TRUE(stale());
    EXPECT_EQ(reason(), QStringLiteral("STALE_HEIGHT_REGRESSION_REJECTED:9<10"));
}

TEST_F(NodeSnapshot, UnreachableOrOddNodeGivesTheOfflineSnapshot)
{
    struct Case {
        const char *name;
        // Called after the loop has put the node back in order, so the fault it sets is the one in
        // force during the read.
        std::function<void()> arrange;
        QString endpoint;
        QString staleReason;
    };
    // A height sent as the text "12" is not converted, and an array in place of the balance object
    // is refused as well; both count as unreachable. An HTTP error keeps its status in the reason,
    // and an https host without pins is turned away by name.
    const std::vector<Case> cases = {
        {"height is text", [&] { node.height = "12"; }, node.endpoint(), QStringLiteral("RPC_UNREACHABLE")},
        {"balance not an object", [&] { node.balanceReplyOverride[kAddress] = Json::array(); }, node.endpoint(),
         QStringLiteral("RPC_UNREACHABLE")},
        {"status 500", [&] { node.setFault(QStringLiteral("zarn_chainId"), {500}); }, node.endpoint(), QStringLiteral("RPC_HTTP_500")},
        {"https without pins", [] {}, QStringLiteral("https://node.zarn-testnet.internal/rpc"),
         QStringLiteral("UNPINNED_HOST_REJECTED:node.zarn-testnet.internal")},
        // Error texts reach the facade redacted.
        {"invalid endpoint holding a key-like hex run", [] {}, QStringLiteral("bad uri ") + QString(64, QLatin1Char('a')),
         QStringLiteral("INVALID_RPC_ENDPOINT:bad uri [REDACTED_HEX_SECRET]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZarnRpcService::resetSharedStateForTests();
        ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
        // The first case leaves a text height in the node, which would make the later ones fail
        // for the wrong cause.
        node.height = 3;
        node.balanceReplyOverride.clear();
        node.clearFaults();
        c.arrange();
        const auto s = snapshot(c.endpoint);
        EXPECT_FALSE(s.connected);
        EXPECT_EQ(s.endpoint, c.endpoint);
        EXPECT_EQ(s.chainId, QStringLiteral("OFFLINE"));
        EXPECT_EQ(s.statusText, QString::fromUtf8("YEREL TESTNET RPC BAĞLI DEĞİL (MAINNET KAPALI)"));
        EXPECT_EQ(s.genesisHash, QStringLiteral("UNVERIFIED"));
        // Being offline is not a refusal, so the snapshot has no blocked reason; the cause is
        // found in the runtime's stale reason.
        EXPECT_FALSE(s.blockedReason);
        EXPECT_TRUE(stale());
        EXPECT_EQ(reason(), c.staleReason);
    }
}

namespace {

// The history read goes to the resolver's endpoint; the in-process transport
// answers it from the fake whatever the port.
class NodeHistory : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        useDirect();
        // Receipts default to height 20, below this, and count as final. One given a height of 60
        // lies above it and does not.
        node.height = 50;
    }
    ZarnTestnetHistoryReport history() { return runNodeTask(ZarnRpcService::fetchTestnetTransactionHistory(QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount))); }
    Json receipt(const QString &id, const QString &from, const QString &to, qint64 amount, qint64 fee, qint64 h = 20)
    {
        return node.finalizedReceipt(id, from, to, amount, fee, h);
    }
};

} // namespace

TEST_F(NodeHistory, ReceiptsAreSortedByStatusAndCompletedOnesCountOnce)
{
    const QString other = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('7')));
    Json pending = receipt(QStringLiteral("p"), other, kGenesisAccount, 1, 1);
    pending["status"] = "PENDING";
    // The fee of -1 is what makes this receipt fail; its status is the finalized one the helper
    // gives.
    Json failed = receipt(QStringLiteral("f"), other, kGenesisAccount, 1, -1);
    auto &account = node.accounts[kGenesisAccount];
    account.units = 1'000'000;
    account.nonce = 2;
    // Eight entries: a twice, b, u, the pending one twice, the failed one and a plain string. The
    // string is skipped without spoiling the report.
    account.recentTransactions = {
        receipt(QStringLiteral("a"), other, kGenesisAccount, 300, 10),
        receipt(QStringLiteral("a"), other, kGenesisAccount, 300, 10), // the same transaction again
        receipt(QStringLiteral("b"), kGenesisAccount, other, 100, 5),
        receipt(QStringLiteral("u"), other, kGenesisAccount, 9, 1, 60), // above the current height
        pending, pending, failed, Json("not an object"),
    };

    const auto r = history();
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.chainId, QStringLiteral("zarn-testnet-lab-1"));
    EXPECT_EQ(r.balanceText, QStringLiteral("0.01000000"));
    EXPECT_EQ(r.nonce, 2);
    ASSERT_EQ(r.completed.size(), 2u);
    EXPECT_EQ(r.completed[0].txId, QStringLiteral("a"));
    EXPECT_EQ(r.completed[1].txId, QStringLiteral("b"));
    EXPECT_EQ(r.unfinalized.size(), 1u);
    // The repeated pending receipt counts twice, since duplicates are folded for completed
    // receipts but not here.
    EXPECT_EQ(r.pending.size(), 2u);
    EXPECT_EQ(r.failed.size(), 1u);
    // 10 from a and 5 from b. The second copy of a adds nothing, and neither do the fees of
    // unfinished or failed receipts.
    EXPECT_EQ(r.totalFeeUnits, 15);
    EXPECT_TRUE(r.reconciled);
    EXPECT_FALSE(r.blockedReason);
}

TEST_F(NodeHistory, ReconciliationIsExact)
{
    const QString other = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('7')));
    // Two of these make 2^63, one more than a signed 64-bit integer can hold.
    const qint64 big = qint64(1) << 62;
    struct Case {
        const char *name;
        qint64 units;
        std::vector<Json> receipts;
        // When set, replaces the balance text the node sends, while the units stay the same. The
        // text must then equal the units exactly: 1.5 matches 150000000 but not 150000001.
        std::optional<QString> balanceText;
        bool reconciled;
    };
    // An inflow of 500 needs a balance of at least 500, so 499 fails. In the fee case both
    // transfers run between other accounts, which leaves the overflowing fee sum as the thing
    // under test. The supply limit is 22500000000000000 units, and one more is refused.
    const std::vector<Case> cases = {
        {"inflow covered", 500, {receipt("i", other, kGenesisAccount, 500, 1)}, std::nullopt, true},
        {"inflow not covered", 499, {receipt("i", other, kGenesisAccount, 500, 1)}, std::nullopt, false},
        // Two inflows of 2^62 pass 64 bits: an unchecked sum would wrap below the balance.
        {"inflow past 64 bits", 22'500'000'000'000'000,
         {receipt("x", other, kGenesisAccount, big, 1), receipt("y", other, kGenesisAccount, big, 1)}, std::nullopt, false},
        {"fees past 64 bits", 10, {receipt("x", other, other, 1, big), receipt("y", other, other, 1, big)}, std::nullopt, false},
        {"above the supply cap", 22'500'000'000'000'001, {}, std::nullopt, false},
        {"text written short", 150'000'000, {}, QStringLiteral("1.5"), true},
        {"text off by one unit", 150'000'001, {}, QStringLiteral("1.5"), false},
        {"text no number", 0, {}, QStringLiteral("n/a"), false},
        // A leading zero is decimal, not an octal prefix.
        {"text below one", 90'000'000, {}, QStringLiteral("0.9"), true},
        {"text below one, two digits", 12'000'000, {}, QStringLiteral("0.12"), true},
        {"text below one, wrong units", 10'000'000, {}, QStringLiteral("0.12"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZarnRpcService::resetSharedStateForTests();
        // Overrides are set only for the text cases, so one left over would replace the units and
        // text of the next case.
        node.balanceReplyOverride.clear();
        auto &account = node.accounts[kGenesisAccount];
        account.units = c.units;
        account.recentTransactions = c.receipts;
        if (c.balanceText) {
            Json reply{{"balance_units", c.units}, {"balance_zarn", c.balanceText->toStdString()}, {"nonce", 0}};
            node.balanceReplyOverride[kGenesisAccount] = reply;
        }
        const auto r = history();
        // A mismatch is reported through the reconciled flag alone; the report still counts as
        // connected.
        EXPECT_TRUE(r.connected);
        EXPECT_EQ(r.reconciled, c.reconciled);
    }
}

TEST(NodeReconciliationText, DisplayCheckParsesDecimalsExactly)
{
    struct Case {
        const char *text;
        qint64 units;
        bool match;
    };
    // Text is scaled by 10^8 and rounded to whole units: 1.499999995 gives 149999999.5 and matches
    // 150000000, while 1.499999994 gives 149999999.4 and does not. Text that is no number is
    // paired with 0 units, so reading it as zero would be caught. 010 is ten, where octal would
    // give eight. 0x10 is paired with sixteen coins, so accepting hexadecimal would show as a
    // false match.
    const std::vector<Case> cases = {
        {"1.50000000", 150'000'000, true}, {" 1.5 ", 150'000'000, true},  {"1.499999995", 150'000'000, true},
        {"1.499999994", 150'000'000, false}, {"1e0", 100'000'000, true},  {"-0.00000001", -1, true},
        {"0", 0, true},                    {".5", 50'000'000, true},      {"abc", 0, false},
        {"", 0, false},                    {"NaN", 0, false},             {"1.5.0", 150'000'000, false},
        // the 64-bit edge, compared exactly
        {"92233720368.54775807", 9'223'372'036'854'775'807, true},
        {"92233720368.54775808", 9'223'372'036'854'775'807, false},
        {"1e400", 0, false},
        // Leading zeros read base 10.
        {"0.9", 90'000'000, true},        {"0.12", 12'000'000, true},    {"0.08", 8'000'000, true},
        {"010", 1'000'000'000, true},     {"09e-1", 90'000'000, true},   {"0x10", 1'600'000'000, false},
        {"1.5\n", 150'000'000, true},     // trimmed first, as the check says
        {"1.5\n1", 150'000'000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZarnRpcService::displayMatchesUnits(QString::fromLatin1(c.text), c.units), c.match);
    }
    EXPECT_EQ(ZarnRpcService::formatUnits8(1), QStringLiteral("0.00000001"));
    // The lowest 64-bit value has no positive counterpart in the same type, so formatting by
    // simply negating it would overflow.
    EXPECT_EQ(ZarnRpcService::formatUnits8(std::numeric_limits<qint64>::min()), QStringLiteral("-92233720368.54775808"));
}

TEST_F(NodeHistory, WrongTypesGiveTheOfflineReportAndIdentityRefusalTheBlockedOne)
{
    Json bad = receipt(QStringLiteral("a"), kGenesisAccount, kGenesisAccount, 1, 1);
    // An amount of the wrong type turns the whole report offline, while an entry that is no object
    // at all is merely skipped, as the sorting test shows.
    bad["amount_units"] = "1";
    node.accounts[kGenesisAccount].recentTransactions = {bad};
    const auto offline = history();
    EXPECT_FALSE(offline.connected);
    EXPECT_EQ(offline.chainId, QStringLiteral("OFFLINE"));
    EXPECT_TRUE(offline.completed.empty());

    // Drops the replies kept from the first read, so the changed chain id is really asked for.
    ZarnRpcService::resetSharedStateForTests();
    node.chainId = "zarn-testnet-lab-9";
    // The malformed receipt is still in the account, yet the result is blocked and not offline:
    // the identity check decides before receipts matter. The report also keeps the chain id the
    // node gave.
    const auto blocked = history();
    EXPECT_FALSE(blocked.connected);
    EXPECT_EQ(blocked.chainId, QStringLiteral("zarn-testnet-lab-9"));
    EXPECT_EQ(blocked.blockedReason, QStringLiteral("WRONG_NETWORK_BLOCKED:UNAUTHORIZED_CHAIN_ID:zarn-testnet-lab-9"));
}
