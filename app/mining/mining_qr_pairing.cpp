#include "mining/mining_qr_pairing.h"

#include "governance_config.h"
#include "platform/bounded_json.h"
#include "platform/shown_text.h"
#include "wallet/keys/address_engine.h"

#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <utility>

namespace zarn {
namespace {

using Json = nlohmann::json;
constexpr qsizetype kMaxQrText = 8 * 1024;

QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number() || value.is_boolean())
        return QString::fromStdString(value.dump());
    return {};
}

// The first key when present (a JSON null counts as absent), else the alternative;
// an empty first value does not fall back.
QString field(const std::function<std::optional<QString>(const char *)> &lookup, const char *key, const char *alternative = nullptr)
{
    if (auto v = lookup(key))
        return v->trimmed();
    if (alternative)
        if (auto v = lookup(alternative))
            return v->trimmed();
    return {};
}

std::optional<ZarnMiningQrPairingRequest> fromFields(const std::function<std::optional<QString>(const char *)> &lookup)
{
    const QString challenge = field(lookup, "challenge_id", "challengeId");
    const QString manager = field(lookup, "manager_id", "managerId");
    const QString name = field(lookup, "manager_name", "managerName");
    const QString chain = field(lookup, "chain_id", "chainId");
    const QString genesis = field(lookup, "genesis_hash", "genesisHash");
    const QString nonce = field(lookup, "nonce");
    if (challenge.isEmpty() || manager.isEmpty() || chain.isEmpty() || genesis.isEmpty() || nonce.isEmpty())
        return std::nullopt;
    // The page shows the manager, chain and challenge in one line: none of them may
    // hide text or turn how the others read.
    for (const QString *shown : {&challenge, &manager, &name, &chain, &genesis, &nonce})
        if (!isFitToShow(*shown))
            return std::nullopt;
    return ZarnMiningQrPairingRequest{challenge, name.isEmpty() ? manager : name, chain, genesis.toLower()};
}

bool isPairingUri(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (scheme == QLatin1String("zarn-mining") && host == QLatin1String("pair"))
        return true;
    if (scheme != QLatin1String("zarn"))
        return false;
    if (host == QLatin1String("pair"))
        return true;
    return host == QLatin1String("mining") && (url.path() == QLatin1String("/pair") || url.path() == QLatin1String("pair"));
}

bool looksLikeObject(const QString &t) { return t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')); }

// The names a wallet file gives its secrets, in English and Turkish, as their words run
// together (folded: no case, no accents, dotless i as i), with the usual abbreviations.
const QSet<QString> &secretNames()
{
    static const QSet<QString> names = {
        // English
        QStringLiteral("privatekey"), QStringLiteral("private"), QStringLiteral("priv"), QStringLiteral("prv"),
        QStringLiteral("secret"), QStringLiteral("sk"), QStringLiteral("seckey"), QStringLiteral("seed"),
        QStringLiteral("mnemonic"), QStringLiteral("mnem"), QStringLiteral("phrase"), QStringLiteral("passphrase"),
        QStringLiteral("password"), QStringLiteral("passwd"), QStringLiteral("pwd"), QStringLiteral("xprv"),
        QStringLiteral("xpriv"), QStringLiteral("tprv"), QStringLiteral("yprv"), QStringLiteral("zprv"),
        QStringLiteral("wif"), QStringLiteral("entropy"), QStringLiteral("spendkey"), QStringLiteral("spendingkey"),
        QStringLiteral("signingkey"), QStringLiteral("masterkey"), QStringLiteral("recoverywords"), QStringLiteral("recoverykey"),
        // the same run together in one word
        QStringLiteral("privkey"), QStringLiteral("secretkey"), QStringLiteral("seedphrase"), QStringLiteral("seedwords"),
        QStringLiteral("mnemonicphrase"), QStringLiteral("recoveryphrase"), QStringLiteral("wifkey"), QStringLiteral("xprvkey"),
        // Turkish: private and secret key, recovery phrase or words, seed, mnemonic, password
        QStringLiteral("ozelanahtar"), QStringLiteral("gizlianahtar"), QStringLiteral("gizli"), QStringLiteral("kurtarma"),
        QStringLiteral("tohum"), QStringLiteral("animsatici"), QStringLiteral("parola"), QStringLiteral("sifre"),
        QStringLiteral("sifresi"),
    };
    return names;
}

// Last words that make a key a fact about a secret, not the secret: "seed_count",
// "secret_hint", "mnemonic_length", "şifre ipucu".
const QSet<QString> &aboutSecretWords()
{
    static const QSet<QString> words = {
        QStringLiteral("count"), QStringLiteral("number"), QStringLiteral("num"),     QStringLiteral("length"),
        QStringLiteral("len"),   QStringLiteral("size"),   QStringLiteral("hint"),    QStringLiteral("type"),
        QStringLiteral("kind"),  QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("lang"),
        QStringLiteral("language"), QStringLiteral("index"), QStringLiteral("sayisi"), QStringLiteral("ipucu"),
        QStringLiteral("turu"),  QStringLiteral("tipi"),   QStringLiteral("uzunlugu"), QStringLiteral("dili"),
    };
    return words;
}

// A letter without its case and accents: "Ö" as "o", "ş" as "s", "İ" and "ı" as "i".
QString folded(QChar c)
{
    if (c == QChar(0x0131) || c == QChar(0x0130))
        return QStringLiteral("i");
    QString out;
    for (const QChar d : QString(c).normalized(QString::NormalizationForm_D))
        if (d.isLetter())
            out += d.toLower();
    return out;
}

// The words of a key, folded: split at anything but a letter, where a small letter
// meets a capital and before the last capital of a run of them ("secretKey",
// "recovery-phrase", "SEED_PHRASE", "WIFKey", "keys.priv").
QStringList wordsOf(QStringView key)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        if (!c.isLetter()) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
            continue;
        }
        if (c.isUpper() && !word.isEmpty() && i > 0
            && (key[i - 1].isLower() || (key[i - 1].isUpper() && i + 1 < key.size() && key[i + 1].isLower())))
            words << std::exchange(word, QString());
        word += folded(c);
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

// A key or label where any run of its words names a secret: "seed", "wallet_seed",
// "privateKeyHex", "xprv_key", "keys.priv", "Özel anahtar". A count or a hint about it
// ("seed_count", "secret_hint") is no secret.
bool namesSecret(QStringView key)
{
    constexpr qsizetype kLongestName = 14; // "recoveryphrase"
    const QStringList words = wordsOf(key);
    if (words.isEmpty() || aboutSecretWords().contains(words.back()))
        return false;
    for (qsizetype first = 0; first < words.size(); ++first) {
        QString run;
        for (qsizetype last = first; last < words.size() && run.size() + words[last].size() <= kLongestName; ++last) {
            run += words[last];
            if (secretNames().contains(run))
                return true;
        }
    }
    return false;
}

// A line whose label names a secret: the words before its first ":" or "=", or the
// whole line when it has neither ("my private key is ...").
bool labelNamesSecret(QStringView line)
{
    qsizetype sign = -1;
    for (qsizetype i = 0; i < line.size() && sign < 0; ++i)
        if (line[i] == QLatin1Char(':') || line[i] == QLatin1Char('='))
            sign = i;
    return namesSecret(sign < 0 ? line : line.left(sign));
}

// Text that assigns a secret anywhere, with ":" or "=", its name quoted or not: the
// words just before the sign ("recovery phrase: ...", "secret_key=...", "'seed': ...").
bool assignsSecret(const QString &text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != QLatin1Char(':') && text[at] != QLatin1Char('='))
            continue;
        qsizetype end = at;
        while (end > 0 && (text[end - 1].isSpace() || text[end - 1] == QLatin1Char('"') || text[end - 1] == QLatin1Char('\'')))
            --end;
        qsizetype begin = end;
        while (begin > 0 && (text[begin - 1].isLetterOrNumber() || text[begin - 1] == QLatin1Char('_') || text[begin - 1] == QLatin1Char('-')
                             || text[begin - 1] == QLatin1Char(' ') || text[begin - 1] == QLatin1Char('\t')))
            --begin;
        if (namesSecret(QStringView(text).mid(begin, end - begin)))
            return true;
    }
    return false;
}

// A key at any depth that names a secret: escapes in the text ("mnem\u006fnic") are
// read by then.
bool holdsSecret(const Json &value)
{
    if (value.is_array()) {
        for (const auto &item : value)
            if (holdsSecret(item))
                return true;
        return false;
    }
    if (!value.is_object())
        return false;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (namesSecret(QString::fromStdString(it.key())) || holdsSecret(it.value()))
            return true;
    return false;
}

} // namespace

std::optional<ZarnMiningQrPairingRequest> ZarnMiningQrPairingRequest::tryParseQrUri(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || text.size() > kMaxQrText)
        return std::nullopt;
    if (looksLikeObject(text)) {
        const Json doc = parseBoundedJson<Json>(text.toUtf8(), kMaxQrText * 4);
        if (!doc.is_object())
            return std::nullopt;
        return fromFields([&doc](const char *key) -> std::optional<QString> {
            const auto it = doc.find(key);
            if (it == doc.end() || it->is_null())
                return std::nullopt;
            return textOf(*it);
        });
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isPairingUri(url))
        return std::nullopt;
    // Percent-decoding only: a "+" in a value stays a plus sign.
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    return fromFields([&query](const char *key) -> std::optional<QString> {
        const QString name = QString::fromLatin1(key);
        if (!query.hasQueryItem(name))
            return std::nullopt;
        return QUrl::fromPercentEncoding(query.queryItemValue(name, QUrl::FullyEncoded).toLatin1());
    });
}

bool ZarnMiningPowPosQrEngine::isAuthorizedTestnetChain(const QString &chainId, const QString &genesisHash)
{
    const QString chain = chainId.trimmed();
    const QString genesis = genesisHash.trimmed().toLower();
    if (chain.toLower().contains(QLatin1String("mainnet")))
        return false;
    if (chain == QLatin1String("zarn-testnet-v5-private-4host"))
        return genesis == QLatin1String(build::kGovernanceV5GenesisHash);
    if (chain == QLatin1String("zarn-testnet-lab-1"))
        return genesis == QLatin1String(build::kGovernanceLabGenesisHash);
    return false;
}

std::optional<QString> ZarnMiningPowPosQrEngine::parseWalletTxtAddress(const QString &input)
{
    if (input.size() > kMaxQrText * 8)
        return std::nullopt;
    if (assignsSecret(input))
        return std::nullopt;
    const QString text = input.trimmed();
    if (looksLikeObject(text)) {
        const Json doc = parseBoundedJson<Json>(text.toUtf8(), kMaxQrText * 32);
        if (!doc.is_object() || holdsSecret(doc))
            return std::nullopt;
        for (const char *key : {"address", "wallet_address", "payout_address", "miner_address", "zarn_address"}) {
            const auto it = doc.find(key);
            const QString value = it == doc.end() ? QString() : textOf(*it).trimmed();
            if (ZarnAddressEngine::isValidCanonicalAddress(value))
                return value;
        }
        return std::nullopt;
    }
    const QStringList lines = input.split(QLatin1Char('\n'));
    if (std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) { return labelNamesSecret(line); }))
        return std::nullopt;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString value = line;
        if (line.contains(QLatin1Char('=')))
            value = line.mid(line.lastIndexOf(QLatin1Char('=')) + 1);
        else if (line.contains(QLatin1Char(':')))
            value = line.mid(line.lastIndexOf(QLatin1Char(':')) + 1);
        value = value.trimmed();
        value.remove(QLatin1Char('"'));
        value.remove(QLatin1Char('\''));
        value = value.trimmed();
        if (ZarnAddressEngine::isValidCanonicalAddress(value))
            return value;
    }
    return std::nullopt;
}

} // namespace zarn
