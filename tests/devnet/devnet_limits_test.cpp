// What zarn_devnet accepts it can store and load again; what its disk did not keep it
// never books later; its refusals name their code where the app reads it; its data
// folder is private. Against the process, on free ports and temporary folders.
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "chain/node/rpc_service.h"
#include "devnet/services/devnet_limits.h"
#include "devnet_process.h"
#include "security/runtime/live_security_runtime.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;
namespace limits = zarn::devnet_limits;

const HttpHeaders kJson = {{"Content-Type", "application/json"}};

// A value that nests `levels` arrays: [[[...]]].
Json nested(int levels)
{
    Json v = Json::array();
    for (int i = 1; i < levels; ++i)
        v = Json::array({v});
    return v;
}

// The body with a string member grown so that the whole body is exactly `size` bytes.
QByteArray sized(Json body, const std::vector<std::string> &path, qint64 size)
{
    Json *slot = &body;
    for (const std::string &k : path)
        slot = &(*slot)[k];
    *slot = "";
    const qint64 bare = qint64(body.dump().size());
    *slot = std::string(std::size_t(size - bare), 'Q');
    return QByteArray::fromStdString(body.dump());
}

int depthOf(const QByteArray &text)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

class DevnetLimits : public DevnetClientTest {
protected:

    HttpResponse post(const QString &url, const QByteArray &body) { return sendToDevnet("POST", url, body, kJson); }
    Json get(const QString &url) { return jsonOf(sendToDevnet("GET", url, {}, {})); }

};

// One request as deep and one as large as the door takes, of each kind that keeps
// what it is given; one level deeper or one byte larger is refused. The accepted ones
// come back after a kill and after an orderly stop.
TEST_F(DevnetLimits, TheDeepestAndLargestAcceptedRequestsSurviveAKillAndAStop)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    const QString rpc = devnet.nodeUrl();
    const QString relay = devnet.mainUrl();

    struct Kept {
        const char *name;
        QString url;
        QByteArray body;
    };
    const auto token = [](const Json &name, const std::string &symbol) {
        return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "zarn_createToken"},
                    {"params", {{"symbol", symbol}, {"name", name}, {"decimals", 8}, {"initial_supply_units", 1000}}}};
    };
    const auto account = [](const char *id, const char *user, const Json &settings) {
        return Json{{"accountId", id}, {"username", user}, {"passwordSaltB64", "c2FsdA=="}, {"passwordVerifierB64", "dmVyaWZpZXI="},
                    {"settings", settings}};
    };
    const auto trust = [](const Json &extra) { return Json{{"accountId", "acc_deep"}, {"code", "123456"}, {"extra", extra}}; };
    // Root and member take two levels (params three): the rest is the nested value.
    const std::vector<Kept> kept = {
        {"deepest token", rpc, QByteArray::fromStdString(token(nested(limits::kMaxRequestDepth - 2), "DEEP").dump())},
        {"largest token", rpc, sized(token("big", ""), {"params", "symbol"}, limits::kMaxRequestBytes)},
        {"deepest account", relay + QStringLiteral("/api/v1/account/register"),
         QByteArray::fromStdString(account("acc_deep", "derin", nested(limits::kMaxRequestDepth - 1)).dump())},
        {"largest account", relay + QStringLiteral("/api/v1/account/register"),
         sized(account("acc_big", "iri", Json::object()), {"settings", "note"}, limits::kMaxRequestBytes)},
        {"deepest trust code", relay + QStringLiteral("/api/v1/trust-code/register"),
         QByteArray::fromStdString(trust(nested(limits::kMaxRequestDepth - 1)).dump())},
        {"largest trust code", relay + QStringLiteral("/api/v1/trust-code/register"), sized(trust(""), {"extra"}, limits::kMaxRequestBytes)},
    };
    for (const auto &k : kept) {
        SCOPED_TRACE(k.name);
        ASSERT_LE(depthOf(k.body), limits::kMaxRequestDepth);
        ASSERT_LE(k.body.size(), limits::kMaxRequestBytes);
        const HttpResponse r = post(k.url, k.body);
        ASSERT_TRUE(r.transportOk());
        EXPECT_LT(r.status, 300) << r.body.left(300).toStdString();
        EXPECT_FALSE(jsonOf(r).contains("error")) << r.body.left(300).toStdString();
    }
    struct Refused {
        const char *name;
        QString url;
        QByteArray body;
        int status;
        const char *error;
    };
    const std::vector<Refused> refused = {
        {"a token one level deeper", rpc, QByteArray::fromStdString(token(nested(limits::kMaxRequestDepth - 1), "DEEPER").dump()), 400, "JSON_TOO_DEEP"},
        {"a token one byte larger", rpc, sized(token("big", ""), {"params", "symbol"}, limits::kMaxRequestBytes + 1), 413, "REQUEST_TOO_LARGE"},
        {"an account one level deeper", relay + QStringLiteral("/api/v1/account/register"),
         QByteArray::fromStdString(account("acc_deeper", "daha", nested(limits::kMaxRequestDepth)).dump()), 400, "JSON_TOO_DEEP"},
        {"the issue's 62 levels", relay + QStringLiteral("/api/v1/trust-code/register"), QByteArray::fromStdString(trust(nested(60)).dump()), 400,
         "JSON_TOO_DEEP"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        const HttpResponse answer = post(r.url, r.body);
        ASSERT_TRUE(answer.transportOk());
        EXPECT_EQ(answer.status, r.status);
        EXPECT_EQ(jsonOf(answer).value("error", std::string()), r.error);
    }

    const auto tokens = [&](const DevnetProcess &d) {
        const Json list = jsonOf(post(d.nodeUrl(), R"({"jsonrpc":"2.0","id":2,"method":"zarn_searchTokens","params":{"prefix":"tok_","limit":10}})"));
        return list.value("result", Json::object()).value("tokens", Json::array());
    };
    const Json tokensBefore = tokens(devnet);
    ASSERT_EQ(tokensBefore.size(), 2u);
    const Json deepBefore = get(relay + QStringLiteral("/api/v1/account/state?accountId=acc_deep"));
    const Json bigBefore = get(relay + QStringLiteral("/api/v1/account/state?accountId=acc_big"));
    ASSERT_EQ(deepBefore["account"]["settings"], nested(limits::kMaxRequestDepth - 1));
    ASSERT_GT(bigBefore["account"]["settings"]["note"].get<std::string>().size(), std::size_t(limits::kMaxRequestBytes) - 200);

    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "after a kill" : "after a stop");
        devnet.stop(signal);
        DevnetProcess again(folder());
        ASSERT_TRUE(again.start()) << again.errors().toStdString();
        EXPECT_TRUE(tokens(again) == tokensBefore);
        EXPECT_TRUE(get(again.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_deep")) == deepBefore);
        EXPECT_TRUE(get(again.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_big")) == bigBefore);
        again.stop(signal);
    }
}

// A write that would make an account larger than a snapshot holds is refused whole;
// the relay holds what it held before and the devnet still starts. A write to large
// accounts that keeps them within it goes through: only its change is journalled.
TEST_F(DevnetLimits, AChangeTooLargeToKeepIsRefusedAndNothingOfItStays)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    const QString relay = devnet.mainUrl();
    for (const char *id : {"acc_1", "acc_2"}) {
        const Json registration{{"accountId", id}, {"username", std::string("user_") + id}, {"passwordSaltB64", "c2FsdA=="},
                                {"passwordVerifierB64", "dmVyaWZpZXI="}, {"note", ""}};
        ASSERT_EQ(post(relay + QStringLiteral("/api/v1/account/register"), sized(registration, {"note"}, limits::kMaxRequestBytes)).status, 201);
        // Every free-form field a state push keeps, each as large as a request may be
        // (its own-chain address is one or refused).
        for (const char *field : {"walletAddresses", "balances", "lockedBalances", "vaultBalances", "vaultHistory", "openOrders",
                                  "activities", "settings"}) {
            Json body{{"accountId", id}, {field, {{"x", ""}}}};
            if (std::string(field) == "balances")
                body[field]["USDT"] = 100.0;
            ASSERT_EQ(post(relay + QStringLiteral("/api/v1/account/state"), sized(body, {field, "x"}, limits::kMaxRequestBytes)).status, 200) << field;
        }
    }
    // One transfer changes both accounts, each of some 9 MB: it writes the two balances.
    const Json transfer{{"accountId", "acc_1"}, {"to", "user_acc_2"}, {"coin", "USDT"}, {"amount", 10.0}, {"networkId", "zarn-testnet-lab-1"},
                        {"genesisHash", RelayConfiguration::builtIn().genesisHash.toStdString()}, {"idempotencyKey", "big-1"}};
    const HttpResponse moved = post(relay + QStringLiteral("/api/v52/wallet/transfer"), QByteArray::fromStdString(transfer.dump()));
    EXPECT_EQ(moved.status, 200) << moved.body.left(200).toStdString();
    const auto usdt = [&](const QString &url, const char *id) {
        return get(url + QStringLiteral("/api/v1/account/state?accountId=") + QLatin1String(id)).value("account", Json::object()).value("balances", Json::object()).value("USDT", 0.0);
    };
    EXPECT_EQ(usdt(relay, "acc_1"), 90.0);
    EXPECT_EQ(usdt(relay, "acc_2"), 110.0);

    // Address registrations of a request's size each, until acc_1 would outgrow a snapshot.
    int refusedAt = -1;
    Json before1;
    for (int i = 0; i < 16 && refusedAt < 0; ++i) {
        before1 = get(relay + QStringLiteral("/api/v1/account/state?accountId=acc_1"));
        const Json body{{"accountId", "acc_1"}, {"walletAddresses", {{"C" + std::to_string(i), ""}}}};
        const HttpResponse r = post(relay + QStringLiteral("/api/v52/wallet/register-address"),
                                    sized(body, {"walletAddresses", "C" + std::to_string(i)}, limits::kMaxRequestBytes));
        if (r.status != 200) {
            EXPECT_EQ(r.status, 413);
            EXPECT_EQ(jsonOf(r).value("error", std::string()), "STATE_TOO_LARGE");
            refusedAt = i;
        }
    }
    ASSERT_GT(refusedAt, 0) << "no registration was refused";
    // (Compared without printing: each is megabytes.)
    EXPECT_TRUE(get(relay + QStringLiteral("/api/v1/account/state?accountId=acc_1")) == before1);

    devnet.stop(SIGKILL);
    DevnetProcess again(folder());
    ASSERT_TRUE(again.start()) << again.errors().toStdString();
    EXPECT_TRUE(get(again.mainUrl() + QStringLiteral("/api/v1/account/state?accountId=acc_1")) == before1);
    EXPECT_EQ(usdt(again.mainUrl(), "acc_2"), 110.0);
    again.stop(SIGTERM);
    EXPECT_EQ(again.process().exitCode(), 0) << again.errors().toStdString();
}

// Refusals of every part of the devnet carry "error", which the app's pipelines read,
// beside "error_code".
TEST_F(DevnetLimits, EveryRefusalNamesItsCodeWhereTheAppReadsIt)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    struct Case {
        const char *name;
        QByteArray method;
        QString url;
        QByteArray body;
        const char *code;
    };
    const QString main = devnet.mainUrl();
    const std::vector<Case> cases = {
        {"relay registration without a name", "POST", main + QStringLiteral("/api/v1/account/register"), R"({"accountId":"a"})", "INVALID_INPUT"},
        {"relay transfer without a key", "POST", main + QStringLiteral("/api/v52/wallet/transfer"), R"({"accountId":"a"})", "IDEMPOTENCY_KEY_REQUIRED"},
        {"relay path unknown", "GET", main + QStringLiteral("/api/v1/nothing"), {}, "NOT_FOUND"},
        {"chain prepare of another asset", "POST", devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"),
         R"({"tx_type":"ZARN_TRANSFER","sender":"x","nonce":1,"payload":{"asset":"BTC"}})", "UNSUPPORTED_ASSET"},
        {"chain submit unknown", "POST", main + QStringLiteral("/api/v52/kw6/v1/rpc/tx/submit"), R"({"canonical_digest":"00"})",
         "UNKNOWN_CANONICAL_DIGEST"},
        {"faucet to no address", "POST", main + QStringLiteral("/devnet/v1/faucet"), R"({"address":"nobody"})", "INVALID_ADDRESS"},
        {"control path unknown", "GET", main + QStringLiteral("/devnet/v1/nothing"), {}, "NOT_FOUND"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse r = sendToDevnet(c.method, c.url, c.body, c.method == "POST" ? kJson : HttpHeaders{});
        EXPECT_GE(r.status, 400);
        const Json doc = jsonOf(r);
        EXPECT_EQ(doc.value("error", std::string()), c.code) << r.body.toStdString();
        EXPECT_EQ(doc.value("error_code", std::string()), c.code);
    }
}

// A flush that fails is never followed by the booking at the next start: the record is
// cut off the journal and the client told so; when even the cut fails, the client gets
// no answer at all (never a refusal it might resend after), and the devnet stops.
TEST_F(DevnetLimits, AFailedFlushIsNeverBookedLater)
{
    struct Case {
        const char *name;
        bool truncateFails;
    };
    for (const Case c : {Case{"the record is cut off", false}, Case{"even the cut fails", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("devnet"));
        const QString flushFails = dir.filePath(QStringLiteral("flush-fails"));
        const QString truncateFails = dir.filePath(QStringLiteral("truncate-fails"));
        DevnetProcess devnet(data);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARN_FAILING_FLUSH_SHIM));
        env.insert(QStringLiteral("ZARN_TEST_FLUSH_FAILS"), flushFails);
        env.insert(QStringLiteral("ZARN_TEST_TRUNCATE_FAILS"), truncateFails);
        devnet.process().setProcessEnvironment(env);
        // No block while the flush fails: the transfer's record is the one that meets it.
        ASSERT_TRUE(devnet.start({}, 600000)) << devnet.errors().toStdString();
        pointClientsAtDevnet(devnet);
        const Key a = Key::make();
        const Key b = Key::make();
        ASSERT_EQ(post(devnet.mainUrl() + QStringLiteral("/devnet/v1/faucet"),
                       QByteArray::fromStdString(Json{{"address", a.address.toStdString()}, {"amount_units", 5000}}.dump()))
                      .status,
                  200);

        const Json payload{{"asset", "ZARN"}, {"recipient", b.address.toStdString()}, {"amount", 1000}, {"network", "ZARN_L1"}};
        const HttpResponse prepared = post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/prepare"),
                                           QByteArray::fromStdString(Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", a.address.toStdString()},
                                                                          {"nonce", 1}, {"payload", payload}}
                                                                         .dump()));
        const std::string digest = jsonOf(prepared).value("canonical_digest", std::string());
        ASSERT_FALSE(digest.empty());
        QFile(flushFails).open(QIODevice::WriteOnly);
        if (c.truncateFails)
            QFile(truncateFails).open(QIODevice::WriteOnly);
        const HttpResponse submitted =
            post(devnet.chainUrl() + QStringLiteral("/v1/rpc/tx/submit"),
                 QByteArray::fromStdString(Json{{"canonical_digest", digest},
                                                {"signature_hex", a.sign(QByteArray::fromStdString(digest)).toHex().toStdString()},
                                                {"signer_pub_hex", a.publicKeyHex.toStdString()}}
                                               .dump()));
        if (c.truncateFails) {
            EXPECT_FALSE(submitted.transportOk()) << submitted.status << " " << submitted.body.toStdString();
        } else {
            ASSERT_TRUE(submitted.transportOk());
            EXPECT_EQ(submitted.status, 503);
            EXPECT_EQ(jsonOf(submitted).value("error", std::string()), "DEVNET_STORAGE_FAILED");
        }
        // It may have ended while the answer was awaited; waitForFinished is false then.
        ASSERT_TRUE(devnet.process().state() == QProcess::NotRunning || devnet.process().waitForFinished(10000));
        EXPECT_EQ(devnet.process().exitCode(), 1);
        QFile::remove(flushFails);
        QFile::remove(truncateFails);

        DevnetProcess again(data);
        ASSERT_TRUE(again.start()) << again.errors().toStdString();
        const auto units = [&](const Key &k) {
            return get(again.chainUrl() + QStringLiteral("/v1/rpc/wallet/balance?address=") + k.address)
                .value("available", Json::object())
                .value("ZARN", qint64(-1));
        };
        if (c.truncateFails) {
            // Its fate was open: whatever the disk kept, it is whole.
            EXPECT_EQ(units(a) + std::max<qint64>(0, units(b)), 5000);
        } else {
            EXPECT_EQ(units(a), 5000);
            EXPECT_EQ(units(b), -1);
            const Json txs = get(again.chainUrl() + QStringLiteral("/v1/rpc/tx-history/") + a.address);
            EXPECT_EQ(txs.value("transactions", Json::array()).size(), 1u) << txs.dump(); // the grant only
        }
    }
}

TEST_F(DevnetLimits, TheDataFolderIsMadePrivateOrRefusedWhenItIsAnotherUsers)
{
    const QString open = m_dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    {
        DevnetProcess devnet(open);
        ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Another user's folder: as root a fresh one given away, otherwise the root folder.
    QString foreign = QStringLiteral("/");
    if (::geteuid() == 0) {
        foreign = m_dir.filePath(QStringLiteral("theirs"));
        ASSERT_TRUE(QDir().mkpath(foreign));
        ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(foreign).constData(), &before), 0);
    DevnetProcess refused(foreign);
    EXPECT_EQ(refused.runToExit({QStringLiteral("--port"), QStringLiteral("0")}), 1);
    EXPECT_TRUE(refused.errors().contains(QStringLiteral("belongs to another user"))) << refused.errors().toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(foreign).constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(QFile::exists(foreign + QStringLiteral("/devnet.lock")));
}

} // namespace
} // namespace zarn::test
