#include "frame/l10n/number_format.h"

#include <algorithm>

namespace zarn {

QString amount(double value, int decimals)
{
    return QString::number(value, 'f', std::clamp(decimals, 0, 20));
}

} // namespace zarn
