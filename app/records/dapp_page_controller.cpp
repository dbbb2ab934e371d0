#include "records/dapp_page_controller.h"

namespace zarn {

const QString DemoDappPageState::kExampleOrigin = QStringLiteral("https://dapp.example.org");

DemoDappPageState::DemoDappPageState(ZarnObservableValue<bool> &vaultUnlocked, QObject *parent) : QObject(parent), m_vault(&vaultUnlocked)
{
    connect(&vaultUnlocked, &ZarnObservableSignal::changed, this, &DemoDappPageState::vaultChanged);
}

DemoDappPageState::~DemoDappPageState() { m_session.disconnect(); }

QString DemoDappPageState::sessionLine() const
{
    if (!m_session.connected())
        return QStringLiteral("Bağlantı yok");
    return QStringLiteral("Bağlı DEMO: %1 · %2").arg(*m_session.origin, *m_session.network);
}

void DemoDappPageState::vaultChanged()
{
    if (vaultUnlocked())
        return;
    m_session.disconnect();
    explicitApproval = false;
    m_result = QStringLiteral("Kasa kilitlendi; demo bağlantısı iptal edildi.");
    Q_EMIT changed();
}

void DemoDappPageState::connectSession()
{
    if (!vaultUnlocked())
        return;
    const DemoDappDecision decision = DemoDappPolicy::connect(network, origin, explicitApproval, true);
    if (!decision.allowed()) {
        m_result = decision.reasons.join(QStringLiteral(" · "));
    } else {
        m_session.connect(DemoDappPolicy::canonicalOrigin(origin).value_or(QString()), network);
        m_result = QStringLiteral("Yalnızca yerel DEMO bağlantısı onaylandı. Gerçek dApp bağlantısı yok.");
    }
    Q_EMIT changed();
}

void DemoDappPageState::disconnectSession()
{
    if (!vaultUnlocked() || !m_session.connected())
        return;
    m_session.disconnect();
    explicitApproval = false;
    m_result = QStringLiteral("Demo bağlantısı iptal edildi.");
    Q_EMIT changed();
}

void DemoDappPageState::preview()
{
    if (!vaultUnlocked())
        return;
    const DemoDappDecision decision =
        DemoDappPolicy::messagePreview(m_session.network.value_or(QString()), m_session.origin.value_or(QString()), m_session.connected(),
                                       message, network, origin, true);
    m_result = decision.allowed() ? QStringLiteral("OKUNABİLİR DEMO MESAJ: ") + message
                                        + QStringLiteral("\nİmza üretilmedi; hiçbir veri gönderilmedi.")
                                  : QStringLiteral("ENGELLENDİ: ") + decision.reasons.join(QStringLiteral(" · "));
    Q_EMIT changed();
}

} // namespace zarn
