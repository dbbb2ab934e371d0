/*
 * Drives fuzz targets inside one process and collects what goes wrong. Registration objects fill
 * the registry, and runTarget() replays a target's corpus before feeding it mutations of the same
 * inputs. Each input passes through runOne(), which turns an escaping exception into a finding
 * and, under a memory limit, also compares resident memory before and after. ScopedReplies gives
 * targets a fixed clock and canned HTTP replies through the shared Platform, so targets cannot run
 * side by side. The same seed, corpus and mutation count produce the same inputs.
 */
#include "fuzz/fuzz_harness.h"

#include "fakes/fake_clock.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>

namespace zarn::fuzz {

namespace {

// What the code under test says of bad input (a rejected vault, a refused reply) is
// expected thousands of times and would bury a real failure: the messages are counted
// by text and summed up once at exit. ZARN_FUZZ_QT_MESSAGES=1 shows them as they come.
struct QuietMessages {
    // Guards counts and total, since Qt may call the handler from any thread.
    std::mutex lock;
    std::map<QString, std::uint64_t> counts;
    std::uint64_t total = 0;
    QtMessageHandler previous = nullptr;

    QuietMessages()
    {
        // Returns before both the handler and the exit summary are installed, so Qt's output stays
        // as it was.
        if (qEnvironmentVariableIntValue("ZARN_FUZZ_QT_MESSAGES") == 1)
            return;
        previous = qInstallMessageHandler(&QuietMessages::handle);
        std::atexit(&QuietMessages::summary);
    }
    static QuietMessages &instance();
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QuietMessages &self = instance();
        // Fatal messages are never swallowed: the earlier handler prints the text, then the
        // process ends. This happens before the lock is taken.
        if (type == QtFatalMsg) {
            if (self.previous)
                self.previous(type, context, text);
            std::abort();
        }
        const std::lock_guard guard(self.lock);
        ++self.total;
        // Bounds the map at 100 different texts, as messages may quote fuzzed input. Text number
        // 101 raises only the total, while texts already known keep counting.
        if (self.counts.size() < 100 || self.counts.count(text))
            ++self.counts[text];
    }
    static void summary()
    {
        QuietMessages &self = instance();
        const std::lock_guard guard(self.lock);
        if (self.total == 0)
            return;
        std::fprintf(stderr, "fuzz: %llu messages of the code under test not shown (ZARN_FUZZ_QT_MESSAGES=1 shows them):\n",
                     static_cast<unsigned long long>(self.total));
        for (const auto &[text, count] : self.counts)
            std::fprintf(stderr, "  %6llu x %s\n", static_cast<unsigned long long>(count), qPrintable(text.left(200)));
    }
};

QuietMessages &QuietMessages::instance()
{
    // Never destroyed: the summary runs at exit, after static objects are gone.
    static QuietMessages *messages = new QuietMessages;
    return *messages;
}

// Forces the handler in during static initialization; nothing else calls instance() before a
// message arrives.
const bool quietMessagesInstalled = (QuietMessages::instance(), true);

} // namespace

// The vector is a local static because registrations run during static initialization, in no fixed
// order between source files. It is built on first use, so it exists for whichever comes first.
std::vector<Target> &registry()
{
    static std::vector<Target> targets;
    return targets;
}

// Gives null for an unknown name and the first match for a repeated one. The pointer leads into
// the registry's vector, so a later registration may invalidate it.
const Target *findTarget(const std::string &name)
{
    for (const Target &t : registry()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

Registration::Registration(const char *name, TargetFn run) { registry().push_back({name, run}); }

QCoro::Task<HttpResponse> BytesTransport::send(HttpRequest request)
{
    ++m_requests;
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.declaredLength = m_body.size();
    // A negative limit means no limit. With a limit of 4 and a body of 10 bytes, the reply carries
    // BodyTooLarge, the first 4 bytes and a declared length of 10.
    if (request.maxBodyBytes >= 0 && m_body.size() > request.maxBodyBytes) {
        response.error = HttpError::BodyTooLarge;
        response.body = m_body.left(request.maxBodyBytes);
    } else {
        response.body = m_body;
    }
    co_return response;
}

// The clock starts at a fixed instant, so code that reads the time behaves the same on every run.
ScopedReplies::ScopedReplies(const QByteArray &body)
{
    auto clock = std::make_shared<test::FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    clock->setAutoAdvance(true);
    Platform::setClock(clock);
    Platform::setHttp(std::make_shared<BytesTransport>(body));
}

ScopedReplies::~ScopedReplies() { Platform::reset(); }

// The state must not be zero: shifts and xors keep it at zero, and every later draw would be 0.
std::uint64_t Mutator::next()
{
    // xorshift64*
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1DULL;
}

// Applies one to four edits in turn to a copy, each working on the result of the one before.
// Adding a token or a case changes the draws, so an old seed then no longer leads to the same
// inputs.
std::vector<std::uint8_t> Mutator::mutate(const std::vector<std::uint8_t> &input, const std::vector<std::vector<std::uint8_t>> &corpus)
{
    // Tokens that steer parsers of these formats into their edges.
    static const std::vector<std::string> tokens = {
        "\n", "\r\n", std::string(1, '\0'), " ", "\"", "\\", "[", "]", "{", "}", ":", ",", "0", "00", "09", "-1", "0x",
        "1e308", "18446744073709551616", "\xff", "\xc3\xa9", "\xe3\x80\x80", "null", "true", "\"result\":", "\"error\":",
        "0.9", "Content-Length: ", "Transfer-Encoding: chunked\r\n", "\r\n\r\n", "zarn:", "?amount=", "&", "=", "%",
        "ZARN1", "0x0000000000000000000000000000000000000000", "otpauth://totp/", "secret=",
    };
    std::vector<std::uint8_t> out = input;
    const int steps = 1 + int(below(4));
    for (int s = 0; s < steps; ++s) {
        switch (below(9)) {
        case 0: // flip a bit
            // An empty input has no byte to pick, so this edit does nothing; the other edits that
            // need a byte check the same way.
            if (!out.empty())
                out[below(out.size())] ^= std::uint8_t(1u << below(8));
            break;
        case 1: // set a byte
            if (!out.empty())
                out[below(out.size())] = std::uint8_t(next());
            break;
        case 2: { // insert a token
            const std::string &t = tokens[below(tokens.size())];
            // Drawing from size + 1 positions lets the token also land after the last byte, and
            // makes the insert valid on an empty input.
            out.insert(out.begin() + std::ptrdiff_t(below(out.size() + 1)), t.begin(), t.end());
            break;
        }
        case 3: // erase a run
            if (!out.empty()) {
                const std::size_t at = below(out.size());
                // Erases 1 to 16 bytes, clipped at the end: with size 10, at 8 and a draw of 5,
                // the end is min(10, 14) = 10 and two bytes go.
                out.erase(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(std::min(out.size(), at + 1 + below(16))));
            }
            break;
        case 4: // duplicate a run
            if (!out.empty() && out.size() < 64 * 1024) {
                const std::size_t at = below(out.size());
                const std::size_t len = std::min(out.size() - at, 1 + below(64));
                // The run is copied out first, because inserting a vector's own range into itself
                // is undefined: the insert may move the elements it reads from.
                const std::vector<std::uint8_t> run(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + len));
                out.insert(out.begin() + std::ptrdiff_t(below(out.size() + 1)), run.begin(), run.end());
            }
            break;
        case 5: // splice with another corpus input
            if (!corpus.empty()) {
                const auto &other = corpus[below(corpus.size())];
                // Keeps the first cut bytes and appends the other input from a point drawn
                // separately. Either part may be empty, and the other input may be the very one
                // being mutated.
                const std::size_t cut = below(out.size() + 1);
                const std::size_t from = below(other.size() + 1);
                out.resize(cut);
                out.insert(out.end(), other.begin() + std::ptrdiff_t(from), other.end());
            }
            break;
        case 6: { // nest deeply at one point
            // Gives 60 to 67 levels, and in one draw of eight 100060 to 100067, enough to exhaust
            // the stack of a parser that recurses without a bound. The brackets are not closed.
            const std::size_t levels = 60 + below(8) + (below(8) == 0 ? 100000 : 0);
            const std::size_t at = below(out.size() + 1);
            out.insert(out.begin() + std::ptrdiff_t(at), levels, below(2) ? '[' : '{');
            break;
        }
        case 7: // a trailing line feed or blank
            out.push_back(below(2) ? '\n' : ' ');
            break;
        default: // cut short
            out.resize(below(out.size() + 1));
            break;
        }
    }
    // Checked once after all edits. An extra seed above 2 MiB still runs whole in the replay; only
    // its mutations are cut.
    if (out.size() > 2 * 1024 * 1024)
        out.resize(2 * 1024 * 1024);
    return out;
}

QString corpusDirectory(const std::string &target)
{
    return QStringLiteral(ZARN_SOURCE_DIR "/tests/fuzz/corpus/") + QString::fromStdString(target);
}

// Name order keeps a corpus index, and so a seed's outcome, independent of the order on disk.
// Unreadable files are skipped, and a missing folder gives an empty corpus.
std::vector<std::vector<std::uint8_t>> loadCorpus(const std::string &target)
{
    std::vector<std::vector<std::uint8_t>> out;
    const QDir dir(corpusDirectory(target));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

namespace {

// Reads one field of the Linux status file, passed with its colon. The kernel reports kB, so
// "VmRSS: 20480 kB" gives 20. The result is -1 when the file or the field is absent.
qint64 statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

} // namespace

qint64 peakResidentMb() { return statusMb("VmHWM:"); }

// Writing 5 makes the kernel lower the recorded peak to the present resident size, so a peak read
// afterwards belongs to what ran in between.
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

namespace {

// An input is held to the cap by what it adds to the process as it started: the
// allocator may keep what earlier inputs freed (the sanitizer's quarantine does), which
// says nothing of this one. Without a reset the peak only grows: then an input is held
// to the cap by the peak itself, when it raised it.
void checkResident(const std::vector<std::uint8_t> &input, qint64 peakBefore, qint64 residentBefore, bool reset, const RunOptions &options,
                   RunStats &stats)
{
    const qint64 peak = peakResidentMb();
    // With 100 MiB at the start, 300 before the input and a peak of 350, the cost is 100 + 50 =
    // 150, not 350.
    const qint64 cost = reset ? options.startResidentMb + std::max<qint64>(0, peak - residentBefore) : peak;
    if (cost <= qint64(options.rssLimitMb) || (!reset && peak <= peakBefore))
        return;
    stats.findings.push_back({"resident memory " + std::to_string(cost) + " MiB (" + std::to_string(options.startResidentMb)
                                  + " MiB at the start and what the input added), above the limit of " + std::to_string(options.rssLimitMb)
                                  + " MiB",
                              input});
}

} // namespace

void runOne(const Target &target, const std::vector<std::uint8_t> &input, RunStats &stats, const RunOptions &options)
{
    // The order matters: the peak is reset before the baselines are read. The inner call takes the
    // default options, whose limit has to be 0 for the recursion to end there.
    if (options.rssLimitMb > 0) {
        const bool reset = resetPeakResident();
        const qint64 peakBefore = peakResidentMb();
        const qint64 residentBefore = statusMb("VmRSS:");
        runOne(target, input, stats);
        // The inner run may already have stored an exception for this input, so one input can
        // leave two findings.
        if (stats.findings.size() < 64)
            checkResident(input, peakBefore, residentBefore, reset, options, stats);
        return;
    }
    ++stats.executions;
    // Kept findings are bounded; the count of executions is not.
    if (stats.findings.size() >= 64) {
        // The target still runs, so a crash or a hang still shows; only its exceptions are
        // dropped.
        try {
            target.run(Input(input.data(), input.size()));
        } catch (...) {
        }
        return;
    }
    try {
        target.run(Input(input.data(), input.size()));
    } catch (const std::exception &e) {
        // typeid on the caught reference names the thrown type, not std::exception.
        stats.findings.push_back({std::string(typeid(e).name()) + ": " + e.what(), input});
    } catch (...) {
        stats.findings.push_back({"non-standard exception", input});
    }
}

qint64 residentMb() { return statusMb("VmRSS:"); }

RunStats runTarget(const Target &target, std::uint64_t seed, std::uint64_t mutations, const std::function<bool()> &keepGoing,
                   const RunOptions &given)
{
    RunOptions options = given;
    // Zero means not measured yet. Reading it before the corpus is loaded keeps the seeds' own
    // memory out of the starting figure.
    if (options.rssLimitMb > 0 && options.startResidentMb == 0)
        options.startResidentMb = residentMb();
    RunStats stats;
    auto corpus = loadCorpus(target.name);
    // Extra seeds join the corpus, so they are replayed, mutated and spliced like the files kept
    // in it.
    corpus.insert(corpus.end(), options.extraSeeds.begin(), options.extraSeeds.end());
    for (const auto &input : corpus)
        runOne(target, input, stats, options);
    Mutator mutator(seed);
    const std::vector<std::uint8_t> empty;
    // A keepGoing callback replaces the mutation count altogether. It is asked only between
    // inputs, so a slow input can run past a time limit.
    for (std::uint64_t i = 0; keepGoing ? keepGoing() : i < mutations; ++i) {
        // Mutations start from corpus inputs, not from earlier mutations, so edits do not pile up
        // over a long run.
        const auto &base = corpus.empty() ? empty : corpus[mutator.below(corpus.size())];
        runOne(target, mutator.mutate(base, corpus), stats, options);
    }
    return stats;
}

} // namespace zarn::fuzz
