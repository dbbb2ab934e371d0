/*
 * Reduces a DEX action to a fixed set of fields and a SHA-256 digest over them. create()
 * normalizes the action and chain id, trims wallet and nonce, and passes the stored values to
 * canonicalHash(), which serializes them in insertion order and hashes the text.
 * desktopSigningMessage() joins that digest to a session and an action, and the signed envelope is
 * written out as JSON. Field names, their order and the normalization all feed the digest, so a
 * change to one of them changes the resulting hashes.
 */
#include "markets/native_dex_envelope.h"

#include "markets/engine_errors.h"
#include "security/canonical_tx_kind.h"

#include "dex_config.h"

#include <QCryptographicHash>

#include <utility>

namespace zarn {

namespace {

using Json = nlohmann::ordered_json;

// Both actions() and mapActionToC49V5TxKind() read this table, so a new row is accepted and mapped
// at once. Names must be upper-case Latin-1, because the caller's text is upper-cased before it is
// compared.
const std::pair<const char *, ZarnCanonicalTxKind> kActionKinds[] = {
    {"SWAP", ZarnCanonicalTxKind::dexSwap},
    {"CREATE_POOL", ZarnCanonicalTxKind::dexPoolCreate},
    {"ADD_LIQUIDITY", ZarnCanonicalTxKind::dexLiquidityAdd},
    {"REMOVE_LIQUIDITY", ZarnCanonicalTxKind::dexLiquidityRemove},
    {"PLACE_LIMIT_ORDER", ZarnCanonicalTxKind::dexLimitOrderPlace},
    {"CANCEL_ORDER", ZarnCanonicalTxKind::dexLimitOrderCancel},
    {"LIST_TOKEN_PERMISSIONLESS", ZarnCanonicalTxKind::dexListAsset},
};

std::string compact(const Json &value)
{
    // dump() without an indent writes no extra whitespace, and it throws on a string that is not
    // valid UTF-8. The library's exception becomes the engine's own error here.
    try {
        return value.dump();
    } catch (const nlohmann::json::exception &) {
        throw EngineFormatError(QStringLiteral("INVALID_ENVELOPE_PAYLOAD"));
    }
}

} // namespace

const QStringList &ZarnNativeDexProtocolSpec::actions()
{
    static const QStringList list = [] {
        QStringList l;
        for (const auto &[action, kind] : kActionKinds)
            l << QString::fromLatin1(action);
        return l;
    }();
    return list;
}

const QStringList &ZarnNativeDexProtocolSpec::forbiddenKinds()
{
    static const QStringList list = {QStringLiteral("CENTRALIZED_OFFCHAIN_MATCH"), QStringLiteral("CUSTODIAL_DEPOSIT_WITHDRAW"),
                                     QStringLiteral("MARGIN_LEVERAGE_TRADE"), QStringLiteral("PERPETUAL_FUTURES_ORDER"),
                                     QStringLiteral("UNPROVEN_CROSS_CHAIN_SWAP")};
    return list;
}

QString ZarnNativeDexProtocolSpec::mapActionToC49V5TxKind(const QString &action)
{
    const QString a = action.trimmed().toUpper();
    // Tested before the table so that a forbidden name gets its own state error instead of the
    // general unsupported one.
    if (forbiddenKinds().contains(a))
        throw EngineStateError(QStringLiteral("FORBIDDEN_CENTRALIZED_OR_UNPROVEN_TX_KIND:") + a);
    for (const auto &[name, kind] : kActionKinds) {
        if (a == QLatin1String(name))
            return canonical_tx_kinds::wireName(kind);
    }
    throw EngineArgumentError(QStringLiteral("UNSUPPORTED_PROTOCOL_ACTION:") + a);
}

QString ZarnNativeDexProtocolSpec::normalizeDesktopOrMobileChainId(const QString &chainId)
{
    const QString c = chainId.trimmed().toLower();
    // A substring test on the lower-cased id, so "ZARN-Mainnet-2" is refused as well as plain
    // "mainnet".
    if (c.contains(QLatin1String("mainnet")))
        throw EngineStateError(QStringLiteral("MAINNET_BLOCKED"));
    if (c.isEmpty() || c == QLatin1String("zarn-testnet") || c == QLatin1String("zarn-testnet-lab-1"))
        return QStringLiteral("zarn-testnet-lab-1");
    // An id outside the known aliases is kept in its trimmed, lower-case form: " Lab-X " becomes
    // "lab-x".
    return c;
}

QByteArray ZarnNativeDexProtocolSpec::desktopSigningMessage(const QString &sessionId, const QString &action,
                                                            const QString &unsignedHash)
{
    // The three values go in exactly as given, without trimming or case changes, so signer and
    // verifier must pass identical strings.
    return QByteArray(build::kDexDesktopSigningPrefix)
           + (sessionId + QLatin1Char('|') + action + QLatin1Char('|') + unsignedHash).toUtf8();
}

QString ZarnUnsignedNativeDexEnvelope::canonicalHash(const QString &action, const QString &signerWallet,
                                                     const QString &chainId, const QString &nonce, const Json &payload)
{
    // ordered_json keeps insertion order, which makes the sequence of the assignments below part
    // of the hash; moving one line gives a different digest for the same action.
    Json input;
    input["protocol"] = ZarnNativeDexProtocolSpec::kProtocol;
    // Hashed as passed, although the kind lookup below trims and upper-cases: "swap" and "SWAP"
    // share a kind but not a digest. create() passes the normalized form.
    input["action"] = action.toStdString();
    input["c49v5_tx_kind"] = ZarnNativeDexProtocolSpec::mapActionToC49V5TxKind(action).toStdString();
    input["signer_wallet"] = signerWallet.toStdString();
    input["chain_id"] = chainId.toStdString();
    input["protocol_fee_bps"] = ZarnNativeDexProtocolSpec::kProtocolFeeBps;
    input["nonce"] = nonce.toStdString();
    // Key order inside the payload counts too: {"x":1,"y":2} and {"y":2,"x":1} hash differently.
    input["payload"] = payload;
    input["mainnet"] = "BLOCKED";
    input["real_signing"] = "DISABLED";
    const std::string text = compact(input);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex());
}

ZarnUnsignedNativeDexEnvelope ZarnUnsignedNativeDexEnvelope::create(const QString &action, const QString &signerWallet,
                                                                     const QString &chainId, const QString &nonce,
                                                                     const Json &payload)
{
    const QString a = action.trimmed().toUpper();
    // This test comes first, so a forbidden kind given to create() ends as an unsupported action,
    // not as the forbidden-kind error.
    if (!ZarnNativeDexProtocolSpec::actions().contains(a))
        throw EngineArgumentError(QStringLiteral("UNSUPPORTED_PROTOCOL_ACTION: ") + a);
    ZarnUnsignedNativeDexEnvelope e;
    e.m_chainId = ZarnNativeDexProtocolSpec::normalizeDesktopOrMobileChainId(chainId);
    (void)ZarnNativeDexProtocolSpec::mapActionToC49V5TxKind(a);
    if (!payload.is_object())
        throw EngineFormatError(QStringLiteral("INVALID_ENVELOPE_PAYLOAD"));
    e.m_action = a;
    e.m_signerWallet = signerWallet.trimmed();
    e.m_nonce = nonce.trimmed();
    e.m_payload = payload;
    // Computed last and from the stored members, so canonicalHash() over the getters' values
    // reproduces it.
    e.m_unsignedHash = canonicalHash(e.m_action, e.m_signerWallet, e.m_chainId, e.m_nonce, e.m_payload);
    return e;
}

QString ZarnUnsignedNativeDexEnvelope::buildMobileApprovalSummary() const { return mobileApprovalSummary().turkish(); }

ZarnDeferredText ZarnUnsignedNativeDexEnvelope::mobileApprovalSummary() const
{
    using V = ZarnDeferredText;
    // The percentage is literal text while {3} comes from the constant (8 bps = 0.08 %), so a new
    // fee has to be entered in both. Only the first 16 of the 64 hash digits are shown.
    return ZarnDeferredText(
        QStringLiteral("İşlem: {0} | Zincir: {1} | Cüzdan: {2} | Komisyon: %0,08 ({3} bps) | Özet: {4}... | Ayrıntı: {5}"),
        {V::plain(m_action), V::plain(m_chainId), V::plain(m_signerWallet), V::plain(QString::number(protocolFeeBps())),
         V::plain(m_unsignedHash.left(16)), V::plain(QString::fromStdString(compact(m_payload)))});
}

Json ZarnSignedNativeDexEnvelope::toSafeDesktopPayload() const
{
    Json j;
    j["tx_id"] = txId.toStdString();
    j["session_id"] = sessionId.toStdString();
    j["action"] = action.toStdString();
    j["unsigned_tx_hash"] = unsignedTxHash.toStdString();
    j["signer_wallet"] = signerWallet.toStdString();
    j["signer_pubkey_hex"] = signerPubkeyHex.toStdString();
    j["signature_hex"] = signatureHex.toStdString();
    j["key_domain"] = keyDomain.toStdString();
    // The last four entries are constants; they do not depend on the envelope's fields.
    j["mainnet"] = "BLOCKED";
    j["real_signing"] = "DISABLED";
    j["private_key_exported"] = false;
    j["mnemonic_exported"] = false;
    return j;
}

} // namespace zarn
