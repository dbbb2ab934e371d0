#pragma once

#include <QStringList>

class QWidget;

namespace zarn::test {

// Tooltips under root (itself included, hidden widgets too: a tooltip shows once they
// do) that show a machine code where words belong. A code (an upper-case snake token
// such as MOBILE_POS_ONLY_SAFE or PHASE_1, or a lower-case snake name of letters such as
// parity_zero_drift) may stand only in the detail that zarnWithCode puts after the
// words, "{words} (code: {code})" in the active language; a tooltip that is one bare
// lower-case word ("pending") is a code as well. One line per finding:
// "<objectName or class>: <tooltip>".
QStringList bareCodeTooltips(QWidget *root);

} // namespace zarn::test
