/*
 * Builds two pages: a hub whose rows open the balance screens, and a query page for the coin and
 * USDT balances of one address. On the query page, input goes to the controller through
 * setNetwork, setAddress and query. The controller answers with its changed signal, and render()
 * then reads its state back into the widgets. The page keeps no result of its own, so whatever is
 * shown can be rebuilt from the controller at any time.
 */
#include "chain/ui/multi_balance_page.h"

#include "frame/kit/page_frame.h"
#include "chain/ui/live_balance_page.h"
#include "chain/public/multi_balance_controller.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zarn {

UnifiedBalancePage::UnifiedBalancePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unified-balance-page"));
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("ZARN X - Varlik Merkezi"), QStringLiteral("ZARN Unified Balance Page"));
    column->addWidget(pageText(zarnTr(QStringLiteral("Blockchain Bakiye Merkezi")), 22));
    column->addWidget(pageText(zarnTr(QStringLiteral("BTC, ETH, BNB, SOL ve USDT bakiyelerini herkese acik adreslerle sorgulayin."))));
    struct Entry {
        const char *objectName;
        QString icon, title, subtitle;
        std::function<QWidget *()> make;
    };
    // Each entry carries a factory instead of a finished page, so a page is built only when its
    // row is pressed, and every press gets a new one.
    const std::vector<Entry> entries = {
        {"unified-multi-balance", QStringLiteral("account_balance_wallet"), QStringLiteral("Tek Ekranda Bakiyeler"),
         QStringLiteral("BTC / ETH + USDT / BNB + USDT / SOL + USDT"), [] { return new MultiBalancePage; }},
        {"unified-live-balance", QStringLiteral("currency_bitcoin"), QStringLiteral("Ana Coin Bakiyeleri"),
         QStringLiteral("Bitcoin - Ethereum - BNB - Solana"), [] { return new LiveBalancePage; }},
        {"unified-live-usdt", QStringLiteral("attach_money"), QStringLiteral("USDT Bakiyeleri"),
         QStringLiteral("Ethereum ERC-20 - BNB BEP-20 - Solana SPL"), [] { return new LiveUsdtPage; }},
    };
    for (const auto &e : entries) {
        // The press comes long after this constructor has returned and the entries are gone. The
        // lambda therefore captures a copy of the factory; a reference to the entry would dangle.
        auto make = e.make;
        auto *row = new ZarnGlassRow(e.icon, e.title, e.subtitle, nullptr, [this, make] { zarnOpenPage(this, make()); });
        row->setObjectName(QString::fromLatin1(e.objectName));
        column->addWidget(row);
    }
    column->addWidget(new ZarnGlassCard(pageText(zarnTr(QStringLiteral(
        "Salt okunur sorgulama merkezidir. Ozel anahtar veya kurtarma kelimesi istemez. Sorgulanan adresler harici servislere "
        "gonderilir. Bakiyenin gorunmesi adresin size ait oldugunu kanitlamaz.")), 12)));
    // The stretch takes up the spare height, which keeps the rows together at the top.
    column->addStretch(1);
}

// Builds the widgets of one result card with empty texts; render() fills them in. The returned
// struct holds only pointers, so copying it does not copy widgets. The value label's object name
// is derived from the card's: "multi-balance-native" gives "multi-balance-native-value".
MultiBalancePage::Card MultiBalancePage::makeCard(const QString &objectName)
{
    Card c;
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    c.title = pageText(QString(), 16);
    c.subtitle = pageText(QString(), 12);
    texts->addWidget(c.title);
    texts->addWidget(c.subtitle);
    // Stretch 1 gives the texts the spare width and pushes the value to the right edge.
    row->addLayout(texts, 1);
    c.value = pageText(QString(), 16, true);
    c.value->setObjectName(objectName + QStringLiteral("-value"));
    c.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(c.value);
    c.card = new ZarnGlassCard(body);
    c.card->setObjectName(objectName);
    return c;
}

// The controller is created in the initializer list because the lambdas and connections below use
// it. All widgets and both cards must exist before render() runs at the end, since it dereferences
// them without checks.
MultiBalancePage::MultiBalancePage(QWidget *parent) : QWidget(parent), m_controller(new MultiBalanceController(this))
{
    setObjectName(QStringLiteral("multi-balance-page"));
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("ZARN X - Coklu Bakiye"), QStringLiteral("ZARN Multi Balance Page"));
    column->addWidget(pageText(zarnTr(QStringLiteral("Blockchain Varlik Sorgulama")), 22));
    column->addWidget(pageText(zarnTr(QStringLiteral("Tek adresle ana coin ve USDT bakiyelerini birlikte sorgulayin."))));

    m_network = new QComboBox;
    m_network->setObjectName(QStringLiteral("multi-balance-network"));
    // The first text of a pair is shown, translated; the second is stored as item data and is what
    // the controller receives. The codes must stay untranslated.
    for (const auto &[label, code] : QList<QPair<QString, QString>>{{QStringLiteral("Bitcoin"), QStringLiteral("BTC")},
                                                                  {QStringLiteral("Ethereum"), QStringLiteral("ETH")},
                                                                  {QStringLiteral("BNB Chain"), QStringLiteral("BNB")},
                                                                  {QStringLiteral("Solana"), QStringLiteral("SOL")}})
        m_network->addItem(zarnTr(label), code);
    // Index 1 is Ethereum. It is selected before the signal is connected, so setNetwork is not
    // called for it, and the controller has to start on the same network by itself. Reordering the
    // list changes which network this picks.
    m_network->setCurrentIndex(1);
    column->addWidget(pageText(zarnTr(QStringLiteral("Blockchain agi")), 13));
    column->addWidget(m_network);
    // The combo box has already moved to the new item when it emits this, so currentData() is the
    // new code: choosing Solana sends "SOL".
    connect(m_network, &QComboBox::currentIndexChanged, this, [this] { m_controller->setNetwork(m_network->currentData().toString()); });

    m_address = new QLineEdit;
    m_address->setObjectName(QStringLiteral("multi-balance-address"));
    // Addresses can be case-sensitive and are not words, so an on-screen keyboard should neither
    // capitalise nor complete them.
    m_address->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_address->setMinimumHeight(40);
    column->addWidget(pageText(zarnTr(QStringLiteral("Genel cuzdan adresi")), 13));
    column->addWidget(m_address);
    // textEdited fires for the user's edits only. Code that fills the field with setText must pass
    // the address to the controller itself.
    connect(m_address, &QLineEdit::textEdited, m_controller, &MultiBalanceController::setAddress);
    // Enter starts the same query as the button. render() disables the field and hides the button
    // while loading, so neither offers a second query meanwhile.
    connect(m_address, &QLineEdit::returnPressed, m_controller, &MultiBalanceController::query);

    m_query = new ZarnGlowButton(QStringLiteral("Bakiyeleri sorgula"), QStringLiteral("search"), [this] { m_controller->query(); });
    m_query->setObjectName(QStringLiteral("multi-balance-query"));
    // Stands in for the query button during a lookup and is given no callback. render() shows one
    // of the two at a time.
    m_querying = new ZarnGlowButton(QStringLiteral("Sorgulaniyor..."));
    m_progress = new QProgressBar;
    // A range of 0 to 0 makes Qt draw a busy indicator, as there is no percentage to report.
    m_progress->setRange(0, 0);
    column->addWidget(m_query);
    column->addWidget(m_querying);
    column->addWidget(m_progress);

    m_nativeCard = makeCard(QStringLiteral("multi-balance-native"));
    m_usdtCard = makeCard(QStringLiteral("multi-balance-usdt"));
    column->addWidget(m_nativeCard.card);
    column->addWidget(m_usdtCard.card);
    column->addWidget(pageText(zarnTr(QStringLiteral(
        "Salt okunur blockchain sorgusudur. Ozel anahtar ve kurtarma kelimeleri kullanilmaz. Genel adresler harici RPC servislerine "
        "gonderilir. Bakiye gorunmesi adresin size ait oldugunu kanitlamaz.")), 12));
    column->addStretch(1);
    connect(m_controller, &MultiBalanceController::changed, this, &MultiBalancePage::render);
    // Nothing has signalled a change yet, so the first state is painted by hand. Without this call
    // both buttons and the progress bar would show at once.
    render();
}

// Copies the controller's whole state into the widgets. It sets every property on each run and
// does not rely on what was shown before, so it can be called at any time.
void MultiBalancePage::render()
{
    const bool loading = m_controller->loading();
    // The inputs are locked during a lookup so that the network and address on screen remain those
    // being queried.
    m_network->setEnabled(!loading);
    m_address->setEnabled(!loading);
    m_query->setVisible(!loading);
    m_querying->setVisible(loading);
    m_progress->setVisible(loading);
    auto fill = [](Card &c, const BalanceLookupResult &r, const QString &title) {
        // A card without a result is hidden, not shown empty. Its texts are still written below,
        // which is harmless while it is out of sight.
        c.card->setVisible(r.present());
        c.title->setText(title);
        // Both branches set the colour because the label is reused: after a failed lookup the next
        // good one must turn the red text back to grey.
        if (r.error) {
            c.subtitle->setText(*r.error);
            c.subtitle->setStyleSheet(QStringLiteral("color: #F87171;"));
        } else {
            c.subtitle->setText(zarnTr(QStringLiteral("Blockchain RPC sonucu")));
            c.subtitle->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
        }
        // Tested apart from the error, so a result may show either one or both. value_or gives an
        // empty text when there is no value and avoids reading an empty optional.
        c.value->setVisible(r.value.has_value());
        c.value->setText(r.value.value_or(QString()));
    };
    // The two results are filled independently, so one lookup can show an error while the other
    // shows its balance.
    fill(m_nativeCard, m_controller->native(), m_controller->nativeTitle());
    fill(m_usdtCard, m_controller->usdt(), m_controller->usdtTitle());
}

} // namespace zarn
