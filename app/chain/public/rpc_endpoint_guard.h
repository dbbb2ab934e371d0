#pragma once

#include "chain/public/public_chain_errors.h"

#include <QSet>
#include <QString>
#include <QUrl>

namespace zarn {

// Checked before any connection to a public-chain service is opened.
QUrl validateRpcEndpoint(const QString &endpoint);
QUrl validateAllowedRpcHost(const QString &endpoint, const QSet<QString> &allowedHosts);

} // namespace zarn
