/*
 * Builds a static notice page, in which a lock symbol, a bold headline and an explanation stand
 * below the app bar; it creates no address and connects no signals, so the constructor is all
 * there is to it.
 */
#include "wallet/ui/multichain_addresses_page.h"

#include "frame/kit/app_bar.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/page_style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {

MultiChainAddressesPage::MultiChainAddressesPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("multichain-addresses-page"));
    setAccessibleName(QStringLiteral("ZARN Multichain Addresses Page"));
    page_style::applyDarkBackground(this);
    setWindowTitle(zarnTr(QStringLiteral("ZARN X - Coklu Ag Adresleri")));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new ZarnAppBar(this, QStringLiteral("ZARN X - Coklu Ag Adresleri")));
    // This stretch and the one added last share the spare height equally, which keeps the notice
    // vertically centred below the bar.
    layout->addStretch();
    auto *lock = new QLabel(QStringLiteral("🔒"), this);
    QFont lockFont = lock->font();
    // The lock is a text character, so the font's pixel size decides how large it appears.
    lockFont.setPixelSize(56);
    lock->setFont(lockFont);
    lock->setAlignment(Qt::AlignCenter);
    auto *headline = new QLabel(zarnTr(QStringLiteral("Adres olusturma gecici olarak devre disi.")), this);
    headline->setObjectName(QStringLiteral("multichain-addresses-headline"));
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headline->setFont(headlineFont);
    headline->setAlignment(Qt::AlignCenter);
    auto *body = new QLabel(
        zarnTr(QStringLiteral("Bu surum yalnizca guvenlik testleri icindir. Bitcoin, Ethereum, BNB ve Solana icin "
                              "gercek para yatirma adresi sunulmaz. Kullaniciya ozel anahtar olusturma ve kurtarma "
                              "sistemi dogrulanmadan adres uretimi acilmayacaktir.")),
        this);
    body->setObjectName(QStringLiteral("multichain-addresses-text"));
    // Without wrapping, the long paragraph would force the page to the width of its longest line.
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(lock);
    layout->addWidget(headline);
    layout->addWidget(body);
    layout->addStretch();
}

} // namespace zarn
