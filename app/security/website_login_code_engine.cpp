/*
 * Turns an account and a time into a six-digit code. The time is rounded down to a 30-second step,
 * the account's secret is looked up or drawn on first need, and an HMAC over account and step is
 * cut to six digits. Secrets belong to one engine object, so two callers get the same code only
 * through the same instance.
 */
#include "security/website_login_code_engine.h"

#include "platform/platform.h"
#include "platform/random_source.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

namespace zarn {

namespace {

// C++ division rounds toward zero, which would make the step around the epoch twice as long. Here
// -1 / 30000 gives 0, then the correction makes it -1.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

ZarnTrustWebsiteLoginCodeEngine &ZarnTrustWebsiteLoginCodeEngine::shared()
{
    static ZarnTrustWebsiteLoginCodeEngine instance;
    return instance;
}

ZarnTrustWebsiteLoginCodeEngine::~ZarnTrustWebsiteLoginCodeEngine()
{
    for (auto &[account, secret] : m_secrets)
        OPENSSL_cleanse(secret.data(), static_cast<std::size_t>(secret.size()));
}

qint64 ZarnTrustWebsiteLoginCodeEngine::step(const QDateTime &time)
{
    return floorDiv(time.toMSecsSinceEpoch(), qint64(kStepSeconds) * 1000);
}

int ZarnTrustWebsiteLoginCodeEngine::remainingSeconds(const QDateTime &time)
{
    // At 59,999 ms this is second 59, which is 29 seconds into its step, so 1 is returned; at
    // 60,000 ms a new step begins and the result is 30.
    const qint64 seconds = floorDiv(time.toMSecsSinceEpoch(), 1000);
    return kStepSeconds - static_cast<int>(seconds - floorDiv(seconds, kStepSeconds) * kStepSeconds);
}

const QByteArray &ZarnTrustWebsiteLoginCodeEngine::_getOrCreateSecret(const QString &accountId)
{
    if (const auto it = m_secrets.find(accountId); it != m_secrets.end())
        return it->second;
    RandomSource &random = Platform::random();
    // Checked before the draw, so a failure leaves no entry in the map and the next call tries
    // again.
    if (!random.healthCheck())
        throw RandomSourceException("RANDOM_SOURCE_UNHEALTHY");
    // References to std::map elements survive later insertions, so the returned secret stays valid
    // when other accounts are added.
    return m_secrets.emplace(accountId, random.bytes(kSecretBytes)).first->second;
}

QString ZarnTrustWebsiteLoginCodeEngine::codeFromSecret(const QByteArray &secret, const QString &accountId, qint64 step)
{
    const QByteArray message = QByteArray(kDomainLabel) + accountId.toUtf8() + QByteArray(kStepSeparator) + QByteArray::number(step);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret.constData(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), static_cast<std::size_t>(message.size()), mac.data(),
              &length)
        || length != 32)
        throw std::runtime_error("WEBSITE_LOGIN_CODE_HMAC_FAILED");
    // The low four bits give an offset of 0 to 15, so the four bytes read end at index 18 at most,
    // inside the 32-byte MAC. Masking the first byte with 0x7F keeps the number within 31 bits.
    const unsigned offset = mac[length - 1] & 0x0F;
    const quint32 number = (quint32(mac[offset] & 0x7F) << 24) | (quint32(mac[offset + 1]) << 16) | (quint32(mac[offset + 2]) << 8)
                           | quint32(mac[offset + 3]);
    OPENSSL_cleanse(mac.data(), mac.size());
    // Zero padding keeps the length at six: 1234000042 leaves 42, shown as "000042".
    return QStringLiteral("%1").arg(number % 1000000, 6, 10, QLatin1Char('0'));
}

QString ZarnTrustWebsiteLoginCodeEngine::_computeCodeForStep(const QString &accountId, qint64 step)
{
    return codeFromSecret(_getOrCreateSecret(accountId), accountId, step);
}

// The parameters are taken by value so that the coroutine owns them. Nothing here suspends, and an
// exception reaches the caller when the task is awaited.
QCoro::Task<QString> ZarnTrustWebsiteLoginCodeEngine::currentCodeForAccount(QString accountId, QDateTime time)
{
    QString code = _computeCodeForStep(accountId, step(time));
    co_return code;
}

} // namespace zarn
