/*
 * Runs the website sign-in logic behind the page. A once-a-second loop refreshes the six-digit
 * code, registers it with the relay when a new code window starts and polls for pending code
 * sign-ins on even remaining seconds. A QR text, whether typed, pasted or read from a picture,
 * goes through processScannedQr: parse, ask the user, let the pairing coordinator seal a session,
 * then send it to the relay. Closing a session goes to the relay first and touches the local
 * record after. The page may be closed or destroyed while a coroutine is suspended, so the
 * coroutines hold a QPointer and test it and m_open before they go on.
 */
#include "mining/qr_website_login_controller.h"

#include "accounts/relay/cross_device_account_client.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/shown_text.h"
#include "security/website_login_code_engine.h"

#include <nlohmann/json.hpp>

namespace zarn {

const QString ZarnQrWebsiteLoginController::kExpiredBeforeDialog =
    QString::fromUtf8("QR kodun süresi dolmuş. Lütfen internet sitesinde yeni QR kod oluşturun.");
const QString ZarnQrWebsiteLoginController::kRejected = QString::fromUtf8("Giriş isteği reddedildi. Siteye oturum açılmadı.");
// {0} is the session's origin.
const QString ZarnQrWebsiteLoginController::kApprovedSent = QString::fromUtf8(
    "ZARN TRUST doğrulandı ({0}). İnternet sitesinde hesabınız otomatik olarak açıldı (Transfer yetkisi: KAPALI).");
// {0} is the relay's candidate base URLs, joined with commas.
const QString ZarnQrWebsiteLoginController::kApprovedNotSent = QString::fromUtf8(
    "QR yerel olarak doğrulandı ancak eşitleme sunucusuna ulaşılamadı ({0}). Telefon ve bilgisayarın aynı ağda olduğundan emin olun.");
const QString ZarnQrWebsiteLoginController::kExpired = QString::fromUtf8("QR kodun süresi doldu. Sitede yeni QR kod oluşturun.");
const QString ZarnQrWebsiteLoginController::kAlreadyUsed =
    QString::fromUtf8("Bu QR kod daha önce kullanıldı (tekrar kullanım engellendi).");
// {0} is the refusal code itself, for state errors that have no text of their own here.
const QString ZarnQrWebsiteLoginController::kOtherStateError = QString::fromUtf8("Giriş onayı tamamlanamadı: {0}");
const QString ZarnQrWebsiteLoginController::kInvalidQr =
    QString::fromUtf8("Geçersiz ZARN QR kodu. Lütfen yalnızca ZARN internet sitesindeki QR kodu okutun.");
const QString ZarnQrWebsiteLoginController::kUnsafeQrText = QString::fromUtf8(
    "QR kodundaki cihaz adı veya kimlik, görünmeyen ya da yazı yönünü değiştiren karakterler içeriyor. Bu QR kodu kabul edilmedi.");
const QString ZarnQrWebsiteLoginController::kClipboardEmpty =
    QString::fromUtf8("Panoda yapıştırılacak geçerli QR bağlantı kodu bulunamadı.");
const QString ZarnQrWebsiteLoginController::kCodeCopied = QString::fromUtf8("6 haneli ZARN TRUST Güvenli Giriş Kodu kopyalandı.");
// {0} is the device label and {1} the origin; the failure text below takes the same two.
const QString ZarnQrWebsiteLoginController::kSessionClosed = QString::fromUtf8("Bağlı cihaz oturumu kapatıldı: {0} ({1}).");
const QString ZarnQrWebsiteLoginController::kSessionCloseFailed =
    QString::fromUtf8("Oturum sunucuda kapatılamadı: {0} ({1}). İnternet sitesindeki oturum açık kalabilir; lütfen tekrar deneyin.");
const QString ZarnQrWebsiteLoginController::kCodeApproved =
    QString::fromUtf8("6 haneli ZARN TRUST girişi onaylandı ({0}). İnternet sitesinde hesabınız otomatik olarak açıldı.");
const QString ZarnQrWebsiteLoginController::kCodeNotSent =
    QString::fromUtf8("Onay sunucuya iletilemedi. Lütfen ağ bağlantınızı kontrol edin.");
const QString ZarnQrWebsiteLoginController::kCodeRejected = QString::fromUtf8("6 haneli ZARN TRUST giriş isteği reddedildi.");

namespace {

using Json = nlohmann::ordered_json;

// Session ids whose relay step failed. One id can be in both sets, when an approval was not
// delivered and a later close failed too; relayState() decides which one is shown.
struct RelayMarks {
    QSet<QString> notDelivered;
    QSet<QString> closeFailed;
};

// One set of marks for the whole process, built on first use. The coordinator's sessions outlive a
// controller, so marks kept as members would be lost when the page is opened anew.
RelayMarks &relayMarks()
{
    static RelayMarks marks;
    return marks;
}

// Reads a field from relay JSON without throwing on its shape: a request that is no object, a
// missing key and null all give an empty string. A number 42 comes back as "42".
QString requestText(const Json &request, const char *key)
{
    if (!request.is_object())
        return {};
    const auto it = request.find(key);
    if (it == request.end() || it->is_null())
        return {};
    // Strings are taken out directly because dump() would keep the JSON quotes around them.
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// The remaining seconds are a snapshot from the moment of the check; the prompt gets no later
// updates from here.
ZarnQrWebsiteLoginController::QrPrompt promptFor(const ZarnQrPairingPayload &payload, const QString &username, qint64 remaining)
{
    ZarnQrWebsiteLoginController::QrPrompt prompt;
    prompt.origin = payload.origin;
    prompt.deviceId = payload.deviceId;
    prompt.platform = payload.platform.isEmpty() ? QStringLiteral("web") : payload.platform;
    prompt.username = username;
    prompt.remainingSeconds = remaining;
    return prompt;
}

// What the picture reader can open: no WebP reader ships with the program, so a WebP
// file is not offered only to be refused as unreadable.
QStringList imageExtensions()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"), QStringLiteral("gif")};
}

// Whole seconds, rounded down: 1999 ms gives 1. The QR's issue and expiry times are compared in
// this unit.
qint64 nowSeconds() { return Platform::clock().nowUtcMs() / 1000; }

} // namespace

// The client is borrowed, not owned. It must outlive the controller and also a QR approval still
// under way, which goes on using it after the controller is gone.
ZarnQrWebsiteLoginController::ZarnQrWebsiteLoginController(QString accountId, QString username, ZarnCrossDeviceAccountClient *syncClient,
                                                           QObject *parent)
    : QObject(parent), m_accountId(std::move(accountId)), m_username(std::move(username)),
      m_client(syncClient ? syncClient : &ZarnCrossDeviceAccountClient::shared())
{
}

ZarnQrWebsiteLoginController::~ZarnQrWebsiteLoginController() { close(); }

void ZarnQrWebsiteLoginController::setPrompts(QrPromptHandler qr, CodePromptHandler code)
{
    m_qrPrompt = std::move(qr);
    m_codePrompt = std::move(code);
}

// A second call while open does nothing, so there is one tick loop at a time. Neither task is
// awaited: QCoro tasks start at once and run on after the returned object is dropped.
void ZarnQrWebsiteLoginController::open()
{
    if (m_open)
        return;
    m_open = true;
    refreshTrustCode();
    // The new generation retires a loop still asleep from an earlier opening. Say open() made it
    // 1, close() 2 and the next open() 3: the old loop wakes to m_open being true again, but 1 is
    // not 3 and it ends.
    tickLoop(QPointer<ZarnQrWebsiteLoginController>(this), ++m_generation);
}

// The busy flags are left alone here. The coroutines that set them clear them on their way out, so
// a page opened again does not start a second run beside one that is still suspended.
void ZarnQrWebsiteLoginController::close()
{
    m_open = false;
    ++m_generation;
}

void ZarnQrWebsiteLoginController::resetRelayMarks() { relayMarks() = RelayMarks{}; }

// Static, with the controller passed as a QPointer, so that the loop can outlive the object and
// find out about it.
QCoro::Task<void> ZarnQrWebsiteLoginController::tickLoop(QPointer<ZarnQrWebsiteLoginController> self, quint64 generation)
{
    // Holding the shared pointer keeps the clock alive across the sleep, even if the platform's
    // clock is replaced meanwhile.
    const std::shared_ptr<Clock> clock = Platform::clockPtr();
    while (self && self->m_open && self->m_generation == generation) {
        co_await clock->sleep(std::chrono::milliseconds(kTickMs));
        // Tested again after the sleep, since the controller may have been closed, reopened or
        // destroyed during it.
        if (!self || !self->m_open || self->m_generation != generation)
            co_return;
        // A tick does not wait for the previous refresh.
        self->refreshTrustCode();
    }
}

// The placeholder has six characters as well, so it is shown as "--- ---".
QString ZarnQrWebsiteLoginController::displayCode(const QString &code)
{
    if (code.size() != 6)
        return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

// Replaces the banner without emitting changed(). Callers emit it themselves; in processScannedQr
// the Finish guard does.
void ZarnQrWebsiteLoginController::setBanner(QString text, QStringList args, bool isError)
{
    m_banner = ZarnWebsiteLoginBanner{std::move(text), std::move(args), isError};
}

// Computes the current code, publishes it if something visible changed, registers it once per
// window and may start a poll.
QCoro::Task<void> ZarnQrWebsiteLoginController::refreshTrustCode()
{
    QPointer<ZarnQrWebsiteLoginController> self(this);
    // One reading of the time serves the code, the remaining seconds and the window number.
    // Separate readings around a window's end could pair an old code with the new window.
    const QDateTime now = Platform::clock().nowUtc();
    const int remaining = ZarnTrustWebsiteLoginCodeEngine::remainingSeconds(now);
    QString code;
    try {
        auto computing = ZarnTrustWebsiteLoginCodeEngine::shared().currentCodeForAccount(m_accountId, now);
        code = co_await std::move(computing);
    } catch (...) {
        // No secret (the random source failed): the code stays as shown; the next tick tries again.
        co_return;
    }
    // Refreshes can overlap and finish after close(), so a late result is dropped before it
    // touches the state or the relay.
    if (!self || !m_open)
        co_return;
    if (code != m_code || remaining != m_remainingSeconds) {
        m_code = code;
        m_remainingSeconds = remaining;
        Q_EMIT changed();
    }
    const qint64 window = ZarnTrustWebsiteLoginCodeEngine::step(now);
    // The step is stored before the call, so later ticks in the same window do not register again.
    // The expiry passed is the window's end: with 30-second steps, window 100 gives 100 * 30 + 30
    // = 3030.
    if (window != m_registeredStep) {
        m_registeredStep = window;
        // Not awaited: a lost registration only means the site cannot use this window's code.
        m_client->registerActiveTrustCode(m_accountId, code, window * ZarnTrustWebsiteLoginCodeEngine::kStepSeconds
                                                                 + ZarnTrustWebsiteLoginCodeEngine::kStepSeconds,
                                          window, m_username);
    }
    // With one tick a second this polls about every two seconds: at 30 remaining, not at 29, again
    // at 28. An open approval pauses it.
    if (!m_approvalOpen && remaining % 2 == 0)
        pollPendingTrustCodeApprovals();
}

// Takes a pending code sign-in from the relay, asks the user and sends the answer back.
// m_approvalOpen spans the prompt and the reply, so one request is handled at a time.
QCoro::Task<void> ZarnQrWebsiteLoginController::pollPendingTrustCodeApprovals()
{
    if (m_approvalOpen || !m_open)
        co_return;
    QPointer<ZarnQrWebsiteLoginController> self(this);
    auto fetching = m_client->fetchPendingTrustCodeRequests(m_accountId);
    const std::vector<Json> pending = co_await std::move(fetching);
    if (!self || !m_open || pending.empty())
        co_return;
    // Only the first; one behind it waits until this one is gone from the relay.
    const Json request = pending.front();
    const QString requestId = requestText(request, "requestId");
    // m_approvalOpen is tested a second time because two polls can be waiting on the relay
    // together, and the other may have opened its prompt first.
    if (requestId.isEmpty() || m_handledRequestIds.contains(requestId) || m_approvalOpen)
        co_return;
    // Recorded before the prompt opens: the relay may list the same request again in later polls,
    // and the user must not be asked twice.
    m_handledRequestIds.insert(requestId);
    m_approvalOpen = true;
    Q_EMIT changed();
    try {
        QString origin = requestText(request, "origin");
        // A request that names no origin is shown under the configured website's own.
        if (origin.isEmpty())
            origin = ZarnWebsiteQrConfig::current().webOrigin();
        // Without a prompt handler the answer stays no.
        bool approved = false;
        if (m_codePrompt) {
            auto asking = m_codePrompt(CodePrompt{origin, m_username});
            approved = co_await std::move(asking);
        }
        if (!self)
            co_return;
        // Closed while the question was open: even a yes is not sent. The flag is still released,
        // or polling would stay off after the next open().
        if (!m_open) {
            m_approvalOpen = false;
            co_return;
        }
        // A refusal is sent too, not just a yes.
        auto answering = m_client->respondToTrustCodeRequest(m_accountId, approved, requestId);
        const bool sent = co_await std::move(answering);
        if (!self)
            co_return;
        if (!m_open) {
            m_approvalOpen = false;
            co_return;
        }
        if (approved && sent)
            setBanner(kCodeApproved, {origin}, false);
        else if (approved)
            setBanner(kCodeNotSent, {}, true);
        else
            setBanner(kCodeRejected, {}, false);
        m_approvalOpen = false;
        Q_EMIT changed();
    } catch (...) {
        // Releases the flag before the exception goes on; otherwise polling would stop for good.
        if (self) {
            m_approvalOpen = false;
            Q_EMIT changed();
        }
        throw;
    }
}

// The shared path for QR texts. Empty input, input during a running scan and input too soon after
// the last accepted one are dropped without a banner.
QCoro::Task<void> ZarnQrWebsiteLoginController::processScannedQr(QString input)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || m_busy)
        co_return;
    const qint64 monoUs = Platform::clock().monotonicUs();
    // After a scan accepted at 5,000,000 µs, one at 6,100,000 is dropped and one at 6,200,000
    // passes. The monotonic clock keeps this independent of changes to the wall clock.
    if (m_lastScanAtUs && monoUs - *m_lastScanAtUs < kDebounceUs)
        co_return;
    // Set for accepted input alone, so a run of dropped repeats does not prolong the wait.
    m_lastScanAtUs = monoUs;
    m_busy = true;
    m_banner.reset();
    Q_EMIT changed();

    QPointer<ZarnQrWebsiteLoginController> self(this);
    // Whatever happens below, the page takes input again.
    struct Finish {
        // The destructor runs on each co_return and on exceptions. Its changed() is also what
        // makes the banners set below appear. It keeps its own QPointer because the controller may
        // be gone by then.
        QPointer<ZarnQrWebsiteLoginController> self;
        ~Finish()
        {
            if (self) {
                self->m_busy = false;
                Q_EMIT self->changed();
            }
        }
    } finish{self};

    // Copied out of the member because the sending below must work after the controller is
    // destroyed.
    ZarnCrossDeviceAccountClient *relay = m_client;
    try {
        const qint64 checkedAt = nowSeconds();
        const ZarnQrPairingPayload payload = ZarnQrPairingPayload::parseQrUri(text, checkedAt);
        const qint64 remaining = payload.expiresAt - checkedAt;
        // A QR expiring at second 1000 and checked at 1000 has 0 left and is refused before the
        // user is asked.
        if (remaining < 1) {
            setBanner(kExpiredBeforeDialog, {}, true);
            co_return;
        }
        bool approved = false;
        if (m_qrPrompt) {
            auto asking = m_qrPrompt(promptFor(payload, m_username, remaining));
            approved = co_await std::move(asking);
        }
        // If the page closed during the dialog, nothing is approved or sent, even after a yes.
        if (!self || !m_open)
            co_return;
        if (!approved) {
            // The pairing id stays unclaimed: the same QR can still be approved in its window.
            setBanner(kRejected, {}, false);
            co_return;
        }
        // The time is read anew and the raw text handed over again, since the dialog may have
        // stayed open past the QR's window. An expiry found here arrives below as
        // QR_PAIRING_EXPIRED.
        auto approving = ZarnQrPairingCoordinator::shared().approveWebsiteQrLoginOnMobile(m_accountId, nowSeconds(), text, m_username);
        const ZarnWebsiteQrSession session = co_await std::move(approving);
        // The session now exists locally and its pairing id is used up, so there is no test for a
        // closed page until the relay was told and a failure is marked.
        auto sending = relay->approveQrWebsiteLogin(session.accountId, session.deviceLabel, session.envelopeJson, session.origin,
                                                    session.pairingId, session.sessionId, session.username);
        const bool sent = co_await std::move(sending);
        if (!sent)
            relayMarks().notDelivered.insert(session.sessionId);
        if (!self || !m_open)
            co_return;
        // Emitted when the relay was not reached as well: the single-use pairing id is spent, so
        // the text in the field is of no further use.
        Q_EMIT qrTextConsumed();
        if (sent)
            setBanner(kApprovedSent, {session.origin}, false);
        else
            setBanner(kApprovedNotSent, {relay->candidateBaseUrls().join(QStringLiteral(", "))}, true);
    } catch (const ZarnQrPairingError &e) {
        if (!self || !m_open)
            co_return;
        // Tested before the kind, so this refusal gets its own message instead of the general
        // invalid-QR one.
        if (e.code() == QLatin1String("UNSAFE_TEXT_IN_QR_PAYLOAD"))
            setBanner(kUnsafeQrText, {}, true);
        else if (e.kind() == ZarnQrPairingError::Kind::Format)
            setBanner(kInvalidQr, {}, true);
        else if (e.code() == QLatin1String("QR_PAIRING_EXPIRED"))
            setBanner(kExpired, {}, true);
        else if (e.code() == QLatin1String("QR_PAIRING_ALREADY_USED"))
            setBanner(kAlreadyUsed, {}, true);
        else
            setBanner(kOtherStateError, {e.code()}, true);
    } catch (const nlohmann::json::exception &) {
        // Malformed JSON in the QR.
        if (self && m_open)
            setBanner(kInvalidQr, {}, true);
    }
}

QCoro::Task<void> ZarnQrWebsiteLoginController::pasteFromClipboard()
{
    const QString text = Platform::clipboard().text().trimmed();
    if (text.isEmpty()) {
        setBanner(kClipboardEmpty, {}, true);
        Q_EMIT changed();
        co_return;
    }
    // Emitted before processing, so the field shows the pasted text even when the scan is then
    // dropped as busy or too soon.
    Q_EMIT qrTextPasted(text);
    auto processing = processScannedQr(text);
    co_await std::move(processing);
}

void ZarnQrWebsiteLoginController::setFilePickerMessenger(engine::BinaryMessenger *messenger)
{
    m_picker = std::make_unique<FilePickerClient>(messenger);
}

// Picks a file, has it read and passes the text on. m_readingImage covers picking and reading;
// from then on m_busy takes over in processScannedQr.
QCoro::Task<void> ZarnQrWebsiteLoginController::processImageFile()
{
    if (m_busy || m_readingImage)
        co_return;
    if (!m_picker)
        m_picker = std::make_unique<FilePickerClient>();
    QPointer<ZarnQrWebsiteLoginController> self(this);
    m_readingImage = true;
    m_banner.reset();
    Q_EMIT changed();
    auto picking = m_picker->pickFile(zarnTr(QString::fromUtf8("QR Görüntüsü Seç")), imageExtensions());
    const FilePickResult picked = co_await std::move(picking);
    if (!self)
        co_return;
    // Left empty, without text or error, this stands for a cancelled pick, which ends below
    // without a banner.
    ImageOutcome outcome;
    if (picked.kind == FilePickResult::Kind::picked && m_imageReader) {
        auto reading = m_imageReader(picked.path);
        outcome = co_await std::move(reading);
        if (!self)
            co_return;
    } else if (picked.kind != FilePickResult::Kind::cancelled) {
        // Reached for a failed pick and also for a picked file when no image reader was set.
        outcome.error = QString::fromUtf8(kImageUnreadable);
    }
    // Cleared before the m_open test, so that a page closed meanwhile can read pictures again once
    // reopened.
    m_readingImage = false;
    if (!m_open)
        co_return;
    if (!outcome.text) {
        if (!outcome.error.isEmpty())
            setBanner(outcome.error, {}, true);
        Q_EMIT changed();
        co_return;
    }
    const QString text = outcome.text->trimmed();
    Q_EMIT qrTextPasted(text);
    Q_EMIT changed();
    auto processing = processScannedQr(text);
    co_await std::move(processing);
}

void ZarnQrWebsiteLoginController::copyCode()
{
    // Copies the code as it is, "123456", without the space displayCode() adds.
    Platform::clipboard().setText(m_code);
    setBanner(kCodeCopied, {}, false);
    Q_EMIT changed();
}

QList<ZarnWebsiteQrSession> ZarnQrWebsiteLoginController::sessions() const
{
    return ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(m_accountId, true);
}

int ZarnQrWebsiteLoginController::activeSessionCount() const
{
    return int(ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(m_accountId, false).size());
}

// The order is the precedence: a retry under way hides the earlier failure, and a failed close
// hides the older mark of a lost approval.
ZarnQrWebsiteLoginController::SessionRelayState ZarnQrWebsiteLoginController::relayState(const QString &sessionId) const
{
    if (m_closing.contains(sessionId))
        return SessionRelayState::closing;
    if (relayMarks().closeFailed.contains(sessionId))
        return SessionRelayState::closeFailed;
    if (relayMarks().notDelivered.contains(sessionId))
        return SessionRelayState::notDelivered;
    return SessionRelayState::synced;
}

// The id is taken by value because the coroutine outlives the caller's string. A second request
// while the first is waiting is ignored.
QCoro::Task<void> ZarnQrWebsiteLoginController::closeSession(QString sessionId)
{
    if (m_closing.contains(sessionId))
        co_return;
    std::optional<ZarnWebsiteQrSession> found;
    // Searches this account's sessions alone, so a foreign, unknown or already revoked id ends
    // here without a relay call.
    for (const auto &s : sessions())
        if (s.sessionId == sessionId && !s.revoked)
            found = s;
    if (!found)
        co_return;
    QPointer<ZarnQrWebsiteLoginController> self(this);
    m_closing.insert(sessionId);
    Q_EMIT changed();
    // Also for an approval marked as not delivered: its answer may have been lost on
    // the way back while the relay holds the session.
    auto revoking = m_client->revokeConnectedWebsiteSession(sessionId);
    const bool closed = co_await std::move(revoking);
    // The outcome is recorded before the controller is tested, so it holds even if the page is
    // gone. Success clears both marks; failure keeps the session active for a retry.
    if (closed) {
        ZarnQrPairingCoordinator::shared().revokeWebsiteSession(sessionId);
        relayMarks().closeFailed.remove(sessionId);
        relayMarks().notDelivered.remove(sessionId);
    } else {
        relayMarks().closeFailed.insert(sessionId);
    }
    if (!self)
        co_return;
    // Done whether or not the page is open; an id left in the set would block later attempts to
    // close that session.
    m_closing.remove(sessionId);
    if (m_open) {
        if (closed)
            setBanner(kSessionClosed, {shownOutsideText(found->deviceLabel), found->origin}, false);
        else
            setBanner(kSessionCloseFailed, {shownOutsideText(found->deviceLabel), found->origin}, true);
    }
    Q_EMIT changed();
}

} // namespace zarn
