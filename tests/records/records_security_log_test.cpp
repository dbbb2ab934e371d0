/*
 * Checks the encrypted security log that is kept per vault: two slots written in turn, a pointer
 * naming the committed one, and a key of its own. Most tests save through the store, then alter
 * the slot, pointer or key directly in the in-memory map and look at the error from the next load
 * or save. A save depends on the current log being readable, so damage must stop it before it
 * writes anything. Other tests use _encrypt and _decrypt directly to reach the decoding and
 * envelope checks.
 */
#include "records/records_test_support.h"

#include "records/demo_security_log_store.h"

using namespace zarn;
using namespace zarn::test;
using Json = record_json::Json;

namespace {

const QString kVaultA = QString(64, QLatin1Char('a'));
const QString kVaultB = QStringLiteral("0123456789abcdef").repeated(4);

DemoSecurityEvent event(int i)
{
    // Events lie 1.000123 s apart, so event 0 has whole milliseconds and event 1 ends in .789123.
    // Both lengths of the fraction pass through the store this way. The times are local, not UTC.
    return {DemoTime::fromUs(1772368496789000LL + qint64(i) * 1000123, false), QStringLiteral("ONAY"),
            QStringLiteral("ZARN · session · %1 izin").arg(i)};
}

// Starting at another index gives the tail of a longer list: events(100, 1) is events(101) without
// its first entry.
QList<DemoSecurityEvent> events(int n, int from = 0)
{
    QList<DemoSecurityEvent> out;
    for (int i = from; i < from + n; ++i)
        out.push_back(event(i));
    return out;
}

// Events come back as UTC times of the same instants.
QList<DemoSecurityEvent> asStored(QList<DemoSecurityEvent> list)
{
    // The list was passed by value, so the caller's events keep their local times.
    for (auto &e : list)
        e.time = e.time.toUtc();
    return list;
}

class RecordsSecurityLog : public RecordsFixture {
protected:
    DemoSecurityLogStore log{kVaultA, kv};
    // Spelled out here and not taken from the store, so a change of the key names, which would
    // orphan stored logs, fails a test.
    QString prefix = QStringLiteral("zarn_demo_security_log_v4102_") + kVaultA + QLatin1Char('_');

    void save(const QList<DemoSecurityEvent> &e) { runTask(log.save(e)); }
    QString saveError(const QList<DemoSecurityEvent> &e)
    {
        return errorOf([&] { save(e); });
    }
    QList<DemoSecurityEvent> load() { return runTask(log.load()); }
    QString loadError()
    {
        return errorOf([&] { load(); });
    }
    // A slot holding this plaintext under the stored key.
    void plantPlaintext(const QString &slot, const QString &plaintext)
    {
        // Encrypting properly makes the slot pass authentication, so an error on load can only
        // come from decoding the plaintext.
        mem->values[slot] = runTask(log._encrypt(plaintext));
    }
};

TEST_F(RecordsSecurityLog, KeysNameTheVaultAndSlotsAlternate)
{
    EXPECT_EQ(log._keyName(), prefix + QStringLiteral("key"));
    EXPECT_EQ(log._pointer(), prefix + QStringLiteral("pointer"));
    EXPECT_TRUE(load().isEmpty());
    // Loading an empty log must write nothing, not even a key.
    EXPECT_TRUE(mem->values.isEmpty());

    save(events(2));
    // The first save goes to slot a, and the pointer names it as the committed one.
    EXPECT_EQ(value(prefix + QStringLiteral("pointer")), QStringLiteral("a"));
    ASSERT_TRUE(value(prefix + QStringLiteral("a")));
    EXPECT_EQ(QByteArray::fromBase64(value(prefix + QStringLiteral("key"))->toLatin1()).size(), 32);
    const Json envelope = Json::parse(value(prefix + QStringLiteral("a"))->toStdString());
    EXPECT_EQ(envelope.begin().key(), "nonce");
    // Exactly nonce, ciphertext and mac; the version is inside the encrypted text.
    EXPECT_EQ(envelope.size(), 3u);
    save(events(3));
    EXPECT_EQ(value(prefix + QStringLiteral("pointer")), QStringLiteral("b"));
    save(events(4));
    EXPECT_EQ(value(prefix + QStringLiteral("pointer")), QStringLiteral("a"));
    // The third save reused slot a, so the four events have replaced the two from the first save.
    EXPECT_EQ(load(), asStored(events(4)));

    const QString plain = runTask(log._decrypt(*value(prefix + QStringLiteral("a"))));
    EXPECT_TRUE(plain.startsWith(QStringLiteral(R"({"version":1,"events":[{"time":"2026-03-01T12:34:56.789Z","action":"ONAY",)")))
        << plain.toStdString();
}

TEST_F(RecordsSecurityLog, TheNewestHundredAreKeptAndMoreDoNotLoad)
{
    // Saving 101 events is not an error: the oldest, index 0, is dropped and 1 to 100 remain.
    save(events(101));
    EXPECT_EQ(load(), asStored(events(100, 1)));

    // Replacing the closing brackets appends a 101st event to a full list. save() would have
    // trimmed it, so the text has to be planted.
    plantPlaintext(prefix + QStringLiteral("a"), DemoSecurityLogStore::encodeEvents(events(100)).replace(
                                                     QStringLiteral("]}"), QStringLiteral(
                                                         R"(,{"time":"2026-01-01T00:00:00.000Z","action":"X","detail":""}]})")));
    EXPECT_EQ(loadError(), QStringLiteral("Log limit exceeded"));
}

TEST_F(RecordsSecurityLog, StoredLogsThatFailToDecode)
{
    // Creates the key and sets the pointer to a, so the texts planted in that slot are what load()
    // reads.
    save(events(1));
    const QString slot = prefix + QStringLiteral("a");
    // An absent version is treated like a wrong one, and an object in place of the event array
    // gets the same message as too many events. The long fields are one over their limits, 61 and
    // 301.
    const struct {
        QString plaintext;
        const char *message;
    } cases[] = {
        {QStringLiteral(R"({"version":2,"events":[]})"), "Unsupported log version"},
        {QStringLiteral(R"({"events":[]})"), "Unsupported log version"},
        {QStringLiteral(R"({"version":1,"events":{}})"), "Log limit exceeded"},
        {QStringLiteral(R"({"version":1,"events":[{"time":"2026-01-01T00:00:00Z","action":"%1","detail":""}]})")
             .arg(QString(61, QLatin1Char('A'))),
         "Invalid log field length"},
        {QStringLiteral(R"({"version":1,"events":[{"time":"2026-01-01T00:00:00Z","action":"A","detail":"%1"}]})")
             .arg(QString(301, QChar(0x00E7))),
         "Invalid log field length"},
        {QStringLiteral(R"({"version":1,"events":[{"time":"dün","action":"A","detail":""}]})"), "Invalid date format: dün"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plaintext.left(60).toStdString());
        plantPlaintext(slot, c.plaintext);
        EXPECT_EQ(loadError(), QString::fromUtf8(c.message));
    }
    // 60 and 300 UTF-16 units are still fine.
    plantPlaintext(slot, QStringLiteral(R"({"version":1,"events":[{"time":"2026-01-01T00:00:00Z","action":"%1","detail":"%2"}]})")
                             .arg(QString(60, QLatin1Char('A')), QString(300, QChar(0x00E7))));
    // The 300 letters take 600 bytes in UTF-8 and still pass, so the limit does not count bytes.
    EXPECT_EQ(load().size(), 1);
}

TEST_F(RecordsSecurityLog, ADamagedOrForeignLogStopsEverySaveBeforeItWrites)
{
    save(events(2));
    const QString good = *value(prefix + QStringLiteral("a"));

    // The same bytes under another vault's keys: its AAD names the other vault.
    DemoSecurityLogStore other{kVaultB, kv};
    runTask(other.save(events(1)));
    const QString foreign = *value(QStringLiteral("zarn_demo_security_log_v4102_") + kVaultB + QStringLiteral("_a"));

    // Swaps the third base64 character for a different valid one. The field keeps its length and
    // still decodes, which leaves authentication to catch the change.
    auto flip = [&](const char *field) {
        Json e = Json::parse(good.toStdString());
        std::string v = e[field].get<std::string>();
        v[2] = v[2] == 'A' ? 'B' : 'A';
        e[field] = v;
        return QString::fromStdString(e.dump());
    };
    // A case without a pointer uses a. Slot b is still unwritten because there was only one save,
    // so a pointer to b names a log that does not exist.
    const struct {
        const char *name;
        QString slot;
        std::optional<QString> pointer;
    } cases[] = {
        {"nonce", flip("nonce"), std::nullopt},
        {"ciphertext", flip("ciphertext"), std::nullopt},
        {"mac", flip("mac"), std::nullopt},
        {"foreign", foreign, std::nullopt},
        {"pointer c", good, QStringLiteral("c")},
        {"pointer without slot", good, QStringLiteral("b")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Slot and pointer are both set again in each case, so nothing carries over from the one
        // before.
        mem->values[prefix + QStringLiteral("a")] = c.slot;
        mem->values[prefix + QStringLiteral("pointer")] = c.pointer.value_or(QStringLiteral("a"));
        const auto before = mem->values;
        const QString loadMessage = loadError();
        EXPECT_FALSE(loadMessage.isEmpty());
        // Cleared after the load, so writes() lists only what the save below does.
        mem->log.clear();
        // save() reports the same error as load(), since it has to read the current log before
        // replacing it.
        EXPECT_EQ(saveError(events(3)), loadMessage);
        EXPECT_TRUE(writes().isEmpty()) << writes().join(QLatin1Char(' ')).toStdString();
        // Comparing the whole map also covers the key and the other vault's entries.
        EXPECT_EQ(mem->values, before);
        if (c.pointer == QStringLiteral("c")) {
            EXPECT_EQ(loadMessage, QStringLiteral("Invalid log pointer"));
        }
        if (c.pointer == QStringLiteral("b")) {
            EXPECT_EQ(loadMessage, QStringLiteral("Missing committed log"));
        }
    }
    mem->values[prefix + QStringLiteral("a")] = good;
    mem->values[prefix + QStringLiteral("pointer")] = QStringLiteral("a");
    // A key of the right size but with other bytes passes the size check, so the failure comes
    // from decryption.
    mem->values[prefix + QStringLiteral("key")] = QString::fromLatin1(QByteArray(32, 'z').toBase64());
    EXPECT_EQ(loadError(), QStringLiteral("Encrypted record authentication failed"));
}

TEST_F(RecordsSecurityLog, AReadBackThatDiffersKeepsTheOldLog)
{
    save(events(2));
    // The committed slot is a, so the next save writes to b, and its read-back is made to return
    // something else.
    mem->replaceNextRead(prefix + QStringLiteral("b"), QStringLiteral("{}"));
    EXPECT_EQ(saveError(events(5)), QStringLiteral("Security log write verification failed"));
    // The pointer moves only after the written slot has been verified, so the old log stays the
    // current one.
    EXPECT_EQ(value(prefix + QStringLiteral("pointer")), QStringLiteral("a"));
    EXPECT_EQ(load(), asStored(events(2)));
    // A failed write does not stop the next one.
    save(events(5));
    EXPECT_EQ(load(), asStored(events(5)));
}

TEST_F(RecordsSecurityLog, EnvelopeSizesAndMissingKey)
{
    const QString n12 = QString::fromLatin1(QByteArray(12, 'n').toBase64());
    const QString m16 = QString::fromLatin1(QByteArray(16, 'm').toBase64());
    const QString c1 = QString::fromLatin1(QByteArray(1, 'c').toBase64());
    // The additional field is tolerated: the envelopes with correct sizes below get as far as the
    // key check.
    auto env = [](const QString &n, const QString &c, const QString &m) {
        return QStringLiteral(R"({"nonce":"%1","ciphertext":"%2","mac":"%3","extra":1})").arg(n, c, m);
    };
    // No key is stored yet, so this message shows that the sizes are checked before the key is
    // looked up.
    EXPECT_EQ(errorOf([&] { runTask(log._decrypt(env(QString::fromLatin1(QByteArray(11, 'n').toBase64()), c1, m16))); }),
              QStringLiteral("Invalid security log envelope"));
    EXPECT_EQ(errorOf([&] { runTask(log._decrypt(env(n12, c1, QString::fromLatin1(QByteArray(15, 'm').toBase64())))); }),
              QStringLiteral("Invalid security log envelope"));
    EXPECT_EQ(errorOf([&] { runTask(log._decrypt(env(n12, QString::fromLatin1(QByteArray(100001, 'c').toBase64()), m16))); }),
              QStringLiteral("Invalid security log envelope"));
    // The sizes are right now, so the absent key is what stops it. Decrypting does not create one.
    EXPECT_EQ(errorOf([&] { runTask(log._decrypt(env(n12, c1, m16))); }), QStringLiteral("Missing security log key"));
    // Valid base64, but 16 bytes where the log key has 32.
    mem->values[prefix + QStringLiteral("key")] = QString::fromLatin1(QByteArray(16, 'k').toBase64());
    EXPECT_EQ(errorOf([&] { runTask(log._decrypt(env(n12, c1, m16))); }), QStringLiteral("Invalid security log key"));
}

} // namespace
