#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zarn {

// A coin of the public market list.
struct MarketCoin {
    QString id;
    QString symbol; // upper case
    QString name;
    QString image;
    std::optional<qint64> marketCapRank;
    std::optional<QString> network;
    std::optional<QString> contractAddress;

    static MarketCoin fromMarket(const nlohmann::ordered_json &json);
    static MarketCoin fromSearch(const nlohmann::ordered_json &json);
};

// In order, coins with a non-empty id other than "zarn:native", first of each id.
std::vector<MarketCoin> uniqueMarketCoins(const std::vector<MarketCoin> &coins);

// A failed request of the public catalogue; the texts only end the request.
class MarketDataError : public std::runtime_error {
public:
    enum class Kind { format, http, transport, closed };
    MarketDataError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

// Read-only client of the public market-data service: the market list page by page
// and coin search, every answer kept for the life of the catalogue.
class PublicMarketCatalog {
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kPerPage = 250;
    static constexpr int kConnectMs = 8000;
    static constexpr int kHeadMs = 12000;
    static constexpr int kBodyMs = 15000;
    // Characters after decoding; the transport's byte cap is three times this, the
    // most UTF-8 needs for that many UTF-16 units.
    static constexpr qsizetype kMaxBodyChars = 2000000;
    static constexpr qint64 kMaxBodyBytes = 6000000;
    // Larger bodies are decoded off the UI thread.
    static constexpr qsizetype kWorkerDecodeBytes = 256 * 1024;

    // baseUrl: the service's https origin; empty takes the built-in one.
    explicit PublicMarketCatalog(QUrl baseUrl = {});

    QCoro::Task<std::vector<MarketCoin>> page(int pageNumber);
    QCoro::Task<std::vector<MarketCoin>> search(QString query);
    // Abandons open requests: answers arriving later change nothing and fail.
    void close();
    bool closed() const { return *m_closed; }

    static QUrl builtInBaseUrl();

private:
    QCoro::Task<Json> get(QUrl uri);

    QUrl m_baseUrl;
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    std::map<int, std::vector<MarketCoin>> m_pageCache;
    std::map<QString, std::vector<MarketCoin>> m_searchCache;
};

// The process-wide ticker -> logo URL map, read once from market page 1 (nine
// well-known coins, https images only). Every waiter shares the one pending load; a
// failed load stays empty for the life of the process.
class ZarnCoinLogoMap : public QObject {
    Q_OBJECT
public:
    static ZarnCoinLogoMap &shared();

    bool loaded() const { return m_loaded; }
    std::optional<QString> logoUrl(const QString &symbol) const;
    // Starts the load when nobody has; completes when it is done.
    QCoro::Task<void> ensureLoaded();

    // The map from one market page (exposed for tests of the selection rule).
    static std::map<QString, QString> selectLogos(const std::vector<MarketCoin> &page);
    // Back to unloaded (tests).
    void resetForTests();

private:
Q_SIGNALS:
    // The load finished, full or empty.
    void finished();

private:
    QCoro::Task<void> load();

    bool m_loaded = false;
    bool m_loading = false;
    std::map<QString, QString> m_urls;
    std::optional<QCoro::Task<void>> m_pending;
};

} // namespace zarn
