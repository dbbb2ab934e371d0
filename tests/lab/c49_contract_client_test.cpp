/*
 * Drives the C49 client against two servers: the isolated contract server, which keeps balances,
 * blocks and receipts between calls, and a scripted one that gives a canned answer and records
 * each request. With the first, a faucet grant is followed through balance, receipt, chain head
 * and transaction list. With the second, the tests fix what is refused before sending, what is
 * sent, and which answers are rejected. Coroutines are run to completion by runTask, and failureOf
 * turns an expected exception into its message so that refusals compare as exact text.
 */
#include "lab/c49_canonical_client.h"
#include "lab/isolated_c49_contract_server.h"
#include "lab/testnet_transaction_engine.h"

#include "platform/platform.h"

#include "fakes/fake_clock.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using boost::multiprecision::cpp_int;
using nlohmann::ordered_json;
using test::runTask;

// The literal form of this address also appears in the first grant's hash input and in the
// expected request dump, so those expectations must change together with the client's account.
const QString kAccount = QString::fromLatin1(ZarnC49CanonicalClient::kLabAccount);
// printf %s 'faucet|zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq|2500000000|102' | sha256sum
const QString kFirstGrantHash = QStringLiteral("9015d76350c20b3c1b808b4e74ba20648031d0eca7bda9af85e47068da37bc8c");

// Answers with a scripted body and counts what reached it.
class ScriptedServer final : public ZarnIsolatedC49ContractServer {
public:
    // The path does not influence the answer: any endpoint gets the current body and status. A
    // test can therefore change either member between two calls and see the next answer change.
    QCoro::Task<ZarnC49ServerAnswer> getJson(QString path) override
    {
        paths.append(path);
        co_return ZarnC49ServerAnswer{body, status};
    }
    // The request is kept whole, and ordered_json keeps insertion order, so a test can compare the
    // exact text that a dump gives.
    QCoro::Task<ZarnC49ServerAnswer> postJson(QString path, ordered_json request) override
    {
        paths.append(path);
        posted.push_back(request);
        co_return ZarnC49ServerAnswer{body, status};
    }
    // The default object has no chain identity, so a test that needs a successful answer must put
    // identity() in here first.
    ordered_json body = ordered_json::object();
    int status = 200;
    // GET and POST both append here in order of arrival, so an empty list proves that no request
    // of either kind was made; posted grows on POST alone.
    QStringList paths;
    std::vector<ordered_json> posted;
};

// Supplies the two fields by which the client recognises the chain. The genesis hash comes from
// the pin itself, so this body stays acceptable if the pin changes.
ordered_json identity()
{
    ordered_json body = ordered_json::object();
    body["chain_id"] = "zarn-testnet-lab-1";
    body["genesis_hash"] = lab::pinnedGenesisHash().toStdString();
    return body;
}

// Error has to be named at the call, while T is deduced from the task. An exception of another
// type is not caught here and fails the test, so both type and message are checked. A task that
// succeeds has its result dropped and yields a text that equals none of the expected messages.
template <typename Error, typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// GoogleTest creates a new fixture object for each test, so each starts with its own fake clock.
// Platform is global state, which is why TearDown must reset it before another test runs.
class C49ContractTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::setClock(clock); }
    void TearDown() override { Platform::reset(); }
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
};

// The steps build on one another: each grant adds one block, so the heights 101, 102 and 103 and
// the running balance hold only in this order.
TEST_F(C49ContractTest, FaucetGrantsRaiseTheHeadAndAreFinalisedAndVerified)
{
    ZarnIsolatedC49ContractServer server;
    ZarnC49CanonicalClient client(server);
    // Read before any grant, this fixes the starting height. The first grant then lands in block
    // 102, the number that ends the input of its expected hash.
    const auto head = runTask(server.getJson(QStringLiteral("/v1/chain/head")));
    ASSERT_EQ(head.statusCode, 200);
    EXPECT_EQ(head.body.at("height"), 101);
    // printf %s 'block-101' | sha256sum
    EXPECT_EQ(head.body.at("block_hash"), "b7c30ae79d9c45ff181cb57ac729b486f78de0326855425a969fe7a8e5018b5e");
    EXPECT_EQ(head.body.at("chain_id"), "zarn-testnet-lab-1");

    const auto grant = runTask(client.requestTestZarnFaucet(cpp_int(2500000000LL)));
    EXPECT_TRUE(grant.granted);
    EXPECT_EQ(grant.amountUnits, cpp_int(2500000000LL));
    EXPECT_EQ(grant.txHash, kFirstGrantHash);

    // The balance of a fresh account equals the grant exactly, and receiving it leaves the nonce
    // at 0.
    const auto balance = runTask(client.fetchAccountBalance());
    EXPECT_EQ(balance.address, kAccount);
    EXPECT_EQ(balance.balanceBaseUnits, cpp_int(2500000000LL));
    EXPECT_EQ(balance.nonce, 0);
    EXPECT_FALSE(balance.isStaticSnapshot);

    // The leading blank shows that the client trims a hash before building the path. Left in, it
    // would be percent-encoded into the path and the lookup would miss the receipt.
    const auto receipt = runTask(client.fetchTransactionReceipt(QStringLiteral(" ") + grant.txHash));
    EXPECT_EQ(receipt.finality, ZarnC49TxFinalityState::finalized);
    EXPECT_TRUE(receipt.verified);
    EXPECT_EQ(receipt.feeUnits, 0);
    EXPECT_EQ(receipt.amountUnits, cpp_int(2500000000LL));
    EXPECT_EQ(receipt.sender, QStringLiteral("zarn1tfaucet000000000000000000"));
    EXPECT_EQ(receipt.recipient, kAccount);
    EXPECT_EQ(receipt.blockHeight, 102);
    EXPECT_EQ(receipt.txHash, kFirstGrantHash);
    // Tests that the optional proof hash is present, not what it contains; parseReceipt's own test
    // covers how it is chosen.
    EXPECT_TRUE(receipt.inclusionProofHash);

    // The same amount is granted again. It gets a separate transaction in block 103, and the
    // balance becomes 2500000000 + 2500000000 = 5000000000.
    const auto second = runTask(client.requestTestZarnFaucet(cpp_int(2500000000LL)));
    EXPECT_EQ(runTask(client.fetchTransactionReceipt(second.txHash)).blockHeight, 103);
    EXPECT_EQ(runTask(server.getJson(QStringLiteral("/v1/chain/head"))).body.at("height"), 103);
    EXPECT_EQ(runTask(client.fetchAccountBalance()).balanceBaseUnits, cpp_int(5000000000LL));
    // The older grant comes first in the list, so index 0 must be the hash from block 102.
    const auto listed = runTask(server.getJson(QStringLiteral("/v1/accounts/") + kAccount + QStringLiteral("/transactions")));
    ASSERT_EQ(listed.body.at("transactions").size(), 2u);
    EXPECT_EQ(listed.body.at("transactions")[0].at("tx_hash"), kFirstGrantHash.toStdString());

    // Even a finalised grant gets no explorer link. An empty hash is answered with the reason
    // about the pending deployment rather than with an argument error.
    EXPECT_FALSE(client.buildExplorerTxLink(grant.txHash).link);
    EXPECT_EQ(client.buildExplorerTxLink(QString()).reason,
              QStringLiteral("Doğrulanmamış Explorer bağlantısı canlı gösterilmez (C49 fiziksel dağıtım onayı bekleniyor)."));
    // Without a trailing slash, a path that starts with one can be appended without doubling it.
    EXPECT_FALSE(ZarnC49CanonicalClient::explorerBase().endsWith(QLatin1Char('/')));
}

TEST_F(C49ContractTest, FixtureAnswersOnlyItsOwnPaths)
{
    ZarnIsolatedC49ContractServer server;
    const auto fees = runTask(server.getJson(QStringLiteral("/v1/economics/fees")));
    EXPECT_EQ(fees.body.at("recommended_l1_fee_base_units"), "1000");
    // An address the server has never seen is answered as an account holding zero, not as a 404.
    const auto empty = runTask(server.getJson(QStringLiteral("/v1/accounts/zarn1tnobody/balance")));
    EXPECT_EQ(empty.body.at("balance_units"), "0");
    EXPECT_EQ(empty.body.at("decimals"), 8);

    // Paths match exactly, so a capital letter or a leading blank makes them unknown. The two 404
    // codes differ in meaning: "/v1/tx/../stop" has an extra segment and fits no route, while
    // "..%2Fstop" is a single segment, is looked up as a hash and is not found. A null error marks
    // the case that must succeed.
    const std::vector<std::tuple<const char *, int, const char *>> cases = {
        {"/v1/health", 200, nullptr},
        {"/v1/Health", 404, "UNKNOWN_PATH"},
        {" /v1/health", 404, "UNKNOWN_PATH"},
        {"/v1/nothing", 404, "UNKNOWN_PATH"},
        {"/v1/tx/unknown", 404, "NOT_FOUND"},
        {"/v1/tx/../stop", 404, "UNKNOWN_PATH"},
        {"/v1/tx/..%2Fstop", 404, "NOT_FOUND"},
    };
    // Errors are compared as whole bodies, so an additional field in an error answer would fail
    // here.
    for (const auto &[path, status, error] : cases) {
        SCOPED_TRACE(path);
        const auto answer = runTask(server.getJson(QString::fromLatin1(path)));
        EXPECT_EQ(answer.statusCode, status);
        if (error)
            EXPECT_EQ(answer.body, ordered_json({{"error", error}}));
        else
            EXPECT_EQ(answer.body.at("status"), "ok");
    }
}

// The fixture's faucet is reachable over HTTP on the devnet's lab port, where any
// client can post to it: a grant of nothing or less once booked a negative balance.
TEST_F(C49ContractTest, TheFixtureRefusesAGrantOfNothingOrLessAndChangesNothing)
{
    ZarnIsolatedC49ContractServer server;
    // Covers numbers and text alike: a value that is not positive, not whole, unreadable or absent
    // must end in the same 400 answer.
    const std::vector<std::pair<const char *, ordered_json>> cases = {
        {"negative integer", -5},
        {"zero", 0},
        {"negative text", "-700"},
        {"unreadable text", "seven"},
        {"a fraction", 1.5},
        {"absent", nullptr},
    };
    for (const auto &[name, amount] : cases) {
        SCOPED_TRACE(name);
        // A null in the table means that the field is left out of the request altogether; it is
        // not sent as a JSON null.
        ordered_json request{{"recipient", kAccount.toStdString()}};
        if (!amount.is_null())
            request["amount_units"] = amount;
        const auto answer = runTask(server.postJson(QStringLiteral("/v1/testnet/faucet"), request));
        EXPECT_EQ(answer.statusCode, 400);
        EXPECT_EQ(answer.body, ordered_json({{"error", "INVALID_AMOUNT"}}));
    }
    // Checked once after all six refusals: the balance, the height and the transaction list must
    // each be as they were at the start, so a refused grant adds no block and no entry either.
    EXPECT_EQ(runTask(server.getJson(QStringLiteral("/v1/accounts/") + kAccount + QStringLiteral("/balance"))).body.at("balance_units"), "0");
    EXPECT_EQ(runTask(server.getJson(QStringLiteral("/v1/chain/head"))).body.at("height"), 101);
    EXPECT_EQ(runTask(server.getJson(QStringLiteral("/v1/accounts/") + kAccount + QStringLiteral("/transactions"))).body.at("transactions").size(),
              0u);
}

// Bad arguments raise C49ArgumentError, whereas a forbidden path raises C49StateError; naming the
// type in failureOf keeps the two apart.
TEST_F(C49ContractTest, ClientRefusalsBeforeSending)
{
    ScriptedServer server;
    server.body = identity();
    ZarnC49CanonicalClient client(server);
    EXPECT_EQ(failureOf<C49ArgumentError>(client.requestTestZarnFaucet(0)),
              QStringLiteral("Faucet tutarı sıfırdan büyük olmalıdır."));
    EXPECT_EQ(failureOf<C49ArgumentError>(client.requestTestZarnFaucet(-1)),
              QStringLiteral("Faucet tutarı sıfırdan büyük olmalıdır."));
    // 2^64 is 18446744073709551616, the first value that an unsigned 64-bit integer cannot hold,
    // so it is the smallest amount to be refused for size.
    const cpp_int beyond64 = (cpp_int(1) << 64);
    EXPECT_EQ(failureOf<C49ArgumentError>(client.requestTestZarnFaucet(beyond64)),
              QStringLiteral("Faucet tutarı 64 bitlik sınırı aşıyor."));
    EXPECT_EQ(failureOf<C49ArgumentError>(client.fetchTransactionReceipt(QStringLiteral("  "))),
              QStringLiteral("txHash boş olamaz."));
    // Upper-case letters in the hash do not get it past the check for administrative names.
    EXPECT_EQ(failureOf<C49StateError>(client.fetchTransactionReceipt(QStringLiteral("x/ADMIN/keys"))),
              QStringLiteral("ADMIN_ENDPOINT_FORBIDDEN: C49 public query client admin uçlarına erişemez."));
    // None of the five refused calls may have reached the server. This must come before the
    // accepted grant below, which adds a path.
    EXPECT_TRUE(server.paths.isEmpty());

    // The largest 64-bit amount still goes out as a JSON integer.
    const cpp_int max64 = beyond64 - 1;
    // The scripted answer holds just the chain identity, and that is enough for the faucet call to
    // finish without throwing.
    runTask(client.requestTestZarnFaucet(max64));
    ASSERT_EQ(server.posted.size(), 1u);
    // Comparing the dumped text fixes the key order and the number's form. The amount is above the
    // signed 64-bit maximum, so it has to be stored as an unsigned integer to print all its
    // digits.
    EXPECT_EQ(server.posted[0].dump(),
              "{\"chain_id\":\"zarn-testnet-lab-1\",\"asset_id\":\"zarn-testnet-lab-1:ZARN\",\"recipient\":"
              "\"zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq\",\"amount_units\":18446744073709551615,"
              "\"worthless_testnet_asset_only\":true}");
    EXPECT_EQ(server.paths, QStringList{QStringLiteral("/v1/testnet/faucet")});
}

TEST(C49PathGuard, AdministrativePathsAreRefused)
{
    // "admin" is refused anywhere in the path and in any case. "/stop" is matched after trimming
    // but as a whole, since "/stops" passes.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"/Admin", true},      {"/v1/x/aDmIn/y", true}, {"/v1/CONTROL_RPC", true}, {" /stop ", true},
        {"/produce-block", true}, {"/BACKUP-NOW", true}, {"/stops", false},        {"/v1/health", false},
    };
    for (const auto &[path, refused] : cases) {
        SCOPED_TRACE(path);
        // The flag lets one loop serve both outcomes; the message is compared only when something
        // was thrown.
        bool threw = false;
        try {
            ZarnC49CanonicalClient::assertPublicUserPathAllowed(QString::fromLatin1(path));
        } catch (const C49StateError &e) {
            threw = true;
            EXPECT_EQ(e.message(), QStringLiteral("ADMIN_ENDPOINT_FORBIDDEN: C49 public query client admin uçlarına erişemez."));
        }
        EXPECT_EQ(threw, refused);
    }
}

TEST_F(C49ContractTest, AHashFromAnAnswerStaysOnePathSegment)
{
    ScriptedServer scripted;
    // The body is left without a chain identity, yet the error names the HTTP status, so the
    // status is judged before the identity.
    scripted.status = 404;
    ZarnC49CanonicalClient scriptedClient(scripted);
    for (const char *hash : {"../stop", "x?y", "a b#c"}) {
        SCOPED_TRACE(hash);
        EXPECT_EQ(failureOf<C49StateError>(scriptedClient.fetchTransactionReceipt(QString::fromLatin1(hash))),
                  QStringLiteral("C49_RECEIPT_UNAVAILABLE: HTTP 404"));
    }
    // Encoding keeps the hash inside /v1/tx/. Unencoded, the slash would add a segment, "?" would
    // start a query and "#" a fragment.
    EXPECT_EQ(scripted.paths, (QStringList{QStringLiteral("/v1/tx/..%2Fstop"), QStringLiteral("/v1/tx/x%3Fy"),
                                           QStringLiteral("/v1/tx/a%20b%23c")}));

    // Repeats the check on the stateful server. The client's message carries the status but not
    // the server's error code, so a strange hash and a merely unknown one read the same.
    ZarnIsolatedC49ContractServer server;
    ZarnC49CanonicalClient client(server);
    EXPECT_EQ(failureOf<C49StateError>(client.fetchTransactionReceipt(QStringLiteral("../stop"))),
              QStringLiteral("C49_RECEIPT_UNAVAILABLE: HTTP 404"));
    EXPECT_EQ(failureOf<C49StateError>(client.fetchTransactionReceipt(QStringLiteral("unknown"))),
              QStringLiteral("C49_RECEIPT_UNAVAILABLE: HTTP 404"));
}

TEST_F(C49ContractTest, EveryAnswerMustNameThePinnedChain)
{
    const QString pinned = lab::pinnedGenesisHash();
    // Changes one field and leaves the other valid, so a refusal can be traced to that field
    // alone.
    const auto with = [](const char *key, const ordered_json &value) {
        ordered_json body = identity();
        body[key] = value;
        return body;
    };
    const auto without = [](const char *key) {
        ordered_json body = identity();
        body.erase(key);
        return body;
    };
    // An absent, empty or null field counts as missing; the mismatch messages are for values that
    // are there but differ.
    const QString missing = QStringLiteral("CHAIN_IDENTITY_MISSING: Yanıtta chain_id ve genesis_hash zorunludur.");
    // An empty expected error marks a case that must succeed. The upper-case genesis is one of
    // these, because hash letters are compared without regard to case.
    const std::vector<std::tuple<const char *, ordered_json, QString>> cases = {
        {"pinned", identity(), QString()},
        {"upper-case genesis", with("genesis_hash", pinned.toUpper().toStdString()), QString()},
        {"other genesis", with("genesis_hash", std::string(64, 'a')),
         QStringLiteral("GENESIS_HASH_MISMATCH: Beklenen ") + pinned + QStringLiteral(", gelen \"")
             + QString(64, QLatin1Char('a')) + QStringLiteral("\".")},
        {"other chain", with("chain_id", "zarn-mainnet"),
         QStringLiteral("CHAIN_ID_MISMATCH: Beklenen zarn-testnet-lab-1, gelen \"zarn-mainnet\".")},
        {"no chain id", without("chain_id"), missing},
        {"no genesis", without("genesis_hash"), missing},
        {"empty chain id", with("chain_id", ""), missing},
        {"null genesis", with("genesis_hash", nullptr), missing},
    };
    for (const auto &[name, body, error] : cases) {
        SCOPED_TRACE(name);
        // The rest of the body is a valid balance, so in the failing cases the identity is the
        // sole reason for refusal. The same body also serves the receipt and faucet calls, which
        // must stop at the identity with the same message.
        ordered_json balanceBody = body;
        balanceBody["asset_id"] = "zarn-testnet-lab-1:ZARN";
        balanceBody["decimals"] = 8;
        balanceBody["balance_units"] = "7";
        balanceBody["nonce"] = 3;
        ScriptedServer server;
        server.body = balanceBody;
        ZarnC49CanonicalClient client(server);
        if (error.isEmpty()) {
            EXPECT_EQ(runTask(client.fetchAccountBalance()).balanceBaseUnits, 7);
        } else {
            EXPECT_EQ(failureOf<C49StateError>(client.fetchAccountBalance()), error);
            EXPECT_EQ(failureOf<C49StateError>(client.fetchTransactionReceipt(QStringLiteral("h"))), error);
            EXPECT_EQ(failureOf<C49StateError>(client.requestTestZarnFaucet(5)), error);
        }
    }
}

TEST_F(C49ContractTest, BalanceAnswerChecks)
{
    // Builds a complete answer that the client accepts; each case below then damages one field of
    // a new copy.
    const auto balanceBody = [] {
        ordered_json body = identity();
        body["asset_id"] = "zarn-testnet-lab-1:ZARN";
        body["decimals"] = 8;
        body["balance_units"] = "1";
        body["nonce"] = 0;
        return body;
    };
    // A plain function pointer is enough for change because the lambdas in the table capture
    // nothing.
    struct Case {
        const char *name;
        void (*change)(ordered_json &);
        const char *error;
    };
    // A missing field and a wrong one give the same decimals error. Types are strict: "0x10" is
    // refused as a balance although it is a readable hexadecimal number, and the text "3" is
    // refused as a nonce.
    const std::vector<Case> cases = {
        {"other asset", [](ordered_json &b) { b["asset_id"] = "x"; },
         "ASSET_ID_MISMATCH: Beklenen zarn-testnet-lab-1:ZARN, gelen \"x\"."},
        {"no decimals", [](ordered_json &b) { b.erase("decimals"); }, "DECIMALS_MISMATCH: ZARN için 8 ondalık zorunludur."},
        {"six decimals", [](ordered_json &b) { b["decimals"] = 6; }, "DECIMALS_MISMATCH: ZARN için 8 ondalık zorunludur."},
        {"balance not decimal", [](ordered_json &b) { b["balance_units"] = "0x10"; }, "INVALID_DECIMAL_INTEGER: balance_units"},
        {"nonce not a number", [](ordered_json &b) { b["nonce"] = "3"; }, "INVALID_NUMBER: nonce"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.body = balanceBody();
        c.change(server.body);
        ZarnC49CanonicalClient client(server);
        EXPECT_EQ(failureOf<C49StateError>(client.fetchAccountBalance()), QString::fromUtf8(c.error));
    }
    // Both balance fields are present here, "1" in balance_units and a 30-digit number in
    // balance_base_units. The second wins, and its size shows that the amount does not pass
    // through a 64-bit integer.
    ScriptedServer server;
    server.body = balanceBody();
    server.body["balance_base_units"] = "123456789012345678901234567890";
    server.body["is_static_snapshot"] = true;
    ZarnC49CanonicalClient client(server);
    const auto balance = runTask(client.fetchAccountBalance());
    EXPECT_EQ(balance.balanceBaseUnits, cpp_int("123456789012345678901234567890"));
    EXPECT_TRUE(balance.isStaticSnapshot);
    // The body is still the one just accepted, so the refusal comes from the status alone.
    server.status = 503;
    EXPECT_EQ(failureOf<C49StateError>(client.fetchAccountBalance()), QStringLiteral("C49_BALANCE_UNAVAILABLE: HTTP 503"));
}

TEST(C49ReceiptParsing, StatesProofsAndVerification)
{
    const auto parse = [](const char *text) {
        return ZarnC49CanonicalClient::parseReceipt(ordered_json::parse(text));
    };
    using S = ZarnC49TxFinalityState;
    // Verified needs both a finalised state and a positive flag, which may be ok or is_verified. A
    // reverted receipt with is_verified stays unverified, and so does a finalised one without a
    // flag. Status text is matched without regard to case, and an absent status means pending.
    const std::vector<std::tuple<const char *, S, bool>> states = {
        {R"({"status":"COMMITTED","ok":true})", S::finalized, true},
        {R"({"status":"failed_reverted","is_verified":true})", S::rejected, false},
        {R"({})", S::pending, false},
        // Accepted into the mempool is still pending: not verified.
        {R"({"status":"accepted_into_persistent_mempool","ok":true})", S::pending, false},
        {R"({"status":"pending","is_verified":true})", S::pending, false},
        {R"({"status":"finalized","is_verified":true})", S::finalized, true},
        {R"({"status":"finalized"})", S::finalized, false},
    };
    for (const auto &[text, state, verified] : states) {
        SCOPED_TRACE(text);
        const auto r = parse(text);
        EXPECT_EQ(r.finality, state);
        EXPECT_EQ(r.verified, verified);
    }

    // printf %s '{"ok":true}' | sha256sum
    EXPECT_EQ(parse(R"({"inclusion_proof":{"ok":true}})").inclusionProofHash,
              QStringLiteral("4062edaf750fb8074e7e83e0c9028c94e32468a8b6f1614774328ef045150f93"));
    // These lines fix the order of sources for the proof hash. An explicit inclusion_proof_hash
    // beats the proof's merkle_root, and tx_root beats block_hash. A proof that names no hash is
    // itself hashed if ok is true and gives nothing if ok is false. A receipt_hash two levels down
    // is found as well.
    EXPECT_EQ(parse(R"({"inclusion_proof":{"ok":false}})").inclusionProofHash, std::nullopt);
    EXPECT_EQ(parse(R"({"inclusion_proof":{"tx_root":"t","block_hash":"b","ok":true}})").inclusionProofHash,
              QStringLiteral("t"));
    EXPECT_EQ(parse(R"({"inclusion_proof_hash":"d","inclusion_proof":{"merkle_root":"m"}})").inclusionProofHash,
              QStringLiteral("d"));
    EXPECT_EQ(parse(R"({"receipt":{"receipt":{"receipt_hash":"rh"}}})").inclusionProofHash, QStringLiteral("rh"));

    // Each field is searched for across the nesting levels: the height sits in the middle one, the
    // sender in the innermost and the recipient outside. An amount in text form is read as a
    // number, while the unreadable fee "x" becomes 0 instead of an error.
    const auto nested = parse(R"({"receipt":{"block_height":9,"receipt":{"sender":"s","amount_units":"12","fee_units":"x","tx_hash":"h"}},
                                  "recipient":"r","chain_id":"zarn-testnet-lab-1"})");
    EXPECT_EQ(nested.blockHeight, 9);
    EXPECT_EQ(nested.sender, QStringLiteral("s"));
    EXPECT_EQ(nested.recipient, QStringLiteral("r"));
    EXPECT_EQ(nested.amountUnits, 12);
    EXPECT_EQ(nested.feeUnits, 0);
    EXPECT_EQ(nested.txHash, QStringLiteral("h"));
    // Without a block_height of its own, the receipt takes the height given in its proof.
    EXPECT_EQ(parse(R"({"inclusion_proof":{"height":44}})").blockHeight, 44);
    EXPECT_EQ(parse(R"({"amount_units":1000})").amountUnits, 1000);
    // A missing chain id is filled in with the lab chain, so the parsed value does not prove that
    // the answer named it; a missing height stays empty.
    EXPECT_EQ(parse(R"({})").chainId, QStringLiteral("zarn-testnet-lab-1"));
    EXPECT_EQ(parse(R"({})").blockHeight, std::nullopt);
}

} // namespace
} // namespace zarn
