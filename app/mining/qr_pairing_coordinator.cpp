/*
 * Turns the text of a scanned QR code into a checked pairing payload, and turns an approval of it
 * into an encrypted envelope plus a session entry. Parsing accepts a JSON object, an own-scheme
 * link or a web link, reduces each to a map of text fields, and passes them all through the same
 * field checks. The coordinator then checks the time window, claims the pairing id, seals a
 * session record for the browser's X25519 key and puts the session at the head of its list. Used
 * ids and sessions are shared state held in memory, and a failed check throws a ZarnQrPairingError
 * instead of returning a partial result.
 */
#include "mining/qr_pairing_coordinator.h"

#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/network_library.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "platform/shown_text.h"
#include "wallet/keys/x25519.h"
#include "wallet/vault/vault_cipher.h"
#include "website_qr_config.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace zarn {
namespace {

using Json = nlohmann::ordered_json;
using Kind = ZarnQrPairingError::Kind;

constexpr qsizetype kMaxQrText = 8 * 1024;
// Times above this count as milliseconds, the rest as seconds: 1700000000 stays as it is,
// 1700000000000 is divided down to 1700000000.
constexpr qint64 kMillisecondsAbove = 100'000'000'000LL;
// Lifetime of the approved session, counted from the approval and independent of the QR's own
// expiry.
constexpr qint64 kSessionSeconds = 3600;

// Being noreturn, it lets callers go on using a value right after the check that guards it.
[[noreturn]] void refuse(const char *code, Kind kind = Kind::Format) { throw ZarnQrPairingError(kind, QString::fromLatin1(code)); }

// Names are matched exactly, case included, which is why several spellings of one name are listed.
const QStringList &forbiddenKeys()
{
    static const QStringList keys = {QStringLiteral("priv"),     QStringLiteral("private_key"), QStringLiteral("privateKey"),
                                     QStringLiteral("seed"),     QStringLiteral("mnemonic"),    QStringLiteral("recovery"),
                                     QStringLiteral("recoveryPhrase"), QStringLiteral("password")};
    return keys;
}

// Brings a JSON value to the text form a link parameter would have: the number 60 becomes "60",
// null becomes empty, and an object or array becomes its JSON text.
QString textOf(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    return QString::fromStdString(v.dump());
}

// Form decoding: "+" is a space, then percent escapes. The first of repeated keys wins.
QMap<QString, QString> formFields(const QString &query)
{
    QMap<QString, QString> out;
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QString key = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Plus signs are replaced before the percent escapes are decoded, so an escaped plus
        // survives: "a%2Bb" gives "a+b", while a raw "a+b" gives "a b".
        key.replace(QLatin1Char('+'), QLatin1Char(' '));
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        key = QUrl::fromPercentEncoding(key.toUtf8());
        // The key is compared in decoded form, so "p%69d" and "pid" count as the same key.
        if (!out.contains(key))
            out.insert(key, QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return out;
}

// Accepts plain decimal digits with an optional minus sign. Empty, non-numeric or overflowing text
// gives nullopt.
std::optional<qint64> integerOf(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    // toLongLong also takes surrounding spaces and a leading plus; this loop turns such text away,
    // so "+5" is not a number here.
    for (QChar c : text)
        if (!(c.unicode() >= '0' && c.unicode() <= '9') && c != QLatin1Char('-'))
            return std::nullopt;
    return v;
}

// Reads a time in seconds or milliseconds and returns seconds. Missing, unreadable, zero or
// negative input gives the fallback unchanged.
qint64 timeOf(const QString &text, qint64 fallback)
{
    const auto v = integerOf(text);
    if (!v || *v < 1)
        return fallback;
    return *v > kMillisecondsAbove ? *v / 1000 : *v;
}

bool isLocalHost(const QString &host)
{
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"))
        return true;
    // 192.168.0.0/16 as an IPv4 literal, never a name that merely starts with it.
    return zarnIsLanPairingAddress(host);
}

// Expects the host in lower case. The added dot keeps the match on a label boundary: for the
// domain example.org, app.example.org passes and myexample.org does not.
bool isWebHost(const QString &host, const ZarnWebsiteQrConfig &c)
{
    const QString domain = c.webDomain.toLower();
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

// "scheme://host[:port]" of a URL, the port only when it is not the scheme's default.
QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + url.host().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

// A web origin the wallet may show and put into a session.
bool isAcceptableWebOrigin(const QUrl &url, const ZarnWebsiteQrConfig &c)
{
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (scheme == QLatin1String("https") && isWebHost(host, c))
        return true;
    // Without the local setting only https on the configured domain passes; with it, plain http
    // and local hosts are accepted too.
    if (!c.allowLocalOrigins)
        return false;
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && (isLocalHost(host) || isWebHost(host, c));
}

// Looks at field names, not values. Both input forms run it before any field is interpreted, so
// one listed name refuses the whole code.
void refuseForbidden(const QStringList &keys)
{
    for (const QString &k : keys)
        if (forbiddenKeys().contains(k))
            refuse("FORBIDDEN_SECRET_IN_QR_PAYLOAD");
}

// Accepts the standard and the URL-safe Base64 alphabet by mapping the first onto the second. The
// decoded length is left for seal to check.
std::optional<QByteArray> decodeKey(const QString &text)
{
    QByteArray b64 = text.toLatin1();
    b64.replace('+', '-');
    b64.replace('/', '_');
    const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Padding is kept, so a 32-byte key comes out as 44 characters ending in "=".
QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)); }

// Throws when the random source fails, so the zero-filled buffer is never returned as if it were
// random.
QByteArray randomBytes(int n)
{
    QByteArray out(n, '\0');
    if (!Platform::random().fill(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t *>(out.data()), std::size_t(n))))
        refuse("SECURE_RANDOM_UNAVAILABLE", Kind::State);
    return out;
}

// A negative time stands for "use the clock"; the clock's milliseconds are cut down to seconds.
qint64 nowSecondsOr(qint64 given) { return given >= 0 ? given : Platform::clock().nowUtcMs() / 1000; }

} // namespace

ZarnWebsiteQrConfig ZarnWebsiteQrConfig::builtIn()
{
    return {QString::fromLatin1(build::kWebQrDomain), QByteArray(build::kWebQrKdfLabel), QByteArray(build::kWebQrAadLabel),
            build::kWebQrAllowLocalOrigins, build::kWebQrMaxWindowSeconds};
}

// Returns a mutable reference to one process-wide value, so a change affects every later parse and
// seal.
ZarnWebsiteQrConfig &ZarnWebsiteQrConfig::current()
{
    static ZarnWebsiteQrConfig c = builtIn();
    return c;
}

ZarnQrPairingPayload ZarnQrPairingPayload::parseQrUri(const QString &input, qint64 nowSeconds)
{
    const qint64 now = nowSecondsOr(nowSeconds);
    const ZarnWebsiteQrConfig &config = ZarnWebsiteQrConfig::current();
    const QString text = input.trimmed();
    if (text.isEmpty() || text.size() > kMaxQrText)
        refuse("INVALID_QR_PAIRING_URI");
    if (text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'))) {
        // The text limit counts UTF-16 units, and one unit takes at most three bytes in UTF-8, so
        // four times the limit leaves room for any text that passed the length check.
        const Json doc = parseBoundedJsonOrThrow<Json>(text.toUtf8(), std::size_t(kMaxQrText) * 4);
        if (!doc.is_object())
            refuse("INVALID_QR_PAIRING_URI");
        QMap<QString, QString> params;
        for (auto it = doc.begin(); it != doc.end(); ++it)
            params.insert(QString::fromStdString(it.key()), textOf(it.value()));
        refuseForbidden(params.keys());
        return fromParams(params, config.webOrigin(), now);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        refuse("INVALID_QR_PAIRING_URI");
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool ownLink = (scheme == QLatin1String("zarn") || scheme == QLatin1String("zarnwallet") || scheme == QLatin1String("zarn-qr"))
        && QStringList{QStringLiteral("pair"), QStringLiteral("login"), QStringLiteral("connect"), QStringLiteral("exchange"), QStringLiteral("v1")}
               .contains(host);
    const bool webLink = (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && isAcceptableWebOrigin(url, config);
    if (!ownLink && !webLink)
        refuse("INVALID_QR_PAIRING_URI");
    // The query is taken still escaped, so an escaped "&" inside a value does not split it and
    // formFields decodes each part just once.
    const QMap<QString, QString> params = formFields(url.query(QUrl::FullyEncoded));
    refuseForbidden(params.keys());
    return fromParams(params, webLink ? originOf(url) : config.webOrigin(), now, webLink);
}

// The common end of both input forms. It resolves aliases, fills in defaults and checks the
// result; whether the code is expired at this moment is left to the coordinator.
ZarnQrPairingPayload ZarnQrPairingPayload::fromParams(const QMap<QString, QString> &params, const QString &fallbackOrigin, qint64 now,
                                                      bool originFromLink)
{
    const ZarnWebsiteQrConfig &config = ZarnWebsiteQrConfig::current();
    // The first alias present wins even when its value is empty: "pid=" together with "sid=abc"
    // yields an empty id, which is refused further down.
    auto first = [&](std::initializer_list<const char *> keys) -> std::optional<QString> {
        for (const char *k : keys) {
            const auto it = params.find(QString::fromLatin1(k));
            if (it != params.end())
                return it.value().trimmed();
        }
        return std::nullopt;
    };
    const QString schema = first({"schema"}).value_or(QString());
    if (!schema.isEmpty() && schema != QLatin1String("ZARN_TRUST_QR_PAIRING/1") && schema != QLatin1String("ZARN_WEB_QR_LOGIN/1"))
        refuse("UNSUPPORTED_QR_SCHEMA");
    ZarnQrPairingPayload p;
    p.pairingId = first({"pid", "pairingId", "sessionId", "sid", "challenge", "token"}).value_or(QString());
    p.deviceId = first({"dev", "device", "deviceId"}).value_or(QStringLiteral("zarn-web-browser"));
    p.platform = first({"plat", "platform"}).value_or(QStringLiteral("web"));
    // No stand-in key: an approval sealed for a key nobody holds would still be listed.
    p.publicKey = first({"pub", "publicKey", "pubkey"}).value_or(QString());
    const QString network = first({"net", "network", "chain", "chain_id"}).value_or(QString()).toLower();
    if (network == QLatin1String("mainnet") || network == QLatin1String("zarn-mainnet"))
        refuse("MAINNET_QR_BLOCKED");
    // A missing network means the testnet, and the accepted spellings collapse into one name. Any
    // other name assigns nothing here and is left to the emptiness check below.
    if (network.isEmpty() || network == QLatin1String("testnet") || network == QLatin1String("zarn-testnet-lab-1")
        || network == QLatin1String("zarn-testnet-v1"))
        p.network = QStringLiteral("zarn-testnet-v1");
    // A web link's origin is the link's own: a parameter may only repeat it. Own links
    // and JSON may name the product's site (https, its domain or a subdomain).
    const QString given = first({"org", "origin"}).value_or(QString());
    p.origin = fallbackOrigin;
    if (!given.isEmpty()) {
        const QUrl url(given, QUrl::StrictMode);
        const bool bare = url.isValid() && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery() && !url.hasFragment();
        if (!bare || !isAcceptableWebOrigin(url, config) || (originFromLink && originOf(url) != fallbackOrigin))
            refuse("INVALID_QR_PAIRING_URI");
        p.origin = originOf(url);
    }
    p.issuedAt = timeOf(first({"iat"}).value_or(QString()), now);
    // The lifetime counts from the issue time, 60 seconds when absent: issued at 1000 with ttl 120
    // ends at 1120, without ttl at 1060. A usable "exp" replaces that result, yet an overflowing
    // ttl is refused even then.
    const auto ttl = integerOf(first({"ttl"}).value_or(QString()));
    // A lifetime past the end of time has no end this wallet can check: expired.
    qint64 fallbackExpiry = 0;
    if (__builtin_add_overflow(p.issuedAt, ttl ? *ttl : 60, &fallbackExpiry))
        refuse("QR_PAIRING_EXPIRED", Kind::State);
    p.expiresAt = timeOf(first({"exp"}).value_or(QString()), fallbackExpiry);
    if (p.pairingId.isEmpty() || p.deviceId.isEmpty() || p.publicKey.isEmpty() || p.network.isEmpty())
        refuse("MALFORMED_QR_PAIRING_FIELDS");
    // The approval shows the device and platform beside the origin, and the pairing id
    // travels into the session: a control or direction character in any of them could
    // make the origin read as another site's.
    for (const QString *shown : {&p.pairingId, &p.deviceId, &p.platform, &p.origin})
        if (!isFitToShow(*shown))
            refuse("UNSAFE_TEXT_IN_QR_PAYLOAD");
    // The QR may not choose its own lifetime: used ids live in memory only.
    qint64 window = 0;
    // The span is checked for overflow too, since both ends can come from the QR. A span exactly
    // as long as the configured maximum still passes.
    if (__builtin_sub_overflow(p.expiresAt, p.issuedAt, &window))
        refuse("QR_PAIRING_EXPIRED", Kind::State);
    if (window > config.maxWindowSeconds)
        refuse("MALFORMED_QR_PAIRING_FIELDS");
    return p;
}

// One instance for the process, so every caller checks against the same set of used ids.
ZarnQrPairingCoordinator &ZarnQrPairingCoordinator::shared()
{
    static ZarnQrPairingCoordinator c;
    return c;
}

// Forgets the used ids along with the sessions, so a pairing id claimed earlier can be claimed
// again afterwards.
void ZarnQrPairingCoordinator::reset()
{
    m_usedPairingIds.clear();
    m_sessions.clear();
}

// Parses, checks the time, then claims the id. Callers must pass a real time in seconds: the
// negative "use the clock" value is understood inside parseQrUri but not by the comparison here.
ZarnQrPairingPayload ZarnQrPairingCoordinator::approveScannedQrOnMobile(qint64 now, const QString &text)
{
    const ZarnQrPairingPayload p = ZarnQrPairingPayload::parseQrUri(text, now);
    // Both ends are inclusive, with five seconds of tolerance for a browser clock that runs ahead:
    // issued at 1000 and expiring at 1060, the code is accepted from 995 to 1060.
    if (p.expiresAt < now || now < p.issuedAt - 5)
        refuse("QR_PAIRING_EXPIRED", Kind::State);
    if (m_usedPairingIds.contains(p.pairingId))
        refuse("QR_PAIRING_ALREADY_USED", Kind::State);
    // Claimed last, so a refused scan does not use up its id. Once claimed it stays claimed even
    // if sealing fails later, and the user then needs a new QR.
    m_usedPairingIds.insert(p.pairingId);
    return p;
}

QCoro::Task<ZarnWebsiteQrSession> ZarnQrPairingCoordinator::approveWebsiteQrLoginOnMobile(QString accountId, qint64 now, QString text,
                                                                                           QString username)
{
    // Claimed before anything can wait, so two approvals of one QR cannot both pass.
    const ZarnQrPairingPayload payload = approveScannedQrOnMobile(now, text);
    ZarnWebsiteQrSession session = seal(payload, accountId, now, username);
    // Reached only when sealing succeeded, so a listed session has an envelope. Prepending keeps
    // the newest first.
    m_sessions.prepend(session);
    co_return session;
}

// Makes a one-time key pair, agrees a secret with the browser's public key, derives an AES-GCM key
// from it and encrypts the session record. It changes no coordinator state; the caller stores the
// result.
ZarnWebsiteQrSession ZarnQrPairingCoordinator::seal(const ZarnQrPairingPayload &payload, const QString &accountId, qint64 now,
                                                    const QString &username)
{
    const ZarnWebsiteQrConfig &config = ZarnWebsiteQrConfig::current();
    const auto peer = decodeKey(payload.publicKey);
    if (!peer || peer->size() != x25519::kKeyBytes)
        refuse("INVALID_EPHEMERAL_X25519_KEY");
    QByteArray ownPrivate = randomBytes(x25519::kKeyBytes);
    // Declared right after the buffer it refers to, so it is destroyed before that buffer, also
    // when a later step throws. The guards for the secret and the key follow the same order.
    vault_cipher::ScopedCleanse wipePrivate(ownPrivate);
    const auto ownPublic = x25519::publicKeyOf(ownPrivate);
    auto shared = x25519::sharedSecret(ownPrivate, *peer);
    if (!ownPublic || !shared)
        refuse("INVALID_EPHEMERAL_X25519_KEY");
    QByteArray secret = *shared;
    vault_cipher::ScopedCleanse wipeSecret(secret);
    // The browser must hash exactly these bytes in this order to reach the same key. Including the
    // pairing id gives each pairing its own key.
    QByteArray key = vault_cipher::sha256(config.kdfLabel + payload.pairingId.toUtf8() + "|" + secret);
    vault_cipher::ScopedCleanse wipeKey(key);
    const QByteArray nonce = randomBytes(vault_cipher::kNonceBytes);
    const QByteArray idBytes = randomBytes(10);
    // Ten random bytes encode to 16 characters, 14 once the padding is removed. They keep ids
    // distinct when two approvals fall in the same second.
    QString idText = b64(idBytes);
    idText.remove(QLatin1Char('='));
    const QString sessionId = QStringLiteral("web_") + QString::number(now) + QLatin1Char('_') + idText;

    // This record is the plaintext. The browser can read it only after decryption, and the GCM tag
    // covers its account, origin and the flags that deny transfers and signing.
    Json record = Json::object();
    record["schema"] = "ZARN_TRUST_WEBSITE_SESSION/1";
    record["sessionId"] = sessionId.toStdString();
    record["pairingId"] = payload.pairingId.toStdString();
    record["accountId"] = accountId.toStdString();
    record["username"] = username.toStdString();
    record["origin"] = payload.origin.toStdString();
    record["network"] = payload.network.toStdString();
    record["issuedAt"] = now;
    // Counted from the approval: approved at 1000, the session ends at 4600.
    record["expiresAt"] = now + kSessionSeconds;
    record["transferAuthorized"] = false;
    record["financialSigningAuthorized"] = false;
    record["emailRequired"] = false;
    record["smsRequired"] = false;
    // Authenticated but not encrypted. The envelope does not carry the device id, so the browser
    // must supply the same one it put in the QR, or the default name if it sent none; any
    // difference makes decryption fail.
    const QByteArray aad = config.aadLabel + payload.pairingId.toUtf8() + "|dev=" + payload.deviceId.toUtf8();
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, QByteArray::fromStdString(record.dump()), aad);

    // The envelope is readable without a key and carries what the browser needs to derive it: the
    // wallet's one-time public key, the nonce, and the ciphertext with its tag as a separate
    // field.
    Json envelope = Json::object();
    envelope["schema"] = "ZARN_TRUST_ENCRYPTED_QR_APPROVAL/1";
    envelope["pairingId"] = payload.pairingId.toStdString();
    envelope["mobileEphemeralPubB64"] = b64(*ownPublic).toStdString();
    envelope["nonceB64"] = b64(nonce).toStdString();
    envelope["ciphertextB64"] = b64(sealed.ciphertext).toStdString();
    envelope["macB64"] = b64(sealed.tag).toStdString();
    envelope["transferAuthorized"] = false;
    envelope["financialSigningAuthorized"] = false;

    // The stored session keeps the finished envelope and the fields for display, but neither the
    // private key nor the derived key.
    ZarnWebsiteQrSession s;
    s.sessionId = sessionId;
    s.pairingId = payload.pairingId;
    s.accountId = accountId;
    s.username = username;
    s.origin = payload.origin;
    s.deviceLabel = payload.deviceId;
    s.envelopeJson = QString::fromStdString(envelope.dump());
    return s;
}

// Returns copies in stored order, newest first; changing them does not affect the coordinator's
// own list.
QList<ZarnWebsiteQrSession> ZarnQrPairingCoordinator::listConnectedWebsiteSessions(const QString &accountId, bool includeRevoked) const
{
    QList<ZarnWebsiteQrSession> out;
    for (const auto &s : m_sessions)
        if (s.accountId == accountId && (includeRevoked || !s.revoked))
            out.append(s);
    return out;
}

// Marks the entry instead of removing it, so it can still be listed with includeRevoked. An
// already revoked session gives true again, an unknown id false.
bool ZarnQrPairingCoordinator::revokeWebsiteSession(const QString &sessionId)
{
    for (auto &s : m_sessions) {
        if (s.sessionId == sessionId) {
            s.revoked = true;
            return true;
        }
    }
    return false;
}

} // namespace zarn
