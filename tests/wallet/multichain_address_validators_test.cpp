/*
 * Feeds tables of addresses to four validators with different rules and compares each verdict with
 * its expected message, code or flags. Shared sample addresses show where the rules part: the
 * upper-case ZARN1 form fails the chain and QR validators but passes the demo one, while Bitcoin
 * main-network forms are blocked by the chain validator and accepted by the QR and demo ones. The
 * validators are called through static functions, and each test builds its own table. Every row
 * runs under a trace naming its input, so a failed expectation identifies its row and the later
 * rows still run.
 */
#include "wallet/assets/c49_address_validator.h"
#include "wallet/assets/chain_address_validator.h"
#include "wallet/assets/demo_address_validator.h"
#include "wallet/assets/qr_and_address_validator.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

using C = ZarnSupportedTestChain;

// Must stay above the two constants built from it: namespace-scope objects in one source file are
// initialised in the order they are written. It holds 40 hex digits, the body length that the ZARN
// forms below need.
const QString kHex40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString kCanonical = QStringLiteral("ZARN1") + kHex40;
const QString kLowerZarn = QStringLiteral("zarn1") + kHex40;
// Mixed case matters here: the QR test expects the normalized address to come back with exactly
// this casing.
const QString kEvm = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F");
const QString kTron = QStringLiteral("TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf");
// The asset model test finds this same text blocked inside an asset id. As a recipient address it
// passes here, because that block is applied to the asset and not to the destination.
const QString kSol = QStringLiteral("Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB");
const QString kBtcMainLegacy = QStringLiteral("1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa");
const QString kBtcMainBech32 = QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");
const QString kBtcTestBech32 = QStringLiteral("tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx");
const QString kBtcTestLegacy = QStringLiteral("mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn");

// Pins the verdict and the exact message for an address and a target chain. An address recognised
// as belonging to another chain gets the wrong-chain message naming both networks, while text that
// fits no known form gets the plain format message. For example, a TRON address sent to Solana
// names both, but "0x1234" sent to Ethereum names just the target.
TEST(MultichainChainAddressValidator, ValidateForChainCases)
{
    struct Case {
        QString address;
        C chain;
        bool valid;
        QString message;
    };
    // The same text is expected whatever the target is, so Bitcoin main-network forms are refused
    // before the target chain's own format counts, even when that target is Bitcoin Testnet4.
    const QString mainnet = "MAINNET_BLOCKED: Bitcoin Mainnet adresi Testnet üzerinde reddedildi.";
    // Blanks around an address are trimmed, but the whole remaining text must match: the
    // lower-case ZARN address padded with spaces and a line break passes, while the EVM address
    // followed by a line break and "extra" fails. A blank-only address is reported as empty and
    // not as badly formatted.
    const std::vector<Case> cases = {
        {"   ", C::zarnTestnet, false, "Alıcı adresi boş olamaz."},
        // The canonical upper-case own-chain form is not this validator's zarn rule.
        {kCanonical, C::zarnTestnet, false, "ZARN Testnet için geçersiz adres formatı."},
        {kLowerZarn, C::zarnTestnet, true, "ZARN Testnet adresi doğrulandı."},
        {"  " + kLowerZarn + "\n", C::zarnTestnet, true, "ZARN Testnet adresi doğrulandı."},
        {"ZARN_legacy_1", C::zarnTestnet, true, "ZARN Testnet adresi doğrulandı."},
        {kTron, C::solanaTestnet, false,
         "YANLIŞ ZİNCİR TRANSFERİ ENGELLENDİ: Hedef Solana Testnet, ancak adres TRON Nile Testnet formatında."},
        {kSol, C::solanaTestnet, true, "Solana Testnet adresi doğrulandı."},
        {kBtcTestLegacy, C::solanaTestnet, false,
         "YANLIŞ ZİNCİR TRANSFERİ ENGELLENDİ: Hedef Solana Testnet, ancak adres Bitcoin Testnet4 formatında."},
        {kBtcMainLegacy, C::bitcoinTestnet, false, mainnet},
        {kBtcMainBech32, C::ethereumTestnet, false, mainnet},
        {kBtcMainLegacy, C::solanaTestnet, false, mainnet},
        // Solana-form text of 32 characters beginning with "1" reads as a Bitcoin main-network address.
        {"11111111111111111111111111111111", C::solanaTestnet, false, mainnet},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", C::tronTestnet, false, mainnet},
        {kBtcTestBech32, C::bitcoinTestnet, true, "Bitcoin Testnet4 adresi doğrulandı."},
        {kBtcTestLegacy, C::bitcoinTestnet, true, "Bitcoin Testnet4 adresi doğrulandı."},
        {kEvm, C::bnbTestnet, true, "BNB Smart Chain Testnet adresi doğrulandı."},
        {kEvm, C::ethereumTestnet, true, "Ethereum Sepolia adresi doğrulandı."},
        {kEvm, C::tronTestnet, false,
         "YANLIŞ ZİNCİR TRANSFERİ ENGELLENDİ: Hedef TRON Nile Testnet, ancak adres Ethereum Sepolia formatında."},
        // An EVM address on BNB is detected as Ethereum, never as BNB.
        {kLowerZarn, C::bnbTestnet, false,
         "YANLIŞ ZİNCİR TRANSFERİ ENGELLENDİ: Hedef BNB Smart Chain Testnet, ancak adres ZARN Testnet formatında."},
        {kTron, C::tronTestnet, true, "TRON Nile Testnet adresi doğrulandı."},
        {"0x1234", C::ethereumTestnet, false, "Ethereum Sepolia için geçersiz adres formatı."},
        {kEvm + "\nextra", C::ethereumTestnet, false, "Ethereum Sepolia için geçersiz adres formatı."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " -> " + chains::toString(c.chain).toStdString());
        // The address goes in unmodified, so trimming is left to the validator and the padded rows
        // really exercise it.
        const auto r = ZarnChainAddressValidator::validateForChain(c.address, c.chain);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.message.toStdString(), c.message.toStdString());
    }
}

// Checks which chain is guessed when forms overlap. The Bitcoin and TRON samples are 34 base58
// characters, a length that Solana addresses can also have, so they must be recognised before the
// broader Solana form. The EVM form is shared by two chains and resolves to Ethereum.
TEST(MultichainChainAddressValidator, DetectLikelyChainOrder)
{
    struct Case {
        QString address;
        std::optional<C> chain;
    };
    // An empty optional means that no chain was recognised. The upper-case ZARN1 form belongs here
    // too, which is why validateForChain reports it as a format error and not as a wrong-chain
    // transfer.
    const std::vector<Case> cases = {
        {kLowerZarn, C::zarnTestnet},        {kBtcTestBech32, C::bitcoinTestnet}, {kBtcTestLegacy, C::bitcoinTestnet},
        {kEvm, C::ethereumTestnet},          {kTron, C::tronTestnet},             {kSol, C::solanaTestnet},
        {kCanonical, std::nullopt},          {"", std::nullopt},                  {"hello world", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(ZarnChainAddressValidator::detectLikelyChain(c.address), c.chain);
    }
    // Surrounding blanks must not hide a main-network address, otherwise padding would turn a
    // blocked address into an ordinary format error.
    EXPECT_TRUE(ZarnChainAddressValidator::isMainnetBitcoinAddress("  " + kBtcMainBech32 + " "));
    EXPECT_FALSE(ZarnChainAddressValidator::isMainnetBitcoinAddress(kBtcTestBech32));
}

// Checks the order of refusals for a whole transfer: a blocked asset first, then an asset that
// lives on another chain than the target, and last the address against the target. Each row breaks
// a chosen rule, so its message shows which check answered.
TEST(MultichainChainAddressValidator, TransferRouteChecksAssetBeforeAddress)
{
    // Must outlive the table: sepoliaUsdt refers into this container and the rows store pointers
    // to its elements.
    const auto assets = ZarnCanonicalChainAsset::builtInAssets();
    const ZarnCanonicalChainAsset &sepoliaUsdt = assets[3];
    // Blocked through its id, which contains "mainnet:usdt". It has no contract address, so
    // nothing else can trigger the refusal.
    const ZarnCanonicalChainAsset mainnetTagged(C::tronTestnet, "tron:mainnet:usdt", "USDT", "x", 6, false,
                                                std::nullopt, false);
    // Blocked through its contract address alone, since the id names Sepolia and holds none of the
    // blocked texts. The lower-case spelling also shows that the contract is matched without
    // regard to case, as the asset model test uses it in mixed case.
    const ZarnCanonicalChainAsset mainnetContract(C::ethereumTestnet, "ethereum-sepolia:erc20:x:USDT", "USDT", "x", 6,
                                                  false, QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7"),
                                                  false);
    struct Case {
        const ZarnCanonicalChainAsset *asset;
        QString address;
        C target;
        bool valid;
        QString message;
    };
    const QString blocked = "MAINNET_BLOCKED: Gerçek Mainnet USDT Testnet akışında yasaktır.";
    // In the first row the TRON address suits the TRON target, yet the transfer is refused because
    // the asset belongs to Sepolia. A check of the address alone would have let it through.
    const std::vector<Case> cases = {
        {&sepoliaUsdt, kTron, C::tronTestnet, false,
         "YANLIŞ ZİNCİR VARLIĞI: tUSDT (ethereum-sepolia) varlığı tron-nile-testnet ağına gönderilemez."},
        // Refused before the route is looked at, even on its own chain with a fine address.
        {&mainnetTagged, kTron, C::tronTestnet, false, blocked},
        {&mainnetContract, kEvm, C::ethereumTestnet, false, blocked},
        {&sepoliaUsdt, kEvm, C::ethereumTestnet, true, "Ethereum Sepolia adresi doğrulandı."},
        {&sepoliaUsdt, kTron, C::ethereumTestnet, false,
         "YANLIŞ ZİNCİR TRANSFERİ ENGELLENDİ: Hedef Ethereum Sepolia, ancak adres TRON Nile Testnet formatında."},
        {&assets[0], kLowerZarn, C::zarnTestnet, true, "ZARN Testnet adresi doğrulandı."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asset->assetId().toStdString() + " " + c.address.toStdString());
        const auto r = ZarnChainAddressValidator::validateTransferRoute(*c.asset, c.address, c.target);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.message.toStdString(), c.message.toStdString());
    }
}

// Checks how scanned or typed text is reduced to a bare address and classified. The scheme is
// matched without regard to case and removed, and whatever follows "@" or "?" is dropped: the
// first Ethereum row returns just the address, without its chain number or value.
TEST(MultichainQrAndAddressValidator, Cases)
{
    using V = ZarnValidatedChain;
    struct Case {
        QString text;
        bool valid;
        V chain;
        QString normalized;
        bool burn;
        QString code;
    };
    // Zero and burn addresses stay valid and are marked by a separate flag, so a caller that looks
    // at the verdict alone would accept them. Unsafe characters are reported ahead of a format
    // error, as the row with the script tag shows.
    const std::vector<Case> cases = {
        {"  ", false, V::unknownInvalid, "", false, "EMPTY_ADDRESS"},
        {"ethereum:" + kEvm + "@11155111?value=5", true, V::evmEthereum, kEvm, false, ""},
        {"ETHEREUM:" + kEvm, true, V::evmEthereum, kEvm, false, ""},
        {"mailto:" + kEvm, false, V::unknownInvalid, "", false, "UNSUPPORTED_QR_URI_SCHEME"},
        {kEvm + ";", false, V::unknownInvalid, "", false, "UNSAFE_CHARACTERS_IN_QR_OR_ADDRESS"},
        {"0x<script>", false, V::unknownInvalid, "", false, "UNSAFE_CHARACTERS_IN_QR_OR_ADDRESS"},
        {kEvm + "\x01", false, V::unknownInvalid, "", false, "UNSAFE_CHARACTERS_IN_QR_OR_ADDRESS"},
        {"bitcoin:" + kBtcMainLegacy + " x", false, V::unknownInvalid, "", false, "UNSAFE_CHARACTERS_IN_QR_OR_ADDRESS"},
        {"0x000000000000000000000000000000000000dEaD", true, V::evmEthereum,
         "0x000000000000000000000000000000000000dEaD", true, ""},
        {"0x0000000000000000000000000000000000000000", true, V::evmEthereum,
         "0x0000000000000000000000000000000000000000", true, ""},
        {kCanonical, false, V::unknownInvalid, "", false, "UNRECOGNIZED_ADDRESS_FORMAT"},
        {"zarn:" + kLowerZarn, true, V::zarnNative, kLowerZarn, false, ""},
        {kBtcMainBech32, true, V::bitcoin, kBtcMainBech32, false, ""},
        {kBtcTestBech32, true, V::bitcoin, kBtcTestBech32, false, ""},
        {"bitcoin:" + kBtcMainLegacy + "?amount=1", true, V::bitcoin, kBtcMainLegacy, false, ""},
        {"tron:" + kTron, true, V::tron, kTron, false, ""},
        {kSol, true, V::solana, kSol, false, ""},
        // A colon at position 0 names no scheme; the text stays as it is and matches nothing.
        {":" + kEvm, false, V::unknownInvalid, "", false, "UNRECOGNIZED_ADDRESS_FORMAT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto r = ZarnQrAndAddressValidator::validateQrOrAddress(c.text);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(toString(r.chain), toString(c.chain));
        EXPECT_EQ(r.normalizedAddress, c.normalized);
        EXPECT_EQ(r.isBurnOrZero, c.burn);
        EXPECT_EQ(r.code.value_or(QString()), c.code);
        // The comparison above treats a missing code and an empty one alike. This line separates
        // them: a code must be present exactly when the input is refused.
        EXPECT_EQ(r.code.has_value(), !c.valid);
    }
}

// Checks the strict form that starts with "zarn1t". Letter case is not repaired: the upper-cased
// canonical address is refused as a forbidden conversion, while surrounding blanks are still
// trimmed.
TEST(MultichainC49AddressValidator, ConstantResults)
{
    const QString canonical = QStringLiteral("zarn1t") + QString(20, 'a');
    struct Case {
        QString address;
        bool valid;
        bool mainnet;
        bool conversion;
        QString code;
    };
    // A body of 20 characters after "zarn1t" is accepted, whereas 15 is too short and 59 too long.
    // The "zarn1q" rows set both block flags, but carry the main-network code and not the
    // conversion code.
    const std::vector<Case> cases = {
        {"  ", false, false, false, "EMPTY_ADDRESS"},
        {"  " + canonical + "\t", true, false, false, ""},
        {canonical.toUpper(), false, false, true, "UNAPPROVED_ADDRESS_CONVERSION_BLOCKED"},
        {"ZARN_legacy_01", false, false, true, "UNAPPROVED_ADDRESS_CONVERSION_BLOCKED"},
        {"zarn_legacy_01", false, false, true, "UNAPPROVED_ADDRESS_CONVERSION_BLOCKED"},
        {"zarn1q" + QString(16, 'x'), false, true, true, "MAINNET_ADDRESS_BLOCKED"},
        {"zarn1q" + QString(57, 'x'), false, true, true, "MAINNET_ADDRESS_BLOCKED"},
        {"zarn1t" + QString(15, 'a'), false, false, false, "INVALID_C49_ADDRESS_FORMAT"},
        {"zarn1t" + QString(59, 'a'), false, false, false, "INVALID_C49_ADDRESS_FORMAT"},
        {"0xabc", false, false, false, "INVALID_C49_ADDRESS_FORMAT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const auto r = ZarnC49AddressValidator::validate(c.address);
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.mainnetBlocked, c.mainnet);
        EXPECT_EQ(r.conversionBlocked, c.conversion);
        EXPECT_EQ(r.code.value_or(QString()), c.code);
        EXPECT_FALSE(r.message.isEmpty());
    }
    EXPECT_EQ(ZarnC49AddressValidator::validate(canonical).message, "Kanonik C49 Testnet adresi (zarn1t...) doğrulandı.");
    EXPECT_EQ(ZarnC49AddressValidator::validate("ZARN_legacy_01").message,
              "Büyük/küçük harf dönüşümü veya eski biçim dönüşümü yasaktır.");
}

// Checks the demo form's validator, which returns an error message or nothing at all. The network
// name is matched exactly, so "btc" is unsupported although "BTC" works.
TEST(MultichainDemoAddressValidator, Cases)
{
    // Left empty on purpose: an empty optional is the validator's answer for an accepted address.
    const std::optional<QString> pass;
    struct Case {
        QString network;
        QString address;
        std::optional<QString> message;
    };
    const QString zarnMsg = "Geçerli bir ZARN1 adresi veya DEMO-ZARN- test kimliği girin.";
    const QString btcMsg = "Bitcoin adres biçimi tanınmadı. Bu yalnızca yüzeysel biçim kontrolüdür.";
    const QString evmMsg = "EVM adresi 0x ile başlayan 40 onaltılık karakter içermeli.";
    // The digits after "DEMO-ZARN-" are tested on both sides of each limit: 5 and 70 pass, 4 and
    // 71 fail. The ZARN1 prefix and its hex body are accepted in mixed case, while the Bitcoin
    // bech32 form is refused in upper case.
    const std::vector<Case> cases = {
        {"ZARN", "  ", QString("Alıcı adresi boş olamaz.")},
        {"ZARN", "ZARN1 abc", QString("Adres boşluk içeremez.")},
        {"ZARN", kCanonical, pass},
        {"ZARN", "  " + kCanonical + " ", pass},
        {"ZARN", "ZaRn1" + kHex40.toUpper(), pass},
        {"ZARN", "DEMO-ZARN-12345", pass},
        {"ZARN", "DEMO-ZARN-1234", zarnMsg},
        {"ZARN", "DEMO-ZARN-" + QString(70, '9'), pass},
        {"ZARN", "DEMO-ZARN-" + QString(71, '9'), zarnMsg},
        {"ZARN", kEvm, zarnMsg},
        // Main-network forms only: the surface check of the demo send form.
        {"BTC", kBtcMainBech32, pass},
        {"BTC", kBtcMainLegacy, pass},
        {"BTC", kBtcMainBech32.toUpper(), btcMsg},
        {"BTC", kBtcTestBech32, btcMsg},
        {"BTC", kBtcTestLegacy, btcMsg},
        {"btc", kBtcMainLegacy, QString("Desteklenmeyen ağ.")},
        {"ETH", kEvm, pass},
        {"BNB", kEvm.toLower(), pass},
        {"USDT", kEvm, pass},
        {"USDT", kTron, evmMsg},
        {"SOL", kSol, pass},
        {"SOL", kEvm, QString("Solana adres biçimi tanınmadı.")},
        {"TRX", kTron, QString("Desteklenmeyen ağ.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.network + " " + c.address).toStdString());
        EXPECT_EQ(DemoAddressValidator::validate(c.network, c.address), c.message);
    }
}

} // namespace
} // namespace zarn
