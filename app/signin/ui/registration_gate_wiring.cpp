/*
 * Connects a vault gate to registration through the gate's service hooks and a process-wide
 * register screen factory. withZarnRegistration creates an onboarding controller, lets the hooks
 * own it and parks a weak reference in a shared list. When the factory is asked for a screen,
 * onboardingFor takes the newest living entry from that list and attaches it to the gate, so later
 * screens of the same gate find the same controller. The wiring therefore has to run before the
 * gate asks for its register screen.
 */
#include "signin/ui/registration_gate_wiring.h"

#include "signin/biometric_preference_store.h"
#include "signin/onboarding_controller.h"
#include "signin/p5_rpc_email_verification_provider.h"
#include "signin/ui/register_screen_factory.h"
#include "signin/ui/registration_flow_view.h"

#include <memory>
#include <vector>

namespace zarn {
namespace {

// Keeps a gate's onboarding controller with the gate's controller.
class OnboardingHolder final : public QObject {
public:
    OnboardingHolder(std::shared_ptr<ZarnOnboardingController> onboarding, QObject *parent)
        : QObject(parent), onboarding(std::move(onboarding))
    {
        // Without Q_OBJECT the class shares QObject's meta object, so findChild tells the holder
        // from other children by this name alone. It must stay identical to the name in
        // onboardingFor.
        setObjectName(QStringLiteral("zarn-onboarding-holder"));
    }
    std::shared_ptr<ZarnOnboardingController> onboarding;
};

// Controllers wired for a gate that has not shown its register screen yet. Weak: the
// gate's hooks own them, so a gate that is gone leaves nothing to claim.
std::vector<std::weak_ptr<ZarnOnboardingController>> &unclaimed()
{
    static std::vector<std::weak_ptr<ZarnOnboardingController>> list;
    return list;
}

std::shared_ptr<ZarnOnboardingController> onboardingFor(VaultGateController *gate)
{
    if (!gate)
        return nullptr;
    if (auto *holder = gate->findChild<OnboardingHolder *>(QStringLiteral("zarn-onboarding-holder"), Qt::FindDirectChildrenOnly))
        return holder->onboarding;
    auto &list = unclaimed();
    // Dead entries are dropped on the way: with a living A and an expired B behind it, B is
    // popped, then A is locked, popped and held by the gate.
    while (!list.empty()) {
        std::shared_ptr<ZarnOnboardingController> next = list.back().lock();
        list.pop_back();
        if (next) {
            new OnboardingHolder(next, gate);
            return next;
        }
    }
    return nullptr;
}

QWidget *registrationScreen(const ZarnRegisterScreenContext &context)
{
    const std::shared_ptr<ZarnOnboardingController> onboarding = onboardingFor(context.controller);
    if (!onboarding)
        return nullptr; // a gate without registration keeps its stand-in
    // Made without a parent, so whoever receives the widget has to own it. The view borrows the
    // controller by reference; the holder under the gate keeps it alive.
    return new ZarnRegistrationFlowView(*onboarding, context.biometricAvailable, context.onBack, context.onComplete);
}

// Taken by value: the coroutine frame then keeps the controller alive while the load is suspended.
QCoro::Task<bool> loadPending(std::shared_ptr<ZarnOnboardingController> onboarding)
{
    auto load = onboarding->loadPendingRegistration();
    const std::optional<ZarnPendingRegistration> record = co_await std::move(load);
    co_return record.has_value();
}

QCoro::Task<ZarnBiometricChoice> storedChoice(ZarnBiometricPreferenceStore prefs, QString accountId)
{
    ZarnBiometricChoice choice;
    // Asked separately because load returns a plain record, which by its type cannot say that
    // nothing was stored.
    choice.stored = co_await prefs.hasStoredPreference(accountId);
    const ZarnAccountBiometricPrefs loaded = co_await prefs.load(accountId);
    choice.requiresPassword = loaded.enrollmentInvalidatedRequiresPassword;
    choice.anyEnabled = loaded.anyEnabled();
    co_return choice;
}

QCoro::Task<void> saveFingerprint(ZarnBiometricPreferenceStore prefs, QString accountId)
{
    // Starts from a default record, not the stored one, so fields not set below go to save with
    // their defaults.
    ZarnAccountBiometricPrefs chosen;
    chosen.accountId = accountId;
    chosen.deviceId = QString::fromLatin1(ZarnBiometricPreferenceStore::kLocalDeviceNamespace);
    chosen.fingerprintEnabled = true;
    co_await prefs.save(chosen);
}

} // namespace

VaultGateServices withZarnRegistration(VaultGateServices services)
{
    // The static initialiser runs once per process, however many gates are wired.
    static const bool installed = [] {
        setZarnRegisterScreenFactory(registrationScreen);
        return true;
    }();
    (void)installed;

    ZarnCrossDeviceAccountClient *relay = services.syncClient ? services.syncClient : &ZarnCrossDeviceAccountClient::shared();
    auto onboarding = std::make_shared<ZarnOnboardingController>(
        std::make_shared<ZarnP5RpcEmailVerificationProvider>(false, false), relay, services.totpEngine, services.vault,
        services.store);
    // Only the two hooks below own the controller until a holder is made, so dropping the returned
    // services expires this entry.
    unclaimed().push_back(onboarding);
    services.loadPendingRegistration = [onboarding] { return loadPending(onboarding); };
    services.resetForFreshRegistration = [onboarding] { onboarding->resetForFreshRegistration(); };

    const ZarnBiometricPreferenceStore prefs(services.store);
    services.biometricChoice = [prefs](QString accountId) { return storedChoice(prefs, std::move(accountId)); };
    services.saveFingerprintChoice = [prefs](QString accountId) { return saveFingerprint(prefs, std::move(accountId)); };
    return services;
}

} // namespace zarn
