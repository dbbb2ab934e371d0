// The home read in a language, screen by screen: every tab, the pages and sheets it
// opens and a send up to its approvals, with every text it shows through the language
// service checked for a translation in that language.
#include "home/home_test_support.h"

#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"
#include "markets/ui/universal_coin_catalog_page.h"
#include "security/runtime/live_security_runtime.h"
#include "support/l10n_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace zarn::test {
namespace {

class HomeLanguageWalk : public HomeFixture, public testing::WithParamInterface<const char *> {
protected:
    void TearDown() override
    {
        missed.reset();
        closeDialogs();
        ZarnV24LiveSecurityRuntime::shared().markBalanceFresh();
        navigator.reset();
        HomeFixture::TearDown();
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    }

    // What the vault gate's approval dialog shows: the title and message through the
    // language service.
    ZarnConfirm translatingConfirmer()
    {
        return [this](QString title, QString message) -> QCoro::Task<bool> {
            confirms << zarnTr(title + QLatin1Char('\n') + message);
            const bool answer = approveNext;
            co_return answer;
        };
    }

    // Every window on screen, the dialogs included, read through.
    void look()
    {
        if (!missed)
            return;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                missed->checkScreen(top);
    }

    void closeDialogs()
    {
        look();
        for (int i = 0; i < 5; ++i) {
            QWidget *modal = QApplication::activeModalWidget();
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (!dialog)
                break;
            dialog->reject();
            flush();
        }
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
                dialog->reject();
        flush();
    }

    template<typename T = QWidget>
    T *shown(const QString &key) const
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (T *w : top->findChildren<T *>(key))
                if (w->isVisible())
                    return w;
        }
        return nullptr;
    }
    // Taps a control and gives what it opens (a page or a sheet) time to build and load.
    void tap(const QString &key)
    {
        QWidget *w = shown(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle(home->state());
    }
    // Opens a page from a control of the current tab, lets it load, does what `inside`
    // asks on it, and goes back.
    void openPage(const QString &key, const std::function<void()> &inside = {})
    {
        SCOPED_TRACE(key.toStdString());
        const int depth = navigator->depth();
        ASSERT_NO_FATAL_FAILURE(tap(key));
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() > depth || QApplication::activeModalWidget(); }));
        settle(home->state());
        look();
        if (inside) {
            ASSERT_NO_FATAL_FAILURE(inside());
            settle(home->state());
            look();
        }
        closeDialogs();
        while (navigator->depth() > depth)
            navigator->pop();
        settle(home->state());
    }
    void openSheet(const QString &key)
    {
        SCOPED_TRACE(key.toStdString());
        ASSERT_NO_FATAL_FAILURE(tap(key));
        waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        settle(home->state());
        closeDialogs();
    }

    std::unique_ptr<ZarnNavigator> navigator;
    ZarnHome *home = nullptr;
    bool approveNext = false;
    std::unique_ptr<MissedTexts> missed;
};

TEST_P(HomeLanguageWalk, EveryTabAndPageShowsItsTextsInTheLanguage)
{
    const QString language = QString::fromLatin1(GetParam());
    useMergedBundles(language);
    missed = std::make_unique<MissedTexts>();
    missed->ignore(accountName);
    missed->ignore(accountId);

    navigator = std::make_unique<ZarnNavigator>();
    home = pushFundedHome(*navigator, translatingConfirmer(), 250000);
    ASSERT_NE(home, nullptr);
    ZarnHomeState &s = home->state();

    // Every tab in the easy mode and in the professional one, which shows more panels.
    for (const bool easy : {true, false}) {
        s.setEasyMode(easy);
        for (int tab = 0; tab < 6; ++tab) {
            s.go(tab);
            settle(s);
            look();
        }
    }

    // The wallet tab's sheets and pages.
    s.go(0);
    settle(s);
    ASSERT_NO_FATAL_FAILURE(openSheet(QStringLiteral("wallet-coin-card-ZARN")));
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("wallet-history-action")));
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("wallet-add-asset-button")));
    // The receive page's network chooser for a coin of several networks.
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("wallet-quick-receive"), [&] {
        auto *coin = shown<QComboBox>(QStringLiteral("receive-coin-selector"));
        ASSERT_NE(coin, nullptr);
        const int btc = coin->findData(QStringLiteral("BTC"));
        ASSERT_GE(btc, 0);
        coin->setCurrentIndex(btc);
        Q_EMIT coin->activated(btc);
    }));
    // The coin picker's network chooser, opened by a coin of several networks.
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("wallet-add-asset-button"), [&] {
        auto *page = qobject_cast<ZarnUniversalCoinCatalogPage *>(navigator->top());
        ASSERT_NE(page, nullptr);
        auto *list = page->findChild<QListView *>(QStringLiteral("coin-picker-list"));
        int row = -1;
        for (int r = 0; r < page->model()->rowCount() && row < 0; ++r)
            if (page->model()->coinAt(r)->networks.size() > 1)
                row = r;
        ASSERT_GE(row, 0);
        list->scrollTo(page->model()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(page->model()->index(row)).center());
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    }));

    // A send as far as its first approval, which the walk declines.
    s.go(2);
    settle(s);
    auto *recipient = shown<QLineEdit>(QStringLiteral("send-recipient-field"));
    auto *amount = shown<QLineEdit>(QStringLiteral("send-amount-field"));
    ASSERT_TRUE(recipient && amount);
    // A recipient the form refuses shows why.
    QTest::keyClicks(recipient, QStringLiteral("zarn1-not-an-address"));
    settle(s);
    ASSERT_NE(shown(QStringLiteral("send-recipient-error")), nullptr);
    look();
    recipient->clear();
    const QString other = QStringLiteral("zarn1") + QString(40, QLatin1Char('q'));
    QTest::keyClicks(recipient, other);
    QTest::keyClicks(amount, QStringLiteral("10"));
    auto *check = shown<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"));
    ASSERT_NE(check, nullptr);
    check->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(tap(QStringLiteral("send-continue-button")));
    settle(s);
    look();

    // The swap tab's bridge and the settings' pages.
    s.go(3);
    settle(s);
    ASSERT_NO_FATAL_FAILURE(tap(QStringLiteral("swap-advanced-toggle")));
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("swap-open-bridge-button")));
    s.go(5);
    settle(s);
    for (const char *row : {"settings-qr-website-login-row", "settings-security-center-row", "settings-devices-history-row",
                            "settings-backup-row", "settings-network-row", "settings-history-row", "settings-tool-contacts",
                            "settings-zarn-trust-approvals-row"})
        ASSERT_NO_FATAL_FAILURE(openPage(QString::fromLatin1(row)));
    approveNext = true;
    ASSERT_NO_FATAL_FAILURE(openPage(QStringLiteral("settings-secure-vault-row")));
    approveNext = false;
    ASSERT_NO_FATAL_FAILURE(openSheet(QStringLiteral("settings-language-row")));
    for (const QString &c : confirms)
        EXPECT_FALSE(c.isEmpty());
    look();
    EXPECT_TRUE(missed->texts().isEmpty()) << "Texts without a translation:\n" << missed->report().toStdString();
    EXPECT_TRUE(missed->turkish().isEmpty()) << "Turkish on the screen:\n" << missed->turkish().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, HomeLanguageWalk, testing::Values("en", "de", "ar"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
} // namespace zarn::test
