#include "host/font_selection.h"

#include "host/program_layout.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace zarn::host {
namespace {

namespace fs = std::filesystem;

// fontconfig widths: 50 ultra- … 87 semi-condensed, 100 normal, 113 … 200 expanded;
// weights: 0 thin, 40 extralight, 50 light, 55 demilight, 75 book, 80 regular,
// 100 medium, 180 semibold, 200 bold, 205 extrabold, 210 black.
constexpr const char kRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <selectfont>
    <rejectfont>
      <pattern><patelt name="width"><int>50</int></patelt></pattern>
      <pattern><patelt name="width"><int>63</int></patelt></pattern>
      <pattern><patelt name="width"><int>75</int></patelt></pattern>
      <pattern><patelt name="width"><int>87</int></patelt></pattern>
      <pattern><patelt name="width"><int>113</int></patelt></pattern>
      <pattern><patelt name="width"><int>125</int></patelt></pattern>
      <pattern><patelt name="width"><int>150</int></patelt></pattern>
      <pattern><patelt name="width"><int>200</int></patelt></pattern>
      <pattern><patelt name="weight"><int>0</int></patelt></pattern>
      <pattern><patelt name="weight"><int>40</int></patelt></pattern>
      <pattern><patelt name="weight"><int>50</int></patelt></pattern>
      <pattern><patelt name="weight"><int>55</int></patelt></pattern>
      <pattern><patelt name="weight"><int>205</int></patelt></pattern>
      <pattern><patelt name="weight"><int>210</int></patelt></pattern>
    </rejectfont>
  </selectfont>
</fontconfig>
)";

constexpr const char kStampName[] = "farm.stamp";

std::string xmlText(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool loadFromMemory(FcConfig *config, const std::string &xml)
{
    return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(xml.c_str()), FcTrue);
}

bool makeCurrent(FcConfig *config)
{
    const bool ok = FcConfigSetCurrent(config);
    FcConfigDestroy(config); // the current configuration holds its own reference
    return ok;
}

FcConfig *systemSelection()
{
    FcConfig *config = FcInitLoadConfig();
    if (!config)
        return nullptr;
    if (!loadFromMemory(config, kRules) || !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

// Nanoseconds since the epoch, which a font package install or removal changes.
std::string folderTime(const fs::path &dir)
{
    std::error_code ec;
    const auto t = fs::last_write_time(dir, ec);
    return ec ? std::string() : std::to_string(t.time_since_epoch().count());
}

std::map<std::string, std::string> readStamp(const fs::path &farm)
{
    std::map<std::string, std::string> out;
    std::ifstream in(farm / kStampName);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.rfind('\t');
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

bool farmIsCurrent(const fs::path &farm)
{
    const auto stamp = readStamp(farm);
    if (stamp.empty())
        return false;
    for (const auto &[dir, time] : stamp)
        if (folderTime(dir) != time)
            return false;
    return true;
}

// The farm's configuration: its faces and cache, the system's rendering rules and
// aliases (conf.d, which also brings the user's own font folders), and the
// selection for any face those folders add.
std::string farmConfig(const fs::path &farm)
{
    // A relative include is looked up on fontconfig's own configuration path;
    // asking fontconfig for its file name instead would load the whole system
    // configuration and every cache, which is what the farm is there to avoid.
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
    xml += "  <dir>" + xmlText((farm / "faces").string()) + "</dir>\n";
    xml += "  <cachedir>" + xmlText((farm / "cache").string()) + "</cachedir>\n";
    xml += "  <include ignore_missing=\"yes\">conf.d</include>\n";
    xml += "</fontconfig>\n";
    return xml;
}

FcConfig *farmSelection(const fs::path &farm)
{
    if (farm.empty() || !farmIsCurrent(farm))
        return nullptr;
    FcConfig *config = FcConfigCreate();
    if (!config)
        return nullptr;
    if (!loadFromMemory(config, farmConfig(farm)) || !loadFromMemory(config, kRules) || !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    const FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
    if (!fonts || fonts->nfont == 0) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

// The files of the faces the farm links. Of the faces the selection keeps, one that
// adds no character to what faces of its weight, slant and spacing before it cover
// is left out: the serif and UI twins of the sans families mostly, which no screen
// names. Every character and language the selection can show stays. Sans faces
// come first, then UI variants, then serif ones; a file stays when any of its
// faces does.
std::set<std::string> keptFaceFiles(FcConfig *config)
{
    struct Face {
        std::string file, family;
        int weight = 80, slant = 0, spacing = 0;
        FcCharSet *chars = nullptr;
    };
    std::vector<Face> faces;
    FcPattern *all = FcPatternCreate();
    FcObjectSet *os = FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_CHARSET, static_cast<char *>(nullptr));
    FcFontSet *set = FcFontList(config, all, os);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr, *family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        Face f;
        f.file = reinterpret_cast<const char *>(file);
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
            f.family = reinterpret_cast<const char *>(family);
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &f.weight);
        FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &f.slant);
        FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &f.spacing);
        FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &f.chars);
        faces.push_back(std::move(f));
    }
    const auto rank = [](const Face &f) {
        const bool serif = f.family.find("Serif") != std::string::npos;
        const bool ui = f.family.size() >= 3 && f.family.compare(f.family.size() - 3, 3, " UI") == 0;
        return std::tuple(serif, ui, f.family, f.file);
    };
    std::stable_sort(faces.begin(), faces.end(), [&](const Face &a, const Face &b) { return rank(a) < rank(b); });
    std::map<std::tuple<int, int, int>, FcCharSet *> covered;
    std::set<std::string> files;
    for (const Face &f : faces) {
        FcCharSet *&cover = covered[{f.weight, f.slant, f.spacing}];
        if (!cover)
            cover = FcCharSetCreate();
        // A face without a character set is kept: nothing says it is covered.
        if (f.chars && FcCharSetSubtractCount(f.chars, cover) == 0)
            continue;
        files.insert(f.file);
        if (f.chars)
            FcCharSetMerge(cover, f.chars, nullptr);
    }
    for (auto &[key, cover] : covered)
        FcCharSetDestroy(cover);
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
    return files;
}

} // namespace

bool applyFontSelection(const fs::path &farm)
{
    if (FcConfig *config = farmSelection(farm))
        return makeCurrent(config);
    if (FcConfig *config = systemSelection())
        return makeCurrent(config);
    return false;
}

fs::path defaultFontFarm()
{
    const QString folder = programFolder();
    return absoluteIn(folder, programLayout(folder).fontFarm).toStdString();
}

bool buildFontFarm(const fs::path &dir, std::string *why)
{
    const auto failed = [why](std::string what) {
        if (why)
            *why = std::move(what);
        return false;
    };
    FcConfig *system = systemSelection();
    if (!system)
        return failed("fontconfig could not read the system's font configuration");
    std::set<std::string> files = keptFaceFiles(system);
    FcConfigDestroy(system);
    if (files.empty())
        return failed("the system has none of the faces the program shows");

    // Built beside the old farm and swapped in whole, so a failed build leaves it.
    std::error_code ec;
    const fs::path next = dir.parent_path() / (dir.filename().string() + ".next");
    fs::remove_all(next, ec);
    if (!fs::create_directories(next / "faces", ec) || !fs::create_directories(next / "cache", ec))
        return failed("cannot make " + next.string() + ": " + ec.message());
    std::map<std::string, std::string> folders;
    std::set<std::string> names;
    for (const std::string &file : files) {
        const fs::path target(file);
        std::string name = target.filename().string();
        for (int n = 2; names.count(name); ++n)
            name = std::to_string(n) + "-" + target.filename().string();
        names.insert(name);
        fs::create_symlink(target, next / "faces" / name, ec);
        if (ec)
            return failed("cannot link " + file + " in " + next.string() + ": " + ec.message());
        folders[target.parent_path().string()] = folderTime(target.parent_path());
    }

    // The cache is written for the farm's final path: fontconfig keys it by folder.
    // Everything is built at that path, then published by writing the stamp last.
    const fs::path old = dir.parent_path() / (dir.filename().string() + ".old");
    fs::remove_all(old, ec);
    if (fs::exists(dir))
        fs::rename(dir, old, ec);
    fs::rename(next, dir, ec);
    if (ec) {
        const std::string message = ec.message();
        fs::rename(old, dir, ec);
        return failed("cannot put " + next.string() + " in place of " + dir.string() + ": " + message);
    }
    FcConfig *config = FcConfigCreate();
    bool cached = config && loadFromMemory(config, farmConfig(dir)) && FcConfigBuildFonts(config);
    if (config) {
        const FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
        cached = cached && fonts && fonts->nfont > 0;
        FcConfigDestroy(config);
    }
    cached = cached && !fs::is_empty(dir / "cache", ec);
    if (!cached) {
        fs::remove_all(dir, ec);
        fs::rename(old, dir, ec);
        return failed("fontconfig wrote no cache of the farm's faces");
    }
    std::ostringstream stamp;
    for (const auto &[folder, time] : folders)
        stamp << folder << '\t' << time << '\n';
    const fs::path part = dir / (std::string(kStampName) + ".part");
    {
        std::ofstream out(part, std::ios::trunc);
        out << stamp.str();
        if (!out.flush())
            return failed("cannot write " + part.string());
    }
    fs::rename(part, dir / kStampName, ec);
    if (ec)
        return failed("cannot write " + (dir / kStampName).string() + ": " + ec.message());
    fs::remove_all(old, ec);
    return true;
}

} // namespace zarn::host
