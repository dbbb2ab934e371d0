/*
 * Sorts verification factors by whether they live off the device, and produces the proof texts of
 * three simulated off-device factors. A caller hands an adapter a digest and a transaction id;
 * approveDigest passes both to proofFor, which hashes them with the adapter's own label and
 * settings, so equal input gives an equal proof. The engine at the end owns an OpenSSL X25519
 * context for its lifetime.
 */
#include "accounts/factors/factor_independence.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <algorithm>

namespace zarn {

namespace {

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

bool ZarnFactorIndependenceEvaluator::isIndependent(ZarnVerificationFactor factor)
{
    switch (factor) {
    case ZarnVerificationFactor::externalHardwareSecurityKey:
    case ZarnVerificationFactor::secondaryTrustedDevice:
    case ZarnVerificationFactor::multisigCosigner:
        return true;
    // A factor added to the enum lands here and counts as on-device until it is listed above.
    default:
        return false;
    }
}

ZarnFactorIndependenceClass ZarnFactorIndependenceEvaluator::evaluate(const std::vector<ZarnVerificationFactor> &factors)
{
    if (factors.empty())
        return ZarnFactorIndependenceClass::none;
    // One independent factor is enough, whatever else is in the list: password plus cosigner gives
    // trueIndependentSecondFactor, password plus biometric gives sameDeviceLayeredOnly.
    if (std::any_of(factors.begin(), factors.end(), isIndependent))
        return ZarnFactorIndependenceClass::trueIndependentSecondFactor;
    return ZarnFactorIndependenceClass::sameDeviceLayeredOnly;
}

QString ZarnSyntheticHardwareKeyAdapter::proofFor(const QString &digestHex, const QString &transactionId) const
{
    const QString label = QString::fromLatin1(kLabel);
    return QStringLiteral("HWKEY:") + m_keyId + QLatin1Char(':')
        + sha256Hex(label + QLatin1Char('|') + m_keyId + QLatin1Char('|') + transactionId + QLatin1Char('|') + digestHex);
}

QCoro::Task<std::optional<QString>> ZarnSyntheticHardwareKeyAdapter::approveDigest(QString digestHex, QString transactionId) const
{
    co_return proofFor(digestHex, transactionId);
}

QString ZarnSyntheticSecondaryDeviceAdapter::proofFor(const QString &digestHex, const QString &transactionId) const
{
    const QString label = QString::fromLatin1(kLabel);
    return QStringLiteral("SECDEV:")
        + sha256Hex(label + QLatin1Char('|') + m_deviceLabel + QLatin1Char('|') + transactionId + QLatin1Char('|') + digestHex);
}

QCoro::Task<std::optional<QString>> ZarnSyntheticSecondaryDeviceAdapter::approveDigest(QString digestHex,
                                                                                        QString transactionId) const
{
    co_return proofFor(digestHex, transactionId);
}

QString ZarnSyntheticMultisigCosignerAdapter::proofFor(const QString &digestHex, const QString &transactionId) const
{
    const QString label = QString::fromLatin1(kLabel);
    // The ratio goes into both the readable prefix and the hash; a threshold of 2 with 3 cosigners
    // gives "MULTISIG(2/3):" followed by 64 hex digits.
    const QString ratio = QString::number(m_threshold) + QLatin1Char('/') + QString::number(m_cosigners);
    return QStringLiteral("MULTISIG(") + ratio + QStringLiteral("):")
        + sha256Hex(label + QLatin1Char('|') + ratio + QLatin1Char('|') + transactionId + QLatin1Char('|') + digestHex);
}

QCoro::Task<std::optional<QString>> ZarnSyntheticMultisigCosignerAdapter::approveDigest(QString digestHex,
                                                                                         QString transactionId) const
{
    co_return proofFor(digestHex, transactionId);
}

// If OpenSSL cannot create the context, m_x25519 stays null and nothing is thrown;
// keyAgreementAvailable() then reports false.
ZarnEncryptedDeviceVerificationEngine::ZarnEncryptedDeviceVerificationEngine()
    : m_x25519(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr))
{
}

// OpenSSL accepts null here, so a failed construction needs no special case.
ZarnEncryptedDeviceVerificationEngine::~ZarnEncryptedDeviceVerificationEngine() { EVP_PKEY_CTX_free(m_x25519); }

} // namespace zarn
