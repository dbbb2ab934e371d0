#pragma once

#include "fakes/in_memory_secure_store.h"
#include "frame/l10n/locale.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace zarn::test {

// The sign-in screens show Turkish source texts; tests read them in Turkish.
inline void useTurkish()
{
    ScopedInMemoryStore store;
    ZarnLocale::instance().setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

} // namespace zarn::test
