#pragma once

#include <QString>

namespace zarn {

class RandomSource;

// Recovery phrases on screen: every word becomes four bullets.
class ZarnRecoveryPhrasePrivacyPolicy {
public:
    // Trimmed and split at white space; "" when there are no words.
    static QString maskPhrase(const QString &phrase);
};

class ZarnCsprngAndCryptoAudit {
public:
    // False when the source reports itself unhealthy, cannot deliver, or gives a
    // sample of 32 zero bytes or the same 32-byte sample twice. Key and phrase
    // generation refuse to run on false.
    static bool verifySecureRandomHealth(RandomSource &random);
    // The same for the installed platform source.
    static bool verifySecureRandomHealth();
};

// Result of the hardware keystore policy; it carries no fields.
struct ZarnHardwareKeystoreAssessment {};

class ZarnHardwareKeystorePolicy {
public:
    // The capability flags are accepted for the callers' sake; they do not change the result.
    static ZarnHardwareKeystoreAssessment evaluate(bool hardwareKeystoreAvailable = false, bool strongBoxAvailable = false,
                                                   bool userAuthenticationRequired = false);
};

struct ZarnHardwareSecurityAssessment {
    bool hardwareBacked = false;
    QString protectionLabel;
    QString description;

    // On the desktop the keys are protected by the user-bound platform protector, not hardware.
    static ZarnHardwareSecurityAssessment assessCurrentPlatform();
};

} // namespace zarn
