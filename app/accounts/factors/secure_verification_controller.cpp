/*
 * Holds what the page shows and runs its three asynchronous actions against one shared client.
 * Loading fetches the device key, the preview signs the demonstration transfer and checks it at
 * once, and recovery trades the typed phrase for a new device key. The last two go through
 * runExclusive with the same busy flag and setter, and each stores its answer in a callback. The
 * setters and loading emit changed() so that a view can read the new state.
 */
#include "accounts/factors/secure_verification_controller.h"

#include "accounts/session/exclusive_action.h"
#include <QPointer>

namespace zarn {

namespace {

// Carries both answers out of one task, so the callback can store an approval together with its
// own verdict.
struct CheckedApproval {
    ZarnTxBoundApproval approval;
    bool verified = false;
};

// Signs the demonstration transfer and checks the signature again, as one call.
QCoro::Task<CheckedApproval> approveAndVerify(std::shared_ptr<ZarnSecureVerificationClient> client, QString account,
                                              std::shared_ptr<const ZarnIndependentSecondFactorAdapter> adapter)
{
    CheckedApproval checked;
    checked.approval = co_await client->approveTransaction(account, ZarnSecureVerificationController::demonstrationPayload(),
                                                           adapter);
    // Checking uses up the nonce, so this same approval would be refused if it were verified
    // again.
    checked.verified = co_await client->verifyTransactionApproval(
        account, ZarnSecureVerificationController::demonstrationPayload(), checked.approval);
    co_return checked;
}

} // namespace

ZarnSecureVerificationController::ZarnSecureVerificationController(QString accountId,
                                                                   std::shared_ptr<ZarnSecureVerificationClient> client,
                                                                   QObject *parent)
    : QObject(parent), m_accountId(std::move(accountId)),
      m_client(client ? std::move(client) : std::make_shared<ZarnSecureVerificationClient>()),
      m_assessment(platformAssessment())
{
}

ZarnTxApprovalPayload ZarnSecureVerificationController::demonstrationPayload()
{
    return {QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F"),
            QStringLiteral("ZARN"),
            QStringLiteral("250.00"),
            QStringLiteral("0.20 ZARN (%0,08)"),
            QStringLiteral("ZARN Testnet (Mainnet Kilitli)"),
            QStringLiteral("TX-SV-TESTNET-0713")};
}

std::shared_ptr<const ZarnIndependentSecondFactorAdapter> ZarnSecureVerificationController::adapterFor(SecondFactorChoice choice)
{
    switch (choice) {
    case SecondFactorChoice::hardwareKey:
        return std::make_shared<ZarnSyntheticHardwareKeyAdapter>(QStringLiteral("SYNTH-FIDO2-KEY-01"));
    case SecondFactorChoice::secondaryDevice:
        return std::make_shared<ZarnSyntheticSecondaryDeviceAdapter>(QString::fromUtf8("İkinci Güvenilir Cihaz (Sentetik)"));
    case SecondFactorChoice::multisig:
        return std::make_shared<ZarnSyntheticMultisigCosignerAdapter>(2, 3);
    // A single phone has no adapter, and approveTransaction takes null as no second factor. Naming
    // the case instead of using a default lets a compiler warn about a choice added later.
    case SecondFactorChoice::noneSinglePhone:
        break;
    }
    return nullptr;
}

ZarnHardwareSecurityAssessment ZarnSecureVerificationController::platformAssessment()
{
    ZarnHardwareSecurityAssessment a = ZarnHardwareSecurityAssessment::assessCurrentPlatform();
    // Overrides whatever the platform assessment found, so the page shows no hardware backing.
    a.hardwareBacked = false;
    return a;
}

QString ZarnSecureVerificationController::shortHex(const QString &text)
{
    // A 64-digit key becomes 21 characters. Shortening a text of exactly 20 would make it longer,
    // so it stays whole.
    if (text.size() <= 20)
        return text;
    return text.left(10) + QString::fromUtf8("…") + text.right(10);
}

void ZarnSecureVerificationController::setPhraseText(const QString &text)
{
    // Unchanged text emits nothing, so a view that writes its text back on changed() does not
    // loop.
    if (text == m_phrase)
        return;
    m_phrase = text;
    Q_EMIT changed();
}

void ZarnSecureVerificationController::selectChoice(SecondFactorChoice choice)
{
    m_choice = choice;
    Q_EMIT changed();
}

void ZarnSecureVerificationController::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnSecureVerificationController::loadDeviceKey()
{
    // This object may be destroyed during the await. The guarded pointer shows that afterwards,
    // and the local client pointer keeps the client alive until then.
    QPointer<ZarnSecureVerificationController> self(this);
    const auto client = m_client;
    std::optional<QString> key;
    // A failure leaves the key text as it was and still ends the loading state below.
    try {
        key = co_await client->getDevicePublicKeyHex(m_accountId);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    if (key)
        m_deviceKey = *key;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnSecureVerificationController::runTxBoundApprovalPreview()
{
    // The adapter is built when the action starts, so a later selectChoice affects the next run
    // and not this one. approveAndVerify takes its arguments by value, which keeps client and
    // adapter alive across its awaits.
    return runExclusive(
        this, m_busy, &ZarnSecureVerificationController::setBusy,
        [client = m_client, account = m_accountId, adapter = adapterFor(m_choice)] {
            return approveAndVerify(client, account, adapter);
        },
        [this](CheckedApproval checked) {
            m_approval = std::move(checked.approval);
            m_verified = checked.verified;
        });
}

QCoro::Task<void> ZarnSecureVerificationController::runDeviceLossRecovery()
{
    return runExclusive(
        this, m_busy, &ZarnSecureVerificationController::setBusy,
        [this, client = m_client] { return client->recoverAuthorityOnNewDevice(m_accountId, m_phrase); },
        [this](ZarnDeviceRecoveryResult answer) {
            // A refused phrase stays in the field for correction; an accepted one is cleared. The
            // answer is moved away last because its fields are read here.
            if (answer.ok && !answer.newPublicKeyHex.isEmpty()) {
                m_deviceKey = answer.newPublicKeyHex;
                m_phrase.clear();
            }
            m_recoveryResult = std::move(answer);
        });
}

} // namespace zarn
