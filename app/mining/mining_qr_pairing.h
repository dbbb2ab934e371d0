#pragma once

#include <QString>

#include <optional>

namespace zarn {

// A mining manager's pairing request, read from its QR text (URI or JSON form).
struct ZarnMiningQrPairingRequest {
    QString challengeId;
    QString managerName;
    QString chainId;
    QString genesisHash; // lower case

    // Nothing for any text that is not a complete pairing request; never throws.
    static std::optional<ZarnMiningQrPairingRequest> tryParseQrUri(const QString &text);
};

class ZarnMiningPowPosQrEngine {
public:
    // True for the two test chains with their pinned genesis hashes, never for a chain
    // id that mentions a main network.
    static bool isAuthorizedTestnetChain(const QString &chainId, const QString &genesisHash);
    // The own-chain address in a wallet file's text (key-value lines or a JSON object);
    // nothing when the text names a secret at all.
    static std::optional<QString> parseWalletTxtAddress(const QString &text);
};

} // namespace zarn
