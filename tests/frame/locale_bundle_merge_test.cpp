/*
 * Runs the Python script that merges translation fragments as a separate process and checks its
 * exit code, its message and the bundles it writes. merge() writes the given fragments below a
 * temporary source directory, starts the script on that directory and an output directory, and
 * returns what came of it. bundle() then reads one language's file from the result. The output
 * directory belongs to the result, so the result has to outlive the reading.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Fragment {
    const char *path; // <code>/<topic>.json
    const char *json;
};

struct MergeResult {
    // Stays -1 when a fragment cannot be written or the script does not start or finish in time,
    // so such a run matches neither the 0 nor the 1 the tests expect.
    int exitCode = -1;
    QString error;
    QTemporaryDir out;
};

// Runs the build step that merges the translation fragments into the shipped bundles.
std::unique_ptr<MergeResult> merge(const std::vector<Fragment> &fragments)
{
    auto result = std::make_unique<MergeResult>();
    QTemporaryDir src;
    for (const auto &f : fragments) {
        const QString path = src.filePath(QString::fromUtf8(f.path));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file closes at the end of each round, so its content is written out before the
        // script starts.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return result;
        file.write(f.json);
    }
    // Declared after src and thus destroyed first: a script still running after 30 seconds is
    // killed before its input directory is removed.
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(ZARN_SOURCE_DIR "/cmake/merge_l10n.py"), src.path(), result->out.path()});
    if (!p.waitForFinished(30000))
        return result;
    result->exitCode = p.exitCode();
    result->error = QString::fromUtf8(p.readAllStandardError());
    return result;
}

QJsonObject bundle(const MergeResult &r, const char *code)
{
    QFile f(QDir(r.out.path()).filePath(QStringLiteral("zarn_l10n_%1.json").arg(QLatin1String(code))));
    // A bundle that was not written reads as an empty object, and the callers' comparisons then
    // fail without a crash.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST(LocaleBundleMerge, FragmentsMergeAndConflictsFailTheBuild)
{
    struct Case {
        const char *name;
        std::vector<Fragment> fragments;
        int exitCode;
        const char *errorPart; // part of the message naming the fault
    };
    const std::vector<Case> cases = {
        {"topics merge, the same text twice with the same English is fine",
         {{"en/a.json", R"({"Kaydet": "Save", "Kapat": "Close"})"}, {"en/b.json", R"({"Kaydet": "Save", "Gönder": "Send"})"}},
         0, ""},
        {"one text, two translations in two topics",
         {{"en/a.json", R"({"Kaydet": "Save"})"}, {"en/b.json", R"({"Kaydet": "Store"})"}}, 1, "different translations"},
        {"one text, two translations in one file", {{"en/a.json", R"({"Kaydet": "Save", "Kaydet": "Store"})"}}, 1, "appears twice"},
        {"a placeholder lost in translation", {{"en/a.json", R"({"Bakiye: {0}": "Balance"})"}}, 1, "placeholders"},
        {"a value that is not text", {{"en/a.json", R"({"Sayı": 5})"}}, 1, "must be a string"},
        {"not JSON", {{"en/a.json", R"({"Kaydet": )"}}, 1, "a.json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = merge(c.fragments);
        EXPECT_EQ(r->exitCode, c.exitCode) << r->error.toStdString();
        // For the successful case the part is empty, which contains() accepts for whatever text
        // was printed.
        EXPECT_TRUE(r->error.contains(QString::fromUtf8(c.errorPart))) << r->error.toStdString();
        if (c.exitCode == 0) {
            const QJsonObject en = bundle(*r, "en");
            EXPECT_EQ(en.value(QStringLiteral("Kaydet")).toString(), QStringLiteral("Save"));
            EXPECT_EQ(en.value(QStringLiteral("Gönder")).toString(), QStringLiteral("Send"));
            // Kaydet stands in both topics but counts once, so four entries make three keys.
            EXPECT_EQ(en.size(), 3);
        }
    }
}

TEST(LocaleBundleMerge, SourceTextsAreStoredTrimmedAsTheServiceLooksThemUp)
{
    const auto r = merge({{"en/a.json", R"({"ZARN Adresi: ": "ZARN address: ", "  Kaydet\n": "Save"})"}});
    ASSERT_EQ(r->exitCode, 0) << r->error.toStdString();
    const QJsonObject en = bundle(*r, "en");
    EXPECT_EQ(en.value(QStringLiteral("ZARN Adresi:")).toString(), QStringLiteral("ZARN address: ")) << "the translation keeps its blank";
    EXPECT_EQ(en.value(QStringLiteral("Kaydet")).toString(), QStringLiteral("Save"));
    EXPECT_EQ(en.size(), 2);

    // Both keys trim to "Adres:", and their translations differ, so this is a conflict across two
    // files.
    const auto clash = merge({{"en/a.json", R"({"Adres: ": "Address: "})"}, {"en/b.json", R"({"Adres:": "Addr:"})"}});
    EXPECT_EQ(clash->exitCode, 1) << "the same text once with and once without blanks";
}

TEST(LocaleBundleMerge, EachLanguageGetsItsOwnBundle)
{
    const auto r = merge({{"en/a.json", R"({"Kaydet": "Save"})"}, {"de/a.json", R"({"Kaydet": "Speichern"})"}});
    ASSERT_EQ(r->exitCode, 0) << r->error.toStdString();
    EXPECT_EQ(bundle(*r, "en").value(QStringLiteral("Kaydet")).toString(), QStringLiteral("Save"));
    EXPECT_EQ(bundle(*r, "de").value(QStringLiteral("Kaydet")).toString(), QStringLiteral("Speichern"));
}

} // namespace
