// The figures of the Send tab, its approval and the wallet's recent rows, written as the
// language writes numbers, also when the language changes while the page is open; the
// amount that is signed and sent is the same whatever the language and its form.
#include "home/home_test_support.h"

#include "frame/l10n/zarn_tr.h"
#include "home/send_flow.h"
#include "home/send_form_controller.h"
#include "security/runtime/live_security_runtime.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "wallet/keys/address_engine.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <array>

namespace zarn::test {
namespace {

class HomeNumberFormsTest : public HomeFixture {
protected:
    void TearDown() override
    {
        if (nav && home)
            nav->removeWidget(home.get());
        HomeFixture::TearDown();
        nav.reset();
    }

    ZarnHomeState &openHome(int tab)
    {
        ZarnConfirm confirm = [this](QString title, QString message) -> QCoro::Task<bool> {
            confirms << message;
            co_return true;
        };
        nav = std::make_unique<ZarnNavigator>();
        home = std::make_unique<ZarnHome>(confirm, locker(), tab, services());
        track(*home);
        nav->push(home.get());
        nav->resize(1000, 1500);
        nav->show();
        ZarnHomeState &s = home->state();
        EXPECT_TRUE(waitUntil([&] { return s.recordsLoaded() && !s.publicKeyHex().isEmpty() && !s.pullRunning(); }));
        settle(s);
        return s;
    }
    template<typename T = QLabel>
    T *find(const QString &name)
    {
        T *w = nav->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const char *name)
    {
        auto *l = find(QString::fromLatin1(name));
        return l ? l->text() : QString();
    }
    void type(const char *name, const QString &value)
    {
        auto *field = find<QLineEdit>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr);
        field->clear();
        QTest::keyClicks(field, value);
        flush();
    }

    std::unique_ptr<ZarnNavigator> nav;
    QStringList confirms;
};

// 1234.5 ZARN on the chain and 0.00001234 BTC: the tab, switched from one language to
// the next while it is open, writes every figure the language's way; an amount typed in
// the language's form is read as the same amount, and the transfer the chain is asked to
// sign carries the same amount, byte for byte, in every language.
TEST_F(HomeNumberFormsTest, TheSendTabWritesFiguresAsTheLanguageDoesAndSignsTheSameAmount)
{
    const TurkishAgainAfterwards reset;
    useMergedBundles(QStringLiteral("tr"));
    ZarnHomeState &s = openHome(2);
    const QString to = chainAddressOf(0x61);
    struct Case {
        const char *language;
        const char *typed;     // the amount, as a user of the language types it
        const char *spendable; // 1234.5 ZARN at the coin's 4 places
        const char *placeholder, *fee, *total, *after, *usd, *btc;
    };
    const std::vector<Case> cases = {
        {"de", "1,5", "1234,5000", "0,00", "0,0000", "1,5000", "1233,0000", "1,50", "0,00001234"},
        {"en", "1.5", "1234.5000", "0.00", "0.0000", "1.5000", "1233.0000", "1.50", "0.00001234"},
        {"de", "1.5", "1234,5000", "0,00", "0,0000", "1,5000", "1233,0000", "1,50", "0,00001234"},
        {"tr", "1,5", "1234,5000", "0,00", "0,0000", "1,5000", "1233,0000", "1,50", "0,00001234"},
        {"ja", "1.5", "1234.5000", "0.00", "0.0000", "1.5000", "1233.0000", "1.50", "0.00001234"},
    };
    const auto zarn = [](const char *figure) { return QStringList{QString::fromLatin1(figure), QStringLiteral("ZARN")}; };
    std::vector<std::string> signedPayloads;
    QStringList authorisedAmounts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // The language changes under the open tab, as Settings changes it.
        useMergedBundles(QString::fromLatin1(c.language));
        flush();
        fundChain(123'450'000'000);
        // The flow checks the local entry as well as the chain.
        s.balances().set(QStringLiteral("ZARN"), 1234.5);
        s.balances().set(QStringLiteral("BTC"), 0.00001234);
        sendFormControllerFor(s).chooseCoin(QStringLiteral("BTC"));
        flush();
        EXPECT_EQ(text("send-spendable-balance-text"),
                  zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), {QString::fromLatin1(c.btc), QStringLiteral("BTC")}));
        sendFormControllerFor(s).chooseCoin(QStringLiteral("ZARN"));
        flush();

        EXPECT_EQ(text("send-spendable-balance-text"), zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), zarn(c.spendable)));
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("send-amount-field"))->placeholderText(), QString::fromLatin1(c.placeholder));
        EXPECT_EQ(text("send-fee-value"), QString::fromLatin1(c.fee) + QStringLiteral(" ZARN"));
        type("send-amount-field", QStringLiteral("5000"));
        EXPECT_EQ(text("send-amount-error"),
                  zarnTrf(QStringLiteral("Bu tutar kullanılabilir bakiyeyi aşıyor ({0} {1})."), zarn(c.spendable)));
        type("send-recipient-field", s.walletAddress());
        EXPECT_EQ(text("send-recipient-own-address"),
                  zarnTrf(QStringLiteral("Bu sizin kendi adresiniz. Kendi hesabınıza gönderim yapılamaz; bakiyeniz {0} {1} olarak kalır."),
                          zarn(c.spendable)));

        type("send-recipient-field", to);
        type("send-amount-field", QString::fromLatin1(c.typed));
        EXPECT_EQ(text("send-total-value"), QString::fromLatin1(c.total) + QStringLiteral(" ZARN"));
        EXPECT_TRUE(find<QLabel>(QStringLiteral("send-amount-error"))->isHidden());
        find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->setChecked(true);
        flush();
        confirms.clear();
        const std::size_t prepared = chain.preparedBodies().size();
        ASSERT_TRUE(sendFormControllerFor(s).submit());
        ASSERT_TRUE(pumpUntil([&] { return !sendFlowFor(s).sending(); }));
        settle(s);

        // The approval writes the amount, the fee and the balances the language's way.
        ASSERT_EQ(confirms.size(), 1);
        const QStringList lines = confirms.front().split(QLatin1Char('\n'));
        for (const QString &line : {zarnTrf(QStringLiteral("Miktar: {0} {1}"), zarn(c.total)),
                                    zarnTrf(QStringLiteral("Ağ ücreti: {0} {1}"), zarn(c.fee)),
                                    zarnTrf(QStringLiteral("Kullanılabilir bakiye: {0} {1}"), zarn(c.spendable)),
                                    zarnTrf(QStringLiteral("Gönderimden sonraki bakiye: {0} {1}"), zarn(c.after)),
                                    zarnTrf(QStringLiteral("Yaklaşık değer: {0} USD (sabit deneme fiyatı)"), {QString::fromLatin1(c.usd)})})
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << confirms.front().toStdString();
        // What the chain was asked to sign.
        ASSERT_EQ(chain.preparedBodies().size(), prepared + 1);
        const auto &payload = chain.preparedBodies().back()["payload"];
        EXPECT_EQ(payload["amount"], 150'000'000);
        signedPayloads.push_back(payload.dump());
        // And the amount the send was authorised and priced with.
        const auto &authorised = ZarnV24LiveSecurityRuntime::shared().history();
        ASSERT_FALSE(authorised.empty());
        authorisedAmounts << authorised.back().amountText;
    }
    for (const std::string &payload : signedPayloads)
        EXPECT_EQ(payload, signedPayloads.front());
    EXPECT_EQ(authorisedAmounts.front(), QStringLiteral("1.50000000"));
    for (const QString &amount : authorisedAmounts)
        EXPECT_EQ(amount, authorisedAmounts.front());
}

// The recent rows are kept as the Turkish lines they were written in, figures with '.':
// each language shows them with its own figures, and the rows follow a change of language
// while the wallet is open. Ids, addresses and dotted runs stay as they are.
TEST_F(HomeNumberFormsTest, RecentRowsWriteTheirFiguresAsTheLanguageDoes)
{
    const TurkishAgainAfterwards reset;
    useMergedBundles(QStringLiteral("tr"));
    ZarnHomeState &s = openHome(0);
    const QString tx = QString(64, QLatin1Char('b'));
    const QString line = QStringLiteral("ZİNCİR GÖNDER · 1234.5000 ZARN -> ZARN1x (") + tx + QLatin1Char(')');
    s.prependHistoryLine(line);
    s.rebuild();
    flush();
    struct Case {
        const char *language;
        const char *figure;
    };
    for (const Case &c : {Case{"de", "1234,5000"}, Case{"en", "1234.5000"}, Case{"tr", "1234,5000"}}) {
        SCOPED_TRACE(c.language);
        useMergedBundles(QString::fromLatin1(c.language));
        flush();
        auto *row = find(QStringLiteral("wallet-recent-line-0"));
        ASSERT_NE(row, nullptr);
        const QString figure = QString::fromLatin1(c.figure) + QStringLiteral(" ZARN");
        EXPECT_TRUE(row->text().contains(figure)) << row->text().toStdString();
        EXPECT_TRUE(row->toolTip().contains(figure)) << row->toolTip().toStdString();
        EXPECT_TRUE(row->toolTip().contains(tx)) << "the id stays whole";
    }
}

} // namespace
} // namespace zarn::test
