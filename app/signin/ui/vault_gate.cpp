#include "signin/ui/vault_gate.h"

#include "frame/kit/busy_indicator.h"
#include "frame/kit/theme.h"

#include "frame/kit/transient_notice.h"
#include "frame/l10n/zarn_tr.h"
#include "signin/ui/gate_dialogs.h"
#include "signin/ui/locked_scaffold.h"
#include "signin/ui/register_screen_factory.h"
#include "signin/ui/vault_session_scope.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

VaultGate::VaultGate(Builder builder, QWidget *parent) : VaultGate(std::move(builder), VaultGateServices(), parent) {}

VaultGate::VaultGate(Builder builder, VaultGateServices services, QWidget *parent)
    : QWidget(parent), m_builder(std::move(builder)), m_controller(new VaultGateController(std::move(services), this))
{
    setUp();
}

VaultGate::~VaultGate()
{
    qApp->removeEventFilter(this);
    if (m_approval)
        m_approval->reject();
}

ZarnLockedScaffold *VaultGate::lockedView() const { return m_locked.data(); }

ZarnApprovalDialog *VaultGate::approvalDialog() const { return m_approval.data(); }

ZarnNavigationKey &VaultGate::navigationKey() { return ZarnNavigationKey::shared(); }

void VaultGate::closeProtectedRoutes()
{
    ZarnNavigator *nav = navigationKey().navigator();
    if (!nav)
        return;
    nav->popToFirst();
    // Dialogs the home or its pages opened are windows of their own, not routes.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->reject();
    }
}

void VaultGate::setUp()
{
    setObjectName(QStringLiteral("vault-gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scope = new VaultSessionScope(&m_controller->unlockedNotifier(), this);
    layout->addWidget(m_scope, 1);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("vault-notice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    layout->addWidget(m_notice);
    connect(&m_noticeTimer, &ZarnClockTimer::timeout, m_notice, &QWidget::hide);

    QPointer<VaultGate> self(this);
    m_controller->approvalDialog = [self](ZarnApprovalDialogRequest request) -> QCoro::Task<ZarnApprovalDialogResult> {
        if (!self)
            co_return ZarnApprovalDialogResult{};
        auto asked = ZarnApprovalDialog::ask(std::move(request), self->window(), &self->m_approval);
        auto result = co_await std::move(asked);
        co_return result;
    };
    m_controller->totpPrompt = [self](QString accountId, QString name) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        auto asked = ZarnPostLoginTotpDialog::ask(self->m_controller, std::move(accountId), std::move(name), self->window());
        auto code = co_await std::move(asked);
        co_return code;
    };
    m_controller->notice = [self](QString message) {
        if (self)
            self->showNotice(message);
    };
    connect(m_controller, &VaultGateController::changed, this, &VaultGate::rebuild);
    connect(m_controller, &VaultGateController::locked, this, [this] {
        if (m_approval)
            m_approval->reject();
        closeProtectedRoutes();
        // A notice of the account that just locked must not show over the sign-in screen
        // or over the next account's home.
        ZarnTransientNotice::dismissCurrent(this);
    });
    // Pointer presses, wheel events and key presses anywhere in the application count
    // as activity (pages the home pushes sit above the gate, not inside it): a user who
    // only types is as present as one who clicks. A key that ends in a shortcut (Escape
    // on a page) never arrives as a press; its shortcut check does.
    qApp->installEventFilter(this);
    rebuild();
    m_controller->start();
}

bool VaultGate::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    const bool active = type == QEvent::MouseButtonPress || type == QEvent::Wheel || type == QEvent::KeyPress ||
                        type == QEvent::ShortcutOverride;
    if (active && watched->isWidgetType() && m_controller->unlocked())
        m_controller->activity();
    return QWidget::eventFilter(watched, event);
}

void VaultGate::changeEvent(QEvent *event)
{
    // A language change only rebuilds; the widgets below retranslate themselves.
    if (event->type() == QEvent::LanguageChange && m_locked && !m_controller->unlocked())
        m_locked->rebuildScreen();
    QWidget::changeEvent(event);
}

void VaultGate::showNotice(const QString &message)
{
    // Styled when first shown: a sheet of its own would cost the first screen a parse
    // and a polish for a label it does not show.
    if (m_notice->styleSheet().isEmpty())
        m_notice->setStyleSheet(QStringLiteral("background: #15294A; color: #E6F1FF; border-radius: 10px; padding: 10px;"));
    m_notice->setText(zarnTr(message));
    m_notice->show();
    m_noticeTimer.start(std::chrono::milliseconds(4000));
}

QCoro::Task<bool> VaultGate::confirm(QString title, QString message)
{
    auto approval = m_controller->approve(std::move(title), std::move(message));
    const bool ok = co_await std::move(approval);
    co_return ok;
}

void VaultGate::rebuild()
{
    auto *c = m_controller;
    if (c->loading()) {
        if (!m_scope->content() || m_scope->content()->objectName() != QLatin1String("vault-loading")) {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("vault-loading"));
            auto *column = new QVBoxLayout(page);
            // Drawn without text, so the first frame needs no font set up.
            auto *progress = new ZarnBusyIndicator(page);
            progress->setObjectName(QStringLiteral("vault-loading-indicator"));
            column->addStretch(1);
            column->addWidget(progress, 0, Qt::AlignCenter);
            column->addStretch(1);
            m_scope->setContent(page);
        }
        return;
    }
    // Only the loading page draws the same without the application's style sheet.
    theme::releaseStyleSheet();
    if (c->unlocked()) {
        const QString key = QStringLiteral("vault-home-%1-%2").arg(c->selectedAccountId()).arg(c->homeGeneration());
        if (m_home && key == m_homeKey)
            return;
        auto *shell = new QWidget;
        shell->setObjectName(QStringLiteral("vault-unlocked-shell"));
        auto *column = new QVBoxLayout(shell);
        column->setContentsMargins(0, 0, 0, 0);
        QPointer<VaultGate> self(this);
        ZarnConfirm confirm = [self](QString title, QString message) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            auto asked = self->confirm(std::move(title), std::move(message));
            const bool ok = co_await std::move(asked);
            co_return ok;
        };
        ZarnOnLock onLock = [self](QString reason, QString note) {
            if (self && self->m_controller->unlocked())
                self->m_controller->lock(std::move(reason), std::move(note));
        };
        QWidget *home = m_builder ? m_builder(std::move(confirm), std::move(onLock)) : nullptr;
        if (!home)
            home = new QWidget;
        home->setObjectName(key);
        column->addWidget(home);
        // The shell goes in first: a home built later finds the session scope above it.
        m_scope->setContent(shell);
        m_home = home;
        m_homeKey = key;
        m_locked = nullptr;
        ++m_builds;
        return;
    }
    m_home = nullptr;
    m_homeKey.clear();
    if (!m_locked) {
        QPointer<VaultGate> self(this);
        auto makeRegister = [self]() -> QWidget * {
            if (!self)
                return nullptr;
            auto *c = self->m_controller;
            ZarnRegisterScreenContext context;
            context.controller = c;
            context.biometricAvailable = c->biometricAvailable();
            context.onBack = [c] { c->back(); };
            context.onComplete = [c](VaultAccountMeta account, bool fingerprint) {
                auto done = c->completeRegistration(std::move(account), fingerprint);
                (void)done;
            };
            return makeZarnRegisterScreen(context);
        };
        m_locked = new ZarnLockedScaffold(c, makeRegister);
        m_scope->setContent(m_locked);
        return;
    }
    m_locked->refresh();
}

} // namespace zarn
