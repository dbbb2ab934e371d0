/*
 * Draws a coin as a circular picture or, while there is none, as a badge with one letter. The
 * constructor picks one source: the bundled asset for ZARN, else an installed lookup, else the
 * market logo map if that is switched on. The first two fill the image at once, while the market
 * path may finish much later and then repaints the widget. Lookup, switch and picture cache are
 * shared by the whole process without locks, so they belong to the GUI thread, and a changed
 * lookup or switch affects only logos built afterwards.
 */
#include "wallet/ui/coin_logo.h"

#include "platform/http_transport.h"
#include "platform/module_assets.h"
#include "platform/platform.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

namespace zarn {

namespace {

CoinLogo::LogoLookup &lookupSetting()
{
    static CoinLogo::LogoLookup lookup;
    return lookup;
}

bool &marketLogosOn()
{
    static bool on = false;
    return on;
}

constexpr QRgb kBadgeFill = 0xFFE6EDF5;   // very light blue-grey
constexpr QRgb kOwnCoinLetter = 0xFFD4A72C; // gold
constexpr QRgb kOtherLetter = 0xFF475569;   // slate

// Pictures by URL for the whole process; a failed one stays null and is not retried.
struct PictureCache {
    std::map<QString, QImage> done;
    // An entry means a download of that URL is under way. The weak pointers let a logo be
    // destroyed while it waits.
    std::map<QString, std::vector<QPointer<CoinLogo>>> waiting;
    std::vector<QCoro::Task<void>> loads;
};

PictureCache &pictures()
{
    static PictureCache cache;
    return cache;
}

// Both parameters are taken by value because the coroutine outlives the caller's statement once it
// suspends. A refused scheme, a failed transfer, a status other than 200 and undecodable data all
// end in done() with a null image, so the waiting logos are released in these cases too.
QCoro::Task<void> fetchPicture(QString url, std::function<void(QImage)> done)
{
    QImage image;
    if (url.startsWith(QLatin1String("https://"))) {
        HttpRequest request;
        request.url = QUrl(url);
        request.timeouts.connect = std::chrono::milliseconds(8000);
        request.timeouts.head = std::chrono::milliseconds(12000);
        request.timeouts.body = std::chrono::milliseconds(15000);
        request.maxBodyBytes = CoinLogo::kMaxPictureBytes;
        auto sending = Platform::http().send(std::move(request));
        const HttpResponse response = co_await std::move(sending);
        if (response.transportOk() && response.status == 200)
            image.loadFromData(response.body);
    }
    done(image);
}

} // namespace

CoinLogo::CoinLogo(QString ticker, int size, QWidget *parent)
    : QWidget(parent), m_ticker(std::move(ticker)), m_size(size)
{
    setFixedSize(size, size);
    if (m_ticker.compare(QLatin1String("ZARN"), Qt::CaseInsensitive) == 0) {
        if (auto bytes = ModuleAssets::read(QStringLiteral("images/zarn_logo_c.png"))) {
            // Read as the PNG it is, without asking every image plug-in first.
            QBuffer buffer(&*bytes);
            QImageReader reader(&buffer, "png");
            reader.setAutoDetectImageFormat(false);
            m_image = reader.read();
        }
    } else if (lookupSetting()) {
        // A null image from the lookup leaves the badge in place; the market map is not tried
        // after it.
        m_image = lookupSetting()(m_ticker);
    } else if (marketLogosOn()) {
        startMarketLogo();
    }
    setAccessibleName(m_ticker);
}

void CoinLogo::setLogoLookup(LogoLookup lookup) { lookupSetting() = std::move(lookup); }
void CoinLogo::useMarketLogoMap(bool on) { marketLogosOn() = on; }

void CoinLogo::startMarketLogo()
{
    const MarketLogoMap &map = marketLogoMap();
    if (!map.loaded || !map.logoUrl || !map.whenLoaded || !map.ensureLoaded)
        return;
    // The lambda may run after this widget is gone, so it holds a weak pointer and checks it
    // before touching any member.
    QPointer<CoinLogo> self(this);
    auto withUrl = [self] {
        if (!self)
            return;
        if (!marketLogoMap().logoUrl)
            return;
        const auto url = marketLogoMap().logoUrl(self->m_ticker);
        if (!url)
            return;
        auto &cache = pictures();
        if (auto it = cache.done.find(*url); it != cache.done.end()) {
            self->m_image = it->second;
            self->update();
            return;
        }
        const bool first = cache.waiting.count(*url) == 0;
        // Queue the logo before starting the download: for a URL that is not https, fetchPicture()
        // never suspends and calls back before it returns. Only the first logo for a URL starts a
        // download; with three logos for one coin, the second and third just join the list.
        cache.waiting[*url].push_back(self);
        if (!first)
            return;
        const QString key = *url;
        // Finished tasks are dropped here, so the list holds little more than the loads still
        // running.
        std::erase_if(cache.loads, [](const QCoro::Task<void> &t) { return t.isReady(); });
        cache.loads.push_back(fetchPicture(key, [key](QImage image) {
            auto &c = pictures();
            c.done[key] = image;
            for (const QPointer<CoinLogo> &logo : c.waiting[key]) {
                if (logo) {
                    logo->m_image = image;
                    logo->update();
                }
            }
            c.waiting.erase(key);
        }));
    };
    if (map.loaded()) {
        withUrl();
        return;
    }
    // Register the callback before starting the load, so that a load finishing immediately still
    // finds it.
    map.whenLoaded(this, withUrl);
    auto &cache = pictures();
    std::erase_if(cache.loads, [](const QCoro::Task<void> &t) { return t.isReady(); });
    cache.loads.push_back(map.ensureLoaded());
}

QString CoinLogo::badgeLetter() const
{
    if (m_ticker.compare(QLatin1String("ZARN"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Z");
    return m_ticker.left(1);
}

QColor CoinLogo::badgeLetterColour() const
{
    return QColor::fromRgba(m_ticker.compare(QLatin1String("ZARN"), Qt::CaseInsensitive) == 0 ? kOwnCoinLetter : kOtherLetter);
}

void CoinLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    if (!m_image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(box);
        painter.setClipPath(clip);
        // Scaled to cover the square, centred.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 200x100 picture in a 22 pixel box scales to 44x22 and starts at x = 11 - 22 = -11, so
        // the circle cuts off both sides equally.
        painter.drawImage(QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_image);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBadgeFill));
    painter.drawEllipse(box);
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    // A pixel size must be above zero, which m_size / 2 would not be for sizes 0 and 1.
    font.setPixelSize(std::max(1, m_size / 2));
    painter.setFont(font);
    painter.setPen(badgeLetterColour());
    painter.drawText(box, Qt::AlignCenter, badgeLetter());
}

} // namespace zarn
