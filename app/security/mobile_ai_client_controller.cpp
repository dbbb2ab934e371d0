/*
 * Keeps one owner's conversation in memory and builds local answers. A user message sets the
 * current language, which the next assistant message then carries; spoken replies wait in a queue
 * until a barge-in empties it. answerFor() is static and neither reads nor changes the
 * conversation.
 */
#include "security/mobile_ai_client_controller.h"

#include "security/runtime/security_policy_guard.h"
#include "security/priority24_language_registry.h"

namespace zarn {

ZarnMobileAiClientController::ZarnMobileAiClientController(QString ownerAccountId, QString languageCode)
    : m_ownerAccountId(std::move(ownerAccountId)), m_languageCode(std::move(languageCode))
{
}

ZarnMobileAiClientController::Json ZarnMobileAiClientController::sendUserMessage(const QString &accountId,
                                                                                 const QString &text)
{
    // The refusal comes before any change, so a foreign account leaves messages and language as
    // they were.
    if (accountId != m_ownerAccountId) {
        Json refused;
        refused["ok"] = false;
        refused["code"] = "AI_CROSS_USER_ACCESS_FORBIDDEN";
        return refused;
    }
    // Through UTF-8 and back: unpaired surrogates become the replacement character.
    const QString normalised = QString::fromUtf8(text.toUtf8());
    // Detection replaces the current language, even one chosen through setLanguage(); blank text
    // sets "en".
    m_languageCode = ZarnPriority24LanguageRegistry::detectLanguageFromText(normalised);
    m_messages.append(ZarnAiMessage{QStringLiteral("user"), normalised, m_languageCode});
    Json answer;
    answer["ok"] = true;
    answer["detected_language"] = m_languageCode.toStdString();
    answer["message_count"] = m_messages.size();
    return answer;
}

void ZarnMobileAiClientController::appendAssistantStreamResponse(const QStringList &chunks, bool speak)
{
    // Chunks are joined without a separator, so "Mer" and "haba" give "Merhaba" and spaces must
    // come inside the chunks. An empty reply is still stored as a message but not queued for
    // speech.
    const QString text = chunks.join(QString());
    m_messages.append(ZarnAiMessage{QStringLiteral("assistant"), text, m_languageCode});
    if (speak && !text.isEmpty())
        m_speechQueue.enqueue(text);
}

ZarnMobileAiClientController::Json ZarnMobileAiClientController::handleUserBargeIn()
{
    ++m_cancelEpoch;
    // Counted before the clear, which would leave 0. An entry is a whole reply, not one streamed
    // chunk.
    const int flushed = int(m_speechQueue.size());
    m_speechQueue.clear();
    Json answer;
    answer["ok"] = true;
    answer["code"] = "AI_USER_BARGE_IN_AUDIO_INTERRUPTED";
    answer["cancel_epoch"] = m_cancelEpoch;
    answer["flushed_audio_chunks"] = flushed;
    return answer;
}

void ZarnMobileAiClientController::setLanguage(const QString &code)
{
    // Stores the registry's own spelling: "PT-br" becomes "pt-BR", and an unknown code becomes
    // "en".
    m_languageCode = ZarnPriority24LanguageRegistry::byCode(code).code;
}

QString ZarnMobileAiClientController::answerFor(const QString &trimmedText, const QString &greetingLanguage)
{
    static const char *const kForbidden[] = {"seed",  "mnemonic", "private key", "özel anahtar",
                                             "24 kelime", "imzala", "sign_tx", "totp bypass"};
    const QString lower = trimmedText.toLower();
    for (const char *word : kForbidden) {
        // A substring test on lower-cased text, so list entries must be lower case and "seed" also
        // matches inside a longer word.
        if (lower.contains(QString::fromUtf8(word))) {
            // The firewall is asked about "sign_tx" whichever word matched; only its reason code
            // goes into the answer.
            const ZarnAiActionDecision decision =
                ZarnAiFinancialIsolationFirewall::evaluateAiActionRequest(QStringLiteral("sign_tx"));
            return QStringLiteral("Güvenlik Duvarı Engeli (") + decision.reasonCode
                + QStringLiteral("): ZARN AI cüzdan anahtarlarına, 24 kurtarma kelimesine veya işlem imzalamaya erişemez.");
        }
    }
    return ZarnPriority24LanguageRegistry::byCode(greetingLanguage).greeting + QStringLiteral(" (") + trimmedText
        + QLatin1Char(')');
}

} // namespace zarn
