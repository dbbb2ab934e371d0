/*
 * Builds the real root view and checks what it passes down to its routes: theme, text scale,
 * layout direction, language changes and the gates in front of the home screen. The fixture
 * supplies a fake lifecycle and an empty store, and the vault gate reads that store
 * asynchronously, so tests run the event loop until loading ends. Style sheet, font and layout
 * direction belong to the whole application and outlive a root view, so tests set or restore them
 * explicitly. A last, separate test covers dragging lists with the mouse.
 */
#include <gtest/gtest.h>

#include "fakes/fake_app_lifecycle.h"
#include "fakes/in_memory_secure_store.h"
#include "shell/ui/ledger_gate.h"
#include "frame/ui/navigator.h"
#include "frame/kit/theme.h"
#include "shell/ui/x_app.h"
#include "home/ui/home.h"
#include "platform/platform.h"
#include "signin/ui/vault_gate.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace zarn;
using namespace zarn::test;

namespace {

// The fake lifecycle is installed before a test body builds its root view and removed afterwards.
// The layout direction is put back as well, because it is process-wide and a right-to-left test
// would otherwise affect the next one.
class RootViewFixture : public ::testing::Test {
protected:
    void SetUp() override { Platform::setLifecycle(lifecycle); }
    void TearDown() override
    {
        Platform::setLifecycle(nullptr);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    std::shared_ptr<FakeAppLifecycle> lifecycle = std::make_shared<FakeAppLifecycle>();
    ScopedInMemoryStore store; // the vault gate reads an empty device
};

// Stands in for a pushed screen and counts the language change events that reach it, which is how
// a rebuild is seen from a route's side.
class LanguageCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++changes;
        // Passed on to the base class so that normal handling of the change still takes place.
        QWidget::changeEvent(e);
    }
};

} // namespace

TEST_F(RootViewFixture, ShellCarriesTitleThemeAndTheGateChain)
{
    ZarnXApp app(1);
    EXPECT_EQ(ZarnXApp::current(), &app);
    EXPECT_EQ(app.windowTitle(), "ZARN X");
    EXPECT_EQ(app.palette().color(QPalette::Window), QColor::fromRgba(theme::kBackground));
    EXPECT_EQ(app.palette().color(QPalette::Base), QColor::fromRgba(theme::kSurface));
    EXPECT_EQ(app.palette().color(QPalette::Highlight), QColor::fromRgba(theme::kSeed));
    EXPECT_TRUE(qApp->styleSheet().contains("border-radius: 18px")) << "cards";
    EXPECT_TRUE(qApp->styleSheet().contains("border-radius: 12px")) << "inputs";

    // Ledger gate → vault gate, which on an empty device shows the welcome view; the
    // stack is the gate's key.
    ASSERT_EQ(app.navigator()->depth(), 1);
    // The static key has to point to this root's navigator, because the call that closes routes
    // further down is given no navigator.
    EXPECT_EQ(VaultGate::navigationKey().navigator(), app.navigator());
    auto *ledger = qobject_cast<ZarnDebugKw1LedgerGate *>(app.navigator()->top());
    ASSERT_NE(ledger, nullptr);
    auto *gate = qobject_cast<VaultGate *>(ledger->child());
    ASSERT_NE(gate, nullptr);
    // Reading the store finishes through the event loop; before that the gate shows its loading
    // page and the welcome view can't be expected.
    ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->loading(); }));
    EXPECT_NE(gate->findChild<QWidget *>(QStringLiteral("zarn-welcome-view")), nullptr);
    EXPECT_EQ(gate->builds(), 0) << "no home before the wallet is unlocked";
    EXPECT_EQ(gate->findChild<ZarnHome *>(), nullptr);
    EXPECT_FALSE(runTask(gate->controller()->approve(QStringLiteral("Onay"), QStringLiteral("?")))) << "locked: nothing is approved";

    // Locking pops every route above the first.
    app.navigator()->push(new QWidget);
    app.navigator()->push(new QWidget);
    EXPECT_EQ(app.navigator()->depth(), 3);
    // Two pushed widgets bring the depth to 3; closing goes back to 1 and must leave the very same
    // ledger gate at the bottom, not a rebuilt one.
    VaultGate::closeProtectedRoutes();
    EXPECT_EQ(app.navigator()->depth(), 1);
    EXPECT_EQ(app.navigator()->top(), ledger);
}

TEST_F(RootViewFixture, TextScaleIsClampedAndApplied)
{
    struct Case {
        std::optional<double> platform;
        double expected;
    };
    // The scale is held between 0.85 and 1.35, so 2.0 gives 1.35 and 0.5 gives 0.85. A missing
    // value and NaN both fall back to 1.0; NaN needs its own check because it passes through
    // ordinary comparisons.
    const std::vector<Case> cases = {
        {2.0, 1.35}, {0.5, 0.85}, {std::nullopt, 1.0}, {1.1, 1.1}, {std::nan(""), 1.0}, {0.85, 0.85},
    };
    // Read once before any root exists. Each root must scale its own font and not the
    // application's, or the factors would pile up from case to case.
    const double base = QApplication::font().pointSizeF();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        ZarnXApp app(0, ZarnXApp::Options{[&] { return c.platform; }});
        EXPECT_DOUBLE_EQ(app.textScale(), c.expected);
        EXPECT_NEAR(app.font().pointSizeF(), base * c.expected, 0.01);
        EXPECT_NEAR(app.findChild<VaultGate *>()->font().pointSizeF(), base * c.expected, 0.01) << "routes inherit the scale";
    }
}

TEST_F(RootViewFixture, AChangedApplicationFontIsTakenUpWithTheTextScale)
{
    // Kept to be restored at the end, since the application font is shared with the other tests.
    const QFont saved = QApplication::font();
    ZarnXApp app(0, ZarnXApp::Options{[] { return std::optional<double>(1.2); }});
    QFont bigger = saved;
    bigger.setPointSizeF(saved.pointSizeF() + 4);
    QApplication::setFont(bigger);
    // What the host's engine hands on when the desktop's font changes.
    QEvent change(QEvent::ApplicationFontChange);
    // Delivered directly to the root, so the effect can be checked without running the event loop.
    QCoreApplication::sendEvent(&app, &change);
    // The factor applies to the new application font, not to the size already scaled: from 9 to 13
    // points the result is 13 * 1.2 = 15.6.
    EXPECT_NEAR(app.font().pointSizeF(), bigger.pointSizeF() * 1.2, 0.01);
    EXPECT_NEAR(app.findChild<VaultGate *>()->font().pointSizeF(), bigger.pointSizeF() * 1.2, 0.01);
    QApplication::setFont(saved);
}

TEST_F(RootViewFixture, LedgerCheckRunsAtCreationAndOnEveryResume)
{
    ZarnXApp app(0);
    const ZarnDebugKw1LedgerGate *gate = app.ledgerGate();
    // The check made at creation already counts as one, before any lifecycle event. Going inactive
    // or hidden adds none; only the return to resumed does, and a full cycle adds exactly one.
    EXPECT_EQ(gate->ledgerChecks(), 1);
    lifecycle->setState(AppLifecycleState::Inactive);
    lifecycle->setState(AppLifecycleState::Hidden);
    EXPECT_EQ(gate->ledgerChecks(), 1);
    lifecycle->setState(AppLifecycleState::Resumed);
    EXPECT_EQ(gate->ledgerChecks(), 2);
    lifecycle->cycle();
    EXPECT_EQ(gate->ledgerChecks(), 3);
}

TEST_F(RootViewFixture, RebuildRetranslatesEveryRouteAndDirectionFollowsTheLanguage)
{
    ZarnXApp app(0);
    auto *counter = new LanguageCounter;
    app.navigator()->push(counter);
    app.rebuild();
    app.rebuild();
    // No events are processed between the rebuilds and this check, so the language change must
    // reach the routes during the call itself.
    EXPECT_EQ(counter->changes, 2);
    EXPECT_EQ(app.rebuildCount(), 2);

    app.setLayoutDirectionForLanguage(Qt::RightToLeft);
    EXPECT_EQ(counter->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(app.findChild<VaultGate *>()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft) << "dialogs follow";
    app.setLayoutDirectionForLanguage(Qt::LeftToRight);
    EXPECT_EQ(counter->layoutDirection(), Qt::LeftToRight);
}

// Start-up holds the application's style sheet back while the first screen, the vault
// gate's loading page, is drawn: that frame must look the same as with the sheet, and
// the sheet follows the first paint, or comes before any other screen is built.
TEST_F(RootViewFixture, AStyleSheetHeldForTheFirstFrameLeavesItAsItWouldBe)
{
    // As in the program: the root inside a host whose own background is another colour.
    struct Window {
        // The white host would show through wherever the root failed to paint its own background.
        // Zero margins and a fixed size make the grabbed images comparable pixel by pixel.
        explicit Window(ZarnXApp::Options options)
        {
            QPalette light;
            light.setColor(QPalette::Window, Qt::white);
            host.setPalette(light);
            auto *layout = new QVBoxLayout(&host);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new ZarnXApp(0, std::move(options), &host));
            host.resize(640, 400);
        }
        QImage firstFrame()
        {
            // No event loop runs between construction and this point, so the store has not been
            // read and the loading page is still up.
            auto *gate = host.findChild<VaultGate *>();
            EXPECT_TRUE(gate && gate->controller()->loading()) << "the first frame is the loading page";
            // Grabbing paints the widget without showing a window, and this counts as the first
            // paint that the held sheet waits for.
            return host.grab().toImage();
        }
        QWidget host;
    };

    // Cleared so that the sheet found afterwards must have been set by the root itself. This run,
    // without holding, gives the reference image.
    qApp->setStyleSheet(QString());
    const QImage styled = Window({}).firstFrame();
    EXPECT_EQ(qApp->styleSheet(), theme::styleSheet());

    qApp->setStyleSheet(QString());
    {
        // Here the gate finishes loading before any frame is painted, so the release has to come
        // from the gate's change of page.
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *app = new ZarnXApp(0, ZarnXApp::Options{.styleSheetAfterFirstPaint = true}, &host);
        layout->addWidget(app);
        EXPECT_TRUE(theme::styleSheetHeld());
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        // Nothing is painted: the welcome view, once the device is read, needs the sheet.
        auto *gate = app->findChild<VaultGate *>();
        ASSERT_TRUE(processEventsUntil([&] { return !gate->controller()->loading(); }));
        EXPECT_NE(gate->findChild<QWidget *>(QStringLiteral("zarn-welcome-view")), nullptr);
        EXPECT_FALSE(theme::styleSheetHeld());
        EXPECT_EQ(qApp->styleSheet(), theme::styleSheet());
    }

    // The earlier part left the sheet installed; with it in place nothing would be held and the
    // comparison would prove nothing.
    qApp->setStyleSheet(QString());
    Window window(ZarnXApp::Options{.styleSheetAfterFirstPaint = true});
    const QImage held = window.firstFrame();
    EXPECT_TRUE(held == styled) << "the loading page looks the same without the sheet";
    ASSERT_TRUE(theme::styleSheetHeld()) << "until the painted frame is out";
    // The release comes through the event loop after the paint, so it is awaited and not expected
    // as soon as the grab returns.
    ASSERT_TRUE(processEventsUntil([] { return !theme::styleSheetHeld(); }));
    EXPECT_EQ(qApp->styleSheet(), theme::styleSheet());

    // With a sheet in place already there is nothing to hold.
    ZarnXApp again(0, ZarnXApp::Options{.styleSheetAfterFirstPaint = true});
    EXPECT_FALSE(theme::styleSheetHeld());
}

#include "frame/kit/scroll_behavior.h"

#include <QListWidget>
#include <QScroller>

// The scroller belongs to the list's viewport, not to the list widget itself, so that is where it
// is looked for before and after enabling. The final call passes null and only has to return
// without crashing.
TEST(ScrollBehavior, ListsCanBeDraggedWithTheMouse)
{
    QListWidget list;
    EXPECT_FALSE(QScroller::hasScroller(list.viewport()));
    zarnEnableDragScroll(&list);
    EXPECT_TRUE(QScroller::hasScroller(list.viewport()));
    zarnEnableDragScroll(nullptr);
}
