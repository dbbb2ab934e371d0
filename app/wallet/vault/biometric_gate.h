#pragma once

#include "engine/message_channel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

enum class VaultBiometricPurpose { login, vaultAccess, securityAction };

struct VaultBiometricCapabilities {
    bool deviceSupported = false;
    bool canCheckBiometrics = false;
    bool hasFingerprint = false;
    bool hasFace = false;
    bool weakFaceOnly = false;

    static QString fingerprintLabel(bool isTurkish);
    static QString faceLabel(bool isTurkish);
    bool operator==(const VaultBiometricCapabilities &) const = default;
};

struct VaultBiometricResult {
    bool verified = false;
    bool biometricAvailable = false;
    bool fallbackToPassword = true;
    QString code;
    bool operator==(const VaultBiometricResult &) const = default;
};

struct VaultBiometricPromptStrings {
    QString title;
    QString hint;
    QString cancelText;
    QString localizedReason;

    // A caller's reason that is not blank replaces the purpose's reason (untrimmed).
    static VaultBiometricPromptStrings resolve(const std::optional<QString> &localizedReason, VaultBiometricPurpose purpose,
                                               bool isTurkish);
    // In the active UI language.
    static VaultBiometricPromptStrings resolve(const std::optional<QString> &localizedReason, VaultBiometricPurpose purpose);
};

// The platform's local authentication service is the host's plug-in on the channel
// engine::channels::kLocalAuth (methods and replies described there). A platform
// error carries its code; an unregistered channel means no plug-in.

// Wraps the local authentication service: capabilities and the prompt. Never raises.
class VaultBiometricGate {
public:
    // `messenger` null: the engine's messenger. `isTurkish` picks the prompt's
    // language; without it the active UI language decides.
    explicit VaultBiometricGate(engine::BinaryMessenger *messenger = nullptr, std::function<bool()> isTurkish = {});

    QCoro::Task<VaultBiometricCapabilities> inspectCapabilities() const;
    QCoro::Task<VaultBiometricResult> authenticate(VaultBiometricPurpose purpose = VaultBiometricPurpose::login,
                                                   std::optional<QString> localizedReason = std::nullopt) const;
    QCoro::Task<bool> isBiometricAvailable() const;

private:
    bool turkish() const;

    engine::MethodChannel m_channel;
    std::function<bool()> m_isTurkish;
};

} // namespace zarn
