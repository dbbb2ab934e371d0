#pragma once

#include "records/demo_time.h"
#include "records/record_json.h"
#include "wallet/store/secure_key_value_store.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace zarn {

// One record of the permission centre's log.
struct DemoSecurityEvent {
    DemoTime time;
    QString action; // at most 60 UTF-16 units
    QString detail; // at most 300

    friend bool operator==(const DemoSecurityEvent &, const DemoSecurityEvent &) = default;
};

// The permission centre's security events (at most 100), encrypted per vault in the
// secure key-value store. Every key and the associated data carry the vault's
// backup identity, so a log can be neither read nor replaced from another vault.
// Writes alternate between two slots and commit by switching a pointer after the
// written text was read back and decrypted; a committed log that does not decrypt
// stops every write before anything is written.
class DemoSecurityLogStore {
public:
    using Json = record_json::Json;

    static constexpr int kMaxEvents = 100;
    static constexpr int kMaxActionLength = 60;
    static constexpr int kMaxDetailLength = 300;
    static constexpr int kMaxCiphertextBytes = 100000;

    // No storage access.
    explicit DemoSecurityLogStore(QString vaultId, SecureKeyValueStore store = {});

    // Waits for this instance's pending writes; the committed events, oldest first.
    QCoro::Task<QList<DemoSecurityEvent>> load();
    // Keeps the newest 100, encodes them now and queues the write.
    QCoro::Task<void> save(QList<DemoSecurityEvent> events);

    const QString &vaultId() const { return m_vaultId; }
    QString _prefix() const;
    QString _keyName() const;
    QString _slotA() const;
    QString _slotB() const;
    QString _pointer() const;
    QByteArray _aad() const;

    QCoro::Task<QByteArray> _key(bool create) const;
    QCoro::Task<QString> _encrypt(QString plaintext) const;
    QCoro::Task<QString> _decrypt(QString envelope) const;
    static QList<DemoSecurityEvent> _decode(const QString &plaintext);
    static QString encodeEvents(const QList<DemoSecurityEvent> &events);

    // n bytes from the platform's secure random source. A source that fails its
    // health check is refused (RecordStateError), so no key or nonce comes from it.
    static QByteArray _random(int n);

private:
    struct State;
    QString m_vaultId;
    std::shared_ptr<State> m_state;
};

} // namespace zarn
