/*
 * Masks a recovery phrase for display, samples a random source to see whether it delivers
 * changing, non-zero bytes, and reports which protector guards the local keys. The parts share no
 * state and need no order of calls. The health check without arguments passes the installed
 * platform source to the other overload, which does the sampling.
 */
#include "wallet/keys/secret_hygiene.h"

#include "platform/platform.h"
#include "platform/random_source.h"

#include <QStringList>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace zarn {
namespace {

bool drawSample(RandomSource &random, std::array<std::uint8_t, 32> &sample)
{
    // One byte at a time: a source that repeats itself per call shows up too.
    for (auto &byte : sample)
        if (!random.fill({&byte, 1}))
            return false;
    return true;
}

} // namespace

QString ZarnRecoveryPhrasePrivacyPolicy::maskPhrase(const QString &phrase)
{
    // Folding each run of white space to one blank makes the word count the number of blanks plus
    // one: "  a  b c " becomes "a b c", two blanks, so three groups of bullets.
    const QString words = phrase.simplified();
    if (words.isEmpty())
        return {};
    const qsizetype count = words.count(QLatin1Char(' ')) + 1;
    const QString bullets(4, QChar(0x2022));
    QStringList masked;
    masked.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        masked << bullets;
    return masked.join(QLatin1Char(' '));
}

bool ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(RandomSource &random)
{
    if (!random.healthCheck())
        return false;
    std::array<std::uint8_t, 32> first{};
    std::array<std::uint8_t, 32> second{};
    // A failed step skips the later draws but still falls through to the two cleanses; an early
    // return here would leave sample bytes on the stack.
    bool healthy = drawSample(random, first);
    healthy = healthy && std::any_of(first.begin(), first.end(), [](std::uint8_t b) { return b != 0; });
    healthy = healthy && drawSample(random, second) && first != second;
    OPENSSL_cleanse(first.data(), first.size());
    OPENSSL_cleanse(second.data(), second.size());
    return healthy;
}

bool ZarnCsprngAndCryptoAudit::verifySecureRandomHealth() { return verifySecureRandomHealth(Platform::random()); }

ZarnHardwareKeystoreAssessment ZarnHardwareKeystorePolicy::evaluate(bool, bool, bool) { return {}; }

ZarnHardwareSecurityAssessment ZarnHardwareSecurityAssessment::assessCurrentPlatform()
{
    // Name the protector this build really uses.
#ifdef Q_OS_WIN
    return {false, QStringLiteral("Windows DPAPI"),
            QString::fromUtf8("Windows DPAPI şifreli yerel anahtar koruması aktif (donanım TPM/StrongBox tasdiki ayrıca gereklidir).")};
#else
    return {false, QString::fromUtf8("Kullanıcıya bağlı AES-256-GCM koruyucu"),
            QString::fromUtf8("İşletim sistemi kullanıcısına bağlı AES-256-GCM şifreli yerel anahtar koruması aktif (donanım "
                              "TPM/StrongBox tasdiki ayrıca gereklidir).")};
#endif
}

} // namespace zarn
