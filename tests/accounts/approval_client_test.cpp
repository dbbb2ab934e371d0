/*
 * Checks how transaction approvals are signed, verified and used up, and which verification
 * factors count as independent of the device. The fixture's store, clock and random source can be
 * steered, so a test can plant a bad seed, let time pass or break the randomness. An approval goes
 * from payload to canonical string, nonce, SHA-256 digest and Ed25519 signature. Verification then
 * needs the same payload, the account's current device key and an approval that was not used
 * before. This state lies in the store, not in the client, so a second client can stand for a
 * restart.
 */
#include "accounts/factors/factor_independence.h"
#include "accounts/factors/secure_verification_client.h"
#include "wallet/keys/ed25519.h"

#include "second_factor_fixture.h"

#include <QCryptographicHash>

namespace zarn::test {
namespace {

using Factor = ZarnVerificationFactor;
using Class = ZarnFactorIndependenceClass;

// The colon and the at sign matter: store keys built from this id carry underscores in their
// place, acct_ali_zarn.
const QString kAccount = QStringLiteral("acct:ali@zarn");

// Builds a new copy on each call, so a test can alter its own payload and still compare with the
// untouched one. The asset is in lower case on purpose, as the canonical string has to raise it.
ZarnTxApprovalPayload payload()
{
    return {QStringLiteral("ZARN1aa00000000000000000000000000000000bb"), QStringLiteral("zarn"), QStringLiteral("250.00"),
            QStringLiteral("0.20 ZARN"), QStringLiteral("ZARN Testnet"), QStringLiteral("TX-1")};
}

class ApprovalClientTest : public SecondFactorFixture {
protected:
    // Clients made here share the fixture's store, so what one client writes, such as a device
    // seed or a used approval, the next one finds.
    ZarnSecureVerificationClient makeClient() { return ZarnSecureVerificationClient(SecureKeyValueStore{}, cheapVault()); }
};

TEST_F(ApprovalClientTest, DeviceKeyIsCreatedOnceAndAWrongSizedSeedIsReplaced)
{
    ZarnSecureVerificationClient a = makeClient();
    ZarnSecureVerificationClient b = makeClient();
    const QString key = runTask(a.getDevicePublicKeyHex(kAccount));
    EXPECT_EQ(key.size(), 64);
    // The second client has to find the seed that the first one stored; making its own would give
    // another key.
    EXPECT_EQ(runTask(b.getDevicePublicKeyHex(kAccount)), key);
    EXPECT_EQ(ZarnSecureVerificationClient::seedKeyFor(kAccount), QStringLiteral("zarn_sv_device_ed25519_seed_v1_acct_ali_zarn"));
    EXPECT_EQ(QByteArray::fromBase64(stored(ZarnSecureVerificationClient::seedKeyFor(kAccount)).toLatin1()).size(), 32);

    // The sizes lie one byte either side of the 32 bytes of an Ed25519 seed. The same client has
    // already handed out a key, so it must look at the store again to notice the planted seed.
    for (const int size : {31, 33}) {
        SCOPED_TRACE(size);
        scoped.store->values[ZarnSecureVerificationClient::seedKeyFor(kAccount)] =
            QString::fromLatin1(QByteArray(size, '\x01').toBase64());
        const QString replaced = runTask(a.getDevicePublicKeyHex(kAccount));
        EXPECT_NE(replaced, key);
        // Replacing an unusable seed is not a revocation, so the list of revoked keys stays empty.
        EXPECT_TRUE(runTask(a.getRevokedDevicePublicKeys(kAccount)).isEmpty());
    }
}

TEST_F(ApprovalClientTest, BrokenRandomSourceMakesNoDeviceKey)
{
    ZarnSecureVerificationClient client = makeClient();
    // The account has no seed yet, so the next call must draw random bytes and meets the broken
    // source.
    random->setZeros(true);
    EXPECT_THROW(runTask(client.getDevicePublicKeyHex(kAccount)), RandomSourceException);
    // The exception has to come before the write. A stored seed of 32 bytes would be taken as good
    // by the next call, even if it came from a broken source.
    EXPECT_FALSE(has(ZarnSecureVerificationClient::seedKeyFor(kAccount)));
}

TEST_F(ApprovalClientTest, CanonicalStringTrimsAndUpperCasesTheAsset)
{
    ZarnTxApprovalPayload p = payload();
    // Blanks around a field are dropped for asset and recipient alike, while upper case is applied
    // to the asset: the network keeps its mixed case.
    p.asset = QStringLiteral("  usdt ");
    p.recipient = QStringLiteral(" R ");
    EXPECT_EQ(p.canonicalString(), QStringLiteral("ZARN-SV-TXA-1|recipient=R|asset=USDT|amount=250.00|fee=0.20 ZARN"
                                                  "|network=ZARN Testnet|txId=TX-1"));
    // The nonce follows the last field, so two approvals of one payload still sign different
    // texts.
    EXPECT_EQ(p.signedMessage(QStringLiteral("00ff")), p.canonicalString() + QStringLiteral("|nonce=00ff"));
}

TEST_F(ApprovalClientTest, ApprovalSignsTheDigestBytesAndVerifiesOnce)
{
    ZarnSecureVerificationClient client = makeClient();
    const ZarnTxBoundApproval approval = runTask(client.approveTransaction(kAccount, payload()));
    // 32 hex digits are 16 random bytes.
    EXPECT_EQ(approval.nonceHex.size(), 32);
    // An exact comparison works because the test clock does not move between the approval and this
    // line.
    EXPECT_EQ(approval.expiresAt, clock->nowUtc().addSecs(180));
    // No adapter was passed, so there is no co-signing proof and the class stays at the
    // same-device level.
    EXPECT_EQ(approval.factorClass, Class::sameDeviceLayeredOnly);
    EXPECT_FALSE(approval.coSignProof);
    // The digest is worked out again here from the payload and the returned nonce, so a change in
    // the signed text shows up even if the client still agrees with itself.
    const QByteArray digest =
        QCryptographicHash::hash(payload().signedMessage(approval.nonceHex).toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(approval.digestHex, QString::fromLatin1(digest.toHex()));
    const QByteArray pub = QByteArray::fromHex(approval.devicePublicKeyHex.toLatin1());
    const QByteArray sig = QByteArray::fromHex(approval.signatureHex.toLatin1());
    // The span only views the array's bytes and copies nothing, so the array must outlive its use.
    const auto span = [](const QByteArray &b) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(b.constData()), b.size());
    };
    // The signature covers the 32 raw digest bytes, not the 64 characters of their hex form.
    EXPECT_TRUE(ZarnEd25519::verify(span(pub), span(digest), span(sig)));

    EXPECT_TRUE(runTask(client.verifyTransactionApproval(kAccount, payload(), approval)));
    // Same input as the line before: the successful check has used the approval up, so the order
    // of these two calls matters.
    EXPECT_FALSE(runTask(client.verifyTransactionApproval(kAccount, payload(), approval)));
    // A new client (a restart) still refuses the used approval.
    ZarnSecureVerificationClient restarted = makeClient();
    EXPECT_FALSE(runTask(restarted.verifyTransactionApproval(kAccount, payload(), approval)));

    const ZarnTxBoundApproval second = runTask(client.approveTransaction(kAccount, payload()));
    EXPECT_NE(second.nonceHex, approval.nonceHex);
    EXPECT_NE(second.digestHex, approval.digestHex);
    EXPECT_NE(second.signatureHex, approval.signatureHex);
    // The restarted client accepts this one, so the refusal above belongs to the used approval and
    // not to the payload or its transaction id.
    EXPECT_TRUE(runTask(restarted.verifyTransactionApproval(kAccount, payload(), second)));
}

TEST_F(ApprovalClientTest, TamperedOrExpiredApprovalsAreRefused)
{
    // One way to spoil an approval. The change gets payload and approval by reference and is
    // applied after signing, so it may break either side of the match.
    struct Case {
        const char *name;
        std::function<void(ZarnTxApprovalPayload &, ZarnTxBoundApproval &)> change;
        int ageSeconds;
        bool verifies;
    };
    // The first two rows fix the limit: 180 s still counts, 181 s does not. The upper-case digest
    // names the same bytes, yet is refused because its text differs. The swapped nonce has the
    // right length, so its length cannot be the reason for the refusal. Chopping two hex digits
    // leaves 63 of the 64 signature bytes.
    const std::vector<Case> cases{
        {"untouched at exactly 180 s", [](auto &, auto &) {}, 180, true},
        {"181 s old", [](auto &, auto &) {}, 181, false},
        {"amount changed by one character", [](auto &p, auto &) { p.amount = QStringLiteral("250.01"); }, 0, false},
        {"recipient changed", [](auto &p, auto &) { p.recipient += QLatin1Char('c'); }, 0, false},
        {"digest in upper case", [](auto &, auto &a) { a.digestHex = a.digestHex.toUpper(); }, 0, false},
        {"nonce swapped", [](auto &, auto &a) { a.nonceHex = QString(32, QLatin1Char('0')); }, 0, false},
        {"signature not hex", [](auto &, auto &a) { a.signatureHex = QStringLiteral("zz"); }, 0, false},
        {"signature too short", [](auto &, auto &a) { a.signatureHex.chop(2); }, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own store, set up before the client, so no device key or used
        // approval carries over.
        ScopedInMemoryStore fresh;
        // Earlier cases moved the clock on, so it goes back to 09:00 first. An approval then
        // expires at 09:03:00, and the 181 s case checks it at 09:03:01.
        clock->setWallClock(QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC));
        ZarnSecureVerificationClient client = makeClient();
        ZarnTxApprovalPayload p = payload();
        ZarnTxBoundApproval approval = runTask(client.approveTransaction(kAccount, p));
        clock->setWallClock(clock->nowUtc().addSecs(c.ageSeconds));
        c.change(p, approval);
        EXPECT_EQ(runTask(client.verifyTransactionApproval(kAccount, p, approval)), c.verifies);
    }
}

TEST_F(ApprovalClientTest, OnlyTheAccountsCurrentDeviceKeyCounts)
{
    ZarnSecureVerificationClient client = makeClient();
    // Gives the account a device key first. Without it the forged approval would be refused for
    // lack of any key, and the comparison of keys would go untested.
    runTask(client.getDevicePublicKeyHex(kAccount));

    // Self-made: a foreign key signs a perfectly formed approval and carries itself.
    const QByteArray foreignSeed(32, '\x42');
    // Views the bytes of the seed above, which must stay alive until the key and the signature are
    // made.
    const auto seedSpan = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(foreignSeed.constData()), 32);
    // Everything but the key is as a genuine approval would have it: nonce length, expiry, digest
    // and a valid signature.
    ZarnTxBoundApproval forged;
    forged.nonceHex = QString(32, QLatin1Char('a'));
    forged.expiresAt = clock->nowUtc().addSecs(180);
    const QByteArray digest =
        QCryptographicHash::hash(payload().signedMessage(forged.nonceHex).toUtf8(), QCryptographicHash::Sha256);
    forged.digestHex = QString::fromLatin1(digest.toHex());
    const Ed25519PublicKey pub = ZarnEd25519::publicKeyFromSeed(seedSpan);
    const Ed25519Signature sig = ZarnEd25519::sign(
        seedSpan, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(digest.constData()), 32));
    forged.devicePublicKeyHex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pub.data()), 32).toHex());
    forged.signatureHex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(sig.data()), 64).toHex());
    // A control: the forged signature is sound under the key it carries, so the refusal on the
    // next line has to come from that key not being the account's.
    EXPECT_TRUE(ZarnEd25519::verify(pub, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(digest.constData()), 32), sig));
    EXPECT_FALSE(runTask(client.verifyTransactionApproval(kAccount, payload(), forged)));

    // Another account's genuine approval is not this account's.
    const ZarnTxBoundApproval other = runTask(client.approveTransaction(QStringLiteral("acct:veli"), payload()));
    EXPECT_FALSE(runTask(client.verifyTransactionApproval(kAccount, payload(), other)));
    // An account without a device key accepts nothing (and gets no key from the check).
    EXPECT_FALSE(runTask(client.verifyTransactionApproval(QStringLiteral("acct:new"), payload(), other)));
    EXPECT_FALSE(has(ZarnSecureVerificationClient::seedKeyFor(QStringLiteral("acct:new"))));
}

TEST_F(ApprovalClientTest, RecoveryRevokesTheOldKeyAndItsApprovals)
{
    const QString own = phrase(11);
    // The account is created with this phrase, which the recovery below has to match.
    createAccount(kAccount, own);
    ZarnSecureVerificationClient client = makeClient();
    const ZarnTxBoundApproval before = runTask(client.approveTransaction(kAccount, payload()));
    const QString oldKey = before.devicePublicKeyHex;

    // A copy of the whole store, so that a failed recovery is caught if it writes anything at all,
    // be it a new seed or a revoked key.
    const auto snapshot = scoped.store->values;
    // Another phrase, the first 23 words of the right one, and the right one with a word too many.
    // All three give the same message, which does not tell what was wrong.
    for (const QString &wrong : {phrase(12), own.section(QLatin1Char(' '), 0, 22), own + QStringLiteral(" abandon")}) {
        const ZarnDeviceRecoveryResult r = runTask(client.recoverAuthorityOnNewDevice(kAccount, wrong));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, ZarnSecureVerificationClient::kRecoveryFailureMessage);
        EXPECT_EQ(scoped.store->values, snapshot);
    }

    // Outer blanks, a final line feed and upper case are forgiven, as they do not change the
    // words.
    const ZarnDeviceRecoveryResult r =
        runTask(client.recoverAuthorityOnNewDevice(kAccount, QStringLiteral("  ") + own.toUpper() + QStringLiteral("\n")));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.message, ZarnSecureVerificationClient::kRecoverySuccessMessage);
    EXPECT_EQ(r.revokedPublicKeyHex, oldKey);
    EXPECT_NE(r.newPublicKeyHex, oldKey);
    // The key reported by the recovery must be the one now in use, and the old one must be on the
    // revoked list.
    EXPECT_EQ(runTask(client.getDevicePublicKeyHex(kAccount)), r.newPublicKeyHex);
    EXPECT_EQ(runTask(client.getRevokedDevicePublicKeys(kAccount)), QStringList{oldKey});
    // Signed by the revoked key: refused although still fresh and never used.
    EXPECT_FALSE(runTask(client.verifyTransactionApproval(kAccount, payload(), before)));
    const ZarnTxBoundApproval after = runTask(client.approveTransaction(kAccount, payload()));
    EXPECT_TRUE(runTask(client.verifyTransactionApproval(kAccount, payload(), after)));

    // Typed through an input method that separates words with other white space.
    for (const QChar space : {QChar(0x00A0), QChar(0x3000)}) {
        SCOPED_TRACE(int(space.unicode()));
        // Each success here replaces the device key once more. The phrase is copied first because
        // replace changes the string in place.
        EXPECT_TRUE(runTask(client.recoverAuthorityOnNewDevice(kAccount, QString(own).replace(QLatin1Char(' '), space))).ok);
    }
}

TEST_F(ApprovalClientTest, RevokedListKeepsOrderWithoutRepeats)
{
    ZarnSecureVerificationClient client = makeClient();
    // A list in poor shape: splitting at the commas and trimming gives a, an empty entry, b and a
    // again. The empty entry and the repeat are dropped, which leaves a and b.
    scoped.store->values[ZarnSecureVerificationClient::revokedKeysKeyFor(kAccount)] = QStringLiteral(" a, ,b,a ");
    EXPECT_EQ(runTask(client.getRevokedDevicePublicKeys(kAccount)), (QStringList{"a", "b"}));
    runTask(client.revokeDevicePublicKey(kAccount, QStringLiteral("c")));
    runTask(client.revokeDevicePublicKey(kAccount, QStringLiteral("b")));
    // The new key c goes to the end, b is not added twice, and the blanks of the planted text are
    // gone from what is stored.
    EXPECT_EQ(stored(ZarnSecureVerificationClient::revokedKeysKeyFor(kAccount)), QStringLiteral("a,b,c"));
}

TEST(ApprovalHex, FromHexAcceptsOnlyEvenRunsOfHexDigits)
{
    // Qt's own fromHex skips characters that are not hex digits and would read "00 ff" as two
    // bytes, so the strict check must come first. Some bad rows have four characters, such as
    // "0ff" with a line feed, and would pass a test for even length alone. Empty text gives no
    // value instead of an empty array. The explicit length 2 keeps the zero byte, which would
    // otherwise end the literal.
    const std::vector<std::pair<QString, std::optional<QByteArray>>> cases{
        {"00ff", QByteArray("\x00\xff", 2)}, {"ABcd", QByteArray("\xab\xcd", 2)}, {"", std::nullopt},
        {"abc", std::nullopt},              {"0g", std::nullopt},                {"00 ff", std::nullopt},
        // "$" alone also matches before a final line feed.
        {"0ff\n", std::nullopt}, {"00ff\n", std::nullopt}, {"00\r\n", std::nullopt}, {" 00f", std::nullopt}};
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ZarnSecureVerificationClient::_fromHex(text), expected);
    }
    EXPECT_EQ(ZarnSecureVerificationClient::_toHex(QByteArray("\x0a\xff", 2)), QStringLiteral("0aff"));
}

TEST(FactorIndependence, OnlyOffDeviceFactorsAreIndependent)
{
    struct Case {
        std::vector<Factor> factors;
        Class expected;
    };
    // Several factors on the device, or one of them twice, do not add up to independence, while a
    // single factor off the device is enough.
    const std::vector<Case> cases{
        {{}, Class::none},
        {{Factor::biometricOnDevice, Factor::vaultPasswordOnDevice, Factor::deviceOwnershipKey}, Class::sameDeviceLayeredOnly},
        {{Factor::biometricOnDevice, Factor::biometricOnDevice}, Class::sameDeviceLayeredOnly},
        {{Factor::multisigCosigner}, Class::trueIndependentSecondFactor},
        {{Factor::biometricOnDevice, Factor::vaultPasswordOnDevice, Factor::deviceOwnershipKey, Factor::secondaryTrustedDevice,
          Factor::secondaryTrustedDevice},
         Class::trueIndependentSecondFactor},
        {{Factor::externalHardwareSecurityKey}, Class::trueIndependentSecondFactor},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ZarnFactorIndependenceEvaluator::evaluate(cases[i].factors), cases[i].expected);
    }
}

TEST(FactorIndependence, SyntheticProofsAreStableAndBoundToDigestAndTransaction)
{
    const QString digest(64, QLatin1Char('a'));
    const ZarnSyntheticHardwareKeyAdapter hw(QStringLiteral("SYNTH-FIDO2-KEY-01"));
    const ZarnSyntheticSecondaryDeviceAdapter dev(QString::fromUtf8("İkinci Güvenilir Cihaz (Sentetik)"));
    const ZarnSyntheticMultisigCosignerAdapter ms(2, 3);
    // Rebuilds the hash part of a proof: SHA-256 over the UTF-8 text, in lower-case hex. The
    // Turkish device name makes the encoding matter.
    const auto h = [](const QString &t) {
        return QString::fromLatin1(QCryptographicHash::hash(t.toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    EXPECT_EQ(hw.proofFor(digest, "TX"),
              "HWKEY:SYNTH-FIDO2-KEY-01:" + h("HWKEY|SYNTH-FIDO2-KEY-01|TX|" + digest));
    EXPECT_EQ(dev.proofFor(digest, "TX"), "SECDEV:" + h(QString::fromUtf8("SECDEV|İkinci Güvenilir Cihaz (Sentetik)|TX|") + digest));
    EXPECT_EQ(ms.proofFor(digest, "TX"), "MULTISIG(2/3):" + h("MULTISIG|2/3|TX|" + digest));

    const std::vector<const ZarnIndependentSecondFactorAdapter *> adapters{&hw, &dev, &ms};
    for (const auto *adapter : adapters) {
        const std::optional<QString> proof = runTask(adapter->approveDigest(digest, "TX"));
        ASSERT_TRUE(proof);
        // Asking again gives the same proof; another transaction id, or one changed digit of the
        // digest, gives a different one.
        EXPECT_EQ(runTask(adapter->approveDigest(digest, "TX")), proof);
        EXPECT_NE(runTask(adapter->approveDigest(digest, "TY")), proof);
        QString changed = digest;
        changed[5] = QLatin1Char('b');
        EXPECT_NE(runTask(adapter->approveDigest(changed, "TX")), proof);
        EXPECT_TRUE(ZarnFactorIndependenceEvaluator::isIndependent(adapter->factorType()));
    }
    EXPECT_TRUE(ZarnEncryptedDeviceVerificationEngine().keyAgreementAvailable());
}

// Claims to be a hardware key but hands back a proof that is present and empty, so a class taken
// from the factor type alone would come out too high.
class EmptyProofAdapter final : public ZarnIndependentSecondFactorAdapter {
public:
    QCoro::Task<std::optional<QString>> approveDigest(QString, QString) const override { co_return QString(); }
    ZarnVerificationFactor factorType() const override { return Factor::externalHardwareSecurityKey; }
};

TEST_F(ApprovalClientTest, AdapterProofDecidesTheFactorClass)
{
    ZarnSecureVerificationClient client = makeClient();
    const ZarnTxBoundApproval empty =
        runTask(client.approveTransaction(kAccount, payload(), std::make_shared<EmptyProofAdapter>()));
    ASSERT_TRUE(empty.coSignProof);
    EXPECT_TRUE(empty.coSignProof->isEmpty());
    // The empty proof is kept in the approval but does not raise the class.
    EXPECT_EQ(empty.factorClass, Class::sameDeviceLayeredOnly);

    const auto cosigner = std::make_shared<ZarnSyntheticMultisigCosignerAdapter>(2, 3);
    const ZarnTxBoundApproval signedOff = runTask(client.approveTransaction(kAccount, payload(), cosigner));
    EXPECT_EQ(signedOff.factorClass, Class::trueIndependentSecondFactor);
    // The proof must belong to this approval's own digest and transaction id, so it is worked out
    // again from both.
    EXPECT_EQ(signedOff.coSignProof, cosigner->proofFor(signedOff.digestHex, payload().txId));
    EXPECT_TRUE(runTask(client.verifyTransactionApproval(kAccount, payload(), signedOff)));
}

} // namespace
} // namespace zarn::test
