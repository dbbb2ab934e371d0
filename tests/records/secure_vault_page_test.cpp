/*
 * Drives the vault page through its widgets, with a real asset engine and scripted surroundings.
 * The first sync asks the relay when there is an account, and the node when there is none or the
 * pull fails. A deposit or withdrawal then runs from a sheet through the amount checks, the
 * approval in answer(), the engine and the relay report, and ends in a notice on the page. The
 * page works on the fixture's wallet and engine through plain pointers, so it has to be gone
 * before the engine is replaced.
 */
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "devnet/services/fake_own_node.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/transient_notice.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "security/runtime/live_security_runtime.h"
#include "platform/routing_http_transport.h"
#include "records/ui/secure_vault_page.h"
#include "records/ui/vault_withdraw_sheet.h"
#include "signin/ui/gate_dialogs.h"
#include "wallet/vault/biometric_gate.h"

#include "accounts/relay_test_support.h"
#include "fakes/scripted_local_auth.h"
#include "records_page_support.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>

#include <deque>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

const QString kDeposit = QStringLiteral("/api/v1/vault/deposit");
const QString kWithdraw = QStringLiteral("/api/v1/vault/withdraw");
const QString kState = QStringLiteral("/api/v1/account/state");

// Round prices keep the expected figures easy to check: 0.25 BTC is 17500 USD, and 0.002 BTC is
// 140 USD, just above the 100 USD limit for a standard withdrawal. ZARN at 1.0 makes an amount of
// it equal to its value in dollars.
QMap<QString, double> demoPrices()
{
    return {{QStringLiteral("ZARN"), 1.0}, {QStringLiteral("BTC"), 70000.0}, {QStringLiteral("ETH"), 3500.0},
            {QStringLiteral("BNB"), 600.0}, {QStringLiteral("SOL"), 160.0},  {QStringLiteral("USDT"), 1.0}};
}

// Gives each test its own node, engine, wallet and approval script on top of the relay fixture.
// The defaults are the plain case: 500 ZARN and 1 BTC in the wallet, an empty vault, no biometric
// hardware, a relay that answers ok and a user who says yes. A test changes just what it is about.
class SecureVaultPageTest : public RelayFixture {
protected:
    // The base class goes first, because the clock and the relay used below come from it.
    void SetUp() override
    {
        RelayFixture::SetUp();
        // The idempotency keys in the reports end in the clock's microsecond reading, and the
        // tests compare them digit for digit.
        clock->setMicrosecondWall(true);
        auto routing = std::make_shared<RoutingHttpTransport>(std::make_shared<QtHttpTransport>());
        // The page's node calls go to a fixed loopback address; the route hands them to wherever
        // the fake node is listening. The recorder is wrapped around the routing, so it sees
        // requests before they are redirected.
        routing->addRoute(QUrl(QStringLiteral("http://127.0.0.1:8549")), node.baseUrl());
        transport = std::make_shared<RecordingTransport>(routing);
        Platform::setHttp(transport);
        ZarnTestnetEndpointResolver::setSettings({});
        engine = std::make_unique<ZarnAssetVaultEngine>(clock);
        // Without hardware, the first step of the dual rule becomes a second call of the confirm
        // callback. The tests see it as one more entry in confirms.
        auth.supported = engine::MethodResult::success(false);
        auth.install(messenger);
        wallet = ZarnBalanceMap{{QStringLiteral("ZARN"), 500.0}, {QStringLiteral("BTC"), 1.0}, {QStringLiteral("ETH"), 0.0}};
        // The relay books every report unless a test says otherwise.
        relay.routeJson("POST", kDeposit, {{"ok", true}});
        relay.routeJson("POST", kWithdraw, {{"ok", true}});
    }
    // The resolver's settings are static and would otherwise carry over into the next test.
    void TearDown() override
    {
        ZarnTestnetEndpointResolver::resetSettings();
        RelayFixture::TearDown();
    }

    // Stands in for the user at each approval. It is a static coroutine that takes its arguments
    // by value: they are copied into the coroutine's frame and outlive the lambda call that
    // started it. Each question is noted as "title|message" before it is answered, so refused ones
    // count too. With answers = {false}, the first question is refused and the second, finding the
    // queue empty, is accepted.
    static QCoro::Task<bool> answer(SecureVaultPageTest *t, QString title, QString message)
    {
        t->confirms << title + QLatin1Char('|') + message;
        bool yes = true;
        if (!t->answers.empty()) {
            yes = t->answers.front();
            t->answers.pop_front();
        }
        if (t->realDialog) {
            // The approval the sign-in gate shows, answered once it was looked at.
            ZarnApprovalDialogRequest request;
            request.title = title;
            request.message = message;
            request.sessionActive = t->realDialog->sessionActive;
            QPointer<ZarnApprovalDialog> shown;
            // The task runs up to its first wait at once, so shown is already filled in when ask()
            // returns. The dialog has to be answered before the co_await below, because nobody
            // else would press its buttons.
            auto asked = ZarnApprovalDialog::ask(std::move(request), t->dialogOver, &shown);
            if (shown) {
                // A dialog that is not yet on the screen would give the callback nothing to read
                // or draw.
                processEventsUntil([&] { return shown->isVisible(); });
                t->realDialog->seen(shown);
                if (yes)
                    click(shown, QStringLiteral("vault-approval-confirm"));
                else
                    shown->reject();
            }
            const ZarnApprovalDialogResult result = co_await std::move(asked);
            co_return result.accepted;
        }
        co_return yes;
    }

    // Builds a page on the fixture's wallet and engine, shows it and returns once its first sync
    // has ended, so a test starts from settled labels. An empty id and name mean no account, and
    // then the relay is left out of the sync. The caller owns the page.
    std::unique_ptr<ZarnSecureVaultPage> open(const QString &id = {}, const QString &name = {})
    {
        ZarnSecureVaultInputs inputs;
        inputs.wallet = &wallet;
        inputs.prices = demoPrices();
        inputs.confirm = [this](QString title, QString message) { return answer(this, std::move(title), std::move(message)); };
        inputs.onChanged = [this] { ++changes; };
        inputs.syncAccountId = id;
        inputs.accountName = name;
        ZarnSecureVaultServices services;
        services.engine = engine.get();
        services.relay = &client;
        services.biometricGate = std::make_shared<VaultBiometricGate>(&messenger, [] { return true; });
        services.clock = clock;
        auto page = std::make_unique<ZarnSecureVaultPage>(std::move(inputs), std::move(services));
        page->resize(720, 1000);
        page->show();
        // An EXPECT, since an ASSERT needs a function that returns void. The page comes back even
        // when the sync did not end in time.
        EXPECT_TRUE(processEventsUntil([&] { return !page->state()->syncing(); }));
        return page;
    }

    // Reports a missing widget as a failure and still returns null, so the test goes on. A caller
    // that uses the pointer directly should check it first; text() and sheetState() pass the miss
    // on as an empty string and as null.
    template<typename T = QWidget>
    static T *find(QWidget *root, const QString &name)
    {
        T *w = root ? root->findChild<T *>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    static QString text(QWidget *root, const QString &name)
    {
        auto *label = find<QLabel>(root, name);
        return label ? label->text() : QString();
    }
    // Reads the notice shown over the page. The messages of the dual rule are kept elsewhere, in
    // the withdrawal sheet's own state, and are read with sheetState(sheet)->notice().
    static QString notice(QWidget *page)
    {
        auto *n = ZarnTransientNotice::current(page);
        return n ? n->text() : QString();
    }
    static void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

    // Both sheets have the same object name, and this waits for a dialog by that name. A test
    // therefore waits for closed() on one sheet before it opens the next.
    QDialog *openDeposit(ZarnSecureVaultPage &page)
    {
        click(&page, QStringLiteral("vault-deposit-button"));
        return waitForDialog(QStringLiteral("zarn-bottom-sheet"));
    }
    // The sheet starts on ZARN; a test that wants another coin calls choose() before it types the
    // amount.
    QDialog *openWithdraw(ZarnSecureVaultPage &page)
    {
        click(&page, QStringLiteral("vault-withdraw-button"));
        return waitForDialog(QStringLiteral("zarn-bottom-sheet"));
    }
    static ZarnVaultWithdrawSheetState *sheetState(QDialog *sheet)
    {
        auto *content = find<ZarnVaultWithdrawSheet>(sheet, QStringLiteral("vault-withdraw-sheet"));
        return content ? content->state() : nullptr;
    }
    // Selects by the coin kept as the item's data, not by the text shown, so it works in any
    // language. For a coin that is not in the list, findData gives -1 and the box ends up with no
    // selection. The ASSERT leaves this helper, not the test that called it.
    static void choose(QWidget *root, const QString &name, const QString &coin)
    {
        auto *box = find<QComboBox>(root, name);
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(box->findData(coin));
    }
    // Presses a button and lets the asynchronous step finish.
    static void press(QWidget *root, const QString &name)
    {
        click(root, name);
        // An approval, the engine's step and the relay's answer each resume from the event loop,
        // so a single round may not reach the end of the chain. Five rounds of up to 20 ms cover
        // the steps; a test that expects the sheet to go still waits with closed().
        for (int i = 0; i < 5; ++i)
            settle();
    }
    // Takes a QPointer because a closed sheet may be hidden or already deleted. The pointer turns
    // null in the second case, and both count as closed.
    bool closed(QPointer<QDialog> sheet) const
    {
        return processEventsUntil([&] { return !sheet || !sheet->isVisible(); });
    }

    FakeOwnNode node;
    std::unique_ptr<ZarnAssetVaultEngine> engine;
    engine::BinaryMessenger messenger;
    ScriptedLocalAuth auth;
    // Shared with the page, which changes it directly. A test sets the starting amounts here
    // before open() and reads the result here afterwards.
    ZarnBalanceMap wallet;
    // Every approval asked for, in order, as "title|message". Empty means that the checks stopped
    // the action before the user was asked.
    QStringList confirms;
    // The user's coming answers, taken from the front. An empty queue means yes.
    std::deque<bool> answers;
    // How often the page called onChanged, the signal on which the home pushes its own state.
    // Tests compare it with a value taken after open(), since the first sync can raise it as well.
    int changes = 0;
    // Set: each approval is the real dialog, handed to seen while it is open.
    struct RealDialog {
        bool sessionActive = true;
        std::function<void(QDialog *)> seen;
    };
    // While this is empty, answer() replies without any window. The callback usually refers to
    // locals of a test, so it is reset before those go out of scope.
    std::optional<RealDialog> realDialog;
    // The parent for the real dialogs. Tests that set realDialog point this at their page first.
    QWidget *dialogOver = nullptr;
};

// With neither id nor name there is no account to look up, so the node gets the request under a
// fixed local user id. The page is also listed as a sensitive screen for exactly as long as it
// exists: present after open(), gone after reset().
TEST_F(SecureVaultPageTest, WithoutAnAccountOnlyTheNodeIsAskedAndTheLabelFollowsItsAnswer)
{
    auto page = open();
    EXPECT_TRUE(relay.requests().empty()) << "no id and no name: the relay is never called";
    ASSERT_EQ(node.received().size(), 1u);
    EXPECT_EQ(node.received()[0].body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_getVaultOverview","params":{"user_id":"zarn-local-user"}})"));
    EXPECT_TRUE(page->state()->connected());
    EXPECT_EQ(text(page.get(), "vault-mode-label"), zarnTr(QStringLiteral("Kasa RPC Bağlı (Testnet)")));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(ZarnV24LiveSecurityRuntime::shared().openSensitiveScreens().contains(QStringLiteral("high_security_vault")));
    EXPECT_EQ(page->accessibleName(), QStringLiteral("ZARN Zarn Secure Vault Page"));
    page.reset();
    EXPECT_FALSE(ZarnV24LiveSecurityRuntime::shared().openSensitiveScreens().contains(QStringLiteral("high_security_vault")));

    // The fault counts for one call and is used up by the next open(). With no account and no node
    // answer, the page is left with its local engine and says so in the label.
    node.setFault(QStringLiteral("zarn_getVaultOverview"), {.status = 500, .times = 1});
    page = open(QStringLiteral("  "), QStringLiteral(" "));
    EXPECT_TRUE(relay.requests().empty()) << "blank id and name count as empty";
    EXPECT_FALSE(page->state()->connected());
    EXPECT_EQ(text(page.get(), "vault-mode-label"), zarnTr(QStringLiteral("Yerel Güvenli Kasa Motoru (Çevrimdışı · Testnet)")));
    EXPECT_EQ(text(page.get(), "vault-history-empty"), zarnTr(QStringLiteral("Henüz Kasa yatırma veya çekme işlemi yapılmadı.")));
}

// A record from the relay replaces the wallet as a whole: ZARN becomes 7.5, and the BTC the
// fixture put there is gone. The wallet keeps the key "doge" as it was sent, while the vault's
// "btc" is found under BTC. The search values are trimmed before they are sent.
TEST_F(SecureVaultPageTest, ASyncedRecordReplacesWalletAndVaultAnEmptyBalanceMapLeavesTheWallet)
{
    Json account = {{"accountId", "acc_v"},
                    {"balances", {{"ZARN", 7.5}, {"doge", 3}}},
                    {"vaultBalances", {{"btc", 0.25}}},
                    {"vaultHistory", Json::array({Json{{"kind", "Çekim"}, {"symbol", "BTC"}, {"amount", 0.1}, {"status", "Eski"}}})}};
    // The handler holds account by reference, so changing its balances further down changes what
    // the relay answers to the next page.
    relay.route("GET", kState, [&](const RecordedRequest &) { return FakeResponse::orderedJson(Json{{"ok", true}, {"account", account}}); });
    auto page = open(QStringLiteral(" acc_v "), QStringLiteral(" ayse "));
    ASSERT_EQ(relay.requestsTo(kState).size(), 1u);
    EXPECT_EQ(relay.requestsTo(kState)[0].query.queryItemValue(QStringLiteral("accountId")), QStringLiteral("acc_v"));
    EXPECT_EQ(relay.requestsTo(kState)[0].query.queryItemValue(QStringLiteral("username")), QStringLiteral("ayse"));
    EXPECT_TRUE(node.received().empty()) << "a record stops the sync";
    EXPECT_EQ(wallet.toMap(), (QMap<QString, double>{{QStringLiteral("ZARN"), 7.5}, {QStringLiteral("doge"), 3}}));
    EXPECT_EQ(engine->balanceOf(QStringLiteral("BTC")), 0.25);
    EXPECT_EQ(text(page.get(), "vault-mode-label"), zarnTr(QStringLiteral("Ortak Güvenli Kasa Senkronu Aktif (Cihazlar arası · Testnet)")));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(text(page.get(), "vault-coin-wallet-ZARN"), zarnTrf(QStringLiteral("Normal cüzdan: {0} {1}"), {zarnNumber(7.5, 2), QStringLiteral("ZARN")}));
    EXPECT_EQ(text(page.get(), "vault-coin-wallet-BTC"), zarnTrf(QStringLiteral("Normal cüzdan: {0} {1}"), {zarnNumber(0, 2), QStringLiteral("BTC")}));
    EXPECT_EQ(text(page.get(), "vault-coin-amount-BTC"), zarnNumber(0.25, 4) + QStringLiteral(" BTC"));
    // 0.25 BTC at 70000 is 17500. BTC is the one coin in the vault, so the total below is the same
    // figure.
    EXPECT_EQ(text(page.get(), "vault-coin-value-BTC"), QStringLiteral("≈ $") + zarnNumber(17500, 2));
    EXPECT_EQ(text(page.get(), "vault-total-value"), QStringLiteral("$ ") + zarnNumber(17500, 2));
    EXPECT_EQ(text(page.get(), "vault-history-title"), QStringLiteral("Çekim · ") + zarnNumber(0.1, 4) + QStringLiteral(" BTC"));

    // Masking hides the total and the vault figures, not the wallet lines or the history.
    click(page.get(), QStringLiteral("vault-eye-button"));
    EXPECT_EQ(text(page.get(), "vault-total-value"), QStringLiteral("••••••"));
    EXPECT_EQ(text(page.get(), "vault-coin-amount-BTC"), QStringLiteral("••••"));
    EXPECT_EQ(text(page.get(), "vault-coin-value-BTC"), QStringLiteral("••••"));
    EXPECT_EQ(text(page.get(), "vault-coin-wallet-ZARN"), zarnTrf(QStringLiteral("Normal cüzdan: {0} {1}"), {zarnNumber(7.5, 2), QStringLiteral("ZARN")}));
    EXPECT_EQ(text(page.get(), "vault-history-title"), QStringLiteral("Çekim · ") + zarnNumber(0.1, 4) + QStringLiteral(" BTC"));
    page.reset();

    // An empty map is not read as a wallet with nothing in it: the 2 ZARN set here are still there
    // after the sync. Taking it literally would wipe the local balances.
    account["balances"] = Json::object();
    wallet = ZarnBalanceMap{{QStringLiteral("ZARN"), 2.0}};
    page = open(QStringLiteral("acc_v"), QString());
    EXPECT_EQ(wallet.toMap(), (QMap<QString, double>{{QStringLiteral("ZARN"), 2.0}}));

    // A pull that raises (200, JSON type, a body that is not JSON) falls back to the node.
    relay.route("GET", kState, [](const RecordedRequest &) { return FakeResponse::text("nope", 200, "application/json"); });
    page = open(QStringLiteral("acc_v"), QString());
    // The two earlier pages were served by the relay, so this one request comes from the failed
    // pull. It carries the account's id where the page without an account sent the local user.
    EXPECT_EQ(node.received().size(), 1u);
    EXPECT_EQ(node.received()[0].body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_getVaultOverview","params":{"user_id":"acc_v"}})"));
    EXPECT_EQ(text(page.get(), "vault-mode-label"), zarnTr(QStringLiteral("Kasa RPC Bağlı (Testnet)")));
}

// Follows one deposit from refused input to the bytes of its report. The wallet holds 1.5 ZARN, so
// that depositing everything also shows that the subtraction ends at exactly 0.
TEST_F(SecureVaultPageTest, DepositsCheckTheAmountAskOnceAndReportToTheRelayByteExact)
{
    wallet.set(QStringLiteral("ZARN"), 1.5);
    auto page = open(QStringLiteral("acc_v"), QStringLiteral(" ayse "));
    // Drops the pull made while the page opened, so that the counts below are about the deposit.
    relay.clearRequests();
    const int before = changes;
    QPointer<QDialog> sheet = openDeposit(*page);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(text(sheet, "vault-deposit-available"), zarnTrf(QStringLiteral("Cüzdanda kullanılabilir: {0} {1}"), {zarnNumber(1.5, 4), QStringLiteral("ZARN")}));

    const struct {
        const char *typed;
        const char *notice;
    } refused[] = {{"", "Geçerli bir miktar girin."},     {"abc", "Geçerli bir miktar girin."}, {"0", "Geçerli bir miktar girin."},
                   {"-1", "Geçerli bir miktar girin."},   {"1e3", "Geçerli bir miktar girin."}, {"1.6", "Yetersiz cüzdan bakiyesi."},
                   {"1,50001", "Yetersiz cüzdan bakiyesi."}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.typed);
        type(sheet, QStringLiteral("vault-deposit-amount-field"), QString::fromUtf8(r.typed));
        press(sheet, QStringLiteral("vault-deposit-confirm-button"));
        EXPECT_EQ(notice(page.get()), zarnTr(QString::fromUtf8(r.notice)));
    }
    EXPECT_TRUE(confirms.isEmpty()) << "nothing is asked before the checks pass";

    // A refused approval keeps the sheet open and changes nothing.
    answers = {false};
    type(sheet, QStringLiteral("vault-deposit-amount-field"), QStringLiteral(" 1,5 "));
    press(sheet, QStringLiteral("vault-deposit-confirm-button"));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0], QStringLiteral("Kasaya Yatır Onayı|") + zarnNumber(1.5, 4) + QStringLiteral(" ZARN normal cüzdanınızdan Güvenli Kasaya aktarılacaktır."));
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(wallet.value(QStringLiteral("ZARN")), 1.5);

    // Read before the press, because the idempotency key is made from this same clock value while
    // the deposit runs.
    const qint64 us = clock->nowUtcUs();
    press(sheet, QStringLiteral("vault-deposit-confirm-button"));
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(wallet.value(QStringLiteral("ZARN")), 0.0) << "the whole wallet amount leaves 0";
    EXPECT_EQ(engine->balanceOf(QStringLiteral("ZARN")), 1.5);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(notice(page.get()), zarnTrf(QStringLiteral("{0} {1} Güvenli Kasaya yatırıldı."), {zarnNumber(1.5, 4), QStringLiteral("ZARN")}));
    EXPECT_EQ(text(page.get(), "vault-history-title"), QStringLiteral("Yatırma · ") + zarnNumber(1.5, 4) + QStringLiteral(" ZARN"));
    EXPECT_EQ(text(page.get(), "vault-history-status"), QStringLiteral("Tamamlandı (Testnet)"));
    ASSERT_EQ(relay.requestsTo(kDeposit).size(), 1u);
    // The digest binds the approval to a target, a coin and an amount. A deposit has no recipient,
    // and the fixed target SECURE_VAULT takes its place. The body is compared as text, so the
    // order of the keys counts as well as their values.
    const QString digest = ZarnVaultSmsChallenge::computeBindingDigest(QStringLiteral("SECURE_VAULT"), QStringLiteral("ZARN"), 1.5);
    EXPECT_EQ(QString::fromUtf8(relay.requestsTo(kDeposit)[0].body),
              QStringLiteral(R"({"accountId":"acc_v","username":"ayse","symbol":"ZARN","amount":1.5,"explicitVaultApproval":true,)"
                             R"("zarnTrustBindingDigest":"%1","idempotencyKey":"vdep_%2"})")
                  .arg(digest)
                  .arg(us));
}

// Enter in the deposit amount did nothing: it deposits, as the button does.
TEST_F(SecureVaultPageTest, EnterInTheDepositAmountDeposits)
{
    wallet.set(QStringLiteral("ZARN"), 2);
    auto page = open(QStringLiteral("acc_v"), QStringLiteral("ayse"));
    QPointer<QDialog> sheet = openDeposit(*page);
    ASSERT_TRUE(sheet);
    auto *amount = find<QLineEdit>(sheet, QStringLiteral("vault-deposit-amount-field"));
    ASSERT_NE(amount, nullptr);
    amount->setFocus();
    QTest::keyClicks(amount, QStringLiteral("1"));
    QTest::keyClick(amount, Qt::Key_Return);
    // Exactly one approval: in a dialog, Return can reach both the field and a default button, and
    // a deposit started by each would ask twice.
    ASSERT_EQ(confirms.size(), 1);
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(engine->balanceOf(QStringLiteral("ZARN")), 1.0);
}

// The withdrawal sheet had no Enter at all: Enter walks its fields, the code only when
// the dual rule shows it, and withdraws from the last one, as the button does.
TEST_F(SecureVaultPageTest, EnterWalksTheWithdrawalFieldsAndWithdraws)
{
    // The vault is filled from a separate map, so the fixture's wallet keeps its 500 ZARN and 1
    // BTC. Filling it before the page opens lets the page show these balances from the start.
    ZarnBalanceMap seed{{QStringLiteral("ZARN"), 500.0}, {QStringLiteral("BTC"), 1.0}};
    engine->deposit(QStringLiteral("ZARN"), 200, 1.0, seed);
    engine->deposit(QStringLiteral("BTC"), 0.5, 70000.0, seed);
    auto page = open(QStringLiteral("acc_v"), QStringLiteral("ayse"));

    QPointer<QDialog> sheet = openWithdraw(*page);
    ASSERT_TRUE(sheet);
    auto *recipient = find<QLineEdit>(sheet, QStringLiteral("vault-withdraw-recipient-field"));
    auto *amount = find<QLineEdit>(sheet, QStringLiteral("vault-withdraw-amount-field"));
    auto *code = find<QLineEdit>(sheet, QStringLiteral("vault-sms-code-field"));
    ASSERT_TRUE(recipient && amount && code);
    recipient->setFocus();
    QTest::keyClick(recipient, Qt::Key_Return);
    // The code field exists in the sheet even while it is hidden. Enter has to skip it as long as
    // the dual rule does not apply, or the focus would land on something the user cannot see.
    EXPECT_EQ(sheet->focusWidget(), amount);
    QTest::keyClicks(amount, QStringLiteral("10"));
    QTest::keyClick(amount, Qt::Key_Return);
    ASSERT_EQ(confirms.size(), 1) << "no code is asked for 10 USD: Enter withdraws";
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(engine->balanceOf(QStringLiteral("ZARN")), 190.0);

    // Above 100 USD the code field is shown: Enter reaches it, and from it withdraws (the
    // engine refuses without the approvals, and says so).
    sheet = openWithdraw(*page);
    ASSERT_TRUE(sheet);
    ZarnVaultWithdrawSheetState *s = sheetState(sheet);
    choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("BTC"));
    amount = find<QLineEdit>(sheet, QStringLiteral("vault-withdraw-amount-field"));
    code = find<QLineEdit>(sheet, QStringLiteral("vault-sms-code-field"));
    amount->setFocus();
    QTest::keyClicks(amount, QStringLiteral("0.002"));
    // The amount decides whether the dual part is shown; the events have to run before the
    // visibility is checked.
    settle();
    ASSERT_TRUE(code->isVisible());
    QTest::keyClick(amount, Qt::Key_Return);
    EXPECT_EQ(sheet->focusWidget(), code);
    EXPECT_TRUE(s->notice().isEmpty()) << "Enter in the amount only moves on";
    // The code is empty and the biometric step is missing too. The engine names the biometric one,
    // which it checks first.
    QTest::keyClick(code, Qt::Key_Return);
    for (int i = 0; i < 5; ++i)
        settle();
    EXPECT_EQ(s->notice(), zarnTrf(QStringLiteral("Çekim engellendi (motor kuralı): {0}"), {QStringLiteral("DUAL_APPROVAL_BIOMETRIC_REQUIRED")}));
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
    ASSERT_TRUE(closed(sheet));
}

// By the time the relay's unreadable answer arrives, the engine has already moved the coins. The
// page must then report the action as done and the sync as failed: a sheet left open with an error
// would lead the user to repeat it. From 500 ZARN, 40 go in and 10 come back, which leaves 470 in
// the wallet and 30 in the vault.
TEST_F(SecureVaultPageTest, ARelayReportThatFailsAfterTheChangeSaysDoneClosesTheSheetAndTellsTheHome)
{
    const auto notJson = [](const RecordedRequest &) { return FakeResponse::text("<<not json>>", 200, "application/json"); };
    relay.route("POST", kDeposit, notJson);
    relay.route("POST", kWithdraw, notJson);
    auto page = open(QStringLiteral("acc_v"), QString());
    // Taken after the first sync, so the two comparisons below count the deposit and the
    // withdrawal alone.
    const int before = changes;

    QPointer<QDialog> sheet = openDeposit(*page);
    type(sheet, QStringLiteral("vault-deposit-amount-field"), QStringLiteral("40"));
    press(sheet, QStringLiteral("vault-deposit-confirm-button"));
    ASSERT_TRUE(closed(sheet)) << "the deposit stands: no second one invited";
    EXPECT_EQ(engine->history().size(), 1);
    EXPECT_EQ(changes, before + 1) << "the home is told, so it pushes";
    // With an empty last argument the text is the notice up to the reason. The reason here is the
    // parser's own message, so the test compares the beginning and not the wording that follows.
    EXPECT_TRUE(notice(page.get()).startsWith(zarnTrf(QStringLiteral("{0} {1} Güvenli Kasaya yatırıldı. Sunucu eşitlemesi başarısız: {2}"), {zarnNumber(40, 4), QStringLiteral("ZARN"), QString()})))
        << notice(page.get()).toStdString();
    EXPECT_FALSE(notice(page.get()).startsWith(zarnTrf(QStringLiteral("Kasa yatırma reddedildi: {0}"), {QString()})));

    sheet = openWithdraw(*page);
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("10"));
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(engine->history().size(), 2);
    EXPECT_EQ(engine->balanceOf(QStringLiteral("ZARN")), 30.0);
    EXPECT_EQ(wallet.value(QStringLiteral("ZARN")), 470.0);
    EXPECT_EQ(changes, before + 2);
    EXPECT_TRUE(notice(page.get()).startsWith(zarnTrf(QStringLiteral("{0} {1} Güvenli Kasadan çekildi. Sunucu eşitlemesi başarısız: {2}"), {zarnNumber(10, 4), QStringLiteral("ZARN"), QString()})))
        << notice(page.get()).toStdString();
    // One request: a report that failed is not sent again on its own.
    EXPECT_EQ(relay.requestsTo(kWithdraw).size(), 1u);
}

// The approvals the vault asks for read in the user's language, the amount and coin in
// their place; they were put together in Turkish after the language service.
TEST_F(SecureVaultPageTest, DepositAndWithdrawalApprovalsAskInTheLanguage)
{
    // Declared outside the loop, so it goes out of scope after the page of the last round.
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        useMergedBundles(QString::fromLatin1(language));
        // A new engine per language, so that balances, history and the running total of standard
        // withdrawals do not pass from one round to the next. The page of the previous round was
        // local to the loop and is already gone.
        engine = std::make_unique<ZarnAssetVaultEngine>(clock);
        wallet.set(QStringLiteral("ZARN"), 500.0);
        confirms.clear();
        auto page = open(QStringLiteral("acc_v"), QString());
        QPointer<QDialog> sheet = openDeposit(*page);
        type(sheet, QStringLiteral("vault-deposit-amount-field"), QStringLiteral("40"));
        press(sheet, QStringLiteral("vault-deposit-confirm-button"));
        ASSERT_TRUE(closed(sheet));
        sheet = openWithdraw(*page);
        type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("10"));
        press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
        ASSERT_TRUE(closed(sheet));
        ASSERT_EQ(confirms.size(), 2);
        const QString amounts[] = {zarnNumber(40, 4), zarnNumber(10, 4)};
        for (int i = 0; i < 2; ++i) {
            // Cuts at the first bar only: the title is the part before it and the message is all
            // the rest, even if a translation has a bar in it.
            const QString title = confirms[i].section(QLatin1Char('|'), 0, 0);
            const QString message = confirms[i].section(QLatin1Char('|'), 1);
            EXPECT_FALSE(readsTurkish(title)) << title.toStdString();
            EXPECT_FALSE(readsTurkish(message)) << message.toStdString();
            EXPECT_TRUE(message.contains(amounts[i]) && message.contains(QStringLiteral("ZARN"))) << message.toStdString();
        }
    }
}

// The approvals of a deposit, a withdrawal and the second approval that stands in for
// missing biometrics, as the dialog shows them (in the session and after it, when it
// asks the vault password): every text on them reads in the language.
TEST_F(SecureVaultPageTest, TheApprovalDialogsReadInTheLanguage)
{
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de"}) {
        for (const bool session : {true, false}) {
            SCOPED_TRACE(std::string(language) + (session ? " in the session" : " after the session"));
            useMergedBundles(QString::fromLatin1(language));
            engine = std::make_unique<ZarnAssetVaultEngine>(clock);
            wallet = ZarnBalanceMap{{QStringLiteral("ZARN"), 500.0}, {QStringLiteral("BTC"), 1.0}};
            confirms.clear();
            auto page = open(QStringLiteral("acc_v"), QString());
            // Set anew in each round, as the page it points to lasts for one round.
            dialogOver = page.get();
            QStringList findings;
            int seen = 0;
            // The callback runs while the dialog is open and before it is answered, when its texts
            // can still be read. It refers to seen and findings, which is why realDialog is reset
            // at the end of the round.
            realDialog = RealDialog{session, [&](QDialog *dialog) {
                                        ++seen;
                                        findings << turkishOnScreen(dialog);
                                    }};
            QPointer<QDialog> sheet = openDeposit(*page);
            type(sheet, QStringLiteral("vault-deposit-amount-field"), QStringLiteral("40"));
            press(sheet, QStringLiteral("vault-deposit-confirm-button"));
            ASSERT_TRUE(closed(sheet));
            sheet = openWithdraw(*page);
            type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("10"));
            press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
            ASSERT_TRUE(closed(sheet));
            // 0.002 BTC at 70000 needs the dual approval; no biometric hardware here.
            engine->deposit(QStringLiteral("BTC"), 0.5, 70000.0, wallet);
            sheet = openWithdraw(*page);
            choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("BTC"));
            type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0.002"));
            settle();
            press(sheet, QStringLiteral("vault-dual-biometric-button"));
            ASSERT_TRUE(sheetState(sheet)->biometricApproved());
            sheet->reject();
            ASSERT_TRUE(closed(sheet));
            // One for the deposit, one for the withdrawal and one that replaces the biometric
            // step. Fewer would mean that some dialog was not looked at, and empty findings would
            // then prove nothing.
            EXPECT_EQ(seen, 3);
            EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
            realDialog.reset();
        }
    }
}

// The vault page wrote "$ 0.00" in German and its history in Turkish: every figure it
// shows is written as the language writes numbers (the home's "$ " and "≈ $" too), and
// the kinds and statuses the engine keeps in Turkish read in the language.
TEST_F(SecureVaultPageTest, MoneyAndHistoryReadAsTheLanguageWritesThem)
{
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const QString code = QString::fromLatin1(language);
        // Formats for a language named outright, so the expected text does not depend on the
        // global setting the page itself uses.
        const auto n = [&](double v, int places) { return number_text::number(v, places, code); };
        useMergedBundles(code);
        engine = std::make_unique<ZarnAssetVaultEngine>(clock);
        wallet = ZarnBalanceMap{{QStringLiteral("ZARN"), 500.0}, {QStringLiteral("BTC"), 1.0}};
        confirms.clear();
        auto page = open(QStringLiteral("acc_v"), QString());
        QPointer<QDialog> sheet = openDeposit(*page);
        EXPECT_EQ(text(sheet, "vault-deposit-available"), zarnTrf(QStringLiteral("Cüzdanda kullanılabilir: {0} {1}"), {n(500, 4), QStringLiteral("ZARN")}));
        type(sheet, QStringLiteral("vault-deposit-amount-field"), QStringLiteral("40.5"));
        press(sheet, QStringLiteral("vault-deposit-confirm-button"));
        ASSERT_TRUE(closed(sheet));
        EXPECT_EQ(notice(page.get()), zarnTrf(QStringLiteral("{0} {1} Güvenli Kasaya yatırıldı."), {n(40.5, 4), QStringLiteral("ZARN")}));
        sheet = openWithdraw(*page);
        EXPECT_EQ(text(sheet, "vault-withdraw-available"), zarnTrf(QStringLiteral("Kasada kullanılabilir: {0} {1}"), {n(40.5, 4), QStringLiteral("ZARN")}));
        type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("10.25"));
        // The sheet's dollar figures, written out: "10,25" and "0,00" in German.
        const QString usd[] = {code == QLatin1String("de") ? QStringLiteral("10,25") : QStringLiteral("10.25"),
                               code == QLatin1String("de") ? QStringLiteral("0,00") : QStringLiteral("0.00")};
        EXPECT_EQ(text(sheet, "vault-withdraw-risk"),
                  zarnTrf(QStringLiteral("Doğrulanmış değer: ≈ ${0} USD (Kümülatif standart çıkış: ${1})"), {usd[0], usd[1]}));
        press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
        ASSERT_TRUE(closed(sheet));
        ASSERT_EQ(confirms.size(), 2);
        EXPECT_TRUE(confirms[0].contains(n(40.5, 4) + QStringLiteral(" ZARN"))) << confirms[0].toStdString();
        EXPECT_TRUE(confirms[1].contains(n(10.25, 4) + QStringLiteral(" ZARN"))) << confirms[1].toStdString();

        // 40.5 in and 10.25 out leave 30.25 in the vault, and at a price of 1 also 30.25 USD. The
        // wallet has 500 - 40.5 + 10.25 = 469.75.
        EXPECT_EQ(text(page.get(), "vault-total-value"), QStringLiteral("$ ") + n(30.25, 2));
        EXPECT_EQ(text(page.get(), "vault-coin-amount-ZARN"), n(30.25, 4) + QStringLiteral(" ZARN"));
        EXPECT_EQ(text(page.get(), "vault-coin-value-ZARN"), QStringLiteral("≈ $") + n(30.25, 2));
        EXPECT_EQ(text(page.get(), "vault-coin-wallet-ZARN"), zarnTrf(QStringLiteral("Normal cüzdan: {0} {1}"), {n(469.75, 2), QStringLiteral("ZARN")}));
        QStringList history;
        for (auto *label : page->findChildren<QLabel *>())
            if (label->objectName() == QStringLiteral("vault-history-title") || label->objectName() == QStringLiteral("vault-history-status"))
                history << label->text();
        // Two entries, each with a title and a status. The count makes sure that the language
        // check below has lines to look at.
        ASSERT_EQ(history.size(), 4);
        EXPECT_TRUE(history.contains(zarnTr(QStringLiteral("Çekim")) + QStringLiteral(" · ") + n(10.25, 4) + QStringLiteral(" ZARN")))
            << history.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(history.contains(zarnTr(QStringLiteral("Yatırma")) + QStringLiteral(" · ") + n(40.5, 4) + QStringLiteral(" ZARN")))
            << history.join(QLatin1Char('|')).toStdString();
        for (const QString &line : history)
            EXPECT_FALSE(readsTurkish(line)) << line.toStdString();
    }
}

// The relay can refuse in two ways, by the HTTP status or by "ok": false in a 200 answer, and both
// must end in the same notice. The reason is a fixed text of the page here, so the whole notice is
// compared.
TEST_F(SecureVaultPageTest, ARelayThatRefusesTheReportIsAFailedSyncNotASuccess)
{
    // A refusal (not 200) and an answer with "ok" false leave the relay's record
    // unchanged while the local change stands.
    relay.route("POST", kDeposit, [](const RecordedRequest &) {
        return FakeResponse::text(R"({"ok":false,"error_code":"INSUFFICIENT_AVAILABLE_BALANCE"})", 400, "application/json");
    });
    relay.route("POST", kWithdraw, [](const RecordedRequest &) {
        return FakeResponse::text(R"({"ok":false})", 200, "application/json");
    });
    auto page = open(QStringLiteral("acc_v"), QString());
    const QString failed = zarnTr(QStringLiteral("sunucu işlemi kaydetmedi"));

    QPointer<QDialog> sheet = openDeposit(*page);
    type(sheet, QStringLiteral("vault-deposit-amount-field"), QStringLiteral("40"));
    press(sheet, QStringLiteral("vault-deposit-confirm-button"));
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(engine->history().size(), 1);
    EXPECT_EQ(notice(page.get()), zarnTrf(QStringLiteral("{0} {1} Güvenli Kasaya yatırıldı. Sunucu eşitlemesi başarısız: {2}"),
                                          {zarnNumber(40, 4), QStringLiteral("ZARN"), failed}));

    sheet = openWithdraw(*page);
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("10"));
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(notice(page.get()), zarnTrf(QStringLiteral("{0} {1} Güvenli Kasadan çekildi. Sunucu eşitlemesi başarısız: {2}"),
                                          {zarnNumber(10, 4), QStringLiteral("ZARN"), failed}));
}

// Walks the limit and the dual rule in order, on one page and one engine, because the running
// total and the approvals carry over from step to step. A new step has to respect what the earlier
// ones left behind: 100 USD already withdrawn, or approvals that were just dropped.
TEST_F(SecureVaultPageTest, StandardWithdrawalsUpTo100UsdThenTheDualRuleWithEveryStep)
{
    ZarnBalanceMap seed{{QStringLiteral("ZARN"), 500.0}, {QStringLiteral("BTC"), 1.0}};
    engine->deposit(QStringLiteral("ZARN"), 200, 1.0, seed);
    engine->deposit(QStringLiteral("BTC"), 0.5, 70000.0, seed);
    auto page = open(QStringLiteral("acc_v"), QString());
    relay.clearRequests();

    // 50 and 50 USD reach the limit of 100 without passing it, so both count as standard. A third
    // 50 would make 150, and the dual part appears although the amount is the same.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QPointer<QDialog> sheet = openWithdraw(*page);
        type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("50"));
        settle();
        EXPECT_FALSE(find(sheet, QStringLiteral("vault-withdraw-dual-section"))->isVisible());
        EXPECT_EQ(text(sheet, "vault-withdraw-security-level"), QStringLiteral("Güvenlik seviyesi: Standart güvenli onay (≤ 100 USD)"));
        confirms.clear();
        press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
        ASSERT_TRUE(closed(sheet));
        EXPECT_EQ(confirms.size(), 1);
        // The engine puts the newest entry first, so index 0 is the withdrawal just made.
        EXPECT_EQ(engine->history()[0].status, QStringLiteral("Standart Onaylı Çekim (Testnet)"));
    }
    EXPECT_EQ(engine->cumulativeStandardWithdrawalsUsd(), 100.0);
    ASSERT_EQ(relay.requestsTo(kWithdraw).size(), 2u);
    const auto body = relay.requestsTo(kWithdraw)[0].json();
    EXPECT_EQ(body["recipient"], "Normal Cüzdanım");
    EXPECT_TRUE(QString::fromStdString(body["idempotencyKey"].get<std::string>()).startsWith(QStringLiteral("vwdr_")));
    EXPECT_EQ(body["dualApprovalVerified"], true) << "a standard withdrawal reports true";
    EXPECT_EQ(QString::fromStdString(body["zarnTrustBindingDigest"].get<std::string>()),
              ZarnVaultSmsChallenge::computeBindingDigest(QStringLiteral("Normal Cüzdanım"), QStringLiteral("ZARN"), 50));

    // The third 50 ZARN needs the dual approval.
    QPointer<QDialog> sheet = openWithdraw(*page);
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("50"));
    settle();
    EXPECT_TRUE(find(sheet, QStringLiteral("vault-withdraw-dual-section"))->isVisible());
    sheet->reject();
    ASSERT_TRUE(closed(sheet));

    // 0.002 BTC at 70000: dual; confirming without step 1 is refused by the engine.
    sheet = openWithdraw(*page);
    ZarnVaultWithdrawSheetState *s = sheetState(sheet);
    // The coin first, then the amount. 0.002 BTC is 140 USD, above the limit on its own, whatever
    // the running total is.
    choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("BTC"));
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0.002"));
    settle();
    EXPECT_EQ(text(sheet, "vault-withdraw-risk"), QStringLiteral("Doğrulanmış değer: ≈ $%1 USD (Kümülatif standart çıkış: $%2)").arg(zarnNumber(140, 2), zarnNumber(100, 2)));
    EXPECT_TRUE(find(sheet, QStringLiteral("vault-withdraw-dual-section"))->isVisible());
    EXPECT_FALSE(s->notice().size()) << "changes without approvals set no notice";
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    EXPECT_EQ(s->notice(), zarnTrf(QStringLiteral("Çekim engellendi (motor kuralı): {0}"), {QStringLiteral("DUAL_APPROVAL_BIOMETRIC_REQUIRED")}));
    EXPECT_TRUE(sheet->isVisible());

    // No biometric hardware: step 1 is a second approval.
    confirms.clear();
    press(sheet, QStringLiteral("vault-dual-biometric-button"));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0], QStringLiteral("Biyometrik Donanım Yok · Ek Kasa Şifre Onayı|Cihazda biyometrik donanım bulunamadı. Devam etmek "
                                          "için kasa şifresiyle doğrulayın."));
    EXPECT_TRUE(s->biometricApproved());
    EXPECT_EQ(find<ZarnKitButton>(sheet, QStringLiteral("vault-dual-biometric-button"))->sourceLabel(),
              QStringLiteral("1. Biyometrik Doğrulama Tamamlandı ✓"));
    press(sheet, QStringLiteral("vault-send-sms-button"));
    ASSERT_TRUE(s->challenge());
    // The code is shown in the sheet's own notice, which is where the user reads it. It is kept
    // here so that it can be typed in before the amount changes.
    const QString firstCode = s->challenge()->code;
    EXPECT_EQ(s->notice(), zarnTrf(QStringLiteral("ZARN TRUST işleme bağlı tek kullanımlık onay kodu (SMS/e-posta YOK): {0}"), {firstCode}));
    EXPECT_EQ(find<ZarnKitButton>(sheet, QStringLiteral("vault-send-sms-button"))->sourceLabel(),
              QStringLiteral("Yeni ZARN TRUST İşlem Kodu Oluştur"));

    // One more digit drops both approvals.
    type(sheet, QStringLiteral("vault-sms-code-field"), firstCode);
    // The approvals hold for one coin and one amount. At 0.0021 BTC both steps are void, and the
    // typed code is cleared too, so that the old one cannot be sent along with the new amount.
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0.0021"));
    settle();
    EXPECT_FALSE(s->biometricApproved());
    EXPECT_FALSE(s->challenge());
    EXPECT_EQ(find<QLineEdit>(sheet, QStringLiteral("vault-sms-code-field"))->text(), QString());
    EXPECT_EQ(s->notice(), zarnTr(QStringLiteral("Miktar değiştiği için önceki ZARN TRUST/biyometri onayı iptal edildi.")));
    // Goes through the engine's order of checks: first the biometric step is missing, then, once
    // that is done again, the code. The challenge was dropped with the amount, so step one alone
    // is not enough.
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    EXPECT_EQ(s->notice(), zarnTrf(QStringLiteral("Çekim engellendi (motor kuralı): {0}"), {QStringLiteral("DUAL_APPROVAL_BIOMETRIC_REQUIRED")}));
    press(sheet, QStringLiteral("vault-dual-biometric-button"));
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    EXPECT_EQ(s->notice(), zarnTrf(QStringLiteral("Çekim engellendi (motor kuralı): {0}"), {QStringLiteral("DUAL_APPROVAL_SMS_REQUIRED")}));

    // A wrong code, then the shown one.
    press(sheet, QStringLiteral("vault-send-sms-button"));
    const QString code = s->challenge()->code;
    // The code is generated, so it could happen to equal the wrong one typed here; in that case
    // the other value is used.
    type(sheet, QStringLiteral("vault-sms-code-field"), code == QStringLiteral("123456") ? QStringLiteral("654321") : QStringLiteral("123456"));
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    EXPECT_EQ(s->notice(), zarnTrf(QStringLiteral("Çekim engellendi (motor kuralı): {0}"), {QStringLiteral("SMS_CODE_INVALID")}));
    // A wrong code does not use up the challenge. The user can correct a typing error without
    // starting both steps again.
    EXPECT_FALSE(s->challenge()->used);
    EXPECT_TRUE(s->biometricApproved()) << "a failed withdrawal keeps the approvals";
    relay.clearRequests();
    // Clock, digest and code are read while the sheet is open; its state goes away when the
    // withdrawal succeeds and closes it.
    const qint64 us = clock->nowUtcUs();
    const QString digest = s->challenge()->bindingDigest;
    type(sheet, QStringLiteral("vault-sms-code-field"), code);
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    ASSERT_TRUE(closed(sheet));
    EXPECT_EQ(engine->history()[0].status, QStringLiteral("Çift Onaylı Çekim (Biyometri + Authenticator/ZARN TRUST · Testnet)"));
    // 1 BTC plus 0.0021. The sum is not exact in binary, hence the comparison with a small
    // tolerance.
    EXPECT_DOUBLE_EQ(wallet.value(QStringLiteral("BTC")), 1.0021);
    EXPECT_EQ(notice(page.get()), zarnTrf(QStringLiteral("{0} {1} Güvenli Kasadan çekildi."), {zarnNumber(0.0021, 4), QStringLiteral("BTC")}));
    ASSERT_EQ(relay.requestsTo(kWithdraw).size(), 1u);
    // The page was opened without a name, and the body then has no username key at all, where the
    // deposit with a name had one after the account.
    EXPECT_EQ(QString::fromUtf8(relay.requestsTo(kWithdraw)[0].body),
              QStringLiteral(R"({"accountId":"acc_v","symbol":"BTC","amount":0.0021,"recipient":"Normal Cüzdanım","explicitVaultApproval":true,)"
                             R"("dualApprovalVerified":true,"zarnTrustBindingDigest":"%1","idempotencyKey":"vwdr_%2"})")
                  .arg(digest)
                  .arg(us));
}

// Max has to write an amount the same sheet will accept. Rounding to four places would turn
// 2.99999 into 3.0000, more than there is. For each case the text is therefore parsed again and
// must not exceed the value it came from.
TEST_F(SecureVaultPageTest, MaxCutsTheAmountAndNeverRoundsUpPastTheBalance)
{
    const struct {
        // 0.1 + 0.2 is slightly above 0.3 in binary and still gives 0.3000. 1e21 times ten
        // thousand does not fit a 64-bit integer, so it shows that the digits do not come from
        // such a conversion.
        double value;
        const char *text;
    } cases[] = {{0.00005, "0.0000"}, {0.3, "0.3000"}, {2.99999, "2.9999"}, {123.456789, "123.4567"}, {1e-12, "0.0000"},
                 {5, "5.0000"},       {0, "0.0000"},   {0.1 + 0.2, "0.3000"}, {1e21, "1000000000000000000000.0000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ZarnSecureVaultPageState::truncated4(c.value), QString::fromLatin1(c.text));
        EXPECT_LE(ZarnSecureVaultPageState::parseAmount(QString::fromLatin1(c.text)), c.value);
    }

    // In the sheets: 0.00005 BTC in the vault and 0.99999 ETH in the wallet.
    engine->applySyncedVaultState({{QStringLiteral("BTC"), 0.00005}}, {});
    // 0.99999 is cut to 0.9999 and leaves 0.00009 behind. Rounded, it would be 1.0000, and the
    // deposit below would be refused for lack of balance.
    wallet.set(QStringLiteral("ETH"), 0.99999);
    auto page = open();
    QPointer<QDialog> sheet = openWithdraw(*page);
    choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("BTC"));
    click(sheet, QStringLiteral("vault-withdraw-max-button"));
    EXPECT_EQ(find<QLineEdit>(sheet, QStringLiteral("vault-withdraw-amount-field"))->text(), QStringLiteral("0.0000"));
    sheet->reject();
    ASSERT_TRUE(closed(sheet));

    sheet = openDeposit(*page);
    choose(sheet, QStringLiteral("vault-deposit-coin"), QStringLiteral("ETH"));
    click(sheet, QStringLiteral("vault-deposit-max-button"));
    EXPECT_EQ(find<QLineEdit>(sheet, QStringLiteral("vault-deposit-amount-field"))->text(), QStringLiteral("0.9999"));
    press(sheet, QStringLiteral("vault-deposit-confirm-button"));
    ASSERT_TRUE(closed(sheet)) << "the written maximum is one the same sheet accepts";
    EXPECT_NEAR(wallet.value(QStringLiteral("ETH")), 0.00009, 1e-12);
}

TEST_F(SecureVaultPageTest, ScriptedBiometricsVerifyOrRejectAndAnUnpricedCoinIsAlwaysDual)
{
    auth.supported = engine::MethodResult::success(true);
    auth.kinds = ScriptedLocalAuth::kindList({QStringLiteral("fingerprint")});
    // The hardware is there, but the first prompt fails. The script can be changed while the sheet
    // is open, as is done below to let the second try succeed.
    auth.prompt = engine::MethodResult::success(false);
    ZarnBalanceMap seed{{QStringLiteral("SOL"), 5.0}};
    engine->deposit(QStringLiteral("SOL"), 5, 160.0, seed);
    auto page = open();
    QPointer<QDialog> sheet = openWithdraw(*page);
    ZarnVaultWithdrawSheetState *s = sheetState(sheet);
    choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("SOL"));
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("1"));
    settle();
    // 1 SOL at 160 USD, above the limit, so the biometric step is on offer.
    EXPECT_TRUE(s->view().dual) << "160 USD";
    press(sheet, QStringLiteral("vault-dual-biometric-button"));
    EXPECT_FALSE(s->biometricApproved());
    EXPECT_EQ(s->notice(), zarnTr(QStringLiteral("Biyometrik doğrulama başarısız veya iptal edildi.")));
    EXPECT_TRUE(confirms.isEmpty()) << "with biometrics there is no password fallback here";
    EXPECT_EQ(auth.promptArgs.value(QStringLiteral("localizedReason")).toString(),
              zarnTr(QStringLiteral("100 USD üzeri Kasa çekimi için biyometrik doğrulama")));
    auth.prompt = engine::MethodResult::success(true);
    press(sheet, QStringLiteral("vault-dual-biometric-button"));
    EXPECT_TRUE(s->biometricApproved());
    EXPECT_EQ(s->notice(), QString());

    // Another coin drops the approval with its reason.
    choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("USDT"));
    EXPECT_FALSE(s->biometricApproved());
    EXPECT_EQ(s->notice(), zarnTr(QStringLiteral("Coin değiştiği için önceki ZARN TRUST/biyometri onayı iptal edildi.")));
    sheet->reject();
    ASSERT_TRUE(closed(sheet));
    // The first page goes before a second one is built on the same engine and wallet.
    page.reset();

    // A coin without a price: fail-closed for any amount.
    ZarnSecureVaultInputs inputs;
    inputs.wallet = &wallet;
    // A price of zero counts as no price. Valued at 0 USD, the withdrawal would seem to be below
    // the limit, so the rule turns to the dual approval instead, even for 0.0001 ZARN. The confirm
    // callback is left out, as this part asks for nothing.
    inputs.prices = {{QStringLiteral("ZARN"), 0.0}};
    ZarnSecureVaultServices services;
    services.engine = engine.get();
    services.relay = &client;
    services.biometricGate = std::make_shared<VaultBiometricGate>(&messenger, [] { return true; });
    ZarnSecureVaultPage unpriced(std::move(inputs), std::move(services));
    unpriced.show();
    ASSERT_TRUE(processEventsUntil([&] { return !unpriced.state()->syncing(); }));
    sheet = openWithdraw(unpriced);
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0.0001"));
    settle();
    EXPECT_EQ(text(sheet, "vault-withdraw-risk"), QStringLiteral("Doğrulanmış fiyat alınamadı → Çift onay (fail-closed) ZORUNLU"));
    EXPECT_EQ(text(sheet, "vault-withdraw-security-level"),
              QStringLiteral("Güvenlik seviyesi: YÜKSEK (Biyometri/Şifre + ZARN TRUST Tek Kullanımlık Onay Kodu zorunlu)"));
    sheet->reject();
    ASSERT_TRUE(closed(sheet));
}

TEST_F(SecureVaultPageTest, TheHistoryCardShowsTheTenNewestAndAWithdrawalAboveTheVaultIsRefused)
{
    ZarnBalanceMap seed{{QStringLiteral("ZARN"), 100.0}};
    for (int i = 1; i <= 12; ++i)
        engine->deposit(QStringLiteral("ZARN"), i, 1.0, seed);
    auto page = open();
    const auto titles = page->findChildren<QLabel *>(QStringLiteral("vault-history-title"));
    ASSERT_EQ(titles.size(), 10);
    EXPECT_EQ(titles.front()->text(), QStringLiteral("Yatırma · ") + zarnNumber(12, 4) + QStringLiteral(" ZARN"));
    EXPECT_EQ(titles.back()->text(), QStringLiteral("Yatırma · ") + zarnNumber(3, 4) + QStringLiteral(" ZARN"));

    QPointer<QDialog> sheet = openWithdraw(*page);
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("78.5"));
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    EXPECT_EQ(notice(page.get()), zarnTr(QStringLiteral("Kasada yeterli bakiye yok.")));
    EXPECT_TRUE(confirms.isEmpty());
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0"));
    press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
    EXPECT_EQ(notice(page.get()), zarnTr(QStringLiteral("Geçerli bir miktar girin.")));
    // Closing the page closes its sheet.
    page.reset();
    // The QPointer was taken while the page lived and turns null if the sheet is deleted with it,
    // so the check does not touch freed memory.
    EXPECT_TRUE(closed(sheet));
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// ZARN_RENDER_DIR set: the page, both sheets and the approval (English, German) drawn to PNG files there.
TEST_F(SecureVaultPageTest, RendersWhenAskedTo)
{
    const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ZARN_RENDER_DIR not set";
    ZarnBalanceMap seed{{QStringLiteral("ZARN"), 500.0}, {QStringLiteral("BTC"), 1.0}};
    engine->deposit(QStringLiteral("ZARN"), 120, 1.0, seed);
    engine->deposit(QStringLiteral("BTC"), 0.01, 70000.0, seed);
    auto page = open();
    page->grab().save(dir + QStringLiteral("/vault_page.png"));
    // The page's own picture ends at the window's edge. Grabbing the widget inside the scroll area
    // draws its full height, with the parts below the fold.
    if (auto *scroll = page->findChild<QScrollArea *>())
        scroll->widget()->grab().save(dir + QStringLiteral("/vault_page_full.png"));
    QPointer<QDialog> sheet = openDeposit(*page);
    type(sheet, QStringLiteral("vault-deposit-amount-field"), QStringLiteral("12,5"));
    settle();
    sheet->grab().save(dir + QStringLiteral("/vault_deposit.png"));
    sheet->reject();
    ASSERT_TRUE(closed(sheet));
    sheet = openWithdraw(*page);
    choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("BTC"));
    // 140 USD, so the sheet is drawn with its dual part, after both steps have been pressed and
    // the code is in the notice.
    type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0.002"));
    press(sheet, QStringLiteral("vault-dual-biometric-button"));
    press(sheet, QStringLiteral("vault-send-sms-button"));
    settle();
    sheet->grab().save(dir + QStringLiteral("/vault_withdraw.png"));
    sheet->reject();
    ASSERT_TRUE(closed(sheet));

    // The approval after the session, as the dialog asks it, in English and German.
    const TurkishAgainAfterwards reset;
    dialogOver = page.get();
    for (const char *language : {"en", "de"}) {
        useMergedBundles(QString::fromLatin1(language));
        realDialog = RealDialog{false, [&](QDialog *dialog) {
                                    dialog->grab().save(dir + QStringLiteral("/vault_approval_%1.png").arg(QString::fromLatin1(language)));
                                }};
        // Each round takes 10 USD out, 20 in all, which stays below the limit: one approval is
        // enough and the sheet closes after it.
        sheet = openWithdraw(*page);
        type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("10"));
        press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
        ASSERT_TRUE(closed(sheet));
    }
    // The callback refers to dir, a local of this test.
    realDialog.reset();
}

} // namespace

// The withdrawal sheet's value, security level, notices and its questions read in the
// user's language through every step of the dual rule: they were shown in Turkish.
TEST_F(SecureVaultPageTest, WithdrawalSheetReadsInTheLanguageThroughEveryStep)
{
    const TurkishAgainAfterwards reset;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        // Created before the language is set and the page built, so it is in place for the first
        // text they ask for.
        MissedTexts missed;
        missed.ignore(QStringLiteral("Normal Cüzdanım")); // the recipient field's value, as the relay is told
        useMergedBundles(QString::fromLatin1(language));
        engine = std::make_unique<ZarnAssetVaultEngine>(clock);
        ZarnBalanceMap seed{{QStringLiteral("ZARN"), 500.0}, {QStringLiteral("BTC"), 1.0}};
        engine->deposit(QStringLiteral("ZARN"), 200, 1.0, seed);
        engine->deposit(QStringLiteral("BTC"), 0.5, 70000.0, seed);
        confirms.clear();
        auto page = open(QStringLiteral("acc_v"), QString());
        QPointer<QDialog> sheet = openWithdraw(*page);
        ASSERT_TRUE(sheet);
        // Called after each state and not once at the end, because a notice is replaced by the
        // next one and would be missed. The events run first, so that the labels have caught up
        // with the input.
        const auto look = [&] {
            settle();
            missed.checkScreen(sheet);
        };
        type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("50"));
        look();
        choose(sheet, QStringLiteral("vault-withdraw-coin"), QStringLiteral("BTC"));
        type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0.002"));
        look();
        press(sheet, QStringLiteral("vault-withdraw-confirm-button"));
        look();
        press(sheet, QStringLiteral("vault-dual-biometric-button"));
        press(sheet, QStringLiteral("vault-send-sms-button"));
        look();
        type(sheet, QStringLiteral("vault-withdraw-amount-field"), QStringLiteral("0.0021"));
        look();
        // The question in place of the biometric step is shown outside the sheet, so the screen
        // check does not cover it.
        for (const QString &asked : confirms)
            EXPECT_FALSE(readsTurkish(asked)) << asked.toStdString();
        EXPECT_TRUE(missed.turkish().isEmpty()) << missed.turkish().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(missed.texts().isEmpty()) << missed.report().toStdString();
        sheet->reject();
        ASSERT_TRUE(closed(sheet));
    }
}

} // namespace zarn::test
