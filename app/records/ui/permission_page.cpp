/*
 * Lets the user rehearse site permissions and see the resulting grants, simulation results and
 * security events. The constructor lays out the form once and connects its inputs so that an edit
 * goes straight into the page state, and the actions are then called on that state without reading
 * the widgets. What varies afterwards is drawn by render(), which runs when the state reports a
 * change or the vault lock flips, and which rebuilds the grant cards and event lines from scratch.
 * Both signals are connected before the log is loaded, so a change reported by the load reaches
 * the screen.
 */
#include "records/ui/permission_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/layout_tools.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "records/record_csv.h"
#include "records/ui/vault_locked_page_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Takes the Turkish source text and translates it here, so callers must not pass text that has
// been through zarnTr() already.
QLabel *heading(const QString &turkish)
{
    auto *label = pageText(zarnTr(turkish), 16);
    label->setStyleSheet(QStringLiteral("color: #E6F1FF; font-weight: bold;"));
    return label;
}

// Adds a caption and an edit to the column and returns the edit for the caller to connect. The
// label is a Turkish source and gets translated; the text is the field's starting value and is
// shown as given. Since the value is set before the caller connects textChanged, filling the field
// does not write back into the state.
QLineEdit *field(QVBoxLayout *column, const QString &label, const QString &name, const QString &text)
{
    column->addWidget(pageText(zarnTr(label), 12));
    auto *edit = new QLineEdit(text);
    edit->setObjectName(name);
    column->addWidget(edit);
    return edit;
}

// Unlike heading() and field(), this expects text that is already translated. The box is returned
// without a parent, and adding it to a layout gives it one.
QCheckBox *checkBox(const QString &text, const QString &name)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("color: #E6F1FF;"));
    return box;
}

// The order here is the order of the boxes on the page. A scope missing from this list gets no
// box, so the user could not select it. The list is built on the first call and shared by
// reference afterwards.
const QList<DemoPermissionScope> &allScopes()
{
    static const QList<DemoPermissionScope> list{DemoPermissionScope::viewAddress, DemoPermissionScope::previewMessage,
                                                 DemoPermissionScope::simulateTransaction};
    return list;
}

} // namespace

// The order matters: the state comes first because the fields start from its values, then the
// frame because it supplies the content column, then the widgets render() touches, and last the
// connections, the first drawing and the log load. The page is the parent of the state, so the
// state goes away with it.
DemoPermissionPage::DemoPermissionPage(ZarnObservableValue<bool> &vaultUnlocked, SecureKeyValueStore store, std::shared_ptr<Clock> clock,
                                       QWidget *parent)
    : QWidget(parent), m_state(new DemoPermissionPageState(vaultUnlocked, std::move(store), std::move(clock), this))
{
    setObjectName(QStringLiteral("permission-page"));
    m_frame = std::make_unique<ZarnVaultLockedPageFrame>(
        this, QStringLiteral("İzin Merkezi · DEMO"), QStringLiteral("ZARN Demo Permission Page"),
        QStringLiteral("Kasa kilitli. Güvenlik kayıtları gizlendi."), QStringLiteral("permission-locked-text"),
        QStringLiteral("Tamamen çevrimdışı. Özel anahtar, kurtarma kelimesi, gerçek RPC, imza ve transfer YOK."));
    QVBoxLayout *c = m_frame->content();

    auto *origin = field(c, QStringLiteral("dApp site adresi (HTTPS)"), QStringLiteral("permission-origin-field"), m_state->origin);
    connect(origin, &QLineEdit::textChanged, this, [this](const QString &t) { m_state->origin = t; });

    c->addWidget(pageText(zarnTr(QStringLiteral("Ağ izni")), 12));
    auto *asset = new QComboBox;
    asset->setObjectName(QStringLiteral("permission-asset"));
    // Filling the empty combo selects its first entry before the signal is connected, so
    // m_state->asset is not written until the selection changes. The state therefore has to start
    // with the same asset that assets() lists first.
    asset->addItems(DemoPermissionManager::assets());
    connect(asset, &QComboBox::currentTextChanged, this, [this](const QString &t) { m_state->asset = t; });
    c->addWidget(asset);

    c->addWidget(heading(QStringLiteral("İzin türleri")));
    for (DemoPermissionScope scope : allScopes()) {
        auto *box = checkBox(zarnTr(scopeLabel(scope)), QStringLiteral("permission-scope-") + scopeMemberName(scope));
        // Set before toggled is connected, so showing the starting selection does not run the
        // handler.
        box->setChecked(m_state->scopes.contains(scope));
        // The scope is captured by value, since the loop variable is gone by the time a box is
        // toggled.
        connect(box, &QCheckBox::toggled, this, [this, scope](bool on) {
            if (on)
                m_state->scopes.insert(scope);
            else
                m_state->scopes.remove(scope);
        });
        c->addWidget(box);
    }

    c->addWidget(pageText(zarnTr(QStringLiteral("İzin süresi")), 12));
    auto *duration = new QComboBox;
    duration->setObjectName(QStringLiteral("permission-duration"));
    // Each entry carries its enum value as an int beside the translated label. Selection goes
    // through that number, so neither the order of the entries nor the language affects which
    // duration is stored.
    for (DemoPermissionDuration d : {DemoPermissionDuration::once, DemoPermissionDuration::session, DemoPermissionDuration::timed})
        duration->addItem(zarnTr(durationLabel(d)), int(d));
    duration->setCurrentIndex(duration->findData(int(m_state->duration)));
    // A combo reports index -1 when nothing is selected. Without the check, itemData(-1) would
    // give an invalid value, toInt() would turn it into 0, and that would be stored as a duration.
    connect(duration, &QComboBox::currentIndexChanged, this, [this, duration](int i) {
        if (i >= 0)
            m_state->duration = DemoPermissionDuration(duration->itemData(i).toInt());
    });
    c->addWidget(duration);

    auto *limit = field(c, QStringLiteral("Demo harcama üst limiti (birim)"), QStringLiteral("permission-limit-field"), m_state->limit);
    connect(limit, &QLineEdit::textChanged, this, [this](const QString &t) { m_state->limit = t; });

    m_explicit = checkBox(zarnTr(QStringLiteral("Bu site, ağ ve seçili izinleri açıkça onaylıyorum")), QStringLiteral("permission-explicit-approval"));
    // This box is tied to the state in both directions: the handler stores the user's choice, and
    // render() sets the box again when the state holds something else.
    connect(m_explicit, &QCheckBox::toggled, this, [this](bool on) { m_state->explicitApproval = on; });
    c->addWidget(m_explicit);
    m_approve = new ZarnGlowButton(QStringLiteral("İzinleri değerlendir ve onayla"), QStringLiteral("verified_user"));
    m_approve->setObjectName(QStringLiteral("permission-approve-button"));
    c->addWidget(m_approve);

    c->addWidget(heading(QStringLiteral("Aktif demo izinleri")));
    auto *grants = new QWidget;
    // The cards get a container of their own, so clearing this layout in render() leaves the rest
    // of the form alone. The events below are kept apart in the same way.
    m_grants = new QVBoxLayout(grants);
    m_grants->setContentsMargins(0, 0, 0, 0);
    c->addWidget(grants);

    c->addWidget(heading(QStringLiteral("Yerel işlem simülasyonu")));
    auto *balance = field(c, QStringLiteral("Örnek bakiye"), QStringLiteral("permission-balance-field"), m_state->balance);
    connect(balance, &QLineEdit::textChanged, this, [this](const QString &t) { m_state->balance = t; });
    auto *amount = field(c, QStringLiteral("Örnek işlem tutarı"), QStringLiteral("permission-amount-field"), m_state->amount);
    connect(amount, &QLineEdit::textChanged, this, [this](const QString &t) { m_state->amount = t; });
    auto *suspicious = checkBox(zarnTr(QStringLiteral("Şüpheli sözleşme senaryosu")), QStringLiteral("permission-suspicious"));
    connect(suspicious, &QCheckBox::toggled, this, [this](bool on) { m_state->suspiciousContract = on; });
    c->addWidget(suspicious);
    auto *unlimited = checkBox(zarnTr(QStringLiteral("Sınırsız harcama yetkisi senaryosu")), QStringLiteral("permission-unlimited"));
    connect(unlimited, &QCheckBox::toggled, this, [this](bool on) { m_state->unlimitedAllowance = on; });
    c->addWidget(unlimited);

    m_revokeAll = new ZarnGlassButton(QStringLiteral("ACİL: Tüm izinleri iptal et"), QStringLiteral("block"));
    m_revokeAll->setObjectName(QStringLiteral("permission-revoke-all"));
    c->addWidget(m_revokeAll);

    m_result = pageText(QString(), 14, true);
    m_result->setObjectName(QStringLiteral("permission-result"));
    c->addWidget(m_result);

    c->addWidget(heading(QStringLiteral("Güvenlik olayları (şifreli kalıcı, en fazla 100)")));
    m_logStatus = pageText(QString(), 12);
    m_logStatus->setObjectName(QStringLiteral("permission-log-status"));
    c->addWidget(m_logStatus);
    auto *events = new QWidget;
    m_events = new QVBoxLayout(events);
    m_events->setContentsMargins(0, 0, 0, 0);
    c->addWidget(events);

    m_frame->finish(QStringLiteral("İzinler yalnızca bu ekran açıkken bellekte tutulur; güvenlik olayları şifreli saklanır. Sayfadan "
                                   "çıkıldığında tüm izinler temizlenir. Bu simülasyon gerçek işlem güvenliği veya bakiye tahmini "
                                   "değildir."));

    // Two sources trigger a redraw: the page state for its own changes, and the lock value itself,
    // which belongs to the caller and can flip while this page is open.
    connect(m_state, &DemoPermissionPageState::changed, this, &DemoPermissionPage::render);
    connect(&vaultUnlocked, &ZarnObservableSignal::changed, this, &DemoPermissionPage::render);
    // Draws once with what the state holds now, so the page is complete before the log load has
    // anything to report.
    render();
    m_state->loadLogs();
}

// Defined here because the header only forward-declares the frame class, and the unique_ptr needs
// the complete type to delete it.
DemoPermissionPage::~DemoPermissionPage() = default;

// Brings the page in line with the state and can be called any number of times. Form fields keep
// their text; the approval box, the buttons' callbacks, the two status lines, the grants and the
// events are set anew.
void DemoPermissionPage::render()
{
    const bool unlocked = m_state->vaultUnlocked();
    m_frame->showUnlocked(unlocked);
    // Actions need both an open vault and a loaded log. With either missing, the buttons below
    // receive an empty callback, so a tap reaches nothing in the state.
    const bool ready = m_state->logsReady() && unlocked;
    // The callbacks hold this guarded pointer instead of the page, so a tap arriving after the
    // state is destroyed does nothing.
    QPointer<DemoPermissionPageState> state = m_state;
    m_approve->setOnTap(ready ? ZarnKitButton::Callback([state] {
        if (state)
            state->approve();
    })
                              : ZarnKitButton::Callback());
    m_revokeAll->setOnTap(ready ? ZarnKitButton::Callback([state] {
        if (state)
            state->revokeAll();
    })
                                : ZarnKitButton::Callback());
    // Follows the state when it changes the approval by itself. The toggled handler then writes
    // the same value back, which alters nothing.
    if (m_explicit->isChecked() != m_state->explicitApproval)
        m_explicit->setChecked(m_state->explicitApproval);
    // The state keeps its lines and the log its entries in Turkish; shown translated.
    m_result->setText(m_state->shownResult().shown());
    m_logStatus->setText(m_state->shownLogStatus().shown());

    zarnClearLayout(m_grants);
    const auto grants = m_state->manager().grants();
    if (grants.isEmpty()) {
        auto *empty = pageText(zarnTr(QStringLiteral("Aktif izin yok")), 13);
        empty->setObjectName(QStringLiteral("permission-grants-empty"));
        m_grants->addWidget(empty);
        // Qt shows a widget added to an already visible parent only on a later pass of the event
        // loop; show() makes it visible at once. The cards and event lines below do the same.
        empty->show();
    }
    for (const auto &grant : grants) {
        auto *body = new QWidget;
        auto *col = new QVBoxLayout(body);
        auto *title = pageText(grant->id + QStringLiteral(" · ") + grant->asset, 14);
        title->setStyleSheet(QStringLiteral("color: #E6F1FF; font-weight: bold;"));
        col->addWidget(title);
        col->addWidget(pageText(zarnTrf(QStringLiteral("{0} · {1} · Limit: {2}"),
                                         QStringList{grant->origin, durationMemberName(grant->duration), record_csv::shortestReal(grant->limit)}),
                                 12));
        QStringList names;
        for (DemoPermissionScope scope : grant->scopes)
            names << scopeMemberName(scope);
        col->addWidget(pageText(names.join(QStringLiteral(", ")), 12));
        // The end line appears only for a grant that has an expiry; the others get a card without
        // it.
        if (grant->expiresAt)
            col->addWidget(pageText(zarnTrf(QStringLiteral("Bitiş: {0}"), QStringList{DemoPermissionPageState::dateText(*grant->expiresAt)}), 12));
        auto *buttons = new QHBoxLayout;
        // A copy of the grant handle for the simulate callback, because the loop reference ends
        // with the iteration while the button stays. Revoking needs no more than the id.
        const auto held = grant;
        auto *revoke = new ZarnGlassButton(QStringLiteral("İzni iptal et"), QStringLiteral("close"),
                                           ready ? ZarnKitButton::Callback([state, id = grant->id] {
                                               if (state)
                                                   state->revoke(id);
                                           })
                                                 : ZarnKitButton::Callback(),
                                           40);
        // The grant id in the object name lets one card's button be found among several.
        revoke->setObjectName(QStringLiteral("permission-grant-revoke-") + grant->id);
        auto *simulate = new ZarnGlassButton(QStringLiteral("İşlemi simüle et"), QStringLiteral("science"),
                                             ready ? ZarnKitButton::Callback([state, held] {
                                                 if (state)
                                                     state->simulate(held);
                                             })
                                                   : ZarnKitButton::Callback(),
                                             40);
        simulate->setObjectName(QStringLiteral("permission-grant-simulate-") + grant->id);
        buttons->addWidget(revoke);
        buttons->addWidget(simulate);
        col->addLayout(buttons);
        ZarnGlassCard::Options options;
        options.wave = false;
        auto *card = new ZarnGlassCard(body, options);
        card->setObjectName(QStringLiteral("permission-grant-card-") + grant->id);
        m_grants->addWidget(card);
        card->show();
    }

    zarnClearLayout(m_events);
    const auto events = m_state->manager().events();
    if (events.isEmpty()) {
        auto *empty = pageText(zarnTr(QStringLiteral("Henüz olay yok")), 12);
        empty->setObjectName(QStringLiteral("permission-events-empty"));
        m_events->addWidget(empty);
        empty->show();
    }
    // Walks the list backwards, so the entry stored last is the top line.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        // A stored detail lists its parts (asset, duration, reasons) with " · ": each
        // part is translated on its own.
        QStringList parts{DemoPermissionPageState::dateText(it->time), zarnTr(it->action)};
        // With the detail "A · B" the line becomes time · action · A · B, where the action, A and
        // B are each looked up separately and the time is left as formatted.
        for (const QString &part : it->detail.split(QStringLiteral(" · ")))
            parts << zarnTr(part);
        auto *line = pageText(parts.join(QStringLiteral(" · ")), 12);
        line->setObjectName(QStringLiteral("permission-event"));
        m_events->addWidget(line);
        line->show();
    }
}

} // namespace zarn
