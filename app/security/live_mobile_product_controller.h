#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace zarn {

class ZarnMobileProductionRuntimeContainer;

// The values of the live product status block. They are fixed at construction except
// the verified work-item count, read from the runtime container's start-up report;
// the block rebuilds on changed().
class ZarnLiveMobileProductController : public QObject {
    Q_OBJECT
public:
    // No container: the process-wide one. Initialises it when it is not yet.
    explicit ZarnLiveMobileProductController(ZarnMobileProductionRuntimeContainer *container = nullptr, QObject *parent = nullptr);

    // "verified_count" truncated to an integer; absent or not a number gives 0.
    static int verifiedCountFrom(const nlohmann::ordered_json &workItemReport);

    ZarnMobileProductionRuntimeContainer &container() const { return *m_container; }
    QString walletAtomic() const { return m_walletAtomic; }
    int dexCandleCount() const { return m_dexCandleCount; }
    int orderbookDepth() const { return m_orderbookDepth; }
    QString trustStatus() const { return m_trustStatus; }
    bool voiceSpeaking() const { return m_voiceSpeaking; }
    int voiceEpoch() const { return m_voiceEpoch; }
    double p95LatencyMs() const { return m_p95LatencyMs; }
    int verifiedCount() const { return m_verifiedCount; }
    int rpcEndpointCount() const { return m_rpcEndpointCount; }
    int tx10Count() const { return m_tx10Count; }
    QString sessionStatus() const { return m_sessionStatus; }

    // The six lines of the block, in order, untranslated.
    QStringList lines() const;

Q_SIGNALS:
    void changed();

private:
    ZarnMobileProductionRuntimeContainer *m_container;
    QString m_walletAtomic = QStringLiteral("0");
    int m_dexCandleCount = 0;
    int m_orderbookDepth = 0;
    QString m_trustStatus = QStringLiteral("IDLE");
    bool m_voiceSpeaking = false;
    int m_voiceEpoch = 1;
    double m_p95LatencyMs = 0.0;
    int m_verifiedCount = 0;
    int m_rpcEndpointCount = 19;
    int m_tx10Count = 0;
    QString m_sessionStatus = QStringLiteral("NONE");
};

} // namespace zarn
