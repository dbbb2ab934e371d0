#include "frame/seams/server_reachability.h"

namespace zarn {

ZarnServerReachability &ZarnServerReachability::instance()
{
    static ZarnServerReachability reachability;
    return reachability;
}

void ZarnServerReachability::report(bool answered)
{
    if (answered == m_reachable)
        return;
    m_reachable = answered;
    Q_EMIT changed(answered);
}

} // namespace zarn
