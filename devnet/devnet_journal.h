#pragma once

#include <QByteArray>
#include <QString>

#include "devnet/services/devnet_limits.h"

#include <stdexcept>
#include <vector>

namespace zarn::devnet {

// A state file that is damaged in a way a crash cannot explain; nothing was changed.
class DevnetDamagedError : public std::runtime_error {
public:
    DevnetDamagedError(QString file, qint64 offset, const QString &why)
        : std::runtime_error(QStringLiteral("%1 is damaged at offset %2 (%3)").arg(file).arg(offset).arg(why).toStdString()),
          m_file(std::move(file)), m_offset(offset)
    {
    }
    QString file() const { return m_file; }
    qint64 offset() const { return m_offset; }

private:
    QString m_file;
    qint64 m_offset;
};

// A record or snapshot that did not reach the disk. A record whose flush failed was
// taken back (cut off the file, and that cut flushed) when recordTakenBack() says so;
// otherwise the disk may or may not hold it until the next start reads it.
class DevnetStorageError : public std::runtime_error {
public:
    explicit DevnetStorageError(const std::string &what, bool recordTakenBack = true)
        : std::runtime_error(what), m_takenBack(recordTakenBack)
    {
    }
    bool recordTakenBack() const { return m_takenBack; }

private:
    bool m_takenBack;
};

// A record the writer refuses before a byte is written: larger or deeper than the
// loader takes. Nothing changed on the disk.
class DevnetRecordRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Append-only file of checksummed records, each flushed to the disk (fdatasync)
// before append() returns. Record: "ZJR1", payload length (4 bytes, little endian),
// the first 8 bytes of the payload's SHA-256, the first 4 bytes of the SHA-256 of
// those 16 header bytes, then the payload.
//
// A crash can only tear the record being written, which is the last one: scan()
// drops such a tail (short header or payload, zeros where the kernel had not yet
// written the data, or a payload checksum that fails at the very end of the file).
// Anything else that does not check out is damage and is reported with its offset.
class DevnetJournal {
public:
    static constexpr int kHeaderSize = 20;
    static constexpr qint64 kMaxPayload = devnet_limits::kMaxRecordBytes;
    // The flush of one record (fdatasync); tests put a failing one in.
    using DataSync = int (*)(int fd);
    static void setDataSync(DataSync sync);

    struct Scan {
        std::vector<QByteArray> payloads;
        qint64 validLength = 0; // bytes up to the end of the last good record
        bool tornTail = false;
        // The torn tail is a whole record whose payload fails its checksum: a crash in
        // a journal, damage in a file that is published whole.
        bool tailFailsChecksum = false;
    };

    DevnetJournal() = default;
    ~DevnetJournal();
    DevnetJournal(const DevnetJournal &) = delete;
    DevnetJournal &operator=(const DevnetJournal &) = delete;

    static QByteArray frame(const QByteArray &payload);
    // Reads the file without changing it; a missing file is an empty journal.
    // Throws DevnetDamagedError or std::runtime_error (cannot read).
    static Scan scan(const QString &path);

    // Opens for appending after validLength; a torn tail beyond it is cut off.
    void open(const QString &path, qint64 validLength);
    bool isOpen() const { return m_fd >= 0; }
    // Throws DevnetStorageError when the record is not on the disk: taken back when its
    // write or flush failed and cutting it off worked, of unknown fate otherwise.
    void append(const QByteArray &payload);
    // Empties the file (after a snapshot holds everything).
    void clear();
    void close();
    QString path() const { return m_path; }

private:
    bool takeBack(qint64 start);

    QString m_path;
    int m_fd = -1;
};

} // namespace zarn::devnet
