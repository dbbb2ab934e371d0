/*
 * Builds a screen of three tabs over one controller: chain and transfer type with a recipient
 * check, token allowance and spam state, and offline tools. Input goes from the widgets to the
 * controller's setters and actions; its changed signal then runs refresh, which copies the state
 * back into the labels, chips and stack. The tabs have to be built before the first refresh,
 * because it writes to their widgets without null checks. The live status block of the third tab
 * is the exception: it is created only when that tab comes into view.
 */
#include "security/ui/advanced_wallet_hub_screen.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "security/advanced_wallet_hub_controller.h"
#include "security/live_mobile_product_controller.h"
#include "security/ui/live_product_execution_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zarn {
namespace {

// The extra style follows the default colour in the same rule, so a colour given in it wins. An
// empty key leaves the object name unset.
QLabel *label(const QString &text, QWidget *parent, const QString &key = {}, const QString &style = {})
{
    auto *l = new QLabel(text, parent);
    if (!key.isEmpty())
        l->setObjectName(key);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("QLabel { color: #E2E8F0; %1 }").arg(style));
    return l;
}

} // namespace

Zarn0791AdvancedWalletHubScreen::Zarn0791AdvancedWalletHubScreen(std::shared_ptr<Zarn0777UnifiedWalletAuthEngine> authEngine,
                                                                 ZarnRpcCoalescerAndFreshnessGuard *coalescer, QStringList,
                                                                 QWidget *parent)
    : QWidget(parent), m_controller(new ZarnAdvancedWalletHubController(std::move(authEngine), coalescer, this))
{
    setObjectName(QStringLiteral("advanced-wallet-hub-screen"));
    setStyleSheet(QStringLiteral("QWidget#advanced-wallet-hub-screen { background: #0B1120; }"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new ZarnAppBar(this, QStringLiteral("ZARN Wallet · Çok Zincirli & Güvenlik Merkezi")));
    m_banner = label(QString(), this, QStringLiteral("hub_status_banner"),
                     QStringLiteral("color: #67E8F9; border: 1px solid #155E75; border-radius: 8px; padding: 6px;"));
    layout->addWidget(m_banner);
    auto *chips = new QHBoxLayout;
    // Keys, labels and the stack's pages share one order: index 1 is the NFT chip, its label and
    // the page from buildNftTab.
    const char *chipKeys[] = {"hub_tab_multichain", "hub_tab_nft_allowance", "hub_tab_offline_security"};
    const QString chipLabels[] = {QStringLiteral("Çok Zincir & 10-Tx"), QStringLiteral("NFT & Allowance"),
                                  QStringLiteral("Offline & Güvenlik")};
    for (int i = 0; i < 3; ++i) {
        auto *chip = new QPushButton(zarnTr(chipLabels[i]), this);
        chip->setObjectName(QString::fromLatin1(chipKeys[i]));
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, i] { m_controller->selectTab(i); });
        chips->addWidget(chip);
        m_tabChips << chip;
    }
    chips->addStretch();
    layout->addLayout(chips);
    m_stack = new QStackedWidget(this);
    // The stack becomes the parent of each page, so the builders create them without one.
    m_stack->addWidget(buildMultichainTab());
    m_stack->addWidget(buildNftTab());
    m_stack->addWidget(buildOfflineTab());
    layout->addWidget(m_stack, 1);
    // Connected after the pages exist; the direct call after it fills the texts for the first
    // time, without waiting for a signal.
    connect(m_controller, &ZarnAdvancedWalletHubController::changed, this, &Zarn0791AdvancedWalletHubScreen::refresh);
    refresh();
}

QWidget *Zarn0791AdvancedWalletHubScreen::buildMultichainTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    m_accountLine = label(QString(), tab, QStringLiteral("hub_account_line"));
    layout->addWidget(m_accountLine);
    auto *buttons = new QHBoxLayout;
    for (const ZarnSupportedTestChain chain : chains::kAll) {
        auto *b = new QPushButton(chains::symbol(chain), tab);
        b->setObjectName(QStringLiteral("chain_btn_") + QString::fromLatin1(chains::info(chain).memberName));
        connect(b, &QPushButton::clicked, this, [this, chain] { m_controller->selectChain(chain); });
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    m_kinds = new QComboBox(tab);
    m_kinds->setObjectName(QStringLiteral("canonical_10tx_dropdown"));
    // Rows are added in the order of kAll, which lets a row number serve as the index into it,
    // here and in refresh.
    for (const ZarnCanonicalTxKind kind : canonical_tx_kinds::kAll)
        m_kinds->addItem(canonical_tx_kinds::wireName(kind));
    // activated comes only from the user's choice, not from setCurrentIndex, so refresh can set
    // the row without calling back into the controller.
    connect(m_kinds, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < int(canonical_tx_kinds::kAll.size()))
            m_controller->selectTxKind(canonical_tx_kinds::kAll[std::size_t(i)]);
    });
    layout->addWidget(m_kinds);
    m_recipient = new QLineEdit(tab);
    m_recipient->setObjectName(QStringLiteral("hub_recipient_input"));
    m_recipient->setPlaceholderText(zarnTr(QStringLiteral("Alıcı Adresi (Zehirleme Korumalı)")));
    // Runs on each edit, so the poisoning check works on the text as typed. refresh never writes
    // this field, which keeps the cursor in place and avoids a loop.
    connect(m_recipient, &QLineEdit::textChanged, m_controller, &ZarnAdvancedWalletHubController::setRecipient);
    layout->addWidget(m_recipient);
    // The text is fixed; refresh only shows or hides the label by poisoningSuspected.
    m_poisoning = label(zarnTr(QStringLiteral("UYARI: Adres zehirleme (lookalike) saldırısı tespit edildi!")), tab,
                        QStringLiteral("address_poisoning_warning"), QStringLiteral("color: #EF4444; font-weight: bold;"));
    layout->addWidget(m_poisoning);
    layout->addStretch();
    return tab;
}

QWidget *Zarn0791AdvancedWalletHubScreen::buildNftTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    m_spam = label(QString(), tab, QStringLiteral("nft_spam_filter_status"));
    layout->addWidget(m_spam);
    m_allowance = label(QString(), tab, QStringLiteral("allowance_status_text"));
    layout->addWidget(m_allowance);
    auto *revoke = new ZarnGlassButton(QStringLiteral("Allowance İptal Et"), QStringLiteral("block"),
                                       [this] { m_controller->revokeAllowance(); }, 46, tab);
    revoke->setObjectName(QStringLiteral("btn_revoke_allowance"));
    layout->addWidget(revoke);
    layout->addStretch();
    return tab;
}

QWidget *Zarn0791AdvancedWalletHubScreen::buildOfflineTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    // Set once: refresh doesn't touch this line, and no device is queried for it.
    layout->addWidget(label(zarnTr(QStringLiteral("Donanım Cüzdanı (Ledger / Trezor): PHYSICAL_USB_BLE_DEVICE_NOT_ATTACHED")), tab,
                            QStringLiteral("hardware_wallet_status")));
    m_psbt = new QLineEdit(tab);
    m_psbt->setObjectName(QStringLiteral("psbt_hex_input"));
    m_psbt->setPlaceholderText(zarnTr(QStringLiteral("Offline PSBT Hex (70736274ff...)")));
    // The controller gets the text on each edit, so validatePsbt needs no argument.
    connect(m_psbt, &QLineEdit::textChanged, m_controller, &ZarnAdvancedWalletHubController::setPsbtText);
    layout->addWidget(m_psbt);
    auto *validate = new ZarnGlowButton(QStringLiteral("PSBT Doğrula"), QStringLiteral("verified"),
                                        [this] { m_controller->validatePsbt(); }, 46, tab);
    validate->setObjectName(QStringLiteral("btn_validate_psbt"));
    layout->addWidget(validate);
    auto *switchAccount = new ZarnGlassButton(QStringLiteral("Hesap Değiştir (Önbellek Temizle)"), QStringLiteral("switch_account"),
                                              [this] { m_controller->switchAccount(); }, 46, tab);
    switchAccount->setObjectName(QStringLiteral("btn_switch_account"));
    layout->addWidget(switchAccount);
    layout->addWidget(label(zarnTr(QStringLiteral("ZARN Mail: İSTEĞE BAĞLI · Wallet/Borsa/TRUST mailsiz çalışır")), tab,
                            QStringLiteral("hub_mail_status")));
    // Holds the place of the status block between the mail line and the stretch;
    // rebuildStatusBlock fills it.
    m_statusHolder = new QVBoxLayout;
    layout->addLayout(m_statusHolder);
    layout->addStretch();
    return tab;
}

void Zarn0791AdvancedWalletHubScreen::rebuildStatusBlock()
{
    // A fresh controller each time the tab is built: it reads the verified count of the moment.
    delete m_statusBlock;
    // The block goes first because it keeps a raw pointer to this controller. On the first run
    // both pointers are null and delete does nothing.
    delete m_statusController;
    m_statusController = new ZarnLiveMobileProductController(nullptr, this);
    m_statusBlock = new Zarn0907LiveProductExecutionWidget(m_statusController);
    // Adding the block to the layout gives it the tab as parent, and the delete above later takes
    // it out of the layout again.
    m_statusHolder->addWidget(m_statusBlock);
}

void Zarn0791AdvancedWalletHubScreen::refresh()
{
    const auto &c = *m_controller;
    m_banner->setText(c.shownBanner().shown());
    // Read before setCurrentIndex below, which would make the two indexes equal. A missing block
    // counts as a change, so the first view of the third tab builds it even if that page is
    // already current.
    const bool tabChanged = m_stack->currentIndex() != c.selectedTab() || !m_statusBlock;
    for (int i = 0; i < m_tabChips.size(); ++i)
        m_tabChips[i]->setChecked(i == c.selectedTab());
    m_stack->setCurrentIndex(c.selectedTab());
    m_accountLine->setText(c.accountLine());
    m_kinds->setCurrentIndex(int(std::find(canonical_tx_kinds::kAll.begin(), canonical_tx_kinds::kAll.end(), c.selectedTxKind())
                                 - canonical_tx_kinds::kAll.begin()));
    m_poisoning->setVisible(c.poisoningSuspected());
    m_spam->setText(zarnTrf(QStringLiteral("Spam NFT/Token Filtresi: {0}"),
                            {zarnTr(c.spamFilterBlocks() ? QStringLiteral("ENGELLENDİ") : QStringLiteral("TEMİZ"))}));
    m_allowance->setText(zarnTr(c.allowanceRevoked() ? QStringLiteral("Token Allowance: İPTAL EDİLDİ (0)")
                                                     : QStringLiteral("UYARI: Sınırsız Token Allowance tespit edildi!")));
    // Example: going from tab 0 to 2 rebuilds the block, a later signal while on 2 keeps it, and
    // leaving and coming back builds a new one.
    if (c.selectedTab() == 2 && tabChanged)
        rebuildStatusBlock();
}

} // namespace zarn
