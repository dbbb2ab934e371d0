/*
 * Checks how a receipt sent by a node becomes a transaction status, and the consensus vote that a
 * completed status rests on. The fixture's node produces receipts with a real signature; the tests
 * then alter single members and decode them with a chosen current height and chain. Two further
 * tests call the parts directly: the snapshot guard, which looks at a response before its
 * finality, and the vote verifier, whose outcome depends on the NodeConfiguration in force.
 */
#include "chain/node_test_support.h"

#include "chain/node/testnet_tx_receipt.h"

using namespace zarn;
using namespace zarn::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kSender = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('5')));
const QString kRecipient = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('6')));

// The defaults make a receipt at height 10 that is read at current height 12 on the lab chain, so
// an unedited receipt decodes as completed and a test varies one thing at a time.
class NodeReceipts : public NodeFixture {
protected:
    Json finalized(qint64 height = 10) const
    {
        return node.finalizedReceipt(QStringLiteral("tx-1"), kSender, kRecipient, 500, 7, height);
    }
    ZarnTestnetTxReceipt decode(const Json &receipt, std::optional<qint64> current = 12,
                                QString chain = QStringLiteral("zarn-testnet-lab-1"))
    {
        return runNodeTask(ZarnTestnetTxReceipt::fromRpcMapAsync(receipt, current, chain));
    }
};

} // namespace

TEST_F(NodeReceipts, StatusFollowsFinalityAndTheReceiptsOwnFields)
{
    // The edit happens after signing and the signature is not renewed. Changing block_height from
    // 10 to 11 therefore leaves a vote that covers another height.
    auto with = [&](std::function<void(Json &)> edit) {
        Json r = finalized();
        edit(r);
        return r;
    };
    // A receipt whose block hash is upper-case hex, voted over exactly as sent.
    Json upper = finalized();
    // The vote is signed over the hash text itself, so changing its case needs a new signature.
    // The case using this receipt shows that the hash is verified as received, without being
    // lower-cased first.
    const QString upperHash = QString::fromStdString(upper["block_hash"].get<std::string>()).toUpper();
    upper["block_hash"] = upperHash.toStdString();
    upper["consensus_signature"] =
        node.signVote(upperHash, 10, QString::fromStdString(upper["previous_hash"].get<std::string>())).toHex().toStdString();

    struct Case {
        const char *name;
        Json receipt;
        std::optional<qint64> current;
        QString chain;
        ZarnTestnetTxStatus status;
        std::optional<QString> reason;
    };
    const QString lab = QStringLiteral("zarn-testnet-lab-1");
    using S = ZarnTestnetTxStatus;
    // The cases separate three ways of not being completed. A negative amount or fee, a failed
    // status or an error member gives failed, even with a valid vote. A pending status, a missing
    // height or a malformed block hash gives pending. A well-formed receipt whose finality cannot
    // be shown is unfinalized: height 13 at current height 12, for example, while 12 at 12 is
    // completed. An empty failure_reason hides the error member and is kept as an empty reason,
    // which differs from no reason at all.
    const std::vector<Case> cases = {
        {"signed and below the current height", finalized(), 12, lab, S::completed, std::nullopt},
        {"at the current height", finalized(12), 12, lab, S::completed, std::nullopt},
        {"upper-case block hash", upper, 12, lab, S::completed, std::nullopt},
        {"above the current height", finalized(13), 12, lab, S::unfinalized, std::nullopt},
        {"no current height", finalized(), std::nullopt, lab, S::unfinalized, std::nullopt},
        {"other chain", finalized(), 12, QStringLiteral("zarn-testnet-lab-2"), S::unfinalized, std::nullopt},
        {"vote for another height", with([](Json &r) { r["block_height"] = 11; }), 12, lab, S::unfinalized, std::nullopt},
        {"signature of 127 digits", with([](Json &r) { r["consensus_signature"] = r["consensus_signature"].get<std::string>().substr(1); }),
         12, lab, S::unfinalized, std::nullopt},
        {"signature with a non-hex digit", with([](Json &r) { auto s = r["consensus_signature"].get<std::string>(); s[0] = 'g'; r["consensus_signature"] = s; }),
         12, lab, S::unfinalized, std::nullopt},
        {"no witness", with([](Json &r) { r["witness_seq"] = 0; }), 12, lab, S::unfinalized, std::nullopt},
        {"no previous hash", with([](Json &r) { r.erase("previous_hash"); }), 12, lab, S::unfinalized, std::nullopt},
        {"negative fee though COMPLETED", with([](Json &r) { r["fee_units"] = -1; }), 12, lab, S::failed,
         QStringLiteral("INVALID_NEGATIVE_AMOUNT_OR_FEE")},
        {"negative amount", with([](Json &r) { r["amount_units"] = -5; }), 12, lab, S::failed,
         QStringLiteral("INVALID_NEGATIVE_AMOUNT_OR_FEE")},
        {"status FAILED", with([](Json &r) { r["status"] = "failed"; }), 12, lab, S::failed, std::nullopt},
        {"error member", with([](Json &r) { r["error"] = "OUT_OF_GAS"; }), 12, lab, S::failed, QStringLiteral("OUT_OF_GAS")},
        {"empty failure reason, error ignored", with([](Json &r) { r["failure_reason"] = ""; r["error"] = "X"; }), 12, lab,
         S::completed, QString()},
        {"status PENDING", with([](Json &r) { r["status"] = "pending"; }), 12, lab, S::pending, std::nullopt},
        {"no block height", with([](Json &r) { r.erase("block_height"); }), 12, lab, S::pending, std::nullopt},
        {"malformed block hash", with([](Json &r) { r["block_hash"] = "abc"; }), 12, lab, S::pending, std::nullopt},
        // A well-formed hash plus one trailing byte is malformed, not merely unproven.
        {"block hash with a line feed", with([](Json &r) { r["block_hash"] = r["block_hash"].get<std::string>() + "\n"; }), 12, lab,
         S::pending, std::nullopt},
        {"block hash with CR LF", with([](Json &r) { r["block_hash"] = r["block_hash"].get<std::string>() + "\r\n"; }), 12, lab,
         S::pending, std::nullopt},
        {"block hash after a blank", with([](Json &r) { r["block_hash"] = " " + r["block_hash"].get<std::string>(); }), 12, lab,
         S::pending, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decode(c.receipt, c.current, c.chain);
        EXPECT_EQ(testnetTxStatusName(r.status), testnetTxStatusName(c.status));
        EXPECT_EQ(r.failureReason, c.reason);
    }
}

TEST_F(NodeReceipts, FieldsAreReadWithTheirDefaults)
{
    const auto full = decode(finalized());
    EXPECT_EQ(full.txId, QStringLiteral("tx-1"));
    EXPECT_EQ(full.sender, kSender);
    EXPECT_EQ(full.recipient, kRecipient);
    EXPECT_EQ(full.amountUnits, 500);
    EXPECT_EQ(full.feeUnits, 7);
    EXPECT_EQ(full.blockHeight, 10);
    EXPECT_EQ(full.feePhase, QStringLiteral("PHASE_1"));

    // An empty object is not an error: absent members take defaults, and without a block the
    // status is pending.
    const auto empty = decode(Json::object());
    EXPECT_EQ(empty.txId, QString());
    EXPECT_EQ(testnetTxStatusName(empty.status), QStringLiteral("pending"));
    EXPECT_EQ(empty.amountUnits, 0);
    EXPECT_FALSE(empty.blockHash);
    EXPECT_EQ(empty.feePhase, QStringLiteral("PHASE_1"));

    Json phased = finalized();
    phased["fee_distribution"] = Json{{"phase", "PHASE_2"}};
    EXPECT_EQ(decode(phased).feePhase, QStringLiteral("PHASE_2"));
    phased["fee_distribution"] = Json{{"split", 1}};
    EXPECT_EQ(decode(phased).feePhase, QStringLiteral("PHASE_1"));
    // A fractional number is accepted and loses its fraction, while a numeric string such as "5"
    // is refused below.
    phased["amount_units"] = 12.9;
    EXPECT_EQ(decode(phased).amountUnits, 12);

    // A member of the wrong type is an error of the read, not a guess.
    for (const char *member : {"amount_units", "fee_units", "block_height", "witness_seq"}) {
        SCOPED_TRACE(member);
        Json bad = finalized();
        bad[member] = "5";
        EXPECT_THROW(decode(bad), NodeFormatError);
    }
    Json huge = finalized();
    // 2^63 is one more than a signed 64-bit integer can hold; it must raise an error and not wrap
    // to a negative amount.
    huge["amount_units"] = std::uint64_t(1) << 63;
    EXPECT_THROW(decode(huge), NodeFormatError);
}

TEST(NodeReadBridgeGuard, ChecksInOrder)
{
    const QString hash(64, QLatin1Char('a'));
    const Json full = {{"tx_id", "t"}, {"block_hash", "h"}, {"consensus_signature", "s"}};
    // The prefix records which exception class was thrown, so a case fails if an argument error
    // turns into a state error with the same message.
    auto error = [](qint64 finalized, const Json &response, const QString &receiptHash, qint64 snapshot) -> QString {
        try {
            const auto ok = ZarnWalletReadBridgeGuardD2::validateSnapshotResponse(finalized, response, receiptHash, snapshot);
            return QString::fromStdString(ok.dump());
        } catch (const NodeArgumentError &e) {
            return QStringLiteral("argument:") + e.message();
        } catch (const NodeStateError &e) {
            return QStringLiteral("state:") + e.message();
        }
    };
    Json nullSig = full;
    nullSig["consensus_signature"] = nullptr;
    Json noTx = full;
    noTx.erase("tx_id");
    struct Case {
        const char *name;
        qint64 finalized;
        Json response;
        QString hash;
        qint64 snapshot;
        QString outcome;
    };
    // The response members are checked before anything else: the second case also has a negative
    // height and an empty hash, yet reports tx_id. A null member counts as missing. The negative
    // height is likewise reported ahead of the finality it also lacks, as -1 is below snapshot 0.
    // Finality is inclusive, so 10 covers snapshot 10 and 9 does not. The receipt hash must be
    // exactly 64 lower-case digits.
    const std::vector<Case> cases = {
        {"accepted", 10, full, hash, 10,
         QStringLiteral(R"({"snapshot_height":10,"finalized_height":10,"status":"SNAPSHOT_FINALITY_VERIFIED"})")},
        {"tx id missing first", -1, noTx, QString(), 5, QStringLiteral("state:PARTIAL_RESPONSE_REJECTED:tx_id")},
        {"null signature", 10, nullSig, hash, 1, QStringLiteral("state:PARTIAL_RESPONSE_REJECTED:consensus_signature")},
        {"negative height", -1, full, hash, 0, QStringLiteral("argument:HEIGHT_NEGATIVE")},
        {"not final yet", 9, full, hash, 10, QStringLiteral("state:UNFINALIZED_SNAPSHOT_REJECTED")},
        {"upper-case receipt hash", 10, full, hash.toUpper(), 10, QStringLiteral("argument:RECEIPT_SHA256_INVALID")},
        {"receipt hash with a line feed", 10, full, hash + QStringLiteral("\n"), 10, QStringLiteral("argument:RECEIPT_SHA256_INVALID")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(c.finalized, c.response, c.hash, c.snapshot), c.outcome);
    }
}

TEST_F(NodeReceipts, VoteCheckNeedsTheConfiguredValidatorAndTag)
{
    const QString state(64, QLatin1Char('b'));
    const QString previous(64, QLatin1Char('c'));
    const QString sig = QString::fromLatin1(node.signVote(state, 3, previous).toHex());
    // The signed text has its members in alphabetical order and no blanks. Signer and verifier
    // must produce the same bytes, so a change in order or spacing invalidates existing votes.
    EXPECT_EQ(ZarnConsensusFinality::canonicalVoteText(state, 3, previous),
              QByteArray(R"({"epoch":1,"height":3,"network":"zarn-testnet-lab-1","previous_hash":")") + previous.toLatin1()
                  + R"(","round":0,"state_hash":")" + state.toLatin1() + R"(","version":1})");
    EXPECT_TRUE(runNodeTask(ZarnConsensusFinality::verifyConsensusFinalityEd25519(state, 3, previous, sig)));
    // The case of the signature's hex digits does not matter, because they are decoded to bytes;
    // the hashes, in contrast, enter the signed text as characters.
    EXPECT_TRUE(ZarnConsensusFinality::verifyConsensusFinality(state, 3, previous, sig.toUpper()));
    EXPECT_FALSE(ZarnConsensusFinality::verifyConsensusFinality(state, 0, previous, sig));
    EXPECT_FALSE(ZarnConsensusFinality::verifyConsensusFinality(state.left(63), 3, previous, sig));

    // The product's own validator key did not sign it.
    NodeConfiguration::set(NodeConfiguration::builtIn());
    EXPECT_FALSE(ZarnConsensusFinality::verifyConsensusFinality(state, 3, previous, sig));
    // Another tag changes the signed message.
    NodeConfiguration config = NodeConfiguration::builtIn();
    // The node's key is configured again so that the tag is the only difference left; with the
    // built-in key the check would fail whatever the tag.
    config.validatorPublicKeyHex = node.validatorPublicKeyHex();
    config.voteTag = "ZARN-VOTE-v2";
    NodeConfiguration::set(config);
    EXPECT_FALSE(ZarnConsensusFinality::verifyConsensusFinality(state, 3, previous, sig));

    // The second argument is the expected number of bytes, and digits of either case are accepted.
    // An odd digit count, a non-hex letter and a sign, which a lenient number parser might take,
    // all give no value.
    EXPECT_EQ(ZarnConsensusFinality::decodeHexStrict(QStringLiteral("0aFF"), 2), QByteArray("\x0a\xff", 2));
    EXPECT_FALSE(ZarnConsensusFinality::decodeHexStrict(QStringLiteral("0aF"), 2));
    EXPECT_FALSE(ZarnConsensusFinality::decodeHexStrict(QStringLiteral("0aFg"), 2));
    EXPECT_FALSE(ZarnConsensusFinality::decodeHexStrict(QStringLiteral("+aFF"), 2));
}
