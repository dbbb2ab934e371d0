/*
 * Drives the catalog page as a user would, with clicks, typing and scrolling, and reads the
 * outcome from its labels, its model and the catalog behind it. The fixture fills the catalog with
 * 200 entries, and each test calls open() once its extra entries are in place. The model loads 40
 * rows at a time as the list nears its end, so loaded and matching counts differ. Widgets are
 * found by object name, which makes those names part of what the page must keep.
 */
#include "markets/ui/permissionless_catalog_and_listing_page.h"

#include "fakes/fake_clock.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/platform.h"
#include "support/async.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarn;
using namespace zarn::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

class PermissionlessCatalogPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The clock is installed before the catalog is loaded and the page is built, so both run
        // under the fake time.
        Platform::setClock(clock);
        catalog.loadBulkSyntheticScaleEntries();
    }
    void TearDown() override
    {
        // The page goes first, while the catalog and the fake clock still exist. Deletions that Qt
        // has postponed are then carried out before the platform is reset, so that no widget
        // outlives the test's setup.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::reset();
    }
    void open()
    {
        page = std::make_unique<ZarnPermissionlessCatalogAndListingPage>(catalog);
        // The fixed size and the processed events give the list its layout and scroll range.
        // Scroll offsets and click positions in the tests depend on both.
        page->resize(560, 900);
        page->show();
        QCoreApplication::processEvents();
    }
    template <typename T = QWidget>
    T *find(const char *name)
    {
        T *w = page->findChild<T *>(s(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListView *list() { return find<QListView>("catalog-list"); }
    QString summary() { return find<QLabel>("catalog-summary")->text(); }
    // Goes to the present maximum and lets the page react. Loading more rows raises the maximum,
    // so reaching the real end takes repeated calls.
    void scrollToEnd()
    {
        list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    // Overwrites all four fields and submits. The chain is not among them: it follows from the
    // chain chip selected at the time.
    void fillForm(const char *symbol, const char *name, const char *address, const char *decimals = "8")
    {
        find<QLineEdit>("catalog-symbol-field")->setText(s(symbol));
        find<QLineEdit>("catalog-name-field")->setText(s(name));
        find<QLineEdit>("catalog-contract-field")->setText(s(address));
        find<QLineEdit>("catalog-decimals-field")->setText(s(decimals));
        QTest::mouseClick(find<ZarnKitButton>("catalog-submit-button"), Qt::LeftButton);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Declared before the page, which works on this same object, so that it is also destroyed
    // after it.
    ZarnUnlimitedPermissionlessAssetCatalog catalog;
    std::unique_ptr<ZarnPermissionlessCatalogAndListingPage> page;
};

TEST_F(PermissionlessCatalogPageTest, OpensOnTheFirstWindowAndLoadsMoreNearTheEnd)
{
    open();
    EXPECT_EQ(find<QLabel>("page-title")->text(), zarnTr(s("Sınırsız İzinsiz Varlık Kataloğu")));
    EXPECT_EQ(page->model()->entryAt(0)->symbol, s("TKN0"));
    // All 200 entries match, but just the first window of 40 is loaded.
    EXPECT_EQ(summary(), zarnTr(s("Toplam Eşleşen: 200 · Yüklü: 40 · Kesintisiz Sanal Liste (Sayfa Numarası Yok · Listeleme Güvenilirlik Garantisi Değildir)")));
    EXPECT_TRUE(find<QPushButton>("catalog-chip-volume")->isChecked());
    EXPECT_TRUE(find<QPushButton>("catalog-chip-all-chains")->isChecked());
    for (const char *chip : {"catalog-chip-chain-zarn-testnet-lab-1", "catalog-chip-chain-bitcoin-testnet4",
                             "catalog-chip-chain-ethereum-sepolia"})
        ASSERT_NE(find<QPushButton>(chip), nullptr);
    EXPECT_EQ(find<QPushButton>("catalog-chip-chain-bitcoin-testnet4")->text(), s("tBTC"));
    EXPECT_FALSE(find<QWidget>("catalog-listing-form")->isVisible());
    page->grab().save(s("/tmp/permissionless_catalog.png"));

    // Near the end of the 40 rows, not before.
    QScrollBar *bar = list()->verticalScrollBar();
    // The two positions bracket the loading threshold: 400 before the end must load nothing, 200
    // before the end must add one window of 40.
    bar->setValue(bar->maximum() - 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->model()->loadedCount(), 40);
    bar->setValue(bar->maximum() - 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->model()->loadedCount(), 80);
    EXPECT_TRUE(summary().contains(s("· Yüklü: 80 ·")));

    // The star flips the favourite in place.
    const QModelIndex first = page->model()->index(0);
    // The list was left scrolled down, so the first row has to be brought back into view before
    // its rectangle can be clicked.
    list()->scrollTo(first);
    QCoreApplication::processEvents();
    // The star is painted by the delegate and is no widget, so its place is worked out from the
    // row's rectangle. That rectangle is in viewport coordinates, and the click goes to the
    // viewport for the same reason.
    const QRect star = ZarnPermissionlessCatalogDelegate::starRect(list()->visualRect(first));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, star.center());
    EXPECT_TRUE(catalog.isFavorite(page->model()->entryAt(0)->canonicalId));
    QTest::mouseClick(find<QPushButton>("catalog-chip-favorites"), Qt::LeftButton);
    EXPECT_EQ(page->model()->loadedCount(), 1);
    EXPECT_TRUE(find<QPushButton>("catalog-chip-favorites")->isChecked());
    EXPECT_FALSE(find<QPushButton>("catalog-chip-volume")->isChecked());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      ZarnPermissionlessCatalogDelegate::starRect(list()->visualRect(page->model()->index(0))).center());
    EXPECT_EQ(page->model()->loadedCount(), 1) << "a cleared star stays in view until the next reload";
    // Clicking the chip that is already selected still reloads, and this drops the row whose star
    // was cleared.
    QTest::mouseClick(find<QPushButton>("catalog-chip-favorites"), Qt::LeftButton);
    EXPECT_EQ(page->model()->loadedCount(), 0);
    EXPECT_TRUE(summary().startsWith(zarnTr(s("Toplam Eşleşen: 0 · Yüklü: 0 · Kesintisiz Sanal Liste (Sayfa Numarası Yok · Listeleme Güvenilirlik Garantisi Değildir)")).left(16)));
}

TEST_F(PermissionlessCatalogPageTest, ListingFromTheFormAndSearchingByAddress)
{
    open();
    QTest::mouseClick(find<ZarnKitButton>("catalog-add-toggle-button"), Qt::LeftButton);
    EXPECT_TRUE(find<QWidget>("catalog-listing-form")->isVisible());
    fillForm("NEWC", "New Coin", "zarn1tnewcoin0000000001");
    EXPECT_EQ(find<QLabel>("catalog-feedback")->text(), s("Listelendi (Merkezi Onaysız · 0 Ücret): NEWC [Doğrulanmış test ağında alınıp satılabilir]"));
    EXPECT_TRUE(find<QLineEdit>("catalog-symbol-field")->text().isEmpty());
    EXPECT_EQ(find<QLineEdit>("catalog-decimals-field")->text(), s("8")) << "decimals keep their text";
    EXPECT_TRUE(summary().contains(s("Toplam Eşleşen: 201")));
    page->grab().save(s("/tmp/permissionless_catalog_form.png"));

    // The selected chain also decides where the form lists. The address has the same form as the
    // one accepted before, but it is no valid address on this chain.
    QTest::mouseClick(find<QPushButton>("catalog-chip-chain-bitcoin-testnet4"), Qt::LeftButton);
    EXPECT_FALSE(find<QPushButton>("catalog-chip-all-chains")->isChecked());
    fillForm("BSIDE", "Btc Side", "zarn1tnewcoin0000000002");
    EXPECT_EQ(find<QLabel>("catalog-feedback")->text(), s("Listeleme Reddedildi: INVALID_CONTRACT_ADDRESS_FOR_CHAIN"));
    EXPECT_EQ(find<QLineEdit>("catalog-symbol-field")->text(), s("BSIDE")) << "a refusal keeps the typed fields";
    // Returns to the chain setting under which such an address was accepted, so that the decimals
    // are the reason for the refusal. Text that is no number is reported as a range error.
    QTest::mouseClick(find<QPushButton>("catalog-chip-all-chains"), Qt::LeftButton);
    fillForm("NEWD", "New Coin", "zarn1tnewcoin0000000003", "eight");
    EXPECT_EQ(find<QLabel>("catalog-feedback")->text(), s("Listeleme Reddedildi: INVALID_DECIMALS_RANGE"));

    // A pasted address shows only its entries, whatever the ranking.
    QTest::mouseClick(find<QPushButton>("catalog-chip-new"), Qt::LeftButton);
    find<QLineEdit>("catalog-search-field")->setText(s("zarn1tasset0000000000000005"));
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->entryAt(0)->symbol, s("TKN5"));
    // The chain filter still applies to an address search, and the entry belongs to another chain.
    QTest::mouseClick(find<QPushButton>("catalog-chip-chain-ethereum-sepolia"), Qt::LeftButton);
    EXPECT_EQ(page->model()->rowCount(), 0);
}

TEST_F(PermissionlessCatalogPageTest, TenThousandEntriesScrollToTheEndWithoutAWidgetPerRow)
{
    // 9,800 listings on top of the 200 loaded ones make 10,000. The counter is padded to 12
    // digits, so each address is unique and of equal length, for example 5 becomes 000000000005.
    for (int i = 0; i < 9800; ++i)
        ASSERT_TRUE(catalog.submitPermissionlessListing(s("zarn-testnet-lab-1"), QStringLiteral("zarn1tscale%1").arg(i, 12, 10, QLatin1Char('0')),
                                                        8, QStringLiteral("Scale %1").arg(i), QStringLiteral("SC%1").arg(i))
                        .listed);
    open();
    // Counted after the page is shown, so that the list's own parts, such as scroll bars, are
    // already included.
    const int widgetsBefore = int(list()->findChildren<QWidget *>().size());
    // 9,960 rows remain after the first window, which takes 249 loads of 40. The bound of 400
    // leaves room and ends the loop if loading ever stops, so the test fails instead of hanging.
    for (int step = 0; step < 400 && page->model()->hasMore(); ++step)
        scrollToEnd();
    EXPECT_FALSE(page->model()->hasMore());
    EXPECT_EQ(page->model()->loadedCount(), 10000);
    // The new listings follow the 200 earlier entries, so row 9999 is the one listed with i =
    // 9799.
    EXPECT_EQ(page->model()->entryAt(9999)->symbol, s("SC9799"));
    list()->scrollToBottom();
    QCoreApplication::processEvents();
    const QModelIndex last = page->model()->index(9999);
    EXPECT_TRUE(list()->viewport()->rect().intersects(list()->visualRect(last)));
    // Maps the last row to its rectangle and back again, which shows that the geometry still holds
    // at the far end of the list.
    EXPECT_EQ(list()->indexAt(list()->visualRect(last).center()), last);
    EXPECT_EQ(int(list()->findChildren<QWidget *>().size()), widgetsBefore) << "rows are painted, not widgets";
}

} // namespace
