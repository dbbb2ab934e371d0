/*
 * Tests the candlestick chart at three levels: pure window arithmetic, the live widget driven by
 * clicks and gestures, and the painters read back pixel by pixel. Candle counts, zoom and pan
 * offset determine a half-open index window, and that window determines what is painted and which
 * candle a tap picks. The widget tests are sequences in which each step starts from the zoom,
 * offset and selection left by the one before. The painter tests draw on an opaque black image, so
 * untouched pixels can be told from drawn ones.
 */
#include "markets/candlestick_chart_geometry.h"
#include "markets/ui/candlestick_chart.h"
#include "markets/ui/candlestick_painters.h"

#include "frame/kit/theme.h"
#include "frame/l10n/zarn_tr.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zarn;
namespace cg = zarn::chart_geometry;

namespace {

// Builds a repeatable wave with a slight upward drift. Candles whose index is divisible by 3 fall
// and the others rise, so both colours occur. High and low lie 2.5 from the base and open and
// close 1 from it, which keeps the bodies inside the wicks. Volumes cycle from 5 to 11.
std::vector<ZarnOhlcvCandle> series(int n)
{
    std::vector<ZarnOhlcvCandle> out;
    for (int i = 0; i < n; ++i) {
        const double base = 100 + 10 * std::sin(i / 6.0) + i * 0.2;
        const bool up = i % 3 != 0;
        out.push_back({up ? base - 1 : base + 1, base + 2.5, base - 2.5, up ? base + 1 : base - 1, 5.0 + (i % 7)});
    }
    return out;
}

TEST(ChartGeometry, WindowZoomPanAndTap)
{
    struct WindowCase {
        int n;
        double visible, offset;
        int start, end;
    };
    // The offset counts candles back from the newest, and the end is exclusive: 120 candles with
    // offset 80 give 0 to 40. An offset of 500 is cut to the same 80, the largest that still fills
    // the window. A fractional zoom of 12.5 shows 13 candles, 107 to 119. With too few candles the
    // window shrinks to what exists.
    for (const WindowCase &c : std::vector<WindowCase>{{120, 40, 0, 80, 120},
                                                       {10, 40, 0, 0, 10},
                                                       {10, 12, 0, 0, 10},
                                                       {120, 40, 80, 0, 40},
                                                       {120, 40, 500, 0, 40},
                                                       {120, 12.5, 0, 107, 120},
                                                       {0, 40, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.visible << " " << c.offset);
        const ZarnChartWindow w = cg::window(c.n, c.visible, c.offset);
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.end, c.end);
    }
    // Twenty steps are more than enough to reach either limit, so exact equality checks the
    // clamping at 12 and 140, not the zoom factors.
    double v = 40;
    for (int i = 0; i < 20; ++i)
        v = cg::zoomed(v, cg::kZoomInFactor);
    EXPECT_EQ(v, 12);
    for (int i = 0; i < 20; ++i)
        v = cg::zoomed(v, cg::kZoomOutFactor);
    EXPECT_EQ(v, 140);

    double offset = 0;
    std::vector<double> offsets;
    // With 40 of 120 candles visible the offset may reach 120 - 40 = 80. Steps of 6 arrive at 78
    // after thirteen pans; the next would be 84 and stops at 80. At the other end, 3 - 6 is held
    // at 0.
    for (int i = 0; i < 15; ++i)
        offsets.push_back(offset = cg::panned(offset, cg::kPanStep, 120, 40));
    EXPECT_EQ(offsets[0], 6);
    EXPECT_EQ(offsets[12], 78);
    EXPECT_EQ(offsets[13], 80);
    EXPECT_EQ(offsets[14], 80);
    EXPECT_EQ(cg::panned(3, -cg::kPanStep, 120, 40), 0);

    // Forty candles over 860 px give slots of 21.5 px. At x = 860 the division yields slot 40, one
    // past the end, so the index has to be clamped to 119. A zero width or an empty window gives
    // no index at all.
    const ZarnChartWindow w{80, 120};
    EXPECT_EQ(cg::tapIndex(860, 860, w, 120), 119) << "the right edge is the last candle";
    EXPECT_EQ(cg::tapIndex(5000, 860, w, 120), 119);
    EXPECT_EQ(cg::tapIndex(0, 860, w, 120), 80);
    EXPECT_EQ(cg::tapIndex(-3, 860, w, 120), 80);
    EXPECT_FALSE(cg::tapIndex(10, 0, w, 120));
    EXPECT_FALSE(cg::tapIndex(10, 860, ZarnChartWindow{0, 0}, 0));

    // A scale this close to 1 yields no new zoom. Otherwise the visible count is divided by the
    // scale, so spreading to 2 halves 40 to 20, and 0.1 would give 400 but stops at 140.
    EXPECT_FALSE(cg::pinched(40, 1.005));
    EXPECT_EQ(cg::pinched(40, 2), 20);
    EXPECT_EQ(cg::pinched(40, 0.1), 140);
}

// Each test gets a fresh chart with the default zoom, offset and selection. It is shown so that
// the layout has given the canvas its width before a test clicks by position. The child widgets
// are found by object name, so renaming them breaks these lookups.
class CandleChart : public testing::Test {
protected:
    void SetUp() override
    {
        chart.resize(860, 420);
        chart.show();
    }
    QToolButton *button(const char *key) { return chart.findChild<QToolButton *>(QString::fromUtf8(key)); }
    QWidget *canvas() { return chart.findChild<QWidget *>(QStringLiteral("candlestick-chart-canvas")); }
    ZarnCandlestickChart chart;
};

TEST_F(CandleChart, WithoutCandlesEverythingWaits)
{
    chart.setData({{}, QStringLiteral("Bekleniyor"), true, true, true, true, true, true});
    for (const char *key : {"chart-pan-left-btn", "chart-zoom-out-btn", "chart-zoom-in-btn", "chart-pan-right-btn"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(button(key));
        EXPECT_FALSE(button(key)->isEnabled());
    }
    EXPECT_EQ(chart.valueLineText(), zarnTr(QString::fromUtf8("OHLCV: — (Doğrulanmış veri bekleniyor)")).toHtmlEscaped());
    // Without candles there is nothing to move or pick: the tap and the pinch with its 30 px drag
    // must leave zoom, offset and selection at their defaults.
    chart.tapAt(100);
    chart.pinchStart();
    chart.pinchUpdate(2, 30);
    EXPECT_EQ(chart.visibleCount(), 40);
    EXPECT_EQ(chart.panOffset(), 0);
    EXPECT_FALSE(chart.selectedIndex());
    // Grabbing forces a paint, so the drawing code also runs with an empty candle list.
    const QPixmap shot = chart.grab();
    EXPECT_FALSE(shot.isNull());
    shot.save(QStringLiteral("/tmp/zarn_chart_empty.png"));
    EXPECT_EQ(button("chart-pan-right-btn")->toolTip(), zarnTr(QString::fromUtf8("Güncele kaydır")));
}

TEST_F(CandleChart, ButtonsGesturesAndTapMoveTheWindow)
{
    chart.setData({series(120), QString(), true, true, true, true, true, true});
    EXPECT_EQ(chart.window().start, 80);
    EXPECT_EQ(chart.window().end, 120);
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(button("chart-zoom-in-btn"), Qt::LeftButton);
    EXPECT_EQ(chart.visibleCount(), 12);
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(button("chart-zoom-out-btn"), Qt::LeftButton);
    EXPECT_EQ(chart.visibleCount(), 140);
    // The zoom of 140 exceeds the 120 candles, so the window shows them all from index 0.
    EXPECT_EQ(chart.window().start, 0);
    EXPECT_EQ(chart.window().end, 120);

    // The pinch scale is relative to the count at pinchStart: 140 / 3.5 = 40. This brings the
    // chart back to a zoom at which panning has room.
    chart.pinchStart();
    chart.pinchUpdate(140.0 / 40, 0);
    EXPECT_EQ(chart.visibleCount(), 40);
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(button("chart-pan-left-btn"), Qt::LeftButton);
    // Twenty clicks of 6 would be 120, and the offset stops at 120 - 40 = 80.
    EXPECT_EQ(chart.panOffset(), 80);
    EXPECT_EQ(chart.window().start, 0);
    QTest::mouseClick(button("chart-pan-right-btn"), Qt::LeftButton);
    EXPECT_EQ(chart.panOffset(), 74);

    // Dragging right by 60 px brings older candles in: offset + 6 (kept at 80).
    chart.pinchUpdate(1, -60);
    // This drag goes 60 px the other way, towards newer candles, at 10 px per candle: 74 - 6 = 68.
    // The scale of 1 leaves the zoom as it was.
    EXPECT_EQ(chart.panOffset(), 68);

    // The last pixel column is width - 1; a click at the full width would fall outside the canvas.
    // With offset 68 the window is 12 to 52, so the pick is candle 51.
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(canvas()->width() - 1, 100));
    ASSERT_TRUE(chart.selectedIndex());
    EXPECT_EQ(*chart.selectedIndex(), chart.window().end - 1);
    const ZarnOhlcvCandle &picked = chart.data().candles[std::size_t(*chart.selectedIndex())];
    EXPECT_TRUE(chart.valueLineText().contains(QStringLiteral("K:") + QString::number(picked.close, 'f', 4)));

    // Zoom, pan and selection stay across new data; a selection beyond it falls back.
    chart.setData({series(30), QString(), false, false, false, true, false, false});
    EXPECT_EQ(chart.visibleCount(), 40);
    EXPECT_EQ(chart.window().start, 0);
    EXPECT_EQ(chart.window().end, 30);
    // Candle 51 does not exist among 30, so the value line shows the newest candle instead of
    // reading past the end.
    const ZarnOhlcvCandle &newest = chart.data().candles.back();
    EXPECT_TRUE(chart.valueLineText().contains(QStringLiteral("K:") + QString::number(newest.close, 'f', 4)));
    chart.grab().save(QStringLiteral("/tmp/zarn_chart_30.png"));
}

// Paints the whole list as one window, so the slot width is the image width divided by the number
// of candles. The painter keeps a pointer to the list, which has to stay alive until paint
// returns.
QImage paintCandles(const std::vector<ZarnOhlcvCandle> &candles, bool volume, QSize size = {400, 250})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    ZarnCandlestickPainter painter;
    painter.candles = &candles;
    painter.start = 0;
    painter.end = int(candles.size());
    painter.showVolume = volume;
    painter.paint(p, QSizeF(size));
    return image;
}

TEST(CandlePainter, ColoursBodiesAndBands)
{
    // Two candles, each 200 px wide slots: bodies 16 px wide at x 100 and 300.
    const std::vector<ZarnOhlcvCandle> candles = {{100, 120, 90, 110, 4}, {110, 115, 95, 100, 2}};
    const QImage image = paintCandles(candles, true);
    image.save(QStringLiteral("/tmp/zarn_chart_two.png"));
    // Price band 10..185 (0.74 h) over 90..120.
    const auto y = [](double price) { return 185 - (price - 90) / 30 * 175; };
    // The sample lies 4 px beside the slot centre, inside the 16 px body but off the wick. Price
    // 105 is the middle of both bodies: 185 - 15 / 30 * 175 = 97.5, row 97.
    EXPECT_EQ(image.pixelColor(104, int(y(105))).rgba(), 0xFF14E39A) << "up body";
    EXPECT_EQ(image.pixelColor(304, int(y(105))).rgba(), 0xFFFF5468) << "down body";
    // Volume bars: bottom at h - 6, the larger one (0.22 h - 6) tall, one-third opacity.
    const QColor bar = image.pixelColor(104, 250 - 8);
    // One third of the green channel over black is 227 * 85 / 255, about 76; the tolerance allows
    // for rounding in the blend.
    EXPECT_NEAR(bar.green(), 0xE3 * 0x55 / 255, 2);
    // Row 204 lies within the reach of a full bar, 49 px up from 244, but above one half as tall,
    // which ends near row 219.
    EXPECT_EQ(image.pixelColor(304, 250 - 6 - 40).rgba(), QColor(Qt::black).rgba()) << "the smaller bar is half as tall";

    // Volume hidden: nothing below the band's new bottom h - 10.
    const QImage noVolume = paintCandles(candles, false);
    EXPECT_EQ(noVolume.pixelColor(104, 250 - 8).rgba(), QColor(Qt::black).rgba());

    // One flat candle: in the middle of a band widened by 1 each way, up, 1.5 px tall.
    const QImage flat = paintCandles({{50, 50, 50, 50, 0}}, false);
    // The range 49 to 51 puts price 50 at the centre of the band from 10 to 240, row 125. The
    // minimum body height makes a candle without any range visible, and the samples 3 px above and
    // below show that it stays thin.
    const int mid = int(10 + (240 - 10) / 2.0);
    EXPECT_EQ(flat.pixelColor(200, mid).rgba(), 0xFF14E39A);
    EXPECT_NE(flat.pixelColor(200, mid - 3).rgba(), 0xFF14E39A);
    EXPECT_NE(flat.pixelColor(200, mid + 3).rgba(), 0xFF14E39A);
}

TEST(CandlePainter, FullChartRendersEveryPane)
{
    ZarnCandlestickChartData data{series(120), QString(), true, true, true, true, true, true};
    QImage image(860, 400, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        // The block ends the painter before the image is saved and its pixels are read.
        QPainter p(&image);
        ZarnCandlestickChart::paintAll(p, QSize(860, 250), data, cg::window(120, 140, 0), 100);
    }
    image.save(QStringLiteral("/tmp/zarn_chart_full.png"));
    // Counts pixels of the exact line colours within the rows of their pane, so a line drawn in
    // the wrong pane does not help. Blended edge pixels do not match, and the threshold of 50 is
    // therefore far below the length of a line across the pane.
    int ma = 0, rsi = 0, macd = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 860; ++x) {
            const QRgb c = image.pixel(x, y);
            ma += c == 0xFFFFD166 && y < 250;
            rsi += c == 0xFFE07BFF && y > 250 && y < 326;
            macd += (c == 0xFF38E4FF || c == 0xFFFFAD42) && y > 326;
        }
    EXPECT_GT(ma, 50);
    EXPECT_GT(rsi, 50);
    EXPECT_GT(macd, 50);
}

TEST(CandlePainter, OverlayLineBridgesMissingValues)
{
    // Three 200 px slots; the average has no value at the middle candle, so its line
    // runs straight from the first centre (100) to the last (500).
    const std::vector<ZarnOhlcvCandle> candles = {{100, 110, 90, 100, 1}, {100, 110, 90, 100, 1}, {100, 110, 90, 100, 1}};
    // The series has one entry per candle and nullopt marks a missing value. The average of 105
    // differs from the closes at 100, which keeps its line clear of the bodies.
    const ZarnIndicatorSeries ma = {105.0, std::nullopt, 105.0};
    QImage image(600, 250, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        ZarnCandlestickPainter painter;
        painter.candles = &candles;
        painter.start = 0;
        painter.end = 3;
        // Hiding the volume stretches the price band down to 240, on which the row below depends:
        // 240 - 15 / 20 * 230 = 67.5.
        painter.showVolume = false;
        painter.ma = &ma;
        painter.paint(p, QSizeF(image.size()));
    }
    // Band 10..240 over 90..110: 105 lies at 67.5, the middle of row 67.
    for (const int x : {150, 250, 350, 450})
        EXPECT_EQ(image.pixel(x, 67), chart_colors::kMa) << "x " << x;
    EXPECT_EQ(image.pixel(503, 67), QColor(Qt::black).rgba()) << "nothing past the last value";
    EXPECT_EQ(image.pixel(97, 67), QColor(Qt::black).rgba()) << "nothing before the first value";
}

TEST(CandlePainter, FramesKeepTheirRoundedCorners)
{
    ZarnCandlestickChartData data{series(40), QString(), false, false, false, true, true, true};
    QImage image(860, 400, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        ZarnCandlestickChart::paintAll(p, QSize(860, 250), data, cg::window(40, 40, 0), std::nullopt);
    }
    // Canvas 0..250, RSI pane 256..326, MACD pane 332..408 (cut at 400).
    struct Box { int top, bottom; };
    // Bottoms are inclusive here, so a canvas of 250 rows ends at 249. The MACD pane is left out
    // because its lower corners fall outside the 400 px image.
    for (const Box b : {Box{0, 249}, Box{256, 325}}) {
        for (const QPoint corner : {QPoint(1, b.top + 1), QPoint(858, b.top + 1), QPoint(1, b.bottom - 1), QPoint(858, b.bottom - 1)})
            EXPECT_EQ(image.pixel(corner), QColor(Qt::black).rgba()) << "outside the rounded corner at " << corner.x() << "," << corner.y();
        EXPECT_EQ(image.pixel(0, (b.top + b.bottom) / 2), theme::kOutline) << "border, box at " << b.top;
        EXPECT_EQ(image.pixel(2, (b.top + b.bottom) / 2), theme::kSurface) << "inside, left edge";
        // Together with the corner pixels this bounds the radius from both sides: too small a
        // curve would fill the pixel 1 px in, and too large a one would leave the pixel 5 px in
        // black.
        EXPECT_EQ(image.pixel(5, b.top + 5), theme::kSurface) << "inside the corner's curve";
        EXPECT_EQ(image.pixel(855, b.bottom - 5), theme::kSurface) << "inside the opposite corner's curve";
    }
}

} // namespace
