/*
 * Gathers the texts that the validators and the receive controller really return, then looks each
 * one up in the English translation file. Running the code instead of listing the texts by hand
 * means that a reworded message fails here until its translation key is changed too.
 */
#include "platform/module_assets.h"
#include "wallet/assets/chain_address_validator.h"
#include "wallet/assets/receive_controller.h"
#include "wallet/assets/send_qr_payload_validator.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// Every Turkish text these screens and validators produce, composed ones included,
// has its English in the fragment.
TEST(MultichainEnglishFragment, CoversProducedTexts)
{
    const auto bytes = ModuleAssets::read(QStringLiteral("l10n/src/en/multichain.json"));
    ASSERT_TRUE(bytes.has_value());
    // Malformed JSON makes parse throw, which also fails the test.
    const auto fragment = nlohmann::json::parse(bytes->toStdString());
    ASSERT_TRUE(fragment.is_object());
    for (const auto &[key, value] : fragment.items())
        ASSERT_TRUE(value.is_string() && !value.get<std::string>().empty()) << key;

    QStringList produced;
    // One sample for each recognisable address form, plus an empty and an unrecognisable one. With
    // 8 assets and 6 chains this gives 8 x 6 x 7 = 336 messages, including those composed from two
    // network names.
    const QStringList addresses = {
        "", "zarn1" + QString(40, 'a'), "0x71C7656EC7ab88b098defB751B7401B5f6d8976F", "TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBf",
        "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB", "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", "x"};
    for (const auto &asset : ZarnCanonicalChainAsset::builtInAssets()) {
        for (ZarnSupportedTestChain chain : chains::kAll) {
            for (const QString &address : addresses)
                produced << ZarnChainAddressValidator::validateTransferRoute(asset, address, chain).message;
        }
    }
    // The last payload shares its first and last four hex digits with the known address passed as
    // second argument and differs in between.
    for (const QString &payload : QStringList{"", "javascript:x", "zarn-trust://x", "bitcoin:0x71C7656EC7ab88b098defB751B7401B5f6d8976F",
                                   "x", "0x71C7" + QString(32, '0') + "976F"})
        produced << ZarnSendQrPayloadValidator::validate(payload, {"0x71C7656EC7ab88b098defB751B7401B5f6d8976F"}, "ETH").error;
    for (const QString &coin : ZarnReceiveController::coins()) {
        for (const QString &network : ZarnReceiveController::networksFor(coin)) {
            // A fresh controller for each pair keeps one network's selection from affecting the
            // next.
            ZarnReceiveController controller(coin, "ZARN1" + QString(40, 'a'));
            controller.selectNetwork(network);
            produced << controller.warningText() << controller.copyAddress() << controller.shareRefusalNotice();
        }
    }
    for (const QString &text : produced) {
        // Accepted input yields no message, so there is nothing to translate.
        if (text.isEmpty())
            continue;
        // Keys are compared as whole UTF-8 strings, so a single changed character counts as
        // missing.
        EXPECT_TRUE(fragment.contains(text.toStdString())) << text.toStdString();
    }
}

} // namespace
} // namespace zarn
