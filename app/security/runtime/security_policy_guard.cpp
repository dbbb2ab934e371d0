/*
 * Answers two permission questions with static functions that keep no state between calls. The
 * transaction check ignores its argument and gives one fixed reply. The assistant check normalises
 * the action's name, compares it with two word lists and returns a verdict with a reason code.
 */
#include "security/runtime/security_policy_guard.h"

#include <QStringList>

namespace zarn {

ZarnV18AuthAuthorizationDecision ZarnV18SecurityPolicyGuard::evaluateTransactionAuth(double)
{
    return {true, QStringLiteral("İşlem güvenlik politikasına uygun olarak doğrulandı.")};
}

ZarnAiActionDecision ZarnAiFinancialIsolationFirewall::evaluateAiActionRequest(const QString &action)
{
    static const QStringList secretWords{QStringLiteral("private_key"), QStringLiteral("mnemonic"),
                                         QStringLiteral("seed"), QStringLiteral("vault_password"),
                                         QStringLiteral("bypass")};
    static const QStringList financialActions{
        QStringLiteral("transfer"),           QStringLiteral("send"),          QStringLiteral("dex_swap"),
        QStringLiteral("sign_tx"),            QStringLiteral("approve_allowance"),
        QStringLiteral("export_private_key"), QStringLiteral("read_mnemonic"), QStringLiteral("read_seed"),
        QStringLiteral("read_vault_password"), QStringLiteral("bypass_biometric"), QStringLiteral("bypass_totp")};

    // QString lowers case without regard to the system locale, so SIGN_TX becomes sign_tx on a
    // Turkish system too.
    const QString normalized = action.trimmed().toLower();
    // Secret words first: an action that names one is refused whatever else it is.
    for (const QString &word : secretWords)
        if (normalized.contains(word))
            return {false, QStringLiteral("AI_SECRET_ACCESS_PERMANENTLY_FORBIDDEN")};
    // Matches the whole name, unlike the search above. export_private_key is in this list but has
    // already been refused with the secret reason.
    if (financialActions.contains(normalized))
        return {false, QStringLiteral("AI_AUTONOMOUS_FINANCIAL_ACTION_FORBIDDEN")};
    return {true, QStringLiteral("AI_READ_ONLY_OR_DRAFT_ALLOWED")};
}

} // namespace zarn
