#include <gtest/gtest.h>

#include "governance_config.h"
#include "mining/mining_qr_pairing.h"
#include "support/qt_printers.h"

using namespace zarn;

namespace {

const QString kLab = QString::fromLatin1(build::kGovernanceLabGenesisHash);
const QString kPrivate = QString::fromLatin1(build::kGovernanceV5GenesisHash);
const QString kAddress = QStringLiteral("ZARN1") + QStringLiteral("0123456789abcdef0123456789abcdef01234567");

} // namespace

TEST(MiningQrPairing, RequestsParseOnlyInTheirTwoForms)
{
    const QString labUpper = kLab.toUpper();
    struct Case {
        QString text;
        bool parses;
        QString challenge = {};
        QString manager = {};
    };
    const std::vector<Case> cases = {
        {"zarn://mining/pair?challenge_id=c1&manager_id=m1&chain_id=zarn-testnet-lab-1&genesis_hash=" + labUpper + "&nonce=x1", true, "c1", "m1"},
        {"zarn-mining://pair?v=1&challenge_id=c%201&manager_id=m1&manager_name=Rig+One&chain_id=zarn-testnet-lab-1&genesis_hash=" + kLab + "&nonce=n",
         true, "c 1", "Rig+One"},
        {"ZARN://PAIR?challenge_id=c&manager_id=m&chain_id=x&genesis_hash=g&nonce=n", true, "c", "m"},
        {"zarn://mining/pair?challenge_id=c1&manager_id=m1&chain_id=zarn-testnet-lab-1&genesis_hash=" + kLab, false},
        {"zarn://mining/pair?challenge_id=&challengeId=c1&manager_id=m1&chain_id=zarn-testnet-lab-1&genesis_hash=" + kLab + "&nonce=x", false},
        {"zarn-mining://connect?challenge_id=c&manager_id=m&chain_id=x&genesis_hash=g&nonce=n", false},
        {"zarn://mining/other?challenge_id=c&manager_id=m&chain_id=x&genesis_hash=g&nonce=n", false},
        {"https://pair/?challenge_id=c&manager_id=m&chain_id=x&genesis_hash=g&nonce=n", false},
        {R"({"challengeId":"c2","managerId":"m2","chainId":"zarn-testnet-lab-1","genesisHash":"G","nonce":7,"exp":1})", true, "c2", "m2"},
        {R"({"challenge_id":null,"challengeId":"c3","manager_id":"m","chain_id":"x","genesis_hash":"g","nonce":"n"})", true, "c3", "m"},
        {R"({"challenge_id":"c","manager_id":"m")", false},
        // The summary line shows manager, chain and challenge side by side: a control or
        // direction character in any of them is no request.
        {"zarn-mining://pair?challenge_id=c&manager_id=m&manager_name=Rig%E2%80%AE1-tenniam&chain_id=x&genesis_hash=g&nonce=n", false},
        {"zarn-mining://pair?challenge_id=c%0AChain:%20zarn-testnet-lab-1&manager_id=m&chain_id=x&genesis_hash=g&nonce=n", false},
        {R"({"challengeId":"c","managerId":"m\u2066","chainId":"x","genesisHash":"g","nonce":"n"})", false},
        {"zarn-mining://pair?challenge_id=c&manager_id=m&manager_name=%D8%AD%D9%81%D8%A7%D8%B1&chain_id=x&genesis_hash=g&nonce=n", true, "c",
         QString::fromUtf8("حفار")},
        {"[1,2]", false},
        {"   ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto r = ZarnMiningQrPairingRequest::tryParseQrUri(c.text);
        ASSERT_EQ(r.has_value(), c.parses);
        if (r) {
            EXPECT_EQ(r->challengeId, c.challenge);
            EXPECT_EQ(r->managerName, c.manager);
            EXPECT_EQ(r->genesisHash, r->genesisHash.toLower());
        }
    }
}

TEST(MiningQrPairing, OnlyTheTwoPinnedTestChainsAreAuthorized)
{
    struct Case {
        QString chain, genesis;
        bool authorized;
    };
    const std::vector<Case> cases = {
        {"zarn-testnet-lab-1", kLab, true},
        {" zarn-testnet-lab-1 ", kLab.toUpper(), true},
        {"zarn-testnet-v5-private-4host", kPrivate, true},
        {"zarn-testnet-lab-1", kPrivate, false},
        {"ZARN-TESTNET-LAB-1", kLab, false},
        {"zarn-MainNet-lab-1", kLab, false},
        {"zarn-testnet-lab-2", kLab, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.chain + " " + c.genesis).toStdString());
        EXPECT_EQ(ZarnMiningPowPosQrEngine::isAuthorizedTestnetChain(c.chain, c.genesis), c.authorized);
    }
}

TEST(MiningQrPairing, WalletFilesGiveTheirAddressUnlessTheyNameASecret)
{
    const QString other = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));
    const QString wallet = "# " + other + "\naddress = '" + kAddress + "'\npayout: \"" + other + "\"\n";
    struct Case {
        QString text;
        std::optional<QString> address;
    };
    const std::vector<Case> cases = {
        {wallet, kAddress},
        {wallet + "seed_phrase: anything\n", std::nullopt},
        {"note\r\nprivateKey = 00\r\n" + kAddress, std::nullopt},
        {"my_mnemonic: x\n" + kAddress, std::nullopt}, // an underscore is no letter: still a secret's name
        {"mnemonics_count = 3\n" + kAddress, kAddress},
        {R"({"address":"nope","miner_address":")" + other + R"("})", other},
        // A secret as a JSON key, a quoted key or words.
        {R"({"mnemonic": "abandon abandon", "address": ")" + kAddress + R"("})", std::nullopt},
        {R"({"private_key" : "00", "address": ")" + kAddress + R"("})", std::nullopt},
        {"'seed_phrase': 'x'\n" + kAddress, std::nullopt},
        {"private key: 00\n" + kAddress, std::nullopt},
        {"Seed Phrase = x\n" + kAddress, std::nullopt},
        {"private-key=00\n" + kAddress, std::nullopt},
        {R"({"wallet": {"mnem\u006fnic": "x"}, "address": ")" + kAddress + R"("})", std::nullopt},
        {R"({"mnemonic_words": 12, "address": ")" + kAddress + R"("})", kAddress},
        // Other common names of a secret, as keys and as words, in any case and joined
        // by "_", "-", a blank or a capital.
        {"recovery phrase: abandon ability\n" + kAddress, std::nullopt},
        {"secret_key=00\n" + kAddress, std::nullopt},
        {"seed=00\n" + kAddress, std::nullopt},
        {"privkey=00\n" + kAddress, std::nullopt},
        {"label = cold, seed = 00\n" + kAddress, std::nullopt},
        {"RecoveryPhrase: x\n" + kAddress, std::nullopt},
        {"SECRET-KEY = 00\n" + kAddress, std::nullopt},
        {"wallet seed\n: 00\n" + kAddress, std::nullopt},
        {"WIF: 5Hx\n" + kAddress, std::nullopt},
        {R"({"seed": "00", "address": ")" + kAddress + R"("})", std::nullopt},
        {R"({"secret": "00", "address": ")" + kAddress + R"("})", std::nullopt},
        {R"({"recovery_phrase": "x", "address": ")" + kAddress + R"("})", std::nullopt},
        {R"({"wallet": {"recoveryPhrase": "x"}, "address": ")" + kAddress + R"("})", std::nullopt},
        {R"({"se\u0065d": "00", "address": ")" + kAddress + R"("})", std::nullopt},
        // Words that only contain a secret's name, or follow it, are none.
        {"seeded = 1\npasswordless: true\nsecretary: Ann\n" + kAddress, kAddress},
        {"seed_count = 3\nexplorer: https://example.test/\n" + kAddress, kAddress},
        {R"({"seeds": 2, "secret_hint": "x", "address": ")" + kAddress + R"("})", kAddress},
        {"[\"" + kAddress + "\"]", std::nullopt},
        {"ZARN1" + QString(39, QLatin1Char('a')) + "A", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ZarnMiningPowPosQrEngine::parseWalletTxtAddress(c.text), c.address);
    }
}
