// Every home tab and every page the home opens, drawn as the program draws them (its
// palette and style sheet) on a small and a large window, in English and in German
// read from the merged bundles: no text cut without a tooltip, no widget past its
// window, no two widgets on top of each other. ZARN_RENDER_DIR set: each screen also
// lands there as screen_<language>_<width>_<name>.png.
#include "home/home_test_support.h"

#include "frame/l10n/locale.h"
#include "frame/ui/navigator.h"
#include "home/exchange_controller.h"
#include "security/runtime/live_security_runtime.h"
#include "signin/ui/gate_dialogs.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"
#include "wallet/keys/address_engine.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

namespace zarn::test {
namespace {

// Walks one funded home through its tabs, the pages they push and one approval dialog, checking
// each for layout findings. The test opens the home once, then runs everyScreen() for each
// language and window size, so every round has to leave the home in the state the next one
// expects. page() and tap() drive the interface, and check() settles it, saves pictures when asked
// and records findings without stopping the walk. All helpers share nav and h, which openHome()
// sets and TearDown() takes apart in a fixed order.
class ScreenCheck : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        m_look.emplace();
    }
    // Undoes the setup from the inside out: widgets first, then the language, then the look they
    // were drawn with, and the base fixture last.
    void TearDown() override
    {
        ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
        // The home comes off the navigator and is deleted before the navigator itself. Both
        // pointers are tested because a test may end before openHome() has set them.
        if (nav && h)
            nav->removeWidget(h);
        delete h;
        h = nullptr;
        nav.reset();
        flush();
        // The locale is one shared instance that the test switched to other languages, so it is
        // put back for whatever runs next in the process.
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        m_look.reset();
        HomeFixture::TearDown();
    }

    // A funded wallet on its home, inside the navigator the pages are pushed on.
    void openHome()
    {
        nav = std::make_unique<ZarnNavigator>();
        h = pushFundedHome(*nav, confirmer(), 250000000);
        ASSERT_NE(h, nullptr);
    }

    // The window may be the navigator or a dialog over it, but the label takes its width from the
    // navigator, so a dialog is filed under the screen size of its round. In German at a width of
    // 1280, "bridge" gives the label de_1280_bridge and the picture name screen_de_1280_bridge.
    void check(QWidget *window, const QString &name)
    {
        settle(h->state());
        settleScreen(window);
        const QString label = QStringLiteral("%1_%2_%3").arg(ZarnLocale::instance().active()).arg(nav->width()).arg(name);
        saveScreenWhenAsked(window, QStringLiteral("screen_") + label);
        // The home's whole scrolled column too, below the fold included.
        if (auto *column = window->findChild<QWidget *>(QStringLiteral("home-content-column")); column && column->isVisible())
            saveScreenWhenAsked(column, QStringLiteral("screen_") + label + QStringLiteral("_full"));
        // Findings are an expectation, not an assertion: one bad screen is reported and the
        // remaining ones are still checked.
        const QStringList findings = screenFindings(window);
        EXPECT_TRUE(findings.isEmpty()) << label.toStdString() << ":\n  " << findings.join(QStringLiteral("\n  ")).toStdString();
    }

    // Searches everything under the navigator, not just the page on top, and gives null when
    // nothing has that name.
    QWidget *find(const QString &name) const { return nav->findChild<QWidget *>(name); }

    void tap(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        // click() needs no position, so a button scrolled out of view still reacts; other widgets
        // get a real mouse click at their centre.
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->click();
        else
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        flush();
    }

    // Opens a page from the home, checks it and goes back.
    void page(const QString &name, const std::function<void()> &open)
    {
        SCOPED_TRACE(name.toStdString());
        // The depth before opening is the reference: the page counts as open at exactly one more,
        // and the next step waits until the navigator is back at this value.
        const int before = nav->depth();
        open();
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == before + 1; })) << name.toStdString() << " did not open";
        check(nav.get(), name);
        nav->pop();
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == before; }));
        settle(h->state());
    }

    // The transfer approval as the vault gate shows it for the send tab's first question.
    void sendApproval()
    {
        ZarnHomeState &s = h->state();
        s.go(2);
        settle(s);
        // A fixed key filled with one byte, so the address built from it is the same in every
        // round.
        std::array<std::uint8_t, 32> key{};
        key.fill(0x21);
        auto *to = qobject_cast<QLineEdit *>(find(QStringLiteral("send-recipient-field")));
        auto *amount = qobject_cast<QLineEdit *>(find(QStringLiteral("send-amount-field")));
        ASSERT_TRUE(to && amount);
        to->setText(ZarnAddressEngine::addressFromPublicKeyBytes(key));
        amount->setText(QStringLiteral("1"));
        flush();
        qobject_cast<QCheckBox *>(find(QStringLiteral("send-recipient-confirmed-checkbox")))->setChecked(true);
        flush();
        // The confirmer is told to refuse while the question is captured, and older questions are
        // cleared so that first() below is the one this send asks.
        approve = false;
        confirms.clear();
        tap(QStringLiteral("send-continue-button"));
        ASSERT_TRUE(waitUntil([&] { return !confirms.isEmpty(); }));
        settle(s);
        approve = true;
        const QString asked = confirms.first();
        // The recorded question is split at its first bar only: "Title|a|b" gives the title
        // "Title" and the message "a|b".
        ZarnApprovalDialogRequest request;
        request.title = asked.section(QLatin1Char('|'), 0, 0);
        request.message = asked.section(QLatin1Char('|'), 1);
        request.sessionActive = true;
        auto *dialog = new ZarnApprovalDialog(std::move(request), nav.get());
        // open() returns at once, unlike exec(), so the test can go on to check the dialog while
        // it is showing.
        dialog->open();
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        check(dialog, QStringLiteral("send_approval"));
        dialog->reject();
        // Deleted here rather than left to its parent, so no hidden dialog stays under the
        // navigator for later searches.
        delete dialog;
        flush();
    }

    void everyScreen()
    {
        ZarnHomeState &s = h->state();
        // The position in this list is the tab index, so tabs[3] names the picture of tab 3,
        // "swap"; the order must follow the home's tabs.
        const char *tabs[] = {"wallet", "exchange", "send", "swap", "participation", "settings"};
        for (int tab = 0; tab < 6; ++tab) {
            s.go(tab);
            settle(s);
            check(nav.get(), QString::fromLatin1(tabs[tab]));
        }

        s.go(0);
        settle(s);
        page(QStringLiteral("receive"), [&] { tap(QStringLiteral("wallet-quick-receive")); });
        page(QStringLiteral("history"), [&] { tap(QStringLiteral("wallet-history-action")); });
        page(QStringLiteral("secure_vault"), [&] { tap(QStringLiteral("wallet-vault-button")); });
        page(QStringLiteral("coin_picker"), [&] { tap(QStringLiteral("wallet-add-asset-button")); });
        // Easy mode stays off from here until the end of the round; the two wallet pages below are
        // opened from the panel this brings up.
        s.setEasyMode(false);
        settle(s);
        check(nav.get(), QStringLiteral("wallet_expert"));
        page(QStringLiteral("six_wallets"), [&] { tap(QStringLiteral("open-six-wallet-creation-btn")); });
        page(QStringLiteral("mining_qr"), [&] { tap(QStringLiteral("open-mining-qr-connect-btn")); });

        s.go(1);
        settle(s);
        // Opened through the controller with the first candidate row instead of a tap. The
        // assertion only leaves the lambda; page() then fails as well, because the depth never
        // grows.
        page(QStringLiteral("coin_detail"), [&] {
            ZarnExchangeController &exchange = exchangeControllerFor(s);
            const auto rows = exchange.candidateRows();
            ASSERT_FALSE(rows.empty());
            exchange.openCoinDetail(rows.front());
        });
        // Clicks the middle of the strip's last third: at a width of 600 that is x = 500, between
        // 400 and 600.
        if (QWidget *segments = find(QStringLiteral("exchange-segments")))
            QTest::mouseClick(segments, Qt::LeftButton, {}, QPoint(segments->width() * 5 / 6, segments->height() / 2));
        settle(s);
        check(nav.get(), QStringLiteral("exchange_pools"));
        // Back to the markets, so the next round starts on them.
        if (QWidget *segments = find(QStringLiteral("exchange-segments")))
            QTest::mouseClick(segments, Qt::LeftButton, {}, QPoint(segments->width() / 6, segments->height() / 2));
        settle(s);

        s.go(3);
        settle(s);
        page(QStringLiteral("bridge"), [&] { tap(QStringLiteral("swap-open-bridge-button")); });

        s.go(5);
        settle(s);
        // Pairs a picture name with the row to press. The first two rows both lead to the account
        // security page, which is checked once from each.
        const struct {
            const char *name;
            const char *row;
        } settingsPages[] = {
            {"security_centre", "settings-security-center-row"},   {"security_devices", "settings-devices-history-row"},
            {"website_login", "settings-qr-website-login-row"},    {"trust_approvals", "settings-zarn-trust-approvals-row"},
            {"backup", "settings-backup-row"},                     {"networks", "settings-network-row"},
            {"history_and_contacts", "settings-history-row"},      {"contacts", "settings-tool-contacts"},
        };
        for (const auto &p : settingsPages)
            page(QString::fromLatin1(p.name), [&] { tap(QString::fromLatin1(p.row)); });

        sendApproval();
        // Easy mode goes back on so the next round's first wallet screen is drawn like this one's.
        s.setEasyMode(true);
        settle(s);
    }

    std::unique_ptr<ZarnNavigator> nav;
    ZarnHome *h = nullptr;

private:
    // Optional so that the look lives only between SetUp() and TearDown(), not as long as the
    // fixture object.
    std::optional<ProgramLook> m_look;
};

TEST_F(ScreenCheck, HomeTabsAndTheirPagesFitInEnglishAndGerman)
{
    openHome();
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        SCOPED_TRACE(language.toStdString());
        useMergedBundles(language);
        // Without this stop, a language that failed to load would have its screens checked in
        // whichever one was still active.
        ASSERT_EQ(ZarnLocale::instance().active(), language) << "no merged bundle for " << language.toStdString();
        settle(h->state());
        for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            SCOPED_TRACE(size.width());
            nav->resize(size);
            everyScreen();
        }
    }
}

} // namespace
} // namespace zarn::test
