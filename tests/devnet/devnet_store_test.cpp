/*
 * Tests that what the devnet writes to disk comes back unchanged, and that damaged or impossible
 * data is refused with its file and offset. Ledger and relay changes leave as JSON records,
 * DevnetStore appends them to a journal of checksummed frames, and a snapshot later replaces that
 * journal with one file plus history segments. Loading runs the other way: the store reads the
 * files and DevnetNetwork::restore takes what they hold. The tests that write through a store call
 * lock, load and open in that order before the first append, and end the writer's scope before
 * another store locks the folder. DevnetJournal::setDataSync is static, so a test that replaces
 * the flush has to put the default back.
 */
#include "devnet/devnet_journal.h"
#include "devnet/devnet_network.h"
#include "devnet/devnet_store.h"
#include "devnet/services/devnet_ledger.h"
#include "devnet/services/fake_sync_relay.h"

#include "accounts/relay/relay_configuration.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/node/node_configuration.h"
#include "devnet_config.h"
#include "wallet/keys/ed25519.h"
#include "devnet_process.h"

#include <QUrlQuery>
#include <QScopeGuard>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace zarn::devnet {
namespace {

using zarn::test::DevnetLedger;
using Json = nlohmann::ordered_json;

// Both addresses keep an upper-case prefix on purpose: the ledger treats kA and kA.toLower() as
// one address, and the hand-made records below use the lower-case form.
const QString kA = QStringLiteral("ZARN1") + QString(40, QLatin1Char('a'));
const QString kB = QStringLiteral("ZARN1") + QString(40, QLatin1Char('b'));

// A file that cannot be opened gives an empty array, the same as an empty file, so comparing two
// results does not prove that the file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content, and the bytes are on the file for the next reader because the QFile
// closes when it goes out of scope. The helper has to return void for ASSERT_TRUE to compile, and
// a failed open ends this function but not the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A scan has two answers to bytes it cannot take. A last record that is cut short, followed by
// zeros or failing its payload checksum counts as a torn write: it is left out and tornTail is
// set. A payload that fails with more records behind it, or a damaged header, throws, because
// accepted records could otherwise be lost without notice.
TEST(DevnetJournal, TornTailIsDroppedAndDamageElsewhereIsNamedWithItsOffset)
{
    const QByteArray one = DevnetJournal::frame(R"({"seq":1})");
    const QByteArray two = DevnetJournal::frame(R"({"seq":2})");
    QByteArray flippedTwo = two;
    // The flipped bit is in the third payload byte, so the header still reads correctly and just
    // the payload checksum can notice.
    flippedTwo[DevnetJournal::kHeaderSize + 2] ^= 0x01;
    QByteArray badHeadTwo = two;
    // Byte 5 lies inside the header, so this frame cannot be trusted even to say where it ends.
    badHeadTwo[5] ^= 0x40;
    struct Case {
        const char *name;
        QByteArray bytes;
        // Expected count of whole records; it is not compared in the cases that expect damage,
        // which carry 0 here.
        std::size_t records;
        bool torn;
        qint64 damageAt; // -1: no damage
    };
    // The expected damage offset is the start of the damaged frame, not of the flipped byte: with
    // one + flippedTwo + one it is one.size(). The same flippedTwo is a torn tail when nothing
    // follows it, whereas badHeadTwo is damage even as the sole frame, at offset 0.
    const std::vector<Case> cases = {
        {"whole records", one + two, 2, false, -1},
        {"header cut short", one + two.left(7), 1, true, -1},
        {"payload cut short", one + two.left(two.size() - 3), 1, true, -1},
        {"zeros after the last record", one + QByteArray(64, '\0'), 1, true, -1},
        {"last payload fails its checksum", one + flippedTwo, 1, true, -1},
        {"middle payload fails its checksum", one + flippedTwo + one, 0, false, one.size()},
        {"middle header is damaged", one + badHeadTwo + one, 0, false, one.size()},
        {"first header is damaged", badHeadTwo, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.log"));
        writeAll(path, c.bytes);
        // Offset 0 is a real position, used by the damaged first header, so the test is >= 0 and
        // the mark for no damage is -1.
        if (c.damageAt >= 0) {
            try {
                DevnetJournal::scan(path);
                ADD_FAILURE() << "damage was not reported";
            } catch (const DevnetDamagedError &e) {
                EXPECT_EQ(e.offset(), c.damageAt);
                EXPECT_EQ(e.file(), path);
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path));
            }
        } else {
            const auto scan = DevnetJournal::scan(path);
            EXPECT_EQ(scan.payloads.size(), c.records);
            EXPECT_EQ(scan.tornTail, c.torn);
            // validLength is the length of the intact prefix, where the next record may go. The
            // one case with two records keeps both frames; the torn cases keep the first alone.
            EXPECT_EQ(scan.validLength, c.records == 2 ? one.size() + two.size() : one.size());
        }
        EXPECT_EQ(readAll(path), c.bytes); // scanning never writes
    }
}

// Follows the restart path: scan finds the intact length, open cuts the file to it, and append
// continues from there.
TEST(DevnetJournal, OpeningAfterATornTailCutsItBeforeTheNextRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.log"));
    const QByteArray one = DevnetJournal::frame(R"({"seq":1})");
    // Nine bytes of the second frame reach the file, as when a write is interrupted.
    writeAll(path, one + DevnetJournal::frame(R"({"seq":2})").left(9));
    const auto scan = DevnetJournal::scan(path);
    DevnetJournal journal;
    // Passing scan.validLength is what removes the torn bytes. Opened at the full file size, the
    // journal would put the new frame behind nine stray bytes and a later scan could not reach it.
    journal.open(path, scan.validLength);
    journal.append(R"({"seq":2,"again":true})");
    journal.close();
    const auto back = DevnetJournal::scan(path);
    ASSERT_EQ(back.payloads.size(), 2u);
    // The second payload is the new record and not the torn one, which the added "again" field
    // tells apart.
    EXPECT_EQ(back.payloads[1], QByteArray(R"({"seq":2,"again":true})"));
    EXPECT_FALSE(back.tornTail);
}

// A record whose flush fails must not stay in the file: the caller was told it failed, and at the
// next start it would be replayed as if it had been accepted.
TEST(DevnetJournal, AFailedFlushTakesTheRecordBackOffTheFileAndTheNextOneFollowsTheLast)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.log"));
    DevnetJournal journal;
    journal.open(path, 0);
    journal.append(R"({"seq":1})");
    // The size after one good record is the length the file has to return to once the second
    // append fails.
    const qint64 kept = QFileInfo(path).size();
    // Takes the place of the system flush and fails as that does, with -1 and errno set, so the
    // record's bytes are already written when the error arises.
    DevnetJournal::setDataSync([](int) {
        errno = EIO;
        return -1;
    });
    try {
        journal.append(R"({"seq":2,"lost":true})");
        ADD_FAILURE() << "a failed flush was reported as done";
    } catch (const DevnetStorageError &e) {
        // recordTakenBack tells the caller that the file again ends with the last accepted record,
        // so appending may go on.
        EXPECT_TRUE(e.recordTakenBack());
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("cannot flush")));
    }
    // nullptr brings the real flush back. It has to happen before the next append, which would
    // fail as well, and before other tests in this process.
    DevnetJournal::setDataSync(nullptr);
    EXPECT_EQ(QFileInfo(path).size(), kept);
    // Reuses sequence 2, which is free again because the failed record left nothing behind.
    journal.append(R"({"seq":2})");
    journal.close();
    const auto scan = DevnetJournal::scan(path);
    ASSERT_EQ(scan.payloads.size(), 2u);
    EXPECT_EQ(scan.payloads[1], QByteArray(R"({"seq":2})"));
    EXPECT_FALSE(scan.tornTail);
}

// Records the ledger's journal, as the devnet does, to replay it elsewhere.
struct RecordingLedger {
    // The argument is the genesis hash, here sixty-four ones. A ledger that replays these records
    // has to be built with the same value to reach the same block hashes.
    DevnetLedger ledger{QString(64, QLatin1Char('1'))};
    std::vector<Json> records;
    // The callback captures this, so the object must stay where it was made: a copy's ledger would
    // go on writing into the records of the original.
    RecordingLedger()
    {
        ledger.setJournal([this](const Json &r) { records.push_back(r); });
    }
};

// Each refusal is set up to fail for a single reason, so the code returned shows which check
// stopped it. Nothing may be journaled for a refused booking, since replay takes every record as
// something that happened.
TEST(DevnetLedgerTest, RefusalsChangeNothingAndWriteNoRecord)
{
    RecordingLedger l;
    l.ledger.mint(kA, QStringLiteral("ZARN"), 1000, QStringLiteral("genesis"));
    // Leaves kA with 900 and one outgoing transfer, and kB with 100. The next nonce the ledger
    // takes from kA is therefore 2.
    ASSERT_TRUE(l.ledger.book(kA, kB, QStringLiteral("ZARN"), 100, 1, QStringLiteral("transfer"), QStringLiteral("t1"), 1).ok);
    const std::size_t before = l.records.size();
    struct Case {
        const char *name;
        QString sender, recipient;
        qint64 amount, nonce;
        QString txId;
        const char *code;
    };
    // 901 is one unit above the 900 that kA has left. Nonces 1 and 3 lie on either side of the
    // expected 2, while nonce 0 asks for no particular place and so keeps the nonce check out of
    // the other cases.
    const std::vector<Case> cases = {
        {"more than the balance", kA, kB, 901, 0, QStringLiteral("t2"), "INSUFFICIENT_ONCHAIN_BALANCE"},
        {"a nonce used before", kA, kB, 1, 1, QStringLiteral("t2"), "REPLAY_OR_STALE_NONCE_REJECTED"},
        {"a nonce ahead", kA, kB, 1, 3, QStringLiteral("t2"), "REPLAY_OR_STALE_NONCE_REJECTED"},
        {"a transaction id booked before", kA, kB, 1, 0, QStringLiteral("t1"), "DUPLICATE_TX_ID"},
        {"to itself, in another case", kA, kA.toLower(), 1, 0, QStringLiteral("t2"), "SELF_TRANSFER_FORBIDDEN"},
        {"nothing", kA, kB, 0, 0, QStringLiteral("t2"), "INVALID_AMOUNT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto booking = l.ledger.book(c.sender, c.recipient, QStringLiteral("ZARN"), c.amount, c.nonce, QStringLiteral("transfer"), c.txId, 2);
        EXPECT_FALSE(booking.ok);
        EXPECT_EQ(booking.code, QString::fromLatin1(c.code));
    }
    // Checked once after the whole loop: had one refusal written a record, moved units or used up
    // a nonce, one of these four values would differ.
    EXPECT_EQ(l.records.size(), before);
    EXPECT_EQ(l.ledger.balance(kA), 900);
    EXPECT_EQ(l.ledger.balance(kB), 100);
    EXPECT_EQ(l.ledger.outgoingCount(kA), 1);
}

// The journal is the record of truth, so a booking that could not be written must not exist in
// memory either; otherwise the running ledger and a restarted one would disagree.
TEST(DevnetLedgerTest, AJournalThatRefusesLeavesTheLedgerAsItWas)
{
    DevnetLedger ledger;
    ledger.mint(kA, QStringLiteral("ZARN"), 1000, QStringLiteral("genesis"));
    // Set after the mint, so the opening balance is in place and the booking is the first change
    // to meet the failing journal.
    ledger.setJournal([](const Json &) { throw std::runtime_error("disk full"); });
    EXPECT_THROW(ledger.book(kA, kB, QStringLiteral("ZARN"), 10, 0, QStringLiteral("transfer"), QStringLiteral("t1"), 1), std::runtime_error);
    // Balance, transfer lookup and pending list are separate pieces of ledger state, and each is
    // checked for a booking that was left half done.
    EXPECT_EQ(ledger.balance(kA), 1000);
    EXPECT_FALSE(ledger.transfer(QStringLiteral("t1")));
    EXPECT_EQ(ledger.pendingCount(), 0u);
}

// Compares three ledgers: the one that ran, one rebuilt from its journal records and one restored
// from its snapshot. Both ways of loading are used at a start, so they have to agree on balances,
// nonces, pending transfers and block hashes.
TEST(DevnetLedgerTest, ReplayOfTheRecordsAndTheSnapshotGiveTheSameStateAndBlocksMakeTransfersFinal)
{
    RecordingLedger l;
    l.ledger.mint(kA, QStringLiteral("ZARN"), 1000, QStringLiteral("genesis"));
    ASSERT_TRUE(l.ledger.book(kA, kB, QStringLiteral("ZARN"), 100, 0, QStringLiteral("transfer"), QStringLiteral("t1"), 1).ok);
    // Height 0 marks a transfer that is booked but not in a block yet; sealing gives it the height
    // of its block.
    EXPECT_EQ(l.ledger.transfer(QStringLiteral("t1"))->height, 0);
    EXPECT_FALSE(l.ledger.sealBlock(2) == std::nullopt);
    EXPECT_EQ(l.ledger.sealBlock(3), std::nullopt); // nothing pending: no empty block
    // Nonces count per sender: this is kB's first transfer, so 1, and the next line is kA's
    // second, so 2.
    ASSERT_TRUE(l.ledger.book(kB, kA, QStringLiteral("ZARN"), 40, 1, QStringLiteral("transfer"), QStringLiteral("t2"), 4).ok);
    ASSERT_TRUE(l.ledger.book(kA, kB, QStringLiteral("ZARN"), 5, 2, QStringLiteral("transfer"), QStringLiteral("t3"), 5).ok);
    ASSERT_TRUE(l.ledger.sealBlock(6));
    // Stays pending on purpose, so that both replay and snapshot have to carry a transfer no block
    // holds.
    ASSERT_TRUE(l.ledger.book(kA, kB, QStringLiteral("ZARN"), 1, 0, QStringLiteral("transfer"), QStringLiteral("t4"), 7).ok);

    EXPECT_EQ(l.ledger.height(), 2);
    EXPECT_EQ(l.ledger.transfer(QStringLiteral("t1"))->height, 1);
    EXPECT_EQ(l.ledger.transfer(QStringLiteral("t3"))->height, 2);
    // Each block names the hash of the one before, and block 1 names the genesis hash, so a change
    // in an earlier block would show in the head hash.
    EXPECT_EQ(l.ledger.block(2)->previousHash, l.ledger.block(1)->hash);
    EXPECT_EQ(l.ledger.block(1)->previousHash, l.ledger.genesisHash());
    // Transfers move units without making or losing them: the sum stays at the 1,000 minted,
    // pending transfer included.
    EXPECT_EQ(l.ledger.totalUnits(), 1000);

    DevnetLedger replayed{QString(64, QLatin1Char('1'))};
    for (const Json &r : l.records)
        replayed.apply(r);
    // Built without the genesis hash on purpose: whatever the restored ledger needs has to come
    // out of the snapshot.
    DevnetLedger restored;
    restored.restore(l.ledger.snapshot());
    for (DevnetLedger *other : {&replayed, &restored}) {
        EXPECT_EQ(other->snapshot(), l.ledger.snapshot());
        EXPECT_EQ(other->headHash(), l.ledger.headHash());
        // kA pays 100, receives 40, then pays 5 and 1, which leaves 934. The last 1 belongs to the
        // pending t4, so a balance moves at booking and not at sealing.
        EXPECT_EQ(other->balance(kA), 1000 - 100 + 40 - 5 - 1);
        // t1, t3 and t4 went out from kA. A lower count after loading would let a used nonce
        // through again.
        EXPECT_EQ(other->outgoingCount(kA), 3);
        EXPECT_EQ(other->pendingCount(), 1u);
        // kB took part in all four transfers: it received t1, t3 and t4 and sent t2.
        EXPECT_EQ(other->history(kB).size(), 4u);
    }
}

// apply checks a record against the state built so far instead of trusting its source, so a gap,
// an incomplete record or a repeat stops the replay.
TEST(DevnetLedgerTest, ARecordThatDoesNotFollowIsRefused)
{
    RecordingLedger l;
    l.ledger.mint(kA, QStringLiteral("ZARN"), 1000, QStringLiteral("genesis"));
    ASSERT_TRUE(l.ledger.book(kA, kB, QStringLiteral("ZARN"), 100, 0, QStringLiteral("transfer"), QStringLiteral("t1"), 1).ok);
    ASSERT_TRUE(l.ledger.sealBlock(2));
    DevnetLedger fresh;
    // The records are the mint at 0, the booking at 1 and the block at 2. Applying just the first
    // leaves out the booking that the block needs.
    fresh.apply(l.records[0]);
    // The block names a transaction this ledger never booked.
    EXPECT_THROW(fresh.apply(l.records[2]), std::runtime_error);
    EXPECT_THROW(fresh.apply(Json{{"op", "book"}}), std::runtime_error);
    EXPECT_THROW(fresh.apply(l.records[0]), std::runtime_error); // the same genesis twice
}

// Every record is checked as it is loaded: one no booking could have written is refused
// with the file and offset that hold it, and nothing is changed.
TEST(DevnetLoader, ARecordNoBookingCouldWriteIsRefusedWithItsFileAndOffset)
{
    RecordingLedger good;
    // The fixture's ledger is replaced because a DevnetNetwork will load these records, and their
    // first block has to link to the pinned genesis hash and not to the row of ones. The recorder
    // is attached again, since the ledger it was set on is gone.
    good.ledger = DevnetLedger(NodeConfiguration::builtIn().pinnedGenesisHash);
    good.ledger.setJournal([&good](const Json &r) { good.records.push_back(r); });
    good.ledger.mint(kA, QStringLiteral("ZARN"), 1000, QStringLiteral("genesis"));
    ASSERT_TRUE(good.ledger.book(kA, kB, QStringLiteral("ZARN"), 100, 0, QStringLiteral("transfer"), QStringLiteral("t1"), 1).ok);
    ASSERT_TRUE(good.ledger.sealBlock(2));
    // Builds a booking that would be valid with kind "transfer", a small amount and nonce 2, as t1
    // was kA's first. A case then spoils one argument. The outer "kind" says which part of the
    // devnet a record belongs to, the inner one what sort of booking it is.
    const auto book = [](const char *kind, qint64 amount, qint64 nonce) {
        return Json{{"kind", "ledger"},
                    {"record", {{"op", "book"}, {"tx_id", "t2"}, {"kind", kind}, {"sender", kA.toLower().toStdString()},
                                {"recipient", kB.toLower().toStdString()}, {"asset", "ZARN"}, {"amount", amount}, {"nonce", nonce}, {"at", 3}}}};
    };
    // Height and previous hash are those a real second block would have, so a refusal can come
    // from nothing but the hash or the ids.
    const auto block = [&](const char *hash, const Json &ids) {
        return Json{{"kind", "ledger"},
                    {"record", {{"op", "block"}, {"height", 2}, {"previous_hash", good.ledger.headHash().toStdString()}, {"hash", hash},
                                {"tx_ids", ids}, {"at", 4}}}};
    };
    const auto state = [](const char *service, const char *name, const Json &value) {
        return Json{{"kind", "state"}, {"service", service}, {"puts", {{name, value}}}};
    };
    // The records are written through the store, so their frames and checksums are intact and the
    // refusal has to come from what they say.
    struct Case {
        const char *name;
        std::vector<Json> records; // after the good ones
        std::size_t bad = 0;       // which of them is refused
    };
    // After the good records kA holds 900 and its next nonce is 2, hence the 901 and the nonce 4.
    // t1 is already in block 1, so a block that lists it has nothing pending. The block with the
    // wrong hash needs a valid booking of t2 before it, which makes the record at index 1 the bad
    // one.
    const std::vector<Case> cases = {
        {"a booking of the genesis kind", {book("genesis", 5, 2)}},
        {"a booking of less than nothing", {book("transfer", -5, 2)}},
        {"a booking of nothing", {book("faucet", 0, 2)}},
        {"a booking of more than the sender holds", {book("transfer", 901, 2)}},
        {"a booking out of the sender's order", {book("transfer", 5, 4)}},
        {"a second mint", {Json{{"kind", "ledger"}, {"record", {{"op", "mint"}, {"tx_id", "g2"}, {"address", "zarn1x"}, {"asset", "ZARN"},
                                                                   {"amount", std::numeric_limits<qint64>::max()}}}}}},
        {"a block of nothing pending", {block("00", Json::array({"t1"}))}},
        {"a block with a hash of other content", {book("transfer", 5, 2), block(std::string(64, '0').c_str(), Json::array({"t2"}))}, 1},
        {"an operation no ledger knows", {Json{{"kind", "ledger"}, {"record", {{"op", "burn"}}}}}},
        {"a session whose epoch is text", {state("relay", "session/s1", Json{{"sessionId", "s1"}, {"accountKey", "a"}, {"deviceId", "d"},
                                                                              {"accessToken", "t"}, {"refreshToken", "r"}, {"epoch", "1"},
                                                                              {"revoked", false}, {"accessExpired", false}})}},
        {"an account under another id", {state("relay", "account/acc_1", Json{{"accountId", "acc_2"}, {"name", "n"}, {"record", Json::object()},
                                                                               {"totpSecretBase32", ""}, {"authMode", "PASSWORD"}})}},
        {"a relay entry no relay writes", {state("relay", "wallet/x", Json::object())}},
        {"node counters below zero", {state("node", "counters", Json{{"tokens", -1}})}},
        {"a record of no kind", {Json{{"kind", "other"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("state"));
        qint64 badAt = 0;
        {
            // The writer sits in its own scope: its lock has to be released before the second
            // store below can take the folder.
            DevnetStore store(folder);
            QString error;
            bool inUse = false;
            ASSERT_TRUE(store.lock(&error, &inUse)) << error.toStdString();
            // load comes before open even for an empty folder, and open before the first append.
            store.load();
            store.open();
            for (const Json &r : good.records)
                store.append(Json{{"kind", "ledger"}, {"record", r}});
            for (std::size_t i = 0; i < c.records.size(); ++i) {
                // The journal's size just before the append is the offset at which the bad
                // record's frame begins, and that is the offset the loader has to report.
                if (i == c.bad)
                    badAt = QFileInfo(store.journalPath()).size();
                store.append(c.records[i]);
            }
            // Puts one more record behind the bad one, so that the reported offset must be the bad
            // record's own and cannot simply be that of the last frame.
            store.append(Json{{"kind", "state"}, {"service", "node"}, {"puts", Json::object()}});
        }
        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        ASSERT_TRUE(store.lock(&error, &inUse));
        // Kept to show that a refused load leaves the journal byte for byte as it was, ready to be
        // examined or repaired.
        const QByteArray journal = readAll(store.journalPath());
        DevnetOptions options;
        options.dataDir = folder;
        DevnetNetwork network(options, store);
        try {
            // The try covers both halves of a start: load reads the frames and restore takes their
            // contents.
            network.restore(store.load());
            ADD_FAILURE() << "the record was taken";
        } catch (const DevnetDamagedError &e) {
            EXPECT_EQ(e.file(), store.journalPath());
            EXPECT_EQ(e.offset(), badAt) << e.what();
        }
        EXPECT_EQ(readAll(store.journalPath()), journal);
    }
}

// A snapshot is published first and the journal it covers is removed after, so a crash in between
// leaves the same records in both places. The loader has to skip the ones up to the snapshot's
// sequence, or they would be applied twice.
TEST(DevnetStoreTest, RecordsASnapshotAlreadyHoldsAreSkippedAfterACrashBeforeTheirJournalWasRemoved)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state"));
    {
        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        ASSERT_TRUE(store.lock(&error, &inUse)) << error.toStdString();
        store.load();
        store.open();
        store.append(Json{{"kind", "x"}, {"n", 1}});
        store.append(Json{{"kind", "x"}, {"n", 2}});
        // Copies the journal with records 1 and 2 while it is still the current one, because
        // finishing the snapshot deletes it.
        const QByteArray setAside = readAll(store.journalPath());
        DevnetStore::SnapshotInput input;
        // Fills in the sequence the snapshot covers, here 2, and sets the current journal aside.
        // Later appends go to a new, empty journal, so they are not part of the snapshot.
        store.beginSnapshot(input);
        EXPECT_EQ(input.seq, 2);
        EXPECT_EQ(QFileInfo(store.journalPath()).size(), 0);
        input.relay["counters"] = std::make_shared<const Json>(Json{{"upTo", 2}});
        // writeSnapshot is static and works from the folder and the input alone; the store learns
        // the outcome through finishSnapshot.
        const auto written = DevnetStore::writeSnapshot(store.folder(), input);
        ASSERT_TRUE(written.ok) << written.error.toStdString();
        store.finishSnapshot(written);
        // A journal set aside is named after its last sequence, padded to twelve digits. Once the
        // snapshot holds its records, finishSnapshot removes it.
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/journal.000000000002.log")));
        store.append(Json{{"kind", "x"}, {"n", 3}});
        // As if the process died between publishing the snapshot and removing the
        // journal it holds.
        writeAll(folder + QStringLiteral("/journal.000000000002.log"), setAside);
    }
    DevnetStore again(folder);
    QString error;
    bool inUse = false;
    ASSERT_TRUE(again.lock(&error, &inUse));
    const auto loaded = again.load();
    // The snapshot covers sequences up to 2, so records 1 and 2 in the journal put back are
    // skipped and just record 3 is left to replay.
    EXPECT_EQ(loaded.snapshotSeq, 2);
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.entries[0].value["upTo"], 2);
    ASSERT_EQ(loaded.records.size(), 1u);
    EXPECT_EQ(loaded.records[0].json["n"], 3);
    // The test never set "seq": append adds it, and the numbering goes on across the snapshot.
    EXPECT_EQ(loaded.records[0].json["seq"], 3);

    for (const QString &path : {again.journalPath(), again.snapshotPath()}) {
        const QFileInfo info(path);
        // The files hold account and session data, so group and others may neither read nor write
        // them.
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    }
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup), 0);
}

// Two stores in one process exclude each other as well, because each of them takes the lock for
// itself.
TEST(DevnetStoreTest, ASecondHolderOfTheFolderIsToldItIsInUse)
{
    QTemporaryDir dir;
    DevnetStore first(dir.path());
    DevnetStore second(dir.path());
    QString error;
    bool inUse = false;
    ASSERT_TRUE(first.lock(&error, &inUse));
    EXPECT_FALSE(second.lock(&error, &inUse));
    // inUse separates a folder held by another store from a lock that failed for some other
    // reason.
    EXPECT_TRUE(inUse);
    EXPECT_TRUE(error.contains(QStringLiteral("data folder in use")));
}

// The folder itself is locked: its lock file removed or made anew under a running
// devnet leaves the folder in use.
TEST(DevnetStoreTest, TheFolderStaysInUseWhenItsLockFileIsRemovedOrMadeAgain)
{
    struct Case {
        const char *name;
        bool makeAgain;
    };
    for (const Case c : {Case{"removed", false}, Case{"removed and made again", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        DevnetStore first(dir.path());
        QString error;
        bool inUse = false;
        ASSERT_TRUE(first.lock(&error, &inUse)) << error.toStdString();
        const QString lockFile = dir.filePath(QLatin1String(DevnetStore::kLockName));
        // On Unix a removed file lives on for whoever has it open. With a lock on the file alone,
        // the second store would make a new file, lock that and share the folder with the first.
        ASSERT_TRUE(QFile::remove(lockFile));
        if (c.makeAgain)
            writeAll(lockFile, {});
        DevnetStore second(dir.path());
        EXPECT_FALSE(second.lock(&error, &inUse));
        EXPECT_TRUE(inUse);
        EXPECT_TRUE(error.contains(QStringLiteral("data folder in use"))) << error.toStdString();
    }
}

// A store with ledger records (lseq 1 .. n) written as the devnet writes them.
struct LedgerRecords {
    // Both ends are included. lseq is the ledger's own count and is separate from the store's
    // "seq". The records carry just what the store looks at, and a DevnetLedger would refuse them
    // as incomplete bookings.
    static void append(DevnetStore &store, qint64 from, qint64 to)
    {
        for (qint64 l = from; l <= to; ++l)
            store.append(Json{{"kind", "ledger"}, {"record", {{"op", "book"}, {"lseq", l}}}});
    }
    // Takes a snapshot in the required order of begin, write and finish, with one new history
    // segment for the ledger records not yet in any segment. The result is returned so that the
    // caller can check ok.
    static DevnetStore::SnapshotResult snapshot(DevnetStore &store, qint64 lseq)
    {
        DevnetStore::SnapshotInput input;
        store.beginSnapshot(input);
        input.lseq = lseq;
        // After a snapshot up to 3, historyLastLseq is 3, so the next segment starts at 4. With
        // lseq 6 it covers 4 to 6 and becomes history/000000000004.zhs, as the file is named after
        // its first record.
        const qint64 first = store.historyLastLseq() + 1;
        // The segment's content is a short label and not real records, which is enough here as
        // these tests do not decode it.
        input.newHistory.push_back({first, lseq, QByteArray("records ") + QByteArray::number(first)});
        const auto result = DevnetStore::writeSnapshot(store.folder(), input);
        store.finishSnapshot(result);
        return result;
    }
};

// Maps each file's path within the folder to its bytes, so comparing two results finds files
// added, removed or changed. It looks in the folder and in history alone, hidden files included,
// and a missing history folder adds nothing.
std::map<QString, QByteArray> filesOf(const QString &folder)
{
    std::map<QString, QByteArray> out;
    for (const QString &sub : {QString(), QStringLiteral("/history")})
        for (const QString &name : QDir(folder + sub).entryList(QDir::Files | QDir::Hidden))
            out[sub + QLatin1Char('/') + name] = readAll(folder + sub + QLatin1Char('/') + name);
    return out;
}

// Segments no snapshot names: a snapshot that did not finish leaves them with their
// records still in the journals it would have replaced, and they go; an older snapshot
// put back leaves history only they hold, and the folder is refused with their names.
TEST(DevnetStoreTest, SegmentsOfAnUnfinishedSnapshotGoAndHistoryPastAnOlderSnapshotIsRefusedWithItsNames)
{
    struct Case {
        const char *name;
        bool journalsKept; // as a crash before the rename leaves them
    };
    for (const Case c : {Case{"a crash before the snapshot's rename", true}, Case{"an older snapshot put back", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("state"));
        QByteArray older, setAside;
        QString setAsideName;
        {
            DevnetStore store(folder);
            QString error;
            bool inUse = false;
            ASSERT_TRUE(store.lock(&error, &inUse));
            store.load();
            store.open();
            // Builds two snapshots: the first covers records 1 to 3, the second adds segment 4 to
            // 6. The first snapshot file and the journal with records 4 to 6 are copied before the
            // second snapshot replaces them.
            LedgerRecords::append(store, 1, 3);
            ASSERT_TRUE(LedgerRecords::snapshot(store, 3).ok);
            older = readAll(store.snapshotPath());
            LedgerRecords::append(store, 4, 6);
            setAside = readAll(store.journalPath());
            // Rebuilds the name the journal gets when it is set aside. Six records were appended,
            // so this is journal.000000000006.log. It is worked out before the second snapshot, as
            // is the copy of the content.
            setAsideName = QStringLiteral("journal.%1.log").arg(store.lastSequence(), 12, 10, QLatin1Char('0'));
            ASSERT_TRUE(LedgerRecords::snapshot(store, 6).ok);
        }
        ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/history/000000000004.zhs")));
        // The older snapshot names just the segment with records 1 to 3, which leaves the segment
        // that starts at 4 without a snapshot that knows it. What decides its fate is whether
        // records 4 to 6 still exist in a journal.
        writeAll(folder + QStringLiteral("/snapshot.log"), older);
        if (c.journalsKept)
            writeAll(folder + QLatin1Char('/') + setAsideName, setAside);
        const auto before = filesOf(folder);

        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        ASSERT_TRUE(store.lock(&error, &inUse));
        if (c.journalsKept) {
            const auto loaded = store.load();
            // Records 4 to 6 come from the journal put back, so the unnamed segment holds nothing
            // that would be lost with it.
            EXPECT_EQ(loaded.snapshotLseq, 3);
            EXPECT_EQ(loaded.records.size(), 3u);
            // open removes the leftover and returns its name, relative to the data folder. The
            // segment that the snapshot names is left alone.
            EXPECT_EQ(store.open(), QStringList{QStringLiteral("history/000000000004.zhs")});
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/history/000000000004.zhs")));
            EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/history/000000000001.zhs")));
            // The next snapshot writes that history again and the folder loads.
            ASSERT_TRUE(LedgerRecords::snapshot(store, 6).ok);
            // Loads while the first store still holds the folder, which works because this one
            // just reads and never asks for the lock.
            DevnetStore again(folder);
            EXPECT_NO_THROW(again.load());
        } else {
            try {
                store.load();
                ADD_FAILURE() << "newer history was taken for a leftover";
            } catch (const DevnetDamagedError &e) {
                // Each file here is intact and they merely do not belong together, so a report of
                // damage would send the reader to repair the wrong thing.
                ADD_FAILURE() << e.what();
            } catch (const std::runtime_error &e) {
                const QString message = QString::fromUtf8(e.what());
                EXPECT_TRUE(message.contains(QStringLiteral("history/000000000004.zhs"))) << e.what();
                // The range tells the reader which history would have been lost: the snapshot ends
                // at 3 and the segment holds 4 to 6.
                EXPECT_TRUE(message.contains(QStringLiteral("records 4 to 6"))) << e.what();
            }
            // A refused load deletes nothing, so putting the newer snapshot back would still make
            // the folder whole.
            EXPECT_EQ(filesOf(folder), before);
        }
    }
}

// A file published whole by a rename that fails its checksum says so, and one cut short
// says that: the two need different repairs.
TEST(DevnetLoader, DamageInAFilePublishedWholeIsNamedForWhatItIs)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state"));
    {
        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        ASSERT_TRUE(store.lock(&error, &inUse));
        store.load();
        store.open();
        LedgerRecords::append(store, 1, 2);
        ASSERT_TRUE(LedgerRecords::snapshot(store, 2).ok);
    }
    const QString segment = folder + QStringLiteral("/history/000000000001.zhs");
    const QString snapshot = folder + QStringLiteral("/snapshot.log");
    // Both files are read after the writer's scope has ended and serve as the clean starting point
    // of each case.
    const QByteArray segmentBytes = readAll(segment), snapshotBytes = readAll(snapshot);
    // Takes its argument by value, so the original bytes stay intact for the next case. The length
    // does not change, which means that a checksum and not a missing byte has to give the damage
    // away.
    const auto flipLast = [](QByteArray b) {
        b[b.size() - 1] = char(b[b.size() - 1] ^ 0x01);
        return b;
    };
    struct Case {
        const char *name;
        QString file;
        QByteArray bytes;
        const char *says;
    };
    const std::vector<Case> cases = {
        {"a segment's records fail their checksum", segment, flipLast(segmentBytes), "history segment fails its checksum"},
        {"a segment cut short", segment, segmentBytes.left(segmentBytes.size() - 2), "history segment cut short"},
        {"the snapshot's end fails its checksum", snapshot, flipLast(snapshotBytes), "snapshot fails its checksum"},
        {"the snapshot cut short", snapshot, snapshotBytes.left(snapshotBytes.size() - 2), "snapshot cut short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written back before one is damaged; without this the damage of an earlier
        // case would still be there and could be the one reported.
        writeAll(segment, segmentBytes);
        writeAll(snapshot, snapshotBytes);
        writeAll(c.file, c.bytes);
        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        ASSERT_TRUE(store.lock(&error, &inUse));
        try {
            const auto loaded = store.load();
            // Reading each segment belongs to the check: damage in its records may come to light
            // here and not already in load.
            for (const auto &s : loaded.history) {
                qint64 offset = 0;
                DevnetStore::readHistory(s, &offset);
            }
            ADD_FAILURE() << "the damage was not reported";
        } catch (const DevnetDamagedError &e) {
            // The error has to name the file that was damaged, as the snapshot and the segment are
            // both read on the way.
            EXPECT_EQ(e.file(), c.file);
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.says))) << e.what();
        }
    }
}

// A frame larger than the loader takes is never written: the snapshot fails before any
// of its files is made, and the journal keeps everything.
TEST(DevnetStoreTest, ASnapshotWithAFrameLargerThanTheLoaderTakesWritesNothing)
{
    QTemporaryDir dir;
    DevnetStore store(dir.filePath(QStringLiteral("state")));
    QString error;
    bool inUse = false;
    ASSERT_TRUE(store.lock(&error, &inUse));
    store.load();
    store.open();
    LedgerRecords::append(store, 1, 2);
    DevnetStore::SnapshotInput input;
    // The journal has already been set aside when the write fails, so the records must still be
    // found there afterwards.
    store.beginSnapshot(input);
    input.lseq = 2;
    input.newHistory.push_back({1, 1, QByteArray("one")});
    // One byte above the limit. The first segment fits, so a writer that checked sizes as it went
    // along would leave that one on the disk; the sizes have to be checked before any file is
    // made.
    input.newHistory.push_back({2, 2, QByteArray(int(DevnetJournal::kMaxPayload) + 1, 'x')});
    const auto result = DevnetStore::writeSnapshot(store.folder(), input);
    EXPECT_FALSE(result.ok);
    // published is separate from ok and says whether the new snapshot took the old one's place.
    EXPECT_FALSE(result.published);
    EXPECT_TRUE(result.error.contains(QStringLiteral("larger than the loader takes"))) << result.error.toStdString();
    EXPECT_TRUE(QDir(store.historyFolder()).entryList({QStringLiteral("*.zhs")}).isEmpty());
    EXPECT_FALSE(QFile::exists(store.snapshotPath()));
    // finishSnapshot is not called, and a fresh store still finds both records in the journal.
    DevnetStore again(store.folder());
    EXPECT_EQ(again.load().records.size(), 2u);
}

// Records a devnet accepted are written so that its loader takes them back, however
// many are pending for one block and however large one segment's records are: the
// block is sealed in parts, the segment is cut before the frame limit.
TEST(DevnetLoader, MoreRecordsThanOneFrameHoldsAreSealedAndWrittenInPartsAndLoadAgain)
{
    DevnetJournal::setDataSync([](int) { return 0; }); // no flush per record: many records, one test
    // The guard runs on every way out, including the return inside a failed ASSERT, so later tests
    // get the real flush back.
    const auto syncBack = qScopeGuard([] { DevnetJournal::setDataSync(nullptr); });
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state"));
    // 9,000 transfers with 2.5 KB ids: 23 MB of ids pending for one block, 21 MB of
    // records for one segment of 8,192.
    constexpr int kTransfers = 9000;
    // Makes each transaction id long, so that the byte limit of a frame is reached long before the
    // number of transfers alone would reach it.
    const QString filler(2500, QLatin1Char('x'));
    // The values compared before and after the restart. The head hash stands for the whole chain
    // of blocks, while the other fields help to say what went wrong when it differs.
    struct Seen {
        qint64 height = 0, lseq = 0, balance = 0;
        QString head;
        std::size_t transfers = 0, pending = 0;
    };
    const auto seen = [](DevnetNetwork &n) {
        return Seen{n.ledger().height(), n.ledger().lastSequence(), n.ledger().balance(kB), n.ledger().headHash(), n.ledger().transferCount(),
                    n.ledger().pendingCount()};
    };
    Seen before;
    {
        DevnetStore store(folder);
        QString error;
        bool inUse = false;
        ASSERT_TRUE(store.lock(&error, &inUse));
        DevnetOptions options;
        options.dataDir = folder;
        DevnetNetwork network(options, store);
        network.restore(store.load());
        // The network takes over what the folder holds before the journal is opened for writing,
        // and start comes last because it may already write records.
        store.open();
        network.start();
        // Nonce 0 leaves the order to the ledger, and the index in front of the filler keeps the
        // ids distinct. At one unit each, kB ends with 9,000.
        for (int i = 0; i < kTransfers; ++i)
            ASSERT_TRUE(network.ledger()
                            .book(network.genesisAddress(), kB, QStringLiteral("ZARN"), 1, 0, QStringLiteral("faucet"),
                                  QStringLiteral("t%1_").arg(i) + filler, 1)
                            .ok);
        int blocks = 0;
        // sealBlock reports whether it sealed something, so the loop runs until nothing is
        // pending. The limit of ten ends the test if sealing never empties the list. One block for
        // all the ids would be too large for a frame and would throw here.
        EXPECT_NO_THROW(while (network.sealBlock() && blocks < 10) ++blocks;);
        EXPECT_GE(blocks, 3);
        EXPECT_EQ(network.ledger().pendingCount(), 0u);
        // The segments are listed right after this, so the snapshot has to be on the disk when the
        // call returns.
        network.snapshot(true);
        before = seen(network);
        const QStringList segments = QDir(store.historyFolder()).entryList({QStringLiteral("*.zhs")});
        EXPECT_GE(segments.size(), 2);
        // The count above proves little, since 9,000 records need two segments of 8,192 anyway.
        // This size check shows that segments are also cut by bytes; the 1,024 leave room for what
        // surrounds the payload in the file.
        for (const QString &name : segments)
            EXPECT_LE(QFileInfo(store.historyFolder() + QLatin1Char('/') + name).size(), DevnetJournal::kMaxPayload + 1024) << name.toStdString();
    }
    DevnetStore store(folder);
    QString error;
    bool inUse = false;
    ASSERT_TRUE(store.lock(&error, &inUse));
    DevnetOptions options;
    options.dataDir = folder;
    DevnetNetwork network(options, store);
    // The second network is restored but not started, so what it shows can come from nothing but
    // the files.
    ASSERT_NO_THROW(network.restore(store.load()));
    const Seen after = seen(network);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.lseq, before.lseq);
    EXPECT_EQ(after.head, before.head);
    EXPECT_EQ(after.balance, kTransfers);
    EXPECT_EQ(after.transfers, before.transfers);
    EXPECT_EQ(after.pending, 0u);
}

// Takes a relay through the requests that leave something behind, moves its state into a fresh one
// and then asks the fresh one questions through its normal interface.
TEST(DevnetRelayState, WhatTheRelayWasToldComesBackWholeInAFreshRelay)
{
    using zarn::test::FakeSyncRelay;
    using zarn::test::RecordedRequest;
    const zarn::test::FakeHttpServer::Options behind{false, 0, false, false};
    FakeSyncRelay relay(behind);
    // The target relay is a parameter, so the same helper can question the fresh relay later.
    // Requests go straight into handle, without a network connection.
    auto post = [&](FakeSyncRelay &to, const char *path, const Json &body) {
        RecordedRequest r;
        r.method = "POST";
        r.path = QString::fromLatin1(path);
        r.headers = {{"Content-Type", "application/json"}};
        r.body = QByteArray::fromStdString(body.dump());
        return to.handle(r);
    };
    ASSERT_EQ(post(relay, "/api/v1/account/register", Json{{"accountId", "acc_1"}, {"username", "Ali"}, {"passwordSaltB64", "c2FsdA=="},
                                                           {"passwordVerifierB64", "dmVyaWZpZXI="}, {"publicZarnAddress", kA.toStdString()}})
                  .status,
              201);
    // Reserves "Bora" for acc_2. The fresh relay later answers 409 to "bora" for acc_3, so a
    // reservation survives the move and names are compared without regard to case.
    ASSERT_EQ(post(relay, "/api/v1/account/reserve", Json{{"accountId", "acc_2"}, {"username", "Bora"}}).status, 200);
    // Signs in by user name in lower case, though the account was registered as "Ali" with the id
    // acc_1.
    const auto session = post(relay, "/api/v1/session/establish",
                              Json{{"accountId", "ali"}, {"deviceId", "dev_linux_1"}, {"passwordVerifierB64", "dmVyaWZpZXI="}});
    ASSERT_EQ(session.status, 200);
    ASSERT_EQ(post(relay, "/api/v1/trust-code/register", Json{{"accountId", "acc_1"}, {"code", "123456"}}).status, 200);
    ASSERT_EQ(post(relay, "/api/v1/qr/approve", Json{{"pairingId", "p"}, {"sessionId", "s"}, {"accountId", "acc_1"},
                                                     {"encryptedTrustEnvelopeJson", "{}"}})
                  .status,
              200);
    ASSERT_EQ(post(relay, "/api/v1/devices/revoke", Json{{"sessionId", "web_1"}}).status, 200);
    relay.addVaultUnlockRequest(QStringLiteral("acc_1"), QStringLiteral("req_1"), QStringLiteral("https://example.org"));

    FakeSyncRelay fresh(behind);
    fresh.restoreState(relay.persistentState());
    // Equal states alone would not reveal something that persistentState itself leaves out, which
    // is why the checks below ask for accounts, sessions and codes directly.
    EXPECT_EQ(fresh.persistentState(), relay.persistentState());
    ASSERT_NE(fresh.account(QStringLiteral("ali")), nullptr);
    EXPECT_EQ(fresh.addressForName(QStringLiteral("Ali")), kA);
    ASSERT_NE(fresh.activeSession(QStringLiteral("ali")), nullptr);
    EXPECT_EQ(fresh.registeredTrustCodes().size(), 1u);
    EXPECT_TRUE(fresh.revokedWebsiteSessions().contains(QStringLiteral("web_1")));
    // The reservation still holds the name, and a new session does not reuse an id.
    EXPECT_EQ(post(fresh, "/api/v1/account/reserve", Json{{"accountId", "acc_3"}, {"username", "bora"}}).status, 409);
    const auto next = post(fresh, "/api/v1/session/establish",
                           Json{{"accountId", "ali"}, {"deviceId", "dev_linux_2"}, {"passwordVerifierB64", "dmVyaWZpZXI="}});
    // The relay has to save where its session ids have got to; a fresh relay that counted from the
    // start could hand out the first session's id again.
    EXPECT_NE(Json::parse(next.body.toStdString())["sessionId"], Json::parse(session.body.toStdString())["sessionId"]);
}

// The devnet writes only what a request changed, as the relay names it: a change the
// relay leaves out would be lost at the next start. A mirror fed with nothing but the
// changes must hold what the relay holds after every kind of request.
TEST(DevnetRelayState, EveryChangeOfEveryRequestIsInTheChangesItHandsOut)
{
    using zarn::test::FakeSyncRelay;
    using zarn::test::RecordedRequest;
    const zarn::test::FakeHttpServer::Options behind{false, 0, false, false};
    FakeSyncRelay relay(behind);
    FakeSyncRelay mirror(behind);
    const QString genesis = NodeConfiguration::current().pinnedGenesisHash;
    const zarn::test::Key key = zarn::test::Key::make();
    // Filled by one step and read by later ones: the second sign-in sets ali for the refresh, and
    // the challenge sets the id and nonce for the reconciliation. The steps capture these by
    // reference and therefore have to run in the order listed.
    QString challengeId, nonce;
    Json ali;
    struct Step {
        const char *name;
        std::function<void()> run;
    };
    // Returns the body and leaves the status unchecked, because a refused request is a useful step
    // too: whatever it changes must still be handed out.
    const auto post = [&](const char *path, const Json &body) {
        RecordedRequest r;
        r.method = "POST";
        r.path = QString::fromLatin1(path);
        r.headers = {{"Content-Type", "application/json"}};
        r.body = QByteArray::fromStdString(body.dump());
        return Json::parse(relay.handle(r).body.toStdString());
    };
    const auto get = [&](const char *path, const char *query) {
        RecordedRequest r;
        r.method = "GET";
        r.path = QString::fromLatin1(path);
        r.query = QUrlQuery(QString::fromLatin1(query));
        return Json::parse(relay.handle(r).body.toStdString());
    };
    // Starts with 100 ZARN and 50 USDT, enough for the transfers, the deposit and the locked order
    // that follow.
    const auto account = [](const char *id, const char *name) {
        return Json{{"accountId", id}, {"username", name}, {"passwordSaltB64", "c2FsdA=="}, {"passwordVerifierB64", "dmVyaWZpZXI="},
                    {"balances", {{"ZARN", 100.0}, {"USDT", 50.0}}}};
    };
    // Sends 5 USDT to bora. The argument is the idempotency key, so using "k1" twice makes the
    // second call a repeat of the first and not a second payment.
    const auto transfer = [&](const char *keyName) {
        return Json{{"accountId", "acc_1"}, {"to", "bora"}, {"coin", "USDT"}, {"amount", 5.0}, {"networkId", "zarn-testnet-lab-1"},
                    {"genesisHash", genesis.toStdString()}, {"idempotencyKey", keyName}};
    };
    // Steps build on each other: the order cancelled is the one from the pushed state, the
    // withdrawal takes 4 of the 10 deposited, and an answer needs the request added before it. The
    // 1e9 transfer is far above the balance, so it is refused. The GET is included because a read
    // can change stored state as well, for instance with a request that has expired.
    const std::vector<Step> steps = {
        {"register", [&] { post("/api/v1/account/register", account("acc_1", "ali")); }},
        {"register another", [&] { post("/api/v1/account/register", account("acc_2", "bora")); }},
        {"reserve", [&] { post("/api/v1/account/reserve", Json{{"accountId", "acc_3"}, {"username", "cem"}}); }},
        {"sign in", [&] { ali = post("/api/v1/session/establish", Json{{"accountId", "ali"}, {"deviceId", "d1"}, {"passwordVerifierB64", "dmVyaWZpZXI="}}); }},
        {"sign in elsewhere", [&] { ali = post("/api/v1/session/establish", Json{{"accountId", "ali"}, {"deviceId", "d2"}, {"passwordVerifierB64", "dmVyaWZpZXI="}}); }},
        {"refresh", [&] { post("/api/v1/session/refresh", Json{{"sessionId", ali["sessionId"]}, {"accountId", "ali"}, {"deviceId", "d2"}, {"refreshToken", ali["refreshToken"]}}); }},
        {"expire a token", [&] { relay.expireAccessToken(QString::fromStdString(ali["sessionId"].get<std::string>())); }},
        {"push state", [&] { post("/api/v1/account/state", Json{{"accountId", "acc_1"}, {"settings", {{"easyMode", false}}},
                                                               {"openOrders", Json::array({{{"orderId", "o1"}, {"lockedAsset", "USDT"}, {"lockedAmount", 2.0}}})},
                                                               {"lockedBalances", {{"USDT", 2.0}}}}); }},
        {"register an address", [&] { post("/api/v52/wallet/register-address", Json{{"accountId", "acc_1"}, {"zarnAddress", key.address.toStdString()},
                                                                                   {"walletAddresses", {{"ZARN", key.address.toStdString()}}}}); }},
        {"transfer", [&] { post("/api/v52/wallet/transfer", transfer("k1")); }},
        {"the same transfer again", [&] { post("/api/v52/wallet/transfer", transfer("k1")); }},
        {"a refused transfer", [&] { Json t = transfer("k2"); t["amount"] = 1e9; post("/api/v52/wallet/transfer", t); }},
        {"cancel an order", [&] { post("/api/v51/exchange/order/cancel", Json{{"accountId", "acc_1"}, {"orderId", "o1"}}); }},
        {"deposit", [&] { post("/api/v1/vault/deposit", Json{{"accountId", "acc_1"}, {"idempotencyKey", "v1"}, {"symbol", "ZARN"}, {"amount", 10.0},
                                                            {"explicitVaultApproval", true}, {"zarnTrustBindingDigest", "d"}}); }},
        {"withdraw", [&] { post("/api/v1/vault/withdraw", Json{{"accountId", "acc_1"}, {"idempotencyKey", "v2"}, {"symbol", "ZARN"}, {"amount", 4.0},
                                                              {"explicitVaultApproval", true}, {"zarnTrustBindingDigest", "d"},
                                                              {"dualApprovalVerified", true}, {"recipient", "me"}}); }},
        {"a trust code", [&] { post("/api/v1/trust-code/register", Json{{"accountId", "acc_1"}, {"code", "123456"}}); }},
        {"a trust request", [&] { relay.addTrustCodeRequest(QStringLiteral("acc_1"), QStringLiteral("t1"), QStringLiteral("https://x")); }},
        {"approve it", [&] { post("/api/v1/trust-code/approve", Json{{"accountId", "acc_1"}, {"requestId", "t1"}, {"approved", true}}); }},
        {"an unlock request", [&] { relay.addVaultUnlockRequest(QStringLiteral("acc_1"), QStringLiteral("u1"), QStringLiteral("https://x")); }},
        {"answer it", [&] { post("/api/v51/vault/unlock/respond", Json{{"accountId", "acc_1"}, {"requestId", "u1"}, {"approved", false}}); }},
        {"one that expires", [&] { relay.addVaultUnlockRequest(QStringLiteral("acc_1"), QStringLiteral("u2"), QStringLiteral("https://x"),
                                                               FakeSyncRelay::VaultUnlockRequestSpec{QStringLiteral("S"), QStringLiteral("W"), {}, -1}); }},
        {"read them", [&] { get("/api/v51/vault/unlock/requests", "accountId=acc_1"); }},
        {"a QR approval", [&] { post("/api/v1/qr/approve", Json{{"pairingId", "p"}, {"sessionId", "s"}, {"accountId", "acc_1"}, {"encryptedTrustEnvelopeJson", "{}"}}); }},
        {"revoke a website", [&] { post("/api/v1/devices/revoke", Json{{"sessionId", "web_1"}}); }},
        {"a test balance", [&] { relay.setBalance(QStringLiteral("acc_2"), QStringLiteral("BTC"), 1.5); }},
        {"a challenge", [&] {
             const Json c = post("/api/v1/account/reconcile-legacy/challenge",
                                 Json{{"accountId", "acc_4"}, {"username", "deniz"}, {"publicKeyHex", key.publicKeyHex.toStdString()}});
             challengeId = QString::fromStdString(c["challengeId"].get<std::string>());
             nonce = QString::fromStdString(c["nonce"].get<std::string>());
         }},
        {"a reconciliation", [&] {
             // The signature covers these fields in this order, joined by a bar, with the label
             // set directly in front. The values have to equal those sent in the request below,
             // the password verifier among them.
             const QString text = RelayConfiguration::current().legacyOwnershipLabel
                 + QStringList{challengeId, nonce, QStringLiteral("acc_4"), QStringLiteral("deniz"), key.address, QStringLiteral("dmVyaWZpZXI=")}.join(QLatin1Char('|'));
             post("/api/v1/account/reconcile-legacy",
                  Json{{"challengeId", challengeId.toStdString()}, {"accountId", "acc_4"}, {"username", "deniz"}, {"publicKeyHex", key.publicKeyHex.toStdString()},
                       {"publicZarnAddress", key.address.toStdString()}, {"authMode", "PASSWORD_AND_ED25519"}, {"passwordSaltB64", "c2FsdA=="},
                       {"passwordVerifierB64", "dmVyaWZpZXI="}, {"signatureHex", key.sign(text.toUtf8()).toHex().toStdString()}});
             // Proves that the reconciliation was accepted. A refused one would create no account,
             // and the mirror would match without having been tested.
             ASSERT_NE(relay.accountById(QStringLiteral("acc_4")), nullptr);
         }},
        {"prune", [&] { relay.pruneSessions(QDateTime::currentMSecsSinceEpoch() + FakeSyncRelay::kRevokedSessionKeptMs + 1000); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        // The mirror sees nothing but the changes, and it is compared after every step, so a
        // change left out is reported under the name of the step that made it.
        mirror.applyChanges(relay.takeChanges());
        EXPECT_EQ(mirror.persistentState(), relay.persistentState());
        // Taking the changes also clears them; otherwise the devnet would write the same change
        // again with the next request.
        EXPECT_EQ(relay.takeChanges(), Json::object()); // handed out once
    }
    EXPECT_EQ(relay.sessions().size(), 1u); // the revoked one was pruned
}

// The devnet and the module that connects to it hold these values in separate places. The test
// ties them together, so changing a port or a path on one side alone fails here.
TEST(DevnetDefaults, PortsAndPathsAreWhatTheModuleLooksForAndTheValidatorPairMatches)
{
    const DevnetOptions options;
    const QString main = QStringLiteral("http://127.0.0.1:%1").arg(options.port);
    EXPECT_EQ(RelayConfiguration::builtIn().loopbackRelayUrl, main);
    EXPECT_EQ(Kw6Config::builtIn().loopbackPrimary, QStringLiteral("http://127.0.0.1:%1").arg(options.chainPort));
    // The second chain address is a path on the relay's port, whereas the first has a port of its
    // own.
    EXPECT_EQ(Kw6Config::builtIn().loopbackSecondary, main + QStringLiteral("/api/v52/kw6"));
    EXPECT_EQ(QString::fromLatin1(ZarnTestnetEndpointResolver::kLoopbackEndpoint), main + QStringLiteral("/rpc"));
    EXPECT_EQ(options.blockIntervalMs, 1000);
    // A thousand coins of 100,000,000 units each make 100,000,000,000, which does not fit in 32
    // bits, hence the LL.
    EXPECT_EQ(build::kFaucetUnits, 1000LL * 100000000LL);
    EXPECT_TRUE(DevnetOptions::defaultDataDir().endsWith(QStringLiteral("/zarn_devnet")));
    EXPECT_TRUE(DevnetOptions::defaultDataDir().startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));

    const QByteArray seed = QByteArray::fromHex(build::kValidatorSeedHex);
    // Has to end the test on failure, since the copy below fills an array of exactly 32 bytes and
    // a longer seed would run past it. QByteArray::fromHex skips characters that are not hex
    // digits, so a mistyped seed shows up as a wrong size.
    ASSERT_EQ(seed.size(), 32);
    std::array<std::uint8_t, 32> seedBytes{};
    std::copy(seed.begin(), seed.end(), seedBytes.begin());
    const auto publicKey = ZarnEd25519::publicKeyFromSeed(seedBytes);
    // The public key derived from the devnet's seed has to be the one the node configuration names
    // as validator. toHex gives lower-case digits and the comparison is case-sensitive, so the
    // configured key has to be lower case too.
    EXPECT_EQ(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(publicKey.data()), 32).toHex()),
              NodeConfiguration::builtIn().validatorPublicKeyHex);
}

} // namespace
} // namespace zarn::devnet
