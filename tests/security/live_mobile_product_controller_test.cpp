/*
 * Checks the state a controller shows straight after construction over a runtime container, and
 * how it reads a verified count out of a JSON report. The first test needs a fresh container,
 * because the expected lines hold starting values; the second calls a static function and needs no
 * controller.
 */
#include "security/runtime/production_runtime_container.h"
#include "security/live_mobile_product_controller.h"

#include "support/qt_printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(LiveMobileProductController, StartValuesAndTheSixLines)
{
    ZarnMobileProductionRuntimeContainer container;
    ZarnLiveMobileProductController controller(&container);
    EXPECT_TRUE(container.initialized()) << "the controller initialises the container";
    EXPECT_EQ(controller.verifiedCount(), 12);
    // Order and formatting are both compared, down to the single decimal in 0.0ms.
    EXPECT_EQ(controller.lines(), (QStringList{QStringLiteral("WALLET_ATOMIC=0"), QStringLiteral("DEX_CANDLES=0"),
                                               QStringLiteral("DEX_ORDERBOOK_DEPTH=0"), QStringLiteral("TRUST_STATUS=IDLE|SESSION=NONE"),
                                               QStringLiteral("VOICE_SPEAKING=false|EPOCH=1|P95=0.0ms"),
                                               QStringLiteral("CHECKS=12/12|RPC=19|TX10=0")}));
    // Addresses are compared because a controller built without a container must use the shared
    // instance itself, not an equal one.
    EXPECT_EQ(&ZarnLiveMobileProductController().container(), &ZarnMobileProductionRuntimeContainer::shared());
}

TEST(LiveMobileProductController, VerifiedCountFromTheReport)
{
    using J = nlohmann::ordered_json;
    // A fraction is truncated, so 11.9 gives 11. A string is not parsed, and a missing key, a null
    // or a non-object report gives 0.
    const std::vector<std::pair<J, int>> cases = {
        {J::object(), 0},
        {J{{"verified_count", 7}}, 7},
        {J{{"verified_count", 11.9}}, 11},
        {J{{"verified_count", "12"}}, 0},
        {J{{"verified_count", nullptr}}, 0},
        {J::array(), 0},
    };
    for (const auto &[report, expected] : cases) {
        SCOPED_TRACE(report.dump());
        EXPECT_EQ(ZarnLiveMobileProductController::verifiedCountFrom(report), expected);
    }
}

} // namespace
} // namespace zarn
