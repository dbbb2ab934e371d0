/*
 * Checks key derivation, phrase checks and the multisig configuration of the governance engine
 * against values computed outside it. One public test phrase yields six role wallets; the first
 * four supply the founder keys and the fifth the reserve address for the configuration tests. The
 * configuration hash is compared with a fixed value, so a change in field order, normalisation or
 * key sorting shows up as a different hash.
 */
#include "wallet/assets/six_wallet_governance_engine.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using Role = ZarnGovernanceWalletRole;

// BIP-39 test vector for 32 bytes of 0x7f.
const QString kPhrase = QStringLiteral(
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
    "winner thank year wave sausage worth title");
// Written out here and not read from the engine, so a changed pinned value for zarn-testnet-lab-1
// makes the configuration test fail.
const QString kLabGenesis = QStringLiteral("e573ebf40e4c5060acee9ba093b25d9bb008fe003afa89173532037c1ab90932");

// The order of the table built from this type matters. The derivation test pairs it by position
// with its path and id arrays, and the configuration test takes entries 0 to 3 as founders and
// entry 4 as the reserve.
struct RoleVector {
    Role role;
    const char *publicKeyHex;
    const char *address;
};
// Computed once by an independent Python script (hashlib PBKDF2 + HMAC-SHA512 SLIP-10, the
// RFC 8032 reference point arithmetic, SHA-256 over "ZARN-ADDRESS-V1\0" + key).
const RoleVector kVectors[] = {
    {Role::founder1, "e4905883d729cec5aaba385a287aa880d002e768fbee33322099c4da7a33e34d", "ZARN1431a018334a132c4fcb6d7917bb439eb6588baf5"},
    {Role::founder2, "452c0b9dba4294e569be0f7b1c54f3fe57e42cbdedb6f4a16f092f381d938370", "ZARN1b490cab9dec08ee952c0b7cd1828eb95abaa7411"},
    {Role::founder3, "f1585b77a40a9d21f7be91aa190e021dce056898c77fcc77f49f29e4364ccfa3", "ZARN15774e2177789d58511c8d98cb8872da23d6546e2"},
    {Role::founder4, "c0f6be0e2e5bee62895bb7272d51d72d7832f6e417625d80bd151f94aaf246e7", "ZARN1be18bf3759c2c8af26b9c611d8a28ac2466ba462"},
    {Role::commonReserve, "aba2075f62d38532d0c5b935e7e6487c275b89d85edc1f9fb7c9b3f8d7de0d79", "ZARN1d5239e460630b808a4221427edb4092dd06ed29d"},
    {Role::liquidityWallet, "da939528b809d339acef7682711626a4acdd70b1615f08caaa29c6ee51177d9c", "ZARN1d51ec10790eead58741c840a103a784b5454f681"},
};

// Derives each role's wallet twice, from the plain phrase and from one with irregular spacing, and
// expects the same key, address and path both times.
TEST(MultichainGovernanceEngine, EachRoleMatchesIndependentDerivation)
{
    // Each step is hardened, as SLIP-10 requires for Ed25519 keys. The roles differ only in the
    // third step: 101 to 104 for the founders, 110 for the reserve and 120 for liquidity.
    const char *paths[] = {"m/44'/9999'/101'/0'", "m/44'/9999'/102'/0'", "m/44'/9999'/103'/0'",
                           "m/44'/9999'/104'/0'", "m/44'/9999'/110'/0'", "m/44'/9999'/120'/0'"};
    const char *ids[] = {"zarn_testnet_v5_founder1", "zarn_testnet_v5_founder2",      "zarn_testnet_v5_founder3",
                         "zarn_testnet_v5_founder4", "zarn_testnet_v5_commonReserve", "zarn_testnet_v5_liquidityWallet"};
    int i = 0;
    for (const auto &v : kVectors) {
        SCOPED_TRACE(ZarnSixWalletGovernanceEngine::roleName(v.role).toStdString());
        // Extra blanks, tabs and line breaks between the words change nothing.
        const QString spaced = "  " + QString(kPhrase).replace(" wave ", "\t wave\n ") + "\n";
        // The copy taken for the spaced form keeps replace, which edits in place, away from the
        // shared constant.
        for (const QString &phrase : {kPhrase, spaced}) {
            const auto d = ZarnSixWalletGovernanceEngine::derivePublicWalletFrom24Words(phrase, v.role);
            EXPECT_EQ(d.role, v.role);
            EXPECT_EQ(d.publicKeyHex.toStdString(), v.publicKeyHex);
            EXPECT_EQ(d.address.toStdString(), v.address);
            EXPECT_EQ(d.derivationPath.toStdString(), paths[i]);
            EXPECT_EQ(d.label, ZarnSixWalletGovernanceEngine::roleLabel(v.role));
        }
        EXPECT_EQ(ZarnSixWalletGovernanceEngine::walletIdForRole(v.role).toStdString(), ids[i]);
        ++i;
    }
    EXPECT_EQ(ZarnSixWalletGovernanceEngine::roleLabel(Role::commonReserve), "ZARN Ortak Rezerv Cüzdanı (13M)");
}

// A phrase needs exactly 24 words in lower case and a correct checksum. Twelve words that form a
// valid BIP-39 phrase are still refused because of their number.
TEST(MultichainGovernanceEngine, PhraseValidity)
{
    const QStringList w = kPhrase.split(' ');
    struct Case {
        std::string name;
        QString phrase;
        bool valid;
    };
    // The two "abandon" rows differ in the last word alone. That word carries the checksum, so
    // "art" completes the all-zero entropy and a 24th "abandon" does not.
    const std::vector<Case> cases = {
        {"24 words", kPhrase, true},
        {"23 words", QStringList(w.mid(0, 23)).join(' '), false},
        {"25 words", kPhrase + " title", false},
        {"wrong checksum", QString("abandon ").repeated(23) + "abandon", false},
        {"all-zero vector", QString("abandon ").repeated(23) + "art", true},
        {"upper case", kPhrase.toUpper(), false},
        {"12 valid words", "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
         false},
        {"empty", "   ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZarnSixWalletGovernanceEngine::isValid24WordRecoveryPhrase(c.phrase), c.valid);
    }
    // Derivation throws on an invalid phrase instead of returning an empty wallet. Without the
    // explicit failure after the call, a version that threw nothing would pass unnoticed.
    try {
        ZarnSixWalletGovernanceEngine::derivePublicWalletFrom24Words(kPhrase + " title", Role::founder1);
        ADD_FAILURE() << "no error";
    } catch (const ZarnGovernanceArgumentError &e) {
        EXPECT_EQ(e.message(), "24 kelimelik geçerli BIP39 kurtarma ifadesi gereklidir.");
    }
}

// Positions count from 1, so word 3 of the phrase is "thank" and word 24 is "title". Every answer
// must match after trimming and case folding, although the phrase itself must be in lower case.
TEST(MultichainGovernanceEngine, BackupChallenge)
{
    using Challenge = QList<QPair<int, QString>>;
    struct Case {
        std::string name;
        QString phrase;
        Challenge challenge;
        bool passed;
    };
    // Position 0 is paired with the first word, so counting from 0 by mistake would make that row
    // pass. Positions outside 1 to 24 give false, and an empty challenge fails because it proves
    // nothing about the backup.
    const std::vector<Case> cases = {
        {"right words", kPhrase, {{3, "thank"}, {12, "year"}, {24, "title"}}, true},
        {"blanks and upper case", kPhrase, {{3, "  THANK "}, {12, "Year"}, {24, "title\n"}}, true},
        {"one wrong", kPhrase, {{3, "thank"}, {12, "year"}, {24, "worth"}}, false},
        {"position 0", kPhrase, {{0, "legal"}}, false},
        {"position 25", kPhrase, {{25, "title"}}, false},
        {"empty challenge", kPhrase, {}, false},
        {"invalid phrase", kPhrase + " title", {{1, "legal"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZarnSixWalletGovernanceEngine::verifyBackupWordsChallenge(c.phrase, c.challenge), c.passed);
    }
}

// Checks that equivalent inputs give one configuration hash and that each kind of bad input gives
// its own error code.
TEST(MultichainGovernanceEngine, ConfigEnvelopeHashAndRefusals)
{
    QStringList founders;
    for (int i = 0; i < 4; ++i)
        founders << QString::fromLatin1(kVectors[i].publicKeyHex);
    const QString reserve = QString::fromLatin1(kVectors[4].address);

    // The padded reserve address and chain id and the upper-case genesis hash must be normalised
    // before hashing, or the fixed hash below would not match.
    const auto ok = ZarnSixWalletGovernanceEngine::buildChainMultisigConfigEnvelope(
        "  " + reserve + " ", founders, " zarn-testnet-lab-1 ", kLabGenesis.toUpper());
    ASSERT_TRUE(ok["ok"].get<bool>()) << ok.dump();
    // SHA-256 of the compact JSON, as computed independently with Python's json.dumps(separators=(",", ":")).
    EXPECT_EQ(ok["configHash"], "d2760cd2df3e5fe1436337e0b960033ad220d5ec8bcebd3adacfc150990e97c8");
    const std::string prefix =
        R"({"schema":"ZARN_CHAIN_MULTISIG_CONFIG_V1","reserveAddress":"ZARN1d5239e460630b808a4221427edb4092dd06ed29d",)";
    // The hash covers the serialised text, so the order of members is part of the result.
    // Comparing the start of the text pins the schema first and the trimmed reserve address
    // second.
    EXPECT_EQ(ok["config"].dump().substr(0, prefix.size()), prefix);
    // Founder keys are sorted before they are stored. The second founder's key begins with 452c
    // and sorts ahead of those beginning with c0f6, e490 and f158, so it comes first.
    EXPECT_EQ(ok["config"]["founderPublicKeysHex"][0], kVectors[1].publicKeyHex);

    // Order, case and a fifth invalid key do not change the hash.
    QStringList shuffled = {founders[3].toUpper(), "  " + founders[1], "not-a-key", founders[0], founders[2]};
    // The malformed key is dropped before the keys are counted, which leaves the four required. A
    // fifth well-formed key is refused instead, as a row further down shows.
    const auto same = ZarnSixWalletGovernanceEngine::buildChainMultisigConfigEnvelope(reserve, shuffled,
                                                                                      "zarn-testnet-lab-1", kLabGenesis);
    EXPECT_EQ(same["configHash"], ok["configHash"]);

    const QString v5Genesis = ZarnSixWalletGovernanceEngine::pinnedGenesisHash("zarn-testnet-v5-private-4host");
    // A missing pinned hash would make the later rows test the wrong thing, so the test stops here
    // unless all 64 hex digits are present.
    ASSERT_EQ(v5Genesis.size(), 64);
    const auto v5 = ZarnSixWalletGovernanceEngine::buildChainMultisigConfigEnvelope(
        reserve, founders, "zarn-testnet-v5-private-4host", v5Genesis);
    EXPECT_TRUE(v5["ok"].get<bool>());
    // With the same reserve and founders, the chain id and its genesis hash must be enough to
    // change the result.
    EXPECT_NE(v5["configHash"], ok["configHash"]);

    struct Case {
        std::string name;
        QString reserve;
        QStringList keys;
        QString chain;
        QString genesis;
        const char *code;
    };
    // Four entries but three distinct keys: the last repeats the third in upper case, and keys are
    // compared after case folding.
    QStringList caseTwins = founders;
    caseTwins[3] = founders[2].toUpper();
    // Main-network ids are recognised in any letter case and refused before the chain and genesis
    // pair is looked up. Other chain ids must match exactly, so the upper-case lab id counts as
    // unknown even with the right genesis hash.
    const std::vector<Case> cases = {
        {"keys differing only in case", reserve, caseTwins, "zarn-testnet-lab-1", kLabGenesis,
         "FOUR_DISTINCT_FOUNDER_PUBKEYS_REQUIRED"},
        {"three keys", reserve, founders.mid(0, 3), "zarn-testnet-lab-1", kLabGenesis,
         "FOUR_DISTINCT_FOUNDER_PUBKEYS_REQUIRED"},
        {"five distinct keys", reserve, founders + QStringList{QString(64, 'a')}, "zarn-testnet-lab-1", kLabGenesis,
         "FOUR_DISTINCT_FOUNDER_PUBKEYS_REQUIRED"},
        {"lower-case zarn1 reserve", reserve.toLower(), founders, "zarn-testnet-lab-1", kLabGenesis,
         "INVALID_RESERVE_ADDRESS"},
        {"mainnet before pair check", reserve, founders, "ZARN-MAINNET-1", kLabGenesis, "MAINNET_BLOCKED"},
        {"other chain's hash", reserve, founders, "zarn-testnet-lab-1", v5Genesis,
         "GENESIS_MERGE_OR_UNKNOWN_CHAIN_FORBIDDEN"},
        {"chain id case", reserve, founders, "ZARN-TESTNET-LAB-1", kLabGenesis,
         "GENESIS_MERGE_OR_UNKNOWN_CHAIN_FORBIDDEN"},
        {"unknown chain", reserve, founders, "zarn-testnet-x", kLabGenesis, "GENESIS_MERGE_OR_UNKNOWN_CHAIN_FORBIDDEN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ZarnSixWalletGovernanceEngine::buildChainMultisigConfigEnvelope(c.reserve, c.keys, c.chain,
                                                                                       c.genesis);
        // Comparing the whole serialised reply also proves that a refusal carries nothing besides
        // these two members, in this order, and so no partial configuration or hash.
        EXPECT_EQ(r.dump(), std::string(R"({"ok":false,"errorCode":")") + c.code + "\"}");
    }
}

} // namespace
} // namespace zarn
