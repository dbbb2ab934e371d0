/*
 * Builds the welcome column from top to bottom: brand hero, an optional card for an unfinished
 * registration, then the three entry buttons. Everything happens in the constructor, and the view
 * keeps no state of its own. Presses leave through copies of the callbacks, so the Callbacks
 * argument needn't outlive construction.
 */
#include "signin/ui/welcome_view.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/icon_badge.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/kit_style.h"
#include "frame/l10n/locale.h"
#include "signin/ui/auth_brand_hero.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn {
namespace {

QString text(const char *key, const QString &fallback) { return ZarnLocale::instance().text(QString::fromLatin1(key), fallback); }

} // namespace

ZarnWelcomeView::ZarnWelcomeView(Callbacks cb, bool hasPendingRegistration, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("zarn-welcome-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The headline is passed as finished text, the subtitle as a function the hero can call again
    // for the current wording.
    column->addWidget(new ZarnAuthBrandHero(168, text("welcome_headline", QStringLiteral("Geleceğe hoş geldiniz.")),
                                            [] { return text("welcome_subtitle", QStringLiteral("Dijital varlıklarınız, sizin kontrolünüzde.")); }, this));

    if (hasPendingRegistration) {
        // Created without a parent: the row layout makes the badge, label and button children of
        // inner, and inner is then handed to the card.
        auto *inner = new QWidget;
        auto *row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new ZarnIconBadge(QStringLiteral("pending_actions"), 36));
        auto *notice = new QLabel(ZarnLocale::instance().t(QStringLiteral("welcome_pending_notice")));
        notice->setObjectName(QStringLiteral("welcome-pending-notice"));
        notice->setWordWrap(true);
        row->addWidget(notice, 1);
        auto *resume = new QPushButton(text("welcome_resume", QStringLiteral("Devam Et")));
        resume->setObjectName(QStringLiteral("welcome-resume-registration-button"));
        resume->setFlat(true);
        resume->setCursor(Qt::PointingHandCursor);
        // The callback is copied into the lambda and tested on the press, so an unset one makes
        // the button do nothing. With this as context, the connection ends with the view.
        QObject::connect(resume, &QPushButton::clicked, this, [f = cb.onResumeRegistration] {
            if (f)
                f();
        });
        row->addWidget(resume);
        auto *card = new ZarnGlassCard(inner, this);
        card->setObjectName(QStringLiteral("welcome-pending-card"));
        column->addWidget(card);
    }

    auto *signIn = new ZarnGlowButton(text("btn_sign_in", QStringLiteral("GİRİŞ YAP")), QStringLiteral("login"), cb.onSignIn, 52, this);
    signIn->setObjectName(QStringLiteral("welcome-login-button"));
    column->addWidget(signIn);
    auto *create = new ZarnGlassButton(text("btn_create_account", QStringLiteral("YENİ HESAP OLUŞTUR")), QStringLiteral("person_add"),
                                       cb.onCreateAccount, 46, this);
    create->setObjectName(QStringLiteral("welcome-register-button"));
    column->addWidget(create);
    auto *recover = new QPushButton(text("btn_recover_wallet", QStringLiteral("Mevcut Cüzdanımı Kurtar")), this);
    recover->setObjectName(QStringLiteral("welcome-recover-button"));
    recover->setFlat(true);
    recover->setCursor(Qt::PointingHandCursor);
    recover->setIcon(QIcon());
    // The colour is set on this button alone, which is a plain flat QPushButton, unlike the two
    // kit buttons above it.
    recover->setStyleSheet(QStringLiteral("color: #22D3EE;"));
    QObject::connect(recover, &QPushButton::clicked, this, [f = cb.onRecoverWallet] {
        if (f)
            f();
    });
    // Centring keeps the button at its own width, and the stretch below takes the spare height so
    // the column stays at the top.
    column->addWidget(recover, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace zarn
