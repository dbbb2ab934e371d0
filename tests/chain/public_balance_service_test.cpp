/*
 * Checks the balance lookups for native coins and for USDT, with fake chain servers giving the
 * answers, and the formatting of token amounts. A test puts raw balances or whole replies into the
 * fake, runs a service's query and compares the returned text; the fixture turns a refusal into
 * text starting with "ERR:", so good and bad answers are compared in the same way. Some tests also
 * inspect the requests the fake recorded. The endpoints are global state, which TearDown puts
 * back.
 */
#include <gtest/gtest.h>

#include "chain/public/native_balance_service.h"
#include "chain/public/public_chain_errors.h"
#include "chain/public/usdt_networks.h"
#include "fakes/fake_public_chains.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/hostile_json.h"

using namespace zarn;
using namespace zarn::test;
using boost::multiprecision::cpp_int;

namespace {

// Has no letters after the prefix, so lower-casing leaves it unchanged; the fake's EVM tables are
// filled under the lower-case form.
const QString kEvm = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kSol = QStringLiteral("7Np41oeYqPefeNQEHSv1UDhYrehxin3NStELsSKCT4K2");
const QString kBtc = QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");

class PublicBalanceTest : public ::testing::Test {
protected:
    void SetUp() override { fake.installRoutes(); }
    void TearDown() override
    {
        Platform::reset();
        // One test overwrites an endpoint; without this line the change would reach the tests
        // after it.
        PublicChainEndpoints::current() = PublicChainEndpoints::builtIn();
    }

    // Works for both services because each has query(address, network). Only
    // BalanceServiceException becomes text, so an exception of an unrelated type still fails the
    // test.
    template<typename Service>
    QString query(const Service &s, const QString &address, const QString &network)
    {
        try {
            return runTask(s.query(address, network));
        } catch (const BalanceServiceException &e) {
            return QStringLiteral("ERR:") + e.text();
        }
    }

    FakePublicChains fake;
    NativeBalanceService native;
    LiveUsdtService usdt;
};

} // namespace

TEST(UsdtNetworks, FormatTokenAmount)
{
    struct Case {
        cpp_int amount;
        int decimals;
        const char *expected;
    };
    // The decimals set how many digits follow the point: 5 with 3 decimals is padded to 0.005, and
    // 0 decimals leave the point out. The last case is the largest 256-bit value, whose 78 digits
    // split into 42 before the point and 36 after it; a 64-bit or floating-point type would lose
    // digits.
    const std::vector<Case> cases = {
        {1500000, 6, "1.500000"},
        {cpp_int("1000000000000000000"), 18, "1.000000000000000000"},
        {42, 0, "42"},
        {5, 3, "0.005"},
        {(cpp_int(1) << 256) - 1, 36, "115792089237316195423570985008687907853269.984665640564039457584007913129639935"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatTokenAmount(c.amount, c.decimals), QString::fromLatin1(c.expected));
    }
    // 36 decimals pass above, so 37 lies just past the upper bound. Negative decimals and negative
    // amounts throw as well.
    EXPECT_THROW(formatTokenAmount(1, 37), BalanceServiceException);
    EXPECT_THROW(formatTokenAmount(1, -1), BalanceServiceException);
    EXPECT_THROW(formatTokenAmount(-1, 6), BalanceServiceException);
}

TEST_F(PublicBalanceTest, NativeBalancesOfEachChain)
{
    // Confirmed: 150,000,000 less 50,000,000 is 1 BTC. Mempool: 0 less 10,000 is -0.0001 BTC, so
    // the pending change can be negative.
    fake.btc[kBtc] = {150000000, 50000000, 0, 10000};
    // 10^18 in hex, which is one ETH in wei; upper-case digits are accepted.
    fake.ethWeiHex[kEvm.toLower()] = QStringLiteral("0xDE0B6B3A7640000");
    fake.bnbWeiHex[kEvm.toLower()] = QStringLiteral("0x1");
    fake.solLamports[kSol] = 1;

    // The leading blank is trimmed: the request path checked below holds the address without it.
    EXPECT_EQ(query(native, QStringLiteral(" ") + kBtc, QStringLiteral("BTC")),
              QStringLiteral("1.00000000 BTC (onayli)\n-0.00010000 BTC (mempool net degisim)"));
    EXPECT_EQ(query(native, kEvm, QStringLiteral("ETH")), QStringLiteral("1.000000000000000000 ETH"));
    EXPECT_EQ(query(native, kEvm, QStringLiteral("BNB")), QStringLiteral("0.000000000000000001 BNB"));
    EXPECT_EQ(query(native, kSol, QStringLiteral("SOL")), QStringLiteral("0.000000001 SOL"));

    const auto btcRequests = fake.requests();
    ASSERT_FALSE(btcRequests.empty());
    EXPECT_EQ(btcRequests[0].path, QStringLiteral("/btc/api/address/") + kBtc);
    // Index 1, because another request goes to /eth before the balance call. The body is compared
    // byte for byte, so key order and spacing count.
    EXPECT_EQ(fake.requestsTo(QStringLiteral("/eth"))[1].body,
              QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"eth_getBalance\",\"params\":[\"") + kEvm.toUtf8() + "\",\"latest\"]}");
}

TEST_F(PublicBalanceTest, NativeRefusals)
{
    struct Case {
        QString address;
        const char *network;
        const char *expected;
    };
    // The Bitcoin address is refused in upper case though its lower-case form is accepted. The
    // Solana case consists of the four characters that Base58 leaves out. Network codes are
    // case-sensitive, so "eth" is as unknown as "DOGE".
    const std::vector<Case> cases = {
        {kBtc.toUpper(), "BTC", "ERR:Bitcoin adres bicimi gecersiz"},
        {QStringLiteral("0x12"), "ETH", "ERR:EVM adresi gecersiz"},
        {QStringLiteral("0OIl"), "SOL", "ERR:Solana adres bicimi gecersiz"},
        {kEvm, "eth", "ERR:Desteklenmeyen ag"},
        {kEvm, "DOGE", "ERR:Desteklenmeyen ag"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(query(native, c.address, QString::fromLatin1(c.network)), QString::fromLatin1(c.expected));
    }
    // The padded form is still the number 1, yet the native service refuses it. The USDT service
    // accepts the same answer in UsdtBalancesAndCallData.
    fake.ethChainId = QStringLiteral("0x01");
    EXPECT_EQ(query(native, kEvm, QStringLiteral("ETH")), QStringLiteral("ERR:Yanlis blockchain agi"));
    // Replaces the route from SetUp, so the failure comes from this one reply: an HTTP error
    // status is reported by its number.
    fake.route("GET", QStringLiteral("/btc/api/address/") + kBtc, [](const RecordedRequest &) { return FakeResponse::text("down", 503); });
    EXPECT_EQ(query(native, kBtc, QStringLiteral("BTC")), QStringLiteral("ERR:HTTP 503"));
    // A JSON-RPC error object is quoted in the message as compact JSON.
    fake.route("POST", QStringLiteral("/sol"), [](const RecordedRequest &) {
        return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -1}}}});
    });
    EXPECT_EQ(query(native, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:RPC sorgusu reddedildi: {\"code\":-1}"));
    // A body of 2 MiB is over the limit, and the size error is reported rather than anything about
    // its content.
    fake.injectFault({FakeFault::OversizedBody, {}, 2 * 1024 * 1024, {}, QStringLiteral("/sol")});
    EXPECT_EQ(query(native, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:RPC response exceeds the permitted size."));
}

TEST_F(PublicBalanceTest, UsdtBalancesAndCallData)
{
    const QString ethContract = usdtNetworkByCode(QStringLiteral("ETH"))->contractOrMint.toLower();
    const QString bnbContract = usdtNetworkByCode(QStringLiteral("BNB"))->contractOrMint.toLower();
    // The key is made of chain, contract and owner, the last two in lower case. 0x16e360 is
    // 1,500,000, or 1.5 with the six decimals used on ETH; the BNB value of 10^18 comes out as 1
    // because 18 decimals apply there. Padding to 64 hex digits gives one 32-byte word.
    fake.erc20Hex[QStringLiteral("eth|") + ethContract + QLatin1Char('|') + kEvm.toLower()] =
        QStringLiteral("16e360").rightJustified(64, QLatin1Char('0'));
    fake.erc20Hex[QStringLiteral("bnb|") + bnbContract + QLatin1Char('|') + kEvm.toLower()] =
        QStringLiteral("de0b6b3a7640000").rightJustified(64, QLatin1Char('0'));
    fake.ethChainId = QStringLiteral("0x01"); // the USDT service compares the number

    EXPECT_EQ(query(usdt, kEvm, QStringLiteral("ETH")), QStringLiteral("1.500000 USDT"));
    EXPECT_EQ(query(usdt, kEvm, QStringLiteral("BNB")), QStringLiteral("1.000000000000000000 USDT"));
    const auto call = fake.requestsTo(QStringLiteral("/eth"))[1].json();
    EXPECT_EQ(call["method"], "eth_call");
    // Call data is the four-byte balanceOf selector followed by the owner's 40 hex digits, padded
    // on the left with 24 zeros to a 32-byte argument.
    EXPECT_EQ(call["params"][0]["data"], "0x70a08231000000000000000000000000" + kEvm.mid(2).toLower().toStdString());
    EXPECT_EQ(call["params"][0]["to"], usdtNetworkByCode(QStringLiteral("ETH"))->contractOrMint.toStdString());

    const QString mint = usdtNetworkByCode(QStringLiteral("SOL"))->contractOrMint;
    // An owner without token accounts has a balance of zero; that is not an error.
    EXPECT_EQ(query(usdt, kSol, QStringLiteral("SOL")), QStringLiteral("0.000000 USDT"));
    // Several accounts of the same mint are added up: 1,250,000 + 250,000 = 1,500,000 units.
    fake.solTokens[kSol] = {{mint, kSol, QStringLiteral("1250000")}, {mint, kSol, QStringLiteral("250000")}};
    EXPECT_EQ(query(usdt, kSol, QStringLiteral("SOL")), QStringLiteral("1.500000 USDT"));
    // One account of a foreign mint invalidates the whole reply; it is not skipped while the rest
    // is summed.
    fake.solTokens[kSol].append({QStringLiteral("OtherMint1111111111111111111111111111111111"), kSol, QStringLiteral("5")});
    EXPECT_EQ(query(usdt, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:Token hesap kimliği uyuşmuyor"));
    fake.solTokens[kSol] = {{mint, kSol, QStringLiteral("-5")}};
    EXPECT_EQ(query(usdt, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:Geçersiz token miktarı"));
    // The amount 5 is a valid number, so the refusal comes from the 9 in the last field of the
    // entry.
    fake.solTokens[kSol] = {{mint, kSol, QStringLiteral("5"), 9}};
    EXPECT_EQ(query(usdt, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:Token miktarı doğrulanamadı"));

    EXPECT_EQ(query(usdt, kEvm, QStringLiteral("eth")), QStringLiteral("ERR:Desteklenmeyen USDT ağı"));
    // The number 1 passed for ETH above, so here the BNB endpoint answers with the id of the wrong
    // chain.
    fake.bnbChainId = QStringLiteral("0x1");
    EXPECT_EQ(query(usdt, kEvm, QStringLiteral("BNB")), QStringLiteral("ERR:RPC yanlış blockchain ağına bağlı"));
}

TEST_F(PublicBalanceTest, UsdtRefusesEndpointsOutsideItsAllowlistBeforeConnecting)
{
    PublicChainEndpoints::current().eth = QStringLiteral("https://127.0.0.1");
    try {
        // Called without the query() helper, because the refusal is caught as RpcEndpointException
        // and its text is compared without the "ERR:" prefix.
        runTask(usdt.query(kEvm, QStringLiteral("ETH")));
        ADD_FAILURE() << "loopback endpoint was accepted";
    } catch (const RpcEndpointException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("RPC endpoint rejected: Loopback prohibited"));
    }
    // An empty request log shows that the endpoint was checked before anything was sent.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(PublicBalanceTest, TokenAmountsReadBaseTen)
{
    const QString mint = usdtNetworkByCode(QStringLiteral("SOL"))->contractOrMint;
    struct Case {
        const char *amount;
        const char *expected;
    };
    // Boost's cpp_int takes a leading zero in a string as octal and "0x" as hex, whereas token
    // amounts are plain decimal: "0100" is 100 units, and "09", which is not a valid octal number,
    // is 9 units. Text with a prefix, an exponent, a blank or a line feed is refused, and so is an
    // empty one.
    const std::vector<Case> cases = {
        {"0100", "0.000100 USDT"}, // not octal 64
        {"0010000000", "10.000000 USDT"},
        {"09", "0.000009 USDT"},
        {"0", "0.000000 USDT"},
        {"1000000\n", "ERR:Geçersiz token miktarı"},
        {"0x10", "ERR:Geçersiz token miktarı"},
        {"1e3", "ERR:Geçersiz token miktarı"},
        {" 1", "ERR:Geçersiz token miktarı"},
        {"", "ERR:Geçersiz token miktarı"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        // Replaces the whole account list, so amounts from earlier cases are not added in.
        fake.solTokens[kSol] = {{mint, kSol, QString::fromLatin1(c.amount)}};
        EXPECT_EQ(query(usdt, kSol, QStringLiteral("SOL")), QString::fromUtf8(c.expected));
    }
}

TEST_F(PublicBalanceTest, DeeplyNestedRepliesAreInvalidJson)
{
    const QByteArray deep = deepJsonRpcReply(1);
    // Status 200 and a JSON content type leave the body as the only reason for a refusal. Both
    // services are queried through these two paths below.
    for (const char *path : {"/eth", "/sol"})
        fake.route("POST", QString::fromLatin1(path), [deep](const RecordedRequest &) { return FakeResponse::text(deep, 200, "application/json"); });
    fake.route("GET", QStringLiteral("/btc/api/address/") + kBtc,
               [](const RecordedRequest &) { return FakeResponse::text(deepJsonMember("chain_stats"), 200, "application/json"); });
    EXPECT_EQ(query(native, kEvm, QStringLiteral("ETH")), QStringLiteral("ERR:Geçersiz JSON yanıtı"));
    EXPECT_EQ(query(native, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:Geçersiz JSON yanıtı"));
    EXPECT_EQ(query(native, kBtc, QStringLiteral("BTC")), QStringLiteral("ERR:Geçersiz JSON yanıtı"));
    EXPECT_EQ(query(usdt, kEvm, QStringLiteral("ETH")), QStringLiteral("ERR:Geçersiz JSON yanıtı"));
    EXPECT_EQ(query(usdt, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:Geçersiz JSON yanıtı"));

    // Shallow but wide: the structure walk's value limit holds for these services too.
    std::string wide = R"({"jsonrpc":"2.0","id":1,"result":[)";
    // The first element takes no comma, so the array is well-formed JSON and the refusal is due to
    // its 100,001 values, not to a syntax error.
    for (int i = 0; i < 100001; ++i)
        wide += i ? ",0" : "0";
    wide += "]}";
    const QByteArray wideBody = QByteArray::fromStdString(wide);
    fake.route("POST", QStringLiteral("/sol"), [wideBody](const RecordedRequest &) { return FakeResponse::text(wideBody, 200, "application/json"); });
    EXPECT_EQ(query(native, kSol, QStringLiteral("SOL")), QStringLiteral("ERR:Geçersiz JSON yanıtı"));
}

TEST_F(PublicBalanceTest, HexAnswersWithTrailingBytesAreRefused)
{
    const QString ethContract = usdtNetworkByCode(QStringLiteral("ETH"))->contractOrMint.toLower();
    const QString erc20Key = QStringLiteral("eth|") + ethContract + QLatin1Char('|') + kEvm.toLower();
    struct Case {
        const char *name;
        QString tail;
        QString lead;
    };
    // Trimming or ignoring the extra characters would turn each of these into a valid balance.
    // QString(QChar(0)) is a string of length one, so its tail does not count as empty and the
    // USDT check below runs for NUL too.
    const std::vector<Case> cases = {
        {"line feed", QStringLiteral("\n"), {}},
        {"carriage return and line feed", QStringLiteral("\r\n"), {}},
        {"NUL", QString(QChar(0)), {}},
        {"leading blank", {}, QStringLiteral(" ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.ethWeiHex[kEvm.toLower()] = c.lead + QStringLiteral("0xde0b6b3a7640000") + c.tail; // 1 ETH
        EXPECT_EQ(query(native, kEvm, QStringLiteral("ETH")), QStringLiteral("ERR:EVM bakiye yaniti gecersiz"));
        fake.erc20Hex[erc20Key] = QStringLiteral("f4240").rightJustified(64, QLatin1Char('0')) + c.tail; // 1,000,000 units
        if (c.tail.isEmpty())
            continue; // the fake writes "0x" before the digits itself
        EXPECT_EQ(query(usdt, kEvm, QStringLiteral("ETH")), QStringLiteral("ERR:Geçersiz balanceOf sonucu"));
    }
    // The same digits without the extra characters are accepted by both services, so the refusals
    // above come from those characters alone.
    fake.ethWeiHex[kEvm.toLower()] = QStringLiteral("0xde0b6b3a7640000");
    EXPECT_EQ(query(native, kEvm, QStringLiteral("ETH")), QStringLiteral("1.000000000000000000 ETH"));
    fake.erc20Hex[erc20Key] = QStringLiteral("f4240").rightJustified(64, QLatin1Char('0'));
    EXPECT_EQ(query(usdt, kEvm, QStringLiteral("ETH")), QStringLiteral("1.000000 USDT"));
}
