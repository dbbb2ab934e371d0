/*
 * Tests biometric unlock in two halves. The first runs the gate against a scripted authentication
 * plug-in and compares the capabilities, the result codes and the sequence of plug-in calls. The
 * second works on the vault's envelopes: per account one entry with a key and one with the phrase
 * sealed under it, which together give the phrase back without the password. The vault tests show
 * no prompt; they call the unlock directly, as if the check had already passed. Most of them
 * change the stored pair or the set of accounts first and then see whether the phrase still comes
 * out.
 */
#include "engine/plugin_channels.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_service.h"
#include "vault_test_support.h"

#include "fakes/scripted_local_auth.h"

#include <QVariantMap>

using namespace zarn;
using namespace zarn::test;
using engine::BinaryMessenger;
using engine::MethodCall;
using engine::MethodResult;

namespace {

MethodResult kindList(QStringList kinds) { return ScriptedLocalAuth::kindList(kinds); }

} // namespace

TEST(VaultBiometricGate, CapabilitiesAndPromptOutcomes)
{
    // The first four members are the plug-in's scripted answers, the rest is what must come of
    // them. calls lists the plug-in methods in the order in which authenticate() used them, so a
    // prompt that should not appear is noticed even if the result code is right.
    struct Case {
        const char *name;
        MethodResult supported, canCheck, kinds, prompt;
        bool installPlugin;
        VaultBiometricCapabilities caps;
        VaultBiometricResult result;
        QString calls;
    };
    const auto yes = MethodResult::success(true);
    const auto no = MethodResult::success(false);
    const QString all = "isDeviceSupported,canCheckBiometrics,getAvailableBiometrics";
    // The queries stop at the first answer that decides: an unsupported device is asked nothing
    // more. A weak kind counts as a usable face only together with "strong", otherwise no prompt
    // appears, while "face" alone is accepted. "iris" sets neither the fingerprint nor the face
    // flag. An error code from the prompt is appended to BIOMETRIC_ERROR, without its message. If
    // a query fails or returns the wrong type, all capabilities are reset, even those already
    // answered with yes.
    const std::vector<Case> cases = {
        {"fingerprint, passed", yes, yes, kindList({"fingerprint"}), yes, true, {true, true, true, false, false},
         {true, true, false, "BIOMETRIC_VERIFIED"}, all + ",authenticate"},
        {"weak face only: no prompt", yes, yes, kindList({"weak"}), yes, true, {true, true, false, false, true},
         {false, true, true, "WEAK_FACE_REJECTED_USE_PASSWORD"}, all},
        {"weak with strong face, rejected", yes, yes, kindList({"weak", "face", "strong"}), no, true, {true, true, false, true, false},
         {false, true, true, "BIOMETRIC_REJECTED_OR_CANCELLED"}, all + ",authenticate"},
        {"face with weak and no strong", yes, yes, kindList({"face", "weak"}), yes, true, {true, true, false, false, true},
         {false, true, true, "WEAK_FACE_REJECTED_USE_PASSWORD"}, all},
        {"supported, nothing enrolled", yes, yes, kindList({}), yes, true, {true, true, false, false, false},
         {false, true, true, "BIOMETRIC_NOT_ENROLLED_IN_OS_SETTINGS"}, all},
        {"cannot check biometrics", yes, no, kindList({"fingerprint"}), yes, true, {true, false, false, false, false},
         {false, true, true, "BIOMETRIC_NOT_ENROLLED_IN_OS_SETTINGS"}, "isDeviceSupported,canCheckBiometrics"},
        {"device not supported", no, yes, kindList({"fingerprint"}), yes, true, {false, false, false, false, false},
         {false, false, true, "BIOMETRIC_UNAVAILABLE_USE_PASSWORD"}, "isDeviceSupported"},
        {"locked out", yes, yes, kindList({"fingerprint", "iris"}), MethodResult::error("LockedOut", "too many"), true,
         {true, true, true, false, false}, {false, true, true, "BIOMETRIC_ERROR:LockedOut"}, all + ",authenticate"},
        {"prompt answers nonsense", yes, yes, kindList({"face"}), MethodResult::success(QStringLiteral("ok")), true,
         {true, true, false, true, false}, {false, false, true, "BIOMETRIC_UNEXPECTED_ERROR_USE_PASSWORD"}, all + ",authenticate"},
        {"prompt not implemented", yes, yes, kindList({"face"}), MethodResult::notImplemented(), true,
         {true, true, false, true, false}, {false, false, true, "BIOMETRIC_UNEXPECTED_ERROR_USE_PASSWORD"}, all + ",authenticate"},
        {"capability query fails", MethodResult::error("NotAvailable"), yes, kindList({"face"}), yes, true, {},
         {false, false, true, "BIOMETRIC_UNAVAILABLE_USE_PASSWORD"}, "isDeviceSupported"},
        {"kinds are not a list", yes, yes, MethodResult::success(5), yes, true, {},
         {false, false, true, "BIOMETRIC_UNAVAILABLE_USE_PASSWORD"}, all},
        {"no plug-in registered", yes, yes, kindList({"face"}), yes, false, {},
         {false, false, true, "BIOMETRIC_UNAVAILABLE_USE_PASSWORD"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BinaryMessenger messenger;
        ScriptedLocalAuth script{c.supported, c.canCheck, c.kinds, c.prompt, {}, {}};
        if (c.installPlugin)
            script.install(messenger);
        // The function tells the gate whether to use Turkish. The codes compared here do not
        // depend on it; the prompt texts have their own test.
        const VaultBiometricGate gate(&messenger, [] { return true; });
        EXPECT_EQ(runTask(gate.inspectCapabilities()), c.caps);
        // The inspection above has already recorded its queries. Clearing them leaves just those
        // that authenticate() makes itself.
        script.calls.clear();
        const auto result = runTask(gate.authenticate());
        // Compared before the whole result so that a failure shows the readable code first.
        EXPECT_EQ(result.code, c.result.code);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(script.calls.join(','), c.calls);
        // A weak face alone does not make biometrics available, and neither does a missing
        // plug-in. This stands after the check of calls because it may query the plug-in again.
        EXPECT_EQ(runTask(gate.isBiometricAvailable()), c.caps.deviceSupported && (c.caps.hasFingerprint || c.caps.hasFace));
    }
}

TEST(VaultBiometricGate, PromptTextsFollowPurposeLanguageAndCallerReason)
{
    struct Case {
        VaultBiometricPurpose purpose;
        bool turkish;
        std::optional<QString> reason;
        QString expectedReason;
    };
    // A reason given by the caller is passed on exactly, outer blanks included, and is not
    // translated: the last row keeps its Turkish text in English mode. A reason made of blanks
    // counts as none and gets the default for its purpose and language.
    const std::vector<Case> cases = {
        {VaultBiometricPurpose::login, true, std::nullopt, "Parmak izinizle giriş yapın."},
        {VaultBiometricPurpose::login, false, std::nullopt, "Sign in with your fingerprint."},
        {VaultBiometricPurpose::vaultAccess, true, std::nullopt, "Kasa erişiminizi doğrulayın."},
        {VaultBiometricPurpose::vaultAccess, false, std::nullopt, "Verify access to your vault."},
        {VaultBiometricPurpose::securityAction, true, std::nullopt, "Güvenlik işlemini parmak izinizle onaylayın."},
        {VaultBiometricPurpose::securityAction, false, std::nullopt, "Confirm this security action with your fingerprint."},
        {VaultBiometricPurpose::login, true, QStringLiteral("   "), "Parmak izinizle giriş yapın."},
        {VaultBiometricPurpose::vaultAccess, false, QStringLiteral(" Transfer onayı "), " Transfer onayı "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expectedReason.toStdString());
        const auto s = VaultBiometricPromptStrings::resolve(c.reason, c.purpose, c.turkish);
        EXPECT_EQ(s.localizedReason, c.expectedReason);
        EXPECT_EQ(s.title, c.turkish ? QStringLiteral("Kimlik doğrulaması gerekli") : QStringLiteral("Authentication required"));
        EXPECT_EQ(s.hint, c.turkish ? QStringLiteral("Kimliğinizi doğrulayın") : QStringLiteral("Verify identity"));
        EXPECT_EQ(s.cancelText, c.turkish ? QStringLiteral("İptal") : QStringLiteral("Cancel"));
    }
    EXPECT_EQ(VaultBiometricCapabilities::fingerprintLabel(true), QStringLiteral("Parmak İzi"));
    EXPECT_EQ(VaultBiometricCapabilities::faceLabel(false), QStringLiteral("Face Recognition"));

    // The table tests the texts alone; this part checks that they really arrive in the arguments
    // of the plug-in's prompt call.
    BinaryMessenger messenger;
    ScriptedLocalAuth script;
    // With a usable kind reported the gate goes on to the prompt; without one it would stop
    // earlier and promptArgs would stay empty.
    script.kinds = kindList({"fingerprint"});
    script.install(messenger);
    const VaultBiometricGate english(&messenger, [] { return false; });
    runTask(english.authenticate(VaultBiometricPurpose::vaultAccess));
    EXPECT_EQ(script.promptArgs.value("localizedReason").toString(), QStringLiteral("Verify access to your vault."));
    EXPECT_EQ(script.promptArgs.value("title").toString(), QStringLiteral("Authentication required"));
    EXPECT_EQ(script.promptArgs.value("cancelText").toString(), QStringLiteral("Cancel"));
}

class VaultEnvelopeTest : public VaultFixture {
protected:
    QString createTwo()
    {
        runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA));
        return runTask(vault.createAccount(QStringLiteral("Bora"), kPasswordB, kPhraseB)).accountId;
    }
    // True as soon as either half exists. A false result therefore proves that both are gone, but
    // a true one does not prove a complete pair; tests that need this check both keys or unlock.
    bool pairPresent(const QString &id) const
    {
        return value(VaultService::bioKeyKeyFor(id)).has_value() || value(VaultService::bioEnvelopeKeyFor(id)).has_value();
    }
};

TEST_F(VaultEnvelopeTest, EnvelopeLayoutAndAdditionalData)
{
    // No account with this id has been created: enrolment by id writes the pair without asking the
    // registry.
    runTask(vault.enrollBiometricEnvelopeFor(QStringLiteral("acc_1"), kPhraseA));
    const QString text = *value(QStringLiteral("zarn_x_bio_env_v3_acc_1"));
    // Checked on the text, because the parsed object does not keep the order of the keys.
    EXPECT_EQ(keysInTextOrder(text), QStringLiteral("version,aad_bound,accountId,nonce,ciphertext,mac"));
    const auto env = parse(text);
    EXPECT_EQ(env["version"], 2);
    EXPECT_EQ(env["accountId"], "acc_1");
    // The entry is the base64 text of the 32-byte key that seals the envelope.
    EXPECT_EQ(QByteArray::fromBase64(value(QStringLiteral("zarn_x_bio_kek_v3_acc_1"))->toLatin1()).size(), 32);

    // Enrolment without an id uses the default account's fixed key names, and the envelope then
    // names its owner "primary", not "default".
    runTask(vault.enrollBiometricEnvelope(kPhraseA));
    EXPECT_EQ(parse(*value(QStringLiteral("zarn_x_demo_vault_bio_env_v1")))["accountId"], "primary");
    EXPECT_TRUE(value(QStringLiteral("zarn_x_demo_vault_bio_kek_v1")));
    // These bytes are authenticated together with the ciphertext and tie it to its account and to
    // the nonce, the latter as base64 text. Any change to this layout would make the envelopes
    // already stored fail to open.
    EXPECT_EQ(VaultService::buildBioEnvelopeAad(QStringLiteral("acc_1"), QStringLiteral("Tk9OQ0U=")),
              QByteArray("ZARN-X-BIO-ENVELOPE-1|acct=acc_1|nonce=Tk9OQ0U="));
}

TEST_F(VaultEnvelopeTest, DamagedOrForeignEnvelopesYieldNothing)
{
    const QString id = QStringLiteral("acc_1");
    const QString keyKey = VaultService::bioKeyKeyFor(id);
    const QString envKey = VaultService::bioEnvelopeKeyFor(id);
    runTask(vault.enrollBiometricEnvelopeFor(id, kPhraseA));
    const QString goodKey = *value(keyKey);
    const QString goodEnv = *value(envKey);
    // Gives a second, intact pair, so the table can also test a key and an envelope that fit each
    // other but belong to someone else.
    runTask(vault.enrollBiometricEnvelopeFor(QStringLiteral("acc_2"), kPhraseB));
    const QString foreignEnv = *value(VaultService::bioEnvelopeKeyFor(QStringLiteral("acc_2")));
    const QString foreignKey = *value(VaultService::bioKeyKeyFor(QStringLiteral("acc_2")));

    // Parses the good envelope anew on each call and lets f change one field, so the rows do not
    // build on each other's changes.
    const auto edited = [&](const std::function<void(nlohmann::json &)> &f) {
        auto j = parse(goodEnv);
        f(j);
        return QString::fromStdString(j.dump());
    };
    struct Case {
        const char *name;
        std::optional<QString> key, envelope;
        bool opens;
    };
    // The first row shows that the set-up of the loop itself can open the envelope. The other
    // account's pair is consistent in itself, so it has to be refused for its account id. Version
    // 1, which has no additional data, is not accepted for an added account, although the default
    // account may still use it. The changed nonce has the right length of 12 bytes and must fail
    // on authentication. "[]" does parse, but is not an object.
    const std::vector<Case> cases = {
        {"as written", goodKey, goodEnv, true},
        {"key missing", std::nullopt, goodEnv, false},
        {"envelope missing", goodKey, std::nullopt, false},
        {"key of 31 bytes", QString::fromLatin1(QByteArray(31, '\x01').toBase64()), goodEnv, false},
        {"another account's pair", foreignKey, foreignEnv, false},
        {"account id rewritten", goodKey, edited([](auto &j) { j["accountId"] = "acc_2"; }), false},
        {"version 1 for an account", goodKey, edited([](auto &j) { j["version"] = 1; }), false},
        {"nonce changed", goodKey, edited([](auto &j) { j["nonce"] = QByteArray(12, '\x09').toBase64().toStdString(); }), false},
        {"not JSON", goodKey, QStringLiteral("[]"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both halves are removed first, because a row without a value means that the entry is
        // absent, not that it keeps the value of the row before.
        values().remove(keyKey);
        values().remove(envKey);
        if (c.key)
            values()[keyKey] = *c.key;
        if (c.envelope)
            values()[envKey] = *c.envelope;
        EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(id, false)).has_value(), c.opens);
    }

    // An envelope of text that is no recovery phrase opens to nothing.
    runTask(vault.enrollBiometricEnvelopeFor(id, QStringLiteral("not a recovery phrase")));
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(id, false)), std::nullopt);

    // Store errors are not a missing envelope: they reach the caller.
    mem.store->setBroken(true);
    EXPECT_THROW(runTask(vault.unlockAccountWithVerifiedBiometric(QStringLiteral("default"), true)), SecureStoreException);
}

TEST_F(VaultEnvelopeTest, LegacyDefaultEnvelopeWithoutAdditionalDataOpens)
{
    const QByteArray key(32, '\x05');
    const QByteArray nonce(12, '\x06');
    const std::string plain = nlohmann::ordered_json{{"phrase", kPhraseC.toStdString()}, {"kind", "demo-only-v2"}, {"auth", "os-biometric-kek-v1"}}.dump();
    // Sealed with empty additional data, as the older form has it; the JSON written below
    // therefore has version 1 and neither an account id nor the aad_bound field.
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, QByteArray::fromStdString(plain), {});
    values()[VaultService::kDefaultBioKeyKey] = QString::fromLatin1(key.toBase64());
    values()[VaultService::kDefaultBioEnvelopeKey] = QString::fromStdString(
        nlohmann::ordered_json{{"version", 1}, {"nonce", nonce.toBase64().toStdString()}, {"ciphertext", sealed.ciphertext.toBase64().toStdString()},
                               {"mac", sealed.tag.toBase64().toStdString()}}.dump());
    EXPECT_TRUE(runTask(vault.isBiometricEnrolled()));
    // The id is trimmed before it is compared, so " default " finds the default account's fixed
    // keys.
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(QStringLiteral(" default "), false)), kPhraseC);
}

TEST_F(VaultEnvelopeTest, OlderIdFormIsMigratedToTheRegistryId)
{
    const QString second = createTwo();
    // The older form is "ZARN-" and the id in upper case: acc_17_5 becomes ZARN-ACC_17_5.
    // Enrolling under it directly puts a pair in place that the registry id does not name.
    const QString legacy = QStringLiteral("ZARN-") + second.toUpper();
    runTask(vault.enrollBiometricEnvelopeFor(legacy, kPhraseB));
    EXPECT_TRUE(runTask(vault.isBiometricEnrolledForAccount(second)));
    // The prefix is in lower case this time; an id in the older form is resolved without regard to
    // case.
    EXPECT_EQ(runTask(vault.resolveCanonicalAccountId(QStringLiteral("zarn-") + second.toUpper())), second);

    // This unlock also moves the pair to the registry id and removes the old one. The envelope
    // cannot simply be copied to the new key, since its account id is part of the authenticated
    // data; it has to be sealed anew for the new id.
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, true)), kPhraseB);
    EXPECT_FALSE(pairPresent(legacy));
    EXPECT_TRUE(value(VaultService::bioKeyKeyFor(second)) && value(VaultService::bioEnvelopeKeyFor(second)));
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, true)), kPhraseB) << "now from its own pair";
}

TEST_F(VaultEnvelopeTest, SeveralAccountsNeedTheSecondFactor)
{
    const QString second = createTwo();
    runTask(vault.enrollBiometricEnvelopeFor(second, kPhraseB));
    // The pair is valid and belongs to the account, yet with two accounts on the device it stays
    // closed without the second factor. The refusal is an empty result, not an exception. With a
    // single account the same flag may be false.
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, false)), std::nullopt);
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, true)), kPhraseB);
}

TEST_F(VaultEnvelopeTest, EnablingForAnAccountUsesOnlyItsOwnRecord)
{
    const QString second = createTwo();
    // The default account's password opens the primary record, not Bora's.
    EXPECT_FALSE(runTask(vault.enableBiometricEnvelopeForAccount(second, kPasswordA)));
    // Neither account may have gained a pair: not Bora, whose record was not opened, and not the
    // default account, whose password it was.
    EXPECT_FALSE(pairPresent(second));
    EXPECT_FALSE(pairPresent(QStringLiteral("default")));

    EXPECT_TRUE(runTask(vault.enableBiometricEnvelopeForAccount(second, kPasswordB)));
    EXPECT_FALSE(pairPresent(QStringLiteral("default")));
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, true)), kPhraseB);
    // Bora was created last and was active already, so enabling must leave that as it is.
    EXPECT_EQ(runTask(vault.getActiveAccountId()), second);

    EXPECT_TRUE(runTask(vault.enableBiometricEnvelopeForAccount(QStringLiteral("default"), kPasswordA)));
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(QStringLiteral("default"), true)), kPhraseA);
    // An empty id must not lead to Bora's record just because this password would open it.
    EXPECT_FALSE(runTask(vault.enableBiometricEnvelopeForAccount(QString(), kPasswordB)));
}

TEST_F(VaultEnvelopeTest, EnrolmentQueriesRefreshAndDisable)
{
    const QString second = createTwo();
    EXPECT_EQ(runTask(vault.findSingleBiometricEnrolledAccountId()), std::nullopt);
    EXPECT_FALSE(runTask(vault.isBiometricEnrolledForAccount(second)));

    // The phrase is checked before anything is written, so a bad one cannot leave a pair that
    // would later open to nothing.
    runTask(vault.refreshBiometricEnvelopeAfterPasswordUnlock(second, QStringLiteral("not a phrase")));
    EXPECT_FALSE(pairPresent(second)) << "an invalid phrase writes nothing";
    // A blank before the id and a padded, upper-case phrase: both must be cleaned up before the
    // pair is stored, or neither the query nor the unlock below would give the expected value.
    runTask(vault.refreshBiometricEnvelopeAfterPasswordUnlock(QStringLiteral(" ") + second, "  " + kPhraseB.toUpper()));
    EXPECT_EQ(runTask(vault.findSingleBiometricEnrolledAccountId()), second);
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, true)), kPhraseB) << "stored normalised";

    // An empty id stands for the default account here. With its pair added there are two enrolled
    // accounts, and the search for a single one has no answer any more, just as it had none before
    // the first enrolment.
    runTask(vault.refreshBiometricEnvelopeAfterPasswordUnlock(QString(), kPhraseA));
    EXPECT_TRUE(runTask(vault.isBiometricEnrolled()));
    EXPECT_EQ(runTask(vault.findSingleBiometricEnrolledAccountId()), std::nullopt) << "two accounts enrolled";

    // Adds a pair under the older id form beside the current one. Switching off must clear both,
    // since a remaining older pair would be found and moved back by a later unlock.
    runTask(vault.enrollBiometricEnvelopeFor(QStringLiteral("ZARN-") + second.toUpper(), kPhraseB));
    runTask(vault.disableBiometricEnvelopeForAccount(second));
    EXPECT_FALSE(pairPresent(second));
    EXPECT_FALSE(pairPresent(QStringLiteral("ZARN-") + second.toUpper()));
    EXPECT_TRUE(pairPresent(QStringLiteral("default"))) << "another account's switch-off keeps the default pair";
    runTask(vault.disableBiometricEnvelopeForAccount(QStringLiteral("default")));
    EXPECT_FALSE(pairPresent(QStringLiteral("default")));
}

TEST_F(VaultEnvelopeTest, PasswordChangeRewritesOnlyAnExistingEnvelope)
{
    const QString second = createTwo();
    runTask(vault.enrollBiometricEnvelopeFor(second, kPhraseB));
    const QString before = *value(VaultService::bioEnvelopeKeyFor(second));
    EXPECT_TRUE(runTask(vault.changePassword(second, kPasswordB, kPasswordNew)));
    // The envelope has been sealed again, so its text differs. A removed entry would also differ,
    // which is why the unlock on the next line is needed to show that the new one works.
    EXPECT_NE(value(VaultService::bioEnvelopeKeyFor(second)), before);
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, true)), kPhraseB);
    // The default account had no pair, so its password change must not create one; a password
    // change does not switch biometric unlock on.
    EXPECT_TRUE(runTask(vault.changePassword(QStringLiteral("default"), kPasswordA, kPasswordNew)));
    EXPECT_FALSE(pairPresent(QStringLiteral("default")));
}
