/*
 * Builds a page from the kit's views and renders it once in English and once in Arabic. The test
 * points the locale at the runtime data folder and binds it to a root object, then for each
 * language chooses it, builds a new page and grabs that page as an image. It checks the layout
 * direction, that both pictures can be written and that they differ.
 */
#include "frame/l10n/locale.h"
#include "shell/ui/locale_root_binding.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"

#include "fakes/in_memory_secure_store.h"
#include "support/async.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace zarn {
namespace {

// One page with all seven kit views, as screens put them together.
std::unique_ptr<QWidget> buildGallery()
{
    auto page = std::make_unique<QWidget>();
    page->setObjectName(QStringLiteral("kit-gallery"));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ZarnKitStyle::color(ZarnKitStyle::kNavyDeep));
    page->setPalette(pal);
    // The layout belongs to the page, so the widgets added to it, the header's included, become
    // the page's children and are freed with it.
    auto *outer = new QVBoxLayout(page.get());
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->addWidget(new ZarnIconBadge(QStringLiteral("account_balance_wallet"), 44));
    header->addStretch(1);
    header->addWidget(new ZarnTestnetPill(QStringLiteral("Testnet Hesabı")));
    outer->addLayout(header);

    // Two icons are passed for three labels, so the last tab has none.
    outer->addWidget(new ZarnSegmentedTabs({QStringLiteral("Cüzdan"), QStringLiteral("Borsa"), QStringLiteral("Takas")}, 1, {},
                                           {QStringLiteral("account_balance_wallet"), QStringLiteral("candlestick_chart")}));

    auto *inside = new QWidget;
    auto *col = new QVBoxLayout(inside);
    col->setContentsMargins(0, 0, 0, 0);
    // The text is looked up while the page is built and the label keeps it, so another language
    // needs a new page.
    auto *title = new QLabel(zarnTr(QStringLiteral("Toplam Varlık")));
    title->setFont(ZarnKitStyle::textFont(14, 600));
    title->setStyleSheet(QStringLiteral("color: #8FA3BF"));
    auto *amount = new QLabel(QStringLiteral("12,500.00 ZARN"));
    amount->setFont(ZarnKitStyle::textFont(28, 800));
    amount->setStyleSheet(QStringLiteral("color: white"));
    col->addWidget(title);
    col->addWidget(amount);
    col->addSpacing(70);
    ZarnGlassCard::Options withLogo;
    withLogo.logo = true;
    withLogo.logoSize = 72;
    outer->addWidget(new ZarnGlassCard(inside, withLogo));

    outer->addWidget(new ZarnGlowButton(QStringLiteral("Devam Et"), QStringLiteral("arrow_forward"), [] {}));
    // The callback is empty here, unlike the button above, so the page holds both kinds.
    outer->addWidget(new ZarnGlowButton(QStringLiteral("Gönder"), QStringLiteral("send"), {}));
    outer->addWidget(new ZarnGlassButton(QStringLiteral("Geri"), QStringLiteral("arrow_back"), [] {}, 46));
    outer->addWidget(new ZarnGlassRow(QStringLiteral("language"), QStringLiteral("Uygulama Dili"), QStringLiteral("Otomatik (Cihaz Dili)"),
                                      nullptr, [] {}));
    outer->addWidget(new ZarnGlassRow(QStringLiteral("fingerprint"), QStringLiteral("Biyometrik Giriş"), QString(), new QCheckBox, [] {}));
    outer->addStretch(1);
    // Both languages start from the same size; images of different sizes would compare unequal by
    // that alone.
    page->resize(440, 760);
    return page;
}

QImage render(QWidget &page)
{
    // Showing the page and running the pending events lets the layout settle before the picture is
    // taken.
    page.show();
    QApplication::processEvents();
    return page.grab().toImage();
}

// Renders the page in English and in Arabic and writes both beside the test
// program (kit_gallery_en.png, kit_gallery_ar.png) for a look by eye.
TEST(KitGallery, RendersAllSevenViewsInEnglishAndArabic)
{
    test::ScopedInMemoryStore store;
    auto &locale = ZarnLocale::instance();
    // Set before the first choose, so that the language texts can be read from the runtime data.
    locale.setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
    QObject root;
    ZarnLocaleRootBinding::connect(locale, &root, {});

    const QString dir = QStringLiteral(ZARN_RUNTIME_DIR "/../tests");
    test::runTask(locale.choose(QStringLiteral("en")));
    auto page = buildGallery();
    const QImage english = render(*page);
    ASSERT_FALSE(english.isNull());
    EXPECT_TRUE(english.save(QDir(dir).filePath(QStringLiteral("kit_gallery_en.png"))));

    test::runTask(locale.choose(QStringLiteral("ar")));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    page = buildGallery(); // the root view rebuilds on a language change
    const QImage arabic = render(*page);
    // A widget with no direction of its own takes the application's, so the page follows the
    // switch without being told.
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(arabic.save(QDir(dir).filePath(QStringLiteral("kit_gallery_ar.png"))));
    EXPECT_NE(english, arabic);

    // The locale is one shared instance that outlives this test; without this step Arabic and its
    // right-to-left layout would stay on for whatever runs next in the process.
    test::runTask(locale.choose(QStringLiteral("tr")));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

} // namespace
} // namespace zarn
