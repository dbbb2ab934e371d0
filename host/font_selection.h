#pragma once

#include <filesystem>
#include <string>

namespace zarn::host {

// Narrows the fonts the program sees to upright regular, medium, semibold and bold
// faces of normal width (every script keeps its regular face). Qt indexes every
// installed face before the first text is drawn; with the Noto families for all UI
// languages that is some 1,900 faces and most of the start-up time.
//
// With a font farm (below) that is still current, fontconfig reads only the farm's
// own small cache; otherwise it reads the system configuration and filters it.
// Call before the first text is laid out: before the application object exists, or on
// a thread while it is made (see startup_overlap.h). Returns false (and changes
// nothing) when fontconfig can load neither.
bool applyFontSelection(const std::filesystem::path &farm = {});

// Writes the farm into dir: faces/ holds one link per file of the faces the selection
// keeps, less those that add no character to faces of their weight, slant and
// spacing (see keptFaceFiles), cache/ fontconfig's cache of them and farm.stamp the system font folders they
// came from with their modification times, so a later font install or removal
// sends the program back to the system configuration. The system's own cache
// covers every installed face, and reading it is most of what fontconfig costs a
// program at start. Replaces an older farm only once the new one is complete. On
// failure `why` (when given) says what failed.
bool buildFontFarm(const std::filesystem::path &dir, std::string *why = nullptr);

// The farm of the program's layout (see program_layout.h): data/fonts beside the
// program in the build tree, the package's cache folder once installed.
std::filesystem::path defaultFontFarm();

} // namespace zarn::host
