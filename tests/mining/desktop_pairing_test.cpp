/*
 * Tests that a wallet pairs with a desktop page by QR link, signs for it while the session stands,
 * and lets no secret out to the web page. A link is parsed into a challenge and a nonce,
 * approvePairing turns these into a session, and signEnvelopeForDesktop signs under that session's
 * id until it expires or is revoked. sessionKeyLookup hands the session's public key to the swap
 * bridge, which checks signatures with it. Fixture tests install a fake platform clock, so a
 * session ages when a test advances that clock.
 */
#include <gtest/gtest.h>

#include "dex_config.h"
#include "fakes/fake_clock.h"
#include "markets/engine_errors.h"
#include "lab/outbound_rpc_query_guard.h"
#include "mining/mobile_desktop_pairing_controller.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <openssl/evp.h>

using namespace zarn;
using namespace zarn::test;

namespace {

using Json = nlohmann::ordered_json;

// Turns the parser's outcome into text, so one table can hold refusals and successes alike: "OK"
// when nothing is thrown, otherwise the error's message. An exception of another type is not
// caught here and fails the test.
QString refusal(const QString &link)
{
    try {
        ZarnMobileDesktopPairingController::parseQrPairingUri(link);
    } catch (const EngineError &e) {
        return e.message();
    }
    return QStringLiteral("OK");
}

QString link(const QString &query) { return QStringLiteral("zarnwallet://exchange/connect?") + query; }

class DesktopPairing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Session expiry is checked to a single microsecond below, so the wall clock has to carry
        // microseconds. TearDown resets the platform so that the next test does not inherit this
        // clock.
        clock->setMicrosecondWall(true);
        Platform::setClock(clock);
    }
    void TearDown() override { Platform::reset(); }

    ZarnUnsignedNativeDexEnvelope envelope(const QString &nonce, const QString &wallet = QString::fromLatin1(ZarnMobileDesktopPairingController::kLabWalletAddress))
    {
        Json payload = Json::object();
        payload["pool_id"] = "pool_zarn_usdt";
        payload["amount_in_units"] = 100000000;
        return ZarnUnsignedNativeDexEnvelope::create(QStringLiteral("SWAP"), wallet, QStringLiteral("zarn-testnet-lab-1"), nonce, payload);
    }
    // A successful call uses up its nonce, so callers pass a new one each time unless the replay
    // itself is under test.
    QString signCode(ZarnMobileDesktopPairingController &c, const QString &nonce, const QString &session)
    {
        try {
            runTask(c.signEnvelopeForDesktop(key, envelope(nonce), session));
        } catch (const EngineError &e) {
            return e.message();
        }
        return QStringLiteral("SIGNED");
    }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<const ZarnEd25519KeyPair> key = std::make_shared<ZarnEd25519KeyPair>(std::vector<std::uint8_t>(32, 0x11));
};

} // namespace

TEST(DesktopPairingLink, ChecksComeInTheirOrderWithTheirCodes)
{
    struct Case {
        QString link;
        QString expected;
    };
    // Key names are compared whole, trimmed and without regard to case: "Private_Key%20" decodes
    // to "Private_Key " and is refused, with the message keeping the name as sent, while
    // "private_key_exported" passes. The fee has to be exactly 8; an empty or absent value gets
    // the same code as a wrong one. For autoExecute, "TRUE" is refused in capitals too, and "yes"
    // does not count as true. A challenge of one encoded space counts as missing.
    const std::vector<Case> cases = {
        {link("challenge=c&nonce=n&feeBps=8"), "OK"},
        {link("challenge=c&nonce=n&feeBps=7"), "PROTOCOL_FEE_IMMUTABLE_0_08_PCT"},
        {link("challenge=c&nonce=n&feeBps=9"), "PROTOCOL_FEE_IMMUTABLE_0_08_PCT"},
        {link("challenge=c&nonce=n&feeBps=8.5"), "PROTOCOL_FEE_IMMUTABLE_0_08_PCT"},
        {link("challenge=c&nonce=n&feeBps="), "PROTOCOL_FEE_IMMUTABLE_0_08_PCT"},
        {link("challenge=c&nonce=n"), "PROTOCOL_FEE_IMMUTABLE_0_08_PCT"},
        {link("challenge=c&nonce=n&feeBps=8&autoExecute=TRUE"), "AUTO_EXECUTE_FORBIDDEN_BY_WALLET"},
        {link("challenge=c&nonce=n&feeBps=8&autoExecute=yes"), "OK"},
        {link("challenge=c&nonce=n&feeBps=8&Private_Key%20=x"), "WEB_SECRET_REQUEST_BLOCKED: Private_Key "},
        {link("challenge=c&nonce=n&feeBps=8&private_key_exported=x"), "OK"},
        // A forbidden key before a missing challenge, a missing challenge before the fee.
        {link("nonce=n&feeBps=7&seed=x"), "WEB_SECRET_REQUEST_BLOCKED: seed"},
        {link("nonce=n&feeBps=7"), "MISSING_CHALLENGE_OR_NONCE"},
        {link("challenge=%20&nonce=n&feeBps=8"), "MISSING_CHALLENGE_OR_NONCE"},
        {"zarnwallet://exchange/connect/?challenge=c&nonce=n&feeBps=8", "INVALID_DESKTOP_QR_PAIRING_URI"},
        {"zarnwallet://market/connect?challenge=c&nonce=n&feeBps=8", "INVALID_DESKTOP_QR_PAIRING_URI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(refusal(c.link), c.expected);
    }
    // Percent-decoding only: a "+" stays.
    EXPECT_EQ(ZarnMobileDesktopPairingController::parseQrPairingUri(link("challenge=a+b&nonce=n&feeBps=8")).challenge, QStringLiteral("a+b"));
}

// The session id joins challenge, nonce and wallet with "|": requests that join to the
// same text would share a session id, and the second would open a revoked session anew.
TEST_F(DesktopPairing, ARevokedSessionCannotBeOpenedAgainByShiftingTheSeparator)
{
    ZarnMobileDesktopPairingController c;
    struct Case {
        const char *challenge;
        const char *nonce;
    };
    // The separator is tried in the challenge and in the nonce, alone and inside other text. "a|b"
    // with "c" and "a" with "b|c" would both join to "a|b|c" before the wallet is added, so
    // neither may open a session.
    for (const Case &r : {Case{"a|b", "c"}, Case{"a", "b|c"}, Case{"|", "n"}, Case{"c", "|"}}) {
        SCOPED_TRACE(std::string(r.challenge) + " / " + r.nonce);
        EXPECT_THROW(c.approvePairing(QStringLiteral("acc_1"), {QString::fromLatin1(r.challenge), QString::fromLatin1(r.nonce)}),
                     EngineArgumentError);
    }

    // "a|b" + "c" and "a" + "b|c": the first, signed for and then revoked, must not come
    // back through the second.
    ZarnMobileDesktopPairingController d;
    // Stays empty when the first request is refused outright, as there is then no session to bring
    // back. If the request is accepted, the block below signs once to show that the session works,
    // revokes it, tries the shifted request, and expects the old id to stay revoked whatever that
    // attempt did.
    std::optional<ZarnPairedDesktopSession> first;
    try {
        first = d.approvePairing(QStringLiteral("acc_1"), {QStringLiteral("p|q"), QStringLiteral("r")});
    } catch (const EngineArgumentError &) {
    }
    if (first) {
        ASSERT_EQ(signCode(d, QStringLiteral("before"), first->sessionId), QStringLiteral("SIGNED"));
        ASSERT_TRUE(d.revokeSession(first->sessionId));
        try {
            d.approvePairing(QStringLiteral("acc_1"), {QStringLiteral("p"), QStringLiteral("q|r")});
        } catch (const EngineError &) {
        }
        EXPECT_EQ(signCode(d, QStringLiteral("after"), first->sessionId), QStringLiteral("PAIRING_SESSION_REVOKED"));
    }
    // Repeating the very same pair after revocation must fail even with no separator in play. The
    // key lookup has to come back empty too, since the bridge depends on it to refuse signatures.
    const auto session = c.approvePairing(QStringLiteral("acc_1"), {QStringLiteral("x"), QStringLiteral("y")});
    ASSERT_TRUE(c.revokeSession(session.sessionId));
    EXPECT_THROW(c.approvePairing(QStringLiteral("acc_1"), {QStringLiteral("x"), QStringLiteral("y")}), EngineStateError);
    EXPECT_EQ(signCode(c, QStringLiteral("after"), session.sessionId), QStringLiteral("PAIRING_SESSION_REVOKED"));
    EXPECT_FALSE(c.sessionKeyLookup()(session.sessionId, session.walletAddress).has_value());
}

TEST_F(DesktopPairing, SessionsSignOnceEachForTheirWalletUntilTheyExpireOrAreRevoked)
{
    ZarnMobileDesktopPairingController c;
    const auto session = c.approvePairing(QStringLiteral("acc_1"), {QStringLiteral("c1"), QStringLiteral("n1")});
    // printf 'c1|n1|zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq' | sha256sum | cut -c1-16
    EXPECT_EQ(session.sessionId, QStringLiteral("sess_da92635706439e02"));
    EXPECT_EQ(session.scopes, (QStringList{QStringLiteral("READ_WALLET_ADDRESS"), QStringLiteral("REQUEST_PER_TX_SIGNATURE")}));
    // Challenge and nonce are each good for one pairing. Both rows reuse one half with a new other
    // half, so a check on the pair as a whole would let them through.
    for (const auto &replay : {ZarnDesktopQrPairingRequest{QStringLiteral("c1"), QStringLiteral("n2")},
                               ZarnDesktopQrPairingRequest{QStringLiteral("c2"), QStringLiteral("n1")}}) {
        EXPECT_THROW(c.approvePairing(QStringLiteral("acc_1"), replay), EngineStateError);
    }

    const auto signedEnvelope = runTask(c.signEnvelopeForDesktop(key, envelope(QStringLiteral("e1")), session.sessionId));
    // The signed text is rebuilt by hand as prefix, session id, action and transaction hash, with
    // "|" between the last three. Verifying against it shows that the signature is bound to the
    // session id as well as to the transaction.
    const QByteArray message = QByteArray(build::kDexDesktopSigningPrefix) + session.sessionId.toUtf8() + "|" + signedEnvelope.action.toUtf8() + "|"
        + signedEnvelope.unsignedTxHash.toUtf8();
    const QByteArray pub = QByteArray::fromHex(signedEnvelope.signerPubkeyHex.toLatin1());
    const QByteArray sig = QByteArray::fromHex(signedEnvelope.signatureHex.toLatin1());
    // Ed25519 takes a raw 32-byte public key and hashes the message itself, which is why no digest
    // is named and the whole message goes through a single EVP_DigestVerify call.
    EVP_PKEY *pk = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(pub.constData()), 32);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pk), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.constData()), std::size_t(sig.size()),
                               reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size())),
              1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pk);
    EXPECT_EQ(c.sessionKeyLookup()(session.sessionId, session.walletAddress), signedEnvelope.signerPubkeyHex);

    EXPECT_EQ(signCode(c, QStringLiteral("e1"), session.sessionId), QStringLiteral("ENVELOPE_NONCE_REPLAY_BLOCKED"));
    EXPECT_EQ(signCode(c, QStringLiteral("e2"), QStringLiteral("sess_unknown")), QStringLiteral("PAIRING_SESSION_NOT_FOUND"));
    try {
        runTask(c.signEnvelopeForDesktop(key, envelope(QStringLiteral("e3"), QStringLiteral("zarn1t") + QString(36, QLatin1Char('a'))), session.sessionId));
        ADD_FAILURE();
    } catch (const EngineError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("WALLET_IDENTITY_MISMATCH"));
    }

    // The last moment of the session still counts: e4 is signed at an age of exactly 1800 seconds,
    // and e5, one microsecond later, is refused. An expired session can still be revoked, and the
    // code then changes.
    clock->advance(std::chrono::seconds(1800));
    EXPECT_EQ(signCode(c, QStringLiteral("e4"), session.sessionId), QStringLiteral("SIGNED"));
    clock->advanceUs(1);
    EXPECT_EQ(signCode(c, QStringLiteral("e5"), session.sessionId), QStringLiteral("PAIRING_SESSION_EXPIRED"));
    EXPECT_FALSE(c.sessionKeyLookup()(session.sessionId, session.walletAddress));
    EXPECT_TRUE(c.revokeSession(session.sessionId));
    EXPECT_EQ(signCode(c, QStringLiteral("e6"), session.sessionId), QStringLiteral("PAIRING_SESSION_REVOKED")) << "revoked comes before expired";
    EXPECT_FALSE(c.revokeSession(QStringLiteral("sess_unknown")));
}

TEST(DesktopPairingExport, NothingSecretCrossesToTheWebPage)
{
    struct Case {
        const char *name;
        Json map;
        QString expected;
    };
    // Names are searched inside nested objects and lists, and it is the name that blocks, whatever
    // its value: here that is just 1. The message quotes the name as it stood in the map, space
    // and capitals included.
    const std::vector<Case> cases = {
        {"nested seed", Json{{"envelope", Json{{"seed", 1}}}}, QString::fromUtf8("WEB_SECRET_EXPORT_BLOCKED: \"seed\" web sitesine aktarılamaz.")},
        {"seed in a list of maps", Json{{"items", Json::array({Json{{"Seed ", 1}}})}},
         QString::fromUtf8("WEB_SECRET_EXPORT_BLOCKED: \"Seed \" web sitesine aktarılamaz.")},
        {"private key first goes to the query guard", Json{{"private_key", "x"}},
         QString::fromUtf8("PRIVATE_KEY_QUERY_BLOCKED: \"private_key\" alanı ağ sorgusuna eklenemez.")},
        {"a safe payload", Json{{"tx_id", "dex_1"}, {"signature_hex", "ab"}}, "PASS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString got = QStringLiteral("PASS");
        try {
            ZarnMobileDesktopPairingController::assertSafeForDesktopWebsite(c.map);
        } catch (const EngineError &e) {
            // The query guard throws a type of its own, so two clauses fill the same string; if
            // neither runs, "PASS" is left in place.
            got = e.message();
        } catch (const OutboundQueryBlockedError &e) {
            got = e.message();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(DesktopPairing, TheDexBridgeChecksSignaturesAgainstThePairedSessionsKeys)
{
    ZarnMobileDesktopPairingController c;
    // The bridge gets the lookup and not a copied key, so a later revocation or expiry in the
    // controller reaches it. Being declared after the controller, it is also destroyed before it.
    ZarnSharedNativeDexBridge bridge{c.sessionKeyLookup(), clock};
    const QString wallet = QString::fromLatin1(ZarnMobileDesktopPairingController::kLabWalletAddress);
    const auto swap = [&](const char *nonce) {
        Json payload = Json::object();
        payload["pool_id"] = "pool_zarn_usdt";
        payload["token_in"] = "tZARN";
        payload["token_out"] = "tUSDT";
        payload["amount_in"] = 100000;
        return ZarnUnsignedNativeDexEnvelope::create(QStringLiteral("SWAP"), wallet, QStringLiteral("zarn-testnet-lab-1"),
                                                     QString::fromLatin1(nonce), payload);
    };
    const auto first = c.approvePairing(QStringLiteral("acc_1"), {QStringLiteral("c1"), QStringLiteral("n1")});
    const auto e1 = swap("bridge_1");
    const auto r1 = bridge.executeSignedSwap(100000, e1, runTask(c.signEnvelopeForDesktop(key, e1, first.sessionId)));
    ASSERT_TRUE(r1.ok) << r1.errorCode.value_or(QString()).toStdString();
    // A fee of 8 basis points on 100000 is 100000 * 8 / 10000 = 80.
    EXPECT_EQ(r1.feeAtomic, 80);

    // Signed while the session was live, executed after it was revoked.
    const auto e2 = swap("bridge_2");
    const auto s2 = runTask(c.signEnvelopeForDesktop(key, e2, first.sessionId));
    ASSERT_TRUE(c.revokeSession(first.sessionId));
    EXPECT_EQ(bridge.executeSignedSwap(100000, e2, s2).errorCode, QStringLiteral("INVALID_ENVELOPE_SIGNATURE"));

    // Another session: good at its last microsecond, not one later.
    const auto second = c.approvePairing(QStringLiteral("acc_1"), {QStringLiteral("c2"), QStringLiteral("n2")});
    const auto e3 = swap("bridge_3");
    const auto s3 = runTask(c.signEnvelopeForDesktop(key, e3, second.sessionId));
    // Signed before the clock moves, because an expired session signs nothing. A separate envelope
    // is used so that its refusal cannot stem from e3 having been executed already.
    const auto e4 = swap("bridge_4");
    const auto s4 = runTask(c.signEnvelopeForDesktop(key, e4, second.sessionId));
    clock->advance(std::chrono::seconds(ZarnMobileDesktopPairingController::kSessionSeconds));
    EXPECT_TRUE(bridge.executeSignedSwap(100000, e3, s3).ok);
    clock->advanceUs(1);
    EXPECT_EQ(bridge.executeSignedSwap(100000, e4, s4).errorCode, QStringLiteral("INVALID_ENVELOPE_SIGNATURE"));

    // Another wallet's envelope is not covered by this session's key.
    EXPECT_FALSE(c.sessionKeyLookup()(second.sessionId, QStringLiteral("zarn1t") + QString(36, QLatin1Char('a'))).has_value());
}
