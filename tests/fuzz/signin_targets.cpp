// The sign-in screens' stored records (pending registration, biometric choice) and
// the e-mail verification replies of the own test node.
#include "fuzz/fuzz_harness.h"

#include "fakes/in_memory_secure_store.h"
#include "signin/biometric_preference_store.h"
#include "signin/onboarding_controller.h"
#include "signin/p5_rpc_email_verification_provider.h"
#include "support/async.h"

namespace zarn::fuzz {

ZARN_FUZZ_TARGET(signin_records)
{
    const QString text = textOf(input);
    auto store = std::make_shared<test::InMemorySecureStore>();
    const SecureKeyValueStore handle(store);

    // A pending record either reads back whole or counts as absent; what was read
    // writes and reads back to the same progress.
    store->values.insert(ZarnOnboardingController::kPendingKey, text);
    ZarnOnboardingController onboarding(nullptr, nullptr, nullptr, VaultService(handle), handle);
    const auto record = test::runTask(onboarding.loadPendingRegistration());
    if (record) {
        const ZarnPendingRegistration again = ZarnPendingRegistration::fromJson(nlohmann::json::parse(record->toJson().dump()));
        // An empty number is written as null.
        const std::optional<QString> number =
            record->phoneNumber && !record->phoneNumber->isEmpty() ? record->phoneNumber : std::nullopt;
        require(again.step == record->step && again.email == record->email && again.phoneNumber == number
                    && again.emailVerified == record->emailVerified && again.phoneVerified == record->phoneVerified,
                "pending record round trip");
    }

    // A biometric choice never fails to load; a saved one loads back unchanged.
    const ZarnBiometricPreferenceStore prefs(handle);
    store->values.insert(prefs.storageKey(QStringLiteral("acc_f")), text);
    const ZarnAccountBiometricPrefs loaded = test::runTask(prefs.load(QStringLiteral("acc_f")));
    ZarnAccountBiometricPrefs saved = loaded;
    saved.accountId = QStringLiteral("acc_f");
    test::runTask(prefs.save(saved));
    require(test::runTask(prefs.load(QStringLiteral("acc_f"))) == saved, "biometric choice round trip");

    // Any reply of the node is a result, never an exception.
    ScopedReplies replies(bytesOf(input));
    ZarnP5RpcEmailVerificationProvider provider;
    const auto sent = test::runTask(provider.sendVerificationCode(QStringLiteral("a@b.org")));
    require(!provider.dispatchInProgress(), "dispatch guard cleared");
    require(sent.success == sent.serviceReached, "accepted means reached");
    (void)test::runTask(provider.verifyCode(QStringLiteral("123456"), QStringLiteral("a@b.org")));
}

} // namespace zarn::fuzz
