#pragma once

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace zarn {

// The vault gate's approval dialog: true when the user approved.
using ZarnConfirm = std::function<QCoro::Task<bool>(QString title, QString message)>;
// Locks the vault and returns to the sign-in screen.
using ZarnOnLock = std::function<void()>;
// A short message to the user.
using ZarnNotify = std::function<void(QString message)>;

} // namespace zarn
