#pragma once

#include "frame/ui/gate_callbacks.h"

#include <QWidget>

class QLabel;

namespace zarn {

// Placeholder of the home screen: shows which tab it was asked to open first.
class ZarnHome final : public QWidget {
    Q_OBJECT
public:
    ZarnHome(ZarnConfirm confirm, ZarnOnLock onLock, int initialTabIndex, QWidget *parent = nullptr);

    int initialTabIndex() const { return m_initialTabIndex; }
    const ZarnConfirm &confirm() const { return m_confirm; }
    const ZarnOnLock &onLock() const { return m_onLock; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    ZarnConfirm m_confirm;
    ZarnOnLock m_onLock;
    int m_initialTabIndex;
    QLabel *m_label;
};

} // namespace zarn
