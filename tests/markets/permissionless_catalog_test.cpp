/*
 * Exercises an asset catalogue and the list model built on it through listing, searching and
 * paging. Each fixture test starts from its own catalogue, already filled with 200 synthetic
 * entries, TKN0 to TKN199, so a total of 201 or 290 is those 200 plus what the test itself listed.
 * Submissions add entries, and window queries read them back by chain, filter mode, offset and
 * search text. The last test reaches the same catalogue through the model, which appends one
 * window per fetch and turns refusals into messages. Listing times come from a fake clock
 * installed by the fixture.
 */
#include "markets/permissionless_catalog_model.h"
#include "markets/unlimited_permissionless_asset_catalog.h"

#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace zarn;
using namespace zarn::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// Reduces a window to its symbols in window order, so one comparison checks both which entries
// came back and how they were ranked.
QStringList symbols(const ZarnCatalogWindow &w)
{
    QStringList out;
    for (const auto &e : w.items)
        out << e.symbol;
    return out;
}

// Both ends are included: tokens(0, 39) gives forty names, exactly one full window.
QStringList tokens(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("TKN%1").arg(i);
    return out;
}

const QString kOwn = QStringLiteral("zarn-testnet-lab-1");
// Held in lower case because a later test submits the same digits in upper case and expects this
// spelling to be the one stored.
const QString kSepoliaAddress = QStringLiteral("0x52908400098527886e0f7030069857d2e4169ee7");

class PermissionlessCatalog : public testing::Test {
protected:
    // Members are constructed before SetUp runs, so the catalogue itself is built without the fake
    // clock. Installing the clock first means that loading and all later calls run under it.
    void SetUp() override
    {
        Platform::setClock(clock);
        catalog.loadBulkSyntheticScaleEntries();
    }
    // The clock is set through a static call and would outlive this fixture, so it is put back
    // after each test.
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ZarnUnlimitedPermissionlessAssetCatalog catalog;
};

TEST_F(PermissionlessCatalog, SearchesFoldTurkishCapitals)
{
    // Default Unicode lower-casing turns İ into i followed by a combining dot, a sequence that a
    // typed "istanbul" does not contain. The name therefore has to be folded further than that,
    // and the query in the same way. The four queries cover plain i, dotted İ, and ş in both
    // cases.
    const auto listed = catalog.submitPermissionlessListing(kOwn, s("zarn1tabcdefabcdefabcdef"), 8, s("İSTANBUL Şehir Jetonu"), s("IST"));
    ASSERT_TRUE(listed.listed);
    for (const char *query : {"istanbul", "İstanbul", "şehir", "ŞEHİR"}) {
        SCOPED_TRACE(query);
        const auto w = catalog.queryContinuousWindow(std::nullopt, ZarnCatalogFilterMode::allByVolume, 0, QString::fromUtf8(query));
        EXPECT_EQ(symbols(w), QStringList{s("IST")});
    }
}

TEST_F(PermissionlessCatalog, WindowsOfTheSyntheticEntries)
{
    auto w = catalog.queryContinuousWindow(std::nullopt, ZarnCatalogFilterMode::allByVolume, 0, {});
    EXPECT_EQ(symbols(w), tokens(0, 39));
    EXPECT_TRUE(w.hasMore);
    // The total counts all matches, not the forty returned here, so callers can show both figures.
    EXPECT_EQ(w.total, 200);
    EXPECT_EQ(w.items[0].canonicalId, s("zarn-testnet-lab-1:zarn1tasset0000000000000000:TKN0"));
    EXPECT_EQ(w.items[0].volume, 20000);
    // Newest first: the entry loaded last leads, the reverse of the volume order.
    EXPECT_EQ(catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::newListings, 0, {}).items[0].symbol, s("TKN199"));
    // 160 plus 40 is exactly 200, so this window is full and still the last one. Deriving hasMore
    // from a full window alone would wrongly promise another.
    w = catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::allByVolume, 160, {});
    EXPECT_EQ(symbols(w), tokens(160, 199));
    EXPECT_FALSE(w.hasMore);
    // An offset equal to the total is valid input: the window is empty but the total is still
    // reported.
    w = catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::allByVolume, 200, {});
    EXPECT_TRUE(w.items.empty());
    EXPECT_EQ(w.total, 200);

    // Exact address: only that entry, even among favourites with none set.
    w = catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::favoritesOnly, 0, s(" ZARN1TASSET0000000000000005 "));
    // The query has outer spaces and capitals while the stored address is in lower case, so it is
    // trimmed and folded before the comparison.
    EXPECT_EQ(symbols(w), QStringList{s("TKN5")});
    EXPECT_TRUE(catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::favoritesOnly, 0, {}).items.empty());
    w = catalog.queryContinuousWindow(s("bitcoin-testnet4"), ZarnCatalogFilterMode::allByVolume, 0, s("zarn1tasset0000000000000005"));
    EXPECT_TRUE(w.items.empty()) << "the address path keeps to the selected chain";

    // The 111 matches are TKN1, the ten from TKN10 to TKN19 and the hundred from TKN100 to TKN199.
    // They keep the volume order, so TKN100 follows TKN19 directly.
    w = catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::allByVolume, 0, s("tkn1"));
    EXPECT_EQ(w.total, 111);
    EXPECT_EQ(symbols(w).mid(0, 12), QStringList{s("TKN1")} + tokens(10, 19) + QStringList{s("TKN100")});

    // Calling the loader again appends nothing.
    catalog.loadBulkSyntheticScaleEntries();
    EXPECT_EQ(catalog.entries().size(), 200u);
}

TEST_F(PermissionlessCatalog, ListingRulesInTheirOrder)
{
    struct Case {
        const char *chain;
        const char *address;
        int decimals;
        const char *name;
        const char *symbol;
        const char *code;
    };
    // The first row also has an empty address and name, which proves that the chain is checked
    // before either. The two decimals rows sit just outside the range at 19 and -1; 18 is accepted
    // further down. The capitalised address is refused here although search would fold it, so
    // listing is stricter than lookup.
    const Case cases[] = {
        {"nowhere", "", 8, "", "ABC", "UNKNOWN_CHAIN_ID"},
        {"zarn-testnet-lab-1", "zarn1tabcdefabcdefabcdef", 8, "  ", "ABC", "MISSING_REQUIRED_ASSET_METADATA"},
        {"zarn-testnet-lab-1", "zarn1tabcdefabcdefabcdef", 19, "Abc", "ABC", "INVALID_DECIMALS_RANGE"},
        {"zarn-testnet-lab-1", "zarn1tabcdefabcdefabcdef", -1, "Abc", "ABC", "INVALID_DECIMALS_RANGE"},
        {"zarn-testnet-lab-1", "ZARN1TABCDEFABCDEFABCDEF", 8, "Abc", "ABC", "INVALID_CONTRACT_ADDRESS_FOR_CHAIN"},
        {"bitcoin-testnet4", "0x52908400098527886e0f7030069857d2e4169ee7", 8, "Abc", "ABC", "INVALID_CONTRACT_ADDRESS_FOR_CHAIN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const auto r = catalog.submitPermissionlessListing(s(c.chain), s(c.address), c.decimals, s(c.name), s(c.symbol));
        EXPECT_FALSE(r.listed);
        EXPECT_EQ(r.errorCode, s(c.code));
        EXPECT_FALSE(r.entry);
        EXPECT_FALSE(r.centralApprovalRequired);
        EXPECT_EQ(r.mandatoryListingFeeUnits, 0);
    }
    EXPECT_EQ(catalog.entries().size(), 200u);

    // The stored listing time is compared with a reading taken after the call, which works because
    // the fake clock stands still in between.
    clock->setWallClock(QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC));
    // Chain id, address and symbol are trimmed, and the chain id is lower-cased. The symbol keeps
    // its own case for display, while the canonical id carries it as ABC.
    auto own = catalog.submitPermissionlessListing(s("  ZARN-TESTNET-LAB-1 "), s(" zarn1tabcdefabcdefabcdef "), 8, s(" Abc "), s(" Abc "));
    ASSERT_TRUE(own.listed);
    EXPECT_FALSE(own.errorCode);
    EXPECT_EQ(own.entry->chainId, kOwn);
    EXPECT_EQ(own.entry->symbol, s("Abc"));
    EXPECT_EQ(own.entry->canonicalId, s("zarn-testnet-lab-1:zarn1tabcdefabcdefabcdef:ABC"));
    EXPECT_EQ(own.entry->tradability, ZarnAssetTradabilityStatus::tradableOnVerifiedTestnet);
    EXPECT_EQ(own.entry->listedAtUtcMs, clock->nowUtcMs());
    EXPECT_EQ(catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::newListings, 0, {}).items[0].symbol, s("Abc"));

    auto sepolia = catalog.submitPermissionlessListing(s("ethereum-sepolia"), kSepoliaAddress, 18, s("Side"), s("SIDE"), s("https://side.test"));
    ASSERT_TRUE(sepolia.listed);
    EXPECT_EQ(sepolia.entry->tradability, ZarnAssetTradabilityStatus::unprovenChainBlocked);
    // Upper-casing the whole address also changes its prefix to 0X, so the prefix is restored and
    // only the hex digits differ in case from the first submission.
    auto again = catalog.submitPermissionlessListing(s("ethereum-sepolia"), kSepoliaAddress.toUpper().replace(s("0X"), s("0x")), 18,
                                                     s("Side"), s("side"));
    EXPECT_FALSE(again.listed);
    EXPECT_EQ(again.errorCode, s("ASSET_ALREADY_LISTED"));
    // Unlike the refusals above, a duplicate hands back the entry that already exists, with its
    // original symbol and address rather than the ones just submitted.
    ASSERT_TRUE(again.entry);
    EXPECT_EQ(again.entry->symbol, s("SIDE"));
    EXPECT_EQ(again.entry->contractAddress, kSepoliaAddress);

    // A protected ticker on an unverified contract: listed, marked high risk.
    auto usdt = catalog.submitPermissionlessListing(kOwn, s("zarn1tusdtusdtusdtusdt01"), 6, s("Tether"), s("USDT"));
    ASSERT_TRUE(usdt.listed);
    EXPECT_EQ(usdt.entry->tradability, ZarnAssetTradabilityStatus::flaggedHighRisk);
    EXPECT_EQ(tradabilityName(usdt.entry->tradability), s("flaggedHighRisk"));

    // One address on two chains, both found by address.
    ASSERT_TRUE(catalog.submitPermissionlessListing(s("bsc-testnet"), kSepoliaAddress, 18, s("Side"), s("SIDE")).listed);
    const auto byAddress = catalog.queryContinuousWindow({}, ZarnCatalogFilterMode::allByVolume, 0, kSepoliaAddress);
    // The address that was refused a second time on Sepolia is accepted on another chain, so an
    // address identifies a listing only together with its chain.
    ASSERT_EQ(byAddress.items.size(), 2u);
    EXPECT_EQ(byAddress.items[0].chainId, s("ethereum-sepolia"));
    EXPECT_EQ(byAddress.items[1].chainId, s("bsc-testnet"));
}

// Paging by offset needs entries with equal sort keys to come back in the same order on each
// query. Otherwise one near a window boundary could show up twice or be skipped. The index is
// padded to twelve digits, which gives the ninety addresses one length and keeps them distinct.
TEST_F(PermissionlessCatalog, EqualRanksKeepListingOrderAcrossWindows)
{
    // 90 entries of volume 0 after the synthetic ones: consecutive windows cover them once.
    for (int i = 0; i < 90; ++i)
        ASSERT_TRUE(catalog.submitPermissionlessListing(kOwn, QStringLiteral("zarn1tequal%1").arg(i, 12, 10, QLatin1Char('0')), 8,
                                                        QStringLiteral("Equal %1").arg(i), QStringLiteral("EQ%1").arg(i))
                        .listed);
    for (ZarnCatalogFilterMode mode : {ZarnCatalogFilterMode::allByVolume, ZarnCatalogFilterMode::newListings}) {
        QSet<QString> seen;
        QStringList order;
        // Offsets run 0, 40 and so on up to 280, where the last ten of 290 entries arrive. The
        // loop ends only when hasMore turns false.
        for (int offset = 0;; offset += 40) {
            const auto w = catalog.queryContinuousWindow({}, mode, offset, {});
            for (const auto &e : w.items) {
                EXPECT_FALSE(seen.contains(e.canonicalId)) << e.canonicalId.toStdString();
                seen.insert(e.canonicalId);
                order << e.symbol;
            }
            if (!w.hasMore)
                break;
        }
        EXPECT_EQ(seen.size(), 290);
        if (mode == ZarnCatalogFilterMode::allByVolume) {
            // The 200 synthetic entries fill positions 0 to 199, so position 200 holds the first
            // listing with volume 0.
            EXPECT_EQ(order.mid(200, 3), (QStringList{s("EQ0"), s("EQ1"), s("EQ2")}));
        }
    }

    // Favourites are kept by plain string, so an id that matches no entry can be toggled too.
    catalog.toggleFavorite(s("x"));
    EXPECT_TRUE(catalog.isFavorite(s("x")));
    catalog.toggleFavorite(s("x"));
    EXPECT_FALSE(catalog.isFavorite(s("x")));
}

TEST_F(PermissionlessCatalog, TheListModelGrowsByWindowsAndListsFromTheForm)
{
    ZarnPermissionlessCatalogModel model(catalog);
    model.resetAndLoad();
    EXPECT_EQ(model.rowCount(), 41) << "40 entries and the loading row";
    EXPECT_TRUE(model.isFooter(40));
    EXPECT_EQ(model.summary(), s("Toplam Eşleşen: 200 · Yüklü: 40 · Kesintisiz Sanal Liste (Sayfa Numarası Yok · Listeleme Güvenilirlik Garantisi Değildir)"));
    EXPECT_TRUE(model.canFetchMore({}));
    // The first forty rows plus four windows of forty make 200. The loading row goes once nothing
    // is left to fetch, so the count is not 201.
    for (int i = 0; i < 4; ++i)
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 200);
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(model.entryAt(199)->symbol, s("TKN199"));
    EXPECT_EQ(ZarnPermissionlessCatalogModel::subtitle(*model.entryAt(0)),
              s("zarn-testnet-lab-1 · 8d · SENTETİK TEST · Doğrulanmış test ağında alınıp satılabilir · Hacim: 20000"));

    // A cleared favourite stays in view until the next reload.
    model.toggleFavorite(3);
    // Changing the filter reloads the list, and row numbers now refer to the filtered result: row
    // 0 is the entry that was row 3 before.
    model.setFilterMode(ZarnCatalogFilterMode::favoritesOnly);
    ASSERT_EQ(model.rowCount(), 1);
    model.toggleFavorite(0);
    EXPECT_EQ(model.rowCount(), 1);
    model.resetAndLoad();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.summary().startsWith(s("Toplam Eşleşen: 0 ·")));

    model.setFilterMode(ZarnCatalogFilterMode::allByVolume);
    bool listed = false;
    EXPECT_EQ(model.submit(s("zarn1tnewcoin0000000001"), s("8"), s("New Coin"), s("NEWC"), s(" "), &listed),
              s("Listelendi (Merkezi Onaysız · 0 Ücret): NEWC [Doğrulanmış test ağında alınıp satılabilir]"));
    EXPECT_TRUE(listed);
    // The total rises from 200 to 201 without a call to resetAndLoad, so an accepted submission
    // refreshes the model itself.
    EXPECT_EQ(model.total(), 201);
    // Decimals arrive as form text. A value that is not a whole number is reported with the range
    // code, not with a separate parsing error.
    EXPECT_EQ(model.submit(s("zarn1tnewcoin0000000002"), s("8.5"), s("New Coin"), s("NEWD"), {}, &listed),
              s("Listeleme Reddedildi: INVALID_DECIMALS_RANGE"));
    EXPECT_FALSE(listed);
    // submit takes no chain argument. It lists on the selected chain, so the kind of address
    // accepted a moment ago is now refused.
    model.setSelectedChainId(s("bitcoin-testnet4"));
    EXPECT_EQ(model.submit(s("zarn1tnewcoin0000000003"), s("8"), s("Btc Side"), s("BSIDE"), {}),
              s("Listeleme Reddedildi: INVALID_CONTRACT_ADDRESS_FOR_CHAIN"));
}

} // namespace
