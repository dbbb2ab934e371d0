// The authoritative chain over the shared ledger, in process and on the fake clock:
// prepares wait for their submit only so long and only so many.
#include "devnet/services/devnet_ledger.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "devnet_process.h"
#include "fakes/fake_clock.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

class DevnetChainPrepares : public testing::Test {
protected:
    void SetUp() override
    {
        Platform::setClock(clock);
        ledger->mint(owner.address, QStringLiteral("ZARN"), 1'000'000, QStringLiteral("genesis"));
        chain.useLedger(ledger);
    }
    void TearDown() override { Platform::reset(); }

    Json call(const char *path, const Json &body, int *status = nullptr)
    {
        RecordedRequest r;
        r.method = "POST";
        r.path = QString::fromLatin1(path);
        r.headers = {{"Content-Type", "application/json"}};
        r.body = QByteArray::fromStdString(body.dump());
        const FakeResponse answer = chain.handle(r);
        if (status)
            *status = answer.status;
        return Json::parse(answer.body.toStdString());
    }
    std::string prepare(const QString &sender, qint64 amount = 10)
    {
        const Json payload{{"asset", "ZARN"}, {"recipient", other.address.toStdString()}, {"amount", amount}, {"network", "ZARN_L1"}};
        return call("/v1/rpc/tx/prepare", Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", sender.toStdString()}, {"nonce", 1}, {"payload", payload}})
            .value("canonical_digest", std::string());
    }
    Json submit(const std::string &digest, int *status)
    {
        return call("/v1/rpc/tx/submit",
                    Json{{"canonical_digest", digest},
                         {"signature_hex", owner.sign(QByteArray::fromStdString(digest)).toHex().toStdString()},
                         {"signer_pub_hex", owner.publicKeyHex.toStdString()}},
                    status);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<DevnetLedger> ledger = std::make_shared<DevnetLedger>();
    FakeAuthoritativeChain chain{QString(), FakeHttpServer::Options{false, 0, false, false}};
    Key owner = Key::make();
    Key other = Key::make();
};

TEST_F(DevnetChainPrepares, APrepareExpiresAfterTenMinutesAndBooksNothingThen)
{
    const std::string late = prepare(owner.address);
    clock->advance(std::chrono::milliseconds(FakeAuthoritativeChain::kPrepareLifetimeMs + 1));
    int status = 0;
    EXPECT_EQ(submit(late, &status).value("error", std::string()), "UNKNOWN_CANONICAL_DIGEST");
    EXPECT_EQ(status, 409);
    EXPECT_EQ(chain.preparedCount(), 0);
    EXPECT_EQ(ledger->balance(other.address), 0);

    const std::string inTime = prepare(owner.address);
    clock->advance(std::chrono::milliseconds(FakeAuthoritativeChain::kPrepareLifetimeMs - 1000));
    EXPECT_EQ(submit(inTime, &status).value("ok", false), true);
    EXPECT_EQ(ledger->balance(other.address), 10);
}

TEST_F(DevnetChainPrepares, OneSendersOpenPreparesAreCappedOldestFirstAndAllOfThemTogether)
{
    std::vector<std::string> digests;
    for (int i = 0; i <= FakeAuthoritativeChain::kMaxPreparedPerSender; ++i)
        digests.push_back(prepare(owner.address, 10 + i));
    EXPECT_EQ(chain.preparedCount(), FakeAuthoritativeChain::kMaxPreparedPerSender);
    int status = 0;
    EXPECT_EQ(submit(digests.front(), &status).value("error", std::string()), "UNKNOWN_CANONICAL_DIGEST");
    EXPECT_EQ(submit(digests.back(), &status).value("ok", false), true);

    // Many senders fill the whole table; then a prepare is refused until some expire.
    for (int i = chain.preparedCount(); i < FakeAuthoritativeChain::kMaxPrepared; ++i)
        ASSERT_FALSE(prepare(QStringLiteral("ZARN1%1").arg(i, 40, 16, QLatin1Char('0'))).empty()) << i;
    const Json payload{{"asset", "ZARN"}, {"recipient", other.address.toStdString()}, {"amount", 5}, {"network", "ZARN_L1"}};
    const Json full = call("/v1/rpc/tx/prepare",
                           Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", owner.address.toStdString()}, {"nonce", 2}, {"payload", payload}}, &status);
    EXPECT_EQ(status, 429);
    EXPECT_EQ(full.value("error", std::string()), "TOO_MANY_PREPARED_TRANSFERS");
    clock->advance(std::chrono::milliseconds(FakeAuthoritativeChain::kPrepareLifetimeMs + 1));
    EXPECT_FALSE(prepare(owner.address).empty());
    EXPECT_EQ(chain.preparedCount(), 1);
}

} // namespace
} // namespace zarn::test
