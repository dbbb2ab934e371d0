#pragma once

#include <QString>

namespace zarn {

struct ZarnV18AuthAuthorizationDecision {
    bool authorized = false;
    QString message; // Turkish source text
};

// The policy guard asked before a transfer or swap is priced. It authorises every
// request; limits on the USD value are not part of this build.
class ZarnV18SecurityPolicyGuard {
public:
    static ZarnV18AuthAuthorizationDecision evaluateTransactionAuth(double valueUsd);
};

// What an assistant may do on the user's behalf: never touch secrets, never move
// funds by itself; reading and drafting is fine.
struct ZarnAiActionDecision {
    bool allowed = false;
    QString reasonCode;
};

class ZarnAiFinancialIsolationFirewall {
public:
    static ZarnAiActionDecision evaluateAiActionRequest(const QString &action);
};

} // namespace zarn
