/*
 * Checks an encrypted record store over an in-memory map, looking at what callers get back and at
 * the exact strings left behind. Saved lists become one JSON payload, sealed under a stored key
 * into one of two slots, while a pointer names the committed slot. A save reads the committed data
 * first, writes the other slot, reads that back and moves the pointer last. The tests damage the
 * map at points along this path, then compare errors, pointer and write log. Planting a payload
 * needs the stored key, so those tests save once beforehand.
 */
#include "records/records_test_support.h"
#include "records/record_fixtures.h"

#include "wallet/vault/vault_cipher.h"

using namespace zarn;
using namespace zarn::test;
using Json = record_json::Json;

namespace {

// The store is built over the base fixture's kv, which exists by then because base members are
// constructed first. SetUp installs the fake random source later, but still before a test body
// makes its first save.
class RecordsStore : public RecordsFixture {
protected:
    EncryptedDemoStore store{kv};

    // Opens a slot without going through the store, using the key found in the map. The slot name
    // serves both as the lookup key and as the name the envelope is verified against. The key and
    // the slot must both be present, as the optionals are dereferenced directly.
    QString payloadOf(const QString &slotKey) const
    {
        const QByteArray key = QByteArray::fromBase64(value(EncryptedDemoStore::kKeyName)->toLatin1());
        return EncryptedDemoStore::openEnvelope(key, EncryptedRecordGuard::parse(*value(slotKey)), slotKey);
    }
    void save(const QList<DemoActivity> &a, const QList<DemoContact> &c)
    {
        // The lists are captured by value, so the builder stays valid whenever the store calls it
        // and later changes by the caller don't reach it.
        runTask(store.save([a, c]() { return DemoRecordLists{a, c}; }));
    }
    // Gives "" when the save succeeds, so a test can compare the message or just ask whether there
    // was one.
    QString saveError(const QList<DemoActivity> &a, const QList<DemoContact> &c)
    {
        return errorOf([&] { save(a, c); });
    }
    DemoRecordLists load() { return runTask(store.load()); }
    QString loadError()
    {
        return errorOf([&] { load(); });
    }
    // An envelope of our own making under the stored key.
    void plantPayload(const QString &slotKey, const Json &payload)
    {
        // Needs a stored key, so a save must come first. The envelope goes straight into the map,
        // which leaves the write log and the pointer as they were; the fixed nonce makes the
        // planted text the same on each run.
        const QByteArray key = QByteArray::fromBase64(value(EncryptedDemoStore::kKeyName)->toLatin1());
        mem->values[slotKey] = EncryptedDemoStore::sealEnvelope(key, QByteArray(12, '\x05'),
                                                                QString::fromStdString(payload.dump()), slotKey);
    }
};

// With no pointer stored the first save takes slot a; after that the target is the slot the
// pointer doesn't name, so three saves leave the pointer at a, b and a.
TEST_F(RecordsStore, NothingStoredLoadsEmptyAndTheFirstSavesAlternateSlots)
{
    const DemoRecordLists empty = load();
    EXPECT_TRUE(empty.activities.isEmpty());
    EXPECT_TRUE(empty.contacts.isEmpty());
    EXPECT_TRUE(mem->values.isEmpty()) << "a load creates no key";

    DemoActivity a = sampleActivity(0);
    // Six fraction digits show that microseconds survive; the whole numbers below show that
    // amounts are written with a fraction, 5 as 5.0 and 0 as 0.0.
    a.time = DemoTime::parseIso(QStringLiteral("2026-03-01T12:34:56.789123"));
    a.quantity = 5;
    a.fee = 0;
    const DemoContact c{QStringLiteral("Ayşe \"A\""), QStringLiteral("ETH"), QStringLiteral("0xabc")};
    save({a}, {c});
    ASSERT_TRUE(value(EncryptedDemoStore::kKeyName));
    EXPECT_EQ(QByteArray::fromBase64(value(EncryptedDemoStore::kKeyName)->toLatin1()).size(), 32);
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("a"));
    EXPECT_FALSE(value(EncryptedDemoStore::kSlotB));
    // The whole text is compared, so member order, the escaped quote and the unescaped Turkish
    // letters are all part of the stored format.
    EXPECT_EQ(payloadOf(EncryptedDemoStore::kSlotA),
              QStringLiteral(R"({"version":1,"activities":[{"time":"2026-03-01T12:34:56.789123","kind":"Gönder",)"
                             R"("coin":"ZARN","network":"zarn-testnet-lab-1","details":"kayıt 0","status":"Demo tamamlandı",)"
                             R"("quantity":5.0,"fee":0.0}],"contacts":[{"name":"Ayşe \"A\"","network":"ETH","address":"0xabc"}]})"));

    // Iteration follows the order in the text. Sorted keys would put "aad_bound" before "version",
    // so the comparison also fixes the order in which the envelope is written.
    const Json envelope = Json::parse(value(EncryptedDemoStore::kSlotA)->toStdString());
    std::vector<std::string> keys;
    for (auto it = envelope.begin(); it != envelope.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "aad_bound", "slot", "nonce", "ciphertext", "mac"}));
    EXPECT_EQ(envelope["slot"], EncryptedDemoStore::kSlotA.toStdString());
    EXPECT_EQ(envelope["version"], 2);
    EXPECT_EQ(envelope["aad_bound"], true);

    // Copied before the second save, to show afterwards that writing slot b left the committed
    // text identical down to its nonce.
    const QString slotA = *value(EncryptedDemoStore::kSlotA);
    save(sampleActivities(2), {});
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("b"));
    EXPECT_EQ(value(EncryptedDemoStore::kSlotA), slotA) << "the committed slot is never written";
    save(sampleActivities(3), {});
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("a"));

    const DemoRecordLists back = load();
    EXPECT_EQ(back.activities, sampleActivities(3));
    EXPECT_FALSE(payloadOf(EncryptedDemoStore::kSlotA).contains(QStringLiteral("receipts")));
}

// The pointer is matched exactly: a capital letter or a trailing blank is refused just like an
// unknown letter, with no fallback to either slot. Both load and save have to stop, because a save
// takes its target slot from the pointer.
TEST_F(RecordsStore, APointerOtherThanAOrBStopsLoadAndSaveAndWritesNothing)
{
    save(sampleActivities(1), sampleContacts(1));
    for (const QString &bad : {QStringLiteral("c"), QStringLiteral(""), QStringLiteral("A"), QStringLiteral("a ")}) {
        SCOPED_TRACE(bad.toStdString());
        mem->values[EncryptedDemoStore::kPointerName] = bad;
        // A snapshot of the whole map catches a change to the key, a slot or the pointer in one
        // comparison.
        const auto before = mem->values;
        EXPECT_EQ(loadError(), QStringLiteral("Invalid metadata pointer"));
        EXPECT_EQ(saveError(sampleActivities(2), {}), QStringLiteral("Invalid metadata pointer"));
        EXPECT_EQ(mem->values, before);
    }
}

TEST_F(RecordsStore, AReadBackThatDiffersFailsWithoutMovingThePointer)
{
    save(sampleActivities(1), {});
    const QString committed = *value(EncryptedDemoStore::kSlotA);
    // The pointer is at a, so the next save writes slot b and the altered read hits its
    // verification. The failure therefore falls after the slot write and before the pointer write.
    mem->replaceNextRead(EncryptedDemoStore::kSlotB, QStringLiteral("{}"));
    EXPECT_EQ(saveError(sampleActivities(2), {}), QStringLiteral("Metadata write verification failed"));
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("a"));
    EXPECT_EQ(value(EncryptedDemoStore::kSlotA), committed);

    // A slot that reads back as absent counts as a mismatch too and gives the same message. The
    // pointer is still at a, so this second attempt targets slot b again.
    mem->replaceNextRead(EncryptedDemoStore::kSlotB, std::nullopt);
    EXPECT_EQ(saveError(sampleActivities(2), {}), QStringLiteral("Metadata write verification failed"));
    EXPECT_EQ(load().activities, sampleActivities(1));
}

TEST_F(RecordsStore, ALegacyBlobMadeElsewhereLoadsAndStaysAfterTheFirstSave)
{
    // Key and blob come from fixed fixture data rather than from this store's own save, so the
    // test would notice if both reading and writing drifted away from the old format together.
    mem->values[EncryptedDemoStore::kKeyName] = QString::fromLatin1(record_fixtures::kLegacyKeyBase64);
    mem->values[EncryptedDemoStore::kLegacyBlob] = QString::fromUtf8(record_fixtures::kLegacyBlob);

    const DemoRecordLists lists = load();
    ASSERT_EQ(lists.activities.size(), 1);
    EXPECT_EQ(lists.activities[0].time, DemoTime::parseIso(QStringLiteral("2026-03-01T12:34:56.789123")));
    // The time text carries no "Z", so it stays a local time; the UTC counterpart is in the
    // payload schema test.
    EXPECT_FALSE(lists.activities[0].time.utc);
    EXPECT_EQ(lists.activities[0].kind, QStringLiteral("Gönder"));
    EXPECT_EQ(lists.activities[0].quantity, 1.5);
    EXPECT_EQ(lists.activities[0].fee, 0.0);
    ASSERT_EQ(lists.contacts.size(), 1);
    EXPECT_EQ(lists.contacts[0].name, QStringLiteral("Ayşe"));

    // No pointer exists yet, so this save goes to slot a even though older data was loaded.
    save(lists.activities, lists.contacts);
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("a"));
    EXPECT_EQ(value(EncryptedDemoStore::kLegacyBlob), QString::fromUtf8(record_fixtures::kLegacyBlob));
    // The value comparison above would miss a rewrite with identical text; the log would show it.
    EXPECT_FALSE(mem->log.contains(QStringLiteral("write:") + EncryptedDemoStore::kLegacyBlob));
    EXPECT_EQ(load().activities, lists.activities);
}

TEST_F(RecordsStore, ALegacyBlobHandsItsReceiptsAndVersionToTheFirstSlot)
{
    const QByteArray key(32, '\x07');
    const QByteArray nonce(12, '\x09');
    mem->values[EncryptedDemoStore::kKeyName] = QString::fromLatin1(key.toBase64());
    const QByteArray plain = R"({"version":2,"receipts":[{"r":1}],"activities":[],"contacts":[]})";
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, plain, QByteArray());
    // The older form has just these three members: no version, no "aad_bound" and no "slot".
    Json blob = Json::object();
    blob["nonce"] = nonce.toBase64().toStdString();
    blob["ciphertext"] = sealed.ciphertext.toBase64().toStdString();
    blob["mac"] = sealed.tag.toBase64().toStdString();
    mem->values[EncryptedDemoStore::kLegacyBlob] = QString::fromStdString(blob.dump());

    // Without a load first: the save reads the blob itself.
    save(sampleActivities(1), {});
    // The caller handed over lists only, so version 2 and the receipts in the new payload can come
    // from nowhere but the blob. A save that started at version 1 would drop them.
    const Json written = Json::parse(payloadOf(EncryptedDemoStore::kSlotA).toStdString());
    EXPECT_EQ(written["version"], 2);
    EXPECT_EQ(written["receipts"].dump(), R"([{"r":1}])");
    EXPECT_EQ(value(EncryptedDemoStore::kLegacyBlob), QString::fromStdString(blob.dump()));
}

// A save has to decrypt the committed slot to carry its receipts and version onward. If it went
// ahead without them, moving the pointer would lose that data, so the failure must come before the
// first write.
TEST_F(RecordsStore, ACommittedSlotThatDoesNotDecryptStopsEveryLaterSaveBeforeItWrites)
{
    save(sampleActivities(1), {});
    struct Damage {
        const char *name;
        std::function<void(Json &)> apply;
    };
    // Each case breaks one aspect of a good envelope. The last one still dumps as valid JSON, a
    // bare string, and is refused because it isn't an object.
    const std::vector<Damage> damages = {
        {"tag", [](Json &e) { e["mac"] = "AAAAAAAAAAAAAAAAAAAAAA=="; }},
        {"slot renamed", [](Json &e) { e["slot"] = EncryptedDemoStore::kSlotB.toStdString(); }},
        {"binding flags dropped", [](Json &e) {
             // Both flags are cleared together so that the envelope claims to be the unbound form;
             // the ciphertext was sealed with the binding, so it must not open that way.
             e["aad_bound"] = false;
             e["version"] = 1;
         }},
        {"not json", [](Json &e) { e = "x"; }},
    };
    const QString good = *value(EncryptedDemoStore::kSlotA);
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        // Starts from the good text each time, so damage doesn't pile up from one case to the
        // next.
        Json envelope = Json::parse(good.toStdString());
        d.apply(envelope);
        mem->values[EncryptedDemoStore::kSlotA] = QString::fromStdString(envelope.dump());
        const auto before = mem->values;
        EXPECT_FALSE(loadError().isEmpty());
        // Cleared so that writes() covers just the save that follows, not the one that set up the
        // slot.
        mem->log.clear();
        EXPECT_FALSE(saveError(sampleActivities(5), {}).isEmpty());
        EXPECT_TRUE(writes().isEmpty()) << writes().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(mem->values, before);
    }
    // With the good text back the same store object loads again, so the failed calls left nothing
    // behind in it.
    mem->values[EncryptedDemoStore::kSlotA] = good;
    EXPECT_EQ(load().activities, sampleActivities(1));
}

// An envelope's own "slot" decides which name it is verified against; the name passed to _decrypt
// counts when that member is absent. The cases below separate the two sources.
TEST_F(RecordsStore, EnvelopeBindingToItsSlot)
{
    save(sampleActivities(1), {});
    const QString envelope = *value(EncryptedDemoStore::kSlotA);

    // Moved under the other key with its "slot": still verified against slot a.
    Json withoutSlot = Json::parse(envelope.toStdString());
    // With the member gone, the argument decides: slot a matches the name used at sealing and
    // opens, slot b doesn't and fails authentication.
    withoutSlot.erase("slot");
    const QString bare = QString::fromStdString(withoutSlot.dump());
    EXPECT_NO_THROW(runTask(store._decrypt(bare, EncryptedDemoStore::kSlotA)));
    EXPECT_THROW(runTask(store._decrypt(bare, EncryptedDemoStore::kSlotB)), RecordAuthenticationError);
    EXPECT_NO_THROW(runTask(store._decrypt(envelope, EncryptedDemoStore::kSlotB)));

    Json renamed = Json::parse(envelope.toStdString());
    // Renaming the member to match its new place doesn't help, since the ciphertext is still bound
    // to slot a.
    renamed["slot"] = EncryptedDemoStore::kSlotB.toStdString();
    EXPECT_THROW(runTask(store._decrypt(QString::fromStdString(renamed.dump()), EncryptedDemoStore::kSlotB)),
                 RecordAuthenticationError);
}

TEST_F(RecordsStore, MissingKeyAndMissingSlot)
{
    save(sampleActivities(1), {});
    // One save has filled slot a only, so this pointer names a slot that isn't there. The store
    // reports that instead of falling back to slot a or treating the records as empty.
    mem->values[EncryptedDemoStore::kPointerName] = QStringLiteral("b");
    EXPECT_EQ(loadError(), QStringLiteral("Missing active metadata slot"));
    EXPECT_EQ(saveError({}, {}), QStringLiteral("Missing active metadata slot"));
    mem->values[EncryptedDemoStore::kPointerName] = QStringLiteral("a");

    const QString key = *value(EncryptedDemoStore::kKeyName);
    // The committed slot stays in place without its key. A newly made key couldn't open it, so a
    // missing key is an error here, although the very first save does create one.
    mem->values.remove(EncryptedDemoStore::kKeyName);
    EXPECT_EQ(loadError(), QStringLiteral("Missing metadata key"));
    mem->log.clear();
    EXPECT_EQ(saveError({}, {}), QStringLiteral("Missing metadata key"));
    EXPECT_TRUE(writes().isEmpty()) << "decryption never creates a key";

    // This is valid base64 but decodes to 31 bytes instead of 32, so it is the length check that
    // refuses it.
    mem->values[EncryptedDemoStore::kKeyName] = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    EXPECT_EQ(loadError(), QStringLiteral("Invalid metadata key"));
    mem->values[EncryptedDemoStore::kKeyName] = key;
    // Slot a still opens with the original key, which shows that none of the failed calls replaced
    // it.
    EXPECT_EQ(load().activities.size(), 1);
}

TEST_F(RecordsStore, PointerBWritesSlotAAndLeavesBAlone)
{
    save(sampleActivities(1), {});
    save(sampleActivities(2), {});
    ASSERT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("b"));
    const QString slotB = *value(EncryptedDemoStore::kSlotB);
    mem->log.clear();
    save(sampleActivities(3), {});
    EXPECT_EQ(value(EncryptedDemoStore::kSlotB), slotB);
    // The exact list fixes the order as well: slot first, pointer last. A stop between the two
    // leaves the pointer on the old complete slot. It also shows that an existing key isn't
    // written again.
    EXPECT_EQ(writes(), (QStringList{QStringLiteral("write:") + EncryptedDemoStore::kSlotA,
                                     QStringLiteral("write:") + EncryptedDemoStore::kPointerName}));
}

TEST_F(RecordsStore, ReceiptsAndVersionTwoAreCarriedByEverySave)
{
    // Creates the key and sets the pointer to a, both needed before a payload can be planted in
    // slot a.
    save({}, {});
    Json payload = Json::object();
    payload["version"] = 2;
    // An object beside a plain string shows that receipts are carried without being interpreted,
    // and 1.0 would reveal a number rewritten as 1.
    payload["receipts"] = Json::array({Json{{"id", "r1"}, {"n", 1.0}}, "r2"});
    payload["activities"] = Json::array({demo_record_json::activityToJson(sampleActivity(0))});
    payload["contacts"] = Json::array();
    plantPayload(EncryptedDemoStore::kSlotA, payload);

    EXPECT_EQ(load().activities.size(), 1);
    EXPECT_EQ(store.committedVersion(), 2);
    save(sampleActivities(2), {});
    save(sampleActivities(3), {});
    // The planted payload is in slot a, so the two saves wrote b and then a; slot b holds the
    // first of them.
    const Json written = Json::parse(payloadOf(EncryptedDemoStore::kSlotB).toStdString());
    EXPECT_EQ(written["version"], 2);
    EXPECT_EQ(written["receipts"].dump(), R"([{"id":"r1","n":1.0},"r2"])");
    EXPECT_EQ(written.begin().key(), "version");
    EXPECT_EQ(std::next(written.begin()).key(), "receipts");

    // A fresh store (another home) reads the receipts from the committed payload too.
    EncryptedDemoStore other{kv};
    runTask(other.save([] { return DemoRecordLists{}; }));
    EXPECT_EQ(Json::parse(payloadOf(EncryptedDemoStore::kSlotA).toStdString())["receipts"].size(), 2u);
}

TEST_F(RecordsStore, PayloadSchemaErrors)
{
    // Each payload has one defect, and the full message is compared. A version that is missing,
    // text, fractional or 3 gives the same message, as do a collection of the wrong type and an
    // absent one.
    const struct {
        const char *payload;
        const char *message;
    } cases[] = {
        {R"([])", "Metadata payload is not an object"},
        {R"({"version":3,"activities":[],"contacts":[]})", "Unsupported metadata version"},
        {R"({"version":"1","activities":[],"contacts":[]})", "Unsupported metadata version"},
        {R"({"version":1.5,"activities":[],"contacts":[]})", "Unsupported metadata version"},
        {R"({"activities":[],"contacts":[]})", "Unsupported metadata version"},
        {R"({"version":1,"activities":{},"contacts":[]})", "Invalid metadata collections"},
        {R"({"version":1,"activities":[]})", "Invalid metadata collections"},
        {R"({"version":2,"receipts":{},"activities":[],"contacts":[]})", "Invalid metadata receipts"},
        {R"({"version":1,"activities":[{"time":"2026-01-01T00:00:00.000","kind":"a","coin":"b","network":"c","details":"d","status":"e","quantity":1}],"contacts":[]})",
         "Activity field missing: fee"},
        {R"({"version":1,"activities":[],"contacts":[{"name":"a","network":"b","address":3}]})",
         "Contact field is not a string: address"},
        {R"({"version":1,"activities":[{"time":"yesterday","kind":"a","coin":"b","network":"c","details":"d","status":"e","quantity":1,"fee":0}],"contacts":[]})",
         "Invalid date format: yesterday"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        // The decoder is called directly on plain text, so no key, slot or envelope takes part in
        // these cases.
        EXPECT_EQ(errorOf([&] { EncryptedDemoStore::_decodeWithSchema(QString::fromUtf8(c.payload)); }),
                  QString::fromUtf8(c.message));
    }
    // The accepted counterpart: null receipts become an empty array, whereas an object was refused
    // above. The integer 5 reads as 5.0, and the "Z" marks the time as UTC.
    const auto ok = EncryptedDemoStore::_decodeWithSchema(QStringLiteral(
        R"({"version":2,"receipts":null,"activities":[{"time":"2026-01-01T00:00:00.000Z","kind":"a","coin":"b","network":"c","details":"d","status":"e","quantity":5,"fee":0}],"contacts":[]})"));
    EXPECT_EQ(ok.version, 2);
    EXPECT_TRUE(ok.receipts->is_array() && ok.receipts->empty());
    EXPECT_EQ(ok.lists.activities[0].quantity, 5.0);
    EXPECT_TRUE(ok.lists.activities[0].time.utc);
}

TEST_F(RecordsStore, EnvelopeGuardErrors)
{
    // Valid lengths to vary from: 12 bytes of nonce and 16 of mac. The ciphertext has no fixed
    // length, so 5 bytes will do.
    const QString nonce = QString::fromLatin1(QByteArray(12, 'n').toBase64());
    const QString mac = QString::fromLatin1(QByteArray(16, 'm').toBase64());
    const QString ct = QString::fromLatin1(QByteArray(5, 'c').toBase64());
    // Values are inserted as they are and q adds the quotes, which lets one case put the bare
    // number 12 where a string belongs.
    auto env = [](const QString &n, const QString &c, const QString &m) {
        return QStringLiteral(R"({"nonce":%1,"ciphertext":%2,"mac":%3})").arg(n, c, m);
    };
    auto q = [](const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); };
    // A null message means that just the "Invalid JSON" prefix is checked, as the rest depends on
    // the parse error. Base64 is strict: "YQ" without its padding is refused. The 100000 open
    // brackets must end in an error as well, not in exhausted stack.
    const struct {
        QString text;
        const char *message;
    } cases[] = {
        {QStringLiteral("[1]"), "Encrypted record is not an object"},
        {QStringLiteral(R"("text")"), "Encrypted record is not an object"},
        {QStringLiteral(R"({"ciphertext":"YQ==","mac":"x"})"), "Encrypted record field missing"},
        {env(q(QString()), q(ct), q(mac)), "Encrypted record field missing"},
        {env(QStringLiteral("12"), q(ct), q(mac)), "Encrypted record field missing"},
        {env(q(QString::fromLatin1(QByteArray(11, 'n').toBase64())), q(ct), q(mac)), "Encrypted record field length invalid"},
        {env(q(nonce), q(ct), q(QString::fromLatin1(QByteArray(15, 'm').toBase64()))), "Encrypted record field length invalid"},
        {env(q(nonce), q(QStringLiteral("YQ")), q(mac)), "Invalid base64 in ciphertext"},
        {env(q(nonce), q(QStringLiteral("Y!==")), q(mac)), "Invalid base64 in ciphertext"},
        {QStringLiteral("{"), nullptr},
        {QStringLiteral("[").repeated(100000), nullptr},
    };
    for (const auto &c : cases) {
        // Cut to 80 characters so that the deeply nested case doesn't flood the failure output.
        SCOPED_TRACE(c.text.left(80).toStdString());
        const QString message = errorOf([&] { EncryptedRecordGuard::parse(c.text); });
        if (c.message)
            EXPECT_EQ(message, QString::fromUtf8(c.message));
        else
            EXPECT_TRUE(message.startsWith(QStringLiteral("Invalid JSON"))) << message.toStdString();
    }
    // An envelope with just the three required members parses, so the guard doesn't demand
    // version, "aad_bound" or "slot".
    const auto parsed = EncryptedRecordGuard::parse(env(q(nonce), q(ct), q(mac)));
    EXPECT_EQ(parsed.ciphertext, QByteArray(5, 'c'));
}

TEST_F(RecordsStore, SafetyLimitOnLoadAndOnTheReadBackOfASave)
{
    save({}, sampleContacts(1));
    Json contacts = Json::array();
    const Json one = demo_record_json::contactToJson(sampleContact(1));
    // Exactly kMaxEntries contacts must still load; one more must not. They are planted because a
    // save of the larger list would fail before it was committed.
    for (int i = 0; i < EncryptedDemoStore::kMaxEntries; ++i)
        contacts.push_back(one);
    Json payload{{"version", 1}, {"activities", Json::array()}, {"contacts", contacts}};
    plantPayload(EncryptedDemoStore::kSlotA, payload);
    EXPECT_EQ(load().contacts.size(), EncryptedDemoStore::kMaxEntries);

    payload["contacts"].push_back(one);
    plantPayload(EncryptedDemoStore::kSlotA, payload);
    EXPECT_EQ(loadError(), QStringLiteral("Metadata exceeds safety limit"));

    // A save over the limit writes the uncommitted slot, then fails its read-back.
    payload["contacts"] = Json::array({one});
    // The committed slot has to be loadable again first. Otherwise the save below would already
    // fail on reading it and never reach its own read-back.
    plantPayload(EncryptedDemoStore::kSlotA, payload);
    const QString committed = *value(EncryptedDemoStore::kSlotA);
    QList<DemoActivity> many(EncryptedDemoStore::kMaxEntries + 1, sampleActivity(3));
    EXPECT_EQ(saveError(many, {}), QStringLiteral("Metadata exceeds safety limit"));
    // Slot b exists although the save failed, which places the limit check after the write; the
    // unmoved pointer keeps that slot out of use.
    EXPECT_TRUE(value(EncryptedDemoStore::kSlotB));
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("a"));
    EXPECT_EQ(value(EncryptedDemoStore::kSlotA), committed);
    EXPECT_EQ(load().contacts.size(), 1);
}

TEST_F(RecordsStore, QueuedSavesRunInOrderAndAFailureDoesNotStopTheNext)
{
    // The lists are shared with the store through pointers rather than copied, so a change made
    // while a save is waiting is visible when its turn comes.
    auto activities = std::make_shared<QList<DemoActivity>>(sampleActivities(1));
    auto contacts = std::make_shared<QList<DemoContact>>();
    std::vector<QString> outcomes;
    // The coroutine's captures live in this named closure for the whole test.
    auto saveAndNote = [&](QString name) -> QCoro::Task<void> {
        try {
            co_await store.save(activities, contacts);
            outcomes.push_back(name + QStringLiteral(":ok"));
        } catch (const SecureStoreException &e) {
            outcomes.push_back(name + QLatin1Char(':') + e.message());
        }
    };
    // QCoro tasks start at the call, so both saves are queued here in this order, before the lists
    // change.
    auto first = saveAndNote(QStringLiteral("1"));
    auto second = saveAndNote(QStringLiteral("2"));
    // Changed after both were queued: each save writes the lists of its turn.
    activities->push_front(sampleActivity(9));
    contacts->push_back(sampleContact(1));
    // Queued last, the load acts as a barrier: when it returns, both saves have noted their
    // outcome.
    DemoRecordLists loaded = runTask(store.load());
    EXPECT_EQ(outcomes, (std::vector<QString>{QStringLiteral("1:ok"), QStringLiteral("2:ok")}))
        << "a load waits for the saves queued before it";
    EXPECT_EQ(loaded.activities, *activities);
    EXPECT_EQ(loaded.contacts, *contacts);
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("b"));

    // The pointer is at b, so the third save targets slot a and fails there. The pointer stays at
    // b, so the fourth targets slot a again, succeeds and moves the pointer to a.
    mem->failNextWrite(QStringLiteral("disk full"), EncryptedDemoStore::kSlotA);
    auto third = saveAndNote(QStringLiteral("3"));
    auto fourth = saveAndNote(QStringLiteral("4"));
    runTask(store.load());
    EXPECT_EQ(outcomes, (std::vector<QString>{QStringLiteral("1:ok"), QStringLiteral("2:ok"),
                                              QStringLiteral("3:disk full"), QStringLiteral("4:ok")}));
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("a"));
}

TEST_F(RecordsStore, ABrokenRandomSourceGetsNoKeyOrNonce)
{
    // Nothing is stored yet, so this save needs a new key; the refusal must come before one
    // reaches the map.
    random->setZeros(true);
    EXPECT_EQ(saveError(sampleActivities(1), {}), QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    EXPECT_TRUE(mem->values.isEmpty());
    random->setZeros(false);
    save(sampleActivities(1), {});
    // The key exists by now, so what the second save still needs from the random source is a
    // nonce. It is refused as well, and the first save stays committed.
    random->setHealthy(false);
    EXPECT_EQ(saveError(sampleActivities(2), {}), QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    EXPECT_EQ(value(EncryptedDemoStore::kPointerName), QStringLiteral("a"));
}

TEST_F(RecordsStore, NonFiniteAmountsAreRefusedBeforeAnythingIsWritten)
{
    DemoActivity a = sampleActivity(0);
    // JSON has no form for NaN. The check names the field and stops the save before slot a is
    // written.
    a.quantity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(saveError({a}, {}), QStringLiteral("Activity field is not a finite number: quantity"));
    EXPECT_FALSE(value(EncryptedDemoStore::kSlotA));
}

} // namespace

// A chain send's references are kept as data: written only when set, so a record of any
// other kind (and every record stored before) reads and writes as it did; read back as
// written; a reference of the wrong type is a format error like any other field.
TEST(DemoRecordJson, AChainSendsReferencesAreWrittenOnlyWhenSetAndReadBack)
{
    DemoActivity plain = sampleActivity(0);
    const Json plainJson = demo_record_json::activityToJson(plain);
    // Absent members rather than empty strings keep the JSON of other records unchanged.
    for (const char *key : {"txId", "reference", "recipient"})
        EXPECT_FALSE(plainJson.contains(key)) << key;
    EXPECT_EQ(demo_record_json::activityFromJson(plainJson), plain);

    struct Case {
        const char *name;
        QString txId, reference, recipient;
    };
    const std::vector<Case> cases = {
        {"all three", QStringLiteral("kw6tx_0123"), QStringLiteral("local-17"), QStringLiteral("ZARN1abc")},
        {"a reference only", QString(), QStringLiteral("local-17"), QStringLiteral("ZARN1abc")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DemoActivity a = plain;
        a.txId = c.txId;
        a.reference = c.reference;
        a.recipient = c.recipient;
        const Json j = demo_record_json::activityToJson(a);
        // The second case has no txId, so the member must be missing; the round trip below covers
        // the other two fields.
        EXPECT_EQ(j.contains("txId"), !c.txId.isEmpty());
        EXPECT_EQ(demo_record_json::activityFromJson(j), a);
    }
    // A number where text belongs must be refused, not converted to "5" or ignored because the
    // member is optional.
    Json wrong = plainJson;
    wrong["txId"] = 5;
    EXPECT_THROW(demo_record_json::activityFromJson(wrong), RecordFormatError);
}
