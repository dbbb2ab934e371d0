#include <gtest/gtest.h>

#include "engine/plugin_channels.h"
#include "host/app_window.h"
#include "host/arguments.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWindow>

#include <vector>

using namespace zarn;
using namespace zarn::host;
using namespace zarn::test;
namespace ch = zarn::engine::channels;

TEST(HostArguments, CollectsEveryArgumentAfterTheProgramNameKeepingPositions)
{
    struct Case {
        const char *name;
        std::vector<const char *> argv;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"no arguments", {"zarn_x_app"}, {}},
        {"one option", {"zarn_x_app", "--initial-tab=exchange"}, {QStringLiteral("--initial-tab=exchange")}},
        {"empty quoted argument stays", {"zarn_x_app", "", "--wallet"}, {QString(), QStringLiteral("--wallet")}},
        {"invalid bytes become empty in place", {"zarn_x_app", "--a", "\xff\xfe", "--b"}, {"--a", QString(), "--b"}},
        {"encoded lone surrogate", {"zarn_x_app", "\xed\xa0\x80", "x"}, {QString(), "x"}},
        {"overlong encoding", {"zarn_x_app", "\xc0\xaf"}, {QString()}},
        {"truncated sequence", {"zarn_x_app", "abc\xe2\x82"}, {QString()}},
        {"valid multibyte text", {"zarn_x_app", "c\xc3\xbc" "zdan", "\xf0\x9f\x98\x80"},
         {QString::fromUtf8("cüzdan"), QString::fromUtf8("\xf0\x9f\x98\x80")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collectArguments(int(c.argv.size()), c.argv.data()), c.expected);
    }
    EXPECT_TRUE(collectArguments(0, nullptr).isEmpty());
}

TEST(HostArguments, OverlongArgumentsAreCutWithoutSplittingACharacter)
{
    QByteArray ascii(kMaxArgumentUnits + 10, 'a');
    EXPECT_EQ(utf8ArgumentOrEmpty(ascii).size(), kMaxArgumentUnits);
    // An emoji (two UTF-16 units) straddling the limit is dropped whole.
    QByteArray straddle = QByteArray(kMaxArgumentUnits - 1, 'a') + "\xf0\x9f\x98\x80";
    const QString cut = utf8ArgumentOrEmpty(straddle);
    EXPECT_EQ(cut.size(), kMaxArgumentUnits - 1);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

namespace {

engine::EngineProject echoProject(QStringList args = {})
{
    engine::EngineProject p(QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA));
    p.entrypointArguments = std::move(args);
    return p;
}

} // namespace

TEST(AppWindow, OpensHiddenAndShowsOnlyAfterTheFirstFrame)
{
    AppWindow window(echoProject({QStringLiteral(" --EXCHANGE ")}));
    ASSERT_TRUE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_EQ(window.windowTitle(), "zarn_x_app");
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_FALSE(window.isVisible()) << "never shown blank";
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.revealed());
    auto *label = window.findChild<QLabel *>(QStringLiteral("echo-arguments"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), " --EXCHANGE ");
    EXPECT_EQ(label->window(), &window);

    window.close();
    EXPECT_EQ(window.viewController(), nullptr) << "closing stops the engine and the module";
}

namespace {

// Whether the window was already mapped each time the watched widget was shown.
class ShownAfterTheMap : public QObject {
public:
    explicit ShownAfterTheMap(const QWidget *window) : m_window(window) {}
    std::vector<bool> seen;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            seen.push_back(m_window->windowHandle() && m_window->windowHandle()->isVisible());
        return false;
    }

private:
    const QWidget *m_window;
};

} // namespace

// Showing a widget announces it to assistive technology, and the first announcement
// connects Qt's accessibility bridge to the session bus, which may mean starting one:
// the view is shown after the map, as a window without children has it, and is still
// laid out over the whole window.
TEST(AppWindow, ItsViewIsShownOnlyOnceTheWindowIsMapped)
{
    AppWindow window(echoProject());
    ASSERT_TRUE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(640, 400)));
    QWidget *view = window.viewController()->view();
    ShownAfterTheMap watch(&window);
    view->installEventFilter(&watch);
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(watch.seen, std::vector<bool>{true});
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), window.rect());
    auto *label = window.findChild<QLabel *>(QStringLiteral("echo-arguments"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
}

TEST(AppWindow, TheApplicationIconArrivesOnceTheFirstFrameIsShown)
{
    QGuiApplication::setWindowIcon(QIcon());
    QPixmap picture(16, 16);
    picture.fill(Qt::cyan);
    const QIcon icon(picture);
    AppWindow window(echoProject());
    ASSERT_TRUE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(320, 200)));
    window.setApplicationIconAfterReveal(icon);
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull()) << "not while the window is being made";
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    ASSERT_TRUE(processEventsUntil([&] { return !QGuiApplication::windowIcon().isNull(); }));
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());

    // Given after the window is up, it applies at once.
    QGuiApplication::setWindowIcon(QIcon());
    window.setApplicationIconAfterReveal(icon);
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), icon.cacheKey());
    QGuiApplication::setWindowIcon(QIcon());
}

TEST(AppWindow, AMissingModuleMeansNoWindow)
{
    engine::EngineProject p = echoProject();
    p.modulePath = QStringLiteral("/nonexistent/app.so");
    AppWindow window(p);
    EXPECT_FALSE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(1280, 720)));
    processEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.viewController(), nullptr);
}

TEST(NativePlugins, RegisteredInOrderAndLocalAuthenticationReportsNoBiometrics)
{
    AppWindow window(echoProject());
    ASSERT_TRUE(window.open(QStringLiteral("zarn_x_app"), QPoint(10, 10), QSize(320, 200)));
    engine::Engine *engine = window.viewController()->engine();
    EXPECT_EQ(engine->pluginNames(), (QStringList{QString::fromLatin1(ch::kFilePickerPlugin), QString::fromLatin1(ch::kSecureStoragePlugin),
                                                  QString::fromLatin1(ch::kLocalAuthPlugin)}));

    const engine::MethodChannel auth(QString::fromLatin1(ch::kLocalAuth));
    struct Case {
        const char *method;
        bool success;
        QVariant value;
    };
    const std::vector<Case> cases = {
        {ch::kIsDeviceSupported, true, false},
        {ch::kCanCheckBiometrics, true, false},
        {ch::kGetAvailableBiometrics, true, QVariantList()},
        {ch::kAuthenticate, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        const auto r = runTask(auth.invokeMethod(QString::fromLatin1(c.method), QVariantMap{{"localizedReason", "x"}}));
        EXPECT_EQ(r.isSuccess(), c.success);
        if (c.success) {
            EXPECT_EQ(r.value, c.value);
        } else {
            EXPECT_EQ(r.errorCode, ch::kNotAvailable);
        }
    }
    const auto store = runTask(engine::MethodChannel(QString::fromLatin1(ch::kSecureStorage)).invokeMethod(QStringLiteral("read")));
    EXPECT_EQ(store.errorCode, ch::kNotAvailable);
}

#include "host/host_main.h"
#include "support/subprocess.h"

#include <QApplication>
#include <QTimer>

ZARN_TEST_SUBPROCESS(host_window)
{
    const QString data = args.value(0);
    // Close the window as a user would, once it has been revealed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String("ZARN X"))
                w->close();
    });
    poll.start(20);
    return runHostWindow({QStringLiteral("--exchange")}, data);
}

TEST(HostProgram, ExitCodeIsZeroAfterCloseAndOneWithoutAView)
{
    struct Case {
        const char *name;
        QString data;
        int expected;
        QString errorNames; // what standard error must name; empty: anything
    };
    const std::vector<Case> cases = {
        {"window closed", QStringLiteral(ZARN_TEST_ECHO_MODULE_DATA), 0, {}},
        {"module missing", QStringLiteral("/nonexistent/data"), 1, QStringLiteral("/nonexistent/data/app.so")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        startSubprocess(child, QStringLiteral("host_window"), {c.data});
        ASSERT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        const QString error = QString::fromLocal8Bit(child.readAllStandardError());
        EXPECT_EQ(child.exitCode(), c.expected) << error.toStdString();
        EXPECT_TRUE(error.contains(c.errorNames)) << error.toStdString();
    }
}

#include "host/font_selection.h"
#include "host/startup_overlap.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

namespace {

struct FontCensus {
    int faces = 0;
    bool onlyKeptShapes = true;
    std::set<std::string> languages; // every language some face covers
    std::set<std::string> folders;   // where the faces' files are
    std::map<std::tuple<int, int, int>, int> characters; // per weight, slant and spacing
};

// Runs one of this file's subprocesses, which reports a failed check by its exit code.
::testing::AssertionResult subprocessPasses(const QString &name, int timeoutMs)
{
    QProcess child;
    startSubprocess(child, name);
    if (!child.waitForFinished(timeoutMs))
        return ::testing::AssertionFailure() << name.toStdString() << " did not end within " << timeoutMs << " ms";
    if (child.exitCode() != 0)
        return ::testing::AssertionFailure() << name.toStdString() << " ended with " << child.exitCode() << "\n"
                                             << child.readAllStandardOutput().toStdString() << child.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// A fresh folder under the temporary folder for one subprocess, removed with it.
struct ScratchFolder {
    std::filesystem::path root;
    explicit ScratchFolder(const std::string &prefix)
        : root(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(root);
    }
    ~ScratchFolder() { std::filesystem::remove_all(root); }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
};

FontCensus census()
{
    FontCensus c;
    FcPattern *all = FcPatternCreate();
    FcObjectSet *os = FcObjectSetBuild(FC_WIDTH, FC_WEIGHT, FC_LANG, FC_FILE, FC_SLANT, FC_SPACING, FC_CHARSET, static_cast<char *>(nullptr));
    std::map<std::tuple<int, int, int>, FcCharSet *> unions;
    FcFontSet *set = FcFontList(nullptr, all, os);
    for (int i = 0; set && i < set->nfont; ++i) {
        ++c.faces;
        int width = 100, weight = 80;
        FcPatternGetInteger(set->fonts[i], FC_WIDTH, 0, &width);
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
        if (width != 100 || weight < 75 || weight > 200) // some faces carry in-between weights (Tai Tham 96, 168)
            c.onlyKeptShapes = false;
        int slant = 0, spacing = 0;
        FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
        FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
        FcCharSet *chars = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch) {
            FcCharSet *&u = unions[{weight, slant, spacing}];
            if (!u)
                u = FcCharSetCreate();
            FcCharSetMerge(u, chars, nullptr);
        }
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            c.folders.insert(std::filesystem::path(reinterpret_cast<const char *>(file)).parent_path().string());
        FcLangSet *langs = nullptr;
        if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &langs) == FcResultMatch) {
            FcStrSet *strs = FcLangSetGetLangs(langs);
            FcStrList *it = FcStrListCreate(strs);
            while (FcChar8 *l = FcStrListNext(it))
                c.languages.insert(reinterpret_cast<const char *>(l));
            FcStrListDone(it);
            FcStrSetDestroy(strs);
        }
    }
    for (auto &[key, u] : unions) {
        c.characters[key] = int(FcCharSetCount(u));
        FcCharSetDestroy(u);
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
    return c;
}

} // namespace

ZARN_TEST_SUBPROCESS(font_selection)
{
    const FontCensus before = census();
    if (!applyFontSelection())
        return 3;
    const FontCensus after = census();
    std::printf("faces %d -> %d\n", before.faces, after.faces);
    if (!after.onlyKeptShapes)
        return 4;
    if (after.languages != before.languages)
        return 5; // a language lost its last face
    return after.faces <= before.faces ? 0 : 6;
}

TEST(FontSelection, KeepsEveryLanguageWhileDroppingExtraWeightsAndWidths)
{
    EXPECT_TRUE(subprocessPasses(QStringLiteral("font_selection"), 30000));
}

// The farm gives the program every character, in every weight, slant and spacing,
// and every language of the filtered system fonts, from its own folder and with
// fewer faces; a stale or missing farm falls back to the system, and a rebuild
// replaces the farm in place.
ZARN_TEST_SUBPROCESS(font_farm)
{
    namespace fs = std::filesystem;
    const ScratchFolder scratch("zarn_font_farm_");
    const fs::path &root = scratch.root;
    const fs::path farm = root / "fonts";

    const FontCensus all = census();
    if (!applyFontSelection())
        return 3;
    const FontCensus filtered = census();
    if (!buildFontFarm(farm) || !fs::exists(farm / "farm.stamp"))
        return 4;
    if (!applyFontSelection(farm))
        return 5;
    const FontCensus fromFarm = census();
    std::printf("faces %d, filtered %d, farm %d\n", all.faces, filtered.faces, fromFarm.faces);
    if (fromFarm.faces > filtered.faces || !fromFarm.onlyKeptShapes || fromFarm.languages != all.languages)
        return 6;
    if (fromFarm.characters != filtered.characters)
        return 13;
    if (!fromFarm.folders.count((farm / "faces").string()) || fromFarm.folders.size() > filtered.folders.size())
        return 7; // the faces must come from the farm (user font folders may add their own)
    for (const std::string &folder : fromFarm.folders)
        if (folder != (farm / "faces").string() && filtered.folders.count(folder) && folder.rfind("/usr/share/fonts", 0) == 0)
            return 8; // a system folder still read directly

    // A font package changed a folder since the farm was built: back to the system.
    {
        std::ifstream in(farm / "farm.stamp");
        std::string first;
        std::getline(in, first);
        std::ofstream out(farm / "farm.stamp", std::ios::trunc);
        out << first.substr(0, first.rfind('\t')) << "\t1\n";
    }
    if (!applyFontSelection(farm) || census().folders.count((farm / "faces").string()))
        return 9;
    // A missing farm falls back the same way; a rebuild over a farm replaces it.
    if (!applyFontSelection(root / "none") || census().faces != filtered.faces)
        return 10;
    if (!buildFontFarm(farm) || !applyFontSelection(farm) || !census().folders.count((farm / "faces").string()))
        return 11;
    if (fs::exists(root / "fonts.old") || fs::exists(root / "fonts.next"))
        return 12;
    return 0;
}

TEST(FontSelection, FarmKeepsEveryCharacterAndFallsBackWhenStale)
{
    EXPECT_TRUE(subprocessPasses(QStringLiteral("font_farm"), 60000));
}

// The start's overlap chooses the same fonts on its thread as the main thread would:
// the farm's faces once it has ended, and the filtered system where the farm is stale.
ZARN_TEST_SUBPROCESS(font_choice_beside_the_start)
{
    namespace fs = std::filesystem;
    const ScratchFolder scratch("zarn_font_overlap_");
    const fs::path farm = scratch.root / "fonts";
    if (!buildFontFarm(farm) || !applyFontSelection(farm))
        return 3;
    const FontCensus onMain = census();
    if (!applyFontSelection())
        return 4;
    const FontCensus filtered = census();
    {
        StartupOverlap overlap;
        overlap.chooseFonts(farm);
        overlap.waitForFonts();
    }
    const FontCensus beside = census();
    if (beside.folders != onMain.folders || beside.faces != onMain.faces || beside.characters != onMain.characters)
        return 5;
    fs::remove(farm / "farm.stamp");
    {
        StartupOverlap overlap;
        overlap.chooseFonts(farm);
        overlap.wait();
    }
    if (census().faces != filtered.faces)
        return 6;
    return 0;
}

TEST(StartupOverlap, ChoosesTheFontsTheMainThreadWould)
{
    EXPECT_TRUE(subprocessPasses(QStringLiteral("font_choice_beside_the_start"), 60000));
}

// The real module in the real host loop: once the vault gate shows its locked
// screens, reports the first tab the root view keeps for the home. The module's
// classes are its own (only its entry point is exported), so the root view is
// found by class name and read through its property.
ZARN_TEST_SUBPROCESS(real_module_tab)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowTitle() != QLatin1String("ZARN X"))
                continue;
            QObject *root = nullptr;
            for (QObject *o : w->findChildren<QObject *>())
                if (o->inherits("zarn::ZarnXApp"))
                    root = o;
            if (root && w->findChild<QWidget *>(QStringLiteral("vault-locked-scaffold"))) {
                std::printf("tab %d\n", root->property("initialTabIndex").toInt());
                std::fflush(stdout);
                w->close();
            }
        }
    });
    poll.start(20);
    return runHostWindow(args, QStringLiteral(ZARN_RUNTIME_DIR "/data"));
}

TEST(HostProgram, TheModuleOpensTheTabTheArgumentsAskFor)
{
    struct Case {
        QStringList args;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {{QStringLiteral(" --EXCHANGE ")}, "tab 1"},
        {{QStringLiteral("--wallet"), QStringLiteral("--exchange")}, "tab 0"},
        {{}, "tab 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        QProcess child;
        startSubprocess(child, QStringLiteral("real_module_tab"), c.args);
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        EXPECT_TRUE(child.readAllStandardOutput().contains(c.expected));
    }
}

TEST(AppWindow, DarkPreferenceIsReadFromTheDesktopWhereItCanBe)
{
    const QByteArray saved = qgetenv("GTK_THEME");
    const bool had = qEnvironmentVariableIsSet("GTK_THEME");
    struct Case {
        const char *gtkTheme; // nullptr: unset
        std::optional<bool> expected;
    };
    const std::vector<Case> cases = {
        {"Adwaita:dark", true},
        {"Adwaita", false},
        {"Breeze-Dark", true},
        {nullptr, std::nullopt}, // the offscreen platform's light default says nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gtkTheme ? c.gtkTheme : "unset");
        if (c.gtkTheme)
            qputenv("GTK_THEME", c.gtkTheme);
        else
            qunsetenv("GTK_THEME");
        EXPECT_EQ(AppWindow::readSystemPreference(), c.expected);
    }
    if (had)
        qputenv("GTK_THEME", saved);
    else
        qunsetenv("GTK_THEME");
}

#include "host/command_line.h"
#include "host/program_layout.h"
#include "host_config.h"
#include "platform_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

// The program finds its module and assets from its own folder, run from the build
// tree (everything in data/ beside it) or installed or unpacked anywhere (module and
// assets in the package's folders), with no environment variable.
TEST(ProgramLayout, TheModuleAndAssetsAreFoundFromTheProgramInEitherTree)
{
    struct Case {
        const char *name;
        bool besideModule;  // data/app.so beside the program
        bool besideAssets;  // data/assets beside the program, without a module
        bool installed;     // the package's library and data folders
        bool expectBeside;
    };
    const std::vector<Case> cases = {
        {"build tree", true, true, false, true},
        {"installed tree", false, false, true, false},
        {"both: the build tree's module wins", true, true, true, true},
        {"a data folder without a module is not a build tree", false, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString program = root.path() + QStringLiteral("/usr/bin");
        QDir().mkpath(program);
        if (c.besideModule)
            touch(program + QStringLiteral("/data/app.so"));
        if (c.besideAssets)
            touch(program + QStringLiteral("/data/assets/zarn-locales.json"));
        if (c.installed) {
            touch(absoluteIn(program, QString::fromUtf8(build::kInstalledModuleFolder)) + QStringLiteral("/app.so"));
            touch(absoluteIn(program, QString::fromUtf8(build::kInstalledDataFolder)) + QStringLiteral("/assets/zarn-locales.json"));
        }

        const ProgramLayout layout = programLayout(program);
        const engine::EngineProject project = layout.project();
        EXPECT_EQ(layout.moduleFolder == QLatin1String("data"), c.expectBeside) << layout.moduleFolder.toStdString();
        EXPECT_TRUE(QFileInfo(absoluteIn(program, project.modulePath)).isFile()) << project.modulePath.toStdString();
        EXPECT_TRUE(QFileInfo(absoluteIn(program, project.assetsPath)).isDir()) << project.assetsPath.toStdString();
        // Everything stays inside the tree the program is in: nothing points at the
        // build tree or at a fixed system folder.
        for (const QString &folder : {layout.moduleFolder, layout.assetsFolder, layout.fontFarm}) {
            EXPECT_FALSE(QDir::isAbsolutePath(folder)) << folder.toStdString();
            EXPECT_TRUE(absoluteIn(program, folder).startsWith(root.path() + QLatin1Char('/'))) << folder.toStdString();
        }
        for (const QString &folder : {layout.moduleFolder, layout.assetsFolder})
            EXPECT_TRUE(absoluteIn(program, folder).startsWith(root.path() + QStringLiteral("/usr/"))) << folder.toStdString();
        // Installed, the farm is written on the system, outside the package's folders.
        if (!c.expectBeside) {
            const QString farm = absoluteIn(program, layout.fontFarm) + QLatin1Char('/');
            EXPECT_EQ(farm, absoluteIn(program, QString::fromUtf8(build::kInstalledFontFarm)) + QLatin1Char('/'));
            for (const QString &folder : {layout.moduleFolder, layout.assetsFolder})
                EXPECT_FALSE(farm.startsWith(absoluteIn(program, folder) + QLatin1Char('/'))) << farm.toStdString();
        }
    }
}

TEST(HostCommandLine, HelpAndVersionAreAnsweredAndEveryOtherArgumentRuns)
{
    struct Case {
        QStringList args;
        HostRequest expected;
    };
    const std::vector<Case> cases = {
        {{}, HostRequest::run},
        {{QStringLiteral("--initial-tab=exchange")}, HostRequest::run},
        {{QStringLiteral("--version")}, HostRequest::version},
        {{QStringLiteral("--exchange"), QStringLiteral("--help")}, HostRequest::help},
        {{QStringLiteral("-h"), QStringLiteral("--version")}, HostRequest::help},
        {{QStringLiteral("--version"), QStringLiteral("--help")}, HostRequest::version},
        {{QStringLiteral("--versions"), QStringLiteral("-help"), QStringLiteral("--HELP")}, HostRequest::run},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(hostRequest(c.args), c.expected);
    }
}

// Asked for its version or help, the program answers on standard output and ends
// before it looks for a display or its module.
TEST(HostProgram, VersionAndHelpAreAnsweredWithoutADisplay)
{
    const QString version = QString::fromUtf8(build::kProductVersion);
    struct Case {
        QStringList args;
        QString expectedStart;
        QString expectedPart;
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("--version")}, QStringLiteral("zarn_x_app %1\n").arg(version), {}},
        {{QStringLiteral("--exchange"), QStringLiteral("--help")}, QStringLiteral("Usage: zarn_x_app"), QStringLiteral("--initial-tab=exchange")},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_x_app"), c.args);
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(out.startsWith(c.expectedStart)) << out.toStdString();
        EXPECT_TRUE(out.contains(c.expectedPart)) << out.toStdString();
    }
}

#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

// The program comes up to its first screen, and past the start-up steps behind it,
// without Qt Network: the network library loads on the first request.
TEST(HostProgram, StandsIdleOnItsFirstScreenWithoutTheNetworkLibrary)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_x_app"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString maps = QStringLiteral("/proc/%1/maps").arg(program.processId());
    // The session guard's restore, the last start-up step, writes the device's id once
    // the first frame is out.
    const auto restored = [&] {
        QDirIterator it(home.path(), {QStringLiteral("secure_store.dat")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        return it.hasNext();
    };
    bool up = false;
    for (int i = 0; i < 400 && !up && program.state() == QProcess::Running; ++i) {
        up = restored();
        if (!up)
            QThread::msleep(50);
    }
    ASSERT_TRUE(up) << program.readAllStandardError().toStdString();
    QThread::msleep(500);
    QFile f(maps);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray mapped = f.readAll();
    program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(mapped.contains("/app.so"));
    EXPECT_FALSE(mapped.contains("libQt6Network")) << "Qt Network came in with the module";
    EXPECT_FALSE(mapped.contains("zarn_network.so")) << "a start-up step made a request";
}
