#pragma once

#include "platform/http_transport.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Fuzz targets: one per parser of outside input. Each feeds bytes through the real
// public API (an in-process transport answers with the bytes, or a temp folder holds
// them) and fails only on what no input may cause: an exception outside the API's own
// error types, a broken round trip, a crash under the sanitizers.
namespace zarn::fuzz {

using Input = std::span<const std::uint8_t>;
using TargetFn = void (*)(Input);

struct Target {
    std::string name;
    TargetFn run;
};

std::vector<Target> &registry();
const Target *findTarget(const std::string &name);

struct Registration {
    Registration(const char *name, TargetFn run);
};

#define ZARN_FUZZ_TARGET(name)                                                                                         \
    static void zarnFuzz_##name(::zarn::fuzz::Input input);                                                            \
    static const ::zarn::fuzz::Registration zarnFuzzRegistration_##name(#name, &zarnFuzz_##name);                      \
    static void zarnFuzz_##name(::zarn::fuzz::Input input)

inline QByteArray bytesOf(Input input) { return QByteArray(reinterpret_cast<const char *>(input.data()), qsizetype(input.size())); }
inline QString textOf(Input input) { return QString::fromUtf8(bytesOf(input)); }

// A broken oracle: reported with the input that caused it.
class OracleFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline void require(bool condition, const char *what)
{
    if (!condition)
        throw OracleFailure(what);
}

// Answers every request with status 200 and the bytes it is given, without a socket.
class BytesTransport final : public HttpTransport {
public:
    explicit BytesTransport(QByteArray body) : m_body(std::move(body)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    int requests() const { return m_requests; }

private:
    QByteArray m_body;
    int m_requests = 0;
};

// Installs a BytesTransport and a self-advancing fake clock for one execution.
class ScopedReplies {
public:
    explicit ScopedReplies(const QByteArray &body);
    ~ScopedReplies();
    ScopedReplies(const ScopedReplies &) = delete;
    ScopedReplies &operator=(const ScopedReplies &) = delete;
};

// Deterministic mutations of corpus inputs (seeded, no clock or global state).
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : m_state(seed ? seed : 0x9e3779b97f4a7c15ULL) {}
    std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t> &input, const std::vector<std::vector<std::uint8_t>> &corpus);
    std::uint64_t next();
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(next() % n); }

private:
    std::uint64_t m_state;
};

struct Finding {
    std::string what;
    std::vector<std::uint8_t> input;
};

struct RunStats {
    std::uint64_t executions = 0;
    std::vector<Finding> findings;
};

// Seed corpus of a target: tests/fuzz/corpus/<target>/*, in name order.
std::vector<std::vector<std::uint8_t>> loadCorpus(const std::string &target);
QString corpusDirectory(const std::string &target);

// What a longer run may add: seeds from elsewhere (files too large for the corpus), and
// a cap on resident memory (0: none), read from /proc: an input whose peak would take a
// process past it becomes a finding. The peak counted is what was resident when the
// run began (`startResidentMb`, 0: measured then) plus what the input added.
struct RunOptions {
    std::vector<std::vector<std::uint8_t>> extraSeeds;
    std::uint64_t rssLimitMb = 0;
    qint64 startResidentMb = 0;
};

// Runs one input; an escaping exception becomes a finding.
void runOne(const Target &target, const std::vector<std::uint8_t> &input, RunStats &stats, const RunOptions &options = {});
// Every corpus input, then `mutations` mutated ones (or, with a deadline, until it).
RunStats runTarget(const Target &target, std::uint64_t seed, std::uint64_t mutations,
                   const std::function<bool()> &keepGoing = {}, const RunOptions &options = {});

// The process's resident memory in MiB now and at its peak since the last reset (-1
// when /proc has none), and a reset of that peak to what is resident now (false when
// refused).
qint64 residentMb();
qint64 peakResidentMb();
bool resetPeakResident();

} // namespace zarn::fuzz
