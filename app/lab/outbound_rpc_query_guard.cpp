/*
 * Searches a JSON payload for private keys and recovery phrases and throws
 * OutboundQueryBlockedError at the first one found. Both public overloads start the same recursive
 * walk at depth 0: check() goes through the containers and tests map keys, while checkValue()
 * tests texts and sends nested containers back to check(). The payload is only read, and nothing
 * is remembered between calls beyond the constant key set and patterns.
 */
#include "lab/outbound_rpc_query_guard.h"

#include "wallet/keys/address_pattern.h"

#include <QRegularExpression>
#include <QSet>

namespace zarn {
namespace {

// Entries must be in lower case, since check() trims and lower-cases a key before looking it up: "
// PrivateKey " is found as privatekey.
const QSet<QString> &forbiddenKeys()
{
    static const QSet<QString> keys = {QStringLiteral("privatekey"), QStringLiteral("private_key"), QStringLiteral("secretkey"),
                                       QStringLiteral("secret_key"), QStringLiteral("mnemonic"),    QStringLiteral("seedphrase"),
                                       QStringLiteral("seed_phrase"), QStringLiteral("xprv"),       QStringLiteral("wif")};
    return keys;
}

bool looksSecret(const QString &value)
{
    // 11 to 23 words each followed by white space, then a last one, so phrases of 12 to 24 words
    // match.
    static const QRegularExpression mnemonic(QStringLiteral("^([a-z]{3,12}\\s+){11,23}[a-z]{3,12}$"));
    // A prefix test: what follows an extended or WIF key does not matter.
    static const QRegularExpression rawSecret(QStringLiteral("^(xprv|tprv|L[1-9A-HJ-NP-Za-km-z]{51}|K[1-9A-HJ-NP-Za-km-z]{51})"));
    const QString text = value.trimmed();
    if (address_pattern::wholeMatch(mnemonic, text))
        return true;
    const QRegularExpressionMatch m = rawSecret.match(text);
    return m.hasMatch() && m.capturedStart() == 0;
}

[[noreturn]] void blockValue()
{
    // The message is fixed text, so the refused value is not repeated in the exception.
    throw OutboundQueryBlockedError(QString::fromUtf8("PRIVATE_KEY_QUERY_BLOCKED: Hassas gizli anahtar/kurtarma ifadesi ağ sorgusunda engellendi."));
}

template <class J>
void check(const J &node, int depth);

template <class J>
void checkValue(const J &value, int depth)
{
    if (value.is_string()) {
        if (looksSecret(QString::fromStdString(value.template get<std::string>())))
            blockValue();
    } else if (value.is_object() || value.is_array()) {
        check(value, depth + 1);
    }
}

// Depth first, keys before values; lists are walked like maps, since a secret in a
// list leaves the wallet just the same.
template <class J>
void check(const J &node, int depth)
{
    // The payload itself is depth 0, so a container at depth 64 still passes and one at depth 65
    // is refused.
    if (depth > 64)
        blockValue(); // deeper than any payload the wallet builds: refuse rather than recurse without end
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (forbiddenKeys().contains(key.trimmed().toLower()))
                throw OutboundQueryBlockedError(QStringLiteral("PRIVATE_KEY_QUERY_BLOCKED: \"") + key
                                                + QString::fromUtf8("\" alanı ağ sorgusuna eklenemez."));
            checkValue(it.value(), depth);
        }
    } else if (node.is_array()) {
        for (const auto &item : node)
            checkValue(item, depth);
    }
}

} // namespace

void ZarnOutboundRpcQueryGuard::assertSafeQueryPayload(const nlohmann::ordered_json &payload) { check(payload, 0); }
void ZarnOutboundRpcQueryGuard::assertSafeQueryPayload(const nlohmann::json &payload) { check(payload, 0); }

} // namespace zarn
