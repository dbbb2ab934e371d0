/*
 * Shows the guardian's state on one card and a button for a repair check on another, both painted
 * from a controller the page owns. The constructor builds the widgets once and leaves the changing
 * ones blank; refresh() then fills them from the controller's getters. A tap on the button goes to
 * the controller, and the outcome comes back through its changed signal, which runs refresh()
 * again. The page keeps nothing of its own beyond the controller and the widget pointers.
 */
#include "security/ui/self_healing_status_page.h"

#include "frame/kit/app_bar.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "security/self_healing_status_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zarn {
namespace {

// The extra style lands in the same QLabel rule after the defaults, so a repeated property wins:
// "color: #94A3B8;" replaces #E2E8F0, and the offline box's own border replaces "border: none".
QLabel *label(const QString &text, QWidget *parent, const QString &key, const QString &style = {})
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(key);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("QLabel { color: #E2E8F0; border: none; %1 }").arg(style));
    return l;
}

// The key serves as both object name and selector. QLabel derives from QFrame, so a rule for plain
// QFrame would draw the card's border around the labels inside it as well.
QFrame *card(QWidget *parent, const QString &key)
{
    auto *f = new QFrame(parent);
    f->setObjectName(key);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: #0F172A; border: 1px solid #1E3A5F; border-radius: 14px; }").arg(key));
    // Building the layout with the frame as parent installs it. Callers get it back through
    // layout() and static_cast it to QVBoxLayout, so a change of layout type here must be made at
    // those casts too.
    new QVBoxLayout(f);
    return f;
}

} // namespace

// The controller is a child of the page and is deleted with it. The guardian pointer may be null,
// its default in the header, and is only handed on to the controller.
ZarnSelfHealingStatusPage::ZarnSelfHealingStatusPage(QString accountId, QWidget *parent, ZarnAiSecurityGuardianClient *guardian)
    : QWidget(parent), m_controller(new ZarnSelfHealingStatusController(std::move(accountId), guardian, this))
{
    setObjectName(QStringLiteral("self-healing-status-page"));
    setAccessibleName(QStringLiteral("ZARN Self Healing Status Page"));
    setStyleSheet(QStringLiteral("QWidget#self-healing-status-page { background: #0B1120; }"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new ZarnAppBar(this, QStringLiteral("Sistem Sağlığı ve Guardian")));

    QFrame *guardianCard = card(this, QStringLiteral("sh-guardian-card"));
    auto *g = static_cast<QVBoxLayout *>(guardianCard->layout());
    auto *head = new QHBoxLayout;
    head->addWidget(label(zarnTr(QStringLiteral("AI SECURITY GUARDIAN (SALT OKUNUR)")), guardianCard,
                          QStringLiteral("sh-guardian-heading"), QStringLiteral("font-weight: bold;")),
                    1);
    m_badge = label(QString(), guardianCard, QStringLiteral("sh-guardian-badge"));
    head->addWidget(m_badge);
    g->addLayout(head);
    g->addWidget(label(zarnTr(QStringLiteral("Kontrat: ZARN-AI-SECURITY-GUARDIAN-V2 · CSV-V1")), guardianCard,
                       QStringLiteral("sh-contract-text"), QStringLiteral("color: #94A3B8;")));
    // The endpoint is read once, while the page is being built; refresh() does not touch this
    // line, so a later change shows only on a new page.
    g->addWidget(label(zarnTrf(QStringLiteral("RPC Profili: {0}"), {ZarnTestnetEndpointResolver::preferredEndpoint()}),
                       guardianCard, QStringLiteral("sh-rpc-endpoint-text"), QStringLiteral("color: #94A3B8;")));
    g->addWidget(label(zarnTr(QStringLiteral("Yapay zekâ güvenlik uyarıları yalnızca salt okunur ve güvenilir imzalı kaynaklardan "
                                             "değerlendirilir. Finansal erişim, özel anahtar erişimi, kod değişikliği ve doğrudan "
                                             "komut çalıştırma kesinlikle yasaktır.")),
                       guardianCard, QStringLiteral("sh-guardian-note"), QStringLiteral("color: #94A3B8;")));
    m_offline = label(zarnTr(QStringLiteral("Guardian çevrimdışı — Temel cüzdan güvenliği (Kasa >100 USD çift onay, SMS/E-posta "
                                            "kilitleri, biyometrik ve CSV-V1) kesintisiz çalışmaya devam ediyor.")),
                      guardianCard, QStringLiteral("sh-guardian-offline-box"),
                      QStringLiteral("color: #F59E0B; border: 1px solid #F59E0B; border-radius: 8px; padding: 8px;"));
    g->addWidget(m_offline);
    layout->addWidget(guardianCard);

    QFrame *engineCard = card(this, QStringLiteral("sh-engine-card"));
    auto *e = static_cast<QVBoxLayout *>(engineCard->layout());
    e->addWidget(label(zarnTr(QStringLiteral("KENDİ KENDİNİ ONARMA VE BÜTÜNLÜK KONTROLÜ")), engineCard,
                       QStringLiteral("sh-engine-heading"), QStringLiteral("font-weight: bold;")));
    e->addWidget(label(zarnTr(QStringLiteral("Yalnızca bağlantı, bozulan önbellek, türetilmiş işlem geçmişi, görüntüleme "
                                             "tutarsızlığı, geçici hata ve kesintili senkronizasyon sessizce onarılır.")),
                       engineCard, QStringLiteral("sh-engine-note"), QStringLiteral("color: #94A3B8;")));
    e->addWidget(label(zarnTr(QStringLiteral("Dokunulmaz Güvenlik Alanları: Özel Anahtarlar · 24 Kurtarma Kelimesi · Kullanıcı "
                                             "Bakiyeleri · İşlem Yetkileri · Kasa Güvenliği · Biyometrik Ayarlar · Yetkili "
                                             "Blockchain Kayıtları")),
                       engineCard, QStringLiteral("sh-protected-domains"), QStringLiteral("color: #F59E0B;")));
    // Built with an empty callback; refresh() supplies the real one, depending on whether a check
    // is already running.
    m_run = new ZarnGlowButton(QStringLiteral("Önbellek Bütünlük ve Güvenli Onarım Kontrolü"), QStringLiteral("healing"), {},
                               52, engineCard);
    m_run->setObjectName(QStringLiteral("sh-run-safe-heal-button"));
    e->addWidget(m_run);
    m_resultBox = new QFrame(engineCard);
    m_resultBox->setObjectName(QStringLiteral("sh-heal-result-box"));
    auto *r = new QVBoxLayout(m_resultBox);
    m_resultMessage = label(QString(), m_resultBox, QStringLiteral("sh-heal-result-message"));
    m_resultIntegrity = label(QString(), m_resultBox, QStringLiteral("sh-heal-result-integrity"), QStringLiteral("font-weight: bold;"));
    r->addWidget(m_resultMessage);
    r->addWidget(m_resultIntegrity);
    e->addWidget(m_resultBox);
    layout->addWidget(engineCard);
    layout->addStretch();

    // Order matters: refresh() dereferences every widget member, so the connection comes after all
    // of them exist, and before the guardian is asked, so that a changed signal sent during that
    // call is not lost.
    connect(m_controller, &ZarnSelfHealingStatusController::changed, this, &ZarnSelfHealingStatusPage::refresh);
    refresh();
    // Nothing here waits for the answer. The page is already painted with the controller's
    // starting state, and the returned object is dropped when the constructor ends.
    auto refreshing = m_controller->refreshGuardianReadOnly();
    Q_UNUSED(refreshing);
}

// Rewrites every changing widget from the controller's present state, so it can run any number of
// times and needs no record of what changed.
void ZarnSelfHealingStatusPage::refresh()
{
    const auto &c = *m_controller;
    m_badge->setText(zarnTr(c.badgeText()));
    // The condition groups as (loading or offline) first, so grey wins over whatever the badge
    // says. After that the untranslated text is compared: "Normal" gives green, any other text
    // amber. Comparing the translated text would break the green case in other languages.
    const QString colour = c.guardianLoading() || c.guardianOffline() ? QStringLiteral("#94A3B8")
        : c.badgeText() == QLatin1String("Normal") ? QStringLiteral("#22C55E")
                                                    : QStringLiteral("#F59E0B");
    // Both %1 marks take the same colour, since one arg() call replaces every occurrence of the
    // lowest number.
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 10px; padding: 2px 8px; }").arg(colour));
    m_offline->setVisible(c.guardianOffline());
    // While a check runs the button holds an empty callback, so a second tap cannot start another
    // one. This relies on the controller signalling changed when healing() flips, in both
    // directions.
    m_run->setOnTap(c.healing() ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] {
        auto checking = m_controller->runSafeDerivedHealingCheck();
        Q_UNUSED(checking);
    }));
    const auto &result = c.lastHealingResult();
    // The box stays hidden until there has been a first result, and the optional is read only
    // inside the test below.
    m_resultBox->setVisible(result.has_value());
    if (result) {
        // The border colour and the verdict text both hang on protectedStateIntact alone: true
        // gives #22C55E and the "unchanged" wording, false gives #EF4444 and the "violation"
        // wording, whatever the message says.
        const QString tone = result->protectedStateIntact ? QStringLiteral("#22C55E") : QStringLiteral("#EF4444");
        m_resultBox->setStyleSheet(QStringLiteral("QFrame#sh-heal-result-box { border: 1px solid %1; border-radius: 10px; }").arg(tone));
        // The engine reports in Turkish.
        m_resultMessage->setText(zarnTr(result->message));
        // The verdict is translated on its own and then put into the translated template, so the
        // two phrases are separate entries for translation.
        m_resultIntegrity->setText(zarnTrf(QStringLiteral("Bağımsız Ön/Son Bütünlük: {0}"),
                                           {zarnTr(result->protectedStateIntact ? QStringLiteral("KORUNAN VARLIKLAR DEĞİŞMEDİ")
                                                                                : QStringLiteral("İHLAL ALGILANDI"))}));
    }
}

} // namespace zarn
