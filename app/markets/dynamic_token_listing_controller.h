#pragma once

#include "chain/node/rpc_service.h"
#include "markets/dynamic_token_listing_service.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// The token listing screen's state and steps: list a node token by id, create a token
// on the node and list it, create a dynamic pool. Status texts are the Turkish
// sources; the page translates them.
class ZarnDynamicTokenListingController : public QObject {
    Q_OBJECT
public:
    using LookUp = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>(QString tokenId)>;
    using Create = std::function<QCoro::Task<nlohmann::ordered_json>(ZarnRpcService::TokenCreation request)>;

    static constexpr const char *kCreatorAddress = "ZARN1c000000000000000000000000000000000000000";
    static constexpr double kUnitsPerCoin = 100'000'000.0;

    ZarnDynamicTokenListingController(ZarnDynamicTokenListingService &service, LookUp lookUp, Create create,
                                      QObject *parent = nullptr);

    // "ZARN", "USDT", "BTC", then every listed token's symbol not yet among them.
    QStringList availableAssets() const;
    QString assetA() const { return m_assetA; }
    QString assetB() const { return m_assetB; }
    void setAssetA(const QString &symbol);
    void setAssetB(const QString &symbol);
    // An asset no longer offered falls back to the first (A) or last (B) entry.
    void normaliseAssets();

    std::optional<QString> status() const { return m_status; }
    bool isError() const { return m_error; }
    bool busy() const { return m_busy; }
    const ZarnDynamicTokenListingService &service() const { return m_service; }

    QCoro::Task<void> listTokenById(QString tokenId);
    QCoro::Task<void> createTokenViaRpc(QString symbol, QString name, QString decimals, QString supply);
    void createPool(const QString &reserveA, const QString &reserveB);

    // Reserve text as a decimal number: digits with an optional fraction and exponent,
    // or an infinity; nothing for anything else (NaN included).
    static std::optional<double> parseReserve(const QString &text);
    // Whole coins to units, halves away from zero; EngineArgumentError
    // "INVALID_RESERVE_AMOUNT" when the result is not finite or leaves 64 bits.
    static qint64 reserveUnits(double reserve);

Q_SIGNALS:
    void changed();
    // The node named the new token: the page puts it into the token id field.
    void tokenIdReceived(const QString &tokenId);

private:
    void setStatus(const QString &text, bool error);
    // One node step at a time: false while one runs; else marks busy and clears the status.
    bool beginStep();
    void endStep(const QString &status, bool error);

    ZarnDynamicTokenListingService &m_service;
    LookUp m_lookUp;
    Create m_create;
    QString m_assetA = QStringLiteral("ZARN");
    QString m_assetB = QStringLiteral("USDT");
    std::optional<QString> m_status;
    bool m_error = false;
    bool m_busy = false;
};

} // namespace zarn
