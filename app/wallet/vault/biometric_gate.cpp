/*
 * Asks the platform's local authentication channel what the device offers and runs its prompt,
 * turning failures into plain results. The helpers valueOf and boolOf unwrap a reply and throw
 * when it is not what was expected; the coroutines catch this, so callers get a value.
 * authenticate inspects the capabilities first and opens the prompt only for a fingerprint or an
 * accepted face. Otherwise it returns a code and asks for the password fallback.
 */
#include "wallet/vault/biometric_gate.h"

#include "engine/plugin_channels.h"
#include "frame/l10n/locale.h"

#include <QVariantMap>

namespace zarn {
namespace {

// The service answered something other than what the call promises.
struct UnexpectedReply {};
// The service reported a platform error with a code.
struct PlatformError {
    QString code;
};

// Returns the value of a successful reply and throws for the rest. Leaving the switch, rather than
// returning from it, also sends a kind outside the listed ones to the final throw.
QVariant valueOf(const engine::MethodResult &r)
{
    switch (r.kind) {
    case engine::MethodResult::Kind::Success:
        return r.value;
    case engine::MethodResult::Kind::Error:
        throw PlatformError{r.errorCode};
    case engine::MethodResult::Kind::NotImplemented:
        break;
    }
    throw UnexpectedReply{};
}

// The type must be exactly Bool. QVariant::toBool would also turn a nonzero number or most
// non-empty strings into true, and such a reply must not count as a passed prompt.
bool boolOf(const engine::MethodResult &r)
{
    const QVariant v = valueOf(r);
    if (v.typeId() != QMetaType::Bool)
        throw UnexpectedReply{};
    return v.toBool();
}

} // namespace

QString VaultBiometricCapabilities::fingerprintLabel(bool isTurkish)
{
    return isTurkish ? QStringLiteral("Parmak İzi") : QStringLiteral("Fingerprint");
}

QString VaultBiometricCapabilities::faceLabel(bool isTurkish)
{
    return isTurkish ? QStringLiteral("Yüz Tanıma") : QStringLiteral("Face Recognition");
}

VaultBiometricPromptStrings VaultBiometricPromptStrings::resolve(const std::optional<QString> &localizedReason,
                                                                 VaultBiometricPurpose purpose, bool isTurkish)
{
    VaultBiometricPromptStrings s;
    switch (purpose) {
    case VaultBiometricPurpose::login:
        s.localizedReason = isTurkish ? QStringLiteral("Parmak izinizle giriş yapın.") : QStringLiteral("Sign in with your fingerprint.");
        break;
    case VaultBiometricPurpose::vaultAccess:
        s.localizedReason = isTurkish ? QStringLiteral("Kasa erişiminizi doğrulayın.") : QStringLiteral("Verify access to your vault.");
        break;
    case VaultBiometricPurpose::securityAction:
        s.localizedReason = isTurkish ? QStringLiteral("Güvenlik işlemini parmak izinizle onaylayın.")
                                      : QStringLiteral("Confirm this security action with your fingerprint.");
        break;
    }
    // The purpose's text is set first and stays when the caller's reason is missing or only
    // whitespace. A reason of two spaces is ignored, while " Pay " is used with its spaces.
    if (localizedReason && !localizedReason->trimmed().isEmpty())
        s.localizedReason = *localizedReason;
    s.title = isTurkish ? QStringLiteral("Kimlik doğrulaması gerekli") : QStringLiteral("Authentication required");
    s.hint = isTurkish ? QStringLiteral("Kimliğinizi doğrulayın") : QStringLiteral("Verify identity");
    s.cancelText = isTurkish ? QStringLiteral("İptal") : QStringLiteral("Cancel");
    return s;
}

VaultBiometricPromptStrings VaultBiometricPromptStrings::resolve(const std::optional<QString> &localizedReason,
                                                                 VaultBiometricPurpose purpose)
{
    return resolve(localizedReason, purpose, ZarnLocale::instance().isTurkish());
}

VaultBiometricGate::VaultBiometricGate(engine::BinaryMessenger *messenger, std::function<bool()> isTurkish)
    : m_channel(QString::fromLatin1(engine::channels::kLocalAuth), messenger), m_isTurkish(std::move(isTurkish))
{
}

// Evaluated for each prompt instead of being stored at construction, so a later change of language
// reaches the next prompt.
bool VaultBiometricGate::turkish() const { return m_isTurkish ? m_isTurkish() : ZarnLocale::instance().isTurkish(); }

// Each query is sent only if the one before it answered true, so an unsupported device costs one
// call and leaves every flag false.
QCoro::Task<VaultBiometricCapabilities> VaultBiometricGate::inspectCapabilities() const
{
    VaultBiometricCapabilities caps;
    try {
        auto supportedReplyTask = m_channel.invokeMethod(QString::fromLatin1(engine::channels::kIsDeviceSupported));
        const engine::MethodResult supportedReply = co_await std::move(supportedReplyTask);
        caps.deviceSupported = boolOf(supportedReply);
        if (caps.deviceSupported) {
            auto canCheckReplyTask = m_channel.invokeMethod(QString::fromLatin1(engine::channels::kCanCheckBiometrics));
            const engine::MethodResult canCheckReply = co_await std::move(canCheckReplyTask);
            caps.canCheckBiometrics = boolOf(canCheckReply);
        }
        QStringList kinds;
        if (caps.deviceSupported && caps.canCheckBiometrics) {
            auto kindsReplyTask = m_channel.invokeMethod(QString::fromLatin1(engine::channels::kGetAvailableBiometrics));
            const engine::MethodResult kindsReply = co_await std::move(kindsReplyTask);
            const QVariant v = valueOf(kindsReply);
            // Both list types are accepted because toList converts a QStringList as well. Anything
            // else would silently become an empty list, so it is rejected here.
            if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
                throw UnexpectedReply{};
            // Names are normalised before the lookups below: " Fingerprint " becomes
            // "fingerprint".
            for (const QVariant &k : v.toList())
                kinds << k.toString().trimmed().toLower();
        }
        // These three lines build on each other and must keep their order. The kinds {face, weak}
        // give weakFaceOnly and no hasFace; {face, weak, strong} give hasFace; {fingerprint, face,
        // weak} give both hasFingerprint and hasFace.
        caps.hasFingerprint = kinds.contains(QStringLiteral("fingerprint"));
        caps.weakFaceOnly = kinds.contains(QStringLiteral("weak")) && !kinds.contains(QStringLiteral("strong")) && !caps.hasFingerprint;
        caps.hasFace = kinds.contains(QStringLiteral("face")) && !caps.weakFaceOnly;
    } catch (...) {
        // Returns a new object, not caps, so that a failure halfway does not leave a partial
        // answer. If the second query fails, deviceSupported is false again even though the first
        // query said true.
        co_return VaultBiometricCapabilities{};
    }
    co_return caps;
}

// canCheckBiometrics needs no test here, because the kinds are read only when it is true.
QCoro::Task<bool> VaultBiometricGate::isBiometricAvailable() const
{
    const VaultBiometricCapabilities caps = co_await inspectCapabilities();
    co_return caps.deviceSupported && (caps.hasFingerprint || caps.hasFace);
}

QCoro::Task<VaultBiometricResult> VaultBiometricGate::authenticate(VaultBiometricPurpose purpose,
                                                                   std::optional<QString> localizedReason) const
{
    const VaultBiometricCapabilities caps = co_await inspectCapabilities();
    if (!caps.deviceSupported || !(caps.hasFingerprint || caps.hasFace)) {
        // A weak face is tested first, since it would otherwise be reported as not enrolled. That
        // last code also covers a supported device whose biometrics cannot be checked.
        QString code = caps.weakFaceOnly       ? QStringLiteral("WEAK_FACE_REJECTED_USE_PASSWORD")
                       : !caps.deviceSupported ? QStringLiteral("BIOMETRIC_UNAVAILABLE_USE_PASSWORD")
                                               : QStringLiteral("BIOMETRIC_NOT_ENROLLED_IN_OS_SETTINGS");
        co_return VaultBiometricResult{false, caps.deviceSupported, true, code};
    }
    const VaultBiometricPromptStrings strings = VaultBiometricPromptStrings::resolve(localizedReason, purpose, turkish());
    QVariantMap args;
    args.insert(QStringLiteral("localizedReason"), strings.localizedReason);
    args.insert(QStringLiteral("title"), strings.title);
    args.insert(QStringLiteral("hint"), strings.hint);
    args.insert(QStringLiteral("cancelText"), strings.cancelText);
    try {
        auto promptReplyTask = m_channel.invokeMethod(QString::fromLatin1(engine::channels::kAuthenticate), args);
        const engine::MethodResult promptReply = co_await std::move(promptReplyTask);
        const bool passed = boolOf(promptReply);
        // Only a Boolean true from the prompt leads to a verified result; the other paths ask for
        // the password fallback.
        if (passed)
            co_return VaultBiometricResult{true, true, false, QStringLiteral("BIOMETRIC_VERIFIED")};
        co_return VaultBiometricResult{false, true, true, QStringLiteral("BIOMETRIC_REJECTED_OR_CANCELLED")};
    } catch (const PlatformError &e) {
        // The service did answer, so biometrics stay marked as available and its code is appended:
        // code X gives "BIOMETRIC_ERROR:X". Any other exception marks them as unavailable.
        co_return VaultBiometricResult{false, true, true, QStringLiteral("BIOMETRIC_ERROR:") + e.code};
    } catch (...) {
        co_return VaultBiometricResult{false, false, true, QStringLiteral("BIOMETRIC_UNEXPECTED_ERROR_USE_PASSWORD")};
    }
}

} // namespace zarn
