/*
 * Runs three static entry points of the mining pairing code over tables of input: the parser of
 * pairing requests, the check of a chain against its genesis hash, and the reader that takes an
 * address out of a wallet file. Every test follows the same path: build the rows, put the current
 * one in the failure trace, call the function once and compare the result with the row. The tests
 * share only the constants below and change no state, so they can run in any order. A new rule is
 * covered by adding a row to the matching table.
 */
#include <gtest/gtest.h>

#include "governance_config.h"
#include "mining/mining_qr_pairing.h"
#include "support/qt_printers.h"

using namespace zarn;

namespace {

// Both hashes come from the build's own constants, so the rows below follow a changed pin without
// being edited.
const QString kLab = QString::fromLatin1(build::kGovernanceLabGenesisHash);
const QString kPrivate = QString::fromLatin1(build::kGovernanceV5GenesisHash);
// The prefix is followed by 40 hex digits, 45 characters in all. The digits are in lower case on
// purpose: the last wallet table shows that one capital among them makes the text no address.
const QString kAddress = QStringLiteral("ZARN1") + QStringLiteral("0123456789abcdef0123456789abcdef01234567");

} // namespace

// Accepted requests are either a link or a JSON object, and both must yield the same fields.
// Parsing judges form only: chain "x" with genesis "g" parses, because whether a chain may be used
// is decided separately by isAuthorizedTestnetChain.
TEST(MiningQrPairing, RequestsParseOnlyInTheirTwoForms)
{
    // An upper-case hash in the first row gives the lower-casing check in the loop something to
    // change.
    const QString labUpper = kLab.toUpper();
    // The last two fields have defaults, so a row for a refused text can stop after false.
    struct Case {
        QString text;
        bool parses;
        QString challenge = {};
        // This is compared with managerName, not with an id. Rows without a manager_name expect
        // the manager id here, so "m1" stands for both.
        QString manager = {};
    };
    // Some rows differ in one detail. "c%201" is decoded to "c 1", but the plus in "Rig+One" stays
    // a plus. An empty challenge_id refuses the link even with a filled challengeId beside it,
    // while a JSON null lets challengeId "c3" be used. A missing nonce refuses the link, and a
    // JSON nonce may be the number 7. The Arabic name shows that right-to-left letters are
    // accepted where direction control characters are not.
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
        // A wrong verdict ends the whole test here, so later rows are not run. The field checks
        // below do not stop it.
        ASSERT_EQ(r.has_value(), c.parses);
        if (r) {
            EXPECT_EQ(r->challengeId, c.challenge);
            EXPECT_EQ(r->managerName, c.manager);
            // Comparing the hash with its own lower-case form checks the letter case only, for
            // example that "G" arrived as "g".
            EXPECT_EQ(r->genesisHash, r->genesisHash.toLower());
        }
    }
}

// A chain is authorized as a pair of name and genesis hash. Each half may be right by itself and
// the pair still refused, as with the lab name and the private chain's hash.
TEST(MiningQrPairing, OnlyTheTwoPinnedTestChainsAreAuthorized)
{
    struct Case {
        QString chain, genesis;
        bool authorized;
    };
    // Blanks around the name and the case of the hash are forgiven, but the case of the name is
    // not: "ZARN-TESTNET-LAB-1" is refused with the correct hash.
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

// A wallet file that names a secret under any common name has no address read from it:
// any run of words in a key at any depth, or in a line's label, in English or Turkish,
// abbreviated, in any case and joined by "_", "-", ".", a blank or a capital. Ordinary
// files, and keys that only tell a fact about a secret, still give their address.
TEST(MiningQrPairing, WalletFilesNamingASecretUnderAnyCommonNameAreRefused)
{
    const QString a = kAddress;
    // The value is inserted as raw JSON, so a caller can pass a nested object as well as a quoted
    // string. A valid address always follows, which means that an empty result can only come from
    // the key under test.
    const auto json = [&](const QString &key, const QString &value = QStringLiteral("\"00\"")) {
        return "{\"" + key + "\": " + value + ", \"address\": \"" + a + "\"}";
    };
    // The label gets a line of its own and the address stands on the next one, so a refusal has to
    // look at the whole text and not just at the address line.
    const auto line = [&](const QString &label) { return label + "\n" + a + "\n"; };
    // The trace shows the short description, and the full text is printed only when a check fails.
    struct Case {
        const char *what;
        QString text;
        bool refused;
    };
    const std::vector<Case> cases = {
        // Keys of a JSON file.
        {"snake, name first", json("private_key_hex"), true},
        {"camel, name first", json("privateKeyHex"), true},
        {"seed as hex", json("seed_hex"), true},
        {"mnemonic words", json("mnemonic_words"), true},
        {"wif key", json("wif_key"), true},
        {"xprv key", json("xprv_key"), true},
        {"xpriv", json("xpriv"), true},
        {"phrase", json("phrase"), true},
        {"priv", json("priv"), true},
        {"sk", json("sk"), true},
        {"one joined word", json("privkey"), true},
        {"prv", json("prv"), true},
        {"seckey", json("seckey"), true},
        {"kebab", json("secret-key-base64"), true},
        {"dotted", json("wallet.seed.words"), true},
        {"upper snake", json("PRIVATE_KEY"), true},
        {"acronym then word", json("WIFKey"), true},
        {"nested", json("keys", R"({"priv": "00"})"), true},
        {"deeply nested", json("a", R"({"b": {"c": [{"d": {"spending_key": "00"}}]}})"), true},
        {"passphrase", json("bip39Passphrase"), true},
        {"password", json("wallet_password"), true},
        {"entropy", json("entropy"), true},
        {"master key", json("masterKey"), true},
        {"signing key", json("signing_key_b64"), true},
        {"extended testnet key", json("tprv"), true},
        {"Turkish private key", json(QString::fromUtf8("Özel anahtar")), true},
        {"Turkish private key, ASCII", json("ozel_anahtar"), true},
        {"Turkish secret key", json("gizliAnahtar"), true},
        {"Turkish recovery phrase", json("kurtarma_ifadesi"), true},
        {"Turkish seed", json("tohum"), true},
        {"Turkish password", json(QString::fromUtf8("cüzdan şifresi")), true},
        {"Turkish mnemonic", json(QString::fromUtf8("anımsatıcı")), true},
        {"escaped key", json("s\\u0065ed_words"), true},
        // Lines of a text file.
        {"sentence without a sign", line("my private key is 5HueCGU8rMjxEXxiPuD5BDku4MkFqeZyd4dZ1jvhTVqvbTLvyTJ"), true},
        {"label with a colon", line("Private key (hex): 00"), true},
        {"label with an equals sign", line("wallet.seed.hex = 00"), true},
        {"Turkish label", line(QString::fromUtf8("Özel anahtar: 00")), true},
        {"Turkish recovery phrase", line(QString::fromUtf8("Kurtarma ifadesi: abandon ability")), true},
        {"Turkish sentence", line(QString::fromUtf8("Kurtarma ifadesi aşağıda")), true},
        {"upper-case Turkish", line(QString::fromUtf8("ÖZEL ANAHTAR = 00")), true},
        {"mnemonic words label", line("mnemonic_words: abandon ability able"), true},
        {"xpub and xprv", line("xpub: 00\nxprv: 00"), true},
        {"comment naming the seed", line("# seed phrase below\nabandon ability able"), true},
        {"WIF", line("wif_key=5Hx"), true},
        {"password", line("pwd: hunter2"), true},
        {"camel label", line("privateKeyHex: 00"), true},
        {"secret anywhere in a label", line("my_wallet_secret_backup: 00"), true},
        {"recovery words", line("Recovery words: abandon"), true},
        {"abbreviated mnemonic", line("mnem = abandon"), true},
        {"passphrase after a label", line("label = cold, passphrase = x"), true},
        {"spend key", line("spend_key: 00"), true},
        {"Turkish password", line("parola: x"), true},
        {"Turkish secret", line("gizli: x"), true},
        // Ordinary files.
        {"address alone", a, false},
        {"address line", line("address: " + a).left(9 + a.size()), false},
        {"JSON with a public key", "{\"address\": \"" + a + "\", \"public_key\": \"00\", \"label\": \"rig 1\"}", false},
        {"JSON with counts and hints", "{\"address\": \"" + a + "\", \"seed_count\": 2, \"password_hint\": \"x\", \"mnemonic_length\": 12}", false},
        {"text with a network and a label", "network: testnet\nlabel: mining rig\npayout_address = " + a + "\n", false},
        {"explorer link", "explorer: https://example.test/tx\n" + a + "\n", false},
        {"words that only contain a name", "seedling: 1\nprivateer: x\nskipped = 0\nsecretary: Ann\n" + a + "\n", false},
        {"Turkish ordinary labels", QString::fromUtf8("Cüzdan adı: madenci\nAğ: test\nAdres: ") + a + "\n", false},
        {"Turkish password hint", QString::fromUtf8("şifre ipucu: doğum günü\nAdres: ") + a + "\n", false},
        {"public key line", "pubkey: 00\nxpub: 00\n" + a + "\n", false},
        {"comment and blank lines", "# my wallet\n\n" + a + "\n\n", false},
        {"key type", "{\"address\": \"" + a + "\", \"key_type\": \"ed25519\"}", false},
        {"mnemonic language", "{\"address\": \"" + a + "\", \"mnemonic_language\": \"en\"}", false},
    };
    // The table has 33 JSON rows, 20 text rows and 13 ordinary ones. Adding or removing a row
    // means changing this number too, so that no row gets lost unnoticed.
    ASSERT_EQ(cases.size(), 66u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto address = ZarnMiningPowPosQrEngine::parseWalletTxtAddress(c.text);
        // Both branches use EXPECT, so one run reports every row that fails.
        if (c.refused) {
            EXPECT_EQ(address, std::nullopt) << c.text.toStdString();
        } else {
            EXPECT_EQ(address, std::optional<QString>(a)) << c.text.toStdString();
        }
    }
}

// Besides refusals, this test settles which address is taken when a file holds several, and what
// counts as an address at all.
TEST(MiningQrPairing, WalletFilesGiveTheirAddressUnlessTheyNameASecret)
{
    // A second well-formed address, different from kAddress, so that a result shows which of the
    // two was picked.
    const QString other = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));
    // Three addresses in one file, and the middle one is expected: the one in the comment line
    // does not count, and the later payout line does not replace it. The two quoting styles check
    // that quotes are stripped.
    const QString wallet = "# " + other + "\naddress = '" + kAddress + "'\npayout: \"" + other + "\"\n";
    struct Case {
        QString text;
        std::optional<QString> address;
    };
    // An "address" value that is not an address ("nope") does not end the search, and
    // miner_address is used instead. A numeric value does not excuse a secret's key:
    // "mnemonic_words": 12 is refused, while "mnemonics_count = 3" only tells a count. A top-level
    // JSON array gives nothing, even with a valid address in it. The row with 39 "a" and one "A"
    // has the right length but the wrong case.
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
        {R"({"mnemonic_words": 12, "address": ")" + kAddress + R"("})", std::nullopt},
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
        // Words that only contain a secret's name, or tell a fact about it, are none.
        {"seeded = 1\npasswordless: true\nsecretary: Ann\n" + kAddress, kAddress},
        {"seed_count = 3\nexplorer: https://example.test/\n" + kAddress, kAddress},
        {R"({"seeds": 2, "secret_hint": "x", "address": ")" + kAddress + R"("})", kAddress},
        {"[\"" + kAddress + "\"]", std::nullopt},
        {"ZARN1" + QString(39, QLatin1Char('a')) + "A", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Comparing optionals covers both outcomes at once: a refused row fails if any address is
        // returned, and an accepted row fails if none is, or the other one.
        EXPECT_EQ(ZarnMiningPowPosQrEngine::parseWalletTxtAddress(c.text), c.address);
    }
}
