/*
 * Checks how an account record is read from and written to JSON, and how the relay client pushes,
 * pulls and registers account data and judges the network it talks to. The record tests need no
 * relay: they feed JSON or fields in and compare the outcome. The other tests use a fixture with
 * one registered account, run client calls against the test relay and then inspect its recorded
 * requests. The last test adds a fake chain and changes process-wide chain settings, which it has
 * to put back at its end.
 */
#include "accounts/relay_test_support.h"

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/node/node_configuration.h"
#include "devnet/services/fake_authoritative_chain.h"

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;
using Record = ZarnCrossDeviceAccountRecord;

// A canonical address is "ZARN1" followed by 40 lower-case hex digits, 45 characters in all; the
// tests below rely on these two being valid and different.
const QString kAddressA = QStringLiteral("ZARN1") + QString(40, QLatin1Char('a'));
const QString kAddressB = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));

TEST(RelayRecord, ReadsLenientlyWhereTheFormAllows)
{
    // Each collection mixes usable and unusable entries, and some members have the wrong container
    // type. Such faults must cost only the entry or the member, never the whole record.
    const Json source = Json::parse(R"({
        "accountId": "acc_1", "username": "Ali", "passwordSaltB64": null,
        "walletAddresses": {"ZARN": "  ZARN1aaaa  ", "BTC": "", "ETH": null, "SOL": 7},
        "legacyAddresses": [" x ", "", null, 5],
        "balances": {"ZARN": "12.5", "BTC": 3, "ETH": "abc", "SOL": true, "BNB": " 0.25 "},
        "lockedBalances": [1, 2],
        "vaultHistory": [{"id": 1}, 2, "x", {"id": 2}],
        "openOrders": {"not": "a list"},
        "settings": [1],
        "updatedAtEpochSec": 1767225600,
        "somethingElse": true
    })");
    const Record r = Record::fromJson(source);
    EXPECT_EQ(r.accountId, QStringLiteral("acc_1"));
    // A null text reads as empty. The comparison does not tell a null QString from an empty one,
    // since Qt treats them as equal.
    EXPECT_EQ(r.passwordSaltB64, QString());
    // Values are trimmed, the number 7 becomes the text "7", and the empty and null entries are
    // dropped with their keys.
    EXPECT_EQ(r.walletAddresses, (QMap<QString, QString>{{"ZARN", "ZARN1aaaa"}, {"SOL", "7"}}));
    EXPECT_EQ(r.legacyAddresses, (QStringList{"x", "5"}));
    // Numeric text is accepted, with or without spaces around it. "abc" and true are dropped
    // instead of becoming 0, so an unreadable balance is missing and does not look like an empty
    // one.
    EXPECT_EQ(r.balances, (QMap<QString, double>{{"ZARN", 12.5}, {"BTC", 3.0}, {"BNB", 0.25}}));
    // A list where a map is expected gives an empty map; openOrders and settings below show the
    // same rule for an object in place of a list and a list in place of an object.
    EXPECT_TRUE(r.lockedBalances.isEmpty());
    // Of the four entries only the two objects are kept, so index 1 is the one with id 2.
    ASSERT_EQ(r.vaultHistory.size(), 2u);
    EXPECT_EQ(r.vaultHistory[1], Json({{"id", 2}}));
    EXPECT_TRUE(r.openOrders.empty());
    EXPECT_EQ(r.settings, Json::object());
    EXPECT_EQ(r.updatedAtEpochSec, 1767225600);
}

TEST(RelayRecord, WrongTypesOfTextFieldsOrTimeAreTypeErrors)
{
    // Text fields and the time are strict, unlike balances: the string "12" is no valid time, and
    // neither is 1.5, because it is not an integer. The last case is a document whose root is not
    // an object.
    const std::vector<const char *> cases = {
        R"({"username": 5})", R"({"accountId": true})", R"({"encryptedTotpBlobJson": {}})",
        R"({"updatedAtEpochSec": "12"})", R"({"updatedAtEpochSec": 1.5})", R"([1])",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW(Record::fromJson(Json::parse(c)), ZarnRelayTypeError);
    }
}

TEST(RelayRecord, WritesOptionalFieldsOnlyWhenSetAndRoundTrips)
{
    Record r;
    r.accountId = QStringLiteral("acc_1");
    r.balances = {{QStringLiteral("ZARN"), 1.0}};
    const Json bare = r.toJson();
    // Left empty, these three are omitted entirely, while the other fields are written even when
    // they hold nothing, as the key list below shows.
    for (const char *key : {"zarnAddress", "walletAddresses", "legacyAddresses"})
        EXPECT_FALSE(bare.contains(key)) << key;
    std::vector<std::string> keys;
    for (const auto &[k, v] : bare.items())
        keys.push_back(k);
    // The member order is part of the check, which works because ordered_json keeps insertion
    // order.
    EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "username", "passwordSaltB64", "passwordVerifierB64", "encryptedTotpBlobJson",
                                              "publicZarnAddress", "balances", "lockedBalances", "vaultBalances", "vaultHistory",
                                              "openOrders", "pendingTransactions", "activities", "settings", "updatedAtEpochSec"}));

    r.zarnAddress = kAddressA;
    r.walletAddresses = {{QStringLiteral("ZARN"), kAddressA}};
    r.legacyAddresses = {kAddressB};
    r.activities = {Json{{"kind", "send"}}};
    r.updatedAtEpochSec = 42;
    // The two records are compared through their JSON form, so a field that toJson leaves out
    // would go unnoticed here.
    const Record back = Record::fromJson(r.toJson());
    EXPECT_EQ(back.toJson(), r.toJson());
}

TEST(RelayRecord, CanonicalAddressesAreDistinctValidAndNeverZero)
{
    struct Case {
        const char *name;
        QString zarn;
        QString walletZarn;
        QString publicAddress;
        QStringList legacy;
        QStringList expected;
    };
    // Zeros have no case, so only the prefix can vary; the case that uses this value also passes
    // the lower-case "zarn1" form.
    const QString zeroUpper = QStringLiteral("ZARN1") + QString(40, QLatin1Char('0'));
    // In the second case the candidates are B, then A from the public address, then B and c from
    // the legacy list. The second B is dropped and the first keeps its place, which gives B, A, c.
    // Upper-case hex digits are rejected, not converted to lower case.
    const std::vector<Case> cases = {
        {"same address twice", kAddressA, QStringLiteral(" ") + kAddressA, {}, {}, {kAddressA}},
        {"order of candidates", kAddressB, {}, kAddressA, {kAddressB, QStringLiteral("ZARN1") + QString(40, QLatin1Char('c'))},
         {kAddressB, kAddressA, QStringLiteral("ZARN1") + QString(40, QLatin1Char('c'))}},
        {"upper-case hex is not canonical", QStringLiteral("ZARN1") + QString(40, QLatin1Char('A')), {}, {}, {}, {}},
        {"zero address in any case", zeroUpper, QStringLiteral("zarn1") + QString(40, QLatin1Char('0')), {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        r.zarnAddress = c.zarn;
        // An empty value means that the case has no wallet address, so no ZARN entry is created
        // for it.
        if (!c.walletZarn.isEmpty())
            r.walletAddresses.insert(QStringLiteral("ZARN"), c.walletZarn);
        r.publicZarnAddress = c.publicAddress;
        r.legacyAddresses = c.legacy;
        EXPECT_EQ(r.allCanonicalZarnAddresses(), c.expected);
    }
}

class AccountStateTest : public RelayFixture {
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        // The id contains a space, so a pull works only if the client encodes it properly in the
        // query string.
        registerAccount(QStringLiteral("acc 1"), QStringLiteral("Ali"), QStringLiteral("Parola-1"));
    }
};

TEST_F(AccountStateTest, PullReadsTheRecordAndPushSendsOnlyTheMutableParts)
{
    ZarnAccountStatePush push;
    push.accountId = QStringLiteral("acc 1");
    // The blank username and the empty address map must both disappear from the body, and the
    // address must lose its outer spaces.
    push.username = QStringLiteral("  ");
    push.zarnAddress = QStringLiteral(" ") + kAddressA + QStringLiteral(" ");
    push.walletAddresses = QMap<QString, QString>{};
    push.balances = {{QStringLiteral("ZARN"), 200.5}};
    push.activities = {Json{{"kind", "send"}, {"amount", "1"}}};
    push.settings = Json{{"easyMode", false}};
    // Moving the clock before the push makes the time check below meaningful: the stamp has to be
    // taken when the push is made, not when the fixture was set up.
    clock->advance(std::chrono::seconds(90));
    ASSERT_TRUE(runTask(client.pushAccountState(push)));

    const auto sent = relay.requestsTo(QStringLiteral("/api/v1/account/state"));
    ASSERT_EQ(sent.size(), 1u);
    const Json body = Json::parse(sent[0].body.toStdString());
    std::vector<std::string> keys;
    for (const auto &[k, v] : body.items())
        keys.push_back(k);
    // Unset collections such as lockedBalances are still sent, whereas username and
    // walletAddresses are gone. No password field appears, so a push cannot overwrite the
    // credentials.
    EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "zarnAddress", "balances", "lockedBalances", "vaultBalances", "vaultHistory",
                                              "openOrders", "activities", "settings", "updatedAtEpochSec"}));
    EXPECT_EQ(body["zarnAddress"], kAddressA.toStdString());
    EXPECT_EQ(body["updatedAtEpochSec"], clock->nowUtc().toSecsSinceEpoch());

    const auto pulled = runTask(client.pullAccountState(QStringLiteral("acc 1"), QStringLiteral(" Ali ")));
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->balances.value(QStringLiteral("ZARN")), 200.5);
    EXPECT_EQ(pulled->zarnAddress, kAddressA);
    // Credentials stay as registered; none of them is handed to a pull without a session.
    EXPECT_TRUE(pulled->passwordSaltB64.isEmpty());
    EXPECT_TRUE(pulled->passwordVerifierB64.isEmpty());
    EXPECT_FALSE(QString::fromStdString(relay.account(QStringLiteral("Ali"))->record.value("passwordSaltB64", std::string())).isEmpty())
        << "credentials stay as registered";
    EXPECT_FALSE(QString::fromStdString(relay.account(QStringLiteral("Ali"))->record.value("passwordVerifierB64", std::string())).isEmpty())
        << "credentials stay as registered";
    // The pull was the latest request, so its query is the last one recorded. Full decoding turns
    // the escaped space back into "acc 1", and the username arrives trimmed.
    const auto &last = relay.requests().back();
    EXPECT_EQ(last.query.queryItemValue(QStringLiteral("accountId"), QUrl::FullyDecoded), QStringLiteral("acc 1"));
    EXPECT_EQ(last.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), QStringLiteral("Ali"));

    EXPECT_FALSE(runTask(client.pullAccountState(QStringLiteral("nobody"), {})));
    // This replaces the state route with a failing one, so it has to stay after the pushes and
    // pulls that need the real handling.
    relay.routeJson("POST", QStringLiteral("/api/v1/account/state"), {{"ok", false}}, 500);
    EXPECT_FALSE(runTask(client.pushAccountState(push)));
}

TEST_F(AccountStateTest, AddressRegistrationAndDirectory)
{
    const auto reply = runTask(client.registerWalletAddresses(QStringLiteral("acc 1"), kAddressB, QStringLiteral(" "),
                                                              {{QStringLiteral("ZARN"), kAddressB}, {QStringLiteral("ETH"), QStringLiteral("0xabc")}}));
    ASSERT_TRUE(reply);
    // The count of 3 matches the address argument plus the two map entries, even though the ZARN
    // entry repeats the same address.
    EXPECT_EQ((*reply)["registered"], 3);
    const Json body = Json::parse(relay.requestsTo(QStringLiteral("/api/v52/wallet/register-address"))[0].body.toStdString());
    EXPECT_FALSE(body.contains("username"));
    const auto directory = runTask(client.fetchAddressDirectory());
    ASSERT_TRUE(directory);
    EXPECT_EQ((*directory)["addresses"][0]["zarnAddress"], kAddressB.toStdString());
    // Registration for an account the relay does not know gives no result instead of an error
    // body.
    EXPECT_FALSE(runTask(client.registerWalletAddresses(QStringLiteral("nobody"), kAddressB, {}, {})));
}

TEST_F(AccountStateTest, NetworkIdentityMustBeTheLabNetworkWithThePinnedGenesis)
{
    const QString pinned = NodeConfiguration::current().pinnedGenesisHash;
    struct Case {
        const char *name;
        Json identity;
        bool accepted;
    };
    // Acceptance needs three things together: mainnetBlocked as the JSON value true, not the text
    // "true", the lab network id and the pinned genesis. The id is trimmed, and both id and hash
    // are compared without regard to case. chainId serves when networkId is missing.
    const std::vector<Case> cases = {
        {"exact", Json{{"mainnetBlocked", true}, {"networkId", "zarn-testnet-lab-1"}, {"genesisHash", pinned.toStdString()}}, true},
        {"upper-case genesis, padded id", Json{{"mainnetBlocked", true}, {"networkId", " ZARN-TESTNET-LAB-1 "}, {"genesisHash", pinned.toUpper().toStdString()}}, true},
        {"chain id fallback", Json{{"mainnetBlocked", true}, {"chainId", "zarn-testnet-lab-1"}, {"genesisHash", pinned.toStdString()}}, true},
        {"mainnet not blocked", Json{{"mainnetBlocked", false}, {"networkId", "zarn-testnet-lab-1"}, {"genesisHash", pinned.toStdString()}}, false},
        {"blocked as text", Json{{"mainnetBlocked", "true"}, {"networkId", "zarn-testnet-lab-1"}, {"genesisHash", pinned.toStdString()}}, false},
        {"other network", Json{{"mainnetBlocked", true}, {"networkId", "zarn-mainnet"}, {"genesisHash", pinned.toStdString()}}, false},
        {"other genesis", Json{{"mainnetBlocked", true}, {"networkId", "zarn-testnet-lab-1"}, {"genesisHash", std::string(64, 'f')}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case holds ordered_json while the route takes the default json type, so the value is
        // converted by writing it out and parsing it again.
        relay.routeJson("GET", QStringLiteral("/api/v52/network/identity"), nlohmann::json::parse(c.identity.dump()));
        EXPECT_EQ(runTask(client.fetchKw6V52NetworkIdentity()).has_value(), c.accepted);
    }
}

TEST_F(AccountStateTest, ConnectionAndChainStatusCombinesRelayAndChain)
{
    // The configuration is one object shared by the whole process, so a copy is kept for the last
    // line to restore. The checks in this test are EXPECT ones because a failing ASSERT would
    // return before that line.
    const Kw6Config saved = Kw6Config::current();
    FakeAuthoritativeChain chain;
    Kw6Config &kw6 = Kw6Config::current();
    kw6.loopbackPrimary = chain.baseUrl().toString();
    // With the other endpoints emptied, the fake chain is the only one left for the client to try.
    kw6.loopbackSecondary.clear();
    kw6.httpsUrl.clear();
    kw6.tunnelEndpoint.clear();
    kw6.extraUrl1.clear();
    kw6.extraUrl2.clear();
    // The chain counts in units of 1/100000000, so 150000000 is reported below as 1.5. The key is
    // the address in lower case.
    chain.balances[kAddressA.toLower()][QStringLiteral("ZARN")] = 150000000;
    ZarnKw6BlockchainRpcClient kw6Client(&gate);

    runTask(client.registerWalletAddresses(QStringLiteral("acc 1"), kAddressA, {}, {}));
    // The address was registered in its canonical form, so finding it from a padded, upper-case
    // one shows that the lookup trims and ignores case.
    Json status = runTask(client.fetchConnectionAndChainStatus(&kw6Client, QStringLiteral(" ") + kAddressA.toUpper()));
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["genesisVerified"], true);
    EXPECT_EQ(status["addressRegistered"], true);
    EXPECT_EQ(status["endpoint"], relay.baseUrl().toString().toStdString());
    EXPECT_EQ(status["ledgerSource"], "SYNC_RELAY_JSON_LEDGER");
    EXPECT_EQ(status["onChainRpcConnected"], true);
    EXPECT_TRUE(status.contains("onChainHeight"));

    status = runTask(client.fetchConnectionAndChainStatus(&kw6Client, kAddressA));
    EXPECT_EQ(status["onChainZarnBalance"], 1.5);
    EXPECT_EQ(status["onChainGenesisHash"], Kw6Config::current().pinnedGenesis.toStdString());

    // The relay now fails the identity check, so it counts as not connected, and the address is
    // reported as unregistered although its registration was never removed. The network id and
    // genesis are still filled in, and the chain side stays connected because it is judged
    // separately.
    relay.mainnetBlocked = false;
    status = runTask(client.fetchConnectionAndChainStatus(&kw6Client, kAddressA));
    EXPECT_EQ(status["connected"], false);
    EXPECT_EQ(status["addressRegistered"], false);
    EXPECT_EQ(status["chainId"], "zarn-testnet-lab-1");
    EXPECT_EQ(status["genesisHash"], NodeConfiguration::current().pinnedGenesisHash.toStdString());
    EXPECT_EQ(status["onChainRpcConnected"], true);
    Kw6Config::current() = saved;
}

} // namespace
} // namespace zarn::test
