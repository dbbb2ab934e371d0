#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;

namespace zarn {

enum class ZarnVerificationFactor {
    biometricOnDevice,
    vaultPasswordOnDevice,
    deviceOwnershipKey,
    externalHardwareSecurityKey,
    secondaryTrustedDevice,
    multisigCosigner,
};

enum class ZarnFactorIndependenceClass { none, sameDeviceLayeredOnly, trueIndependentSecondFactor };

// Only a factor that lives off the device counts as an independent second factor;
// fingerprint, face and password on the same phone strengthen each other but do not.
class ZarnFactorIndependenceEvaluator {
public:
    static bool isIndependent(ZarnVerificationFactor factor);
    static ZarnFactorIndependenceClass evaluate(const std::vector<ZarnVerificationFactor> &factors);
};

// An off-device factor asked to co-approve a transaction digest.
class ZarnIndependentSecondFactorAdapter {
public:
    virtual ~ZarnIndependentSecondFactorAdapter() = default;
    // A proof text, or none when the factor does not approve; an empty text is no approval.
    virtual QCoro::Task<std::optional<QString>> approveDigest(QString digestHex, QString transactionId) const = 0;
    virtual ZarnVerificationFactor factorType() const = 0;
};

// Simulated factors for the verification page; they always approve.
class ZarnSyntheticHardwareKeyAdapter final : public ZarnIndependentSecondFactorAdapter {
public:
    static constexpr const char kLabel[] = "HWKEY";
    explicit ZarnSyntheticHardwareKeyAdapter(QString keyId) : m_keyId(std::move(keyId)) {}
    QString keyId() const { return m_keyId; }
    QString proofFor(const QString &digestHex, const QString &transactionId) const;
    QCoro::Task<std::optional<QString>> approveDigest(QString digestHex, QString transactionId) const override;
    ZarnVerificationFactor factorType() const override { return ZarnVerificationFactor::externalHardwareSecurityKey; }

private:
    QString m_keyId;
};

class ZarnSyntheticSecondaryDeviceAdapter final : public ZarnIndependentSecondFactorAdapter {
public:
    static constexpr const char kLabel[] = "SECDEV";
    explicit ZarnSyntheticSecondaryDeviceAdapter(QString deviceLabel) : m_deviceLabel(std::move(deviceLabel)) {}
    QString deviceLabel() const { return m_deviceLabel; }
    QString proofFor(const QString &digestHex, const QString &transactionId) const;
    QCoro::Task<std::optional<QString>> approveDigest(QString digestHex, QString transactionId) const override;
    ZarnVerificationFactor factorType() const override { return ZarnVerificationFactor::secondaryTrustedDevice; }

private:
    QString m_deviceLabel;
};

class ZarnSyntheticMultisigCosignerAdapter final : public ZarnIndependentSecondFactorAdapter {
public:
    static constexpr const char kLabel[] = "MULTISIG";
    ZarnSyntheticMultisigCosignerAdapter(int threshold, int cosigners) : m_threshold(threshold), m_cosigners(cosigners) {}
    int threshold() const { return m_threshold; }
    int cosigners() const { return m_cosigners; }
    QString proofFor(const QString &digestHex, const QString &transactionId) const;
    QCoro::Task<std::optional<QString>> approveDigest(QString digestHex, QString transactionId) const override;
    ZarnVerificationFactor factorType() const override { return ZarnVerificationFactor::multisigCosigner; }

private:
    int m_threshold;
    int m_cosigners;
};

struct ZarnPairedDeviceRecord {
    QString deviceId;
    QString publicKeyHex;
};

// Held by the home screen; it only prepares X25519 key agreement for paired devices.
class ZarnEncryptedDeviceVerificationEngine {
public:
    ZarnEncryptedDeviceVerificationEngine();
    ~ZarnEncryptedDeviceVerificationEngine();
    ZarnEncryptedDeviceVerificationEngine(const ZarnEncryptedDeviceVerificationEngine &) = delete;
    ZarnEncryptedDeviceVerificationEngine &operator=(const ZarnEncryptedDeviceVerificationEngine &) = delete;

    bool keyAgreementAvailable() const { return m_x25519 != nullptr; }
    int pairedDeviceCount() const { return static_cast<int>(m_pairedDevices.size()); }

private:
    EVP_PKEY_CTX *m_x25519 = nullptr;
    QHash<QString, ZarnPairedDeviceRecord> m_pairedDevices;
};

} // namespace zarn
