/*
 * Drives the bridge page through its real widgets, found by object name, and checks what the
 * labels then show and what the controller and engine hold. The fixture builds a new page for each
 * test on a fake clock that moves only when a test advances it. Mints depend on that clock: two
 * equal mints in one millisecond share a hash and the second is refused as a replay, so tests step
 * the clock before a mint that should succeed after an earlier one.
 */
#include "markets/ui/cross_chain_bridge_page.h"

#include "fakes/fake_clock.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/platform.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

class CrossChainBridgePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>();
        // The fake clock goes in before the page is built, so that the page cannot pick up real
        // time while it is constructed.
        Platform::setClock(clock);
        page = std::make_unique<ZarnCrossChainBridgePage>();
        page->resize(480, 1000);
        page->show();
    }
    void TearDown() override
    {
        // The page goes first, while the fake clock it ran with is still installed.
        page.reset();
        Platform::reset();
    }
    // findChild matches the object name exactly and returns null when no child has it, so these
    // names must change together with the page's.
    QString text(const char *name) { return page->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    void press(const char *name) { page->findChild<QAbstractButton *>(QString::fromLatin1(name))->click(); }
    void setAmount(const char *amount) { page->findChild<QLineEdit *>(s("bridge-amount-field"))->setText(s(amount)); }
    double balance() const { return page->controller()->walletBalance(); }

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<ZarnCrossChainBridgePage> page;
};

TEST_F(CrossChainBridgePageTest, FirstHtlcPressMintsThenSettles)
{
    // Plain words on screen; the protocol terms only in the tooltips.
    EXPECT_EQ(text("page-title"), zarnTr(s("ZARN X · Zincirler arası köprü (deneme)")));
    for (QLabel *l : page->findChildren<QLabel *>())
        for (const char *term : {"HTLC", "Quorum", "Mint", "Tanık İmzası", "PoR"})
            EXPECT_FALSE(l->text().contains(s(term))) << l->text().toStdString();
    for (auto *b : page->findChildren<ZarnKitButton *>())
        for (const char *term : {"HTLC", "Mint", "2/3"})
            EXPECT_FALSE(b->displayedLabel().contains(s(term))) << b->displayedLabel().toStdString();
    EXPECT_EQ(page->findChild<QAbstractButton *>(s("bridge-htlc-button"))->toolTip(), s("HTLC"));
    EXPECT_EQ(page->findChild<QLineEdit *>(s("bridge-preimage-field"))->echoMode(), QLineEdit::Normal);
    press("bridge-htlc-button");
    // The press mints 250, which lifts the reserve from 2500 to 2750, and then swaps 50 away,
    // which leaves 200 in the wallet.
    EXPECT_EQ(text("bridge-wallet-balance"), zarnTrf(s("• Cüzdan {0} Bakiyesi: {1} {0}"), {s("wUSDT"), s("200.0000")}));
    EXPECT_EQ(text("bridge-reserve-wusdt"),
              zarnTrf(s("• wUSDT Kilitli Rezerv: {0} USDT (Teminat: %{1})"), {s("2750.00"), s("100")}));
    const QString status = text("bridge-status-text");
    // The contract id follows the #, so only the text around it is compared.
    EXPECT_TRUE(status.startsWith(s("HTLC Atomik Takas Tamamlandı (#"))) << status.toStdString();
    EXPECT_TRUE(status.contains(s("Durum: SETTLED"))) << status.toStdString();
    // Leaves a picture to look at; the result of save is not checked, so a path that cannot be
    // written does not fail the test.
    page->grab().save(s("/tmp/cross_chain_bridge_page.png"));

    // Again, same asset and preimage: the settled contract is replaced, no mint needed.
    clock->advance(std::chrono::milliseconds(1));
    press("bridge-htlc-button");
    EXPECT_DOUBLE_EQ(balance(), 150);
    EXPECT_EQ(page->controller()->engine().htlcContracts().size(), 1u);
}

TEST_F(CrossChainBridgePageTest, MintAmounts)
{
    struct Case {
        const char *amount;
        double minted;        // whole assets added to the wallet
        const char *status;   // exact status, or "" for a success
    };
    // Text that is not a whole number, such as 12.5 or nothing, mints 100, while outer spaces, a
    // plus sign and 0x hex are accepted. One asset is 100'000'000 units, so 90'000'000'000 assets
    // make 9e18 units, inside the 64-bit maximum of about 9.22e18, and 92233720369 would pass it.
    // The rows share one page, so the reserve has room for that largest mint only once.
    const Case cases[] = {
        {"12.5", 100, ""},
        {"", 100, ""},
        {" +7 ", 7, ""},
        {"0x10", 16, ""},
        {"0", 0, "Hata: Geçersiz değer: Basım miktarı pozitif olmalıdır."},
        {"-5", 0, "Hata: Geçersiz değer: Basım miktarı pozitif olmalıdır."},
        {"90000000000", 90'000'000'000, ""},
        {"90000000001", 0, "Hata: Geçersiz değer: Basım miktarı çok büyük."},
        {"92233720369", 0, "Hata: Geçersiz değer: Basım miktarı çok büyük."},
        {"99999999999999999999999", 0, "Hata: Geçersiz değer: Basım miktarı çok büyük."},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.amount);
        clock->advance(std::chrono::milliseconds(1));
        const double before = balance();
        // A copy taken before the press, so that a refused mint can be shown to leave the supply
        // as it was.
        const auto reserves = page->controller()->engine().reserves();
        setAmount(k.amount);
        press("bridge-mint-button");
        EXPECT_DOUBLE_EQ(balance() - before, k.minted);
        const QString status = text("bridge-status-text");
        if (*k.status) {
            EXPECT_EQ(status, s(k.status));
            EXPECT_EQ(page->controller()->engine().reserves().at(s("wUSDT")).wrappedSupplyUnits,
                      reserves.at(s("wUSDT")).wrappedSupplyUnits);
        } else {
            EXPECT_TRUE(status.startsWith(s("1:1 Köprü Basımı Başarılı:\n{\n  "))) << status.toStdString();
        }
    }
}

TEST_F(CrossChainBridgePageTest, ReplayInOneMillisecondAndFailedCycle)
{
    setAmount("10");
    press("bridge-mint-button");
    press("bridge-mint-button"); // same millisecond, same hash
    EXPECT_TRUE(text("bridge-status-text").startsWith(s("Hata: "))) << text("bridge-status-text").toStdString();
    EXPECT_DOUBLE_EQ(balance(), 10);

    auto *combo = page->findChild<QComboBox *>(s("bridge-asset-combo"));
    combo->setCurrentIndex(1);
    EXPECT_EQ(page->controller()->selectedAsset(), s("wBTC"));
    EXPECT_EQ(text("bridge-wallet-balance"), zarnTrf(s("• Cüzdan {0} Bakiyesi: {1} {0}"), {s("wBTC"), s("0.0000")}));
    clock->advance(std::chrono::milliseconds(1));
    press("bridge-htlc-button"); // mints 10 wBTC, then 50 are missing
    EXPECT_TRUE(text("bridge-status-text").startsWith(s("HTLC Hatası: ")));
    // The mint is not undone when the swap after it fails: the 10 new wBTC stay in the wallet.
    EXPECT_DOUBLE_EQ(balance(), 10);

    // An empty preimage still completes a cycle.
    combo->setCurrentIndex(0);
    page->findChild<QLineEdit *>(s("bridge-preimage-field"))->setText(QString());
    clock->advance(std::chrono::milliseconds(1));
    // The wallet holds 10 wUSDT from the start of this test and the swap needs 50, so the mint
    // made on the way must bring at least 40.
    setAmount("100");
    press("bridge-htlc-button");
    EXPECT_TRUE(text("bridge-status-text").contains(s("SETTLED")));
}

} // namespace
} // namespace zarn::test
