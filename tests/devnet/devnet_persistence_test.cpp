// zarn_devnet keeps only what changed: its journal grows by the change, snapshots are
// written beside it and hold balances and entries, the history stays in segments that
// are never rewritten. Against the process, with snapshots every few records.
#include "devnet/devnet_journal.h"
#include "devnet/devnet_store.h"
#include "devnet_process.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

const HttpHeaders kJson = {{"Content-Type", "application/json"}};

// Each test gets a fresh temporary directory, and every process it starts is given the same
// folder() inside it. A second DevnetProcess in one test therefore reads what the first one left
// behind, which is how the restarts here are tested.
class DevnetPersistence : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The transport is set for the whole test program, so TearDown resets it and the next
        // fixture starts from its own.
        Platform::setHttp(std::make_shared<QtHttpTransport>());
    }
    void TearDown() override { Platform::reset(); }
    QString folder() const { return m_dir.filePath(QStringLiteral("devnet")); }

    Json post(const QString &url, const Json &body) { return jsonOf(sendToDevnet("POST", url, QByteArray::fromStdString(body.dump()), kJson)); }
    Json get(const QString &url) { return jsonOf(sendToDevnet("GET", url, {}, {})); }
    // A reply without the field reads as 0, the same as an empty account, so compare the result
    // only with amounts above zero.
    qint64 units(const DevnetProcess &d, const QString &address)
    {
        return get(d.chainUrl() + QStringLiteral("/v1/rpc/wallet/balance?address=") + address).value("available", Json::object()).value("ZARN", qint64(0));
    }
    // A transfer takes two calls: prepare turns the payload and nonce into a digest, and submit
    // carries a signature over the digest's text as received, not over decoded bytes. A prepare
    // reply without a digest is not caught here; the empty text is signed and sent on, and only
    // the submit reply decides between an id and nullopt.
    std::optional<std::string> send(const DevnetProcess &d, const Key &from, const Key &to, qint64 amount, qint64 nonce)
    {
        const Json payload{{"asset", "ZARN"}, {"recipient", to.address.toStdString()}, {"amount", amount}, {"network", "ZARN_L1"}};
        const Json prepared = post(d.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"),
                                   Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", from.address.toStdString()}, {"nonce", nonce}, {"payload", payload}});
        const std::string digest = prepared.value("canonical_digest", std::string());
        const Json done = post(d.chainUrl() + QStringLiteral("/v1/rpc/tx/submit"),
                               Json{{"canonical_digest", digest}, {"signature_hex", from.sign(QByteArray::fromStdString(digest)).toHex().toStdString()},
                                    {"signer_pub_hex", from.publicKeyHex.toStdString()}});
        if (done.value("ok", false) != true)
            return std::nullopt;
        return done.value("tx_id", std::string());
    }
    // The default of -1 keeps a reply without the field from passing as "nothing pending".
    bool settled(const DevnetProcess &d)
    {
        return processEventsUntil([&] { return get(d.mainUrl() + QStringLiteral("/devnet/v1/status")).value("pending", -1) == 0; }, 10000);
    }

    QTemporaryDir m_dir;
};

TEST_F(DevnetPersistence, TheHistoryStaysWholeThroughManySnapshotsKillsAndAStop)
{
    const Key a = Key::make();
    const Key b = Key::make();
    // The threshold is far below the 25 transfers of a round, so snapshots fall in the middle of
    // the sending and not just at its end.
    const QStringList every = {QStringLiteral("--snapshot-every"), QStringLiteral("7")};
    std::vector<std::string> sent;
    // The nonce lives outside the loop because the sender's account outlives each kill: round 0
    // uses 1 to 25, round 1 goes on at 26, and the last transfer has 75.
    qint64 nonce = 1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DevnetProcess devnet(folder());
        ASSERT_TRUE(devnet.start(every, 40)) << devnet.errors().toStdString();
        // Only the first round funds the sender. Later rounds spend what survived the kill, so a
        // lost balance already shows as a refused transfer.
        if (round == 0) {
            ASSERT_EQ(post(devnet.mainUrl() + QStringLiteral("/devnet/v1/faucet"), Json{{"address", a.address.toStdString()}, {"amount_units", 100000}})
                          .value("ok", false),
                      true);
        }
        for (int i = 0; i < 25; ++i) {
            const auto tx = send(devnet, a, b, 10 + i, nonce);
            ASSERT_TRUE(tx) << i;
            sent.push_back(*tx);
            ++nonce;
        }
        // Everything sent must be in a block before the kill, as the check below expects finalized
        // entries and exact balances.
        ASSERT_TRUE(settled(devnet));
        // SIGKILL cannot be handled, so the process gets no chance to tidy its files and the next
        // round starts from whatever was already written.
        devnet.stop(SIGKILL);
    }
    // Snapshots were written beside the journal; their history segments hold the records.
    EXPECT_GE(QDir(folder() + QStringLiteral("/history")).entryList({QStringLiteral("*.zhs")}).size(), 3);
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/snapshot.log")));
    EXPECT_LT(QFileInfo(folder() + QStringLiteral("/journal.log")).size(), 64 * 1024);

    // Runs once after the kills and once after the clean stop, so both ways of starting again must
    // give the same history and balances.
    const auto check = [&](const DevnetProcess &devnet) {
        std::map<std::string, int> seen;
        for (const Json &row : get(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx-history/") + a.address).value("transactions", Json::array()))
            ++seen[row.value("tx_id", std::string())];
        for (const std::string &id : sent) {
            SCOPED_TRACE(id);
            // Exactly one: 0 would be an entry lost between snapshot and journal, 2 an entry taken
            // from both. An id that was never listed gets 0 from the map's operator[].
            EXPECT_EQ(seen[id], 1);
        }
        const Json first = get(devnet.chainUrl() + QStringLiteral("/v1/rpc/transfer/settlement?tx_id=") + QString::fromStdString(sent.front()));
        EXPECT_EQ(first.value("status", std::string()), "FINALIZED");
        qint64 moved = 0;
        // Rebuilds the amounts from the sending order: i % 25 is the position within a round, so a
        // round moves 10 + 11 + ... + 34 = 550 and three rounds 1650. The sender must be left with
        // 98350, which leaves no room for a fee or a transfer applied twice.
        for (int i = 0; i < int(sent.size()); ++i)
            moved += 10 + (i % 25);
        EXPECT_EQ(units(devnet, b.address), moved);
        EXPECT_EQ(units(devnet, a.address), 100000 - moved);
        // The node's receipts of the oldest transfers come from the same history.
        const Json balance = post(devnet.nodeUrl(), Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "zarn_getBalance"}, {"params", {b.address.toStdString()}}});
        // The receiver has sent nothing, so its nonce stays 0, and of its 75 incoming transfers
        // the reply lists just 25.
        EXPECT_EQ(balance["result"].value("nonce", -1), 0);
        EXPECT_EQ(balance["result"].value("recent_transactions", Json::array()).size(), 25u);
    };
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start(every, 40)) << devnet.errors().toStdString();
    check(devnet);
    devnet.stop(SIGTERM);
    EXPECT_EQ(devnet.process().exitCode(), 0);
    // After an orderly stop the journal holds nothing, so the next start has to get its state from
    // the snapshot and the history. QFileInfo also gives 0 for a file that does not exist.
    EXPECT_EQ(QFileInfo(folder() + QStringLiteral("/journal.log")).size(), 0);
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("journal.*.log")}).isEmpty());
    DevnetProcess again(folder());
    ASSERT_TRUE(again.start(every, 40)) << again.errors().toStdString();
    check(again);
}

// A data folder of the devnet before this layout (one state.json and the journal after
// it) is read as it was and replaced by a snapshot and its history at the start.
TEST_F(DevnetPersistence, AnOlderDevnetsFolderIsReadAndTakenOver)
{
    const QString genesisHash = QStringLiteral("39f184aa59e0a97f4e5a7fe4998e0db7b07f9ec23e2537f28cb0ba613f340c89");
    const QString genesis = QStringLiteral("zarn1c000000000000000000000000000000000000000");
    const Key a = Key::make();
    // Hashes previous hash, height and transaction id joined by "|". The block record below
    // repeats the same three values, so change them together.
    const QString blockHash = QString::fromLatin1(
        QCryptographicHash::hash((genesisHash + QStringLiteral("|1|faucet_00000002")).toUtf8(), QCryptographicHash::Sha256).toHex());
    // The order matters: the mint creates the supply, the booking moves 777 units out of it, and
    // the block then names that booking. Addresses are stored in lower case here, while the
    // balance below is asked for with the address as the key gives it.
    const Json ledger{{"genesis_hash", genesisHash.toStdString()},
                      {"records",
                       {{{"op", "mint"}, {"tx_id", "genesis"}, {"address", genesis.toStdString()}, {"asset", "ZARN"}, {"amount", 2100000000000000LL}},
                        {{"op", "book"}, {"tx_id", "faucet_00000002"}, {"kind", "faucet"}, {"sender", genesis.toStdString()},
                         {"recipient", a.address.toLower().toStdString()}, {"asset", "ZARN"}, {"amount", 777}, {"nonce", 1}, {"at", 1}},
                        {{"op", "block"}, {"height", 1}, {"previous_hash", genesisHash.toStdString()}, {"hash", blockHash.toStdString()},
                         {"tx_ids", {"faucet_00000002"}}, {"at", 2}}}}};
    const Json relay{{"account/acc_1", {{"accountId", "acc_1"}, {"name", "ali"}, {"record", {{"accountId", "acc_1"}, {"username", "ali"}}},
                                        {"totpSecretBase32", ""}, {"authMode", "PASSWORD"}}},
                     {"counters", {{"counter", 0}, {"transfers", 0}, {"custody", 0}}}};
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile state(folder() + QStringLiteral("/state.json"));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write(QByteArray::fromStdString(
        Json{{"format", "zarn-devnet-state-1"}, {"seq", 3}, {"state", {{"ledger", ledger}, {"relay", relay}, {"node", Json::object()}}}}.dump()));
    // Closing flushes QFile's buffer; the process must find the whole file when it starts.
    state.close();
    QFile journal(folder() + QStringLiteral("/journal.log"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    // The state above ends at seq 3, so seq 4 marks this as a change that follows it. The reserved
    // name exists in the journal alone, which makes the "cem" check proof that the journal was
    // read too.
    const Json later{{"kind", "state"}, {"service", "relay"}, {"puts", {{"reservation/cem", "acc_9"}}}, {"seq", 4}};
    journal.write(zarn::devnet::DevnetJournal::frame(QByteArray::fromStdString(later.dump())));
    journal.close();

    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    EXPECT_EQ(units(devnet, a.address), 777);
    EXPECT_EQ(get(devnet.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_1")).value("ok", false), true);
    // The default is the opposite of the expected value, so a reply without the field fails the
    // check.
    EXPECT_EQ(get(devnet.mainUrl() + QStringLiteral("/api/v1/account/available?username=cem")).value("available", true), false);
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/state.json")));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/snapshot.log")));
    // Killed without an orderly stop, so the second start shows that the takeover was already on
    // disk. With state.json gone, it can only read the new layout.
    devnet.stop(SIGKILL);
    DevnetProcess again(folder());
    ASSERT_TRUE(again.start()) << again.errors().toStdString();
    EXPECT_EQ(units(again, a.address), 777);
    EXPECT_EQ(get(again.mainUrl() + QStringLiteral("/api/v1/account/available?username=cem")).value("available", true), false);
}

// E-mail codes are kept for reading, a few per address and for so many addresses;
// an address that carries a line feed cannot forge a line of the log.
TEST_F(DevnetPersistence, EmailCodesAreBoundedAndAnAddressCannotForgeALogLine)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    const auto sendCode = [&](const std::string &email) {
        return post(devnet.nodeUrl(), Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "zarn_emailSendVerificationCode"}, {"params", {{"email", email}}}});
    };
    const auto codes = [&](const char *email) {
        return get(devnet.mainUrl() + QStringLiteral("/devnet/v1/mail?email=") + QString::fromLatin1(email)).value("codes", Json::array()).size();
    };
    for (int i = 0; i < 7; ++i)
        sendCode("first@example.org");
    // Seven codes were sent to one address and five are kept.
    EXPECT_EQ(codes("first@example.org"), 5u);
    for (int i = 0; i < 1030; ++i)
        sendCode("user" + std::to_string(i) + "@example.org");
    // With 1030 further addresses the first one is dropped whole, while the newest still has its
    // code; that second check also shows that the 0 is not just a failed reply.
    EXPECT_EQ(codes("first@example.org"), 0u);
    EXPECT_EQ(codes("user1029@example.org"), 1u);

    // The address holds a real line feed followed by text shaped like a faucet line of the log.
    sendCode("evil@example.org\nzarn_devnet: faucet: 100000000000 units of ZARN to ZARN1forged");
    devnet.stop(SIGTERM);
    const QString log = devnet.errors();
    // The log must show the line feed as a backslash and an "n", which keeps the whole address on
    // one line. The loop then makes sure that no line begins with the forged text.
    EXPECT_TRUE(log.contains(QStringLiteral("e-mail code for evil@example.org\\nzarn_devnet: faucet")));
    for (const QString &line : log.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("zarn_devnet: faucet: 100000000000 units of ZARN to ZARN1forged"))) << line.toStdString();
}

} // namespace
} // namespace zarn::test
