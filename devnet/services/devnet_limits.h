#pragma once

#include "platform/bounded_json.h"

#include <QtGlobal>

namespace zarn::devnet_limits {

// What one request may carry when the devnet serves it: checked at the door, before any
// service sees the body. The app's requests nest a few levels and stay far below the
// size (its own replies are read with a 1 MiB cap).
inline constexpr int kMaxRequestDepth = 32;
inline constexpr qint64 kMaxRequestBytes = 1024 * 1024;

// A journal record or snapshot entry wraps what a request carried in a few levels of
// its own (record, changes, entry, an account's record); this much room is kept.
inline constexpr int kStoredWrapDepth = 8;

// What the loader accepts, derived from the door: every record that was written from an
// accepted request fits, and the writer refuses one that would not.
inline constexpr int kMaxStoredDepth = kMaxRequestDepth + kStoredWrapDepth;
// A request's values end up in a handful of entries (an account holds its registration
// and a state push; a transfer changes two accounts and keeps its reply).
inline constexpr qint64 kMaxRecordBytes = 16 * kMaxRequestBytes;

static_assert(kMaxStoredDepth <= kMaxJsonDepth, "the loader's depth stays within what the parser takes at all");

} // namespace zarn::devnet_limits
