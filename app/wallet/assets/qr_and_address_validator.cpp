/*
 * Reduces a scanned or typed text to a bare address and names the chain its form fits. The input
 * is trimmed and screened for unwanted characters, then loses its URI scheme, query and @ suffix,
 * and what remains runs through the patterns in a fixed order where the first match wins. A
 * refusal carries a code; an accepted address keeps its original letter case.
 */
#include "wallet/assets/qr_and_address_validator.h"

#include "wallet/keys/address_pattern.h"

#include <QRegularExpression>

namespace zarn {

namespace {

struct Patterns {
    QRegularExpression zarnBech32{QStringLiteral("^zarn1[a-z0-9]{25,65}$")};
    QRegularExpression evm{QStringLiteral("^0x[0-9a-fA-F]{40}$")};
    QRegularExpression tron{QStringLiteral("^T[1-9A-HJ-NP-Za-km-z]{33}$")};
    QRegularExpression btcBech32{QStringLiteral("^(bc1|tb1)[a-z0-9]{25,62}$")};
    QRegularExpression btcLegacy{QStringLiteral("^[13][1-9A-HJ-NP-Za-km-z]{25,34}$")};
    QRegularExpression sol{QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{32,44}$")};
    // Unlike the others this has no anchors: it is searched for, so one such character anywhere
    // refuses the text.
    QRegularExpression controlOrDangerous{QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}<>\"`\\\\;]")};
};

const Patterns &patterns()
{
    // Compiled on the first call and shared by later ones.
    static const Patterns compiled;
    return compiled;
}

bool is(const QRegularExpression &re, const QString &text) { return address_pattern::wholeMatch(re, text); }

ZarnQrAddressValidationResult refused(const char *code)
{
    return {false, ZarnValidatedChain::unknownInvalid, QString(), false, QString::fromLatin1(code)};
}

ZarnQrAddressValidationResult accepted(ZarnValidatedChain chain, const QString &address, bool burn = false)
{
    return {true, chain, address, burn, std::nullopt};
}

} // namespace

QString toString(ZarnValidatedChain chain)
{
    switch (chain) {
    case ZarnValidatedChain::zarnNative: return QStringLiteral("ZarnValidatedChain.zarnNative");
    case ZarnValidatedChain::evmEthereum: return QStringLiteral("ZarnValidatedChain.evmEthereum");
    case ZarnValidatedChain::bitcoin: return QStringLiteral("ZarnValidatedChain.bitcoin");
    case ZarnValidatedChain::tron: return QStringLiteral("ZarnValidatedChain.tron");
    case ZarnValidatedChain::solana: return QStringLiteral("ZarnValidatedChain.solana");
    // With no default label, a compiler can warn when a new enumerator has no name here.
    case ZarnValidatedChain::unknownInvalid: break;
    }
    return QStringLiteral("ZarnValidatedChain.unknownInvalid");
}

ZarnQrAddressValidationResult ZarnQrAndAddressValidator::validateQrOrAddress(const QString &input)
{
    const Patterns &p = patterns();
    QString text = input.trimmed();
    if (text.isEmpty())
        return refused("EMPTY_ADDRESS");
    if (p.controlOrDangerous.match(text).hasMatch() || text.contains(QLatin1Char(' ')))
        return refused("UNSAFE_CHARACTERS_IN_QR_OR_ADDRESS");

    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // A colon at position 0 names no scheme; it stays in the text, where no pattern below accepts
    // it. A known scheme is only cut off: the chain follows from the address.
    if (colon > 0) {
        static const QStringList kSchemes = {QStringLiteral("zarn"), QStringLiteral("ethereum"),
                                             QStringLiteral("bitcoin"), QStringLiteral("solana"),
                                             QStringLiteral("tron")};
        if (!kSchemes.contains(text.left(colon).toLower()))
            return refused("UNSUPPORTED_QR_URI_SCHEME");
        text = text.mid(colon + 1);
    }
    // With ethereum:ADDR@1?value=5 the first cut leaves ADDR@1 and the second ADDR.
    if (const qsizetype q = text.indexOf(QLatin1Char('?')); q >= 0)
        text.truncate(q);
    if (const qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0)
        text.truncate(at);

    if (is(p.zarnBech32, text))
        return accepted(ZarnValidatedChain::zarnNative, text);
    if (is(p.evm, text)) {
        // Compared in lower case so that mixed-case spellings count too. A burn address is still
        // valid; only the flag tells the caller.
        const QString lower = text.toLower();
        const bool burn = lower == QLatin1String("0x0000000000000000000000000000000000000000")
                          || lower == QLatin1String("0x000000000000000000000000000000000000dead");
        return accepted(ZarnValidatedChain::evmEthereum, text, burn);
    }
    if (is(p.btcBech32, text) || is(p.btcLegacy, text))
        return accepted(ZarnValidatedChain::bitcoin, text);
    if (is(p.tron, text))
        return accepted(ZarnValidatedChain::tron, text);
    // Last because it is the widest: a 34-character Tron address, or a legacy Bitcoin one of 32 or
    // more, also fits this pattern.
    if (is(p.sol, text))
        return accepted(ZarnValidatedChain::solana, text);
    return refused("UNRECOGNIZED_ADDRESS_FORMAT");
}

} // namespace zarn
