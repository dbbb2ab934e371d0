#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace zarn {

// Native coin balances of the public main networks through the guarded read path:
// allow-listed host, status 200, bounded strict UTF-8 JSON, validated JSON-RPC and
// balance documents. Returns the display text; throws on any failure (the caller
// shows its own generic text, never the reason).
class GuardedBalanceService {
public:
    QCoro::Task<QString> query(QString network, QString address) const;
};

} // namespace zarn
