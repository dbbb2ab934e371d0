#include "engine/engine.h"

namespace zarn::engine {
int version() { return 1; }
}
