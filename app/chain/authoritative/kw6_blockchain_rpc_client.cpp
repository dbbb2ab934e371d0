/*
 * Finds a working endpoint of the test chain and carries GET and POST requests to it.
 * candidateBaseUrls lists the configured base URLs, discoverActiveEndpoint probes them for the
 * pinned chain identity, and _get and _post walk the list until a server gives a usable answer.
 * attempt sends a single request and first asks the gate whether the URL may be reached. The
 * methods share m_remembered, the last endpoint that worked, which goes to the front of the walk
 * and is cleared when it fails.
 */
#include "chain/authoritative/kw6_blockchain_rpc_client.h"

#include "chain/authoritative/kw6_documents.h"

#include "chain/endpoints/mtls_security_adapter.h"
#include "kw6_config.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "platform/bounded_json.h"

#include <QUrl>

#include <vector>

namespace zarn {

using Json = ZarnKw6BlockchainRpcClient::Json;
using kw6::decodeObject;
using kw6::valueOrNull;

ZarnGlobalNetworkProfile &ZarnGlobalNetworkProfile::shared()
{
    static ZarnGlobalNetworkProfile profile{ZarnNetworkProfileMode::privateTestnetLab,
                                            {QString::fromUtf8(build::kNetworkProfileUrl1), QString::fromUtf8(build::kNetworkProfileUrl2)}};
    return profile;
}

Kw6Config Kw6Config::builtIn()
{
    return {QString::fromUtf8(build::kKw6PinnedGenesis), QString::fromUtf8(build::kKw6LoopbackPrimary),
            QString::fromUtf8(build::kKw6LoopbackSecondary), QString::fromUtf8(build::kKw6HttpsUrl),
            QString::fromUtf8(build::kKw6TunnelEndpoint), QString::fromUtf8(build::kKw6ExtraUrl1),
            QString::fromUtf8(build::kKw6ExtraUrl2)};
}

Kw6Config &Kw6Config::current()
{
    static Kw6Config config = builtIn();
    return config;
}

ZarnKw6BlockchainRpcClient &ZarnKw6BlockchainRpcClient::shared()
{
    static ZarnKw6BlockchainRpcClient client;
    return client;
}

ZarnKw6BlockchainRpcClient::ZarnKw6BlockchainRpcClient(ZarnMtlsSecurityAdapter *gate) : m_gate(gate)
{
    (void)ZarnGlobalNetworkProfile::shared();
}

ZarnMtlsSecurityAdapter &ZarnKw6BlockchainRpcClient::gate() const { return m_gate ? *m_gate : ZarnMtlsSecurityAdapter::shared(); }

// Request paths start with "/", so a slash left at the end of the base would be doubled. One slash
// is removed at most.
QString ZarnKw6BlockchainRpcClient::_trimTrailingSlash(const QString &text)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t;
}

// The configured HTTPS URL wins if it has the https scheme and a host; otherwise the tunnel
// endpoint must pass the same test and gets the API path appended. A plain http value is dropped,
// not upgraded. An empty result means no proxy candidate.
QString ZarnKw6BlockchainRpcClient::derivedHttpsProxyUrl() const
{
    const auto &config = Kw6Config::current();
    auto httpsWithHost = [](const QString &text) {
        const QUrl url(text);
        return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
    };
    const QString configured = config.httpsUrl.trimmed();
    if (!configured.isEmpty()) {
        const QString trimmed = _trimTrailingSlash(configured);
        if (httpsWithHost(trimmed))
            return trimmed;
    }
    const QString tunnel = config.tunnelEndpoint.trimmed();
    if (tunnel.isEmpty())
        return {};
    const QString trimmed = _trimTrailingSlash(tunnel);
    if (httpsWithHost(trimmed))
        return trimmed + QStringLiteral("/api/v52/kw6");
    return {};
}

// List order is priority: discovery picks the first qualifying entry, so loopback servers win over
// the proxy, and the proxy over the extras.
QStringList ZarnKw6BlockchainRpcClient::candidateBaseUrls() const
{
    const auto &config = Kw6Config::current();
    QStringList list;
    for (const QString &loopback : {config.loopbackPrimary, config.loopbackSecondary})
        if (!loopback.isEmpty())
            list << loopback;
    const QString derived = derivedHttpsProxyUrl();
    if (!derived.isEmpty())
        list << derived;
    for (const QString &extra : {config.extraUrl1.trimmed(), config.extraUrl2.trimmed()})
        if (!extra.isEmpty())
            list << extra;
    return list;
}

QStringList ZarnKw6BlockchainRpcClient::_orderedCandidates() const
{
    const QStringList candidates = candidateBaseUrls();
    // A remembered endpoint that has left the configuration is ignored. With candidates A, B, C
    // and B remembered, the walk is B, A, C.
    if (!m_remembered || !candidates.contains(*m_remembered))
        return candidates;
    QStringList ordered{*m_remembered};
    for (const QString &c : candidates)
        if (c != *m_remembered)
            ordered << c;
    return ordered;
}

bool ZarnKw6BlockchainRpcClient::_isValidKw6Response(int status, const QByteArray &body)
{
    if (status == 200 || status == 201)
        return true;
    // A refusal counts as the chain's own answer if it carries the protocol marker; _get and _post
    // then return it instead of trying the next server. Callers must still check the status, since
    // a 400 can come back as an answer.
    if (status == 400 || status == 409)
        return body.contains("ZARN-RPC/1.0");
    return false;
}

namespace {

// Turns a value of another type into its JSON text, so a wrongly typed field fails the comparison
// in validateAuthoritativeIdentity instead of raising.
QString textOf(const Json &map, const char *key, const QString &absent)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return absent;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer() || it->is_number_unsigned() || it->is_number_float() || it->is_boolean())
        return QString::fromStdString(it->dump());
    return QString::fromStdString(it->dump());
}

} // namespace

// The mainnet test comes first, so a chain id containing "mainnet" gives MAINNET_BLOCKED rather
// than WRONG_CHAIN_ID_REJECTED. A missing mainnet_status counts as BLOCKED, but an empty string
// does not; a missing chain_id fails the id test. Case and outer blanks in the answer make no
// difference.
std::pair<bool, QString> ZarnKw6BlockchainRpcClient::validateAuthoritativeIdentity(const Json &map)
{
    const QString chain = textOf(map, "chain_id", {}).trimmed().toLower();
    const QString genesis = textOf(map, "genesis_hash", {}).trimmed().toLower();
    const QString mainnet = textOf(map, "mainnet_status", QStringLiteral("BLOCKED")).trimmed().toUpper();
    if (chain.contains(QLatin1String("mainnet")) || mainnet != QLatin1String("BLOCKED"))
        return {false, QStringLiteral("MAINNET_BLOCKED")};
    if (chain != QLatin1String(kKw6ChainId))
        return {false, QStringLiteral("WRONG_CHAIN_ID_REJECTED")};
    if (genesis != Kw6Config::current().pinnedGenesis.toLower())
        return {false, QStringLiteral("GENESIS_MISMATCH_FORBIDDEN")};
    return {true, {}};
}

// Has three outcomes: an answer with whatever HTTP status came, null with *transportError set for
// an invalid URL or a failed transfer, and null with the flag untouched when the gate refuses the
// URL. The flag pointer may be null; otherwise it must stay valid until the task ends.
QCoro::Task<std::optional<Kw6Answer>> ZarnKw6BlockchainRpcClient::attempt(QString baseUrl, QString path, QByteArray method,
                                                                         QByteArray body, std::chrono::milliseconds limit,
                                                                         bool *transportError)
{
    const QUrl url(baseUrl + path);
    if (!url.isValid()) {
        if (transportError)
            *transportError = true;
        co_return std::nullopt;
    }
    if (!gate().authorizeEndpoint(url).allowed())
        co_return std::nullopt;
    HttpRequest request;
    request.method = method;
    request.url = url;
    if (method == "POST") {
        request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
        request.body = std::move(body);
    }
    request.timeouts = HttpTimeouts::whole(limit);
    auto client = gate().createEffectiveHttpClient();
    const HttpResponse response = co_await client->send(std::move(request));
    // A refused redirect is passed on as an answer, so it does not count as a transport error and
    // does not by itself cause _get's second pass.
    if (!response.transportOk() && response.error != HttpError::RedirectRefused) {
        if (transportError)
            *transportError = true;
        co_return std::nullopt;
    }
    co_return Kw6Answer{response.status, response.body, baseUrl};
}

QCoro::Task<bool> ZarnKw6BlockchainRpcClient::probe(QString baseUrl, std::chrono::milliseconds timeout)
{
    // An exception would leave discoverActiveEndpoint's waiting loop before the later candidates
    // were heard.
    try {
        auto answer = co_await attempt(baseUrl, QStringLiteral("/v1/rpc/connection/status"), "GET", {}, timeout, nullptr);
        if (!answer || answer->status != 200)
            co_return false;
        const Json doc = parseBoundedJson<Json>(answer->body);
        co_return !doc.is_discarded() && doc.is_object() && validateAuthoritativeIdentity(doc).first;
    } catch (...) {
        co_return false; // a probe never raises
    }
}

QCoro::Task<std::optional<QString>> ZarnKw6BlockchainRpcClient::discoverActiveEndpoint(std::chrono::milliseconds timeout)
{
    const QStringList candidates = _orderedCandidates();
    if (candidates.isEmpty())
        co_return std::nullopt;
    // All probes run at once; the first qualifying one in list order wins.
    std::vector<QCoro::Task<bool>> probes;
    probes.reserve(candidates.size());
    for (const QString &c : candidates)
        probes.push_back(probe(c, timeout));
    std::optional<QString> chosen;
    // Waits for every probe even after one has qualified, so none is still using this client on
    // return; a silent server can thus cost the whole timeout. If A fails and B and C pass, B is
    // chosen even when C answered sooner.
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const bool ok = co_await probes[i];
        if (ok && !chosen)
            chosen = candidates[int(i)];
    }
    // Also clears the memory when no candidate qualified.
    m_remembered = chosen;
    co_return chosen;
}

QCoro::Task<bool> ZarnKw6BlockchainRpcClient::recoverConnection()
{
    m_remembered.reset();
    const auto found = co_await discoverActiveEndpoint(std::chrono::milliseconds(2500));
    co_return found.has_value();
}

// Walks the candidates up to twice and returns the first usable answer. The second pass, after 120
// ms, runs if a transport error was seen; when the servers all answered, say with status 500, one
// pass is the end. Chain identity is not checked here.
QCoro::Task<std::optional<Kw6Answer>> ZarnKw6BlockchainRpcClient::_get(QString path)
{
    for (int pass = 0; pass < 2; ++pass) {
        if (!m_remembered)
            co_await discoverActiveEndpoint(std::chrono::milliseconds(2000));
        bool sawTransportError = false;
        for (const QString &base : _orderedCandidates()) {
            bool transportError = false;
            auto answer = co_await attempt(base, path, "GET", {}, std::chrono::milliseconds(3500), &transportError);
            if (answer && _isValidKw6Response(answer->status, answer->body)) {
                m_remembered = base;
                co_return answer;
            }
            if (m_remembered == base)
                m_remembered.reset();
            sawTransportError = sawTransportError || transportError;
        }
        if (!sawTransportError || pass == 1)
            break;
        co_await Platform::clock().sleep(std::chrono::milliseconds(120));
    }
    co_return std::nullopt;
}

// Makes one pass without a retry. A server that timed out may still have processed the body before
// the next one receives it, so this suits requests that bear repeating; _postTo stays with one
// server.
QCoro::Task<std::optional<Kw6Answer>> ZarnKw6BlockchainRpcClient::_post(QString path, Json body)
{
    if (!m_remembered)
        co_await discoverActiveEndpoint(std::chrono::milliseconds(2000));
    const QByteArray text = QByteArray::fromStdString(body.dump());
    for (const QString &base : _orderedCandidates()) {
        auto answer = co_await attempt(base, path, "POST", text, std::chrono::milliseconds(5000), nullptr);
        if (answer && _isValidKw6Response(answer->status, answer->body)) {
            m_remembered = base;
            co_return answer;
        }
        if (m_remembered == base)
            m_remembered.reset();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Kw6Answer>> ZarnKw6BlockchainRpcClient::_postTo(QString baseUrl, QString path, Json body)
{
    const QByteArray text = QByteArray::fromStdString(body.dump());
    auto answer = co_await attempt(baseUrl, path, "POST", text, std::chrono::milliseconds(5000), nullptr);
    if (answer && _isValidKw6Response(answer->status, answer->body))
        co_return answer;
    co_return std::nullopt;
}

namespace {

Json unreachable()
{
    Json m;
    m["ok"] = false;
    m["connected"] = false;
    m["error_code"] = "KW6_RPC_UNREACHABLE";
    m["ledgerSource"] = kKw6LedgerSource;
    return m;
}

} // namespace

// The status document is required, the handshake document optional: without a 200 answer for it
// the result is still ok. Once received, though, it must pass the same identity check, or the
// connection is reported as failed. A 200 body that is no JSON object raises Kw6DecodingException.
QCoro::Task<Json> ZarnKw6BlockchainRpcClient::fetchAuthoritativeHandshake()
{
    if (!m_remembered && candidateBaseUrls().size() > 1)
        co_await discoverActiveEndpoint();
    const auto statusAnswer = co_await _get(QStringLiteral("/v1/rpc/connection/status"));
    if (!statusAnswer || statusAnswer->status != 200)
        co_return unreachable();
    const Json status = decodeObject(statusAnswer->body);
    const auto [ok, code] = validateAuthoritativeIdentity(status);
    if (!ok) {
        Json m;
        m["ok"] = false;
        m["connected"] = false;
        m["error_code"] = code.toStdString();
        m["chain_id"] = valueOrNull(status, "chain_id");
        m["genesis_hash"] = valueOrNull(status, "genesis_hash");
        m["expected_genesis_hash"] = Kw6Config::current().pinnedGenesis.toStdString();
        m["ledgerSource"] = kKw6LedgerSource;
        co_return m;
    }
    std::optional<Json> handshake;
    const auto handshakeAnswer = co_await _get(QStringLiteral("/v1/rpc/network/canonical-connection-handshake"));
    if (handshakeAnswer && handshakeAnswer->status == 200) {
        handshake = decodeObject(handshakeAnswer->body);
        const auto [hsOk, hsCode] = validateAuthoritativeIdentity(*handshake);
        if (!hsOk) {
            Json m;
            m["ok"] = false;
            m["connected"] = false;
            m["error_code"] = hsCode.toStdString();
            m["ledgerSource"] = kKw6LedgerSource;
            co_return m;
        }
    }
    Json m;
    m["ok"] = true;
    m["connected"] = true;
    // Empty if the handshake request failed on every candidate, since _get clears the memory as
    // candidates fail.
    m["endpoint"] = m_remembered.value_or(QString()).toStdString();
    for (const char *key : {"chain_id", "genesis_hash", "height", "state_root", "block_hash"})
        m[key] = valueOrNull(status, key);
    const Json authority = handshake ? valueOrNull(*handshake, "single_financial_authority") : Json();
    m["single_financial_authority"] = authority.is_null() ? Json("KW6_CANONICAL_LEDGER") : authority;
    // A constant is enough, as the identity check above lets through a value of BLOCKED or none.
    m["mainnet_status"] = "BLOCKED";
    m["ledgerSource"] = kKw6LedgerSource;
    co_return m;
}

// Works on UTF-8 bytes, so one character can give several escapes: "a é" becomes "a+%C3%A9".
// Unlike encodePathComponent it keeps "*" and escapes "~".
QString ZarnKw6BlockchainRpcClient::encodeQueryComponent(const QString &value)
{
    // Form encoding: unreserved characters stay, a blank becomes "+", the rest is %XX.
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.' || u == '*')
            out += c;
        else if (u == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return QString::fromLatin1(out);
}

// Escapes "/" as %2F, so a value stays one path segment, and a blank as %20, since "+" means a
// plus sign in a path.
QString ZarnKw6BlockchainRpcClient::encodePathComponent(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace zarn
