// Reading the active language at start-up: the manifest, the stored choice and the
// language's merged bundle (with the English one behind it, as the program does).
// Targets: the German bundle under 5 ms; a full bundle (German holds 1,471 sentences)
// within twice the English bundle's time.
#include "bench_support.h"
#include "frame/l10n/locale.h"
#include "wallet/store/secure_key_value_store.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using namespace zarn;

class EmptyBackend final : public SecureStoreBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// The build's merged assets; `withEnglish` false hides the English bundle, so a
// language is read alone.
ZarnLocale::AssetReader reader(bool withEnglish)
{
    auto files = ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data"));
    return [files, withEnglish](const QString &path) -> std::optional<QByteArray> {
        if (!withEnglish && path.endsWith(QLatin1String("zarn_l10n_en.json")))
            return std::nullopt;
        return files(path);
    };
}

void loadIn(benchmark::State &state, const QString &device, bool withEnglish)
{
    const auto assets = reader(withEnglish);
    const auto store = std::make_shared<EmptyBackend>();
    for (auto _ : state) {
        ZarnLocale locale;
        locale.setAssetReader(assets);
        locale.setStore(SecureKeyValueStore(store));
        locale.setSystemLocales([device]() -> std::optional<QStringList> { return QStringList{device}; });
        bench::runVoid(locale.load());
        if (locale.active() != device.left(2))
            state.SkipWithError("the device language was not chosen");
        benchmark::DoNotOptimize(locale.tr(QStringLiteral("Devam Et")));
    }
}

// Turkish is the source: the manifest and the stored choice only, no bundle.
void BM_LoadTurkish(benchmark::State &state) { loadIn(state, QStringLiteral("tr-TR"), true); }
void BM_LoadEnglish(benchmark::State &state) { loadIn(state, QStringLiteral("en-US"), true); }
void BM_LoadGermanAlone(benchmark::State &state) { loadIn(state, QStringLiteral("de-DE"), false); }
void BM_LoadGermanWithEnglish(benchmark::State &state) { loadIn(state, QStringLiteral("de-DE"), true); }

BENCHMARK(BM_LoadTurkish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGermanAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGermanWithEnglish)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
