/*
 * Drives the authenticator page through real widgets, found by object name, against a fake clock,
 * clipboard and key store. Clicks start asynchronous work in the page's controller, so the tests
 * pump events until the controller or a label shows the outcome and only then check the texts and
 * visibility. Where the outcome must also hold in storage, they ask an engine directly. Codes are
 * computed from the enrolled secret and the fixture's clock, so the clock has to move on before
 * another code can be used after an accepted one.
 */
#include "accounts/factors/totp_authenticator_controller.h"
#include "accounts/ui/totp_authenticator_page.h"
#include "frame/kit/kit_buttons.h"
#include "wallet/ui/qr_code_view.h"

#include "fakes/fake_clipboard.h"
#include "second_factor_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace zarn::test {
namespace {

const QString kAccount = QStringLiteral("acct-page");

// Returns null after logging the missing name, because gtest's fatal ASSERT macros need a void
// function.
template<typename T>
T *find(QWidget *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(TotpSixDigitFormatter, KeepsTheFirstSixDigitsWithTheCaretAtTheEnd)
{
    // Only ASCII digits survive: the Arabic-Indic digits in the last case count as digits in
    // Unicode but give an empty string.
    const std::vector<std::pair<QString, QString>> cases{
        {"12-34 56", "123456"}, {"a1b2c3", "123"}, {"1234567890", "123456"}, {"", ""}, {QString::fromUtf8("١٢٣"), ""}};
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(ZarnTotpSixDigitInputFormatter::sanitize(input), expected);
    }
    QLineEdit field;
    ZarnTotpSixDigitInputFormatter::attach(&field);
    // Seven digits are typed among separators; 987654 fills the field and the final 3 is dropped.
    QTest::keyClicks(&field, QStringLiteral("9x8-7 6543"));
    EXPECT_EQ(field.text(), QStringLiteral("987654"));
    EXPECT_EQ(field.cursorPosition(), 6);
    EXPECT_FALSE(field.hasSelectedText());
    // The new text alone counts: a digit typed inside a full field pushes the last one out.
    field.setCursorPosition(2);
    // With the caret after 98 the text becomes 9817654, which is cut to 981765.
    QTest::keyClicks(&field, QStringLiteral("1"));
    EXPECT_EQ(field.text(), QStringLiteral("981765"));
    EXPECT_EQ(field.cursorPosition(), 6);
}

class TotpAuthenticatorPageTest : public SecondFactorFixture {
protected:
    // Each test gets a new clipboard, so a key copied in one test cannot satisfy a check in the
    // next.
    void SetUp() override
    {
        SecondFactorFixture::SetUp();
        clipboard = std::make_shared<FakeClipboard>();
        Platform::setClipboard(clipboard);
    }

    // The page gets its own engine, yet it sees what other engines in the test have stored. It
    // must be shown here, because Qt reports the children of a hidden window as not visible and
    // the isVisible checks would mean nothing.
    std::unique_ptr<ZarnTotpAuthenticatorPage> openPage()
    {
        auto page = std::make_unique<ZarnTotpAuthenticatorPage>(
            kAccount, QStringLiteral("ali veli"), nullptr,
            std::make_shared<ZarnTotpAuthenticatorEngine>(SecureKeyValueStore{}, cheapVault()));
        page->resize(600, 1400);
        page->show();
        return page;
    }

    // Clears first because the formatter keeps the first six digits: leftovers from an earlier
    // attempt would crowd out the new ones. Key events put the text through the formatter one
    // character at a time, as real typing does.
    static void typeCode(QLineEdit *field, const QString &code)
    {
        field->clear();
        QTest::keyClicks(field, code);
    }

    std::shared_ptr<FakeClipboard> clipboard;
};

TEST_F(TotpAuthenticatorPageTest, WalksEnrolmentCodeConfirmedAndDisablingAsksForACode)
{
    auto page = openPage();
    auto *chip = find<QLabel>(page.get(), "totp-auth-status-chip");
    EXPECT_EQ(chip->text(), QString::fromUtf8("Kurulmadı"));
    EXPECT_FALSE(find<QWidget>(page.get(), "totp-auth-qr-card")->isVisible());
    EXPECT_FALSE(find<QWidget>(page.get(), "totp-auth-disable-button")->isVisible());

    // Enrolment: the QR card shows the key URI and the setup key.
    auto *start = find<ZarnKitButton>(page.get(), "totp-auth-start-button");
    EXPECT_EQ(start->sourceLabel(), QString::fromUtf8("Etkinleştir (QR ve Kurulum Anahtarı)"));
    start->click();
    ASSERT_TRUE(processEventsUntil([&] { return page->controller()->bundle().has_value(); }));
    // A copy, since the secret is needed again for the disable dialog, long after the enrolment is
    // confirmed.
    const ZarnTotpEnrollmentBundle bundle = *page->controller()->bundle();
    EXPECT_TRUE(find<QWidget>(page.get(), "totp-auth-qr-card")->isVisible());
    auto *qr = find<ZarnQrCodeView>(page.get(), "totp-auth-qr-view");
    EXPECT_EQ(qr->text(), bundle.otpauthUri);
    EXPECT_TRUE(qr->isEncoded());
    EXPECT_EQ(qr->width(), 180);
    EXPECT_EQ(find<QLabel>(page.get(), "totp-auth-secret-text")->text(), bundle.secretBase32);
    find<QAbstractButton>(page.get(), "totp-auth-copy-secret-button")->click();
    EXPECT_EQ(clipboard->text(), bundle.secretBase32);
    // Showing the key is not enough to enrol; the chip changes only after a code has been
    // confirmed.
    EXPECT_EQ(chip->text(), QString::fromUtf8("Kurulmadı"));

    // A wrong code is shown in red and nothing changes.
    auto *input = find<QLineEdit>(page.get(), "totp-auth-verify-input");
    auto *verify = find<ZarnKitButton>(page.get(), "totp-auth-verify-button");
    const QString code = codeFor(bundle.secretBase32);
    // Uses 000000 unless that happens to be the current code, in which case 111111 is typed.
    typeCode(input, code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    verify->click();
    auto *result = find<QLabel>(page.get(), "totp-auth-verify-result");
    ASSERT_TRUE(processEventsUntil([&] { return result->isVisible(); }));
    EXPECT_EQ(result->text(), QString::fromUtf8("Geçersiz 6 haneli Authenticator kodu (1/5)."));

    // The right code confirms: chip, QR card and field follow.
    typeCode(input, code.left(2) + QStringLiteral(" - ") + code.mid(2));
    // The code went in with " - " after its second digit, and the field still holds just the six
    // digits.
    EXPECT_EQ(input->text(), code);
    verify->click();
    ASSERT_TRUE(processEventsUntil([&] { return page->controller()->enrolled(); }));
    EXPECT_EQ(chip->text(), QStringLiteral("Etkin"));
    EXPECT_FALSE(find<QWidget>(page.get(), "totp-auth-qr-card")->isVisible());
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_EQ(result->text(), ZarnTotpAuthenticatorEngine::kVerifiedMessage);
    EXPECT_EQ(find<ZarnKitButton>(page.get(), "totp-auth-start-button")->sourceLabel(),
              QString::fromUtf8("Yeni Kimlik Doğrulama Uygulaması QR Kodu Oluştur"));
    auto *disable = find<ZarnKitButton>(page.get(), "totp-auth-disable-button");
    EXPECT_TRUE(disable->isVisible());

    // Disabling asks for a code; a wrong one keeps the dialog open with the count.
    clock->advance(std::chrono::seconds(90));
    disable->click();
    QDialog *dialog = page->disableDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("totp-auth-disable-dialog"));
    EXPECT_TRUE(dialog->isVisible());
    auto *dialogInput = find<QLineEdit>(dialog, "totp-auth-disable-code-input");
    auto *confirm = find<ZarnKitButton>(dialog, "totp-auth-disable-confirm-button");
    // The field is still empty, and an empty code counts as a failure. The count reads 1/5 and not
    // 2/5 because the successful confirmation reset the earlier one.
    confirm->click();
    auto *error = find<QLabel>(dialog, "totp-auth-disable-error");
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), QString::fromUtf8("Geçersiz 6 haneli Authenticator kodu (1/5)."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(runTask(page->controller()->engine()->isEnrolledAndConfirmed(kAccount)));

    // The dialog may be deleted when it closes. The guarded pointer turns null in that case, so
    // the wait below accepts either a deleted or a hidden dialog without touching freed memory.
    QPointer<QDialog> guard(dialog);
    typeCode(dialogInput, codeFor(bundle.secretBase32));
    confirm->click();
    ASSERT_TRUE(processEventsUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    // A separate wait, as the dialog closing does not prove that the controller has already taken
    // over the new state.
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->enrolled(); }));
    EXPECT_EQ(chip->text(), QString::fromUtf8("Kurulmadı"));
    EXPECT_EQ(result->text(), ZarnTotpAuthenticatorEngine::kDisabledMessage);
    EXPECT_FALSE(runTask(page->controller()->engine()->isEnrolledAndConfirmed(kAccount)));
}

TEST_F(TotpAuthenticatorPageTest, CancellingTheDisableDialogKeepsTheAuthenticator)
{
    auto engine = std::make_shared<ZarnTotpAuthenticatorEngine>(SecureKeyValueStore{}, cheapVault());
    // Imported before the page opens, so that the page finds a confirmed authenticator when it
    // loads and offers the disable button.
    runTask(engine->importConfirmedSecret(kAccount, QStringLiteral("JBFHX9CSUMMI2IFV")));
    auto page = openPage();
    ASSERT_TRUE(processEventsUntil([&] { return page->controller()->enrolled(); }));
    find<ZarnKitButton>(page.get(), "totp-auth-disable-button")->click();
    QPointer<QDialog> dialog(page->disableDialog());
    ASSERT_TRUE(dialog);
    find<ZarnKitButton>(dialog.data(), "totp-auth-disable-cancel-button")->click();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
    EXPECT_TRUE(page->controller()->enrolled());
    // Asks the engine outside the page, so the check covers what is stored and not only what the
    // controller remembers.
    EXPECT_TRUE(runTask(engine->isEnrolledAndConfirmed(kAccount)));
}

TEST_F(TotpAuthenticatorPageTest, FailedRecoveryKeepsThePhraseAndShowsTheRefusal)
{
    createAccount(kAccount, phrase(5));
    auto page = openPage();
    auto *field = find<QPlainTextEdit>(page.get(), "totp-recovery-phrase-input");
    // A different phrase from the one the account was created with, so the refusal is about
    // ownership.
    const QString other = phrase(6);
    field->setPlainText(other);
    find<ZarnKitButton>(page.get(), "totp-recovery-submit-button")->click();
    auto *result = find<QLabel>(page.get(), "totp-recovery-result");
    ASSERT_TRUE(processEventsUntil([&] { return result->isVisible(); }));
    EXPECT_EQ(result->text(), ZarnTotpAuthenticatorEngine::kRecoveryFailureMessage);
    // The typed words stay, so the user can correct them instead of entering the whole phrase
    // again.
    EXPECT_EQ(field->toPlainText(), other);

    field->setPlainText(phrase(5));
    find<ZarnKitButton>(page.get(), "totp-recovery-submit-button")->click();
    // Waits for the result's ok flag, because the label is already visible from the refusal and
    // waiting for that could end too early.
    ASSERT_TRUE(processEventsUntil([&] { return page->controller()->recoveryResult()->ok; }));
    // After success the phrase must not stay on screen. The QR card then shows the new enrolment,
    // which is still unconfirmed, hence the unchanged chip.
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_TRUE(find<QWidget>(page.get(), "totp-auth-qr-card")->isVisible());
    EXPECT_EQ(find<QLabel>(page.get(), "totp-auth-status-chip")->text(), QString::fromUtf8("Kurulmadı"));
}

} // namespace
} // namespace zarn::test
