/*
 * Passes the fields of a permission screen to a permission manager and writes the manager's event
 * list to a log store. loadLogs has to succeed first: it reads the stored events, hooks the
 * manager's event callback to persist and sets m_logsReady, which approve, simulate, revoke and
 * revokeAll check before acting. From then on each reported change goes through persist into
 * saveInTurn, where the saves form a chain and run one after the other. Locking the vault removes
 * the hook and clears the flag, so loadLogs must run again before the page can act.
 */
#include "records/permission_page_controller.h"

#include "platform/whole_match.h"
#include "records/dapp_policy.h"
#include "records/demo_backup_codec.h"
#include "records/demo_security_log_store.h"
#include "records/record_csv.h"
#include "records/record_errors.h"

#include <QLocale>
#include <QRegularExpression>

#include <exception>
#include <limits>

namespace zarn {

namespace {

const QString kLoading = QStringLiteral("Şifreli güvenlik kayıtları yükleniyor...");
const QString kDamaged = QStringLiteral("UYARI: Kayıt bütünlüğü doğrulanamadı. Kayıtların üzerine yazılmadı.");
const QString kSaved = QStringLiteral("Şifreli kayıtlar kaydedildi.");
const QString kSaveFailed = QStringLiteral("UYARI: Güvenlik kayıtları kaydedilemedi.");
const QString kLocked = QStringLiteral("Kasa kilitli");
// loadLogs compares this text with the message of a caught RecordStateError, so a change of
// wording here has to match the thrown message.
const QString kNoVault = QStringLiteral("Önce kasa oluşturulmalı.");

ZarnDeferredText refused(const QStringList &reasons)
{
    return ZarnDeferredText(QStringLiteral("ENGELLENDİ: {0}"), {ZarnDeferredText::texts(reasons)});
}

// Runs one save as a link of a chain: wait for the previous link, write, then release the next.
// With saves A, B and C queued, B waits for A and C for B, so C's list is written last. The log
// store is shared and the events are taken by value, so a save in progress does not need the page.
QCoro::Task<void> saveInTurn(QPointer<DemoPermissionPageState> page, QPointer<ZarnObservableValue<bool>> vault,
                             std::shared_ptr<DemoSecurityLogStore> log, std::shared_ptr<record_tasks::Completion> previous,
                             std::shared_ptr<record_tasks::Completion> mine, QList<DemoSecurityEvent> events,
                             std::function<void(bool)> done)
{
    auto turn = record_tasks::waitFor(previous);
    co_await turn;
    bool ok = true;
    bool ran = false;
    // A save queued while unlocked is skipped once the vault has locked.
    if (vault && vault->value()) {
        // Tells a save that failed from one that was skipped: ok stays true for both a good save
        // and a skipped one.
        ran = true;
        try {
            auto saving = log->save(std::move(events));
            co_await std::move(saving);
        } catch (const std::exception &) {
            // Swallowed here so that control still reaches finish below; the failure is passed on
            // through ok.
            ok = false;
        }
    }
    // Reached after a good, a failed and a skipped save alike. Without it the next save would wait
    // on this link for good.
    mine->finish();
    // A skipped save reports nothing, so the locked status set by vaultChanged stays on the page.
    if (ran && page)
        done(ok);
}

} // namespace

const QString DemoPermissionPageState::kExampleOrigin = QStringLiteral("https://dapp.example.org");

DemoPermissionPageState::DemoPermissionPageState(ZarnObservableValue<bool> &vaultUnlocked, SecureKeyValueStore store,
                                                 std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), origin(kExampleOrigin), m_vault(&vaultUnlocked), m_store(std::move(store)), m_manager(std::move(clock)),
      m_logStatus(kLoading)
{
    connect(&vaultUnlocked, &ZarnObservableSignal::changed, this, &DemoPermissionPageState::vaultChanged);
}

DemoPermissionPageState::~DemoPermissionPageState()
{
    // Every grant ends with the page; the closing events are not written.
    m_manager.onEventsChanged = nullptr;
    // Comes after the callback is cleared, so ending the grants cannot call persist on a page that
    // is being destroyed.
    m_manager.onVaultLocked();
}

// The whole trimmed text must fit the pattern, so "12.5", ".5" and "-3" are numbers, while "1,5",
// "1e3" and an empty field give NaN. NaN compares false with everything, so a check has to be
// written to accept good values, not to reject bad ones.
double DemoPermissionPageState::parseNumber(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)"));
    const QString t = text.trimmed();
    if (!wholeMatch(decimal, t))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // The pattern sets no limit on length, so a run of digits too large for a double gets this far
    // and turns into NaN here.
    return ok ? v : std::numeric_limits<double>::quiet_NaN();
}

QString DemoPermissionPageState::dateText(const DemoTime &time)
{
    return time.toLocal().toIsoString().replace(QLatin1Char('T'), QLatin1Char(' '));
}

void DemoPermissionPageState::setStatus(const ZarnDeferredText &status)
{
    m_logStatus = status;
    Q_EMIT changed();
}

// Works in two waits: first the backup identity, then the stored events. The page can be destroyed
// or the vault locked during either, so both are checked again after each wait before a member is
// used. Members change only once everything has been read.
QCoro::Task<void> DemoPermissionPageState::loadLogs()
{
    QPointer<DemoPermissionPageState> self(this);
    if (!vaultUnlocked())
        co_return;
    // Kept local until the load succeeds; after a failed first load m_log is still null and
    // persist has nowhere to write.
    std::shared_ptr<DemoSecurityLogStore> log;
    QList<DemoSecurityEvent> events;
    try {
        auto identifying = VaultBackupIdentity::getOrCreate(m_store);
        const QString id = co_await std::move(identifying);
        if (!self || !vaultUnlocked())
            co_return;
        log = std::make_shared<DemoSecurityLogStore>(id, m_store);
        auto loading = log->load();
        events = co_await std::move(loading);
    } catch (const std::exception &e) {
        // Nothing is ever written over a log that did not load. A device without a
        // vault has no log yet: that is no damage.
        const auto *state = dynamic_cast<const RecordStateError *>(&e);
        // Only a RecordStateError with exactly the "no vault" text is shown as such. Another state
        // error, a format error or a tag that does not verify ends up as the damage warning.
        if (self)
            setStatus(ZarnDeferredText(state && state->message() == kNoVault ? kNoVault : kDamaged));
        co_return;
    }
    if (!self || !vaultUnlocked())
        co_return;
    m_log = log;
    // Done before the callback is set, so on a first load putting the stored events back cannot
    // start a save of them.
    m_manager.restoreEvents(events);
    // Capturing this is enough because the manager is a member of the page and the destructor
    // clears the callback before anything else.
    m_manager.onEventsChanged = [this](QList<DemoSecurityEvent> list) { persist(std::move(list)); };
    m_logsReady = true;
    setStatus(ZarnDeferredText(QStringLiteral("Şifreli kayıtlar hazır ({0}/100)."), {ZarnDeferredText::plain(QString::number(events.size()))}));
}

// Takes the current tail as the link to wait for and puts its own in place before any waiting
// starts, so saves run in the order of the calls. The first save finds a tail that is already
// finished and goes ahead at once.
void DemoPermissionPageState::persist(QList<DemoSecurityEvent> events)
{
    if (!vaultUnlocked() || !m_log)
        return;
    auto previous = m_saveTail;
    auto mine = std::make_shared<record_tasks::Completion>();
    m_saveTail = mine;
    QPointer<DemoPermissionPageState> self(this);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    // That is why the coroutine gets its arguments by value and the callback looks at the guarded
    // pointer first.
    saveInTurn(self, m_vault, m_log, previous, mine, std::move(events), [self](bool ok) {
        if (!self)
            return;
        ++self->m_savesDone;
        self->setStatus(ZarnDeferredText(ok ? kSaved : kSaveFailed));
    });
}

void DemoPermissionPageState::vaultChanged()
{
    if (vaultUnlocked())
        return; // unlocking again changes nothing on an open page
    // Same order as in the destructor: unhook first, then end the grants, so what the lock changes
    // in the manager is not sent to persist.
    m_manager.onEventsChanged = nullptr;
    m_manager.onVaultLocked();
    m_logsReady = false;
    setStatus(ZarnDeferredText(kLocked));
}

// Two checks in a row. The policy judges asset, origin and the explicit approval; only then does
// the manager judge scopes, duration and limit and return a grant, or null when it refuses. A
// limit that is no number reaches the manager as NaN.
void DemoPermissionPageState::approve()
{
    if (!m_logsReady || !vaultUnlocked())
        return;
    const DemoDappDecision decision = DemoDappPolicy::connect(asset, origin, explicitApproval, true);
    if (!decision.allowed()) {
        m_manager.record(QStringLiteral("RET"), QStringLiteral("Site, ağ veya açık onay denetimi"));
        m_result = refused(decision.reasons);
        Q_EMIT changed();
        return;
    }
    const auto grant = m_manager.approve(explicitApproval, duration, asset, DemoDappPolicy::canonicalOrigin(origin).value_or(QString()),
                                         scopes, parseNumber(limit), vaultUnlocked());
    m_result = grant ? ZarnDeferredText(QStringLiteral("ONAYLANDI: {0} · {1} · {2}. Gerçek bağlantı kurulmadı."),
                                        {ZarnDeferredText::plain(grant->id), ZarnDeferredText::plain(grant->asset),
                                         ZarnDeferredText::plain(durationMemberName(grant->duration))})
                     : ZarnDeferredText(QStringLiteral("ENGELLENDİ: İzinler veya harcama limiti geçersiz."));
    Q_EMIT changed();
}

// The balance is the typed one and the result is not written back to it, so the next run starts
// from the same figure again. Figures are shown through shortestReal, so 75 reads as "75.0".
void DemoPermissionPageState::simulate(const DemoPermissionManager::GrantPtr &grant)
{
    if (!m_logsReady || !vaultUnlocked())
        return;
    const DemoSimulation sim = m_manager.simulate(grant, asset, DemoDappPolicy::canonicalOrigin(origin).value_or(QString()),
                                                  suspiciousContract, unlimitedAllowance, parseNumber(amount), parseNumber(balance),
                                                  vaultUnlocked());
    if (sim.allowed) {
        // Called only after an allowed run; a refused simulation does not use up the grant.
        m_manager.consumeOnce(grant);
        m_result = ZarnDeferredText(QStringLiteral("YEREL SİMÜLASYON: {0} → {1}. Gerçek işlem YOK."),
                                    {ZarnDeferredText::plain(record_csv::shortestReal(sim.balanceBefore)),
                                     ZarnDeferredText::plain(record_csv::shortestReal(sim.balanceAfter))});
    } else {
        m_result = refused(sim.reasons);
    }
    Q_EMIT changed();
}

void DemoPermissionPageState::revoke(const QString &id)
{
    if (!m_logsReady || !vaultUnlocked())
        return;
    m_manager.revoke(id);
    m_result = ZarnDeferredText(QStringLiteral("İzin iptal edildi."));
    Q_EMIT changed();
}

void DemoPermissionPageState::revokeAll()
{
    if (!m_logsReady || !vaultUnlocked())
        return;
    m_manager.revokeAll();
    // The tick is taken back too, so a later approve needs a fresh explicit approval.
    explicitApproval = false;
    m_result = ZarnDeferredText(QStringLiteral("ACİL İPTAL: Tüm demo izinleri kaldırıldı."));
    Q_EMIT changed();
}

} // namespace zarn
