/*
 * Converts stored bytes to JSON, base64 and text and back, and reports malformed input as
 * RecordFormatError, so callers need to handle one error type only.
 */
#include "records/record_json.h"

#include "platform/bounded_json.h"
#include "records/record_errors.h"

#include <QStringDecoder>

namespace zarn::record_json {

Json parseBounded(std::string_view text)
{
    try {
        return parseBoundedJsonOrThrow<Json>(text, kMaxBytes);
    } catch (const nlohmann::json::exception &e) {
        throw RecordFormatError(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

Json parseBounded(const QByteArray &utf8Text)
{
    return parseBounded(std::string_view(utf8Text.constData(), size_t(utf8Text.size())));
}

QByteArray decodeBase64(const QString &text, const char *field)
{
    const QByteArray ascii = text.toLatin1();
    // toLatin1 replaces characters it cannot hold, so comparing with the original finds them. The
    // length check refuses missing padding, such as "QUI", which Qt's decoder would accept. Empty
    // text passes and gives empty bytes.
    if (ascii.size() % 4 != 0 || QString::fromLatin1(ascii) != text)
        throw RecordFormatError(QStringLiteral("Invalid base64 in ") + QLatin1String(field));
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw RecordFormatError(QStringLiteral("Invalid base64 in ") + QLatin1String(field));
    return *result;
}

QString encodeBase64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

QString decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The assignment to a QString runs the conversion, so hasError is meaningful only after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw RecordFormatError(QStringLiteral("Invalid UTF-8 in decrypted record"));
    return text;
}

} // namespace zarn::record_json
