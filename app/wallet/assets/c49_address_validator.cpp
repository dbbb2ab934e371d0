/*
 * Accepts a single address form and refuses the rest with a code and a Turkish message. The checks
 * run in order: empty, upper case, test network, main network, legacy, and finally bad format. No
 * input is rewritten into an accepted form; the patterns merely see it without outer spaces.
 */
#include "wallet/assets/c49_address_validator.h"

#include "wallet/keys/address_pattern.h"

#include <QRegularExpression>

namespace zarn {

namespace {

struct Patterns {
    QRegularExpression canonicalTestnet{QStringLiteral("^zarn1t[a-z0-9]{16,58}$")};
    // The lookahead keeps zarn1t out, so a test address that is too short, such as zarn1tabc, ends
    // as a format error and not as a main-network one.
    QRegularExpression mainnetZarn{QStringLiteral("^zarn1(?!t)[a-z0-9]{16,58}$")};
    QRegularExpression legacyZarn{QStringLiteral("^(ZARN_[A-Za-z0-9_]{6,64}|zarn_[a-z0-9_]{6,64})$")};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

ZarnC49AddressValidation make(bool valid, bool mainnet, bool conversion, const char *code, const char *message)
{
    // A null code leaves the optional empty, which marks success. The messages hold Turkish
    // letters and are therefore decoded as UTF-8.
    std::optional<QString> c;
    if (code)
        c = QString::fromLatin1(code);
    return {valid, mainnet, conversion, c, QString::fromUtf8(message)};
}

} // namespace

ZarnC49AddressValidation ZarnC49AddressValidator::validate(const QString &address)
{
    const Patterns &p = patterns();
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return make(false, false, false, "EMPTY_ADDRESS", "C49 adresi boş olamaz.");
    // Upper case is refused, not folded: ZARN1T… gets the conversion code before any pattern is
    // tried.
    if (address != address.toLower()) {
        return make(false, false, true, "UNAPPROVED_ADDRESS_CONVERSION_BLOCKED",
                    "Büyük/küçük harf dönüşümü veya eski biçim dönüşümü yasaktır.");
    }
    if (address_pattern::wholeMatch(p.canonicalTestnet, trimmed))
        return make(true, false, false, nullptr, "Kanonik C49 Testnet adresi (zarn1t...) doğrulandı.");
    if (address_pattern::wholeMatch(p.mainnetZarn, trimmed)) {
        return make(false, true, true, "MAINNET_ADDRESS_BLOCKED",
                    "MAINNET_BLOCKED: zarn1... Mainnet adresi C49 Testnet üzerinde yasaktır ve dönüştürülemez.");
    }
    if (address_pattern::wholeMatch(p.legacyZarn, trimmed)) {
        return make(false, false, true, "UNAPPROVED_ADDRESS_CONVERSION_BLOCKED",
                    "Onaysız eski adres dönüşümü yasaktır (unapproved_address_conversion_allowed=false). "
                    "Yalnızca zarn1t... kabul edilir.");
    }
    return make(false, false, false, "INVALID_C49_ADDRESS_FORMAT",
                "Geçersiz C49 kanonik adres biçimi (beklenen: ^zarn1t[a-z0-9]{16,58}$).");
}

} // namespace zarn
