/*
 * Drives the wallet creation page by clicking its named child widgets and compares what they show
 * with what the controller holds. A fake random source and a fake clipboard go in through Platform
 * before a page is built, so phrase creation and copying stay under the control of the tests. The
 * tests follow a phrase from creation through the backup check, copying, recovery and closing,
 * then across tabs and role chips, and last cover the reserve configuration hash. Clicks build on
 * the state that earlier clicks left, so their order inside a test matters.
 */
#include "fakes/fake_clipboard.h"
#include "fakes/fake_random.h"
#include "platform/platform.h"
#include "wallet/assets/six_wallet_creation_controller.h"
#include "wallet/ui/six_wallet_creation_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

namespace zarn {
namespace {

using Role = ZarnGovernanceWalletRole;
using Tab = ZarnSixWalletCreationController::Tab;

// Platform holds shared state: SetUp puts the fakes in before the test body builds a page, and
// TearDown resets it so that the next test does not inherit them. The fixture keeps its own shared
// pointers, which lets a test read the clipboard or turn the random source unhealthy while a page
// is in use.
class MultichainGovernanceScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setRandom(m_random);
        Platform::setClipboard(m_clipboard);
    }
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<test::FakeRandomSource> m_random = std::make_shared<test::FakeRandomSource>(7);
    std::shared_ptr<test::FakeClipboard> m_clipboard = std::make_shared<test::FakeClipboard>();
};

TEST_F(MultichainGovernanceScreen, WalletCardHiddenUntilWords3_12_24AreRight)
{
    ZarnSixWalletCreationPage page;
    // Children of a window that was not shown report isVisible() as false, so without show() the
    // checks for hidden widgets would pass for the wrong reason.
    page.show();
    auto *create = page.findChild<QPushButton *>("create-founder-wallet-btn");
    ASSERT_NE(create, nullptr);
    EXPECT_FALSE(page.findChild<QWidget *>("local-24-word-mnemonic-box")->isVisible());
    create->click();

    auto *box = page.findChild<QWidget *>("local-24-word-mnemonic-box");
    ASSERT_TRUE(box->isVisible());
    const QStringList words = page.controller()->generatedWords();
    ASSERT_EQ(words.size(), 24);
    // Labels count words from 1 and the list from 0, so label 12 shows words[11]. The backup check
    // below has the same offset: words 3, 12 and 24 are words[2], words[11] and words[23].
    EXPECT_EQ(page.findChild<QLabel *>("mnemonic-word-12")->text(), "12. " + words[11]);
    auto *card = page.findChild<QWidget *>("created-wallet-founder1");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isVisible());

    auto *w3 = page.findChild<QLineEdit *>("verify-word-3");
    auto *w12 = page.findChild<QLineEdit *>("verify-word-12");
    auto *w24 = page.findChild<QLineEdit *>("verify-word-24");
    auto *confirm = page.findChild<QPushButton *>("confirm-backup-words-btn");
    auto *message = page.findChild<QLabel *>("governance-wallet-message");
    ASSERT_TRUE(w3 && w12 && w24 && confirm && message);

    struct Attempt {
        QString word3, word12, word24;
        bool shown;
    };
    const QString wrong = words[0] == "zoo" ? "abandon" : "zoo";
    // The rows run in order on one page, so the card goes from hidden to shown, hidden and shown
    // again. The fourth row adds outer spaces and upper case and still passes, so neither counts.
    // In the fifth, the thirteenth word stands in for the twelfth; if the phrase held the same
    // word in both places the row would be right by accident, so it then takes the other word.
    const std::vector<Attempt> attempts = {
        {words[2], words[11], wrong, false},
        {wrong, words[11], words[23], false},
        {words[2], "", words[23], false},
        {" " + words[2].toUpper() + " ", words[11], words[23], true},
        // A wrong word hides the card again.
        {words[2], words[12] == words[11] ? wrong : words[12], words[23], false},
        {words[2], words[11], words[23], true},
    };
    for (const auto &a : attempts) {
        SCOPED_TRACE((a.word3 + "/" + a.word12 + "/" + a.word24).toStdString());
        w3->setText(a.word3);
        w12->setText(a.word12);
        w24->setText(a.word24);
        confirm->click();
        EXPECT_EQ(card->isVisible(), a.shown);
        // The error flag is the opposite of the card's visibility: a failed attempt must hide the
        // card and mark the message, and a good one must clear an earlier error.
        EXPECT_EQ(message->property("error").toBool(), !a.shown);
    }
    EXPECT_TRUE(page.findChild<QLabel *>("created-wallet-address-text")->text().startsWith("Adres: ZARN1"));

    // Copy gives only the public values.
    page.findChild<QPushButton *>("copy-wallet-pubkey-btn")->click();
    EXPECT_EQ(m_clipboard->text(), page.controller()->derivedWallet()->publicKeyHex);
    EXPECT_EQ(page.findChild<QLabel *>("governance-copy-notice")->text(), "Yalnızca açık anahtar (pubKey) kopyalandı.");

    // Recovering the generated words for the same role gives the same address.
    const QString address = page.controller()->derivedWallet()->address;
    // Line breaks and extra spaces must work as separators between words. The address was saved
    // beforehand because derivedWallet() reflects the recovery from here on.
    page.findChild<QPlainTextEdit *>("recover-24-words-input")->setPlainText(words.join("\n  "));
    page.findChild<QPushButton *>("recover-wallet-btn")->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(page.controller()->derivedWallet()->address, address);
    EXPECT_TRUE(page.findChild<QWidget *>("created-wallet-founder1")->isVisible());
    EXPECT_EQ(message->text(), "Kurtarma doğrulandı! Kurucu 1 Cüzdanı deterministik adresi geri yüklendi (Testnet "
                               "alanı, Mainnet anahtarından tamamen ayrı).");

    // The page lives on the stack and close() does not destroy it, so it can still be queried.
    // Closing has to wipe the phrase, the derived wallet and the typed recovery words, or they
    // would stay readable for as long as the page object exists.
    page.close();
    EXPECT_TRUE(page.controller()->generatedWords().isEmpty());
    EXPECT_FALSE(page.controller()->derivedWallet().has_value());
    EXPECT_TRUE(page.findChild<QPlainTextEdit *>("recover-24-words-input")->toPlainText().isEmpty());
}

TEST_F(MultichainGovernanceScreen, TabsShareThePhraseAndChipsResetIt)
{
    ZarnSixWalletCreationPage page;
    page.show();
    auto *tabs = page.findChild<QTabBar *>("governance-tabs");
    ASSERT_NE(tabs, nullptr);
    page.findChild<QPushButton *>("role-chip-founder3")->click();
    EXPECT_EQ(page.controller()->selectedRole(), Role::founder3);
    page.findChild<QPushButton *>("create-founder-wallet-btn")->click();
    EXPECT_EQ(page.controller()->derivedWallet()->role, Role::founder3);

    // The phrase box survives the change of tab, while the founder chips disappear. The next click
    // moves the selected role to the liquidity wallet and gives a wallet with that role's
    // derivation path.
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(page.findChild<QWidget *>("local-24-word-mnemonic-box")->isVisible());
    EXPECT_FALSE(page.findChild<QPushButton *>("role-chip-founder1")->isVisible());
    page.findChild<QPushButton *>("create-liquidity-wallet-btn")->click();
    EXPECT_EQ(page.controller()->selectedRole(), Role::liquidityWallet);
    EXPECT_EQ(page.controller()->derivedWallet()->derivationPath, "m/44'/9999'/120'/0'");

    // Back on the founder tab the chips fall back to founder 1.
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(page.findChild<QPushButton *>("role-chip-founder1")->isChecked());
    EXPECT_EQ(page.controller()->roleForTab(Tab::founder), Role::founder1);
    // Picking another founder drops the derived wallet and hides the phrase box, so nothing made
    // for the earlier role can be taken for founder 2's.
    page.findChild<QPushButton *>("role-chip-founder2")->click();
    EXPECT_FALSE(page.findChild<QWidget *>("local-24-word-mnemonic-box")->isVisible());
    EXPECT_FALSE(page.controller()->derivedWallet().has_value());

    // A failing random source makes no phrase.
    m_random->setHealthy(false);
    // The outcome must be an empty word list together with the error flag, not a phrase built from
    // partial random data.
    page.findChild<QPushButton *>("create-founder-wallet-btn")->click();
    EXPECT_TRUE(page.controller()->generatedWords().isEmpty());
    EXPECT_TRUE(page.controller()->walletMessageIsError());

    // Both words are in the BIP39 list, but only two are given where 24 are needed, so the count
    // alone is enough to refuse them.
    page.findChild<QPlainTextEdit *>("recover-24-words-input")->setPlainText("abandon abandon");
    page.findChild<QPushButton *>("recover-wallet-btn")->click();
    EXPECT_EQ(page.findChild<QLabel *>("governance-wallet-message")->text(),
              "Geçerli 24 kelimelik BIP39 kurtarma ifadesi girin.");
}

TEST_F(MultichainGovernanceScreen, ReservePreparesHashAndClearsItOnError)
{
    ZarnSixWalletCreationPage page;
    page.show();
    page.findChild<QTabBar *>("governance-tabs")->setCurrentIndex(1);
    const QStringList keys = {QString(64, 'a'), QString(64, 'b'), QString(64, 'c'), QString(64, 'd')};
    page.findChild<QLineEdit *>("reserve-address-input")->setText("ZARN1" + QString(40, 'e'));
    for (int i = 0; i < 4; ++i)
        page.findChild<QLineEdit *>(QStringLiteral("founder%1-pubkey-input").arg(i + 1))->setText(keys[i]);
    auto *build = page.findChild<QPushButton *>("build-reserve-multisig-config-btn");
    auto *hash = page.findChild<QLabel *>("reserve-config-hash-text");
    build->click();
    ASSERT_TRUE(hash->isVisible());
    // The expected hash comes from the same engine, not from a fixed literal. A match shows that
    // the page passes on the address, the keys and its default chain id unchanged; it does not
    // check the hash value on its own.
    const auto v5 = ZarnSixWalletGovernanceEngine::buildChainMultisigConfigEnvelope(
        "ZARN1" + QString(40, 'e'), keys, "zarn-testnet-v5-private-4host",
        ZarnSixWalletGovernanceEngine::pinnedGenesisHash("zarn-testnet-v5-private-4host"));
    EXPECT_EQ(hash->text(), "Zincir Yapılandırma Özeti (SHA-256): " + QString::fromStdString(v5["configHash"]));

    // The address and keys stay as they were, so a different hash can come only from the chain.
    // The second click is there to compute it again.
    page.controller()->setChainId("zarn-testnet-lab-1");
    build->click();
    EXPECT_NE(hash->text(), "Zincir Yapılandırma Özeti (SHA-256): " + QString::fromStdString(v5["configHash"]));

    // Founder 4 now repeats founder 1's key in upper case, and a change of case must not turn it
    // into a fourth distinct key. The failed build has to clear both the label and the
    // controller's hash, or the hash of the earlier build would still look current.
    page.findChild<QLineEdit *>("founder4-pubkey-input")->setText(QString(64, 'A'));
    build->click();
    EXPECT_FALSE(hash->isVisible());
    EXPECT_FALSE(page.controller()->configHash().has_value());
    EXPECT_EQ(page.findChild<QLabel *>("governance-reserve-message")->text(),
              "Hata (FOUR_DISTINCT_FOUNDER_PUBKEYS_REQUIRED): 4 farklı kurucu açık anahtarı (64 hex) ve geçerli bir "
              "ZARN1 rezerv adresi gereklidir.");
}

} // namespace
} // namespace zarn
