#include "home/ui/send_close_guard.h"

#include "frame/kit/kit_style.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "home/home_state.h"
#include "home/send_flow.h"
#include "home/ui/home.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {

ZarnSendCloseGuard::ZarnSendCloseGuard(ZarnHome &home) : QObject(&home), m_home(home), m_state(&home.state())
{
    setObjectName(QStringLiteral("send-close-guard"));
    // The window is the host's; its close reaches the application's filters first.
    qApp->installEventFilter(this);
}

bool ZarnSendCloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || m_allowed || !m_state || !watched->isWidgetType() || watched != m_home.window())
        return QObject::eventFilter(watched, event);
    if (!sendFlowFor(*m_state).transferInFlight())
        return QObject::eventFilter(watched, event);
    event->ignore();
    if (!m_asking)
        zarnStartDetached(ask(QPointer<QWidget>(static_cast<QWidget *>(watched))), QStringLiteral("home.sendCloseGuard"));
    return true;
}

QCoro::Task<void> ZarnSendCloseGuard::ask(QPointer<QWidget> window)
{
    QPointer<ZarnSendCloseGuard> self(this);
    m_asking = true;
    auto choosing = choose(window);
    const Choice choice = co_await std::move(choosing);
    if (!self)
        co_return;
    if (choice == Choice::whenDone) {
        // The send may have ended while the dialog was up: nothing more to wait for.
        if (m_state && sendFlowFor(*m_state).transferInFlight()) {
            waitForTheEnd(window);
            co_return; // still asking until the send ends
        }
        // From the event loop, as when waiting: not inside the dialog's own signal.
        QMetaObject::invokeMethod(
            this, [this, window] { zarnStartDetached(saveAndClose(window, false), QStringLiteral("home.sendCloseGuard")); },
            Qt::QueuedConnection);
        co_return; // asking until it has closed
    }
    if (choice == Choice::now) {
        auto closing = saveAndClose(window, true);
        co_await std::move(closing);
    }
    if (self)
        m_asking = false;
}

QCoro::Task<ZarnSendCloseGuard::Choice> ZarnSendCloseGuard::choose(QPointer<QWidget> window)
{
    if (!window || !m_state)
        co_return Choice::stay;
    if (!sendFlowFor(*m_state).transferInFlight())
        co_return Choice::whenDone;
    QPointer<QDialog> dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("send-close-dialog"));
    dialog->setModal(true);
    const QString title = zarnTr(QStringLiteral("Gönderim sürüyor"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title, dialog);
    heading->setFont(ZarnKitStyle::textFont(17, 700));
    column->addWidget(heading);
    auto *body = new QLabel(zarnTr(QStringLiteral("Bir transfer şu anda zincire gönderiliyor. Pencereyi şimdi kapatırsanız transfer "
                                                  "sonucu bilinmeyen olarak kaydedilir ve sonucu bir sonraki girişte zincirden okunur.")),
                            dialog);
    body->setObjectName(QStringLiteral("send-close-text"));
    body->setWordWrap(true);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    auto *stay = new QPushButton(zarnTr(QStringLiteral("Vazgeç")), dialog);
    stay->setObjectName(QStringLiteral("send-close-stay"));
    auto *now = new QPushButton(zarnTr(QStringLiteral("Şimdi kapat")), dialog);
    now->setObjectName(QStringLiteral("send-close-now"));
    auto *whenDone = new QPushButton(zarnTr(QStringLiteral("Gönderim bitince kapat")), dialog);
    whenDone->setObjectName(QStringLiteral("send-close-when-done"));
    // Waiting loses nothing: it is what Enter does.
    whenDone->setDefault(true);
    whenDone->setAutoDefault(true);
    stay->setAutoDefault(false);
    now->setAutoDefault(false);
    QObject::connect(stay, &QPushButton::clicked, dialog, [dialog] { dialog->done(int(Choice::stay)); });
    QObject::connect(now, &QPushButton::clicked, dialog, [dialog] { dialog->done(int(Choice::now)); });
    QObject::connect(whenDone, &QPushButton::clicked, dialog, [dialog] { dialog->done(int(Choice::whenDone)); });
    buttons->addStretch(1);
    buttons->addWidget(stay);
    buttons->addWidget(now);
    buttons->addWidget(whenDone);
    column->addLayout(buttons);
    // The send ends while the question is open: the question is void, and the close the
    // user asked for goes ahead as if they had chosen to wait for it.
    // Queued, as the wait below: the send's own steps finish first.
    QMetaObject::Connection ended;
    if (m_state)
        ended = QObject::connect(
            &sendFlowFor(*m_state), &ZarnSendFlow::changed, this,
            [this, dialog] {
                if (dialog && dialog->isVisible() && m_state && !sendFlowFor(*m_state).transferInFlight())
                    dialog->done(int(Choice::whenDone));
            },
            Qt::QueuedConnection);
    dialog->open();
    whenDone->setFocus();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    QObject::disconnect(ended);
    if (dialog)
        dialog->deleteLater();
    // Escape rejects: the window stays.
    if (result == int(Choice::now))
        co_return Choice::now;
    if (result == int(Choice::whenDone))
        co_return Choice::whenDone;
    co_return Choice::stay;
}

void ZarnSendCloseGuard::waitForTheEnd(QPointer<QWidget> window)
{
    if (!m_state)
        return;
    // Queued: the send's own steps finish before the window goes. The transfer's steps
    // are bounded, so it ends with its record written.
    m_waiting = connect(
        &sendFlowFor(*m_state), &ZarnSendFlow::changed, this,
        [this, window] {
            if (!m_state || sendFlowFor(*m_state).transferInFlight())
                return;
            disconnect(m_waiting);
            zarnStartDetached(saveAndClose(window, false), QStringLiteral("home.sendCloseGuard"));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> ZarnSendCloseGuard::saveAndClose(QPointer<QWidget> window, bool recordInFlight)
{
    QPointer<ZarnSendCloseGuard> self(this);
    if (!m_state)
        co_return;
    if (recordInFlight)
        sendFlowFor(*m_state).recordInFlightAsUnsettled();
    auto saving = m_state->saveRecordsNow();
    co_await std::move(saving);
    if (!self)
        co_return;
    m_asking = false;
    close(window);
}

void ZarnSendCloseGuard::close(QPointer<QWidget> window)
{
    m_allowed = true;
    if (window)
        window->close();
}

} // namespace zarn
