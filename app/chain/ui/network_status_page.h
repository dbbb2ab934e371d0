#pragma once

#include <QMap>
#include <QWidget>

#include <functional>

namespace zarn {

class NetworkStatusController;
class ZarnGlassRow;
class ZarnGlowButton;

// Read-only liveness of the own test node and the public networks, and the entry to
// the balance pages, the signed transfer page and the multichain addresses notice.
class DemoNetworkStatusPage : public QWidget {
    Q_OBJECT
public:
    explicit DemoNetworkStatusPage(QWidget *parent = nullptr);
    NetworkStatusController *controller() const { return m_controller; }

    // What the status line shows as its symbol (icon name).
    static QString publicSymbol(const QString &status);
    static QString ownNetworkSymbol(const QString &status);

private:
    void render();

    NetworkStatusController *m_controller;
    ZarnGlowButton *m_check = nullptr;
    ZarnGlowButton *m_checking = nullptr;
    QMap<QString, ZarnGlassRow *> m_rows;
    QWidget *m_rowsBox = nullptr;
};

} // namespace zarn
