#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace zarn {

// Liveness reads of the four public main networks (tip height or slot). Each returns
// the status text "Bağlandı · …" or throws; the caller shows its own failure text.
class PublicNetworkStatusService {
public:
    static QCoro::Task<QString> fetchBitcoin();
    static QCoro::Task<QString> fetchEthereum();
    static QCoro::Task<QString> fetchBNB();
    static QCoro::Task<QString> fetchSolana();
};

} // namespace zarn
