// Relay replies, the session guard's persisted state and the authenticator's texts.
#include "fuzz/fuzz_harness.h"

#include "accounts/factors/totp_authenticator_engine.h"
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/cross_device_account_record.h"
#include "accounts/relay/relay_configuration.h"
#include "accounts/session/single_device_session_guard.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "fakes/in_memory_secure_store.h"
#include "support/async.h"

namespace zarn::fuzz {

// Every request gets the same fuzzed body, so each client call decodes bytes that may belong to
// quite another call. ZarnRelayTypeError is the one refusal relayCall takes as normal; any other
// exception leaves the target and is recorded as a finding.
ZARN_FUZZ_TARGET(relay_reply)
{
    ScopedReplies replies(bytesOf(input));
    RelayConfiguration config = RelayConfiguration::builtIn();
    // The transport installed by ScopedReplies answers without looking at the request's address,
    // so nothing has to listen here.
    config.relayBaseUrl = QStringLiteral("http://127.0.0.1:9");
    config.extraRelayUrl.clear();
    config.loopbackRelayUrl = QStringLiteral("http://127.0.0.1:9");
    RelayConfiguration::set(config);
    ZarnMtlsSecurityAdapter gate;
    ZarnCrossDeviceAccountClient client(&gate);
    const QString account = QStringLiteral("acc_a");
    // Takes a task of any result type, so calls with different return types share one list of
    // expected errors.
    const auto relayCall = [](auto task) {
        try {
            (void)test::runTask(std::move(task));
        } catch (const ZarnRelayTypeError &) {
        }
    };
    relayCall(client.fetchPendingTrustCodeRequests(account));
    relayCall(client.fetchVaultUnlockRequests(account, QStringLiteral("ayse")));
    relayCall(client.isUsernameAvailableRemotely(QStringLiteral("ayse")));
    relayCall(client.pullAccountState(account, QStringLiteral("ayse")));
    relayCall(client.fetchAddressDirectory());
    relayCall(client.derivePasswordVerifierForRemoteAccount(QStringLiteral("Birinci-Sifre1!"), QStringLiteral("ayse")));

    // The session guard reads the same replies, and its own persisted state.
    auto store = std::make_shared<test::InMemorySecureStore>();
    // The state must be in the store before restorePersistedState() reads it. It is the input as
    // text, while the guard's relay calls still get the raw bytes.
    store->values.insert(QString::fromLatin1(ZarnSingleDeviceSessionGuard::kSessionStateKey), textOf(input));
    ZarnSingleDeviceSessionGuard guard(SecureKeyValueStore(store), &gate, &client);
    relayCall(guard.restorePersistedState());
    relayCall(guard.establishAfterPasswordAndTotp(QStringLiteral("ayse"), QStringLiteral("AAAA"), QStringLiteral("123456")));
    // The configuration set above is shared by the process, and the targets that run next must not
    // inherit it.
    RelayConfiguration::reset();
}

// Uses the input both as base32 text to decode and as raw bytes to encode, so the codec is entered
// from either end.
ZARN_FUZZ_TARGET(otpauth_base32)
{
    const QString text = textOf(input);
    // Decoding any text never fails loudly; what decodes re-encodes to the same bytes.
    const QByteArray decoded = ZarnTotpAuthenticatorEngine::_base32Decode(text);
    // Bytes are compared, not texts: arbitrary input need not be spelt the way the encoder would
    // spell it.
    require(ZarnTotpAuthenticatorEngine::_base32Decode(ZarnTotpAuthenticatorEngine::_base32Encode(decoded)) == decoded,
            "base32 round trip");
    // Lengths that do not fill whole base32 characters matter here: 64 bytes are 512 bits, which
    // is 102 characters of 5 bits and 2 bits over.
    const QByteArray raw = bytesOf(input).left(64);
    require(ZarnTotpAuthenticatorEngine::_base32Decode(ZarnTotpAuthenticatorEngine::_base32Encode(raw)) == raw,
            "base32 round trip of raw bytes");
    const QString uri = ZarnTotpAuthenticatorEngine::buildOtpAuthUri(text.left(64), ZarnTotpAuthenticatorEngine::_base32Encode(raw));
    require(uri.startsWith(QLatin1String("otpauth://totp/")), "otpauth scheme");
    // An empty key is left out. The decoded length doubles as the counter, so key and counter vary
    // together.
    if (!decoded.isEmpty())
        (void)ZarnTotpAuthenticatorEngine::_hotp(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(decoded.constData()),
                                                                                std::size_t(decoded.size())),
                                                  qint64(decoded.size()));
}

} // namespace zarn::fuzz
