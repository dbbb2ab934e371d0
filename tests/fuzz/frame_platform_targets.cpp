// The translation manifest and bundles, and the HTTP response parser.
#include "fuzz/fuzz_harness.h"

#include "fakes/in_memory_secure_store.h"
#include "frame/l10n/locale.h"
#include "platform/http_response_parser.h"
#include "support/async.h"

#include <QHash>

namespace zarn::fuzz {

ZARN_FUZZ_TARGET(locale_tables)
{
    const QByteArray bytes = bytesOf(input);
    // The fuzzed text is the manifest and every bundle at once.
    ScopedReplies replies({});
    auto store = std::make_shared<test::InMemorySecureStore>();
    store->values.insert(QStringLiteral("zarn_ui_locale_v1"), QStringLiteral("de"));
    ZarnLocale locale;
    locale.setStore(SecureKeyValueStore(store));
    locale.setAssetReader([bytes](const QString &) -> std::optional<QByteArray> { return bytes; });
    locale.setSystemLocales([]() -> std::optional<QStringList> { return QStringList{QStringLiteral("fr-FR")}; });
    test::runTask(locale.load());
    (void)test::runTask(locale.loadLocaleBundle(QStringLiteral("en")));
    test::runTask(locale.choose(QStringLiteral("de")));
    (void)locale.tr(QStringLiteral("Ayarlar"));
    (void)locale.tr(QString::fromUtf8(bytes.left(256)));
}

ZARN_FUZZ_TARGET(http_response)
{
    const QByteArray bytes = bytesOf(input);
    // Whole, then in small pieces: the outcome must not depend on how the bytes arrive.
    HttpResponseParser whole(4096, false);
    whole.feed(bytes);
    const auto wholeState = whole.closed();
    HttpResponseParser pieces(4096, false);
    for (qsizetype at = 0; at < bytes.size(); at += 7)
        pieces.feed(bytes.mid(at, 7));
    const auto piecesState = pieces.closed();
    require(wholeState == piecesState, "the same state however the bytes are split");
    require(whole.status() == pieces.status(), "the same status however the bytes are split");
    if (wholeState == HttpResponseParser::State::Done)
        require(whole.takeBody() == pieces.takeBody(), "the same body however the bytes are split");
    HttpResponseParser head(4096, true);
    head.feed(bytes);
    (void)head.closed(HttpResponseParser::Close::Reset);
}

} // namespace zarn::fuzz
