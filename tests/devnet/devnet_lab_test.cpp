// The lab's contract fixture as the devnet serves it on --lab-port: the lab's own query
// client reads it over HTTP exactly as it reads the fixture in process.
#include "devnet_process.h"
#include "lab/c49_canonical_client.h"
#include "lab/isolated_c49_contract_server.h"
#include "platform/bounded_json.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <QTemporaryDir>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// The fixture's interface, answered by the devnet's lab port.
class LabOverHttp final : public ZarnIsolatedC49ContractServer {
public:
    explicit LabOverHttp(quint16 port) : m_base(QStringLiteral("http://127.0.0.1:%1").arg(port)) {}

    // The path is parsed as part of a URL, so an escape such as %2F in "/v1/tx/..%2Fstop" goes out
    // as written and stays inside one segment. A failure in answerOf surfaces where the task is
    // awaited.
    QCoro::Task<ZarnC49ServerAnswer> getJson(QString path) override
    {
        HttpRequest request;
        request.url = QUrl(m_base + path);
        request.timeouts = HttpTimeouts::whole(std::chrono::seconds(5));
        co_return answerOf(co_await Platform::http().send(std::move(request)));
    }
    QCoro::Task<ZarnC49ServerAnswer> postJson(QString path, Json body) override
    {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_base + path);
        request.headers = {{"Content-Type", "application/json"}};
        request.body = QByteArray::fromStdString(body.dump());
        request.timeouts = HttpTimeouts::whole(std::chrono::seconds(5));
        co_return answerOf(co_await Platform::http().send(std::move(request)));
    }
    // Hands back the transport's answer untouched, where getJson and postJson reduce it to a
    // status and a JSON object. This lets a test send bytes that are no JSON and still tell a
    // refusal from a broken connection.
    QCoro::Task<HttpResponse> raw(QByteArray method, QString path, QByteArray body = {}, QByteArray contentType = "application/json")
    {
        HttpRequest request;
        request.method = std::move(method);
        request.url = QUrl(m_base + path);
        if (!contentType.isEmpty())
            request.headers = {{"Content-Type", contentType}};
        request.body = std::move(body);
        request.timeouts = HttpTimeouts::whole(std::chrono::seconds(5));
        return Platform::http().send(std::move(request));
    }

private:
    // A refusal such as 404 is a normal answer and keeps its status; only a failed transport
    // throws, so a dead port cannot pass for something the fixture said. JSON that is no object,
    // such as a list, becomes an empty object.
    static ZarnC49ServerAnswer answerOf(const HttpResponse &response)
    {
        if (!response.transportOk())
            throw std::runtime_error("lab port unreachable: " + response.errorText.toStdString());
        Json body = parseBoundedJson<Json>(response.body, 1024 * 1024);
        return {body.is_object() ? body : Json::object(), response.status};
    }
    QString m_base;
};

// The requests above go through Platform::http(), so a real transport is installed for each test
// and taken out again afterwards.
class DevnetLabPort : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no process starts
        // without a folder.
        ASSERT_TRUE(m_dir.isValid());
        Platform::setHttp(std::make_shared<QtHttpTransport>());
    }
    void TearDown() override { Platform::reset(); }

    // Only names the folder, without creating it. Each call gives the same path, so two processes
    // in one test share their data.
    QString folder() const { return m_dir.filePath(QStringLiteral("devnet")); }
    QTemporaryDir m_dir;
};

TEST_F(DevnetLabPort, TheLabClientReadsTheFixtureOverHttpAsItDoesInProcess)
{
    DevnetProcess devnet(folder());
    // Port 0 lets the system choose a free one; labPort() then tells which it was.
    ASSERT_TRUE(devnet.start({QStringLiteral("--lab-port"), QStringLiteral("0")})) << devnet.errors().toStdString();
    ASSERT_NE(devnet.labPort(), 0);
    LabOverHttp remote(devnet.labPort());
    // Starts as fresh as the served fixture and gets the same calls in the same order, so that
    // both states move in step.
    ZarnIsolatedC49ContractServer local;

    // The same calls against the fixture in process and over the port answer alike.
    const std::vector<std::pair<QByteArray, QString>> calls = {
        {"GET", QStringLiteral("/v1/health")},
        {"GET", QStringLiteral("/v1/chain/head")},
        {"GET", QStringLiteral("/v1/economics/fees")},
        {"POST", QStringLiteral("/v1/testnet/faucet")},
        {"GET", QStringLiteral("/v1/accounts/zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq/balance")},
        {"GET", QStringLiteral("/v1/accounts/zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq/transactions")},
        {"GET", QStringLiteral("/v1/accounts/nobody/balance")},
        {"GET", QStringLiteral("/v1/chain/head")},
        {"GET", QStringLiteral("/v1/tx/unknown")},
        {"GET", QStringLiteral("/v1/tx/..%2Fstop")},
        {"GET", QStringLiteral("/V1/health")},
        {"GET", QStringLiteral("/v1/health/")},
    };
    // Paid to the account the client asks about below, so these 700 units count in its later
    // balance.
    const Json faucet{{"recipient", ZarnC49CanonicalClient::kLabAccount}, {"amount_units", 700}};
    for (const auto &[method, path] : calls) {
        SCOPED_TRACE(method.toStdString() + " " + path.toStdString());
        // Each side is asked exactly once per entry. The chain head is read before and after the
        // grant, so a grant that moved only one side would show.
        const ZarnC49ServerAnswer there = method == "GET" ? runTask(remote.getJson(path)) : runTask(remote.postJson(path, faucet));
        const ZarnC49ServerAnswer here = method == "GET" ? runTask(local.getJson(path)) : runTask(local.postJson(path, faucet));
        EXPECT_EQ(there.statusCode, here.statusCode);
        // The JSON type keeps members in insertion order, so comparing the text also catches a
        // changed order or number format, which comparing values could miss.
        EXPECT_EQ(there.body.dump(), here.body.dump());
    }

    // The lab's query client, bound to the port: grant, balance and a final receipt.
    ZarnC49CanonicalClient client(remote);
    // Above 2147483647, so an amount squeezed into 32 signed bits anywhere on the way would come
    // back wrong. Only the served fixture gets this grant; the comparison with the local one has
    // to be over by now.
    const auto granted = runTask(client.requestTestZarnFaucet(2500000000));
    EXPECT_TRUE(granted.granted);
    EXPECT_EQ(granted.amountUnits, 2500000000);
    EXPECT_EQ(runTask(client.fetchAccountBalance()).balanceBaseUnits, 2500000000 + 700);
    const ZarnC49TxReceipt receipt = runTask(client.fetchTransactionReceipt(granted.txHash));
    EXPECT_EQ(receipt.finality, ZarnC49TxFinalityState::finalized);
    EXPECT_TRUE(receipt.verified);
    EXPECT_EQ(receipt.feeUnits, 0);
    EXPECT_EQ(receipt.sender, QString::fromLatin1(ZarnIsolatedC49ContractServer::kFaucetSender));
    // A fresh chain stands at 101, and the two grants bring it to 103.
    EXPECT_EQ(receipt.blockHeight, 103);
    try {
        runTask(client.fetchTransactionReceipt(QStringLiteral("../stop")));
        // Without this line a call that returned normally would skip the catch and pass unnoticed.
        ADD_FAILURE() << "a hash with a slash reached another path";
    } catch (const C49StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("C49_RECEIPT_UNAVAILABLE: HTTP 404"));
    }

    // What HTTP adds: bodies that are no JSON object and methods the fixture has not.
    struct Refused {
        const char *name;
        QByteArray method;
        QByteArray body;
        int status;
        const char *error;
        // Last and with a default, so that only the form's row has to name a type.
        QByteArray contentType = "application/json";
    };
    // The rows also pin the order of the checks. The form's post is no JSON either, yet gets 415,
    // so the type is judged before the body. The 50000 brackets get 400 and not 413, so it is
    // their nesting that is refused; the 70016-byte body is refused for its size.
    const std::vector<Refused> refused = {
        {"no JSON", "POST", "recipient=me", 400, "INVALID_JSON_BODY"},
        {"a JSON list", "POST", "[1,2]", 400, "INVALID_JSON_BODY"},
        {"nesting past any request", "POST", QByteArray(50000, '['), 400, "INVALID_JSON_BODY"},
        {"larger than any request", "POST", "{\"recipient\":\"" + QByteArray(70000, 'a') + "\"}", 413, "BODY_TOO_LARGE"},
        {"another method", "DELETE", {}, 405, "METHOD_NOT_ALLOWED"},
        {"a form's post", "POST", "recipient=me&amount_units=5", 415, "JSON_BODY_REQUIRED", "application/x-www-form-urlencoded"},
        {"a grant of less than nothing", "POST", R"({"recipient":"zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq","amount_units":-700})", 400, "INVALID_AMOUNT"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        const HttpResponse answer = runTask(remote.raw(r.method, QStringLiteral("/v1/testnet/faucet"), r.body, r.contentType));
        ASSERT_TRUE(answer.transportOk()) << answer.errorText.toStdString();
        EXPECT_EQ(answer.status, r.status);
        // A missing "error" reads as an empty string and fails the comparison.
        EXPECT_EQ(parseBoundedJson<Json>(answer.body, 4096).value("error", std::string()), r.error);
    }
    // Every row above aimed at the faucet, so one wrongly granted would have raised the height
    // past 103.
    EXPECT_EQ(runTask(remote.getJson(QStringLiteral("/v1/chain/head"))).body.value("height", 0), 103) << "refusals grant nothing";

    // The own network's status names the lab port; the lab's state lives only as long
    // as the process.
    HttpRequest statusRequest;
    statusRequest.url = QUrl(devnet.mainUrl() + QStringLiteral("/devnet/v1/status"));
    const Json status = parseBoundedJson<Json>(runTask(Platform::http().send(statusRequest)).body, 65536);
    // The option said 0, so the status has to report the port really bound.
    EXPECT_EQ(status.value("lab_port", 0), devnet.labPort());
    devnet.stop(SIGTERM);
    // Same folder as before: a height of 103 below would mean the lab's state had been written
    // there and read back.
    DevnetProcess again(folder());
    ASSERT_TRUE(again.start({QStringLiteral("--lab-port"), QStringLiteral("0")})) << again.errors().toStdString();
    LabOverHttp fresh(again.labPort());
    EXPECT_EQ(runTask(fresh.getJson(QStringLiteral("/v1/chain/head"))).body.value("height", 0), 101);
}

TEST_F(DevnetLabPort, ATakenLabPortEndsWithCodeTwoAndNothingWritten)
{
    // Keeps listening until the test ends, so the port stays taken while the devnet tries it.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    DevnetProcess devnet(folder());
    // The devnet's own port is left to the system, so the lab port is the one that collides.
    EXPECT_EQ(devnet.runToExit({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--lab-port"), QString::number(holder.serverPort())}), 2);
    EXPECT_TRUE(devnet.errors().contains(
        QStringLiteral("zarn_devnet: cannot listen on 127.0.0.1:%1 (address in use). Stop the program holding it, or use scripts/run --no-devnet.")
            .arg(holder.serverPort())));
    // The clash has to be noticed before the journal is created.
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/journal.log")));

    DevnetProcess bad(m_dir.filePath(QStringLiteral("bad")));
    // 99999 is beyond 65535, the highest port: a bad option ends with 1, a taken port with 2.
    EXPECT_EQ(bad.runToExit({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--lab-port"), QStringLiteral("99999")}), 1);
}

} // namespace
} // namespace zarn::test
