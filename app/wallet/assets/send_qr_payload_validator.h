#pragma once

#include <QString>
#include <QStringList>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>

namespace zarn {

// What a scanned or pasted payment code gives the send tab. The amount stays the
// validated decimal text: a binary float would turn 0.1 + 0.2 into
// 0.30000000000000004 and cut 18-decimal amounts.
struct ZarnSendQrScanResult {
    bool ok = false;
    QString address;               // set only when ok
    std::optional<QString> amount; // plain decimal text, > 0, only when ok and given
    QString error;                 // translated, only when not ok

    // The amount in the asset's smallest unit, exactly; nothing when there is no
    // amount or it has more fraction digits than the asset has decimals.
    std::optional<boost::multiprecision::cpp_int> amountUnits(int decimals) const;
};

class ZarnSendQrPayloadValidator {
public:
    enum class AddressKind { username, zarn, evm, btc, sol };

    ZarnSendQrPayloadValidator() = delete;

    static ZarnSendQrScanResult validate(const QString &rawPayload, const QStringList &recentRecipients,
                                         const QString &selectedCoin);
    static bool isTrustLoginQr(const QString &text);
    static bool _isCompatible(AddressKind kind, const QString &coin, const std::optional<QString> &scheme);

    // A plain positive decimal ("0.5", "12", ".25", "1e-8") as exact normalised text
    // ("0.5", "12", "0.25", "0.00000001"); nothing for zero, negatives and non-numbers.
    static std::optional<QString> normalizePositiveDecimal(const QString &text);
    // Exact units of a normalised decimal text; nothing when too precise for decimals.
    static std::optional<boost::multiprecision::cpp_int> decimalToUnits(const QString &decimalText, int decimals);
};

} // namespace zarn
