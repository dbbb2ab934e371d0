/*
 * Drives the permission page and the dApp page through their real widgets and checks three things:
 * the Turkish text on screen, the state object behind each page, and the log records left in an
 * in-memory key-value store. A typical test opens a page, waits until its log has loaded, fills in
 * fields, clicks, waits for the asynchronous save, and then reads the log back through a separate
 * store object. The fixture shares a fake clock, a store and an observable lock flag with the
 * pages, so a test can move time, damage records or lock the vault while a page is open. Saves and
 * some widget changes need the event loop, so the waiting steps between clicks and checks are part
 * of each scenario. One test repeats the actions in English, German and Arabic to find texts left
 * in Turkish.
 */
#include "records/demo_backup_codec.h"
#include "records/demo_security_log_store.h"
#include "records/ui/dapp_page.h"
#include "records/ui/permission_page.h"

#include "fakes/fake_clock.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/l10n/locale.h"
#include "records_page_support.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"
#include "wallet/vault_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace zarn::test {
namespace {

// Fixture for both pages. Pages are locals of the test bodies, so they are destroyed before the
// `vault` member they were given.
class PermissionPageTest : public RecordsFixture {
protected:
    void SetUp() override
    {
        RecordsFixture::SetUp();
        // 09:00 UTC is the base of the expected times further down: the log shows it as 12:00, so
        // the tests count on a local time of UTC+3.
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
        Platform::setClock(clock);
        // The log loads only when a vault exists. This entry is enough for that, although its
        // value is plain text; with an empty store the page asks for a vault to be created first.
        mem->values.insert(QStringLiteral("zarn_x_demo_vault_v2"), QStringLiteral("vault record"));
    }

    // Pass false where the log will never become ready (damaged log, no vault, locked vault); the
    // wait would otherwise run out and fail the test.
    std::unique_ptr<DemoPermissionPage> open(bool waitReady = true)
    {
        auto page = std::make_unique<DemoPermissionPage>(vault, kv, clock);
        page->resize(720, 1400);
        page->show();
        if (waitReady) {
            // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning
            // void. After a timeout the page is still returned and the test goes on.
            EXPECT_TRUE(processEventsUntil([&] { return page->state()->logsReady(); }));
        }
        return page;
    }
    QString vaultId() { return runTask(VaultBackupIdentity::getOrCreate(kv)); }
    // Reads through a new DemoSecurityLogStore on the same `kv`, so the result is what was really
    // written and not what the page holds in memory. Events come back oldest first.
    QList<DemoSecurityEvent> stored()
    {
        DemoSecurityLogStore log(vaultId(), kv);
        return runTask(log.load());
    }
    // Joins each event as "action|detail" and leaves the time out, so a whole log can be compared
    // as one list, for example "İPTAL|Tek izin kaldırıldı".
    static QStringList actions(const QList<DemoSecurityEvent> &events)
    {
        QStringList out;
        for (const auto &e : events)
            out << e.action + QLatin1Char('|') + e.detail;
        return out;
    }
    // Waits until the page has finished at least `count` saves. The count is a running total for
    // one page object, so a reopened page is waited on from 1 again.
    bool saved(DemoPermissionPage &page, int count)
    {
        return processEventsUntil([&] { return page.state()->savesDone() >= count; });
    }
    // Looks a widget up by object name and type; a widget of another type under that name counts
    // as missing. The failure names the widget, but null is still returned, so use findChild
    // directly where absence is the expected result.
    template<typename T = QWidget>
    static T *find(QWidget *root, const QString &name)
    {
        T *w = root->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Sets the state instead of toggling it, so repeating the same value is harmless and emits no
    // toggled signal.
    static void tick(QWidget *root, const QString &name, bool on) { find<QCheckBox>(root, name)->setChecked(on); }
    static QString label(QWidget *root, const QString &name) { return find<QLabel>(root, name)->text(); }
    static bool enabled(QWidget *root, const QString &name) { return find<ZarnKitButton>(root, name)->isEnabled(); }
    // Runs pending events and returns once there are none, or after 20 ms at the latest. It does
    // not wait for a save; use `saved` for that.
    static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

    // The same object goes to Platform and to the pages, so one advance() moves time for both.
    std::shared_ptr<FakeClock> clock;
    // True means unlocked. Setting it to false locks the pages that were given this object, as the
    // user's lock would.
    ZarnObservableValue<bool> vault{true};
};

// Follows one log through two lifetimes of the page: approve, simulate, close, reopen, revoke all.
// The stored list is compared as a whole, which proves the order as well as the content.
TEST_F(PermissionPageTest, GrantsSimulationsAndEveryEventReachTheEncryptedLogInOrder)
{
    auto page = open();
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-log-status")), QStringLiteral("Şifreli kayıtlar hazır (0/100)."));
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-result")), QStringLiteral("Henüz izin verilmedi."));
    EXPECT_NE(page->findChild<QLabel *>(QStringLiteral("permission-grants-empty")), nullptr);
    EXPECT_NE(page->findChild<QLabel *>(QStringLiteral("permission-events-empty")), nullptr);

    tick(page.get(), QStringLiteral("permission-explicit-approval"), true);
    click(page.get(), QStringLiteral("permission-approve-button"));
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-result")),
              QStringLiteral("ONAYLANDI: DEMO-1 · ZARN · session. Gerçek bağlantı kurulmadı."));
    ASSERT_NE(page->findChild<QWidget *>(QStringLiteral("permission-grant-card-DEMO-1")), nullptr);
    // The save runs after the click has returned. Without this wait the status label could still
    // show the text from before the save.
    ASSERT_TRUE(saved(*page, 1));
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-log-status")), QStringLiteral("Şifreli kayıtlar kaydedildi."));

    settle();
    click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-1"));
    // The fields keep their initial values here: a balance of 100 less an amount of 25 gives 75.0.
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-result")), QStringLiteral("YEREL SİMÜLASYON: 100.0 → 75.0. Gerçek işlem YOK."));
    ASSERT_TRUE(saved(*page, 2));
    // "3 izin" is the number of scopes granted; all three are ticked when the page opens.
    EXPECT_EQ(actions(stored()), (QStringList{QStringLiteral("ONAY|ZARN · session · 3 izin"),
                                              QStringLiteral("SİMÜLASYON|Yerel hesaplama; işlem gönderilmedi")}));
    const auto lines = page->findChildren<QLabel *>(QStringLiteral("permission-event"));
    ASSERT_EQ(lines.size(), 2);
    // The screen reverses the stored order: the simulation is the second stored event but the
    // first line.
    EXPECT_EQ(lines[0]->text(), QStringLiteral("2026-03-01 12:00:00.000 · SİMÜLASYON · Yerel hesaplama; işlem gönderilmedi")) << "newest first, local time";

    // Closing ends the grants without writing the closing events; reopening restores the log.
    page.reset();
    EXPECT_EQ(stored().size(), 2);
    page = open();
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-log-status")), QStringLiteral("Şifreli kayıtlar hazır (2/100)."));
    EXPECT_TRUE(page->state()->manager().grants().isEmpty());
    tick(page.get(), QStringLiteral("permission-explicit-approval"), true);
    click(page.get(), QStringLiteral("permission-approve-button"));
    EXPECT_EQ(page->state()->manager().grants().front()->id, QStringLiteral("DEMO-1")) << "a new page, a new counter";
    ASSERT_TRUE(saved(*page, 1));
    click(page.get(), QStringLiteral("permission-revoke-all"));
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-result")), QStringLiteral("ACİL İPTAL: Tüm demo izinleri kaldırıldı."));
    // Revoking everything also clears the approval tick, so the next grant needs a deliberate new
    // one.
    EXPECT_FALSE(find<QCheckBox>(page.get(), QStringLiteral("permission-explicit-approval"))->isChecked());
    ASSERT_TRUE(saved(*page, 2));
    EXPECT_EQ(actions(stored()).last(), QStringLiteral("ACİL İPTAL|Tüm demo izinleri kaldırıldı"));
}

// Runs on one page from start to end, so the steps depend on each other: the grant made by the
// last table row, DEMO-1 with limit 0, is used again in the later sections.
TEST_F(PermissionPageTest, RefusalsAreResultsAndEventsAndGrantsEndAsTheirDurationSays)
{
    auto page = open();
    auto *s = page->state();
    // Sets all three inputs on every call, so a row does not inherit the tick or the limit of the
    // row before it. The answer is taken from the state object, not from the label.
    const auto approveWith = [&](const QString &origin, bool explicitly, const QString &limit) {
        find<QLineEdit>(page.get(), QStringLiteral("permission-origin-field"))->setText(origin);
        tick(page.get(), QStringLiteral("permission-explicit-approval"), explicitly);
        find<QLineEdit>(page.get(), QStringLiteral("permission-limit-field"))->setText(limit);
        click(page.get(), QStringLiteral("permission-approve-button"));
        return s->result();
    };
    const QString ok = QStringLiteral("https://dapp.example.org");
    // The first three rows fail the check of site and approval, the next two the check of scopes
    // and limit. The log entry is coarser than the result: three different reasons share one event
    // text. The successful row comes last and is still numbered DEMO-1, so refusals use up no
    // number.
    const struct {
        const char *origin;
        bool explicitly;
        const char *limit;
        const char *result;
        const char *event;
    } cases[] = {
        {"http://dapp.example.org", true, "50", "ENGELLENDİ: Geçerli HTTPS site kimliği gerekli", "RET|Site, ağ veya açık onay denetimi"},
        {"https://dapp.example.org", false, "50", "ENGELLENDİ: Açık bağlantı onayı gerekli", "RET|Site, ağ veya açık onay denetimi"},
        {"https://meta-mask.io", true, "50", "ENGELLENDİ: Taklit site şüphesi", "RET|Site, ağ veya açık onay denetimi"},
        {"https://dapp.example.org", true, "-1", "ENGELLENDİ: İzinler veya harcama limiti geçersiz.", "RET|İzin koşulları sağlanmadı"},
        {"https://dapp.example.org", true, "abc", "ENGELLENDİ: İzinler veya harcama limiti geçersiz.", "RET|İzin koşulları sağlanmadı"},
        {"HTTPS://DApp.Example.org/x?y=1", true, "0", "ONAYLANDI: DEMO-1 · ZARN · session. Gerçek bağlantı kurulmadı.", "ONAY|ZARN · session · 3 izin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.origin);
        // The table holds UTF-8 bytes, so the Turkish letters need fromUtf8; fromLatin1 would
        // garble them.
        EXPECT_EQ(approveWith(QString::fromUtf8(c.origin), c.explicitly, QString::fromUtf8(c.limit)), QString::fromUtf8(c.result));
        EXPECT_EQ(actions(s->manager().events()).last(), QString::fromUtf8(c.event));
    }
    EXPECT_EQ(s->manager().grants().front()->origin, ok) << "the canonical origin";

    // All scopes unticked: the page's check passes, the manager refuses.
    for (const char *scope : {"viewAddress", "previewMessage", "simulateTransaction"})
        tick(page.get(), QStringLiteral("permission-scope-") + QString::fromLatin1(scope), false);
    // The limit of 50 is valid here, so the missing scopes alone cause the refusal, although the
    // message names both.
    EXPECT_EQ(approveWith(ok, true, QStringLiteral("50")), QStringLiteral("ENGELLENDİ: İzinler veya harcama limiti geçersiz."));
    EXPECT_EQ(actions(s->manager().events()).last(), QStringLiteral("RET|İzin koşulları sağlanmadı"));
    // Brings back the one scope that simulation needs; the grants approved from here on hold just
    // this one. DEMO-1 keeps the scopes it was approved with.
    tick(page.get(), QStringLiteral("permission-scope-simulateTransaction"), true);

    // A limit of 0: any amount is over it.
    settle();
    click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-1"));
    EXPECT_EQ(s->result(), QStringLiteral("ENGELLENDİ: Demo harcama limiti aşıldı"));

    // Once: gone after the first allowed simulation, kept after a refused one.
    auto *duration = find<QComboBox>(page.get(), QStringLiteral("permission-duration"));
    // Selects by the stored enum value, so neither the order nor the translated labels of the
    // entries matter.
    duration->setCurrentIndex(duration->findData(int(DemoPermissionDuration::once)));
    EXPECT_EQ(approveWith(ok, true, QStringLiteral("50")), QStringLiteral("ONAYLANDI: DEMO-2 · ZARN · once. Gerçek bağlantı kurulmadı."));
    // 30 is within the limit of 50 but above the balance of 25, so the balance is the only reason
    // given. The later amount of 20 passes both checks and leaves 25 - 20 = 5.0.
    find<QLineEdit>(page.get(), QStringLiteral("permission-amount-field"))->setText(QStringLiteral("30"));
    find<QLineEdit>(page.get(), QStringLiteral("permission-balance-field"))->setText(QStringLiteral("25"));
    settle();
    click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-2"));
    EXPECT_EQ(s->result(), QStringLiteral("ENGELLENDİ: Yetersiz demo bakiye"));
    ASSERT_NE(page->findChild<QWidget *>(QStringLiteral("permission-grant-card-DEMO-2")), nullptr);
    find<QLineEdit>(page.get(), QStringLiteral("permission-amount-field"))->setText(QStringLiteral("20"));
    settle();
    click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-2"));
    EXPECT_EQ(s->result(), QStringLiteral("YEREL SİMÜLASYON: 25.0 → 5.0. Gerçek işlem YOK."));
    // Lets the page drop the card of the used-up grant before the lookup that must find nothing.
    settle();
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("permission-grant-card-DEMO-2")), nullptr);

    // Timed: nothing from 900 s on; another network after approval: nothing either.
    duration->setCurrentIndex(duration->findData(int(DemoPermissionDuration::timed)));
    EXPECT_EQ(approveWith(ok, true, QStringLiteral("50")), QStringLiteral("ONAYLANDI: DEMO-3 · ZARN · timed. Gerçek bağlantı kurulmadı."));
    settle();
    // 900 s after 09:00 UTC is 09:15 UTC, shown in local time as 12:15.
    const QString ends = zarnTrf(QStringLiteral("Bitiş: {0}"), QStringList{QStringLiteral("2026-03-01 12:15:00.000")});
    bool shown = false;
    // Searches the labels inside this card by their text, so a matching line elsewhere on the page
    // would not count.
    for (QLabel *l : find(page.get(), QStringLiteral("permission-grant-card-DEMO-3"))->findChildren<QLabel *>())
        shown = shown || l->text() == ends;
    EXPECT_TRUE(shown) << "a timed grant shows when it ends";
    // Exactly 900 s, not a moment more: the end itself already counts as expired. The amount of 20
    // is within limit and balance, so expiry is the only reason left.
    clock->advance(std::chrono::seconds(900));
    click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-3"));
    EXPECT_EQ(s->result(), QStringLiteral("ENGELLENDİ: İşlem simülasyonu izni yok veya süresi dolmuş"));
    // DEMO-1 was approved for ZARN with a limit of 0. With BTC selected and an amount of 20 both
    // checks fail, and the two reasons are joined with " · ".
    find<QComboBox>(page.get(), QStringLiteral("permission-asset"))->setCurrentText(QStringLiteral("BTC"));
    settle();
    click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-1"));
    EXPECT_EQ(s->result(), QStringLiteral("ENGELLENDİ: İşlem simülasyonu izni yok veya süresi dolmuş · Demo harcama limiti aşıldı"));
    settle();
    click(page.get(), QStringLiteral("permission-grant-revoke-DEMO-1"));
    EXPECT_EQ(s->result(), QStringLiteral("İzin iptal edildi."));
    EXPECT_EQ(actions(s->manager().events()).last(), QStringLiteral("İPTAL|Tek izin kaldırıldı"));
}

// Locking must end the grants in memory and leave the stored log as it was, both at the moment of
// locking and when the page is destroyed afterwards.
TEST_F(PermissionPageTest, LockingTheVaultHidesThePageEndsTheGrantsAndWritesNothing)
{
    auto page = open();
    tick(page.get(), QStringLiteral("permission-explicit-approval"), true);
    click(page.get(), QStringLiteral("permission-approve-button"));
    ASSERT_TRUE(saved(*page, 1));
    // Taken after the save has finished, or a late write of the approval would look like one
    // caused by the lock. The number of writes is kept too, because rewriting the same value would
    // leave the map equal.
    const auto before = mem->values;
    const int writesBefore = writes().size();

    vault.set(false);
    settle();
    EXPECT_TRUE(find(page.get(), QStringLiteral("permission-locked-text"))->isVisible());
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-locked-text")), zarnTr(QStringLiteral("Kasa kilitli. Güvenlik kayıtları gizlendi.")));
    EXPECT_EQ(page->state()->logStatus(), QStringLiteral("Kasa kilitli"));
    EXPECT_FALSE(page->state()->logsReady());
    EXPECT_TRUE(page->state()->manager().grants().isEmpty());
    // mid(1) skips the approval event. The two closing events exist in the page's memory only; the
    // store comparison at the end shows that they are not written.
    EXPECT_EQ(actions(page->state()->manager().events()).mid(1),
              (QStringList{QStringLiteral("ACİL İPTAL|Tüm demo izinleri kaldırıldı"), QStringLiteral("KASA KİLİDİ|Oturum izinleri temizlendi")}));
    // Unlocking again changes nothing on the open page.
    vault.set(true);
    settle();
    EXPECT_FALSE(page->state()->logsReady());
    EXPECT_FALSE(enabled(page.get(), QStringLiteral("permission-approve-button")));
    // The comparison comes after the page is gone, so a write on closing would be caught as well.
    page.reset();
    settle();
    EXPECT_EQ(mem->values, before);
    EXPECT_EQ(writes().size(), writesBefore);
}

TEST_F(PermissionPageTest, AnAccountOfTheRegistrationHasAnIntactLog)
{
    // Removes the entry made by SetUp, so that the vault the page finds is the one createAccount
    // writes below.
    mem->values.clear();
    const VaultService vaults(kv, fastDerivation());
    runTask(vaults.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA, std::nullopt, QStringLiteral("acct_wizard"), false));
    auto page = open();
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-log-status")), QStringLiteral("Şifreli kayıtlar hazır (0/100)."));
    EXPECT_TRUE(enabled(page.get(), QStringLiteral("permission-approve-button")));
}

// Covers three ways of not having a log: damaged, no vault yet, and locked. Each has its own
// status text, and in the first two the store must stay exactly as it was.
TEST_F(PermissionPageTest, ADamagedLogOrNoVaultLeavesThePageViewOnlyAndTheStoreUntouched)
{
    DemoSecurityLogStore log(vaultId(), kv);
    // Saves one valid event first, so that there are real records to damage.
    runTask(log.save({DemoSecurityEvent{DemoTime::nowLocal(*clock), QStringLiteral("ONAY"), QStringLiteral("x")}}));
    // Overwrites every key beginning with the first slot's name as well as the second slot's key.
    // If one copy stayed intact, the log might be restored from it and the warning would not
    // appear.
    for (auto it = mem->values.begin(); it != mem->values.end(); ++it)
        if (it.key().startsWith(log._slotA()) || it.key() == log._slotB())
            it.value() = QStringLiteral("{\"damaged\":true}");
    const auto before = mem->values;
    const int writesBefore = writes().size();
    auto page = open(false);
    ASSERT_TRUE(processEventsUntil([&] { return page->state()->logStatus().startsWith(QStringLiteral("UYARI")); }));
    EXPECT_EQ(label(page.get(), QStringLiteral("permission-log-status")),
              QStringLiteral("UYARI: Kayıt bütünlüğü doğrulanamadı. Kayıtların üzerine yazılmadı."));
    for (const char *name : {"permission-approve-button", "permission-revoke-all"})
        EXPECT_FALSE(enabled(page.get(), QString::fromLatin1(name))) << name;
    // Calls the action directly, since the button is disabled. The state must refuse by itself,
    // and it does not even record a refusal event.
    page->state()->approve();
    EXPECT_TRUE(page->state()->manager().events().isEmpty());
    page.reset();
    settle();
    EXPECT_EQ(mem->values, before);
    EXPECT_EQ(writes().size(), writesBefore);

    // Without a vault there is no log yet: that is said, not reported as damage.
    mem->values.clear();
    page = open(false);
    ASSERT_TRUE(processEventsUntil([&] { return page->state()->logStatus() == QStringLiteral("Önce kasa oluşturulmalı."); }));
    // Opening the page without a vault creates nothing in the store, not even an identifier.
    EXPECT_TRUE(mem->values.isEmpty());

    // A locked vault: nothing is loaded at all.
    vault.set(false);
    page = open(false);
    settle();
    // The loading text is the initial status; it stays because no load is started while the vault
    // is locked.
    EXPECT_EQ(page->state()->logStatus(), QStringLiteral("Şifreli güvenlik kayıtları yükleniyor..."));
}

// Adds nothing to the fixture; it gives the dApp tests a suite name of their own and shares the
// helpers above.
class DappPageTest : public PermissionPageTest {};

// Walks one session through connect, preview, disconnect, reconnect and lock on a single page, so
// field values carry over: the network stays on BTC from the third preview on.
TEST_F(DappPageTest, ConnectPreviewDisconnectAndLock)
{
    DemoDappPage page(vault);
    page.resize(720, 1000);
    page.show();
    auto *s = page.state();
    EXPECT_EQ(label(&page, QStringLiteral("dapp-session-line")), QStringLiteral("Bağlantı yok"));
    EXPECT_FALSE(enabled(&page, QStringLiteral("dapp-disconnect-button")));

    click(&page, QStringLiteral("dapp-connect-button"));
    EXPECT_EQ(s->result(), QStringLiteral("Açık bağlantı onayı gerekli"));
    tick(&page, QStringLiteral("dapp-explicit-approval"), true);
    find<QLineEdit>(&page, QStringLiteral("dapp-origin-field"))->setText(QStringLiteral(" HTTPS://Shop.Example.com:443/cart "));
    click(&page, QStringLiteral("dapp-connect-button"));
    EXPECT_EQ(s->result(), QStringLiteral("Yalnızca yerel DEMO bağlantısı onaylandı. Gerçek dApp bağlantısı yok."));
    EXPECT_EQ(label(&page, QStringLiteral("dapp-session-line")), QStringLiteral("Bağlı DEMO: https://shop.example.com · ZARN"));

    click(&page, QStringLiteral("dapp-preview-button"));
    EXPECT_EQ(label(&page, QStringLiteral("dapp-result")),
              QStringLiteral("OKUNABİLİR DEMO MESAJ: ZARN X demo bağlantı testi\nİmza üretilmedi; hiçbir veri gönderilmedi."));
    find<QPlainTextEdit>(&page, QStringLiteral("dapp-message-field"))->setPlainText(QStringLiteral("approve 0xdeadbeef"));
    click(&page, QStringLiteral("dapp-preview-button"));
    EXPECT_EQ(s->result(), QStringLiteral("ENGELLENDİ: Kör/karmaşık imza talebi engellendi"));
    // A harmless text replaces the blocked one, so the changed network is the only reason left. It
    // also shows that line breaks and tabs are accepted.
    find<QPlainTextEdit>(&page, QStringLiteral("dapp-message-field"))->setPlainText(QStringLiteral("line one\n\tline two"));
    find<QComboBox>(&page, QStringLiteral("dapp-network"))->setCurrentText(QStringLiteral("BTC"));
    click(&page, QStringLiteral("dapp-preview-button"));
    EXPECT_EQ(s->result(), QStringLiteral("ENGELLENDİ: İzin verilen ağ değişmiş"));
    EXPECT_EQ(label(&page, QStringLiteral("dapp-session-line")), QStringLiteral("Bağlı DEMO: https://shop.example.com · ZARN"));

    click(&page, QStringLiteral("dapp-disconnect-button"));
    EXPECT_EQ(s->result(), QStringLiteral("Demo bağlantısı iptal edildi."));
    EXPECT_FALSE(find<QCheckBox>(&page, QStringLiteral("dapp-explicit-approval"))->isChecked()) << "a reconnect needs a new tick";
    EXPECT_FALSE(enabled(&page, QStringLiteral("dapp-disconnect-button")));
    click(&page, QStringLiteral("dapp-preview-button"));
    // With no session there is no approved site or network to compare with, so those two checks
    // fail along with the first one and three reasons are joined.
    EXPECT_EQ(s->result(), QStringLiteral("ENGELLENDİ: Etkin bağlantı ve açık kasa gerekli · Site kimliği değişmiş · İzin verilen ağ değişmiş"));

    tick(&page, QStringLiteral("dapp-explicit-approval"), true);
    click(&page, QStringLiteral("dapp-connect-button"));
    ASSERT_TRUE(s->session().connected());
    vault.set(false);
    settle();
    EXPECT_FALSE(s->session().connected());
    EXPECT_EQ(s->result(), QStringLiteral("Kasa kilitlendi; demo bağlantısı iptal edildi."));
    EXPECT_FALSE(s->explicitApproval);
    EXPECT_TRUE(find(&page, QStringLiteral("dapp-locked-text"))->isVisible());
    EXPECT_FALSE(find(&page, QStringLiteral("dapp-connect-button"))->isVisible());
    // The button is hidden while locked, so the action is called directly to show that the state
    // object refuses it too.
    s->connectSession();
    EXPECT_FALSE(s->session().connected()) << "actions are ignored while locked";
}

TEST_F(DappPageTest, OpensThePermissionCentreWithTheSameNotifier)
{
    // DemoDappPage is not given this test's `kv`, so the permission page it opens reads the
    // platform's store. That store needs its own vault entry or the log would never become ready.
    ScopedInMemoryStore platformStore;
    platformStore.store->values.insert(QStringLiteral("zarn_x_demo_vault_v2"), QStringLiteral("vault record"));
    DemoDappPage page(vault);
    page.show();
    click(&page, QStringLiteral("dapp-open-permissions"));
    DemoPermissionPage *permissions = nullptr;
    // The new page is a separate window and no pointer to it is handed out, so it is searched for
    // among the visible top-level widgets.
    ASSERT_TRUE(processEventsUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<DemoPermissionPage *>(w); p && p->isVisible())
                permissions = p;
        return permissions != nullptr;
    }));
    // Becomes null when the page is deleted; the plain pointer would dangle after close().
    QPointer<DemoPermissionPage> guard(permissions);
    ASSERT_TRUE(processEventsUntil([&] { return permissions->state()->logsReady(); }));
    // The lock is set on the test's own flag. The opened page reacts only if it was given that
    // same object.
    vault.set(false);
    settle();
    EXPECT_EQ(permissions->state()->logStatus(), QStringLiteral("Kasa kilitli"));
    permissions->close();
    ASSERT_TRUE(processEventsUntil([&] { return guard.isNull(); }));
}

// What the two pages say after each action reads in the user's language: the results
// were Turkish fragments put together, and the reasons and log lines behind them.
TEST_F(DappPageTest, WhatEveryActionAnswersReadsInTheLanguage)
{
    // Held for the whole test, so its destructor also runs when an ASSERT leaves the loop early.
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        useMergedBundles(QString::fromLatin1(language));
        // The pass before ended with the vault locked.
        vault.set(true);
        // Texts without a translation, fragments put together after it, Turkish on screen.
        MissedTexts missed;
        // Durations and scopes are shown by their code names.
        for (const char *code : {"session", "timed", "once", "viewAddress, previewMessage, simulateTransaction"})
            missed.ignore(QString::fromLatin1(code));
        QStringList turkish;
        // Checks the screen after one step and labels what is new. With 2 findings before and 3
        // after, mid(2) picks the last one, which becomes for example "lock: ...".
        const auto look = [&](QWidget *page, const char *after) {
            settle();
            const qsizetype before = missed.turkish().size();
            missed.checkScreen(page);
            for (const QString &finding : missed.turkish().mid(before))
                turkish << QString::fromLatin1(after) + QStringLiteral(": ") + finding;
        };

        DemoDappPage dapp(vault);
        dapp.resize(720, 1000);
        dapp.show();
        auto *s = dapp.state();
        click(&dapp, QStringLiteral("dapp-connect-button"));
        look(&dapp, "connect without the tick");
        find<QLineEdit>(&dapp, QStringLiteral("dapp-origin-field"))->setText(QStringLiteral("http://meta-mask.io"));
        tick(&dapp, QStringLiteral("dapp-explicit-approval"), true);
        click(&dapp, QStringLiteral("dapp-connect-button"));
        look(&dapp, "connect to a look-alike over http");
        find<QLineEdit>(&dapp, QStringLiteral("dapp-origin-field"))->setText(QStringLiteral("https://shop.example.com"));
        click(&dapp, QStringLiteral("dapp-connect-button"));
        ASSERT_TRUE(s->session().connected());
        look(&dapp, "connect");
        click(&dapp, QStringLiteral("dapp-preview-button"));
        look(&dapp, "preview");
        find<QPlainTextEdit>(&dapp, QStringLiteral("dapp-message-field"))->setPlainText(QStringLiteral("approve 0xdeadbeef"));
        click(&dapp, QStringLiteral("dapp-preview-button"));
        look(&dapp, "blind preview");
        click(&dapp, QStringLiteral("dapp-disconnect-button"));
        look(&dapp, "disconnect");
        click(&dapp, QStringLiteral("dapp-preview-button"));
        look(&dapp, "preview without a session");
        tick(&dapp, QStringLiteral("dapp-explicit-approval"), true);
        // Connects again so that the lock has a session to end and its message appears.
        click(&dapp, QStringLiteral("dapp-connect-button"));
        vault.set(false);
        look(&dapp, "lock");

        // Must come before open(), which waits for a log that is not loaded while the vault is
        // locked.
        vault.set(true);
        auto page = open();
        look(page.get(), "open");
        const auto approveWith = [&](const QString &origin, bool explicitly, const QString &limit) {
            find<QLineEdit>(page.get(), QStringLiteral("permission-origin-field"))->setText(origin);
            tick(page.get(), QStringLiteral("permission-explicit-approval"), explicitly);
            find<QLineEdit>(page.get(), QStringLiteral("permission-limit-field"))->setText(limit);
            click(page.get(), QStringLiteral("permission-approve-button"));
        };
        approveWith(QStringLiteral("http://dapp.example.org"), false, QStringLiteral("50"));
        look(page.get(), "approve refused");
        approveWith(QStringLiteral("https://dapp.example.org"), true, QStringLiteral("-1"));
        look(page.get(), "approve with a bad limit");
        approveWith(QStringLiteral("https://dapp.example.org"), true, QStringLiteral("10"));
        // Three events so far, one save each: two refused approvals and the accepted one.
        ASSERT_TRUE(saved(*page, 3));
        look(page.get(), "approve");
        settle();
        click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-1"));
        look(page.get(), "simulate over the limit");
        // 5 is within the limit of 10, so the suspicious contract is the only reason for the next
        // refusal.
        find<QLineEdit>(page.get(), QStringLiteral("permission-amount-field"))->setText(QStringLiteral("5"));
        tick(page.get(), QStringLiteral("permission-suspicious"), true);
        settle();
        click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-1"));
        look(page.get(), "simulate a suspicious contract");
        tick(page.get(), QStringLiteral("permission-suspicious"), false);
        settle();
        click(page.get(), QStringLiteral("permission-grant-simulate-DEMO-1"));
        look(page.get(), "simulate");
        auto *duration = find<QComboBox>(page.get(), QStringLiteral("permission-duration"));
        // Makes a second grant, so that after DEMO-1 is revoked there is still one for "revoke
        // all" to end.
        duration->setCurrentIndex(duration->findData(int(DemoPermissionDuration::timed)));
        approveWith(QStringLiteral("https://dapp.example.org"), true, QStringLiteral("10"));
        look(page.get(), "a timed grant");
        settle();
        click(page.get(), QStringLiteral("permission-grant-revoke-DEMO-1"));
        look(page.get(), "revoke");
        // The 3 saves from before, three simulations of which two were refused, the timed approval
        // and the revocation make 8.
        ASSERT_TRUE(saved(*page, 8));
        look(page.get(), "saved");
        click(page.get(), QStringLiteral("permission-revoke-all"));
        look(page.get(), "revoke all");
        vault.set(false);
        look(page.get(), "lock");
        // Checked at the end of a pass, so one run reports the findings of every step together.
        EXPECT_TRUE(turkish.isEmpty()) << turkish.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(missed.texts().isEmpty()) << missed.report().toStdString();
        // Destroys the page and runs leftover events while this language and its collector are
        // still in place.
        page.reset();
        settle();
    }
}

// ZARN_RENDER_DIR set: both pages drawn to PNG files there.
TEST_F(DappPageTest, RendersWhenAskedTo)
{
    // An unset variable and an empty one both give an empty string and skip the test.
    const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ZARN_RENDER_DIR not set";
    auto page = open();
    tick(page.get(), QStringLiteral("permission-explicit-approval"), true);
    click(page.get(), QStringLiteral("permission-approve-button"));
    // Waits so that the picture shows the saved status instead of one in between.
    ASSERT_TRUE(saved(*page, 1));
    settle();
    // The directory must already exist, since saving a pixmap does not create it.
    page->grab().save(dir + QStringLiteral("/permission_page.png"));
    DemoDappPage dapp(vault);
    dapp.resize(720, 1000);
    dapp.show();
    tick(&dapp, QStringLiteral("dapp-explicit-approval"), true);
    click(&dapp, QStringLiteral("dapp-connect-button"));
    settle();
    dapp.grab().save(dir + QStringLiteral("/dapp_page.png"));
}

} // namespace
} // namespace zarn::test
