#pragma once

#include <QString>

namespace zarn {

// The receive URI of the own test chain, shown as a QR code by the lab.
class ZarnTestnetReceiveQr {
public:
    ZarnTestnetReceiveQr() = delete;

    // "zarn-testnet:<address>?asset=...&display=...&chain=...&decimals=8"
    static QString buildUri(const QString &address);
    // URI query component: letters, digits and "-._~" stay, space becomes "+",
    // every other UTF-8 byte is written %XX.
    static QString encodeQueryComponent(const QString &text);
};

} // namespace zarn
