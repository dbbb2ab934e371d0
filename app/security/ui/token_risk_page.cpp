/*
 * Lets the user pick a demo scenario, shows its details and warnings, and offers to revoke a
 * sample allowance. The page's own controller holds the chosen scenario and the revoked flag. The
 * combo box calls the controller directly, while a revoke first passes through the dialog of
 * askRevoke(). Either way the page is repainted by refresh(), which runs on the controller's
 * changed signal and rebuilds the warning list from scratch.
 */
#include "security/ui/token_risk_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "security/token_risk_controller.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace zarn {
namespace {

// The extra style follows the default colour inside the same rule, so "color: #F97316;" overrides
// #E2E8F0, while "font-weight: bold;" leaves it in force.
QLabel *label(const QString &text, QWidget *parent, const QString &key, const QString &style = {})
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(key);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("QLabel { color: #E2E8F0; %1 }").arg(style));
    return l;
}

} // namespace

TokenRiskPage::TokenRiskPage(QWidget *parent) : QWidget(parent), m_controller(new ZarnTokenRiskController(this))
{
    setObjectName(QStringLiteral("token-risk-page"));
    setAccessibleName(QStringLiteral("ZARN Token Risk Page"));
    setStyleSheet(QStringLiteral("QWidget#token-risk-page { background: #0B1120; }"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new ZarnAppBar(this, QStringLiteral("Token risk merkezi · DEMO")));
    auto *notice = new QFrame(this);
    notice->setObjectName(QStringLiteral("token-risk-notice-card"));
    notice->setStyleSheet(QStringLiteral("QFrame#token-risk-notice-card { border: 1px solid #F97316; border-radius: 12px; }"));
    auto *noticeLayout = new QVBoxLayout(notice);
    noticeLayout->addWidget(label(zarnTr(QStringLiteral("YALNIZCA DEMO: Bu senaryolar uydurma verilerdir. Canlı sözleşme, honeypot, "
                                                        "likidite veya izin taraması yapılmaz. Doğrulanamayan token otomatik güvenli "
                                                        "sayılmaz.")),
                                  notice, QStringLiteral("token-risk-notice"), QStringLiteral("color: #F97316;")));
    layout->addWidget(notice);
    layout->addWidget(label(zarnTr(QStringLiteral("Risk senaryosu")), this, QStringLiteral("token-risk-scenario-label")));
    m_scenario = new QComboBox(this);
    m_scenario->setObjectName(QStringLiteral("token-risk-scenario-dropdown"));
    // Entries go in by the order of scenarios(), which makes the combo index the scenario index:
    // select() receives it and selectedIndex() is written back to it. Sorting or filtering the
    // entries here would break that match.
    for (const auto &s : ZarnTokenRiskController::scenarios())
        m_scenario->addItem(zarnTr(s.menuLabel));
    // activated fires only when the user picks an entry, not on setCurrentIndex(). That lets
    // refresh() set the index without calling select() again; with currentIndexChanged it would
    // feed back.
    connect(m_scenario, &QComboBox::activated, m_controller, &ZarnTokenRiskController::select);
    layout->addWidget(m_scenario);
    m_details = label(QString(), this, QStringLiteral("token-risk-details"));
    // Makes the text selectable with the mouse, so the identifier and contract can be copied.
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_details);
    m_router = label(QString(), this, QStringLiteral("token-risk-router-line"));
    layout->addWidget(m_router);
    // Holds only warning labels, so refresh() can empty it completely without touching the rest of
    // the page.
    m_warnings = new QVBoxLayout;
    layout->addLayout(m_warnings);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addWidget(label(zarnTr(QStringLiteral("Örnek harcama izni (allowance)")), this,
                            QStringLiteral("token-risk-allowance-heading"), QStringLiteral("font-weight: bold;")));
    m_allowance = label(QString(), this, QStringLiteral("token-risk-allowance-status"));
    layout->addWidget(m_allowance);
    // Starts without a callback; refresh() attaches askRevoke() as long as the allowance is not
    // revoked.
    m_revoke = new ZarnGlassButton(QStringLiteral("İzni iptal et (DEMO)"), QStringLiteral("block"), {}, 46, this);
    m_revoke->setObjectName(QStringLiteral("token-risk-revoke-button"));
    layout->addWidget(m_revoke);
    layout->addWidget(label(zarnTr(QStringLiteral("Bu ekran hiçbir gerçek tokena güvenli sertifikası vermez. Gerçek zincir analizi "
                                                  "yapılmadan takas izni açılmaz.")),
                            this, QStringLiteral("token-risk-closing-note"), QStringLiteral("color: #94A3B8;")));
    layout->addStretch();
    // Connected and painted last, because refresh() uses every widget created above.
    connect(m_controller, &ZarnTokenRiskController::changed, this, &TokenRiskPage::refresh);
    refresh();
}

void TokenRiskPage::refresh()
{
    const auto &s = m_controller->selected();
    m_scenario->setCurrentIndex(m_controller->selectedIndex());
    m_details->setText(zarnTrf(QStringLiteral("Kimlik: {0}\nAğ: {1}\nÖrnek sözleşme: {2}"),
                               {s.report.assetId, s.report.chainLabel, s.report.contract}));
    const bool unsafe = s.report.unsafe();
    m_router->setText(zarnTr(m_controller->routerLine()));
    // There are just two colours, red for an unsafe report and orange for all others. No scenario
    // is shown in green, in line with the notice that an unverified token does not count as safe.
    m_router->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: %1; }").arg(unsafe ? "#EF4444" : "#F97316"));
    // takeAt() only detaches an entry and returns null once the layout is empty. The label still
    // belongs to the page and the item to nobody, so both are deleted here; otherwise old warnings
    // would stay on screen beneath the new ones.
    while (QLayoutItem *item = m_warnings->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList warnings = s.report.warnings();
    // Numbering restarts on each refresh: three warnings are named token-risk-warning-0 to
    // token-risk-warning-2. With no warnings the area stays empty.
    for (int i = 0; i < warnings.size(); ++i)
        m_warnings->addWidget(label(QStringLiteral("⚠ ") + zarnTr(warnings[i]), this, QStringLiteral("token-risk-warning-%1").arg(i),
                                    QStringLiteral("color: #F97316;")));
    const bool revoked = m_controller->revoked();
    m_allowance->setText(revoked ? zarnTr(QStringLiteral("Demo izin iptal edildi"))
                                 : zarnTr(QStringLiteral("SINIRSIZ demo izin — gerçek izin değildir")));
    // Once revoked, the button gets an empty callback, so the dialog cannot be opened from it
    // again.
    m_revoke->setOnTap(revoked ? ZarnKitButton::Callback() : ZarnKitButton::Callback([this] { askRevoke(); }));
}

// Asks before revoking. open() returns at once, so the answer arrives through the accepted signal
// and not as a return value.
void TokenRiskPage::askRevoke()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("token-risk-revoke-dialog"));
    dialog->setModal(true);
    // The dialog deletes itself after closing, by way of the event loop, so the button whose
    // callback closed it lives until that callback has returned. m_dialog is a QPointer and turns
    // null on deletion.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(zarnTr(QStringLiteral("Demo revoke onayı")));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label(zarnTr(QStringLiteral("Demo revoke onayı")), dialog, QStringLiteral("token-risk-revoke-title"),
                            QStringLiteral("font-weight: bold;")));
    layout->addWidget(label(zarnTr(QStringLiteral("Sadece bu ekrandaki örnek izin kapatılır. Gerçek blockchain işlemi, imza veya "
                                                  "cüzdan değişikliği yok.")),
                            dialog, QStringLiteral("token-risk-revoke-text")));
    auto *buttons = new QHBoxLayout;
    // Holding the raw dialog pointer is enough here, because the button is the dialog's child and
    // cannot outlive it. Rejecting has no handler: the allowance simply stays as it was.
    auto *cancel = new ZarnGlassButton(QStringLiteral("Vazgeç"), {}, [dialog] { dialog->reject(); }, 46, dialog);
    cancel->setObjectName(QStringLiteral("token-risk-revoke-cancel"));
    auto *confirm = new ZarnGlowButton(QStringLiteral("Demo iptal"), {}, [dialog] { dialog->accept(); }, 46, dialog);
    confirm->setObjectName(QStringLiteral("token-risk-revoke-confirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QPointer<TokenRiskPage> self(this);
    // With the page as context the connection ends when the page goes; the QPointer checks the
    // same thing again inside the callback. Only acceptance reaches revoke(), and the new status
    // appears when changed runs refresh().
    connect(dialog, &QDialog::accepted, this, [self] {
        if (self)
            self->m_controller->revoke();
    });
    // Stored before opening, so revokeDialog() already returns the dialog when it becomes visible.
    m_dialog = dialog;
    dialog->open();
}

} // namespace zarn
