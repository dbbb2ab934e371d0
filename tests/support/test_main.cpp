#include <QStandardPaths>

#include <gtest/gtest.h>

#include "engine/engine_application.h"
#include "frame/seams/server_reachability.h"
#include "platform/module_assets.h"
#include "support/subprocess.h"

namespace {

// Process-wide state a test may change and the next must not inherit.
class ProcessStateReset final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { zarn::ZarnServerReachability::instance().reset(); }
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The production application class: exceptions from event handlers are caught.
    zarn::engine::EngineApplication application(argc, argv);
    // Keep every test away from the user's real data folders.
    QStandardPaths::setTestModeEnabled(true);
    // Tests read the assets from the source tree, not from a build copy.
    zarn::ModuleAssets::setDirectory(QStringLiteral(ZARN_SOURCE_DIR "/assets"));
    if (auto code = zarn::test::runSubprocessIfRequested(argc, argv))
        return *code;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
    return RUN_ALL_TESTS();
}
