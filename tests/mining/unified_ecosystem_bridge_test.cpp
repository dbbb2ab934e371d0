/*
 * Registers sessions on one bridge over one ledger and checks, after each registration, the
 * balance sheet, wallet address and tag set held under that account id. The bridge lives across
 * the whole table, so a row's expectation includes what earlier rows left behind: the address is
 * replaced, the tags add up. Rows therefore cannot be reordered freely.
 */
#include "mining/unified_ecosystem_bridge.h"

#include "chain/node/local_ledger_engine.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(UnifiedEcosystemBridge, KeepsOneSheetTheLastAddressAndEveryTagOnce)
{
    ZarnLocalLedgerEngine ledger;
    ZarnUnifiedEcosystemBridge bridge(ledger);
    const std::vector<std::pair<QString, qint64>> fresh = {{QStringLiteral("ZARN"), 0}, {QStringLiteral("USDT"), 0}};
    struct Case {
        QString account;
        QString address;
        QString tag;
        QSet<QString> tags;
    };
    const Case cases[] = {
        {QStringLiteral("ZARN-A"), QStringLiteral("ZARN1a"), QStringLiteral("active_1"), {QStringLiteral("active_1")}},
        {QStringLiteral("ZARN-A"), QStringLiteral("ZARN1b"), QStringLiteral("active_2"), {QStringLiteral("active_1"), QStringLiteral("active_2")}},
        {QStringLiteral("ZARN-A"), QStringLiteral("ZARN1b"), QStringLiteral("active_2"), {QStringLiteral("active_1"), QStringLiteral("active_2")}},
        {QString(), QStringLiteral("ZARN1c"), QStringLiteral("active_3"), {QStringLiteral("active_3")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.account.toStdString() + " " + c.tag.toStdString());
        bridge.registerAccountSession(c.account, c.address, c.tag);
        EXPECT_EQ(bridge.balanceSheet(c.account), fresh);
        EXPECT_EQ(bridge.walletAddress(c.account), c.address);
        EXPECT_EQ(bridge.sessionTags(c.account), c.tags);
    }
    // Four registrations use two distinct ids, ZARN-A three times and the empty string once, which
    // gives 2.
    EXPECT_EQ(bridge.accountCount(), 2) << "an empty account id is a key like any other";
}

} // namespace
} // namespace zarn
