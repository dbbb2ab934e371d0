#pragma once

#include "chain/node/rpc_service.h"
#include "markets/dynamic_token_listing_service.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace zarn {

// The token listing screen. Until the markets screens land it shows a placeholder;
// it already receives the service and the two node calls it will use.
class ZarnDynamicTokenListingPage : public QWidget {
    Q_OBJECT
public:
    using LookUp = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>(QString tokenId)>;
    using Create = std::function<QCoro::Task<nlohmann::ordered_json>(ZarnRpcService::TokenCreation request)>;

    ZarnDynamicTokenListingPage(ZarnDynamicTokenListingService &service, LookUp lookUp, Create create,
                                QWidget *parent = nullptr);

Q_SIGNALS:
    void closeRequested();

private:
    ZarnDynamicTokenListingService &m_service;
    LookUp m_lookUp;
    Create m_create;
};

} // namespace zarn
