/*
 * Checks that the registered vault step runs without throwing while the in-memory store is broken,
 * and leaves that store's log empty.
 */
#include "shell/startup/startup_steps.h"
#include "wallet/vault_test_support.h"

using namespace zarn;
using namespace zarn::test;

TEST(VaultStartupStep, ConstructsTheServiceWithoutTouchingStorage)
{
    ScopedInMemoryStore mem;
    mem.store->setBroken(true);
    const auto step = ZarnStartupSteps::step(ZarnStartupStep::VaultService);
    ASSERT_TRUE(step) << "registered by the storage module";
    EXPECT_NO_THROW(step());
    EXPECT_TRUE(mem.store->log.isEmpty());
}
