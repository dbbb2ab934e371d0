#include <gtest/gtest.h>

#include "engine/plugin_channels.h"
#include "host/app_window.h"
#include "host/arguments.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QLabel>

using namespace zarn;
using namespace zarn::host;
using namespace zarn::test;
namespace ch = zarn::engine::channels;

TEST(HostArguments, CollectsEveryArgumentAfterTheProgramNameKeepingPositions)
{
    struct Case {
        const char *name;
        std::vector<const char *> argv;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"no arguments", {"zarn_x_app"}, {}},
        {"one option", {"zarn_x_app", "--initial-tab=exchange"}, {QStringLiteral("--initial-tab=exchange")}},
        {"empty quoted argument stays", {"zarn_x_app", "", "--wallet"}, {QString(), QStringLiteral("--wallet")}},
        {"invalid bytes become empty in place", {"zarn_x_app", "--a", "\xff\xfe", "--b"}, {"--a", QString(), "--b"}},
        {"encoded lone surrogate", {"zarn_x_app", "\xed\xa0\x80", "x"}, {QString(), "x"}},
        {"overlong encoding", {"zarn_x_app", "\xc0\xaf"}, {QString()}},
        {"truncated sequence", {"zarn_x_app", "abc\xe2\x82"}, {QString()}},
        {"valid multibyte text", {"zarn_x_app", "c\xc3\xbc" "zdan", "\xf0\x9f\x98\x80"},
         {QString::fromUtf8("cüzdan"), QString::fromUtf8("\xf0\x9f\x98\x80")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collectArguments(int(c.argv.size()), c.argv.data()), c.expected);
    }
    EXPECT_TRUE(collectArguments(0, nullptr).isEmpty());
}

TEST(HostArguments, OverlongArgumentsAreCutWithoutSplittingACharacter)
{
    QByteArray ascii(kMaxArgumentUnits + 10, 'a');
    EXPECT_EQ(utf8ArgumentOrEmpty(ascii).size(), kMaxArgumentUnits);
    // An emoji (two UTF-16 units) straddling the limit is dropped whole.
    QByteArray straddle = QByteArray(kMaxArgumentUnits - 1, 'a') + "\xf0\x9f\x98\x80";
    const QString cut = utf8ArgumentOrEmpty(straddle);
    EXPECT_EQ(cut.size(), kMaxArgumentUnits - 1);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

namespace {

engine::EngineProject echoProject(QStringList args = {})
{
    engine::EngineProject p(QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA));
    p.entrypointArguments = std::move(args);
    return p;
}

} // namespace

TEST(AppWindow, OpensHiddenAndShowsOnlyAfterTheFirstFrame)
{
    AppWindow window(echoProject({QStringLiteral(" --EXCHANGE ")}));
    ASSERT_TRUE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_EQ(window.windowTitle(), "zarn_x_app");
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_FALSE(window.isVisible()) << "never shown blank";
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.revealed());
    auto *label = window.findChild<QLabel *>(QStringLiteral("echo-arguments"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), " --EXCHANGE ");
    EXPECT_EQ(label->window(), &window);

    window.close();
    EXPECT_EQ(window.viewController(), nullptr) << "closing stops the engine and the module";
}

TEST(AppWindow, AMissingModuleMeansNoWindow)
{
    engine::EngineProject p = echoProject();
    p.modulePath = QStringLiteral("/nonexistent/app.so");
    AppWindow window(p);
    EXPECT_FALSE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(1280, 720)));
    processEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.viewController(), nullptr);
}

TEST(NativePlugins, RegisteredInOrderAndLocalAuthenticationReportsNoBiometrics)
{
    AppWindow window(echoProject());
    ASSERT_TRUE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(320, 200)));
    engine::Engine *engine = window.viewController()->engine();
    EXPECT_EQ(engine->pluginNames(), (QStringList{QString::fromLatin1(ch::kFilePickerPlugin), QString::fromLatin1(ch::kSecureStoragePlugin),
                                                  QString::fromLatin1(ch::kLocalAuthPlugin)}));

    const engine::MethodChannel auth(QString::fromLatin1(ch::kLocalAuth));
    struct Case {
        const char *method;
        bool success;
        QVariant value;
    };
    const std::vector<Case> cases = {
        {ch::kIsDeviceSupported, true, false},
        {ch::kCanCheckBiometrics, true, false},
        {ch::kGetAvailableBiometrics, true, QVariantList()},
        {ch::kAuthenticate, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        const auto r = runTask(auth.invokeMethod(QString::fromLatin1(c.method), QVariantMap{{"localizedReason", "x"}}));
        EXPECT_EQ(r.isSuccess(), c.success);
        if (c.success) {
            EXPECT_EQ(r.value, c.value);
        } else {
            EXPECT_EQ(r.errorCode, ch::kNotAvailable);
        }
    }
    const auto store = runTask(engine::MethodChannel(QString::fromLatin1(ch::kSecureStorage)).invokeMethod(QStringLiteral("read")));
    EXPECT_EQ(store.errorCode, ch::kNotAvailable);
}
