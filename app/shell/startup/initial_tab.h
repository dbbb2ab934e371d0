#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace zarn {

inline constexpr int kZarnWalletTab = 0;
inline constexpr int kZarnExchangeTab = 1;

// The home tab shown first: the first argument that names a tab wins; else the start
// address's "tab" (or, only when absent, "screen") parameter, fragment, path or host.
int resolveZarnInitialTabIndex(const QStringList &arguments, const std::optional<QUrl> &startAddress);

} // namespace zarn
