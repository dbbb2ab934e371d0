/*
 * Shows the vault's total, its coins, its recent movements and the rule text, and opens the sheets
 * for deposits and withdrawals. The constructor builds the fixed parts once; render() fills in the
 * figures and rebuilds the coin and history rows whenever the state signals a change. Both sheets
 * work on the same state object as the page, and m_sheetContent tracks the current one so that a
 * second cannot open over it. Each opening function is a coroutine that waits for its sheet to
 * close and then has the state rebuild, whatever the outcome.
 */
#include "records/ui/secure_vault_page.h"

#include "frame/kit/keyboard.h"
#include "frame/kit/page_frame.h"
#include "frame/kit/bottom_sheet.h"
#include "frame/kit/layout_tools.h"
#include "frame/kit/transient_notice.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "records/ui/vault_withdraw_sheet.h"
#include "wallet/ui/coin_logo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Expects the Turkish source, which it translates, whereas muted() below shows its text as given.
QLabel *heading(const QString &turkish)
{
    auto *label = pageText(zarnTr(turkish), 16);
    label->setStyleSheet(QStringLiteral("color: #E6F1FF; font-weight: bold;"));
    return label;
}

// The style sheet set here replaces any that pageText() put on the label, since Qt keeps one sheet
// per widget.
QLabel *muted(const QString &text, int size = 12)
{
    auto *label = pageText(text, size);
    label->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    return label;
}

ZarnGlassCard *card(const QString &name, QWidget *child)
{
    ZarnGlassCard::Options options;
    options.wave = false;
    auto *c = new ZarnGlassCard(child, options);
    c->setObjectName(name);
    return c;
}

// Text for display only: editing a line changes no limit or check. The constructor joins the lines
// with newlines before translating, so zarnTr() receives all seven as one text, and a change to
// any line changes the text that is looked up.
QStringList ruleLines()
{
    return {QStringLiteral("• Kasa girişi: Şifre + Biyometrik doğrulama"),
            QStringLiteral("• ≤ 100 USD çekimler: Standart güvenli işlem onayı"),
            QStringLiteral("• > 100 USD çekimler: Biyometri/Şifre + Çevrimdışı Authenticator (TOTP) veya Ayrı Mobil ZARN TRUST Onayı"),
            QStringLiteral("• Alıcı veya miktar değiştiğinde önceki güvenlik onayı anında iptal edilir"),
            QStringLiteral("• Fiyat doğrulanamıyorsa çift onay kuralı asla atlanmaz (fail-closed)"),
            QStringLiteral("• Bölünmüş işlemlerle 100 USD sınırının aşılması motor tarafında engellenir"),
            QStringLiteral("• Not: Zorunlu SMS doğrulaması kaldırılmıştır; 100 USD üzeri çıkışlar Authenticator ve ZARN TRUST ile korunur")};
}

// The deposit sheet: coin, the wallet amount, the amount field with "Maks." and the
// confirm button; it closes itself after a deposit.
class DepositSheet : public QWidget {
public:
    // Builds the sheet's content without a parent; the page hands it to the bottom sheet, which
    // shows it. The state pointer is guarded, so the sheet copes with the page state disappearing
    // first.
    explicit DepositSheet(ZarnSecureVaultPageState *page) : m_page(page)
    {
        setObjectName(QStringLiteral("vault-deposit-sheet"));
        auto *column = new QVBoxLayout(this);
        column->setSpacing(10);
        column->addWidget(pageText(zarnTr(QStringLiteral("Kasaya Yatır")), 20));
        column->addWidget(pageText(
            zarnTr(QStringLiteral("Varlık normal cüzdan bakiyenizden düşülerek ayrı Güvenli Kasa bakiyesine aktarılır (çift sayım yapılmaz).")),
            12));
        column->addWidget(pageText(zarnTr(QStringLiteral("Coin seç")), 12));
        m_coin = new QComboBox;
        m_coin->setObjectName(QStringLiteral("vault-deposit-coin"));
        m_coin->setIconSize(QSize(22, 22));
        for (const QString &coin : ZarnSecureVaultPageState::coins()) {
            // The logo widget lives only long enough to be painted into an icon. It is sized first
            // because grab() captures the widget at its current size.
            CoinLogo logo(coin, 22);
            logo.resize(22, 22);
            // The coin code is stored both as the visible text and as item data; symbol() reads
            // the data, so the label could change without affecting the deposit.
            m_coin->addItem(QIcon(logo.grab()), coin, coin);
        }
        column->addWidget(m_coin);
        m_available = pageText(QString(), 13);
        m_available->setObjectName(QStringLiteral("vault-deposit-available"));
        column->addWidget(m_available);
        m_amountLabel = pageText(QString(), 12);
        column->addWidget(m_amountLabel);
        auto *row = new QHBoxLayout;
        m_amount = new QLineEdit;
        m_amount->setObjectName(QStringLiteral("vault-deposit-amount-field"));
        m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        row->addWidget(m_amount, 1);
        // The wallet amount is read at the moment of the tap, after render() has refreshed the
        // label above. The field must not get an amount rounded up: 1.23456 rounded to four places
        // would be 1.2346, more than the wallet holds. Without a page state the amount is 0.
        auto *max = new ZarnGlassButton(QStringLiteral("Maks."), {}, [this] {
            render();
            m_amount->setText(ZarnSecureVaultPageState::truncated4(m_page ? m_page->walletAmount(symbol()) : 0));
        }, 40);
        max->setObjectName(QStringLiteral("vault-deposit-max-button"));
        row->addWidget(max);
        column->addLayout(row);
        auto *confirm = new ZarnGlowButton(QStringLiteral("Kasaya Yatır"), QStringLiteral("arrow_downward"), [this] { start(); });
        confirm->setObjectName(QStringLiteral("vault-deposit-confirm-button"));
        column->addWidget(confirm);
        // Enter in the amount deposits, as the button does.
        zarnSubmitOnEnter({m_amount}, confirm);
        // Connected after the coins are added, because filling the combo already changes its index
        // and render() needs the two labels created further down. The call below then draws the
        // first coin.
        connect(m_coin, &QComboBox::currentIndexChanged, this, [this] { render(); });
        render();
    }

    QString symbol() const { return m_coin->currentData().toString(); }

private:
    // Updates the two labels for the selected coin and leaves the typed amount alone, so it
    // survives a change of coin.
    void render()
    {
        const double available = m_page ? m_page->walletAmount(symbol()) : 0;
        m_available->setText(zarnTrf(QStringLiteral("Cüzdanda kullanılabilir: {0} {1}"),
                                     QStringList{zarnNumber(available, 4), symbol()}));
        m_amountLabel->setText(zarnTrf(QStringLiteral("Yatırılacak miktar ({0})"), QStringList{symbol()}));
    }

    // Starts one deposit and returns without waiting for it. m_busy stays set until the answer
    // arrives, so repeated taps or Enter do not send the same deposit twice.
    void start()
    {
        if (!m_page || m_busy)
            return;
        m_busy = true;
        QPointer<DepositSheet> self(this);
        // The lambda captures nothing and takes what it needs as parameters. Captures would live
        // in the closure object, which is destroyed at the end of this statement, while parameters
        // are copied into the coroutine and last until it ends.
        [](QPointer<DepositSheet> sheet, QPointer<ZarnSecureVaultPageState> page, QString symbol, QString text) -> QCoro::Task<void> {
            // Escape leaves the sheet open until the deposit has its answer.
            QPointer<ZarnBottomSheet> around = ZarnBottomSheet::around(sheet);
            if (around)
                around->hold();
            // The page pointer was checked just before in start(), and the coroutine runs up to
            // its first suspension without returning to the event loop. It is not used again after
            // the await.
            auto depositing = page->deposit(symbol, text);
            const bool close = co_await std::move(depositing);
            // Released on success and on refusal alike, and before the sheet is checked, so every
            // hold is matched as long as the surrounding sheet exists.
            if (around)
                around->release();
            // The content may have been destroyed while the deposit was pending; nothing of it may
            // be touched then.
            if (!sheet)
                co_return;
            // Cleared first, so a refused deposit can be corrected and sent again from the same
            // sheet.
            sheet->m_busy = false;
            if (close) {
                // The dialog is found through the content's window, because the content itself
                // holds no pointer to the sheet around it. Accepting it ends the wait in
                // openDepositSheet().
                if (auto *dialog = qobject_cast<QDialog *>(sheet->window()))
                    dialog->accept();
            } else {
                // After a refusal the sheet stays open, and the available amount is read again in
                // case it moved meanwhile.
                sheet->render();
            }
        }(self, m_page, symbol(), m_amount->text());
    }

    // Null once the page state is destroyed; amounts then show as 0 and start() does nothing.
    QPointer<ZarnSecureVaultPageState> m_page;
    QComboBox *m_coin = nullptr;
    QLabel *m_available = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLineEdit *m_amount = nullptr;
    bool m_busy = false;
};

} // namespace

// Takes over the inputs and services by moving them into the state, which is a child of the page.
// The widgets that render() writes to must all exist before it is first called near the end.
ZarnSecureVaultPage::ZarnSecureVaultPage(ZarnSecureVaultInputs inputs, ZarnSecureVaultServices services, QWidget *parent)
    : QWidget(parent), m_state(new ZarnSecureVaultPageState(std::move(inputs), std::move(services), this))
{
    setObjectName(QStringLiteral("secure-vault-page"));
    QVBoxLayout *column = buildPageFrame(this, QString(), QStringLiteral("ZARN Zarn Secure Vault Page"));
    // The frame gets an empty title because the shown one comes from the locale table, with the
    // Turkish text as the fallback argument. The bar may be absent, hence the check.
    if (auto *bar = ZarnAppBar::of(this)) {
        bar->setShownTitle(ZarnLocale::instance().text(QStringLiteral("secure_vault"), QStringLiteral("Güvenli Kasa")));
        auto *logo = new QLabel;
        logo->setPixmap(ZarnGlassCard::logoPixmap().scaled(34, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo->setFixedSize(34, 34);
        bar->addLeading(logo);
        bar->addTrailing(new ZarnTestnetPill(QStringLiteral("Testnet")));
    }

    // Total card.
    auto *total = new QWidget;
    auto *totalCol = new QVBoxLayout(total);
    auto *totalHead = new QHBoxLayout;
    totalHead->addWidget(muted(zarnTr(QStringLiteral("Toplam Kasa Bakiyesi")), 13), 1);
    auto *eye = new QPushButton;
    eye->setObjectName(QStringLiteral("vault-eye-button"));
    eye->setFlat(true);
    eye->setFont(ZarnKitIcons::font(20));
    eye->setStyleSheet(QStringLiteral("color: #22D3EE;"));
    connect(eye, &QPushButton::clicked, m_state, &ZarnSecureVaultPageState::toggleShowValues);
    m_eye = eye;
    totalHead->addWidget(eye);
    totalCol->addLayout(totalHead);
    m_total = pageText(QString(), 28);
    m_total->setObjectName(QStringLiteral("vault-total-value"));
    totalCol->addWidget(m_total);
    auto *status = new QHBoxLayout;
    m_dot = new QLabel;
    m_dot->setObjectName(QStringLiteral("vault-status-dot"));
    m_dot->setFixedSize(10, 10);
    status->addWidget(m_dot);
    m_mode = muted(QString());
    m_mode->setObjectName(QStringLiteral("vault-mode-label"));
    status->addWidget(m_mode, 1);
    totalCol->addLayout(status);
    column->addWidget(card(QStringLiteral("vault-total-balance-card"), total));

    auto *buttons = new QHBoxLayout;
    auto *depositButton = new ZarnGlowButton(QStringLiteral("Kasaya Yatır"), QStringLiteral("arrow_downward"), [this] { openDepositSheet(); });
    depositButton->setObjectName(QStringLiteral("vault-deposit-button"));
    auto *withdrawButton = new ZarnGlassButton(QStringLiteral("Kasadan Çek"), QStringLiteral("arrow_upward"), [this] { openWithdrawSheet(); }, 52);
    withdrawButton->setObjectName(QStringLiteral("vault-withdraw-button"));
    buttons->addWidget(depositButton, 1);
    buttons->addWidget(withdrawButton, 1);
    column->addLayout(buttons);

    column->addWidget(heading(QStringLiteral("Kasadaki Coinler")));
    auto *coins = new QWidget;
    // The rows have a container of their own, so render() can clear them without touching the card
    // or its heading. The history is kept the same way.
    m_coinRows = new QVBoxLayout(coins);
    m_coinRows->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card(QStringLiteral("vault-coins-card"), coins));

    column->addWidget(heading(QStringLiteral("Kasa İşlem Geçmişi")));
    auto *history = new QWidget;
    m_historyRows = new QVBoxLayout(history);
    m_historyRows->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card(QStringLiteral("vault-history-card"), history));

    column->addWidget(heading(QStringLiteral("Kasa Güvenlik Ayarları")));
    auto *rules = new QWidget;
    auto *rulesRow = new QHBoxLayout(rules);
    rulesRow->addWidget(new ZarnIconBadge(QStringLiteral("shield"), 40), 0, Qt::AlignTop);
    auto *rulesCol = new QVBoxLayout;
    auto *rulesTitle = pageText(zarnTr(QStringLiteral("Çok Katmanlı Kasa Koruması Aktif")), 14);
    rulesTitle->setStyleSheet(QStringLiteral("color: #4ADE80; font-weight: bold;"));
    rulesCol->addWidget(rulesTitle);
    // Joined before the translation, so the lookup gets the whole block and not single lines.
    auto *rulesText = muted(zarnTr(ruleLines().join(QLatin1Char('\n'))));
    rulesText->setObjectName(QStringLiteral("vault-security-rules"));
    rulesCol->addWidget(rulesText);
    rulesRow->addLayout(rulesCol, 1);
    column->addWidget(card(QStringLiteral("vault-security-settings-card"), rules));
    column->addStretch(1);

    // Both connections come before the sync below, so changes and notices it raises reach the
    // page.
    connect(m_state, &ZarnSecureVaultPageState::changed, this, &ZarnSecureVaultPage::render);
    connect(m_state, &ZarnSecureVaultPageState::noticeRequested, this, &ZarnSecureVaultPage::showNotice);
    // Draws what the state already holds, so the page is filled before the sync brings anything
    // newer.
    render();
    m_state->syncVaultOverview();
}

ZarnSecureVaultPage::~ZarnSecureVaultPage()
{
    // A sheet outlives nothing of the page it belongs to.
    if (QDialog *sheet = openSheet())
        sheet->reject();
}

// Finds the dialog from the content placed in it. The result is null when there is no sheet, when
// the content does not sit in a dialog, or when that dialog is no longer visible, so a closed
// sheet does not block opening the next one.
QDialog *ZarnSecureVaultPage::openSheet() const
{
    auto *dialog = m_sheetContent ? qobject_cast<QDialog *>(m_sheetContent->window()) : nullptr;
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// The notice on show is dismissed first, so the latest message takes its place at once.
void ZarnSecureVaultPage::showNotice(const QString &text)
{
    ZarnTransientNotice::dismissCurrent(this);
    ZarnTransientNotice::show(this, text);
}

// Redraws everything that depends on the state. The eye setting masks the total and each coin's
// vault amount and value; the wallet line under a coin is drawn either way.
void ZarnSecureVaultPage::render()
{
    const bool shown = m_state->showValues();
    const auto prices = m_state->nonNullPrices();
    auto &engine = m_state->engine();
    // The cast holds because the constructor stores a QPushButton in m_eye. Its text is a glyph
    // from the icon font set there, not a word.
    static_cast<QPushButton *>(m_eye)->setText(ZarnKitIcons::glyph(shown ? QStringLiteral("visibility") : QStringLiteral("visibility_off")));
    // Money as the home writes it, in the active language.
    m_total->setText(shown ? QStringLiteral("$ ") + zarnNumber(engine.totalVaultUsd(prices), 2)
                           : QStringLiteral("••••••"));
    // Green while the state reports a connection, amber otherwise.
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;")
                             .arg(m_state->connected() ? QStringLiteral("#22C55E") : QStringLiteral("#FBBF24")));
    m_mode->setText(zarnTr(m_state->modeLabel()));

    zarnClearLayout(m_coinRows);
    // Each listed coin gets a row, also with a balance of zero, so the rows keep their number and
    // order.
    for (const QString &coin : ZarnSecureVaultPageState::coins()) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("vault-coin-row-") + coin);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(new CoinLogo(coin, 34));
        auto *left = new QVBoxLayout;
        auto *symbol = pageText(coin, 15);
        symbol->setStyleSheet(QStringLiteral("color: #E6F1FF; font-weight: bold;"));
        left->addWidget(symbol);
        auto *walletLine = muted(zarnTrf(QStringLiteral("Normal cüzdan: {0} {1}"),
                                         QStringList{zarnNumber(m_state->walletAmount(coin), 2), coin}));
        walletLine->setObjectName(QStringLiteral("vault-coin-wallet-") + coin);
        left->addWidget(walletLine);
        line->addLayout(left, 1);
        auto *right = new QVBoxLayout;
        const double amount = engine.balanceOf(coin);
        auto *vaultAmount = pageText(shown ? zarnNumber(amount, 4) + QLatin1Char(' ') + coin : QStringLiteral("••••"), 14);
        vaultAmount->setObjectName(QStringLiteral("vault-coin-amount-") + coin);
        vaultAmount->setAlignment(Qt::AlignRight);
        // Amount times price: 2 coins at 1.5 give a value of 3 dollars, written with two decimals.
        // A coin without an entry in the price map counts as 0 here.
        auto *value = muted(shown ? QStringLiteral("≈ $") + zarnNumber(amount * prices.value(coin, 0), 2)
                                  : QStringLiteral("••••"));
        value->setObjectName(QStringLiteral("vault-coin-value-") + coin);
        value->setAlignment(Qt::AlignRight);
        right->addWidget(vaultAmount);
        right->addWidget(value);
        line->addLayout(right);
        m_coinRows->addWidget(row);
        // Makes the row visible at once; Qt would otherwise show a widget added to a visible
        // parent only on a later pass of the event loop.
        row->show();
    }

    zarnClearLayout(m_historyRows);
    const auto history = engine.history();
    if (history.isEmpty()) {
        auto *empty = muted(zarnTr(QStringLiteral("Henüz Kasa yatırma veya çekme işlemi yapılmadı.")), 13);
        empty->setObjectName(QStringLiteral("vault-history-empty"));
        m_historyRows->addWidget(empty);
        empty->show();
    }
    // Shows the front of the engine's list and stops at kHistoryShown entries; a shorter list is
    // shown whole.
    for (int i = 0; i < history.size() && i < kHistoryShown; ++i) {
        const auto &entry = history[i];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("vault-history-entry"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        // Compared with the stored Turkish word, before any translation, so the arrow does not
        // depend on the language. Any other kind gets the upward arrow.
        const bool deposit = entry.kind == QStringLiteral("Yatırma");
        line->addWidget(new ZarnIconBadge(deposit ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"), 34), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        // The engine keeps kind and status as the Turkish words it wrote.
        auto *title = pageText(zarnTrf(QStringLiteral("{0} · {1}"), {zarnTr(entry.kind), zarnNumber(entry.amount, 4) + QLatin1Char(' ') + entry.symbol}),
                               14);
        title->setObjectName(QStringLiteral("vault-history-title"));
        auto *status = muted(zarnTr(entry.status));
        status->setObjectName(QStringLiteral("vault-history-status"));
        texts->addWidget(title);
        texts->addWidget(status);
        line->addLayout(texts, 1);
        m_historyRows->addWidget(row);
        row->show();
    }
}

// Does nothing while a sheet is visible, so a double tap opens a single one. Otherwise it shows
// the deposit sheet and stays suspended until that closes.
QCoro::Task<void> ZarnSecureVaultPage::openDepositSheet()
{
    if (openSheet())
        co_return;
    QPointer<ZarnSecureVaultPage> self(this);
    auto *content = new DepositSheet(m_state);
    m_sheetContent = content;
    auto showing = ZarnBottomSheet::showModal(this, content);
    co_await std::move(showing);
    // The page may be destroyed while the sheet is up; its members are off limits then.
    if (!self)
        co_return;
    // The content may be deleted by now, so its address is compared but not followed. The check
    // leaves the pointer alone if it already belongs to a newer sheet.
    if (m_sheetContent == content)
        m_sheetContent = nullptr;
    // Runs after a cancel too, since the coroutine does not look at how the sheet was closed.
    m_state->rebuild();
}

// Follows the same steps as openDepositSheet(), except that the withdraw content does not close
// its own sheet: it emits done, and the page closes the dialog for it.
QCoro::Task<void> ZarnSecureVaultPage::openWithdrawSheet()
{
    if (openSheet())
        co_return;
    QPointer<ZarnSecureVaultPage> self(this);
    auto *content = new ZarnVaultWithdrawSheet(m_state);
    m_sheetContent = content;
    // The content is also the connection's context, so the connection ends with it. The window is
    // looked up when the signal arrives, because the content is put into its dialog only by
    // showModal() below.
    connect(content, &ZarnVaultWithdrawSheet::done, content, [content] {
        if (auto *dialog = qobject_cast<QDialog *>(content->window()))
            dialog->accept();
    });
    auto showing = ZarnBottomSheet::showModal(this, content);
    co_await std::move(showing);
    if (!self)
        co_return;
    if (m_sheetContent == content)
        m_sheetContent = nullptr;
    m_state->rebuild();
}

} // namespace zarn
