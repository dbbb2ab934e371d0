/*
 * Drives the live transfer page through its named child widgets and checks both what the labels
 * show and what the ledger in ZarnRpcService holds afterwards. The tests fill in inputs, click the
 * send button, then read status, balance, nonce and block height. Ledger and node configuration
 * are shared state, so the fixture resets both before each test, while pages built within one test
 * work on the same ledger. The sender's expected address is derived from the configured demo
 * phrase, not read from the page.
 */
#include "chain/ui/live_transfer_page.h"
#include "chain/node/node_configuration.h"
#include "chain/node/rpc_service.h"
#include "fakes/fake_clipboard.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/platform.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/bip39.h"
#include "support/shown_codes.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarn;

namespace {

// The names passed to the helpers below are object names of child widgets, so renaming a widget in
// the page breaks these lookups.
class NodeTransferPage : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests expect exact nonces, balances and block numbers, so ledger state must not
        // carry over. The reset has to come before a page is built, because building one funds the
        // demo identity.
        ZarnRpcService::resetSharedStateForTests();
        NodeConfiguration::reset();
        Platform::setClipboard(clipboard);
    }
    void TearDown() override
    {
        ZarnRpcService::resetSharedStateForTests();
        Platform::reset();
    }

    static QString text(QWidget &page, const char *name)
    {
        // A missing label yields a marker with its name, so the comparison fails with a readable
        // message instead of dereferencing null.
        auto *l = page.findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }
    static void set(QWidget &page, const char *name, const QString &value)
    {
        // Precondition: the name belongs to a QLineEdit of the page, because the result of
        // findChild is used directly.
        page.findChild<QLineEdit *>(QString::fromLatin1(name))->setText(value);
    }
    static void send(QWidget &page)
    {
        // Clicks the button rather than calling the controller, so the page's own wiring is tested
        // too. The tests read the labels straight after this returns.
        QTest::mouseClick(page.findChild<QAbstractButton *>(QStringLiteral("transfer-send-button")), Qt::LeftButton);
    }
    static QString demoAddress()
    {
        // Reads the configuration at the time of the call, so the result follows
        // NodeConfiguration::set() and reset().
        const auto seed = ZarnBip39::mnemonicToSeed(NodeConfiguration::current().demoRecoveryPhrase);
        return ZarnAddressEngine::deriveIdentity(seed.span()).address;
    }

    // Shared with Platform, so a test can read back what the page copied.
    std::shared_ptr<test::FakeClipboard> clipboard = std::make_shared<test::FakeClipboard>();
};

} // namespace

// Four sends on one page trace the counters: the first two go into blocks 1 and 2 with nonces 0
// and 1, the last two run under the phase-2 preview and raise the nonce but not the ledger height.
TEST_F(NodeTransferPage, FirstSendIsBlockOneWithNonceZeroAndTheNextBlockTwo)
{
    ZarnLiveTransferPage page(250.0);
    const QString address = demoAddress();
    EXPECT_EQ(text(page, "transfer-identity-address"), QStringLiteral("ZARN Adresi: ") + address);
    // One coin is 100,000,000 units, so 250 coins are 25,000,000,000.
    EXPECT_EQ(ZarnRpcService::sharedLedger().balanceUnitsOf(address), 25'000'000'000);
    EXPECT_EQ(text(page, "transfer-balance-chip"), QStringLiteral("Bakiye: 250.00000000 ZARN"));
    EXPECT_EQ(text(page, "transfer-nonce-chip"), QStringLiteral("Nonce: 0"));
    EXPECT_EQ(text(page, "transfer-height-chip"), QStringLiteral("Blok: #1"));

    send(page);
    EXPECT_EQ(text(page, "transfer-status"), QStringLiteral("İmzalı işlem doğrulandı ve Blok #1 içine işlendi."));
    ASSERT_TRUE(page.controller().lastTransaction());
    EXPECT_EQ(page.controller().lastTransaction()->nonce, 0);
    EXPECT_EQ(page.controller().lastTransaction()->recipient, QStringLiteral("ZARN1b000000000000000000000000000000000000099"));
    // The untouched form sends 10 coins with a fee of 0.001, and 250 - 10 - 0.001 leaves the
    // 239.999 shown in the balance chip.
    EXPECT_EQ(page.controller().lastTransaction()->amountUnits, 1'000'000'000);
    EXPECT_EQ(page.controller().lastTransaction()->feeUnits, 100'000);
    EXPECT_FALSE(page.controller().statusIsError());
    EXPECT_EQ(text(page, "transfer-nonce-chip"), QStringLiteral("Nonce: 1"));
    EXPECT_EQ(text(page, "transfer-balance-chip"), QStringLiteral("Bakiye: 239.99900000 ZARN"));
    EXPECT_EQ(text(page, "transfer-last-tx-id"), QStringLiteral("TX ID: ") + page.controller().lastTransaction()->txId);
    // The hash is computed with height 1, the block that took the transfer, although the ledger
    // has already moved on to the next one.
    EXPECT_EQ(text(page, "transfer-last-block-hash"),
              QStringLiteral("Blok Özeti: ") + ZarnLocalLedgerEngine::blockHashFor(page.controller().lastTransaction()->txId, 1));

    // Comma decimal separator, second transfer.
    set(page, "transfer-amount-input", QStringLiteral(" 1,5 "));
    // Blanks around the number are dropped and the comma counts as the decimal point, so the input
    // becomes 150,000,000 units.
    send(page);
    EXPECT_EQ(text(page, "transfer-status"), QStringLiteral("İmzalı işlem doğrulandı ve Blok #2 içine işlendi."));
    EXPECT_EQ(page.controller().lastTransaction()->nonce, 1);
    EXPECT_EQ(page.controller().lastTransaction()->amountUnits, 150'000'000);

    // The fee phase in words; its code only in the tooltip, after the words.
    auto *phase = page.findChild<QLabel *>(QStringLiteral("transfer-phase2-subtitle"));
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(phase->text(), zarnTrf(QStringLiteral("Ücret dağılımı, 1. aşama: tamamı dört kurucuya, eşit paylarla (kişi başı {0})"),
                                     {zarnPercent(25, 0)}));
    EXPECT_EQ(phase->toolTip(), zarnWithCode(phase->text(), QStringLiteral("PHASE_1")));

    // Phase-2 preview: receipts at the override height, the ledger height stays.
    page.findChild<QCheckBox *>(QStringLiteral("transfer-phase2-switch"))->setChecked(true);
    // 70 percent over four founders is 17.5 each, hence one decimal place for that figure and none
    // for the others.
    EXPECT_EQ(phase->text(),
              zarnTrf(QStringLiteral("Ücret dağılımı, 2. aşama: {0} dört kurucuya (kişi başı {1}), {2} PoW/PoS güvenlik katkısına"),
                      {zarnPercent(70, 0), zarnPercent(17.5, 1), zarnPercent(30, 0)}));
    EXPECT_EQ(phase->toolTip(), zarnWithCode(phase->text(), QStringLiteral("PHASE_2")));
    // Joined into one string so that a failure prints the tooltips concerned; empty means there
    // are none.
    EXPECT_EQ(zarn::test::bareCodeTooltips(&page).join(QLatin1Char('\n')).toStdString(), std::string());
    EXPECT_EQ(text(page, "transfer-height-chip"), QStringLiteral("Blok: #103636800"));
    // The fee is still 0.001: 70 percent of it is 0.0007, a quarter of that 0.000175, and the
    // remaining 30 percent 0.0003.
    EXPECT_EQ(text(page, "transfer-preview-founders"),
              QStringLiteral("• 4 Kurucu Toplam Payı: 0.00070000 ZARN (Kurucu başı: 0.00017500 ZARN)"));
    EXPECT_EQ(text(page, "transfer-preview-security"), QStringLiteral("• PoW/PoS Güvenlik Katkısı Payı: 0.00030000 ZARN"));
    // Both sends name the same override block, and the ledger height stays at the 3 reached by the
    // two ordinary transfers. Each still uses up a nonce, first 2 and then 3.
    send(page);
    send(page);
    EXPECT_EQ(text(page, "transfer-status"), QStringLiteral("İmzalı işlem doğrulandı ve Blok #103636800 içine işlendi."));
    EXPECT_EQ(ZarnRpcService::sharedLedger().height(), 3);
    EXPECT_EQ(page.controller().lastTransaction()->nonce, 3);

    // Copying the signed JSON.
    QTest::mouseClick(page.findChild<QAbstractButton *>(QStringLiteral("transfer-copy-button")), Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), page.controller().lastTransaction()->toJsonString());
}

// All cases run on one page, so a refusal that left something behind would also spoil the cases
// after it.
TEST_F(NodeTransferPage, InputErrorsAndRefusalsChangeNothing)
{
    ZarnLiveTransferPage page(250.0);
    const QString address = demoAddress();
    struct Case {
        const char *name;
        QString recipient, amount, fee;
        QString status;
    };
    // The first three fail the input checks and their status starts with "Hata"; the last two get
    // past those and are refused with the Fail-Closed text. An amount of 250 alone would fit the
    // balance, but the fee takes the total to 250.001.
    const std::vector<Case> cases = {
        {"bad recipient", QStringLiteral("ZARN1xyz"), QStringLiteral("1"), QStringLiteral("0.001"),
         QStringLiteral("Hata: Alıcı adresi ZARN1 ile başlayan 45 karakterli geçerli bir ZARN adresi olmalıdır.")},
        {"amount no number", QStringLiteral("ZARN1d000000000000000000000000000000000000077"), QStringLiteral("abc"),
         QStringLiteral("0.001"), QStringLiteral("Hata: Tutar ve ağ ücreti sıfırdan büyük olmalıdır.")},
        {"empty fee", QStringLiteral("ZARN1d000000000000000000000000000000000000077"), QStringLiteral("1"), QString(),
         QStringLiteral("Hata: Tutar ve ağ ücreti sıfırdan büyük olmalıdır.")},
        {"more than the balance", QStringLiteral("ZARN1d000000000000000000000000000000000000077"), QStringLiteral("250"),
         QStringLiteral("0.001"), QStringLiteral("İşlem reddedildi (Fail-Closed): INSUFFICIENT_BALANCE")},
        {"to itself", address, QStringLiteral("1"), QStringLiteral("0.001"),
         QStringLiteral("İşlem reddedildi (Fail-Closed): Gönderici ve alıcı ZARN adresi aynı olamaz.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set(page, "transfer-recipient-input", c.recipient);
        set(page, "transfer-amount-input", c.amount);
        set(page, "transfer-fee-input", c.fee);
        send(page);
        EXPECT_EQ(text(page, "transfer-status"), c.status);
        EXPECT_TRUE(page.controller().statusIsError());
        // A refusal must end the busy state just as a success does.
        EXPECT_FALSE(page.controller().busy());
        EXPECT_EQ(text(page, "transfer-balance-chip"), QStringLiteral("Bakiye: 250.00000000 ZARN"));
        EXPECT_EQ(ZarnRpcService::sharedLedger().nonceOf(address), 0);
        EXPECT_FALSE(page.controller().lastTransaction());
    }
    // An empty fee previews the split of 0.001 coin.
    EXPECT_EQ(text(page, "transfer-preview-title"), QStringLiteral("Adım 409 Canlı Ücret Dağılımı Önizlemesi (0.00100000 ZARN):"));
    // In phase 1 the founders get the whole fee, so 0.001 over four is 0.00025 each.
    EXPECT_EQ(text(page, "transfer-preview-founders"),
              QStringLiteral("• 4 Kurucu Toplam Payı: 0.00100000 ZARN (Kurucu başı: 0.00025000 ZARN)"));
    EXPECT_EQ(text(page, "transfer-preview-vesting"),
              QStringLiteral("• Kurucu Hakediş (Vesting): Ay #0 · Açılan: 400000 ZARN / Kilitli: 11600000 ZARN"));
}

TEST_F(NodeTransferPage, SendBeforeTheIdentityDoesNothingAndClosingZeroesTheSeed)
{
    // This bare controller has not been given an identity, whereas a page has one as soon as it is
    // built. Without it a send returns with no status text and no new block.
    ZarnLiveTransferController early(250.0);
    test::runTask(early.signAndExecuteTransfer());
    EXPECT_TRUE(early.status().isEmpty());
    EXPECT_EQ(ZarnRpcService::sharedLedger().height(), 1);

    auto page = std::make_unique<ZarnLiveTransferPage>(250.0);
    ASSERT_TRUE(page->controller().identity());
    EXPECT_FALSE(page->controller().seedCleared());
    // The page object stays alive after close(), so the cleared seed is the result of closing, not
    // of the destructor.
    page->close();
    EXPECT_TRUE(page->controller().seedCleared());
    send(*page); // a closed page signs nothing
    EXPECT_EQ(ZarnRpcService::sharedLedger().height(), 1);

    // A second page finds the identity funded and moves nothing.
    const qint64 genesis = ZarnRpcService::sharedLedger().balanceUnitsOf(QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount));
    // Asks for 999, but the identity still holds the 250 from the first page, so the genesis
    // account pays nothing more and the chip keeps showing 250.
    ZarnLiveTransferPage again(999.0);
    EXPECT_EQ(ZarnRpcService::sharedLedger().balanceUnitsOf(QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount)), genesis);
    EXPECT_EQ(text(again, "transfer-balance-chip"), QStringLiteral("Bakiye: 250.00000000 ZARN"));
}

TEST_F(NodeTransferPage, DemoPhraseIsABuildSettingThatTestsCanReplace)
{
    EXPECT_TRUE(ZarnBip39::isValidMnemonic(NodeConfiguration::builtIn().demoRecoveryPhrase));
    EXPECT_EQ(NodeConfiguration::builtIn().demoRecoveryPhrase.split(QLatin1Char(' ')).size(), 12);
    NodeConfiguration config = NodeConfiguration::builtIn();
    config.demoRecoveryPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
    NodeConfiguration::set(config);
    ZarnLiveTransferPage page(250.0);
    // Both sides use the replacement phrase here. After reset() the helper derives from the
    // built-in phrase again while the page keeps the identity it was built with, so the two
    // differ.
    EXPECT_EQ(page.controller().identity()->address, demoAddress());
    NodeConfiguration::reset();
    EXPECT_NE(page.controller().identity()->address, demoAddress());
}
