#pragma once

#include "accounts/session/single_device_session_guard.h"
#include "markets/ohlcv_service.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnBalanceMap;

struct ZarnTimeframe {
    QString code;  // sent to the candle service; the chip outside Turkish
    QString label; // the Turkish chip
    QString name;  // the whole name (Turkish source text), the chip's tooltip
};
const std::vector<ZarnTimeframe> &zarnTimeframes();

enum class ZarnTradeSide { buy, sell };

// The estimate of the trade sheet for one amount text at a fixed price.
struct ZarnTradeQuote {
    double quantity = 0; // 0 when the text is no usable number
    double amount = 0;
    qint64 units = 0;
    double fee = 0;
};

// State and operations of the coin detail trading page: the shown pair, timeframe,
// candles and figures, the indicator switches, and the trade sheet's checks. The page
// only draws it.
class ZarnCoinDetailTradingController : public QObject {
    Q_OBJECT
public:
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message)>;
    using SessionCheck = std::function<QCoro::Task<ZarnSingleDeviceSessionCheckResult>()>;

    struct Options {
        QString pair;
        QString title;
        QStringList pairs;
        bool isFavorite = false;
        bool advancedMode = false;
        const ZarnBalanceMap *balances = nullptr; // the home's map, read only
        QMap<QString, double> referencePrices;
        Confirm confirm;
        std::function<void(QString pair)> onToggleFavorite;
        std::shared_ptr<const ZarnOhlcvService> ohlcvService;
        QString accountId; // the acting account
        // Default: the shared guard's fail-closed check of a DEX trade for the account.
        SessionCheck sessionCheck;
    };

    explicit ZarnCoinDetailTradingController(Options options, QObject *parent = nullptr);
    ~ZarnCoinDetailTradingController() override;

    const Options &options() const { return m_options; }
    QString pair() const { return m_pair; }
    bool isFavorite() const { return m_isFavorite; }
    QString timeframe() const { return m_timeframe; }
    bool loading() const { return m_loading; }
    const std::vector<ZarnOhlcvCandle> &candles() const { return m_candles; }
    const ZarnMarket24hStats &stats() const { return m_stats; }
    QString message() const { return m_message; }
    QString baseSymbol() const;
    QString quoteSymbol() const;
    QStringList pairItems() const;

    bool showMa = false, showEma = false, showRsi = false, showMacd = false, showBollinger = false;
    bool showVolume = true;
    void setIndicator(const QString &label, bool on);

    // Starts a candle load; an answer that is not the latest, or comes after close(),
    // changes nothing.
    void reload();
    QCoro::Task<void> loadOhlcv();
    void selectPair(const QString &pair);
    void selectTimeframe(const QString &code);
    void toggleFavorite();
    // The page left the screen.
    void close();
    bool closed() const { return m_closed; }

    // Texts of the figures card.
    static QString fmtNum(std::optional<double> value, int decimals = 4);
    QString priceText() const;
    QString changeText() const;

    // The trade sheet.
    double tradePrice() const;
    static ZarnTradeQuote quote(const QString &amountText, double price);
    double balanceOf(const QString &symbol) const;
    static QString loadingMessage();
    // Runs the confirm steps for one press; the notice to show (none when the page
    // closed meanwhile) and whether the sheet closes.
    struct TradeOutcome {
        std::optional<QString> notice;
        bool closeSheet = false;
    };
    QCoro::Task<TradeOutcome> submitTrade(ZarnTradeSide side, QString amountText, double price);

Q_SIGNALS:
    void changed();

private:
    Options m_options;
    QString m_pair;
    bool m_isFavorite = false;
    QString m_timeframe = QStringLiteral("15m");
    bool m_loading = false;
    std::vector<ZarnOhlcvCandle> m_candles;
    ZarnMarket24hStats m_stats;
    QString m_message;
    quint64 m_generation = 0;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<QCoro::Task<void>> m_loads;
};

} // namespace zarn
