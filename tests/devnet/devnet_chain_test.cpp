// The authoritative chain over the shared ledger, in process and on the fake clock:
// prepares wait for their submit only so long and only so many; an address's history
// is answered a bounded page at a time, newest first.
#include "devnet/services/devnet_ledger.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "devnet_process.h"
#include "fakes/fake_clock.h"

#include <QScopeGuard>
#include <QMap>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// Prepares and submits transfers by handing requests straight to the chain's handler. Time moves
// only when a test advances the fake clock, so expiry can be tested to the millisecond without
// waiting.
class DevnetChainPrepares : public testing::Test {
protected:
    void SetUp() override
    {
        // The clock is installed before the ledger or chain is used. Platform holds it globally,
        // so TearDown has to reset it or later tests would run on this one.
        Platform::setClock(clock);
        // Only owner gets funds. The balance of other starts at zero, so whatever it holds later
        // came from a submitted transfer.
        ledger->mint(owner.address, QStringLiteral("ZARN"), 1'000'000, QStringLiteral("genesis"));
        chain.useLedger(ledger);
    }
    void TearDown() override { Platform::reset(); }

    // Posts body to path and returns the parsed answer. An answer that is not JSON throws in parse
    // and fails the test. Pass status where the HTTP code matters.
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
    // Returns the digest to submit, or an empty string when the prepare was refused, so callers
    // must check for emptiness where a refusal is possible. The nonce is 1 each time; callers vary
    // the amount or the sender.
    std::string prepare(const QString &sender, qint64 amount = 10)
    {
        const Json payload{{"asset", "ZARN"}, {"recipient", other.address.toStdString()}, {"amount", amount}, {"network", "ZARN_L1"}};
        return call("/v1/rpc/tx/prepare", Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", sender.toStdString()}, {"nonce", 1}, {"payload", payload}})
            .value("canonical_digest", std::string());
    }
    // Signs the digest's text as it stands, not the bytes its hex would decode to. The key is
    // owner's in each call, so this suits only prepares made with owner as the sender.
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
    // One millisecond past the lifetime. The submit must then fail with 409, leave no prepare in
    // the table and move no funds.
    clock->advance(std::chrono::milliseconds(FakeAuthoritativeChain::kPrepareLifetimeMs + 1));
    int status = 0;
    EXPECT_EQ(submit(late, &status).value("error", std::string()), "UNKNOWN_CANONICAL_DIGEST");
    EXPECT_EQ(status, 409);
    EXPECT_EQ(chain.preparedCount(), 0);
    EXPECT_EQ(ledger->balance(other.address), 0);

    const std::string inTime = prepare(owner.address);
    // The second prepare is one second short of its lifetime and still goes through. The balance
    // of 10 is its amount alone, which also shows that the expired one was never booked.
    clock->advance(std::chrono::milliseconds(FakeAuthoritativeChain::kPrepareLifetimeMs - 1000));
    EXPECT_EQ(submit(inTime, &status).value("ok", false), true);
    EXPECT_EQ(ledger->balance(other.address), 10);
}

TEST_F(DevnetChainPrepares, OneSendersOpenPreparesAreCappedOldestFirstAndAllOfThemTogether)
{
    // The loop runs to the cap inclusive and so makes one prepare too many. The count stays at the
    // cap because the sender's oldest prepare made room: the first digest is unknown afterwards
    // and the newest still submits.
    std::vector<std::string> digests;
    for (int i = 0; i <= FakeAuthoritativeChain::kMaxPreparedPerSender; ++i)
        digests.push_back(prepare(owner.address, 10 + i));
    EXPECT_EQ(chain.preparedCount(), FakeAuthoritativeChain::kMaxPreparedPerSender);
    int status = 0;
    EXPECT_EQ(submit(digests.front(), &status).value("error", std::string()), "UNKNOWN_CANONICAL_DIGEST");
    // The fill below starts from the live count, so a place freed by this submit is taken up
    // again. Its senders are all different, built from i in hex padded to 40 digits, which keeps
    // the per-sender cap out of play.
    EXPECT_EQ(submit(digests.back(), &status).value("ok", false), true);

    // Many senders fill the whole table; then a prepare is refused until some expire.
    for (int i = chain.preparedCount(); i < FakeAuthoritativeChain::kMaxPrepared; ++i)
        ASSERT_FALSE(prepare(QStringLiteral("ZARN1%1").arg(i, 40, 16, QLatin1Char('0'))).empty()) << i;
    // Sent through call() because prepare() would reduce the refusal to an empty string. A full
    // table turns the newcomer away, unlike the per-sender cap, which drops that sender's oldest.
    const Json payload{{"asset", "ZARN"}, {"recipient", other.address.toStdString()}, {"amount", 5}, {"network", "ZARN_L1"}};
    const Json full = call("/v1/rpc/tx/prepare",
                           Json{{"tx_type", "ZARN_TRANSFER"}, {"sender", owner.address.toStdString()}, {"nonce", 2}, {"payload", payload}}, &status);
    EXPECT_EQ(status, 429);
    EXPECT_EQ(full.value("error", std::string()), "TOO_MANY_PREPARED_TRANSFERS");
    // The clock has stood still since the table was filled, so this one step expires every prepare
    // in it and only the new one is counted.
    clock->advance(std::chrono::milliseconds(FakeAuthoritativeChain::kPrepareLifetimeMs + 1));
    EXPECT_FALSE(prepare(owner.address).empty());
    EXPECT_EQ(chain.preparedCount(), 1);
}

// Reads address histories page by page from a ledger that the tests fill directly through book(),
// without prepares or signatures.
class DevnetChainHistory : public testing::Test {
protected:
    void SetUp() override
    {
        // Enough for the largest test: 200,000 grants of 100 + i add up to 20,019,900,000, about a
        // fiftieth of this.
        ledger->mint(genesis, QStringLiteral("ZARN"), 1'000'000'000'000, QStringLiteral("genesis"));
        chain.useLedger(ledger);
    }

    // The query is passed on as the test wrote it, so malformed limits and cursors reach the
    // handler.
    FakeResponse get(const QString &address, const QString &query = {})
    {
        RecordedRequest r;
        r.method = "GET";
        r.path = QStringLiteral("/v1/rpc/tx-history/") + address;
        r.query = QUrlQuery(query);
        return chain.handle(r);
    }
    // Parse exceptions are off, so a body that is not JSON comes back as a discarded value instead
    // of throwing here.
    static Json json(const FakeResponse &r) { return Json::parse(r.body.toStdString(), nullptr, false); }
    // Books 100 + i from genesis under the id grant_i, so i must differ for each entry of a test.
    // A failed ASSERT leaves only this helper and not the calling test.
    void grant(const QString &to, int i)
    {
        ASSERT_TRUE(ledger->book(genesis, to, QStringLiteral("ZARN"), 100 + i, 0, QStringLiteral("faucet"), QStringLiteral("grant_%1").arg(i), i).ok);
    }

    std::shared_ptr<DevnetLedger> ledger = std::make_shared<DevnetLedger>();
    FakeAuthoritativeChain chain{QString(), FakeHttpServer::Options{false, 0, false, false}};
    const QString genesis = QStringLiteral("ZARN1c000000000000000000000000000000000000000");
    Key who = Key::make();
};

TEST_F(DevnetChainHistory, AnAnswerHoldsOnePageHoweverLongTheHistory)
{
    // Each grant lands in the history of genesis, while the 5000 recipients get 40 each. The
    // history asked for is therefore the long one.
    constexpr int kGrants = 200'000;
    for (int i = 0; i < kGrants; ++i)
        grant(QStringLiteral("ZARN1%1").arg(i % 5000, 40, 16, QLatin1Char('0')), i);
    struct Case {
        const char *query;
        std::size_t rows;
        qsizetype maxBytes;
    };
    // The byte bounds are what would catch an answer that grows with the history instead of with
    // the page.
    for (const Case &c : {Case{"", FakeAuthoritativeChain::kHistoryPageDefault, 16 * 1024},
                          Case{"limit=500", FakeAuthoritativeChain::kHistoryPageMax, 64 * 1024}, Case{"limit=1", 1, 1024}}) {
        SCOPED_TRACE(c.query);
        const FakeResponse answer = get(genesis, QString::fromLatin1(c.query));
        EXPECT_EQ(answer.status, 200);
        EXPECT_LT(answer.body.size(), c.maxBytes);
        const Json doc = json(answer);
        // An ASSERT, because front() and back() below need a page that is not empty.
        ASSERT_EQ(doc.value("transactions", Json()).size(), c.rows);
        // Newest first, and the cursor names the oldest row of the page.
        EXPECT_EQ(doc["transactions"].front().value("tx_id", std::string()), "grant_199999");
        EXPECT_EQ(doc.value("next_cursor", Json()), doc["transactions"].back()["tx_id"]);
        EXPECT_EQ(doc.value("genesis_hash", std::string()), chain.genesisHash.toStdString());
    }
}

TEST_F(DevnetChainHistory, TheCursorWalksEveryEntryOnceNewestFirstWhileNewOnesArrive)
{
    // Grants in, and every third one a transfer out.
    const Key other = Key::make();
    int booked = 0;
    // Of the 1234 entries, i = 2, 5, ... 1232 are the 411 transfers out. Each moves 1 and comes
    // after grants of at least 100, so the balance always covers it.
    for (int i = 0; i < 1234; ++i) {
        if (i % 3 == 2)
            ASSERT_TRUE(ledger->book(who.address, other.address, QStringLiteral("ZARN"), 1, 0, QStringLiteral("transfer"), QStringLiteral("out_%1").arg(i), i).ok);
        else
            grant(who.address, i);
        ++booked;
    }
    // The ledger lists oldest first and the endpoint newest first, hence the reversal.
    std::vector<DevnetLedger::Transfer> expected = ledger->history(who.address);
    std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), std::size_t(booked));

    for (const int limit : {1, 7, 100, 500}) {
        SCOPED_TRACE(limit);
        std::vector<Json> rows;
        QString cursor;
        int pages = 0;
        // The longest walk, at limit 1, needs about 1234 pages. The bound of 2000 turns a cursor
        // that never ends into a failed row count instead of a hang.
        for (; pages < 2000; ++pages) {
            const QString query = QStringLiteral("limit=%1").arg(limit) + (cursor.isEmpty() ? QString() : QStringLiteral("&cursor=") + cursor);
            const Json doc = json(get(who.address, query));
            ASSERT_TRUE(doc.value("transactions", Json()).is_array()) << doc.dump();
            ASSERT_LE(doc["transactions"].size(), std::size_t(limit));
            for (const Json &row : doc["transactions"])
                rows.push_back(row);
            // Paging by an offset from the newest entry would slip by three here and repeat rows.
            // The ids start at 100000 * limit, so they clash neither with the first 1234 nor with
            // another walk's.
            if (pages == 0) // what is booked after the walk began is not in it, and moves nothing
                for (int i = 0; i < 3; ++i)
                    grant(who.address, 100000 * limit + i);
            if (doc.value("next_cursor", Json()).is_null())
                break;
            cursor = QString::fromStdString(doc["next_cursor"].get<std::string>());
        }
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].value("tx_id", std::string()), expected[i].txId.toStdString());
            // The ledger's sender is compared with the lower-cased address; comparing with the
            // address as made could label a transfer out as incoming.
            EXPECT_EQ(rows[i].value("direction", std::string()), expected[i].sender == who.address.toLower() ? "OUTGOING" : "INCOMING");
            EXPECT_EQ(rows[i].value("amount", qint64(0)), expected[i].amount);
        }
        // The next walk starts at the new newest entries.
        std::vector<DevnetLedger::Transfer> now = ledger->history(who.address);
        expected.assign(now.rbegin(), now.rend());
    }
}

TEST_F(DevnetChainHistory, WhatIsNotALimitOrACursorOfThisHistoryIsRefused)
{
    const Key other = Key::make();
    grant(who.address, 1);
    grant(other.address, 2); // a transfer, but not of this address
    struct Case {
        const char *query;
        const char *code;
    };
    // The accepted range is 1 to 500, in plain digits: "1e2" and an encoded space before the 5 are
    // refused, not converted. A parameter that is present but empty is an error and does not fall
    // back to the default, and a good limit does not excuse a bad cursor.
    const Case cases[] = {
        {"limit=0", "INVALID_HISTORY_LIMIT"},       {"limit=501", "INVALID_HISTORY_LIMIT"},   {"limit=-1", "INVALID_HISTORY_LIMIT"},
        {"limit=abc", "INVALID_HISTORY_LIMIT"},     {"limit=1e2", "INVALID_HISTORY_LIMIT"},   {"limit=", "INVALID_HISTORY_LIMIT"},
        {"limit=%205", "INVALID_HISTORY_LIMIT"},    {"limit=99999", "INVALID_HISTORY_LIMIT"}, {"cursor=", "INVALID_HISTORY_CURSOR"},
        {"cursor=grant_2", "INVALID_HISTORY_CURSOR"}, {"cursor=kw6tx_unknown", "INVALID_HISTORY_CURSOR"},
        {"limit=10&cursor=genesis", "INVALID_HISTORY_CURSOR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const FakeResponse answer = get(who.address, QString::fromLatin1(c.query));
        EXPECT_EQ(answer.status, 400);
        const Json doc = json(answer);
        // The fallback is true, so an answer without "ok" fails here too.
        EXPECT_EQ(doc.value("ok", true), false);
        EXPECT_EQ(doc.value("error_code", std::string()), c.code);
        EXPECT_EQ(doc.value("error", std::string()), c.code);
    }
    // The last entry's cursor ends the walk with an empty page; an unknown address has none.
    const Json last = json(get(who.address, QStringLiteral("cursor=grant_1")));
    EXPECT_TRUE(last.value("transactions", Json()).empty()) << last.dump();
    // The fallback of 1 makes a missing next_cursor fail: the key has to be there and hold null.
    EXPECT_TRUE(last.value("next_cursor", Json(1)).is_null());
    const Json unknown = json(get(Key::make().address, QStringLiteral("limit=500")));
    EXPECT_TRUE(unknown.value("transactions", Json()).empty()) << unknown.dump();
    EXPECT_TRUE(unknown.value("next_cursor", Json(1)).is_null());
}

// The explorer's page for a person, beside its JSON entry: a transaction in words, its
// id shown as text whatever it holds, and an unknown id named as unknown.
TEST_F(DevnetChainHistory, TheExplorerPageShowsATransactionAndEscapesWhatItWasAsked)
{
    const QString hostile = QStringLiteral("tx_<script>alert(\"x\")</script>&'<img src=x onerror=alert(1)>");
    grant(who.address, 1);
    // Sealing between the two bookings makes grant_1 final and leaves the second transfer waiting,
    // which gives the page both states to show.
    ASSERT_TRUE(ledger->sealBlock(10).has_value());
    ASSERT_TRUE(ledger->book(genesis, who.address, QStringLiteral("ZARN"), 5, 0, QStringLiteral("faucet"), hostile, 11).ok);
    struct Case {
        const char *name;
        QString id;
        int status;
        std::vector<QByteArray> shown;
    };
    const QByteArray escapedId = "tx_&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;&lt;img src=x onerror=alert(1)&gt;";
    // grant_1 moved 100 + 1 = 101 units, shown with eight decimals as 0.00000101. The unknown id
    // extends the hostile one, so the 404 page has to escape it as well.
    const std::vector<Case> cases = {
        {"final", QStringLiteral("grant_1"), 200,
         {"grant_1", "Final (receipt EXECUTED)", "0.00000101 ZARN", who.address.toLatin1()}},
        {"pending, an id of markup", hostile, 200, {escapedId, "Waiting for a block"}},
        {"unknown, an id of markup", hostile + QStringLiteral("_unknown"), 404, {escapedId + "_unknown", "knows no transaction"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordedRequest r;
        r.method = "GET";
        r.path = QStringLiteral("/v1/rpc/explorer/page");
        QUrlQuery query;
        // Percent-encoding keeps the "&" inside the id from being read as the start of another
        // parameter.
        query.addQueryItem(QStringLiteral("tx_id"), QString::fromLatin1(QUrl::toPercentEncoding(c.id)));
        r.query = query;
        const FakeResponse answer = chain.handle(r);
        EXPECT_EQ(answer.status, c.status);
        // Names are lower-cased because HTTP header names ignore case.
        QMap<QByteArray, QByteArray> headers;
        for (const auto &[name, value] : answer.headers)
            headers.insert(name.toLower(), value);
        EXPECT_EQ(headers.value("content-type"), "text/html; charset=utf-8");
        // With default-src 'none' and only inline styles allowed, a browser would run no script on
        // this page even if markup slipped through.
        EXPECT_EQ(headers.value("content-security-policy"), "default-src 'none'; style-src 'unsafe-inline'");
        EXPECT_EQ(headers.value("x-content-type-options"), "nosniff");
        for (const QByteArray &text : c.shown)
            EXPECT_TRUE(answer.body.contains(text)) << text.toStdString() << "\n" << answer.body.toStdString();
        // Nothing of the id reaches the page as markup.
        for (const char *raw : {"<script", "<img", "\"x\"", "&'"})
            EXPECT_FALSE(answer.body.contains(raw)) << raw << "\n" << answer.body.toStdString();
    }
    // The JSON entry beside it is as it was.
    RecordedRequest json;
    json.method = "GET";
    json.path = QStringLiteral("/v1/rpc/explorer/search");
    json.query = QUrlQuery(QStringLiteral("tx_id=grant_1"));
    // The local request named json hides the fixture's helper, so the helper is called by its
    // qualified name.
    const Json entry = DevnetChainHistory::json(chain.handle(json));
    EXPECT_EQ(entry.value("record_type", std::string()), "BLOCKCHAIN_TX");
}

} // namespace
} // namespace zarn::test
