/*
 * Checks how website pairing QR codes are parsed and how an approval is sealed and used up. The
 * parsing tests hand text and a fixed time to parseQrUri and compare the error code. The approval
 * tests go through the shared coordinator and open its envelope with WebsitePeer, which repeats
 * the key agreement, hashing and AES-GCM steps in OpenSSL, so both sides must agree byte for byte.
 * The coordinator, the configuration and the platform's clock and random source are process-wide,
 * so the fixture resets or restores them around each test and no used pairing id carries over.
 */
#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "mining/qr_pairing_coordinator.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

using namespace zarn;
using namespace zarn::test;

namespace {

// In seconds. Links below spell the same number out as iat=1767225600, and the expected session
// text repeats it, so a change here has to be made in those literals too.
constexpr qint64 kNow = 1'767'225'600; // 2026-01-01T00:00:00Z

// The website's side, written against OpenSSL directly: its ephemeral X25519 key.
struct WebsitePeer {
    // One fixed private key serves both publicKey and open, so an envelope sealed to publicKeyText
    // can be opened by the same object.
    QByteArray privateKey = QByteArray(32, '\x42');
    QByteArray publicKey() const
    {
        // OpenSSL works out the public half from the 32 raw private bytes. The key object belongs
        // to this function and is released before the return; n holds the buffer size going in and
        // the written length coming out.
        EVP_PKEY *k = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(privateKey.constData()), 32);
        QByteArray out(32, '\0');
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char *>(out.data()), &n);
        EVP_PKEY_free(k);
        return out;
    }
    // The base64url form without padding can stand in a query without escaping. The usual
    // alphabet's plus sign would not survive, since a plus is read as a blank there; 32 bytes give
    // 43 characters.
    QString publicKeyText() const { return QString::fromLatin1(publicKey().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)); }

    // Opens an approval envelope; nothing when anything does not verify.
    std::optional<QByteArray> open(const nlohmann::json &env, const QString &pairingId, const QString &deviceId, QByteArray aadFlip = {}) const
    {
        // Decodes one base64url text field of the envelope; padding at the end is optional for Qt,
        // so both forms are read.
        auto b = [&](const char *k) { return QByteArray::fromBase64(QByteArray::fromStdString(env[k].get<std::string>()), QByteArray::Base64UrlEncoding); };
        const QByteArray mobile = b("mobileEphemeralPubB64"), nonce = b("nonceB64"), ct = b("ciphertextB64"), tag = b("macB64");
        EVP_PKEY *own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(privateKey.constData()), 32);
        EVP_PKEY *peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(mobile.constData()), 32);
        EVP_PKEY_CTX *dctx = EVP_PKEY_CTX_new(own, nullptr);
        unsigned char secret[32];
        size_t sn = 32;
        // The steps must run in this order, and the first failure skips the rest. The result is
        // kept in a flag so that the context and both keys are released before either way out.
        const bool derived = EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer) == 1 && EVP_PKEY_derive(dctx, secret, &sn) == 1;
        EVP_PKEY_CTX_free(dctx);
        EVP_PKEY_free(peer);
        EVP_PKEY_free(own);
        if (!derived)
            return std::nullopt;
        // The labels are read from the live configuration when the envelope is opened. They have
        // to be the ones it was sealed with, or the key and the associated data come out
        // different.
        const ZarnWebsiteQrConfig c = ZarnWebsiteQrConfig::current();
        // For the pairing id p1 the hashed bytes are the label, then "p1|", then the 32 secret
        // bytes. The length is given explicitly because the secret may hold zero bytes, which
        // would end a C string early. Having the id in here ties the key to a single pairing.
        const QByteArray material = c.kdfLabel + pairingId.toUtf8() + "|" + QByteArray(reinterpret_cast<const char *>(secret), 32);
        unsigned char key[32];
        SHA256(reinterpret_cast<const unsigned char *>(material.constData()), size_t(material.size()), key);
        // For p1 and laptop this ends in "p1|dev=laptop". The value is rebuilt here from the
        // arguments and not taken from the envelope, so a wrong pairing id or device id makes the
        // tag check fail.
        QByteArray aad = c.aadLabel + pairingId.toUtf8() + "|dev=" + deviceId.toUtf8();
        // Only whether aadFlip is empty matters, not what it holds: one bit of the first byte is
        // turned over, which is enough to break the tag.
        if (!aadFlip.isEmpty())
            aad[0] = char(aad[0] ^ 1);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        // GCM encrypts like a stream cipher, so the plain text is exactly as long as the
        // ciphertext and needs no room for padding.
        QByteArray plain(ct.size(), '\0');
        int len = 0, fin = 0;
        // Key and nonce come first, then the associated data with no output buffer, then the
        // ciphertext, and the tag before the final call, which is the one that verifies it. No
        // nonce length is set, so GCM's default of 12 bytes applies.
        bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
            && EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()), int(aad.size())) == 1
            && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.data()), &len, reinterpret_cast<const unsigned char *>(ct.constData()),
                                 int(ct.size())) == 1
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char *>(tag.constData())) == 1
            && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.data()) + len, &fin) == 1;
        EVP_CIPHER_CTX_free(ctx);
        // The buffer is already filled before the tag has been checked, so its contents may only
        // leave this function when the final call succeeded.
        if (!ok)
            return std::nullopt;
        return plain;
    }
};

class QrPairing : public ::testing::Test {
protected:
    // The configuration is copied before a test can change it. Clock and random source are put in
    // place before the coordinator is reset, so every test starts with the same time and no known
    // pairing ids.
    void SetUp() override
    {
        saved = ZarnWebsiteQrConfig::current();
        Platform::setClock(clock);
        Platform::setRandom(std::make_shared<FakeRandomSource>(5));
        ZarnQrPairingCoordinator::shared().reset();
    }
    // Runs after a failed ASSERT as well. Without the restore, a switch set by one test, such as
    // allowLocalOrigins, would stay on for the tests after it.
    void TearDown() override
    {
        ZarnWebsiteQrConfig::current() = saved;
        ZarnQrPairingCoordinator::shared().reset();
        Platform::reset();
    }
    // Folds both outcomes into one string, the error's code or "OK", so a table can hold accepted
    // and refused inputs in one column. Parsing happens at kNow, which makes the lifetime rows
    // repeatable.
    QString code(const QString &text) const
    {
        try {
            ZarnQrPairingPayload::parseQrUri(text, kNow);
        } catch (const ZarnQrPairingError &e) {
            return e.code();
        }
        return QStringLiteral("OK");
    }
    ZarnWebsiteQrConfig saved;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC));
    WebsitePeer site;
};

} // namespace

TEST_F(QrPairing, LinksAndJsonParseOrAreRefusedWithTheirCode)
{
    const QString key = site.publicKeyText();
    const QString domain = ZarnWebsiteQrConfig::current().webDomain;
    // Origin and pairing id are compared for "OK" rows only, so refused rows leave them empty.
    struct Case {
        QString text;
        QString code;
        QString origin = {};
        QString pairingId = {};
    };
    // A zarn link without org gets the configured domain as its origin, while a web link keeps its
    // own host and port, as with 8443. Forbidden names match by exact case: "seed" is refused even
    // when null, "Seed" passes. A mainnet link without a pid still reports the network, so that
    // check comes before the one for missing fields. The row with iat and exp spans 86400 seconds,
    // far over the cap of 300.
    const std::vector<Case> cases = {
        {"zarn://pair?pid=p1&pub=" + key + "&net=testnet", "OK", "https://" + domain, "p1"},
        {"https://app." + domain + ":8443/login?pid=p2&pub=" + key, "OK", "https://app." + domain + ":8443", "p2"},
        {"zarn://pair?pid=a+b&pub=" + key, "OK", "https://" + domain, "a b"},
        {"zarn://wallet?pid=p&pub=" + key, "INVALID_QR_PAIRING_URI"},
        {R"({"pid":"p","pub":")" + key + R"(","seed":null})", "FORBIDDEN_SECRET_IN_QR_PAYLOAD"},
        {R"({"pid":"p","pub":")" + key + R"(","Seed":"x"})", "OK", "https://" + domain, "p"},
        {"zarn://pair?pid=p&pub=" + key + "&net=ZARN-MAINNET", "MAINNET_QR_BLOCKED"},
        {"zarn://pair?pub=" + key + "&net=mainnet", "MAINNET_QR_BLOCKED"},
        {"zarn://pair?pid=p&pub=" + key + "&net=devnet", "MALFORMED_QR_PAIRING_FIELDS"},
        {"zarn://pair?pid=p&pub=" + key + "&schema=OTHER/1", "UNSUPPORTED_QR_SCHEMA"},
        {"zarn://pair?pid=p&pub=" + key + "&mnemonic=x", "FORBIDDEN_SECRET_IN_QR_PAYLOAD"},
        // No stand-in key: an approval nobody can open is refused up front.
        {"zarn://pair?pid=p", "MALFORMED_QR_PAIRING_FIELDS"},
        {"zarn://pair?pid=p&pub=", "MALFORMED_QR_PAIRING_FIELDS"},
        // The origin is the link's own, never a prefix match or an override.
        {"https://192.168.evil.example/?pid=p&pub=" + key, "INVALID_QR_PAIRING_URI"},
        {"http://" + domain + "/?pid=p&pub=" + key, "INVALID_QR_PAIRING_URI"},
        {"https://localhost/?pid=p&pub=" + key, "INVALID_QR_PAIRING_URI"},
        {"https://" + domain + "/?pid=p&pub=" + key + "&origin=https://evil.example", "INVALID_QR_PAIRING_URI"},
        {"https://" + domain + "/?pid=p&pub=" + key + "&origin=https://" + domain, "OK", "https://" + domain, "p"},
        {"zarn://pair?pid=p&pub=" + key + "&org=https://evil.example", "INVALID_QR_PAIRING_URI"},
        {"zarn://pair?pid=p&pub=" + key + "&org=http://" + domain, "INVALID_QR_PAIRING_URI"},
        {"zarn://pair?pid=p&pub=" + key + "&org=https://shop." + domain, "OK", "https://shop." + domain, "p"},
        // The QR may not set its own lifetime beyond the window cap.
        {"zarn://pair?pid=p&pub=" + key + "&ttl=301", "MALFORMED_QR_PAIRING_FIELDS"},
        {"zarn://pair?pid=p&pub=" + key + "&ttl=300", "OK", "https://" + domain, "p"},
        {"zarn://pair?pid=p&pub=" + key + "&iat=1767225600&exp=1767312000", "MALFORMED_QR_PAIRING_FIELDS"},
        // A lifetime that runs past the largest time is no lifetime: expired, never wrapped.
        {"zarn://pair?pid=p&pub=" + key + "&ttl=9223372036854775807", "QR_PAIRING_EXPIRED"},
        {"zarn://pair?pid=p&pub=" + key + "&iat=9223372036854775807&ttl=9223372036854775000", "QR_PAIRING_EXPIRED"},
        {"[1]", "INVALID_QR_PAIRING_URI"},
        {"", "INVALID_QR_PAIRING_URI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(code(c.text), c.code);
        if (c.code == QLatin1String("OK")) {
            // Parsed a second time, since code() drops the payload. If an expected "OK" was
            // refused, this call throws and ends the test at that row.
            const auto p = ZarnQrPairingPayload::parseQrUri(c.text, kNow);
            EXPECT_EQ(p.origin, c.origin);
            EXPECT_EQ(p.pairingId, c.pairingId);
            // Holds for links that say net=testnet and for those that name no network, so the full
            // network name is also the default.
            EXPECT_EQ(p.network, QStringLiteral("zarn-testnet-v1"));
        }
    }
    // Local development origins only with the switch on.
    ZarnWebsiteQrConfig::current().allowLocalOrigins = true;
    EXPECT_EQ(code("http://192.168.1.20:8080/?pid=p&pub=" + key), QStringLiteral("OK"));
    EXPECT_EQ(code("http://127.0.0.1/?pid=p&pub=" + key), QStringLiteral("OK"));
    EXPECT_EQ(code("https://192.168.evil.example/?pid=p&pub=" + key), QStringLiteral("INVALID_QR_PAIRING_URI"));
}

// The approval shows the device and platform beside the origin: a control or direction
// character in a shown field (or the pairing id) is refused, in links and JSON alike.
TEST_F(QrPairing, ShownFieldsWithControlOrDirectionCharactersAreRefused)
{
    const QString key = site.publicKeyText();
    // Puts the key last, so a row spells out only the fields it is about.
    const auto link = [&](const QString &fields) { return "zarn://pair?" + fields + "&pub=" + key; };
    struct Case {
        QString text;
        QString code;
        QString device = {};
    };
    const std::vector<Case> cases = {
        {link("pid=p&dev=Firefox%E2%80%AEmoc.live"), "UNSAFE_TEXT_IN_QR_PAYLOAD"}, // right-to-left override
        {link("pid=p&dev=Fire%0Afox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},               // line feed
        {link("pid=p&dev=Fire%1B%5B2Jfox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},          // escape
        {link("pid=p&dev=Fire%00fox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},               // NUL
        {link("pid=p&dev=Fire%C2%85fox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},            // C1 next line
        {link("pid=p&dev=%E2%81%A6Firefox%E2%81%A9"), "UNSAFE_TEXT_IN_QR_PAYLOAD"}, // isolate
        {link("pid=p&dev=Fire%E2%80%8Bfox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},         // zero-width space
        {link("pid=p&dev=Firefox%E2%80%8F"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},         // right-to-left mark
        {link("pid=p&dev=Firefox&plat=linux%E2%80%AE"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},
        {link("pid=p%E2%80%AE1&dev=Firefox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},
        {link("pid=p%0A1&dev=Firefox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},
        {R"({"pid":"p","dev":"Firefox\u202eevil","pub":")" + key + R"("})", "UNSAFE_TEXT_IN_QR_PAYLOAD"},
        {R"({"pid":"p\u0000","pub":")" + key + R"("})", "UNSAFE_TEXT_IN_QR_PAYLOAD"},
        // Names that draw nothing, pile marks or stretch out with blanks.
        {link("pid=p&dev=%E3%85%A4%E3%85%A4%E3%85%A4"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},          // Hangul fillers
        {link("pid=p&dev=%EF%BE%A0%E1%85%9F"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},                   // halfwidth and choseong fillers
        {link("pid=p&dev=%E2%A0%80%E2%A0%80"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},                   // braille blanks
        {link("pid=p&dev=a%E3%80%80%E3%80%80%E3%80%80%E3%80%80b"), "UNSAFE_TEXT_IN_QR_PAYLOAD"}, // wide spaces
        {link("pid=p&dev=Z%CC%B6%CC%B6%CC%B6%CC%B6%CC%B6"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},      // five stacked marks
        {link("pid=p&dev=Fire%EE%80%80fox"), "UNSAFE_TEXT_IN_QR_PAYLOAD"},                     // private use
        // Names in any script, joiners and a blank at the ends are text.
        {link("pid=p&dev=%D9%85%D8%AA%D8%B5%D9%81%D8%AD"), "OK", QString::fromUtf8("متصفح")},
        {link("pid=p&dev=%F0%9F%91%A9%E2%80%8D%F0%9F%92%BB"), "OK", QString::fromUtf8("👩‍💻")},
        {link("pid=p&dev=Firefox%0A"), "OK", QStringLiteral("Firefox")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(code(c.text), c.code);
        if (c.code == QLatin1String("OK")) {
            // For the last row the trailing line feed is cut off and "Firefox" remains. The same
            // character in the middle, as in Fire%0Afox, is refused.
            EXPECT_EQ(ZarnQrPairingPayload::parseQrUri(c.text, kNow).deviceId, c.device);
        }
    }
    // The helper returns only the code, so the kind of the error is looked at here. The failure
    // after the call is needed because an accepted link would otherwise pass unnoticed.
    try {
        ZarnQrPairingPayload::parseQrUri(cases[0].text, kNow);
        ADD_FAILURE() << "accepted";
    } catch (const ZarnQrPairingError &e) {
        EXPECT_EQ(e.kind(), ZarnQrPairingError::Kind::Format);
    }
}

TEST_F(QrPairing, TheWindowCountsInSecondsWithFiveSecondsOfSkew)
{
    const QString key = site.publicKeyText();
    auto link = [&](const QString &extra) { return "zarn://pair?pid=w&pub=" + key + extra; };
    // An iat of 1767225600123 is taken as milliseconds and cut down to 1767225600 seconds.
    EXPECT_EQ(ZarnQrPairingPayload::parseQrUri(link("&iat=1767225600123"), kNow).issuedAt, kNow);
    // An iat of 0 counts as not given: the current time takes its place, and with no ttl or exp
    // the link lives for 60 seconds.
    const auto fresh = ZarnQrPairingPayload::parseQrUri(link("&iat=0"), kNow);
    EXPECT_EQ(fresh.issuedAt, kNow);
    EXPECT_EQ(fresh.expiresAt, kNow + 60);

    struct Case {
        qint64 at;
        QString extra;
        bool passes;
    };
    // Both ends are tested on either side of the limit. The last second still counts: +60 passes
    // and +61 does not, and with exp at +10 the same holds for +10 and +11. The skew helps only a
    // link issued ahead of the clock: 5 seconds ahead passes, 6 does not.
    const std::vector<Case> cases = {
        {kNow + 60, "&iat=1767225600", true}, {kNow + 61, "&iat=1767225600", false},
        {kNow, "&iat=1767225605", true},       {kNow, "&iat=1767225606", false},
        {kNow + 10, "&iat=1767225600&exp=1767225610", true}, {kNow + 11, "&iat=1767225600&exp=1767225610", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE((c.extra + " at +" + QString::number(c.at - kNow)).toStdString());
        // Each row gets its own pairing id, win0 onwards. A repeated one would be refused as
        // already used and hide what the window check says.
        const QString text = "zarn://pair?pid=win" + QString::number(n++) + "&pub=" + key + c.extra;
        try {
            ZarnQrPairingCoordinator::shared().approveScannedQrOnMobile(c.at, text);
            EXPECT_TRUE(c.passes);
        } catch (const ZarnQrPairingError &e) {
            EXPECT_FALSE(c.passes);
            EXPECT_EQ(e.code(), QStringLiteral("QR_PAIRING_EXPIRED"));
        }
    }
}

TEST_F(QrPairing, AnApprovalIsSealedForTheWebsiteAndEveryIdIsUsedOnce)
{
    auto &coordinator = ZarnQrPairingCoordinator::shared();
    const QString text = "zarn://pair?pid=p1&dev=laptop&pub=" + site.publicKeyText();
    const ZarnWebsiteQrSession s = runTask(coordinator.approveWebsiteQrLoginOnMobile(QStringLiteral("acc_1"), kNow, text, QStringLiteral("ayse")));
    // The pattern is anchored with \A and \z, because a plain $ would also match before a trailing
    // line feed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Aweb_\\d+_[A-Za-z0-9_-]{14}\\z")).match(s.sessionId).hasMatch()) << s.sessionId.toStdString();
    const auto env = nlohmann::json::parse(s.envelopeJson.toStdString());
    EXPECT_EQ(env["transferAuthorized"], false);
    EXPECT_EQ(env["financialSigningAuthorized"], false);
    const auto plain = site.open(env, QStringLiteral("p1"), QStringLiteral("laptop"));
    ASSERT_TRUE(plain);
    // Compared as text, so field order and the lack of blanks are part of what is fixed here. The
    // session runs for an hour, 1767225600 + 3600 = 1767229200, whatever the short lifetime of the
    // QR itself.
    const std::string expected = R"({"schema":"ZARN_TRUST_WEBSITE_SESSION/1","sessionId":")" + s.sessionId.toStdString()
        + R"(","pairingId":"p1","accountId":"acc_1","username":"ayse","origin":"https://)" + ZarnWebsiteQrConfig::current().webDomain.toStdString()
        + R"(","network":"zarn-testnet-v1","issuedAt":1767225600,"expiresAt":1767229200,"transferAuthorized":false,)"
          R"("financialSigningAuthorized":false,"emailRequired":false,"smsRequired":false})";
    EXPECT_EQ(plain->toStdString(), expected);
    EXPECT_FALSE(site.open(env, QStringLiteral("p1"), QStringLiteral("laptop"), "flip")) << "a changed associated data must not open";
    // Works on a copy and turns over one bit of the tag, leaving key, nonce and ciphertext as they
    // were, so a refusal can only come from the tag.
    auto tampered = env;
    QByteArray tag = QByteArray::fromBase64(QByteArray::fromStdString(env["macB64"].get<std::string>()), QByteArray::Base64UrlEncoding);
    tag[0] = char(tag[0] ^ 1);
    tampered["macB64"] = tag.toBase64(QByteArray::Base64UrlEncoding).toStdString();
    EXPECT_FALSE(site.open(tampered, QStringLiteral("p1"), QStringLiteral("laptop")));

    try {
        runTask(coordinator.approveWebsiteQrLoginOnMobile(QStringLiteral("acc_1"), kNow, text, QStringLiteral("ayse")));
        ADD_FAILURE() << "a second approval passed";
    } catch (const ZarnQrPairingError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("QR_PAIRING_ALREADY_USED"));
    }

    // A 31-byte key and a small-order key fail at the key and still use up the id.
    const QString shortKey = QString::fromLatin1(QByteArray(31, '\x09').toBase64(QByteArray::Base64UrlEncoding));
    const QString lowOrder = QString::fromLatin1(QByteArray(32, '\0').toBase64(QByteArray::Base64UrlEncoding));
    int attempt = 0;
    for (const QString &bad : {shortKey, lowOrder}) {
        SCOPED_TRACE(bad.toStdString());
        const QString badText = "zarn://pair?pid=k" + QString::number(attempt++) + "&pub=" + bad;
        // The two codes are expected in this order for one link. The first try fails at the key
        // and the second at the id, which shows that the id is recorded before the key is looked
        // at. The ids are k0 and k1, so the two keys do not disturb each other.
        for (const char *expectedCode : {"INVALID_EPHEMERAL_X25519_KEY", "QR_PAIRING_ALREADY_USED"}) {
            try {
                runTask(coordinator.approveWebsiteQrLoginOnMobile(QStringLiteral("acc_1"), kNow, badText, QStringLiteral("ayse")));
                ADD_FAILURE() << "approved";
            } catch (const ZarnQrPairingError &e) {
                EXPECT_EQ(e.code(), QString::fromLatin1(expectedCode));
            }
        }
    }
    // Only the first approval left a session: the repeated one and the four with bad keys added
    // nothing. The list is kept apart by account, so acc_2 sees none.
    EXPECT_EQ(coordinator.listConnectedWebsiteSessions(QStringLiteral("acc_1")).size(), 1);
    EXPECT_TRUE(coordinator.listConnectedWebsiteSessions(QStringLiteral("acc_2")).isEmpty());
    EXPECT_TRUE(coordinator.revokeWebsiteSession(s.sessionId));
    EXPECT_FALSE(coordinator.revokeWebsiteSession(QStringLiteral("web_0_nothing")));
    // A revoked session stays in the default list. Passing false as the second argument leaves
    // only the active ones, which is why that list is empty now.
    EXPECT_EQ(coordinator.listConnectedWebsiteSessions(QStringLiteral("acc_1")).size(), 1);
    EXPECT_TRUE(coordinator.listConnectedWebsiteSessions(QStringLiteral("acc_1"), false).isEmpty());
}
