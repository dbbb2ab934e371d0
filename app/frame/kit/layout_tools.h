#pragma once

class QLayout;

namespace zarn {

// Empties a layout that is about to be filled again. Its widgets leave the page at
// once (hidden, unparented, so lookups by name no longer find them) and are freed
// later: a button among them may be the one whose click is being handled.
void zarnClearLayout(QLayout *layout);

} // namespace zarn
