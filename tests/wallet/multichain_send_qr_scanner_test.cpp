/*
 * Drives the send-QR page and its controller with the platform clock and clipboard replaced by
 * fakes, so that pasting and the one-second repeat window don't depend on the machine. Text goes
 * in through buttons and the payload field, found by object name, or straight through the
 * controller. It comes out as banner text, as a resultReady or cancelled signal, and as the page
 * staying open or closing. The fixture installs the fakes before a test body builds its page or
 * controller.
 */
#include "fakes/fake_clipboard.h"
#include "fakes/fake_clock.h"
#include "platform/platform.h"
#include "wallet/assets/send_qr_scanner_controller.h"
#include "wallet/ui/send_qr_scanner_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// Mixed case on purpose for comparison: the address checks below also show that letter case
// survives parsing.
const QString kEvm = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F");

class MultichainSendQrScanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setClock(m_clock);
        Platform::setClipboard(m_fakeClipboard);
    }
    void TearDown() override { Platform::reset(); }

    void setClipboard(const QString &text) { m_fakeClipboard->setText(text); }

    // gtest builds a new fixture object per test, so time advanced or text copied in one test does
    // not carry over to the next.
    std::shared_ptr<test::FakeClock> m_clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeClipboard> m_fakeClipboard = std::make_shared<test::FakeClipboard>();
};

TEST_F(MultichainSendQrScanner, UnsafePasteTwiceWithinOneSecondSetsBannerOnce)
{
    ZarnSendQrScannerPage page("ETH", "Ethereum Testnet", {});
    page.show();
    auto *banner = page.findChild<QLabel *>("send-qr-error-banner");
    auto *paste = page.findChild<QAbstractButton *>("send-qr-paste-btn");
    auto *field = page.findChild<QLineEdit *>("qr-payload-input");
    ASSERT_TRUE(banner && paste && field);
    EXPECT_FALSE(banner->isVisible());
    // Counts signals, because a repeated refusal leaves the same banner text and could not be told
    // from a suppressed one by reading the label.
    QSignalSpy bannerSets(page.controller(), &ZarnSendQrScannerController::errorTextChanged);

    // The outer blanks are trimmed before the text reaches the field, and a refused text still
    // stays visible there.
    setClipboard("  javascript:alert(1)  ");
    paste->click();
    EXPECT_EQ(field->text(), "javascript:alert(1)");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), "Zararlı veya geçersiz QR içeriği engellendi (QR_DANGEROUS_URI_SCHEME_BLOCKED).");
    m_clock->advance(std::chrono::milliseconds(999));
    paste->click();
    EXPECT_EQ(bannerSets.count(), 1);

    // The window counts from the last shown refusal: a full second later it shows again.
    m_clock->advance(std::chrono::milliseconds(1));
    // Now 1000 ms after the first refusal. Had the suppressed paste at 999 ms restarted the
    // window, this click would be 1 ms into it and the count would stay at 1.
    paste->click();
    EXPECT_EQ(bannerSets.count(), 2);

    // A different refused text replaces the banner at once.
    setClipboard("hello");
    paste->click();
    ASSERT_EQ(bannerSets.count(), 3);
    EXPECT_EQ(banner->text(), "Geçersiz QR kodu. Lütfen geçerli bir cüzdan adresi QR kodu okutun.");
    // The clock has not moved since this same text was last refused, yet it shows again: the
    // repeat check compares with the latest refusal, which is now "hello".
    setClipboard("javascript:alert(1)");
    paste->click();
    EXPECT_EQ(bannerSets.count(), 4);
    EXPECT_TRUE(page.isVisible());
}

TEST_F(MultichainSendQrScanner, AcceptedPayloadClosesWithResultAndLaterInputIsIgnored)
{
    ZarnSendQrScannerPage page("ETH", "Ethereum Testnet", {});
    page.show();
    QSignalSpy results(&page, &ZarnSendQrScannerPage::resultReady);
    QSignalSpy cancels(&page, &ZarnSendQrScannerPage::cancelled);
    auto *field = page.findChild<QLineEdit *>("qr-payload-input");
    ASSERT_NE(field, nullptr);
    // Rounded to 15 significant digits this amount would turn into 0.3, so the comparison below
    // shows that no digit is dropped.
    field->setText("ethereum:" + kEvm + "?value=0.30000000000000004");
    page.findChild<QAbstractButton *>("qr-apply-address-button")->click();

    ASSERT_EQ(results.count(), 1);
    const auto result = results.at(0).at(0).value<ZarnSendQrScanResult>();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.address, kEvm);
    EXPECT_EQ(result.amount, QString("0.30000000000000004"));
    EXPECT_FALSE(page.isVisible());
    EXPECT_TRUE(page.controller()->isCompleted());

    // Anything that still arrives is ignored.
    QSignalSpy errors(page.controller(), &ZarnSendQrScannerController::errorTextChanged);
    // On an open page these calls would show: "hello" as an error, the address as a result, once
    // by detection and once by paste.
    page.controller()->handlePayload("hello");
    page.controller()->handleDetection({{kEvm, std::nullopt}});
    setClipboard(kEvm);
    page.controller()->paste();
    EXPECT_EQ(results.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(cancels.count(), 0);
}

TEST_F(MultichainSendQrScanner, DesktopLayoutEmptyClipboardAndBack)
{
    // The third argument lists recent recipients, against which the look-alike check further down
    // works.
    ZarnSendQrScannerPage page("ZARN", "ZARN Testnet", {"ZARN10123456789abcdef0123456789abcdef01234567"});
    page.show();
    EXPECT_EQ(page.findChild<QWidget *>("send-qr-torch-btn"), nullptr);
    EXPECT_EQ(page.findChild<QWidget *>("send-qr-switch-camera-btn"), nullptr);
    EXPECT_EQ(page.findChild<QWidget *>("send-qr-live-camera-view"), nullptr);
    ASSERT_NE(page.findChild<QWidget *>("send-qr-desktop-fallback-info"), nullptr);
    EXPECT_EQ(page.findChild<QLabel *>("send-qr-info")->text(),
              "Seçili varlık: ZARN (ZARN Testnet) · QR okutma otomatik para göndermez; yalnızca alıcı adresini "
              "doldurur.");

    auto *banner = page.findChild<QLabel *>("send-qr-error-banner");
    // A clipboard of blanks counts as empty. The two paste buttons word this differently, so the
    // text also tells which one handled the click.
    setClipboard("   ");
    page.findChild<QAbstractButton *>("send-qr-paste-btn")->click();
    EXPECT_EQ(banner->text(), "Panoda yapıştırılacak adres bulunamadı.");
    page.findChild<QAbstractButton *>("send-qr-paste-clipboard-btn")->click();
    EXPECT_EQ(banner->text(), "Panoda yapıştırılacak geçerli QR veya cüzdan adresi bulunamadı.");

    // A look-alike of the recent recipient is refused; the page stays open.
    setClipboard("ZARN10123" + QString(32, '0') + "4567");
    // Both addresses have 45 characters and share the first nine, "ZARN10123", and the last four,
    // "4567"; the 32 between them differ as a whole.
    page.findChild<QAbstractButton *>("send-qr-paste-clipboard-btn")->click();
    EXPECT_EQ(banner->text(), "Adres zehirleme saldırısı şüphesi tespit edildi: okutulan adres son kullanılan bir "
                              "adresi taklit ediyor.");

    QSignalSpy results(&page, &ZarnSendQrScannerPage::resultReady);
    QSignalSpy cancels(&page, &ZarnSendQrScannerPage::cancelled);
    page.findChild<QAbstractButton *>("page-back")->click();
    EXPECT_EQ(cancels.count(), 1);
    EXPECT_EQ(results.count(), 0);
    EXPECT_FALSE(page.isVisible());
}

TEST_F(MultichainSendQrScanner, DetectionUsesFirstUsableCode)
{
    ZarnSendQrScannerController controller("ETH", "Ethereum Testnet", {});
    QSignalSpy accepted(&controller, &ZarnSendQrScannerController::accepted);
    // Neither code is usable: the first has no text at all, and the second is passed over for its
    // blank first text although its second text is set. The status stays at ready.
    controller.handleDetection({{std::nullopt, std::nullopt}, {QString("  "), QString("x")}});
    EXPECT_EQ(controller.liveStatus(), "Kamera hazır · QR kodu çerçeveye hizalayın");
    EXPECT_EQ(accepted.count(), 0);
    // With the first text absent, the second one is used. The search ends there, so "hello" in the
    // next code causes no refusal.
    controller.handleDetection({{std::nullopt, kEvm}, {QString("hello"), std::nullopt}});
    EXPECT_EQ(controller.liveStatus(), "QR algılandı, doğrulanıyor...");
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(controller.result()->address, kEvm);
}

} // namespace
} // namespace zarn
