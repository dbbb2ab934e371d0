#pragma once

#include <QString>

namespace zarn {

// The one redaction step for texts that go to the console (engine errors, uncaught
// asynchronous errors). Never throws and needs no initialised runtime.
QString zarnRedactForConsole(const QString &text);

} // namespace zarn
