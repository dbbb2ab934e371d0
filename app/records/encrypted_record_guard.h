#pragma once

#include "records/record_json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zarn {

// Checks the envelope of one encrypted record before anything is decrypted.
class EncryptedRecordGuard {
public:
    struct Parsed {
        record_json::Json object; // the whole envelope, for its other members
        QByteArray ciphertext;
        QByteArray mac;
        QByteArray nonce;
    };

    static constexpr int kNonceBytes = 12;
    static constexpr int kMacBytes = 16;

    // Throws RecordFormatError: "Encrypted record is not an object", "Encrypted record
    // field missing", "Encrypted record field length invalid", "Empty encrypted
    // payload", or the JSON or base64 decoder's error.
    static Parsed parse(const QString &envelopeText);
    // One base64 field of the envelope (a non-empty string), of the required length.
    static QByteArray _bytes(const record_json::Json &value, std::optional<int> requiredLength, const char *field);
};

} // namespace zarn
