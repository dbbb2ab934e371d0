#pragma once

#include <QList>
#include <QMap>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace zarn {

// One assistant message: role "user" or "assistant", its text and language code.
struct ZarnAiMessage {
    QString role;
    QString text;
    QString lang;
    bool operator==(const ZarnAiMessage &) const = default;
};

// The local assistant's conversation for one owner account. Nothing leaves the
// device and no model is asked.
class ZarnMobileAiClientController {
public:
    using Json = nlohmann::ordered_json;

    ZarnMobileAiClientController(QString ownerAccountId, QString languageCode);

    QString ownerAccountId() const { return m_ownerAccountId; }
    QString languageCode() const { return m_languageCode; }
    int cancelEpoch() const { return m_cancelEpoch; }
    QList<ZarnAiMessage> messages() const { return m_messages; }
    QMap<QString, QString> memory() const { return m_memory; }
    QStringList speechQueue() const { return QStringList(m_speechQueue.begin(), m_speechQueue.end()); }

    // Refuses any account but the owner with "AI_CROSS_USER_ACCESS_FORBIDDEN".
    Json sendUserMessage(const QString &accountId, const QString &text);
    void appendAssistantStreamResponse(const QStringList &chunks, bool speak);
    Json handleUserBargeIn();
    void clearAllMemory() { m_memory.clear(); }
    void setLanguage(const QString &code);

    // The answer the local assistant gives to one trimmed user text: the firewall
    // refusal for anything touching keys, the phrase or signing; else the greeting
    // of `greetingLanguage` and the text in brackets.
    static QString answerFor(const QString &trimmedText, const QString &greetingLanguage);

private:
    QString m_ownerAccountId;
    QString m_languageCode;
    int m_cancelEpoch = 1;
    QList<ZarnAiMessage> m_messages;
    QMap<QString, QString> m_memory;
    QQueue<QString> m_speechQueue;
};

} // namespace zarn
