/*
 * Opens, checks, renews and drops the device sessions in m_sessions. establish() compares the
 * password verifier and, where the account has an authenticator secret, a code from totpCode(),
 * then revokes the account's earlier sessions and appends a new one. validate() and refresh() find
 * that record by id and judge it from its flags and UTC stamps at the moment of the call, so no
 * timer runs. Changes to a session are marked with touchSession(), or takeChanges() would not
 * report them.
 */
#include "devnet/services/fake_sync_relay.h"
#include "devnet/services/fake_sync_relay_support.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

// Device sessions: one active device per account, authenticator codes, tokens.
namespace zarn::test {

using Json = FakeSyncRelay::Json;
using namespace relay;

namespace {

// Collects five bits per character and emits a byte once eight are there; fewer left at the end
// are dropped. "MY" gives 12 and 24, so the buffer is 408 with 10 bits, and 408 >> 2 is 102, the
// byte 'f'. A character outside the alphabet fails the whole input.
std::optional<QByteArray> base32Decode(const QString &input)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : input.toUpper()) {
        if (c == QLatin1Char('=') || c.isSpace())
            continue;
        const int v = alphabet.indexOf(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

QString FakeSyncRelay::totpCode(const QString &secretBase32, qint64 unixSeconds)
{
    const auto key = base32Decode(secretBase32);
    if (!key || key->isEmpty())
        return {};
    const quint64 counter = quint64(unixSeconds / 30);
    unsigned char msg[8];
    for (int i = 0; i < 8; ++i)
        msg[i] = static_cast<unsigned char>((counter >> (56 - 8 * i)) & 0xFF);
    unsigned char mac[20];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key->constData(), int(key->size()), msg, 8, mac, &len);
    // The low four bits give an offset of at most 15, so the four bytes read end at mac[18] at the
    // latest. Masking the first with 0x7F keeps the value below 2^31.
    const int offset = mac[19] & 0x0F;
    const quint32 bin = (quint32(mac[offset] & 0x7F) << 24) | (quint32(mac[offset + 1]) << 16) | (quint32(mac[offset + 2]) << 8)
        | quint32(mac[offset + 3]);
    return QStringLiteral("%1").arg(bin % 1000000, 6, 10, QLatin1Char('0'));
}

QString FakeSyncRelay::currentTotpCode(const QString &secretBase32)
{
    return totpCode(secretBase32, Platform::clock().nowUtc().toSecsSinceEpoch());
}

FakeSyncRelay::Session *FakeSyncRelay::findSession(const QString &sessionId)
{
    for (auto &s : m_sessions)
        if (s.sessionId == sessionId)
            return &s;
    return nullptr;
}

// Looks at the revoked flag alone, so a session past its idle lifetime is still returned until
// pruneSessions() drops it.
const FakeSyncRelay::Session *FakeSyncRelay::activeSession(const QString &accountKey) const
{
    const QString key = normalizeName(accountKey);
    for (const auto &s : m_sessions)
        if (s.accountKey == key && !s.revoked)
            return &s;
    return nullptr;
}

void FakeSyncRelay::expireAccessToken(const QString &sessionId)
{
    if (Session *s = findSession(sessionId)) {
        s->accessExpired = true;
        touchSession(sessionId);
    }
}

QString FakeSyncRelay::newToken(const char *prefix)
{
    // Bearer secrets: 32 bytes of the random source, nothing a client could count.
    return QString::fromLatin1(prefix) + QString::fromLatin1(Platform::random().bytes(32).toHex());
}

bool FakeSyncRelay::sessionExpired(const Session &s, qint64 nowMs)
{
    // Both limits are strict: a live session renewed exactly 30 days ago still counts, one
    // millisecond later it does not.
    return s.revoked ? nowMs - s.revokedAtMs > kRevokedSessionKeptMs : nowMs - s.renewedAtMs > kSessionIdleLifetimeMs;
}

void FakeSyncRelay::pruneSessions(qint64 nowMs)
{
    // A revoked session stays a day, so its device still learns why; an idle one goes.
    std::map<QString, int> kept;
    // establish() appends, so walking from the back meets an account's newest sessions first, and
    // the ninth one met is the first over the limit of eight. Revoked and expired ones take up
    // places too.
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) {
        const bool tooMany = ++kept[it->accountKey] > kMaxSessionsPerAccount;
        if (tooMany || sessionExpired(*it, nowMs)) {
            // Marked before the id is cleared, because the entry's name is built from it; the
            // empty id then tells erase_if what to drop.
            touchSession(it->sessionId);
            it->sessionId.clear();
        }
    }
    std::erase_if(m_sessions, [this](const Session &s) { return s.sessionId.isEmpty(); });
}

FakeResponse FakeSyncRelay::establish(const Json &body)
{
    auto refuse = [](int status, const char *code, const char *message) {
        return reply(Json{{"ok", false}, {"errorCode", code}, {"message", message}}, status);
    };
    const QString key = normalizeName(text(body, "accountId"));
    const QString deviceId = text(body, "deviceId");
    Account *a = findByKey(key);
    if (!a)
        return refuse(404, "ACCOUNT_NOT_FOUND", "Hesap bulunamadı.");
    if (deviceId.isEmpty())
        return refuse(400, "DEVICE_ID_REQUIRED", "Cihaz kimliği gerekli.");
    const QString verifier = text(body, "passwordVerifierB64");
    if (verifier.isEmpty() || verifier == QLatin1String(kOwnershipOnly) || a->authMode == QLatin1String(kOwnershipOnly)
        || verifier != text(a->record, "passwordVerifierB64"))
        return refuse(401, "PASSWORD_VERIFIER_REJECTED", "Kullanıcı adı veya şifre yanlış.");
    if (!a->totpSecretBase32.isEmpty()) {
        const QString code = text(body, "totpCode").trimmed();
        const qint64 now = Platform::clock().nowUtc().toSecsSinceEpoch();
        bool matched = false;
        // Accepts the neighbouring steps as well: at second 1000 the codes of steps 32, 33 and 34
        // match. The test for an empty code matters because totpCode() returns an empty string for
        // a secret it cannot decode.
        for (qint64 drift : {-30, 0, 30})
            matched = matched || (!code.isEmpty() && code == totpCode(a->totpSecretBase32, now + drift));
        if (!matched)
            return refuse(401, "TOTP_CODE_REJECTED", "Authenticator kodu geçersiz.");
    }
    const qint64 now = Platform::clock().nowUtcMs();
    qint64 epoch = 0;
    for (auto &s : m_sessions) {
        if (s.accountKey != key)
            continue;
        // Revoked sessions count here too, so with kept epochs 1 to 3 the new one gets 4, and with
        // none kept it gets 1.
        epoch = std::max(epoch, s.epoch);
        if (!s.revoked) {
            s.revoked = true; // one active device per account
            s.revokedAtMs = now;
            touchSession(s.sessionId);
        }
    }
    Session session;
    // The id comes from the persistent counter, hence the touch of "counters" below; a restart
    // that lost it could hand out the same id again.
    const int n = ++m_counter;
    session.sessionId = QStringLiteral("sess_") + QString::number(n);
    session.accountKey = key;
    session.deviceId = deviceId;
    session.accessToken = newToken("at_");
    session.refreshToken = newToken("rt_");
    session.epoch = epoch + 1;
    session.accessIssuedAtMs = now;
    session.renewedAtMs = now;
    m_sessions.push_back(session);
    touchSession(session.sessionId);
    touch("counters");
    // Runs after the append, so the new session counts towards the limit and, being last, is met
    // first and stays.
    pruneSessions(now);
    return reply(Json{{"ok", true},
                      {"sessionId", ss(session.sessionId)},
                      {"accessToken", ss(session.accessToken)},
                      {"refreshToken", ss(session.refreshToken)},
                      {"sessionEpoch", session.epoch}});
}

// Revocation is tested before expiry so the device gets the notice about the other login. A stale
// access token comes last and is the refusal with revoked false, which tells the device that
// refresh() can still help. A successful check does not extend the session.
FakeResponse FakeSyncRelay::validate(const Json &body)
{
    Session *s = findSession(text(body, "sessionId"));
    const qint64 now = Platform::clock().nowUtcMs();
    if (!s || s->accountKey != normalizeName(text(body, "accountId")) || s->deviceId != text(body, "deviceId"))
        return reply(Json{{"active", false}, {"code", "SESSION_NOT_FOUND"}, {"revoked", true}}, 401);
    if (s->revoked)
        return reply(Json{{"active", false},
                          {"code", "SESSION_REVOKED_BY_NEW_DEVICE"},
                          {"revoked", true},
                          {"securityNotice", ss(revocationNotice)}},
                     401);
    if (sessionExpired(*s, now))
        return reply(Json{{"active", false}, {"code", "SESSION_EXPIRED"}, {"revoked", true}, {"securityNotice", ss(expiryNotice)}}, 401);
    if (s->accessExpired || now - s->accessIssuedAtMs > kAccessTokenLifetimeMs || s->accessToken != text(body, "accessToken"))
        return reply(Json{{"active", false}, {"code", "ACCESS_TOKEN_EXPIRED"}, {"revoked", false}}, 401);
    return reply(Json{{"active", true}, {"sessionEpoch", s->epoch}, {"action", ss(text(body, "action"))}});
}

FakeResponse FakeSyncRelay::refresh(const Json &body)
{
    Session *s = findSession(text(body, "sessionId"));
    const qint64 now = Platform::clock().nowUtcMs();
    if (!s || s->accountKey != normalizeName(text(body, "accountId")) || s->deviceId != text(body, "deviceId") || s->revoked)
        return reply(Json{{"ok", false}, {"code", "REFRESH_TOKEN_REVOKED"}, {"securityNotice", ss(revocationNotice)}}, 401);
    if (sessionExpired(*s, now))
        return reply(Json{{"ok", false}, {"code", "SESSION_EXPIRED"}, {"securityNotice", ss(expiryNotice)}}, 401);
    if (s->refreshToken != text(body, "refreshToken"))
        return reply(Json{{"ok", false}, {"code", "REFRESH_TOKEN_INVALID"}}, 401);
    // The refresh token stays the same, so a device keeps using the one from establish(). Moving
    // renewedAtMs restarts the idle lifetime, and clearing accessExpired undoes
    // expireAccessToken().
    s->accessToken = newToken("at_");
    s->accessExpired = false;
    s->accessIssuedAtMs = now;
    s->renewedAtMs = now;
    touchSession(s->sessionId);
    return reply(Json{{"ok", true}, {"accessToken", ss(s->accessToken)}});
}

bool FakeSyncRelay::signedInAccountHolds(const QString &address) const
{
    const QString wanted = address.trimmed().toLower();
    if (wanted.isEmpty())
        return false;
    const qint64 now = Platform::clock().nowUtcMs();
    for (const Account &a : m_accounts) {
        QStringList own{text(a.record, "zarnAddress"), text(a.record, "publicZarnAddress")};
        if (const auto w = a.record.find("walletAddresses"); w != a.record.end() && w->is_object())
            own << text(*w, "ZARN");
        if (std::none_of(own.begin(), own.end(), [&](const QString &o) { return o.trimmed().toLower() == wanted; }))
            continue;
        // establish() stores the normalised form of whatever the client sent as accountId, so both
        // name and id are compared. A stale access token does not matter here, as the device can
        // still refresh.
        for (const Session &s : m_sessions)
            if ((s.accountKey == a.name || s.accountKey == normalizeName(a.accountId)) && !s.revoked && !sessionExpired(s, now))
                return true;
    }
    return false;
}

const FakeSyncRelay::Session *FakeSyncRelay::sessionOfToken(const QString &accessToken) const
{
    if (accessToken.isEmpty())
        return nullptr;
    const qint64 now = Platform::clock().nowUtcMs();
    // Same limits as validate(): a token is good up to and including 15 minutes (900000 ms) after
    // issue.
    for (const auto &s : m_sessions)
        if (s.accessToken == accessToken && !s.revoked && !s.accessExpired && !sessionExpired(s, now)
            && now - s.accessIssuedAtMs <= kAccessTokenLifetimeMs)
            return &s;
    return nullptr;
}

} // namespace zarn::test
