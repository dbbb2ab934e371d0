/*
 * Asks the host's file picker for a path over a method channel, and reads or writes files as whole
 * byte blocks. pickFile() and saveFile() pack their arguments into a map, await the reply and let
 * fromReply() sort it into picked, cancelled, unavailable or failed. They yield only a path;
 * opening the file is left to the static helpers, which use no channel and block the calling
 * thread.
 */
#include "platform/file_picker_client.h"

#include "engine/plugin_channels.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVariantList>
#include <QVariantMap>

namespace zarn {

namespace {

// Accepts a bare string or a list of strings, since the two calls may be answered in either shape.
// From a list only the first entry is taken: ["/a", "/b"] gives "/a".
FilePickResult fromReply(const engine::MethodResult &reply)
{
    using Kind = FilePickResult::Kind;
    switch (reply.kind) {
    case engine::MethodResult::Kind::NotImplemented:
        return {Kind::unavailable, {}, {}};
    case engine::MethodResult::Kind::Error:
        return {Kind::failed, {}, reply.errorCode};
    case engine::MethodResult::Kind::Success:
        break;
    }
    const QVariant &v = reply.value;
    // Null and, below, an empty list both mean that nothing was chosen, which is no error.
    if (!v.isValid() || v.isNull())
        return {Kind::cancelled, {}, {}};
    QString path;
    if (v.typeId() == QMetaType::QString) {
        path = v.toString();
    } else if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
        const QVariantList list = v.toList();
        if (list.isEmpty())
            return {Kind::cancelled, {}, {}};
        if (list.first().typeId() != QMetaType::QString)
            return {Kind::failed, {}, QStringLiteral("unexpected reply")};
        path = list.first().toString();
    } else {
        return {Kind::failed, {}, QStringLiteral("unexpected reply")};
    }
    // An empty string is a failure, not a cancel, so a picked result never has an empty path.
    if (path.isEmpty())
        return {Kind::failed, {}, QStringLiteral("empty path")};
    return {Kind::picked, path, {}};
}

QVariantList toVariantList(const QStringList &list)
{
    QVariantList out;
    for (const auto &s : list)
        out << s;
    return out;
}

} // namespace

FilePickerClient::FilePickerClient(engine::BinaryMessenger *messenger)
    : m_channel(QString::fromLatin1(engine::channels::kFilePicker), messenger)
{
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments once it
// suspends.
QCoro::Task<FilePickResult> FilePickerClient::pickFile(QString dialogTitle, QStringList allowedExtensions) const
{
    QVariantMap args;
    args.insert(QStringLiteral("dialogTitle"), dialogTitle);
    args.insert(QStringLiteral("allowedExtensions"), toVariantList(allowedExtensions));
    args.insert(QStringLiteral("allowMultiple"), false);
    auto call = m_channel.invokeMethod(QString::fromLatin1(engine::channels::kPickFiles), args);
    const engine::MethodResult reply = co_await std::move(call);
    co_return fromReply(reply);
}

QCoro::Task<FilePickResult> FilePickerClient::saveFile(QString dialogTitle, QString fileName, QStringList allowedExtensions) const
{
    QVariantMap args;
    args.insert(QStringLiteral("dialogTitle"), dialogTitle);
    args.insert(QStringLiteral("fileName"), fileName);
    args.insert(QStringLiteral("allowedExtensions"), toVariantList(allowedExtensions));
    auto call = m_channel.invokeMethod(QString::fromLatin1(engine::channels::kSaveFile), args);
    const engine::MethodResult reply = co_await std::move(call);
    co_return fromReply(reply);
}

std::optional<QString> FilePickerClient::readUtf8(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The open file's size, so a rename between a check and the read changes nothing.
    if (file.size() > maxBytes)
        return std::nullopt;
    // Asks for one byte more than allowed, to notice a file that grew after the size check: with a
    // limit of 10, an eleventh byte makes the result too large instead of silently cut.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back for a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs when the result is turned into a QString, so hasError() means something only
    // after this line.
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text;
}

bool FilePickerClient::writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write or -1 drops the temporary file, and the old file stays. Empty input passes, as
    // 0 equals 0, and leaves an empty file.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The new content takes the file's place only here, so a false result must be treated as not
    // saved.
    return file.commit();
}

} // namespace zarn
