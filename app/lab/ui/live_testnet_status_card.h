#pragma once

#include "lab/multi_chain_testnet_hub.h"

#include <QWidget>

namespace zarn {

// The small fixed panel at the top of the lab: chain id and height of a fixed
// snapshot, always presented as offline cache whatever the snapshot says.
class ZarnLiveTestnetStatusCard : public QWidget {
    Q_OBJECT
public:
    explicit ZarnLiveTestnetStatusCard(ZarnLiveTestnetSnapshot snapshot, QWidget *parent = nullptr);

    const ZarnLiveTestnetSnapshot &snapshot() const { return m_snapshot; }

private:
    ZarnLiveTestnetSnapshot m_snapshot;
};

} // namespace zarn
