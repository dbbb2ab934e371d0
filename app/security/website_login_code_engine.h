#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>

#include <qcoro/qcorotask.h>

namespace zarn {

// The six-digit code that the website sign-in page shows and the user types into the
// web site. It changes every 30 s and is an HMAC-SHA256 under a per-account secret of
// 32 random bytes that lives only in this process's memory: never stored, logged or
// shown, so every code changes after a restart.
class ZarnTrustWebsiteLoginCodeEngine {
public:
    // Fixed for good: changing either changes every code.
    static constexpr char kDomainLabel[] = "ZARN-X|WEBSITE-LOGIN-CODE|V1|ACCOUNT=";
    static constexpr char kStepSeparator[] = "|STEP=";
    static constexpr int kStepSeconds = 30;
    static constexpr int kSecretBytes = 32;

    static ZarnTrustWebsiteLoginCodeEngine &shared();

    ZarnTrustWebsiteLoginCodeEngine() = default;
    ~ZarnTrustWebsiteLoginCodeEngine();
    ZarnTrustWebsiteLoginCodeEngine(const ZarnTrustWebsiteLoginCodeEngine &) = delete;
    ZarnTrustWebsiteLoginCodeEngine &operator=(const ZarnTrustWebsiteLoginCodeEngine &) = delete;

    // Throws RandomSourceException when a new secret is needed and the random source
    // fails its health check or its draw.
    QCoro::Task<QString> currentCodeForAccount(QString accountId, QDateTime time);
    // 30 down to 1: the whole seconds left in the step that holds the time.
    static int remainingSeconds(const QDateTime &time);
    // Whole milliseconds since the epoch divided by 30,000, rounded down.
    static qint64 step(const QDateTime &time);

    QString _computeCodeForStep(const QString &accountId, qint64 step);
    // HMAC-SHA256 of label + account + separator + decimal step, RFC 4226 truncation.
    static QString codeFromSecret(const QByteArray &secret, const QString &accountId, qint64 step);

    bool hasSecretFor(const QString &accountId) const { return m_secrets.count(accountId) != 0; }

private:
    const QByteArray &_getOrCreateSecret(const QString &accountId);

    std::map<QString, QByteArray> m_secrets;
};

} // namespace zarn
