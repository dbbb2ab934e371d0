/*
 * Turns the JSON text of one encrypted record into raw nonce, ciphertext and mac bytes, throwing
 * at the first field that fails, so a caller gets either a fully checked result or none.
 */
#include "records/encrypted_record_guard.h"

#include "records/record_errors.h"

namespace zarn {

QByteArray EncryptedRecordGuard::_bytes(const record_json::Json &value, std::optional<int> requiredLength,
                                        const char *field)
{
    if (!value.is_string() || value.get_ref<const std::string &>().empty())
        throw RecordFormatError(QStringLiteral("Encrypted record field missing"));
    const QByteArray bytes = record_json::decodeBase64(record_json::fromUtf8(value.get_ref<const std::string &>()), field);
    if (requiredLength && bytes.size() != *requiredLength)
        throw RecordFormatError(QStringLiteral("Encrypted record field length invalid"));
    return bytes;
}

EncryptedRecordGuard::Parsed EncryptedRecordGuard::parse(const QString &envelopeText)
{
    Parsed p;
    p.object = record_json::parseBounded(envelopeText.toUtf8());
    if (!p.object.is_object())
        throw RecordFormatError(QStringLiteral("Encrypted record is not an object"));
    // The lambda returns a reference, so the value standing for an absent member must be static to
    // outlive the call. Being no string, it makes _bytes report a missing field.
    auto field = [&](const char *key) -> const record_json::Json & {
        static const record_json::Json absent;
        auto it = p.object.find(key);
        return it == p.object.end() ? absent : *it;
    };
    p.nonce = _bytes(field("nonce"), kNonceBytes, "nonce");
    p.ciphertext = _bytes(field("ciphertext"), std::nullopt, "ciphertext");
    p.mac = _bytes(field("mac"), kMacBytes, "mac");
    // The ciphertext is the one field read without a required length. _bytes refuses only empty
    // text, so the decoded size is checked here.
    if (p.ciphertext.isEmpty())
        throw RecordFormatError(QStringLiteral("Empty encrypted payload"));
    return p;
}

} // namespace zarn
