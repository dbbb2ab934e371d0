/*
 * Feeds randomly damaged text to the backup restore, the record store, the security log and the
 * time parser. Each input starts as a valid text produced by the code or written as a literal, is
 * changed once by mutate, and is then read inside expectOnlyRecordErrors. Success and RecordError
 * both pass; other standard exceptions are reported with the start of the input.
 */
#include "records/records_test_support.h"

#include "records/demo_backup_codec.h"
#include "records/demo_security_log_store.h"

#include <QRandomGenerator>

using namespace zarn;
using namespace zarn::test;

namespace {

// Bytes changed, cut or repeated anywhere in a stored or outside text end in a
// RecordError (or success), never in another exception or a crash.
QString mutate(const QString &text, QRandomGenerator &rng)
{
    // The damage is done on UTF-8 bytes, so it can split a character; converting back then puts
    // replacement characters there. The text must not be empty, since the positions are drawn from
    // its size.
    QByteArray bytes = text.toUtf8();
    switch (rng.bounded(4)) {
    case 0: bytes[rng.bounded(int(bytes.size()))] = char(rng.bounded(256)); break;
    case 1: bytes.truncate(rng.bounded(int(bytes.size()))); break;
    // Opens nested JSON in mid-text, with an escaped NUL and a number too large for a double.
    case 2: bytes.insert(rng.bounded(int(bytes.size())), "{[\"\\u0000\":1e999,");  break;
    default: {
        const int at = rng.bounded(int(bytes.size()));
        // mid() stops at the end of the data, so fewer than 40 bytes may be repeated.
        bytes.insert(at, bytes.mid(at, 40));
    }
    }
    return QString::fromUtf8(bytes);
}

template<typename F>
void expectOnlyRecordErrors(F call, const QString &input)
{
    try {
        call();
    } catch (const RecordError &) {
    } catch (const std::exception &e) {
        // A non-fatal failure, so the remaining rounds still run and can report more inputs.
        ADD_FAILURE() << "unexpected " << e.what() << " for " << input.left(200).toStdString();
    }
}

class RecordsHostileInput : public RecordsFixture {
protected:
    void SetUp() override
    {
        RecordsFixture::SetUp();
        DemoBackupCodec::setKeyDerivation([](const QByteArray &p, const QByteArray &s, int) {
            // The count is ignored, so a mutated header cannot make a round slow.
            return vault_cipher::pbkdf2Sha256(p, s, 1);
        });
    }
    void TearDown() override
    {
        DemoBackupCodec::resetKeyDerivation();
        RecordsFixture::TearDown();
    }
};

TEST_F(RecordsHostileInput, MutatedBackupsSlotsAndLogs)
{
    const QString vault(64, QLatin1Char('c'));
    const QString backup =
        runTask(DemoBackupCodec::createBound(QStringLiteral("yedek-parola-123"), vault, sampleActivities(2), sampleContacts(1)));
    EncryptedDemoStore store{kv};
    runTask(store.save([] { return DemoRecordLists{sampleActivities(2), sampleContacts(1)}; }));
    const QString slot = *value(EncryptedDemoStore::kSlotA);
    DemoSecurityLogStore log{vault, kv};
    runTask(log.save({{DemoTime::fromUs(1, true), QStringLiteral("ONAY"), QStringLiteral("x")}}));
    const QString logSlot = *value(log._slotA());

    // A fixed seed repeats the same mutations on each run, so a failure can be reproduced.
    QRandomGenerator rng(16);
    for (int i = 0; i < 300; ++i) {
        const QString b = mutate(backup, rng);
        // Consent is given so that a file altered to version 1 is not turned away at that
        // question.
        expectOnlyRecordErrors([&] { runTask(DemoBackupCodec::restoreBound(b, QStringLiteral("yedek-parola-123"), vault, true)); }, b);
        const QString s = mutate(slot, rng);
        // Each round damages the original slot text again, so changes do not pile up.
        mem->values[EncryptedDemoStore::kSlotA] = s;
        expectOnlyRecordErrors([&] { runTask(store.load()); }, s);
        const QString l = mutate(logSlot, rng);
        mem->values[log._slotA()] = l;
        expectOnlyRecordErrors([&] { runTask(log.load()); }, l);
        const QString t = mutate(QStringLiteral("2026-03-01T12:34:56.789123+03:00"), rng);
        expectOnlyRecordErrors([&] { DemoTime::parseIso(t); }, t);
    }
}

} // namespace
