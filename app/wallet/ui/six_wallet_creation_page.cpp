/*
 * Builds a three-tab page that creates, backs up and restores wallets and prepares a reserve
 * configuration. Button clicks pass the field texts to the controller; its changed signal runs
 * refresh, which redraws the dynamic widgets from the controller's state, so the click handlers do
 * not update the results themselves. The first and third tabs share one section and the middle tab
 * has its own. Both sections must be built before refresh first runs, because it uses their
 * widgets without null checks. Closing or destroying the page empties the word fields and tells
 * the controller to drop its secrets.
 */
#include "wallet/ui/six_wallet_creation_page.h"

#include "frame/kit/app_bar.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/page_style.h"
#include "wallet/assets/six_wallet_creation_controller.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

namespace {

using Role = ZarnGovernanceWalletRole;
using Tab = ZarnSixWalletCreationController::Tab;
using Engine = ZarnSixWalletGovernanceEngine;

constexpr int kNoticeMs = 4000;
// One-based word positions, matched by index with m_backupFields, so this array needs at least as
// many entries as that one. The caption above the fields spells out the same three numbers and has
// to change with them.
constexpr int kBackupPositions[] = {3, 12, 24};

// The text can be selected by mouse or keyboard, so a value can also be copied by hand without a
// copy button.
QLabel *selectable(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// An empty optional hides the label and clears its text, so no old message stays behind. The text
// is translated here, at display time, and the "error" property exposes the same state that the
// red or green colour shows.
void setMessage(QLabel *label, const std::optional<QString> &text, bool error)
{
    label->setVisible(text.has_value());
    label->setText(text ? zarnTr(*text) : QString());
    label->setProperty("error", error);
    label->setStyleSheet(error ? QStringLiteral("QLabel { color: #DC2626; }")
                               : QStringLiteral("QLabel { color: #16A34A; }"));
}

} // namespace

ZarnSixWalletCreationPage::ZarnSixWalletCreationPage(QWidget *parent)
    : QWidget(parent), m_controller(new ZarnSixWalletCreationController(this))
{
    setObjectName(QStringLiteral("six-wallet-creation-page"));
    page_style::applyDarkBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new ZarnAppBar(this, QStringLiteral("ZARN 6 Cüzdan Kurulum & Kurtarma")));

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("governance-tabs"));
    m_tabs->addTab(zarnTr(QStringLiteral("4 Kurucu")));
    m_tabs->addTab(zarnTr(QStringLiteral("Ortak Rezerv")));
    m_tabs->addTab(zarnTr(QStringLiteral("Likidite")));
    layout->addWidget(m_tabs);

    m_sections = new QStackedWidget(this);
    // The order of these two calls fixes the page numbers that refresh uses: 0 for the wallet
    // section, 1 for the reserve section.
    m_sections->addWidget(buildWalletSection());
    m_sections->addWidget(buildReserveSection());
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_sections);
    layout->addWidget(scroll, 1);

    // Connected only after both sections exist. QTabBar already emits currentChanged when its
    // first tab is added, and a refresh at that moment would use null widget pointers.
    connect(m_tabs, &QTabBar::currentChanged, this, &ZarnSixWalletCreationPage::refresh);
    connect(m_controller, &ZarnSixWalletCreationController::changed, this, &ZarnSixWalletCreationPage::refresh);
    // refresh leaves the input fields alone, so typed backup words need this separate signal to be
    // removed while the page stays open.
    connect(m_controller, &ZarnSixWalletCreationController::backupFieldsCleared, this, [this] {
        for (QLineEdit *field : m_backupFields)
            field->clear();
    });
    // The signals emitted while the tabs were added came before the connection, so the first fill
    // has to be asked for.
    refresh();
}

// Covers destruction without a close event. The fields and the controller are child objects that
// the base class deletes later, so they can still be used in this body.
ZarnSixWalletCreationPage::~ZarnSixWalletCreationPage() { clearFields(); }

// Builds the section for the founder and liquidity tabs. Widgets whose content depends on the tab
// or the controller are kept as members and start out empty; refresh fills them. The section has
// no parent here because QStackedWidget takes ownership when it is added.
QWidget *ZarnSixWalletCreationPage::buildWalletSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("governance-wallet-section"));
    auto *layout = new QVBoxLayout(section);
    m_walletHeading = heading(QString(), section);
    layout->addWidget(m_walletHeading);
    auto *intro = new QLabel(zarnTr(QStringLiteral("Otomatik kurucu hesabı oluşturulmaz. 24 kelime yalnızca yetkili "
                                                   "kullanıcıya yerel olarak gösterilir ve sunucuya gönderilmez.")),
                             section);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_chips = new QWidget(section);
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipGroup = new QButtonGroup(m_chips);
    // Checking one chip unchecks the others, so refresh only has to check the chip of the current
    // role.
    m_chipGroup->setExclusive(true);
    for (Role role : {Role::founder1, Role::founder2, Role::founder3, Role::founder4}) {
        auto *chip = new QPushButton(zarnTr(Engine::roleLabel(role)), m_chips);
        chip->setObjectName(QStringLiteral("role-chip-") + Engine::roleName(role));
        chip->setCheckable(true);
        // The role's numeric value is the button id, and refresh finds the chip again with the
        // same cast.
        m_chipGroup->addButton(chip, static_cast<int>(role));
        chipRow->addWidget(chip);
        // The clicked signal comes from the user and not from setChecked, so refresh can check a
        // chip without calling back into the controller.
        connect(chip, &QPushButton::clicked, this, [this, role] { m_controller->chooseFounderRole(role); });
    }
    chipRow->addStretch();
    layout->addWidget(m_chips);

    m_createButton = new QPushButton(zarnTr(QStringLiteral("24 Kelime ile Yeni Cüzdan Oluştur (Yerel)")), section);
    // The tab is read at click time because this one button serves two tabs: index 2 creates for
    // liquidity, and otherwise the founder tab is meant, since the reserve tab hides this section.
    connect(m_createButton, &QPushButton::clicked, this, [this] {
        m_controller->generate(currentTab() == 2 ? Tab::liquidity : Tab::founder);
    });
    layout->addWidget(m_createButton);

    m_mnemonicBox = new QFrame(section);
    m_mnemonicBox->setObjectName(QStringLiteral("local-24-word-mnemonic-box"));
    static_cast<QFrame *>(m_mnemonicBox)->setFrameShape(QFrame::StyledPanel);
    auto *boxLayout = new QVBoxLayout(m_mnemonicBox);
    boxLayout->addWidget(heading(
        zarnTr(QStringLiteral("24 Kelimelik Kurtarma İfadesi (Yalnızca Yerel · Kopyalamayın / Paylaşmayın)")), m_mnemonicBox));
    // Only the empty grid is made here. refresh adds the word labels and removes them again.
    m_wordGrid = new QGridLayout;
    boxLayout->addLayout(m_wordGrid);
    boxLayout->addWidget(new QLabel(zarnTr(QStringLiteral("Yedek Doğrulama (3., 12. ve 24. kelimeleri girin):")), m_mnemonicBox));
    auto *fieldRow = new QHBoxLayout;
    // For example, i = 1 takes position 12, which gives the caption "12. Kelime" and the object
    // name "verify-word-12".
    for (std::size_t i = 0; i < m_backupFields.size(); ++i) {
        const int position = kBackupPositions[i];
        auto *column = new QVBoxLayout;
        column->addWidget(new QLabel(zarnTr(QStringLiteral("%1. Kelime").arg(position)), m_mnemonicBox));
        m_backupFields[i] = new QLineEdit(m_mnemonicBox);
        m_backupFields[i]->setObjectName(QStringLiteral("verify-word-%1").arg(position));
        column->addWidget(m_backupFields[i]);
        fieldRow->addLayout(column);
    }
    boxLayout->addLayout(fieldRow);
    auto *confirm = new QPushButton(zarnTr(QStringLiteral("Yedeği Doğrula ve Cüzdanı Onayla")), m_mnemonicBox);
    confirm->setObjectName(QStringLiteral("confirm-backup-words-btn"));
    // The three texts go to the controller in the order of kBackupPositions, exactly as typed;
    // nothing is trimmed or checked here.
    connect(confirm, &QPushButton::clicked, this, [this] {
        m_controller->verify(m_backupFields[0]->text(), m_backupFields[1]->text(), m_backupFields[2]->text());
    });
    boxLayout->addWidget(confirm);
    layout->addWidget(m_mnemonicBox);

    m_walletCard = new QFrame(section);
    static_cast<QFrame *>(m_walletCard)->setFrameShape(QFrame::StyledPanel);
    auto *cardLayout = new QVBoxLayout(m_walletCard);
    m_cardLabel = heading(QString(), m_walletCard);
    m_cardAddress = selectable(m_walletCard);
    m_cardAddress->setObjectName(QStringLiteral("created-wallet-address-text"));
    m_cardPublicKey = selectable(m_walletCard);
    m_cardPublicKey->setObjectName(QStringLiteral("created-wallet-pubkey-text"));
    m_cardPath = new QLabel(m_walletCard);
    m_cardPath->setWordWrap(true);
    cardLayout->addWidget(m_cardLabel);
    cardLayout->addWidget(m_cardAddress);
    cardLayout->addWidget(m_cardPublicKey);
    cardLayout->addWidget(m_cardPath);
    auto *copyRow = new QHBoxLayout;
    auto *copyAddress = new QPushButton(zarnTr(QStringLiteral("Adresi Kopyala")), m_walletCard);
    copyAddress->setObjectName(QStringLiteral("copy-wallet-address-btn"));
    auto *copyKey = new QPushButton(zarnTr(QStringLiteral("Açık Anahtarı Kopyala")), m_walletCard);
    copyKey->setObjectName(QStringLiteral("copy-wallet-pubkey-btn"));
    // The copy methods return the notice to show, and showTransientNotice ignores an empty one.
    connect(copyAddress, &QPushButton::clicked, this, [this] { showTransientNotice(m_controller->copyAddress()); });
    connect(copyKey, &QPushButton::clicked, this, [this] { showTransientNotice(m_controller->copyPublicKey()); });
    copyRow->addWidget(copyAddress);
    copyRow->addWidget(copyKey);
    cardLayout->addLayout(copyRow);
    layout->addWidget(m_walletCard);

    m_notice = new QLabel(section);
    m_notice->setObjectName(QStringLiteral("governance-copy-notice"));
    m_notice->hide();
    layout->addWidget(m_notice);

    m_walletMessage = new QLabel(section);
    m_walletMessage->setObjectName(QStringLiteral("governance-wallet-message"));
    m_walletMessage->setWordWrap(true);
    layout->addWidget(m_walletMessage);

    auto *divider = new QFrame(section);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addWidget(heading(zarnTr(QStringLiteral("24 Kelime ile Kurtarma ve Yeniden Erişim Doğrulaması")), section));
    m_recoverInput = new QPlainTextEdit(section);
    m_recoverInput->setObjectName(QStringLiteral("recover-24-words-input"));
    m_recoverInput->setPlaceholderText(zarnTr(QStringLiteral("24 kelimelik kurtarma ifadesini boşlukla ayırarak girin")));
    // Room for three text lines plus 12 pixels: a line spacing of 17 gives 3 * 17 + 12 = 63
    // pixels. The height is fixed, so longer input scrolls inside the box.
    m_recoverInput->setFixedHeight(m_recoverInput->fontMetrics().lineSpacing() * 3 + 12);
    layout->addWidget(m_recoverInput);
    auto *recover = new QPushButton(zarnTr(QStringLiteral("24 Kelime ile Adresi Doğrula / Kurtar")), section);
    recover->setObjectName(QStringLiteral("recover-wallet-btn"));
    // As with the create button, the tab at click time decides which wallet the words are for.
    connect(recover, &QPushButton::clicked, this, [this] {
        m_controller->recover(currentTab() == 2 ? Tab::liquidity : Tab::founder, m_recoverInput->toPlainText());
    });
    layout->addWidget(recover);
    layout->addStretch();
    return section;
}

// Builds the page of the middle tab. Like the wallet section it is created without a parent and is
// owned by the stacked widget once added.
QWidget *ZarnSixWalletCreationPage::buildReserveSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("governance-reserve-section"));
    auto *layout = new QVBoxLayout(section);
    layout->addWidget(heading(zarnTr(QStringLiteral("ZARN Ortak Rezerv Çoklu İmza Cüzdanı (13.000.000 ZARN Politikası)")), section));
    auto *policy = new QLabel(zarnTr(QStringLiteral("Transfer: 3/4 kurucu Ed25519 imzası · Harcama: 4/4 kurucu Ed25519 imzası. "
                                                    "İstemci arayüz kontrolü tek başına güvenlik sayılmaz; doğrulama "
                                                    "zincir/doğrulayıcı seviyesinde yapılır.")),
                              section);
    policy->setWordWrap(true);
    layout->addWidget(policy);

    layout->addWidget(new QLabel(zarnTr(QStringLiteral("Yetkili Testnet Zinciri (Mainnet Kapalı)")), section));
    m_chain = new QComboBox(section);
    m_chain->setObjectName(QStringLiteral("reserve-chain-select"));
    // The chain id travels as item data, separate from the translated label. The controller
    // receives the data and refresh searches by it, so a changed label does not affect the
    // selection.
    m_chain->addItem(zarnTr(QStringLiteral("V5 4-Doğrulayıcı Testnet (zarn-testnet-v5-private-4host)")),
                     QString::fromLatin1(Engine::kV5ChainId));
    m_chain->addItem(zarnTr(QStringLiteral("KW6 Finansal Testnet (zarn-testnet-lab-1)")), QString::fromLatin1(Engine::kLabChainId));
    // QComboBox emits activated for a choice by the user but not for setCurrentIndex, so the
    // selection made in refresh does not come back as a new setChainId call.
    connect(m_chain, &QComboBox::activated, this,
            [this](int index) { m_controller->setChainId(m_chain->itemData(index).toString()); });
    layout->addWidget(m_chain);

    layout->addWidget(new QLabel(zarnTr(QStringLiteral("Ortak Rezerv ZARN1 Adresi")), section));
    m_reserveAddress = new QLineEdit(section);
    m_reserveAddress->setObjectName(QStringLiteral("reserve-address-input"));
    layout->addWidget(m_reserveAddress);
    for (std::size_t i = 0; i < m_founderKeys.size(); ++i) {
        layout->addWidget(new QLabel(zarnTr(QStringLiteral("Kurucu %1 Ed25519 Açık Anahtarı (64 hex)").arg(i + 1)), section));
        m_founderKeys[i] = new QLineEdit(section);
        m_founderKeys[i]->setObjectName(QStringLiteral("founder%1-pubkey-input").arg(i + 1));
        layout->addWidget(m_founderKeys[i]);
    }
    auto *build = new QPushButton(zarnTr(QStringLiteral("3/4 & 4/4 Zincir Çoklu İmza Zarfını Hazırla")), section);
    build->setObjectName(QStringLiteral("build-reserve-multisig-config-btn"));
    // The list has four entries in founder order, with blank fields included as empty strings.
    // Skipping blanks would shift later keys to another founder's place.
    connect(build, &QPushButton::clicked, this, [this] {
        QStringList keys;
        for (QLineEdit *field : m_founderKeys)
            keys << field->text();
        m_controller->prepare(m_reserveAddress->text(), keys);
    });
    layout->addWidget(build);
    m_configHash = selectable(section);
    m_configHash->setObjectName(QStringLiteral("reserve-config-hash-text"));
    layout->addWidget(m_configHash);
    m_reserveMessage = new QLabel(section);
    m_reserveMessage->setObjectName(QStringLiteral("governance-reserve-message"));
    m_reserveMessage->setWordWrap(true);
    layout->addWidget(m_reserveMessage);
    layout->addStretch();
    return section;
}

// Indexes follow the addTab order in the constructor: 0 founders, 1 reserve, 2 liquidity. The
// literals 1 and 2 in this class depend on that order.
int ZarnSixWalletCreationPage::currentTab() const { return m_tabs->currentIndex(); }

// Redraws the page from the controller and the current tab, and may run any number of times. It
// does not write to the editable text fields, so half-typed input survives a tab change or a
// controller update.
void ZarnSixWalletCreationPage::refresh()
{
    const int tab = currentTab();
    const bool liquidity = tab == 2;
    // Three tabs map onto two pages: tab 1 shows page 1, tabs 0 and 2 show page 0.
    m_sections->setCurrentIndex(tab == 1 ? 1 : 0);

    m_walletHeading->setText(
        zarnTr(liquidity ? QStringLiteral("ZARN Likidite Cüzdanı Kurulumu (Bağımsız Anahtar · Yetkisiz Tahsis Kapalı)")
                         : QStringLiteral("Kurucu Cüzdanı Kurulumu (Her Kurucu Kendi Cihazında Bağımsız Oluşturur)")));
    m_chips->setVisible(!liquidity);
    const Role tabRole = m_controller->roleForTab(liquidity ? Tab::liquidity : Tab::founder);
    // The controller's role decides which chip is checked, not the last click. button() returns
    // null for a role that has no chip, and the chips then stay as they are.
    if (QAbstractButton *chip = m_chipGroup->button(static_cast<int>(tabRole)))
        chip->setChecked(true);
    // The object name changes with the tab, so a lookup by name finds the button only under the
    // name of the tab being shown.
    m_createButton->setObjectName(liquidity ? QStringLiteral("create-liquidity-wallet-btn")
                                            : QStringLiteral("create-founder-wallet-btn"));

    const QStringList words = m_controller->generatedWords();
    // The phrase is shown whole or not at all: any count other than 24 hides the box and leaves
    // the grid empty.
    m_mnemonicBox->setVisible(words.size() == 24);
    // takeAt hands over the layout item but deletes neither it nor its label, so both are deleted
    // here. Otherwise labels with earlier words would stay alive as children of the box. This also
    // runs when there are no words, which is how a dropped phrase leaves the widgets.
    while (QLayoutItem *item = m_wordGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (words.size() == 24) {
        // Fills four columns row by row: index 5 becomes word 6 in row 1, column 1, and index 23
        // becomes word 24 in row 5, column 3.
        for (int i = 0; i < words.size(); ++i) {
            auto *chip = new QLabel(QStringLiteral("%1. %2").arg(i + 1).arg(words[i]), m_mnemonicBox);
            chip->setObjectName(QStringLiteral("mnemonic-word-%1").arg(i + 1));
            chip->setStyleSheet(QStringLiteral("QLabel { color: #E6F1FF; border: 1px solid #2A4670; border-radius: 8px; padding: 2px 6px; }"));
            m_wordGrid->addWidget(chip, i / 4, i % 4);
        }
    }

    // Whether the card is visible is a separate answer of the controller, so the texts are filled
    // whenever a wallet exists, even while the card is hidden.
    const auto &wallet = m_controller->derivedWallet();
    m_walletCard->setVisible(m_controller->isDerivedWalletShown());
    if (wallet) {
        m_walletCard->setObjectName(QStringLiteral("created-wallet-") + Engine::roleName(wallet->role));
        m_cardLabel->setText(zarnTr(wallet->label));
        m_cardAddress->setText(zarnTrf(QStringLiteral("Adres: {0}"), {wallet->address}));
        m_cardPublicKey->setText(zarnTrf(QStringLiteral("Açık Anahtar (Ed25519): {0}"), {wallet->publicKeyHex}));
        m_cardPath->setText(zarnTrf(QStringLiteral("Türetme Yolu: {0} · Mainnet: KAPALI · Özel Anahtar Dışa Aktarımı: YASAK"),
                                    {wallet->derivationPath}));
    } else {
        m_walletCard->setObjectName(QStringLiteral("created-wallet"));
        m_cardAddress->clear();
        m_cardPublicKey->clear();
    }
    setMessage(m_walletMessage, m_controller->walletMessage(), m_controller->walletMessageIsError());

    // findData returns -1 for an id that is not in the list. The check keeps the present selection
    // then, since index -1 would blank the box.
    const int chainIndex = m_chain->findData(m_controller->chainId());
    if (chainIndex >= 0)
        m_chain->setCurrentIndex(chainIndex);
    const auto &hash = m_controller->configHash();
    m_configHash->setVisible(hash.has_value());
    m_configHash->setText(hash ? zarnTrf(QStringLiteral("Zincir Yapılandırma Özeti (SHA-256): {0}"), {*hash}) : QString());
    setMessage(m_reserveMessage, m_controller->reserveMessage(), m_controller->reserveMessageIsError());
}

// Shows the text for kNoticeMs milliseconds. An empty text leaves a notice that is already showing
// untouched.
void ZarnSixWalletCreationPage::showTransientNotice(const QString &text)
{
    if (text.isEmpty())
        return;
    m_notice->setText(zarnTr(text));
    m_notice->show();
    // Each timer hides the notice only if its own text is still there. With A shown at 0 s and B
    // at 3 s, A's timer finds B at 4 s and leaves it, and B goes at 7 s. The label is the timer's
    // context object, so the callback is dropped if the label is destroyed first.
    QTimer::singleShot(kNoticeMs, m_notice, [notice = m_notice, text] {
        if (notice->text() == zarnTr(text))
            notice->hide();
    });
}

// Runs on close and on destruction. The reserve address and the founders' public keys are left in
// their fields; only the fields that take recovery words are emptied.
void ZarnSixWalletCreationPage::clearFields()
{
    // The words must not outlive the screen in its text fields.
    for (QLineEdit *field : m_backupFields)
        field->clear();
    m_recoverInput->clear();
    m_controller->dropSecrets();
}

// The order matters: clearFields has the controller drop its secrets, then refresh rebuilds the
// word grid, which clearFields does not touch, from what the controller still holds. By default
// closing a widget only hides it, so its labels would otherwise live on.
void ZarnSixWalletCreationPage::closeEvent(QCloseEvent *event)
{
    clearFields();
    refresh();
    QWidget::closeEvent(event);
}

} // namespace zarn
