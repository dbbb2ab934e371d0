#include <gtest/gtest.h>

#include "home/home_test_support.h"
#include "mining/ui/participation_hub_view.h"

using namespace zarn;
using namespace zarn::test;

namespace {
class HomeParticipationTest : public HomeFixture {};
} // namespace

// The participation tab is the hub, fed from the home: its chain client, the wallet
// address, and the account its session checks name.
TEST_F(HomeParticipationTest, TabFourIsTheParticipationHubOnTheHomesClient)
{
    ZarnHome &h = makeHome(4);
    auto *hub = h.findChild<ZarnParticipationHubView *>();
    ASSERT_NE(hub, nullptr);
    const auto &p = hub->controller()->params();
    EXPECT_EQ(p.rpcClient, &kw6Client);
    // The identity is derived after the first frame; the hub takes the address when it comes.
    EXPECT_TRUE(waitUntil([&] { return p.walletAddress == h.state().walletAddress() && !p.walletAddress.endsWith(QStringLiteral("00000")); }))
        << p.walletAddress.toStdString() << " vs " << h.state().walletAddress().toStdString();
    EXPECT_FALSE(p.actingAccount.isEmpty());
    EXPECT_TRUE(static_cast<bool>(p.sessionCheck));
}
