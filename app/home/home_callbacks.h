#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zarn {

// Records a local activity on the home (kind, coin, network, details, quantity in
// whole coins, fee): saved to the encrypted records and pushed to the relay.
using ZarnRecordActivity = std::function<void(QString kind, QString coin, QString network, QString details, double quantity, double fee)>;
// The liquidity pools view's recorder: a history line, then the activity.
using ZarnPoolsActivityRecorder = std::function<void(QString kind, QString coin, QString network, QString details, double amount)>;
// The participation hub's recorder: the summary line and the amount.
using ZarnParticipationRecorder = std::function<void(QString summary, double amount)>;

} // namespace zarn
