/*
 * Keeps a bounded list of events for one vault as a single AES-GCM envelope, stored in one of two
 * slots with a pointer entry naming the committed one. A save encodes the events to JSON, waits
 * for earlier writes, checks that the committed slot still opens, then encrypts for the target
 * slot and hands over to record_slots::commit with a callback that opens what was read back. A
 * load waits for the same queue, follows the pointer and runs the steps in reverse: envelope,
 * decryption, then the decoder with its limits. The coroutine steps work on copies of the store
 * handle and the names, so they do not depend on the store object staying alive.
 */
#include "records/demo_security_log_store.h"

#include "platform/platform.h"
#include "platform/random_source.h"
#include "records/record_errors.h"
#include "records/record_tasks.h"
#include "records/two_slot_record.h"
#include "wallet/vault/vault_cipher.h"

namespace zarn {
namespace {

using Json = record_json::Json;
using record_json::fromUtf8;
using record_json::utf8;

// The vault id and an underscore follow this base, then the entry's own suffix. For a vault id
// "v1" the pointer entry is "zarn_demo_security_log_v4102_v1_pointer".
constexpr char kPrefixBase[] = "zarn_demo_security_log_v4102_";
// Names the log and its version; the vault identity follows it directly.
constexpr char kAadLabel[] = "ZARN-X-DEMO-SECURITY-LOG-V4102:";

// All names and the associated data derived from one vault id. It is passed by value, so each
// coroutine frame owns its copy across suspensions.
struct Names {
    QString key, slotA, slotB, pointer;
    QByteArray aad;
};

// The associated data uses its own label, not the storage prefix. Changing either constant cuts
// off existing logs: the prefix hides the entries, the label makes their tags fail.
Names namesFor(const QString &vaultId)
{
    const QString prefix = QLatin1String(kPrefixBase) + vaultId + QLatin1Char('_');
    return {prefix + QStringLiteral("key"), prefix + QStringLiteral("a"), prefix + QStringLiteral("b"),
            prefix + QStringLiteral("pointer"), (QLatin1String(kAadLabel) + vaultId).toUtf8()};
}

// A missing field and one that is not a string give the same error as bad base64, with the field's
// name in it.
QString envelopeField(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw RecordFormatError(QStringLiteral("Invalid base64 in ") + QLatin1String(key));
    return fromUtf8(it->get_ref<const std::string &>());
}

// encryptWith passes create as true and decryptWith passes false, because a newly made key could
// not open an envelope that already exists.
QCoro::Task<QByteArray> readKey(SecureKeyValueStore store, Names names, bool create)
{
    return record_slots::readKey(std::move(store), names.key, create, QStringLiteral("security log key"));
}

QCoro::Task<QString> encryptWith(SecureKeyValueStore store, Names names, QString plaintext)
{
    QByteArray key = co_await readKey(store, names, true);
    // The guard lasts to the end of the coroutine, so it also runs when the random source or the
    // cipher throws.
    vault_cipher::ScopedCleanse keyGuard(key);
    // One key serves every write of this vault, and GCM must not see the same nonce twice under a
    // key, so each envelope draws a new one.
    const QByteArray nonce = DemoSecurityLogStore::_random(12);
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, plaintext.toUtf8(), names.aad);
    Json envelope = Json::object();
    envelope["nonce"] = utf8(record_json::encodeBase64(nonce));
    envelope["ciphertext"] = utf8(record_json::encodeBase64(sealed.ciphertext));
    envelope["mac"] = utf8(record_json::encodeBase64(sealed.tag));
    co_return fromUtf8(envelope.dump());
}

QCoro::Task<QString> decryptWith(SecureKeyValueStore store, Names names, QString envelopeText)
{
    const Json envelope = record_json::parseBounded(envelopeText.toUtf8());
    if (!envelope.is_object())
        throw RecordFormatError(QStringLiteral("Invalid security log envelope"));
    const QByteArray nonce = record_json::decodeBase64(envelopeField(envelope, "nonce"), "nonce");
    const QByteArray ciphertext = record_json::decodeBase64(envelopeField(envelope, "ciphertext"), "ciphertext");
    const QByteArray mac = record_json::decodeBase64(envelopeField(envelope, "mac"), "mac");
    // GCM as used here takes a 12-byte nonce and a 16-byte tag. The sizes are those after base64
    // decoding, and they are checked before the key is read.
    if (nonce.size() != 12 || mac.size() != 16 || ciphertext.size() > DemoSecurityLogStore::kMaxCiphertextBytes)
        throw RecordFormatError(QStringLiteral("Invalid security log envelope"));
    QByteArray key = co_await readKey(store, names, false);
    vault_cipher::ScopedCleanse keyGuard(key);
    auto plain = vault_cipher::aesGcmDecrypt(key, nonce, ciphertext, mac, names.aad);
    // A wrong key, changed bytes and another vault's associated data all end here; the tag cannot
    // tell them apart.
    if (!plain)
        throw RecordAuthenticationError(QStringLiteral("Encrypted record authentication failed"));
    vault_cipher::ScopedCleanse plainGuard(*plain);
    co_return record_json::decodeUtf8(*plain);
}

std::optional<QString> checkedPointer(const std::optional<QString> &stored)
{
    return record_slots::checkedPointer(stored, QStringLiteral("Invalid log pointer"));
}

// The committed events; throws when the pointer names no slot or the slot is not intact.
QCoro::Task<QList<DemoSecurityEvent>> readCommitted(SecureKeyValueStore store, Names names, QString pointer)
{
    // Anything other than "a" selects slot B, so the pointer has to pass checkedPointer first, as
    // load and save both arrange.
    const QString slot = pointer == QLatin1String("a") ? names.slotA : names.slotB;
    const std::optional<QString> text = co_await store.read(slot);
    // A pointer to an absent slot is an error, not an empty log; only a missing pointer means that
    // nothing was committed.
    if (!text)
        throw RecordFormatError(QStringLiteral("Missing committed log"));
    auto decrypting = decryptWith(store, names, *text);
    const QString plain = co_await std::move(decrypting);
    QList<DemoSecurityEvent> events = DemoSecurityLogStore::_decode(plain);
    co_return events;
}

// A slot just written must open and decode before the pointer may name it.
QCoro::Task<void> openWritten(SecureKeyValueStore store, Names names, QString readBack)
{
    auto decrypting = decryptWith(store, names, readBack);
    const QString plain = co_await std::move(decrypting);
    // The decoded events are dropped: only whether this throws matters.
    DemoSecurityLogStore::_decode(plain);
}

} // namespace

// Shared by the store object and its running coroutines, so a queued save can finish after the
// object is gone. The queue starts as finished, which leaves the first write nothing to wait for.
struct DemoSecurityLogStore::State {
    SecureKeyValueStore store;
    Names names;
    std::shared_ptr<record_tasks::Completion> writeQueue = record_tasks::Completion::finished();
};

DemoSecurityLogStore::DemoSecurityLogStore(QString vaultId, SecureKeyValueStore store)
    : m_vaultId(std::move(vaultId)), m_state(std::make_shared<State>())
{
    m_state->store = std::move(store);
    m_state->names = namesFor(m_vaultId);
}

QString DemoSecurityLogStore::_prefix() const { return QLatin1String(kPrefixBase) + m_vaultId + QLatin1Char('_'); }
QString DemoSecurityLogStore::_keyName() const { return m_state->names.key; }
QString DemoSecurityLogStore::_slotA() const { return m_state->names.slotA; }
QString DemoSecurityLogStore::_slotB() const { return m_state->names.slotB; }
QString DemoSecurityLogStore::_pointer() const { return m_state->names.pointer; }
QByteArray DemoSecurityLogStore::_aad() const { return m_state->names.aad; }

// EncryptedDemoStore draws its nonces here too. A failed health check and a failed read both
// surface as RecordStateError, told apart only by their text.
QByteArray DemoSecurityLogStore::_random(int n)
{
    RandomSource &random = Platform::random();
    // A broken source would hand every key and nonce the same bytes: refuse.
    if (!random.healthCheck())
        throw RecordStateError(QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    try {
        return random.bytes(n);
    } catch (const RandomSourceException &) {
        throw RecordStateError(QStringLiteral("SECURE_RANDOM_UNAVAILABLE"));
    }
}

QCoro::Task<QByteArray> DemoSecurityLogStore::_key(bool create) const
{
    return readKey(m_state->store, m_state->names, create);
}

QCoro::Task<QString> DemoSecurityLogStore::_encrypt(QString plaintext) const
{
    return encryptWith(m_state->store, m_state->names, std::move(plaintext));
}

QCoro::Task<QString> DemoSecurityLogStore::_decrypt(QString envelope) const
{
    return decryptWith(m_state->store, m_state->names, std::move(envelope));
}

// Applies no limits of its own: save trims the number of events, and _decode enforces the count
// and the text lengths.
QString DemoSecurityLogStore::encodeEvents(const QList<DemoSecurityEvent> &events)
{
    Json list = Json::array();
    for (const DemoSecurityEvent &e : events) {
        Json o = Json::object();
        // Written in UTC so that the text names the same instant in any zone. A local time
        // therefore reads back with its utc flag set and no longer compares equal to the original,
        // though the instant is unchanged.
        o["time"] = utf8(e.time.toUtc().toIsoString());
        o["action"] = utf8(e.action);
        o["detail"] = utf8(e.detail);
        list.push_back(std::move(o));
    }
    Json root = Json::object();
    root["version"] = 1;
    root["events"] = std::move(list);
    return fromUtf8(root.dump());
}

QList<DemoSecurityEvent> DemoSecurityLogStore::_decode(const QString &plaintext)
{
    const Json root = record_json::parseBounded(plaintext.toUtf8());
    if (!root.is_object())
        throw RecordFormatError(QStringLiteral("Unsupported log version"));
    auto version = root.find("version");
    // The check asks for a number, not an integer, so 1.0 is accepted as well as 1.
    if (version == root.end() || !version->is_number() || *version != Json(1))
        throw RecordFormatError(QStringLiteral("Unsupported log version"));
    auto events = root.find("events");
    // The count is checked before any event is converted, so an overlong list fails as a whole and
    // is not cut short.
    if (events == root.end() || !events->is_array() || events->size() > size_t(kMaxEvents))
        throw RecordFormatError(QStringLiteral("Log limit exceeded"));
    QList<DemoSecurityEvent> out;
    for (const Json &e : *events) {
        if (!e.is_object())
            throw RecordFormatError(QStringLiteral("Invalid log event"));
        auto text = [&](const char *key) {
            auto it = e.find(key);
            if (it == e.end() || !it->is_string())
                throw RecordFormatError(QStringLiteral("Invalid log field: ") + QLatin1String(key));
            return fromUtf8(it->get_ref<const std::string &>());
        };
        DemoSecurityEvent event;
        event.action = text("action");
        event.detail = text("detail");
        // QString sizes count UTF-16 units: an action of exactly 60 passes, and a character
        // outside the basic plane counts as two.
        if (event.action.size() > kMaxActionLength || event.detail.size() > kMaxDetailLength)
            throw RecordFormatError(QStringLiteral("Invalid log field length"));
        event.time = DemoTime::parseIso(text("time"));
        out.push_back(std::move(event));
    }
    return out;
}

QCoro::Task<QList<DemoSecurityEvent>> DemoSecurityLogStore::load()
{
    std::shared_ptr<State> state = m_state;
    auto turn = record_tasks::waitFor(state->writeQueue);
    co_await turn;
    const std::optional<QString> stored = co_await state->store.read(state->names.pointer);
    const std::optional<QString> pointer = checkedPointer(stored);
    // Nothing has been committed for this vault yet, which is a normal empty log.
    if (!pointer)
        co_return QList<DemoSecurityEvent>{};
    auto reading = readCommitted(state->store, state->names, *pointer);
    QList<DemoSecurityEvent> events = co_await std::move(reading);
    co_return events;
}

QCoro::Task<void> DemoSecurityLogStore::save(QList<DemoSecurityEvent> events)
{
    // The newest events are at the end, so the front is cut: with 130 events, mid(30) keeps
    // indexes 30 to 129.
    if (events.size() > kMaxEvents)
        events = events.mid(events.size() - kMaxEvents);
    // Encoding comes before the turn is taken, so a failure here leaves the queue untouched.
    const QString plaintext = encodeEvents(events);

    std::shared_ptr<State> state = m_state;
    // Two saves running side by side could read the same pointer and choose the same slot. The
    // turn is a local, so it spans everything from the pointer read to the commit.
    record_tasks::WriteTurn turn(state->writeQueue);
    auto earlier = turn.earlierWrites();
    co_await earlier;

    const SecureKeyValueStore store = state->store;
    const Names names = state->names;
    const std::optional<QString> stored = co_await store.read(names.pointer);
    const std::optional<QString> pointer = checkedPointer(stored);
    if (pointer) {
        // The committed log must be intact before anything is written.
        auto reading = readCommitted(store, names, *pointer);
        co_await std::move(reading);
    }
    // The write goes to the slot that is not committed, so the current log stays whole until the
    // pointer switches.
    const bool toB = record_slots::writesToSlotB(pointer);
    const QString target = toB ? names.slotB : names.slotA;
    auto encrypting = encryptWith(store, names, plaintext);
    const QString envelope = co_await std::move(encrypting);
    auto open = [store, names](QString readBack) { return openWritten(store, names, std::move(readBack)); };
    // Must name the same slot as target, since readCommitted later turns this letter back into a
    // slot name.
    const QString letter = toB ? QStringLiteral("b") : QStringLiteral("a");
    auto committing = record_slots::commit(store, target, envelope, QStringLiteral("Security log write verification failed"),
                                           std::move(open), names.pointer, letter);
    co_await std::move(committing);
}

} // namespace zarn
