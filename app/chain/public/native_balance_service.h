#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace zarn {

// Native coin balances of public main networks, for display only. Returns one
// display text or throws BalanceServiceException with the text to show.
class NativeBalanceService {
public:
    QCoro::Task<QString> query(QString address, QString network) const;
};

// USDT on Ethereum, BNB Chain and Solana; every request passes the host allow-list.
class LiveUsdtService {
public:
    QCoro::Task<QString> query(QString address, QString network) const;
};

} // namespace zarn
