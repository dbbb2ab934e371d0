// zarn_devnet as a process against requests of shapes and characters its clients do not
// send: params of another form than a method takes, and outside text beyond the basic
// plane that ends up in its log.
#include "devnet_process.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

const HttpHeaders kJson = {{"Content-Type", "application/json"}};

class DevnetRequestShapes : public DevnetClientTest {
protected:
    void SetUp() override
    {
        DevnetClientTest::SetUp();
        ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    }
    Json rpc(const std::string &method, const Json &params)
    {
        const Json body{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}};
        const HttpResponse r = sendToDevnet("POST", devnet.nodeUrl(), QByteArray::fromStdString(body.dump()), kJson);
        EXPECT_TRUE(r.transportOk()) << r.errorText.toStdString();
        return jsonOf(r);
    }

    DevnetProcess devnet{folder()};
};

// A balance is answered for the address the params name first, and only then: params of
// another shape are refused, never answered as the balance of an empty address.
TEST_F(DevnetRequestShapes, ABalanceIsAnsweredOnlyForTheAddressTheParamsName)
{
    const Key key = Key::make();
    const std::string address = key.address.toStdString();
    struct Case {
        const char *name;
        Json params;
    };
    const std::vector<Case> refused = {
        {"an object naming the address", Json{{"address", address}}},
        {"an empty object", Json::object()},
        {"no params", Json()},
        {"an empty list", Json::array()},
        {"a number first", Json::array({5, address})},
        {"an empty address", Json::array({""})},
        {"the address as text", Json(address)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const Json answer = rpc("zarn_getBalance", c.params);
        EXPECT_FALSE(answer.contains("result")) << answer.dump();
        EXPECT_EQ(answer.value("error", Json::object()).value("code", 0), -32602) << answer.dump();
        EXPECT_EQ(answer.value("id", 0), 7);
    }
    const Json answer = rpc("zarn_getBalance", Json::array({address}));
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"].value("address", std::string()), address);
    EXPECT_EQ(answer["result"].value("balance_units", qint64(-1)), 0);
}

// The devnet logs the e-mail address a code goes to: a character beyond the basic plane
// stays whole (one pair of UTF-16 units, never half of it escaped) and the cut at 120
// characters never splits one.
TEST_F(DevnetRequestShapes, AnAddressWithCharactersBeyondTheBasicPlaneIsLoggedWhole)
{
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600
    struct Case {
        const char *name;
        std::string email;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"one inside", "ali" + smile + "@example.org", "ali" + smile + "@example.org"},
        {"two side by side", smile + smile + "@example.org", smile + smile + "@example.org"},
        {"the 120th character", std::string(119, 'x') + smile + "@example.org", std::string(119, 'x') + smile + "\xE2\x80\xA6"},
        {"the 121st character", std::string(120, 'x') + smile + "@example.org", std::string(120, 'x') + "\xE2\x80\xA6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = rpc("zarn_emailSendVerificationCode", Json{{"email", c.email}});
        EXPECT_TRUE(answer.contains("result")) << answer.dump();
    }
    devnet.stop(SIGTERM);
    const QByteArray log = devnet.process().readAllStandardError();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(log.contains(QByteArray::fromStdString("zarn_devnet: e-mail code for " + c.logged + ": "))) << log.toStdString();
    }
    EXPECT_FALSE(log.contains("\\u{d")) << log.toStdString();
    EXPECT_TRUE(QString::fromUtf8(log).toUtf8() == log) << "the log holds no invalid UTF-8";
}

} // namespace
} // namespace zarn::test
