#include "mining/mobile_desktop_pairing_controller.h"

#include "lab/outbound_rpc_query_guard.h"
#include "markets/engine_errors.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "wallet/assets/c49_address_validator.h"

#include <QCryptographicHash>
#include <QUrl>

namespace zarn {
namespace {

const QSet<QString> &forbiddenWebExportKeys()
{
    static const QSet<QString> keys = {QStringLiteral("private_key"),   QStringLiteral("privatekey"),      QStringLiteral("secret_key"),
                                       QStringLiteral("secretkey"),     QStringLiteral("mnemonic"),        QStringLiteral("seed"),
                                       QStringLiteral("seed_phrase"),   QStringLiteral("seedphrase"),      QStringLiteral("recovery_words"),
                                       QStringLiteral("recovery_phrase"), QStringLiteral("xprv"),         QStringLiteral("wif")};
    return keys;
}

bool isForbidden(const QString &key) { return forbiddenWebExportKeys().contains(key.trimmed().toLower()); }

// Query pairs in the link's order, percent-decoded only: a "+" stays a plus sign.
QList<QPair<QString, QString>> queryPairs(const QString &query)
{
    QList<QPair<QString, QString>> out;
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        out.append({QUrl::fromPercentEncoding((eq < 0 ? pair : pair.left(eq)).toUtf8()),
                    QUrl::fromPercentEncoding((eq < 0 ? QString() : pair.mid(eq + 1)).toUtf8())});
    }
    return out;
}

qint64 feeOf(const std::optional<QString> &text)
{
    if (!text)
        return -1;
    const QString t = text->trimmed();
    if (t.isEmpty() || t.size() > 9)
        return -1;
    for (QChar c : t)
        if (c.unicode() < '0' || c.unicode() > '9')
            return -1;
    return t.toLongLong();
}

QString hex(std::span<const std::uint8_t> bytes)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex());
}

void guardWebExport(const nlohmann::ordered_json &map)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (isForbidden(key))
            throw EngineStateError(QStringLiteral("WEB_SECRET_EXPORT_BLOCKED: \"") + key + QString::fromUtf8("\" web sitesine aktarılamaz."));
        const auto walk = [](const nlohmann::ordered_json &v, const auto &self) -> void {
            if (v.is_object())
                guardWebExport(v);
            else if (v.is_array())
                for (const auto &item : v)
                    self(item, self); // lists carry maps too: each is checked like the payload
        };
        walk(it.value(), walk);
    }
}

} // namespace

ZarnDesktopQrPairingRequest ZarnMobileDesktopPairingController::parseQrPairingUri(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("zarnwallet") || url.host().toLower() != QLatin1String("exchange")
        || url.path() != QLatin1String("/connect"))
        throw EngineArgumentError(QStringLiteral("INVALID_DESKTOP_QR_PAIRING_URI"));
    const auto pairs = queryPairs(url.query(QUrl::FullyEncoded));
    for (const auto &[key, value] : pairs)
        if (isForbidden(key))
            throw EngineStateError(QStringLiteral("WEB_SECRET_REQUEST_BLOCKED: ") + key);
    auto value = [&](const char *name) -> std::optional<QString> {
        for (const auto &[key, v] : pairs)
            if (key == QLatin1String(name))
                return v;
        return std::nullopt;
    };
    const QString challenge = value("challenge").value_or(QString()).trimmed();
    const QString nonce = value("nonce").value_or(QString()).trimmed();
    if (challenge.isEmpty() || nonce.isEmpty())
        throw EngineArgumentError(QStringLiteral("MISSING_CHALLENGE_OR_NONCE"));
    if (feeOf(value("feeBps")) != ZarnNativeDexProtocolSpec::kProtocolFeeBps)
        throw EngineStateError(QStringLiteral("PROTOCOL_FEE_IMMUTABLE_0_08_PCT"));
    if (value("autoExecute").value_or(QStringLiteral("false")).toLower() == QLatin1String("true"))
        throw EngineStateError(QStringLiteral("AUTO_EXECUTE_FORBIDDEN_BY_WALLET"));
    return {challenge, nonce};
}

ZarnPairedDesktopSession ZarnMobileDesktopPairingController::approvePairing(const QString &accountId, const ZarnDesktopQrPairingRequest &request)
{
    Q_UNUSED(accountId);
    const QString wallet = QString::fromLatin1(kLabWalletAddress);
    const auto validation = ZarnC49AddressValidator::validate(wallet);
    if (!validation.valid)
        throw EngineArgumentError(validation.message);
    // The session id joins the fields with "|": a field holding one could name another
    // request's session (a revoked one among them).
    if (request.challenge.contains(QLatin1Char('|')) || request.nonce.contains(QLatin1Char('|')))
        throw EngineArgumentError(QStringLiteral("INVALID_CHALLENGE_OR_NONCE"));
    if (m_usedChallenges.contains(request.challenge) || m_usedNonces.contains(request.nonce))
        throw EngineStateError(QStringLiteral("SINGLE_USE_PAIRING_REQUEST_REPLAY_BLOCKED"));
    m_usedChallenges.insert(request.challenge);
    m_usedNonces.insert(request.nonce);
    const qint64 nowUs = Platform::clock().nowUtcUs();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowUs / 1000, Qt::UTC);
    const QByteArray digest =
        QCryptographicHash::hash((request.challenge + QLatin1Char('|') + request.nonce + QLatin1Char('|') + wallet).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    ZarnPairedDesktopSession s;
    s.sessionId = QStringLiteral("sess_") + QString::fromLatin1(digest.left(16));
    s.walletAddress = wallet;
    s.origin = QString::fromLatin1(kLocalDexOrigin);
    s.scopes = {QStringLiteral("READ_WALLET_ADDRESS"), QStringLiteral("REQUEST_PER_TX_SIGNATURE")};
    s.createdAtUtc = now;
    s.expiresAtUtc = now.addSecs(kSessionSeconds);
    s.expiresAtUtcUs = nowUs + kSessionSeconds * 1'000'000;
    // A session once opened is never replaced: a revoked one stays revoked.
    if (m_sessions.contains(s.sessionId))
        throw EngineStateError(QStringLiteral("SINGLE_USE_PAIRING_REQUEST_REPLAY_BLOCKED"));
    m_sessions.insert(s.sessionId, s);
    return s;
}

QCoro::Task<ZarnSignedNativeDexEnvelope> ZarnMobileDesktopPairingController::signEnvelopeForDesktop(
    std::shared_ptr<const ZarnEd25519KeyPair> keyPair, ZarnUnsignedNativeDexEnvelope envelope, QString sessionId)
{
    const auto it = m_sessions.constFind(sessionId);
    if (it == m_sessions.constEnd())
        throw EngineStateError(QStringLiteral("PAIRING_SESSION_NOT_FOUND"));
    const ZarnPairedDesktopSession session = *it;
    if (session.revoked)
        throw EngineStateError(QStringLiteral("PAIRING_SESSION_REVOKED"));
    if (session.isExpiredAtUs(Platform::clock().nowUtcUs()))
        throw EngineStateError(QStringLiteral("PAIRING_SESSION_EXPIRED"));
    if (session.layer == ZarnWalletSecurityLayer::highSecurityVault)
        throw EngineStateError(QStringLiteral("HIGH_SECURITY_VAULT_STRONG_AUTH_REQUIRED"));
    if (envelope.signerWallet() != session.walletAddress)
        throw EngineStateError(QStringLiteral("WALLET_IDENTITY_MISMATCH"));
    if (m_usedEnvelopeNonces.contains(envelope.nonce()))
        throw EngineStateError(QStringLiteral("ENVELOPE_NONCE_REPLAY_BLOCKED"));
    // Marked before anything else, so a second request with the nonce is refused even
    // when this one fails later.
    m_usedEnvelopeNonces.insert(envelope.nonce());

    const QByteArray message = ZarnNativeDexProtocolSpec::desktopSigningMessage(sessionId, envelope.action(), envelope.unsignedHash());
    const auto signature = keyPair->sign({reinterpret_cast<const std::uint8_t *>(message.constData()), std::size_t(message.size())});
    ZarnSignedNativeDexEnvelope s;
    s.txId = ZarnSignedNativeDexEnvelope::txIdFor(envelope.unsignedHash());
    s.sessionId = sessionId;
    s.action = envelope.action();
    s.unsignedTxHash = envelope.unsignedHash();
    s.signerWallet = session.walletAddress;
    s.signerPubkeyHex = hex(keyPair->publicKey());
    s.signatureHex = hex(signature);
    assertSafeForDesktopWebsite(s.toSafeDesktopPayload());
    m_sessionKeys.insert(sessionId, s.signerPubkeyHex);
    co_return s;
}

void ZarnMobileDesktopPairingController::assertSafeForDesktopWebsite(const nlohmann::ordered_json &map)
{
    ZarnOutboundRpcQueryGuard::assertSafeQueryPayload(map);
    guardWebExport(map);
}

bool ZarnMobileDesktopPairingController::revokeSession(const QString &sessionId)
{
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return false;
    it->revoked = true;
    return true;
}

ZarnSharedNativeDexBridge::SessionKeyLookup ZarnMobileDesktopPairingController::sessionKeyLookup() const
{
    return [this](const QString &sessionId, const QString &wallet) -> std::optional<QString> {
        const auto it = m_sessions.constFind(sessionId);
        if (it == m_sessions.constEnd() || it->revoked || it->walletAddress != wallet || it->isExpiredAtUs(Platform::clock().nowUtcUs()))
            return std::nullopt;
        const auto key = m_sessionKeys.constFind(sessionId);
        if (key == m_sessionKeys.constEnd())
            return std::nullopt;
        return *key;
    };
}

} // namespace zarn
