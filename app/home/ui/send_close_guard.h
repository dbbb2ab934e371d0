#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QWidget;

namespace zarn {

class ZarnHome;
class ZarnHomeState;

// Stands between the window's close and a signed transfer whose answer has not come
// back: the window stays and the user chooses to close once the send ends (its record
// written), to close now (the transfer recorded as "unknown", settled from the chain
// on the next start) or to stay.
class ZarnSendCloseGuard final : public QObject {
    Q_OBJECT
public:
    explicit ZarnSendCloseGuard(ZarnHome &home);
    bool asking() const { return m_asking; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Choice { stay, whenDone, now };
    QCoro::Task<void> ask(QPointer<QWidget> window);
    QCoro::Task<Choice> choose(QPointer<QWidget> window);
    void waitForTheEnd(QPointer<QWidget> window);
    QCoro::Task<void> saveAndClose(QPointer<QWidget> window, bool recordInFlight);
    void close(QPointer<QWidget> window);

    ZarnHome &m_home;
    QPointer<ZarnHomeState> m_state;
    bool m_asking = false;
    bool m_allowed = false;
    QMetaObject::Connection m_waiting;
};

} // namespace zarn
