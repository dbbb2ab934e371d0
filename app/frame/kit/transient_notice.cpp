/*
 * Shows a short message as an overlay near the bottom of a window, with at most one live notice
 * per window when opened through show(). The constructor builds the row, starts the timed hiding
 * unless the notice is persistent, and shows itself. The timer, the close button, the action
 * button and a replacing notice all end in dismiss(), which marks the notice before its deferred
 * deletion. An event filter on the window keeps the notice in place while the window is resized.
 */
#include "frame/kit/transient_notice.h"

#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace zarn {

namespace {
// current() finds notices by this name and the style sheet in the constructor spells it out again,
// so all of them must change together.
constexpr char kNoticeName[] = "zarn-transient-notice";
}

ZarnTransientNotice::ZarnTransientNotice(QWidget *window, const QString &text, Options options)
    : QFrame(window), m_options(std::move(options))
{
    setObjectName(QString::fromLatin1(kNoticeName));
    setAttribute(Qt::WA_StyledBackground, true);
    const QString textColor = m_options.amber ? QStringLiteral("#FBBF24") : QStringLiteral("#E6EDF5");
    setStyleSheet(QStringLiteral("#zarn-transient-notice { background: #15294A; border: 1px solid #2A4670; border-radius: 12px; }"
                                 "#zarn-transient-notice QLabel { color: %1; }")
                      .arg(textColor));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(10);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("zarn-transient-notice-text"));
    m_label->setWordWrap(true);
    m_label->setFont(ZarnKitStyle::textFont(14, 500));
    row->addWidget(m_label, 1);
    if (!m_options.actionLabel.isEmpty()) {
        auto *action = new ZarnGlassButton(m_options.actionLabel, {}, [this] { triggerAction(); }, 36, this);
        action->setObjectName(QStringLiteral("zarn-transient-notice-action"));
        row->addWidget(action);
    }
    if (m_options.persistent) {
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("zarn-transient-notice-dismiss"));
        close->setText(QStringLiteral("×"));
        close->setToolTip(zarnTr(QStringLiteral("Kapat")));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, &ZarnTransientNotice::dismiss);
        row->addWidget(close);
    } else {
        // The display time runs on the clock seam; a notice replaced earlier is gone by then.
        auto hideLater = [](QPointer<ZarnTransientNotice> notice, std::shared_ptr<Clock> clock, int ms) -> QCoro::Task<void> {
            co_await clock->sleep(std::chrono::milliseconds(ms));
            // The notice may have been deleted during the sleep; the QPointer is null then. If it
            // was only dismissed, dismiss() returns early.
            if (notice)
                notice->dismiss();
        };
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine's frame. They therefore outlive both this constructor and the lambda
        // object.
        zarnStartDetached(hideLater(QPointer<ZarnTransientNotice>(this), Platform::clockPtr(), m_options.displayMs),
                          QStringLiteral("kit.notice"));
    }
    // The notice is in no layout of the window, so it has to watch for resizes itself.
    window->installEventFilter(this);
    place();
    raise();
    // Qualified because the static show() of this class hides the inherited one.
    QFrame::show();
}

ZarnTransientNotice *ZarnTransientNotice::show(QWidget *host, const QString &text, Options options)
{
    if (!host)
        return nullptr;
    QWidget *window = host->window();
    // The old notice goes first, so two never overlap. The new one is owned by the window and
    // deletes itself after dismissal, so callers should not keep the returned pointer unguarded.
    dismissCurrent(window);
    return new ZarnTransientNotice(window, text, std::move(options));
}

ZarnTransientNotice *ZarnTransientNotice::current(QWidget *host)
{
    if (!host)
        return nullptr;
    const auto notices = host->window()->findChildren<ZarnTransientNotice *>(QString::fromLatin1(kNoticeName), Qt::FindDirectChildrenOnly);
    // A dismissed notice remains a child until its deferred deletion runs, so marked ones are
    // skipped.
    for (auto *notice : notices)
        if (!notice->property("zarnDismissed").toBool())
            return notice;
    return nullptr;
}

void ZarnTransientNotice::dismissCurrent(QWidget *host)
{
    if (auto *notice = current(host))
        notice->dismiss();
}

QString ZarnTransientNotice::text() const { return m_label->text(); }

void ZarnTransientNotice::dismiss()
{
    if (property("zarnDismissed").toBool())
        return;
    setProperty("zarnDismissed", true);
    hide();
    // Deferred because dismissal may come from a click on one of the notice's own buttons, which
    // must survive until its signal has returned.
    deleteLater();
}

void ZarnTransientNotice::triggerAction()
{
    // Copied before dismissal so that the callable does not depend on the notice's lifetime. As
    // dismissal comes first, an action may open a new notice without finding this one as current.
    auto action = m_options.action;
    dismiss();
    if (action)
        action();
}

bool ZarnTransientNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void ZarnTransientNotice::place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    // A window 1000 wide gives a notice of 560 at x = 220, and one 400 wide gives 368 at x = 16.
    // The width never goes below 200, even in a narrower window.
    const int width = qMin(560, qMax(200, window->width() - 32));
    const int height = qMax(48, sizeHint().height());
    setGeometry((window->width() - width) / 2, window->height() - height - 20, width, height);
}

} // namespace zarn
