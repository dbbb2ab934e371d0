/*
 * Stores the activity and contact lists, with a version and receipts carried along, as one AES-GCM
 * envelope in one of two slots named by a pointer; without a pointer an older single blob is read.
 * A save waits for its turn, reads the committed payload to carry its receipts and version
 * forward, asks its source for the lists, then encodes, encrypts and commits to the target slot.
 * The parsing, sealing, opening and encoding of payloads run on workers, with the storage reads
 * between them. Version and receipts in the shared state are replaced by a load or by a slot that
 * was written and opened again.
 */
#include "records/encrypted_demo_store.h"

#include "records/demo_security_log_store.h"
#include "records/record_errors.h"
#include "records/record_tasks.h"
#include "records/two_slot_record.h"
#include "wallet/vault/vault_cipher.h"

namespace zarn {
namespace {

using Json = record_json::Json;
using record_json::fromUtf8;
using record_json::utf8;

// Bind every envelope to the slot it was written for: a slot copied under the other
// key, or a nonce text re-encoded, fails its tag.
constexpr char kAadLabel[] = "ZARN-X-DEMO-METADATA-AAD-V45";
constexpr char kAadSlotSeparator[] = "|slot=";
// The finished associated data reads
// "ZARN-X-DEMO-METADATA-AAD-V45|slot=zarn_demo_metadata_slot_a_v45|nonce=" followed by the nonce
// in base64.
constexpr char kAadNonceSeparator[] = "|nonce=";

// Returns a reference into the object or to a shared null, so the object must outlive the result.
// An absent key and an explicit null look the same to callers.
const Json &memberOrNull(const Json &object, const char *key)
{
    static const Json null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

} // namespace

// One key opens both slots and the legacy blob, so replacing it would make all three unreadable.
const QString EncryptedDemoStore::kKeyName = QStringLiteral("zarn_demo_metadata_key_v35");
const QString EncryptedDemoStore::kPointerName = QStringLiteral("zarn_demo_metadata_active_v45");
const QString EncryptedDemoStore::kSlotA = QStringLiteral("zarn_demo_metadata_slot_a_v45");
const QString EncryptedDemoStore::kSlotB = QStringLiteral("zarn_demo_metadata_slot_b_v45");
// Read only while no pointer exists, and save never targets it. Once a first save has set the
// pointer, reads no longer reach this entry.
const QString EncryptedDemoStore::kLegacyBlob = QStringLiteral("zarn_demo_metadata_blob_v35");

// Held by shared pointer, so queued saves keep it alive after the store object is gone. Version 1
// with empty receipts stands for a store from which nothing has been loaded yet.
struct EncryptedDemoStore::State {
    SecureKeyValueStore store;
    std::shared_ptr<record_tasks::Completion> tail = record_tasks::Completion::finished();
    std::shared_ptr<const Json> receipts = std::make_shared<const Json>(Json::array());
    int version = 1;
};

EncryptedDemoStore::EncryptedDemoStore(SecureKeyValueStore store) : m_state(std::make_shared<State>())
{
    m_state->store = std::move(store);
}

// This and the receipts below come from memory, with no storage access: they show the last load or
// verified write and keep their starting values before that.
int EncryptedDemoStore::committedVersion() const { return m_state->version; }
EncryptedDemoStore::Json EncryptedDemoStore::committedReceipts() const { return *m_state->receipts; }

// Sealing and opening both come through here, because the bytes must match exactly. The nonce
// enters as its base64 text, not as raw bytes.
QByteArray EncryptedDemoStore::buildMetadataAad(const QString &nonceText, const QString &slotKey)
{
    return (QLatin1String(kAadLabel) + QLatin1String(kAadSlotSeparator) + slotKey + QLatin1String(kAadNonceSeparator)
            + nonceText)
        .toUtf8();
}

// The store's steps take the store handle, not the object: a save still queued when
// its owner goes away keeps running on its own state.
static QCoro::Task<QByteArray> readKey(SecureKeyValueStore store, bool create)
{
    return record_slots::readKey(std::move(store), EncryptedDemoStore::kKeyName, create, QStringLiteral("metadata key"));
}

// Uses only its arguments and touches no storage or shared state, so encryptFor can run it on a
// worker.
QString EncryptedDemoStore::sealEnvelope(const QByteArray &key, const QByteArray &nonce, const QString &payload,
                                         const QString &slotKey)
{
    const QString nonceText = record_json::encodeBase64(nonce);
    const auto sealed = vault_cipher::aesGcmEncrypt(key, nonce, payload.toUtf8(), buildMetadataAad(nonceText, slotKey));
    Json envelope = Json::object();
    // This is the envelope's format version, separate from the payload's version inside the
    // ciphertext, which may be 1 or 2.
    envelope["version"] = 2;
    envelope["aad_bound"] = true;
    envelope["slot"] = utf8(slotKey);
    envelope["nonce"] = utf8(nonceText);
    envelope["ciphertext"] = utf8(record_json::encodeBase64(sealed.ciphertext));
    envelope["mac"] = utf8(record_json::encodeBase64(sealed.tag));
    return fromUtf8(envelope.dump());
}

QString EncryptedDemoStore::openEnvelope(const QByteArray &key, const EncryptedRecordGuard::Parsed &envelope,
                                         const QString &storageKey)
{
    const Json &version = memberOrNull(envelope.object, "version");
    const Json &aadBound = memberOrNull(envelope.object, "aad_bound");
    // Either marker is enough. An envelope with neither is the older form, sealed with empty
    // associated data; a bound envelope that lost both markers would be opened that way and fail
    // its tag.
    const bool bound = (version.is_number_integer() && version.get<long long>() == 2) || aadBound == Json(true);
    QByteArray aad;
    if (bound) {
        QString slot = storageKey;
        const Json &slotField = memberOrNull(envelope.object, "slot");
        if (!slotField.is_null()) {
            if (!slotField.is_string())
                throw RecordFormatError(QStringLiteral("Encrypted record slot is not a string"));
            slot = fromUtf8(slotField.get_ref<const std::string &>());
        }
        // The nonce text is taken as stored, not encoded again from envelope.nonce, so another
        // spelling of the same bytes changes the associated data and fails the tag.
        const QString nonceText = fromUtf8(envelope.object.at("nonce").get_ref<const std::string &>());
        aad = buildMetadataAad(nonceText, slot);
    }
    auto plain = vault_cipher::aesGcmDecrypt(key, envelope.nonce, envelope.ciphertext, envelope.mac, aad);
    // The tag gives one answer for a wrong key, changed bytes and associated data that does not
    // match.
    if (!plain)
        throw RecordAuthenticationError(QStringLiteral("Encrypted record authentication failed"));
    vault_cipher::ScopedCleanse guard(*plain);
    return record_json::decodeUtf8(*plain);
}

static QCoro::Task<QString> encryptFor(SecureKeyValueStore store, QString payload, QString slotKey)
{
    QByteArray key = co_await readKey(store, true);
    vault_cipher::ScopedCleanse keyGuard(key);
    // The metadata key is reused for each save, so every envelope needs a nonce of its own under
    // GCM.
    const QByteArray nonce = DemoSecurityLogStore::_random(EncryptedRecordGuard::kNonceBytes);
    // Captures by value, since the closure runs on a worker and must not refer to this coroutine's
    // locals.
    auto seal = [key, nonce, payload, slotKey]() { return EncryptedDemoStore::sealEnvelope(key, nonce, payload, slotKey); };
    auto sealing = record_tasks::onWorker<QString>(std::move(seal));
    QString envelope = co_await std::move(sealing);
    co_return envelope;
}

static QCoro::Task<QString> decryptFrom(SecureKeyValueStore store, QString envelope, QString storageKey)
{
    // The envelope of a large list is megabytes of JSON: checked on a worker too.
    auto check = [envelope]() { return EncryptedRecordGuard::parse(envelope); };
    auto checking = record_tasks::onWorker<EncryptedRecordGuard::Parsed>(std::move(check));
    const EncryptedRecordGuard::Parsed parsed = co_await std::move(checking);
    // Read only after the envelope has parsed, so malformed text fails without the key being
    // fetched. Passing false avoids making a new key, which could not open existing data.
    QByteArray key = co_await readKey(store, false);
    vault_cipher::ScopedCleanse keyGuard(key);
    auto open = [key, parsed, storageKey]() { return EncryptedDemoStore::openEnvelope(key, parsed, storageKey); };
    auto opening = record_tasks::onWorker<QString>(std::move(open));
    QString plain = co_await std::move(opening);
    co_return plain;
}

// Turns a decrypted payload into lists, or throws without a partial result. It is used both for
// reading the committed slot and for checking one just written, so whatever encodePayload produces
// must pass here.
EncryptedDemoStore::Decoded EncryptedDemoStore::_decodeWithSchema(const QString &payload)
{
    const Json root = record_json::parseBounded(payload.toUtf8());
    if (!root.is_object())
        throw RecordFormatError(QStringLiteral("Metadata payload is not an object"));
    const Json &version = memberOrNull(root, "version");
    // Unlike the security log's check, this one needs an integer: 1.0 is refused.
    if (!version.is_number_integer() || (version.get<long long>() != 1 && version.get<long long>() != 2))
        throw RecordFormatError(QStringLiteral("Unsupported metadata version"));
    const Json &activities = memberOrNull(root, "activities");
    const Json &contacts = memberOrNull(root, "contacts");
    if (!activities.is_array() || !contacts.is_array())
        throw RecordFormatError(QStringLiteral("Invalid metadata collections"));
    const Json &receipts = memberOrNull(root, "receipts");
    // Receipts are optional: absent or null becomes an empty array below, while another type is an
    // error.
    if (!receipts.is_null() && !receipts.is_array())
        throw RecordFormatError(QStringLiteral("Invalid metadata receipts"));
    const size_t limit = kMaxEntries;
    // The limit applies to each list separately, and before the conversion, so an oversized list
    // costs no further work.
    if (activities.size() > limit || contacts.size() > limit || (receipts.is_array() && receipts.size() > limit))
        throw RecordFormatError(QStringLiteral("Metadata exceeds safety limit"));
    Decoded out;
    out.version = int(version.get<long long>());
    out.receipts = std::make_shared<const Json>(receipts.is_array() ? receipts : Json::array());
    out.lists.activities = demo_record_json::activitiesFromJson(activities);
    out.lists.contacts = demo_record_json::contactsFromJson(contacts);
    return out;
}

// Receipts are written only for version 2, so a version 1 payload reads back with an empty array.
// The order of the assignments is the key order of the text.
QString EncryptedDemoStore::encodePayload(int version, const Json &receipts, const DemoRecordLists &lists)
{
    Json payload = Json::object();
    payload["version"] = version;
    if (version == 2)
        payload["receipts"] = receipts;
    payload["activities"] = demo_record_json::activitiesToJson(lists.activities);
    payload["contacts"] = demo_record_json::contactsToJson(lists.contacts);
    return fromUtf8(payload.dump());
}

QCoro::Task<QByteArray> EncryptedDemoStore::_key(bool create) const { return readKey(m_state->store, create); }

QCoro::Task<QString> EncryptedDemoStore::_encrypt(QString payload, QString slotKey) const
{
    return encryptFor(m_state->store, std::move(payload), std::move(slotKey));
}

QCoro::Task<QString> EncryptedDemoStore::_decrypt(QString envelope, QString storageKey) const
{
    return decryptFrom(m_state->store, std::move(envelope), std::move(storageKey));
}

namespace {

// Wraps the checked pointer letter. slotKey() dereferences the value, so callers must first make
// sure that one is set.
struct Pointer {
    std::optional<QString> value;
    QString slotKey() const
    {
        return *value == QLatin1String("a") ? EncryptedDemoStore::kSlotA : EncryptedDemoStore::kSlotB;
    }
};

Pointer checkedPointer(const std::optional<QString> &stored)
{
    return {record_slots::checkedPointer(stored, QStringLiteral("Invalid metadata pointer"))};
}

} // namespace

// The committed payload, or nothing when neither pointer nor legacy blob exists.
static QCoro::Task<std::optional<EncryptedDemoStore::Decoded>> readCommitted(SecureKeyValueStore store, Pointer pointer)
{
    QString storageKey;
    std::optional<QString> text;
    // With a pointer the slot has to exist, and its absence is an error. Without one the legacy
    // blob may be missing too, which means a store that was never written.
    if (pointer.value) {
        storageKey = pointer.slotKey();
        text = co_await store.read(storageKey);
        if (!text)
            throw RecordFormatError(QStringLiteral("Missing active metadata slot"));
    } else {
        storageKey = EncryptedDemoStore::kLegacyBlob;
        text = co_await store.read(storageKey);
        if (!text)
            co_return std::nullopt;
    }
    auto decrypting = decryptFrom(store, *text, storageKey);
    const QString plain = co_await std::move(decrypting);
    // Conversion of a large list is left to a worker; the text is captured by value for that
    // thread.
    auto decode = [plain]() { return EncryptedDemoStore::_decodeWithSchema(plain); };
    auto decoding = record_tasks::onWorker<EncryptedDemoStore::Decoded>(std::move(decode));
    EncryptedDemoStore::Decoded decoded = co_await std::move(decoding);
    co_return decoded;
}

// A slot just written must open and decode before the pointer may name it; what it
// holds becomes the committed version and receipts.
static QCoro::Task<void> adoptWritten(SecureKeyValueStore store, QString readBack, QString target,
                                      std::function<void(const EncryptedDemoStore::Decoded &)> adopt)
{
    // Opened under the target's own key name, as a later load would do it.
    auto decrypting = decryptFrom(store, readBack, target);
    const QString plain = co_await std::move(decrypting);
    auto decode = [plain]() { return EncryptedDemoStore::_decodeWithSchema(plain); };
    auto decoding = record_tasks::onWorker<EncryptedDemoStore::Decoded>(std::move(decode));
    const EncryptedDemoStore::Decoded verified = co_await std::move(decoding);
    // Reached only after decryption and decoding succeeded; a throw above leaves the remembered
    // version and receipts as they were.
    adopt(verified);
}

QCoro::Task<DemoRecordLists> EncryptedDemoStore::load()
{
    std::shared_ptr<State> state = m_state;
    // Waits for pending saves of this instance, so the result includes what they committed.
    auto turn = record_tasks::waitFor(state->tail);
    co_await turn;
    const std::optional<QString> storedPointer = co_await state->store.read(kPointerName);
    const Pointer pointer = checkedPointer(storedPointer);
    auto reading = readCommitted(state->store, pointer);
    std::optional<Decoded> decoded = co_await std::move(reading);
    // Version and receipts go back to their starting values, so a store found empty does not keep
    // those of an earlier load.
    if (!decoded) {
        state->version = 1;
        state->receipts = std::make_shared<const Json>(Json::array());
        co_return DemoRecordLists{};
    }
    state->version = decoded->version;
    state->receipts = decoded->receipts;
    DemoRecordLists lists = std::move(decoded->lists);
    co_return lists;
}

QCoro::Task<void> EncryptedDemoStore::save(std::shared_ptr<const QList<DemoActivity>> activities,
                                           std::shared_ptr<const QList<DemoContact>> contacts)
{
    // The shared pointers keep both lists alive while the save is queued; the lists are copied
    // only when the source is called in its turn.
    ListsSource source = [activities, contacts]() { return DemoRecordLists{*activities, *contacts}; };
    auto saving = save(std::move(source));
    co_await std::move(saving);
}

QCoro::Task<void> EncryptedDemoStore::save(ListsSource source)
{
    std::shared_ptr<State> state = m_state;
    // Taking the turn before the first wait lines saves up behind each other. Without it two saves
    // could read the same pointer and write the same slot.
    record_tasks::WriteTurn turn(state->tail);
    auto earlier = turn.earlierWrites();
    co_await earlier;

    const SecureKeyValueStore store = state->store;
    const std::optional<QString> storedPointer = co_await store.read(kPointerName);
    const Pointer pointer = checkedPointer(storedPointer);

    // The version never goes down: 2 in memory or in the committed payload makes the new payload
    // version 2.
    int version = state->version >= 2 ? 2 : 1;
    std::shared_ptr<const Json> receipts = state->receipts;
    // An unreadable committed payload stops the save before anything is written.
    auto reading = readCommitted(store, pointer);
    std::optional<Decoded> committed = co_await std::move(reading);
    if (committed) {
        // Receipts in storage win over those in memory, so a save made before any load still
        // carries them forward and does not write an empty array over them.
        receipts = committed->receipts;
        if (committed->version >= 2)
            version = 2;
    }

    // Asked only after the waits and the check of the committed payload, so a queued save writes
    // what its source gives at this point, not at the time of the call.
    const DemoRecordLists lists = source();
    auto encode = [version, receipts, lists]() { return encodePayload(version, *receipts, lists); };
    auto encoding = record_tasks::onWorker<QString>(std::move(encode));
    const QString payload = co_await std::move(encoding);

    // The committed slot is left alone, so an interrupted write still leaves the pointer on a
    // payload that opened a moment ago.
    const bool toB = record_slots::writesToSlotB(pointer.value);
    const QString target = toB ? kSlotB : kSlotA;
    auto encrypting = encryptFor(store, payload, target);
    const QString envelope = co_await std::move(encrypting);
    // Holds the state itself, not this object, which may be gone by the time the commit calls
    // back.
    auto adopt = [state](const Decoded &verified) {
        state->version = verified.version;
        state->receipts = verified.receipts;
    };
    auto open = [store, target, adopt](QString readBack) { return adoptWritten(store, std::move(readBack), target, adopt); };
    // Has to match target, because Pointer::slotKey maps this letter back to the slot on the next
    // read.
    const QString letter = toB ? QStringLiteral("b") : QStringLiteral("a");
    auto committing = record_slots::commit(store, target, envelope, QStringLiteral("Metadata write verification failed"),
                                           std::move(open), kPointerName, letter);
    co_await std::move(committing);
}

} // namespace zarn
