/*
 * Builds the withdrawal form once, then keeps it in step with the state object it creates. Edits
 * to coin, recipient, amount and code travel to the state through signals; the state's changed()
 * signal runs render(), which writes texts, colours and visibility back. The sheet does not work
 * out the approval rule itself: it reads view().dual and view().value and draws them. Confirming
 * runs the state's withdraw() as a coroutine, and done() is emitted only if that answers true and
 * the sheet still exists.
 */
#include "records/ui/vault_withdraw_sheet.h"

#include "frame/kit/bottom_sheet.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/coin_logo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Two label pairs for the approval steps. render() picks the second of the biometric pair once
// biometricApproved() is true, and the renewal text of the code pair while a challenge() exists.
const QString kBiometricStart = QStringLiteral("1. Biyometrik Doğrulamayı Başlat");
const QString kBiometricDone = QStringLiteral("1. Biyometrik Doğrulama Tamamlandı ✓");
const QString kCodeCreate = QStringLiteral("2. ZARN TRUST İşlem Onay Kodu Oluştur");
const QString kCodeRenew = QStringLiteral("Yeni ZARN TRUST İşlem Kodu Oluştur");

// Fills a combo box with the page state's coins, each with its logo as icon. The symbol is stored
// twice, as the visible text and as item data; the sheet passes the item data to setCoin(), so the
// visible text could change without affecting the choice.
QComboBox *coinSelector(const QString &name)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setIconSize(QSize(22, 22));
    for (const QString &coin : ZarnSecureVaultPageState::coins()) {
        // The logo widget lives only for this pass: grab() paints it into a pixmap, which the icon
        // keeps. It is resized first because grab() captures the widget at its current size.
        CoinLogo logo(coin, 22);
        logo.resize(22, 22);
        box->addItem(QIcon(logo.grab()), coin, coin);
    }
    return box;
}

} // namespace

ZarnVaultWithdrawSheet::ZarnVaultWithdrawSheet(ZarnSecureVaultPageState *page, QWidget *parent)
    : QWidget(parent), m_page(page), m_state(new ZarnVaultWithdrawSheetState(page, this))
{
    setObjectName(QStringLiteral("vault-withdraw-sheet"));
    // The dual section comes and goes: the form scrolls inside a sheet of fixed height.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(660);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("vault-withdraw-form"));
    // The selectors match only scroll areas and the form by its object name, so the fields and
    // buttons inside keep their own backgrounds. Renaming the form would break the second rule.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } #vault-withdraw-form { background: transparent; }"));
    scroll->setWidget(form);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(form);
    column->setSpacing(10);
    column->addWidget(pageText(zarnTr(QStringLiteral("Kasadan Çek")), 20));
    column->addWidget(pageText(
        zarnTr(QStringLiteral("100 USD ve altı: standart güvenli onay · 100 USD üzeri (veya bölünmüş toplam > 100 USD / doğrulanmamış "
                              "fiyat): Biyometri/Şifre + ZARN TRUST İşleme Bağlı Tek Kullanımlık Onay Kodu zorunludur (SMS/e-posta "
                              "kullanılmaz).")),
        12));

    column->addWidget(pageText(zarnTr(QStringLiteral("Coin seç")), 12));
    m_coin = coinSelector(QStringLiteral("vault-withdraw-coin"));
    column->addWidget(m_coin);
    m_available = pageText(QString(), 13);
    m_available->setObjectName(QStringLiteral("vault-withdraw-available"));
    column->addWidget(m_available);

    column->addWidget(pageText(zarnTr(QStringLiteral("Hedef / Alıcı")), 12));
    // The recipient is read from the state once, here. Unlike amount and code, render() never
    // writes it back, so afterwards it flows only from the field to the state.
    m_recipient = new QLineEdit(m_state->recipient());
    m_recipient->setObjectName(QStringLiteral("vault-withdraw-recipient-field"));
    column->addWidget(m_recipient);

    m_amountLabel = pageText(QString(), 12);
    column->addWidget(m_amountLabel);
    auto *amountRow = new QHBoxLayout;
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("vault-withdraw-amount-field"));
    // An input method hint only shapes the on-screen keyboard and rejects nothing, so the state
    // receives whatever text was typed or pasted. The same holds for the digits hint on the code
    // field.
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountRow->addWidget(m_amount, 1);
    // The button does not touch the amount field: fillMax() works on the state, and the new text
    // reaches the field through render().
    auto *max = new ZarnGlassButton(QStringLiteral("Maks."), {}, [this] { m_state->fillMax(); }, 40);
    max->setObjectName(QStringLiteral("vault-withdraw-max-button"));
    amountRow->addWidget(max);
    column->addLayout(amountRow);

    m_riskBox = new QWidget;
    m_riskBox->setObjectName(QStringLiteral("vault-withdraw-risk-box"));
    // Lets a plain QWidget paint the border that render() sets by style sheet. That sheet selects
    // the box by object name, so the labels inside do not get a border of their own.
    m_riskBox->setAttribute(Qt::WA_StyledBackground, true);
    auto *risk = new QVBoxLayout(m_riskBox);
    m_risk = pageText(QString(), 13);
    m_risk->setObjectName(QStringLiteral("vault-withdraw-risk"));
    m_level = pageText(QString(), 13);
    m_level->setObjectName(QStringLiteral("vault-withdraw-security-level"));
    risk->addWidget(m_risk);
    risk->addWidget(m_level);
    column->addWidget(m_riskBox);

    m_notice = pageText(QString(), 13, true);
    m_notice->setObjectName(QStringLiteral("vault-withdraw-notice"));
    m_notice->setStyleSheet(QStringLiteral("color: #FBBF24;"));
    column->addWidget(m_notice);

    m_dual = new QWidget;
    m_dual->setObjectName(QStringLiteral("vault-withdraw-dual-section"));
    auto *dual = new QVBoxLayout(m_dual);
    dual->setContentsMargins(0, 0, 0, 0);
    // The step buttons hold a guarded pointer, which turns null when the state is destroyed; a
    // click after that does nothing.
    QPointer<ZarnVaultWithdrawSheetState> state = m_state;
    m_biometric = new ZarnGlassButton(kBiometricStart, QStringLiteral("fingerprint"), [state] {
        if (state)
            state->biometricStep();
    });
    m_biometric->setObjectName(QStringLiteral("vault-dual-biometric-button"));
    // Despite its object name, this button sends no message from here: it calls codeStep(), and
    // its label speaks of a one-time approval code.
    m_sms = new ZarnGlassButton(kCodeCreate, QStringLiteral("pin"), [state] {
        if (state)
            state->codeStep();
    });
    m_sms->setObjectName(QStringLiteral("vault-send-sms-button"));
    m_code = new QLineEdit;
    m_code->setObjectName(QStringLiteral("vault-sms-code-field"));
    m_code->setPlaceholderText(zarnTr(QStringLiteral("6 haneli ZARN TRUST işlem onay kodu")));
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    dual->addWidget(m_biometric);
    dual->addWidget(m_sms);
    dual->addWidget(m_code);
    column->addWidget(m_dual);

    auto *confirm = new ZarnGlowButton(QStringLiteral("Kasadan Çek"), QStringLiteral("arrow_upward"), [this] {
        QPointer<ZarnVaultWithdrawSheet> self(this);
        // The sheet is passed as a parameter, not captured, because a coroutine copies its
        // parameters into its own frame. The lambda object is a temporary that is gone after the
        // first suspension, and captures would go with it.
        [](QPointer<ZarnVaultWithdrawSheet> sheet) -> QCoro::Task<void> {
            // Escape leaves the sheet open until the withdrawal has its answer.
            QPointer<ZarnBottomSheet> around = ZarnBottomSheet::around(sheet);
            if (around)
                around->hold();
            auto withdrawing = sheet->m_state->withdraw();
            // The sheet or its surrounding bottom sheet may be destroyed during this wait, so both
            // guarded pointers are tested again below. The hold is released whatever the answer;
            // on false the form stays open for another try.
            const bool closed = co_await std::move(withdrawing);
            if (around)
                around->release();
            if (closed && sheet)
                Q_EMIT sheet->done();
        }(self);
    });
    confirm->setObjectName(QStringLiteral("vault-withdraw-confirm-button"));
    column->addWidget(confirm);
    // Enter walks recipient, amount and (when the dual rule asks for it) the code, then
    // withdraws, as the button does.
    zarnSubmitOnEnter({m_recipient, m_amount, m_code}, confirm);

    connect(m_coin, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            m_state->setCoin(m_coin->itemData(i).toString());
    });
    connect(m_recipient, &QLineEdit::textChanged, m_state, &ZarnVaultWithdrawSheetState::setRecipient);
    connect(m_amount, &QLineEdit::textChanged, m_state, &ZarnVaultWithdrawSheetState::setAmountText);
    connect(m_code, &QLineEdit::textChanged, m_state, &ZarnVaultWithdrawSheetState::setCode);
    connect(m_state, &ZarnVaultWithdrawSheetState::changed, this, &ZarnVaultWithdrawSheet::render);
    // No changed() signal has reached the sheet yet, so this first call fills the labels created
    // empty above and sets the visibility of the notice and the dual section.
    render();
}

void ZarnVaultWithdrawSheet::render()
{
    const auto &v = m_state->view();
    const QString symbol = m_state->coin();
    m_available->setText(zarnTrf(QStringLiteral("Kasada kullanılabilir: {0} {1}"),
                                 QStringList{zarnNumber(v.available, 4), symbol}));
    m_amountLabel->setText(zarnTrf(QStringLiteral("Çekilecek miktar ({0})"), QStringList{symbol}));
    // Written only when different. Typing 12 stores 12 in the state, and the render that follows
    // finds equal texts and leaves the field and its cursor alone. Without the test, each
    // keystroke would reset the cursor. The code field follows the same rule.
    if (m_amount->text() != m_state->amountText())
        m_amount->setText(m_state->amountText());
    if (m_code->text() != m_state->code())
        m_code->setText(m_state->code());
    // An empty value means no verified price, and the text then announces dual approval. Value and
    // level are drawn independently: a value of 40 can still come with dual set, since the form's
    // own text also counts a split total above 100 USD. Without a page the cumulative amount shows
    // as 0.
    if (v.value)
        m_risk->setText(zarnTrf(QStringLiteral("Doğrulanmış değer: ≈ ${0} USD (Kümülatif standart çıkış: ${1})"),
                                {zarnNumber(*v.value, 2),
                                 zarnNumber(m_page ? m_page->engine().cumulativeStandardWithdrawalsUsd() : 0, 2)}));
    else
        m_risk->setText(zarnTr(QStringLiteral("Doğrulanmış fiyat alınamadı → Çift onay (fail-closed) ZORUNLU")));
    if (v.dual) {
        m_level->setText(zarnTr(QStringLiteral("Güvenlik seviyesi: YÜKSEK (Biyometri/Şifre + ZARN TRUST Tek Kullanımlık Onay Kodu zorunlu)")));
        m_level->setStyleSheet(QStringLiteral("color: #FBBF24;"));
        m_riskBox->setStyleSheet(QStringLiteral("#vault-withdraw-risk-box { border: 1px solid #FBBF24; border-radius: 12px; }"));
    } else {
        m_level->setText(zarnTr(QStringLiteral("Güvenlik seviyesi: Standart güvenli onay (≤ 100 USD)")));
        m_level->setStyleSheet(QStringLiteral("color: #4ADE80;"));
        m_riskBox->setStyleSheet(QStringLiteral("#vault-withdraw-risk-box { border: 1px solid #2A4670; border-radius: 12px; }"));
    }
    m_notice->setText(m_state->notice());
    m_notice->setVisible(!m_state->notice().isEmpty());
    // Hiding the section frees its space in the form but clears nothing: a code already typed
    // stays in the field and in the state.
    m_dual->setVisible(v.dual);
    m_biometric->setLabel(m_state->biometricApproved() ? kBiometricDone : kBiometricStart);
    m_sms->setLabel(m_state->challenge() ? kCodeRenew : kCodeCreate);
}

} // namespace zarn
