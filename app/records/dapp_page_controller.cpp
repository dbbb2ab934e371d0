/*
 * Keeps a demo dApp connection that exists just as local state, with no network traffic or
 * signature. The screen fills the public fields, DemoDappPolicy decides on them, and the outcome
 * is stored as deferred text before changed() is emitted. Actions do nothing while the vault is
 * locked, and locking it ends the session.
 */
#include "records/dapp_page_controller.h"

namespace zarn {

const QString DemoDappPageState::kExampleOrigin = QStringLiteral("https://dapp.example.org");

DemoDappPageState::DemoDappPageState(ZarnObservableValue<bool> &vaultUnlocked, QObject *parent) : QObject(parent), m_vault(&vaultUnlocked)
{
    connect(&vaultUnlocked, &ZarnObservableSignal::changed, this, &DemoDappPageState::vaultChanged);
}

DemoDappPageState::~DemoDappPageState() { m_session.disconnect(); }

ZarnDeferredText DemoDappPageState::shownSessionLine() const
{
    if (!m_session.connected())
        return ZarnDeferredText(QStringLiteral("Bağlantı yok"));
    return ZarnDeferredText(QStringLiteral("Bağlı DEMO: {0} · {1}"),
                            {ZarnDeferredText::plain(*m_session.origin), ZarnDeferredText::plain(*m_session.network)});
}

void DemoDappPageState::vaultChanged()
{
    if (vaultUnlocked())
        return;
    m_session.disconnect();
    // Approval is withdrawn with the session, so a later connection needs it given anew.
    explicitApproval = false;
    m_result = ZarnDeferredText(QStringLiteral("Kasa kilitlendi; demo bağlantısı iptal edildi."));
    Q_EMIT changed();
}

void DemoDappPageState::connectSession()
{
    if (!vaultUnlocked())
        return;
    const DemoDappDecision decision = DemoDappPolicy::connect(network, origin, explicitApproval, true);
    if (!decision.allowed()) {
        m_result = ZarnDeferredText::list(decision.reasons);
    } else {
        // Stores the canonical form of the origin, not the typed text.
        m_session.connect(DemoDappPolicy::canonicalOrigin(origin).value_or(QString()), network);
        m_result = ZarnDeferredText(QStringLiteral("Yalnızca yerel DEMO bağlantısı onaylandı. Gerçek dApp bağlantısı yok."));
    }
    Q_EMIT changed();
}

void DemoDappPageState::disconnectSession()
{
    if (!vaultUnlocked() || !m_session.connected())
        return;
    m_session.disconnect();
    explicitApproval = false;
    m_result = ZarnDeferredText(QStringLiteral("Demo bağlantısı iptal edildi."));
    Q_EMIT changed();
}

void DemoDappPageState::preview()
{
    if (!vaultUnlocked())
        return;
    // Passes the session's origin and network next to the current fields, so the policy can
    // compare what was connected with what is entered now. Without a session the first two are
    // empty strings.
    const DemoDappDecision decision =
        DemoDappPolicy::messagePreview(m_session.network.value_or(QString()), m_session.origin.value_or(QString()), m_session.connected(),
                                       message, network, origin, true);
    m_result = decision.allowed()
        ? ZarnDeferredText(QStringLiteral("OKUNABİLİR DEMO MESAJ: {0}\nİmza üretilmedi; hiçbir veri gönderilmedi."),
                           {ZarnDeferredText::plain(message)})
        : ZarnDeferredText(QStringLiteral("ENGELLENDİ: {0}"), {ZarnDeferredText::texts(decision.reasons)});
    Q_EMIT changed();
}

} // namespace zarn
