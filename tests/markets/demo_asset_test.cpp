/*
 * Checks the fixed asset catalogue, the stored asset preference, the commission rates and the
 * texts made from engine errors. The store tests put an in-memory backend behind a real store, run
 * each task to its end with runTask, then inspect the backend's values and log or arm a failure
 * for the next call. The storage keys are spelled out here, so renaming one in a store breaks
 * these tests.
 */
#include "markets/asset_preference_store.h"
#include "markets/commission_store.h"
#include "markets/demo_asset.h"
#include "markets/engine_errors.h"

#include "chain/node/node_errors.h"

#include "fakes/in_memory_secure_store.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace zarn;
using namespace zarn::test;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Catches only EngineFormatError; another exception type passes through and fails the calling
// test. No throw gives a null QString, which differs from the expected messages, so a look-up that
// wrongly succeeds shows up as a mismatch.
template<typename F>
QString formatErrorOf(F &&f)
{
    try {
        f();
    } catch (const EngineFormatError &e) {
        return e.message();
    }
    return {};
}

TEST(DemoAssets, CatalogueRowsInSearchOrder)
{
    const auto &all = demoAssets();
    // Stops here on a wrong size, because the loop indexes ids by catalogue position and the later
    // checks reach up to all[7].
    ASSERT_EQ(all.size(), 8u);
    const QStringList ids = {u8("zarn:native"),     u8("bitcoin:native"), u8("eip155:1/native"),
                             u8("eip155:56/native"), u8("solana:mainnet/native"), u8("eip155:1/usdt"),
                             u8("eip155:56/usdt"),   u8("solana:mainnet/usdt")};
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].id, ids[qsizetype(i)]);
    EXPECT_EQ(all[0], (DemoAsset{u8("zarn:native"), u8("ZARN"), u8("ZARN Coin"), u8("ZARN"), u8("ZARN Network"), u8("Z")}));
    EXPECT_EQ(all[1].glyph, u8("₿"));
    EXPECT_EQ(all[2].glyph, u8("Ξ"));
    EXPECT_EQ(all[6], (DemoAsset{u8("eip155:56/usdt"), u8("USDT"), u8("Tether USD"), u8("BNB"),
                                 u8("BNB Chain · BEP-20"), u8("₮")}));
    EXPECT_EQ(all[5].networkLabel, QString::fromUtf16(u"Ethereum \u00B7 ERC-20"));
    EXPECT_EQ(all[7].networkLabel, QString::fromUtf16(u"Solana \u00B7 SPL"));
}

TEST(DemoAssets, LookUpsAreExactAndRefuseOutsideTheCatalogue)
{
    EXPECT_EQ(assetById(u8("eip155:56/usdt")).networkLabel, QString::fromUtf16(u"BNB Chain \u00B7 BEP-20"));
    // USDT has three rows, at indexes 5 to 7; the expected default is the one that comes first.
    EXPECT_EQ(defaultAsset(u8("USDT")).id, u8("eip155:1/usdt"));
    EXPECT_EQ(defaultAsset(u8("SOL")).id, u8("solana:mainnet/native"));
    // Look-ups neither fold case nor trim: the first two entries differ from real ids only by
    // upper case and a leading space.
    for (const char *id : {"EIP155:56/USDT", " zarn:native", "tron:mainnet/usdt", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(formatErrorOf([&] { (void)assetById(u8(id)); }), u8("Unsupported asset ID"));
    }
    for (const char *symbol : {"usdt", "TRX", ""}) {
        SCOPED_TRACE(symbol);
        EXPECT_EQ(formatErrorOf([&] { (void)defaultAsset(u8(symbol)); }), u8("Unsupported asset symbol"));
    }
}

TEST(AssetPreference, StoresThePlainIdAndRefusesOthersWithoutTouchingTheStore)
{
    auto backend = std::make_shared<InMemorySecureStore>();
    AssetPreferenceStore store{SecureKeyValueStore(backend)};
    EXPECT_EQ(runTask(store.read()), std::nullopt);

    runTask(store.write(u8("solana:mainnet/usdt")));
    EXPECT_EQ(backend->values.value(u8("zarn_x_asset_preference_v402")), u8("solana:mainnet/usdt"));

    // Drops what the earlier calls logged, so an empty log after the refusal proves the id is
    // checked before the backend is reached.
    backend->log.clear();
    EXPECT_THROW(runTask(store.write(u8("tron:mainnet/usdt"))), EngineFormatError);
    EXPECT_TRUE(backend->log.isEmpty());
    EXPECT_EQ(runTask(store.read()), u8("solana:mainnet/usdt"));

    // read does not judge the value; the caller does.
    backend->values[u8("zarn_x_asset_preference_v402")] = u8("garbage");
    EXPECT_EQ(runTask(store.read()), u8("garbage"));

    // The id is valid here, so the error comes from the backend, and the previous value must
    // survive the failed write.
    backend->failNextWrite(u8("disk full"));
    EXPECT_THROW(runTask(store.write(u8("zarn:native"))), SecureStoreException);
    EXPECT_EQ(backend->values.value(u8("zarn_x_asset_preference_v402")), u8("garbage"));
    backend->failNextRead(u8("unreadable"));
    EXPECT_THROW(runTask(store.read()), SecureStoreException);
}

TEST(CommissionRates, AlwaysTheNineDefaultsWhateverIsStored)
{
    const CommissionRates expected = {
        {u8("maker"), 0.08},        {u8("taker"), 0.08}, {u8("zarn_swap"), 0.08},
        {u8("wallet_swap"), 0.08},  {u8("router"), 0.08}, {u8("liquidity"), 0.0},
        {u8("token_create"), 0.08}, {u8("nft"), 0.08},   {u8("market"), 0.08},
    };
    auto backend = std::make_shared<InMemorySecureStore>();
    CommissionStore store{SecureKeyValueStore(backend)};
    // Even a well-formed value with another router rate must leave router at 0.08.
    const std::optional<QString> stored[] = {std::nullopt, u8("{}"), u8("[1,2]"), u8("{\"router\": 5}"), u8("not json {")};
    for (const auto &value : stored) {
        SCOPED_TRACE(value.value_or(u8("<unset>")).toStdString());
        // The unset case has to stay first: it skips this line, and placed later it would read the
        // value left by the case before it.
        if (value)
            backend->values[u8("zarn_demo_commission_rates_v1")] = *value;
        EXPECT_EQ(runTask(store.readRates()), expected);
        // Reading must not repair or remove the stored text either.
        if (value) {
            EXPECT_EQ(backend->values.value(u8("zarn_demo_commission_rates_v1")), *value);
        }
    }

    auto first = runTask(store.readRates());
    // Index 4 is router. Changing a returned list must not reach the rates handed out by the next
    // read.
    first[4].second = 3.0;
    EXPECT_EQ(commissionRate(runTask(store.readRates()), u8("router")), 0.08);
    EXPECT_EQ(commissionRate(first, u8("router")), 3.0);
    // An unknown name gives no value, which stays distinct from the real 0.0 rate of liquidity.
    EXPECT_EQ(commissionRate(first, u8("missing")), std::nullopt);

    // A failed read is reported, not covered up with the defaults, and the backend's reason ends
    // the message.
    backend->failNextRead(u8("decrypt failed"));
    try {
        runTask(store.readRates());
        ADD_FAILURE() << "no error";
    } catch (const EngineStateError &e) {
        EXPECT_EQ(e.message(), u8("Komisyon ayarları güvenli depolamadan okunamadı. Mevcut şifreli veriler korunmalı. "
                                  "Hata: decrypt failed"));
    }
}

TEST(EngineErrors, ScreensShowANeutralPrefixAndTheMessage)
{
    EXPECT_EQ(describeEngineError(EngineArgumentError(u8("INVALID_DECIMALS:-1"))), u8("Geçersiz değer: INVALID_DECIMALS:-1"));
    EXPECT_EQ(describeEngineError(EngineStateError(u8("DUPLICATE_TOKEN_ID:abc"))), u8("Durum hatası: DUPLICATE_TOKEN_ID:abc"));
    EXPECT_EQ(describeEngineError(EngineFormatError(u8("Unsupported asset ID"))), u8("Biçim hatası: Unsupported asset ID"));
    // Own-node errors that a token look-up passes through get the same prefixes.
    EXPECT_EQ(describeEngineError(NodeStateError(u8("GENESIS_MISMATCH"))), u8("Durum hatası: GENESIS_MISMATCH"));
    EXPECT_EQ(describeEngineError(NodeFormatError(u8("BAD_REPLY"))), u8("Biçim hatası: BAD_REPLY"));
    EXPECT_EQ(describeEngineError(NodeArgumentError(u8("BAD_ID"))), u8("Geçersiz değer: BAD_ID"));
    // An exception outside the engine and node error types shows its text without a prefix.
    EXPECT_EQ(describeEngineError(std::runtime_error("plain")), u8("plain"));
}

} // namespace
