/*
 * Runs two independent string checks. An address is compared with recent recipients: an equal one
 * is reported as known, one that shares just its two ends is blocked. A raw QR text goes through a
 * chain of refusals, and the first that applies supplies the code. Neither check keeps state
 * beyond the patterns, which are compiled once on first use.
 */
#include "wallet/assets/address_poisoning_and_qr_guard.h"

#include <QRegularExpression>

namespace zarn {

namespace {

// More than the 5 + 4 characters compared below, so the two ends cannot overlap.
constexpr qsizetype kMinComparableLength = 11;
constexpr qsizetype kMaxPayloadBytes = 2048;

struct Patterns {
    QRegularExpression bidiOverride{QStringLiteral("[\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}\\x{200E}\\x{200F}]")};
    // Tab, line feed and carriage return are left out of the ranges, so multi-line text passes.
    QRegularExpression controlChar{QStringLiteral("[\\x{0000}-\\x{0008}\\x{000B}\\x{000C}\\x{000E}-\\x{001F}\\x{007F}]")};
    QRegularExpression dangerousScheme{QStringLiteral("^\\s*(javascript|data|file|vbscript|intent):"),
                                       QRegularExpression::CaseInsensitiveOption};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

} // namespace

ZarnLookalikeCheck ZarnAddressPoisoningAndQrGuard::detectLookalikeAddressPoisoning(const QString &address,
                                                                                   const QStringList &recentRecipients)
{
    const QString trimmed = address.trimmed();
    if (trimmed.size() < kMinComparableLength)
        return {QStringLiteral("ADDRESS_OK"), false, std::nullopt};
    const QString a = trimmed.toLower();
    for (const QString &recipient : recentRecipients) {
        const QString r0 = recipient.trimmed();
        if (r0.isEmpty())
            continue;
        const QString r = r0.toLower();
        if (a == r)
            return {QStringLiteral("EXACT_KNOWN_RECIPIENT"), false, std::nullopt};
        if (r.size() < kMinComparableLength)
            continue;
        // For 0xAb12…9f0C the compared parts are 0xab1 and 9f0c. The caller gets the recipient
        // back in its own casing.
        if (a.left(5) == r.left(5) && a.right(4) == r.right(4))
            return {QStringLiteral("ADDRESS_POISONING_LOOKALIKE_BLOCKED"), true, r0};
    }
    return {QStringLiteral("ADDRESS_OK"), false, std::nullopt};
}

ZarnRawQrPayloadCheck ZarnAddressPoisoningAndQrGuard::validateRawQrPayload(const QString &raw)
{
    const Patterns &p = patterns();
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {QStringLiteral("QR_PAYLOAD_EMPTY"), false};
    // Counted in UTF-8 bytes, not characters: 1500 two-byte letters make 3000 and are refused.
    // Coming first, it also bounds the text the patterns scan.
    if (text.toUtf8().size() > kMaxPayloadBytes)
        return {QStringLiteral("QR_PAYLOAD_EXCEEDS_2048_BYTES"), false};
    if (p.bidiOverride.match(text).hasMatch())
        return {QStringLiteral("QR_UNICODE_BIDI_SPOOFING_BLOCKED"), false};
    if (p.controlChar.match(text).hasMatch())
        return {QStringLiteral("QR_CONTROL_CHAR_INJECTION_BLOCKED"), false};
    if (p.dangerousScheme.match(text).hasMatch())
        return {QStringLiteral("QR_DANGEROUS_URI_SCHEME_BLOCKED"), false};
    return {QStringLiteral("QR_PAYLOAD_SAFE"), true};
}

} // namespace zarn
