/*
 * Keeps a devnet's state in one folder: a journal of numbered records, a snapshot that replaces
 * the journal up to its sequence number, and history segments that the snapshot names and builds
 * on. A caller goes through lock(), load() and open() in that order, since load() leaves behind
 * the valid journal length and the unfinished segments that open() acts on; after that append()
 * adds records. A snapshot runs in steps: beginSnapshot() sets the journal aside, historyChunks()
 * cuts the ledger's new records into segments, writeSnapshot() works from its arguments alone, and
 * finishSnapshot() takes the resulting segment list back into the store.
 */
#include "devnet/devnet_store.h"

#include "platform/app_data_location.h"
#include "platform/bounded_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::devnet {

namespace {

using Json = DevnetStore::Json;

// An older devnet's state.json is one document.
constexpr std::size_t kMaxLegacySnapshotBytes = std::size_t(1) << 30;
// open() deletes whatever starts with this prefix in the data folder and in history/, so no file
// meant to last may be named this way.
constexpr char kStagePrefix[] = ".stage-";

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Uses the payload and depth limits that append() checks before writing, so a journal record that
// was accepted there is within bounds here.
Json parseRecord(const QByteArray &payload)
{
    return parseBoundedJson<Json>(payload, std::size_t(DevnetJournal::kMaxPayload), devnet_limits::kMaxStoredDepth);
}

// True only for an integer of zero or more: sequence numbers and counts are never negative here.
// An unsigned value beyond the qint64 range turns negative in the conversion and is refused as
// well.
bool isInteger(const Json &v, const char *key)
{
    return v.is_object() && v.contains(key) && v.at(key).is_number_integer() && v.at(key).get<qint64>() >= 0;
}

// Flushing a file does not cover its name; a created or renamed entry is sure to outlast a crash
// only once its folder is flushed too.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(folder, errnoText()).toStdString());
    const int rc = ::fsync(fd);
    // close() may overwrite errno, so the value from fsync() is kept and put back before
    // errnoText() reads it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (rc != 0)
        throw std::runtime_error(QStringLiteral("cannot flush %1: %2").arg(folder, errnoText()).toStdString());
}

// Stage, flush, rename, flush the folder: the file is whole or absent after a crash.
// `renamed` says whether the file is in place when the folder's flush then fails.
void writeDurably(const QString &path, const QByteArray &bytes, bool *renamed = nullptr)
{
    // The stage lies in the target's own folder because rename() replaces a file in one step only
    // within one file system. For history/000000000001.zhs the stage is
    // history/.stage-000000000001.zhs. One left over from a crash is truncated and used again,
    // while a symbolic link in its place makes the open fail.
    const QString folder = QFileInfo(path).absolutePath();
    const QString stage = folder + QLatin1Char('/') + QLatin1String(kStagePrefix) + QFileInfo(path).fileName();
    const QByteArray native = QFile::encodeName(stage);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("cannot create %1: %2").arg(stage, errnoText()).toStdString());
    qint64 done = 0;
    bool ok = true;
    // write() may take only part of the bytes, so each round goes on from `done`. An interrupted
    // call is repeated; a return of 0 counts as failure, as the loop would otherwise never end.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok || ::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        // The reason comes from whichever step failed: rename()'s own errno when the bytes were
        // written and flushed, otherwise the one saved before close() and unlink() could change
        // it.
        const int why = ok ? errno : saved;
        ::unlink(native.constData());
        errno = why;
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, errnoText()).toStdString());
    }
    // Set before the folder is flushed, because syncFolder() can throw while the new file already
    // stands under its final name. writeSnapshot() needs to tell that case from a file that was
    // never put in place.
    if (renamed)
        *renamed = true;
    syncFolder(folder);
}

// What a scan that ended in a torn tail found there, for a file published whole.
QString tailDamage(const DevnetJournal::Scan &scan, const QString &what)
{
    return scan.tailFailsChecksum ? QStringLiteral("%1 fails its checksum").arg(what) : QStringLiteral("%1 cut short").arg(what);
}

// Exactly twelve digits and the extension, from the first character to the last. loadSnapshot()
// joins names read from the snapshot to the history folder, so a name with a slash or ".." must
// not match; \z, unlike $, also refuses a trailing newline.
const QRegularExpression &segmentShape()
{
    static const QRegularExpression shape(QStringLiteral("\\A\\d{12}\\.zhs\\z"));
    return shape;
}

// A set-aside journal is named for the last sequence number it may hold, a segment for the first
// ledger record in it: rotatedName(42) gives journal.000000000042.log and segmentName(42) gives
// 000000000042.zhs.
QString rotatedName(qint64 seq) { return QStringLiteral("journal.%1.log").arg(seq, 12, 10, QLatin1Char('0')); }
QString segmentName(qint64 firstLseq) { return QStringLiteral("%1.zhs").arg(firstLseq, 12, 10, QLatin1Char('0')); }

// journal.<seq>.log files of the folder, oldest first.
std::vector<std::pair<qint64, QString>> rotatedJournals(const QString &folder)
{
    // The wildcard below is wider than the real names, so the pattern decides which files count
    // and yields the number to sort by.
    static const QRegularExpression name(QStringLiteral("\\Ajournal\\.(\\d{12})\\.log\\z"));
    std::vector<std::pair<qint64, QString>> out;
    for (const QString &file : QDir(folder).entryList({QStringLiteral("journal.*.log")}, QDir::Files | QDir::Hidden)) {
        const auto m = name.match(file);
        if (m.hasMatch())
            out.emplace_back(m.captured(1).toLongLong(), folder + QLatin1Char('/') + file);
    }
    // Pairs compare by number first. load() needs this order, since it accepts records only when
    // each follows the one before.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

DevnetStore::DevnetStore(QString folder) : m_folder(QDir::cleanPath(std::move(folder))) {}

// The journal is closed before the descriptors whose locks keep other processes out, so nobody can
// take over the folder while this store still has the journal open.
DevnetStore::~DevnetStore()
{
    m_journal.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString DevnetStore::journalPath() const { return m_folder + QLatin1Char('/') + QLatin1String(kJournalName); }
QString DevnetStore::snapshotPath() const { return m_folder + QLatin1Char('/') + QLatin1String(kSnapshotName); }
QString DevnetStore::legacySnapshotPath() const { return m_folder + QLatin1Char('/') + QLatin1String(kLegacySnapshotName); }
QString DevnetStore::historyFolder() const { return m_folder + QLatin1Char('/') + QLatin1String(kHistoryFolder); }

// Returns true with both locks held until the store is destroyed. On false `error` has the reason,
// and `inUse` is true only when another holder was found, not for a folder that cannot be created,
// read or made private. flock() belongs to the open descriptor, so a second store on the same
// folder is refused even within one process.
bool DevnetStore::lock(QString *error, bool *inUse)
{
    *inUse = false;
    const QString absolute = QDir(m_folder).absolutePath();
    if (!AppDataLocation::createPrivatePath(absolute)) {
        *error = QStringLiteral("cannot create %1: %2").arg(absolute, errnoText());
        return false;
    }
    // Made absolute so that a later change of the working directory does not move the paths built
    // from it.
    m_folder = absolute;
    const QByteArray native = QFile::encodeName(m_folder);
    // The folder itself is what is locked: a lock file can be removed and made again
    // under a running devnet, the folder it runs in cannot.
    const int folderFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_folder, errnoText());
        return false;
    }
    const auto fail = [&](const QString &why) {
        *error = why;
        ::close(folderFd);
        return false;
    };
    // Accounts' verifiers and authenticator secrets live here: the folder is this
    // user's and nobody else's, or it is not used.
    struct stat st {};
    // Owner and mode are read through the open descriptor rather than the path, so the folder that
    // is checked is the one that gets locked.
    if (::fstat(folderFd, &st) != 0)
        return fail(QStringLiteral("cannot read %1: %2").arg(m_folder, errnoText()));
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("data folder %1 belongs to another user; choose a folder of your own with --data-dir").arg(m_folder));
    // The mask picks out the group's and others' bits: 0755 & 077 is 055, so the folder is set to
    // 0700, while 0700 & 077 is 0 and nothing is changed.
    if ((st.st_mode & 077) != 0 && ::fchmod(folderFd, 0700) != 0)
        return fail(QStringLiteral("cannot make %1 private (0700): %2").arg(m_folder, errnoText()));
    if (::flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            *inUse = true;
            return fail(QStringLiteral("data folder in use: %1").arg(m_folder));
        }
        // A file system that cannot lock a folder (NFS) keeps the lock file alone.
    }
    // Older devnets lock this file only: held, it is in use by one of them.
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + QLatin1String(kLockName));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(path), errnoText()));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *inUse = errno == EWOULDBLOCK;
        // The message is built before close() can change errno. This descriptor is closed here and
        // the folder's by fail(), which also gives up the folder lock taken above.
        const QString why = *inUse ? QStringLiteral("data folder in use: %1").arg(m_folder)
                                   : QStringLiteral("cannot lock %1: %2").arg(QString::fromLocal8Bit(path), errnoText());
        ::close(fd);
        return fail(why);
    }
    // Kept only once both steps are through. The locks last as long as these descriptors stay
    // open, and O_CLOEXEC keeps a program started from this process from holding them on.
    m_folderFd = folderFd;
    m_lockFd = fd;
    return true;
}

void DevnetStore::loadLegacySnapshot(Loaded &out)
{
    QFile snapshot(legacySnapshotPath());
    if (!snapshot.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(legacySnapshotPath(), snapshot.errorString()).toStdString());
    // Our own file, written whole by a rename: anything unreadable is damage.
    if (snapshot.size() > qint64(kMaxLegacySnapshotBytes))
        throw DevnetDamagedError(legacySnapshotPath(), 0, QStringLiteral("larger than a devnet state can be"));
    const Json doc = parseBoundedJson<Json>(snapshot.readAll(), kMaxLegacySnapshotBytes, devnet_limits::kMaxStoredDepth);
    if (!doc.is_object() || doc.value("format", Json()) != kLegacySnapshotFormat || !doc.contains("state") || !doc["state"].is_object()
        || !isInteger(doc, "seq"))
        throw DevnetDamagedError(legacySnapshotPath(), 0, QStringLiteral("not a devnet state"));
    // Only the journal sequence number is taken over. How far the ledger reaches is not stated in
    // this format, so classifyUnnamedSegments() works it out from the state's own list of ledger
    // records.
    out.snapshotSeq = doc["seq"].get<qint64>();
    out.legacyState = doc["state"];
}

// Fills `out` from a snapshot whose header comes first and whose end record comes last; service
// entries, the ledger and its rows may stand in between in whatever order. A departure from that
// shape throws DevnetDamagedError, and `out` may then be partly filled.
void DevnetStore::loadSnapshot(Loaded &out)
{
    const QString path = snapshotPath();
    // The least a snapshot can hold is three records: the header, the ledger and the end.
    const DevnetJournal::Scan scan = DevnetJournal::scan(path);
    // Published whole by a rename: a short one is damage, not a crash.
    if (scan.tornTail || scan.payloads.size() < 3)
        throw DevnetDamagedError(path, scan.validLength, scan.tornTail ? tailDamage(scan, QStringLiteral("snapshot")) : QStringLiteral("snapshot cut short"));
    // Position of the record being looked at, moved on by frame header plus payload after each
    // one. The lambda captures it by reference, so an error names the record that was current when
    // it was raised.
    qint64 offset = 0;
    const auto damaged = [&](const QString &why) { return DevnetDamagedError(path, offset, why); };
    const Json header = parseRecord(scan.payloads.front());
    if (!header.is_object() || header.value("format", Json()) != kSnapshotFormat || !isInteger(header, "seq") || !isInteger(header, "lseq")
        || !header.contains("history") || !header["history"].is_array())
        throw damaged(QStringLiteral("not a devnet snapshot"));
    out.snapshotSeq = header["seq"].get<qint64>();
    out.snapshotLseq = header["lseq"].get<qint64>();
    // The segments must cover the ledger's records from 1 without gap or overlap. With segments 1
    // to 500 and 501 to 900, `next` ends at 901 and the header's lseq must be 900; with no
    // segments it stays 1 and lseq must be 0.
    qint64 next = 1;
    for (const Json &s : header["history"]) {
        const Json name = s.is_object() ? s.value("name", Json()) : Json();
        if (!name.is_string() || !segmentShape().match(QString::fromStdString(name.get<std::string>())).hasMatch() || !isInteger(s, "first")
            || !isInteger(s, "last") || s["first"].get<qint64>() != next || s["last"].get<qint64>() < next)
            throw damaged(QStringLiteral("snapshot names a history it cannot build on"));
        out.history.push_back({historyFolder() + QLatin1Char('/') + QString::fromStdString(name.get<std::string>()), next, s["last"].get<qint64>()});
        next = s["last"].get<qint64>() + 1;
    }
    if (next - 1 != out.snapshotLseq)
        throw damaged(QStringLiteral("snapshot's history does not reach its ledger"));
    offset += DevnetJournal::kHeaderSize + scan.payloads.front().size();

    Json checkpoint;
    Json balances = Json::array(), nonces = Json::array();
    bool ended = false;
    std::size_t entries = 0;
    for (std::size_t i = 1; i < scan.payloads.size(); ++i) {
        const QByteArray &payload = scan.payloads[i];
        if (ended)
            throw damaged(QStringLiteral("record after the snapshot's end"));
        const Json r = parseRecord(payload);
        if (!r.is_object())
            throw damaged(QStringLiteral("record is no snapshot record"));
        if (r.contains("service")) {
            const Json service = r["service"], name = r.value("name", Json());
            if ((service != "relay" && service != "node") || !name.is_string() || !r.contains("value"))
                throw damaged(QStringLiteral("entry without its service or name"));
            out.entries.push_back({service.get<std::string>(), name.get<std::string>(), r["value"], offset});
            ++entries;
        } else if (r.contains("ledger")) {
            if (!checkpoint.is_null() || !r["ledger"].is_object())
                throw damaged(QStringLiteral("ledger twice or of no shape"));
            checkpoint = r["ledger"];
            out.checkpointOffset = offset;
        } else if (r.contains("balances") || r.contains("nonces")) {
            // Balances and nonces can be spread over several records, so their rows are gathered
            // here in file order and joined to the ledger after the loop.
            const bool held = r.contains("balances");
            const Json &rows = r[held ? "balances" : "nonces"];
            if (!rows.is_array())
                throw damaged(QStringLiteral("ledger rows of no shape"));
            for (const Json &row : rows)
                (held ? balances : nonces).push_back(row);
        } else if (r.contains("end")) {
            // The end record repeats the number of service entries: after three of them it must
            // say 3. A snapshot whose frames are intact but which lacks an entry is caught this
            // way, as is one without a ledger.
            if (!isInteger(r, "entries") || r["entries"].get<qint64>() != qint64(entries) || checkpoint.is_null())
                throw damaged(QStringLiteral("snapshot's end does not match what it holds"));
            ended = true;
        } else {
            throw damaged(QStringLiteral("unknown snapshot record"));
        }
        offset += DevnetJournal::kHeaderSize + payload.size();
    }
    if (!ended)
        throw DevnetDamagedError(path, offset, QStringLiteral("snapshot without its end"));
    checkpoint["balances"] = std::move(balances);
    checkpoint["nonces"] = std::move(nonces);
    out.checkpoint = std::move(checkpoint);
}

// Returns the segment's second payload undecoded. `payloadOffset` is where that payload starts in
// the file, past two frame headers and the first payload, so a caller can turn a position within
// the records into one within the file.
QByteArray DevnetStore::readHistory(const HistorySegment &segment, qint64 *payloadOffset)
{
    if (!QFile::exists(segment.path))
        throw DevnetDamagedError(segment.path, 0, QStringLiteral("history segment missing"));
    const DevnetJournal::Scan scan = DevnetJournal::scan(segment.path);
    if (scan.tornTail || scan.payloads.size() != 2)
        throw DevnetDamagedError(segment.path, scan.validLength,
                                 scan.tornTail ? tailDamage(scan, QStringLiteral("history segment")) : QStringLiteral("history segment cut short"));
    // The range in the file must equal the one the snapshot gives, which catches a segment that
    // was swapped with another or renamed.
    const Json header = parseRecord(scan.payloads[0]);
    if (!header.is_object() || header.value("format", Json()) != kHistoryFormat || header.value("first", Json()) != segment.firstLseq
        || header.value("last", Json()) != segment.lastLseq)
        throw DevnetDamagedError(segment.path, 0, QStringLiteral("history segment is not the one named"));
    *payloadOffset = 2 * DevnetJournal::kHeaderSize + scan.payloads[0].size();
    return scan.payloads[1];
}

// Reads the snapshot, or the older state document when there is no snapshot, and then the journal
// records that come after it. It also sets the sequence number append() continues from and what
// open() needs, so it has to run before both.
DevnetStore::Loaded DevnetStore::load()
{
    Loaded out;
    if (QFile::exists(snapshotPath()))
        loadSnapshot(out);
    else if (QFile::exists(legacySnapshotPath()))
        loadLegacySnapshot(out);
    m_history = out.history;

    std::vector<std::pair<qint64, QString>> journals = rotatedJournals(m_folder);
    // Added after the sorting, so the live journal is read last; -1 marks it, as a set-aside
    // journal's number comes from its digits and cannot be negative.
    journals.emplace_back(-1, journalPath());
    qint64 lastSeq = out.snapshotSeq;
    m_sinceSnapshot = 0;
    for (const auto &[rotatedSeq, path] : journals) {
        const bool live = rotatedSeq < 0;
        const DevnetJournal::Scan scan = DevnetJournal::scan(path);
        // Only the live journal can have been cut off in the middle of a write. One that was set
        // aside is no longer written to, so a torn tail there is damage and not a crash to recover
        // from.
        if (!live && scan.tornTail)
            throw DevnetDamagedError(path, scan.validLength, tailDamage(scan, QStringLiteral("set-aside journal")));
        qint64 offset = 0;
        for (const QByteArray &payload : scan.payloads) {
            const Json record = parseRecord(payload);
            if (!record.is_object() || !record.value("seq", Json()).is_number_integer())
                throw DevnetDamagedError(path, offset, QStringLiteral("record is no devnet record"));
            const qint64 seq = record["seq"].get<qint64>();
            // Records the snapshot already covers are passed over; they are still there when a
            // crash came between publishing the snapshot and removing the journals. With a
            // snapshot at 100 and journal.000000000120.log holding 90 to 120, records 101 to 120
            // are taken, and the live journal must go on with 121.
            if (seq > out.snapshotSeq) {
                if (seq != lastSeq + 1 || (!live && seq > rotatedSeq))
                    throw DevnetDamagedError(path, offset, QStringLiteral("record out of sequence"));
                out.records.push_back({record, path, offset});
                lastSeq = seq;
                ++m_sinceSnapshot;
            }
            offset += DevnetJournal::kHeaderSize + payload.size();
        }
        if (live) {
            // A torn tail is reported here and not refused. The length of the intact part is what
            // open() hands to the journal.
            out.tornTail = scan.tornTail;
            m_validLength = scan.validLength;
        }
    }
    m_seq = lastSeq;
    classifyUnnamedSegments(out);
    return out;
}

// Sorts the segments in history/ that the snapshot does not name, using m_history and the records
// load() has just gathered. It only notes the ones that can go; open() removes them. One that
// holds newer records makes the load fail.
void DevnetStore::classifyUnnamedSegments(const Loaded &loaded)
{
    // How far the ledger's records reach without the segments no snapshot names.
    qint64 reached = loaded.snapshotLseq;
    if (loaded.legacyState && loaded.legacyState->contains("ledger") && loaded.legacyState->at("ledger").is_object()) {
        const Json &ledger = loaded.legacyState->at("ledger");
        if (ledger.contains("records") && ledger.at("records").is_array())
            reached = qint64(ledger.at("records").size());
    }
    for (const Record &r : loaded.records) {
        if (r.json.value("kind", Json()) != "ledger" || !r.json.contains("record") || !isInteger(r.json.at("record"), "lseq"))
            continue;
        reached = std::max(reached, r.json.at("record").at("lseq").get<qint64>());
    }
    std::set<QString> named;
    for (const HistorySegment &s : m_history)
        named.insert(QFileInfo(s.path).fileName());
    // A snapshot that did not finish leaves segments whose records the journals it would
    // have replaced still hold: they go at open(). A segment that reaches further holds
    // the only copy of its records (an older snapshot was put back): refused, kept.
    m_unfinished.clear();
    QStringList newer;
    qint64 newerFrom = 0, newerTo = 0;
    const QDir history(historyFolder());
    for (const QString &name : history.entryList({QStringLiteral("*.zhs")}, QDir::Files, QDir::Name)) {
        if (!segmentShape().match(name).hasMatch() || named.count(name))
            continue;
        const QString path = history.filePath(name);
        const DevnetJournal::Scan scan = DevnetJournal::scan(path);
        // Segments are put in place whole by a rename, so one with a torn tail or without exactly
        // two payloads is damage even though no snapshot names it.
        const Json header = scan.payloads.size() == 2 && !scan.tornTail ? parseRecord(scan.payloads[0]) : Json();
        if (!header.is_object() || header.value("format", Json()) != kHistoryFormat || !isInteger(header, "first") || !isInteger(header, "last"))
            throw DevnetDamagedError(path, 0, QStringLiteral("history segment that no snapshot names is no history segment"));
        const qint64 first = header["first"].get<qint64>(), last = header["last"].get<qint64>();
        // With a snapshot at ledger record 500 and journals reaching 620, a segment of 501 to 620
        // repeats what the journals hold and can go, while one of 501 to 700 has records found
        // nowhere else.
        if (last <= reached) {
            m_unfinished.push_back(path);
            continue;
        }
        newer << QLatin1String(kHistoryFolder) + QLatin1Char('/') + name;
        newerFrom = newerFrom == 0 ? first : std::min(newerFrom, first);
        newerTo = std::max(newerTo, last);
    }
    if (newer.isEmpty())
        return;
    const QString found = QStringLiteral("the history reaches past %1 and the journals (ledger record %2): %3 holding records %4 to %5. ")
                              .arg(QLatin1String(kSnapshotName))
                              .arg(reached)
                              .arg(newer.join(QStringLiteral(", ")))
                              .arg(newerFrom)
                              .arg(newerTo);
    // Without any snapshot the segments are all the ledger has: moving them aside would
    // start it again from the genesis under accounts that still hold their balances.
    if (!QFile::exists(snapshotPath()) && !loaded.legacyState)
        throw std::runtime_error((found
                                  + QStringLiteral("%1 is missing. Put it back from a copy of this folder, or reset the devnet: stop the "
                                                   "app and the devnet, then remove %2 and the app's store together (README.md, Reset)")
                                        .arg(QLatin1String(kSnapshotName), m_folder))
                                     .toStdString());
    throw std::runtime_error((found
                              + QStringLiteral("Was an older snapshot put back? Put the newer one back, or move these segments out of "
                                               "history/ to go on from the older state"))
                                 .toStdString());
}

// Returns the unfinished segments it removed, as paths relative to the data folder. One that
// cannot be removed is left out of the list and stays; the next load() sorts it again.
QStringList DevnetStore::open()
{
    // Asked before the journal is opened, because afterwards the file exists either way.
    const bool fresh = !QFile::exists(journalPath());
    m_journal.open(journalPath(), m_validLength);
    if (fresh)
        syncFolder(m_folder); // the new file's name must outlast a crash as its records do
    // Only this process writes here (it holds the lock): stages are what a crash left
    // half made, and the segments load() found unfinished are held by the journals.
    for (const QString &folder : {m_folder, historyFolder()}) {
        QDir dir(folder);
        for (const QString &name : dir.entryList({QLatin1String(kStagePrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
            dir.remove(name);
    }
    QStringList removed;
    for (const QString &path : m_unfinished)
        if (QFile::remove(path))
            removed << QDir(m_folder).relativeFilePath(path);
    m_unfinished.clear();
    return removed;
}

// Throws DevnetRecordRefused before anything is written when the record breaks the limits, and
// DevnetStorageError when the journal could not take it. In neither case does the sequence number
// move.
void DevnetStore::append(Json record)
{
    // A number is used up only when the journal has accepted the record. With m_seq at 41 the
    // record gets 42; if it is refused, the next one gets 42 again, as load() treats a gap in the
    // numbers as damage.
    record["seq"] = m_seq + 1;
    const QByteArray payload = QByteArray::fromStdString(record.dump());
    // The loader's limits, checked where the record is made: what cannot be read back
    // is never written.
    if (checkJsonBounds(std::string_view(payload.constData(), std::size_t(payload.size())), std::size_t(DevnetJournal::kMaxPayload),
                        devnet_limits::kMaxStoredDepth)
        != JsonBounds::Fits)
        throw DevnetRecordRefused("record larger or deeper than the journal takes");
    try {
        m_journal.append(payload);
    } catch (const DevnetStorageError &) {
        throw;
    } catch (const std::exception &e) {
        throw DevnetStorageError(e.what());
    }
    ++m_seq;
    ++m_sinceSnapshot;
}

// Sets only `seq` and `history` of the input. The state placed in the rest must be the one at this
// sequence number, with no append() in between: writeSnapshot() deletes the set-aside journals up
// to `seq` on the ground that the snapshot holds their records.
void DevnetStore::beginSnapshot(SnapshotInput &input)
{
    input.seq = m_seq;
    input.history = m_history;
    // The journal so far is set aside under its last sequence number and a fresh one
    // takes the next records; the snapshot removes the old one once it holds it.
    if (m_sinceSnapshot > 0 || QFileInfo(journalPath()).size() > 0) {
        // The file may have content although no record was counted, since load() does not count
        // those the snapshot already covers. With m_seq at 120 the journal becomes
        // journal.000000000120.log.
        m_journal.close();
        const QString rotated = m_folder + QLatin1Char('/') + rotatedName(m_seq);
        if (::rename(QFile::encodeName(journalPath()).constData(), QFile::encodeName(rotated).constData()) != 0) {
            // Taken before the journal is opened again, which could change errno. This failure
            // leaves the store usable, so it is a plain runtime_error and not a storage error.
            const QString why = errnoText();
            m_journal.open(journalPath(), QFileInfo(journalPath()).size()); // the journal goes on as it was
            throw std::runtime_error(QStringLiteral("cannot set %1 aside: %2").arg(journalPath(), why).toStdString());
        }
        m_journal.open(journalPath(), 0);
        try {
            // Both the old journal's new name and the fresh journal's name must outlast a crash,
            // or records appended from now on could be lost with the file. That is why a failure
            // here counts as a storage error.
            syncFolder(m_folder);
        } catch (const std::exception &e) {
            throw DevnetStorageError(e.what());
        }
    }
    // The count restarts although the snapshot is not written yet. Should it fail, the set-aside
    // journal stays in the folder and load() still reads it.
    m_validLength = 0;
    m_sinceSnapshot = 0;
}

// Cuts the ledger records after `afterLseq` up to `uptoLseq` into chunks limited by record count
// and by payload size. If records 501 to 620 are asked for and the encoder stops at 560 for size,
// the next chunk starts at 561, so the chunks join without gaps as loadSnapshot() requires.
std::vector<DevnetStore::HistoryChunk> DevnetStore::historyChunks(const Ledger &ledger, qint64 afterLseq, qint64 uptoLseq)
{
    std::vector<HistoryChunk> out;
    for (qint64 first = afterLseq + 1; first <= uptoLseq;) {
        // Starts one below `first`, so an encoder that adds nothing leaves last < first and the
        // loop ends instead of asking for the same records again.
        qint64 last = first - 1;
        QByteArray records = ledger.encodeRecords(first - 1, std::min(uptoLseq, first + kRecordsPerSegment - 1), DevnetJournal::kMaxPayload, &last);
        if (last < first)
            break; // the ledger holds no more
        out.push_back({first, last, std::move(records)});
        first = last + 1;
    }
    return out;
}

// Reports failures in the result instead of throwing them. If nothing was published, `history`
// stays the input's list; `published` without `ok` means the new snapshot is in place but a later
// step failed; `ok` means the journals it replaces have been dealt with too.
DevnetStore::SnapshotResult DevnetStore::writeSnapshot(const QString &folder, SnapshotInput input)
{
    SnapshotResult result;
    result.seq = input.seq;
    result.lseq = input.lseq;
    result.history = input.history;
    try {
        const QString historyPath = folder + QLatin1Char('/') + QLatin1String(kHistoryFolder);
        if (!AppDataLocation::createPrivatePath(historyPath))
            throw std::runtime_error(QStringLiteral("cannot create %1: %2").arg(historyPath, errnoText()).toStdString());
        // Every record is checked before anything is written: what the loader would
        // refuse is never written, and nothing is when one would be.
        const auto fits = [](const QByteArray &payload, const char *what) {
            if (payload.size() > DevnetJournal::kMaxPayload)
                throw std::runtime_error(
                    QStringLiteral("%1 of %2 bytes is larger than the loader takes").arg(QLatin1String(what)).arg(payload.size()).toStdString());
            return payload;
        };
        const auto framed = [&](const QByteArray &payload, const char *what) { return DevnetJournal::frame(fits(payload, what)); };
        // The new segments are appended after the ones already there, so newHistory[i] has its
        // path at history[input.history.size() + i]: with two old segments, the first new one is
        // history[2].
        std::vector<HistorySegment> history = input.history;
        std::vector<QByteArray> segmentHeaders;
        for (const HistoryChunk &chunk : input.newHistory) {
            const Json header{{"format", kHistoryFormat}, {"first", chunk.firstLseq}, {"last", chunk.lastLseq}};
            segmentHeaders.push_back(fits(QByteArray::fromStdString(header.dump()), "history header"));
            fits(chunk.records, "history segment");
            history.push_back({historyPath + QLatin1Char('/') + segmentName(chunk.firstLseq), chunk.firstLseq, chunk.lastLseq});
        }
        Json list = Json::array();
        // Only file names are stored, and loadSnapshot() joins them to its own history folder, so
        // the data folder can be moved.
        for (const HistorySegment &s : history)
            list.push_back(Json{{"name", QFileInfo(s.path).fileName().toStdString()}, {"first", s.firstLseq}, {"last", s.lastLseq}});
        const Json header{{"format", kSnapshotFormat}, {"seq", input.seq}, {"lseq", input.lseq}, {"history", list}};
        QByteArray bytes = framed(QByteArray::fromStdString(header.dump()), "snapshot header");
        std::size_t entries = 0;
        for (const auto *service : {&input.relay, &input.node}) {
            const char *name = service == &input.relay ? "relay" : "node";
            for (const auto &[key, value] : *service) {
                const Json r{{"service", name}, {"name", key}, {"value", *value}};
                bytes += framed(QByteArray::fromStdString(r.dump()), "snapshot entry");
                ++entries;
            }
        }
        for (const Json &r : input.checkpoint.toRecords())
            bytes += framed(QByteArray::fromStdString(r.dump()), "ledger record of the snapshot");
        // Written last, with the entry count the loader compares with what it read; without this
        // record the loader refuses the snapshot.
        bytes += framed(QByteArray::fromStdString(Json{{"end", true}, {"entries", entries}}.dump()), "snapshot end");

        // Segments reach the disk before the snapshot that names them. A crash in between leaves
        // segments no snapshot names, which load() sorts out; the other order could leave a
        // snapshot naming files that do not exist.
        for (std::size_t i = 0; i < input.newHistory.size(); ++i)
            writeDurably(history[input.history.size() + i].path,
                         DevnetJournal::frame(segmentHeaders[i]) + DevnetJournal::frame(input.newHistory[i].records));
        bool renamed = false;
        try {
            writeDurably(folder + QLatin1Char('/') + QLatin1String(kSnapshotName), bytes, &renamed);
        } catch (const std::exception &) {
            // In place though its flush failed: it may be the snapshot the next start
            // reads, so its segments are never written again. The journals it holds
            // stay until a snapshot is confirmed.
            if (renamed) {
                result.published = true;
                result.history = std::move(history);
            }
            throw;
        }
        result.published = true;
        result.history = std::move(history);
        // What the snapshot holds needs no other copy.
        bool removed = false;
        // Covers journals left by earlier snapshots that failed as well as the latest one. With
        // input.seq at 120, journal.000000000120.log goes and one numbered 150 stays.
        for (const auto &[seq, path] : rotatedJournals(folder))
            if (seq <= input.seq)
                removed = QFile::remove(path) || removed;
        // The removal stands to the left of ||, so it runs even when `removed` is already true.
        removed = QFile::remove(folder + QLatin1Char('/') + QLatin1String(kLegacySnapshotName)) || removed;
        // If this flush throws, the result is published but not ok, and it still carries the new
        // segment list.
        if (removed)
            syncFolder(folder);
        result.ok = true;
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

// A published snapshot counts even when a later step failed, because the next start may read it.
// Keeping the old list would make the next snapshot write its segments again under the same names,
// over files the one on disk relies on. When nothing was published, the list stays as it was.
void DevnetStore::finishSnapshot(const SnapshotResult &result)
{
    if (result.ok || result.published)
        m_history = result.history;
}

} // namespace zarn::devnet
