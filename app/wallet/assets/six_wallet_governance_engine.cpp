/*
 * Derives the public side of six role-bound wallets from 24-word phrases and builds the hashed
 * multisig configuration for their chain. A role selects a row in one table, whose account number
 * goes into the derivation path, so one phrase yields a different wallet for each role. Phrase
 * text passes through words, which evens out spacing before validation, derivation and the backup
 * challenge. The configuration builder checks keys, reserve address and chain in that order and
 * returns an error code at the first failure, while an invalid phrase raises an exception. The
 * class keeps no state between calls.
 */
#include "wallet/assets/six_wallet_governance_engine.h"

#include "governance_config.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/ed25519.h"
#include "wallet/keys/slip10.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace zarn {

namespace {

using Role = ZarnGovernanceWalletRole;

// One row per role. The account must be unique, since it is the only part of the derivation path
// that differs between roles.
struct RoleInfo {
    Role role;
    const char *name;
    int account;
    const char *label;
};

// Rows must stand in the enum's order, because info uses the enum value as the index:
// liquidityWallet is 5 and so reads the sixth row. Changing an account number changes the
// addresses derived for that role.
const RoleInfo kRoles[] = {
    {Role::founder1, "founder1", 101, "Kurucu 1 Cüzdanı"},
    {Role::founder2, "founder2", 102, "Kurucu 2 Cüzdanı"},
    {Role::founder3, "founder3", 103, "Kurucu 3 Cüzdanı"},
    {Role::founder4, "founder4", 104, "Kurucu 4 Cüzdanı"},
    {Role::commonReserve, "commonReserve", 110, "ZARN Ortak Rezerv Cüzdanı (13M)"},
    {Role::liquidityWallet, "liquidityWallet", 120, "ZARN Likidite Cüzdanı"},
};

// No range check, so role must be one of the declared enumerators.
const RoleInfo &info(Role role) { return kRoles[static_cast<int>(role)]; }

nlohmann::ordered_json failure(const char *code)
{
    nlohmann::ordered_json out;
    out["ok"] = false;
    out["errorCode"] = code;
    return out;
}

} // namespace

QList<Role> ZarnSixWalletGovernanceEngine::roles()
{
    QList<Role> out;
    for (const auto &r : kRoles)
        out << r.role;
    return out;
}

QString ZarnSixWalletGovernanceEngine::roleName(Role role) { return QString::fromLatin1(info(role).name); }
QString ZarnSixWalletGovernanceEngine::roleLabel(Role role) { return QString::fromUtf8(info(role).label); }
int ZarnSixWalletGovernanceEngine::accountNumber(Role role) { return info(role).account; }

bool ZarnSixWalletGovernanceEngine::isFounder(Role role)
{
    return role == Role::founder1 || role == Role::founder2 || role == Role::founder3 || role == Role::founder4;
}

// An unknown chain gives an empty string; a caller comparing hashes must also check the chain id,
// or an empty hash would match.
QString ZarnSixWalletGovernanceEngine::pinnedGenesisHash(const QString &chainId)
{
    if (chainId == QLatin1String(kV5ChainId))
        return QString::fromLatin1(build::kGovernanceV5GenesisHash);
    if (chainId == QLatin1String(kLabChainId))
        return QString::fromLatin1(build::kGovernanceLabGenesisHash);
    return {};
}

QStringList ZarnSixWalletGovernanceEngine::words(const QString &text)
{
    // With Unicode properties on, \s also matches characters such as the no-break space, which
    // pasted text may contain.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.trimmed().split(whitespace, Qt::SkipEmptyParts);
}

// Accepts any spacing between words, because they are rejoined with single spaces before the BIP39
// check, which splits on exactly one space. Shorter BIP39 lengths such as 12 words are refused
// here although ZarnBip39 accepts them.
bool ZarnSixWalletGovernanceEngine::isValid24WordRecoveryPhrase(const QString &text)
{
    const QStringList pieces = words(text);
    return pieces.size() == 24 && ZarnBip39::isValidMnemonic(pieces.join(QLatin1Char(' ')));
}

// Every level is hardened, as SLIP-10 requires for Ed25519. For founder3 the account is 103 and
// the path m/44'/9999'/103'/0'.
QString ZarnSixWalletGovernanceEngine::derivationPathFor(Role role)
{
    return QStringLiteral("m/44'/9999'/%1'/0'").arg(accountNumber(role));
}

QString ZarnSixWalletGovernanceEngine::walletIdForRole(Role role)
{
    return QStringLiteral("zarn_testnet_v5_") + roleName(role);
}

ZarnGovernanceWalletDescriptor ZarnSixWalletGovernanceEngine::derivePublicWalletFrom24Words(const QString &phrase,
                                                                                            Role role)
{
    // Checked here as well as by callers, because the seed function takes any text and a mistyped
    // phrase would quietly yield another wallet.
    if (!isValid24WordRecoveryPhrase(phrase))
        throw ZarnGovernanceArgumentError("24 kelimelik geçerli BIP39 kurtarma ifadesi gereklidir.");
    const QString path = derivationPathFor(role);
    // Seed and key live in wiping buffers: they are zeroed on every exit, also when a step throws.
    SecretBytes seed = ZarnBip39::mnemonicToSeed(words(phrase).join(QLatin1Char(' ')));
    ZarnSlip10Node node = ZarnSlip10::derivePath(seed, path);
    // Wiped as soon as the node exists, instead of keeping the seed in memory until the function
    // returns.
    seed.wipe();
    const Ed25519PublicKey publicKey = ZarnEd25519::publicKeyFromSeed(node.privateKey);
    node.privateKey.wipe();
    node.chainCode.wipe();
    return {role, roleLabel(role), path, ZarnAddressEngine::bytesToHex(std::span<const std::uint8_t>(publicKey)),
            ZarnAddressEngine::addressFromPublicKeyBytes(publicKey)};
}

// Passes only if every entry matches. An empty challenge is refused explicitly, since the loop
// would otherwise check nothing and report success.
bool ZarnSixWalletGovernanceEngine::verifyBackupWordsChallenge(const QString &phrase,
                                                               const QList<QPair<int, QString>> &challenge)
{
    if (!isValid24WordRecoveryPhrase(phrase) || challenge.isEmpty())
        return false;
    const QStringList pieces = words(phrase);
    for (const auto &[position, typed] : challenge) {
        if (position < 1 || position > pieces.size())
            return false;
        // Position 12 reads pieces.at(11). Case is ignored because phone keyboards often
        // capitalise the first letter.
        if (pieces.at(position - 1).trimmed().compare(typed.trimmed(), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// Trims its inputs and lower-cases the hex ones, so the hash does not depend on how they were
// typed.
nlohmann::ordered_json ZarnSixWalletGovernanceEngine::buildChainMultisigConfigEnvelope(
    const QString &reserveAddress, const QStringList &founderPublicKeys, const QString &chainId,
    const QString &genesisHash)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    // A set removes duplicates and fixes the order, so the same four keys give the same hash
    // however they are entered.
    std::set<std::string> distinct; // sorted ascending
    for (const QString &key : founderPublicKeys) {
        const QString k = key.trimmed().toLower();
        const auto m = hex64.match(k);
        // In PCRE, $ also matches before a final newline; comparing lengths makes this a
        // whole-string test. Malformed keys are left out, not reported one by one.
        if (m.hasMatch() && m.capturedLength() == k.size())
            distinct.insert(k.toStdString());
    }
    // Counts distinct valid keys, not list entries: one key entered twice, in upper and lower
    // case, leaves three and fails.
    if (distinct.size() != 4)
        return failure("FOUR_DISTINCT_FOUNDER_PUBKEYS_REQUIRED");
    const QString reserve = reserveAddress.trimmed();
    if (!ZarnAddressEngine::isValidCanonicalAddress(reserve))
        return failure("INVALID_RESERVE_ADDRESS");
    const QString chain = chainId.trimmed();
    const QString genesis = genesisHash.trimmed().toLower();
    // Tested before the accepted list, which would also refuse such an id, so that mainnet gets
    // its own error code.
    if (chain.contains(QLatin1String("mainnet"), Qt::CaseInsensitive))
        return failure("MAINNET_BLOCKED");
    // The hash must be the one pinned for this very chain; the V5 id with the lab hash is refused.
    // The comparison is exact after lower-casing, so the pinned constants must be lower case.
    const bool accepted = (chain == QLatin1String(kV5ChainId) || chain == QLatin1String(kLabChainId))
                          && genesis == pinnedGenesisHash(chain);
    if (!accepted)
        return failure("GENESIS_MERGE_OR_UNKNOWN_CHAIN_FORBIDDEN");

    // ordered_json keeps insertion order and the hash covers the serialised text. Reordering,
    // renaming or adding a field therefore changes configHash for identical input.
    nlohmann::ordered_json config;
    config["schema"] = "ZARN_CHAIN_MULTISIG_CONFIG_V1";
    config["reserveAddress"] = reserve.toStdString();
    config["founderPublicKeysHex"] = nlohmann::ordered_json::array();
    for (const auto &key : distinct)
        config["founderPublicKeysHex"].push_back(key);
    config["founderCount"] = 4;
    config["transferThreshold"] = 3;
    config["spendThreshold"] = 4;
    config["commonReservePolicyZarn"] = 13000000;
    config["chainId"] = chain.toStdString();
    config["genesisHash"] = genesis.toStdString();
    config["clientUiCheckIsNotSufficient"] = true;
    config["chainValidatorEnforcementRequired"] = true;
    config["autoFounderAccountCreation"] = "FORBIDDEN";
    config["mainnet"] = "BLOCKED";

    const QByteArray compact = QByteArray::fromStdString(config.dump());
    nlohmann::ordered_json out;
    out["ok"] = true;
    // Must come before config is moved below. The hash covers the compact config alone, without ok
    // or configHash.
    out["configHash"] = QCryptographicHash::hash(compact, QCryptographicHash::Sha256).toHex().toStdString();
    out["config"] = std::move(config);
    return out;
}

} // namespace zarn
