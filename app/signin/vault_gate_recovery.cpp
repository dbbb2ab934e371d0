// Wallet recovery from the 24 words and the end of a registration.
#include "signin/vault_gate_controller.h"

#include "accounts/session/password_policy.h"
#include "signin/vault_gate_notifiers.h"


namespace zarn {
namespace {

// The vault's normalisation: any Unicode white space separates words (CJK input methods type U+3000).
QString normalizedPhrase(const QString &text) { return VaultService::normalize(text); }

// Removes only the first "Bad state: " found, wherever it stands, so "Bad state: vault closed" is
// shown as "vault closed". Text without the prefix comes back as it was.
QString errorText(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    const QString prefix = QStringLiteral("Bad state: ");
    if (const auto at = text.indexOf(prefix); at >= 0)
        text.remove(at, prefix.size());
    return text;
}

} // namespace

// Only checks the phrase and parks it in m_pendingRecoveryPhrase; create() does the rest and
// refuses to run without it. The phrase stays parked when create() fails and is dropped on
// success, so a corrected password can be submitted again.
QCoro::Task<void> VaultGateController::submitNewVault()
{
    if (m_busy)
        co_return;
    const QString phrase = normalizedPhrase(m_fields.mnemonic);
    // The word count first: no account is looked up for a phrase of the wrong length.
    if (phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() != 24 || !VaultService::validRecoveryPhrase(phrase)) {
        setError(QStringLiteral("Geçerli 24 kelimelik BIP39 kurtarma ifadesi gir."));
        co_return;
    }
    m_pendingRecoveryPhrase = phrase;
    auto creating = create();
    co_await std::move(creating);
}

QCoro::Task<void> VaultGateController::create()
{
    if (m_busy || !m_pendingRecoveryPhrase)
        co_return;
    const QString password = m_fields.password;
    if (!PasswordPolicy::valid(password) || m_fields.confirm != password) {
        setError(QStringLiteral("En az 8 karakter, büyük/küçük harf, rakam, işaret ve eşleşen şifre gerekli."));
        co_return;
    }
    // The controller may be destroyed while any await below is suspended, so self is tested after
    // each one before a member is touched. Phrase, password and email are copied first, so typing
    // during a wait cannot change what is stored.
    QPointer<VaultGateController> self(this);
    const QString phrase = *m_pendingRecoveryPhrase;
    const QString email = m_fields.email.trimmed().toLower();
    QString name = m_fields.username.trimmed();
    if (name.isEmpty()) {
        // With no username, an email beginning "ada@" gives "ada". Without an '@', and with two
        // accounts loaded, the name becomes "ZARN Hesabı 3".
        const auto at = email.indexOf(QLatin1Char('@'));
        name = at >= 0 ? email.left(at) : QStringLiteral("ZARN Hesabı ") + QString::number(m_accounts.size() + 1);
    }
    // Set before the first await so that a second submit returns at the top. Each exit with the
    // controller still alive has to clear it again: the success path does so itself, the failures
    // after the handlers.
    m_busy = true;
    m_error.clear();
    rebuild();
    try {
        std::optional<VaultAccountMeta> taken;
        auto listing = m_services.vault.listAccounts();
        const auto existing = co_await std::move(listing);
        if (!self)
            co_return;
        // The phrase decides whether this is a recovery or a new account. With accounts A, B and C
        // and B's phrase, A is passed over, B gets the new password and becomes active, C is never
        // tried, and no account is created.
        for (const auto &account : existing) {
            auto matchTask = m_services.vault.matchesAccountRecoveryPhrase(account.accountId, phrase);
            const bool matches = co_await std::move(matchTask);
            if (!self)
                co_return;
            if (!matches)
                continue;
            auto resetTask = m_services.vault.resetAccountWithRecovery(account.accountId, password, phrase);
            const bool reset = co_await std::move(resetTask);
            if (!self)
                co_return;
            if (!reset)
                continue;
            auto activeTask = m_services.vault.setActiveAccountId(account.accountId);
            co_await std::move(activeTask);
            if (!self)
                co_return;
            taken = account;
            break;
        }
        if (!taken) {
            // Biometric unlock stays off here: the next password sign-in writes the
            // envelope when the user chose it.
            const QString finalName = name.size() < 2 ? QStringLiteral("ZARN Hesabı") : name;
            auto createTask = m_services.vault.createAccount(finalName, password, phrase,
                                                             email.isEmpty() ? std::nullopt : std::optional<QString>(email));
            const VaultAccountMeta created = co_await std::move(createTask);
            if (!self)
                co_return;
            taken = created;
        }
        // The list is read again because the one from before the loop lacks an account created
        // just now.
        auto reload = m_services.vault.listAccounts();
        const auto accounts = co_await std::move(reload);
        if (!self)
            co_return;
        m_accounts = accounts;
        m_selectedAccountId = taken->accountId;
        m_screen = ZarnAuthScreen::login;
        m_hasVault = true;
        m_unlocked = true;
        noteSecurityEvent(taken->accountId, ZarnSecurityEventType::walletRestored,
                          QStringLiteral("Cüzdan kurtarma kelimeleriyle geri yüklendi"),
                          QStringLiteral("Yerel güvenli oturum başlatıldı."));
        m_pendingRecoveryPhrase.reset();
        syncActiveAccountNotifiers(taken->accountId);
        m_fields.username.clear();
        m_fields.password.clear();
        m_fields.confirm.clear();
        m_fields.mnemonic.clear();
        Q_EMIT fieldsChanged();
        m_busy = false;
        rebuild();
        // No code and no relay session on this path: money still fails closed at the
        // session guard.
        unlockTail();
        co_return;
    } catch (const std::exception &e) {
        // The exception can come out of an await that outlived the controller, so even the error
        // text may be written only after this test.
        if (!self)
            co_return;
        m_error = errorText(e);
    } catch (...) {
        if (!self)
            co_return;
        m_error = QStringLiteral("Bilinmeyen hata");
    }
    m_busy = false;
    rebuild();
}

// Ends a registration on the login screen, still locked: the username is filled in, the password
// is cleared, and the user signs in once more. The account is taken by value because the coroutine
// still needs it after its awaits.
QCoro::Task<void> VaultGateController::completeRegistration(VaultAccountMeta account, bool fingerprint)
{
    QPointer<VaultGateController> self(this);
    if (fingerprint) {
        // Saving the fingerprint choice is optional: a failure is dropped and the registration
        // finishes without it.
        try {
            auto save = m_services.saveFingerprintChoice(account.accountId);
            co_await std::move(save);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    // Starts from the list already held, so a failed reload leaves the known accounts in place
    // instead of an empty list.
    QList<VaultAccountMeta> accounts = m_accounts;
    try {
        auto reload = m_services.vault.listAccounts();
        accounts = co_await std::move(reload);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_fields.username = account.username;
    m_fields.password.clear();
    Q_EMIT fieldsChanged();
    m_accounts = accounts;
    m_selectedAccountId = account.accountId;
    m_hasVault = true;
    m_hasPendingRegistration = false;
    m_unlocked = false;
    m_screen = ZarnAuthScreen::login;
    m_error.clear();
    syncActiveAccountNotifiers(account.accountId);
    rebuild();
}

} // namespace zarn
