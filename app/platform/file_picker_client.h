#pragma once

#include "engine/message_channel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

// What the host's file picker answered.
struct FilePickResult {
    enum class Kind {
        picked,      // a path was chosen
        cancelled,   // the user closed the dialog (the plug-in answered null)
        unavailable, // no picker on this platform (not implemented, or no plug-in)
        failed,      // the plug-in reported an error or an answer of the wrong shape
    };
    Kind kind = Kind::cancelled;
    QString path;
    QString error;
};

// The module's one client of the host's file picker (engine::channels::kFilePicker).
class FilePickerClient {
public:
    // `messenger` null: the engine's messenger.
    explicit FilePickerClient(engine::BinaryMessenger *messenger = nullptr);

    QCoro::Task<FilePickResult> pickFile(QString dialogTitle, QStringList allowedExtensions) const;
    QCoro::Task<FilePickResult> saveFile(QString dialogTitle, QString fileName, QStringList allowedExtensions) const;

    // The file's text: the size is checked before anything is read, the bytes must be
    // strict UTF-8. Nothing when the file is missing, too large or not UTF-8.
    static std::optional<QString> readUtf8(const QString &path, qint64 maxBytes);
    // Writes through a temporary file renamed into place, so an interrupted save
    // leaves the old file (or none), never half of the new one.
    static bool writeAtomically(const QString &path, const QByteArray &bytes);

private:
    engine::MethodChannel m_channel;
};

} // namespace zarn
