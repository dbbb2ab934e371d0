/*
 * Builds a page of four cards and keeps it in step with one controller. The constructor makes the
 * widgets once, wires their input to the controller and connects the controller's changed signal
 * to refresh(). After that, data moves in a circle: a chip click, an edit of the phrase or a
 * button tap calls the controller, and refresh() copies the controller's state back into the
 * widgets. Apart from the controller, the page keeps only widget pointers, so anything that can
 * vary while it is open has to be set in refresh().
 */
#include "accounts/ui/secure_verification_page.h"

#include "accounts/ui/second_factor_page_kit.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn {

namespace {

constexpr int kMaxContentWidth = kZarnReadableWidth;
constexpr int kRowLabelWidth = 110;

using namespace factor_page;

// Fixed pitch gives each hex digit the same width, so keys, digests and proofs are easier to
// compare by eye.
QLabel *monospace(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setWordWrap(true);
    return label;
}

} // namespace

// The controller is created before the widgets because the first card reads its assessment while
// it is being built. As a child of the page it is destroyed with it. The account id and client are
// moved into it, so the body must not read those two parameters.
ZarnSecureVerificationPage::ZarnSecureVerificationPage(QString accountId, QWidget *parent,
                                                       std::shared_ptr<ZarnSecureVerificationClient> client)
    : QWidget(parent), m_controller(new ZarnSecureVerificationController(std::move(accountId), std::move(client), this))
{
    setObjectName(QStringLiteral("sv-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Secure Verification Page"));
    QVBoxLayout *column = scrollingColumn(this, "ZARN Güvenli Doğrulama", kMaxContentWidth);

    // Device key and platform protection.
    QWidget *hardware = addCard(column, QStringLiteral("sv-hardware-card"));
    auto *hardwareLayout = new QVBoxLayout(hardware);
    auto *head = new QHBoxLayout;
    head->addWidget(new ZarnIconBadge(QStringLiteral("verified_user"), 36, {}, hardware));
    head->addWidget(heading("KRİPTOGRAFİK CİHAZ DOĞRULAMA", hardware), 1);
    auto *chip = new QLabel(zarnTr(QString::fromUtf8("Şifreli Yerel")), hardware);
    chip->setObjectName(QStringLiteral("sv-protection-chip"));
    chip->setStyleSheet(QStringLiteral("QLabel { color: #F59E0B; border: 1px solid #F59E0B; border-radius: 8px; padding: 2px 8px; }"));
    head->addWidget(chip);
    hardwareLayout->addLayout(head);
    // Both assessment texts are read once, here. refresh() leaves them alone, so the page treats
    // the assessment as fixed for its lifetime. The protection label is translated on its own
    // before it fills {0} in the translated pattern.
    const auto &assessment = m_controller->assessment();
    auto *platform = paragraph(zarnTrf(QString::fromUtf8("Donanım katmanı: {0}"), {zarnTr(assessment.protectionLabel)}), hardware);
    platform->setObjectName(QStringLiteral("sv-platform-label"));
    hardwareLayout->addWidget(platform);
    auto *description = paragraph(zarnTr(assessment.description), hardware);
    description->setObjectName(QStringLiteral("sv-platform-description"));
    hardwareLayout->addWidget(description);
    auto *keyFrame = new QFrame(hardware);
    keyFrame->setObjectName(QStringLiteral("sv-device-pubkey-frame"));
    // The border is bound to the frame's object name because QLabel is itself a QFrame: a plain
    // QFrame selector would also draw a box around the icon and the key text. The QLabel rule then
    // colours both children.
    keyFrame->setStyleSheet(QStringLiteral("#sv-device-pubkey-frame { border: 1px solid #2A4670; border-radius: 10px; }"
                                           " QLabel { color: #E6F1FF; }"));
    auto *keyRow = new QHBoxLayout(keyFrame);
    auto *keyIcon = new QLabel(ZarnKitIcons::glyph(QStringLiteral("key")), keyFrame);
    keyIcon->setFont(ZarnKitIcons::font(18));
    keyRow->addWidget(keyIcon);
    m_deviceKey = monospace(keyFrame);
    m_deviceKey->setObjectName(QStringLiteral("sv-device-pubkey-text"));
    keyRow->addWidget(m_deviceKey, 1);
    hardwareLayout->addWidget(keyFrame);
    hardwareLayout->addWidget(paragraph(
        tr8("SMS sağlayıcısından bağımsız kriptografik cihaz doğrulama katmanıdır. Mevcut SMS ve E-posta güvenlik kilitleri "
            "korunur; Mainnet kilitlidir."),
        hardware));

    // Factors.
    QWidget *factors = addCard(column, QStringLiteral("sv-factors-card"));
    auto *factorsLayout = new QVBoxLayout(factors);
    factorsLayout->addWidget(heading("BAĞIMSIZ İKİNCİ FAKTÖR VE CİHAZ KATMANLARI", factors));
    auto *warning = paragraph(tr8("Aynı cihazdaki Parmak İzi + Yüz Tanıma + Parola kontrolleri birbirini güçlendirir ancak "
                                  "bağımsız ikinci faktör sayılmaz."),
                              factors);
    warning->setStyleSheet(QStringLiteral("QLabel { color: #F59E0B; }"));
    factorsLayout->addWidget(warning);
    auto *chips = new QHBoxLayout;
    const struct {
        Choice choice;
        const char *label;
        const char *name;
    } chipDefs[] = {{Choice::noneSinglePhone, "Tek Telefon", "sv-2fa-single-phone"},
                    {Choice::hardwareKey, "Harici Donanım Anahtarı", "sv-2fa-hwkey"},
                    {Choice::secondaryDevice, "İkinci Cihaz", "sv-2fa-second-device"},
                    {Choice::multisig, "Çoklu İmza (2/3)", "sv-2fa-multisig"}};
    // Labels are UTF-8 and go through translation, while the object names are plain ASCII
    // identifiers and stay as they are in every language.
    for (const auto &def : chipDefs) {
        auto *button = new QPushButton(tr8(def.label), factors);
        button->setObjectName(QString::fromLatin1(def.name));
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral("QPushButton { color: #E6F1FF; background: #15294A; border: 1px solid #2A4670;"
                                             " border-radius: 12px; padding: 4px 10px; }"
                                             " QPushButton:checked { color: #04111F; background: #22D3EE; }"));
        // The click handler outlives this constructor, and def refers to an element of a local
        // array, so the choice is copied out and captured by value.
        const Choice choice = def.choice;
        connect(button, &QPushButton::clicked, this, [this, choice] { m_controller->selectChoice(choice); });
        chips->addWidget(button);
        // The enum value cast to int is the key; refresh() applies the same cast to the
        // controller's choice to find the chip to check.
        m_chips.insert(static_cast<int>(choice), button);
    }
    factorsLayout->addLayout(chips);
    factorsLayout->addWidget(paragraph(
        tr8("Tek telefonlu kullanıcılar: Günlük kullanımda sürekli tek kullanımlık kod girmeden cihaz anahtarıyla devam eder; "
            "yüksek riskli işlemlerde harici FIDO2 anahtarı, çoklu imza veya mevcut Kasa çift onay koruması uygulanır."),
        factors));

    // Transaction-bound approval.
    QWidget *tx = addCard(column, QStringLiteral("sv-tx-approval-card"));
    auto *txLayout = new QVBoxLayout(tx);
    txLayout->addWidget(heading("İŞLEM-BAĞLI KRİPTOGRAFİK ONAY", tx));
    txLayout->addWidget(paragraph(
        tr8("Alıcı, varlık, miktar, komisyon, ağ ve işlem kimliği tek bir SHA-256 özetine bağlanıp Ed25519 ile imzalanır. "
            "Onay sonrası tek bir karakter değişirse imza geçersiz olur."),
        tx));
    // The demonstration payload does not change, so its five rows are filled here (grid rows 0 to
    // 4) and refresh() has no part in them.
    const ZarnTxApprovalPayload demo = ZarnSecureVerificationController::demonstrationPayload();
    auto *grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, kRowLabelWidth);
    const std::pair<const char *, QString> rows[] = {
        {"Alıcı", ZarnSecureVerificationController::shortHex(demo.recipient)},
        {"Varlık / Miktar", demo.amount + QLatin1Char(' ') + demo.asset},
        {"Komisyon", demo.fee},
        {"Ağ", zarnTr(demo.network)}, // the payload keeps it in Turkish
        {"İşlem Kimliği", demo.txId}};
    int row = 0;
    for (const auto &[label, value] : rows) {
        auto *name = new QLabel(tr8(label), tx);
        name->setFixedWidth(kRowLabelWidth);
        auto *shown = new QLabel(tx);
        // The label is created empty first because the text is measured with its own font. A value
        // 500 pixels wide is cut with an ellipsis to fit 360, while a shorter one stays whole. The
        // tooltip carries the uncut string, which for the recipient is the form shortHex()
        // returned.
        shown->setText(shown->fontMetrics().elidedText(value, Qt::ElideRight, 360));
        shown->setToolTip(value);
        grid->addWidget(name, row, 0);
        grid->addWidget(shown, row, 1);
        ++row;
    }
    txLayout->addLayout(grid);
    // The empty third argument is the tap callback. refresh() supplies it, since it depends on
    // whether the controller is busy.
    m_approveButton = new ZarnGlowButton(QString::fromUtf8("İşlem-Bağlı Kriptografik Onay Oluştur"), QStringLiteral("draw"), {},
                                         52, tx);
    m_approveButton->setObjectName(QStringLiteral("sv-test-tx-approval-button"));
    txLayout->addWidget(m_approveButton);
    m_approvalBox = new QFrame(tx);
    m_approvalBox->setObjectName(QStringLiteral("sv-tx-approval-result"));
    auto *boxLayout = new QVBoxLayout(m_approvalBox);
    m_approvalTitle = new QLabel(m_approvalBox);
    m_approvalTitle->setObjectName(QStringLiteral("sv-tx-approval-title"));
    m_approvalClass = new QLabel(m_approvalBox);
    m_approvalClass->setObjectName(QStringLiteral("sv-tx-approval-class"));
    m_approvalDigest = monospace(m_approvalBox);
    m_approvalDigest->setObjectName(QStringLiteral("sv-tx-approval-digest"));
    m_approvalProof = monospace(m_approvalBox);
    m_approvalProof->setObjectName(QStringLiteral("sv-tx-approval-proof"));
    for (QLabel *l : {m_approvalTitle, m_approvalClass, m_approvalDigest, m_approvalProof})
        boxLayout->addWidget(l);
    // Hidden until refresh() finds an approval in the controller.
    m_approvalBox->hide();
    txLayout->addWidget(m_approvalBox);

    // Device-authority recovery.
    QWidget *recovery = addCard(column, QStringLiteral("sv-recovery-card"));
    auto *recoveryLayout = new QVBoxLayout(recovery);
    recoveryLayout->addWidget(heading("CİHAZ KAYBI YETKİ KURTARMA (24 KELİME)", recovery));
    recoveryLayout->addWidget(paragraph(
        tr8("24 kelimelik BIP-39 kurtarma ifadeniz yalnızca bu cihazda yerel olarak doğrulanır; hiçbir sunucuya gönderilmez. "
            "Doğrulama sonrası eski cihaz anahtarı iptal edilir ve yeni cihaz anahtarı oluşturulur."),
        recovery));
    recoveryLayout->addWidget(new QLabel(tr8("24 Kelimelik BIP-39 Kurtarma İfadesi"), recovery));
    m_phraseField = recoveryPhraseField(QStringLiteral("sv-device-recovery-field"), recovery);
    m_phraseField->setPlaceholderText(tr8("kelime1 kelime2 ... kelime24"));
    // Each edit sends the whole text to the controller, which makes the controller's copy the one
    // that refresh() compares against.
    connect(m_phraseField, &QPlainTextEdit::textChanged, this,
            [this] { m_controller->setPhraseText(m_phraseField->toPlainText()); });
    recoveryLayout->addWidget(m_phraseField);
    m_recoveryButton = new ZarnGlowButton(QString::fromUtf8("Yerel 24 Kelime ile Cihaz Yetkisini Yenile"),
                                          QStringLiteral("restore"), {}, 52, recovery);
    m_recoveryButton->setObjectName(QStringLiteral("sv-device-recovery-button"));
    recoveryLayout->addWidget(m_recoveryButton);
    m_recoveryResult = resultLabel(QStringLiteral("sv-device-recovery-result"), recovery);
    recoveryLayout->addWidget(m_recoveryResult);
    column->addStretch();

    // This must follow the creation of all widgets, because refresh() dereferences them without
    // null checks. The first refresh() fills in the starting state, and the key is loaded last so
    // that a change signalled during loading already reaches the page.
    connect(m_controller, &ZarnSecureVerificationController::changed, this, &ZarnSecureVerificationPage::refresh);
    refresh();
    m_controller->loadDeviceKey();
}

// Redraws everything variable from the controller, whatever caused the change. It may be entered
// again through the phrase field's signal, so each step must give the same result when repeated.
void ZarnSecureVerificationPage::refresh()
{
    const bool idle = !m_controller->busy();
    m_deviceKey->setText(m_controller->loading()
                             ? zarnTr(QString::fromUtf8("Cihaz Ed25519 açık anahtarı hazırlanıyor…"))
                             : zarnTrf(QStringLiteral("Cihaz Anahtarı (Ed25519): {0}"),
                                       {ZarnSecureVerificationController::shortHex(m_controller->deviceKey())}));
    // A click toggles a checkable button by itself; this loop brings the chips back in line with
    // the controller's choice. setChecked() does not emit clicked, so it cannot call
    // selectChoice() again.
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setChecked(it.key() == static_cast<int>(m_controller->choice()));

    // While the controller is busy the button gets an empty callback, so a tap cannot start a
    // second run. The same flag gates the recovery button below, so the two actions also exclude
    // each other. The explicit Callback gives the conditional one type, as a bare lambda and
    // nullptr have none in common.
    m_approveButton->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->runTxBoundApprovalPreview(); }) : nullptr);
    if (const auto &approval = m_controller->approval()) {
        // A verdict that is not there yet counts as not verified, so an approval is shown in green
        // only after an explicit true.
        const bool verified = m_controller->verified().value_or(false);
        m_approvalBox->setStyleSheet(verified
                                         ? QStringLiteral("#sv-tx-approval-result { border: 1px solid #22C55E; border-radius: 10px; }"
                                                          " QLabel { color: #22C55E; }")
                                         : QStringLiteral("#sv-tx-approval-result { border: 1px solid #EF4444; border-radius: 10px; }"
                                                          " QLabel { color: #EF4444; }"));
        m_approvalTitle->setText(zarnTr(verified ? QString::fromUtf8("Ed25519 İşlem-Bağlı İmza Doğrulandı")
                                                 : QString::fromUtf8("İmza Doğrulaması Başarısız")));
        // Any class other than trueIndependentSecondFactor is worded as a same-device layer, so a
        // newly added class would fall on that side unless it is handled here.
        const bool independent = approval->factorClass == ZarnFactorIndependenceClass::trueIndependentSecondFactor;
        m_approvalClass->setText(zarnTrf(QString::fromUtf8("Faktör Sınıfı: {0}"),
                                         {zarnTr(independent ? QString::fromUtf8("Bağımsız İkinci Faktör (2FA)")
                                                             : QString::fromUtf8("Yalnızca Aynı Cihaz Katmanı (Bağımsız 2FA Değil)"))}));
        m_approvalDigest->setText(
            zarnTrf(QString::fromUtf8("Özet (SHA-256): {0}"), {ZarnSecureVerificationController::shortHex(approval->digestHex)}));
        // The co-signature is optional. Without one the label is hidden, and text from an earlier
        // approval may remain in it unseen.
        m_approvalProof->setVisible(approval->coSignProof.has_value());
        if (approval->coSignProof)
            m_approvalProof->setText(
                zarnTrf(QString::fromUtf8("Eş-İmza Kanıtı: {0}"), {ZarnSecureVerificationController::shortHex(*approval->coSignProof)}));
        m_approvalBox->show();
    } else {
        m_approvalBox->hide();
    }

    // Writing only on a difference matters twice: setPlainText() moves the cursor to the start and
    // clears the undo history, which would disrupt typing, and it emits textChanged, which calls
    // back into the controller. Once both sides match, the circle ends.
    if (m_phraseField->toPlainText() != m_controller->phraseText())
        m_phraseField->setPlainText(m_controller->phraseText());
    m_recoveryButton->setOnTap(idle ? ZarnKitButton::Callback([this] { m_controller->runDeviceLossRecovery(); }) : nullptr);
    // The message is passed on as the controller gives it, because showResult() does the
    // translating.
    if (const auto &r = m_controller->recoveryResult())
        showResult(m_recoveryResult, r->ok, r->message);
    else
        m_recoveryResult->hide();
}

} // namespace zarn
