#include "home/home_test_support.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"

#include "fakes/fake_clipboard.h"

#include "frame/kit/keyboard.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/kit/kit_buttons.h"
#include "frame/ui/navigator.h"
#include "home/send_flow.h"
#include "home/send_form_controller.h"
#include "home/ui/send_close_guard.h"
#include "markets/asset_preference_store.h"
#include "signin/ui/gate_dialogs.h"
#include "wallet/keys/address_engine.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <array>

namespace zarn::test {
namespace {

// The send tab on a started home inside a navigator; the confirmation can be held open.
class HomeSendTabTest : public HomeFixture {
protected:
    void TearDown() override
    {
        holdConfirm = false;
        release.start(0);
        if (nav && home)
            nav->removeWidget(home.get());
        HomeFixture::TearDown();
        nav.reset();
    }

    ZarnHome &openSend()
    {
        ZarnConfirm confirm = [this](QString title, QString message) -> QCoro::Task<bool> {
            confirms << title + QLatin1Char('|') + message;
            if (confirmBy) {
                auto asked = confirmBy(title, message);
                co_return co_await std::move(asked);
            }
            if (holdConfirm)
                co_await test::nextTimeout(release);
            const bool answer = approve;
            co_return answer;
        };
        release.setSingleShot(true);
        nav = std::make_unique<ZarnNavigator>();
        home = std::make_unique<ZarnHome>(confirm, locker(), openTab, services());
        track(*home);
        nav->push(home.get());
        nav->resize(1000, 1500);
        nav->show();
        ZarnHomeState &s = home->state();
        QObject::connect(&s, &ZarnHomeState::noticeRequested, &s, [this](const QString &text) { notices << text; });
        EXPECT_TRUE(waitUntil([&] { return s.recordsLoaded() && !s.publicKeyHex().isEmpty() && !s.pullRunning(); }));
        settle(s);
        return *home;
    }

    template<typename T = QWidget>
    T *find(const QString &name)
    {
        T *w = nav->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const QString &name) { return find<QLabel>(name)->text(); }
    bool shown(const QString &name) { return find(name)->isVisible(); }
    void click(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        flush();
    }
    void type(const QString &name, const QString &value)
    {
        auto *field = find<QLineEdit>(name);
        field->clear();
        QTest::keyClicks(field, value);
        flush();
    }
    void select(const QString &name, const QString &data)
    {
        auto *combo = find<QComboBox>(name);
        combo->setCurrentIndex(combo->findData(data));
        flush();
    }
    void tick(bool on)
    {
        find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->setChecked(on);
        flush();
    }
    bool continueEnabled() { return find<ZarnKitButton>(QStringLiteral("send-continue-button"))->isEnabled(); }
    ZarnSendFlow &flow() { return sendFlowFor(home->state()); }
    int submits() const { return int(chain.requestsTo(QStringLiteral("/v1/rpc/tx/submit")).size()); }

    // The gate's own approval dialog, as the program shows it, instead of the scripted answer.
    void askThroughTheRealDialog()
    {
        confirmBy = [this](QString title, QString message) -> QCoro::Task<bool> {
            ZarnApprovalDialogRequest request;
            request.title = title;
            request.message = message;
            request.sessionActive = true;
            auto asked = ZarnApprovalDialog::ask(std::move(request), nav.get());
            const ZarnApprovalDialogResult answer = co_await std::move(asked);
            co_return answer.accepted;
        };
    }
    // "Devam Et" pressed with Enter from the keyboard; the approval dialog it opens (null
    // when none opened).
    ZarnApprovalDialog *continueFromTheKeyboard()
    {
        QApplication::setActiveWindow(nav.get());
        if (!QTest::qWaitForWindowActive(nav.get()))
            return nullptr;
        auto *button = find<ZarnKitButton>(QStringLiteral("send-continue-button"));
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        ZarnApprovalDialog *dialog = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<ZarnApprovalDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        });
        return dialog;
    }

    std::unique_ptr<ZarnNavigator> nav;
    QTimer release;
    bool holdConfirm = false;
    QStringList notices;
    ZarnConfirm confirmBy; // instead of the scripted answer
    int openTab = 2;
};

TEST_F(HomeSendTabTest, TheFormFollowsCoinAndNetworkAndGatesContinue)
{
    ZarnHome &h = openSend();
    ZarnHomeState &s = h.state();
    ASSERT_NE(find(QStringLiteral("send-tab")), nullptr);
    // A send on the test network is called that, not a demo.
    EXPECT_EQ(text(QStringLiteral("send-panel-title")), zarnTr(QStringLiteral("Test ağında gönder")));
    // Nothing on the chain yet: the funding notice, and the local entry is not spendable.
    s.balances().set(QStringLiteral("ZARN"), 12.5);
    s.rebuild();
    flush();
    EXPECT_EQ(text(QStringLiteral("send-spendable-balance-text")), QStringLiteral("Kullanılabilir bakiye: 0,0000 ZARN"));
    EXPECT_TRUE(shown(QStringLiteral("send-zero-onchain-funding-notice")));
    EXPECT_FALSE(text(QStringLiteral("send-zero-onchain-funding-notice")).contains(QStringLiteral("KW6")));
    EXPECT_TRUE(shown(QStringLiteral("send-local-demo-balance-caption")));
    EXPECT_EQ(text(QStringLiteral("send-local-demo-balance-caption")),
              zarnTrf(QStringLiteral("Bu cihazın kayıtlarındaki ZARN: {0} (zincirde değil; gönderilemez)"), {zarnCoinNumber(12.5, QStringLiteral("ZARN"))}));
    fundChain(250'000'000);
    EXPECT_TRUE(shown(QStringLiteral("send-local-demo-balance-caption"))) << "12.5 is not what the chain holds";
    // An entry that holds the chain's own figure (as the account's read leaves it) is not
    // called an off-chain record beside that figure.
    s.balances().set(QStringLiteral("ZARN"), 2.5);
    s.rebuild();
    flush();
    EXPECT_FALSE(shown(QStringLiteral("send-local-demo-balance-caption")));
    EXPECT_EQ(text(QStringLiteral("send-spendable-balance-text")), QStringLiteral("Kullanılabilir bakiye: 2,5000 ZARN"));
    EXPECT_FALSE(shown(QStringLiteral("send-zero-onchain-funding-notice")));
    EXPECT_FALSE(shown(QStringLiteral("send-network-mismatch-warning")));

    // A complete form continues; each missing piece stops it.
    type(QStringLiteral("send-recipient-field"), chainAddressOf(0x21));
    type(QStringLiteral("send-amount-field"), QStringLiteral("1,5"));
    EXPECT_FALSE(continueEnabled()) << "the box is not ticked";
    tick(true);
    EXPECT_TRUE(continueEnabled());
    // The fee the chain takes, the one the approval names: nothing besides the amount.
    EXPECT_EQ(text(QStringLiteral("send-fee-value")), QStringLiteral("0,0000 ZARN"));
    EXPECT_EQ(text(QStringLiteral("send-total-value")), QStringLiteral("1,5000 ZARN"));
    // Below four places the total is written to the unit, never as zero.
    for (const auto &[typed, total] : {std::pair{"0,00001234", "0,00001234 ZARN"}, std::pair{"2,12345678", "2,12345678 ZARN"},
                                       std::pair{"0,00010000", "0,0001 ZARN"}}) {
        type(QStringLiteral("send-amount-field"), QString::fromLatin1(typed));
        EXPECT_EQ(text(QStringLiteral("send-total-value")), QString::fromUtf8(total)) << typed;
    }
    type(QStringLiteral("send-amount-field"), QStringLiteral("1e3"));
    EXPECT_FALSE(continueEnabled());
    EXPECT_EQ(text(QStringLiteral("send-total-value")), QStringLiteral("0,0000 ZARN"));
    type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
    EXPECT_TRUE(continueEnabled());
    type(QStringLiteral("send-recipient-field"), QStringLiteral("nope"));
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->isChecked()) << "an edit undoes the check";
    EXPECT_TRUE(shown(QStringLiteral("send-recipient-error")));
    EXPECT_FALSE(continueEnabled());

    // ZARN on the BTC network: only the network moves, with the mismatch warning.
    type(QStringLiteral("send-recipient-field"), chainAddressOf(0x21));
    tick(true);
    select(QStringLiteral("send-network-selector"), QStringLiteral("BTC"));
    EXPECT_EQ(s.selectedAssetId(), QStringLiteral("zarn:native"));
    EXPECT_EQ(s.selectedAssetChain(), QStringLiteral("BTC"));
    EXPECT_TRUE(shown(QStringLiteral("send-network-mismatch-warning")));
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->isChecked());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text(), chainAddressOf(0x21));

    // USDT takes its ERC-20 asset, shows both warnings and never continues; BNB picks the BEP-20 one.
    select(QStringLiteral("send-coin-selector"), QStringLiteral("USDT"));
    EXPECT_EQ(s.selectedAssetId(), QStringLiteral("eip155:1/usdt"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("send-network-selector"))->currentData().toString(), QStringLiteral("ETH"));
    EXPECT_TRUE(shown(QStringLiteral("send-usdt-network-warning")));
    EXPECT_TRUE(shown(QStringLiteral("send-network-mismatch-warning")));
    EXPECT_EQ(text(QStringLiteral("send-amount-label")), QStringLiteral("Gönderilecek miktar (USDT)"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-amount-field"))->text(), QStringLiteral("1")) << "the amount stays";
    type(QStringLiteral("send-recipient-field"), QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F"));
    tick(true);
    EXPECT_FALSE(continueEnabled());
    select(QStringLiteral("send-network-selector"), QStringLiteral("BNB"));
    EXPECT_EQ(s.selectedAssetId(), QStringLiteral("eip155:56/usdt"));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text().isEmpty());

    // "Maks." is the spendable less the fee of the booking (none), cut to display places.
    select(QStringLiteral("send-coin-selector"), QStringLiteral("BTC"));
    s.balances().set(QStringLiteral("BTC"), 0.0004);
    s.rebuild();
    click(QStringLiteral("send-max-button"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-amount-field"))->text(), QStringLiteral("0.00040000"));
    EXPECT_EQ(text(QStringLiteral("send-spendable-balance-text")), QStringLiteral("Kullanılabilir bakiye: 0,00040000 BTC"));
    EXPECT_EQ(text(QStringLiteral("send-fee-value")), QStringLiteral("0,0000 BTC"));

    // The choice is stored in the background.
    settle(s);
    const auto stored = runTask(AssetPreferenceStore(SecureKeyValueStore(preferenceBackend)).read());
    EXPECT_EQ(stored, QStringLiteral("bitcoin:native"));
    nav->grab().save(QDir::tempPath() + QStringLiteral("/home_send_tab.png"));
}

// The wallet's own address, in any case, and the account's own name: the form says it is
// this wallet's own and what the balance stays at, and nothing is approved or sent.
TEST_F(HomeSendTabTest, ASendToTheWalletsOwnAddressIsNamedAndNeverApproved)
{
    ZarnHome &h = openSend();
    ZarnHomeState &s = h.state();
    fundChain(250'000'000);
    const QString notice = zarnTrf(QStringLiteral("Bu sizin kendi adresiniz. Kendi hesabınıza gönderim yapılamaz; bakiyeniz {0} {1} olarak kalır."),
                                   QStringList{QStringLiteral("2,5000"), QStringLiteral("ZARN")});
    struct Case {
        const char *name;
        QString recipient;
        bool own;
    };
    const std::vector<Case> cases = {
        {"the own address", s.walletAddress(), true},
        {"the own address in lower case", s.walletAddress().toLower(), true},
        {"the account's own name", QStringLiteral("  ayse "), true},
        {"another wallet", chainAddressOf(0x21), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        confirms.clear();
        notices.clear();
        type(QStringLiteral("send-recipient-field"), c.recipient);
        type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
        tick(true);
        EXPECT_EQ(shown(QStringLiteral("send-recipient-own-address")), c.own);
        if (c.own) {
            EXPECT_EQ(text(QStringLiteral("send-recipient-own-address")), notice);
        }
        // "Devam Et" is the form's own gate; a send started anyway (Enter, a stale press)
        // is refused before any approval.
        EXPECT_EQ(continueEnabled(), !c.own && c.recipient.startsWith(QLatin1String("ZARN1")));
        if (c.own) {
            runTask(flow().send());
            EXPECT_TRUE(confirms.isEmpty()) << confirms.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(notices.contains(QStringLiteral("Kendi hesabınıza transfer yapılamaz; bakiyeniz korundu.")))
                << notices.join(QLatin1Char('|')).toStdString();
        }
    }
    EXPECT_EQ(submits(), 0);
    EXPECT_EQ(s.onChainBalance(), 2.5);
}

// Closing the window while a signed transfer waits for the chain's answer asks first:
// close once it ends (its record written), close now (recorded as unknown and settled
// from the chain on the next start), or stay. Nothing in flight: it closes at once.
TEST_F(HomeSendTabTest, ClosingTheWindowDuringATransferAsksAndLosesNoRecord)
{
    enum class Answer { whenDone, now, stay };
    struct Case {
        const char *name;
        Answer answer;
    };
    ZarnTestnetHistoryReport report;
    report.connected = true;
    std::uint8_t fill = 0x60;
    for (const Case &c : {Case{"close when it ends", Answer::whenDone}, Case{"close now", Answer::now}, Case{"stay", Answer::stay}}) {
        SCOPED_TRACE(c.name);
        const QString to = chainAddressOf(++fill);
        records->stored.activities.clear();
        notices.clear();
        Platform::setHttp(refusing);
        openSend();
        fundChain(1'000'000'000);
        home->state().balances().set(QStringLiteral("ZARN"), 10);
        type(QStringLiteral("send-recipient-field"), to);
        type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
        tick(true);
        // The signed transfer reaches the chain only when the test lets it.
        auto holding = std::make_shared<HoldingTransport>(refusing);
        holding->holdPath = QStringLiteral("/v1/rpc/tx/submit");
        Platform::setHttp(holding);
        ASSERT_TRUE(sendFormControllerFor(home->state()).submit());
        ASSERT_TRUE(waitUntil([&] { return holding->held == 1; }));
        ASSERT_TRUE(flow().transferInFlight());
        // The user waits a while before closing: the record keeps the time the send left.
        const DemoTime submitted = DemoTime::nowLocal(*clock);
        clock->advance(std::chrono::seconds(95));

        EXPECT_FALSE(nav->close()) << "the window stays while the answer is awaited";
        EXPECT_TRUE(nav->isVisible());
        QDialog *ask = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            ask = nav->findChild<QDialog *>(QStringLiteral("send-close-dialog"));
            return ask && ask->isVisible();
        }));
        auto *whenDone = ask->findChild<QPushButton *>(QStringLiteral("send-close-when-done"));
        ASSERT_NE(whenDone, nullptr);
        EXPECT_TRUE(whenDone->isDefault()) << "Enter waits; it loses nothing";
        if (c.answer == Answer::stay)
            QTest::keyClick(ask, Qt::Key_Escape);
        else
            QTest::mouseClick(ask->findChild<QPushButton *>(c.answer == Answer::now ? QStringLiteral("send-close-now")
                                                                                     : QStringLiteral("send-close-when-done")),
                              Qt::LeftButton);
        flush();
        if (c.answer == Answer::now) {
            ASSERT_TRUE(waitUntil([&] { return !nav->isVisible(); }));
            ASSERT_EQ(records->stored.activities.size(), 1u) << "written before the window went";
            const ZarnHomeActivity stored = records->stored.activities.front();
            EXPECT_EQ(stored.status, QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor"));
            EXPECT_EQ(stored.time.usSinceEpoch, submitted.usSinceEpoch) << stored.time.toIsoString().toStdString();
            EXPECT_TRUE(stored.details.contains(QStringLiteral("Alıcı: ") + to)) << stored.details.toStdString();
            // The program ends here; the chain books the transfer all the same.
            const QString own = home->state().walletAddress();
            const auto running = home->state().inFlight();
            nav->removeWidget(home.get());
            home.reset();
            holding->release();
            ASSERT_TRUE(pumpUntil([&] { return *running == 0; })) << "what the closed home started ends";
            // The next start reads the chain's account and settles the record.
            ZarnTestnetTxReceipt r;
            r.txId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('9'));
            r.sender = own;
            r.recipient = to;
            r.amountUnits = 100'000'000;
            r.blockHeight = 4;
            r.status = ZarnTestnetTxStatus::completed;
            r.time = clock->nowUtc();
            report.completed = {r};
            ZarnHomeServices again = services();
            again.accountTransfers = [&](QString address) -> QCoro::Task<ZarnTestnetHistoryReport> {
                ZarnTestnetHistoryReport answer = report;
                answer.address = address;
                co_return answer;
            };
            auto restarted = std::make_unique<ZarnHome>(confirmer(), locker(), 0, std::move(again));
            track(*restarted);
            ZarnHomeState &s = restarted->state();
            ASSERT_TRUE(waitUntil([&] { return s.recordsLoaded() && s.walletAddress() == own; }));
            runTask(s.readAccountTransfers());
            settle(s);
            EXPECT_EQ(s.activities().front().status, QStringLiteral("Zincirde kesinleşti"));
            EXPECT_TRUE(s.activities().front().details.contains(r.txId));
            restarted.reset();
            continue;
        }
        EXPECT_TRUE(nav->isVisible());
        holding->release();
        ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
        flush();
        if (c.answer == Answer::whenDone) {
            ASSERT_TRUE(waitUntil([&] { return !nav->isVisible(); })) << "closed once the send ended";
            ASSERT_EQ(records->stored.activities.size(), 1u);
            EXPECT_EQ(records->stored.activities.front().status, QStringLiteral("Zincirde kesinleşti"));
        } else {
            EXPECT_TRUE(nav->isVisible());
            EXPECT_TRUE(nav->close()) << "nothing in flight: the window closes at once";
        }
        nav->removeWidget(home.get());
        home.reset();
        nav.reset();
    }
}

// The send ends while "A send is in progress" is still asked: the question does not go
// on saying so, and the close the user asked for happens at once, the record written;
// the guard is free for the next close.
TEST_F(HomeSendTabTest, ASendEndingWhileTheCloseIsAskedClosesAtOnce)
{
    Platform::setHttp(refusing);
    openSend();
    fundChain(1'000'000'000);
    home->state().balances().set(QStringLiteral("ZARN"), 10);
    type(QStringLiteral("send-recipient-field"), chainAddressOf(0x71));
    type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
    tick(true);
    auto holding = std::make_shared<HoldingTransport>(refusing);
    holding->holdPath = QStringLiteral("/v1/rpc/tx/submit");
    Platform::setHttp(holding);
    ASSERT_TRUE(sendFormControllerFor(home->state()).submit());
    ASSERT_TRUE(waitUntil([&] { return holding->held == 1; }));
    auto *guard = home->findChild<ZarnSendCloseGuard *>(QStringLiteral("send-close-guard"));
    ASSERT_NE(guard, nullptr);

    EXPECT_FALSE(nav->close());
    QPointer<QDialog> ask;
    ASSERT_TRUE(waitUntil([&] {
        ask = nav->findChild<QDialog *>(QStringLiteral("send-close-dialog"));
        return ask && ask->isVisible();
    }));
    EXPECT_TRUE(guard->asking());
    holding->release();
    ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
    ASSERT_TRUE(pumpUntil([&] { return !nav->isVisible(); })) << "closed as soon as the send ended";
    EXPECT_TRUE(!ask || !ask->isVisible()) << "the question is gone with its reason";
    EXPECT_FALSE(guard->asking());
    ASSERT_EQ(records->stored.activities.size(), 1u);
    EXPECT_EQ(records->stored.activities.front().status, QStringLiteral("Zincirde kesinleşti"));
}

// The relay drops while a signed transfer awaits its answer: the fail-closed lock takes
// the home, and the send is recorded as unknown before it goes (settled from the chain
// later); the sign-in screen is handed that note beside the lock's reason.
TEST_F(HomeSendTabTest, AFailClosedLockDuringATransferSaysItsOutcomeIsUnknown)
{
    Platform::setHttp(refusing);
    openSend();
    fundChain(1'000'000'000);
    home->state().balances().set(QStringLiteral("ZARN"), 10);
    const QString to = chainAddressOf(0x72);
    type(QStringLiteral("send-recipient-field"), to);
    type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
    tick(true);
    auto holding = std::make_shared<HoldingTransport>(refusing);
    holding->holdPath = QStringLiteral("/v1/rpc/tx/submit");
    Platform::setHttp(holding);
    ASSERT_TRUE(sendFormControllerFor(home->state()).submit());
    ASSERT_TRUE(waitUntil([&] { return holding->held == 1; }));
    flush();
    // The held form says what it waits for, and shows that it is under way.
    EXPECT_TRUE(shown(QStringLiteral("send-progress")));
    EXPECT_EQ(text(QStringLiteral("send-progress-text")), QStringLiteral("İmzalı transfer zincire gönderiliyor, yanıtı bekleniyor…"));
    locks = 0;
    lockReasons.clear();
    lockNotes.clear();
    relay.injectFault({FakeFault::DropAfterRequest, {}, 0, {}, {}, -1});
    home->state().startHeartbeat();
    ASSERT_TRUE(waitUntil([&] { return locks > 0; }));
    EXPECT_EQ(lockReasons.value(0), QStringLiteral("Sunucu oturumu doğrulanamadığı için güvenlik nedeniyle oturum kilitlendi (Fail-Closed)."));
    EXPECT_EQ(lockNotes.value(0), QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor"));
    ASSERT_TRUE(waitUntil([&] { return records->stored.activities.size() == 1; })) << "written as the home goes";
    const ZarnHomeActivity stored = records->stored.activities.front();
    EXPECT_EQ(stored.status, QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor"));
    EXPECT_EQ(stored.recipient, to);
    EXPECT_TRUE(stored.txId.isEmpty());
    // The gate drops the home here; this test's keeps it, so the answer still comes.
    relay.clearFaults();
    holding->release();
    ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
    flush();
    EXPECT_FALSE(shown(QStringLiteral("send-progress")));
}

TEST_F(HomeSendTabTest, TheTabFollowsTheLanguage)
{
    openSend();
    type(QStringLiteral("send-amount-field"), QStringLiteral("0.5"));
    runTask(ZarnLocale::instance().choose(QStringLiteral("en")));
    flush();
    EXPECT_EQ(text(QStringLiteral("send-title")), QStringLiteral("Send Money"));
    EXPECT_EQ(text(QStringLiteral("send-spendable-balance-text")), QStringLiteral("Available balance: 0.0000 ZARN"));
    EXPECT_EQ(text(QStringLiteral("send-amount-label")), QStringLiteral("Amount to send (ZARN)"));
    EXPECT_EQ(find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->text(),
              QStringLiteral("I have checked the recipient address and the network."));
    EXPECT_EQ(find<ZarnKitButton>(QStringLiteral("send-continue-button"))->displayedLabel(), QStringLiteral("Continue"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-amount-field"))->text(), QStringLiteral("0.5")) << "the form keeps what was typed";
    for (int i = 0; i < 5; ++i)
        flush();
    nav->grab().save(QDir::tempPath() + QStringLiteral("/home_send_tab_en.png"));
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

TEST_F(HomeSendTabTest, PasteWarnsOnAChangedAddressUntilItIsCleared)
{
    openSend();
    fundChain(100'000'000);
    auto clipboard = std::make_shared<FakeClipboard>();
    Platform::setClipboard(clipboard);
    clipboard->setText(QStringLiteral("   "));
    click(QStringLiteral("send-paste-button"));
    settle(home->state());
    EXPECT_EQ(notices.value(notices.size() - 1), QStringLiteral("Panoda adres bulunamadı."));

    type(QStringLiteral("send-recipient-field"), chainAddressOf(0x21));
    type(QStringLiteral("send-amount-field"), QStringLiteral("0.5"));
    tick(true);
    ASSERT_TRUE(continueEnabled());
    // The same address again: no warning.
    clipboard->setText(QStringLiteral(" ") + chainAddressOf(0x21) + QStringLiteral(" "));
    click(QStringLiteral("send-paste-button"));
    settle(home->state());
    EXPECT_FALSE(shown(QStringLiteral("send-clipboard-warning")));
    // Another address: the warning shows, the box is unticked and continue stays off even ticked.
    clipboard->setText(chainAddressOf(0x31));
    click(QStringLiteral("send-paste-button"));
    settle(home->state());
    EXPECT_TRUE(shown(QStringLiteral("send-clipboard-warning")));
    EXPECT_TRUE(text(QStringLiteral("send-clipboard-warning")).startsWith(QStringLiteral("Pano adresi mevcut adresten farklı.")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text(), chainAddressOf(0x31));
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->isChecked());
    tick(true);
    EXPECT_FALSE(continueEnabled());
    // Pasting the same text again clears it.
    click(QStringLiteral("send-paste-button"));
    settle(home->state());
    EXPECT_FALSE(shown(QStringLiteral("send-clipboard-warning")));
    tick(true);
    EXPECT_TRUE(continueEnabled());

    // Another tab and back: a new page with the same form.
    home->state().go(3);
    flush();
    home->state().go(2);
    ASSERT_TRUE(waitUntil([&] { return nav->findChild<QLineEdit *>(QStringLiteral("send-recipient-field")) != nullptr; }));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text(), chainAddressOf(0x31));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-amount-field"))->text(), QStringLiteral("0.5"));
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->isChecked());
    EXPECT_TRUE(continueEnabled());
}

TEST_F(HomeSendTabTest, TheQrScannerFillsTheRecipientAndTheExactAmount)
{
    openSend();
    const QString to = chainAddressOf(0x42);
    struct Case {
        const char *name;
        QString typedAmount;
        QString payload;
        QString amountAfter;
    };
    const std::vector<Case> cases = {
        {"a whole amount keeps one decimal", {}, QStringLiteral("zarn:") + to + QStringLiteral("?amount=2"), QStringLiteral("2.0")},
        {"an exact small amount stays exact", {}, QStringLiteral("zarn:") + to + QStringLiteral("?amount=0.00000001"), QStringLiteral("0.00000001")},
        {"a typed amount is kept", QStringLiteral("3"), QStringLiteral("zarn:") + to + QStringLiteral("?amount=2"), QStringLiteral("3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        type(QStringLiteral("send-recipient-field"), QString());
        type(QStringLiteral("send-amount-field"), c.typedAmount);
        click(QStringLiteral("send-qr-button"));
        ASSERT_TRUE(waitUntil([&] { return nav->top() && nav->top()->objectName() == QLatin1String("send-qr-scanner-page"); }));
        auto *payload = find<QLineEdit>(QStringLiteral("qr-payload-input"));
        payload->setText(c.payload);
        click(QStringLiteral("qr-apply-address-button"));
        ASSERT_TRUE(waitUntil([&] { return nav->top() == home.get(); }));
        flush();
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text(), to);
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-amount-field"))->text(), c.amountAfter);
        EXPECT_EQ(notices.value(notices.size() - 1), QStringLiteral("QR adres doğrulandı ve alıcı alanına aktarıldı (otomatik transfer yapılmadı)."));
    }
    // Leaving the scanner with back changes nothing.
    type(QStringLiteral("send-recipient-field"), QStringLiteral("kept"));
    click(QStringLiteral("send-qr-button"));
    ASSERT_TRUE(waitUntil([&] { return nav->top() && nav->top()->objectName() == QLatin1String("send-qr-scanner-page"); }));
    click(QStringLiteral("page-back"));
    ASSERT_TRUE(waitUntil([&] { return nav->top() == home.get(); }));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text(), QStringLiteral("kept"));
    EXPECT_EQ(submits(), 0);
}

TEST_F(HomeSendTabTest, PressingTwiceOrEnterWhileASendRunsStartsOneTransfer)
{
    openSend();
    fundChain(1'000'000'000);
    // The flow checks the local entry as well as the chain.
    home->state().balances().set(QStringLiteral("ZARN"), 10);
    const QString to = chainAddressOf(0x51);
    struct Case {
        const char *name;
        bool holdTheDialog;
    };
    // Once while the confirmation is open, once while the chain is still answering.
    for (const Case c : {Case{"during the confirmation", true}, Case{"during the transfer", false}}) {
        SCOPED_TRACE(c.name);
        confirms.clear();
        chain.clearRequests();
        holdConfirm = c.holdTheDialog;
        type(QStringLiteral("send-recipient-field"), to);
        type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
        tick(true);
        ASSERT_TRUE(continueEnabled());
        auto *amount = find<QLineEdit>(QStringLiteral("send-amount-field"));
        auto *button = find<ZarnKitButton>(QStringLiteral("send-continue-button"));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_TRUE(flow().sending()) << notices.join(QStringLiteral(" / ")).toStdString();
        EXPECT_FALSE(continueEnabled()) << "the button is off while the send runs";
        // A second press reaches the form even if the button had not repainted yet.
        sendFormControllerFor(home->state()).submit();
        QTest::keyClick(amount, Qt::Key_Return);
        QTest::keyClick(find<QLineEdit>(QStringLiteral("send-recipient-field")), Qt::Key_Enter);
        flush();
        if (c.holdTheDialog) {
            EXPECT_EQ(confirms.size(), 1);
            EXPECT_EQ(submits(), 0);
            release.start(0);
        }
        ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
        settle(home->state());
        EXPECT_EQ(confirms.size(), 1);
        EXPECT_EQ(submits(), 1);
        EXPECT_EQ(notices.value(notices.size() - 1), QStringLiteral("Transfer yetkili Testnet blockchain üzerinde kesinleşti (Explorer doğrulandı)."));
        EXPECT_TRUE(find<QLineEdit>(QStringLiteral("send-amount-field"))->text().isEmpty());
        EXPECT_TRUE(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text().isEmpty());
        EXPECT_FALSE(find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->isChecked());
    }
    EXPECT_EQ(chain.balanceOf(to), 200'000'000);
}

// An amount above the balance was said only in a passing notice after "Devam Et": the
// field says it while it stands, with the balance it may not pass.
TEST_F(HomeSendTabTest, AnAmountAboveTheBalanceIsToldAtTheField)
{
    openSend();
    fundChain(1'000'000'000);
    auto *error = find<QLabel>(QStringLiteral("send-amount-error"));
    ASSERT_NE(error, nullptr);
    struct Case {
        const char *amount;
        bool shown;
    };
    for (const Case &c : {Case{"", false}, Case{"5", false}, Case{"10", false}, Case{"10.00000001", true}, Case{"11", true},
                          Case{"abc", false}}) {
        SCOPED_TRACE(c.amount);
        type(QStringLiteral("send-amount-field"), QString::fromLatin1(c.amount));
        EXPECT_EQ(error->isVisible(), c.shown);
        if (c.shown)
            EXPECT_EQ(error->text(), zarnTrf(QStringLiteral("Bu tutar kullanılabilir bakiyeyi aşıyor ({0} {1})."),
                                             {QStringLiteral("10,0000"), QStringLiteral("ZARN")}));
    }
    // "Devam Et" still says it as well, and nothing is sent.
    type(QStringLiteral("send-recipient-field"), chainAddressOf(0x53));
    type(QStringLiteral("send-amount-field"), QStringLiteral("11"));
    tick(true);
    ASSERT_TRUE(continueEnabled());
    click(QStringLiteral("send-continue-button"));
    ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(submits(), 0);
    EXPECT_TRUE(confirms.isEmpty());
}

// The approval of a send below the display places still shows what it takes: the
// balance after it differs from the balance before, to the unit.
TEST_F(HomeSendTabTest, TheApprovalOfATinySendShowsTheBalanceItLeaves)
{
    openSend();
    fundChain(250'000'000);
    home->state().balances().set(QStringLiteral("ZARN"), 2.5);
    approve = false;
    type(QStringLiteral("send-recipient-field"), chainAddressOf(0x54));
    type(QStringLiteral("send-amount-field"), QStringLiteral("0,00001234"));
    tick(true);
    ASSERT_TRUE(continueEnabled());
    click(QStringLiteral("send-continue-button"));
    ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
    ASSERT_EQ(confirms.size(), 1);
    const QStringList lines = confirms.front().section(QLatin1Char('|'), 1).split(QLatin1Char('\n'));
    for (const char *line : {"Miktar: 0,00001234 ZARN", "Ağ ücreti: 0,0000 ZARN", "Kullanılabilir bakiye: 2,5000 ZARN",
                             "Gönderimden sonraki bakiye: 2,49998766 ZARN"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << confirms.front().toStdString();
    EXPECT_EQ(submits(), 0) << "refused: nothing sent";
}

// At 800×600 the banner and the step header took 300 px and the recipient was below
// the fold: the form's fields up to the recipient show without scrolling, in English
// and in German.
TEST_F(HomeSendTabTest, OnA800By600WindowTheFormShowsWithoutScrolling)
{
    for (const QString lang : {QStringLiteral("en"), QStringLiteral("de")}) {
        SCOPED_TRACE(lang.toStdString());
        runTask(ZarnLocale::instance().choose(lang));
        ZarnHome &h = makeHome(2, QSize(800, 600));
        ASSERT_TRUE(waitUntil([&] { return h.state().recordsLoaded() && !h.state().pullRunning(); }));
        // A funded wallet: no funding notice above the network.
        fundChain(1'000'000'000);
        h.state().balances().set(QStringLiteral("ZARN"), 10);
        settle(h.state());
        auto *scroll = h.findChild<QScrollArea *>(QStringLiteral("home-scroll"));
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        const QRect view = scroll->viewport()->rect();
        for (const char *name : {"send-coin-selector", "send-network-selector", "send-recipient-field"}) {
            SCOPED_TRACE(name);
            auto *w = h.findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_NE(w, nullptr);
            const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(view.contains(at)) << at.y() << "+" << at.height() << " in " << view.height();
        }
        home.reset();
        flush();
    }
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

// Tab stopped on the home's scroll area (and its invisible focus target) before the
// form: 8 presses from the Send destination to the recipient. Tab walks controls only.
TEST_F(HomeSendTabTest, TabReachesTheRecipientWithoutStopsOnTheScrollArea)
{
    ZarnKeyboardRules::install();
    openSend();
    QApplication::setActiveWindow(nav.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
    QWidget *from = find(QStringLiteral("home-rail-dest-2"));
    from->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (int i = 0; i < 30 && QApplication::focusWidget()->objectName() != QLatin1String("send-recipient-field"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        walked << now->objectName();
        EXPECT_EQ(qobject_cast<QAbstractScrollArea *>(now), nullptr) << now->objectName().toStdString();
    }
    EXPECT_EQ(walked.value(walked.size() - 1), QStringLiteral("send-recipient-field")) << walked.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(walked.contains(QStringLiteral("zarn-home-esc")));
    // The three other destinations, the coin and the network.
    EXPECT_EQ(walked.size(), 6) << walked.join(QLatin1Char(' ')).toStdString();
}

// The send's approval refused with Escape: the focus went to the shield in the app bar
// ("Devam Et" is off while the send runs, and Qt handed its focus to the window's first
// Tab stop). It waits beside the button and is back on it once the form is ready again.
TEST_F(HomeSendTabTest, AfterTheApprovalIsRefusedTheKeyboardIsBackOnContinue)
{
    ZarnKeyboardRules::install();
    askThroughTheRealDialog();
    openSend();
    fundChain(1'000'000'000);
    home->state().balances().set(QStringLiteral("ZARN"), 10);
    type(QStringLiteral("send-recipient-field"), chainAddressOf(0x52));
    type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
    tick(true);
    ASSERT_TRUE(continueEnabled());
    ZarnApprovalDialog *dialog = continueFromTheKeyboard();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(nav->focusWidget()->objectName(), QStringLiteral("appbar-zarn-trust-approvals-btn")) << "not while the dialog is open";
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
    settle(home->state());
    EXPECT_EQ(submits(), 0);
    QWidget *focus = nav->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QStringLiteral("send-continue-button"));
}


// A cancelled approval gives the keyboard back to what opened it, whichever way it was
// cancelled. The settings were rebuilt while it was open (a refresh), and the old row
// lingered hidden until deleted: the focus went to the page's scroll area, or stayed on
// the switch pressed before.
TEST_F(HomeSendTabTest, ACancelledApprovalGivesTheFocusBackToItsOpener)
{
    ZarnKeyboardRules::install();
    askThroughTheRealDialog();
    enum class Cancel { button, escape, close };
    struct Case {
        const char *name;
        int tab;
        const char *opener;
        Cancel cancel;
        bool rebuilt;
    };
    const Case cases[] = {
        {"send, Vazgeç", 2, "send-continue-button", Cancel::button, false},
        {"send, Escape", 2, "send-continue-button", Cancel::escape, false},
        {"send, window closed", 2, "send-continue-button", Cancel::close, false},
        {"send, rebuilt, Escape", 2, "send-continue-button", Cancel::escape, true},
        {"vault entry, Vazgeç", 5, "settings-secure-vault-row", Cancel::button, false},
        {"vault entry, Escape", 5, "settings-secure-vault-row", Cancel::escape, false},
        {"vault entry, window closed", 5, "settings-secure-vault-row", Cancel::close, false},
        {"vault entry, rebuilt, Vazgeç", 5, "settings-secure-vault-row", Cancel::button, true},
        {"vault entry, rebuilt, Escape", 5, "settings-secure-vault-row", Cancel::escape, true},
        {"vault entry, rebuilt, window closed", 5, "settings-secure-vault-row", Cancel::close, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openTab = c.tab;
        openSend();
        QApplication::setActiveWindow(nav.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
        if (c.tab == 2) {
            fundChain(1'000'000'000);
            home->state().balances().set(QStringLiteral("ZARN"), 10);
            type(QStringLiteral("send-recipient-field"), chainAddressOf(0x52));
            type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
            // Ticked with the pointer: the box holds the focus, then Tab and Enter.
            auto *box = find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"));
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            flush();
            ASSERT_EQ(QApplication::focusWidget(), box);
            QTest::keyClick(box, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.opener));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            // A switch pressed first holds the focus; a row takes none from a click.
            auto *sw = find(QStringLiteral("settings-show-balances-switch"));
            QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(10, sw->height() / 2));
            flush();
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            ASSERT_EQ(QApplication::focusWidget()->objectName(), sw->objectName()) << "rebuilt, the switch keeps it";
            QWidget *row = find(QString::fromLatin1(c.opener));
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        }
        ZarnApprovalDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<ZarnApprovalDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        if (c.rebuilt)
            home->state().rebuild();
        switch (c.cancel) {
        case Cancel::button: QTest::keyClick(dialog->findChild<QWidget *>(QStringLiteral("vault-approval-cancel")), Qt::Key_Space); break;
        case Cancel::escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
        case Cancel::close: dialog->close(); break;
        }
        ASSERT_TRUE(pumpUntil([&] { return !flow().sending() && !dialog->isVisible(); }));
        settle(home->state());
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(c.opener)) << focus->metaObject()->className();
        EXPECT_EQ(nav->depth(), 1) << "nothing opened";
        nav->removeWidget(home.get());
        home.reset();
        flush();
    }
}

// A send approved from the keyboard and booked: the cleared form turned "Devam Et" off
// for good, so the focus stayed on no control (or went to the app bar's shield). It
// lands on the recipient field, where the next send starts; a refused send keeps the
// form, and the focus is back on "Devam Et".
TEST_F(HomeSendTabTest, AfterASendTheKeyboardLandsWhereTheNextStepIs)
{
    ZarnKeyboardRules::install();
    askThroughTheRealDialog();
    openSend();
    fundChain(1'000'000'000);
    home->state().balances().set(QStringLiteral("ZARN"), 10);
    struct Case {
        const char *name;
        int refusals;
        const char *focused;
        int booked;
    };
    for (const Case c : {Case{"booked", 0, "send-recipient-field", 1}, Case{"refused by the chain", 100, "send-continue-button", 0}}) {
        SCOPED_TRACE(c.name);
        chain.nonceRefusals = c.refusals;
        const qint64 before = chain.balanceOf(chainAddressOf(0x53));
        type(QStringLiteral("send-recipient-field"), chainAddressOf(0x53));
        type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
        tick(true);
        ASSERT_TRUE(continueEnabled());
        ZarnApprovalDialog *dialog = continueFromTheKeyboard();
        ASSERT_NE(dialog, nullptr);
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // The confirming button is the default.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
        settle(home->state());
        EXPECT_EQ(chain.balanceOf(chainAddressOf(0x53)) - before, c.booked * 100'000'000) << notices.join(QStringLiteral(" / ")).toStdString();
        QWidget *focus = nav->focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(c.focused)) << focus->metaObject()->className();
        EXPECT_EQ(QApplication::focusWidget(), focus) << "the window holds the keys again";
        chain.nonceRefusals = 0;
    }
}

TEST_F(HomeSendTabTest, ARelaySendFromTheTabIsBookedOnceWhateverIsPressed)
{
    const QString btcRecipient = QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");
    // The recipient's BTC address is known to the relay.
    registerAccount(QStringLiteral("acc_2"), QStringLiteral("bora"), QStringLiteral("Sifre-5678!"));
    ZarnAccountStatePush push;
    push.accountId = QStringLiteral("acc_2");
    push.username = QStringLiteral("bora");
    QMap<QString, QString> addresses;
    addresses.insert(QStringLiteral("BTC"), btcRecipient);
    push.walletAddresses = addresses;
    ASSERT_TRUE(runTask(client.pushAccountState(push)));
    relay.setBalance(QStringLiteral("acc_1"), QStringLiteral("BTC"), 0.002);

    openSend();
    home->state().balances().set(QStringLiteral("BTC"), 0.002);
    select(QStringLiteral("send-coin-selector"), QStringLiteral("BTC"));
    type(QStringLiteral("send-recipient-field"), btcRecipient);
    type(QStringLiteral("send-amount-field"), QStringLiteral("0.0005"));
    tick(true);
    ASSERT_TRUE(continueEnabled()) << text(QStringLiteral("send-recipient-error")).toStdString();
    click(QStringLiteral("send-continue-button"));
    click(QStringLiteral("send-continue-button"));
    QTest::keyClick(find<QLineEdit>(QStringLiteral("send-amount-field")), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !flow().sending(); }));
    settle(home->state());
    EXPECT_EQ(relay.transfersBooked(), 1);
    EXPECT_EQ(confirms.size(), 1);
    EXPECT_TRUE(notices.contains(QStringLiteral("Transfer Testnet senkron defterinde işlendi (Yerel JSON kayıt · Canlı blockchain yayını değil).")))
        << notices.join(QStringLiteral(" / ")).toStdString();
    EXPECT_NEAR(relay.balance(QStringLiteral("acc_1"), QStringLiteral("BTC")), 0.0015, 1e-12);
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("send-amount-field"))->text().isEmpty());
}

} // namespace
} // namespace zarn::test
