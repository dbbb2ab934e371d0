#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

struct ZarnLookalikeCheck {
    const QString code; // "ADDRESS_OK", "EXACT_KNOWN_RECIPIENT", "ADDRESS_POISONING_LOOKALIKE_BLOCKED"
    const bool blocked;
    const std::optional<QString> matchedRecipient;
};

struct ZarnRawQrPayloadCheck {
    const QString code;
    const bool safe;
};

// Look-alikes of recent recipients (same beginning and end) and raw QR payloads that
// must not reach any parser.
class ZarnAddressPoisoningAndQrGuard {
public:
    ZarnAddressPoisoningAndQrGuard() = delete;

    static ZarnLookalikeCheck detectLookalikeAddressPoisoning(const QString &address,
                                                              const QStringList &recentRecipients);
    static ZarnRawQrPayloadCheck validateRawQrPayload(const QString &raw);
};

} // namespace zarn
