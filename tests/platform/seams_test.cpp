/*
 * Checks the platform services that the application reaches through Platform: the window
 * lifecycle, the clipboard and the bundled assets. The Qt versions are driven with a real window
 * and the system clipboard. Fakes are installed through the setters and then used through the
 * Platform accessors. A test that installs a fake sets nullptr at its end, so later tests do not
 * meet it.
 */
#include <gtest/gtest.h>

#include "fakes/fake_app_lifecycle.h"
#include "fakes/fake_clipboard.h"
#include "platform/app_lifecycle.h"
#include "platform/clipboard.h"
#include "platform/module_assets.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QWidget>

using namespace zarn;
using namespace zarn::test;

TEST(AppLifecycle, MinimisingTheOnlyWindowHidesTheApplication)
{
    QtAppLifecycle lifecycle;
    std::vector<AppLifecycleState> seen;
    QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [&](AppLifecycleState s) { seen.push_back(s); });
    QWidget window;
    window.show();
    // Window states change through the event loop, so each step waits for its effect before the
    // next begins.
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    window.showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return lifecycle.state() == AppLifecycleState::Hidden; }));
    window.showNormal();
    // Any state but Hidden will do, since a restored window may or may not get the focus.
    ASSERT_TRUE(processEventsUntil([&] { return lifecycle.state() != AppLifecycleState::Hidden; }));
    ASSERT_FALSE(seen.empty());
    // One minimise must be announced once, without a repeated signal for the same state.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AppLifecycleState::Hidden), 1);
}

TEST(AppLifecycle, PlatformHandsOutTheInstalledFake)
{
    auto fake = std::make_shared<FakeAppLifecycle>();
    // The fake is installed before connecting, because the connection is made to the object that
    // lifecycle() returns at that moment.
    Platform::setLifecycle(fake);
    std::vector<AppLifecycleState> seen;
    QObject::connect(&Platform::lifecycle(), &AppLifecycle::stateChanged, [&](AppLifecycleState s) { seen.push_back(s); });
    fake->cycle();
    EXPECT_EQ(seen, (std::vector<AppLifecycleState>{AppLifecycleState::Inactive, AppLifecycleState::Hidden,
                                                    AppLifecycleState::Inactive, AppLifecycleState::Resumed}));
    Platform::setLifecycle(nullptr);
}

TEST(Clipboard, SystemClipboardRoundTripsAndClears)
{
    QtClipboard clipboard;
    clipboard.setText(QStringLiteral("ZARN1") + QString(40, QLatin1Char('a')));
    EXPECT_EQ(clipboard.text(), QStringLiteral("ZARN1") + QString(40, QLatin1Char('a')));
    clipboard.clear();
    EXPECT_TRUE(clipboard.text().isEmpty());

    auto fake = std::make_shared<FakeClipboard>();
    Platform::setClipboard(fake);
    Platform::clipboard().setText(QStringLiteral("kopya"));
    Platform::clipboard().clear();
    // Clearing is recorded as a write of an empty string, so the list has two entries.
    EXPECT_EQ(fake->writes, (QStringList{QStringLiteral("kopya"), QString()}));
    Platform::setClipboard(nullptr);
}

TEST(ModuleAssets, ResolvesOnlyInsideTheAssetsFolder)
{
    const QString root = ModuleAssets::directory();
    struct Case {
        const char *relative;
        const char *expected; // relative to root, or nullptr when refused
    };
    const std::vector<Case> cases = {
        {"l10n/src/en/frame.json", "l10n/src/en/frame.json"},
        {"l10n/./src/../zarn.json", "l10n/zarn.json"},
        {"../CMakeLists.txt", nullptr},
        {"l10n/../../x", nullptr},
        {"/etc/passwd", nullptr},
        {"..\\x", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relative);
        const QString got = ModuleAssets::path(QString::fromUtf8(c.relative));
        // The path is normalised before it is judged: l10n/./src/../zarn.json stays inside as
        // l10n/zarn.json, while l10n/../../x climbs out. A refusal is an empty string.
        EXPECT_EQ(got, c.expected ? root + QLatin1Char('/') + QString::fromUtf8(c.expected) : QString());
    }
    EXPECT_TRUE(ModuleAssets::read(QStringLiteral("l10n/src/en/frame.json")).has_value());
    EXPECT_FALSE(ModuleAssets::read(QStringLiteral("missing.json")).has_value());
    EXPECT_FALSE(ModuleAssets::read(QStringLiteral("../CMakeLists.txt")).has_value());
}
