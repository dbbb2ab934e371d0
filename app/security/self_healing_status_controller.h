#pragma once

#include "security/ai_security_guardian_client.h"
#include "security/self_healing_engine.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// The guardian's read-only state and one guarded repair of the derived cache.
class ZarnSelfHealingStatusController : public QObject {
    Q_OBJECT
public:
    // No guardian: the system's client over the synthetic feed.
    explicit ZarnSelfHealingStatusController(QString accountId, ZarnAiSecurityGuardianClient *guardian = nullptr,
                                             QObject *parent = nullptr);

    QString accountId() const { return m_accountId; }
    bool guardianLoading() const { return m_guardianLoading; }
    const std::optional<ZarnGuardianEvaluationResult> &guardianResult() const { return m_guardianResult; }
    // "Kontrol…", "Uyarı Var" or "Normal".
    QString badgeText() const;
    bool guardianOffline() const { return m_guardianResult && m_guardianResult->guardianOffline; }
    bool healing() const { return m_healing; }
    const std::optional<ZarnSelfHealingResult> &lastHealingResult() const { return m_lastHealing; }
    const ZarnSelfHealingDerivedStore &derivedStore() const { return *m_store; }

    // A guardian that throws counts as offline: it cannot vouch for anything.
    QCoro::Task<void> refreshGuardianReadOnly();
    // Nothing while a check runs.
    QCoro::Task<void> runSafeDerivedHealingCheck();

Q_SIGNALS:
    void changed();

private:
    QString m_accountId;
    ZarnAiSecurityGuardianClient *m_guardian;
    // Shared with a running check, which may outlive the page.
    std::shared_ptr<ZarnWalletSelfHealingEngine> m_engine;
    std::shared_ptr<ZarnSelfHealingDerivedStore> m_store;
    bool m_guardianLoading = true;
    std::optional<ZarnGuardianEvaluationResult> m_guardianResult;
    bool m_healing = false;
    std::optional<ZarnSelfHealingResult> m_lastHealing;
};

} // namespace zarn
