#pragma once

#include "wallet/store/secure_key_value_store.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// A record kept in two slots and a pointer ("a" or "b") to the committed one, as
// both encrypted records stores keep theirs: a write goes to the other slot, is read
// back and opened, and only then does the pointer move, so a failed write leaves the
// committed record whole.
namespace zarn::record_slots {

// The record's 32-byte key under keyName, made and stored on first use when create
// is set (else a missing key is an error); `what` names the key in the errors.
QCoro::Task<QByteArray> readKey(SecureKeyValueStore store, QString keyName, bool create, QString what);

// The stored pointer: none, "a" or "b"; anything else throws `invalid`.
std::optional<QString> checkedPointer(const std::optional<QString> &stored, const QString &invalid);

// Whether the next write goes to slot b: when the pointer names a.
inline bool writesToSlotB(const std::optional<QString> &pointer) { return pointer && *pointer == QLatin1String("a"); }

// Writes the envelope to the target slot and reads it back (another text throws
// `mismatch`); `open` checks the text read back; then the pointer names the slot.
QCoro::Task<void> commit(SecureKeyValueStore store, QString target, QString envelope, QString mismatch,
                         std::function<QCoro::Task<void>(QString readBack)> open, QString pointerName, QString letter);

} // namespace zarn::record_slots
