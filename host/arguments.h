#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace zarn::host {

// Longest argument passed on, in UTF-16 code units (longer ones are cut, never split
// inside a surrogate pair).
inline constexpr qsizetype kMaxArgumentUnits = 0x7FFF;

// The argument as text when it is valid UTF-8; else the empty string, so it keeps
// its position and nothing after it moves.
QString utf8ArgumentOrEmpty(QByteArrayView bytes);

// The process's arguments without the program name, in order.
QStringList collectArguments(int argc, const char *const *argv);

} // namespace zarn::host
