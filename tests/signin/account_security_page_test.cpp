/*
 * Drives the account security page through its widgets, with the vault, the gate and the service
 * behind it and fakes for clock, randomness, HTTP, secure storage and the biometric prompt. The
 * fixture creates two vault accounts, and open() builds a page for one of them and waits until its
 * load has ended. A test then finds widgets by object name, acts on them, pumps events until the
 * controller has answered, and compares what the page shows with what controller, service and
 * store hold. Time moves only when a test advances the fake clock, which is what makes one-time
 * codes and date limits predictable. Most waits name the condition they need, since answers arrive
 * through the event loop.
 */
#include "signin/ui/account_security_page.h"

#include "accounts/factors/totp_authenticator_engine.h"
#include "chain/node/rpc_service.h"
#include "devnet/services/fake_own_node.h"
#include "engine/message_channel.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/in_memory_secure_store.h"
#include "fakes/scripted_local_auth.h"
#include "frame/kit/glass_row.h"
#include "frame/kit/keyboard.h"
#include "frame/ui/navigator.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/toggle_switch.h"
#include "frame/kit/transient_notice.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "lab/physical_testnet_panel_controller.h"
#include "lab/ui/physical_testnet_panel_page.h"
#include "platform/platform.h"
#include "signin/account_security_controller.h"
#include "signin/account_security_service.h"
#include "signin/biometric_preference_store.h"
#include "support/shown_codes.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/qt_printers.h"
#include "support/turkish_on_screen.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_service.h"
#include "wallet/vault_test_support.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace zarn::test {
namespace {

using engine::BinaryMessenger;
using engine::MethodResult;

// Answers every request with a network error, so a node can look unreachable without a socket or a
// real timeout.
class DownTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest) override
    {
        HttpResponse r;
        r.error = HttpError::NetworkError;
        co_return r;
    }
};

// Fixed answers in place of the machine's own, so the device identity does not depend on where the
// tests run.
ZarnDeviceIdentitySource device()
{
    ZarnDeviceIdentitySource d;
    d.hostName = [] { return QStringLiteral("workstation-7"); };
    d.osName = [] { return QStringLiteral("linux"); };
    d.osVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
    return d;
}

class AccountSecurityPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fakes go in before the first account is created, so account creation already runs on
        // them. Shared RPC state is cleared here and again in TearDown because it would otherwise
        // carry over from one test to the next.
        Platform::setClock(clock);
        Platform::setRandom(std::make_shared<FakeRandomSource>(7));
        Platform::setHttp(node.directTransport());
        ZarnRpcService::resetSharedStateForTests();
        auth.kinds = ScriptedLocalAuth::kindList({QStringLiteral("fingerprint")});
        auth.install(messenger);
        // The first account gets the id "default", with password A and phrase A. The second gets
        // an id of its own, which has to be kept from the result because tests cannot know it
        // beforehand.
        runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA));
        second = runTask(vault.createAccount(QStringLiteral("Berk"), kPasswordB, kPhraseB)).accountId;
    }
    void TearDown() override
    {
        // The page holds pointers to the gate, vault and service members, and its callbacks
        // capture the fixture, so it goes before any of them. Deleting is harmless when no page
        // was opened.
        delete page;
        ZarnRpcService::resetSharedStateForTests();
        Platform::reset();
    }

    // Can be called repeatedly in one test: the old page is deleted and the new one loads from the
    // store again, which is how tests see what was really saved. The counters and the recorded
    // confirmations are not reset by it.
    void open(const QString &accountId, int tab = 0)
    {
        delete page;
        // Takes the place of the approval question: it notes the title it was asked with and
        // answers with approve, so a test can decline simply by setting that to false beforehand.
        ZarnAccountSecurityPage::Confirm confirm = [this](QString title, QString) -> QCoro::Task<bool> {
            confirmations << title;
            co_return approve;
        };
        page = new ZarnAccountSecurityPage(accountId, &vault, &gate, &service, confirm, [this] { ++vaultOpened; },
                                           [this] { ++locked; }, tab);
        QObject::connect(page->controller(), &ZarnAccountSecurityController::message, page, [this] { ++messages; });
        page->resize(820, 1400);
        page->show();
        // Loading also ends when the load fails, so this wait says nothing about success; the test
        // of a failing load depends on that.
        ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->loading(); }));
    }
    ZarnAccountSecurityController &c() { return *page->controller(); }
    // Pending events are handled first, so the lookup sees the page after whatever the last action
    // queued. The result is null when the widget does not exist, which tests also use to prove
    // absence. Look widgets up again after an action instead of keeping the pointer, since the
    // page may have rebuilt them.
    template<typename T = QWidget>
    T *find(const QString &key)
    {
        QCoreApplication::processEvents();
        return page->findChild<T *>(key);
    }
    void tab(int index)
    {
        find<QPushButton>(QStringLiteral("account-tab-%1").arg(index))->click();
        QCoreApplication::processEvents();
    }
    // Sends a press and a release through Qt's event handling at the row's centre, so a disabled
    // row would not react, just as for a user.
    void tapRow(const QString &key)
    {
        auto *row = find<ZarnGlassRow>(key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    // Opening may take a few turns of the event loop, so this waits up to three seconds. A dialog
    // with another name gives null rather than the wrong dialog, and callers assert on the result
    // before they use it.
    QDialog *dialog(const QString &key)
    {
        processEventsUntil([&] { return page->openDialog() && page->openDialog()->objectName() == key; }, 3000);
        return page->openDialog() && page->openDialog()->objectName() == key ? page->openDialog() : nullptr;
    }
    // The ASSERT in this helper and its neighbours leaves only the helper, not the test. A missing
    // widget is reported, and the test carries on with its next line.
    void click(QWidget *within, const QString &key)
    {
        auto *button = within->findChild<QAbstractButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->click();
    }
    // setText replaces the whole content, so a field can be filled again without clearing it
    // first.
    void type(QWidget *within, const QString &key, const QString &text)
    {
        auto *field = within->findChild<QLineEdit *>(key);
        ASSERT_NE(field, nullptr) << key.toStdString();
        field->setText(text);
    }
    // Returns at once when nothing is running, so it does not prove that an action has started.
    // Where a question or a dialog comes first, tests wait for the expected result instead.
    bool waitIdle() { return processEventsUntil([&] { return !c().busy(); }); }
    // Changes the password through the dialog and waits for the answer.
    void changePassword(const QString &current, const QString &next)
    {
        tab(1);
        tapRow(QStringLiteral("security-change-password-row"));
        QDialog *d = dialog(QStringLiteral("change-password-dialog"));
        ASSERT_NE(d, nullptr);
        type(d, QStringLiteral("change-pwd-current"), current);
        type(d, QStringLiteral("change-pwd-new"), next);
        type(d, QStringLiteral("change-pwd-confirm"), next);
        // The count is taken before submitting because the text alone cannot show that a new
        // answer came: two attempts may end in the same message. Waiting for idle as well keeps
        // the next action from being refused as busy.
        const int before = messages;
        click(d, QStringLiteral("change-pwd-submit"));
        ASSERT_TRUE(processEventsUntil([&] { return messages > before && !c().busy(); }));
    }
    QString labelText(const QString &key)
    {
        // A missing label yields a text naming its key, so a comparison fails with a readable
        // reason instead of a null dereference.
        auto *label = find<QLabel>(key);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(key);
    }
    // The raw stored text, empty when there is no record. Comparing it before and after an action
    // shows whether anything was written, whatever the format.
    QString storedProfile(const QString &account)
    {
        return mem.store->values.value(ZarnAccountSecurityService::storageKeyForAccount(account));
    }
    // The default account keeps its biometric key and envelope under two fixed names, other
    // accounts under names made from their id. True needs both halves; one missing entry is enough
    // for false.
    bool pairPresent(const QString &account)
    {
        const auto &v = mem.store->values;
        if (account == QLatin1String("default"))
            return v.contains(VaultService::kDefaultBioKeyKey) && v.contains(VaultService::kDefaultBioEnvelopeKey);
        return v.contains(VaultService::bioKeyKeyFor(account)) && v.contains(VaultService::bioEnvelopeKeyFor(account));
    }

    // Member order matters. The in-memory store comes first, so it is in place before the vault
    // and the service are built and outlives them, and the messenger precedes the gate that keeps
    // its address.
    ScopedInMemoryStore mem;
    // Noon UTC on 1 March 2026. The date picker's upper limit of 1 March 2008 follows from this
    // day, so changing it means changing that expectation too.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    FakeOwnNode node;
    BinaryMessenger messenger;
    ScriptedLocalAuth auth;
    VaultBiometricGate gate{&messenger, [] { return true; }};
    VaultService vault{SecureKeyValueStore{}, fastDerivation()};
    ZarnAccountSecurityService service{SecureKeyValueStore{}, device()};
    QString second;
    ZarnAccountSecurityPage *page = nullptr;
    QStringList confirmations;
    bool approve = true;
    int vaultOpened = 0;
    int locked = 0;
    int messages = 0;
};

TEST_F(AccountSecurityPageTest, InitialTabIsClampedAndTheTitleFollowsTheTab)
{
    // Tabs run from 0 to 2: 5 comes down to 2 and -1 goes up to 0, while 1 passes unchanged.
    const struct {
        int given;
        int shown;
        const char *title;
    } cases[] = {{5, 2, "Cihazlar"}, {-1, 0, "Hesap Bilgilerim"}, {1, 1, "Güvenlik Merkezi"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.given);
        open(QStringLiteral("default"), k.given);
        EXPECT_EQ(c().tabIndex(), k.shown);
        EXPECT_EQ(labelText(QStringLiteral("page-title")), QString::fromUtf8(k.title));
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("account-tab-%1").arg(k.shown))->isChecked());
    }
    tab(0);
    EXPECT_NE(find(QStringLiteral("profile-hero-card")), nullptr);
    EXPECT_EQ(labelText(QStringLiteral("profile-registered-email-value")), zarnTr(QStringLiteral("Kayıtlı e-posta yok")));
}

TEST_F(AccountSecurityPageTest, ProfileSavesValidateAndKeepTheStoredRecordOnRefusal)
{
    open(QStringLiteral("default"));
    const QString before = storedProfile(QStringLiteral("default"));
    // One character over the limit of 60 that the message names, so this is the smallest length
    // that must be refused.
    type(page, QStringLiteral("personal-first-name-field"), QString(61, QLatin1Char('x')));
    click(page, QStringLiteral("personal-info-save-button"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Ad ve soyad en fazla 60 karakter olabilir."));
    EXPECT_EQ(storedProfile(QStringLiteral("default")), before);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("personal-first-name-field"))->text().size(), 61) << "the text stays";

    // One character, just under the minimum of two. The overlong first name is still in its own
    // field, yet the answer is about the user name: this button reports on its own part of the
    // form.
    type(page, QStringLiteral("account-username-field"), QStringLiteral("A"));
    click(page, QStringLiteral("account-save-profile-button"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Kullanıcı adı 2-40 karakter olmalıdır."));

    // An avatar choice is saved by the click itself, without a save button. Choice 0 takes the
    // avatar away again, and the chip disappears with it.
    find<QPushButton>(QStringLiteral("profile-avatar-choice-2"))->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(labelText(QStringLiteral("profile-avatar-chip")), QStringLiteral("Avatar: Kasa Rozeti"));
    // The newest entry of the history comes first.
    EXPECT_EQ(c().profile()->securityHistory.first().title, QStringLiteral("Profil bilgileri güncellendi"));
    find<QPushButton>(QStringLiteral("profile-avatar-choice-0"))->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(find(QStringLiteral("profile-avatar-chip")), nullptr);

    // A chosen birth date survives a tab switch and is saved only with the button.
    c().setBirthDateIso(QStringLiteral("1990-05-06"));
    tab(2);
    tab(0);
    EXPECT_EQ(c().birthDateIso(), QStringLiteral("1990-05-06"));
    type(page, QStringLiteral("personal-first-name-field"), QStringLiteral("Ayşe"));
    click(page, QStringLiteral("personal-info-save-button"));
    ASSERT_TRUE(waitIdle());
    // The controller's birthDateIso() is the value being edited, the profile's the one that was
    // saved; only after the button do both hold the chosen date.
    EXPECT_EQ(c().profile()->birthDateIso, QStringLiteral("1990-05-06"));
    EXPECT_EQ(c().profile()->firstName, QStringLiteral("Ayşe"));
}

TEST_F(AccountSecurityPageTest, BirthDatePickerIsBoundedAndCancelChangesNothing)
{
    open(QStringLiteral("default"));
    click(page, QStringLiteral("personal-birth-date-button"));
    QDialog *d = dialog(QStringLiteral("personal-birth-date-dialog"));
    ASSERT_NE(d, nullptr);
    auto *calendar = d->findChild<QCalendarWidget *>(QStringLiteral("personal-birth-date-calendar"));
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->minimumDate(), QDate(1920, 1, 1));
    // Exactly 18 years before the fake clock's day: 2026-03-01 becomes 2008-03-01. The preselected
    // date lies inside the limits and is only a proposal, since cancelling must leave the birth
    // date unset and not at 2001-01-01.
    EXPECT_EQ(calendar->maximumDate(), QDate(2008, 3, 1));
    EXPECT_EQ(calendar->selectedDate(), QDate(2001, 1, 1));
    click(d, QStringLiteral("personal-birth-date-cancel"));
    processEventsUntil([&] { return !page->openDialog(); }, 1000);
    EXPECT_EQ(c().birthDateIso(), std::nullopt);

    click(page, QStringLiteral("personal-birth-date-button"));
    d = dialog(QStringLiteral("personal-birth-date-dialog"));
    ASSERT_NE(d, nullptr);
    d->findChild<QCalendarWidget *>()->setSelectedDate(QDate(1985, 7, 9));
    click(d, QStringLiteral("personal-birth-date-ok"));
    ASSERT_TRUE(processEventsUntil([&] { return c().birthDateIso().has_value(); }));
    EXPECT_EQ(c().birthDateIso(), QStringLiteral("1985-07-09"));
}

// The contact rows' buttons open the e-mail policy note and are named for it; the note
// claims no factor, so it cannot say biometrics protect an account whose centre says Off.
TEST_F(AccountSecurityPageTest, TheContactButtonsAreNamedForTheNoteTheyOpenAndItClaimsNoFactor)
{
    open(QStringLiteral("default"), 0);
    // The point of the test needs biometrics to be off; otherwise a note that mentions them would
    // not contradict the page.
    ASSERT_FALSE(c().biometricEnabled());
    for (const char *key : {"profile-edit-email-button", "profile-edit-phone-button"}) {
        SCOPED_TRACE(key);
        auto *button = find<ZarnKitButton>(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->sourceLabel(), "E-posta Politikası");
        button->click();
        // The dialog's name follows from the button, and the note's label is named after the
        // dialog with "-text" added.
        const QString dialogKey = QString::fromLatin1(key).contains(QLatin1String("email")) ? QStringLiteral("secure-email-change-dialog")
                                                                                            : QStringLiteral("secure-phone-change-dialog");
        QDialog *d = dialog(dialogKey);
        ASSERT_NE(d, nullptr);
        auto *note = d->findChild<QLabel *>(dialogKey + QStringLiteral("-text"));
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->text().contains(QStringLiteral("biyometrik"), Qt::CaseInsensitive)) << note->text().toStdString();
        // Closed before the next round, as the page reports one open dialog and the next lookup
        // expects another name.
        d->reject();
        QCoreApplication::processEvents();
    }
}

TEST_F(AccountSecurityPageTest, BiometricCardShowsOneVariantPerCapabilitySet)
{
    const MethodResult yes = MethodResult::success(true);
    const MethodResult no = MethodResult::success(false);
    // A null notice means that none may show, a null switch key that no switch may. Missing
    // hardware wins over a listed fingerprint, and a "weak" kind alone earns a warning but no
    // switch. With fingerprint and face together one shared switch appears beside the notice; with
    // a single kind the switch is named for that kind.
    const struct {
        const char *name;
        MethodResult supported;
        QStringList kinds;
        const char *shown;
        const char *switchKey;
    } cases[] = {
        {"weak face only", yes, {QStringLiteral("weak")}, "biometric-weak-face-warning", nullptr},
        {"no hardware", no, {QStringLiteral("fingerprint")}, "biometric-no-hardware-notice", nullptr},
        {"nothing enrolled", yes, {}, "biometric-not-enrolled-notice", nullptr},
        {"fingerprint and face", yes, {QStringLiteral("fingerprint"), QStringLiteral("face")}, "biometric-os-managed-notice",
         "security-biometric-switch"},
        {"fingerprint only", yes, {QStringLiteral("fingerprint")}, nullptr, "biometric-fingerprint-switch"},
        {"face only", yes, {QStringLiteral("face"), QStringLiteral("strong")}, nullptr, "biometric-face-switch"},
    };
    const QStringList notices = {QStringLiteral("biometric-weak-face-warning"), QStringLiteral("biometric-no-hardware-notice"),
                                 QStringLiteral("biometric-not-enrolled-notice"), QStringLiteral("biometric-os-managed-notice")};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Set before open(), because each row gets a freshly built page that has to load with
        // these capabilities.
        auth.supported = k.supported;
        auth.kinds = ScriptedLocalAuth::kindList(k.kinds);
        open(QStringLiteral("default"), 1);
        QWidget *card = find(QStringLiteral("security-biometric-card"));
        ASSERT_NE(card, nullptr);
        // Every notice is checked in every row, present or absent, so a second one showing beside
        // the right one fails too.
        for (const QString &n : notices)
            EXPECT_EQ(card->findChild<QWidget *>(n) != nullptr, k.shown && n == QLatin1String(k.shown)) << n.toStdString();
        // Counted by type and not by name, so a leftover switch under an unexpected name is
        // noticed.
        const auto switches = card->findChildren<QCheckBox *>();
        ASSERT_EQ(switches.size(), k.switchKey ? 1 : 0);
        if (k.switchKey) {
            EXPECT_EQ(switches.first()->objectName(), QString::fromLatin1(k.switchKey));
        }
    }
}

TEST_F(AccountSecurityPageTest, WrongCurrentPasswordsAreCountedThenARightOneResets)
{
    open(QStringLiteral("default"));
    changePassword(QStringLiteral("Yanlis-Sifre9!"), kPasswordNew);
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Mevcut şifre hatalı (Başarısız deneme: 1)."));
    changePassword(QStringLiteral("Yanlis-Sifre9!"), kPasswordNew);
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Mevcut şifre hatalı (Başarısız deneme: 2)."));
    // The row's subtitle ends with the same running count that the message gave.
    EXPECT_TRUE(find<ZarnGlassRow>(QStringLiteral("security-change-password-row"))->displayedSubtitle().endsWith(QStringLiteral(": 2")));

    const struct {
        const char *name;
        QString next;
        QString repeat;
        const char *message;
    } refusals[] = {
        {"repetition differs by a blank", kPasswordNew, kPasswordNew + QStringLiteral(" "), "Yeni şifreler eşleşmiyor."},
        {"seven characters", QStringLiteral("Ab1!xyz"), QStringLiteral("Ab1!xyz"),
         "Yeni şifre en az 8 karakter olmalı; büyük/küçük harf, rakam ve işaret içermelidir."},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        tapRow(QStringLiteral("security-change-password-row"));
        QDialog *d = dialog(QStringLiteral("change-password-dialog"));
        ASSERT_NE(d, nullptr);
        type(d, QStringLiteral("change-pwd-current"), kPasswordA);
        type(d, QStringLiteral("change-pwd-new"), r.next);
        type(d, QStringLiteral("change-pwd-confirm"), r.repeat);
        click(d, QStringLiteral("change-pwd-submit"));
        ASSERT_TRUE(processEventsUntil([&] { return c().lastMessage() == QString::fromUtf8(r.message); }));
        // The current password given here is the right one, yet the count neither rises nor
        // resets: it stays at the two earlier failures until a change really goes through.
        EXPECT_EQ(service.failedPasswordChecks(), 2) << "refused before anything is counted";
    }

    changePassword(kPasswordA, kPasswordNew);
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Hesap şifresi güvenle güncellendi."));
    EXPECT_EQ(service.failedPasswordChecks(), 0);
    // Opening the vault with the new password and getting the old phrase back shows that the
    // change kept the secret and replaced only what protects it.
    EXPECT_EQ(runTask(vault.unlockAccount(QStringLiteral("default"), kPasswordNew)), kPhraseA);
}

TEST_F(AccountSecurityPageTest, ASecondAccountsPasswordAndPhraseActOnItsOwnRecord)
{
    open(second);
    // A copy of the default account's stored vault record. Changing the second account's password
    // must leave it identical to the last character.
    const QString defaultRecord = mem.store->values.value(VaultService::vaultKeyFor(QStringLiteral("default")));
    changePassword(kPasswordB, kPasswordNew);
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Hesap şifresi güvenle güncellendi."));
    EXPECT_EQ(mem.store->values.value(VaultService::vaultKeyFor(QStringLiteral("default"))), defaultRecord) << "the default record is untouched";
    EXPECT_EQ(runTask(vault.unlockAccount(second, kPasswordNew)), kPhraseB);
    EXPECT_EQ(runTask(vault.unlockAccount(QStringLiteral("default"), kPasswordA)), kPhraseA);

    tapRow(QStringLiteral("security-reveal-recovery-row"));
    QDialog *reauth = dialog(QStringLiteral("account-reauth-dialog"));
    ASSERT_NE(reauth, nullptr);
    // The password set a few lines above, not the one the account was created with.
    type(reauth, QStringLiteral("account-reauth-password-field"), kPasswordNew);
    click(reauth, QStringLiteral("account-reauth-confirm-button"));
    QDialog *phrase = dialog(QStringLiteral("recovery-phrase-dialog"));
    ASSERT_NE(phrase, nullptr);
    EXPECT_EQ(phrase->findChild<QLabel *>(QStringLiteral("recovery-phrase-text"))->text(), kPhraseB);
    EXPECT_TRUE(c().busy()) << "busy until the phrase is closed";

    // While busy every row but the vault row is inactive; the notification switch too.
    const QStringList rows = {QStringLiteral("security-change-password-row"), QStringLiteral("security-zarn-verification-row"),
                              QStringLiteral("security-self-healing-row"), QStringLiteral("security-physical-testnet-row"),
                              QStringLiteral("security-google-authenticator-row"), QStringLiteral("security-zarn-ai-row"),
                              QStringLiteral("security-advanced-wallet-hub-row"), QStringLiteral("security-token-risk-row"),
                              QStringLiteral("security-live-testnet-rpc-row"), QStringLiteral("security-reveal-recovery-row")};
    // Each row must exist before its state is read, so a renamed row fails here instead of
    // dropping out of the check unnoticed.
    for (const QString &key : rows) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_NE(find(key), nullptr);
        EXPECT_FALSE(find(key)->isEnabled());
    }
    EXPECT_TRUE(find(QStringLiteral("security-open-vault-row"))->isEnabled());
    // The callback must really run while the phrase is still open; being enabled alone would not
    // prove that.
    tapRow(QStringLiteral("security-open-vault-row"));
    EXPECT_EQ(vaultOpened, 1);
    tab(2);
    EXPECT_FALSE(find(QStringLiteral("security-notifications-switch"))->isEnabled());
    // The kit's one switch, as in the settings tab.
    EXPECT_NE(qobject_cast<ZarnToggleSwitch *>(find(QStringLiteral("security-notifications-switch"))), nullptr);
    EXPECT_TRUE(find(QStringLiteral("account-safe-logout-button"))->isEnabled());
    const bool notificationsBefore = c().profile()->securityNotificationsEnabled;
    // Calls the controller directly, past the disabled switch. The refusal therefore has to come
    // from the controller's own busy check, not merely from the widget.
    runTask(c().setNotificationsEnabled(!notificationsBefore));
    EXPECT_EQ(c().profile()->securityNotificationsEnabled, notificationsBefore) << "no change starts while busy";

    click(phrase, QStringLiteral("recovery-phrase-close-button"));
    ASSERT_TRUE(waitIdle());
    tab(1);
    EXPECT_EQ(labelText(QStringLiteral("security-status-recovery")), QStringLiteral("Doğrulandı"));
    // Looks for the first three words of the phrase in the stored profile. Three in a row reveal a
    // copied phrase, where a single word might turn up by chance.
    EXPECT_FALSE(storedProfile(second).contains(kPhraseB.section(QLatin1Char(' '), 0, 2))) << "the phrase is never stored";
    EXPECT_EQ(c().profile()->notifications.first().category, QStringLiteral("recovery"));
}

TEST_F(AccountSecurityPageTest, TestnetRowOpensTheLabForThisAccount)
{
    open(QStringLiteral("default"), 1);
    tapRow(QStringLiteral("security-physical-testnet-row"));
    ZarnPhysicalTestnetPanelPage *lab = nullptr;
    // No navigator surrounds the page here, so the lab is looked for among the application's
    // top-level windows. Only a visible one counts, which keeps a hidden leftover from being taken
    // for it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<ZarnPhysicalTestnetPanelPage *>(w); candidate && candidate->isVisible())
            lab = candidate;
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(lab->controller()->accountId(), QStringLiteral("default"));
    EXPECT_EQ(lab->controller()->labSenderAddress(), QStringLiteral("zarn1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw"));
    // The lab is a window apart from the page, so the test removes it itself before the fixture
    // takes the vault and the service down.
    delete lab;
}

TEST_F(AccountSecurityPageTest, AWrongRevealPasswordIsAFailedCheck)
{
    open(QStringLiteral("default"), 1);
    tapRow(QStringLiteral("security-reveal-recovery-row"));
    QDialog *reauth = dialog(QStringLiteral("account-reauth-dialog"));
    ASSERT_NE(reauth, nullptr);
    // The second account's password is valid, but not for this account. The phrase must stay
    // hidden, the failure must be counted, and the recovery status must not change.
    type(reauth, QStringLiteral("account-reauth-password-field"), kPasswordB);
    click(reauth, QStringLiteral("account-reauth-confirm-button"));
    ASSERT_TRUE(processEventsUntil([&] { return !c().lastMessage().isEmpty() && !c().busy(); }));
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Şifre doğrulanamadı. Kurtarma kelimeleri gösterilmedi."));
    EXPECT_EQ(service.failedPasswordChecks(), 1);
    EXPECT_EQ(labelText(QStringLiteral("security-status-recovery")), QStringLiteral("Henüz doğrulanmadı"));
}

TEST_F(AccountSecurityPageTest, TotpSetupReplacesThePendingSecretAndRefusesTheOldOnesCode)
{
    open(QStringLiteral("default"), 1);
    click(page, QStringLiteral("totp-setup-button"));
    const QString first = labelText(QStringLiteral("totp-secret-display"));
    // No authenticator is active yet, so a second click simply draws a new secret, without a
    // question. From then on the first secret is worthless, even though nobody has confirmed
    // either of them.
    click(page, QStringLiteral("totp-setup-button"));
    const QString secondSecret = labelText(QStringLiteral("totp-secret-display"));
    ASSERT_NE(first, secondSecret);
    // Base32 carries five bits a character, so 32 characters make a secret of 160 bits.
    ASSERT_EQ(secondSecret.size(), 32);

    // A correctly computed code, but for the secret that was replaced. Refusing it shows that the
    // check uses only the latest pending secret.
    type(page, QStringLiteral("totp-code-input"), ZarnAccountSecurityService::computeTotpCode(first, clock->nowUtc()));
    click(page, QStringLiteral("totp-confirm-button"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(c().lastMessage(), QStringLiteral("6 haneli TOTP doğrulama kodu geçersiz."));
    EXPECT_EQ(c().pendingTotpSecret(), secondSecret) << "kept for another try";

    type(page, QStringLiteral("totp-code-input"), ZarnAccountSecurityService::computeTotpCode(secondSecret, clock->nowUtc()));
    click(page, QStringLiteral("totp-confirm-button"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(c().lastMessage(), QStringLiteral("TOTP kimlik doğrulama uygulaması etkinleştirildi."));
    EXPECT_EQ(labelText(QStringLiteral("security-status-totp")), QStringLiteral("Etkin (RFC 6238)"));

    // Beside its texts and both buttons the code field was squeezed to a few digits: it
    // takes the line under the texts, the widest of the three, on a narrow window too.
    for (const int width : {820, 560}) {
        SCOPED_TRACE(width);
        page->resize(width, 1400);
        QCoreApplication::processEvents();
        auto *field = find<QLineEdit>(QStringLiteral("totp-active-code-input"));
        ASSERT_NE(field, nullptr);
        // Room for twice the text "000 000" in the field's own font, so the limit follows the font
        // instead of a fixed number of pixels.
        EXPECT_GE(field->width(), 2 * field->fontMetrics().horizontalAdvance(QStringLiteral("000 000")));
        for (const char *button : {"totp-disable-button", "totp-setup-button"})
            EXPECT_GT(field->width(), find(QString::fromLatin1(button))->width()) << button;
        QLabel *title = nullptr;
        // The title is found by its translated text, and only inside the card, since the same
        // words could appear elsewhere on the page.
        for (QLabel *l : find(QStringLiteral("security-2fa-card"))->findChildren<QLabel *>())
            if (l->text() == zarnTr(QStringLiteral("Kimlik Doğrulama Uygulaması (TOTP)")))
                title = l;
        ASSERT_NE(title, nullptr);
        // Both positions are converted to page coordinates before comparing: the field's top edge
        // must be at or below the title's bottom edge, meaning on a line underneath and not beside
        // it.
        EXPECT_GE(field->mapTo(page, QPoint(0, 0)).y(), title->mapTo(page, QPoint(0, title->height())).y());
    }
    page->resize(820, 1400);

    // Switching off asks, and takes one of its codes.
    clock->advance(std::chrono::seconds(30));
    // The clock has just moved by 30 seconds, one TOTP time step, so the code entered now is not
    // the one already used for the confirmation.
    approve = false;
    type(page, QStringLiteral("totp-active-code-input"), ZarnAccountSecurityService::computeTotpCode(secondSecret, clock->nowUtc()));
    click(page, QStringLiteral("totp-disable-button"));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(c().totpActive()) << "declined";
    approve = true;
    type(page, QStringLiteral("totp-active-code-input"), QStringLiteral("000000"));
    click(page, QStringLiteral("totp-disable-button"));
    // The last message still begins with "TOTP kimlik" from the activation. Waiting until it
    // changes makes sure the wrong code has been answered, since the question comes first and the
    // controller may be idle at that moment.
    ASSERT_TRUE(processEventsUntil([&] { return !c().busy() && !c().lastMessage().startsWith(QStringLiteral("TOTP kimlik")); }));
    EXPECT_TRUE(c().totpActive()) << "a wrong code";
    // The clock has not moved since the declined attempt, so this is the very same code. It has to
    // work now, which means that declining must not use it up.
    type(page, QStringLiteral("totp-active-code-input"), ZarnAccountSecurityService::computeTotpCode(secondSecret, clock->nowUtc()));
    click(page, QStringLiteral("totp-disable-button"));
    ASSERT_TRUE(processEventsUntil([&] { return !c().totpActive(); }));
    EXPECT_EQ(confirmations.last(), QStringLiteral("TOTP Korumasını Kapat"));
    EXPECT_EQ(labelText(QStringLiteral("security-status-totp")), QStringLiteral("Kapalı"));
}

// What the centre reports after a change and what it asks read in the user's language:
// its notices were shown as the controller wrote them, in Turkish.
TEST_F(AccountSecurityPageTest, NoticesAndQuestionsReadInTheLanguage)
{
    // Restores Turkish when it goes out of scope, also when an ASSERT leaves the test early; later
    // tests compare Turkish texts.
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        // The language is set before the page is opened, so the page is built in it from the
        // start.
        useMergedBundles(QString::fromLatin1(language));
        open(QStringLiteral("default"), 1);
        QStringList shown;
        // Takes the notice that is showing right now, so it has to run straight after each step. A
        // step without a notice adds nothing, and the count below then comes out short.
        const auto noted = [&] {
            QCoreApplication::processEvents();
            if (auto *n = ZarnTransientNotice::current(page))
                shown << n->text();
        };
        changePassword(QStringLiteral("Yanlis-Sifre9!"), kPasswordNew);
        noted();
        tapRow(QStringLiteral("security-change-password-row"));
        QDialog *d = dialog(QStringLiteral("change-password-dialog"));
        ASSERT_NE(d, nullptr);
        type(d, QStringLiteral("change-pwd-current"), kPasswordA);
        type(d, QStringLiteral("change-pwd-new"), kPasswordNew);
        // The mismatch gives a second kind of refusal and also leaves password A in force, so the
        // next language starts from the same password.
        type(d, QStringLiteral("change-pwd-confirm"), kPasswordNew + QStringLiteral("x"));
        click(d, QStringLiteral("change-pwd-submit"));
        ASSERT_TRUE(waitIdle());
        noted();
        click(page, QStringLiteral("totp-setup-button"));
        const QString secret = labelText(QStringLiteral("totp-secret-display"));
        type(page, QStringLiteral("totp-code-input"), QStringLiteral("000000"));
        click(page, QStringLiteral("totp-confirm-button"));
        ASSERT_TRUE(waitIdle());
        noted();
        type(page, QStringLiteral("totp-code-input"), ZarnAccountSecurityService::computeTotpCode(secret, clock->nowUtc()));
        click(page, QStringLiteral("totp-confirm-button"));
        ASSERT_TRUE(waitIdle());
        noted();
        clock->advance(std::chrono::seconds(30));
        type(page, QStringLiteral("totp-active-code-input"), ZarnAccountSecurityService::computeTotpCode(secret, clock->nowUtc()));
        // Drops earlier questions, so that only the one about switching off is translated and
        // checked below.
        confirmations.clear();
        click(page, QStringLiteral("totp-disable-button"));
        ASSERT_TRUE(processEventsUntil([&] { return !c().totpActive(); }));
        noted();
        // One notice for each of the five steps: wrong current password, unequal repetition, wrong
        // code, authenticator switched on, authenticator switched off. Without this count a notice
        // that never appeared would pass as having no Turkish in it.
        ASSERT_EQ(shown.size(), 5);
        // The gate's approval dialog translates what it is asked.
        for (const QString &title : confirmations)
            shown << zarnTr(title);
        for (const QString &text : shown)
            EXPECT_FALSE(readsTurkish(text)) << text.toStdString();
        // Moves past the time step whose code was just used, so the next language starts on a
        // fresh one.
        clock->advance(std::chrono::seconds(30));
    }
}

// An authenticator that works is not replaced by a click: "Set up" asks first, and the
// new secret takes over only once a code of it is confirmed.
TEST_F(AccountSecurityPageTest, SettingUpAnActiveAuthenticatorAsksAndReplacesOnlyAfterTheNewCode)
{
    // Enrolls and confirms through the engine, without the page, so that the page opened
    // afterwards finds an authenticator already at work.
    ZarnTotpAuthenticatorEngine engine;
    const QString working = runTask(engine.startEnrollment(QStringLiteral("default"), QStringLiteral("Ayşe"))).secretBase32;
    ASSERT_TRUE(runTask(engine.verifyCode(QStringLiteral("default"), ZarnAccountSecurityService::computeTotpCode(working, clock->nowUtc()), true)).ok);
    open(QStringLiteral("default"), 1);
    EXPECT_EQ(labelText(QStringLiteral("security-status-totp")), QStringLiteral("Etkin (RFC 6238)"));

    approve = false;
    click(page, QStringLiteral("totp-setup-button"));
    ASSERT_TRUE(waitIdle());
    // value(0) gives an empty text when nothing was asked, so a missing question is a failed
    // comparison and not an access out of range.
    EXPECT_EQ(confirmations.value(0), QStringLiteral("Kimlik doğrulama uygulamasını yeniden kur"));
    EXPECT_FALSE(c().pendingTotpSecret());

    approve = true;
    click(page, QStringLiteral("totp-setup-button"));
    // The question is answered before the new secret is made, so the wait is for the secret
    // itself; idle alone could be seen too early.
    ASSERT_TRUE(processEventsUntil([&] { return c().pendingTotpSecret().has_value() && !c().busy(); }));
    const QString fresh = *c().pendingTotpSecret();
    ASSERT_NE(fresh, working);
    EXPECT_NE(find<QLabel>(QStringLiteral("totp-replacing-note")), nullptr);
    // Until then the working secret still signs in; the new one does not.
    clock->advance(std::chrono::seconds(30));
    // The 30 seconds before each check give it a time step of its own, so no code is ever offered
    // twice and a refusal can only be due to the secret.
    EXPECT_TRUE(runTask(engine.verifyCode(QStringLiteral("default"), ZarnAccountSecurityService::computeTotpCode(working, clock->nowUtc()))).ok);

    clock->advance(std::chrono::seconds(30));
    type(page, QStringLiteral("totp-code-input"), ZarnAccountSecurityService::computeTotpCode(fresh, clock->nowUtc()));
    click(page, QStringLiteral("totp-confirm-button"));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(c().pendingTotpSecret());
    EXPECT_TRUE(c().totpActive());
    clock->advance(std::chrono::seconds(30));
    // The counterpart of the earlier check: the same secret with an equally fresh code is refused
    // once the new one has been confirmed.
    EXPECT_FALSE(runTask(engine.verifyCode(QStringLiteral("default"), ZarnAccountSecurityService::computeTotpCode(working, clock->nowUtc()))).ok);
}

TEST_F(AccountSecurityPageTest, SwitchingBiometricsOffAndOnForASecondAccountKeepsTheDefaultPair)
{
    // Both accounts start with a biometric pair, so that removing one can be told apart from
    // removing both.
    runTask(vault.enrollBiometricEnvelopeFor(QStringLiteral("default"), kPhraseA));
    runTask(vault.enrollBiometricEnvelopeFor(second, kPhraseB));
    open(second, 1);
    auto *sw = find<QCheckBox>(QStringLiteral("biometric-fingerprint-switch"));
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->isChecked());
    sw->click();
    ASSERT_TRUE(processEventsUntil([&] { return !c().biometricEnabled() && !c().busy(); }));
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Biyometrik güvenlik devre dışı bırakıldı."));
    EXPECT_EQ(confirmations.last(), QStringLiteral("Biyometrik Korumayı Kapat"));
    EXPECT_FALSE(pairPresent(second));
    EXPECT_TRUE(pairPresent(QStringLiteral("default"))) << "another account never opens the default pair";
    // Reads the stored preferences independently of the page, which shows that the change was
    // saved and not merely displayed.
    const ZarnBiometricPreferenceStore prefs;
    EXPECT_FALSE(runTask(prefs.load(second)).anyEnabled());

    // A wrong password is a failed check and leaves it off.
    find<QCheckBox>(QStringLiteral("biometric-fingerprint-switch"))->click();
    QDialog *reauth = dialog(QStringLiteral("account-reauth-dialog"));
    ASSERT_NE(reauth, nullptr);
    // The default account's password, tried on the second account: it must count as wrong here.
    type(reauth, QStringLiteral("account-reauth-password-field"), kPasswordA);
    click(reauth, QStringLiteral("account-reauth-confirm-button"));
    ASSERT_TRUE(processEventsUntil([&] { return c().lastMessage() == QStringLiteral("Mevcut şifre doğrulanamadı."); }));
    // The message may arrive while the controller is still finishing; the next click would then
    // meet a disabled or busy page.
    waitIdle();
    EXPECT_EQ(service.failedPasswordChecks(), 1);
    EXPECT_FALSE(c().biometricEnabled());

    find<QCheckBox>(QStringLiteral("biometric-fingerprint-switch"))->click();
    reauth = dialog(QStringLiteral("account-reauth-dialog"));
    ASSERT_NE(reauth, nullptr);
    type(reauth, QStringLiteral("account-reauth-password-field"), kPasswordB);
    click(reauth, QStringLiteral("account-reauth-confirm-button"));
    ASSERT_TRUE(processEventsUntil([&] { return c().biometricEnabled() && !c().busy(); }));
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Biyometrik güvenlik etkinleştirildi."));
    EXPECT_TRUE(pairPresent(second));
    const auto stored = runTask(prefs.load(second));
    // The scripted device offers a fingerprint only, so the fingerprint and the unified setting
    // are on and face stays off.
    EXPECT_TRUE(stored.fingerprintEnabled && stored.unifiedBiometricEnabled && !stored.faceEnabled);
    // The reason as the system prompt received it, taken from the fake at the far end of the
    // message channel.
    EXPECT_EQ(auth.promptArgs.value(QStringLiteral("localizedReason")).toString(),
              QStringLiteral("ZARN biyometrik korumasını etkinleştirmek için doğrulayın."));
}

TEST_F(AccountSecurityPageTest, AFailingLoadShowsItsErrorAndARetry)
{
    // Only the next read of this one key fails. The store works again afterwards, which is why a
    // single retry is enough.
    mem.store->failNextRead(QStringLiteral("Depo kilitli"), ZarnAccountSecurityService::storageKeyForAccount(QStringLiteral("default")));
    open(QStringLiteral("default"));
    EXPECT_EQ(c().loadError(), QStringLiteral("Depo kilitli"));
    EXPECT_EQ(labelText(QStringLiteral("account-security-load-error")), QStringLiteral("Depo kilitli"));
    EXPECT_EQ(find(QStringLiteral("account-security-loading")), nullptr) << "no endless spinner";
    click(page, QStringLiteral("account-security-retry-button"));
    ASSERT_TRUE(processEventsUntil([&] { return c().profile().has_value(); }));
    EXPECT_NE(find(QStringLiteral("profile-hero-card")), nullptr);
}

TEST_F(AccountSecurityPageTest, RemoteSessionsCloseOnlyOnTheNodesYes)
{
    open(QStringLiteral("default"), 2);
    // The remote session is added to a copy of the profile and saved through the service;
    // reopening the page makes it load the list as stored. The device's own session stays first
    // and the tablet comes last, and the checks below rely on that order.
    ZarnAccountProfile p = *c().profile();
    ZarnDeviceSession tablet;
    tablet.sessionId = QStringLiteral("tablet-1");
    tablet.deviceName = QStringLiteral("Tablet");
    QList<ZarnDeviceSession> sessions = p.sessions;
    sessions.append(tablet);
    ZarnAccountProfile::Changes changes;
    changes.sessions = sessions;
    runTask(service.saveProfile(p.copyWith(changes)));
    open(QStringLiteral("default"), 2);
    const QString current = c().profile()->sessions.first().sessionId;
    EXPECT_NE(find(QStringLiteral("session-tile-") + current), nullptr);
    EXPECT_EQ(find(QStringLiteral("revoke-session-") + current), nullptr) << "this device has no button";
    EXPECT_TRUE(labelText(QStringLiteral("session-title-") + current).endsWith(QStringLiteral(" (Mevcut Cihaz)")));

    // The stored record from before the failed attempt: closing a session must not be written
    // until the node has agreed.
    const QString before = storedProfile(QStringLiteral("default"));
    Platform::setHttp(std::make_shared<DownTransport>());
    find<QPushButton>(QStringLiteral("revoke-session-tablet-1"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return !c().lastMessage().isEmpty() && !c().busy(); }));
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Uzak oturum kapatılamadı; oturum açık kaldı."));
    // The last five characters of " · Aktif" are the word itself, without the separator in front
    // of it.
    EXPECT_TRUE(labelText(QStringLiteral("session-subtitle-tablet-1")).endsWith(zarnTr(QStringLiteral(" · Aktif")).right(5)));
    EXPECT_EQ(storedProfile(QStringLiteral("default")), before);
    EXPECT_NE(find(QStringLiteral("revoke-session-tablet-1")), nullptr);

    Platform::setHttp(node.directTransport());
    // The node now knows the tablet's session and can confirm its end. With the transport
    // restored, the same click succeeds.
    node.deviceSessions[QStringLiteral("default")] = {QStringLiteral("tablet-1")};
    find<QPushButton>(QStringLiteral("revoke-session-tablet-1"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return !c().profile()->sessions.last().active && !c().busy(); }));
    EXPECT_EQ(c().lastMessage(), QStringLiteral("Uzak oturum kapatıldı. Not: Oturum kapatmak özel anahtarı iptal etmez."));
    EXPECT_EQ(find(QStringLiteral("revoke-session-tablet-1")), nullptr);
    EXPECT_EQ(c().profile()->securityHistory.first().title, QStringLiteral("Uzak oturum kapatıldı"));
    EXPECT_TRUE(labelText(QStringLiteral("notification-line-0")).contains(QStringLiteral("] Uzak oturum kapatıldı: Tablet")));

    click(page, QStringLiteral("account-safe-logout-button"));
    EXPECT_EQ(locked, 1);
}

// The devices tab says how the test node answers now, never that it is not connected
// while it is: read when the tab is built, by the node's own answer.
TEST_F(AccountSecurityPageTest, DevicesTabReadsTheNodesRealState)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString line;
        QString tooltip;
    };
    const std::vector<Case> cases = {
        {"node answers", [this] { node.height = 57; },
         QStringLiteral("Test düğümü bağlı · zarn-testnet-lab-1 · blok #57"), QString()},
        {"node down", [] { Platform::setHttp(std::make_shared<DownTransport>()); },
         QStringLiteral("Test düğümüne ulaşılamadı. Bakiyeler ve işlemler yenilenemez."), QString()},
        {"another network", [this] { node.chainId = "zarn-mainnet-v1"; },
         QStringLiteral("Test düğümü yanıt verdi ama başka bir ağa ait; bağlantı engellendi."),
         QStringLiteral("WRONG_NETWORK_BLOCKED:MAINNET_FORBIDDEN:zarn-mainnet-v1")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Rows change the transport and the node's network, so both are put back before the next
        // one is arranged. The shared RPC state is cleared too, or an earlier row's answer could
        // stand in for a new one.
        Platform::setHttp(node.directTransport());
        ZarnRpcService::resetSharedStateForTests();
        node.chainId = "zarn-testnet-lab-1";
        k.arrange();
        open(QStringLiteral("default"), 2);
        // A present status is not enough: while a check is running it might be an older one. Both
        // conditions together mean that the line shows a finished answer.
        ASSERT_TRUE(processEventsUntil([&] { return c().nodeStatus().has_value() && !c().nodeChecking(); }, 10000));
        auto *line = find<QLabel>(QStringLiteral("devices-node-status"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), k.line);
        // Only the row for the wrong network has a code. Its tooltip is built from the visible
        // line plus that code, while the other two rows must have no tooltip at all.
        EXPECT_EQ(line->toolTip(), k.tooltip.isEmpty() ? QString() : zarnWithCode(k.line, k.tooltip));
        EXPECT_EQ(bareCodeTooltips(page).join(QLatin1Char('\n')).toStdString(), std::string());
        auto *card = find(QStringLiteral("devices-contracts-card"));
        ASSERT_NE(card, nullptr);
        for (auto *label : card->findChildren<QLabel *>())
            EXPECT_FALSE(label->text().contains(QStringLiteral("güncel düğüm sürümü"))) << "no claim about the node beside its real state";
    }
}

// Every tab says its states in words; a code comes only after them, as the detail.
TEST_F(AccountSecurityPageTest, NoTooltipOfATabIsABareCode)
{
    const TurkishAgainAfterwards reset;
    struct Tab {
        int index;
        std::vector<std::pair<QString, QString>> coded; // objectName, the code after the words
    };
    // Tab 0 has no coded widgets and gets only the general check. The others list widgets whose
    // tooltip must end in the given code.
    const std::vector<Tab> tabs = {
        {0, {}},
        {1, {{QStringLiteral("security-status-passkey"), QStringLiteral("MISSING_CONTRACT · WebAuthn RP")},
             {QStringLiteral("security-open-vault-row"), QStringLiteral("VAULT_DUAL_APPROVAL_THRESHOLD_USD=100")}}},
        {2, {{QStringLiteral("devices-contract-1"), QStringLiteral("REAL_EMAIL_PROVIDER=NOT_CONNECTED")},
             {QStringLiteral("devices-contract-3"), QStringLiteral("MISSING_CONTRACT (webauthn_register / assert)")}}},
    };
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        useMergedBundles(language);
        for (const Tab &t : tabs) {
            SCOPED_TRACE(language.toStdString() + " tab " + std::to_string(t.index));
            open(QStringLiteral("default"), t.index);
            EXPECT_EQ(bareCodeTooltips(page).join(QLatin1Char('\n')).toStdString(), std::string());
            for (const auto &[name, code] : t.coded) {
                SCOPED_TRACE(name.toStdString());
                QWidget *w = find(name);
                ASSERT_NE(w, nullptr);
                // The control character marks where the words would stand. Whatever follows it is
                // the ending that zarnWithCode gives to this code, so the check holds in each
                // language without knowing the translated words.
                const QString form = zarnWithCode(QStringLiteral("\x01"), code);
                const QString detail = form.mid(form.indexOf(QLatin1Char('\x01')) + 1);
                EXPECT_TRUE(w->toolTip().endsWith(detail)) << w->toolTip().toStdString();
                // More than two characters have to precede the ending, so a stray blank or sign
                // does not pass for words.
                EXPECT_GT(w->toolTip().size(), detail.size() + 2) << "words before the code";
            }
        }
    }
}

// Leaving the live node panel left the keyboard on a scroll area: the focus goes back
// to the row that opened it, whether the page is left by Escape or its back button,
// and the page itself starts nowhere but on one of its controls.
TEST_F(AccountSecurityPageTest, LeavingTheLiveNodePanelGivesTheFocusBackToItsRow)
{
    ZarnKeyboardRules::install();
    ZarnNavigator navigator;
    ZarnAccountSecurityPage::Confirm confirm = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
    // Built here and not by open(), because the page has to live inside a navigator for the row to
    // push another page. The fixture's own page pointer stays null.
    auto *centre = new ZarnAccountSecurityPage(QStringLiteral("default"), &vault, &gate, &service, confirm, [] {}, [] {}, 1);
    navigator.push(centre);
    navigator.resize(820, 900);
    navigator.show();
    // Qt reports hasFocus() only for a widget in the active window, so without activating the
    // navigator the focus checks could not succeed.
    QApplication::setActiveWindow(&navigator);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    ASSERT_TRUE(processEventsUntil([&] { return !centre->controller()->loading(); }));
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "back button");
        auto *row = centre->findChild<ZarnGlassRow *>(QStringLiteral("security-live-testnet-rpc-row"));
        ASSERT_NE(row, nullptr);
        row->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(row->hasFocus());
        QTest::keyClick(row, Qt::Key_Return);
        ASSERT_EQ(navigator.depth(), 2);
        QWidget *panel = navigator.top();
        EXPECT_EQ(panel->objectName(), QStringLiteral("live-testnet-rpc-panel-page"));
        QCoreApplication::processEvents();
        // Having no focus at all is accepted on arrival; a scroll area holding it is not.
        if (QWidget *f = QApplication::focusWidget())
            EXPECT_EQ(qobject_cast<QScrollArea *>(f), nullptr) << f->objectName().toStdString();
        if (escape) {
            // A key press goes to whatever has the focus, as it would for a user, or to the panel
            // when nothing has it.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_Escape);
        } else {
            auto *back = panel->findChild<QAbstractButton *>(QStringLiteral("page-back"));
            ASSERT_NE(back, nullptr);
            back->setFocus(Qt::TabFocusReason);
            QTest::keyClick(back, Qt::Key_Return);
        }
        ASSERT_TRUE(processEventsUntil([&] { return navigator.depth() == 1; }));
        QCoreApplication::processEvents();
        // Asks the window for its remembered focus widget, which unlike the application's does not
        // depend on the window still being active.
        QWidget *focus = navigator.window()->focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QStringLiteral("security-live-testnet-rpc-row"));
    }
}

TEST_F(AccountSecurityPageTest, RendersEachTab)
{
    open(QStringLiteral("default"));
    const QString dir = QDir::temp().filePath(QStringLiteral("zarn_account_security"));
    // Saving an image does not create missing directories, so the folder has to exist first.
    QDir().mkpath(dir);
    for (int i = 0; i < 3; ++i) {
        tab(i);
        // The pictures are for looking at and are compared with nothing: the check only requires
        // that each tab can be drawn and written to disk. Later runs overwrite the same three
        // files.
        EXPECT_TRUE(page->grab().toImage().save(QDir(dir).filePath(QStringLiteral("tab%1.png").arg(i))));
    }
}

} // namespace
} // namespace zarn::test
