#pragma once

#include <QString>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarn {

struct ZarnGuardianHeartbeat {
    QString guardianId;
    int faultCount = 0;

    // The product's guardian with no faults.
    bool isHealthy() const;
};

// An advisory of the feed, passed on as it came (the shipped feed never yields one).
struct ZarnGuardianAdvisory {
    QString code;
    QString message;
};

struct ZarnGuardianEvaluationResult {
    std::vector<ZarnGuardianAdvisory> advisories;
    bool guardianOffline;
};

// A read-only guardian feed.
class ZarnGuardianFeedAdapter {
public:
    virtual ~ZarnGuardianFeedAdapter() = default;
    virtual QCoro::Task<ZarnGuardianHeartbeat> fetchHeartbeat() = 0;
    virtual QCoro::Task<std::vector<ZarnGuardianAdvisory>> fetchAdvisories() = 0;
};

// Holds one heartbeat and one advisory list and returns them.
class ZarnSyntheticGuardianFeedAdapter : public ZarnGuardianFeedAdapter {
public:
    static constexpr char kSystemGuardianId[] = "ZARN-AI-SECURITY-GUARDIAN-V2";

    explicit ZarnSyntheticGuardianFeedAdapter(ZarnGuardianHeartbeat heartbeat = {QString::fromLatin1(kSystemGuardianId), 0},
                                              std::vector<ZarnGuardianAdvisory> advisories = {});
    QCoro::Task<ZarnGuardianHeartbeat> fetchHeartbeat() override;
    QCoro::Task<std::vector<ZarnGuardianAdvisory>> fetchAdvisories() override;

private:
    ZarnGuardianHeartbeat m_heartbeat;
    std::vector<ZarnGuardianAdvisory> m_advisories;
};

class ZarnAiSecurityGuardianClient {
public:
    explicit ZarnAiSecurityGuardianClient(std::shared_ptr<ZarnGuardianFeedAdapter> adapter);

    // The system's client over the built-in synthetic feed.
    static ZarnAiSecurityGuardianClient &systemClient();

    // A failed fetch, or a heartbeat that is not healthy, reports the guardian offline.
    QCoro::Task<ZarnGuardianEvaluationResult> evaluateReadOnly();

private:
    std::shared_ptr<ZarnGuardianFeedAdapter> m_adapter;
};

} // namespace zarn
