/*
 * Picks the widget that serves as the registration screen. An installed factory is asked first; if
 * there is none, or it returns null, the wizard is built on the controller's onboarding object,
 * and without a controller a plain card with a back button is returned. The installed factory is
 * the one piece of state that outlives a call.
 */
#include "signin/ui/register_screen_factory.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/zarn_tr.h"
#include "signin/ui/registration_flow_view.h"
#include "signin/vault_gate_controller.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {
namespace {

ZarnRegisterScreenFactory &installed()
{
    // Built on first use, so a setter called during static start-up finds it ready; the returned
    // reference is what the setter writes through.
    static ZarnRegisterScreenFactory factory;
    return factory;
}

QWidget *standIn(const ZarnRegisterScreenContext &context)
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *title = new QLabel(zarnTr(QStringLiteral("Yeni hesap oluştur")), inner);
    title->setFont(ZarnKitStyle::textFont(20, 800));
    column->addWidget(title);
    auto *note = new QLabel(zarnTr(QStringLiteral("Kayıt sihirbazı bu sürümde henüz yok.")), inner);
    note->setWordWrap(true);
    column->addWidget(note);
    auto *back = new ZarnGlassButton(QStringLiteral("Geri Dön"), QStringLiteral("arrow_back"), context.onBack, 46, inner);
    back->setObjectName(QStringLiteral("reg-back-button"));
    column->addWidget(back);
    return new ZarnGlassCard(inner);
}

} // namespace

// Passing an empty function brings back the built-in choice.
void setZarnRegisterScreenFactory(ZarnRegisterScreenFactory factory) { installed() = std::move(factory); }

QWidget *makeZarnRegisterScreen(const ZarnRegisterScreenContext &context)
{
    if (installed())
        if (QWidget *screen = installed()(context))
            return screen;
    if (context.controller)
        return new ZarnRegistrationFlowView(context.controller->onboarding(), context.biometricAvailable, context.onBack, context.onComplete);
    return standIn(context);
}

} // namespace zarn
