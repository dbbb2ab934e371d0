#pragma once

#include "frame/l10n/deferred_text.h"
#include "records/permission_manager.h"
#include "records/record_tasks.h"
#include "signin/observable_value.h"
#include "wallet/store/secure_key_value_store.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn {

class Clock;
class DemoSecurityLogStore;

// The permission centre's screen state: the fields, the grants of the manager and
// its security log, loaded through the vault identity and saved in order. Nothing is
// written unless the log loaded, and nothing after the vault locked.
class DemoPermissionPageState : public QObject {
    Q_OBJECT
public:
    static const QString kExampleOrigin;

    DemoPermissionPageState(ZarnObservableValue<bool> &vaultUnlocked, SecureKeyValueStore store = {},
                            std::shared_ptr<Clock> clock = nullptr, QObject *parent = nullptr);
    ~DemoPermissionPageState() override;

    // A plain decimal number; anything else is not a number (refused by the checks).
    static double parseNumber(const QString &text);
    // Local date and time as "yyyy-MM-dd HH:mm:ss.zzz".
    static QString dateText(const DemoTime &time);

    bool vaultUnlocked() const { return m_vault && m_vault->value(); }
    DemoPermissionManager &manager() { return m_manager; }
    const DemoPermissionManager &manager() const { return m_manager; }
    bool logsReady() const { return m_logsReady; }
    // The log's state and the outcome of the last action in Turkish; the page shows the
    // deferred texts.
    QString logStatus() const { return m_logStatus.turkish(); }
    QString result() const { return m_result.turkish(); }
    const ZarnDeferredText &shownLogStatus() const { return m_logStatus; }
    const ZarnDeferredText &shownResult() const { return m_result; }
    int savesDone() const { return m_savesDone; }

    QString origin;
    QString amount = QStringLiteral("25");
    QString balance = QStringLiteral("100");
    QString limit = QStringLiteral("50");
    QString asset = QStringLiteral("ZARN");
    DemoPermissionDuration duration = DemoPermissionDuration::session;
    QSet<DemoPermissionScope> scopes{DemoPermissionScope::viewAddress, DemoPermissionScope::previewMessage,
                                     DemoPermissionScope::simulateTransaction};
    bool explicitApproval = false;
    bool suspiciousContract = false;
    bool unlimitedAllowance = false;

    QCoro::Task<void> loadLogs();
    void approve();
    void simulate(const DemoPermissionManager::GrantPtr &grant);
    void revoke(const QString &id);
    void revokeAll();

Q_SIGNALS:
    void changed();

private:
    void vaultChanged();
    void persist(QList<DemoSecurityEvent> events);
    void setStatus(const ZarnDeferredText &status);

    QPointer<ZarnObservableValue<bool>> m_vault;
    SecureKeyValueStore m_store;
    DemoPermissionManager m_manager;
    std::shared_ptr<DemoSecurityLogStore> m_log;
    std::shared_ptr<record_tasks::Completion> m_saveTail = record_tasks::Completion::finished();
    bool m_logsReady = false;
    ZarnDeferredText m_logStatus;
    ZarnDeferredText m_result{QStringLiteral("Henüz izin verilmedi.")};
    int m_savesDone = 0;
};

} // namespace zarn
