#pragma once

#include <QByteArray>

#include <atomic>
#include <optional>

namespace zarn {

// PBKDF2-HMAC-SHA256 to one 32-byte block, worked in slices of iterations so that a
// stop request between two slices ends it early. The key equals PKCS5_PBKDF2_HMAC's.
// Absent when stopped; throws std::runtime_error when the library fails.
std::optional<QByteArray> pbkdf2Sha256Sliced(const QByteArray &password, const QByteArray &salt, int iterations,
                                             const std::atomic<bool> *stop, int sliceIterations = 2000);

} // namespace zarn
