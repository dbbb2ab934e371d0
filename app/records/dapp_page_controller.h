#pragma once

#include "frame/l10n/deferred_text.h"
#include "records/dapp_policy.h"
#include "signin/observable_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace zarn {

// The dApp sandbox's screen state: the fields and the local session, which ends when
// the vault locks or the page closes.
class DemoDappPageState : public QObject {
    Q_OBJECT
public:
    static const QString kExampleOrigin;

    explicit DemoDappPageState(ZarnObservableValue<bool> &vaultUnlocked, QObject *parent = nullptr);
    ~DemoDappPageState() override;

    bool vaultUnlocked() const { return m_vault && m_vault->value(); }
    ZarnObservableValue<bool> *vaultNotifier() const { return m_vault; }
    const DemoDappSession &session() const { return m_session; }
    // "Bağlantı yok" or "Bağlı DEMO: <origin> · <network>".
    QString sessionLine() const { return shownSessionLine().turkish(); }
    ZarnDeferredText shownSessionLine() const;
    // The outcome of the last action in Turkish; the page shows shownResult().
    QString result() const { return m_result.turkish(); }
    const ZarnDeferredText &shownResult() const { return m_result; }

    QString origin = kExampleOrigin;
    QString message = QStringLiteral("ZARN X demo bağlantı testi");
    QString network = QStringLiteral("ZARN");
    bool explicitApproval = false;

    void connectSession();
    void disconnectSession();
    void preview();

Q_SIGNALS:
    void changed();

private:
    void vaultChanged();

    QPointer<ZarnObservableValue<bool>> m_vault;
    DemoDappSession m_session;
    ZarnDeferredText m_result{QStringLiteral("Bağlantı yok")};
};

} // namespace zarn
