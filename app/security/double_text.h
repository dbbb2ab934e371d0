#pragma once

#include <QString>

namespace zarn {

// The shortest decimal text that reads back as the same double; a whole number keeps
// one fraction digit ("25.0"), exponent forms stay as they are ("1e+21").
QString shortestDoubleText(double value);

} // namespace zarn
