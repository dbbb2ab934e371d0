/*
 * Drives the real registration widget as a user would, by keys, clicks and signals on children
 * found by object name, and checks what it shows and what reaches the relay, the clipboard and the
 * store. The fixture builds one view over the inherited onboarding controller, with Turkish as the
 * language. Time comes from the fake clock, so a test first makes sure that a wait has begun, then
 * advances the clock, then lets Qt events run before it looks. The view refers to the controller
 * and has to be destroyed before it.
 */
#include "signin/onboarding_test_support.h"

#include "accounts/relay/relay_configuration.h"
#include "devnet/services/fake_own_node.h"
#include "fakes/fake_clipboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/locale.h"
#include "signin/registration_flow_controller.h"
#include "frame/kit/kit_style.h"
#include "signin/ui/registration_flow_view.h"
#include "signin/ui/six_digit_otp_row.h"
#include "support/l10n_support.h"
#include "wallet/ui/qr_code_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace zarn::test {
namespace {

// Adds the widget, a fake clipboard and records of the view's two callbacks to the onboarding
// fixture.
class RegistrationFlowViewTest : public OnboardingFixture {
protected:
    void SetUp() override
    {
        // Must come first: it creates the controller that open() dereferences.
        OnboardingFixture::SetUp();
        Platform::setClipboard(clipboard);
        // The expected texts are Turkish, so the language is fixed before the widgets are built.
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        open();
    }
    void TearDown() override
    {
        // The base TearDown destroys the controller. Left to its own destructor, the view would go
        // later than that and outlive the object it refers to.
        view.reset();
        OnboardingFixture::TearDown();
    }

    // Builds and shows a view for the controller's present step. Tests that restore a saved
    // registration reset the old view and call this again.
    void open()
    {
        view = std::make_unique<ZarnRegistrationFlowView>(
            *controller, true, [this] { ++backs; },
            [this](VaultAccountMeta account, bool biometric) {
                // The callback's results are kept in the fixture, so a test can check them after
                // the click that finishes the wizard.
                completedAccount = account;
                completedBiometric = biometric;
            });
        view->resize(620, 900);
        view->show();
        // Lets the pending show and layout events run, so that sizes and visibility are settled
        // before the first check.
        QApplication::processEvents();
    }

    // Searches all descendants by type and object name and gives null when nothing fits. A null
    // name matches on the type alone.
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return view->findChild<T *>(key);
    }
    bool shown(const QString &key) const
    {
        auto *w = find(key);
        // isVisibleTo asks whether the widget would be visible if the view were, so the answer
        // does not depend on the window being on screen. An absent widget counts as not shown.
        return w && w->isVisibleTo(view.get());
    }
    QString labelText(const QString &key) const
    {
        auto *l = find<QLabel>(key);
        // An absent label reads as empty text instead of crashing the comparison.
        return l ? l->text() : QString();
    }
    // Sends real key events, so the field reports edits as it does for a user. The keys are added
    // to the text already there: "deniz" followed by "_kaya" gives "deniz_kaya".
    void type(const QString &key, const QString &text)
    {
        auto *field = find<QLineEdit>(key);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(field, nullptr) << key.toStdString();
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void click(const QString &key)
    {
        auto *button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        // Qt ignores click() on a disabled button, so without this check the failure would show up
        // later and far from its cause.
        ASSERT_TRUE(button->isEnabled()) << key.toStdString();
        button->click();
    }
    int availabilityRequests() const { return transport->sentTo(QStringLiteral("/api/v1/account/available")); }
    // Runs the event loop until the condition holds and records a failure if it does not come true
    // within the helper's limit.
    void settle(const std::function<bool()> &condition) { ASSERT_TRUE(processEventsUntil(condition)); }
    void grab(const QString &name)
    {
        // The card fades in over 220 ms of real time; draw it once it is fully there.
        processEventsUntil([&] { return view->currentCard() && !view->currentCard()->graphicsEffect(); }, 2000);
        // Saving does not create directories, so the folder has to exist first. The pictures are
        // for looking at; no test depends on them.
        QDir().mkpath(QStringLiteral(ZARN_RUNTIME_DIR "/screenshots"));
        view->grab().save(QStringLiteral(ZARN_RUNTIME_DIR "/screenshots/registration_%1.png").arg(name));
    }
    // Types into all three fields after whatever they already hold. With terms false the box is
    // left as it is.
    void fillCredentials(const QString &name, bool terms)
    {
        type(QStringLiteral("reg-username-field"), name);
        type(QStringLiteral("reg-password-field"), password());
        type(QStringLiteral("reg-password-confirm-field"), password());
        if (terms)
            find<QCheckBox>(QStringLiteral("reg-terms-checkbox"))->setChecked(true);
    }
    void reachBackupCard(const QString &name)
    {
        fillCredentials(name, true);
        click(QStringLiteral("reg-step1-continue-button"));
        // The card changes only after the asynchronous answer to the name's reservation, hence the
        // wait instead of a direct check.
        settle([&] { return view->cardStep() == ZarnOnboardingStep::mnemonicBackup; });
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::unique_ptr<ZarnRegistrationFlowView> view;
    int backs = 0;
    // Stays empty until the wizard reports completion, which tells "not finished" apart from any
    // account value.
    std::optional<VaultAccountMeta> completedAccount;
    bool completedBiometric = false;
};

// The two halves of the name are typed 200 ms apart. The request comes at 200 + 350 = 550 ms; a
// delay counted from the first half would already have fired at 350.
TEST_F(RegistrationFlowViewTest, AValidNameIsCheckedOnce350msAfterTheLastKeystroke)
{
    EXPECT_EQ(labelText(QStringLiteral("onboarding-step-indicator")), QStringLiteral("ADIM 1 / 3"));
    // Counts the lit segments instead of testing the first alone, so a second lit one would also
    // fail.
    int lit = 0;
    for (int i = 1; i <= 3; ++i)
        lit += find(QStringLiteral("onboarding-step-segment-%1").arg(i))->property("lit").toBool() ? 1 : 0;
    EXPECT_EQ(lit, 1);
    // The count ends at the step that ends the registration.
    EXPECT_EQ(find(QStringLiteral("onboarding-step-segment-4")), nullptr);

    type(QStringLiteral("reg-username-field"), QStringLiteral("deniz"));
    // The checking line appears with the valid text, while the request itself is still held back
    // by the delay.
    EXPECT_TRUE(shown(QStringLiteral("reg-username-checking-text")));
    EXPECT_EQ(labelText(QStringLiteral("reg-username-checking-text")), QStringLiteral("Kullanıcı adı yetkili sunucudan doğrulanıyor..."));
    clock->advance(std::chrono::milliseconds(200));
    type(QStringLiteral("reg-username-field"), QStringLiteral("_kaya"));
    // Now at 549 ms, one millisecond before the request is due.
    clock->advance(std::chrono::milliseconds(349));
    QApplication::processEvents();
    EXPECT_EQ(availabilityRequests(), 0); // the earlier text is never asked about
    clock->advance(std::chrono::milliseconds(1));
    // Moving the clock only starts the request; the answer arrives through the event loop.
    settle([&] { return shown(QStringLiteral("reg-username-availability-text")); });
    EXPECT_EQ(availabilityRequests(), 1);
    // The query carries the whole name, so the request was made from the text after the last
    // keystroke.
    EXPECT_TRUE(transport->sent().back().url.query().contains(QStringLiteral("deniz_kaya")));
    EXPECT_EQ(labelText(QStringLiteral("reg-username-availability-text")), QStringLiteral("Kullanıcı adı müsait."));
    EXPECT_FALSE(shown(QStringLiteral("reg-username-checking-text")));
    EXPECT_TRUE(shown(QStringLiteral("reg-username-valid-icon")));
    grab(QStringLiteral("credentials_available"));
}

// Three letters fail the local rule, so there is nothing to ask the relay.
TEST_F(RegistrationFlowViewTest, AShortNameAsksNobodyAndSaysWhyAfterContinue)
{
    type(QStringLiteral("reg-username-field"), QStringLiteral("abc"));
    EXPECT_FALSE(shown(QStringLiteral("reg-username-checking-text")));
    // Well beyond the 350 ms delay, so a count of zero means no request at all and not one that is
    // merely late.
    clock->advance(std::chrono::seconds(2));
    QApplication::processEvents();
    EXPECT_EQ(availabilityRequests(), 0);
    // Continue stays clickable on an incomplete form; pressing it is what brings out the
    // explanation.
    click(QStringLiteral("reg-step1-continue-button"));
    settle([&] { return shown(QStringLiteral("reg-username-error-text")); });
    EXPECT_EQ(labelText(QStringLiteral("reg-username-error-text")), QStringLiteral("Kullanıcı adı en az 5 harf içermelidir (5-32 karakter)."));
    EXPECT_TRUE(shown(QStringLiteral("reg-username-invalid-icon")));
    // Empty fields show their invalid state once continue was pressed.
    EXPECT_TRUE(find(QStringLiteral("reg-password-border-container"))->styleSheet().contains(QStringLiteral("#ef4444")));
}

TEST_F(RegistrationFlowViewTest, ASilentRelayEndsInTheOfflineLineWithRetryWithinSevenSeconds)
{
    auto silent = std::make_shared<SilentTransport>();
    // Replaces the transport before anything is typed, so the first availability request already
    // goes unanswered.
    Platform::setHttp(silent);
    type(QStringLiteral("reg-username-field"), QStringLiteral("deniz_kaya"));
    clock->advance(std::chrono::milliseconds(350));
    // The request has to be on its way before the clock moves on, otherwise its time limits would
    // not have started.
    settle([&] { return silent->sent == 1; });
    // One millisecond short of seven seconds: the shorter limit has run out, the longer one has
    // not. That decides the text, which says unreachable and not timed out.
    clock->advance(std::chrono::milliseconds(6999));
    QApplication::processEvents();
    // The controller's own 6 s bound has answered by now: the relay is unreachable.
    EXPECT_TRUE(shown(QStringLiteral("reg-username-offline-text")));
    EXPECT_TRUE(shown(QStringLiteral("reg-username-retry-btn")));
    EXPECT_EQ(labelText(QStringLiteral("reg-username-offline-text")),
              QStringLiteral("Yetkili hesap sunucusuna ulaşılamadı; kullanıcı adı doğrulanmadan çevrimdışı yeni hesap açılamaz."));
    grab(QStringLiteral("credentials_offline"));

    // A retry asks at once, without the debounce.
    const int before = silent->sent;
    click(QStringLiteral("reg-username-retry-btn"));
    EXPECT_TRUE(shown(QStringLiteral("reg-username-checking-text")));
    // The clock is not advanced here, so a retry that waited for the typing delay would never be
    // sent.
    settle([&] { return silent->sent == before + 1; });
}

// A store that never answers: the check hangs before it even asks the relay.
class HangingStore final : public SecureStoreBackend {
public:
    // Sleeps for an hour of fake time. The test that uses it advances less than 15 seconds, so the
    // read stays pending throughout.
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await Platform::clock().sleep(std::chrono::hours(1));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override { co_await Platform::clock().sleep(std::chrono::hours(1)); }
    QCoro::Task<void> remove(QString) override { co_await Platform::clock().sleep(std::chrono::hours(1)); }
};

// Here the wait happens before the relay is involved, so only the outer seven-second limit can end
// the check.
TEST_F(RegistrationFlowViewTest, AHangingCheckIsCutOffAfterSevenSeconds)
{
    // Only the vault's store differs from the fixture's controller; the provider, client and TOTP
    // engine are shared with it.
    ZarnOnboardingController stuck(provider, &client, totp,
                                   VaultService(SecureKeyValueStore(std::make_shared<HangingStore>()),
                                                [](const QByteArray &p, const QByteArray &s, int) { return vault_cipher::sha256(p + s); }));
    // Takes the place of the fixture's view. The callbacks are empty because this wizard is not
    // finished.
    view = std::make_unique<ZarnRegistrationFlowView>(stuck, false, [] {}, [](VaultAccountMeta, bool) {});
    view->show();
    type(QStringLiteral("reg-username-field"), QStringLiteral("deniz_kaya"));
    // Advanced in two steps, because the seven seconds start only when the typing delay is over
    // and the check begins.
    clock->advance(std::chrono::milliseconds(350));
    clock->advance(std::chrono::milliseconds(6999));
    // At 6999 ms the check still counts as running; the next millisecond ends it.
    EXPECT_TRUE(shown(QStringLiteral("reg-username-checking-text")));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(shown(QStringLiteral("reg-username-offline-text")));
    EXPECT_EQ(labelText(QStringLiteral("reg-username-offline-text")),
              QStringLiteral("Yetkili hesap sunucusu yanıt vermedi (zaman aşımı). Lütfen bağlantınızı kontrol edip yeniden deneyin."));
    EXPECT_TRUE(shown(QStringLiteral("reg-username-retry-btn")));
    // Confirms where the check was stuck: it was waiting for the store and sent nothing to the
    // relay.
    EXPECT_EQ(availabilityRequests(), 0);

    // Continue runs the same bounded check and then says why nothing was opened.
    click(QStringLiteral("reg-step1-continue-button"));
    // A full new limit is needed, since Continue starts a check of its own and does not reuse the
    // one that ended.
    clock->advance(std::chrono::milliseconds(7000));
    EXPECT_EQ(labelText(QStringLiteral("reg-status-banner")),
              QStringLiteral("Yetkili hesap sunucusu yanıt vermedi (zaman aşımı). Lütfen bağlantınızı kontrol edip yeniden deneyin."));
    view.reset(); // before the controller it shows
}

// Name and passwords are valid here, so the unticked box is the only thing in the way.
TEST_F(RegistrationFlowViewTest, ContinueWithoutTheTermsShowsTheTermsMessageAndReservesNothing)
{
    fillCredentials(QStringLiteral("deniz_kaya"), false);
    click(QStringLiteral("reg-step1-continue-button"));
    settle([&] { return shown(QStringLiteral("reg-status-banner")); });
    EXPECT_EQ(labelText(QStringLiteral("reg-status-banner")),
              QStringLiteral("Devam etmek için Kullanım Koşullarını ve Gizlilik Politikasını onaylayın."));
    // A reservation takes the name at the relay, so the terms have to be checked before it is
    // requested.
    EXPECT_EQ(transport->sentTo(QStringLiteral("/api/v1/account/reserve")), 0);
    EXPECT_EQ(view->cardStep(), ZarnOnboardingStep::credentials);
    // The button is still enabled, as the click above showed; readiness is a separate property.
    EXPECT_FALSE(find(QStringLiteral("reg-step1-continue-button"))->property("ready").toBool());
}

TEST_F(RegistrationFlowViewTest, AFieldBeingTypedIsNotCalledWrongUntilItIsLeftOrContinueIsPressed)
{
    // Each text is wrong as it stands: three letters for a name, three characters for a password,
    // and a confirmation that differs from the password.
    const struct {
        const char *field, *frame, *text;
    } cases[] = {
        {"reg-username-field", "reg-username-border-container", "abc"},
        {"reg-password-field", "reg-password-border-container", "Ab1"},
        {"reg-password-confirm-field", "reg-confirm-border-container", "Str"},
    };
    // The frame's colour is read from its style sheet, where the error red appears as this hex
    // value.
    const auto red = [&](const char *frame) {
        return find(QString::fromLatin1(frame))->styleSheet().contains(QStringLiteral("#ef4444"));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        // The confirmation is judged together with the main password, so that one is made valid
        // first. What turns red is then the mismatch itself.
        if (QString::fromLatin1(c.field) == QLatin1String("reg-password-confirm-field"))
            find<QLineEdit>(QStringLiteral("reg-password-field"))->setText(QStringLiteral("Str0ng!Passw0rd"));
        auto *field = find<QLineEdit>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromLatin1(c.text));
        // setText does not emit textEdited, so the signal is sent by hand to make the change count
        // as typing.
        Q_EMIT field->textEdited(field->text());
        QApplication::processEvents();
        EXPECT_FALSE(red(c.frame)) << "red while the first entry is still typed";
        // Stands for leaving the field, without having to move the focus in a test window.
        Q_EMIT field->editingFinished();
        QApplication::processEvents();
        EXPECT_TRUE(red(c.frame)) << "not red once the field was left";
    }
    // Leaving a field marks only the field; the banner stays away because Continue was not
    // pressed.
    EXPECT_FALSE(shown(QStringLiteral("reg-status-banner")));
}

TEST_F(RegistrationFlowViewTest, ContinuePressedShowsEveryUnleftFieldsProblemAndTickingTheTermsClearsTheirRequest)
{
    type(QStringLiteral("reg-username-field"), QStringLiteral("abc"));
    EXPECT_FALSE(shown(QStringLiteral("reg-username-error-text")));
    click(QStringLiteral("reg-step1-continue-button"));
    settle([&] { return shown(QStringLiteral("reg-username-error-text")); });
    // The confirmation was never entered, yet it turns red, because Continue judges all the
    // fields.
    EXPECT_TRUE(find(QStringLiteral("reg-confirm-border-container"))->styleSheet().contains(QStringLiteral("#ef4444")));

    // The name field still holds "abc", so this completes it to "abc_kaya", which has seven
    // letters and is valid.
    fillCredentials(QStringLiteral("_kaya"), false);
    click(QStringLiteral("reg-step1-continue-button"));
    settle([&] { return labelText(QStringLiteral("reg-status-banner")).contains(QStringLiteral("Kullanım Koşullarını")); });
    find<QCheckBox>(QStringLiteral("reg-terms-checkbox"))->setChecked(true);
    // The banner must vanish from the tick alone, without Continue being pressed again.
    QApplication::processEvents();
    EXPECT_FALSE(shown(QStringLiteral("reg-status-banner"))) << labelText(QStringLiteral("reg-status-banner")).toStdString();
}

TEST_F(RegistrationFlowViewTest, TheConsentSentenceTicksItsBoxAndItsDocumentsOpenAsLinks)
{
    auto *box = find<QCheckBox>(QStringLiteral("reg-terms-checkbox"));
    auto *links = find<QLabel>(QStringLiteral("reg-terms-links"));
    ASSERT_TRUE(box && links);
    // Clicks the sentence and not the box, which makes the larger text a target for the same
    // choice.
    QTest::mouseClick(find(QStringLiteral("reg-terms-text")), Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    const struct {
        const char *href, *dialog;
    } documents[] = {{"terms", "reg-terms-dialog"}, {"privacy", "reg-privacy-dialog"}};
    for (const auto &d : documents) {
        SCOPED_TRACE(d.href);
        EXPECT_TRUE(links->text().contains(QStringLiteral("href=\"%1\"").arg(QString::fromLatin1(d.href))));
        // Emitting the signal avoids having to hit the link's pixels, which depend on font and
        // line breaks. The check above makes sure that the link is in the text.
        Q_EMIT links->linkActivated(QString::fromLatin1(d.href));
        auto *dialog = find<QDialog>(QString::fromLatin1(d.dialog));
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(find<QLabel>(QString::fromLatin1(d.dialog) + QStringLiteral("-text"))->text().isEmpty());
        click(QString::fromLatin1(d.dialog) + QStringLiteral("-close"));
        // Objects given to deleteLater are destroyed only when this event is handled. Sending it
        // now lets the next line see that the dialog is really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(find<QDialog>(QString::fromLatin1(d.dialog)), nullptr);
    }
}

// The view does not scroll by itself here; it has to bring the surrounding scroll area back to the
// top.
TEST_F(RegistrationFlowViewTest, EachStepOpensAtItsTopWhereverTheLastOneWasScrolled)
{
    // The page that holds the wizard scrolls it, as the sign-in scaffold does.
    QScrollArea area;
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the view, while the fixture's pointer still holds it as
    // well.
    area.setWidget(view.get());
    area.resize(620, 360);
    area.show();
    QApplication::processEvents();
    QScrollBar *bar = area.verticalScrollBar();
    // There must be something to scroll, otherwise the position would be zero from the start and
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    reachBackupCard(QStringLiteral("deniz_kaya"));
    // The result of this wait is not used; the next line checks the value itself, so a failure
    // prints where the bar stopped.
    processEventsUntil([&] { return bar->value() == 0; }, 1000);
    EXPECT_EQ(bar->value(), 0);
    // Hands the view back before the area is destroyed. Otherwise the area would delete it and the
    // fixture would delete it again.
    area.takeWidget();
}

// The two entries are equal, so a plain comparison would approve them. The text has to send the
// user to the main password instead.
TEST_F(RegistrationFlowViewTest, AConfirmationOfAWeakPasswordAsksForTheMainPasswordFirst)
{
    // Eight lowercase letters meet the length rule but lack an uppercase letter, a digit and a
    // special character.
    type(QStringLiteral("reg-password-field"), QStringLiteral("weakpass"));
    type(QStringLiteral("reg-password-confirm-field"), QStringLiteral("weakpass"));
    EXPECT_EQ(labelText(QStringLiteral("reg-confirm-feedback-text")), QStringLiteral("Önce ana şifre güvenlik şartlarını tamamlayın."));
    EXPECT_TRUE(shown(QStringLiteral("reg-password-rules-list")));
    EXPECT_EQ(labelText(QStringLiteral("reg-password-strength-label")), QStringLiteral("Zayıf"));
    EXPECT_EQ(labelText(QStringLiteral("reg-password-rule-0")), QStringLiteral("En az 8 karakter"));
}

// Follows one account through all the steps on a single clock, so each time below continues from
// the one before it.
TEST_F(RegistrationFlowViewTest, TheWholeRegistrationInABareWindow)
{
    // The mixed case is deliberate: the end of the test compares the name shown to the user with
    // the one the relay stores.
    reachBackupCard(QStringLiteral("Deniz_Kaya"));
    EXPECT_EQ(labelText(QStringLiteral("reg-status-banner")),
              QStringLiteral("Kullanıcı adı doğrulandı. 24 kelimelik kurtarma ifadenizi güvenle yedekleyin."));
    EXPECT_EQ(labelText(QStringLiteral("onboarding-step-indicator")), QStringLiteral("ADIM 2 / 3"));
    const QStringList words = controller->generatedWords().value();
    auto *grid = find<ZarnRegistrationWordGrid>(QStringLiteral("reg-mnemonic-grid"));
    ASSERT_NE(grid, nullptr);
    // The width the grid gets inside the view decides: 3 columns below 560 px, 4 from there.
    QApplication::processEvents();
    // What the view needs beside the grid. Adding it to a wanted grid width gives the view width
    // that produces it.
    const int around = view->width() - grid->width();
    // Tests both sides of the limit and goes back again, so the grid has to reduce its columns as
    // well as add them.
    for (const auto &[width, columns] : {std::pair{559, 3}, std::pair{560, 4}, std::pair{559, 3}}) {
        SCOPED_TRACE(width);
        view->resize(width + around, view->height());
        // The layout passes the new size on through events, so the grid's width is awaited before
        // the columns are read.
        settle([&] { return grid->width() == width; });
        EXPECT_EQ(grid->columns(), columns);
    }
    // The whole text is read from a property, independent of what the label displays.
    EXPECT_EQ(find<QLabel>(QStringLiteral("reg-mnemonic-word-24"))->property("fullText").toString(),
              QStringLiteral("24. ") + words.last());
    grab(QStringLiteral("backup"));

    // Cancelled copy: nothing on the clipboard, no message.
    clipboard->setText(QStringLiteral("before"));
    // Kept so that the cancelled copy can be shown to leave the banner exactly as it was.
    const QString bannerBefore = labelText(QStringLiteral("reg-status-banner"));
    click(QStringLiteral("reg-copy-mnemonic-button"));
    auto *dialog = find<QDialog>(QStringLiteral("reg-copy-mnemonic-warning-dialog"));
    ASSERT_NE(dialog, nullptr);
    click(QStringLiteral("reg-copy-mnemonic-cancel-button"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_EQ(labelText(QStringLiteral("reg-status-banner")), bannerBefore);
    // The dialog must be gone before the next one opens, or a search by name could find the old
    // one.
    settle([&] { return !find<QDialog>(QStringLiteral("reg-copy-mnemonic-warning-dialog")); });

    // Two copies: the wipe comes 30 s after the second.
    for (int i = 0; i < 2; ++i) {
        // The copies are made at 0 and 10 seconds. At 35 seconds a wipe timed from the first would
        // already have happened at 30; the text is still there, and it goes at 40.
        click(QStringLiteral("reg-copy-mnemonic-button"));
        click(QStringLiteral("reg-copy-mnemonic-confirm-button"));
        settle([&] { return !find<QDialog>(QStringLiteral("reg-copy-mnemonic-warning-dialog")); });
        if (i == 0)
            clock->advance(std::chrono::seconds(10));
    }
    EXPECT_EQ(clipboard->text(), words.join(QLatin1Char(' ')));
    EXPECT_EQ(labelText(QStringLiteral("reg-status-banner")),
              QStringLiteral("24 kurtarma kelimesi kopyalandı. Pano 30 saniye sonra otomatik olarak temizlenecektir."));
    clock->advance(std::chrono::seconds(25));
    EXPECT_EQ(clipboard->text(), words.join(QLatin1Char(' ')));
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(clipboard->text(), QString());

    click(QStringLiteral("reg-saved-mnemonic-button"));
    // The positions to confirm are read only after the step has changed.
    settle([&] { return view->cardStep() == ZarnOnboardingStep::mnemonicConfirm; });
    const QList<int> positions = controller->confirmPositions();
    for (int p : positions) {
        EXPECT_EQ(labelText(QStringLiteral("reg-confirm-word-label-%1").arg(p)), QString::number(p) + QStringLiteral(". kelime"));
        // Positions count from 1 and the list from 0, hence p - 1. The leading blank and the
        // capitals check that neither counts against a right word.
        type(QStringLiteral("reg-confirm-word-%1").arg(p), QStringLiteral(" ") + words[p - 1].toUpper());
    }
    grab(QStringLiteral("confirm"));
    click(QStringLiteral("reg-confirm-words-submit-button"));
    settle([&] { return view->cardStep() == ZarnOnboardingStep::authenticatorSetup; });
    EXPECT_EQ(labelText(QStringLiteral("onboarding-step-indicator")), QStringLiteral("ADIM 3 / 3"));
    const QString secret = labelText(QStringLiteral("reg-totp-secret-text"));
    // The label and the controller must agree, since the user may type the key into an app by
    // hand.
    EXPECT_EQ(secret, controller->authenticatorSecret().value_or(QString()));
    EXPECT_FALSE(secret.isEmpty());
    auto *qr = find<ZarnQrCodeView>(QStringLiteral("reg-totp-qr-view"));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->text(), controller->authenticatorUri().value_or(QString()));
    // The text can be set without a picture having been made from it, so the encoding is checked
    // separately.
    EXPECT_TRUE(qr->isEncoded());
    grab(QStringLiteral("authenticator"));

    // The setup key is wiped too, but not what the user copied over it.
    click(QStringLiteral("reg-totp-copy-secret-button"));
    EXPECT_EQ(clipboard->text(), secret);
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(clipboard->text(), QString());
    // This copy starts a new 30 second wait. The clipboard is then overwritten, and when the time
    // is up the wipe has to notice that the content is no longer its own.
    click(QStringLiteral("reg-totp-copy-secret-button"));
    clipboard->setText(QStringLiteral("my own note"));
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(clipboard->text(), QStringLiteral("my own note"));

    // Computed only now, because a code belongs to the clock's present time step and the clock has
    // moved repeatedly since the secret was made.
    type(QStringLiteral("reg-totp-code-input"), codeFor(secret));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("reg-totp-code-input")), Qt::Key_Return);
    settle([&] { return view->cardStep() == ZarnOnboardingStep::completed; });
    EXPECT_FALSE(find(QStringLiteral("onboarding-step-indicator"))->isVisibleTo(view.get()));
    auto *toggle = view->findChild<QCheckBox *>(QStringLiteral("reg-success-biometric-switch"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    // The choice is taken over asynchronously, so the controller's value is awaited before the
    // wizard is finished.
    settle([&] { return view->controller()->biometricSwitch(); });
    grab(QStringLiteral("success"));
    click(QStringLiteral("reg-enter-zarn-button"));
    // Ends the test if the callback did not run, because the next line dereferences the account.
    ASSERT_TRUE(completedAccount);
    EXPECT_EQ(completedAccount->username, QStringLiteral("Deniz_Kaya"));
    EXPECT_TRUE(completedBiometric);
    // The relay finds the account under the lowercase name, while the account handed back keeps
    // the capitals as typed.
    EXPECT_NE(relay.account(QStringLiteral("deniz_kaya")), nullptr);
}

// One right and one wrong answer, so the message has to find the position at fault and not just
// report a failure.
TEST_F(RegistrationFlowViewTest, AWrongWordKeepsTheFieldsAndNamesThePosition)
{
    reachBackupCard(QStringLiteral("Wrong_Word"));
    click(QStringLiteral("reg-saved-mnemonic-button"));
    settle([&] { return view->cardStep() == ZarnOnboardingStep::mnemonicConfirm; });
    const QList<int> positions = controller->confirmPositions();
    const QStringList words = controller->generatedWords().value();
    // The first requested position gets its right word, which leaves the second as the only
    // possible complaint.
    type(QStringLiteral("reg-confirm-word-%1").arg(positions[0]), words[positions[0] - 1]);
    type(QStringLiteral("reg-confirm-word-%1").arg(positions[1]), QStringLiteral("nope"));
    click(QStringLiteral("reg-confirm-words-submit-button"));
    // Checked straight after the click: the words are compared on the device, so there is no
    // answer to wait for.
    EXPECT_EQ(labelText(QStringLiteral("reg-status-banner")),
              QString::number(positions[1]) + QStringLiteral(". kurtarma kelimesi eşleşmedi. Lütfen tekrar kontrol edin."));
    EXPECT_EQ(view->cardStep(), ZarnOnboardingStep::mnemonicConfirm);
    // The wrong entry stays in place, so the user can correct it without typing everything again.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("reg-confirm-word-%1").arg(positions[1]))->text(), QStringLiteral("nope"));
}

TEST_F(RegistrationFlowViewTest, AnAnswerAfterTheWizardClosedIsDropped)
{
    auto silent = std::make_shared<SilentTransport>();
    Platform::setHttp(silent);
    type(QStringLiteral("reg-username-field"), QStringLiteral("deniz_kaya"));
    clock->advance(std::chrono::milliseconds(350));
    settle([&] { return silent->sent == 1; });
    // Asked and waiting: the relay's hour, the onboarding's 7 s and the wizard's 6 s
    // bound, and the wizard's 1 s refresh.
    const std::vector<qint64> asked = clock->sleepLog();
    // Exactly one wait for each limit shows that the check is in progress and that nothing was
    // started twice.
    ASSERT_EQ(std::count(asked.begin(), asked.end(), 6000), 1);
    ASSERT_EQ(std::count(asked.begin(), asked.end(), 7000), 1);
    ASSERT_GE(clock->sleeperCount(), 4u);
    // A QPointer becomes null when its object is deleted, so the deletion can be observed without
    // keeping the object alive.
    QPointer<ZarnRegistrationFlowController> wizard(view->controller());
    view.reset();
    ASSERT_TRUE(wizard.isNull()) << "the wizard's controller closes with it";

    // Both bounds run out after it closed. Their answer reaches nobody (taken up, it
    // would land on the deleted controller), nothing asks for another wait, and the
    // refresh ends at its next tick: only the relay's own hour is left.
    clock->advance(std::chrono::seconds(10));
    QApplication::processEvents();
    // The same list as before closing: no sleep has been requested since.
    EXPECT_EQ(clock->sleepLog(), asked);
    EXPECT_EQ(clock->sleeperCount(), 1u);
}

TEST_F(RegistrationFlowViewTest, WordFieldsReadWordNumberInEnglish)
{
    // Reached while the language is still Turkish; the bundle is changed only afterwards, for the
    // card that follows.
    reachBackupCard(QStringLiteral("Word_Labels"));
    // The English caption comes from the English bundle, as in the product.
    useMergedBundles(QStringLiteral("en"));
    // Moves on through the controller directly, since only the captions of the next card matter
    // here.
    view->controller()->savedPhrase();
    QApplication::processEvents();
    const int p = controller->confirmPositions().first();
    EXPECT_EQ(labelText(QStringLiteral("reg-confirm-word-label-%1").arg(p)), QStringLiteral("Word #") + QString::number(p));
    // The card stays open during this change, so its captions have to follow the language without
    // being built anew.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    EXPECT_EQ(labelText(QStringLiteral("reg-confirm-word-label-%1").arg(p)), QString::number(p) + QStringLiteral(". kelime"));
}

TEST_F(RegistrationFlowViewTest, ARestoredTelephoneStepLeadsBackToTheCredentials)
{
    // Puts a saved registration into the store by hand, as if an earlier run had stopped at this
    // step.
    scoped.store->values[ZarnOnboardingController::kPendingKey] = QStringLiteral(R"({"step":"phoneVerification","emailVerified":true})");
    ASSERT_TRUE(runTask(controller->loadPendingRegistration()));
    // The view from SetUp was built before the state was loaded, so a new one is opened to start
    // at the restored step.
    view.reset();
    open();
    EXPECT_EQ(view->cardStep(), ZarnOnboardingStep::phoneVerification);
    grab(QStringLiteral("phone"));
    click(QStringLiteral("reg-totp-continue-button"));
    EXPECT_EQ(view->cardStep(), ZarnOnboardingStep::credentials);
    // Going back to the credentials must not discard the address that was already confirmed.
    EXPECT_TRUE(controller->emailVerified());

    // On the credentials card the back button leaves the wizard, so the callback runs instead of a
    // step change.
    click(QStringLiteral("reg-back-button"));
    EXPECT_EQ(backs, 1);
}

TEST_F(RegistrationFlowViewTest, TheEmailCardCountsTheResendWaitDownEverySecond)
{
    FakeOwnNode node;
    // Requests go straight to the fake node from here on, so it must be in place before the resend
    // below.
    Platform::setHttp(node.directTransport());
    // The saved state holds the address as well as the step, because the resend needs to know
    // where to send.
    scoped.store->values[ZarnOnboardingController::kPendingKey] = QStringLiteral(R"({"email":"ada@example.org","step":"emailVerification"})");
    ASSERT_TRUE(runTask(controller->loadPendingRegistration()));
    view.reset();
    open();
    ASSERT_EQ(view->cardStep(), ZarnOnboardingStep::emailVerification);
    auto *resend = find<QPushButton>(QStringLiteral("reg-email-resend-button"));
    resend->click();
    // The button is disabled once the resend has gone through, which is also when the count
    // begins.
    settle([&] { return !resend->isEnabled(); });
    EXPECT_EQ(resend->text(), QStringLiteral("Kodu tekrar gönder (30s)"));
    // A single second on the clock must change the number by one, from 30 to 29.
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(resend->text(), QStringLiteral("Kodu tekrar gönder (29s)"));
    grab(QStringLiteral("email"));
    EXPECT_TRUE(find(QStringLiteral("reg-email-change-button"))->isEnabled());
    // Searches by type alone with a null name, since the row is identified here by its class.
    auto *row = find<ZarnSixDigitOtpRow>(QString());
    ASSERT_NE(row, nullptr);
    const QString code = QStringLiteral("482913");
    // Each digit goes to its own box, and the controller has to join the six in order.
    for (int i = 0; i < code.size(); ++i)
        QTest::keyClicks(row->box(i), code.mid(i, 1));
    EXPECT_EQ(view->controller()->emailCode(), code);
    click(QStringLiteral("reg-email-verify-button"));
    settle([&] { return view->cardStep() == ZarnOnboardingStep::phoneVerification; });
    // With the second above this completes the 30 of the resend wait. The end of the count comes
    // after the card has changed and must not move the wizard.
    clock->advance(std::chrono::seconds(29));
    EXPECT_EQ(view->cardStep(), ZarnOnboardingStep::phoneVerification);
}


// The back arrow points back in either reading direction: in a right-to-left layout
// it is the left-to-right picture mirrored.
// In Arabic the digit rule read "(9-0)" beside "(A-Z)": each rule's character range is
// a left-to-right run set apart from the sentence; a left-to-right language gets the
// text as it stands.
TEST_F(RegistrationFlowViewTest, APasswordRulesCharacterRangeReadsLeftToRightInARightToLeftLanguage)
{
    TurkishAgainAfterwards turkish;
    // U+2068 and U+2069 are Unicode's first strong isolate and its end mark. Text between them is
    // ordered on its own, apart from the direction of the sentence around it.
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    struct Case {
        const char *language;
        bool isolated;
    };
    // Two right-to-left languages expect the marks, two left-to-right ones expect none.
    for (const Case &c : {Case{"ar", true}, Case{"he", true}, Case{"en", false}, Case{"de", false}}) {
        SCOPED_TRACE(c.language);
        useMergedBundles(QString::fromLatin1(c.language));
        // The text grows with every pass, as typing adds to it. It stays lowercase throughout, so
        // the digit and uppercase rules remain unfulfilled.
        type(QStringLiteral("reg-password-field"), QStringLiteral("ab"));
        type(QStringLiteral("reg-password-field"), QStringLiteral("abc"));
        QCoreApplication::processEvents();
        // The labels are numbered like the rules, from 0: length, uppercase, lowercase, digit,
        // special. So 3 is the digit rule and 1 the uppercase rule.
        const QString digit = labelText(QStringLiteral("reg-password-rule-3"));
        const QString upper = labelText(QStringLiteral("reg-password-rule-1"));
        // The range has to be there at all, otherwise the comparisons for the unmarked languages
        // would pass for the wrong reason.
        ASSERT_TRUE(digit.contains(QStringLiteral("0-9"))) << digit.toStdString();
        EXPECT_EQ(digit.contains(fsi + QStringLiteral("(0-9)") + pdi), c.isolated) << digit.toStdString();
        EXPECT_EQ(upper.contains(fsi + QStringLiteral("(A-Z)") + pdi), c.isolated) << upper.toStdString();
        // Stricter than the comparison above: no isolate may stand anywhere in the text, not just
        // around the range.
        if (!c.isolated)
            EXPECT_FALSE(digit.contains(fsi)) << digit.toStdString();
    }
}

TEST_F(RegistrationFlowViewTest, TheBackArrowIsMirroredInARightToLeftLayout)
{
    // Without the font there is no arrow to compare, so the test is skipped and not failed.
    if (!ZarnKitIcons::available())
        GTEST_SKIP() << "no icon font";
    auto *back = find(QStringLiteral("reg-back-button"));
    ASSERT_NE(back, nullptr);
    const auto picture = [&](Qt::LayoutDirection direction) {
        view->setLayoutDirection(direction);
        // Lets the button take on the new direction before it is drawn. Both pictures are then
        // converted to one format, so their pixels are comparable.
        QCoreApplication::processEvents();
        return back->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage ltr = picture(Qt::LeftToRight);
    const QImage rtl = picture(Qt::RightToLeft);
    // Puts the direction back, so that only the two pictures depend on the change.
    view->setLayoutDirection(Qt::LeftToRight);
    ASSERT_FALSE(ltr.isNull());
    // The pixels are compared by position, which needs images of equal size.
    ASSERT_EQ(rtl.size(), ltr.size());
    // Pixels that differ from `other` shifted by dx columns (a centre on an odd width
    // may land one column over).
    const auto differing = [](const QImage &a, const QImage &other, int dx) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                // A shift would read outside the image at the edge, so the outermost column is
                // used again there.
                const int ox = std::clamp(x + dx, 0, a.width() - 1);
                // Dividing by 32 leaves eight levels of grey, so slight differences in smoothing
                // mostly do not count: 100 and 120 both become 3, while 100 and 200 become 3 and
                // 6.
                n += qGray(a.pixel(x, y)) / 32 != qGray(other.pixel(ox, y)) / 32 ? 1 : 0;
            }
        return n;
    };
    // Flipped left to right only; the vertical direction stays as it is.
    const QImage mirrored = ltr.mirrored(true, false);
    const int area = ltr.width() * ltr.height();
    const int asDrawn = differing(rtl, ltr, 0);
    // The best of three positions counts, so an offset of one column is not taken for a different
    // picture.
    const int asMirror = std::min({differing(rtl, mirrored, -1), differing(rtl, mirrored, 0), differing(rtl, mirrored, 1)});
    // The limit is two percent of the area. In a button of 40 by 40 pixels that is 32: more must
    // differ from the unmirrored arrow, and fewer from its mirror image.
    EXPECT_GT(asDrawn, area / 50) << "the right-to-left arrow is the left-to-right one";
    EXPECT_LT(asMirror, area / 50) << "the right-to-left arrow is not the mirror image";
}

// A keyboard-only user: each step's card opens with its first field focused, Enter
// walks a form's fields and submits from the last, Space ticks the box and Enter
// presses the focused button. The wizard had no initial focus at all.
TEST_F(RegistrationFlowViewTest, EveryStepCanBeWalkedWithTheKeyboardOnly)
{
    // Qt reports a focus widget only for an active window, so the window is activated and awaited
    // before any key is sent.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Waits instead of checking once, because a new card may receive its focus only when later
    // events are handled.
    const auto focusedIs = [](const QString &name) {
        return processEventsUntil([&] {
            QWidget *f = QApplication::focusWidget();
            return f && f->objectName() == name;
        });
    };
    // Keys go to whatever has the focus, not to a named field, so a wrong focus makes the walk
    // fail as it would for a user.
    const auto keys = [](const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    const auto enter = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };
    // Tab until the control has the focus (a bounded number of stops).
    const auto tabTo = [this](const QString &name) {
        QWidget *target = find(name);
        // With nothing focused the key goes to the view itself. The limit of 40 ends the search
        // when the focus goes round without reaching the target.
        for (int i = 0; i < 40 && target && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), Qt::Key_Tab);
        return target && QApplication::focusWidget() == target;
    };

    ASSERT_TRUE(focusedIs(QStringLiteral("reg-username-field")));
    keys(QStringLiteral("Deniz_Kaya"));
    enter();
    ASSERT_TRUE(focusedIs(QStringLiteral("reg-password-field")));
    keys(password());
    enter();
    ASSERT_TRUE(focusedIs(QStringLiteral("reg-password-confirm-field")));
    // The eye between the two is no Tab stop, either way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(focusedIs(QStringLiteral("reg-password-field")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(focusedIs(QStringLiteral("reg-password-confirm-field")));
    keys(password());
    // Reached with Tab and not Enter, because Enter in the last field would submit the form before
    // the terms are ticked.
    ASSERT_TRUE(tabTo(QStringLiteral("reg-terms-checkbox")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(find<QCheckBox>(QStringLiteral("reg-terms-checkbox"))->isChecked());
    ASSERT_TRUE(tabTo(QStringLiteral("reg-step1-continue-button")));
    enter();
    // Enter on the button starts the same asynchronous reservation as a click, so the card is
    // awaited here too.
    settle([&] { return view->cardStep() == ZarnOnboardingStep::mnemonicBackup; });

    const QStringList words = controller->generatedWords().value();
    // A step without a field starts on its main button.
    ASSERT_TRUE(focusedIs(QStringLiteral("reg-saved-mnemonic-button")));
    enter();
    settle([&] { return view->cardStep() == ZarnOnboardingStep::mnemonicConfirm; });

    const QList<int> positions = controller->confirmPositions();
    // With no positions the loop would do nothing, and the failure would appear only as a wait for
    // the next card.
    ASSERT_FALSE(positions.isEmpty());
    for (int i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(positions[i]);
        ASSERT_TRUE(focusedIs(QStringLiteral("reg-confirm-word-%1").arg(positions[i])));
        keys(words[positions[i] - 1]);
        // Enter goes to the next word field, and from the last one it submits the form, so no
        // button is pressed on this card.
        enter();
    }
    settle([&] { return view->cardStep() == ZarnOnboardingStep::authenticatorSetup; });
    ASSERT_TRUE(focusedIs(QStringLiteral("reg-totp-code-input")));
    // Made at the moment of typing, so that it fits the clock's current time step.
    keys(codeFor(controller->authenticatorSecret().value_or(QString())));
    enter();
    settle([&] { return view->cardStep() == ZarnOnboardingStep::completed; });
    ASSERT_TRUE(focusedIs(QStringLiteral("reg-enter-zarn-button")));
    enter();
    // The last Enter has to reach the completion callback, which shows that the whole way can be
    // finished without a mouse.
    EXPECT_TRUE(completedAccount);
}

} // namespace
} // namespace zarn::test
