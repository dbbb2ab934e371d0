/*
 * Exercises a live ZarnHome widget around two things: the encrypted activity and contact records
 * it loads and saves, and the rows, switches and dialogs of its settings tab. A typical test
 * prepares the fixture's fakes (records store, relay, confirmer, locker), builds the home, waits
 * until its records have loaded, then clicks widgets found by object name and reads back the home
 * state, the fakes' counters or the page on top of the navigator. Fakes the home reads while
 * starting must be set before it is built. ZarnLocale and the token listing service are shared by
 * the whole process, so the tests that change the language put it back at the end.
 */
#include "home/home_test_support.h"

#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"

#include "frame/kit/glass_row.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/transient_notice.h"
#include "frame/ui/navigator.h"
#include "records/ui/dapp_page.h"
#include "records/ui/secure_vault_page.h"
#include "security/trust_approvals_controller.h"
#include "security/ui/trust_approvals_page.h"
#include "signin/ui/vault_session_scope.h"
#include "home/ui/settings_tab.h"
#include "markets/dynamic_token_listing_service.h"
#include "mining/ui/qr_website_login_page.h"
#include "records/encrypted_demo_store.h"
#include "platform_config.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace zarn::test {
namespace {

// Builds a record in which only the kind, quantity and details vary. Everything else is constant,
// so a difference between two records in these tests comes from those three arguments.
ZarnHomeActivity activity(const QString &kind, double quantity, const QString &details)
{
    ZarnHomeActivity a;
    // A fixed UTC moment instead of the current time keeps two records built from the same
    // arguments identical, which the whole-list comparisons after a restore depend on.
    a.time = DemoTime::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    a.kind = kind;
    a.coin = QStringLiteral("ZARN");
    a.network = QStringLiteral("zarn-testnet-lab-1");
    a.details = details;
    a.status = QStringLiteral("Demo tamamlandı");
    a.quantity = quantity;
    return a;
}

// Adds lookup and clicking by object name to the shared home fixture. Both helpers search below
// the fixture's home pointer, so a home must exist before they are used.
class HomeRecordsTest : public HomeFixture {
protected:
    // The search is recursive and gives null when no descendant has both the name and the type T.
    // With the default QWidget it works as a plain presence check, which is how the tests show
    // that something is absent.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return home->findChild<T *>(name);
    }
    // ASSERT_NE leaves only this helper, not the calling test. A missing widget is therefore
    // recorded as a failure here while the test runs on to its next statement.
    void click(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
};

// Upper-casing must not follow Turkish rules: "limit" has to become "LIMIT", where a Turkish
// conversion would give a dotted capital I. The dotless letters of "Katılım" still end up as plain
// I.
TEST_F(HomeRecordsTest, SummaryLinesUpperCaseTheKindLanguageNeutrally)
{
    struct Case {
        ZarnHomeActivity activity;
        QString line;
    };
    // The quantity is printed with four decimals, so 1.5 reads 1.5000 and 0.00004 reads 0.0000.
    // Empty details keep their parentheses, as the last case shows.
    const Case cases[] = {
        {activity(QStringLiteral("Gönder"), 1.5, QStringLiteral("abc")), QStringLiteral("GÖNDER · 1.5000 ZARN (abc)")},
        {activity(QStringLiteral("Katılım"), 0.00004, QStringLiteral("x")), QStringLiteral("KATILIM · 0.0000 ZARN (x)")},
        {activity(QStringLiteral("limit"), 2, QStringLiteral("")), QStringLiteral("LIMIT · 2.0000 ZARN ()")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(activitySummaryLine(c.activity), c.line);
    }
}

// A home whose load failed must stay read-only. Writing its empty lists would replace records that
// may still be intact in the store.
TEST_F(HomeRecordsTest, FailedLoadShowsTheErrorViewAndNeverWrites)
{
    // Set before the home is built, because the first load is started by the home itself and has
    // to fail already.
    records->failLoads = true;
    ZarnHome &h = makeHome(0);
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoadFailed(); }));
    auto *type = find<QLabel>(QStringLiteral("home-records-error-type"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->text(), QStringLiteral("Hata türü: FormatException"));
    EXPECT_TRUE(find(QStringLiteral("metadata-retry-button"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("home-app-bar")), nullptr) << "no app bar before the records are open";

    // Retry: the loading view, then the error again.
    QStringList seen;
    // Samples the load state at each rebuild. The exact list compared below then proves one
    // rebuild into the loading view and one back into the error view, with no extra rebuild
    // between or after them.
    QObject::connect(&h.state(), &ZarnHomeState::rebuilt, &h, [&] {
        seen << (h.state().recordsLoadFailed() ? QStringLiteral("error") : QStringLiteral("loading"));
    });
    click(QStringLiteral("metadata-retry-button"));
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoadFailed(); }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("loading"), QStringLiteral("error")}));
    // One load from building the home and one from the retry button. A third would mean that the
    // home retries by itself.
    EXPECT_EQ(records->loads, 2);

    // Recording now saves nothing and says so.
    h.state().record(QStringLiteral("Gönder"), QStringLiteral("ZARN"), QStringLiteral("n"), QStringLiteral("d"), 1);
    EXPECT_EQ(ZarnTransientNotice::current(&h)->text(), QStringLiteral("Şifreli kayıtlar henüz yüklenmedi. Lütfen tekrar deneyin."));

    click(QStringLiteral("metadata-return-login-button"));
    EXPECT_EQ(locks, 1);
    // Checked last, so it covers the failed load, the retry, the rejected record() call and the
    // way back to the login.
    EXPECT_EQ(records->saves, 0) << "the stored records are never written by a home that could not read them";
    settle(h.state());
}

// Runs the same failure through the real encrypted store instead of the fake, to show that nothing
// below the home touches the stored values either.
TEST_F(HomeRecordsTest, InvalidPointerOfTheEncryptedStoreLeavesItByteIdentical)
{
    // The backend is shared by two separate stores: one seeds it, and a fresh one is handed to the
    // home. The home therefore has to read the backend and cannot profit from anything the seeding
    // store holds in memory.
    auto backend = std::make_shared<InMemorySecureStore>();
    auto encrypted = std::make_shared<EncryptedDemoStore>(SecureKeyValueStore(backend));
    ZarnHomeEncryptedRecordsStore seeded(encrypted);
    runTask(seeded.save({activity(QStringLiteral("Al"), 1, QStringLiteral("a"))}, {}));
    // Replaces the stored pointer with a value the load rejects. The rest of what the save wrote
    // stays in place, so there is real data that a careless write would destroy.
    backend->values[EncryptedDemoStore::kPointerName] = QStringLiteral("c");
    // A copy taken after the pointer was damaged, so the final comparison also demands that the
    // bad pointer itself is left alone and not repaired or removed.
    const auto before = backend->values;
    // The callback swaps the records service for this one home; the other services stay those of
    // the fixture.
    ZarnHome &h = makeHome(0, QSize(1000, 800), [&](ZarnHomeServices &s) {
        s.records = std::make_shared<ZarnHomeEncryptedRecordsStore>(std::make_shared<EncryptedDemoStore>(SecureKeyValueStore(backend)));
    });
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoadFailed(); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("home-records-error-type"))->text(), QStringLiteral("Hata türü: RecordFormatError"));
    click(QStringLiteral("metadata-retry-button"));
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoadFailed(); }));
    h.state().record(QStringLiteral("Gönder"), QStringLiteral("ZARN"), QStringLiteral("n"), QStringLiteral("d"), 1);
    click(QStringLiteral("metadata-return-login-button"));
    EXPECT_EQ(locks, 1);
    settle(h.state());
    EXPECT_EQ(backend->values, before) << "byte-identical";
}

// A restore saves first and replaces the lists in memory only when that save succeeded. An
// ordinary change works the other way round: it is kept in memory even if its save fails.
TEST_F(HomeRecordsTest, LoadFillsTheListsAndARestoreReplacesThemOnlyAfterItsSave)
{
    records->stored.activities = {activity(QStringLiteral("Al"), 1, QStringLiteral("a")), activity(QStringLiteral("Sat"), 2, QStringLiteral("b")),
                                  activity(QStringLiteral("Takas"), 3, QStringLiteral("c"))};
    ZarnHome &h = makeHome(5);
    ZarnHomeState &s = h.state();
    ASSERT_TRUE(waitUntil([&] { return s.recordsLoaded(); }));
    EXPECT_EQ(s.history(), (QStringList{QStringLiteral("AL · 1.0000 ZARN (a)"), QStringLiteral("SAT · 2.0000 ZARN (b)"),
                                        QStringLiteral("TAKAS · 3.0000 ZARN (c)")}));

    // Two records against the three loaded ones, so the list size alone tells which set the home
    // currently holds.
    const std::vector<ZarnHomeActivity> restored = {activity(QStringLiteral("Gönder"), 4, QStringLiteral("x")),
                                                    activity(QStringLiteral("Al"), 5, QStringLiteral("y"))};
    const std::vector<ZarnHomeContact> contacts = {{QStringLiteral("Ali"), QStringLiteral("ZARN"), QStringLiteral("ZARN1abc")}};

    // With saving refused, restoreBackup has to throw to its caller, and the three loaded
    // activities and the empty contact list must survive.
    records->failSaves = true;
    EXPECT_THROW(runTask(s.restoreBackup(restored, contacts)), ZarnHomeRecordsError) << "the failure goes back to the backup page";
    EXPECT_EQ(s.activities().size(), 3u) << "the lists stay as they were";
    EXPECT_TRUE(s.contacts().empty());

    records->failSaves = false;
    runTask(s.restoreBackup(restored, contacts));
    EXPECT_EQ(s.activities(), restored);
    EXPECT_EQ(s.contacts(), contacts);
    EXPECT_EQ(s.history(), (QStringList{QStringLiteral("GÖNDER · 4.0000 ZARN (x)"), QStringLiteral("AL · 5.0000 ZARN (y)")}));
    // The store holds the new list too, so memory and storage agree after a successful restore.
    EXPECT_EQ(records->stored.activities, restored);

    // A failing save after a change keeps the change in memory and says so.
    records->failSaves = true;
    // addContact reports no failure to its caller, because the save runs afterwards. The notice is
    // the visible sign of it, which is why the test polls for its text.
    s.addContact({QStringLiteral("Ayşe"), QStringLiteral("BTC"), QStringLiteral("bc1q")});
    ASSERT_TRUE(waitUntil([&] {
        auto *n = ZarnTransientNotice::current(&h);
        return n && n->text() == QStringLiteral("Demo kayıtları güvenli depoya yazılamadı.");
    }));
    // One contact from the restored backup plus the one just added. The failed save did not roll
    // the addition back.
    EXPECT_EQ(s.contacts().size(), 2u);
    settle(s);
}

// Covers values that can be changed from more than one widget: the row and its switch have to act
// on one shared value, and a mode change has to build the page again under a key that carries the
// mode.
TEST_F(HomeRecordsTest, ModeRowRebuildsThePageUnderItsKeyAndPreferencesShareOneValue)
{
    ZarnHome &h = makeHome(5);
    ZarnHomeState &s = h.state();
    ASSERT_TRUE(waitUntil([&] { return s.recordsLoaded(); }));
    // Remembers how many builds happened during start-up, so mid(before) below keeps only those
    // caused by the two clicks. The home starts in easy mode, so the first click yields the "pro"
    // key and the second the "easy" key.
    const int before = int(h.pageBuilds().size());
    click(QStringLiteral("settings-mode-row"));
    flush();
    click(QStringLiteral("settings-mode-row"));
    flush();
    EXPECT_EQ(h.pageBuilds().mid(before), (QStringList{QStringLiteral("zarn-page-5-pro"), QStringLiteral("zarn-page-5-easy")}));
    EXPECT_TRUE(s.easyMode());
    EXPECT_EQ(find<ZarnGlassRow>(QStringLiteral("settings-mode-row"))->displayedSubtitle(),
              QStringLiteral("Kapalı · Kolay Mod kullanılıyor (önerilen)"));
    // The switch is named "Profesyonel Mod": it is off in easy mode and on in professional mode.
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("settings-mode-switch"))->isChecked());
    // The switch is the inverse of easyMode(): checking it turns easy mode off. It is looked up
    // anew after each change because the page is rebuilt, and a pointer kept from before could
    // belong to the replaced page.
    find<QCheckBox>(QStringLiteral("settings-mode-switch"))->setChecked(true);
    flush();
    EXPECT_FALSE(s.easyMode());
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("settings-mode-switch"))->isChecked());
    click(QStringLiteral("settings-mode-row"));
    flush();
    EXPECT_TRUE(s.easyMode());

    // Notifications are listed once: row 11 with its switch, none in the preferences.
    EXPECT_EQ(find(QStringLiteral("settings-demo-notifications-switch")), nullptr);
    {
        // Counts two things in one sum: visible check boxes labelled with the notifications text,
        // and the visible notifications row. The row gives 1, so a second control carrying that
        // label would raise the total to 2.
        int named = 0;
        // Only visible widgets of the current page count, so hidden widgets or those of another
        // page cannot distort the sum.
        for (QCheckBox *box : h.currentPage()->findChildren<QCheckBox *>())
            named += box->isVisible() && box->text() == zarnTr(QStringLiteral("Bildirimler"));
        for (ZarnGlassRow *row : h.currentPage()->findChildren<ZarnGlassRow *>())
            named += row->isVisible() && row->objectName() == QLatin1String("settings-notifications-row");
        EXPECT_EQ(named, 1);
    }
    find<QCheckBox>(QStringLiteral("settings-notifications-switch"))->setChecked(false);
    flush();
    EXPECT_FALSE(s.notificationsOn());
    EXPECT_EQ(find<ZarnGlassRow>(QStringLiteral("settings-notifications-row"))->displayedSubtitle(), QStringLiteral("Kapalı"));
    click(QStringLiteral("settings-notifications-row"));
    flush();
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("settings-notifications-switch"))->isChecked());

    // The switches are drawn at a readable size, and their whole track takes the click.
    auto *mode = find<QCheckBox>(QStringLiteral("settings-mode-switch"));
    ASSERT_NE(mode, nullptr);
    EXPECT_GE(mode->sizeHint().width(), 40);
    EXPECT_GE(mode->sizeHint().height(), 24);
    auto *demo = find<QCheckBox>(QStringLiteral("settings-notifications-switch"));
    ASSERT_NE(demo, nullptr);
    const bool was = demo->isChecked();
    // Aims at x = 40, well to the right of where a plain check box draws its small indicator. The
    // click changes the value only if the wide drawn track reacts as well.
    QTest::mouseClick(demo, Qt::LeftButton, {}, QPoint(40, demo->height() / 2));
    flush();
    EXPECT_NE(s.notificationsOn(), was);
    // Clicking the row has to undo what the click on the switch did, which shows that both flip
    // the same value, and leaves the setting as it was.
    click(QStringLiteral("settings-notifications-row"));
    flush();
    EXPECT_EQ(s.notificationsOn(), was);

    // The advanced panel opens its fee line.
    EXPECT_EQ(find(QStringLiteral("immutable-protocol-fee-info")), nullptr);
    // The fee line does not exist while the panel is closed; the toggle creates it. That is why
    // the checks before and after look for null and not for a hidden widget.
    click(QStringLiteral("settings-advanced-toggle"));
    flush();
    EXPECT_NE(find(QStringLiteral("immutable-protocol-fee-info")), nullptr);
    settle(s);
}

// The account id is shown upper-cased behind "ZARN-", so "abc" reads ZARN-ABC and "acc_1" reads
// ZARN-ACC_1. The approvals row shows a count only when requests are waiting; with none it falls
// back to its general description.
TEST_F(HomeRecordsTest, RowsShowTheAccountAndTheCounts)
{
    struct Case {
        QString accountId;
        int pending;
        int websites;
        QString id;
        QString trust;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), 4, 1, zarnTrf(QStringLiteral("Hesap kimliği: {0}"), {QStringLiteral("ZARN-ABC")}),
         QStringLiteral("Bekleyen Onay İstekleri: 4")},
        {QStringLiteral("acc_1"), 0, 0, zarnTrf(QStringLiteral("Hesap kimliği: {0}"), {QStringLiteral("ZARN-ACC_1")}),
         QStringLiteral("İnternet sitesinden gelen kasa açma isteklerini onayla veya reddet")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.accountId.toStdString());
        // The account, session count and relay answers are all in place before the home is built,
        // since it starts pulling on its own.
        accountId = c.accountId;
        websiteSessions = c.websites;
        nlohmann::json pending = nlohmann::json::array();
        // Each request gets its own id, q0 to q3 for the first case, so the expected count of 4
        // does not depend on how equal ids would be treated.
        for (int i = 0; i < c.pending; ++i)
            pending.push_back({{"requestId", "q" + std::to_string(i)}});
        relay.routeJson("GET", QStringLiteral("/api/v51/vault/unlock/requests"), {{"ok", true}, {"pending", pending}});
        relay.routeJson("GET", QStringLiteral("/api/v1/account/state"),
                        {{"ok", true}, {"account", {{"accountId", c.accountId.toStdString()}, {"updatedAtEpochSec", 1}}}});
        ZarnHome &h = makeHome(5);
        // Waiting for the home's own pull to end keeps it apart from the explicit pull below,
        // whose result the rows are then checked against.
        ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
        settle(h.state());
        runTask(h.state().pullLiveCrossDevicePortfolio());
        EXPECT_EQ(find<QLabel>(QStringLiteral("settings-account-id"))->text(), c.id);
        EXPECT_EQ(find<ZarnGlassRow>(QStringLiteral("settings-zarn-trust-approvals-row"))->displayedSubtitle(), c.trust);
        EXPECT_TRUE(find<ZarnGlassRow>(QStringLiteral("settings-qr-website-login-row"))
                        ->displayedSubtitle()
                        .endsWith(QStringLiteral("(%1 aktif)").arg(c.websites)));
        settle(h.state());
    }
}

// What the settings say is so: each destination has one row, and the account card
// names the user.
TEST_F(HomeRecordsTest, EachPlaceHasOneRowAndTheAccountCardNamesTheUser)
{
    ZarnHome &h = makeHome(5);
    ZarnHomeState &s = h.state();
    ASSERT_TRUE(waitUntil([&] { return s.recordsLoaded(); }));
    settle(s);
    // The history, network and backup pages must be reachable only through their rows in the
    // second list, not through an additional tool entry.
    for (const char *gone : {"settings-tool-history", "settings-tool-networks", "settings-tool-backups"})
        EXPECT_EQ(find(QString::fromLatin1(gone)), nullptr) << gone;
    for (const char *kept : {"settings-history-row", "settings-network-row", "settings-backup-row", "settings-security-center-row"})
        EXPECT_NE(find(QString::fromLatin1(kept)), nullptr) << kept;
    auto *name = find<QLabel>(QStringLiteral("settings-account-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), zarnTrf(QStringLiteral("Kullanıcı adı: {0}"), {accountName}));
    // Visits the labels of the whole home, hidden ones included, so the "not connected yet"
    // wording cannot linger in a page that is not in front.
    for (const QLabel *label : h.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("henüz bağlı değil"))) << label->objectName().toStdString();
    settle(s);
}

// The About line carries the version the program was built as, in every language.
TEST_F(HomeRecordsTest, AboutLineNamesTheVersionTheProgramWasBuiltAs)
{
    const QString version = QString::fromUtf8(build::kProductVersion);
    // An empty version would also produce an empty gap in the expected text and could match a
    // label that lost its version, so this has to hold before the comparison means anything.
    ASSERT_FALSE(version.isEmpty());
    struct Case {
        QString language;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("tr"),
         QStringLiteral("ZARN X %1 · Testnet · Masaüstü · Reklam ve indirme bağlantısı içermez. Gerçek fon kullanmayın.").arg(version)},
        {QStringLiteral("en"), QStringLiteral("ZARN X %1 · Testnet · Desktop · Contains no ads or download links. Do not use real funds.").arg(version)},
    };
    ZarnHome &h = makeHome(5);
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        runTask(ZarnLocale::instance().choose(c.language));
        settle(h.state());
        // Fetched again for each language, because a language change may rebuild the page and
        // replace the label.
        auto *about = find<QLabel>(QStringLiteral("settings-prototype-info"));
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->text(), c.expected);
    }
    // The locale object outlives this test, and other tests compare Turkish texts, so the language
    // goes back to Turkish.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    settle(h.state());
}

// The account deletion and local vault tiles only explain a policy and must neither lock nor
// write. Safe logout has to work without the network.
TEST_F(HomeRecordsTest, PolicyLinesOnlyShowDialogsAndSafeLogoutLocksWithTheRelayDown)
{
    ZarnHome &h = makeHome(5);
    ZarnHomeState &s = h.state();
    ASSERT_TRUE(waitUntil([&] { return s.recordsLoaded(); }));
    settle(s);
    for (const char *tile : {"settings-delete-account-tile", "settings-local-vault-tile"}) {
        SCOPED_TRACE(tile);
        click(QString::fromLatin1(tile));
        // Read directly after the click, so the tile has to open its dialog without blocking in a
        // nested event loop. Otherwise click() would not return until somebody closed the dialog.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("policy-dialog-close")), Qt::LeftButton);
        flush();
        EXPECT_EQ(locks, 0);
    }
    EXPECT_EQ(records->saves, 0) << "nothing is deleted or written";

    // From here the relay fails requests. The logout may try to reach it but must not depend on an
    // answer.
    relay.injectFault({FakeFault::DropAfterRequest, {}, 0, {}, {}, -1});
    click(QStringLiteral("settings-safe-logout-tile"));
    // Checked straight after the click with no wait, so the lock and the logged-out state must be
    // reached before any relay reply could arrive.
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(s.sessionController().state(), ZarnSessionState::loggedOut);
    relay.clearFaults();
    settle(s);
}

// Pages opened from the settings need a navigator above the home, so the home is built by hand and
// pushed as the first page. Depth 1 then means that only the home is open, and depth 2 that one
// page lies on top of it.
TEST_F(HomeRecordsTest, PagesOpenOnTheNavigatorWithWhatTheyNeed)
{
    ZarnNavigator navigator;
    auto *h = new ZarnHome(confirmer(), locker(), 5, services());
    track(*h);
    navigator.push(h);
    navigator.resize(1000, 800);
    navigator.show();
    ASSERT_TRUE(waitUntil([&] { return h->state().recordsLoaded(); }));
    settle(h->state());

    // The custody vault asks first; a refusal opens nothing.
    approve = false;
    QTest::mouseClick(h->findChild<QWidget *>(QStringLiteral("settings-secure-vault-row")), Qt::LeftButton);
    flush();
    EXPECT_EQ(navigator.depth(), 1);
    ASSERT_EQ(confirms.size(), 1);
    // The confirmer stores title and message joined by a bar, so one comparison covers both texts.
    EXPECT_EQ(confirms[0], QStringLiteral("Güvenli Kasa Girişi|Güvenli Kasa sayfasını açmayı onaylayın. Oturumunuz açıksa şifre yeniden istenmez; süresi dolduysa kasa şifreniz istenir."));
    approve = true;
    QTest::mouseClick(h->findChild<QWidget *>(QStringLiteral("settings-secure-vault-row")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
    auto *vaultPage = qobject_cast<ZarnSecureVaultPage *>(navigator.top());
    ASSERT_NE(vaultPage, nullptr);
    EXPECT_EQ(vaultPage->state()->priceOf(QStringLiteral("BTC")), 70000.0);
    EXPECT_EQ(vaultPage->state()->inputs().syncAccountId, QStringLiteral("acc_1"));
    // Compares addresses, not contents: a copy with equal balances would fail, because changes
    // made in the vault page would then no longer reach the home.
    EXPECT_EQ(&vaultPage->state()->wallet(), &h->state().balances()) << "the home's own balance map";
    // The page starts syncing by itself, and it is left to finish before the pop closes the page.
    ASSERT_TRUE(waitUntil([&] { return !vaultPage->state()->syncing(); }));
    navigator.pop();
    flush();

    // Trust approvals: a pull when the page closes.
    QTest::mouseClick(h->findChild<QWidget *>(QStringLiteral("settings-zarn-trust-approvals-row")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
    auto *approvals = qobject_cast<ZarnTrustApprovalsPage *>(navigator.top());
    ASSERT_NE(approvals, nullptr);
    EXPECT_EQ(approvals->objectName(), QStringLiteral("trust-approvals-page"));
    EXPECT_EQ(approvals->controller()->accountId(), QStringLiteral("acc_1"));
    EXPECT_EQ(approvals->controller()->username(), QStringLiteral("ayse"));
    EXPECT_EQ(&approvals->controller()->client(), &client) << "the home's relay client is shared";
    // Requests to the account state path stand for portfolio pulls. The count is taken while the
    // page is still open, so a later increase shows a pull started by closing it.
    const auto gets = [&] { return relay.requestsTo(QStringLiteral("/api/v1/account/state")).size(); };
    const auto before = gets();
    navigator.pop();
    EXPECT_TRUE(waitUntil([&] { return navigator.depth() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return gets() > before; }));
    settle(h->state());
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// Walks through the language picker twice, first to filter and choose German, then to return to
// the automatic choice under a changed device language. It ends with the lock button of the app
// bar.
TEST_F(HomeRecordsTest, LanguageDialogFiltersAndChoosesAndTheLockButtonClearsTokenBalances)
{
    ZarnHome &h = makeHome(5);
    ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded(); }));
    settle(h.state());
    // Uses EXPECT checks because an ASSERT would need a void return, while this lambda hands back
    // the dialog. The callers assert that the result is not null.
    const auto openDialog = [&]() -> QDialog * {
        click(QStringLiteral("settings-language-row"));
        EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_EQ(dialog->objectName(), QStringLiteral("settings-language-picker-dialog"));
        }
        return dialog;
    };
    QDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto *search = dialog->findChild<QLineEdit *>(QStringLiteral("language-search-field"));
    ASSERT_NE(search, nullptr);
    const auto shown = [&](const char *code) {
        auto *b = dialog->findChild<QPushButton *>(QStringLiteral("lang-option-") + QString::fromLatin1(code));
        // isHidden() reflects only what the filter set on the button itself, so an option scrolled
        // out of view still counts as shown.
        return b && !b->isHidden();
    };
    struct Case {
        const char *text;
        bool de, fr;
    };
    // "deu" leaves German and hides French, three blanks filter nothing, and "FRAN" finds French
    // in spite of its capitals.
    for (const Case &c : {Case{"deu", true, false}, Case{"   ", true, true}, Case{"FRAN", false, true}}) {
        SCOPED_TRACE(c.text);
        search->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(shown("de"), c.de);
        EXPECT_EQ(shown("fr"), c.fr);
    }
    // The last filter, "FRAN", has hidden the German option. Clearing the field brings it back so
    // that it can be clicked.
    search->clear();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lang-option-de")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ZarnLocale::instance().active() == QLatin1String("de"); }));
    flush();

    // The automatic entry names the device's language, not the one just chosen.
    const QString deviceBefore = ZarnLocale::instance().deviceLanguage();
    // The device language becomes French while German is the active choice. With two different
    // languages the automatic entry cannot name the right one by accident.
    ZarnLocale::instance().setSystemLocales([]() -> std::optional<QStringList> { return QStringList{QStringLiteral("fr-FR")}; });
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    const QString autoText = dialog->findChild<QPushButton *>(QStringLiteral("lang-option-auto"))->text();
    EXPECT_TRUE(autoText.contains(ZarnLocale::instance().displayNameFor(QStringLiteral("fr")))) << autoText.toStdString();
    EXPECT_FALSE(autoText.contains(ZarnLocale::instance().displayNameFor(QStringLiteral("de")))) << autoText.toStdString();
    EXPECT_TRUE(dialog->findChild<QPushButton *>(QStringLiteral("lang-option-de"))->property("selectedLanguage").toBool());
    EXPECT_FALSE(dialog->findChild<QPushButton *>(QStringLiteral("lang-option-auto"))->property("selectedLanguage").toBool());
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lang-option-auto")), Qt::LeftButton);
    // The automatic choice is stored as no selection at all, not as the code of the device
    // language.
    ASSERT_TRUE(waitUntil([] { return !ZarnLocale::instance().selected().has_value(); }));
    flush();
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    // Puts back a source that reports the device language seen before, so later tests do not
    // inherit French.
    ZarnLocale::instance().setSystemLocales([deviceBefore]() -> std::optional<QStringList> { return QStringList{deviceBefore}; });

    // The lock button empties the token balances and locks.
    auto &listing = ZarnDynamicTokenListingService::shared();
    // Seeds one balance in the shared service. Without it the emptiness check after locking could
    // pass although nothing was cleared.
    listing.setTokenBalance(QStringLiteral("ZARN1abc"), QStringLiteral("tok"), 5);
    click(QStringLiteral("appbar-lock-btn"));
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(listing.tokenBalances().empty());
    settle(h.state());
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// Checks two ways in which the home and the pages above it stay in step: a notice that leads to a
// page, and a page whose closing triggers a pull.
TEST_F(HomeRecordsTest, ReviewOnTheUnlockNoticeOpensTrustApprovalsAndTheWebsitePagePullsWhenItCloses)
{
    ZarnNavigator navigator;
    auto *h = new ZarnHome(confirmer(), locker(), 5, services());
    track(*h);
    navigator.push(h);
    navigator.resize(1000, 800);
    navigator.show();
    ASSERT_TRUE(waitUntil([&] { return h->state().recordsLoaded(); }));
    settle(h->state());
    // Routed only after the home has settled, so the waiting request r1 reaches it through the
    // explicit pull on the next line, which raises the notice.
    relay.routeJson("GET", QStringLiteral("/api/v51/vault/unlock/requests"), {{"ok", true}, {"pending", {{{"requestId", "r1"}}}}});
    runTask(h->state().pullLiveCrossDevicePortfolio());
    auto *notice = ZarnTransientNotice::current(h);
    ASSERT_NE(notice, nullptr);
    notice->triggerAction();
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
    EXPECT_EQ(navigator.top()->objectName(), QStringLiteral("trust-approvals-page"));
    // Using the action also dismisses the notice, so it does not remain on the home underneath the
    // opened page.
    EXPECT_EQ(ZarnTransientNotice::current(h), nullptr);
    navigator.pop();
    settle(h->state());

    const auto gets = [&] { return relay.requestsTo(QStringLiteral("/api/v1/account/state")).size(); };
    // Changed after the home was built. The row can show "(2 aktif)" only if the home reads the
    // count again once the page has closed.
    websiteSessions = 2;
    QTest::mouseClick(h->findChild<QWidget *>(QStringLiteral("settings-qr-website-login-row")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
    auto *websiteLogin = qobject_cast<ZarnQrWebsiteLoginPage *>(navigator.top());
    ASSERT_NE(websiteLogin, nullptr);
    EXPECT_EQ(websiteLogin->controller()->accountId(), QStringLiteral("acc_1"));
    EXPECT_EQ(websiteLogin->controller()->username(), QStringLiteral("ayse"));
    const auto before = gets();
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return gets() > before; })) << "a pull once the page closed";
    settle(h->state());
    ASSERT_TRUE(waitUntil([&] {
        // Looked up on every poll, because the rebuild can replace the row while the test is
        // waiting.
        auto *row = h->findChild<ZarnGlassRow *>(QStringLiteral("settings-qr-website-login-row"));
        return row && row->isVisible() && row->displayedSubtitle().endsWith(QStringLiteral("(2 aktif)"));
    })) << "the home is rebuilt and reads the session count again";
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// The sandbox page must observe the same lock value as the vault scope around the navigator, so
// that locking the vault also ends its demo connection.
TEST_F(HomeRecordsTest, TheDappSandboxOpensWithTheVaultScopesNotifier)
{
    // Declared before the scope that keeps its address, so it is destroyed after the scope and the
    // widgets inside it.
    ZarnObservableValue<bool> unlocked{true};
    VaultSessionScope scope(&unlocked);
    auto *navigator = new ZarnNavigator;
    scope.setContent(navigator);
    auto *h = new ZarnHome(confirmer(), locker(), 5, services());
    track(*h);
    navigator->push(h);
    scope.resize(1000, 800);
    scope.show();
    ASSERT_TRUE(waitUntil([&] { return h->state().recordsLoaded(); }));
    settle(h->state());

    QTest::mouseClick(h->findChild<QWidget *>(QStringLiteral("settings-tool-dapp")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    auto *page = qobject_cast<DemoDappPage *>(navigator->top());
    ASSERT_NE(page, nullptr);
    // An address comparison: a separate notifier with the same value would not tell the page about
    // a later lock.
    EXPECT_EQ(page->state()->vaultNotifier(), &unlocked);
    // The result is read on the next line without running the event loop, so the page has to react
    // within set() itself.
    unlocked.set(false);
    EXPECT_EQ(page->state()->result(), QStringLiteral("Kasa kilitlendi; demo bağlantısı iptal edildi."));
    navigator->pop();
    flush();
    settle(h->state());
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// Every text a screen shows: labels, buttons, kit rows and buttons, in the widget tree.
QStringList shownTexts(const QWidget *root)
{
    // isVisibleTo(root) asks whether a widget would show if root itself were shown, so the result
    // does not depend on root being in front. Tooltips are not collected, which leaves them free
    // to carry codes.
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root))
            out << l->text();
    for (const QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(root))
            out << b->text();
    for (const ZarnGlassRow *r : root->findChildren<ZarnGlassRow *>())
        if (r->isVisibleTo(root))
            out << r->displayedTitle() << r->displayedSubtitle();
    for (const ZarnKitButton *b : root->findChildren<ZarnKitButton *>())
        if (b->isVisibleTo(root))
            out << b->displayedLabel();
    return out;
}

// Codes, method names and statuses are for support, in a tooltip or a details line:
// none is the message of a screen a user opens from the home.
TEST_F(HomeRecordsTest, NoShownTextIsARawCodeOrMethodName)
{
    // Matched as case-sensitive parts of a text. "(JSON)" therefore catches the word in
    // parentheses only, while a code inside a longer sentence is still found.
    const QStringList codes = {QStringLiteral("(JSON)"),
                               QStringLiteral("Testnet RPC"),
                               QStringLiteral("409/410"),
                               QStringLiteral("AI_NO_WALLET_SIGNING_ACCESS"),
                               QStringLiteral("VAULT_DUAL_APPROVAL_THRESHOLD_USD"),
                               QStringLiteral("MOBILE_POS_ONLY_SAFE"),
                               QStringLiteral("tradableOnVerifiedTestnet"),
                               QStringLiteral("zarn_queryUnifiedCatalog"),
                               QStringLiteral("zarn_getBlock"),
                               QStringLiteral("corruptedCache"),
                               QStringLiteral("FEE_CHANGE_AUTHORITY")};
    ZarnNavigator navigator;
    auto *h = new ZarnHome(confirmer(), locker(), 0, services());
    track(*h);
    navigator.push(h);
    navigator.resize(1100, 900);
    navigator.show();
    ASSERT_TRUE(waitUntil([&] { return h->state().recordsLoaded(); }));
    // Switches to professional mode before the tabs are visited, so the collected texts are those
    // of that mode.
    h->state().setEasyMode(false);
    settle(h->state());

    // Texts are gathered first and checked at the end, each with the name of its screen, so one
    // run reports the findings of all collected screens.
    std::vector<std::pair<QString, QStringList>> screens;
    for (int tab = 0; tab < 6; ++tab) {
        h->state().go(tab);
        settle(h->state());
        screens.emplace_back(QStringLiteral("home tab %1").arg(tab), shownTexts(h));
    }
    // Pages opened from the settings tab, each with what it opens in turn.
    h->state().go(5);
    settle(h->state());
    // Clicks a row of the home and returns the page that came on top, or null if the row is
    // missing. The cast on null is needed because both returns of the lambda must have the same
    // type.
    const auto open = [&](const QString &row) {
        QWidget *w = h->findChild<QWidget *>(row);
        EXPECT_NE(w, nullptr) << row.toStdString();
        if (!w)
            return static_cast<QWidget *>(nullptr);
        // Compared with the depth before the click instead of a fixed number, so the helper also
        // works when other pages are already open.
        const int depth = navigator.depth();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        EXPECT_TRUE(waitUntil([&] { return navigator.depth() > depth; })) << row.toStdString();
        flush();
        return navigator.top();
    };
    if (QWidget *centre = open(QStringLiteral("settings-security-center-row"))) {
        for (int tab = 0; tab < 3; ++tab) {
            if (auto *b = centre->findChild<QPushButton *>(QStringLiteral("account-tab-%1").arg(tab)))
                b->click();
            flush();
            screens.emplace_back(QStringLiteral("security centre tab %1").arg(tab), shownTexts(centre));
        }
        // Back to the home before the next row is clicked, so each page is opened from the
        // settings tab and not on top of the previous one.
        navigator.pop();
        flush();
    }
    if (QWidget *networks = open(QStringLiteral("settings-network-row"))) {
        screens.emplace_back(QStringLiteral("network status"), shownTexts(networks));
        navigator.pop();
        flush();
    }
    for (const auto &[screen, texts] : screens)
        for (const QString &text : texts)
            for (const QString &code : codes)
                EXPECT_FALSE(text.contains(code)) << screen.toStdString() << ": " << text.toStdString();
    settle(h->state());
}

} // namespace
} // namespace zarn::test
