#pragma once

#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/in_memory_secure_store.h"
#include "platform/platform.h"
#include "wallet/vault/vault_cipher.h"
#include "wallet/vault/vault_service.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace zarn::test {

// Valid 24-word BIP-39 phrases (python-mnemonic over SHA-256 of "vault-test-<n>").
inline const QString kPhraseA = QStringLiteral(
    "fringe bread fog culture crumble together model jar soon will fiber material what ecology topple tired engage cute draw "
    "method hero length until useless");
inline const QString kPhraseB = QStringLiteral(
    "clutch mimic radio note true despair chimney gentle hamster surprise expire before heavy accuse among reopen connect "
    "blush glory nest poem width sauce estate");
inline const QString kPhraseC = QStringLiteral(
    "idle emotion state grape unit twenty deputy child turtle disease odor learn bitter owner resource click ivory embody "
    "relief sunset uphold spawn door sheriff");

inline const QString kPasswordA = QStringLiteral("Birinci-Sifre1!");
inline const QString kPasswordB = QStringLiteral("Ikinci-Sifre2?");
inline const QString kPasswordNew = QStringLiteral("Yepyeni-Sifre3#");

// Same record format and iteration counts, a thousandth of the stretching work:
// keeps suites fast while every byte written stays as in the product.
inline VaultKeyDerivation fastDerivation()
{
    return [](const QByteArray &password, const QByteArray &salt, int iterations) {
        return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 1000));
    };
}

// Clock, random source and an in-memory store for one test.
class VaultFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
        Platform::setClock(clock);
        Platform::setRandom(std::make_shared<FakeRandomSource>(42));
    }
    void TearDown() override { Platform::reset(); }

    QMap<QString, QString> &values() { return mem.store->values; }
    std::optional<QString> value(const QString &key) const
    {
        auto it = mem.store->values.constFind(key);
        return it == mem.store->values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }

    ScopedInMemoryStore mem;
    std::shared_ptr<FakeClock> clock;
    VaultService vault{SecureKeyValueStore{}, fastDerivation()};
};

inline nlohmann::json parse(const QString &text) { return nlohmann::json::parse(text.toStdString()); }

// Member names in the order the text has them, joined by ",".
inline QString keysInTextOrder(const QString &text)
{
    const auto obj = nlohmann::ordered_json::parse(text.toStdString());
    QStringList out;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out << QString::fromStdString(it.key());
    return out.join(QLatin1Char(','));
}

} // namespace zarn::test
