/*
 * Drives the token listing page through its fields and buttons, with a test node answering the RPC
 * calls, and checks the status text, the requests sent and what ends up listed. The fixture hands
 * the page one function for look-ups and one for creations, both pointed at that node. press()
 * clicks and then waits until the controller is idle, so the assertions after it see a finished
 * operation. The listing service belongs to the fixture and not to the page, so listings can be
 * checked even after the page is gone.
 */
#include "markets/ui/dynamic_token_listing_page.h"

#include "chain/node_test_support.h"
#include "frame/kit/kit_buttons.h"
#include "markets/engine_errors.h"
#include "frame/l10n/zarn_tr.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QTest>

#include <qcoro/qcorofuture.h>

using namespace zarn;
using namespace zarn::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// The gate is taken by value, so the coroutine frame owns a share of it while suspended. A
// reference would dangle once the calling function object is destroyed together with the page.
QCoro::Task<nlohmann::ordered_json> lateReply(std::shared_ptr<QPromise<void>> gate)
{
    co_await gate->future();
    nlohmann::ordered_json reply = {{"chain_id", "zarn-testnet-lab-1"}, {"token_id", "tok_late_1"}, {"symbol", "LATE"},
                                    {"name", "Late Token"}, {"decimals", 8}, {"mint_authority", "NONE"},
                                    {"total_supply_units", 1000000}};
    co_return reply;
}

class TokenListingPageTest : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        // Copied by value into both functions below, since they run later, when this local is
        // gone.
        const QString endpoint = node.endpoint();
        auto lookUp = [endpoint](QString id) { return ZarnRpcService::fetchTokenByIdViaRpc(id, endpoint); };
        auto create = [this, endpoint](ZarnRpcService::TokenCreation r) {
            // Recorded before the endpoint is filled in, so the tests see the request exactly as
            // the page built it. Swapping these two lines would break the check that the page sets
            // no endpoint.
            requests.push_back(r);
            r.endpoint = endpoint;
            return ZarnRpcService::submitTokenCreationViaRpc(r);
        };
        page = std::make_unique<ZarnDynamicTokenListingPage>(service, lookUp, create);
        page->resize(720, 1400);
        page->show();
    }
    void TearDown() override
    {
        // The page goes first, then the objects it left for deferred deletion are flushed by hand,
        // because no event loop runs here to do it. Both happen before the base class takes down
        // what it set up.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NodeFixture::TearDown();
    }
    QLineEdit *edit(const char *name) { return page->findChild<QLineEdit *>(s(name)); }
    void type(const char *name, const char *value) { edit(name)->setText(s(value)); }
    // The assertions leave just this helper, not the calling test, so after a failed press the
    // test runs on and may report follow-up failures too.
    void press(const char *name)
    {
        auto *b = page->findChild<ZarnKitButton *>(s(name));
        ASSERT_NE(b, nullptr) << name;
        // A click on a disabled button does nothing, so without this check the old status would be
        // read as the result.
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        // Input that is refused on the spot never makes the controller busy for long, and the wait
        // then ends at once; node calls need the events processed here to finish.
        ASSERT_TRUE(processEventsUntil([this] { return !page->controller()->busy(); }));
        QCoreApplication::processEvents();
    }
    QString status() const { return page->controller()->status().value_or(QString()); }
    QString shownStatus() { return page->findChild<QLabel *>(s("token-listing-status"))->text(); }
    QStringList comboItems(const char *name)
    {
        auto *c = page->findChild<QComboBox *>(s(name));
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    // Declared before the page, which works on this same object, so that members destroyed in
    // reverse order take the page away first.
    ZarnDynamicTokenListingService service{ZarnDexAmmEngine412::shared().pools().values()};
    std::vector<ZarnRpcService::TokenCreation> requests;
    std::unique_ptr<ZarnDynamicTokenListingPage> page;
};

TEST_F(TokenListingPageTest, FieldChecksComeBeforeAnyNodeCall)
{
    // The id field is still empty, so the look-up is refused by the form itself.
    press("token-listing-lookup-button");
    EXPECT_EQ(status(), s("Lütfen geçerli bir token kimliği (token_id) giriniz."));
    EXPECT_TRUE(page->controller()->isError());
    struct Case {
        const char *symbol;
        const char *name;
        const char *decimals;
        const char *supply;
    };
    // Each row spoils one field and leaves the others valid: a fractional or non-numeric decimals
    // value, an empty, zero or oversized supply, an empty symbol, a blank name. The last supply
    // has 20 digits, more than a 64-bit integer can hold.
    const Case cases[] = {
        {"ZARNG", "Gold", "8.5", "1000"}, {"ZARNG", "Gold", "8", ""},  {"ZARNG", "Gold", "8", "0"},
        {"", "Gold", "8", "1000"},        {"ZARNG", "  ", "8", "1000"}, {"ZARNG", "Gold", "x", "1000"},
        {"ZARNG", "Gold", "8", "99999999999999999999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.supply);
        type("token-listing-symbol-field", c.symbol);
        type("token-listing-name-field", c.name);
        type("token-listing-decimals-field", c.decimals);
        type("token-listing-supply-field", c.supply);
        press("token-listing-create-token-button");
        EXPECT_EQ(status(), s("Token oluşturma için geçerli sembol, ad, ondalık ve arz giriniz."));
    }
    // Checked once after all the rows, so a single call from any of them would show up here.
    EXPECT_EQ(node.callsOf(s("zarn_createToken")), 0);
    EXPECT_EQ(node.callsOf(s("zarn_getToken")), 0);
    // The controller keeps the Turkish source text, and the label shows its translation, so the
    // two are compared through zarnTr().
    EXPECT_EQ(shownStatus(), zarnTr(status()));
}

TEST_F(TokenListingPageTest, CreatingTokensOnTheNode)
{
    // A one-letter name: the node creates it, the listing refuses it, the id stays.
    type("token-listing-symbol-field", " zarng ");
    type("token-listing-name-field", "G");
    press("token-listing-create-token-button");
    EXPECT_EQ(status(), s("Token oluşturma RPC bağlantısı reddedildi: Geçersiz değer: INVALID_TOKEN_NAME"));
    EXPECT_EQ(node.callsOf(s("zarn_createToken")), 1);
    EXPECT_TRUE(edit("token-listing-id-field")->text().startsWith(s("tok_zarng_")));
    ASSERT_EQ(requests.size(), 1u);
    // The field held " zarng ", so the symbol was trimmed and upper-cased on its way into the
    // request.
    EXPECT_EQ(requests[0].symbol, s("ZARNG"));
    // Decimals and supply were not typed in this test; 8 and 1000000 are the values the form
    // starts with.
    EXPECT_EQ(requests[0].decimals, 8);
    EXPECT_EQ(requests[0].initialSupplyUnits, 1000000);
    EXPECT_EQ(requests[0].creatorAddress, s("ZARN1c000000000000000000000000000000000000000"));
    EXPECT_FALSE(requests[0].endpoint) << "the creation call's own endpoints";
    EXPECT_EQ(requests[0].expectedGenesisHash, ZarnRpcService::pinnedGenesisHash());

    // A one-letter symbol is refused before the node is asked.
    type("token-listing-symbol-field", "Z");
    type("token-listing-name-field", "ZARN Gold Testnet");
    press("token-listing-create-token-button");
    EXPECT_EQ(status(), s("Token oluşturma RPC bağlantısı reddedildi: Biçim hatası: INVALID_TOKEN_SYMBOL"));
    EXPECT_EQ(node.callsOf(s("zarn_createToken")), 1);
    EXPECT_TRUE(service.listedTokens().empty());

    type("token-listing-symbol-field", "ZARNG");
    // The name typed for the refused attempt is still in its field, so correcting the symbol is
    // enough for a complete form.
    press("token-listing-create-token-button");
    // The node chooses the id, so the expected status has to be built from what the field shows
    // after the reply.
    const QString id = edit("token-listing-id-field")->text();
    EXPECT_EQ(status(), s("Testnet RPC token oluşturuldu ve listelendi: ZARNG (") + id + s(") · Zincir: zarn-testnet-lab-1"));
    EXPECT_FALSE(page->controller()->isError());
    EXPECT_EQ(node.callsOf(s("zarn_getToken")), 0) << "the creation reply is checked, the node is not asked again";
    EXPECT_EQ(comboItems("token-listing-asset-a"), (QStringList{s("ZARN"), s("USDT"), s("BTC"), s("ZARNG")}));
    EXPECT_EQ(comboItems("token-listing-asset-b"), comboItems("token-listing-asset-a"));
    // A new listing is also selected as asset B, and the label of the second reserve follows that
    // choice.
    EXPECT_EQ(page->findChild<QComboBox *>(s("token-listing-asset-b"))->currentText(), s("ZARNG"));
    EXPECT_EQ(page->findChild<QLabel *>(s("token-listing-reserve-b-label"))->text(), zarnTrf(s("Başlangıç {0} Rezervi"), {s("ZARNG")}));
    EXPECT_EQ(page->findChild<QLabel *>(s("token-listing-tokens-heading"))->text(),
              zarnTrf(s("Listelenen Doğrulanmış Tokenlar ({0})"), {s("1")}));
    ASSERT_NE(page->findChild<QWidget *>(s("token-listing-token-row-0")), nullptr);

    // The same id once more, by look-up: a duplicate.
    node.tokens[id] = Json{{"chain_id", "zarn-testnet-lab-1"}, {"token_id", id.toStdString()}, {"symbol", "ZARNG"},
                           {"name", "ZARN Gold Testnet"}, {"decimals", 8}, {"mint_authority", "NONE"}};
    // The id field still holds the id of the token just created, so this looks up the same token
    // without typing.
    press("token-listing-lookup-button");
    EXPECT_EQ(status(), s("Token doğrulama reddedildi: Durum hatası: DUPLICATE_TOKEN_ID:") + id);
    page->grab().save(s("/tmp/token_listing_page.png"));
}

TEST_F(TokenListingPageTest, ListingANodeTokenById)
{
    node.tokens[s("tok_node_0001")] = Json{{"chain_id", "zarn-testnet-lab-1"}, {"token_id", "tok_node_0001"},
                                           {"symbol", "NODE1"}, {"name", "Node Token"}, {"decimals", 6},
                                           {"mint_authority", "NONE"}, {"total_supply_units", "100000000"}};
    // The blanks around the id must be gone before the node is asked, otherwise the record stored
    // above would not be found.
    type("token-listing-id-field", "  tok_node_0001 ");
    press("token-listing-lookup-button");
    EXPECT_EQ(status(), s("Token RPC ile doğrulandı ve listelendi: NODE1 (Node Token) · ID: tok_node_0001"));
    EXPECT_EQ(page->controller()->assetB(), s("NODE1"));
    // Eleven characters without blanks pass the id format rule, so this refusal comes from the
    // node having no such record.
    type("token-listing-id-field", "tok_missing");
    press("token-listing-lookup-button");
    EXPECT_EQ(status(), s("Token doğrulama reddedildi: Durum hatası: TOKEN_NOT_FOUND_ON_RPC:tok_missing"));
    EXPECT_TRUE(page->controller()->isError());
}

TEST_F(TokenListingPageTest, CreatingDynamicPools)
{
    // Nothing is typed first: the starting form already describes a valid ZARN/USDT pool.
    press("token-listing-create-pool-button");
    EXPECT_EQ(status(), s("Dinamik havuz oluşturuldu: zarnx_pair_2b7022c4f730ee5c10ad7b1e (ZARN/USDT) · Kalıcı Kilit: 1000 LP"
                          " · LP Ücreti: %0 · Takas Komisyonu: %0.08"));
    ASSERT_EQ(service.dynamicPools().size(), 1u);
    // The form's starting reserve of 10000 coins times 100,000,000 units per coin.
    EXPECT_EQ(service.dynamicPools()[0].pool.reserveAUnits(), 1'000'000'000'000);
    ASSERT_NE(page->findChild<QWidget *>(s("token-listing-pool-row-0")), nullptr);

    // The same pair in the other order.
    page->findChild<QComboBox *>(s("token-listing-asset-a"))->setCurrentText(s("USDT"));
    page->findChild<QComboBox *>(s("token-listing-asset-b"))->setCurrentText(s("ZARN"));
    // The pair key puts the symbols in alphabetical order, so swapping A and B still leads to
    // USDT:ZARN.
    press("token-listing-create-pool-button");
    EXPECT_EQ(status(), s("Havuz oluşturulamadı: Durum hatası: DUPLICATE_PAIR_REJECTED:USDT:ZARN"));

    // With BTC as asset A the pair is no longer the one already created, so the refusals below are
    // about the reserve.
    page->findChild<QComboBox *>(s("token-listing-asset-a"))->setCurrentText(s("BTC"));
    struct Case {
        const char *reserve;
        const char *status;
    };
    // The rows fail at different stages. Zero, negative, NaN or unreadable text stops at the
    // form's own check. 1e-9 is positive and passes it, but is 0.1 units and rounds to 0, which
    // the service refuses. The last group is positive too, but cannot be turned into units at all.
    const Case cases[] = {
        {"0", "Geçersiz havuz rezerv miktarı: 0’dan büyük değer giriniz."},
        {"abc", "Geçersiz havuz rezerv miktarı: 0’dan büyük değer giriniz."},
        {"NaN", "Geçersiz havuz rezerv miktarı: 0’dan büyük değer giriniz."},
        {"-5", "Geçersiz havuz rezerv miktarı: 0’dan büyük değer giriniz."},
        {"1e-9", "Havuz oluşturulamadı: Geçersiz değer: RESERVES_POSITIVE_REQUIRED"},
        // Infinite or beyond 64-bit units: refused as an amount, nothing created.
        {"Infinity", "Havuz oluşturulamadı: Geçersiz değer: INVALID_RESERVE_AMOUNT"},
        {"inf", "Havuz oluşturulamadı: Geçersiz değer: INVALID_RESERVE_AMOUNT"},
        {"1e400", "Havuz oluşturulamadı: Geçersiz değer: INVALID_RESERVE_AMOUNT"},
        {"92233720368.55", "Havuz oluşturulamadı: Geçersiz değer: INVALID_RESERVE_AMOUNT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reserve);
        type("token-listing-reserve-a-field", c.reserve);
        press("token-listing-create-pool-button");
        EXPECT_EQ(status(), s(c.status));
        EXPECT_TRUE(page->controller()->isError());
    }
    // The one pool from the start of the test is still the only one, so no refused amount left a
    // pool behind.
    EXPECT_EQ(service.dynamicPools().size(), 1u);
    page->grab().save(s("/tmp/token_listing_pools.png"));
}

TEST(TokenListingReserves, UnitsRoundHalvesAwayFromZeroWithinSixtyFourBits)
{
    EXPECT_EQ(ZarnDynamicTokenListingController::reserveUnits(10000), 1'000'000'000'000);
    EXPECT_EQ(ZarnDynamicTokenListingController::reserveUnits(1e-9), 0);
    // This is 12.5 units; rounding halves to the even neighbour would give 12 instead.
    EXPECT_EQ(ZarnDynamicTokenListingController::reserveUnits(0.125e-6), 13);
    EXPECT_EQ(ZarnDynamicTokenListingController::reserveUnits(90000000000), 9'000'000'000'000'000'000);
    // 92233720368.55 coins are 9,223,372,036,855,000,000 units, just above the 64-bit limit of
    // 9,223,372,036,854,775,807. The 90000000000 above still fits.
    EXPECT_THROW(ZarnDynamicTokenListingController::reserveUnits(92233720368.55), EngineArgumentError);
    EXPECT_THROW(ZarnDynamicTokenListingController::reserveUnits(std::numeric_limits<double>::infinity()), EngineArgumentError);
    EXPECT_EQ(ZarnDynamicTokenListingController::parseReserve(s(" 1.5 ")), 1.5);
    // A missing leading digit and an exponent are accepted, while a decimal comma, hexadecimal and
    // nan below give no value.
    EXPECT_EQ(ZarnDynamicTokenListingController::parseReserve(s(".5e2")), 50.0);
    EXPECT_FALSE(ZarnDynamicTokenListingController::parseReserve(s("1,5")));
    EXPECT_FALSE(ZarnDynamicTokenListingController::parseReserve(s("0x10")));
    EXPECT_FALSE(ZarnDynamicTokenListingController::parseReserve(s("nan")));
}

TEST_F(TokenListingPageTest, ACreationThatEndsAfterThePageClosedChangesNoScreen)
{
    auto gate = std::make_shared<QPromise<void>>();
    // The page (and this function object) goes first; the frame keeps the gate.
    auto held = [gate](ZarnRpcService::TokenCreation) { return lateReply(gate); };
    // Replaces the fixture's page. The look-up function may be null because its button stays
    // disabled while the creation is pending, so this test never calls it.
    page = std::make_unique<ZarnDynamicTokenListingPage>(service, nullptr, held);
    page->show();
    type("token-listing-symbol-field", "LATE");
    type("token-listing-name-field", "Late Token");
    // Clicked directly, because press() would wait for the controller to become idle, and that
    // cannot happen while the gate is closed.
    QTest::mouseClick(page->findChild<ZarnKitButton *>(s("token-listing-create-token-button")), Qt::LeftButton);
    EXPECT_TRUE(page->controller()->busy());
    EXPECT_FALSE(page->findChild<ZarnKitButton *>(s("token-listing-lookup-button"))->isEnabled());
    // Destroys the page while the creation is still suspended at the gate, which is the situation
    // under test.
    page.reset();
    gate->start();
    gate->finish();
    // The waiting coroutine is resumed through the event loop, so events must be processed before
    // the token appears in the service.
    ASSERT_TRUE(processEventsUntil([this] { return !service.listedTokens().empty(); }));
    EXPECT_EQ(service.listedTokens()[0].tokenId, s("tok_late_1"));
}

} // namespace
