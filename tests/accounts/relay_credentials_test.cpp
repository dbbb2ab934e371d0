/*
 * Checks registration, sign-in on another device and the takeover of older local accounts against
 * a fake relay that records the requests it gets. A user name is normalised first; then name,
 * password and salt are derived into a verifier for the relay and a key for the encrypted
 * authenticator secret. Tests read the recorded requests to see what leaves the device, and
 * replace single routes to bring about failures. Such routes and any changed relay address stay in
 * force until they are cleared or set back, so the order of cases matters in places.
 */
#include "accounts/relay_test_support.h"

#include "wallet/keys/address_engine.h"

#include <openssl/evp.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// Letters outside ASCII make the test depend on the password being encoded as UTF-8 before it is
// derived.
const QString kPassword = QStringLiteral("Güçlü-Parola-42");

// PBKDF2-HMAC-SHA256 straight from OpenSSL, as a second implementation of the derivation.
QByteArray referencePbkdf2(const QByteArray &input, const QByteArray &salt, int iterations)
{
    // 32 bytes is the full output of SHA-256, so PBKDF2 needs a single block.
    QByteArray out(32, '\0');
    // Lengths are passed along because salts are raw bytes: the one used below starts with a zero
    // byte, which would end a C string.
    PKCS5_PBKDF2_HMAC(input.constData(), int(input.size()), reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                      iterations, EVP_sha256(), 32, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

using CredentialsTest = RelayFixture;

TEST(RelayUsernames, NormaliseToTheAccountKey)
{
    struct Case {
        QString typed;
        QString key;
    };
    // Each row needs another step: trimming, lower case with dotted and dotless i made one,
    // dropping invisible characters, and joining a letter with its combining mark, so that S with
    // a cedilla mark becomes ş. The blank inside "josé ñ" stays. A name made of control characters
    // alone ends up empty, which callers treat as no name.
    const std::vector<Case> cases = {
        {QStringLiteral("  ŞAHİN  "), QStringLiteral("şahin")},
        {QStringLiteral("Işık"), QStringLiteral("işik")}, // dotless ı and capital I both become i
        {QStringLiteral("IŞIK"), QStringLiteral("işik")},
        {QStringLiteral("ali\u200Bveli"), QStringLiteral("aliveli")}, // zero-width space dropped
        {QStringLiteral("S\u0327u\u0308kru\u0308"), QStringLiteral("şükrü")},
        {QStringLiteral("I\u0307pek"), QStringLiteral("ipek")},
        {QStringLiteral("Jose\u0301 N\u0303"), QStringLiteral("josé ñ")},
        {QStringLiteral("\u0001\u001F\u007F\uFEFF"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(ZarnCrossDeviceAccountClient::normalizeUsername(c.typed), c.key);
    }
    // The relay side (its own implementation) agrees.
    for (const auto &c : cases)
        EXPECT_EQ(FakeSyncRelay::normalizeName(c.typed), ZarnCrossDeviceAccountClient::normalizeUsername(c.typed)) << c.typed.toStdString();
}

TEST(RelayDerivations, MatchAnIndependentPbkdf2OverTheLabelledInput)
{
    // A fixed salt makes both derivations repeatable.
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const auto &config = RelayConfiguration::current();
    // The input is label, normalised name and password, joined by bars. The name is part of it, so
    // two users with the same password and salt still get different verifiers.
    const QByteArray verifierInput = (config.verifierLabel + QStringLiteral("|şahin|") + kPassword).toUtf8();
    EXPECT_EQ(ZarnCrossDeviceAccountClient::_deriveVerifierB64(kPassword, QStringLiteral("şahin"), salt),
              QString::fromLatin1(referencePbkdf2(verifierInput, salt, 60000).toBase64()));
    // The encryption key differs from the verifier in two ways, its label and a prefix before the
    // salt. The verifier goes to the relay, so it must not equal the key that opens the blob.
    const QByteArray totpInput = (config.totpKeyLabel + QStringLiteral("|şahin|") + kPassword).toUtf8();
    EXPECT_EQ(ZarnCrossDeviceAccountClient::_deriveTotpEncKey(kPassword, QStringLiteral("şahin"), salt),
              referencePbkdf2(totpInput, QByteArray("MOSA-BRIM-LUX-W9|") + salt, 60000));
    // Pins the lengths of the labels. They enter each derivation, so with another label a known
    // password would no longer lead to the stored verifier or open an existing blob.
    EXPECT_EQ(config.verifierLabel.size(), 8);
    EXPECT_EQ(config.totpKeyLabel.size(), 4);
}

TEST_F(CredentialsTest, RegisteredAccountComesBackOnAnotherDeviceWithItsAuthenticator)
{
    // The secret is typed in lower case with a blank at the end, so that the two stored forms can
    // be told apart below.
    const QString secret = registerAccount(QStringLiteral("acc_1"), QStringLiteral("Şahin"), kPassword, QStringLiteral("jbswy3dpehpk3pxp "));

    const auto registration = relay.requestsTo(QStringLiteral("/api/v1/account/register"));
    ASSERT_EQ(registration.size(), 1u);
    const auto body = registration[0].json();
    EXPECT_EQ(body["username"], "Şahin");
    // The relay's copy is trimmed and in upper case, while the encrypted blob keeps the text as it
    // was typed, as the login further down shows.
    EXPECT_EQ(body["serverTotpSecretBase32"], "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(body["balances"]["USDT"], 1200.0);
    EXPECT_EQ(body["settings"], nlohmann::json({{"easyMode", true}}));
    EXPECT_EQ(body["updatedAtEpochSec"], clock->nowUtc().toSecsSinceEpoch());
    EXPECT_FALSE(registration[0].body.contains(kPassword.toUtf8())) << "the password never leaves the device";
    // The blob is JSON text inside a JSON string, so it is parsed a second time.
    const auto blob = nlohmann::json::parse(body["encryptedTotpBlobJson"].get<std::string>());
    EXPECT_EQ(blob["version"], 1);
    EXPECT_EQ(blob["aad_bound"], true);
    // 16 bytes is the full length of the authentication tag.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(blob["mac"].get<std::string>())).size(), 16);

    // A second device: its own client, gate and store.
    ZarnMtlsSecurityAdapter otherGate;
    ZarnCrossDeviceAccountClient other(&otherGate);
    // Registered as "Şahin" and looked up as "şahin": both normalise to the same account key and
    // so lead to the same verifier.
    const auto verified = runTask(other.verifyCrossDeviceLogin(kPassword, QStringLiteral("şahin")));
    ASSERT_TRUE(verified.ok) << verified.message.value_or(QString()).toStdString();
    ASSERT_TRUE(verified.account);
    EXPECT_EQ(verified.account->accountId, QStringLiteral("acc_1"));
    EXPECT_EQ(verified.account->balances.value(QStringLiteral("ZARN")), 250.0);
    EXPECT_EQ(verified.totpSecretBase32, std::optional<QString>(QStringLiteral("jbswy3dpehpk3pxp ")));
    EXPECT_EQ(verified.passwordVerifierB64, std::optional<QString>(verified.account->passwordVerifierB64));

    auto storeB = std::make_shared<InMemorySecureStore>();
    // The guard gets its own store but shares gate and client with the second device, so nothing
    // from the first device can help it.
    ZarnSingleDeviceSessionGuard guardB(SecureKeyValueStore(storeB), &otherGate, &other);
    // The session takes the verifier that the login handed back, so the password is not needed
    // again. The code is computed from the normalised secret, the form the relay holds.
    const auto session = runTask(guardB.establishAfterPasswordAndTotp(QStringLiteral("ŞAHİN"), verified.passwordVerifierB64,
                                                                      FakeSyncRelay::currentTotpCode(QStringLiteral("JBFHX9CSUMMI2IFV"))));
    EXPECT_EQ(session.code(), QStringLiteral("SINGLE_DEVICE_SESSION_ESTABLISHED"));
    EXPECT_TRUE(session.mayProceed());
    Q_UNUSED(secret);
}

TEST_F(CredentialsTest, VerificationFailuresAreReportedNotThrown)
{
    registerAccount(QStringLiteral("acc_1"), QStringLiteral("ali"), kPassword);
    struct Case {
        const char *name;
        QString username;
        QString password;
        std::function<void(FakeSyncRelay &)> arrange;
        QString message;
    };
    // An empty function means that the relay answers as usual. A name made of a zero-width space
    // and a blank is empty after normalising and gets the same message as an empty password. Other
    // statuses appear in the message in brackets, and a page of HTML in place of JSON counts as
    // the server being offline.
    const std::vector<Case> cases = {
        {"wrong password", QStringLiteral("ali"), QStringLiteral("yanlış"), nullptr, QStringLiteral("Kullanıcı adı veya şifre yanlış.")},
        {"empty password", QStringLiteral("ali"), QString(), nullptr, QStringLiteral("Kullanıcı adı veya şifre boş olamaz.")},
        {"blank name", QStringLiteral("\u200B "), kPassword, nullptr, QStringLiteral("Kullanıcı adı veya şifre boş olamaz.")},
        {"unknown account", QStringLiteral("veli"), kPassword, nullptr, QStringLiteral("Hesap bulunamadı.")},
        {"salt lookup fails", QStringLiteral("ali"), kPassword,
         [](FakeSyncRelay &r) { r.routeJson("GET", QStringLiteral("/api/v1/account/salt"), {{"ok", false}}, 500); },
         QStringLiteral("Eşitleme sunucusu hatası (500).")},
        {"salt missing", QStringLiteral("ali"), kPassword,
         [](FakeSyncRelay &r) { r.routeJson("GET", QStringLiteral("/api/v1/account/salt"), {{"passwordSaltB64", ""}}); },
         QStringLiteral("Geçersiz hesap tuz verisi.")},
        {"verify fails", QStringLiteral("ali"), kPassword,
         [](FakeSyncRelay &r) { r.routeJson("POST", QStringLiteral("/api/v1/account/verify"), {{"ok", false}}, 502); },
         QStringLiteral("Doğrulama hatası (502).")},
        {"relay answers HTML", QStringLiteral("ali"), kPassword,
         [](FakeSyncRelay &r) { r.route("GET", QStringLiteral("/api/v1/account/salt"), [](const RecordedRequest &) { return FakeResponse::html(); }); },
         QStringLiteral("SYNC_SERVER_OFFLINE")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the route of the case before. If the failing salt lookup stayed in place, the
        // later verify case would stop at the salt and never reach its own step.
        relay.clearRoutes();
        if (c.arrange)
            c.arrange(relay);
        const auto r = runTask(client.verifyCrossDeviceLogin(c.password, c.username));
        EXPECT_FALSE(r.ok);
        // With value_or a missing message shows up as a mismatch instead of throwing out of the
        // test.
        EXPECT_EQ(r.message.value_or(QString()), c.message);
        EXPECT_FALSE(r.account);
    }
}

TEST_F(CredentialsTest, BlobBoundToAnotherUserNameDoesNotOpen)
{
    registerAccount(QStringLiteral("acc_1"), QStringLiteral("ali"), kPassword);
    const Json aliRecord = relay.account(QStringLiteral("ali"))->record;
    const QString blob = QString::fromStdString(aliRecord["encryptedTotpBlobJson"].get<std::string>());
    const QString salt = QString::fromStdString(aliRecord["passwordSaltB64"].get<std::string>());
    // A control: with the right name, password and salt the blob opens, so each failure below
    // comes from the one value that was changed.
    EXPECT_EQ(ZarnCrossDeviceAccountClient::_decryptTotpBlob(blob, kPassword, salt, QStringLiteral("ali")),
              std::optional<QString>(QStringLiteral("JBFHX9CSUMMI2IFV")));
    // The name goes into the key derivation, so the right password under another name yields no
    // secret.
    EXPECT_FALSE(ZarnCrossDeviceAccountClient::_decryptTotpBlob(blob, kPassword, salt, QStringLiteral("veli")));
    EXPECT_FALSE(ZarnCrossDeviceAccountClient::_decryptTotpBlob(blob, QStringLiteral("başka"), salt, QStringLiteral("ali")));

    // A relay that hands veli a record carrying ali's blob under veli's name.
    registerAccount(QStringLiteral("acc_2"), QStringLiteral("veli"), kPassword);
    Json forged = relay.account(QStringLiteral("veli"))->record;
    forged["encryptedTotpBlobJson"] = aliRecord["encryptedTotpBlobJson"];
    // The salt is taken over along with the blob, and both accounts share one password, so the
    // name is the one thing left that can stop the blob from opening.
    forged["passwordSaltB64"] = aliRecord["passwordSaltB64"];
    // The record keeps the order of its keys, whereas the route takes plain JSON; writing it out
    // and parsing it again converts one into the other.
    relay.routeJson("POST", QStringLiteral("/api/v1/account/verify"), nlohmann::json::parse(Json{{"ok", true}, {"account", forged}}.dump()));
    const auto r = runTask(client.verifyCrossDeviceLogin(kPassword, QStringLiteral("veli")));
    // The relay said the login was fine, yet it fails as a whole when the blob cannot be opened,
    // instead of going on without the authenticator secret.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.value_or(QString()), QStringLiteral("Şifreli Authenticator anahtarı çözülemedi."));
}

TEST_F(CredentialsTest, ReservationAndRegistrationOutcomes)
{
    // Nothing is left of this name after normalising, so the answer is "not available" and, as the
    // next line shows, no request is sent.
    EXPECT_EQ(runTask(client.isUsernameAvailableRemotely(QStringLiteral("\u0001\u0002"))), std::optional<bool>(false));
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v1/account/available")).size(), 0u);
    EXPECT_EQ(runTask(client.isUsernameAvailableRemotely(QStringLiteral("Ayşe"))), std::optional<bool>(true));

    const auto invalid = runTask(client.reserveUsernameAtomically(QStringLiteral("acc_1"), QStringLiteral("\u200B")));
    EXPECT_EQ(invalid.error.value_or(QString()), QStringLiteral("Geçersiz kullanıcı adı."));
    // A bad name sets none of the three flags, so callers must look at the error text as well.
    EXPECT_FALSE(invalid.reserved || invalid.alreadyTaken || invalid.offline);

    EXPECT_TRUE(runTask(client.reserveUsernameAtomically(QStringLiteral(" acc_1 "), QStringLiteral(" Ayşe "))).reserved);
    // Both values are trimmed before they are sent, but the name keeps its capital letter.
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v1/account/reserve"))[0].json(), nlohmann::json({{"accountId", "acc_1"}, {"username", "Ayşe"}}));
    // The reservation was made for "Ayşe", and "AYŞE" falls on the same key, so it is taken now.
    EXPECT_EQ(runTask(client.isUsernameAvailableRemotely(QStringLiteral("AYŞE"))), std::optional<bool>(false));

    const auto taken = runTask(client.reserveUsernameAtomically(QStringLiteral("acc_2"), QStringLiteral("ayşe")));
    EXPECT_TRUE(taken.alreadyTaken);
    EXPECT_EQ(taken.error.value_or(QString()), QStringLiteral("Bu kullanıcı adı başka bir cihazda zaten alınmış."));

    // The name is still held by acc_1, so a registration under another account id has to be
    // refused, and nothing counts as synced.
    const auto clash = runTask(client.registerCrossDeviceAccount(QStringLiteral("acc_2"), kPassword, {}, {}, QStringLiteral("Ayşe")));
    EXPECT_TRUE(clash.usernameTaken);
    EXPECT_FALSE(clash.synced);

    // No authenticator yet: nothing plain is sent and the blob holds the empty text.
    const auto plain = runTask(client.registerCrossDeviceAccount(QStringLiteral("acc_3"), kPassword, {}, QStringLiteral("  "), QStringLiteral("can")));
    EXPECT_TRUE(plain.synced);
    const auto body = relay.requestsTo(QStringLiteral("/api/v1/account/register")).back().json();
    EXPECT_FALSE(body.contains("serverTotpSecretBase32"));
    const auto verified = runTask(client.verifyCrossDeviceLogin(kPassword, QStringLiteral("can")));
    EXPECT_TRUE(verified.ok);
    // The two blanks come back as typed, so a caller must not take a secret that is present for
    // one that is usable.
    EXPECT_EQ(verified.totpSecretBase32, std::optional<QString>(QStringLiteral("  ")));

    // Replaces the register route, so this request gets the status 500 whatever the account looks
    // like.
    relay.routeJson("POST", QStringLiteral("/api/v1/account/register"), {{"ok", false}}, 500);
    const auto broken = runTask(client.registerCrossDeviceAccount(QStringLiteral("acc_4"), kPassword, {}, {}, QStringLiteral("deniz")));
    EXPECT_EQ(broken.error.value_or(QString()), QStringLiteral("Hesap eşitleme hatası (HTTP 500)."));
}

TEST_F(CredentialsTest, RemoteVerifierErrorsAreCodes)
{
    registerAccount(QStringLiteral("acc_1"), QStringLiteral("ali"), kPassword);
    struct Case {
        const char *name;
        QString username;
        QString password;
        // Takes no relay argument, as one of the cases changes the configuration instead of a
        // route.
        std::function<void()> arrange;
        QString error;
    };
    // This call reports fixed codes where the login above gives sentences for the user. The status
    // becomes part of the code, as in SYNC_SERVER_HTTP_503. The offline case has to stay last,
    // because clearing the routes does not bring back the relay address it changes.
    const std::vector<Case> cases = {
        {"empty", QStringLiteral(" "), kPassword, nullptr, QStringLiteral("ACCOUNT_OR_PASSWORD_EMPTY")},
        {"unknown", QStringLiteral("zeki"), kPassword, nullptr, QStringLiteral("ACCOUNT_NOT_FOUND")},
        {"server error", QStringLiteral("ali"), kPassword,
         [this] { relay.routeJson("GET", QStringLiteral("/api/v1/account/salt"), {{"ok", false}}, 503); }, QStringLiteral("SYNC_SERVER_HTTP_503")},
        {"no salt", QStringLiteral("ali"), kPassword, [this] { relay.routeJson("GET", QStringLiteral("/api/v1/account/salt"), {{"ok", true}}); },
         QStringLiteral("INVALID_ACCOUNT_SALT")},
        {"offline", QStringLiteral("ali"), kPassword, [this] { configure([](RelayConfiguration &c) { c.relayBaseUrl = QStringLiteral("http://127.0.0.1:1"); }); },
         QStringLiteral("SYNC_SERVER_OFFLINE")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        relay.clearRoutes();
        if (c.arrange)
            c.arrange();
        const auto r = runTask(client.derivePasswordVerifierForRemoteAccount(c.password, c.username));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.value_or(QString()), c.error);
    }
    relay.clearRoutes();
    // Points the client at the running relay again; until then each request would still go to the
    // dead address.
    configure([this](RelayConfiguration &c) { c.relayBaseUrl = relay.baseUrl().toString(); });
    const auto ok = runTask(client.derivePasswordVerifierForRemoteAccount(kPassword, QStringLiteral("ALİ")));
    ASSERT_TRUE(ok.ok);
    // The salt comes from the relay, so name and password alone lead to the verifier stored at
    // registration. "ALİ" with its dotted capital normalises to "ali".
    EXPECT_EQ(ok.passwordVerifierB64.value_or(QString()), QString::fromStdString(relay.account(QStringLiteral("ali"))->record["passwordVerifierB64"].get<std::string>()));
}

class LegacyReconciliationTest : public RelayFixture {
protected:
    // The well-known BIP-39 sample phrase of twelve words, whose last word makes the checksum
    // right.
    QString phrase() const
    {
        return QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    }
};

TEST_F(LegacyReconciliationTest, WithPasswordTheAccountSignsInAfterwards)
{
    // The password given as the last argument decides the mode: with it the record gets a salt and
    // a real verifier beside the proof of ownership.
    const auto r = runTask(client.reconcileLegacyLocalAccount(QStringLiteral("acc_7"), phrase(), QStringLiteral("Eski"), kPassword));
    ASSERT_TRUE(r.ok) << r.status.toStdString();
    EXPECT_EQ(r.status, QStringLiteral("RECONCILED_WITH_PASSWORD"));
    const auto body = relay.requestsTo(QStringLiteral("/api/v1/account/reconcile-legacy"))[0].json();
    EXPECT_EQ(body["authMode"], "PASSWORD_AND_ED25519");
    // The salt travels as Base64 and decodes to 16 bytes.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["passwordSaltB64"].get<std::string>())).size(), 16);
    EXPECT_TRUE(ZarnAddressEngine::isValidCanonicalAddress(QString::fromStdString(body["publicZarnAddress"].get<std::string>())));

    // Reconciled as "Eski" and signed in as "eski", again by way of the normalised name.
    const auto verified = runTask(client.verifyCrossDeviceLogin(kPassword, QStringLiteral("eski")));
    EXPECT_TRUE(verified.ok);
    EXPECT_FALSE(verified.totpSecretBase32) << "a reconciled record has no authenticator blob";
}

TEST_F(LegacyReconciliationTest, OwnershipOnlyIsNeverAPasswordVerifier)
{
    // No password is given here, so the salt stays empty and a fixed marker stands where the
    // verifier would be.
    const auto r = runTask(client.reconcileLegacyLocalAccount(QStringLiteral("acc_8"), phrase(), QStringLiteral("sahip")));
    ASSERT_TRUE(r.ok) << r.status.toStdString();
    const auto body = relay.requestsTo(QStringLiteral("/api/v1/account/reconcile-legacy"))[0].json();
    EXPECT_EQ(body["passwordSaltB64"], "");
    EXPECT_EQ(body["passwordVerifierB64"], "ED25519_OWNERSHIP_ONLY");
    EXPECT_EQ(body["authMode"], "ED25519_OWNERSHIP_ONLY");

    // The ownership marker opens neither a verification nor a session.
    const auto verify = relay.requestsTo(QStringLiteral("/api/v1/account/verify")).size();
    // Tries the marker itself as the password. The number of verify requests is taken beforehand,
    // so the next line can show that none was added.
    EXPECT_FALSE(runTask(client.verifyCrossDeviceLogin(QStringLiteral("ED25519_OWNERSHIP_ONLY"), QStringLiteral("sahip"))).ok);
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v1/account/verify")).size(), verify) << "an empty salt stops before verify";
    auto store = std::make_shared<InMemorySecureStore>();
    auto guard = newGuard(store);
    // Goes past the login and hands the marker over as a verifier. It equals the stored text
    // exactly, so a plain comparison would let it through; it still has to be rejected.
    const auto session = runTask(guard->establishAfterPasswordAndTotp(QStringLiteral("sahip"), QStringLiteral("ED25519_OWNERSHIP_ONLY"), {}));
    EXPECT_FALSE(session.allowed());
    EXPECT_EQ(session.code(), QStringLiteral("PASSWORD_VERIFIER_REJECTED"));
}

TEST_F(LegacyReconciliationTest, FailuresMapToTheirCodes)
{
    struct Case {
        const char *name;
        QString accountId;
        QString phrase;
        std::function<void()> arrange;
        QString status;
    };
    // Blank input is refused with one code, whether phrase or account id is missing. If the relay
    // names an error, that name is passed on; otherwise the status is used, as in
    // CHALLENGE_HTTP_400. A reply without the nonce has a code of its own. The case with the dead
    // address comes last, as nothing sets the address back afterwards.
    const std::vector<Case> cases = {
        {"no phrase", QStringLiteral("acc_9"), QStringLiteral("  "), nullptr, QStringLiteral("INVALID_INPUT")},
        {"no account id", QStringLiteral(" "), phrase(), nullptr, QStringLiteral("INVALID_INPUT")},
        {"challenge refused", QStringLiteral("acc_9"), phrase(),
         [this] { relay.routeJson("POST", QStringLiteral("/api/v1/account/reconcile-legacy/challenge"), {{"ok", false}, {"error", "RATE_LIMITED"}}, 429); },
         QStringLiteral("RATE_LIMITED")},
        {"challenge refused without error", QStringLiteral("acc_9"), phrase(),
         [this] { relay.routeJson("POST", QStringLiteral("/api/v1/account/reconcile-legacy/challenge"), {{"ok", false}}, 400); },
         QStringLiteral("CHALLENGE_HTTP_400")},
        {"challenge without nonce", QStringLiteral("acc_9"), phrase(),
         [this] { relay.routeJson("POST", QStringLiteral("/api/v1/account/reconcile-legacy/challenge"), {{"ok", true}, {"challengeId", "c"}}); },
         QStringLiteral("INVALID_CHALLENGE_RESPONSE")},
        {"unreadable reply", QStringLiteral("acc_9"), phrase(),
         [this] {
             // The reply is valid JSON with status 200 but an array, so the failure lies in its
             // shape and neither in the transport nor in the parsing.
             relay.route("POST", QStringLiteral("/api/v1/account/reconcile-legacy/challenge"),
                         [](const RecordedRequest &) { return FakeResponse::text("[1,2]", 200, "application/json"); });
         },
         QStringLiteral("RECONCILIATION_ERROR")},
        {"relay down", QStringLiteral("acc_9"), phrase(),
         [this] { configure([](RelayConfiguration &c) { c.relayBaseUrl = QStringLiteral("http://127.0.0.1:1"); }); },
         QStringLiteral("SERVER_UNREACHABLE")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the challenge route of the case before, so each case meets just the failure it
        // sets up.
        relay.clearRoutes();
        if (c.arrange)
            c.arrange();
        const auto r = runTask(client.reconcileLegacyLocalAccount(c.accountId, c.phrase, QStringLiteral("eski")));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, c.status);
    }
}

} // namespace
} // namespace zarn::test
