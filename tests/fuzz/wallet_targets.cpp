// Send-QR payloads, receive URIs, address validators and poisoning guards, the store
// file and the vault's records.
#include "fuzz/fuzz_harness.h"

#include "platform/user_bound_protector.h"
#include "support/async.h"
#include "fakes/in_memory_secure_store.h"
#include "wallet/assets/address_poisoning_and_qr_guard.h"
#include "wallet/assets/address_poisoning_detector.h"
#include "wallet/assets/c49_address_validator.h"
#include "wallet/assets/chain_address_validator.h"
#include "wallet/assets/demo_address_validator.h"
#include "wallet/assets/qr_and_address_validator.h"
#include "wallet/assets/send_qr_payload_validator.h"
#include "wallet/assets/testnet_receive_qr.h"
#include "wallet/keys/key_errors.h"
#include "wallet/store/secure_key_value_store.h"
#include "wallet/store/windows_secure_store.h"
#include "wallet/vault/vault_cipher.h"
#include "wallet/vault/vault_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace zarn::fuzz {
namespace {

// A 45-character address, the prefix plus 40 times 'a', that serves below as the already known
// recipient.
const QString kZarn = QStringLiteral("ZARN1") + QString(40, QLatin1Char('a'));

} // namespace

// The text is tried once per coin because the verdict depends on the coin asked for. A refusal is
// always a fine answer; only an accepted result is held to rules.
ZARN_FUZZ_TARGET(send_qr_payload)
{
    const QString text = textOf(input);
    for (const QString &coin : {QStringLiteral("ZARN"), QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("SOL"),
                                QStringLiteral("USDT")}) {
        const ZarnSendQrScanResult r = ZarnSendQrPayloadValidator::validate(text, {kZarn}, coin);
        require(!r.ok || !r.address.isEmpty(), "an accepted payload names its address");
        // The amount is optional, so a payload with an address alone passes. When there is one,
        // normalising it a second time must change nothing.
        if (r.ok && r.amount) {
            // The amount text is plain decimal and reads back exactly at 36 decimals.
            require(ZarnSendQrPayloadValidator::normalizePositiveDecimal(*r.amount) == r.amount, "amount is normalised");
            (void)r.amountUnits(18);
        }
    }
    (void)ZarnSendQrPayloadValidator::isTrustLoginQr(text);
    (void)ZarnSendQrPayloadValidator::normalizePositiveDecimal(text);
    (void)ZarnSendQrPayloadValidator::decimalToUnits(text, 8);
}

// Encodes arbitrary text, decodes it again by hand and compares, then gives a URI built from the
// same text to the app's own readers.
ZARN_FUZZ_TARGET(receive_uri)
{
    const QString text = textOf(input);
    const QString encoded = ZarnTestnetReceiveQr::encodeQueryComponent(text);
    for (QChar c : encoded) {
        // '%' is let through as the start of an escape and '+' as the form of a space, which is
        // why both are undone below.
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringLiteral("-._~+%").contains(c);
        require(allowed, "query component holds only unreserved characters and escapes");
    }
    // Latin-1 loses nothing here, as the loop above has just shown that each character is ASCII.
    QByteArray back = encoded.toLatin1();
    // This must come before the percent decoding. A literal plus travels as %2B, so "a+b c" is
    // "a%2Bb+c": swapping first gives "a%2Bb c" and then "a+b c", while swapping last would turn
    // the real plus into a space too.
    back.replace('+', ' ');
    // The expected side also passes through UTF-8, so a character that UTF-8 cannot carry is
    // replaced on both sides and does not count as a broken round trip.
    require(QString::fromUtf8(QByteArray::fromPercentEncoding(back)) == QString::fromUtf8(text.toUtf8()), "query component round trip");
    const QString uri = ZarnTestnetReceiveQr::buildUri(text);
    (void)ZarnQrAndAddressValidator::validateQrOrAddress(uri);
    (void)ZarnSendQrPayloadValidator::validate(uri, {}, QStringLiteral("ZARN"));
}

// Most verdicts are dropped on purpose: for these validators the check is that no text makes them
// throw or crash. Only the lookalike result has a rule of its own.
ZARN_FUZZ_TARGET(address_validators)
{
    const QString text = textOf(input);
    for (ZarnSupportedTestChain chain : {ZarnSupportedTestChain::zarnTestnet, ZarnSupportedTestChain::bitcoinTestnet,
                                         ZarnSupportedTestChain::ethereumTestnet, ZarnSupportedTestChain::bnbTestnet,
                                         ZarnSupportedTestChain::solanaTestnet, ZarnSupportedTestChain::tronTestnet})
        (void)ZarnChainAddressValidator::validateForChain(text, chain);
    (void)ZarnChainAddressValidator::detectLikelyChain(text);
    (void)ZarnChainAddressValidator::isMainnetBitcoinAddress(text);
    (void)ZarnC49AddressValidator::validate(text);
    for (const QString &network : {QStringLiteral("ZARN"), QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("SOL")})
        (void)DemoAddressValidator::validate(network, text);
    (void)ZarnQrAndAddressValidator::validateQrOrAddress(text);
    (void)ZarnAddressPoisoningDetector::isLookalikePoisoningAttempt(text);
    (void)ZarnAddressPoisoningDetector::evaluate(text);
    // The list holds the input itself beside the known address, so the guard meets an exact match
    // on every run and a near match whenever the input resembles kZarn.
    const ZarnLookalikeCheck lookalike = ZarnAddressPoisoningAndQrGuard::detectLookalikeAddressPoisoning(text, {kZarn, text});
    // The rule runs one way: a match that is not blocked is allowed, a block that names no
    // recipient is not.
    require(!lookalike.blocked || lookalike.matchedRecipient.has_value(), "a blocked lookalike names the recipient it imitates");
    (void)ZarnAddressPoisoningAndQrGuard::validateRawQrPayload(text);
}

ZARN_FUZZ_TARGET(store_file)
{
    // The folder is deleted when tmp goes out of scope, so no execution sees a store file left by
    // an earlier one.
    QTemporaryDir tmp;
    require(tmp.isValid(), "temporary folder");
    const QString dir = tmp.path() + QStringLiteral("/store");
    QDir().mkpath(dir);
    // The store below gets this same protector, so the file protected here opens there and the
    // input reaches the code behind the decryption.
    const auto protector = UserBoundProtector::withKey(QByteArray(UserBoundProtector::kKeySize, 'k'));
    const QByteArray bytes = bytesOf(input);
    // Once as the protected plaintext (the map the store decodes), once as the raw file.
    for (const QByteArray &file : {protector->protect(bytes), bytes}) {
        {
            // The inner block closes the file, and so flushes it, before the store opens it.
            // Truncate matters on the second pass, when the first has left its own file under this
            // name.
            QFile f(dir + QStringLiteral("/secure_store.dat"));
            require(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "plant the store file");
            f.write(file);
        }
        // A new store for each file, so that nothing held in memory from the first pass can answer
        // for the second.
        WindowsSecureStore store{WindowsSecureStore::Config{dir, protector}};
        try {
            // The planted content is read before anything is written, so a damaged file is met as
            // it stands. A SecureStoreException at any step ends this pass only; an OracleFailure
            // is not caught here and gets out.
            const auto value = test::runTask(store.read(QStringLiteral("k")));
            test::runTask(store.write(QStringLiteral("k"), QStringLiteral("new")));
            require(test::runTask(store.read(QStringLiteral("k"))) == QStringLiteral("new"), "a write that succeeded reads back");
            test::runTask(store.remove(QStringLiteral("k")));
            (void)value;
        } catch (const SecureStoreException &) {
        }
    }
}

ZARN_FUZZ_TARGET(vault_record)
{
    const QString text = textOf(input);
    auto store = std::make_shared<test::InMemorySecureStore>();
    // One text sits under all these keys, so whichever record a call below looks up, it finds the
    // input.
    for (const QString &key : {VaultService::kPrimaryRecordKey, VaultService::kRegistryKey, VaultService::kDefaultVerifierKey,
                               VaultService::kDefaultBioKeyKey, VaultService::kDefaultBioEnvelopeKey,
                               VaultService::vaultKeyFor(QStringLiteral("acc_1")), VaultService::recoveryKeyFor(QStringLiteral("acc_1"))})
        store->values.insert(key, text);
    // The record format and iteration counts stay; the stretching is cut short.
    const VaultService vault(SecureKeyValueStore(store), [](const QByteArray &password, const QByteArray &salt, int iterations) {
        // Integer division keeps the cost low yet still tied to the record: 600000 becomes 6,
        // while 50000 becomes 0 and is lifted to 1.
        return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 100000));
    });
    const QString password = QStringLiteral("Birinci-Sifre1!");
    // Each task has its own try block, so a vault error in one call does not keep the later ones
    // from running. An exception of another type leaves the target and is recorded as a finding.
    const auto call = [](auto task) {
        try {
            (void)test::runTask(std::move(task));
        } catch (const VaultStateError &) {
        } catch (const VaultArgumentError &) {
        } catch (const KeyError &) {
        }
    };
    call(vault.listAccounts());
    call(vault.unlock(password));
    call(vault.unlockAccount(QStringLiteral("acc_1"), password));
    // Here the input plays a second part, as the phrase a user types, compared with a record made
    // of the same text.
    call(vault.matchesAccountRecoveryPhrase(QStringLiteral("default"), text));
    call(vault.isBiometricEnrolled());
    call(vault.unlockAccountWithVerifiedBiometric(QStringLiteral("default"), true));
    call(vault.findAccountByUsername(QStringLiteral("ayse")));
}

} // namespace zarn::fuzz
