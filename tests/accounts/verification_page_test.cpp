/*
 * Clicks through the account verification page by widget object name and compares what its labels
 * show with the state held by its controller. The fixture supplies accounts, phrases and the
 * backing store, and a page is opened on one fixed account id. The controller works
 * asynchronously, so a test first waits for loading to end, then clicks and waits for a sign that
 * belongs to the new answer before it reads a label. The last test walks the same approval and
 * recovery steps in three languages and collects texts that were left untranslated.
 */
#include "accounts/ui/secure_verification_page.h"
#include "frame/kit/kit_buttons.h"

#include "frame/l10n/locale.h"
#include "second_factor_fixture.h"
#include "support/l10n_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zarn::test {
namespace {

const QString kAccount = QStringLiteral("acct-sv");
using Choice = ZarnSecureVerificationController::SecondFactorChoice;

// A missing widget is recorded as a failure but does not stop the test: the null pointer is still
// returned. Callers dereference it directly, so these object names must stay in step with the
// page.
template<typename T>
T *find(QWidget *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

class VerificationPageTest : public SecondFactorFixture {
protected:
    // The page has to be shown, because the tests read isVisible(), which is false for a child of
    // a window that is not shown. The caller owns the page, so it is destroyed when the test or
    // loop pass ends.
    std::unique_ptr<ZarnSecureVerificationPage> openPage()
    {
        auto page = std::make_unique<ZarnSecureVerificationPage>(
            kAccount, nullptr, std::make_shared<ZarnSecureVerificationClient>(SecureKeyValueStore{}, cheapVault()));
        page->resize(600, 1600);
        page->show();
        return page;
    }
};

// Twenty characters pass through unchanged. Of thirty, the first ten and the last ten stay, and
// the middle "abcdefghij" gives way to one ellipsis character.
TEST(VerificationShortHex, ShortensLongTextsAroundAnEllipsis)
{
    EXPECT_EQ(ZarnSecureVerificationController::shortHex(QString(20, QLatin1Char('a'))), QString(20, QLatin1Char('a')));
    EXPECT_EQ(ZarnSecureVerificationController::shortHex(QStringLiteral("0123456789abcdefghijKLMNOPQRST")),
              QString::fromUtf8("0123456789…KLMNOPQRST"));
}

TEST_F(VerificationPageTest, ShowsTheDeviceKeyAndTheProtectorThisBuildUses)
{
    auto page = openPage();
    auto *key = find<QLabel>(page.get(), "sv-device-pubkey-text");
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->loading(); }));
    // A second client, built separately from the page's own, must report the same key for the
    // account. That fails if the key were made anew for each client instead of being kept in the
    // store.
    const QString device = runTask(ZarnSecureVerificationClient(SecureKeyValueStore{}, cheapVault()).getDevicePublicKeyHex(kAccount));
    EXPECT_EQ(key->text(), QStringLiteral("Cihaz Anahtarı (Ed25519): ") + ZarnSecureVerificationController::shortHex(device));
    const QString platform = find<QLabel>(page.get(), "sv-platform-label")->text();
    // DPAPI is the Windows protector, so neither the label nor the description may name it here.
    EXPECT_FALSE(platform.contains(QStringLiteral("DPAPI")));
    EXPECT_TRUE(platform.contains(QStringLiteral("AES-256-GCM")));
    EXPECT_FALSE(find<QLabel>(page.get(), "sv-platform-description")->text().contains(QStringLiteral("DPAPI")));
}

TEST_F(VerificationPageTest, ApprovalPreviewShowsTheFactorClassOfTheChosenChip)
{
    auto page = openPage();
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->loading(); }));
    auto *button = find<ZarnKitButton>(page.get(), "sv-test-tx-approval-button");
    auto *box = find<QWidget>(page.get(), "sv-tx-approval-result");
    auto *title = find<QLabel>(page.get(), "sv-tx-approval-title");
    auto *factorClass = find<QLabel>(page.get(), "sv-tx-approval-class");
    auto *proof = find<QLabel>(page.get(), "sv-tx-approval-proof");
    EXPECT_FALSE(box->isVisible());

    struct Case {
        const char *chip;
        QString classText;
        QString proofPrefix;
    };
    // An empty prefix means the chip yields no co-signature proof, so its proof line is expected
    // to be hidden. The other three share one class text and differ in how their proof begins.
    const std::vector<Case> cases{
        {"sv-2fa-single-phone", QString::fromUtf8("Yalnızca Aynı Cihaz Katmanı (Bağımsız 2FA Değil)"), {}},
        {"sv-2fa-hwkey", QString::fromUtf8("Bağımsız İkinci Faktör (2FA)"), QStringLiteral("HWKEY:")},
        {"sv-2fa-second-device", QString::fromUtf8("Bağımsız İkinci Faktör (2FA)"), QStringLiteral("SECDEV:")},
        {"sv-2fa-multisig", QString::fromUtf8("Bağımsız İkinci Faktör (2FA)"), QStringLiteral("MULTISIG(")},
    };
    QStringList digests;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chip);
        find<QPushButton>(page.get(), c.chip)->click();
        EXPECT_TRUE(find<QPushButton>(page.get(), c.chip)->isChecked());
        button->click();
        // From the second chip on, an approval from the previous chip may still be held by the
        // controller. A digest that is not yet in the list shows that the answer belongs to this
        // click, so two approvals must not share a digest.
        ASSERT_TRUE(processEventsUntil([&] {
            return page->controller()->approval() && !digests.contains(page->controller()->approval()->digestHex)
                && !page->controller()->busy();
        }));
        digests << page->controller()->approval()->digestHex;
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(title->text(), QString::fromUtf8("Ed25519 İşlem-Bağlı İmza Doğrulandı"));
        EXPECT_EQ(factorClass->text(), QString::fromUtf8("Faktör Sınıfı: ") + c.classText);
        EXPECT_EQ(proof->isVisible(), !c.proofPrefix.isEmpty());
        if (!c.proofPrefix.isEmpty()) {
            EXPECT_TRUE(proof->text().startsWith(QString::fromUtf8("Eş-İmza Kanıtı: ") + c.proofPrefix));
        }
    }
    // Another chip alone does not change the shown result.
    find<QPushButton>(page.get(), "sv-2fa-single-phone")->click();
    // The result on screen is still the multisig one, which has a proof. A single-phone result
    // would have hidden this line, so its visibility shows that selecting a chip does not start an
    // approval.
    EXPECT_TRUE(proof->isVisible());
}

// Tries a different phrase first, then the account's own, on the same page. The refusal must leave
// both the typed text and the device key as they were, while the success empties the field and
// replaces the key.
TEST_F(VerificationPageTest, RecoveryNeedsTheAccountsOwnPhrase)
{
    const QString own = phrase(31);
    createAccount(kAccount, own);
    auto page = openPage();
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->loading(); }));
    const QString before = page->controller()->deviceKey();
    auto *field = find<QPlainTextEdit>(page.get(), "sv-device-recovery-field");
    auto *button = find<ZarnKitButton>(page.get(), "sv-device-recovery-button");
    auto *result = find<QLabel>(page.get(), "sv-device-recovery-result");

    field->setPlainText(phrase(32));
    button->click();
    ASSERT_TRUE(processEventsUntil([&] { return result->isVisible(); }));
    EXPECT_EQ(result->text(), ZarnSecureVerificationClient::kRecoveryFailureMessage);
    EXPECT_EQ(field->toPlainText(), phrase(32));
    EXPECT_EQ(page->controller()->deviceKey(), before);

    field->setPlainText(own);
    button->click();
    // The result label is already visible from the refused attempt, so visibility cannot signal
    // this second answer. The wait looks at the outcome itself.
    ASSERT_TRUE(processEventsUntil([&] { return page->controller()->recoveryResult()->ok; }));
    EXPECT_EQ(result->text(), ZarnSecureVerificationClient::kRecoverySuccessMessage);
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_NE(page->controller()->deviceKey(), before);
    // The label must follow the replaced key without the page being opened again.
    EXPECT_EQ(find<QLabel>(page.get(), "sv-device-pubkey-text")->text(),
              QStringLiteral("Cihaz Anahtarı (Ed25519): ") + ZarnSecureVerificationController::shortHex(page->controller()->deviceKey()));
}

TEST_F(VerificationPageTest, UnreadableKeyLeavesTheLineEmpty)
{
    // The store has to break before the page opens, because the key is read while the page loads.
    // Loading must still come to an end, leaving the label with its caption and no key.
    scoped.store->setBroken(true);
    auto page = openPage();
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->loading(); }));
    EXPECT_EQ(find<QLabel>(page.get(), "sv-device-pubkey-text")->text(), QStringLiteral("Cihaz Anahtarı (Ed25519): "));
}

// The protector line and what an approval and a recovery answer read in the user's
// language: they were Turkish labels joined to their values before the look-up.
TEST_F(VerificationPageTest, ProtectorApprovalsAndRecoveryReadInTheLanguage)
{
    // Declared ahead of the loop, so it outlives the pages and collectors made in each pass.
    const TurkishAgainAfterwards reset;
    const QString own = phrase(31);
    createAccount(kAccount, own);
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        // A fresh collector for each language keeps a text missed in one from being reported under
        // the next.
        MissedTexts missed;
        // The bundles are switched before the page is built, so its first texts are already looked
        // up in the new language.
        useMergedBundles(QString::fromLatin1(language));
        auto page = openPage();
        ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->loading(); }));
        // The screen is checked again after each step below, since approval and recovery texts
        // appear only once their answer has arrived.
        missed.checkScreen(page.get());
        for (const char *chip : {"sv-2fa-single-phone", "sv-2fa-hwkey"}) {
            find<QPushButton>(page.get(), chip)->click();
            // On a new page there is no approval yet, so the first chip accepts whichever arrives.
            // For the second chip the digest must differ from this one, or the wait would end on
            // the old answer.
            const auto before = page->controller()->approval();
            find<ZarnKitButton>(page.get(), "sv-test-tx-approval-button")->click();
            ASSERT_TRUE(processEventsUntil([&] {
                return page->controller()->approval() && !page->controller()->busy()
                    && (!before || page->controller()->approval()->digestHex != before->digestHex);
            }));
            missed.checkScreen(page.get());
        }
        auto *field = find<QPlainTextEdit>(page.get(), "sv-device-recovery-field");
        auto *result = find<QLabel>(page.get(), "sv-device-recovery-result");
        field->setPlainText(phrase(32));
        find<ZarnKitButton>(page.get(), "sv-device-recovery-button")->click();
        ASSERT_TRUE(processEventsUntil([&] { return result->isVisible(); }));
        missed.checkScreen(page.get());
        field->setPlainText(own);
        find<ZarnKitButton>(page.get(), "sv-device-recovery-button")->click();
        ASSERT_TRUE(processEventsUntil([&] { return page->controller()->recoveryResult()->ok; }));
        missed.checkScreen(page.get());
        EXPECT_TRUE(missed.turkish().isEmpty()) << missed.turkish().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(missed.texts().isEmpty()) << missed.report().toStdString();
    }
}

} // namespace
} // namespace zarn::test
