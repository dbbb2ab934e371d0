// How long a sign-in may wait for the relay. Only the requests have limits, each its
// own; the key stretching between them has none. So a slow machine gets the answer a
// fast one gets, and a relay that never answers is said to have timed out once one
// request's limit has passed.
#include "accounts/ui/password_entry.h"
#include "frame/l10n/zarn_tr.h"
#include "gate_test_support.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace zarn::test {
namespace {

using namespace std::chrono_literals;

const QString kWrongPassword = QStringLiteral("Kullanıcı adı veya şifre yanlış. Tekrar deneyebilirsiniz.");
// Longer than any limit the sign-in ever set for a whole check.
constexpr auto kSlowMachine = 9s;
// What the relay client gives each request.
constexpr auto kRequestLimit = 6000ms;

class RelayCheckTime : public GateFixture {
protected:
    struct Account {
        bool local = false;
        bool atRelay = false;
    };
    // A fresh device with `name` where the case has it, its password kGatePasswordA.
    void prepare(const QString &name, Account account)
    {
        mem.store->values.clear();
        VaultAccountMeta meta;
        meta.accountId = QStringLiteral("acc_") + name;
        // An id of its own: the first account of a fresh device would be "default" each time.
        if (account.local)
            meta = runTask(vault.createAccount(name, kGatePasswordA, kGatePhraseA, std::nullopt, meta.accountId));
        if (account.atRelay)
            registerAtRelay(meta.accountId, name, kGatePasswordA);
        makeController();
    }
};

TEST_F(RelayCheckTime, SlowKeyStretchingGivesTheAnswerOfAFastMachine)
{
    struct Case {
        const char *name;
        Account account;
        QString password;
        bool unlocks;
        QString error;
    };
    const std::vector<Case> cases = {
        {"wrong password, a local account the relay knows", {true, true}, kGatePasswordB, false, kWrongPassword},
        {"wrong password, an account at the relay only", {false, true}, kGatePasswordB, false, kWrongPassword},
        {"right password, an account at the relay only", {false, true}, kGatePasswordA, true, {}},
        {"right local password, the relay knows the account", {true, true}, kGatePasswordA, true, {}},
        {"right local password, the relay learns the account now", {true, false}, kGatePasswordA, true, {}},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString name = QStringLiteral("slow%1").arg(++n);
        prepare(name, k.account);
        const int slowedBefore = stretching.slowed();
        stretching.slowNext(kSlowMachine);
        signIn(name, k.password);
        EXPECT_EQ(stretching.slowed(), slowedBefore + 1) << "no stretching was slowed";
        EXPECT_EQ(controller->unlocked(), k.unlocks) << controller->error().toStdString();
        EXPECT_EQ(controller->error(), k.error);
        EXPECT_TRUE(controller->errorDetail().isEmpty());
        EXPECT_EQ(controller->throttle().failures, k.unlocks ? 0 : 1);
        controller.reset();
    }
}

TEST_F(RelayCheckTime, ARelayThatNeverAnswersTimesOutByTheLimitOfOneRequest)
{
    struct Case {
        const char *name;
        Account account;
        QString password;
        QString unanswered;
    };
    const std::vector<Case> cases = {
        {"wrong password, the salt unanswered", {true, true}, kGatePasswordB, QStringLiteral("/api/v1/account/salt")},
        {"wrong password, the check unanswered", {true, true}, kGatePasswordB, QStringLiteral("/api/v1/account/verify")},
        {"no local account, the check unanswered", {false, true}, kGatePasswordA, QStringLiteral("/api/v1/account/verify")},
        {"right local password, the salt unanswered", {true, true}, kGatePasswordA, QStringLiteral("/api/v1/account/salt")},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString name = QStringLiteral("mute%1").arg(++n);
        prepare(name, k.account);
        transport->silent = QStringList{k.unanswered};
        // Slow too: the stretching before the check counts toward no limit.
        stretching.slowNext(kSlowMachine);
        controller->setUsername(name);
        controller->setPassword(k.password);
        auto signingIn = controller->unlock();
        ASSERT_TRUE(processEventsUntil([&] { return transport->unanswered == 1; })) << "the request never left";
        clock->advance(kRequestLimit - 1ms);
        QCoreApplication::processEvents();
        EXPECT_TRUE(controller->busy()) << "ended before the request's limit: " << controller->error().toStdString();
        clock->advance(1ms);
        ASSERT_TRUE(processEventsUntil([&] { return !controller->busy(); }));
        runTask(std::move(signingIn));
        EXPECT_FALSE(controller->unlocked());
        EXPECT_EQ(controller->error(), VaultGateController::serverTimedOutText());
        EXPECT_EQ(controller->errorDetail(), "SYNC_SERVER_OFFLINE");
        EXPECT_EQ(controller->throttle().failures, 0) << "nothing was checked";
        transport->silent.clear();
        stretching.slowNext(0ms); // a case that stops before any stretching leaves none armed
        controller.reset();
    }
}

// The language only chooses the words: the same case shows the same message in each.
TEST_F(RelayCheckTime, EachLanguageShowsTheSameOutcomeForTheSameCase)
{
    TurkishAgainAfterwards turkish;
    struct Case {
        const char *name;
        QStringList unanswered;
        QString error;
    };
    const std::vector<Case> cases = {
        {"relay answers", {}, kWrongPassword},
        {"relay silent", {QStringLiteral("/api/v1/account/verify")}, VaultGateController::serverTimedOutText()},
    };
    int n = 0;
    for (const char *language : {"my", "ar", "ja", "km"}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(language) + ", " + k.name);
            const QString name = QStringLiteral("dil%1").arg(++n);
            mem.store->values.clear();
            const QString id = QStringLiteral("acc_") + name;
            runTask(vault.createAccount(name, kGatePasswordA, kGatePhraseA, std::nullopt, id));
            registerAtRelay(id, name, kGatePasswordA);
            useMergedBundles(QString::fromLatin1(language));
            const GateWindow g = showGateInWindow(services(), QSize(800, 900));
            std::unique_ptr<QWidget> window(g.window);
            auto *user = window->findChild<QLineEdit *>(QStringLiteral("login-username-field"));
            auto *pass = window->findChild<PasswordEntry *>(QStringLiteral("login-password-field"));
            ASSERT_TRUE(user && pass);
            user->clear();
            QTest::keyClicks(user, name);
            QTest::keyClicks(pass->lineEdit(), kGatePasswordB);
            transport->silent = k.unanswered;
            stretching.slowNext(kSlowMachine);
            QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
            if (!k.unanswered.isEmpty()) {
                ASSERT_TRUE(processEventsUntil([&] { return transport->unanswered == 1; }));
                clock->advance(kRequestLimit);
            }
            VaultGateController *c = g.gate->controller();
            ASSERT_TRUE(processEventsUntil([&] { return !c->busy() && !c->error().isEmpty(); }));
            EXPECT_EQ(c->error(), k.error);
            settleScreen(window.get());
            auto *shown = window->findChild<QLabel *>(QStringLiteral("login-error-box"));
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->text(), zarnTr(k.error));
            EXPECT_NE(shown->text(), k.error) << "not shown in the language";
            transport->silent.clear();
            VaultGate::navigationKey().attach(nullptr);
        }
    }
}

} // namespace
} // namespace zarn::test
