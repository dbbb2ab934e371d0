/*
 * Tests the path of a native DEX swap: an action becomes an unsigned envelope with a hash, a
 * paired session key signs it, and the bridge checks signature and payload before it moves the
 * pool. The protocol names, the pinned hash and the approval text are checked on their own first.
 * The SignedSwap fixture then links a fake signer and a bridge over one clock and one session, and
 * looks at amounts, refusals and replays. Refused swaps must leave reserves and history as they
 * were.
 */
#include "markets/engine_errors.h"
#include "markets/native_dex_envelope.h"
#include "markets/shared_native_dex_bridge.h"

#include "fakes/fake_clock.h"
#include "fakes/fake_desktop_pairing_signer.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <array>

using namespace zarn;
using namespace zarn::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kWallet = QStringLiteral("zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq");
const QString kSession = QStringLiteral("sess_lab_1");

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Turns a thrown engine error into its message and kind for a single comparison. Without an error
// the result is an empty text and no kind, so a call that wrongly succeeds fails the comparison;
// other exception types pass through to the test runner.
template<typename F>
std::pair<QString, std::optional<EngineError::Kind>> errorOf(F &&f)
{
    try {
        f();
    } catch (const EngineError &e) {
        return {e.message(), e.kind()};
    }
    return {};
}

// The JSON type keeps insertion order, and the approval summary prints the payload in that order,
// so the members must not be rearranged here.
Json swapPayload(qint64 amount = 100000, const char *pool = "pool_zarn_usdt")
{
    return Json{{"pool_id", pool}, {"token_in", "tZARN"}, {"token_out", "tUSDT"}, {"amount_in", amount}};
}

// The same fill byte gives the same key pair on each run. The tests use 7 for the paired key and 9
// for a foreign one.
std::shared_ptr<const ZarnEd25519KeyPair> keyPair(std::uint8_t fill)
{
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return std::make_shared<const ZarnEd25519KeyPair>(seed);
}

// Covers the mapping from action to transaction kind and the normalising of chain ids. Both trim
// their input and ignore case, as the entries with spaces and mixed case show.
TEST(NativeDexProtocol, ActionsMapToCanonicalKinds)
{
    const std::pair<const char *, const char *> table[] = {
        {"SWAP", "DEX_SWAP"},
        {"CREATE_POOL", "DEX_POOL_CREATE"},
        {"ADD_LIQUIDITY", "DEX_LIQUIDITY_ADD"},
        {"REMOVE_LIQUIDITY", "DEX_LIQUIDITY_REMOVE"},
        {"PLACE_LIMIT_ORDER", "DEX_LIMIT_ORDER_PLACE"},
        {" cancel_order ", "DEX_LIMIT_ORDER_CANCEL"},
        {"LIST_TOKEN_PERMISSIONLESS", "DEX_LIST_ASSET"},
    };
    for (const auto &[action, kind] : table)
        EXPECT_EQ(ZarnNativeDexProtocolSpec::mapActionToC49V5TxKind(s(action)), s(kind)) << action;
    using K = EngineError::Kind;
    // Two different refusals: a forbidden action is a state error, whereas an action that is
    // merely unknown is an argument error. Both messages carry the name in upper case.
    EXPECT_EQ(errorOf([] { ZarnNativeDexProtocolSpec::mapActionToC49V5TxKind(s("margin_leverage_trade")); }),
              std::make_pair(s("FORBIDDEN_CENTRALIZED_OR_UNPROVEN_TX_KIND:MARGIN_LEVERAGE_TRADE"), std::optional(K::State)));
    EXPECT_EQ(errorOf([] { ZarnNativeDexProtocolSpec::mapActionToC49V5TxKind(s("transfer")); }),
              std::make_pair(s("UNSUPPORTED_PROTOCOL_ACTION:TRANSFER"), std::optional(K::Argument)));

    // An empty id and the short testnet name both become the lab chain; other ids are only trimmed
    // and put in lower case.
    const std::pair<const char *, const char *> chains[] = {
        {"", "zarn-testnet-lab-1"},           {" ZARN-TESTNET ", "zarn-testnet-lab-1"},
        {"zarn-testnet-lab-1", "zarn-testnet-lab-1"}, {" Sepolia-Lab ", "sepolia-lab"}};
    for (const auto &[in, out] : chains)
        EXPECT_EQ(ZarnNativeDexProtocolSpec::normalizeDesktopOrMobileChainId(s(in)), s(out)) << in;
    // A mainnet id is refused in lower as well as in mixed case, so changing the case does not get
    // past the check.
    for (const char *mainnet : {"zarn-mainnet-v1", "ETH-MainNet"})
        EXPECT_EQ(errorOf([&] { ZarnNativeDexProtocolSpec::normalizeDesktopOrMobileChainId(s(mainnet)); }).first,
                  s("MAINNET_BLOCKED"));
}

TEST(NativeDexEnvelope, LabSwapHashIsPinned)
{
    // The spaces around action, wallet and nonce are there to be trimmed, as they must not reach
    // the hash.
    const auto e = ZarnUnsignedNativeDexEnvelope::create(s(" swap "), s(" ") + kWallet, s("zarn-testnet-lab-1"),
                                                         s("env_nonce_1 "), swapPayload());
    EXPECT_EQ(e.action(), s("SWAP"));
    EXPECT_EQ(e.signerWallet(), kWallet);
    EXPECT_EQ(e.nonce(), s("env_nonce_1"));
    // printf '%s' '{"protocol":"ZARN_NATIVE_DEX_V24",...,"real_signing":"DISABLED"}' | sha256sum
    EXPECT_EQ(e.unsignedHash(), s("02dd3290d1e055e1faa3ab873def6daaac5d36f9cbf3423f974dbf64bf9b8329"));
    // The text the user approves: the fee of 8 bps is 8 / 10000 = 0.08 %, written with a decimal
    // comma, and the hash is cut to its first 16 digits.
    EXPECT_EQ(e.buildMobileApprovalSummary(),
              s("İşlem: SWAP | Zincir: zarn-testnet-lab-1 | Cüzdan: zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq | "
                "Komisyon: %0,08 (8 bps) | Özet: 02dd3290d1e055e1... | Ayrıntı: "
                "{\"pool_id\":\"pool_zarn_usdt\",\"token_in\":\"tZARN\",\"token_out\":\"tUSDT\",\"amount_in\":100000}"));
    // The empty chain id becomes the lab chain before hashing, and the clean action gives the same
    // result as the padded one, so the hashes agree.
    const auto again = ZarnUnsignedNativeDexEnvelope::create(s("SWAP"), kWallet, s(""), s("env_nonce_1"), swapPayload());
    EXPECT_EQ(again.unsignedHash(), e.unsignedHash());
    // Only the nonce differs, which shows that it is part of the hash and that two otherwise equal
    // swaps stay distinct.
    const auto other = ZarnUnsignedNativeDexEnvelope::create(s("SWAP"), kWallet, s(""), s("env_nonce_2"), swapPayload());
    EXPECT_NE(other.unsignedHash(), e.unsignedHash());

    using K = EngineError::Kind;
    // The envelope has its own action check: here the name gives an argument error with a space
    // after the colon, while the mapping above answers with a state error for the same action.
    EXPECT_EQ(errorOf([] { ZarnUnsignedNativeDexEnvelope::create(s("MARGIN_LEVERAGE_TRADE"), kWallet, s(""), s("n"), swapPayload()); }),
              std::make_pair(s("UNSUPPORTED_PROTOCOL_ACTION: MARGIN_LEVERAGE_TRADE"), std::optional(K::Argument)));
    EXPECT_EQ(errorOf([] { ZarnUnsignedNativeDexEnvelope::create(s("SWAP"), kWallet, s("zarn-mainnet-v1"), s("n"), swapPayload()); }),
              std::make_pair(s("MAINNET_BLOCKED"), std::optional(K::State)));
}

// One paired session with signer and bridge sharing a clock. The order of the members matters:
// signer uses clock, and bridge uses both, so each must be declared after what it is built from.
struct SignedSwap : testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeDesktopPairingSigner signer{clock};
    std::shared_ptr<const ZarnEd25519KeyPair> paired = keyPair(7);
    ZarnSharedNativeDexBridge bridge{signer.sessionKeyLookup(), clock};
    int nonce = 0;

    void SetUp() override
    {
        // The session ties the wallet to the public key of the pair and runs out after 600 seconds
        // on the fake clock.
        signer.addSession(kSession, {kWallet, clock->nowUtc().addSecs(600), FakeDesktopPairingSigner::hex(paired->publicKey())});
    }

    // Takes a new nonce for each envelope, since the signer refuses one it has already signed.
    ZarnUnsignedNativeDexEnvelope envelope(const char *action = "SWAP", Json payload = swapPayload())
    {
        return ZarnUnsignedNativeDexEnvelope::create(s(action), kWallet, s("zarn-testnet-lab-1"),
                                                     QStringLiteral("env_nonce_%1").arg(++nonce), payload);
    }
    // Signs with the session's key unless another is given, and runs the signing task to its end
    // before returning.
    ZarnSignedNativeDexEnvelope sign(const ZarnUnsignedNativeDexEnvelope &e,
                                     std::shared_ptr<const ZarnEd25519KeyPair> key = nullptr)
    {
        return runTask(signer.signEnvelopeForDesktop(key ? key : paired, e, kSession));
    }
};

TEST_F(SignedSwap, LabSwapMovesThePool)
{
    const auto e = envelope();
    const auto signedEnvelope = sign(e);
    // The transaction id is derived from the envelope: the prefix and the first 20 digits of its
    // hash.
    EXPECT_EQ(signedEnvelope.txId, s("dex_") + e.unsignedHash().left(20));
    const auto r = bridge.executeSignedSwap(100'000, e, signedEnvelope);
    ASSERT_TRUE(r.ok) << r.errorCode.value_or(QString()).toStdString();
    // The fee is 100'000 * 8 / 10'000 = 80, leaving 99'920 to trade. With 50'000'000'000'000 on
    // each side the output is just under 99'920 and is rounded down to 99'919.
    EXPECT_EQ(r.feeAtomic, 80);
    EXPECT_EQ(r.amountOutAtomic, 99'919);
    EXPECT_EQ(r.poolId, s("pool_zarn_usdt"));
    EXPECT_EQ(r.txId, signedEnvelope.txId);
    const auto &pool = bridge.listPools().front();
    // The whole 100'000 goes into the base reserve, fee included, while the quote reserve falls by
    // the 99'919 paid out. The fee is counted separately as well.
    EXPECT_EQ(pool.baseReserveAtomic, ExactInt(50'000'000'100'000LL));
    EXPECT_EQ(pool.quoteReserveAtomic, ExactInt(49'999'999'900'081LL));
    EXPECT_EQ(pool.accruedFeesAtomic, 80);
    ASSERT_EQ(bridge.history().size(), 1u);
    EXPECT_EQ(bridge.history()[0].text, s("SWAP tZARN/tUSDT in=100000 out=99919"));
    // The time comes from the clock passed to the bridge, so it can be compared exactly.
    EXPECT_EQ(bridge.history()[0].atUtc, clock->nowUtc());
    EXPECT_EQ(bridge.listPools()[1].pair(), s("tZARN/SepoliaETH"));

    // A trade large enough to move the price: the fee is 800'000'000, and 999'200'000'000 goes
    // against the reserves. Reserve times input is about 5 * 10^25, far beyond 64 bits, so the
    // calculation needs the wider integer type.
    const auto big = envelope("SWAP", swapPayload(1'000'000'000'000LL));
    // A second bridge starts with untouched reserves, so the result does not depend on the swap
    // above.
    ZarnSharedNativeDexBridge fresh{signer.sessionKeyLookup(), clock};
    const auto rb = fresh.executeSignedSwap(1'000'000'000'000LL, big, sign(big));
    EXPECT_EQ(rb.feeAtomic, 800'000'000);
    EXPECT_EQ(rb.amountOutAtomic, 979'623'209'775LL);
}

// Each refused swap is properly signed and its payload names the same amount, so the refusal comes
// from the action or the fee rule and not from the signature.
TEST_F(SignedSwap, FeeAndActionRefusalsChangeNothing)
{
    struct Case {
        const char *action;
        qint64 amount;
        const char *code;
        qint64 fee;
    };
    const Case cases[] = {
        {"CANCEL_ORDER", 100'000, "ACTION_MISMATCH_EXPECTED_SWAP", 0},
        {"SWAP", 1249, "ZERO_TRADING_FEE_FORBIDDEN", 0},
        {"SWAP", 0, "INVALID_TRADE_AMOUNT", 0},
        {"SWAP", -5, "INVALID_TRADE_AMOUNT", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const auto e = envelope(c.action, swapPayload(c.amount));
        const auto signedEnvelope = sign(e);
        const auto r = bridge.executeSignedSwap(c.amount, e, signedEnvelope);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorCode, s(c.code));
        EXPECT_EQ(r.amountOutAtomic, 0);
        EXPECT_EQ(r.feeAtomic, c.fee);
        EXPECT_EQ(r.txId, signedEnvelope.txId) << "a refusal names the envelope";
    }
    EXPECT_EQ(bridge.listPools().front().baseReserveAtomic, ExactInt(50'000'000'000'000LL));
    EXPECT_TRUE(bridge.history().empty());
    // The smallest amount that passes: 1250 * 8 / 10'000 is exactly 1. The remaining 1249 buys
    // slightly less than 1249, rounded down to 1248.
    const auto e = envelope("SWAP", swapPayload(1250));
    const auto r = bridge.executeSignedSwap(1250, e, sign(e));
    EXPECT_EQ(r.feeAtomic, 1);
    EXPECT_EQ(r.amountOutAtomic, 1248);
}

// Changes one part of a good envelope at a time and expects a refusal, then runs the untouched one
// to show that it was still usable, and once more to show that it works only once.
TEST_F(SignedSwap, OnlyTheSignedEnvelopeOnceWithThePairedKey)
{
    const auto e = envelope();
    const auto good = sign(e);
    const ExactInt quoteBefore = bridge.listPools().front().quoteReserveAtomic;

    auto tamperedSignature = good;
    // Picks a digit that surely differs from the present one, so the signature is altered whatever
    // it begins with.
    tamperedSignature.signatureHex[0] = tamperedSignature.signatureHex[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    auto upperHex = good;
    // The same bytes in another spelling; the bridge accepts only the lower-case form.
    upperHex.signatureHex = upperHex.signatureHex.toUpper();
    // A key of its own, valid signature included, is not the session's key.
    auto foreignForE = good;
    {
        // The foreign key signs the correct message, so the signature fits the public key sent
        // along. It is refused because the bridge goes by the key of the session, not by the one
        // in the envelope.
        const auto key = keyPair(9);
        const QByteArray message = ZarnNativeDexProtocolSpec::desktopSigningMessage(good.sessionId, good.action, good.unsignedTxHash);
        foreignForE.signerPubkeyHex = FakeDesktopPairingSigner::hex(key->publicKey());
        foreignForE.signatureHex = FakeDesktopPairingSigner::hex(
            key->sign({reinterpret_cast<const std::uint8_t *>(message.constData()), std::size_t(message.size())}));
    }
    auto otherSession = good;
    // Changed after signing, so the bridge is asked for a session that its key lookup does not
    // know.
    otherSession.sessionId = s("sess_other");
    const auto otherEnvelope = envelope();
    // Valid for its own envelope; in the table it is paired with a different one, so the hashes do
    // not match.
    const auto signedOther = sign(otherEnvelope);

    struct Case {
        // The unsigned envelope is held by reference, so the envelopes named in the table have to
        // outlive it.
        const char *what;
        qint64 amount;
        const ZarnUnsignedNativeDexEnvelope &unsignedEnvelope;
        ZarnSignedNativeDexEnvelope signedEnvelope;
        const char *code;
    };
    // Correctly signed for its own content; the pool id is what sets its payload apart from the
    // swap that is accepted.
    const auto otherPool = envelope("SWAP", swapPayload(100'000, "pool_zarn_eth"));
    const Case cases[] = {
        {"tampered signature", 100'000, e, tamperedSignature, "INVALID_ENVELOPE_SIGNATURE"},
        {"upper-case hex", 100'000, e, upperHex, "INVALID_ENVELOPE_SIGNATURE"},
        {"foreign key", 100'000, e, foreignForE, "INVALID_ENVELOPE_SIGNATURE"},
        {"unknown session", 100'000, e, otherSession, "INVALID_ENVELOPE_SIGNATURE"},
        {"signature of another envelope", 100'000, e, signedOther, "ENVELOPE_PAYLOAD_MISMATCH"},
        {"changed amount", 200'000, e, good, "ENVELOPE_PAYLOAD_MISMATCH"},
        {"other pool", 100'000, otherPool, sign(otherPool), "ENVELOPE_PAYLOAD_MISMATCH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = bridge.executeSignedSwap(c.amount, c.unsignedEnvelope, c.signedEnvelope);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorCode, s(c.code));
        EXPECT_EQ(r.amountOutAtomic, 0);
        EXPECT_EQ(r.feeAtomic, 0);
        EXPECT_EQ(r.txId, c.signedEnvelope.txId) << "a refusal names the envelope";
    }
    // Compared once after the whole table, so a single refusal that moved the pool would show
    // here.
    EXPECT_EQ(bridge.listPools().front().quoteReserveAtomic, quoteBefore);

    // The refusals above used the same envelope and transaction id, yet did not mark it as
    // executed.
    ASSERT_TRUE(bridge.executeSignedSwap(100'000, e, good).ok);
    const auto replay = bridge.executeSignedSwap(100'000, e, good);
    EXPECT_EQ(replay.errorCode, s("ENVELOPE_ALREADY_EXECUTED"));
    EXPECT_EQ(replay.txId, good.txId);
    EXPECT_EQ(replay.feeAtomic, 0);
    EXPECT_EQ(bridge.history().size(), 1u);

    // Without a session-key source nothing is trusted.
    ZarnSharedNativeDexBridge blind;
    // This pair of envelopes is valid and has not been executed, so the missing key lookup is the
    // only reason left for the refusal.
    EXPECT_EQ(blind.executeSignedSwap(100'000, otherEnvelope, signedOther).errorCode, s("INVALID_ENVELOPE_SIGNATURE"));
}

// The steps depend on their order: the first refusals must not use up the nonce of e, and the
// session is changed further with each later step.
TEST_F(SignedSwap, SignerChecksSessionWalletAndNonce)
{
    const auto e = envelope();
    // Returns the message of a state error, or an empty text when the signing succeeds.
    auto signError = [&](const ZarnUnsignedNativeDexEnvelope &env, const QString &session) {
        try {
            runTask(signer.signEnvelopeForDesktop(paired, env, session));
        } catch (const EngineStateError &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(signError(e, s("nope")), s("PAIRING_SESSION_NOT_FOUND"));
    const auto otherWallet = ZarnUnsignedNativeDexEnvelope::create(s("SWAP"), s("zarn1tother"), s(""), s("n_w"), swapPayload());
    EXPECT_EQ(signError(otherWallet, kSession), s("WALLET_IDENTITY_MISMATCH"));
    // Succeeds although the same envelope was refused a moment ago for an unknown session. Signing
    // is what uses up the nonce, so the next try is blocked.
    EXPECT_EQ(signError(e, kSession), QString());
    EXPECT_EQ(signError(e, kSession), s("ENVELOPE_NONCE_REPLAY_BLOCKED"));

    signer.session(kSession).highSecurityVault = true;
    // A fresh envelope is used from here on, so that a repeated nonce cannot be the cause of the
    // refusal.
    EXPECT_EQ(signError(envelope(), kSession), s("HIGH_SECURITY_VAULT_STRONG_AUTH_REQUIRED"));
    signer.session(kSession).highSecurityVault = false;
    // One second past the 600 that the session was given.
    clock->advance(std::chrono::seconds(601));
    EXPECT_EQ(signError(envelope(), kSession), s("PAIRING_SESSION_EXPIRED"));
    // The session is now both expired and revoked, and the revocation is what gets reported.
    signer.session(kSession).revoked = true;
    EXPECT_EQ(signError(envelope(), kSession), s("PAIRING_SESSION_REVOKED"));
}

// Compares the complete list of keys in order, so a field added to the payload later fails this
// test until someone decides that it may leave the device.
TEST(NativeDexEnvelope, SafePayloadCarriesNoKeyMaterial)
{
    ZarnSignedNativeDexEnvelope signedEnvelope{s("dex_x"), s("sess"), s("SWAP"), s("h"), kWallet, s("pk"), s("sig")};
    QStringList keys;
    const Json safe = signedEnvelope.toSafeDesktopPayload();
    for (auto it = safe.begin(); it != safe.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{s("tx_id"), s("session_id"), s("action"), s("unsigned_tx_hash"), s("signer_wallet"),
                                 s("signer_pubkey_hex"), s("signature_hex"), s("key_domain"), s("mainnet"),
                                 s("real_signing"), s("private_key_exported"), s("mnemonic_exported")}));
    EXPECT_EQ(safe.at("key_domain"), "ZARN_DESKTOP_ENVELOPE_KEY_DOMAIN_V1");
    EXPECT_EQ(safe.at("private_key_exported"), false);
}

} // namespace
