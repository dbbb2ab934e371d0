/*
 * Tests the store that keeps one recovery phrase per account and derives the wallet identity from
 * it. A load normalises the account name to a key, reads the phrase, creates and writes one only
 * if nothing is stored, and derives seed and identity. The fixture keeps hold of the in-memory
 * backend and the random source, so tests can plant values, inject failures and count writes. The
 * main rule is that a phrase already stored is never replaced, whether the read fails, the value
 * is damaged or two loads overlap. The last tests cover the wiping wrapper, phrase masking and the
 * random health check that loading relies on.
 */
#include "security/runtime/live_security_runtime.h"
#include "wallet/keys/bip39.h"
#include "wallet/keys/independent_wallet_key_store.h"
#include "wallet/keys/key_errors.h"
#include "wallet/keys/secret_hygiene.h"
#include "wallet/keys/zeroizable_secret.h"

#include "fakes/fake_random.h"
#include "fakes/in_memory_secure_store.h"
#include "keys_test_support.h"

#include <QFuture>
#include <QPromise>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace zarn {
namespace {

const char kValidPhrase[] = "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title";
const char kGoldenAddress[] = "ZARN12562877e960865fe8ba7650581015dbc48f6465c";

// Recomputes the expected identity from the phrase without the key store. It uses the empty
// passphrase, so a store that began to add one would fail the comparisons.
ZarnDerivedIdentity directIdentity(const QString &phrase)
{
    return ZarnAddressEngine::deriveIdentity(ZarnBip39::mnemonicToSeed(phrase));
}

// A store whose reads wait until the test opens the gate and whose every call
// suspends once, so calls overlap as they do against the real, asynchronous store.
class GatedStore final : public SecureStoreBackend {
public:
    // The promise has to be started here; its future then stays unfinished until open() finishes
    // it, which is what holds the reads back.
    explicit GatedStore(std::shared_ptr<test::InMemorySecureStore> inner) : m_inner(std::move(inner)) { m_gate.start(); }
    ~GatedStore() override { open(); }
    void open()
    {
        // Lets open() run twice: a test opens the gate itself and the destructor calls it again.
        if (!m_gate.future().isFinished())
            m_gate.finish();
    }
    // The key is taken by value because a coroutine keeps its parameters in its frame, while a
    // reference to a caller's temporary could dangle after the first suspension.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The future is a local, so it lives in the coroutine frame for as long as the read waits
        // on it.
        const QFuture<void> gate = m_gate.future();
        co_await gate;
        // Once the gate is open, awaiting it no longer suspends. This step keeps later reads
        // asynchronous too.
        co_await yieldOnce();
        co_return co_await m_inner->read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        // Does not wait for the gate, but returns to the event loop before the value is stored.
        // That leaves a gap between read and write in which another load could still find nothing.
        co_await yieldOnce();
        co_await m_inner->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { co_await m_inner->remove(key); }

private:
    // A zero timer always returns to the event loop first, like the real store's I/O.
    static QCoro::Task<void> yieldOnce() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }
    // Shared with the fixture, so values and the log stay readable from the test while this store
    // is in use.
    std::shared_ptr<test::InMemorySecureStore> m_inner;
    QPromise<void> m_gate;
};

class KeysIndependentStore : public ::testing::Test {
protected:
    // The backend and the random source are declared before keyStore because its initialiser uses
    // them; members are built in order of declaration.
    std::shared_ptr<test::InMemorySecureStore> memory = std::make_shared<test::InMemorySecureStore>();
    std::shared_ptr<test::FakeRandomSource> random = std::make_shared<test::FakeRandomSource>(11);
    ZarnIndependentWalletKeyStore keyStore{SecureKeyValueStore(memory), random};

    // Waits for the coroutine and rethrows what it threw, which failureOf relies on.
    ZarnIndependentKeyLoadResult load(const QString &account) { return test::awaitTask(keyStore.loadOrCreateIdentity(account)); }
    // Catches only the exception type that the test names, so a failure of the wrong kind escapes
    // and fails the test. The text is read as UTF-8 because the store messages are Turkish.
    template<typename Exception>
    QString failureOf(const QString &account)
    {
        try {
            load(account);
        } catch (const Exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<no error>");
    }
    // Counts attempts and not successes: a write that fails is in the log as well.
    int writes() const { return static_cast<int>(memory->log.filter(QStringLiteral("write:")).size()); }
};

TEST_F(KeysIndependentStore, FirstLoadCreatesAndLaterLoadsReuseThePhrase)
{
    const auto first = load(QStringLiteral("alice"));
    ASSERT_TRUE(first.newlyCreated);
    const QString key = QStringLiteral("zarn_independent_wallet_mnemonic_v1_alice");
    // Stops here if the key is missing, since value() would return an empty string and the checks
    // below would fail for a misleading reason.
    ASSERT_TRUE(memory->values.contains(key));
    const QString phrase = memory->values.value(key);
    EXPECT_EQ(phrase.split(QLatin1Char(' ')).size(), 24);
    EXPECT_TRUE(ZarnBip39::isValidMnemonic(phrase));
    EXPECT_EQ(first.identity, directIdentity(phrase));
    EXPECT_EQ(first.seed, ZarnBip39::mnemonicToSeed(phrase));

    const auto second = load(QStringLiteral("alice"));
    EXPECT_FALSE(second.newlyCreated);
    EXPECT_EQ(second.identity.address, first.identity.address);
    EXPECT_EQ(second.seed, first.seed);
    // The second load must neither change the phrase nor write it again; one write in total covers
    // both loads.
    EXPECT_EQ(memory->values.value(key), phrase);
    EXPECT_EQ(writes(), 1);
}

// The masking and the wipe-after-use wrapper run through the live security runtime, so
// its report counts each load once under each guard.
TEST_F(KeysIndependentStore, EachLoadIsCountedByTheSecurityRuntime)
{
    auto &runtime = ZarnV24LiveSecurityRuntime::shared();
    const QString mask = QStringLiteral("ZarnRecoveryPhrasePrivacyPolicy.maskPhrase");
    const QString wipe = QStringLiteral("ZarnZeroizableSecret.useAndWipe");
    // The runtime is shared by the whole process, so other tests may have raised the counters.
    // Only the difference is compared.
    const int masksBefore = runtime.callCount(mask);
    const int wipesBefore = runtime.callCount(wipe);
    const auto first = load(QStringLiteral("carol"));
    const auto again = load(QStringLiteral("carol"));
    // Two loads give two counts: the one that creates the phrase and the one that reuses it both
    // pass the guards.
    EXPECT_EQ(runtime.callCount(mask), masksBefore + 2);
    EXPECT_EQ(runtime.callCount(wipe), wipesBefore + 2);
    EXPECT_EQ(again.identity, first.identity);
    EXPECT_EQ(first.identity, directIdentity(memory->values.value(QStringLiteral("zarn_independent_wallet_mnemonic_v1_carol"))));
}

TEST_F(KeysIndependentStore, TwoAccountsGetTwoIdentitiesEachFromItsOwnPhrase)
{
    // Shows that the seed is still intact while the derivation runs on a worker.
    const auto alice = load(QStringLiteral("alice"));
    const auto bob = load(QStringLiteral("bob"));
    EXPECT_NE(alice.identity.address, bob.identity.address);
    // Comparing each account with its own stored phrase also catches swapped results, which the
    // inequality above would not notice.
    EXPECT_EQ(alice.identity, directIdentity(memory->values.value(QStringLiteral("zarn_independent_wallet_mnemonic_v1_alice"))));
    EXPECT_EQ(bob.identity, directIdentity(memory->values.value(QStringLiteral("zarn_independent_wallet_mnemonic_v1_bob"))));
    EXPECT_NE(alice.identity, ZarnAddressEngine::deriveIdentity(SecretBytes(64)));
}

TEST_F(KeysIndependentStore, StoredPhraseWithBlanksIsUsedAsItIs)
{
    const QString key = QStringLiteral("zarn_independent_wallet_mnemonic_v1_carol");
    const QString stored = QStringLiteral("  ") + QString::fromLatin1(kValidPhrase) + QStringLiteral("\n");
    memory->values.insert(key, stored);
    // "Carol" finds the value planted under "carol", because the account name is lower-cased for
    // the key.
    const auto result = load(QStringLiteral("Carol"));
    EXPECT_FALSE(result.newlyCreated);
    EXPECT_EQ(result.identity.address, QString::fromLatin1(kGoldenAddress));
    // The blanks are ignored for the derivation only; the stored text keeps them and is not
    // written back in tidy form.
    EXPECT_EQ(memory->values.value(key), stored);
    EXPECT_EQ(writes(), 0);
}

TEST_F(KeysIndependentStore, StoreFailuresAndInvalidValuesFailClosedAndKeepTheStoredValue)
{
    const QString key = QStringLiteral("zarn_independent_wallet_mnemonic_v1_dave");
    const QString valid = QString::fromLatin1(kValidPhrase);
    QString badChecksum = valid;
    // "title" stands only at the end, so the phrase still has 24 words from the list and nothing
    // but the checksum can reject it.
    badChecksum.replace(QStringLiteral("title"), QStringLiteral("zoo"));
    struct Case {
        const char *name;
        // nullopt means that the key is absent, while an empty QString is a stored value. The
        // difference matters: only an absent key may lead to a new phrase, and a stored empty
        // value must be refused.
        std::optional<QString> stored;
        // Left empty by the nullptr cases, where the stored value itself is the fault; calling it
        // without the test below would throw.
        std::function<void(test::InMemorySecureStore &)> inject;
        QString error;
    };
    const std::vector<Case> cases = {
        {"read error over a valid phrase", valid, [](auto &s) { s.failNextRead(QStringLiteral("DPAPI çözme hatası")); }, QString::fromUtf8("DPAPI çözme hatası")},
        {"read error with nothing stored", std::nullopt, [](auto &s) { s.failNextRead(QStringLiteral("kilit zaman aşımı")); }, QString::fromUtf8("kilit zaman aşımı")},
        {"checksum fails", badChecksum, nullptr, QStringLiteral("INDEPENDENT_WALLET_KEY_INVALID")},
        {"empty value", QString(), nullptr, QStringLiteral("INDEPENDENT_WALLET_KEY_INVALID")},
        {"garbage", QStringLiteral("{\"not\":\"a phrase\"}"), nullptr, QStringLiteral("INDEPENDENT_WALLET_KEY_INVALID")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memory->values.clear();
        // The log is cleared along with the values, so writes() counts this case alone.
        memory->log.clear();
        if (c.stored)
            memory->values.insert(key, *c.stored);
        if (c.inject)
            c.inject(*memory);
        // The expected type follows from the text: a bad value is reported by the key store as
        // KeyStateError, while a backend error keeps its own type and message.
        const QString error = c.error.startsWith(QLatin1String("INDEPENDENT_"))
            ? failureOf<KeyStateError>(QStringLiteral("dave"))
            : failureOf<SecureStoreException>(QStringLiteral("dave"));
        EXPECT_EQ(error, c.error);
        // A failed read must not pass for "nothing stored". Otherwise a new phrase would be
        // written over the old one and the wallet behind it would be lost.
        EXPECT_EQ(writes(), 0);
        EXPECT_EQ(memory->values.contains(key), c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(memory->values.value(key), *c.stored);
        }
    }
}

TEST_F(KeysIndependentStore, FailedWriteOrBadRandomSourceStoresNothing)
{
    const QString key = QStringLiteral("zarn_independent_wallet_mnemonic_v1_erin");
    // Fails the next write only, so the last load of this test can succeed.
    memory->failNextWrite(QStringLiteral("yayınlama başarısız"));
    EXPECT_EQ(failureOf<SecureStoreException>(QStringLiteral("erin")), QString::fromUtf8("yayınlama başarısız"));
    EXPECT_FALSE(memory->values.contains(key));

    random->setHealthy(false);
    EXPECT_EQ(failureOf<KeyStateError>(QStringLiteral("erin")), QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    // Health is restored before zeros are switched on, so the second refusal can come only from
    // the zero output.
    random->setHealthy(true);
    random->setZeros(true);
    EXPECT_EQ(failureOf<KeyStateError>(QStringLiteral("erin")), QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    EXPECT_FALSE(memory->values.contains(key));
    EXPECT_EQ(writes(), 1); // only the failed one

    random->setZeros(false);
    // The earlier failures leave nothing behind that blocks the account: once the source works, a
    // load creates the phrase as if it were the first.
    EXPECT_TRUE(load(QStringLiteral("erin")).newlyCreated);
}

TEST_F(KeysIndependentStore, AccountNamesShareKeysAsNormalised)
{
    struct Case {
        const char *account;
        const char *suffix;
    };
    // The name is trimmed and lower-cased, and characters other than plain letters, digits, "-"
    // and "_" become "_". So "a.b@c" and "a_b_c" use one key and share one wallet, and a blank
    // name falls back to "default". Changing this mapping would make existing phrases unreachable,
    // since they would be looked up under another key.
    const Case cases[] = {
        {"Alice", "alice"}, {"  alice \t", "alice"}, {"a.b@c", "a_b_c"}, {"a_b_c", "a_b_c"}, {"", "default"},
        {"   ", "default"}, {"Ümit-42", "_mit-42"}, {"x y", "x_y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(ZarnIndependentWalletKeyStore::storeKeyFor(QString::fromUtf8(c.account)),
                  QStringLiteral("zarn_independent_wallet_mnemonic_v1_") + QString::fromLatin1(c.suffix));
    }
    const auto upper = load(QStringLiteral(" ALICE "));
    const auto lower = load(QStringLiteral("alice"));
    EXPECT_TRUE(upper.newlyCreated);
    EXPECT_FALSE(lower.newlyCreated);
    EXPECT_EQ(upper.identity, lower.identity);
}

TEST_F(KeysIndependentStore, OverlappingFirstUsesMakeOnePhrase)
{
    auto gated = std::make_shared<GatedStore>(memory);
    // Replaces the backend before the first load, so both overlapping loads go through the gate.
    keyStore.setStore(SecureKeyValueStore(gated));
    // The task starts at the call and runs to its first suspension, so both loads are under way
    // before the gate opens. The two spellings lead to one key. If loads of one key were not put
    // in order, both could find nothing, make a phrase each and write twice.
    auto first = keyStore.loadOrCreateIdentity(QStringLiteral("frank"));
    auto second = keyStore.loadOrCreateIdentity(QStringLiteral("Frank"));
    gated->open();
    const auto a = test::awaitTask(std::move(first));
    const auto b = test::awaitTask(std::move(second));
    EXPECT_EQ(a.identity, b.identity);
    // Exactly one of the two loads made the phrase; the other must return that phrase's identity
    // and say that it was not new.
    EXPECT_NE(a.newlyCreated, b.newlyCreated);
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(a.identity, directIdentity(memory->values.value(QStringLiteral("zarn_independent_wallet_mnemonic_v1_frank"))));
}

TEST_F(KeysIndependentStore, GeneratedPhrasesAreValidAndDrawnFromTheInjectedSource)
{
    const QString a = keyStore.generateIndependent24WordMnemonic();
    const QString b = keyStore.generateIndependent24WordMnemonic();
    EXPECT_TRUE(ZarnBip39::isValidMnemonic(a));
    EXPECT_EQ(a.split(QLatin1Char(' ')).size(), 24);
    EXPECT_NE(a, b);
    // Needs its own source with the fixture's seed of 11, because the fixture's source has already
    // moved on by two phrases. The same first phrase shows that no other randomness is mixed in.
    ZarnIndependentWalletKeyStore sameSeed{SecureKeyValueStore(memory), std::make_shared<test::FakeRandomSource>(11)};
    EXPECT_EQ(sameSeed.generateIndependent24WordMnemonic(), a);
}

TEST(KeysZeroizableSecret, WipesOnlyAfterTheAwaitedActionFinished)
{
    const QByteArray bytes = QByteArray::fromHex("0102030405060708");
    ZarnZeroizableSecret secret(bytes);
    // The action reads the bytes on a worker, after its first suspension. The worker
    // waits for the gate, so it cannot finish before the action has suspended.
    auto gate = std::make_shared<QSemaphore>();
    auto task = secret.useAndWipe([gate](std::span<const std::uint8_t> view) -> QCoro::Task<QByteArray> {
        const QFuture<QByteArray> job = QtConcurrent::run([gate, view] {
            gate->acquire();
            // Copies the bytes out of the view, so the result outlives the wipe. Had the wipe come
            // too early, the copy would hold zeros and differ from the input.
            return QByteArray(reinterpret_cast<const char *>(view.data()), static_cast<qsizetype>(view.size()));
        });
        co_return co_await job;
    });
    EXPECT_FALSE(secret.isWiped());
    gate->release();
    EXPECT_EQ(test::awaitTask(std::move(task)), bytes);
    EXPECT_TRUE(secret.isWiped());
    // Wiping keeps the length and clears the contents: eight bytes remain, each of them zero.
    EXPECT_EQ(secret.bytes().size(), 8u);
    EXPECT_TRUE(std::all_of(secret.bytes().begin(), secret.bytes().end(), [](std::uint8_t b) { return b == 0; }));

    try {
        // The action may also return a plain value instead of a task. It must not run here,
        // because the secret is spent after one use.
        test::awaitTask(secret.useAndWipe([](std::span<const std::uint8_t>) { return 1; }));
        ADD_FAILURE() << "used twice";
    } catch (const KeyStateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SECRET_ALREADY_WIPED"));
    }
}

TEST(KeysZeroizableSecret, FailingActionsAndOverlappingUsesStillWipe)
{
    ZarnZeroizableSecret failing(QByteArray("secret"));
    EXPECT_THROW(test::awaitTask(failing.useAndWipe([](std::span<const std::uint8_t>) -> QCoro::Task<int> {
                     throw KeyArgumentError(QStringLiteral("boom"));
                     // Not reached, but the co_return makes the lambda a coroutine, so the
                     // exception arrives through the awaited task and not straight from the call.
                     co_return 0;
                 })),
                 KeyArgumentError);
    EXPECT_TRUE(failing.isWiped());

    // A second use while the first still waits is refused; the first finishes normally.
    ZarnZeroizableSecret secret(QByteArray("abc"));
    QPromise<void> hold;
    hold.start();
    // Reads the first byte only after the future finishes. Getting 'a' at the end shows that the
    // refused second use left the bytes alone.
    auto first = secret.useAndWipe([future = hold.future()](std::span<const std::uint8_t> view) -> QCoro::Task<int> {
        co_await future;
        co_return static_cast<int>(view[0]);
    });
    EXPECT_THROW(test::awaitTask(secret.useAndWipe([](std::span<const std::uint8_t>) { return 0; })), KeyStateError);
    // A refusal must not wipe, since the first action still holds a view of these bytes.
    EXPECT_FALSE(secret.isWiped());
    hold.finish();
    EXPECT_EQ(test::awaitTask(std::move(first)), 'a');
    EXPECT_TRUE(secret.isWiped());

    ZarnZeroizableSecret plain(QByteArray("xy"));
    plain.wipe();
    // A second wipe does nothing harmful, so callers need not check isWiped() first.
    plain.wipe();
    EXPECT_TRUE(plain.isWiped());
    EXPECT_THROW(test::awaitTask(plain.useAndWipe([](std::span<const std::uint8_t>) {})), KeyStateError);
}

TEST(KeysSecretHygiene, MaskingRandomHealthAndPlatformAssessment)
{
    struct MaskCase {
        const char *phrase;
        const char *masked;
    };
    // Each word becomes four bullets whatever its length, so "abandon" and "zoo" look alike and
    // the mask does not give away word lengths. Runs of blanks shrink to one, and text of blanks
    // only gives an empty string.
    const MaskCase masks[] = {
        {"", ""}, {"   \t\n ", ""}, {"abandon", "\u2022\u2022\u2022\u2022"},
        {"  abandon    zoo\nart ", "\u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022"},
    };
    for (const auto &m : masks) {
        SCOPED_TRACE(m.phrase);
        EXPECT_EQ(ZarnRecoveryPhrasePrivacyPolicy::maskPhrase(QString::fromUtf8(m.phrase)), QString::fromUtf8(m.masked));
    }
    // The blanks between the groups keep count() from finding overlapping matches, so the result
    // equals the number of words.
    EXPECT_EQ(ZarnRecoveryPhrasePrivacyPolicy::maskPhrase(QString::fromLatin1(kValidPhrase)).count(QString(4, QChar(0x2022))), 24);

    // A source that passes its own check but repeats one byte forever.
    class Repeating final : public RandomSource {
    public:
        bool fill(std::span<std::uint8_t> out) override
        {
            std::fill(out.begin(), out.end(), std::uint8_t{0x5a});
            return true;
        }
        // Reports success here and in fill(), so only a look at the delivered bytes can expose
        // this source.
        bool healthCheck() override { return true; }
    };
    Repeating repeating;
    test::FakeRandomSource healthy(5), unhealthy(5), failing(5), zeros(5);
    unhealthy.setHealthy(false);
    failing.setFailing(true);
    zeros.setZeros(true);
    EXPECT_TRUE(ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(healthy));
    EXPECT_FALSE(ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(unhealthy));
    EXPECT_FALSE(ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(failing));
    EXPECT_FALSE(ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(zeros));
    // Not caught by a test for zeros alone: the bytes are 0x5a, so the check has to notice that
    // they do not vary.
    EXPECT_FALSE(ZarnCsprngAndCryptoAudit::verifySecureRandomHealth(repeating));

    const auto assessment = ZarnHardwareSecurityAssessment::assessCurrentPlatform();
    EXPECT_FALSE(assessment.hardwareBacked);
    // This build protects keys with the user-bound AES-256-GCM protector, not DPAPI.
    EXPECT_EQ(assessment.protectionLabel, QString::fromUtf8("Kullanıcıya bağlı AES-256-GCM koruyucu"));
    EXPECT_FALSE(assessment.description.contains(QStringLiteral("DPAPI")));
}

} // namespace
} // namespace zarn
