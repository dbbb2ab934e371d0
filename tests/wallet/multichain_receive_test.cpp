/*
 * Covers the way a receive address reaches the user: as a URI, as a drawn QR code, as clipboard
 * text and on the receive page. The controller keeps the chosen coin and network and decides
 * whether the wallet address or a placeholder is shown; the page mirrors that in its selectors, QR
 * view and buttons. Only the own test network has a usable address, so the tests move away from it
 * and back to see copy and share refused and then allowed again. The last test covers the coin
 * logo and a page whose address creation is switched off.
 */
#include "fakes/fake_clipboard.h"
#include "platform/platform.h"
#include "wallet/ui/coin_logo.h"
#include "wallet/ui/multichain_addresses_page.h"
#include "wallet/ui/qr_code_view.h"
#include "wallet/assets/receive_controller.h"
#include "wallet/ui/receive_page.h"
#include "wallet/assets/testnet_receive_qr.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// ZARN1 and 40 hex digits make 45 characters, and the QR size check below depends on that length.
const QString kWallet = QStringLiteral("ZARN10123456789abcdef0123456789abcdef01234567");

// Installs a fake clipboard for the tests that copy or share, and resets Platform afterwards.
// Tests that do neither use plain TEST under other suite names, because googletest does not let
// TEST and TEST_F share one.
class MultichainReceive : public ::testing::Test {
protected:
    void SetUp() override { Platform::setClipboard(m_clipboard); }
    void TearDown() override { Platform::reset(); }

    std::shared_ptr<test::FakeClipboard> m_clipboard = std::make_shared<test::FakeClipboard>();
};

TEST(MultichainReceiveUri, ByteExactForKnownAddress)
{
    // Blanks and the line break around the address are trimmed. The colon inside the asset value
    // becomes %3A while the one after the scheme stays, because only the query values are encoded.
    EXPECT_EQ(ZarnTestnetReceiveQr::buildUri("  " + kWallet + "\n").toStdString(),
              "zarn-testnet:ZARN10123456789abcdef0123456789abcdef01234567"
              "?asset=zarn-testnet-lab-1%3AZARN&display=tZARN&chain=zarn-testnet-lab-1&decimals=8");

    struct Case {
        QString in;
        const char *out;
    };
    // A space becomes a plus sign, so a real plus has to become %2B or the two could not be told
    // apart when read back. Other characters are encoded byte by byte from UTF-8: the two
    // characters of the fourth row take 2 + 3 bytes and give five escapes.
    const std::vector<Case> cases = {
        {"aZ09-._~", "aZ09-._~"},
        {"a b", "a+b"},
        {":/?#[]@!$&'()*+,;=%", "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25"},
        {QStringLiteral("ç€"), "%C3%A7%E2%82%AC"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(ZarnTestnetReceiveQr::encodeQueryComponent(c.in).toStdString(), c.out);
    }
}

// Decodes the drawn symbol with an independent reader: the QR code holds the bare address.
TEST(MultichainReceiveQr, RenderedImageDecodesToTheAddress)
{
    // Where the external reader is absent the test is skipped, not failed, so such a run proves
    // nothing about the drawn image.
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZarnQrCodeView view;
    view.setText(kWallet);
    ASSERT_TRUE(view.isEncoded());
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    ASSERT_TRUE(view.renderImage(220).save(path));

    QProcess process;
    // The raw option prints the content without the name of the code type in front. The reader
    // still ends its output with a line break, which is why the result is trimmed before it is
    // compared.
    process.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), kWallet);

    // 45 bytes need version 6 (41 modules) only at level H; level Q would fit version 4.
    EXPECT_EQ(ZarnQrMatrix::encode(kWallet).width, 41);
    // Empty text gives a matrix of width 0, so a caller can tell that there is nothing to draw.
    EXPECT_EQ(ZarnQrMatrix::encode(QString()).width, 0);
}

TEST_F(MultichainReceive, ControllerSelectionAndActiveAddress)
{
    struct Case {
        QString openedWith;
        QString coin;
        QString network;
    };
    // A coin that is not offered falls back to ZARN, and so does an empty one. The match is
    // case-sensitive: "btc" falls back although "BTC" is a valid coin. The first network depends
    // on the coin, so USDT starts on the own test network and SOL on its public one.
    const std::vector<Case> cases = {
        {"USDT", "USDT", "ZARN Testnet (zarn-testnet-lab-1)"},
        {"TRX", "ZARN", "ZARN Testnet (zarn-testnet-lab-1)"},
        {"", "ZARN", "ZARN Testnet (zarn-testnet-lab-1)"},
        {"btc", "ZARN", "ZARN Testnet (zarn-testnet-lab-1)"},
        {"SOL", "SOL", "Solana Testnet"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.openedWith.toStdString());
        ZarnReceiveController controller(c.openedWith, kWallet);
        EXPECT_EQ(controller.selectedCoin(), c.coin);
        EXPECT_EQ(controller.selectedNetwork(), c.network);
    }

    // One controller is carried through a chain of selections. An empty network, or one that the
    // coin does not have, is ignored and the last valid choice stays.
    ZarnReceiveController controller("USDT", kWallet);
    EXPECT_TRUE(controller.hasActiveTestnetAddress());
    controller.selectNetwork("Solana Testnet (SPL)");
    EXPECT_FALSE(controller.hasActiveTestnetAddress());
    EXPECT_EQ(controller.displayAddress(), "TESTNET-ALICI-ADRESI-YOK (Canlı ağ bağlı değil)");
    controller.selectNetwork(QString());
    controller.selectNetwork("Bitcoin Testnet"); // not a network of USDT
    EXPECT_EQ(controller.selectedNetwork(), "Solana Testnet (SPL)");
    // A new coin also replaces the network, since the old one may not exist for it. An empty coin
    // is ignored in the same way as an empty network.
    controller.selectCoin("BTC");
    EXPECT_EQ(controller.selectedNetwork(), "Bitcoin Testnet");
    controller.selectCoin(QString());
    EXPECT_EQ(controller.selectedCoin(), "BTC");

    ZarnReceiveController zarn("ZARN", kWallet);
    const auto share = zarn.shareAddress();
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(*share, "ZARN Testnet (ZARN / ZARN Testnet (zarn-testnet-lab-1)): " + kWallet);
    // Sharing writes the labelled text to the clipboard as well as returning it. Copying then
    // overwrites it with the bare address, so the clipboard has to be read between the two calls.
    EXPECT_EQ(m_clipboard->text(), *share);
    EXPECT_EQ(zarn.copyAddress(), "ZARN Testnet adresi panoya kopyalandı.");
    EXPECT_EQ(m_clipboard->text(), kWallet);
    EXPECT_EQ(zarn.warningText(), "Yanlış ağ uyarısı: Bu adrese yalnızca ZARN (ZARN Testnet (zarn-testnet-lab-1)) "
                                  "gönderin. Yanlış ağdan gönderilen varlıklar kalıcı olarak kaybedilebilir. Testnet "
                                  "sürümünde gerçek fon kullanmayın.");
}

TEST_F(MultichainReceive, PagePublicNetworkShowsPlaceholderAndRefusesCopyAndShare)
{
    m_clipboard->setText("before");
    // The log is emptied after the clipboard is filled, so the later check for no writes covers
    // only what the page does.
    m_clipboard->writes.clear();
    QStringList notices;
    ZarnReceivePage page("USDT", kWallet);
    // The callback holds a reference to notices, which is declared before the page and so outlives
    // it.
    page.setNotify([&](const QString &n) { notices << n; });
    page.show();

    auto *qr = page.findChild<ZarnQrCodeView *>("receive-qr-image");
    auto *address = page.findChild<QLabel *>("receive-address-text");
    auto *network = page.findChild<QComboBox *>("receive-network-selector");
    auto *coin = page.findChild<QComboBox *>("receive-coin-selector");
    auto *copy = page.findChild<QAbstractButton *>("receive-copy-button");
    auto *share = page.findChild<QAbstractButton *>("receive-share-button");
    ASSERT_TRUE(qr && address && network && coin && copy && share);
    ASSERT_NE(page.findChild<QWidget *>("receive-qr-container"), nullptr);
    EXPECT_EQ(coin->count(), 6);
    EXPECT_EQ(coin->currentText(), "USDT");
    EXPECT_EQ(network->currentText(), "ZARN Testnet (zarn-testnet-lab-1)");
    EXPECT_TRUE(qr->isVisible());
    EXPECT_EQ(qr->text(), kWallet);
    EXPECT_EQ(address->text(), kWallet);

    network->setCurrentIndex(network->findText("Solana Testnet (SPL)"));
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // the test sends it by hand to stand in for the user.
    Q_EMIT network->activated(network->currentIndex());
    EXPECT_FALSE(qr->isVisible());
    EXPECT_TRUE(page.findChild<QWidget *>("receive-qr-inactive")->isVisible());
    EXPECT_EQ(address->text(), "TESTNET-ALICI-ADRESI-YOK (Canlı ağ bağlı değil)");

    // Both buttons still react, but only with a notice: the clipboard keeps its old text and no
    // dialog is made. The list checks that there is one notice per click, in click order.
    copy->click();
    share->click();
    EXPECT_EQ(m_clipboard->text(), "before");
    EXPECT_TRUE(m_clipboard->writes.isEmpty());
    EXPECT_EQ(page.shareDialog(), nullptr);
    EXPECT_EQ(notices, QStringList({"Bu harici ağ için gerçek yatırma adresi bağlı değil. Örnek adres kopyalanmaz.",
                                    "Gerçek yatırma adresi olmadan paylaşım yapılamaz."}));

    // Back to the own network: copy and share work again.
    coin->setCurrentIndex(coin->findText("ZARN"));
    Q_EMIT coin->activated(coin->currentIndex());
    // Choosing the coin ZARN is enough to bring back the own network and the QR code; the network
    // selector is not touched.
    EXPECT_TRUE(qr->isVisible());
    share->click();
    ASSERT_NE(page.shareDialog(), nullptr);
    EXPECT_EQ(page.shareDialog()->findChild<QLabel *>("receive-share-text")->text(), m_clipboard->text());
    page.shareDialog()->findChild<QPushButton *>("receive-share-ok-button")->click();
    // Lets the event loop run once, so that whatever closing the dialog has queued is handled
    // while the page still exists.
    QTest::qWait(0);
}

TEST_F(MultichainReceive, ANoticeScrollsInsteadOfGrowingThePageAndCopyAndShareStandLevel)
{
    for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        ZarnReceivePage page("ZARN", kWallet);
        page.resize(size);
        page.show();
        // Layouts settle only when events are handled; before that, the heights and positions read
        // below could be out of date.
        QApplication::processEvents();
        auto *copy = page.findChild<QAbstractButton *>("receive-copy-button");
        auto *share = page.findChild<QAbstractButton *>("receive-share-button");
        ASSERT_TRUE(copy && share);
        EXPECT_EQ(copy->height(), share->height());
        EXPECT_EQ(copy->y(), share->y());
        // Measured before the notice appears. Were the notice to raise the minimum height, the
        // layout could force the window to grow, so both the minimum and the actual size are
        // compared afterwards.
        const int least = page.minimumSizeHint().height();
        copy->click();
        QApplication::processEvents();
        ASSERT_TRUE(page.findChild<QLabel *>("receive-notice")->isVisible());
        EXPECT_EQ(page.minimumSizeHint().height(), least);
        EXPECT_EQ(page.size(), size);
    }
}

TEST(MultichainReceivePage, CoinLogoAndMultichainPage)
{
    // The lower-case coin name still finds the image. BTC has none here, yet the widget must still
    // render into a pixmap.
    CoinLogo zarn("zarn", 22);
    CoinLogo other("BTC", 22);
    EXPECT_TRUE(zarn.showsImage());
    EXPECT_FALSE(other.showsImage());
    EXPECT_FALSE(other.grab().isNull());

    MultiChainAddressesPage page;
    EXPECT_EQ(page.accessibleName(), "ZARN Multichain Addresses Page");
    EXPECT_EQ(page.findChild<QLabel *>("multichain-addresses-headline")->text(),
              "Adres olusturma gecici olarak devre disi.");
    // The disabled page offers nothing but the way back.
    const auto buttons = page.findChildren<QAbstractButton *>();
    // findChildren() searches nested widgets too, so the count covers the whole page. It is
    // asserted first because front() on an empty list is undefined.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->objectName(), "page-back");
}

} // namespace
} // namespace zarn
