/*
 * Checks the rules for sites that ask for access, first in the stateless policy functions and then
 * in the permission manager. The policy tests cover how an origin is normalised, which hosts look
 * like imitations, and which reasons refuse a connection or a message. The manager tests share a
 * fixture with a fake clock and follow grants from approval through simulation to expiry or
 * removal. Since the manager logs its decisions as events, many checks read the newest log entry
 * right after the call that should have written it.
 */
#include "records/records_test_support.h"

#include "fakes/fake_clock.h"
#include "records/dapp_policy.h"
#include "records/permission_manager.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Already in canonical form, so grants and sessions made with it can be compared with it directly.
const QString kOrigin = QStringLiteral("https://app.example.org");
const QSet<DemoPermissionScope> kAllScopes{DemoPermissionScope::viewAddress, DemoPermissionScope::previewMessage,
                                           DemoPermissionScope::simulateTransaction};

TEST(RecordsDappPolicy, CanonicalOrigins)
{
    // A site is identified by scheme and host alone. The first row shows the clean-up: blanks,
    // capitals, the default port 443, path, query and fragment all go. The rows with nullptr are
    // refused and not repaired, among them other ports, user names, single-label or local hosts, a
    // trailing dot, and international names in either spelling.
    const struct {
        const char *text;
        const char *canonical; // nullptr: none
    } cases[] = {
        {"  HTTPS://App.Example.ORG:443/path?q=1#f ", "https://app.example.org"},
        {"https://app.example.org", "https://app.example.org"},
        {"https://192.168.1.20", "https://192.168.1.20"},
        {"https://app.example.org:8443", nullptr},
        {"http://app.example.org", nullptr},
        {"https://user@app.example.org", nullptr},
        {"https://user:pw@app.example.org", nullptr},
        {"https://localhost", nullptr},
        {"https://wallet.local", nullptr},
        {"https://example.org.", nullptr},
        {"https://a..example.org", nullptr},
        {"https://example", nullptr},
        {"https://xn--metamsk-7va.io", nullptr},
        {"https://métamask.io", nullptr},
        {"https://my_site.example.org", nullptr},
        {"https://[::1]", nullptr},
        {"", nullptr},
        {"app.example.org", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = DemoDappPolicy::canonicalOrigin(QString::fromUtf8(c.text));
        if (c.canonical) {
            // Ends the test if there is no origin, because the next line reads the value.
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, QString::fromUtf8(c.canonical));
        } else {
            EXPECT_FALSE(got) << got.value_or(QString()).toStdString();
        }
    }
}

TEST(RecordsDappPolicy, LookalikesAndConnectReasons)
{
    for (const char *s : {"https://meta-mask.io", "https://pancake-swap.finance", "https://zarnx-airdrop.com",
                          "https://my-uniswap.app", "https://binance.com"})
        EXPECT_TRUE(DemoDappPolicy::suspiciousOrigin(QString::fromLatin1(s))) << s;
    for (const char *s : {"https://app.metamask.io", "https://example.org"})
        EXPECT_FALSE(DemoDappPolicy::suspiciousOrigin(QString::fromLatin1(s))) << s;

    // Reasons are collected and not cut off at the first one, and their order is fixed: the site
    // comes first, then the vault and the approval. A connection is allowed when the list is
    // empty, as in the last call.
    EXPECT_EQ(DemoDappPolicy::connect(QStringLiteral("ZARN"), QString(), false, false).reasons,
              (QStringList{QStringLiteral("Geçerli HTTPS site kimliği gerekli"), QStringLiteral("Kasa kilitli"),
                           QStringLiteral("Açık bağlantı onayı gerekli")}));
    EXPECT_EQ(DemoDappPolicy::connect(QStringLiteral("DOGE"), QStringLiteral("https://meta-mask.io"), true, true).reasons,
              (QStringList{QStringLiteral("Taklit site şüphesi"), QStringLiteral("İzin verilmeyen ağ")}));
    EXPECT_TRUE(DemoDappPolicy::connect(QStringLiteral("SOL"), kOrigin, true, true).allowed());
}

TEST(RecordsDappPolicy, MessagePreview)
{
    DemoDappSession session;
    EXPECT_FALSE(session.connected());
    // Nothing is connected here, so the stored network and origin are empty and differ from the
    // request. Together with the missing connection and the brace in the message this brings out
    // all four reasons at once.
    EXPECT_EQ(DemoDappPolicy::messagePreview(QString(), QString(), false, QStringLiteral("{x}"), QStringLiteral("ZARN"),
                                             kOrigin, true)
                  .reasons,
              (QStringList{QStringLiteral("Etkin bağlantı ve açık kasa gerekli"), QStringLiteral("Site kimliği değişmiş"),
                           QStringLiteral("İzin verilen ağ değişmiş"), QStringLiteral("Kör/karmaşık imza talebi engellendi")}));
    session.connect(kOrigin, QStringLiteral("ZARN"));
    // Reads the session's optional network and origin, so it may only be called while the session
    // is connected. The request comes from a page below the connected origin; it still counts as
    // the same site because the origins are compared without the path.
    auto preview = [&](const QString &message, const QString &network = QStringLiteral("ZARN")) {
        return DemoDappPolicy::messagePreview(*session.network, *session.origin, session.connected(), message, network,
                                              kOrigin + QStringLiteral("/page"), true);
    };
    EXPECT_EQ(preview(QStringLiteral("merhaba"), QStringLiteral("BTC")).reasons,
              QStringList{QStringLiteral("İzin verilen ağ değişmiş")});
    // The length limit counts characters and not bytes: 2000 times "ç" is allowed although it
    // takes 4000 bytes in UTF-8, and 2001 plain letters are refused. Tabs and line breaks pass,
    // while other control characters, braces, hexadecimal data after 0x and messages of blanks
    // only do not.
    const struct {
        QString message;
        bool allowed;
    } messages[] = {
        {QString(2000, QChar(0x00E7)), true},
        {QString(2001, QLatin1Char('a')), false},
        {QStringLiteral("satır\tbir\r\niki"), true},
        {QStringLiteral("imza 0xdeadbeef"), false},
        {QStringLiteral("a{b"), false},
        {QStringLiteral("a}b"), false},
        {QStringLiteral(" \t\n "), false},
        {QStringLiteral("bell\x07"), false},
    };
    for (const auto &m : messages) {
        SCOPED_TRACE(m.message.left(20).toStdString());
        EXPECT_EQ(preview(m.message).allowed(), m.allowed);
    }
    session.disconnect();
    EXPECT_FALSE(session.connected());
}

class RecordsPermissions : public ::testing::Test {
protected:
    void SetUp() override { pinTimeZone(); }
    // Declared before the manager, which is built from it; members are initialised in this order.
    // Both share the clock, so advancing it here ages the manager's grants.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    DemoPermissionManager manager{clock};

    // Approves with conditions that are all met, so a test names only what it wants to vary:
    // duration, spending limit or scopes.
    DemoPermissionManager::GrantPtr grant(DemoPermissionDuration d = DemoPermissionDuration::session, double limit = 50,
                                          const QSet<DemoPermissionScope> &scopes = kAllScopes)
    {
        return manager.approve(true, d, QStringLiteral("ZARN"), kOrigin, scopes, limit, true);
    }
    // Lists the log as "action:detail", oldest first, so last() is the entry written by the latest
    // call.
    QStringList actions() const
    {
        QStringList out;
        for (const auto &e : manager.events())
            out << e.action + QStringLiteral(":") + e.detail;
        return out;
    }
};

TEST_F(RecordsPermissions, ApprovalsGetGrowingIdsAndRefusalsAreRecorded)
{
    const auto g1 = grant();
    ASSERT_TRUE(g1);
    EXPECT_EQ(g1->id, QStringLiteral("DEMO-1"));
    EXPECT_EQ(actions().last(), QStringLiteral("ONAY:ZARN · session · 3 izin"));
    EXPECT_EQ(grant()->id, QStringLiteral("DEMO-2"));
    EXPECT_EQ(grant(DemoPermissionDuration::once, 0)->id, QStringLiteral("DEMO-3")) << "a limit of 0 is allowed";
    // Removing the grants does not restart the numbering: the next one is DEMO-4, so an id is not
    // used twice by the same manager.
    manager.revokeAll();
    EXPECT_TRUE(manager.grants().isEmpty());
    EXPECT_EQ(grant()->id, QStringLiteral("DEMO-4"));

    const struct {
        const char *name;
        bool explicitApproval, unlocked;
        QString asset, origin;
        QSet<DemoPermissionScope> scopes;
        // Each row breaks exactly one condition and keeps the others valid, so a refusal can only
        // come from the condition it names. A limit that is not a number needs its own row because
        // it compares false with everything, and a test for "below zero" alone would let it
        // through.
        double limit;
    } refusals[] = {
        {"no explicit approval", false, true, QStringLiteral("ZARN"), kOrigin, kAllScopes, 1},
        {"vault locked", true, false, QStringLiteral("ZARN"), kOrigin, kAllScopes, 1},
        {"http", true, true, QStringLiteral("ZARN"), QStringLiteral("http://app.example.org"), kAllScopes, 1},
        {"no scopes", true, true, QStringLiteral("ZARN"), kOrigin, {}, 1},
        {"asset", true, true, QStringLiteral("USDT"), kOrigin, kAllScopes, 1},
        {"negative limit", true, true, QStringLiteral("ZARN"), kOrigin, kAllScopes, -1},
        {"limit not a number", true, true, QStringLiteral("ZARN"), kOrigin, kAllScopes, std::nan("")},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(manager.approve(r.explicitApproval, DemoPermissionDuration::session, r.asset, r.origin, r.scopes,
                                     r.limit, r.unlocked));
        EXPECT_EQ(actions().last(), QStringLiteral("RET:İzin koşulları sağlanmadı"));
    }
    EXPECT_EQ(grant()->id, QStringLiteral("DEMO-5")) << "refusals use no id";
}

TEST_F(RecordsPermissions, SimulationReasonsAndGrantLifetimes)
{
    // This grant has the default limit of 50 and is used for all the cases below.
    const auto g = grant();
    const struct {
        double amount, balance;
        bool suspicious, unlimited;
        QStringList reasons;
    } cases[] = {
        {25, 100, false, false, {}},
        {30, 25, false, false, {QStringLiteral("Yetersiz demo bakiye")}},
        {60, 100, false, false, {QStringLiteral("Demo harcama limiti aşıldı")}},
        {0, 100, false, false, {QStringLiteral("Geçersiz tutar veya bakiye")}},
        {std::nan(""), 100, true, true,
         {QStringLiteral("Geçersiz tutar veya bakiye"), QStringLiteral("Şüpheli sözleşme engeli"),
          QStringLiteral("Sınırsız harcama yetkisi engeli")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        const auto s = manager.simulate(g, QStringLiteral("ZARN"), kOrigin, c.suspicious, c.unlimited, c.amount, c.balance, true);
        EXPECT_EQ(s.reasons, c.reasons);
        EXPECT_EQ(s.allowed, c.reasons.isEmpty());
        // Only an allowed simulation lowers the balance, here 100 - 25 = 75; a refused one returns
        // it unchanged.
        EXPECT_EQ(s.balanceAfter, s.allowed ? c.balance - c.amount : c.balance);
        EXPECT_EQ(actions().last(), s.allowed ? QStringLiteral("SİMÜLASYON:Yerel hesaplama; işlem gönderilmedi")
                                              : QStringLiteral("RİSK/RET:") + c.reasons.join(QStringLiteral(" · ")));
    }
    // Each call breaks one condition: another asset, another site, a locked vault, and a grant
    // without the scope for simulations.
    EXPECT_FALSE(manager.authorized(g, QStringLiteral("BTC"), kOrigin, true));
    EXPECT_FALSE(manager.authorized(g, QStringLiteral("ZARN"), QStringLiteral("https://other.example.org"), true));
    EXPECT_FALSE(manager.authorized(g, QStringLiteral("ZARN"), kOrigin, false));
    EXPECT_FALSE(manager.authorized(grant(DemoPermissionDuration::session, 50, {DemoPermissionScope::viewAddress}),
                                    QStringLiteral("ZARN"), kOrigin, true));

    // A once grant goes with its first allowed simulation; a refused one keeps it.
    const auto once = grant(DemoPermissionDuration::once);
    // (the page consumes only after an allowed one)
    EXPECT_FALSE(manager.simulate(once, QStringLiteral("ZARN"), kOrigin, true, false, 1, 10, true).allowed);
    EXPECT_TRUE(manager.grants().contains(once)) << "simulate itself removes no grant";
    EXPECT_TRUE(manager.simulate(once, QStringLiteral("ZARN"), kOrigin, false, false, 1, 10, true).allowed);
    // Using up the grant is a separate step for the caller. simulate() leaves it in the list even
    // when it allows the transaction, so leaving out this call would let a single-use grant work
    // again.
    manager.consumeOnce(once);
    EXPECT_FALSE(manager.grants().contains(once));
    EXPECT_EQ(actions().last(), QStringLiteral("İPTAL:Tek izin kaldırıldı"));

    // A timed grant authorizes nothing from 900 seconds on.
    const auto timed = grant(DemoPermissionDuration::timed);
    ASSERT_TRUE(timed->expiresAt);
    clock->advance(std::chrono::seconds(899));
    EXPECT_TRUE(manager.authorized(timed, QStringLiteral("ZARN"), kOrigin, true));
    // Brings the time to exactly 900 seconds, which already counts as expired. The grant is then
    // treated like one without permission, but it is not taken off the list.
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(manager.simulate(timed, QStringLiteral("ZARN"), kOrigin, false, false, 1, 10, true).reasons,
              QStringList{QStringLiteral("İşlem simülasyonu izni yok veya süresi dolmuş")});
    EXPECT_TRUE(manager.grants().contains(timed)) << "an expired grant stays listed";

    EXPECT_FALSE(manager.revoke(QStringLiteral("DEMO-99")));
    // Locking the vault clears all grants and writes two entries: first the one for removing
    // everything, then the one for the lock.
    manager.onVaultLocked();
    EXPECT_TRUE(manager.grants().isEmpty());
    EXPECT_EQ(actions().mid(actions().size() - 2),
              (QStringList{QStringLiteral("ACİL İPTAL:Tüm demo izinleri kaldırıldı"),
                           QStringLiteral("KASA KİLİDİ:Oturum izinleri temizlendi")}));
}

TEST_F(RecordsPermissions, EventsKeepTheNewestHundredAndReportEachChange)
{
    QList<DemoSecurityEvent> restored;
    // Of A0 to A119 the 20 oldest are dropped, so the list starts with A20.
    for (int i = 0; i < 120; ++i)
        restored.push_back({DemoTime::fromUs(i, true), QStringLiteral("A%1").arg(i), QString()});
    int calls = 0;
    // Restoring is not a change to be saved again, so the handler must not be called for it.
    manager.onEventsChanged = [&](QList<DemoSecurityEvent>) { ++calls; };
    manager.restoreEvents(restored);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(manager.events().size(), 100);
    EXPECT_EQ(manager.events().front().action, QStringLiteral("A20"));

    QList<DemoSecurityEvent> seen;
    // The handler receives the whole list and not just the new entry. It writes to a local
    // variable, so nothing may be recorded once the test body has ended.
    manager.onEventsChanged = [&](QList<DemoSecurityEvent> e) { seen = e; };
    manager.record(QStringLiteral("X"), QStringLiteral("y"));
    EXPECT_EQ(seen.size(), 100);
    // The list was full, so adding X pushed out A20 and the size stayed at 100.
    EXPECT_EQ(seen.front().action, QStringLiteral("A21"));
    EXPECT_EQ(seen.back().action, QStringLiteral("X"));
    EXPECT_EQ(seen.back().time, DemoTime::fromUs(clock->nowUtcUs(), false));
}

} // namespace
