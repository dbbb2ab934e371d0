#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarn::record_json {

using Json = nlohmann::ordered_json;

// Stored payloads hold up to 100,000 entries per list; nothing larger is parsed.
inline constexpr std::size_t kMaxBytes = 256u * 1024 * 1024;

// The project's bounded parse (size and depth checked before a tree exists);
// malformed, too deep or too large text throws RecordFormatError.
Json parseBounded(std::string_view text);
Json parseBounded(const QByteArray &utf8);

// Standard padded base64; anything else throws RecordFormatError naming the field.
QByteArray decodeBase64(const QString &text, const char *field);
QString encodeBase64(const QByteArray &bytes);

// Decrypted bytes as text; invalid UTF-8 throws RecordFormatError.
QString decodeUtf8(const QByteArray &bytes);

inline std::string utf8(const QString &s) { return s.toStdString(); }
inline QString fromUtf8(const std::string &s) { return QString::fromStdString(s); }

} // namespace zarn::record_json
