#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// A coin's logo: the own coin's image from the module's assets, another coin's picture
// from the market logo map once it and the picture have arrived, else a round badge
// with the ticker's first character.
class CoinLogo : public QWidget {
    Q_OBJECT
public:
    using LogoLookup = std::function<QImage(const QString &ticker)>;

    // Pictures larger than this are refused.
    static constexpr qint64 kMaxPictureBytes = 512 * 1024;

    CoinLogo(QString ticker, int size, QWidget *parent = nullptr);

    QString ticker() const { return m_ticker; }
    bool showsImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override { return {m_size, m_size}; }
    // The badge's letter and its colour (gold for the own coin, slate otherwise).
    QString badgeLetter() const;
    QColor badgeLetterColour() const;

    // An installed lookup answers at once and replaces the market logo map (tests,
    // screens that bring their own pictures).
    static void setLogoLookup(LogoLookup lookup);
    // Whether logos read the market logo map and fetch its pictures; the application
    // switches it on at start-up, so screens in tests stay off the network.
    static void useMarketLogoMap(bool on);

    // The market logo map lives with the markets, above the wallet; the shell defines
    // the way to it (shell/ui/screen_wiring.cpp): whether it has loaded, a ticker's
    // picture address, a call once the load has finished (dropped with the context)
    // and the load itself. Without one no logo reads the market.
    struct MarketLogoMap {
        bool (*loaded)() = nullptr;
        std::optional<QString> (*logoUrl)(const QString &ticker) = nullptr;
        void (*whenLoaded)(QObject *context, std::function<void()> then) = nullptr;
        QCoro::Task<void> (*ensureLoaded)() = nullptr;
    };
    // Defined by the shell.
    static const MarketLogoMap &marketLogoMap();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startMarketLogo();

    QString m_ticker;
    int m_size;
    QImage m_image;
};

} // namespace zarn
