/*
 * Picks a sync relay from the configured addresses and exchanges JSON with it. The GET and POST
 * helpers both go through send, which walks the ordered candidates, asks the transport gate,
 * refuses cleartext to other machines and stops at the first reply with a JSON content type. That
 * base is kept in m_remembered and tried first next time; when nothing is remembered and no fixed
 * base is configured, a round of health probes can fill it beforehand. A failed exchange comes
 * back as a ZarnRelayOutcome without a reply, which relayOfflineCode turns into a code to report.
 */
#include "accounts/relay/cross_device_account_client.h"

#include "accounts/relay/relay_configuration.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "frame/seams/server_reachability.h"
#include "platform/bounded_json.h"

#include <QUrl>

namespace zarn {

using Json = ZarnCrossDeviceAccountClient::Json;

namespace {

constexpr char kTokenTransmissionForbidden[] = "HTTP_TOKEN_TRANSMISSION_FORBIDDEN";

// Matches by substring so that parameters do not matter: "application/json; charset=utf-8" passes,
// "application/problem+json" does not.
bool isJsonContentType(const QByteArray &value) { return value.toLower().contains("application/json"); }

bool isTimeOut(HttpError error)
{
    return error == HttpError::ConnectTimeout || error == HttpError::HeadTimeout || error == HttpError::BodyTimeout;
}

} // namespace

const ZarnMtlsValidationResult &relayTokenTransmissionForbidden()
{
    static const ZarnMtlsValidationResult r(
        false, QString::fromLatin1(kTokenTransmissionForbidden),
        QStringLiteral("Oturum tokenları şifresiz HTTP üzerinden gönderilemez; gerçek TLS/mTLS (HTTPS) zorunludur."));
    return r;
}

// Only the cleartext refusal keeps its own code; a refusal by the gate is reported as the offline
// code, like a relay that did not answer.
QString relayOfflineCode(const ZarnRelayOutcome &outcome, const QString &offline)
{
    if (outcome.refusalCode == QLatin1String(kTokenTransmissionForbidden))
        return outcome.refusalCode;
    return offline;
}

ZarnCrossDeviceAccountClient &ZarnCrossDeviceAccountClient::shared()
{
    static ZarnCrossDeviceAccountClient client;
    return client;
}

// The gate is held as a plain pointer and is not owned, so one passed in must outlive this client.
ZarnCrossDeviceAccountClient::ZarnCrossDeviceAccountClient(ZarnMtlsSecurityAdapter *gate, VaultKeyDerivation derive)
    : m_gate(gate ? gate : &ZarnMtlsSecurityAdapter::shared()), m_derive(derive ? std::move(derive) : defaultVaultKeyDerivation())
{
}

ZarnMtlsSecurityAdapter &ZarnCrossDeviceAccountClient::gate() const { return *m_gate; }

QStringList ZarnCrossDeviceAccountClient::candidateBaseUrls() const
{
    const auto &config = RelayConfiguration::current();
    const QString base = config.relayBaseUrl.trimmed();
    // A configured base stands alone: the loopback and extra relays are then no fallback for it.
    if (!base.isEmpty())
        return {ZarnKw6BlockchainRpcClient::_trimTrailingSlash(base)};
    QStringList list{ZarnKw6BlockchainRpcClient::_trimTrailingSlash(config.loopbackRelayUrl)};
    const QString extra = config.extraRelayUrl.trimmed();
    if (!extra.isEmpty())
        list << ZarnKw6BlockchainRpcClient::_trimTrailingSlash(extra);
    return list;
}

QStringList ZarnCrossDeviceAccountClient::_orderedCandidates() const
{
    const auto &config = RelayConfiguration::current();
    QStringList list = candidateBaseUrls();
    const QString extra = ZarnKw6BlockchainRpcClient::_trimTrailingSlash(config.extraRelayUrl);
    if (!extra.isEmpty() && config.relayBaseUrl.trimmed().isEmpty() && !list.contains(extra))
        list << extra;
    // The remembered base counts only while the configuration still lists it. With [loopback,
    // extra] and extra remembered, the result is [extra, loopback]; removing it first keeps it
    // from being tried twice.
    if (m_remembered && list.contains(*m_remembered)) {
        list.removeAll(*m_remembered);
        list.prepend(*m_remembered);
    }
    return list;
}

bool ZarnCrossDeviceAccountClient::isCleartextToRemote(const QUrl &url)
{
    return url.scheme().toLower() == QLatin1String("http") && !ZarnMtlsSecurityAdapter::_isLoopbackHost(url.host());
}

QCoro::Task<bool> ZarnCrossDeviceAccountClient::probe(QString baseUrl, std::chrono::milliseconds timeout)
{
    try {
        const QUrl url(baseUrl + QStringLiteral("/health"));
        // A base that no sender would use is not worth remembering.
        if (!url.isValid() || isCleartextToRemote(url))
            co_return false;
        HttpRequest request;
        request.url = url;
        request.timeouts = HttpTimeouts::whole(timeout);
        auto client = gate().createEffectiveHttpClient();
        const HttpResponse response = co_await client->send(std::move(request));
        if (!response.transportOk() || response.status != 200)
            co_return false;
        const auto doc = parseBoundedJson<nlohmann::json>(response.body);
        if (doc.is_discarded() || !doc.is_object())
            co_return false;
        // Only a JSON true counts as healthy; {"ok": 1} and {"ok": "true"} do not. The type is
        // tested first because get<bool>() throws on other types.
        const auto ok = doc.find("ok");
        co_return ok != doc.end() && ok->is_boolean() && ok->get<bool>();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> ZarnCrossDeviceAccountClient::discoverActiveRelayBaseUrl(std::chrono::milliseconds timeout)
{
    const QStringList candidates = _orderedCandidates();
    if (candidates.isEmpty())
        co_return std::nullopt;
    // All probes run at once; the earliest healthy candidate in list order wins.
    std::vector<QCoro::Task<bool>> probes;
    probes.reserve(std::size_t(candidates.size()));
    for (const QString &c : candidates)
        probes.push_back(probe(c, timeout));
    std::optional<QString> chosen;
    // Probe i belongs to candidate i. With the first candidate down and the next two healthy, the
    // second is chosen. The loop still awaits the rest, so the call lasts as long as its slowest
    // probe.
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const bool ok = co_await probes[i];
        if (ok && !chosen)
            chosen = candidates[qsizetype(i)];
    }
    // When no probe succeeds, an earlier remembered base stays in place.
    if (chosen)
        m_remembered = chosen;
    co_return chosen;
}

QCoro::Task<ZarnRelayOutcome> ZarnCrossDeviceAccountClient::send(QString pathAndQuery, QByteArray method, QByteArray body,
                                                                 std::chrono::milliseconds limit)
{
    ZarnRelayOutcome outcome;
    bool attempted = false;
    try {
        // The result is not needed here: discovery stores it in m_remembered, which
        // _orderedCandidates reads below. With a fixed base there is nothing to choose between, so
        // the probes are skipped.
        if (!m_remembered && RelayConfiguration::current().relayBaseUrl.trimmed().isEmpty())
            co_await discoverActiveRelayBaseUrl(std::chrono::milliseconds(2000));
        // The loop runs over its own copy of the list, so another call that changes m_remembered
        // during an await does not disturb it.
        for (const QString &base : _orderedCandidates()) {
            const QUrl url(base + pathAndQuery);
            if (!url.isValid())
                continue;
            const auto verdict = gate().authorizeEndpoint(url);
            if (!verdict.allowed()) {
                outcome.refusalCode = verdict.code();
                continue;
            }
            // This holds even for an endpoint the gate allowed. The gate is asked first, so its
            // code is the one kept when both would refuse.
            if (isCleartextToRemote(url)) {
                outcome.refusalCode = QString::fromLatin1(kTokenTransmissionForbidden);
                continue;
            }
            HttpRequest request;
            request.method = method;
            request.url = url;
            if (method == "POST") {
                request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
                // Copied rather than moved, because the next candidate needs the same body if this
                // one fails.
                request.body = body;
            }
            request.timeouts = HttpTimeouts::whole(limit);
            auto client = gate().createEffectiveHttpClient();
            // Set before the await, so that an exception thrown while sending still counts as a
            // failed attempt in the reachability report.
            attempted = true;
            HttpResponse response = co_await client->send(std::move(request));
            if (!response.transportOk()) {
                // Stays set while later candidates fail in other ways; only an accepted reply
                // clears it.
                if (isTimeOut(response.error))
                    outcome.timedOut = true;
                continue;
            }
            // An answer of another type, such as an HTML page, moves on to the next candidate. A
            // JSON error reply, say status 404 or 500, is accepted, and judging the status is left
            // to the caller.
            if (!isJsonContentType(response.header("content-type")))
                continue;
            m_remembered = base;
            outcome.reply = ZarnRelayReply{response.status, std::move(response.headers), std::move(response.body), base};
            // Clears what earlier candidates left behind, so a reply is never paired with a
            // refusal code or a timeout.
            outcome.refusalCode.clear();
            outcome.timedOut = false;
            ZarnServerReachability::instance().report(true);
            co_return outcome;
        }
    } catch (...) {
        // Nothing leaves the senders; the operation sees an unreachable relay.
    }
    // A request refused before it left (configuration) says nothing about the server.
    if (attempted)
        ZarnServerReachability::instance().report(false);
    co_return outcome;
}

QCoro::Task<ZarnRelayOutcome> ZarnCrossDeviceAccountClient::_getJson(QString pathAndQuery)
{
    co_return co_await send(std::move(pathAndQuery), "GET", {}, std::chrono::milliseconds(6000));
}

QCoro::Task<ZarnRelayOutcome> ZarnCrossDeviceAccountClient::_postJson(QString path, Json body, std::chrono::milliseconds timeout)
{
    // Strings in the body must be valid UTF-8: dump() throws on anything else, and it runs before
    // send and its catch block.
    QByteArray text = QByteArray::fromStdString(body.dump());
    co_return co_await send(std::move(path), "POST", std::move(text), timeout);
}

Json ZarnCrossDeviceAccountClient::decodeObject(const QByteArray &body)
{
    const Json doc = parseBoundedJson<Json>(body);
    // Unparsable text and well-formed values such as [] or null end in the same exception.
    if (doc.is_discarded() || !doc.is_object())
        throw ZarnRelayTypeError("relay reply is not a JSON object");
    return doc;
}

// Encodes the UTF-8 bytes of all but unreserved characters, so "a&b" becomes "a%26b" and cannot
// split the query. The result is plain ASCII.
QString ZarnCrossDeviceAccountClient::encodeQuery(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// Brings different spellings of a user name to one form: "IŞIK", "ışık" and "işik" all give
// "işik". The derivations declared in the header take a normalized name, so changing a rule here
// can change what they yield for an existing account.
QString ZarnCrossDeviceAccountClient::normalizeUsername(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Drops control characters, zero-width characters and the byte order mark. This comes
        // before trimming, since a trailing U+200B would otherwise shield the space in front of
        // it.
        if (u <= 0x1F || u == 0x7F || (u >= 0x200B && u <= 0x200D) || u == 0xFEFF)
            continue;
        s.append(c);
    }
    s = s.trimmed();
    struct Pair {
        const char16_t *from;
        const char16_t *to;
    };
    // Joins a base letter and its combining mark into one lower-case letter, so both ways of
    // typing it match. Pairs not listed here stay as two characters.
    static const Pair kComposed[] = {
        {u"I\u0307", u"i"}, {u"i\u0307", u"i"}, {u"C\u0327", u"ç"}, {u"c\u0327", u"ç"}, {u"G\u0306", u"ğ"},
        {u"g\u0306", u"ğ"}, {u"O\u0308", u"ö"}, {u"o\u0308", u"ö"}, {u"S\u0327", u"ş"}, {u"s\u0327", u"ş"},
        {u"U\u0308", u"ü"}, {u"u\u0308", u"ü"}, {u"E\u0301", u"é"}, {u"e\u0301", u"é"}, {u"A\u0301", u"á"},
        {u"a\u0301", u"á"}, {u"N\u0303", u"ñ"}, {u"n\u0303", u"ñ"},
    };
    for (const auto &p : kComposed)
        s.replace(QString::fromUtf16(p.from), QString::fromUtf16(p.to));
    // Must precede toLower(), which would turn U+0130 into "i" plus U+0307 and would leave the
    // dotless U+0131 as it is.
    s.replace(QChar(0x0130), QLatin1Char('i'));
    s.replace(QChar(0x0131), QLatin1Char('i'));
    s.replace(QLatin1Char('I'), QLatin1Char('i'));
    // Removes combining dots the table did not consume, for example the one after a dotless i,
    // which has just become a plain "i".
    s.remove(QChar(0x0307));
    return s.toLower();
}

} // namespace zarn
