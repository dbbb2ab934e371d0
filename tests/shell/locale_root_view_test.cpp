#include "frame/l10n/locale.h"
#include "shell/ui/locale_root_binding.h"
#include "shell/ui/x_app.h"
#include "home/ui/home.h"
#include "signin/ui/vault_gate.h"
#include "platform/platform.h"

#include "fakes/fake_app_lifecycle.h"
#include "fakes/in_memory_secure_store.h"
#include "support/async.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace zarn {
namespace {

// The product's wiring on the process-wide service: choosing a language turns the
// root view that is shown, and every screen below it, to its direction and rebuilds it.
TEST(LocaleRootView, ChoosingALanguageTurnsTheShownRootAndRebuildsIt)
{
    auto lifecycle = std::make_shared<test::FakeAppLifecycle>();
    Platform::setLifecycle(lifecycle);
    test::ScopedInMemoryStore store;
    auto &locale = ZarnLocale::instance();
    locale.setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
    ZarnLocaleRootBinding::connectProcessRootView();
    ZarnLocaleRootBinding::connectProcessRootView(); // a second call adds no second connection

    {
        ZarnXApp app(0);
        struct Case {
            const char *code;
            Qt::LayoutDirection dir;
        };
        int rebuilds = 0;
        for (const Case c : {Case{"ar", Qt::RightToLeft}, Case{"de", Qt::LeftToRight}, Case{"ckb", Qt::RightToLeft},
                             Case{"en", Qt::LeftToRight}}) {
            SCOPED_TRACE(c.code);
            test::runTask(locale.choose(QString::fromLatin1(c.code)));
            EXPECT_EQ(app.layoutDirection(), c.dir);
            EXPECT_EQ(app.findChild<VaultGate *>()->layoutDirection(), c.dir);
            EXPECT_EQ(QGuiApplication::layoutDirection(), c.dir);
            EXPECT_EQ(app.rebuildCount(), ++rebuilds);
            EXPECT_EQ(store.store->values.value(QStringLiteral("zarn_ui_locale_v1")), QString::fromLatin1(c.code));
        }
    }

    // Without a root the application's direction is still set, so a root built later starts in it.
    test::runTask(locale.choose(QStringLiteral("he")));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    {
        ZarnXApp later(0);
        EXPECT_EQ(later.layoutDirection(), Qt::RightToLeft);
    }
    test::runTask(locale.choose(QStringLiteral("tr")));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    Platform::setLifecycle(nullptr);
}

} // namespace
} // namespace zarn
