/*
 * Asks a feed adapter for a heartbeat and then for advisories, and folds both into one result with
 * an offline flag. The synthetic adapter answers from values fixed at construction, without any
 * network access.
 */
#include "security/ai_security_guardian_client.h"

namespace zarn {

bool ZarnGuardianHeartbeat::isHealthy() const
{
    // Both conditions must hold: a matching id with a faultCount of 1 is already unhealthy. The
    // prefix test is case-sensitive, and any suffix is accepted.
    return guardianId.startsWith(QLatin1String("ZARN-AI-SECURITY-GUARDIAN")) && faultCount == 0;
}

ZarnSyntheticGuardianFeedAdapter::ZarnSyntheticGuardianFeedAdapter(ZarnGuardianHeartbeat heartbeat,
                                                                   std::vector<ZarnGuardianAdvisory> advisories)
    : m_heartbeat(std::move(heartbeat)), m_advisories(std::move(advisories))
{
}

QCoro::Task<ZarnGuardianHeartbeat> ZarnSyntheticGuardianFeedAdapter::fetchHeartbeat()
{
    ZarnGuardianHeartbeat copy = m_heartbeat;
    co_return copy;
}

QCoro::Task<std::vector<ZarnGuardianAdvisory>> ZarnSyntheticGuardianFeedAdapter::fetchAdvisories()
{
    std::vector<ZarnGuardianAdvisory> copy = m_advisories;
    co_return copy;
}

ZarnAiSecurityGuardianClient::ZarnAiSecurityGuardianClient(std::shared_ptr<ZarnGuardianFeedAdapter> adapter)
    : m_adapter(std::move(adapter))
{
}

ZarnAiSecurityGuardianClient &ZarnAiSecurityGuardianClient::systemClient()
{
    static ZarnAiSecurityGuardianClient client(std::make_shared<ZarnSyntheticGuardianFeedAdapter>());
    return client;
}

QCoro::Task<ZarnGuardianEvaluationResult> ZarnAiSecurityGuardianClient::evaluateReadOnly()
{
    // This copy keeps the adapter alive across the waits, even if the client is destroyed
    // meanwhile.
    std::shared_ptr<ZarnGuardianFeedAdapter> adapter = m_adapter;
    ZarnGuardianHeartbeat heartbeat;
    std::vector<ZarnGuardianAdvisory> advisories;
    bool failed = false;
    try {
        auto beat = adapter->fetchHeartbeat();
        heartbeat = co_await std::move(beat);
        auto list = adapter->fetchAdvisories();
        advisories = co_await std::move(list);
    } catch (...) {
        // One failure discards both answers: if the advisories fail after a good heartbeat, the
        // result is still offline with an empty list.
        failed = true;
    }
    if (failed) {
        ZarnGuardianEvaluationResult offline{{}, true};
        co_return offline;
    }
    // A guardian that is not healthy cannot vouch for anything: treat it as offline.
    ZarnGuardianEvaluationResult result{std::move(advisories), !heartbeat.isHealthy()};
    co_return result;
}

} // namespace zarn
