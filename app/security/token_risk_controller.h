#pragma once

#include "security/token_risk_policy.h"

#include <QObject>
#include <QString>

#include <vector>

namespace zarn {

// Six made-up token scenarios and one made-up unlimited allowance. Reads and writes
// nothing outside itself.
class ZarnTokenRiskController : public QObject {
    Q_OBJECT
public:
    struct Scenario {
        QString menuLabel;
        TokenRiskReport report;
    };

    explicit ZarnTokenRiskController(QObject *parent = nullptr);

    static const std::vector<Scenario> &scenarios();
    int selectedIndex() const { return m_selected; }
    const Scenario &selected() const { return scenarios()[std::size_t(m_selected)]; }
    // An index outside the six keeps the current one.
    void select(int index);
    QString routerLine() const;
    bool revoked() const { return m_revoked; }
    // One way: once revoked, every scenario shows it.
    void revoke();

Q_SIGNALS:
    void changed();

private:
    int m_selected = 0;
    bool m_revoked = false;
};

} // namespace zarn
