#include "records/record_json.h"

#include "records/record_errors.h"

#include <QStringDecoder>

namespace zarn::record_json {
namespace {

void checkDepth(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                throw RecordFormatError(QStringLiteral("JSON nesting too deep"));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

} // namespace

Json parseBounded(std::string_view text)
{
    checkDepth(text);
    try {
        return Json::parse(text.begin(), text.end());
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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw RecordFormatError(QStringLiteral("Invalid UTF-8 in decrypted record"));
    return text;
}

} // namespace zarn::record_json
