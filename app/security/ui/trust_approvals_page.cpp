/*
 * Lists pending approval requests with approve and reject buttons, lists settled ones below, and
 * asks for an authenticator code when the controller wants one. The controller owns the requests
 * and takes the decisions; its changed signal runs refresh(), and codeRequested opens the code
 * dialog. On each refresh the cards are matched to the requests by key: known cards are kept and
 * updated, new ones are made, and the remaining ones dropped. The controller is opened at the end
 * of the constructor and closed when the page closes or is destroyed.
 */
#include "security/ui/trust_approvals_page.h"

#include "accounts/ui/totp_authenticator_page.h"
#include "frame/kit/app_bar.h"
#include "frame/kit/layout_tools.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/shown_text.h"
#include "security/trust_approvals_controller.h"
#include "wallet/ui/page_style.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace zarn {

namespace {

constexpr int kMaxContentWidth = kZarnReadableWidth;

// The Turkish source text is itself the lookup key for translation, so changing a literal at a
// call site also changes the key.
QString tr8(const char *turkish) { return zarnTr(QString::fromUtf8(turkish)); }

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel *paragraph(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel *badge(const QString &text, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 8px; padding: 2px 8px; }").arg(color));
    return label;
}

// Matches the exact upper-case status. Anything not listed falls through to cyan, so an unknown
// status still gets a readable badge.
QString statusColor(const QString &status)
{
    if (status == QLatin1String("PENDING_MOBILE_APPROVAL"))
        return QStringLiteral("#F59E0B");
    if (status == QLatin1String("APPROVED"))
        return QStringLiteral("#22C55E");
    if (status == QLatin1String("REJECTED"))
        return QStringLiteral("#EF4444");
    if (status == QLatin1String("EXPIRED"))
        return QStringLiteral("#8FA3BF");
    return QStringLiteral("#22D3EE");
}

// Only approved and rejected have icons of their own; expired and any other status share
// timer_off. Used for history cards only, as pending cards show the scope's icon.
QString statusIcon(const QString &status)
{
    if (status == QLatin1String("APPROVED"))
        return QStringLiteral("check_circle");
    if (status == QLatin1String("REJECTED"))
        return QStringLiteral("cancel");
    return QStringLiteral("timer_off");
}

ZarnGlassCard *card(QWidget *content, const QString &objectName, QWidget *parent)
{
    return ZarnGlassCard::plain(content, objectName, parent);
}

} // namespace

// The controller is a child of the page. The TOTP engine and the biometric gate are optional: a
// null pointer leaves whatever the controller already has in place.
ZarnTrustApprovalsPage::ZarnTrustApprovalsPage(QString accountId, QString username, ZarnCrossDeviceAccountClient *syncClient,
                                               QWidget *parent, std::shared_ptr<ZarnTotpAuthenticatorEngine> totp,
                                               std::shared_ptr<VaultBiometricGate> biometric)
    : QWidget(parent),
      m_controller(new ZarnTrustApprovalsController(std::move(accountId), std::move(username), syncClient, this))
{
    // Both replacements are made before open() at the end of the constructor, so the controller
    // starts work with the engines it was given.
    if (totp)
        m_controller->setTotpEngine(std::move(totp));
    if (biometric)
        m_controller->setBiometricGate(std::move(biometric));
    setObjectName(QStringLiteral("trust-approvals-page"));
    setAccessibleName(QStringLiteral("ZARN Trust Approvals Page"));
    setWindowTitle(tr8("ZARN TRUST Onay İstekleri"));
    page_style::applyDarkBackground(this);

    auto *outer = new QVBoxLayout(this);
    auto *bar = new ZarnAppBar(this, QStringLiteral("ZARN TRUST Onay İstekleri"));
    QToolButton *refreshButton = zarnIconButton(this, QStringLiteral("trust-approvals-refresh-btn"), tr8("Yenile"),
                                                QStringLiteral("refresh"), QStringLiteral("⟳"));
    bar->addTrailing(refreshButton);
    outer->addWidget(bar);
    connect(refreshButton, &QToolButton::clicked, this, [this] { m_controller->refresh(false); });

    // The helper returns the column inside the scroll area; its parent widget is the scrolled
    // content, which must parent the widgets below so that they scroll along.
    QVBoxLayout *column = zarnAddScrollingColumn(outer, this, kMaxContentWidth);
    QWidget *content = column->parentWidget();

    auto *notice = paragraph(tr8("Normal QR girişi tek başına Güvenli Kasa açma yetkisi vermez. İnternet sitesinden gelen kasa "
                                 "açma istekleri burada onaylanmadan kasa açılmaz."),
                             content);
    notice->setObjectName(QStringLiteral("trust-approvals-security-notice"));
    notice->setStyleSheet(QStringLiteral("QLabel { color: #F59E0B; border: 1px solid #F59E0B; border-radius: 10px; padding: 10px; }"));
    column->addWidget(notice);

    // Stays hidden until the controller has a result message; refresh() sets its text and colour.
    m_banner = paragraph(QString(), content);
    m_banner->setObjectName(QStringLiteral("trust-approvals-result-banner"));
    m_banner->hide();
    column->addWidget(m_banner);

    column->addWidget(heading(tr8("Bekleyen Onay İstekleri"), content));
    m_spinner = new QProgressBar(content);
    m_spinner->setObjectName(QStringLiteral("trust-approvals-loading"));
    // An empty range of 0 to 0 puts the bar in its busy mode, with movement but no percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumHeight(6);
    column->addWidget(m_spinner);
    // The box holds cards and nothing else, so a card's position in this layout equals its
    // request's index. rebuildPending() depends on that, which is why the empty notice is a
    // sibling outside the box.
    m_pendingBox = new QWidget(content);
    m_pendingLayout = new QVBoxLayout(m_pendingBox);
    m_pendingLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pendingBox);
    m_emptyPending = paragraph(tr8("Bekleyen onay isteği bulunmuyor."), content);
    m_emptyPending->setObjectName(QStringLiteral("trust-approvals-empty-pending"));
    column->addWidget(m_emptyPending);

    column->addWidget(heading(tr8("Geçmiş Onay İstekleri"), content));
    m_historyBox = new QWidget(content);
    m_historyLayout = new QVBoxLayout(m_historyBox);
    m_historyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_historyBox);
    m_emptyHistory = paragraph(tr8("Henüz sonuçlanmış onay isteği yok."), content);
    m_emptyHistory->setObjectName(QStringLiteral("trust-approvals-empty-history"));
    column->addWidget(m_emptyHistory);
    column->addStretch();

    // Connect first, paint once, then open: signals sent from within open() find both handlers
    // attached and all widgets built.
    connect(m_controller, &ZarnTrustApprovalsController::changed, this, &ZarnTrustApprovalsPage::refresh);
    connect(m_controller, &ZarnTrustApprovalsController::codeRequested, this, &ZarnTrustApprovalsPage::openCodeDialog);
    refresh();
    m_controller->open();
}

// The controller is still alive here, since child objects are deleted only later, in the base
// class destructor. A page that was closed and then destroyed calls close() twice, so that call
// has to bear repetition.
ZarnTrustApprovalsPage::~ZarnTrustApprovalsPage() { m_controller->close(); }

// Closing a widget does not necessarily destroy it, so waiting for the destructor could leave the
// controller running behind a hidden page.
void ZarnTrustApprovalsPage::closeEvent(QCloseEvent *event)
{
    m_controller->close();
    QWidget::closeEvent(event);
}

// Runs on every change in the controller and may come often, so the lists are updated in place and
// not rebuilt; otherwise a button could vanish under the pointer or lose focus.
void ZarnTrustApprovalsPage::refresh()
{
    if (const auto message = m_controller->resultMessage()) {
        m_banner->setText(zarnTr(*message));
        const QString color = m_controller->resultIsError() ? QStringLiteral("#EF4444") : QStringLiteral("#22C55E");
        m_banner->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 10px; padding: 10px; }").arg(color));
        m_banner->show();
    } else {
        m_banner->hide();
    }
    m_spinner->setVisible(m_controller->loading());
    rebuildPending();
    rebuildHistory();
}

namespace {

using Json = nlohmann::ordered_json;

// What makes a card: a request whose id, status or scope changes gets a new one.
// Requests alike in all three (several without an id) are told apart by their order.
QStringList cardKeys(const std::vector<Json> &requests)
{
    QStringList keys;
    // Counts how often each id, status and scope combination has come up so far in this list.
    std::map<QString, int> seen;
    // A separator keeps neighbouring fields apart: without it "a" + "bc" and "ab" + "c" would give
    // the same key.
    const QChar sep(0x1F);
    for (const Json &request : requests) {
        // Scope is upper-cased, so a change of letter case alone does not cost a request its card.
        const QString base = ZarnTrustApprovalsController::requestId(request) + sep + ZarnTrustApprovalsController::status(request)
                             + sep + ZarnTrustApprovalsController::scope(request).toUpper();
        // seen[base] starts at 0 and is raised after use. Two requests alike in all three fields
        // end in 0 and 1, so keys are unique within one list.
        keys << base + sep + QString::number(seen[base]++);
    }
    return keys;
}

// Leaves an unchanged label alone, which saves a repaint and keeps frequent refreshes cheap. A
// null label is skipped.
void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label && label->text() != text)
        label->setText(text);
}

// Moves a kept card to its place without taking it off the page (focus stays).
void placeAt(QVBoxLayout *layout, QWidget *card, int index)
{
    // indexOf() gives -1 for a card not yet in the layout, so new cards always go on to the
    // insertion. To turn [A, B] into [B, A], placing B at 0 moves it, and A is then found at 1
    // already and left alone.
    if (layout->indexOf(card) == index)
        return;
    layout->removeWidget(card);
    layout->insertWidget(index, card);
}

// Off the page at once, freed later: its button may be the one being clicked.
void dropCard(QVBoxLayout *layout, QWidget *card)
{
    // Unparenting also takes the card out of lookups by object name under the page, so a
    // replacement with the same name is not confused with the one awaiting deletion.
    layout->removeWidget(card);
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
}

// Serves pending and history cards alike, needing only their key and card members. Entries whose
// card pointer was cleared, because the current pass has already taken them, do not match.
template<typename Card>
typename std::vector<Card>::iterator findCard(std::vector<Card> &cards, const QString &key)
{
    return std::find_if(cards.begin(), cards.end(), [&key](const Card &c) { return c.card && c.key == key; });
}

} // namespace

// Builds only what the key fixes, such as scope heading and object names. Texts that can change,
// the button callbacks, the place in the layout and showing the card are left to rebuildPending(),
// so new and kept cards go through the same update.
ZarnTrustApprovalsPage::PendingCard ZarnTrustApprovalsPage::makePendingCard(const QString &key, const QString &id, const QString &scope)
{
    PendingCard c;
    c.key = key;
    // Created without a parent, because card() below hands it to the glass card as its content.
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    auto *head = new QHBoxLayout;
    head->addWidget(new ZarnIconBadge(ZarnTrustApprovalsController::scopeIcon(scope), 36, {}, inner));
    head->addWidget(heading(zarnTr(ZarnTrustApprovalsController::scopeLabel(scope)), inner), 1);
    head->addWidget(badge(zarnTr(QStringLiteral("Bekliyor")), QStringLiteral("#F59E0B"), inner));
    layout->addLayout(head);
    c.source = paragraph(QString(), inner);
    c.source->setObjectName(QStringLiteral("vault-approval-source-") + id);
    layout->addWidget(c.source);
    c.summary = paragraph(QString(), inner);
    c.summary->setObjectName(QStringLiteral("vault-approval-summary-") + id);
    layout->addWidget(c.summary);
    c.remaining = new QLabel(inner);
    c.remaining->setObjectName(QStringLiteral("vault-approval-remaining-") + id);
    layout->addWidget(c.remaining);
    auto *buttons = new QHBoxLayout;
    c.reject = new ZarnGlassButton(QStringLiteral("Reddet"), QStringLiteral("close"), {}, 46, inner);
    c.reject->setObjectName(QStringLiteral("vault-approval-reject-btn-") + id);
    c.approve = new ZarnGlowButton(QStringLiteral("Onayla"), QStringLiteral("check"), {}, 46, inner);
    c.approve->setObjectName(QStringLiteral("vault-approval-approve-btn-") + id);
    buttons->addWidget(c.reject, 1);
    buttons->addWidget(c.approve, 1);
    layout->addLayout(buttons);
    c.card = card(inner, QStringLiteral("vault-approval-pending-card-") + id, m_pendingBox);
    return c;
}

// Matches the old cards to the present requests in one pass: take or make a card, update it, put
// it in place, and finally drop whatever was not taken.
void ZarnTrustApprovalsPage::rebuildPending()
{
    const bool loading = m_controller->loading();
    const auto &pending = m_controller->pending();
    m_pendingBox->setVisible(!loading);
    // The empty notice waits until loading is over, so it does not claim there are no requests
    // before the answer is in.
    m_emptyPending->setVisible(!loading && pending.empty());
    // While loading, the box is merely hidden. The cards stay in m_pendingCards and can be taken
    // up again by the next pass.
    if (loading)
        return;
    QPointer<ZarnTrustApprovalsController> controller(m_controller);
    const bool idle = !m_controller->busy();
    const QStringList keys = cardKeys(pending);
    std::vector<PendingCard> next;
    next.reserve(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Json &request = pending[i];
        const QString id = ZarnTrustApprovalsController::requestId(request);
        const auto found = findCard(m_pendingCards, keys[int(i)]);
        const bool kept = found != m_pendingCards.end();
        // A kept card is copied as a set of pointers, so the new entry refers to the same widgets
        // as the old one.
        PendingCard c = kept ? *found : makePendingCard(keys[int(i)], id, ZarnTrustApprovalsController::scope(request));
        if (kept)
            found->card.clear(); // taken: not dropped below
        // The label is the requesting site's own text: drawn as it stands it could make
        // the origin beside it read as another site's.
        setTextIfChanged(c.source, zarnTrf(QString::fromUtf8("Kaynak cihaz: {0} · {1}"),
                                           {shownOutsideText(ZarnTrustApprovalsController::deviceLabel(request)),
                                            shownOutsideText(ZarnTrustApprovalsController::origin(request))}));
        const QString summary = ZarnTrustApprovalsController::operationSummary(request);
        setTextIfChanged(c.summary, summary);
        // An empty summary is hidden, as it would otherwise leave a blank row between source and
        // remaining time.
        c.summary->setVisible(!summary.isEmpty());
        // Seconds are read at the time of this call, so the countdown moves only as often as the
        // controller signals a change. A value of 42 reads "Kalan süre: 42s".
        setTextIfChanged(c.remaining, zarnTrf(QString::fromUtf8("Kalan süre: {0}s"),
                                              {QString::number(ZarnTrustApprovalsController::remainingSeconds(request))}));
        // m_cardsIdle is the idle state the existing cards were last wired for; a difference means
        // their buttons must be switched on or off.
        if (!kept || idle != m_cardsIdle) {
            // The request is captured by value, since the controller's list may change before the
            // tap, and the controller through a QPointer. While the controller is busy the
            // callback is empty, so no second decision can be started.
            c.reject->setOnTap(idle ? ZarnKitButton::Callback([controller, request] {
                if (controller)
                    controller->handleDecision(request, false);
            })
                                    : ZarnKitButton::Callback());
            c.approve->setOnTap(idle ? ZarnKitButton::Callback([controller, request] {
                if (controller)
                    controller->handleDecision(request, true);
            })
                                     : ZarnKitButton::Callback());
        }
        // Requests are handled from index 0 upwards, so everything before this position is already
        // in its final order.
        placeAt(m_pendingLayout, c.card, int(i));
        // A new child of a parent that is already visible stays hidden until shown. Kept cards
        // need no call.
        if (!kept)
            c.card->show();
        next.push_back(c);
    }
    // Entries that still hold a card were matched by no request: it is gone, or its status or
    // scope has changed and a new card took its place.
    for (const PendingCard &old : m_pendingCards)
        if (old.card)
            dropCard(m_pendingLayout, old.card);
    m_pendingCards = std::move(next);
    // Recorded after all cards are wired. The early return during loading skips this, so the value
    // still describes the cards that exist.
    m_cardsIdle = idle;
}

// Status is part of the key, so icon, colour and badge can be fixed here for the card's whole
// life. Only the origin and device line is left for rebuildHistory() to fill.
ZarnTrustApprovalsPage::HistoryCard ZarnTrustApprovalsPage::makeHistoryCard(const QString &key, const QString &id, const QString &scope,
                                                                             const QString &status)
{
    HistoryCard c;
    c.key = key;
    const QString label = ZarnTrustApprovalsController::statusLabel(status);
    const QString color = statusColor(status);
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->addWidget(new ZarnIconBadge(statusIcon(status), 32, QColor(color), inner));
    auto *text = new QVBoxLayout;
    text->addWidget(heading(zarnTr(ZarnTrustApprovalsController::scopeLabel(scope)), inner));
    c.place = paragraph(QString(), inner);
    text->addWidget(c.place);
    row->addLayout(text, 1);
    // When statusLabel() returns the status itself there is no readable label for it, so the raw
    // code is shown without a translation lookup.
    auto *statusBadge = badge(label == status ? status : zarnTr(label), color, inner);
    statusBadge->setObjectName(QStringLiteral("vault-approval-history-status-") + id);
    row->addWidget(statusBadge);
    c.card = card(inner, QStringLiteral("vault-approval-history-card-") + id, m_historyBox);
    return c;
}

// Works like rebuildPending(), but without buttons to wire and without a loading check, so past
// requests stay visible during a reload.
void ZarnTrustApprovalsPage::rebuildHistory()
{
    const auto &history = m_controller->history();
    m_emptyHistory->setVisible(history.empty());
    const QStringList keys = cardKeys(history);
    std::vector<HistoryCard> next;
    next.reserve(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        const Json &request = history[i];
        const auto found = findCard(m_historyCards, keys[int(i)]);
        const bool kept = found != m_historyCards.end();
        HistoryCard c = kept ? *found
                             : makeHistoryCard(keys[int(i)], ZarnTrustApprovalsController::requestId(request),
                                               ZarnTrustApprovalsController::scope(request), ZarnTrustApprovalsController::status(request));
        // Marks the old entry as taken; without this the closing loop would drop the card that has
        // just been reused.
        if (kept)
            found->card.clear();
        // Origin and device label come from outside the app, so both pass through
        // shownOutsideText() before being joined, as on the pending cards.
        setTextIfChanged(c.place, shownOutsideText(ZarnTrustApprovalsController::origin(request)) + QStringLiteral(" · ")
                                      + shownOutsideText(ZarnTrustApprovalsController::deviceLabel(request)));
        placeAt(m_historyLayout, c.card, int(i));
        if (!kept)
            c.card->show();
        next.push_back(c);
    }
    // What is left here has no matching request any more and leaves the page.
    for (const HistoryCard &old : m_historyCards)
        if (old.card)
            dropCard(m_historyLayout, old.card);
    m_historyCards = std::move(next);
}

// Runs on the controller's codeRequested signal. The user's answer goes back either as
// submitCode() or as cancelCode().
void ZarnTrustApprovalsPage::openCodeDialog()
{
    // One dialog at a time: a further request while one is open is ignored, and the open dialog
    // answers for it.
    if (m_codeDialog)
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("vault-approval-code-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(tr8("Onay Doğrulaması"));
    page_style::applyDarkBackground(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(heading(tr8("Onay Doğrulaması"), dialog));
    layout->addWidget(paragraph(
        tr8("Kasa açma isteğini onaylamak için Authenticator uygulamanızdaki 6 haneli kodu girin."), dialog));
    auto *code = new QLineEdit(dialog);
    code->setObjectName(QStringLiteral("vault-approval-code-input"));
    code->setPlaceholderText(tr8("6 haneli Authenticator kodu"));
    ZarnTotpSixDigitInputFormatter::attach(code);
    layout->addWidget(code);
    QPointer<ZarnTrustApprovalsController> controller(m_controller);
    // Tells the callbacks whether the dialog still exists, as it deletes itself after closing.
    QPointer<QDialog> guard(dialog);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new ZarnGlassButton(QString::fromUtf8("Vazgeç"), {}, [guard] {
        if (guard)
            guard->reject();
    }, 46, dialog);
    cancel->setObjectName(QStringLiteral("vault-approval-code-cancel-btn"));
    // The input field is a child of the dialog, so the raw code pointer is valid exactly when
    // guard is; the check must stay ahead of the read.
    auto *confirm = new ZarnGlowButton(QStringLiteral("Onayla"), QStringLiteral("check"), [guard, controller, code] {
        if (!guard || !controller)
            return;
        // The text is copied out before accept() closes the dialog. Accepting also emits finished,
        // which clears m_codeDialog, so if submitCode() leads straight to another code request, a
        // new dialog can open.
        const QString typed = code->text();
        guard->accept();
        controller->submitCode(typed);
    }, 46, dialog);
    confirm->setObjectName(QStringLiteral("vault-approval-code-confirm-btn"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    layout->addLayout(buttons);
    // The cancel button, Escape and closing the window all end in rejected, so each of them tells
    // the controller. Accepting does not emit it, so a submitted code is not followed by a cancel.
    connect(dialog, &QDialog::rejected, this, [controller] {
        if (controller)
            controller->cancelCode();
    });
    // Deletion after closing happens later, in the event loop. Until then the pointer would still
    // be set and the check at the top would swallow a new request, so it is cleared as soon as the
    // dialog finishes.
    connect(dialog, &QDialog::finished, this, [this] { m_codeDialog.clear(); });
    m_codeDialog = dialog;
    dialog->open();
}

} // namespace zarn
