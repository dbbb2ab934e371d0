#include "markets/ui/dynamic_token_listing_page.h"

#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

ZarnDynamicTokenListingPage::ZarnDynamicTokenListingPage(ZarnDynamicTokenListingService &service, LookUp lookUp,
                                                         Create create, QWidget *parent)
    : QWidget(parent), m_service(service), m_lookUp(std::move(lookUp)), m_create(std::move(create))
{
    setObjectName(QStringLiteral("token-listing-page"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(zarnTr(QString::fromUtf8("Testnet Token Oluştur / Listele")), this);
    title->setObjectName(QStringLiteral("token-listing-title"));
    auto *note = new QLabel(zarnTr(QString::fromUtf8("Token listeleme ekranı yakında bu sürümde açılacak.")), this);
    note->setObjectName(QStringLiteral("token-listing-placeholder"));
    note->setWordWrap(true);
    auto *back = new ZarnGlassButton(QString::fromUtf8("Geri"), {}, [this] { Q_EMIT closeRequested(); }, 46, this);
    back->setObjectName(QStringLiteral("token-listing-back"));
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addWidget(back);
    layout->addStretch(1);
}

} // namespace zarn
