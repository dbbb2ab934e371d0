// A picture file the user picks for the website sign-in QR; a wallet file's text read
// for its payout address; the website sign-in QR's text.
#include "fuzz/fuzz_harness.h"

#include "mining/mining_qr_pairing.h"
#include "mining/qr_pairing_coordinator.h"
#include "mining/ui/qr_image_decoder.h"
#include "wallet/keys/address_engine.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace zarn::fuzz {

ZARN_FUZZ_TARGET(qr_image_file)
{
    // The real caps: what a file may cost to decode is part of what is checked (the
    // driver's -rss_limit_mb holds the process to it).
    const ZarnQrImageDecoder::Limits limits;
    const auto result = ZarnQrImageDecoder::decodeBytes(bytesOf(input), limits);
    require(result.ok() == result.message().isEmpty(), "a result is either text or a reason");
    require(result.ok() || result.text.isEmpty(), "a refused picture yields no text");
    const QSize declared = ZarnQrImageDecoder::declaredSize(bytesOf(input));
    if (result.ok())
        require(declared.isValid() && qint64(declared.width()) * declared.height() <= limits.maxPixels,
                "decoded only within the declared pixel cap");
}

ZARN_FUZZ_TARGET(wallet_file_address)
{
    const QString text = textOf(input);
    const auto address = ZarnMiningPowPosQrEngine::parseWalletTxtAddress(text);
    require(!address || ZarnAddressEngine::isValidCanonicalAddress(*address), "only a canonical address is given");
    if (address) {
        // A secret's name as a word (no letter before it) with its assignment.
        static const QRegularExpression named(QStringLiteral(
            "(^|[^a-z])(private[ _-]?key|priv[ _-]?key|secret([ _-]?key)?|seed([ _-]?phrase)?|mnemonic|recovery[ _-]?phrase"
            "|pass[ _-]?phrase|password)[\"']?\\s*[:=]"));
        require(!named.match(text.toLower()).hasMatch(), "a text that names a secret gives no address");
    }
}

ZARN_FUZZ_TARGET(website_qr_payload)
{
    constexpr qint64 kNow = 1767225600;
    try {
        const auto p = ZarnQrPairingPayload::parseQrUri(textOf(input), kNow);
        require(!p.pairingId.isEmpty() && !p.publicKey.isEmpty(), "an accepted QR names its pairing and key");
        require(p.network == QLatin1String("zarn-testnet-v1"), "only the test network");
        require(p.expiresAt - p.issuedAt <= ZarnWebsiteQrConfig::current().maxWindowSeconds, "the window is capped");
        // Controls, bidirectional controls and marks, zero-width spaces, byte-order mark.
        static const QRegularExpression unfit(
            QStringLiteral("[\\x{0}-\\x{1F}\\x{7F}-\\x{9F}\\x{200B}-\\x{200F}\\x{2028}-\\x{202E}\\x{2066}-\\x{2069}\\x{FEFF}]"));
        for (const QString &shown : {p.pairingId, p.deviceId, p.platform, p.origin})
            require(!unfit.match(shown).hasMatch(), "what the approval shows holds no control or direction character");
    } catch (const ZarnQrPairingError &) {
    } catch (const nlohmann::json::exception &) {
        // JSON that does not parse (the sign-in screen tells it as such)
    }
}

} // namespace zarn::fuzz
