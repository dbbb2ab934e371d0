/*
 * Moves amounts between a wallet map and a vault engine for a page and its withdrawal sheet, and
 * reports each move to a relay. Both directions take the same path: check the amount, ask for
 * confirmation, let the engine book it, announce the change, report to the relay, then refresh and
 * notify. Once the engine has booked a move, a relay failure only changes the message. The sheet
 * also holds a challenge, a code and a biometric flag that belong to one coin, amount and
 * recipient and are dropped when one of these is edited. Code that resumes after a wait checks
 * that its object still exists.
 */
#include "records/secure_vault_page_controller.h"

#include "accounts/relay/cross_device_account_client.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "security/runtime/live_security_runtime.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/whole_match.h"
#include "wallet/vault/biometric_gate.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace zarn {

namespace {

// syncVaultOverview picks the later labels: synced when the relay gave an account record, RPC when
// only the node answered, offline when neither did.
const QString kModeInitial = QStringLiteral("Ortak Güvenli Kasa (Testnet)");
const QString kModeSynced = QStringLiteral("Ortak Güvenli Kasa Senkronu Aktif (Cihazlar arası · Testnet)");
const QString kModeOffline = QStringLiteral("Yerel Güvenli Kasa Motoru (Çevrimdışı · Testnet)");
const QString kModeRpc = QStringLiteral("Kasa RPC Bağlı (Testnet)");

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The relay answers nothing usable when it refused (a status other than 200) or did
// not answer; an answer with "ok" false refused too. The local change stands either
// way, so these read as a failed sync, never as a synced success.
std::optional<QString> unsyncedReason(const std::optional<nlohmann::ordered_json> &answer)
{
    if (!answer)
        return zarnTr(QStringLiteral("sunucu işlemi kaydetmedi"));
    // Only an explicit boolean false is a refusal. An object without "ok", or with an "ok" of
    // another type, counts as accepted.
    if (answer->is_object()) {
        const auto ok = answer->find("ok");
        if (ok != answer->end() && ok->is_boolean() && !ok->get<bool>())
            return zarnTr(QStringLiteral("sunucu işlemi kaydetmedi"));
    }
    return std::nullopt;
}

ZarnAssetVaultEngine::Json overviewParams(const QString &id)
{
    ZarnAssetVaultEngine::Json params = ZarnAssetVaultEngine::Json::object();
    // Without an account id the call goes out under a fixed local user id, so user_id is not sent
    // empty.
    params["user_id"] = (id.isEmpty() ? QStringLiteral("zarn-local-user") : id).toStdString();
    return params;
}

} // namespace

const QString ZarnSecureVaultPageState::kSensitiveScreenId = QStringLiteral("high_security_vault");
const QString ZarnSecureVaultPageState::kSecureVaultRecipient = QStringLiteral("SECURE_VAULT");

const QStringList &ZarnSecureVaultPageState::coins()
{
    static const QStringList list{QStringLiteral("ZARN"), QStringLiteral("USDT"), QStringLiteral("BTC"),
                                  QStringLiteral("ETH"),  QStringLiteral("BNB"),  QStringLiteral("SOL")};
    return list;
}

// A null engine or relay falls back to the shared one and a null gate to a new one. A null clock
// is kept as it is and resolved in clock() at each call. Engine and relay are not owned here and
// must outlive the page.
ZarnSecureVaultPageState::ZarnSecureVaultPageState(ZarnSecureVaultInputs inputs, ZarnSecureVaultServices services, QObject *parent)
    : QObject(parent),
      m_inputs(std::move(inputs)),
      m_engine(services.engine ? services.engine : &ZarnAssetVaultEngine::shared()),
      m_relay(services.relay ? services.relay : &ZarnCrossDeviceAccountClient::shared()),
      m_biometricGate(services.biometricGate ? services.biometricGate : std::make_shared<VaultBiometricGate>()),
      m_clock(std::move(services.clock)),
      m_modeLabel(kModeInitial)
{
    // The wallet map is dereferenced by deposit and by syncVaultOverview, so it is the one input
    // that has to be present.
    Q_ASSERT(m_inputs.wallet);
    auto &runtime = ZarnV24LiveSecurityRuntime::shared();
    // Capture protection has nothing to do on this desktop; the screen is still registered.
    runtime.enterSensitiveScreen(kSensitiveScreenId);
    runtime.evaluateHardwareKeystore(true, true, true);
}

ZarnSecureVaultPageState::~ZarnSecureVaultPageState()
{
    // Pairs with the enter call in the constructor and must use the same id.
    ZarnV24LiveSecurityRuntime::shared().leaveSensitiveScreen(kSensitiveScreenId);
}

Clock &ZarnSecureVaultPageState::clock() const
{
    return m_clock ? *m_clock : Platform::clock();
}

// A comma counts as the decimal point, so "1,5" is 1.5, but "1.234,5" turns into two points, fails
// the pattern and gives 0. Zero stands for unusable text; a negative number is returned as it is,
// and deposit and withdraw refuse both by asking for an amount above zero.
double ZarnSecureVaultPageState::parseAmount(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)"));
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!wholeMatch(decimal, t))
        return 0;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

// Cuts to four decimals without rounding: 0.12349 gives "0.1234" and 5 gives "5.0000". Zero,
// negative and non-finite values give "0.0000".
QString ZarnSecureVaultPageState::truncated4(double value)
{
    if (!std::isfinite(value) || value <= 0)
        return QStringLiteral("0.0000");
    // The shortest text that reads back as this value; cutting its digits can only
    // give a smaller or equal amount, never one the vault or wallet cannot cover.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    fraction = fraction.left(4).leftJustified(4, QLatin1Char('0'));
    return whole + QLatin1Char('.') + fraction;
}

void ZarnSecureVaultPageState::toggleShowValues()
{
    m_showValues = !m_showValues;
    rebuild();
}

// Empty only when the symbol has no entry. A zero or negative price is passed on, so callers that
// multiply by it check the sign themselves; nonNullPrices leaves such entries out.
std::optional<double> ZarnSecureVaultPageState::priceOf(const QString &symbol) const
{
    const auto it = m_inputs.prices.constFind(symbol);
    if (it == m_inputs.prices.constEnd())
        return std::nullopt;
    return *it;
}

QMap<QString, double> ZarnSecureVaultPageState::nonNullPrices() const
{
    QMap<QString, double> out;
    for (auto it = m_inputs.prices.constBegin(); it != m_inputs.prices.constEnd(); ++it)
        if (std::isfinite(*it) && *it > 0)
            out.insert(it.key(), *it);
    return out;
}

// Reads the clock at each call, so a second call for the same move gives another key once a
// microsecond has passed. Build the key once per move.
QString ZarnSecureVaultPageState::idempotencyKey(const QString &prefix) const
{
    return prefix + QString::number(clock().nowUtcUs());
}

// Comes right after the engine has booked a move and before the relay is told; changedLocally
// follows when the report has ended, whether it succeeded or not.
void ZarnSecureVaultPageState::changingLocally()
{
    if (m_inputs.onChanging)
        m_inputs.onChanging();
}

void ZarnSecureVaultPageState::changedLocally()
{
    if (m_inputs.onChanged)
        m_inputs.onChanged();
}

// Tries the relay's account record first and asks the node only when there is no id or name, no
// record or a failed pull. m_syncing is set before the first wait and cleared on both ways out
// that still have a page, each time before rebuild.
QCoro::Task<void> ZarnSecureVaultPageState::syncVaultOverview()
{
    QPointer<ZarnSecureVaultPageState> self(this);
    const QString id = trimmedId();
    const QString name = trimmedName();
    m_syncing = true;
    if (!id.isEmpty() || !name.isEmpty()) {
        std::optional<ZarnCrossDeviceAccountRecord> record;
        try {
            auto pulling = m_relay->pullAccountState(id, name);
            record = co_await std::move(pulling);
        } catch (const std::exception &) {
            // A pull that fails falls back to the node's overview.
            record.reset();
        }
        if (!self)
            co_return;
        if (record) {
            m_engine->applySyncedVaultState(record->vaultBalances, record->vaultHistory);
            // The vault state is taken over in any case, but a record without balances leaves the
            // wallet map as it is.
            if (!record->balances.isEmpty()) {
                // Cleared first, so a coin that the record no longer lists does not keep its old
                // amount.
                m_inputs.wallet->clear();
                for (auto it = record->balances.constBegin(); it != record->balances.constEnd(); ++it)
                    m_inputs.wallet->set(it.key(), *it);
            }
            m_connected = true;
            m_modeLabel = kModeSynced;
            m_syncing = false;
            rebuild();
            changedLocally();
            co_return;
        }
    }
    ZarnAssetVaultEngine *engine = m_engine;
    auto calling = engine->callVaultRpc(overviewParams(id));
    const auto overview = co_await std::move(calling);
    if (!self)
        co_return;
    // Only whether an answer came is looked at; its content is not read here.
    m_connected = overview.has_value();
    m_modeLabel = overview ? kModeRpc : kModeOffline;
    m_syncing = false;
    rebuild();
}

// Returns true once the engine has booked the deposit and the page is still there, even if the
// relay report failed. The texts are taken by value because the coroutine goes on after waits,
// when a caller's strings may be gone.
QCoro::Task<bool> ZarnSecureVaultPageState::deposit(QString symbol, QString amountText)
{
    QPointer<ZarnSecureVaultPageState> self(this);
    const double amount = parseAmount(amountText);
    if (!(amount > 0)) {
        notify(zarnTr(QStringLiteral("Geçerli bir miktar girin.")));
        co_return false;
    }
    if (amount > walletAmount(symbol)) {
        notify(zarnTr(QStringLiteral("Yetersiz cüzdan bakiyesi.")));
        co_return false;
    }
    const QString shown = zarnNumber(amount, 4);
    bool approved = false;
    // Without a confirm callback approved stays false and nothing is moved.
    if (m_inputs.confirm) {
        auto asking = m_inputs.confirm(zarnTr(QStringLiteral("Kasaya Yatır Onayı")),
                                       zarnTrf(QStringLiteral("{0} {1} normal cüzdanınızdan Güvenli Kasaya aktarılacaktır."), {shown, symbol}));
        approved = co_await std::move(asking);
    }
    if (!approved || !self)
        co_return false;

    try {
        // The figure the page showed and checked is the one the deposit takes from (a
        // relay record read on opening may have left the map behind the chain).
        if (m_inputs.walletAmount)
            m_inputs.wallet->set(symbol, walletAmount(symbol));
        // The engine refuses by throwing. The catch ends the deposit before changingLocally and
        // the relay are reached.
        m_engine->deposit(symbol, amount, priceOf(symbol), *m_inputs.wallet);
    } catch (const std::exception &e) {
        notify(zarnTrf(QStringLiteral("Kasa yatırma reddedildi: {0}"), QStringList{describe(e)}));
        co_return false;
    }
    changingLocally();

    // The deposit stands from here on: a failing report to the relay is said as such,
    // never as a refusal, and the home still hears of the change.
    std::optional<QString> relayFailure;
    if (hasSyncAccount()) {
        // Built from recipient, symbol and amount, the same three values a withdrawal binds; a
        // deposit uses a fixed recipient.
        const QString digest = ZarnVaultSmsChallenge::computeBindingDigest(kSecureVaultRecipient, symbol, amount);
        try {
            auto reporting = m_relay->syncVaultDeposit(trimmedId(), digest, idempotencyKey(QStringLiteral("vdep_")), symbol, trimmedName(), amount);
            const auto answer = co_await std::move(reporting);
            // A refused answer and a thrown error both end in relayFailure, so a single check
            // below chooses the message.
            relayFailure = unsyncedReason(answer);
        } catch (const std::exception &e) {
            relayFailure = describe(e);
        }
        if (!self)
            co_return false;
    }
    changedLocally();
    rebuild();
    if (relayFailure)
        notify(zarnTrf(QStringLiteral("{0} {1} Güvenli Kasaya yatırıldı. Sunucu eşitlemesi başarısız: {2}"),
                       QStringList{shown, symbol, *relayFailure}));
    else
        notify(zarnTrf(QStringLiteral("{0} {1} Güvenli Kasaya yatırıldı."), QStringList{shown, symbol}));
    co_return true;
}

// ---- withdrawal sheet ----

ZarnVaultWithdrawSheetState::ZarnVaultWithdrawSheetState(ZarnSecureVaultPageState *page, QObject *parent)
    : QObject(parent), m_page(page), m_recipient(QStringLiteral("Normal Cüzdanım"))
{
    // Fills m_view at once, because codeStep and withdraw take the amount from it and not from the
    // text.
    rebuild();
}

// Takes a snapshot of balance, amount, price and the dual approval rule for the current fields.
// Each setter has to end here, otherwise withdraw would work with old figures. With the page gone
// the last snapshot stays, and changed is still emitted.
void ZarnVaultWithdrawSheetState::rebuild()
{
    if (m_page) {
        View v;
        v.available = m_page->engine().balanceOf(m_coin);
        v.amount = ZarnSecureVaultPageState::parseAmount(m_amountText);
        v.price = m_page->priceOf(m_coin);
        v.dual = v.amount > 0 ? m_page->engine().requiresDualApproval(v.price, v.amount) : false;
        // The value exists only with a positive price: at a price of 3, an amount of 40 gives 120.
        // Without one the view holds no value, which differs from a value of zero.
        if (v.price && *v.price > 0)
            v.value = *v.price * v.amount;
        m_view = v;
    }
    Q_EMIT changed();
}

// Drops the challenge, the biometric flag and the typed code together, since they were given for
// the earlier fields. The notice appears only if there was something to drop, so ordinary typing
// stays quiet; the view is rebuilt either way.
void ZarnVaultWithdrawSheetState::invalidateApprovals(const QString &reason)
{
    if (m_challenge || m_biometricApproved) {
        m_challenge.reset();
        m_biometricApproved = false;
        m_code.clear();
        m_notice = zarnTr(reason);
    }
    rebuild();
}

void ZarnVaultWithdrawSheetState::setCoin(const QString &coin)
{
    // An unchanged value returns early, so a field that sends its text again does not cost the
    // user an approval. The other setters do the same.
    if (coin == m_coin)
        return;
    m_coin = coin;
    invalidateApprovals(QStringLiteral("Coin değiştiği için önceki ZARN TRUST/biyometri onayı iptal edildi."));
}

void ZarnVaultWithdrawSheetState::setAmountText(const QString &text)
{
    if (text == m_amountText)
        return;
    m_amountText = text;
    invalidateApprovals(QStringLiteral("Miktar değiştiği için önceki ZARN TRUST/biyometri onayı iptal edildi."));
}

void ZarnVaultWithdrawSheetState::setRecipient(const QString &text)
{
    // Compares the raw text, so adding a blank cancels the approvals although the trimmed
    // recipient is the same.
    if (text == m_recipient)
        return;
    m_recipient = text;
    invalidateApprovals(QStringLiteral("Alıcı değiştiği için önceki ZARN TRUST/biyometri onayı iptal edildi."));
}

// Fills in the balance cut to four decimals: 1.23456 becomes "1.2345", which the vault can cover.
// There is no check for an equal text, so pressing it again also drops the approvals.
void ZarnVaultWithdrawSheetState::fillMax()
{
    if (!m_page)
        return;
    m_amountText = ZarnSecureVaultPageState::truncated4(m_page->engine().balanceOf(m_coin));
    invalidateApprovals(QStringLiteral("Miktar değiştiği için önceki ZARN TRUST/biyometri onayı iptal edildi."));
}

// Ends in one of three ways: verified, failed or cancelled on a device with biometrics, or no
// biometrics at all, where the confirm callback decides. m_busy is shared with withdraw, so
// neither can start while the other is waiting.
QCoro::Task<void> ZarnVaultWithdrawSheetState::biometricStep()
{
    QPointer<ZarnVaultWithdrawSheetState> self(this);
    QPointer<ZarnSecureVaultPageState> page = m_page;
    if (!page || m_busy)
        co_return;
    m_busy = true;
    auto authenticating = page->biometricGate().authenticate(VaultBiometricPurpose::securityAction,
                                                             zarnTr(QStringLiteral("100 USD üzeri Kasa çekimi için biyometrik doğrulama")));
    const VaultBiometricResult result = co_await std::move(authenticating);
    if (!self || !page)
        co_return;
    if (result.verified) {
        m_biometricApproved = true;
        m_notice.clear();
    } else if (result.biometricAvailable) {
        m_biometricApproved = false;
        m_notice = zarnTr(QStringLiteral("Biyometrik doğrulama başarısız veya iptal edildi."));
    } else {
        // Stays false when there is no confirm callback.
        bool approved = false;
        if (page->inputs().confirm) {
            auto asking = page->inputs().confirm(
                zarnTr(QStringLiteral("Biyometrik Donanım Yok · Ek Kasa Şifre Onayı")),
                zarnTr(QStringLiteral("Cihazda biyometrik donanım bulunamadı. Devam etmek için kasa şifresiyle doğrulayın.")));
            approved = co_await std::move(asking);
        }
        // The second dialog is another wait, so sheet and page are checked again before the flag
        // is stored.
        if (!self || !page)
            co_return;
        m_biometricApproved = approved;
    }
    m_busy = false;
    rebuild();
}

void ZarnVaultWithdrawSheetState::codeStep()
{
    if (!m_page)
        return;
    // Uses the trimmed recipient, as withdraw does, so both work with the same three values. A new
    // challenge replaces the earlier one.
    m_challenge = m_page->engine().createSmsChallenge(m_recipient.trimmed(), m_coin, m_view.amount);
    m_notice = zarnTrf(QStringLiteral("ZARN TRUST işleme bağlı tek kullanımlık onay kodu (SMS/e-posta YOK): {0}"),
                       QStringList{m_challenge->code});
    rebuild();
}

// Checks the snapshot, asks for confirmation, lets the engine decide and then reports to the
// relay. Up to the engine call both sheet and page must exist; after it the page alone is enough
// to finish.
QCoro::Task<bool> ZarnVaultWithdrawSheetState::withdraw()
{
    QPointer<ZarnVaultWithdrawSheetState> self(this);
    QPointer<ZarnSecureVaultPageState> page = m_page;
    if (!page || m_busy)
        co_return false;
    // Amount, price and coin are copied before the dialog opens, so what is withdrawn is what the
    // dialog named, even if the fields change meanwhile.
    const View v = m_view;
    const QString symbol = m_coin;
    if (!(v.amount > 0)) {
        page->notify(zarnTr(QStringLiteral("Geçerli bir miktar girin.")));
        co_return false;
    }
    if (v.amount > v.available) {
        page->notify(zarnTr(QStringLiteral("Kasada yeterli bakiye yok.")));
        co_return false;
    }
    const QString shown = zarnNumber(v.amount, 4);
    m_busy = true;
    bool approved = false;
    if (page->inputs().confirm) {
        auto asking = page->inputs().confirm(
            zarnTr(QStringLiteral("Kasadan Çekim Onayı")),
            zarnTrf(QStringLiteral("{0} {1} Güvenli Kasadan çekilip normal cüzdanınıza aktarılacaktır."), {shown, symbol}));
        approved = co_await std::move(asking);
    }
    if (!self || !page)
        co_return false;
    // Released before the checks below, so a declined or refused withdrawal leaves the sheet
    // usable.
    m_busy = false;
    if (!approved)
        co_return false;

    const QString recipient = m_recipient.trimmed();
    try {
        // The dual approval rule is left to the engine: the sheet does not stop on v.dual itself
        // but hands over the biometric flag, the challenge, or null if no code was requested, and
        // the typed code.
        page->engine().withdraw(symbol, v.amount, v.price, page->wallet(), recipient, m_biometricApproved,
                                m_challenge ? &*m_challenge : nullptr, m_code.trimmed());
    } catch (const std::exception &e) {
        // An engine refusal is shown on the sheet, while the checks above notify through the page.
        // The approvals are kept.
        m_notice = zarnTrf(QStringLiteral("Çekim engellendi (motor kuralı): {0}"), QStringList{describe(e)});
        rebuild();
        co_return false;
    }
    page->changingLocally();

    // The withdrawal stands from here on (see the deposit).
    std::optional<QString> relayFailure;
    if (page->hasSyncAccount()) {
        // A withdrawal that needs no dual approval is reported as verified; otherwise the
        // biometric flag is reported.
        const bool dualVerified = v.dual ? m_biometricApproved : true;
        const QString digest =
            m_challenge ? m_challenge->bindingDigest : ZarnVaultSmsChallenge::computeBindingDigest(recipient, symbol, v.amount);
        // Set again for the report, so no second withdrawal starts from this sheet while the relay
        // is being told.
        m_busy = true;
        try {
            auto reporting = page->relay().syncVaultWithdraw(page->trimmedId(), digest, dualVerified,
                                                             page->idempotencyKey(QStringLiteral("vwdr_")), recipient, v.amount, symbol,
                                                             page->trimmedName());
            const auto answer = co_await std::move(reporting);
            relayFailure = unsyncedReason(answer);
        } catch (const std::exception &e) {
            relayFailure = describe(e);
        }
        // Only the page is required here. The sheet may have been closed during the report, and
        // its members are touched only if it still exists, but the page still has to announce the
        // change and refresh.
        if (!page)
            co_return false;
        if (self)
            m_busy = false;
    }
    page->changedLocally();
    page->rebuild();
    if (relayFailure)
        page->notify(zarnTrf(QStringLiteral("{0} {1} Güvenli Kasadan çekildi. Sunucu eşitlemesi başarısız: {2}"),
                             QStringList{shown, symbol, *relayFailure}));
    else
        page->notify(zarnTrf(QStringLiteral("{0} {1} Güvenli Kasadan çekildi."), QStringList{shown, symbol}));
    // False here means only that the sheet is gone; the withdrawal itself stands.
    co_return bool(self);
}

} // namespace zarn
