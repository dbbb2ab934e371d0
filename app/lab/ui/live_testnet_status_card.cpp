/*
 * Builds a one-time picture of a lab snapshot: a title row with a badge, a row of facts and a
 * note, all inside a glass card. The constructor does all the work, and no label is updated
 * afterwards. A new language or another snapshot therefore needs a new widget, while the stored
 * snapshot stays readable through its accessor.
 */
#include "lab/ui/live_testnet_status_card.h"

#include "frame/kit/glass_card.h"
#include "frame/kit/icon_badge.h"
#include "frame/l10n/zarn_tr.h"
#include "lab/ui/lab_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

using namespace lab_ui;

// The argument is moved into m_snapshot, so the body must read the member and not the parameter.
ZarnLiveTestnetStatusCard::ZarnLiveTestnetStatusCard(ZarnLiveTestnetSnapshot snapshot, QWidget *parent)
    : QWidget(parent), m_snapshot(std::move(snapshot))
{
    setObjectName(QStringLiteral("live-testnet-card"));
    setAccessibleName(QStringLiteral("ZARN Zarn Live Testnet Status Card"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Starts without a parent and is handed to the glass card at the end, once its rows are
    // complete.
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    // The lab's own fixture, never the test network the wallet uses: said so.
    top->addWidget(new ZarnIconBadge(QStringLiteral("science"), 32, kAmber, inner));
    top->addWidget(text(zarnTr(QStringLiteral("LABORATUVARIN DENEME ZİNCİRİ")), inner, kText, 14, true, QStringLiteral("live-testnet-title")), 1);
    QLabel *badge = text(zarnTr(QStringLiteral("Sabit örnek · canlı değil")), inner, kAmber, 12, true,
                         QStringLiteral("live-testnet-fresh-vs-offline-badge"));
    // Keeps the badge on one line, so its border stays a single compact pill beside the stretching
    // title.
    badge->setWordWrap(false);
    // setStyleSheet replaces the whole sheet, so the border rule is appended to what text() has
    // already set.
    badge->setStyleSheet(badge->styleSheet()
                         + QStringLiteral(" QLabel { border: 1px solid %1; border-radius: 8px; padding: 2px 8px; }")
                               .arg(kAmber.name()));
    top->addWidget(badge, 0, Qt::AlignRight);
    column->addLayout(top);

    auto *facts = new QHBoxLayout;
    facts->addWidget(text(zarnTrf(QStringLiteral("Ağ: {0}"), {m_snapshot.chainId}), inner, kText, 12, false,
                          QStringLiteral("live-testnet-chain-id-text")));
    facts->addWidget(text(zarnTrf(QStringLiteral("Blok Yüksekliği: #{0}"), {QString::number(m_snapshot.blockHeight)}), inner,
                          kText, 12, false, QStringLiteral("live-testnet-block-height-text")));
    facts->addWidget(text(zarnTr(QStringLiteral("Mainnet: KİLİTLİ")), inner, kAmber, 12, true));
    column->addLayout(facts);

    // The #100 is part of this constant sentence; unlike the height above, it does not come from
    // the snapshot.
    column->addWidget(text(zarnTr(QStringLiteral("Sabit snapshot (#100) canlı ilerleyen veri olarak kullanılmaz; canlı fiziksel "
                                                 "düğüm ilerlemesi bekleniyor.")),
                           inner, kGrey, 12));

    ZarnGlassCard::Options options;
    options.wave = false;
    outer->addWidget(new ZarnGlassCard(inner, options, this));
}

} // namespace zarn
