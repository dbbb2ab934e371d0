/*
 * Shows a trial bridge with reserve figures, an input card and a status text, all backed by a
 * controller. The constructor builds the widgets with mostly empty labels and connects them; edits
 * are pushed to the controller as they happen, and the two buttons start its runs. Changes in the
 * controller or the language lead to render(), which rewrites the labels.
 */
#include "markets/ui/cross_chain_bridge_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/page_style.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarn {
namespace {

// Plain text format makes a value containing markup appear literally instead of being interpreted.
// Captions that need no lookup leave the name out and get no object name.
QLabel *line(int px, const char *name = nullptr)
{
    QLabel *l = pageText(QString(), px);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The initial value is set before any signal is connected, so it does not travel back to the
// controller it came from.
QLineEdit *field(const QString &value, const char *name)
{
    auto *f = new QLineEdit(value);
    f->setObjectName(QString::fromLatin1(name));
    f->setStyleSheet(QStringLiteral("QLineEdit { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                    " border-radius: 10px; padding: 8px; font-size: 14px; }"));
    return f;
}

// Returns the box and hands its layout out through the pointer, which is written without a null
// check. The layout belongs to the box, so the caller only has to place the box.
QWidget *column(QVBoxLayout **out)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setSpacing(8);
    *out = col;
    return box;
}

} // namespace

// The signals are connected after all widgets are filled, and render() comes last because it
// writes to every label and to both combo entries.
ZarnCrossChainBridgePage::ZarnCrossChainBridgePage(QWidget *parent)
    : QWidget(parent), m_controller(new ZarnCrossChainBridgeController(this))
{
    setObjectName(QStringLiteral("cross-chain-bridge-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Bridge And Compliance Page"));
    page_style::applyDarkBackground(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 0);
    outer->addWidget(new ZarnAppBar(this, QStringLiteral("ZARN X · Zincirler arası köprü (deneme)")));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    QVBoxLayout *page = nullptr;
    QWidget *content = column(&page);
    page->setContentsMargins(16, 16, 16, 16);
    page->setSpacing(14);
    scroll->setWidget(content);


    QVBoxLayout *reserve = nullptr;
    QWidget *reserveBox = column(&reserve);
    m_heading = line(15, "bridge-reserve-heading");
    // The protocol terms are for support: in the tooltips, never as the text.
    m_heading->setToolTip(QStringLiteral("Proof-of-Reserve 1:1 · quorum 2/3"));
    m_usdt = line(13, "bridge-reserve-wusdt");
    m_btc = line(13, "bridge-reserve-wbtc");
    m_verdict = line(13, "bridge-reserve-verdict");
    m_balance = line(13, "bridge-wallet-balance");
    for (QLabel *l : {m_heading, m_usdt, m_btc, m_verdict, m_balance})
        reserve->addWidget(l);
    auto *reserveCard = new ZarnGlassCard(reserveBox);
    reserveCard->setObjectName(QStringLiteral("bridge-reserve-card"));
    page->addWidget(reserveCard);

    QVBoxLayout *action = nullptr;
    QWidget *actionBox = column(&action);
    m_assetLabel = line(12);
    action->addWidget(m_assetLabel);
    m_asset = new QComboBox;
    m_asset->setObjectName(QStringLiteral("bridge-asset-combo"));
    // The visible text is left empty for render(), while the item data holds the key given to the
    // controller. render() addresses the entries by position, so wUSDT must stay at 0 and wBTC at
    // 1.
    m_asset->addItem(QString(), QStringLiteral("wUSDT"));
    m_asset->addItem(QString(), QStringLiteral("wBTC"));
    action->addWidget(m_asset);
    m_amountLabel = line(12);
    action->addWidget(m_amountLabel);
    m_amount = field(m_controller->amountText(), "bridge-amount-field");
    // An input hint only guides on-screen keyboards and does not filter typing. The controller
    // receives the text as entered.
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    action->addWidget(m_amount);
    m_preimageLabel = line(12);
    m_preimageLabel->setToolTip(QStringLiteral("HTLC preimage"));
    action->addWidget(m_preimageLabel);
    // The demonstration's secret is meant to be seen and edited.
    m_preimage = field(m_controller->preimageText(), "bridge-preimage-field");
    action->addWidget(m_preimage);
    // The button callbacks pass no values. Asset, amount and preimage are already in the
    // controller, because the edit signals connected below hand over every change.
    auto *mint = new ZarnGlowButton(QStringLiteral("Köprüden geçir (iki tanık onayıyla)"), QStringLiteral("verified"),
                                    [this] { m_controller->runQuorumMint(); });
    mint->setObjectName(QStringLiteral("bridge-mint-button"));
    mint->setToolTip(QStringLiteral("mint 1:1 · 2/3 witness signatures"));
    auto *htlc = new ZarnGlassButton(QStringLiteral("Kilitli takası dene (kilitle ve çöz)"), QStringLiteral("lock_clock"),
                                     [this] { m_controller->runHtlcDemoCycle(); });
    htlc->setObjectName(QStringLiteral("bridge-htlc-button"));
    htlc->setToolTip(QStringLiteral("HTLC"));
    action->addWidget(mint);
    action->addWidget(htlc);
    auto *actionCard = new ZarnGlassCard(actionBox);
    actionCard->setObjectName(QStringLiteral("bridge-action-card"));
    page->addWidget(actionCard);

    m_status = line(12, "bridge-status-text");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *statusCard = new ZarnGlassCard(m_status);
    statusCard->setObjectName(QStringLiteral("bridge-status-card"));
    page->addWidget(statusCard);
    page->addStretch(1);

    // Adding the first item to an empty combo box moves its index from -1 to 0 and emits this
    // signal, so connecting only now keeps construction from selecting an asset. The handler reads
    // the item data, not the translated text: index 1 gives "wBTC" in any language.
    connect(m_asset, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_controller->setSelectedAsset(m_asset->itemData(i).toString()); });
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString &t) { m_controller->setAmountText(t); });
    connect(m_preimage, &QLineEdit::textChanged, this, [this](const QString &t) { m_controller->setPreimageText(t); });
    connect(m_controller, &ZarnCrossChainBridgeController::changed, this, &ZarnCrossChainBridgePage::render);
    // The locale object outlives the page. Qt drops this connection when the page is destroyed, so
    // no manual disconnect is needed.
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnCrossChainBridgePage::render);
    render();
}

// Rewrites all visible texts from the controller. The amount and preimage fields are left alone,
// so a change caused by typing does not move the cursor or start another edit signal.
void ZarnCrossChainBridgePage::render()
{
    const auto *c = m_controller;
    m_heading->setText(zarnTr(QStringLiteral("Rezerv: köprüden geçen her birim 1:1 karşılıklı; üç tanıktan ikisi onaylar")));
    // The percent sign is part of the template and stands before the number, as Turkish writes it.
    // The amount has two decimals here and four for wBTC: 1500 reads 1500.00, and 0.5 reads
    // 0.5000.
    m_usdt->setText(zarnTrf(QStringLiteral("• wUSDT Kilitli Rezerv: {0} USDT (Teminat: %{1})"),
                            {QString::number(c->lockedAssets(QStringLiteral("wUSDT")), 'f', 2), c->ratioText(QStringLiteral("wUSDT"))}));
    m_btc->setText(zarnTrf(QStringLiteral("• wBTC Kilitli Rezerv: {0} BTC (Teminat: %{1})"),
                           {QString::number(c->lockedAssets(QStringLiteral("wBTC")), 'f', 4), c->ratioText(QStringLiteral("wBTC"))}));
    // The reserve check is run again at every render, so the verdict matches the state that the
    // figures above were read from.
    m_verdict->setText(zarnTrf(QStringLiteral("• Küresel Rezerv Doğrulaması: {0}"),
                               {c->engine().verifyProofOfReserve() ? zarnTr(QStringLiteral("DOĞRULANDI (1:1 TAM TEMİNAT)"))
                                                                   : zarnTr(QStringLiteral("HATA"))}));
    // {0} appears twice in the template, so one argument names the asset both in the caption and
    // after the amount: a balance of 0.25 ends in "0.2500 wBTC".
    m_balance->setText(zarnTrf(QStringLiteral("• Cüzdan {0} Bakiyesi: {1} {0}"),
                               {c->selectedAsset(), QString::number(c->walletBalance(), 'f', 4)}));
    m_assetLabel->setText(zarnTr(QStringLiteral("Köprü Varlığı Seçin")));
    // Changing an item's text does not change the current index, so translating the entries does
    // not select an asset again.
    m_asset->setItemText(0, zarnTr(QStringLiteral("wUSDT (1:1 USDT Köprüsü)")));
    m_asset->setItemText(1, zarnTr(QStringLiteral("wBTC (1:1 BTC Köprüsü)")));
    m_amountLabel->setText(zarnTr(QStringLiteral("Miktar (Birim)")));
    m_preimageLabel->setText(zarnTr(QStringLiteral("Takasın gizli anahtarı (deneme)")));
    // Shown as the controller provides it, without going through zarnTr().
    m_status->setText(c->status());
}

} // namespace zarn
