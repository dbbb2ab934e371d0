#pragma once

#include "records/demo_records.h"
#include "records/encrypted_record_guard.h"
#include "records/record_json.h"
#include "wallet/store/secure_key_value_store.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn {

// The home's activities and address book, AES-256-GCM encrypted in the secure
// key-value store. A save writes the slot that is not committed, reads it back,
// proves that it decrypts and decodes, and only then moves the pointer, so a failed
// or interrupted save never touches the committed data. The single blob of the
// earlier layout is read while no pointer exists and is never written or removed.
// Errors are RecordError kinds (or the secure store's own).
class EncryptedDemoStore {
public:
    using Json = record_json::Json;

    static const QString kKeyName;     // "zarn_demo_metadata_key_v35"
    static const QString kPointerName; // "zarn_demo_metadata_active_v45"
    static const QString kSlotA;       // "zarn_demo_metadata_slot_a_v45"
    static const QString kSlotB;       // "zarn_demo_metadata_slot_b_v45"
    static const QString kLegacyBlob;  // "zarn_demo_metadata_blob_v35"
    static constexpr int kMaxEntries = 100000;

    // Called when a save's turn comes: the lists as they are then.
    using ListsSource = std::function<DemoRecordLists()>;

    explicit EncryptedDemoStore(SecureKeyValueStore store = {});

    // Waits for the saves queued before it, then yields the stored lists (empty lists
    // when nothing was ever stored).
    QCoro::Task<DemoRecordLists> load();
    // Queues one save; completes when it has committed. A failed save does not stop
    // the ones queued after it.
    QCoro::Task<void> save(ListsSource source);
    // The caller's live lists, read when the save's turn comes.
    QCoro::Task<void> save(std::shared_ptr<const QList<DemoActivity>> activities,
                           std::shared_ptr<const QList<DemoContact>> contacts);

    struct Decoded {
        DemoRecordLists lists;
        std::shared_ptr<const Json> receipts; // a JSON array, carried over unchanged
        int version = 1;
    };

    QCoro::Task<QString> _encrypt(QString payload, QString slotKey) const;
    QCoro::Task<QString> _decrypt(QString envelope, QString storageKey) const;
    QCoro::Task<QByteArray> _key(bool create) const;
    static Decoded _decodeWithSchema(const QString &payload);
    static QByteArray buildMetadataAad(const QString &nonceText, const QString &slotKey);

    // Pure steps (safe on a worker thread).
    static QString encodePayload(int version, const Json &receipts, const DemoRecordLists &lists);
    static QString sealEnvelope(const QByteArray &key, const QByteArray &nonce, const QString &payload,
                                const QString &slotKey);
    // The plaintext of a checked envelope read from storageKey.
    static QString openEnvelope(const QByteArray &key, const EncryptedRecordGuard::Parsed &envelope,
                                const QString &storageKey);

    int committedVersion() const;
    Json committedReceipts() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace zarn
