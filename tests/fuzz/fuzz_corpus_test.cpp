/*
 * Runs the registered fuzz targets under GoogleTest, first checking that each corpus folder holds
 * the required kinds of seed, then replaying the corpus with seeded mutations and reporting the
 * recorded findings as test failures.
 */
#include <gtest/gtest.h>

#include "fuzz/fuzz_harness.h"

#include <QDir>

using namespace zarn::fuzz;

namespace {

// A fixed number of mutations per target: seconds under the sanitizers, the same
// inputs on every run. scripts/fuzz runs one target longer.
std::uint64_t mutationsPerTarget()
{
    // An unset or non-numeric variable leaves ok false and gives 400; an explicit 0 is kept and
    // runs the corpus alone.
    bool ok = false;
    const std::uint64_t n = qEnvironmentVariable("ZARN_FUZZ_MUTATIONS").toULongLong(&ok);
    return ok ? n : 400;
}

std::string show(const std::vector<std::uint8_t> &input)
{
    // Shows at most 200 bytes, with JSON punctuation left readable and a line feed as %0A.
    const QByteArray bytes(reinterpret_cast<const char *>(input.data()), qsizetype(std::min<std::size_t>(input.size(), 200)));
    return bytes.toPercentEncoding(" {}[]\":,").toStdString() + (input.size() > 200 ? "..." : "");
}

} // namespace

TEST(FuzzCorpus, EveryTargetHasASeedCorpusWithDeepAndLineFeedCases)
{
    // Targets register themselves, so a source file dropped from the build would otherwise go
    // unnoticed.
    ASSERT_GE(registry().size(), 12u);
    for (const Target &t : registry()) {
        SCOPED_TRACE(t.name);
        const QStringList files = QDir(corpusDirectory(t.name)).entryList(QDir::Files);
        EXPECT_TRUE(files.filter(QStringLiteral("deep")).size() >= 1) << "no deep-nesting seed";
        EXPECT_TRUE(files.filter(QStringLiteral("line_feed")).size() >= 1) << "no trailing line-feed seed";
    }
}

TEST(FuzzCorpus, EveryTargetSurvivesItsCorpusAndSeededMutations)
{
    const std::uint64_t mutations = mutationsPerTarget();
    for (const Target &t : registry()) {
        SCOPED_TRACE(t.name);
        // Depends on the name alone, not on the target's place in the registry.
        const RunStats stats = runTarget(t, 0x5eed0000u + std::hash<std::string>{}(t.name) % 1000, mutations);
        // Strictly more, because corpus inputs count too: an empty corpus would give exactly this
        // number.
        EXPECT_GT(stats.executions, mutations);
        for (std::size_t i = 0; i < stats.findings.size() && i < 3; ++i)
            ADD_FAILURE() << stats.findings[i].what << "\n  input: " << show(stats.findings[i].input);
    }
}
