#pragma once

#include <QString>
#include <QStringList>

namespace zarn {

// Translates a Turkish source text into the active UI language.
QString zarnTr(const QString &turkishSource);
// The same with numbered placeholders {0}, {1}, ... filled in one pass.
QString zarnTrf(const QString &turkishSource, const QStringList &args);

} // namespace zarn
