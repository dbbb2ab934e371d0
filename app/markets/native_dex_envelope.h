#pragma once

#include "frame/l10n/deferred_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace zarn {

// The native DEX protocol: its actions and their canonical transaction kinds, the kinds
// it forbids, and chain ids with main networks refused.
class ZarnNativeDexProtocolSpec {
public:
    static constexpr const char *kProtocol = "ZARN_NATIVE_DEX_V24";
    static constexpr int kProtocolFeeBps = 8;

    // The seven actions, in table order.
    static const QStringList &actions();
    static const QStringList &forbiddenKinds();

    // Wire name of the action's transaction kind; EngineStateError
    // "FORBIDDEN_CENTRALIZED_OR_UNPROVEN_TX_KIND:<kind>" or EngineArgumentError
    // "UNSUPPORTED_PROTOCOL_ACTION:<action>".
    static QString mapActionToC49V5TxKind(const QString &action);
    // Trimmed and lower-cased; "", "zarn-testnet" -> "zarn-testnet-lab-1"; EngineStateError
    // "MAINNET_BLOCKED" for any id that names a main network.
    static QString normalizeDesktopOrMobileChainId(const QString &chainId);

    // What the paired phone signs for a desktop envelope: the build's signing prefix,
    // session id, "|", action, "|", unsigned hash, as UTF-8. The signer and the bridge
    // both build it here.
    static QByteArray desktopSigningMessage(const QString &sessionId, const QString &action, const QString &unsignedHash);
};

// An action described once, with its canonical hash. Immutable.
class ZarnUnsignedNativeDexEnvelope {
public:
    // EngineArgumentError "UNSUPPORTED_PROTOCOL_ACTION: <action>" or EngineStateError
    // "MAINNET_BLOCKED"; EngineFormatError "INVALID_ENVELOPE_PAYLOAD" for a payload
    // that is no object or not valid UTF-8.
    static ZarnUnsignedNativeDexEnvelope create(const QString &action, const QString &signerWallet,
                                                const QString &chainId, const QString &nonce,
                                                const nlohmann::ordered_json &payload);

    // SHA-256 of the compact canonical text of these fields, as 64 lower-case hex digits.
    static QString canonicalHash(const QString &action, const QString &signerWallet, const QString &chainId,
                                 const QString &nonce, const nlohmann::ordered_json &payload);

    const QString &action() const { return m_action; }
    const QString &signerWallet() const { return m_signerWallet; }
    const QString &chainId() const { return m_chainId; }
    int protocolFeeBps() const { return ZarnNativeDexProtocolSpec::kProtocolFeeBps; }
    const QString &nonce() const { return m_nonce; }
    const nlohmann::ordered_json &payload() const { return m_payload; }
    const QString &unsignedHash() const { return m_unsignedHash; }

    // The one line shown on the phone, in Turkish; mobileApprovalSummary() is the same
    // line as one sentence for the screen to show in the user's language.
    QString buildMobileApprovalSummary() const;
    ZarnDeferredText mobileApprovalSummary() const;

private:
    ZarnUnsignedNativeDexEnvelope() = default;

    QString m_action;
    QString m_signerWallet;
    QString m_chainId;
    QString m_nonce;
    nlohmann::ordered_json m_payload;
    QString m_unsignedHash;
};

// What the pairing signer returns. Immutable.
struct ZarnSignedNativeDexEnvelope {
    // Names the kind of key that signed; it is part of no digest or signed message.
    static constexpr const char *kKeyDomain = "ZARN_DESKTOP_ENVELOPE_KEY_DOMAIN_V1";

    QString txId; // "dex_" + the first 20 characters of the unsigned hash
    QString sessionId;
    QString action;
    QString unsignedTxHash;
    QString signerWallet;
    QString signerPubkeyHex;
    QString signatureHex;
    QString keyDomain = QString::fromLatin1(kKeyDomain);

    static QString txIdFor(const QString &unsignedHash) { return QStringLiteral("dex_") + unsignedHash.left(20); }

    // The eight fields and the safety markers; never key material.
    nlohmann::ordered_json toSafeDesktopPayload() const;
};

} // namespace zarn
