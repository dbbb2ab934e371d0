#pragma once

#include <QString>

namespace zarn::devnet {

// Text from outside (an e-mail address, a path, what a record said) as it may go into
// the log: on one line, with control, line-separator and direction characters shown
// escaped (\n, \u{202e}), and cut after `max` characters (a character beyond the basic
// plane, one pair of UTF-16 units, is one and is never cut in two), so no client can
// forge a line or hide one.
QString logText(const QString &outside, int max = 120);

} // namespace zarn::devnet
