#pragma once

#include <QString>

namespace zarn {

// A real number in fixed-point notation with exactly that many decimals (0 to 20).
QString amount(double value, int decimals = 2);

} // namespace zarn
