/*
 * Checks how a coin logo moves from its letter badge to a picture. A fake market service supplies
 * the map from ticker to picture URL and the pictures themselves, and the tests count its requests
 * to see what is shared between logos. The fixture routes the public catalogue's address to that
 * service and switches the map on before any logo is made.
 */
#include "wallet/ui/coin_logo.h"

#include "market_test_support.h"

#include <QBuffer>
#include <QImage>

using namespace zarn;
using namespace zarn::test;

namespace {

// A one-colour picture, so that a single pixel of the drawn logo tells which file it came from.
QByteArray png(QColor colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CoinLogos : public MarketFixture {
protected:
    void SetUp() override
    {
        MarketFixture::SetUp();
        routing->addRoute(PublicMarketCatalog::builtInBaseUrl(), market.baseUrl());
        CoinLogo::useMarketLogoMap(true);
    }
    void TearDown() override
    {
        // The switch is static and outlives the fixture, so it is turned off again for other tests
        // in the process.
        CoinLogo::useMarketLogoMap(false);
        MarketFixture::TearDown();
    }
};

TEST_F(CoinLogos, BadgeUntilTheMapAndPictureArrive)
{
    market.coins = {FakeMarketData::coin("bitcoin", "btc", "Bitcoin", 1), FakeMarketData::coin("cardano", "ada", "Cardano", 9)};
    market.logos[QStringLiteral("/logos/bitcoin.png")] = png(Qt::red);
    market.logos[QStringLiteral("/logos/cardano.png")] = png(Qt::blue);

    CoinLogo own(QStringLiteral("zarn"), 30);
    EXPECT_TRUE(own.showsImage());
    CoinLogo btc(QStringLiteral("btc"), 30);
    CoinLogo btcToo(QStringLiteral("BTC"), 30);
    CoinLogo ada(QStringLiteral("ada"), 30);
    EXPECT_FALSE(btc.showsImage());
    EXPECT_EQ(btc.badgeLetter(), QStringLiteral("b")) << "the first character as typed";
    EXPECT_EQ(btc.badgeLetterColour(), QColor(0x47, 0x55, 0x69));
    ASSERT_TRUE(processEventsUntil([&] { return btc.showsImage() && btcToo.showsImage(); }));
    EXPECT_EQ(market.countOf(QStringLiteral("/logos/bitcoin.png")), 1) << "one picture load per URL";
    EXPECT_EQ(market.rawQueries(QStringLiteral("/api/v3/coins/markets")).size(), 1u) << "one map load per process";
    EXPECT_FALSE(ada.showsImage()) << "outside the nine tickers of the map";
    EXPECT_EQ(market.countOf(QStringLiteral("/logos/cardano.png")), 0);

    // A later logo takes the cached picture at once.
    CoinLogo later(QStringLiteral("Btc"), 20);
    // Checked without running events in between, so a picture that had to be loaded again would
    // fail here.
    EXPECT_TRUE(later.showsImage());
    const QImage shot = btc.grab().toImage();
    // The middle of a 30-pixel logo.
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(Qt::red));
}

TEST_F(CoinLogos, FailedPictureKeepsTheBadge)
{
    market.coins = {FakeMarketData::coin("tether", "usdt", "Tether", 3)};
    market.logos[QStringLiteral("/logos/tether.png")] = "not a picture";
    CoinLogo usdt(QStringLiteral("USDT"), 30);
    // Waits for the request to arrive, not for a picture, because the bytes cannot be decoded and
    // showsImage() would stay false.
    ASSERT_TRUE(processEventsUntil([&] { return market.countOf(QStringLiteral("/logos/tether.png")) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(usdt.showsImage());
    const QImage shot = usdt.grab().toImage();
    shot.save(QStringLiteral("/tmp/zarn_logo_badge.png"));
    EXPECT_NE(shot.pixelColor(1, 1), QColor(0xE6, 0xED, 0xF5)) << "outside the disc";
    EXPECT_EQ(shot.pixelColor(15, 3), QColor(0xE6, 0xED, 0xF5)) << "light blue-grey disc";
}

} // namespace
