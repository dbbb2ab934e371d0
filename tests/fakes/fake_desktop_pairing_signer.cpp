/*
 * Signs desktop envelopes against an in-memory set of paired sessions and refuses with a coded
 * EngineStateError. The public coroutine hands over to sign(), which checks the session, then the
 * wallet, then the nonce, signs the protocol message and runs the finished payload through
 * guardWebExport() before returning it. sessionKeyLookup() reads the same session map, so a change
 * a test makes to a session reaches both signing and lookup.
 */
#include "fakes/fake_desktop_pairing_signer.h"

#include "markets/engine_errors.h"

namespace zarn::test {

namespace {

// A forbidden secret key anywhere in the payload stops the export.
void guardWebExport(const nlohmann::ordered_json &value)
{
    // Compared by exact, case-sensitive key name at each depth; string values are not searched.
    static const QSet<QString> forbidden = {QStringLiteral("private_key"), QStringLiteral("privateKey"),
                                            QStringLiteral("secret_key"), QStringLiteral("seed"),
                                            QStringLiteral("mnemonic"), QStringLiteral("recovery_phrase")};
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (forbidden.contains(key))
                throw EngineStateError(QStringLiteral("WEB_SECRET_EXPORT_BLOCKED: \"") + key
                                       + QStringLiteral("\" web sitesine aktarılamaz."));
            guardWebExport(it.value());
        }
    } else if (value.is_array()) {
        for (const auto &v : value)
            guardWebExport(v);
    }
}

} // namespace

QString FakeDesktopPairingSigner::hex(std::span<const std::uint8_t> bytes)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex());
}

ZarnSignedNativeDexEnvelope FakeDesktopPairingSigner::sign(const ZarnEd25519KeyPair &keyPair,
                                                           const ZarnUnsignedNativeDexEnvelope &envelope,
                                                           const QString &sessionId)
{
    // The order of the checks decides the code when several apply: a session both revoked and
    // expired reports PAIRING_SESSION_REVOKED.
    auto it = m_sessions.constFind(sessionId);
    if (it == m_sessions.constEnd())
        throw EngineStateError(QStringLiteral("PAIRING_SESSION_NOT_FOUND"));
    if (it->revoked)
        throw EngineStateError(QStringLiteral("PAIRING_SESSION_REVOKED"));
    // A session still counts as valid at the very instant of its expiry; only a later time is
    // refused.
    if (m_clock->nowUtc() > it->expiresAtUtc)
        throw EngineStateError(QStringLiteral("PAIRING_SESSION_EXPIRED"));
    if (it->highSecurityVault)
        throw EngineStateError(QStringLiteral("HIGH_SECURITY_VAULT_STRONG_AUTH_REQUIRED"));
    if (envelope.signerWallet() != it->wallet)
        throw EngineStateError(QStringLiteral("WALLET_IDENTITY_MISMATCH"));
    if (m_signedNonces.contains(envelope.nonce()))
        throw EngineStateError(QStringLiteral("ENVELOPE_NONCE_REPLAY_BLOCKED"));
    // Nonces are shared by all sessions and recorded before signing, so a throw further down still
    // uses the nonce up.
    m_signedNonces.insert(envelope.nonce());

    const QByteArray message =
        ZarnNativeDexProtocolSpec::desktopSigningMessage(sessionId, envelope.action(), envelope.unsignedHash());
    const auto signature =
        keyPair.sign({reinterpret_cast<const std::uint8_t *>(message.constData()), std::size_t(message.size())});
    ZarnSignedNativeDexEnvelope s;
    s.txId = ZarnSignedNativeDexEnvelope::txIdFor(envelope.unsignedHash());
    s.sessionId = sessionId;
    s.action = envelope.action();
    s.unsignedTxHash = envelope.unsignedHash();
    s.signerWallet = it->wallet;
    s.signerPubkeyHex = hex(keyPair.publicKey());
    s.signatureHex = hex(signature);
    guardWebExport(s.toSafeDesktopPayload());
    return s;
}

QCoro::Task<ZarnSignedNativeDexEnvelope> FakeDesktopPairingSigner::signEnvelopeForDesktop(
    std::shared_ptr<const ZarnEd25519KeyPair> keyPair, ZarnUnsignedNativeDexEnvelope envelope, QString sessionId)
{
    // A refusal thrown here is kept in the task and reaches the caller when it awaits.
    ZarnSignedNativeDexEnvelope signedEnvelope = sign(*keyPair, envelope, sessionId);
    co_return signedEnvelope;
}

ZarnSharedNativeDexBridge::SessionKeyLookup FakeDesktopPairingSigner::sessionKeyLookup() const
{
    // Captures this and searches m_sessions at each call, so the signer must outlive the lookup;
    // an unknown or revoked session, or another wallet, gives nullopt.
    return [this](const QString &sessionId, const QString &wallet) -> std::optional<QString> {
        auto it = m_sessions.constFind(sessionId);
        if (it == m_sessions.constEnd() || it->revoked || it->wallet != wallet)
            return std::nullopt;
        return it->publicKeyHex;
    };
}

} // namespace zarn::test
