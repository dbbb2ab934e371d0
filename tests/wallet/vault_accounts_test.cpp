/*
 * Drives the vault through account creation, listing, unlocking, password change and recovery
 * reset, and checks both what the calls return and which entries they leave in the store. The
 * tests act through vault and look at the same in-memory map through value() and values(), so they
 * can also damage or remove an entry and see how the next call reads it. Time comes from a test
 * clock moved by hand, because generated ids and fallback creation times are compared exactly.
 * Later steps of a test often rely on the accounts, passwords and active id left by the earlier
 * ones.
 */
#include "wallet/vault/vault_service.h"
#include "vault_test_support.h"

#include "platform/module_assets.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace zarn;
using namespace zarn::test;

namespace {

// Reduces an unlock result to its phrase, so that one comparison covers both outcomes: a refused
// unlock becomes nullopt and equals a table row without a phrase.
std::optional<QString> phraseOf(const std::optional<VaultUnlockedAccount> &u)
{
    // The explicit optional gives both branches one type; a QString and nullopt have no common
    // type of their own and would not compile here.
    return u ? std::optional<QString>(u->phrase) : std::nullopt;
}

} // namespace

class VaultAccountsTest : public VaultFixture {
protected:
    // "default" with kPhraseA / kPasswordA, then a second account with kPhraseB / kPasswordB.
    QString createTwo()
    {
        runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA, QStringLiteral("ayse@example.com")));
        // Puts the two creations at different times on the test clock, from which the second
        // account's id is built.
        clock->advance(std::chrono::milliseconds(5));
        return runTask(vault.createAccount(QStringLiteral("Bora"), kPasswordB, kPhraseB, QStringLiteral("bora@example.com"))).accountId;
    }
    // Searches the stored key names for "bio_", a part that the default account's fixed names and
    // the per-account names share. Either half of a pair is enough, so a wrapping key left behind
    // without its envelope is found too.
    bool anyEnvelope() const
    {
        for (auto it = mem.store->values.constBegin(); it != mem.store->values.constEnd(); ++it)
            if (it.key().contains(QLatin1String("bio_")))
                return true;
        return false;
    }
};

TEST_F(VaultAccountsTest, FreshDeviceGetsDefaultThenGeneratedIdsAndNoEnvelopeUnasked)
{
    // The inputs are padded and in mixed case on purpose: the name must come back trimmed, the
    // e-mail trimmed and in lower case, and the phrase must later unlock in its normal form, equal
    // to kPhraseA.
    const auto first = runTask(vault.createAccount(QStringLiteral("  Ayşe  "), kPasswordA, QStringLiteral("  ") + kPhraseA.toUpper(),
                                                   QStringLiteral(" Ayse@Example.COM ")));
    EXPECT_EQ(first.accountId, QStringLiteral("default"));
    EXPECT_EQ(first.username, QStringLiteral("Ayşe"));
    EXPECT_EQ(first.email, QStringLiteral("ayse@example.com"));
    ASSERT_TRUE(value(VaultService::kPrimaryRecordKey));
    EXPECT_EQ(parse(*value(VaultService::kPrimaryRecordKey))["accountId"], "default");
    EXPECT_TRUE(value(VaultService::kDefaultVerifierKey));
    EXPECT_EQ(value(VaultService::kActiveAccountKey), QStringLiteral("default"));

    clock->advance(std::chrono::milliseconds(1234));
    // Read after the advance and before the creation, because the new id has to carry exactly this
    // time.
    const qint64 expectedMs = clock->nowUtcMs();
    const auto second = runTask(vault.createAccount(QStringLiteral("Bora"), kPasswordB, kPhraseB));
    // A generated id is "acc_", the time in microseconds, and a number. With a clock at
    // 1700000001234 ms the middle part has the form 1700000001234000, and the whole division by
    // 1000 drops the microseconds again before the comparison.
    const auto m = QRegularExpression(QStringLiteral("^acc_(\\d+)_(\\d+)$")).match(second.accountId);
    ASSERT_TRUE(m.hasMatch()) << second.accountId.toStdString();
    EXPECT_EQ(m.captured(1).toLongLong() / 1000, expectedMs) << "microseconds since the epoch";
    EXPECT_LE(m.captured(2).toInt(), 99998);
    EXPECT_TRUE(value(QStringLiteral("zarn_x_vault_v3_") + second.accountId));
    EXPECT_TRUE(value(QStringLiteral("zarn_x_recovery_v3_") + second.accountId));
    EXPECT_EQ(value(VaultService::kActiveAccountKey), second.accountId);
    EXPECT_FALSE(anyEnvelope()) << "biometric unlock was not asked for";

    const auto listed = runTask(vault.listAccounts());
    ASSERT_EQ(listed.size(), 2);
    // Whole entries are compared, so the list must give back name, e-mail and creation time just
    // as createAccount returned them, in the order of creation.
    EXPECT_EQ(listed[0], first);
    EXPECT_EQ(listed[1], second);
    EXPECT_TRUE(runTask(vault.isMultiAccountDevice()));
    // Both records open only with their own password and id.
    EXPECT_EQ(runTask(vault.unlockAccount(QStringLiteral("default"), kPasswordA)), kPhraseA);
    EXPECT_EQ(runTask(vault.unlockAccount(second.accountId, kPasswordB)), kPhraseB);
    EXPECT_EQ(runTask(vault.unlockAccount(second.accountId, kPasswordA)), std::nullopt);
}

TEST_F(VaultAccountsTest, AskedBiometricUnlockWritesTheNewAccountsEnvelope)
{
    // The given id is used even on an empty device, where the id would otherwise be "default". The
    // last argument asks for biometric unlock, so key and envelope are both written during
    // creation. The unlock below works without the second factor because there is a single
    // account.
    const auto entry = runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA, std::nullopt,
                                                   QStringLiteral("relay-42"), true));
    EXPECT_EQ(entry.accountId, QStringLiteral("relay-42"));
    EXPECT_TRUE(value(VaultService::bioKeyKeyFor(QStringLiteral("relay-42"))));
    EXPECT_TRUE(value(VaultService::bioEnvelopeKeyFor(QStringLiteral("relay-42"))));
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(QStringLiteral("relay-42"), false)), kPhraseA);
}

TEST_F(VaultAccountsTest, CreateAccountRefusesBadInputWithTheExactMessages)
{
    createTwo();
    // A copy, since auto drops a reference; writes made by the calls below therefore cannot change
    // the snapshot they are compared with.
    const auto storedBefore = values();
    // stateError tells which exception type is due: false for input that is wrong in itself
    // (VaultArgumentError), true for input that clashes with an account already on the device
    // (VaultStateError).
    struct Case {
        const char *name;
        QString username, password, phrase;
        std::optional<QString> email, override;
        QString message;
        bool stateError;
    };
    const std::vector<Case> cases = {
        {"one-letter name", " A ", kPasswordNew, kPhraseC, std::nullopt, std::nullopt, "Kullanıcı adı 2-40 karakter olmalıdır.", false},
        {"41-letter name", QString(41, QLatin1Char('x')), kPasswordNew, kPhraseC, std::nullopt, std::nullopt, "Kullanıcı adı 2-40 karakter olmalıdır.", false},
        {"weak password", "Cem", "kisa1!", kPhraseC, std::nullopt, std::nullopt, "Şifre 8+ karakter, büyük/küçük harf, rakam ve işaret içermeli.", false},
        {"bad checksum", "Cem", kPasswordNew, kPhraseC.section(' ', 0, 22) + " abandon", std::nullopt, std::nullopt, "Kurtarma kelimeleri geçersiz.", false},
        {"not list words", "Cem", kPasswordNew, "one two three four five six seven eight nine ten eleven twelve", std::nullopt, std::nullopt, "Kurtarma kelimeleri geçersiz.", false},
        {"e-mail in other case", "Cem", kPasswordNew, kPhraseC, " BORA@example.com", std::nullopt, "Bu e-posta adresi ile kayıtlı bir hesap zaten mevcut.", true},
        {"override equal to an id", "Cem", kPasswordNew, kPhraseC, std::nullopt, " default ", "Bu hesap kimliği bu cihazda zaten mevcut.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A call that returns is recorded as a failure without leaving the loop, so the store
        // comparison below still runs for that row and shows what was written.
        try {
            runTask(vault.createAccount(c.username, c.password, c.phrase, c.email, c.override));
            ADD_FAILURE() << "accepted";
        } catch (const VaultArgumentError &e) {
            EXPECT_FALSE(c.stateError);
            EXPECT_EQ(e.message(), c.message);
        } catch (const VaultStateError &e) {
            EXPECT_TRUE(c.stateError);
            EXPECT_EQ(e.message(), c.message);
        }
        // The complete map is compared, so a stray staging entry, verifier or changed active id
        // would show up as well as a new record.
        EXPECT_EQ(values(), storedBefore) << "nothing written";
    }
}

TEST_F(VaultAccountsTest, CommitFailureOfANewAccountWritesNothingElse)
{
    auto inner = mem.store;
    // Lets the write of the staging entry fail while the record is being stored. The verifier, the
    // registry and the active id must then be absent: a registry entry without a record would list
    // an account that no password can open.
    inner->failNextWrite(QStringLiteral("disk full"), QStringLiteral("zarn_x_demo_vault_v2__staging_v3"));
    EXPECT_THROW(runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA)), SecureStoreException);
    EXPECT_FALSE(value(VaultService::kRegistryKey));
    EXPECT_FALSE(value(VaultService::kDefaultVerifierKey));
    EXPECT_FALSE(value(VaultService::kActiveAccountKey));
}

TEST_F(VaultAccountsTest, RegistryListingToleratesDamageAndAdoptsALonePrimaryRecord)
{
    // An empty object is enough here: it is the presence of the primary record that leads to the
    // adopted entry, which gets the fixed name "Ana Hesap" and no e-mail.
    values()[VaultService::kPrimaryRecordKey] = QStringLiteral("{}");
    const auto adopted = runTask(vault.listAccounts());
    ASSERT_EQ(adopted.size(), 1);
    EXPECT_EQ(adopted[0].accountId, QStringLiteral("default"));
    EXPECT_EQ(adopted[0].username, QStringLiteral("Ana Hesap"));
    EXPECT_EQ(adopted[0].email, std::nullopt);
    EXPECT_TRUE(value(VaultService::kRegistryKey)) << "the adopted entry is saved";

    // Six elements, of which three survive. The number, the plain string and the object whose id
    // is a number are dropped; the entry without an id becomes "default", and one bad element does
    // not spoil its neighbours. The last entry has six fraction digits in its time and must still
    // be accepted.
    values()[VaultService::kRegistryKey] = QStringLiteral(
        R"([1,"x",{"accountId":"a1","username":"Ali","email":null,"createdAt":"2026-02-03T04:05:06.789"},)"
        R"({"accountId":7},{"username":"Nur","createdAt":"yesterday"},{"accountId":"a3","username":"Ece","email":"e@x.io","createdAt":"2026-02-03T04:05:06.789123"}])");
    const auto listed = runTask(vault.listAccounts());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].accountId, QStringLiteral("a1"));
    // The stored time has no zone mark and is read as local time, with its milliseconds kept.
    EXPECT_EQ(listed[0].createdAt, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 789), Qt::LocalTime));
    EXPECT_EQ(listed[1].accountId, QStringLiteral("default")) << "missing id";
    // An unreadable time is replaced by the current time of the test clock, converted to local
    // time like the times that can be read.
    EXPECT_EQ(listed[1].createdAt, clock->nowUtc().toLocalTime()) << "unparsable time";
    EXPECT_EQ(listed[2].email, QStringLiteral("e@x.io"));

    values()[VaultService::kRegistryKey] = QStringLiteral("{not a list");
    // Without this the primary record could be adopted again, as at the start of this test, and
    // the list would not be empty.
    mem.store->values.remove(VaultService::kPrimaryRecordKey);
    EXPECT_TRUE(runTask(vault.listAccounts()).isEmpty());
    // Comes last because the store stays broken from here on. Listing and the active id both fall
    // back to a plain answer instead of passing the store's exception on.
    mem.store->setBroken(true);
    EXPECT_TRUE(runTask(vault.listAccounts()).isEmpty()) << "store errors count as no registry";
    EXPECT_EQ(runTask(vault.getActiveAccountId()), QStringLiteral("default"));
}

TEST_F(VaultAccountsTest, RegistryEntryJsonHasFixedOrderAndDefaults)
{
    // The exact text is compared, so key order counts as well as content. A missing e-mail is
    // written as null rather than left out, and 7 ms becomes ".007", with three digits and no zone
    // suffix.
    const VaultAccountMeta meta{"acc_1", "Ali", std::nullopt, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 7), Qt::LocalTime)};
    EXPECT_EQ(QString::fromStdString(meta.toJson().dump()),
              QStringLiteral(R"({"accountId":"acc_1","username":"Ali","email":null,"createdAt":"2026-02-03T04:05:06.007"})"));
    const auto defaults = VaultAccountMeta::fromJson(nlohmann::json::object());
    EXPECT_EQ(defaults.accountId, QStringLiteral("default"));
    // This default differs from "Ana Hesap", the name of an adopted primary record: it is for a
    // registry entry that lacks its name.
    EXPECT_EQ(defaults.username, QStringLiteral("ZARN Hesabı"));
    // A field of the wrong type throws here, whereas a missing one gets its default. The listing
    // must therefore keep such an entry from ending the whole read, as the damaged registry above
    // requires.
    EXPECT_THROW(VaultAccountMeta::fromJson(nlohmann::json{{"username", 5}}), nlohmann::json::type_error);
}

TEST_F(VaultAccountsTest, UnlockByUsernameMatchesTrimmedAndCaseFolded)
{
    const QString second = createTwo();
    struct Case {
        const char *name;
        QString username, password;
        std::optional<QString> phrase;
    };
    // The password of row three does open an account, but not the named one, so it must not be
    // tried against the others. An empty name cannot choose between two accounts and gives
    // nothing; the next test has the case of a single account.
    const std::vector<Case> cases = {
        {"exact", "Bora", kPasswordB, kPhraseB},
        {"blanks and case", "  bORA ", kPasswordB, kPhraseB},
        {"other account's password", "Bora", kPasswordA, std::nullopt},
        {"unknown name", "Cem", kPasswordA, std::nullopt},
        {"empty name on two accounts", "", kPasswordA, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(phraseOf(runTask(vault.unlockByUsername(c.password, c.username))), c.phrase);
    }
    // Creating Bora and the loop above have already made Bora active. Setting the default account
    // first makes the later check prove that the unlock itself switches the active account.
    runTask(vault.setActiveAccountId(QStringLiteral("default")));
    const auto opened = runTask(vault.unlockByUsername(kPasswordB, QStringLiteral("bora")));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->account.accountId, second);
    EXPECT_EQ(runTask(vault.getActiveAccountId()), second);
    // Folding must cover the Turkish letter too: " AYŞE " is to find "Ayşe". value() throws on an
    // empty result, which fails the test instead of reading through an empty optional.
    EXPECT_EQ(runTask(vault.findAccountByUsername(QStringLiteral(" AYŞE "))).value().accountId, QStringLiteral("default"));
}

TEST_F(VaultAccountsTest, EmptyUsernameOpensTheOnlyAccount)
{
    runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA));
    // A null name chooses the account when there is just one. With two accounts the same call
    // yields nothing.
    EXPECT_EQ(phraseOf(runTask(vault.unlockByUsername(kPasswordA, QString()))), kPhraseA);
}

TEST_F(VaultAccountsTest, PasswordChangeAndRevealActOnTheGivenAccountsOwnRecord)
{
    const QString second = createTwo();
    // A password that opens the default record must not reveal or change another account.
    EXPECT_EQ(runTask(vault.revealRecoveryPhraseWithPassword(second, kPasswordA)), std::nullopt);
    EXPECT_FALSE(runTask(vault.changePassword(second, kPasswordA, kPasswordNew)));
    EXPECT_EQ(runTask(vault.revealRecoveryPhraseWithPassword(second, kPasswordB)), kPhraseB);
    EXPECT_EQ(runTask(vault.revealRecoveryPhraseWithPassword(QStringLiteral("default"), kPasswordA)), kPhraseA);

    // Kept as text so that the comparison after the change covers every byte of the default
    // account's record, nonce and ciphertext included.
    const QString defaultRecord = *value(VaultService::kPrimaryRecordKey);
    // The current password is right here, so nothing but the rule for new passwords can refuse the
    // change.
    EXPECT_FALSE(runTask(vault.changePassword(second, kPasswordB, QStringLiteral("weak")))) << "policy first";
    EXPECT_TRUE(runTask(vault.changePassword(second, kPasswordB, kPasswordNew)));
    EXPECT_EQ(value(VaultService::kPrimaryRecordKey), defaultRecord) << "the default record is untouched";
    EXPECT_EQ(runTask(vault.unlockAccount(second, kPasswordNew)), kPhraseB);
    EXPECT_EQ(runTask(vault.unlockAccount(second, kPasswordB)), std::nullopt);
    // The rewritten record of an added account keeps its own id; the primary record, by contrast,
    // loses the field on a password change, as the next test shows.
    EXPECT_EQ(parse(*value(QStringLiteral("zarn_x_vault_v3_") + second))["accountId"], second.toStdString());
}

TEST_F(VaultAccountsTest, DefaultPasswordChangeReplacesThePrimaryRecord)
{
    runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA));
    // A wrong current password must leave the record as it was, or the successful change with
    // kPasswordA right after it could not work.
    EXPECT_FALSE(runTask(vault.changePassword(QStringLiteral("default"), kPasswordB, kPasswordNew)));
    EXPECT_TRUE(runTask(vault.changePassword(QStringLiteral("default"), kPasswordA, kPasswordNew)));
    EXPECT_EQ(phraseOf(runTask(vault.unlockByUsername(kPasswordNew, QStringLiteral("ayşe")))), kPhraseA);
    EXPECT_EQ(phraseOf(runTask(vault.unlockByUsername(kPasswordA, QStringLiteral("ayşe")))), std::nullopt);
    // Creation writes "default" into this field, but the rewritten primary record goes without it.
    // Readers therefore have to accept the primary record both with and without an id; the unlock
    // above has just opened the second form.
    EXPECT_FALSE(parse(*value(VaultService::kPrimaryRecordKey)).contains("accountId"));
    EXPECT_FALSE(anyEnvelope()) << "no envelope existed, none is written";
}

TEST_F(VaultAccountsTest, UnlockStoresAMissingVerifierButNeverAnEnvelope)
{
    runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA));
    // Imitates an account that has a record but no verifier. Recovery is then reported as
    // unavailable until a password unlock yields the phrase, from which the verifier can be made
    // again.
    values().remove(VaultService::kDefaultVerifierKey);
    EXPECT_FALSE(runTask(vault.recoveryAvailable()));
    EXPECT_EQ(runTask(vault.unlock(kPasswordA)), kPhraseA);
    EXPECT_TRUE(runTask(vault.recoveryAvailable()));
    EXPECT_TRUE(runTask(vault.matchesAccountRecoveryPhrase(QStringLiteral("default"), kPhraseA)));
    EXPECT_FALSE(anyEnvelope());

    // Turned on and off again: a later password unlock does not bring it back.
    EXPECT_TRUE(runTask(vault.enableBiometricEnvelopeWithPassword(kPasswordA)));
    runTask(vault.disableBiometricEnvelopeForAccount(QStringLiteral("default")));
    EXPECT_EQ(runTask(vault.unlock(kPasswordA)), kPhraseA);
    EXPECT_FALSE(anyEnvelope());
}

TEST_F(VaultAccountsTest, VerifierIsSaltedSha256OfTheNormalisedPhrase)
{
    // A leading tab, upper case and a run of two blanks and a newline between the words. The
    // fingerprint below is computed over plain kPhraseA, so it matches only if all of this was
    // normalised before hashing.
    runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, QStringLiteral("\t") + kPhraseA.toUpper().replace(' ', "  \n")));
    const QString text = *value(VaultService::kDefaultVerifierKey);
    // Order is checked on the stored text, because a parsed JSON object does not keep it.
    EXPECT_EQ(keysInTextOrder(text), QStringLiteral("version,salt,fingerprint"));
    const auto v = parse(text);
    EXPECT_EQ(v["version"], 1);
    const QByteArray salt = QByteArray::fromBase64(QByteArray::fromStdString(v["salt"].get<std::string>()));
    EXPECT_EQ(salt.size(), 32);
    // The hash runs over the 32 decoded salt bytes followed directly by the phrase in UTF-8, not
    // over the base64 text. Changing the order or the encoding would make stored verifiers reject
    // their own phrase.
    const QByteArray expected = QCryptographicHash::hash(salt + kPhraseA.toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(v["fingerprint"].get<std::string>())), expected);
}

// Stored verifiers and records were made from these texts: the ASCII forms the app
// writes must normalise exactly as before.
TEST(VaultPhraseNormalisation, AsciiPhrasesAreUnchangedAndAnyWhiteSpaceSeparates)
{
    const QString plain = QStringLiteral("abandon ability able about");
    // Beyond blanks, tabs and line ends, the no-break space, the ideographic space and the em
    // space also separate words. A mixed run such as the three separators after the second word in
    // the last form shrinks to one plain space.
    const std::vector<QString> forms = {
        plain,
        QStringLiteral("  ABANDON ability\tAble\n about "),
        QStringLiteral("abandon\u00A0ability\u00A0able\u00A0about"),
        QStringLiteral("abandon\u3000ability\u3000able\u3000about"),
        QStringLiteral("abandon\u2003ability \u3000 able\r\nabout"),
    };
    for (const QString &form : forms) {
        SCOPED_TRACE(form.toStdString());
        EXPECT_EQ(VaultService::normalize(form), plain);
    }
}

TEST_F(VaultAccountsTest, RecoveryPhraseMatchingAndReset)
{
    const QString second = createTwo();
    const QString verifierKey = QStringLiteral("zarn_x_recovery_v3_") + second;
    const QString verifier = *value(verifierKey);
    struct Case {
        const char *name;
        QString account, phrase;
        std::optional<QString> storedVerifier; // replaces the stored one when set
        bool matches;
    };
    // Covers the input first and the stored verifier after it. The version row edits the stored
    // text, so if that text were written differently and nothing got replaced, the phrase would
    // match and the row would fail. In the last row salt and fingerprint are valid base64, but the
    // fingerprint is far shorter than a SHA-256 value. Damaged verifiers count as no match and
    // must not throw.
    const std::vector<Case> cases = {
        {"own phrase", second, kPhraseB, std::nullopt, true},
        {"own phrase, other spacing and case", second, "  " + kPhraseB.toUpper().replace(' ', "\t "), std::nullopt, true},
        {"own phrase, no-break spaces", second, QString(kPhraseB).replace(' ', QChar(0x00A0)), std::nullopt, true},
        {"own phrase, ideographic spaces", second, QString(kPhraseB).replace(' ', QChar(0x3000)), std::nullopt, true},
        {"another valid phrase", second, kPhraseA, std::nullopt, false},
        {"invalid phrase", second, "abandon abandon", std::nullopt, false},
        {"default account", "default", kPhraseA, std::nullopt, true},
        {"unknown account", "acc_none", kPhraseB, std::nullopt, false},
        {"verifier version 2", second, kPhraseB, QString(verifier).replace(R"("version":1)", R"("version":2)"), false},
        {"verifier not JSON", second, kPhraseB, QStringLiteral("{"), false},
        {"verifier salt not text", second, kPhraseB, QStringLiteral(R"({"version":1,"salt":5,"fingerprint":"AA=="})"), false},
        {"fingerprint of other length", second, kPhraseB, QStringLiteral(R"({"version":1,"salt":"AA==","fingerprint":"AA=="})"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh in every round, so the damage of one row does not reach the next.
        values()[verifierKey] = c.storedVerifier.value_or(verifier);
        EXPECT_EQ(runTask(vault.matchesAccountRecoveryPhrase(c.account, c.phrase)), c.matches);
    }
    // The last row left a damaged verifier behind, and the resets below need the real one.
    values()[verifierKey] = verifier;

    // First a new password that breaks the rules with the right phrase, then a good password with
    // a valid phrase that belongs to the other account. The third call passes with the right
    // phrase in upper case.
    EXPECT_FALSE(runTask(vault.resetAccountWithRecovery(second, QStringLiteral("weak"), kPhraseB)));
    EXPECT_FALSE(runTask(vault.resetAccountWithRecovery(second, kPasswordNew, kPhraseA)));
    EXPECT_TRUE(runTask(vault.resetAccountWithRecovery(second, kPasswordNew, kPhraseB.toUpper())));
    EXPECT_EQ(runTask(vault.unlockAccount(second, kPasswordNew)), kPhraseB);
    EXPECT_EQ(value(verifierKey), verifier) << "the verifier stays";
    EXPECT_FALSE(anyEnvelope()) << "reset does not enrol an account that had not asked";

    // Enrols the account so that the second reset meets an existing envelope; biometric unlock
    // must still give the phrase afterwards.
    runTask(vault.enrollBiometricEnvelopeFor(second, kPhraseB));
    EXPECT_TRUE(runTask(vault.resetAccountWithRecovery(second, kPasswordA, kPhraseB)));
    EXPECT_EQ(runTask(vault.unlockAccountWithVerifiedBiometric(second, true)), kPhraseB) << "an enrolled account keeps working";
}

TEST_F(VaultAccountsTest, BrokenRandomSourceCreatesNothing)
{
    auto random = std::make_shared<FakeRandomSource>(3);
    // Switched before the source is installed, so the vault does not draw from it in its working
    // state first.
    random->setZeros(true);
    Platform::setRandom(random);
    try {
        // Biometric unlock is asked for as well, so the empty store below also proves that no key
        // or envelope was written before the random source was found to be bad.
        runTask(vault.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA, std::nullopt, std::nullopt, true));
        ADD_FAILURE() << "created";
    } catch (const VaultStateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SECURE_RANDOM_HEALTH_CHECK_FAILED"));
    }
    EXPECT_TRUE(values().isEmpty());
    // Enrolment draws random bytes of its own and has to refuse them too, not just account
    // creation.
    EXPECT_THROW(runTask(vault.enrollBiometricEnvelope(kPhraseA)), VaultStateError);
    EXPECT_TRUE(values().isEmpty());
}

TEST(VaultEnglishFragment, CoversTheRefusalMessages)
{
    const auto bytes = ModuleAssets::read(QStringLiteral("l10n/src/en/vault.json"));
    ASSERT_TRUE(bytes.has_value());
    const auto fragment = nlohmann::json::parse(bytes->toStdString());
    // The Turkish message is itself the key of the translation, so a reworded message loses its
    // English text. These are the five messages of the refusal test above; change them there, here
    // and in the JSON together.
    for (const char *text : {"Kullanıcı adı 2-40 karakter olmalıdır.", "Şifre 8+ karakter, büyük/küçük harf, rakam ve işaret içermeli.",
                             "Kurtarma kelimeleri geçersiz.", "Bu e-posta adresi ile kayıtlı bir hesap zaten mevcut.",
                             "Bu hesap kimliği bu cihazda zaten mevcut."})
        EXPECT_TRUE(fragment.contains(text)) << text;
}
