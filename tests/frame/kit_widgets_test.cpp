/*
 * Checks how the kit's widgets handle state, size, text and painting by building them directly,
 * sizing them by hand and then querying them or sending them clicks. Language is state shared by
 * the whole process: useLanguage switches it, and widgets that already exist are expected to show
 * the new text without being touched. Labels are given in Turkish and looked up from there.
 * TearDown returns to Turkish, so a test that picks no language does not inherit one from the test
 * before it.
 */
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/kit/layout_tools.h"
#include "frame/kit/theme.h"
#include "frame/kit/ui_kit.h"

#include "fakes/in_memory_secure_store.h"
#include "support/async.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QRegularExpression>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// The kit translates through the process-wide service; each test picks its language.
class KitTest : public ::testing::Test {
protected:
    // choose() is asynchronous; runTask drives it to its end here, so callers can read translated
    // labels on the next line.
    void useLanguage(const QString &code) { test::runTask(ZarnLocale::instance().choose(code)); }
    // Has to come before the first useLanguage of a test, so that the choice finds its bundles
    // through this reader.
    void SetUp() override
    {
        // The merged bundles live in the build tree beside the module.
        ZarnLocale::instance().setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
    }
    // Some tests compare Turkish text without choosing a language first, so leaving another one
    // active would make them depend on the order of the run.
    void TearDown() override { useLanguage(QStringLiteral("tr")); }
    // A member is built before SetUp and destroyed after TearDown, so the language choice made in
    // TearDown still runs with this store in place.
    test::ScopedInMemoryStore store;
};

TEST_F(KitTest, ButtonIsEnabledExactlyWhenItHasACallback)
{
    useLanguage(QStringLiteral("tr"));
    struct Case {
        const char *name;
        bool withCallback;
    };
    for (const Case &c : {Case{"with callback", true}, Case{"without callback", false}}) {
        SCOPED_TRACE(c.name);
        // The counters are declared before the buttons, so the callbacks that refer to them never
        // outlive them.
        int glowTaps = 0, glassTaps = 0;
        // A default-constructed Callback is empty and stands for having none.
        ZarnGlowButton glow(QStringLiteral("Devam Et"), QStringLiteral("arrow_forward"),
                            c.withCallback ? ZarnKitButton::Callback([&] { ++glowTaps; }) : ZarnKitButton::Callback());
        ZarnGlassButton glass(QStringLiteral("Geri"), {},
                              c.withCallback ? ZarnKitButton::Callback([&] { ++glassTaps; }) : ZarnKitButton::Callback(), 44);
        // No layout sizes these buttons; the width of 240 gives the clicks below a real area to
        // land in.
        glow.resize(240, glow.sizeHint().height());
        glass.resize(240, 44);
        glow.show();
        glass.show();

        EXPECT_EQ(glow.isEnabled(), c.withCallback);
        EXPECT_EQ(glass.isEnabled(), c.withCallback);
        EXPECT_EQ(glow.hasGlow(), c.withCallback);
        EXPECT_DOUBLE_EQ(glow.paintOpacity(), c.withCallback ? 1.0 : 0.45);
        EXPECT_DOUBLE_EQ(glass.paintOpacity(), c.withCallback ? 1.0 : 0.45);

        // The click is sent in both cases: a disabled widget gets no mouse input from Qt, so its
        // counter has to stay at 0.
        QTest::mouseClick(&glow, Qt::LeftButton, {}, glow.rect().center());
        QTest::mouseClick(&glass, Qt::LeftButton, {}, glass.rect().center());
        EXPECT_EQ(glowTaps, c.withCallback ? 1 : 0);
        EXPECT_EQ(glassTaps, c.withCallback ? 1 : 0);
    }
}

TEST_F(KitTest, ALongButtonLabelTakesASecondLineBeforeItIsCutAndACutOneKeepsItsTextInTheTooltip)
{
    // A label about twice as wide as the bar of the middle width.
    const QString label = QStringLiteral("DOĞRULA VE AUTHENTICATOR KURULUMUNA GEÇ");
    // Never shown; it only supplies the width at which the label fits on one line.
    ZarnGlowButton probe(label, QStringLiteral("verified_user"), [] {}, 52);
    const int oneLine = probe.sizeHint().width();
    // If one line needed 300 pixels, the widths would be 320 (fits on one line), 200 (too narrow
    // for one line, fits on two) and 75 (too narrow even for two, so the label is cut).
    const struct {
        int width;
        bool cut;
    } cases[] = {{oneLine + 20, false}, {oneLine * 2 / 3, false}, {oneLine / 4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        ZarnGlowButton button(label, QStringLiteral("verified_user"), [] {}, 52);
        button.resize(c.width, button.height());
        button.show();
        QApplication::processEvents();
        EXPECT_EQ(button.labelElided(), c.cut);
        // An uncut label leaves the tooltip empty, so the tooltip never just repeats what can
        // already be read.
        EXPECT_EQ(button.toolTip(), c.cut ? label : QString());
    }
}

TEST_F(KitTest, EveryPictureTheStyleSheetNamesLoads)
{
    // A picture the sheet cannot load leaves its place empty (the combo box without its arrow).
    static const QRegularExpression url(QStringLiteral("url\\(\"([^\"]+)\"\\)"));
    // Counts the matches, because a sheet without any url would run the loop zero times and pass
    // unnoticed; the check after the loop demands at least two.
    int named = 0;
    for (auto it = url.globalMatch(theme::styleSheet()); it.hasNext(); ++named) {
        // The first capture is the path between the quotes, so url("a.png") yields a.png.
        const QString file = it.next().captured(1);
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(QImage(file).isNull());
    }
    EXPECT_GE(named, 2);
}

TEST_F(KitTest, APagesColumnFillsANarrowWindowAndStandsCentredAtTheReadableWidthOnAWideOne)
{
    // Up to 880 the column is as wide as the window; at 1280 and 1920 it stops at the readable
    // width. The cap must therefore lie between 880 and 1280 for these rows to hold.
    const struct {
        int window, column;
    } cases[] = {{600, 600}, {880, 880}, {1280, kZarnReadableWidth}, {1920, kZarnReadableWidth}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        QWidget page;
        auto *outer = new QVBoxLayout(&page);
        // Default margins would take room from the column, and a 600 wide window could not give it
        // all 600.
        outer->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout *column = zarnAddScrollingColumn(outer, &page);
        column->addWidget(new QLabel(QStringLiteral("Kart")));
        page.resize(c.window, 400);
        page.show();
        QApplication::processEvents();
        // The column is only a layout; its parent widget is the one whose width and position can
        // be measured.
        const QWidget *content = column->parentWidget();
        EXPECT_EQ(content->width(), c.column);
        const int left = content->mapTo(&page, QPoint()).x();
        // Compares the left gap with the right one. A column of 1000 in a window of 1280 has 140
        // on the left and 1280 - 1000 - 140 = 140 on the right; the tolerance of 1 covers an odd
        // remainder.
        EXPECT_NEAR(left, c.window - c.column - left, 1) << "not centred";
    }
}

TEST_F(KitTest, GivingOrTakingTheCallbackLaterMovesTheEnabledState)
{
    int taps = 0;
    ZarnGlowButton button(QStringLiteral("Devam Et"));
    EXPECT_FALSE(button.isEnabled());
    button.setOnTap([&] { ++taps; });
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(button.hasGlow());
    // An empty callback counts as none, which puts the button back in the state it was built in.
    button.setOnTap({});
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(button.hasGlow());
}

TEST_F(KitTest, SegmentsShowIconsOnlyWherePresentAndTapsReportThePosition)
{
    QList<int> taps;
    // Three labels but only two icons: the list may be shorter than the labels, and the segments
    // past its end show none.
    ZarnSegmentedTabs tabs({QStringLiteral("Cüzdan"), QStringLiteral("Borsa"), QStringLiteral("Takas")}, 1,
                           [&](int i) { taps << i; },
                           {QStringLiteral("account_balance_wallet"), QStringLiteral("candlestick_chart")});
    tabs.resize(360, 44);
    tabs.show();
    EXPECT_TRUE(tabs.segmentShowsIcon(0));
    EXPECT_TRUE(tabs.segmentShowsIcon(1));
    EXPECT_FALSE(tabs.segmentShowsIcon(2));
    EXPECT_EQ(tabs.highlightedIndex(), 1);

    // An absent entry in the middle of the list: no icon there either.
    ZarnSegmentedTabs gap({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 0, {},
                          {QStringLiteral("star"), std::nullopt, QStringLiteral("lock")});
    EXPECT_TRUE(gap.segmentShowsIcon(0));
    EXPECT_FALSE(gap.segmentShowsIcon(1));
    EXPECT_TRUE(gap.segmentShowsIcon(2));

    for (int i : {2, 1, 0})
        QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.segmentRect(i).center().toPoint());
    EXPECT_EQ(taps, (QList<int>{2, 1, 0})); // the selected segment reports too
    // Taps only report through the callback, so after three of them the selection still is the 1
    // given at construction.
    EXPECT_EQ(tabs.selectedIndex(), 1);     // the owner moves the selection, not the bar

    tabs.setSelectedIndex(2);
    EXPECT_TRUE(tabs.highlightAnimating());
    EXPECT_EQ(tabs.highlightAnimationDuration(), 180);
    // The index already names the target while the highlight is still sliding towards it.
    EXPECT_EQ(tabs.highlightedIndex(), 2);

    // With three segments, 3 is the first index past the end. An index outside the range is
    // accepted and clears the highlight instead of being clamped to the nearest segment.
    for (int outside : {3, -1, 99}) {
        tabs.setSelectedIndex(outside);
        EXPECT_EQ(tabs.highlightedIndex(), -1) << outside;
    }
}

TEST_F(KitTest, SegmentsRunRightToLeftInRtlLayouts)
{
    ZarnSegmentedTabs tabs({QStringLiteral("A"), QStringLiteral("B")}, 0, {});
    tabs.resize(200, 44);
    tabs.setLayoutDirection(Qt::RightToLeft);
    // Indexes keep their reading order and only the positions are mirrored, so segment 0 lies to
    // the right of segment 1.
    EXPECT_GT(tabs.segmentRect(0).left(), tabs.segmentRect(1).left());
}

TEST_F(KitTest, RowShowsSubtitleOnlyWhenGivenAndChevronOnlyWithoutTrailingView)
{
    int taps = 0;
    ZarnGlassRow plain(QStringLiteral("language"), QStringLiteral("Uygulama Dili"));
    auto *toggle = new QCheckBox;
    ZarnGlassRow full(QStringLiteral("shield"), QStringLiteral("Güvenlik"), QStringLiteral("Biyometrik giriş"), toggle,
                      [&] { ++taps; });
    plain.resize(360, plain.sizeHint().height());
    full.resize(360, full.sizeHint().height());
    full.show();

    EXPECT_FALSE(plain.showsSubtitle());
    EXPECT_TRUE(plain.showsChevron());
    EXPECT_TRUE(full.showsSubtitle());
    EXPECT_FALSE(full.showsChevron());
    EXPECT_EQ(full.trailing(), toggle);
    EXPECT_EQ(full.badge()->side(), 38);
    // The hint has to grow with the subtitle, since callers size a row by its hint, as done above.
    EXPECT_LT(plain.sizeHint().height(), full.sizeHint().height());

    // Aims at the middle of the row, x = 180 of 360, away from the trailing checkbox, which would
    // take the click for itself.
    QTest::mouseClick(&full, Qt::LeftButton, {}, QPoint(full.width() / 2, 20));
    EXPECT_EQ(taps, 1);
}

TEST_F(KitTest, CardLayersFollowTheirSwitches)
{
    // Both switches are set against their defaults, which the plain card at the end of the test
    // shows: wave on, logo off.
    ZarnGlassCard::Options logoOnly;
    logoOnly.wave = false;
    logoOnly.logo = true;
    ZarnGlassCard card(new QLabel(QStringLiteral("x")), logoOnly);
    card.resize(400, 220);
    EXPECT_FALSE(card.waveShown());
    EXPECT_TRUE(card.logoShown()) << "the logo ships with the module";
    EXPECT_EQ(card.logoRect().size(), QSizeF(96, 96));
    // The logo keeps 12 from the panel's right edge: with that edge at 400, its 96 wide square
    // would run from 292 to 388.
    EXPECT_DOUBLE_EQ(card.panelRect().right() - card.logoRect().right(), 12);
    EXPECT_EQ(card.accessibleName(), QStringLiteral("ZARN Zarn Ui Kit"));

    // A card without content is allowed.
    ZarnGlassCard plain(nullptr);
    EXPECT_TRUE(plain.waveShown());
    EXPECT_FALSE(plain.logoShown());
}

TEST_F(KitTest, WaveShapeRunsThroughItsControlPoints)
{
    const QSizeF size(200, 100);
    const QPainterPath shape = _ZarnCyanWavePainter::shape(size);
    // Element 0 is the point where the path starts, here on the left edge.
    EXPECT_EQ(shape.elementAt(0), QPointF(0, 88));
    // y grows downwards, so at mid-width the point near the foot (98) lies in the filled part and
    // the one at half height (50) lies above the wave.
    EXPECT_TRUE(shape.contains(QPointF(100, 98)));
    EXPECT_FALSE(shape.contains(QPointF(100, 50)));
    const QPainterPath crest = _ZarnCyanWavePainter::crest(size);
    // currentPosition() is the end of the path: the crest leaves at the right edge at y = 72,
    // higher than the 88 where the shape starts on the left.
    EXPECT_EQ(crest.currentPosition(), QPointF(200, 72));
}

TEST_F(KitTest, WaveStaysBelowTheCardsText)
{
    // Over the whole card the crest crossed body text like a strike-through.
    for (const QSize size : {QSize(400, 220), QSize(900, 90), QSize(300, 60)}) {
        auto *label = new QLabel(QStringLiteral("Account security centre, password, 2FA and recovery"));
        ZarnGlassCard card(label);
        card.resize(size);
        card.show();
        // Applies the layout at once; the label's geometry is compared below without a turn of the
        // event loop in between.
        card.layout()->activate();
        const QRectF wave = card.waveRect();
        QPainterPath crest = _ZarnCyanWavePainter::crest(wave.size());
        // The crest is computed from a size alone and starts at the origin, so it has to be moved
        // to the wave's place before it can be compared with the label's geometry in the card.
        crest.translate(wave.topLeft());
        // The top of the bounding box is the crest's highest point, so one comparison covers its
        // whole length.
        EXPECT_GE(crest.boundingRect().top(), label->geometry().bottom()) << size.width() << "x" << size.height();
        EXPECT_DOUBLE_EQ(wave.bottom(), card.panelRect().bottom());
        EXPECT_DOUBLE_EQ(wave.width(), card.panelRect().width());
    }
}

TEST_F(KitTest, LabelsFollowTheActiveLanguage)
{
    // These three are built before the language changes and are never given their text again, so
    // what they show later proves that they follow the switch.
    ZarnGlowButton button(QStringLiteral("Devam Et"), {}, [] {});
    ZarnTestnetPill pill(QStringLiteral("Testnet Hesabı"));
    ZarnSegmentedTabs tabs({QStringLiteral("Cüzdan"), QStringLiteral("Ayarlar")}, 0, {});
    EXPECT_EQ(button.displayedLabel(), QStringLiteral("Devam Et"));

    useLanguage(QStringLiteral("en"));
    EXPECT_EQ(button.displayedLabel(), QStringLiteral("Continue"));
    EXPECT_EQ(pill.displayedLabel(), QStringLiteral("Testnet Account"));
    EXPECT_EQ(tabs.displayedLabel(1), QStringLiteral("Settings"));

    // Built after the switch, so this one covers a widget that starts out in a language other than
    // Turkish.
    ZarnGlassButton backup(QStringLiteral("Yedekleme ve Kurtarma"), {}, [] {});
    EXPECT_EQ(backup.displayedLabel(), QStringLiteral("Backup & Recovery"));
    EXPECT_TRUE(backup.shortcut().isEmpty()) << "an ampersand in a translation is no mnemonic";

    // A second switch goes from one translation to another, so the labels cannot depend on Turkish
    // having been active just before.
    useLanguage(QStringLiteral("de"));
    EXPECT_EQ(button.displayedLabel(), QStringLiteral("Weiter"));
    EXPECT_EQ(tabs.displayedLabel(0), QStringLiteral("Wallet"));
}

// Its name is asked for, never set on the widget: setting one announces it, and the
// first announcement brings up the accessibility bridge, while the vault gate builds
// this before its window is shown.
TEST_F(KitTest, BusyIndicatorIsNamedWhenAskedInTheLanguageInUse)
{
    ZarnBusyIndicator busy;
    EXPECT_TRUE(busy.accessibleName().isEmpty()) << "a name set on the widget is announced";
    // The interface belongs to Qt's accessibility cache, so the test does not delete it and may go
    // on asking it after the language changes.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&busy);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Yükleniyor"));
    useLanguage(QStringLiteral("en"));
    EXPECT_EQ(iface->text(QAccessible::Name), zarnTr(QStringLiteral("Yükleniyor")));
    // Guards the line above, which would also hold if zarnTr found no translation and gave back
    // its key.
    EXPECT_NE(iface->text(QAccessible::Name), QStringLiteral("Yükleniyor")) << "the language in use";
    // A name set explicitly wins over the translated default.
    busy.setAccessibleName(QStringLiteral("Hesaplar yükleniyor"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Hesaplar yükleniyor")) << "a name its page gives";
}

TEST_F(KitTest, BusyIndicatorSweepsOnlyWhileShown)
{
    ZarnBusyIndicator busy;
    EXPECT_FALSE(busy.animating());
    busy.resize(busy.sizeHint());
    busy.show();
    ASSERT_TRUE(busy.animating());
    const double first = busy.phase();
    // Waits in real time while the event loop runs, because the animation needs both to move on.
    QTest::qWait(120);
    EXPECT_NE(busy.phase(), first) << "the segment moves";
    const QImage frame = busy.grab().toImage();
    // Counts matching pixels along the middle row; each comparison adds 0 or 1. The two colours
    // are added up afterwards, so it does not matter where the segment stands when the picture is
    // taken.
    int seed = 0, track = 0;
    for (int x = 0; x < frame.width(); ++x) {
        seed += frame.pixel(x, frame.height() / 2) == theme::kSeed;
        track += frame.pixel(x, frame.height() / 2) == theme::kOutline;
    }
    // For a frame 200 wide, at least 101 pixels must have exactly one of the two colours.
    EXPECT_GT(seed + track, frame.width() / 2) << "a track with a segment on it";
    busy.hide();
    EXPECT_FALSE(busy.animating()) << "nothing ticks while hidden";
}

// At its own size hint the pill shows its whole label in every language, in both
// directions (the advance of a label is fractional; rounded down it lost letters).
TEST_F(KitTest, TestnetPillFitsItsLabelInEveryLanguage)
{
    ZarnTestnetPill bar(QStringLiteral("Testnet"));
    ZarnTestnetPill account(QStringLiteral("Testnet Hesabı"));
    const auto locales = ZarnLocale::instance().locales();
    // With a single language the loop would say little about translated labels.
    ASSERT_GE(locales.size(), 2);
    for (const auto &[code, info] : locales) {
        SCOPED_TRACE(code.toStdString());
        useLanguage(code);
        for (ZarnTestnetPill *pill : {&bar, &account}) {
            for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
                pill->setLayoutDirection(dir);
                // The hint is read again after each change of language or direction, since one
                // taken earlier would belong to another label.
                pill->resize(pill->sizeHint());
                // shownText() is what fits at the current size and displayedLabel() the full
                // translation, so equality means that nothing was cut.
                EXPECT_EQ(pill->shownText(), pill->displayedLabel());
            }
        }
    }
    // The loop leaves whichever language came last, so one is chosen before a fixed label is
    // compared.
    useLanguage(QStringLiteral("en"));
    EXPECT_EQ(bar.displayedLabel(), QStringLiteral("Testnet"));
    // Squeezed below its hint the pill elides rather than overdraws.
    bar.resize(bar.sizeHint().width() - 12, bar.sizeHint().height());
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(bar.shownText().endsWith(QChar(0x2026)));
}

TEST_F(KitTest, IconNamesResolveInTheIconFont)
{
    EXPECT_TRUE(ZarnKitIcons::available());
    EXPECT_EQ(ZarnKitIcons::glyph(QStringLiteral("settings")), QString(QChar(0xe8b8)));
    EXPECT_EQ(ZarnKitIcons::glyph(QStringLiteral("chevron_right")), QString(QChar(0xe5cc)));
    // An unknown name yields an empty string, so a caller can tell it from a real glyph.
    EXPECT_TRUE(ZarnKitIcons::glyph(QStringLiteral("no_such_icon")).isEmpty());
}

} // namespace
} // namespace zarn
