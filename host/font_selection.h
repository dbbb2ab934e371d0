#pragma once

namespace zarn::host {

// Narrows the fonts the program sees to upright regular, medium, semibold and bold
// faces of normal width (every script keeps its regular face). Qt indexes every
// installed face before the first text is drawn; with the Noto families for all UI
// languages that is some 1,900 faces and most of the start-up time. Call before the
// application object exists. Returns false (and changes nothing) when fontconfig
// cannot load the system configuration.
bool applyFontSelection();

} // namespace zarn::host
